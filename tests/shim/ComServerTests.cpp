// Pexlo.dll as a COM server: its class object, the module's lock count as objects, class-object
// references and LockServer come and go, aggregation, the object's identity and the IDispatch it
// serves from its type information.
#include <gtest/gtest.h>

#include <windows.h>
#include <comdef.h>

#include "Pexlo.h"
#include "PexloDll.h"
#include "ResultBag.h"
#include "StaThread.h"
#include "support/ChildProcess.h"

using Standins::ResultBag;

namespace {

// A class id the DLL does not serve, used only to see GetClassObject refuse it.
constexpr CLSID kUnknownClsid = {0x0BADC0DE, 0x1234, 0x5678, {0x9A, 0xBC, 0xDE, 0xF0, 0x12, 0x34, 0x56, 0x78}};

class ComServer : public ::testing::Test {
protected:
    // Every test starts, and must end, with CanUnloadNow at S_OK, so a reference a test leaks is
    // caught in that test.
    void SetUp() override { ASSERT_EQ(S_OK, dll.CanUnloadNow()) << "an earlier test left the module locked"; }
    void TearDown() override { EXPECT_EQ(S_OK, dll.CanUnloadNow()) << "the test left the module locked"; }

    IClassFactory* ClassObject()
    {
        // Each call hands out one more reference to the class object, which the caller releases.
        IClassFactory* factory = nullptr;
        EXPECT_EQ(S_OK, dll.GetClassObject(CLSID_BvParentalControls, IID_IClassFactory,
                                           reinterpret_cast<void**>(&factory)));
        return factory;
    }

    IBvParentalControls* NewObject()
    {
        // The factory reference is dropped at once, leaving the caller the only owner of the new
        // object; if either step fails, null comes back after a failed expectation.
        IClassFactory* factory = ClassObject();
        IBvParentalControls* object = nullptr;
        if (factory) {
            EXPECT_EQ(S_OK, factory->CreateInstance(nullptr, IID_IBvParentalControls,
                                                    reinterpret_cast<void**>(&object)));
            factory->Release();
        }
        return object;
    }

    // One shared DLL wrapper for all tests, so lock counts carry over unless each test balances
    // its references.
    PexloDll& dll = PexloDll::Get();
};

// An outer object that aggregates Pexlo's object: it counts its own references and hands out
// the inner object's interfaces for everything but IUnknown.
class Outer final : public IUnknown {
public:
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override
    {
        // Answering IUnknown itself makes Outer the identity of the aggregate; everything else is
        // forwarded to the inner object's non-delegating unknown.
        if (riid == IID_IUnknown) {
            *ppv = static_cast<IUnknown*>(this);
            AddRef();
            return S_OK;
        }
        return inner ? inner->QueryInterface(riid, ppv) : E_NOINTERFACE;
    }
    // Counting only, never deleting: Outer lives on the stack, so the test can read count after
    // each step.
    STDMETHODIMP_(ULONG) AddRef() override { return ++count; }
    STDMETHODIMP_(ULONG) Release() override { return --count; }

