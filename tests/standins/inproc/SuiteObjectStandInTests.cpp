// The subscription manager's answers from its knobs and stored properties, and the alert
// object's journal, created as their callers create them (CLSCTX_ALL, single-threaded
// apartment).
#include <gmock/gmock.h>

#include <windows.h>
#include <comdef.h>

#include <string>

#include "bvalert/AlertObject.h"
#include "common/Journal.h"
#include "common/Knobs.h"
#include "common/StandinsReset.h"
#include "submgr/SubMgrAbi.h"

namespace {

using namespace SubMgrStandIn;
using ::testing::IsEmpty;

// {9BE8D7B2-329C-442A-A4AC-ABA9D7572602}
constexpr CLSID kClsidSubMgr = {0x9BE8D7B2, 0x329C, 0x442A, {0xA4, 0xAC, 0xAB, 0xA9, 0xD7, 0x57, 0x26, 0x02}};
// {5AE43A84-811D-4AA7-96CC-41607ADE91EB}
constexpr CLSID kClsidAlert = {0x5AE43A84, 0x811D, 0x4AA7, {0x96, 0xCC, 0x41, 0x60, 0x7A, 0xDE, 0x91, 0xEB}};

using SubMgrPtr = _com_ptr_t<_com_IIID<IBvSubMgr, &kIidSubMgr>>;
using SubInfoPtr = _com_ptr_t<_com_IIID<ISubInfo, &kIidSubInfo>>;
using AlertPtr = _com_ptr_t<_com_IIID<BvAlertStandIn::IBvAlert, &BvAlertStandIn::kIidAlert>>;

// Creates through CoCreateInstance with CLSCTX_ALL, as callers do. A failure is only a non-fatal
// expectation, so the test carries on with an empty pointer.
template <typename Pointer>
Pointer Create(REFCLSID clsid, REFIID iid)
{
    Pointer object;
    EXPECT_EQ(S_OK, CoCreateInstance(clsid, nullptr, CLSCTX_ALL, iid, reinterpret_cast<void**>(&object)));
    return object;
}

class SubMgr : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(S_OK, StandinsReset(kComponent)); }
    void TearDown() override { EXPECT_EQ(S_OK, StandinsReset(kComponent)); }

    // GetSubInfo for `appId`; the result's number (from VT_I4, or from the text of a VT_BSTR).
    static long SubInfo(const wchar_t* appId, SubInfoPtr& info)
    {
        const SubMgrPtr manager = Create<SubMgrPtr>(kClsidSubMgr, kIidSubMgr);
        _variant_t result;
        IUnknown* raw = nullptr;
        EXPECT_EQ(S_OK, manager->GetSubInfo(_bstr_t(appId), _bstr_t(L""), &result, &raw));
        // Cleared first so that a call returning no object leaves `info` empty; the
        // unknown-product check depends on this.
        info = nullptr;
        if (raw != nullptr) {
            info = raw;  // QueryInterface for the information object
            // The assignment queried for its own reference, so the raw reference from GetSubInfo
            // is dropped here.
            raw->Release();
        }
        return static_cast<long>(result);
    }
};

// Seeded state answers "GVS" with success and an affid of "1460". An unknown property still
// returns S_OK, with kUnknownProperty in the result and an empty value. An unknown product gives
// kUnknownProduct and no object.
TEST_F(SubMgr, GivesTheProductsPropertiesFromItsSeededState)
{
    SubInfoPtr info;
    EXPECT_EQ(kSuccess, SubInfo(L"GVS", info));
    ASSERT_TRUE(info);
    _variant_t result, value;
    EXPECT_EQ(S_OK, info->GetProperty(_bstr_t(L"affid"), &result, &value));
    EXPECT_EQ(kSuccess, static_cast<long>(result));
    EXPECT_EQ(VT_BSTR, V_VT(&value));
    EXPECT_EQ(std::wstring(L"1460"), V_BSTR(&value));

    result.Clear();
    value.Clear();
    EXPECT_EQ(S_OK, info->GetProperty(_bstr_t(L"NoSuchProperty"), &result, &value));
    EXPECT_EQ(kUnknownProperty, static_cast<long>(result));
    EXPECT_EQ(VT_EMPTY, V_VT(&value));

    EXPECT_EQ(kUnknownProduct, SubInfo(L"OTHER", info));
    EXPECT_FALSE(info);
}

