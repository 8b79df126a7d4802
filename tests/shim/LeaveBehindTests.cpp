// The two signs of the leave-behind state: the "LeaveBehind" key (behind a redirected HKLM)
// and the subscription manager stand-in's answer (its knobs in the prefix's real HKLM).
#include <gmock/gmock.h>

#include <windows.h>

#include <string>

#include "BvParentalControlsTestAccess.h"
#include "FailureLogLines.h"
#include "MachineKeyRedirect.h"
#include "common/Journal.h"
#include "common/Knobs.h"
#include "common/StandinsReset.h"
#include "sdk/LogCapture.h"

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr wchar_t kComponent[] = L"SubMgr";
// The manager's class registration in the prefix's real HKLM; ManagerNotInstalled deletes this
// whole tree and writes it back.
constexpr wchar_t kClassKey[] = L"Software\\Classes\\CLSID\\{9BE8D7B2-329C-442A-A4AC-ABA9D7572602}";

using PluginDeleted = MachineKeyRedirect;

// The redirected HKLM starts empty in each test, so the first check sees no key; the Settings key
// alone is not enough, only its LeaveBehind subkey turns the answer true.
TEST_F(PluginDeleted, OnlyWhileTheLeaveBehindKeyExists)
{
    EXPECT_FALSE(CBvParentalControlsTestAccess::IsGVSPluginDeletedInLB());
    MakeKey(L"Software\\Brevant\\GVS\\Settings");
    EXPECT_FALSE(CBvParentalControlsTestAccess::IsGVSPluginDeletedInLB());
    MakeKey(L"Software\\Brevant\\GVS\\Settings\\LeaveBehind");
    EXPECT_TRUE(CBvParentalControlsTestAccess::IsGVSPluginDeletedInLB());
}

class ProductInLeaveBehind : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(S_OK, StandinsReset(kComponent));
        SdkTest::TakeLogLines();
    }
    void TearDown() override { EXPECT_EQ(S_OK, StandinsReset(kComponent)); }
};

TEST_F(ProductInLeaveBehind, FollowsTheSubscriptionManagersFlag)
{
    EXPECT_FALSE(CBvParentalControlsTestAccess::IsProductInLB());
    Standins::Knobs(kComponent).Set(L"LeaveBehind", 1);
    EXPECT_TRUE(CBvParentalControlsTestAccess::IsProductInLB());
    Standins::Knobs(kComponent).Set(L"LeaveBehind", 2);  // the manager answers 0
    EXPECT_FALSE(CBvParentalControlsTestAccess::IsProductInLB());

    // One journaled call per IsProductInLB above; the second, made while the knob was 1, recorded
    // a flag of -1.
    const auto calls = Standins::JournalRead(kComponent, L"IsInLeaveBehind");
    ASSERT_EQ(3u, calls.size());
    EXPECT_EQ(-1, calls[1].Number("flag"));
    EXPECT_THAT(TakeFailureLogLines(), IsEmpty());
}

TEST_F(ProductInLeaveBehind, IsFalseWhenTheManagerFails)
{
    Standins::Knobs(kComponent).Set(L"LeaveBehind", 1);
    // The failure knob wins over the flag: the call fails with this HRESULT, the answer is false
    // and one severity 4 line names the code.
    Standins::Knobs(kComponent).Set(L"LeaveBehindHr", L"0x80004005");
    EXPECT_FALSE(CBvParentalControlsTestAccess::IsProductInLB());
    EXPECT_THAT(TakeFailureLogLines(),
                ElementsAre("4:BvParentalControls:CBvParentalControls::IsProductInLB:IsInLeaveBehind failed: "
                            "0x80004005"));
}

// The manager's class registration, taken away for one test and written back after it.
class ManagerNotInstalled : public ProductInLeaveBehind {
protected:
    void SetUp() override
    {
        // The base SetUp runs first; the server path is read before the tree is deleted because
        // TearDown must write it back, and bytes holds the buffer's size in bytes, as RegGetValueW
        // expects.
        ProductInLeaveBehind::SetUp();
        wchar_t path[MAX_PATH] = {};
        DWORD bytes = sizeof(path);
        const std::wstring server = std::wstring(kClassKey) + L"\\InprocServer32";
        ASSERT_EQ(ERROR_SUCCESS,
                  RegGetValueW(HKEY_LOCAL_MACHINE, server.c_str(), nullptr, RRF_RT_REG_SZ, nullptr, path, &bytes));
        m_server = path;
        ASSERT_EQ(ERROR_SUCCESS, RegDeleteTreeW(HKEY_LOCAL_MACHINE, kClassKey));
    }
    void TearDown() override
    {
        const std::wstring server = std::wstring(kClassKey) + L"\\InprocServer32";
        auto put = [](const std::wstring& key, const wchar_t* name, const std::wstring& text) {
            EXPECT_EQ(ERROR_SUCCESS, RegSetKeyValueW(HKEY_LOCAL_MACHINE, key.c_str(), name, REG_SZ, text.c_str(),
                                                     static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t))));
        };
        put(kClassKey, nullptr, L"Subscription manager stand-in");
        put(server, nullptr, m_server);
        put(server, L"ThreadingModel", L"Both");
        ProductInLeaveBehind::TearDown();
    }

    std::wstring m_server;
};

// 0x80040154 is the HRESULT for a class that is not registered; since no manager object is
// created, its journal holds no IsInLeaveBehind call.
TEST_F(ManagerNotInstalled, IsFalseAndLogged)
{
    Standins::Knobs(kComponent).Set(L"LeaveBehind", 1);
    EXPECT_FALSE(CBvParentalControlsTestAccess::IsProductInLB());
    EXPECT_THAT(TakeFailureLogLines(),
                ElementsAre("4:BvParentalControls:CBvParentalControls::IsProductInLB:Failed to create the "
                            "subscription manager: 0x80040154"));
    EXPECT_THAT(Standins::JournalRead(kComponent, L"IsInLeaveBehind"), IsEmpty());
}

}  // namespace