    // 1 is the stack owner's own reference.
    ULONG count = 1;
    IUnknown* inner = nullptr;
};

TEST_F(ComServer, ClassObjectReferencesHeldOutsideLockTheModule)
{
    IClassFactory* first = ClassObject();
    ASSERT_NE(nullptr, first);
    // A class-object reference held outside the DLL counts as a lock.
    EXPECT_EQ(S_FALSE, dll.CanUnloadNow());
    IClassFactory* second = ClassObject();
    EXPECT_EQ(first, second) << "the class object is made once and kept";
    second->Release();
    EXPECT_EQ(S_FALSE, dll.CanUnloadNow());
    first->Release();
    EXPECT_EQ(S_OK, dll.CanUnloadNow()) << "the module's own reference does not count";
}

TEST_F(ComServer, LockServerCountsUntilUnlocked)
{
    IClassFactory* factory = ClassObject();
    ASSERT_NE(nullptr, factory);
    // The lock outlives the reference that took it.
    EXPECT_EQ(S_OK, factory->LockServer(TRUE));
    factory->Release();
    EXPECT_EQ(S_FALSE, dll.CanUnloadNow());

    factory = ClassObject();
    EXPECT_EQ(S_OK, factory->LockServer(FALSE));
    factory->Release();
    EXPECT_EQ(S_OK, dll.CanUnloadNow());
}

TEST_F(ComServer, LiveObjectsLockTheModule)
{
    IClassFactory* factory = ClassObject();
    ASSERT_NE(nullptr, factory);
    IBvParentalControls* object = nullptr;
    ASSERT_EQ(S_OK, factory->CreateInstance(nullptr, IID_IBvParentalControls, reinterpret_cast<void**>(&object)));
    factory->Release();
    EXPECT_EQ(S_FALSE, dll.CanUnloadNow());
    // An extra AddRef and Release leave one reference, which still locks the module.
    object->AddRef();
    object->Release();
    EXPECT_EQ(S_FALSE, dll.CanUnloadNow());
    object->Release();
    EXPECT_EQ(S_OK, dll.CanUnloadNow());
}

TEST_F(ComServer, EveryCreateInstanceMakesItsOwnObject)
{
    IBvParentalControls* first = NewObject();
    IBvParentalControls* second = NewObject();
    ASSERT_NE(nullptr, first);
    ASSERT_NE(nullptr, second);
    EXPECT_NE(first, second);

    // One identity per object: IUnknown is the same whichever interface is asked.
    IUnknown* fromControls = nullptr;
    IUnknown* fromShim = nullptr;
    IBvProtectionCShim* shim = nullptr;
    IDispatch* dispatch = nullptr;
    ASSERT_EQ(S_OK, first->QueryInterface(IID_IBvProtectionCShim, reinterpret_cast<void**>(&shim)));
    ASSERT_EQ(S_OK, first->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch)));
    EXPECT_EQ(static_cast<IDispatch*>(first), dispatch) << "IDispatch is the dual interface itself";
    ASSERT_EQ(S_OK, first->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&fromControls)));
    ASSERT_EQ(S_OK, shim->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&fromShim)));
    EXPECT_EQ(fromControls, fromShim);

    // 1 is a non-null sentinel: a failing QueryInterface must set the out pointer to null.
    IUnknown* none = reinterpret_cast<IUnknown*>(1);
    EXPECT_EQ(E_NOINTERFACE, first->QueryInterface(IID_ISupportErrorInfo, reinterpret_cast<void**>(&none)));
    EXPECT_EQ(nullptr, none);

    // Six references were taken: one per successful QueryInterface plus the two objects.
    for (IUnknown* reference : {static_cast<IUnknown*>(shim), static_cast<IUnknown*>(dispatch), fromControls,
                                fromShim, static_cast<IUnknown*>(first), static_cast<IUnknown*>(second)})
        reference->Release();
}

