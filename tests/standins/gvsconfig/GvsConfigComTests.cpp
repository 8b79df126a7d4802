// The store as a COM server: slot positions, IDispatch by name, threading, pinning,
// aggregation, and state shared between processes.
#include <gmock/gmock.h>

#include <map>
#include <string>
#include <thread>

#include "GvsConfigFixture.h"
#include "GvsConfigScenarios.h"
#include "common/Counters.h"
#include "common/Registry.h"
#include "support/ChildProcess.h"

namespace GvsTests {
namespace {

using ::testing::HasSubstr;

// {0000033A-0000-0000-C000-000000000046}
constexpr CLSID kFreeThreadedMarshaler = {0x0000033A, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};

using PlainSlot = HRESULT(STDMETHODCALLTYPE*)(void*);
using ShortSlot = HRESULT(STDMETHODCALLTYPE*)(void*, short*);

// Reads the vtable pointer stored at the object's start and returns the entry at the given
// position. The positions include IUnknown's three and IDispatch's four slots, so 7 is the first
// IGvsConfig method.
void* Slot(IUnknown* object, int position)
{
    return (*reinterpret_cast<void***>(object))[position];
}

// GetRefTypeOfImplType(-1) on the dispatch typeinfo yields the vtable side of the dual interface.
// For each method, oVft must equal position times the pointer size (GetSetting at 7 gives 56 on
// 64-bit), and the memid must equal the position.
TEST_F(GvsConfigTest, TypeLibraryPutsEveryMethodAtItsPosition)
{
    ITypeInfoPtr dispatchInfo, interfaceInfo;
    ASSERT_EQ(S_OK, store->GetTypeInfo(0, 0, &dispatchInfo));
    HREFTYPE interfaceRef = 0;
    ASSERT_EQ(S_OK, dispatchInfo->GetRefTypeOfImplType(-1, &interfaceRef));
    ASSERT_EQ(S_OK, dispatchInfo->GetRefTypeInfo(interfaceRef, &interfaceInfo));
    // Positions 7 through 29, with none missing, so cFuncs must be 23.
    const std::map<std::wstring, int> positions = {
        {L"GetSetting", 7},          {L"SetSetting", 8},         {L"GetWindowsUsers", 9},
        {L"Reserved10", 10},         {L"Reserved11", 11},        {L"Reserved12", 12},
        {L"AddUser", 13},            {L"GetUserSetting", 14},    {L"SetUserSetting", 15},
        {L"IsUserKnown", 16},        {L"Reserved17", 17},        {L"Reserved18", 18},
        {L"GetAdminSetting", 19},    {L"SetAdminSetting", 20},   {L"AuthenticateAdministrator", 21},
        {L"GetSetupNeeded", 22},     {L"Reserved23", 23},        {L"GetAgeGroupSetting", 24},
        {L"GetCategoryCatalogue", 25}, {L"IsUserProtected", 26}, {L"SetUserProtected", 27},
        {L"InitializeStore", 28},    {L"IsAdminPasswordSet", 29},
    };
    TYPEATTR* attributes = nullptr;
    ASSERT_EQ(S_OK, interfaceInfo->GetTypeAttr(&attributes));
    EXPECT_EQ(TKIND_INTERFACE, attributes->typekind);
    EXPECT_EQ(positions.size(), attributes->cFuncs);
    EXPECT_NE(0, attributes->wTypeFlags & TYPEFLAG_FDUAL);
    EXPECT_NE(0, attributes->wTypeFlags & TYPEFLAG_FOLEAUTOMATION);
    const WORD functions = attributes->cFuncs;
    interfaceInfo->ReleaseTypeAttr(attributes);
    for (UINT i = 0; i < functions; ++i) {
        FUNCDESC* function = nullptr;
        ASSERT_EQ(S_OK, interfaceInfo->GetFuncDesc(i, &function));
        _bstr_t name;
        ASSERT_EQ(S_OK, interfaceInfo->GetDocumentation(function->memid, name.GetAddress(), nullptr, nullptr, nullptr));
        const std::wstring text = static_cast<const wchar_t*>(name);
        const std::string shown(text.begin(), text.end());
        const auto found = positions.find(text);
        ASSERT_NE(positions.end(), found) << shown;
        EXPECT_EQ(found->second * static_cast<int>(sizeof(void*)), function->oVft) << shown;
        EXPECT_EQ(found->second, function->memid);
        interfaceInfo->ReleaseFuncDesc(function);
    }
}

// The slots are called through the raw vtable, bypassing the type library. Each placeholder takes
// only the this pointer and answers E_NOTIMPL.
TEST_F(GvsConfigTest, PlaceholderSlotsAreRealAndAnswerNotImplemented)
{
    for (const int position : {10, 11, 12, 17, 18, 23})
        EXPECT_EQ(E_NOTIMPL, reinterpret_cast<PlainSlot>(Slot(store, position))(store.GetInterfacePtr())) << position;
    short needed = 0;
    // Slot 22 sets -1 (VARIANT_TRUE) and slot 29 sets 0 (VARIANT_FALSE). isSet starts at 7 so that
    // a slot that writes nothing would fail the check.
    EXPECT_EQ(S_OK, reinterpret_cast<ShortSlot>(Slot(store, 22))(store.GetInterfacePtr(), &needed));
    EXPECT_EQ(-1, needed);
    short isSet = 7;
    EXPECT_EQ(S_OK, reinterpret_cast<ShortSlot>(Slot(store, 29))(store.GetInterfacePtr(), &isSet));
    EXPECT_EQ(0, isSet);
}

TEST_F(GvsConfigTest, DispatchCallsMethodsByName)
{
    IDispatchPtr dispatch = store;
    ASSERT_TRUE(dispatch);
    const wchar_t* names[] = {L"SetUserSetting", L"GetUserSetting", L"GetSetupNeeded", L"NoSuchMethod"};
    DISPID ids[4] = {};
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(S_OK, dispatch->GetIDsOfNames(IID_NULL, const_cast<LPOLESTR*>(&names[i]), 1, 0, &ids[i]));
    // The DISPID of each method equals its vtable position.
    EXPECT_EQ(15, ids[0]);
    EXPECT_EQ(DISP_E_UNKNOWNNAME, dispatch->GetIDsOfNames(IID_NULL, const_cast<LPOLESTR*>(&names[3]), 1, 0, &ids[3]));

    long status = -1;
    VARIANT set[4];  // arguments in reverse order
    for (VARIANT& v : set)
        VariantInit(&v);
    // set[0] is the last parameter, the status out-pointer, and set[3] is the first, the user id.
    // The call is SetUserSetting("1002", 210, "by name", &status).
    V_VT(&set[0]) = VT_I4 | VT_BYREF, V_I4REF(&set[0]) = &status;
    V_VT(&set[1]) = VT_BSTR, V_BSTR(&set[1]) = SysAllocString(L"by name");
    V_VT(&set[2]) = VT_I4, V_I4(&set[2]) = 210;
    V_VT(&set[3]) = VT_BSTR, V_BSTR(&set[3]) = SysAllocString(L"1002");
    DISPPARAMS setParams{set, nullptr, 4, 0};
    _variant_t result;
    EXCEPINFO exception{};
    UINT argumentError = 0;
    EXPECT_EQ(S_OK, dispatch->Invoke(ids[0], IID_NULL, 0, DISPATCH_METHOD, &setParams, &result, &exception,
                                     &argumentError));
    EXPECT_EQ(0, status);
    // Invoke does not take ownership of the arguments, so the caller frees the two BSTRs. set[0]
    // and set[2] hold nothing to free.
    VariantClear(&set[1]);
    VariantClear(&set[3]);

    _variant_t value;
    VARIANT get[3];
    for (VARIANT& v : get)
        VariantInit(&v);
    // GetUserSetting's out-parameter is passed as a VARIANT by reference, so the stored value
    // lands in value with its own type.
    V_VT(&get[0]) = VT_VARIANT | VT_BYREF, V_VARIANTREF(&get[0]) = &value;
    V_VT(&get[1]) = VT_I4, V_I4(&get[1]) = 210;
    V_VT(&get[2]) = VT_BSTR, V_BSTR(&get[2]) = SysAllocString(L"1002");
    DISPPARAMS getParams{get, nullptr, 3, 0};
    EXPECT_EQ(S_OK, dispatch->Invoke(ids[1], IID_NULL, 0, DISPATCH_METHOD, &getParams, nullptr, nullptr, nullptr));
    EXPECT_EQ(L"by name", TextOf(value));
    VariantClear(&get[2]);

    short needed = 0;
    VARIANT out;
    VariantInit(&out);
    V_VT(&out) = VT_I2 | VT_BYREF, V_I2REF(&out) = &needed;
    DISPPARAMS neededParams{&out, nullptr, 1, 0};
    EXPECT_EQ(S_OK, dispatch->Invoke(ids[2], IID_NULL, 0, DISPATCH_METHOD, &neededParams, nullptr, nullptr, nullptr));
    EXPECT_EQ(-1, needed);
}

TEST_F(GvsConfigTest, AggregationIsRefused)
{
    IUnknownPtr outer = store;
    // inner is preset to a non-null value so the test can see that the failure clears it to
    // nullptr.
    IUnknown* inner = reinterpret_cast<IUnknown*>(0x1);
    // A non-null outer unknown asks for aggregation, which the class must refuse with
    // CLASS_E_NOAGGREGATION.
    EXPECT_EQ(CLASS_E_NOAGGREGATION,
              CoCreateInstance(__uuidof(GvsConfig), outer, CLSCTX_INPROC_SERVER, IID_IUnknown,
                               reinterpret_cast<void**>(&inner)));
    EXPECT_EQ(nullptr, inner);
}

TEST_F(GvsConfigTest, ObjectsUseTheFreeThreadedMarshaler)
{
    IMarshalPtr marshal = store;
    ASSERT_TRUE(marshal);
    CLSID unmarshaler{};
    ASSERT_EQ(S_OK, marshal->GetUnmarshalClass(__uuidof(IGvsConfig), store.GetInterfacePtr(), MSHCTX_INPROC, nullptr,
                                               MSHLFLAGS_NORMAL, &unmarshaler));
    // The free-threaded marshaler's CLSID as the unmarshal class means that in-process marshaling
    // passes the raw pointer.
    EXPECT_TRUE(IsEqualCLSID(kFreeThreadedMarshaler, unmarshaler));

    // Handed to an apartment-threaded thread, the object arrives as itself, not a proxy.
    IStream* stream = nullptr;
    ASSERT_EQ(S_OK, CoMarshalInterThreadInterfaceInStream(__uuidof(IGvsConfig), store, &stream));
    void* received = nullptr;
    short needed = 0;
    std::thread sta([&] {
        // The new thread needs its own apartment. CoGetInterfaceAndReleaseStream releases the
        // stream whether or not it succeeds, so nothing here frees it again.
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        IGvsConfig* unmarshaled = nullptr;
        if (SUCCEEDED(CoGetInterfaceAndReleaseStream(stream, __uuidof(IGvsConfig),
                                                     reinterpret_cast<void**>(&unmarshaled)))) {
            received = unmarshaled;
            unmarshaled->GetSetupNeeded(&needed);
            unmarshaled->Release();
        }
        CoUninitialize();
    });
    sta.join();
    // The pointer unmarshaled on the STA thread is the original object, not a proxy.
    EXPECT_EQ(static_cast<void*>(store.GetInterfacePtr()), received);
    EXPECT_EQ(-1, needed);
}

TEST_F(GvsConfigTest, ClassObjectAnswersOnlyItsOwnClass)
{
    // The DLL path comes from the InprocServer32 default value, which is the same path that COM
    // loads.
    const std::wstring path = ReadText(L"Software\\Classes\\CLSID\\{94807D76-62F1-4C85-B794-D0B29E29DAAE}\\InprocServer32",
                                       nullptr);
    EXPECT_EQ(L"Both", ReadText(L"Software\\Classes\\CLSID\\{94807D76-62F1-4C85-B794-D0B29E29DAAE}\\InprocServer32",
                                L"ThreadingModel"));
    HMODULE module = LoadLibraryW(path.c_str());
    ASSERT_NE(nullptr, module);
    using GetClassObject = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);
    const auto get = reinterpret_cast<GetClassObject>(reinterpret_cast<void*>(GetProcAddress(module, "DllGetClassObject")));
    ASSERT_NE(nullptr, get);
    // Preset to non-null so the check shows that the refusal clears the out-pointer.
    void* object = reinterpret_cast<void*>(0x1);
    // The interface IID is passed as the class id. Only the class's own CLSID may yield a factory.
    EXPECT_EQ(CLASS_E_CLASSNOTAVAILABLE, get(IID_IGvsConfig, IID_IClassFactory, &object));
    EXPECT_EQ(nullptr, object);
    IClassFactory* factory = nullptr;
    ASSERT_EQ(S_OK, get(__uuidof(GvsConfig), IID_IClassFactory, reinterpret_cast<void**>(&factory)));
    IUnknown* created = nullptr;
    EXPECT_EQ(S_OK, factory->CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void**>(&created)));
    EXPECT_NE(created, static_cast<IUnknown*>(nullptr));
    if (created != nullptr)
        created->Release();
    factory->Release();
    FreeLibrary(module);
}

