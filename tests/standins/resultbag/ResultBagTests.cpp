// The result-object stand-in and the STA helper that later tests lean on: exact names, the put
// journal, method calls with their arguments in parameter order, and calls from another
// apartment that arrive on the owner's thread only while it pumps.
#include <gtest/gtest.h>

#include <windows.h>
#include <comdef.h>
#include <objbase.h>

#include <atomic>
#include <string>
#include <thread>

#include "ResultBag.h"
#include "StaThread.h"

using Standins::PumpUntil;
using Standins::ResultBag;
using Standins::StaThread;

namespace {

// The HRESULT is ignored, so the id is whatever the bag wrote, or DISPID_UNKNOWN if it wrote
// nothing. Each lookup passes LCID 0x0409, which the bag journals.
DISPID IdOf(ResultBag* bag, const wchar_t* name)
{
    LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
    DISPID id = DISPID_UNKNOWN;
    bag->GetIDsOfNames(IID_NULL, names, 1, 0x0409, &id);
    return id;
}

// A put passes its one value as the argument named DISPID_PROPERTYPUT. Passing `named` = 0 leaves
// it unnamed, which the bag refuses with DISP_E_BADPARAMCOUNT.
HRESULT PutOn(ResultBag* bag, DISPID id, WORD flags, VARIANT value, UINT named = 1)
{
    DISPID put = DISPID_PROPERTYPUT;
    DISPPARAMS params{&value, &put, 1, named};
    return bag->Invoke(id, IID_NULL, 0, flags, &params, nullptr, nullptr, nullptr);
}

// Ids are handed out from 1000 in order of first lookup and are case-sensitive: "Successful" gets
// 1001, and asking for "successful" again returns 1000. All three lookups are journaled.
TEST(ResultBag, NamesAreExactAndNumberedFromOneThousand)
{
    ResultBag* bag = ResultBag::Create();
    EXPECT_EQ(1000, IdOf(bag, L"successful"));
    EXPECT_EQ(1001, IdOf(bag, L"Successful"));
    EXPECT_EQ(1000, IdOf(bag, L"successful"));
    ASSERT_EQ(3u, bag->Lookups().size());
    EXPECT_EQ(L"Successful", bag->Lookups()[1].name);
    EXPECT_EQ(0x0409u, bag->Lookups()[1].lcid);
    bag->Release();

    // A restricted bag knows only the listed names, numbered in list order: "userID" is second, so
    // it gets 1001. Any other name gets DISP_E_UNKNOWNNAME.
    ResultBag* restricted = ResultBag::CreateRestricted({L"name", L"userID"});
    EXPECT_EQ(1001, IdOf(restricted, L"userID"));
    LPOLESTR names[] = {const_cast<LPOLESTR>(L"successful")};
    DISPID id = 0;
    EXPECT_EQ(DISP_E_UNKNOWNNAME, restricted->GetIDsOfNames(IID_NULL, names, 1, 0, &id));
    restricted->Release();
}

TEST(ResultBag, PutsAreJournaledAndKept)
{
    ResultBag* bag = ResultBag::Create();
    const DISPID id = IdOf(bag, L"hint");
    EXPECT_EQ(S_OK, PutOn(bag, id, DISPATCH_PROPERTYPUT, _variant_t(L"text")));
    EXPECT_EQ(DISP_E_BADPARAMCOUNT, PutOn(bag, id, DISPATCH_PROPERTYPUT, _variant_t(1L), 0));
    bag->SetRefusePutRef(true);
    EXPECT_EQ(DISP_E_MEMBERNOTFOUND, PutOn(bag, id, DISPATCH_PROPERTYPUTREF, _variant_t(2L)));
    // Refused puts are journaled too (three entries), but only the first, accepted one sets the
    // stored value, so "hint" stays "text".
    ASSERT_EQ(3u, bag->Puts().size());
    EXPECT_EQ(VT_BSTR, bag->Puts()[0].vt);
    EXPECT_TRUE(bag->Puts()[0].accepted);
    EXPECT_FALSE(bag->Puts()[2].accepted);
    EXPECT_EQ(std::wstring(L"text"), std::wstring(_bstr_t(bag->Value(L"hint"))));

    DISPPARAMS none{nullptr, nullptr, 0, 0};
    _variant_t answer;
    EXPECT_EQ(S_OK, bag->Invoke(id, IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &answer, nullptr, nullptr));
    EXPECT_EQ(VT_BSTR, V_VT(&answer));
    // A name that was looked up but never put has an id, yet a get on it gives
    // DISP_E_MEMBERNOTFOUND.
    EXPECT_EQ(DISP_E_MEMBERNOTFOUND,
              bag->Invoke(IdOf(bag, L"never"), IID_NULL, 0, DISPATCH_PROPERTYGET, &none, &answer, nullptr, nullptr));
    bag->Release();
}

TEST(ResultBag, MethodCallsKeepParameterOrderAndThread)
{
    ResultBag* bag = ResultBag::Create();
    const DISPID id = IdOf(bag, L"NotifyWebsites");
    // arguments[0] holds the last parameter (2) and arguments[1] the first ("first"); the bag must
    // record them in declared order.
    VARIANT arguments[2];  // reversed, as IDispatch passes them
    V_VT(&arguments[0]) = VT_I4;
    V_I4(&arguments[0]) = 2;
    V_VT(&arguments[1]) = VT_BSTR;
    V_BSTR(&arguments[1]) = SysAllocString(L"first");
    DISPPARAMS params{arguments, nullptr, 2, 0};
    _variant_t ignored;
    EXPECT_EQ(S_OK, bag->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &params, &ignored, nullptr, nullptr));
    // The recorded argument is read after this free, so the check relies on the bag having kept
    // its own copy.
    SysFreeString(V_BSTR(&arguments[1]));