TEST_F(SubMgr, KnobsShapeItsAnswers)
{
    const Standins::Knobs knobs(kComponent);
    // With ResultAsBstr set, 7005 comes back as text and SubInfo still reads it as the number
    // 7005.
    knobs.Set(L"SubInfoResult", 7005);
    knobs.Set(L"ResultAsBstr", 1);
    SubInfoPtr info;
    EXPECT_EQ(7005, SubInfo(L"GVS", info));

    // The HRESULT knob is written as hex text; 0x80004005 is E_FAIL, and GetSubInfo returns it.
    knobs.Set(L"SubInfoHr", L"0x80004005");
    const SubMgrPtr manager = Create<SubMgrPtr>(kClsidSubMgr, kIidSubMgr);
    _variant_t result;
    IUnknown* raw = nullptr;
    EXPECT_EQ(E_FAIL, manager->GetSubInfo(_bstr_t(L"GVS"), nullptr, &result, &raw));
    EXPECT_EQ(E_NOTIMPL, manager->Reserved7());

    // Preset to 5 so the check proves the method wrote 0 and did not just leave the flag alone.
    short flag = 5;
    EXPECT_EQ(S_OK, manager->IsInLeaveBehind(&flag));
    EXPECT_EQ(0, flag);
    knobs.Set(L"LeaveBehind", 1);
    EXPECT_EQ(S_OK, manager->IsInLeaveBehind(&flag));
    // With LeaveBehind set, the flag is -1 (VARIANT_TRUE), not 1.
    EXPECT_EQ(-1, flag);
    knobs.Set(L"LeaveBehindHr", L"0x8000FFFF");
    EXPECT_EQ(E_UNEXPECTED, manager->IsInLeaveBehind(&flag));
    // All three IsInLeaveBehind calls are journaled, including the one that returned E_UNEXPECTED.
    EXPECT_EQ(3u, Standins::JournalRead(kComponent, L"IsInLeaveBehind").size());
}

class BvAlert : public ::testing::Test {
protected:
    static constexpr const wchar_t* kAlert = BvAlertStandIn::AlertObject::kComponent;
    void SetUp() override { ASSERT_EQ(S_OK, StandinsReset(kAlert)); }
    void TearDown() override { EXPECT_EQ(S_OK, StandinsReset(kAlert)); }
};

TEST_F(BvAlert, JournalsEveryArgumentKeepingNullApartFromEmpty)
{
    const AlertPtr alert = Create<AlertPtr>(kClsidAlert, BvAlertStandIn::kIidAlert);
    ASSERT_TRUE(alert);
    // The second text is a null BSTR and the fourth is an empty one; the journal must keep the two
    // apart.
    EXPECT_EQ(S_OK, alert->ShowAlert(_bstr_t(L"one"), nullptr, _bstr_t(L"three"), _bstr_t(L""), _bstr_t(L"GVS"),
                                     _bstr_t(L"type"), 3, 1, 250, VARIANT_TRUE, VARIANT_FALSE));
    const auto shows = Standins::JournalRead(kAlert, L"Show");
    ASSERT_EQ(1u, shows.size());
    EXPECT_EQ(L"one", shows[0].Text("t1"));
    EXPECT_EQ(1, shows[0].Number("t2null"));
    // The default of 1 makes a missing "t4null" entry fail the check, not pass as 0.
    EXPECT_EQ(0, shows[0].Number("t4null", 1));
    EXPECT_EQ(0, shows[0].Number("t4len", 1));
    EXPECT_EQ(250, shows[0].Number("timeoutMs"));
    EXPECT_EQ(-1, shows[0].Number("f1"));
    EXPECT_EQ(L"mainsta", shows[0].Text("apt"));

    // The CreateHr knob makes creation itself fail with that HRESULT.
    Standins::Knobs(kAlert).Set(L"CreateHr", L"0x80004005");
    AlertPtr refused;
    EXPECT_EQ(E_FAIL, CoCreateInstance(kClsidAlert, nullptr, CLSCTX_ALL, BvAlertStandIn::kIidAlert,
                                       reinterpret_cast<void**>(&refused)));
}

}  // namespace