// Registry paths of the class and its interface, both under Software\Classes.
constexpr wchar_t kClassKey[] = L"Software\\Classes\\CLSID\\{94807D76-62F1-4C85-B794-D0B29E29DAAE}";
constexpr wchar_t kInterfaceKey[] = L"Software\\Classes\\Interface\\{62A1132F-25F4-4760-AEFD-8406E335A7BA}";

// Calls one of the registration exports of the DLL.
HRESULT CallRegistrationExport(const std::wstring& path, const char* name)
{
    HMODULE module = LoadLibraryW(path.c_str());
    if (module == nullptr)
        return HRESULT_FROM_WIN32(GetLastError());
    const auto call =
        reinterpret_cast<HRESULT(STDAPICALLTYPE*)()>(reinterpret_cast<void*>(GetProcAddress(module, name)));
    const HRESULT hr = call != nullptr ? call() : E_NOTIMPL;
    FreeLibrary(module);
    return hr;
}

TEST_F(GvsConfigTest, RegistrationWritesTheClassAndTheAutomationMarshalerAndUnregistrationRemovesThem)
{
    EXPECT_EQ(L"Both", ReadText(std::wstring(kClassKey) + L"\\InprocServer32", L"ThreadingModel"));
    // {00020424-0000-0000-C000-000000000046} is the standard automation marshaler, so calls
    // through the interface are marshaled from the type library.
    EXPECT_EQ(L"{00020424-0000-0000-C000-000000000046}",
              ReadText(std::wstring(kInterfaceKey) + L"\\ProxyStubClsid32", nullptr));
    const std::wstring path = ReadText(std::wstring(kClassKey) + L"\\InprocServer32", nullptr);
    EXPECT_EQ(L"C:\\Program Files\\PexloStandins\\GvsConfigStandIn.dll", path);

    long status = -1;
    // The setting is written before unregistering so that the test can check it survives
    // re-registration.
    ASSERT_EQ(S_OK, store->SetUserSetting(_bstr_t(L"1001"), 203, I4Id(4), &status));
    ASSERT_EQ(S_OK, CallRegistrationExport(path, "DllUnregisterServer"));
    // The outcomes are captured in locals so that re-registration runs before any check on them.
    const bool classGone = !KeyExists(kClassKey);
    IGvsConfigPtr none;
    const HRESULT created = none.CreateInstance(__uuidof(GvsConfig), nullptr, CLSCTX_INPROC_SERVER);
    ASSERT_EQ(S_OK, CallRegistrationExport(path, "DllRegisterServer"));  // before any check can stop the test
    EXPECT_TRUE(classGone);
    EXPECT_EQ(REGDB_E_CLASSNOTREG, created);

    IGvsConfigPtr again = CreateStore();
    ASSERT_TRUE(again);
    _variant_t kept;
    ASSERT_EQ(S_OK, again->GetUserSetting(_bstr_t(L"1001"), 203, &kept));
    EXPECT_EQ(4, V_I4(&kept)) << "registration seeds, but keeps the users' settings";
    EXPECT_EQ(path, ReadText(std::wstring(kClassKey) + L"\\InprocServer32", nullptr));
}