TEST_F(ComServer, AggregatedObjectDelegatesToItsOuter)
{
    IClassFactory* factory = ClassObject();
    ASSERT_NE(nullptr, factory);
    Outer outer;
    // With an outer, the inner's non-delegating unknown is asked for as IID_IUnknown and stored in
    // outer.inner.
    ASSERT_EQ(S_OK, factory->CreateInstance(&outer, IID_IUnknown, reinterpret_cast<void**>(&outer.inner)));
    factory->Release();
    ASSERT_NE(nullptr, outer.inner);
    EXPECT_EQ(1u, outer.count) << "making the inner object takes no reference on the outer";

    IBvParentalControls* controls = nullptr;
    ASSERT_EQ(S_OK, outer.QueryInterface(IID_IBvParentalControls, reinterpret_cast<void**>(&controls)));
    EXPECT_EQ(2u, outer.count) << "a reference through the inner interface counts on the outer";
    controls->AddRef();
    EXPECT_EQ(3u, outer.count);
    // Back to 2: one for the stack owner and one for controls.
    controls->Release();

    IUnknown* identity = nullptr;
    ASSERT_EQ(S_OK, controls->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)));
    EXPECT_EQ(static_cast<IUnknown*>(&outer), identity) << "the aggregate's identity is the outer object";
    identity->Release();

    IBvProtectionCShim* shim = nullptr;
    ASSERT_EQ(S_OK, controls->QueryInterface(IID_IBvProtectionCShim, reinterpret_cast<void**>(&shim)));
    // The QueryInterface for the shim adds one on the outer, making 3 again.
    EXPECT_EQ(3u, outer.count);
    shim->Release();
    controls->Release();
    // Releasing shim and controls returns the outer to its own 1.
    EXPECT_EQ(1u, outer.count);

    // The non-delegating unknown answers IUnknown with itself, not with the outer.
    IUnknown* inner = nullptr;
    ASSERT_EQ(S_OK, outer.inner->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&inner)));
    EXPECT_EQ(outer.inner, inner);
    inner->Release();
    // The inner object is still alive, so the module stays locked.
    EXPECT_EQ(S_FALSE, dll.CanUnloadNow());
    // Releasing through the non-delegating unknown frees the inner object: its count reaches 0.
    EXPECT_EQ(0u, outer.inner->Release());
    outer.inner = nullptr;
}

TEST_F(ComServer, CreateInstanceRefusesWhatItCannotHonour)
{
    IClassFactory* factory = ClassObject();
    ASSERT_NE(nullptr, factory);
    Outer outer;
    // With an outer only IID_IUnknown is accepted; any other interface gives CLASS_E_NOAGGREGATION
    // with the out pointer nulled.
    for (const IID* iid : {&IID_IBvParentalControls, &IID_IDispatch}) {
        void* object = reinterpret_cast<void*>(1);
        EXPECT_EQ(CLASS_E_NOAGGREGATION, factory->CreateInstance(&outer, *iid, &object));
        EXPECT_EQ(nullptr, object);
    }
    void* object = reinterpret_cast<void*>(1);
    // The object does not implement IClassFactory.
    EXPECT_EQ(E_NOINTERFACE, factory->CreateInstance(nullptr, IID_IClassFactory, &object));
    EXPECT_EQ(nullptr, object);
    EXPECT_EQ(E_POINTER, factory->CreateInstance(nullptr, IID_IUnknown, nullptr));
    // None of the refused calls left a reference on the outer.
    EXPECT_EQ(1u, outer.count);
    factory->Release();
}

TEST_F(ComServer, UnknownClassIsNotAvailable)
{
    void* object = reinterpret_cast<void*>(1);
    EXPECT_EQ(CLASS_E_CLASSNOTAVAILABLE, dll.GetClassObject(kUnknownClsid, IID_IClassFactory, &object));
    EXPECT_EQ(nullptr, object);
    EXPECT_EQ(E_POINTER, dll.GetClassObject(CLSID_BvParentalControls, IID_IClassFactory, nullptr));
    object = reinterpret_cast<void*>(1);
    // GetClassObject hands out IClassFactory, not IDispatch.
    EXPECT_EQ(E_NOINTERFACE, dll.GetClassObject(CLSID_BvParentalControls, IID_IDispatch, &object));
    EXPECT_EQ(nullptr, object);
}