    ASSERT_EQ(1u, bag->CallCount(L"NotifyWebsites"));
    const auto call = bag->Calls()[0];
    EXPECT_EQ(GetCurrentThreadId(), call.threadId);
    ASSERT_EQ(2u, call.arguments.size());
    EXPECT_EQ(std::wstring(L"first"), std::wstring(_bstr_t(call.arguments[0])));
    EXPECT_EQ(2L, static_cast<long>(call.arguments[1]));
    // A zero timeout tests that the call has already signaled the method's event, without waiting
    // for it.
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(bag->CallEvent(L"NotifyWebsites"), 0));
    bag->Release();
}

// A call from another apartment reaches the bag through a proxy and runs on the owner's STA
// thread, and only while that thread pumps.
TEST(StaThread, CallsFromOtherApartmentsArriveWhileTheOwnerPumps)
{
    // Runs the lambda on a thread in an STA and returns the HRESULT of entering that apartment.
    const HRESULT entered = StaThread::Run([] {
        APTTYPE type;
        APTTYPEQUALIFIER qualifier;
        ASSERT_EQ(S_OK, CoGetApartmentType(&type, &qualifier));
        EXPECT_TRUE(type == APTTYPE_STA || type == APTTYPE_MAINSTA) << type;

        ResultBag* bag = ResultBag::Create();
        IStream* stream = nullptr;
        // The bag is marshaled for the MTA caller thread, which therefore reaches it only through
        // a proxy.
        ASSERT_EQ(S_OK, CoMarshalInterThreadInterfaceInStream(IID_IDispatch, bag, &stream));
        HRESULT callerResult = E_PENDING;
        std::atomic<bool> callerDone{false};
        std::thread caller([&] {
            CoInitializeEx(nullptr, COINIT_MULTITHREADED);
            IDispatch* proxy = nullptr;
            if (SUCCEEDED(CoGetInterfaceAndReleaseStream(stream, IID_IDispatch, reinterpret_cast<void**>(&proxy)))) {
                LPOLESTR names[] = {const_cast<LPOLESTR>(L"NotifySecurityReport")};
                DISPID id = 0;
                proxy->GetIDsOfNames(IID_NULL, names, 1, 0, &id);
                DISPPARAMS none{nullptr, nullptr, 0, 0};
                callerResult = proxy->Invoke(id, IID_NULL, 0, DISPATCH_METHOD, &none, nullptr, nullptr, nullptr);
                proxy->Release();
            }
            CoUninitialize();
            callerDone = true;
        });
        // Sleep does not pump messages, so the proxy call cannot be delivered during these 200 ms.
        Sleep(200);
        EXPECT_EQ(0u, bag->CallCount(L"NotifySecurityReport")) << "nothing arrives while the owner does not pump";
        // Pumps this thread's messages until the call has arrived or 10 seconds have passed.
        EXPECT_TRUE(PumpUntil([&] { return bag->CallCount(L"NotifySecurityReport") == 1; }, 10000));
        // The caller's release of its proxy is a call into this apartment too: keep pumping
        // until it is done.
        EXPECT_TRUE(PumpUntil([&] { return callerDone.load(); }, 10000));
        caller.join();
        EXPECT_EQ(S_OK, callerResult);
        // The call ran on the owner's STA thread, not on the caller's thread.
        EXPECT_EQ(GetCurrentThreadId(), bag->Calls().at(0).threadId);
        bag->Release();
    });
    EXPECT_EQ(S_OK, entered);
}

// A condition that never holds returns false, and only after at least the 100 ms timeout.
TEST(StaThread, PumpUntilGivesUpAtItsTimeOut)
{
    const ULONGLONG start = GetTickCount64();
    EXPECT_FALSE(PumpUntil([] { return false; }, 100));
    EXPECT_GE(GetTickCount64() - start, 100u);
}

}  // namespace

// No apartment is opened here; the STA test enters its own through StaThread::Run.
int main(int argc, char** argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