TEST_F(GvsConfigTest, ThreadsShareOneObjectSafely)
{
    // Four MTA threads each add 25 users whose ids are t*100+u (0-24, 100-124, 200-224, 300-324).
    // Each user's setting 203 is set to that same number.
    constexpr int kThreads = 4, kUsersEach = 25;
    std::vector<std::thread> threads;
    std::vector<int> failures(kThreads, 0);
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            CoInitializeEx(nullptr, COINIT_MULTITHREADED);
            for (int u = 0; u < kUsersEach; ++u) {
                const _bstr_t user(std::to_wstring(t * 100 + u).c_str());
                long status = -1;
                if (store->AddUser(user, &status) != S_OK ||
                    store->SetUserSetting(user, 203, I4Id(t * 100 + u), &status) != S_OK || status != 0)
                    ++failures[t];
            }
            CoUninitialize();
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_THAT(failures, ::testing::Each(0));
    // All 100 users must exist as separate subkeys, with none lost to concurrent AddUser calls.
    EXPECT_EQ(static_cast<size_t>(kThreads * kUsersEach), SubkeyNames(std::wstring(kStoreKey) + L"\\Users").size());
    for (int t = 0; t < kThreads; ++t) {
        _variant_t value;
        // Samples u=7 from each thread's users: ids 7, 107, 207 and 307 must read back their own
        // number.
        ASSERT_EQ(S_OK, store->GetUserSetting(_bstr_t(std::to_wstring(t * 100 + 7).c_str()), 203, &value));
        EXPECT_EQ(t * 100 + 7, V_I4(&value));
    }
}

