// Injected faults and the call journal.
#include <gmock/gmock.h>

#include "GvsConfigFixture.h"
#include "common/Counters.h"
#include "common/Faults.h"
#include "common/Journal.h"

namespace GvsTests {
namespace {

using Standins::Faults;
using Standins::JournalEntry;
using Standins::JournalRead;

// A fault keyed on an operation plus an id fires on every call for that id, whatever the user, and
// leaves other ids of the same operation working. The final read shows that the failed write left
// the stored 2 in place.
TEST_F(GvsConfigTest, FaultForOneIdFailsOnlyThatSettingAndChangesNothing)
{
    long status = -1;
    ASSERT_EQ(S_OK, store->SetUserSetting(_bstr_t(L"1001"), 203, I4Id(2), &status));
    // The fault name joins the operation and the id with a dot. The third argument is the status
    // that the faulted call reports.
    Faults(kComponent).Set(L"SetUserSetting.203", E_FAIL, 1);

    EXPECT_EQ(E_FAIL, store->SetUserSetting(_bstr_t(L"1001"), 203, I4Id(5), &status));
    EXPECT_EQ(1, status);
    EXPECT_EQ(S_OK, store->SetUserSetting(_bstr_t(L"1001"), 210, Bstr(L"111111"), &status));
    EXPECT_EQ(0, status);
    // The fault fires before any user key is made, so a user that never existed still has no key
    // afterwards.
    EXPECT_EQ(E_FAIL, store->SetUserSetting(_bstr_t(L"someone"), 203, I4Id(5), &status));
    EXPECT_FALSE(KeyExists(std::wstring(kStoreKey) + L"\\Users\\someone"));

    _variant_t value;
    ASSERT_EQ(S_OK, store->GetUserSetting(_bstr_t(L"1001"), 203, &value));
    EXPECT_EQ(2, V_I4(&value));
}

// A fault whose result is S_OK still cuts the call short. Its number comes back as the status, and
// the value is left empty.
TEST_F(GvsConfigTest, FaultMayReportAStatusWithSuccess)
{
    Faults(kComponent).Set(L"GetSetting", S_OK, 0x10000);
    _variant_t status, value;
    EXPECT_EQ(S_OK, store->GetSetting(I4Id(337), &status, &value));
    EXPECT_EQ(VT_I4, V_VT(&status));
    EXPECT_EQ(0x10000, V_I4(&status));
    EXPECT_EQ(VT_EMPTY, V_VT(&value));
}

TEST_F(GvsConfigTest, FaultWithACountFiresThatManyTimes)
{
    // The arguments are result, status and count. The fault fires on the first two calls, the
    // third call runs normally with status 0, and once the fault is spent its entry is gone.
    Faults(kComponent).Set(L"InitializeStore", E_UNEXPECTED, 3, 2);
    long status = -1;
    EXPECT_EQ(E_UNEXPECTED, store->InitializeStore(&status));
    EXPECT_EQ(3, status);
    EXPECT_EQ(E_UNEXPECTED, store->InitializeStore(&status));
    EXPECT_EQ(S_OK, store->InitializeStore(&status));
    EXPECT_EQ(0, status);
    EXPECT_FALSE(Faults(kComponent).Text(L"InitializeStore").has_value());
}

TEST_F(GvsConfigTest, FaultOnAQuestionSetsTheAnswer)
{
    // On a call that answers a question, the fault's number becomes the answer itself, here 5
    // rather than -1 or 0. A failing fault on a list leaves the out VARIANT empty.
    Faults(kComponent).Set(L"IsUserProtected", S_OK, 5);
    Faults(kComponent).Set(L"GetWindowsUsers", E_OUTOFMEMORY, 1);
    short isProtected = 0;
    EXPECT_EQ(S_OK, store->IsUserProtected(_bstr_t(L"1001"), &isProtected));
    EXPECT_EQ(5, isProtected);
    _variant_t rows;
    EXPECT_EQ(E_OUTOFMEMORY, store->GetWindowsUsers(&rows));
    EXPECT_EQ(VT_EMPTY, V_VT(&rows));
}

TEST_F(GvsConfigTest, MalformedFaultsAreIgnored)
{
    // A fault given only as text, with no separate status, is not applied, so the real call runs
    // and succeeds.
    Faults(kComponent).Set(L"AddUser", L"0x80004005");
    long status = -1;
    EXPECT_EQ(S_OK, store->AddUser(_bstr_t(L"1001"), &status));
}

TEST_F(GvsConfigTest, JournalRecordsEveryCallWithItsArgumentsAndResult)
{
    long status = -1;
    ASSERT_EQ(S_OK, store->SetUserSetting(_bstr_t(L"a\\b"), 203, I4Id(3), &status));
    _variant_t value;
    ASSERT_EQ(S_OK, store->GetUserSetting(_bstr_t(L"a\\b"), 203, &value));
    EXPECT_EQ(E_INVALIDARG, store->GetUserSetting(_bstr_t(L"a\\b"), 999, &value));
    EXPECT_EQ(E_NOTIMPL, store->Reserved23());

    // Entries come back in call order, so the four calls just made are the last four. Earlier
    // entries such as object creation may come before them, hence a lower bound on the count
    // rather than an exact count.
    const std::vector<JournalEntry> entries = JournalRead(kComponent);
    ASSERT_GE(entries.size(), 4u);
    const JournalEntry& set = entries[entries.size() - 4];
    EXPECT_EQ(L"SetUserSetting", set.Op());
    EXPECT_EQ(L"a\\b", set.Text("user"));
    EXPECT_EQ(203, set.Number("id"));
    EXPECT_EQ(VT_I4, set.Number("vtIn"));
    EXPECT_EQ(3, set.Number("value"));
    // Results are logged as eight hex digits after 0x. The later entries show E_INVALIDARG as
    // 0x80070057 and E_NOTIMPL as 0x80004001.
    EXPECT_EQ(L"0x00000000", set.Text("hr"));
    // The default of -1 makes a missing status field fail the check instead of reading as 0.
    EXPECT_EQ(0, set.Number("status", -1));
    EXPECT_EQ(static_cast<long long>(GetCurrentProcessId()), set.Number("pid"));
    EXPECT_EQ(static_cast<long long>(GetCurrentThreadId()), set.Number("tid"));
    EXPECT_TRUE(set.Has("t"));

    const JournalEntry& get = entries[entries.size() - 3];
    EXPECT_EQ(L"GetUserSetting", get.Op());
    EXPECT_EQ(VT_I4, get.Number("vtOut"));
    EXPECT_EQ(3, get.Number("value"));
    EXPECT_EQ(L"0x80070057", entries[entries.size() - 2].Text("hr"));
    EXPECT_EQ(L"Reserved23", entries.back().Op());
    EXPECT_EQ(L"0x80004001", entries.back().Text("hr"));
}

TEST_F(GvsConfigTest, JournalNeverHoldsThePassword)
{
    // The secret mixes ASCII with a non-ASCII unit, so escaping is exercised as well. Both the
    // secret and the wrong guess contain the ASCII text that the final scan looks for.
    const std::wstring secret = L"Sesam-\x00f6ffne-dich";
    long status = -1;
    ASSERT_EQ(S_OK, store->SetAdminSetting(I4Id(200), Bstr(secret), &status));
    short ok = 0;
    ASSERT_EQ(S_OK, store->AuthenticateAdministrator(_bstr_t(secret.c_str()), &ok));
    ASSERT_EQ(S_OK, store->AuthenticateAdministrator(_bstr_t(L"Sesam"), &ok));

    const std::vector<JournalEntry> set = JournalRead(kComponent, L"SetAdminSetting");
    ASSERT_EQ(1u, set.size());
    EXPECT_EQ(200, set[0].Number("id"));
    // In place of the value, the entry records that it was redacted, plus the length in UTF-16
    // units.
    EXPECT_TRUE(set[0].Number("redacted") != 0);
    EXPECT_EQ(static_cast<long long>(secret.size()), set[0].Number("len"));
    EXPECT_FALSE(set[0].Has("value"));
    const std::vector<JournalEntry> checks = JournalRead(kComponent, L"AuthenticateAdministrator");
    ASSERT_EQ(2u, checks.size());
    // Answers are logged as -1 for a match and 0 otherwise, with the candidate's length but never
    // its text.
    EXPECT_EQ(-1, checks[0].Number("answer"));
    EXPECT_EQ(0, checks[1].Number("answer"));
    EXPECT_EQ(5, checks[1].Number("len"));
    // Every entry of the component is scanned, not only these two operations, so the secret
    // turning up in any other field is caught too.
    for (const JournalEntry& entry : JournalRead(kComponent))
        EXPECT_EQ(std::string::npos, entry.line.find("Sesam")) << entry.line;
}

TEST_F(GvsConfigTest, JournalEscapesTextToAscii)
{
    long status = -1;
    // Five UTF-16 units: a quote, an accented letter, a newline and a surrogate pair. The explicit
    // length keeps the count exact.
    const std::wstring user(L"\"\x00e9\n\xD83D\xDE00", 5);
    // Passing false makes _bstr_t take ownership of the freshly allocated BSTR instead of copying
    // it.
    ASSERT_EQ(S_OK, store->AddUser(_bstr_t(SysAllocStringLen(user.data(), 5), false), &status));
    const std::vector<JournalEntry> added = JournalRead(kComponent, L"AddUser");
    ASSERT_EQ(1u, added.size());
    // Text() must decode the escapes back to the same five units.
    EXPECT_EQ(user, added[0].Text("user"));
    EXPECT_NE(std::string::npos, added[0].line.find("\"user\":\"\\\"\\u00e9\\n\\ud83d\\ude00\""));
    // Every byte of the raw journal line must be printable ASCII, from 0x20 to 0x7E.
    for (const char c : added[0].line)
        EXPECT_TRUE(c >= 0x20 && c < 0x7F) << static_cast<int>(c);
}

TEST_F(GvsConfigTest, CreationsAreCounted)
{
    // The fixture's own store has already been counted, so the starting count is at least 1.
    const DWORD before = Standins::Counters(kComponent).Read(L"Instances");
    EXPECT_GE(before, 1u);
    IGvsConfigPtr second = CreateStore(), third = CreateStore();
    EXPECT_EQ(before + 2, Standins::Counters(kComponent).Read(L"Instances"));
    // The Create entry carries the counter value after that creation, so the newest Create entry
    // equals the current counter.
    EXPECT_EQ(before + 2, JournalRead(kComponent, L"Create").back().Number("instances"));
}

}  // namespace
}  // namespace GvsTests