TEST_F(ComServer, SetCallbackHoldsOneReferenceToTheCurrentCallback)
{
    ResultBag* first = ResultBag::Create();
    ResultBag* second = ResultBag::Create();
    // Taken before the object holds anything; ResultBag::Create leaves the caller one reference,
    // released at the end.
    const ULONG baseline = first->RefCount();
    IBvParentalControls* object = NewObject();
    ASSERT_NE(nullptr, object);

    EXPECT_EQ(S_OK, object->SetCallback(first));
    EXPECT_EQ(baseline + 1, first->RefCount());
    EXPECT_EQ(S_OK, object->SetCallback(first));
    EXPECT_EQ(baseline + 1, first->RefCount()) << "setting the same callback again takes no second reference";

    // Switching releases the old callback and takes a reference on the new one.
    EXPECT_EQ(S_OK, object->SetCallback(second));
    EXPECT_EQ(baseline, first->RefCount());
    EXPECT_EQ(baseline + 1, second->RefCount());

    // Null clears the callback and releases the one it held.
    EXPECT_EQ(S_OK, object->SetCallback(nullptr));
    EXPECT_EQ(baseline, second->RefCount());

    EXPECT_EQ(S_OK, object->SetCallback(first));
    object->Release();
    EXPECT_EQ(baseline, first->RefCount()) << "the object lets its callback go when it dies";
    first->Release();
    second->Release();
}

TEST_F(ComServer, DispatchGoesThroughTheTypeInformation)
{
    IBvParentalControls* object = NewObject();
    ASSERT_NE(nullptr, object);

    UINT count = 0;
    EXPECT_EQ(S_OK, object->GetTypeInfoCount(&count));
    // A single type information, the dispatch interface of IBvParentalControls.
    EXPECT_EQ(1u, count);
    ITypeInfo* info = nullptr;
    ASSERT_EQ(S_OK, object->GetTypeInfo(0, LOCALE_USER_DEFAULT, &info));
    TYPEATTR* attributes = nullptr;
    ASSERT_EQ(S_OK, info->GetTypeAttr(&attributes));
    EXPECT_EQ(IID_IBvParentalControls, attributes->guid);
    EXPECT_EQ(TKIND_DISPATCH, attributes->typekind);
    info->ReleaseTypeAttr(attributes);
    info->Release();
    // An out-of-range index must null the out pointer.
    info = reinterpret_cast<ITypeInfo*>(1);
    EXPECT_EQ(DISP_E_BADINDEX, object->GetTypeInfo(1, LOCALE_USER_DEFAULT, &info));
    EXPECT_EQ(nullptr, info);

    struct Name {
        const wchar_t* name;
        DISPID id;
    };
    // getreport, written in lower case, still resolves, so name lookup ignores letter case.
    for (const Name& expected : {Name{L"SetCallback", 1}, Name{L"GetHint", 4}, Name{L"getreport", 22},
                                 Name{L"IsEOLBannerVisible", 25}}) {
        LPOLESTR names[] = {const_cast<LPOLESTR>(expected.name)};
        DISPID id = 0;
        EXPECT_EQ(S_OK, object->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id)) << expected.name;
        EXPECT_EQ(expected.id, id) << expected.name;
    }
    LPOLESTR unknown[] = {const_cast<LPOLESTR>(L"NoSuchMethod")};
    DISPID id = 0;
    EXPECT_EQ(DISP_E_UNKNOWNNAME, object->GetIDsOfNames(IID_NULL, unknown, 1, LOCALE_USER_DEFAULT, &id));

    // Invoke lands in the right vtable slots: SetCallback takes a reference on its argument,
    // GetHint reports on its result object and answers its result code.
    ResultBag* callback = ResultBag::Create();
    const ULONG baseline = callback->RefCount();
    _variant_t callbackArgument(static_cast<IDispatch*>(callback));
    // One positional argument and no named ones.
    DISPPARAMS oneArgument{&callbackArgument, nullptr, 1, 0};
    EXPECT_EQ(S_OK, object->Invoke(1, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &oneArgument, nullptr,
                                   nullptr, nullptr));
    EXPECT_EQ(baseline + 2, callback->RefCount()) << "the argument and the object each hold one";

    ResultBag* result = ResultBag::Create();
    _variant_t resultArgument(static_cast<IDispatch*>(result));
    DISPPARAMS resultParams{&resultArgument, nullptr, 1, 0};
    _variant_t answer;
    // DISPID 4 lands in GetHint, whose result code comes back in answer as VT_I4.
    EXPECT_EQ(S_OK, object->Invoke(4, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &resultParams, &answer,
                                   nullptr, nullptr));
    EXPECT_EQ(VT_I4, V_VT(&answer));
    EXPECT_TRUE(result->Has(L"successful"));

    // A riid other than IID_NULL is refused with DISP_E_UNKNOWNINTERFACE.
    EXPECT_EQ(DISP_E_UNKNOWNINTERFACE, object->Invoke(4, IID_IDispatch, LOCALE_USER_DEFAULT, DISPATCH_METHOD,
                                                      &resultParams, &answer, nullptr, nullptr));

    object->Release();
    resultArgument.Clear();
    callbackArgument.Clear();
    // With the object gone and both argument variants cleared, the callback is back at its
    // baseline.
    EXPECT_EQ(baseline, callback->RefCount());
    result->Release();
    callback->Release();
}