TEST(GvsConfigModule, StaysLoadedAcrossApartmentExits)
{
    // The checks are on lines the child prints. "0x00000001" is S_FALSE written as an HRESULT.
    const TestSupport::ChildResult child = TestSupport::RunSelf(L"--scenario=sta_exit");
    EXPECT_EQ(0u, child.exitCode) << child.output;
    EXPECT_THAT(child.output, HasSubstr("created=1"));
    EXPECT_THAT(child.output, HasSubstr("loaded after exit=1"));
    EXPECT_THAT(child.output, HasSubstr("can unload=0x00000001"));
    EXPECT_THAT(child.output, HasSubstr("second apartment=1"));
}

TEST_F(GvsConfigTest, ProcessesSeeEachOthersWrites)
{
    // Read after the fixture's object already exists. The three instances expected later are
    // therefore the fresh object below and one from each of the two children.
    const DWORD instances = Standins::Counters(kComponent).Read(L"Instances");
    const TestSupport::ChildResult writer = TestSupport::RunSelf(L"--scenario=write_age_group");
    ASSERT_EQ(0u, writer.exitCode) << writer.output;
    IGvsConfigPtr fresh = CreateStore();
    _variant_t value;
    ASSERT_EQ(S_OK, fresh->GetUserSetting(_bstr_t(L"1001"), 203, &value));
    EXPECT_EQ(VT_I4, V_VT(&value));
    EXPECT_EQ(3, V_I4(&value));
    // The object created before the child wrote sees it too: nothing is cached.
    ASSERT_EQ(S_OK, store->GetUserSetting(_bstr_t(L"1001"), 203, &value));
    EXPECT_EQ(3, V_I4(&value));

    long status = -1;
    // Setting 313 is stored as a BSTR. The reader child must report vt=8 (VT_BSTR) and the same
    // text.
    ASSERT_EQ(S_OK, store->SetUserSetting(_bstr_t(L"1002"), 313, Bstr(L"x.example y.example"), &status));
    const TestSupport::ChildResult reader = TestSupport::RunSelf(L"--scenario=read_sites");
    EXPECT_EQ(0u, reader.exitCode) << reader.output;
    EXPECT_THAT(reader.output, HasSubstr("vt=8 text=x.example y.example"));
    EXPECT_EQ(instances + 3, Standins::Counters(kComponent).Read(L"Instances"));
}

}  // namespace
}  // namespace GvsTests