// A task runs the library's code after its object is gone, so it holds the library itself: a
// host that frees the library in the meantime must not pull the code from under it.
TEST(PexloLibrary, ATaskKeepsTheLibraryWhenTheHostFreesItMeanwhile)
{
    const std::wstring path = PexloDll::Path();
    // With the library already loaded by other tests here, FreeLibrary could not unload it, so the
    // test reruns itself in a child process filtered to this suite, with a limit of 180000 ms.
    if (GetModuleHandleW(path.c_str())) {
        // This process keeps the library for its other tests: free it for real in one of its own.
        const auto run = TestSupport::RunSelf(L"--gtest_filter=PexloLibrary.*", 180000);
        EXPECT_EQ(0u, run.exitCode) << run.output;
        EXPECT_NE(std::string::npos, run.output.find("[  PASSED  ] 1 test")) << run.output;
        return;
    }
    // Loaded directly so the test owns the library reference it frees below.
    HMODULE library = LoadLibraryW(path.c_str());
    ASSERT_NE(nullptr, library);
    using GetClassObject = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);
    // Entered through the exported DllGetClassObject rather than through the PexloDll wrapper.
    const auto getClassObject =
        reinterpret_cast<GetClassObject>(reinterpret_cast<void*>(GetProcAddress(library, "DllGetClassObject")));
    ASSERT_NE(nullptr, getClassObject);
    IClassFactory* factory = nullptr;
    ASSERT_EQ(S_OK, getClassObject(CLSID_BvParentalControls, IID_IClassFactory, reinterpret_cast<void**>(&factory)));
    IBvParentalControls* object = nullptr;
    ASSERT_EQ(S_OK, factory->CreateInstance(nullptr, IID_IBvParentalControls, reinterpret_cast<void**>(&object)));
    factory->Release();
    ResultBag* callback = ResultBag::Create();
    ResultBag* result = ResultBag::Create();
    ASSERT_EQ(S_OK, object->SetCallback(callback));
    LONG code = 77;
    // GetReport starts the task; its result arrives later through the callback's
    // NotifySecurityReport.
    ASSERT_EQ(S_OK, object->GetReport(_variant_t(L"1001"), _variant_t(1L), _variant_t(static_cast<IDispatch*>(result)),
                                      &code));

    // The task cannot call back before this apartment pumps: it is still running when the
    // object and the host's reference go.
    EXPECT_EQ(0u, object->Release());
    EXPECT_TRUE(FreeLibrary(library));
    // The module is still mapped after the host's FreeLibrary, held by the running task.
    EXPECT_NE(nullptr, GetModuleHandleW(path.c_str())) << "the task holds the library";

    // Pumping this apartment lets the task call back; each wait gives up after 120000 ms.
    EXPECT_TRUE(Standins::PumpUntil([&] { return callback->CallCount(L"NotifySecurityReport") == 1; }, 120000));
    EXPECT_TRUE(Standins::PumpUntil([&] { return GetModuleHandleW(path.c_str()) == nullptr; }, 120000))
        << "the task let go of the library when it ended";
    result->Release();
    callback->Release();
}

}  // namespace
