// The object linked into the test, for what its public methods do not reach yet or what Wine
// cannot show: marking a user protected before settings are written (its callers come with the
// age-group and optional-settings methods), the guest check over a token that holds the Guests
// group, the calendar reader, and the log lines of all of them.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <windows.h>
#include <comdef.h>
#include <sddl.h>

#include <algorithm>
#include <cstddef>
#include <string>
#include <vector>

#include "BvParentalControlsTestAccess.h"
#include "CalendarText.h"
#include "GvsSettings.h"
#include "ProtectionTestSupport.h"
#include "common/Faults.h"
#include "common/Knobs.h"
#include "sdk/LogCapture.h"

using namespace ProtectionTest;
using Access = CBvParentalControlsTestAccess;
using SdkTest::TakeLogLines;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Not;

namespace {

// Expected lines from inside _PrepareUser carry severity 1, the source and that function, and then
// repeat the method name in their text. The publish line below is built from kPublishState
// instead, because it comes from a different function.
constexpr char kPrepareUser[] = "1:BvParentalControls:CBvParentalControls::_PrepareUser:";
constexpr char kPublishState[] = "CBvParentalControls::PublishState:";

// The object's own log lines.
std::vector<std::string> ObjectLogLines()
{
    // LogLinesOf drains the whole capture, so each call here also throws away lines from other
    // sources, and a second call sees only what was logged after the first.
    return LogLinesOf("BvParentalControls");
}

class LinkedProtection : public InstalledStandins {
protected:
    void SetUp() override
    {
        InstalledStandins::SetUp();
        ASSERT_TRUE(object);
        // The object member is built in the fixture's constructor, before SetUp runs. Taking the
        // lines here discards what its construction logged, so each test's expectations start from
        // an empty capture.
        TakeLogLines();
    }

    // The status comes back through the pointer; callers preload it with a sentinel such as 77 to
    // show that it was written.
    HRESULT PrepareUser(const wchar_t* user, long& status)
    {
        return Access::PrepareUser(object.Object(), _bstr_t(user), &status);
    }

    LinkedObject object;
};

// First call: the user goes from unknown to added, to marked, to published, with exactly three log
// lines in that order and one publication and one event. Second call on the same user: status
// non-zero, no lines, and the counts still at one.
TEST_F(LinkedProtection, FirstProtectionAddsMarksPublishesOnAndSendsOneEventTheSecondNothing)
{
    // 77 is neither the 0 expected here nor a plausible flag, so an untouched status fails the
    // check.
    long status = 77;
    ASSERT_EQ(S_OK, PrepareUser(L"2001", status));
    EXPECT_EQ(0, status);
    EXPECT_TRUE(IsProtected(L"2001"));
    LONG known = 0;
    ASSERT_EQ(S_OK, Store()->IsUserKnown(_bstr_t(L"2001"), &known));
    EXPECT_NE(0, known);
    EXPECT_THAT(ObjectLogLines(),
                ElementsAre(std::string(kPrepareUser) + "CBvParentalControls::PrepareUser Add a new user: 2001",
                            std::string(kPrepareUser) + "CBvParentalControls::PrepareUser Mark user 2001 as PROTECTED",
                            std::string("1:BvParentalControls:") + kPublishState +
                                "Sending: Core.ParentalControls.State {\"state\":\"on\"}"));
    auto publications = StatePublications();
    ASSERT_EQ(1u, publications.size());
    ExpectStatePublication(publications[0], L"{\"state\":\"on\"}");
    auto events = ProtectStatusEvents();
    ASSERT_EQ(1u, events.size());
    ExpectProtectStatusEvent(events[0], L"protected");

    // Already protected: nothing further happens.
    status = 77;
    EXPECT_EQ(S_OK, PrepareUser(L"2001", status));
    EXPECT_NE(0, status) << "the known flag";
    EXPECT_THAT(ObjectLogLines(), IsEmpty());
    // Counts that stay at one show that the second call neither published nor sent an event.
    EXPECT_EQ(1u, StatePublications().size());
    EXPECT_EQ(1u, ProtectStatusEvents().size());
}

TEST_F(LinkedProtection, AKnownUserIsMarkedWithoutBeingAdded)
{
    long status = 1;
    // The user is made known through the store first, so PrepareUser must skip its add step but
    // still mark the user and publish.
    ASSERT_EQ(S_OK, Store()->AddUser(_bstr_t(L"1003"), &status));
    ASSERT_EQ(S_OK, PrepareUser(L"1003", status));
    EXPECT_TRUE(IsProtected(L"1003"));
    const auto lines = ObjectLogLines();
    EXPECT_THAT(lines, Not(Contains(std::string(kPrepareUser) + "CBvParentalControls::PrepareUser Add a new user: 1003")));
    EXPECT_THAT(lines, Contains(std::string(kPrepareUser) + "CBvParentalControls::PrepareUser Mark user 1003 as PROTECTED"));
    EXPECT_EQ(1u, StatePublications().size());
}

// Each case injects a fault into one store operation and checks the HRESULT returned, the status
// (only when S_OK), and whether the user got added. Added is true only for faults in steps after
// the add, and no case ends with the user protected, published or reported.
TEST_F(LinkedProtection, AFailingStoreCallEndsThePreparationWithItsResult)
{
    struct Case {
        const wchar_t* op;
        HRESULT hr;
        long status;
        HRESULT returned;
        bool added;
    };
    const Case cases[] = {
        {L"IsUserKnown", E_FAIL, 1, E_FAIL, false},
        {L"AddUser", E_ACCESSDENIED, 1, E_ACCESSDENIED, false},
        {L"IsUserProtected", E_FAIL, 1, E_FAIL, true},
        // A refusal by status alone leaves the HRESULT as it was; the status tells.
        {L"SetUserProtected", S_OK, 0x10, S_OK, true},
        {L"SetUserProtected", E_FAIL, 1, E_FAIL, true},
    };
    int round = 0;
    for (const Case& c : cases) {
        // Ids run "300", "301" and so on, so a user added in an earlier round cannot make a later
        // round skip its add.
        const std::wstring user = L"30" + std::to_wstring(round++);
        Standins::Faults(L"GvsConfig").Set(c.op, c.hr, c.status, 1);
        long status = 77;
        EXPECT_EQ(c.returned, PrepareUser(user.c_str(), status)) << std::wstring(c.op);
        // On a failing HRESULT the test makes no claim about the status.
        if (c.returned == S_OK) {
            EXPECT_EQ(c.status, status) << std::wstring(c.op);
        }
        EXPECT_FALSE(IsProtected(user.c_str())) << std::wstring(c.op);
        LONG known = 0;
        // The result is ignored; if the call fails, known stays 0 and reads as not added.
        Store()->IsUserKnown(_bstr_t(user.c_str()), &known);
        EXPECT_EQ(c.added, known != 0) << std::wstring(c.op);
    }
    // Checked once after all rounds: no failure path may publish the state or send an event.
    EXPECT_THAT(StatePublications(), IsEmpty());
    EXPECT_THAT(ProtectStatusEvents(), IsEmpty());
}

TEST_F(LinkedProtection, PublicationFailuresAreLoggedAndChangeNoOutcome)
{
    const Standins::Knobs bus(L"Ferrolink");
    bus.Set(L"CreateObjectNull", 1);
    // The user must be protected first so that UnProtectUser has a change to make and to publish.
    SetProtected(L"1002", true);
    LONG result = 77;
    ASSERT_EQ(S_OK, object->UnProtectUser(_variant_t(L"1002"), Result(), &result));
    EXPECT_EQ(VARIANT_TRUE, Successful(*bag)) << "unprotected all the same";
    EXPECT_FALSE(IsProtected(L"1002"));
    EXPECT_THAT(ObjectLogLines(), ElementsAre(std::string("4:BvParentalControls:") + kPublishState +
                                              "Failed creating message bus"));
    EXPECT_THAT(StatePublications(), IsEmpty());
    EXPECT_EQ(1u, ProtectStatusEvents().size()) << "the event does not depend on the bus";
    // The knob comes off so that the second half reaches a bus object and fails only at
    // publishing.
    bus.Remove(L"CreateObjectNull");

    bus.Set(L"FailNextPublish", 0x80000002);
    // Called without any object; the publication still reaches the journal, carrying the status
    // the knob forced rather than the zero status a clean publication has.
    Access::PublishState(L"on");
    EXPECT_THAT(ObjectLogLines(),
                ElementsAre(std::string("1:BvParentalControls:") + kPublishState +
                                "Sending: Core.ParentalControls.State {\"state\":\"on\"}",
                            std::string("4:BvParentalControls:") + kPublishState + "Failed publish"));
    const auto publications = StatePublications();
    ASSERT_EQ(1u, publications.size());
    EXPECT_EQ(L"0x80000002", publications[0].Text("status"));
}

// Token readers for the guest check: a TOKEN_GROUPS of the given SIDs and attributes.
bool TokenOf(std::vector<BYTE>& buffer, std::initializer_list<std::pair<const wchar_t*, DWORD>> groups)
{
    // Layout: the count and N SID_AND_ATTRIBUTES entries, then N fixed slots of
    // SECURITY_MAX_SID_SIZE (68) bytes for the SIDs. For two groups on 64-bit, offsetof is 8 and
    // each entry 16, so header is 40 and the buffer 176 bytes.
    const size_t header = offsetof(TOKEN_GROUPS, Groups) + groups.size() * sizeof(SID_AND_ATTRIBUTES);
    // assign zero-fills, so unused slot bytes are zero.
    buffer.assign(header + groups.size() * SECURITY_MAX_SID_SIZE, 0);
    auto* list = reinterpret_cast<TOKEN_GROUPS*>(buffer.data());
    list->GroupCount = static_cast<DWORD>(groups.size());
    BYTE* next = buffer.data() + header;
    DWORD index = 0;
    for (const auto& [text, attributes] : groups) {
        PSID sid = nullptr;
        // A text that is no SID makes the reader report failure, as an unreadable token would.
        if (!ConvertStringSidToSidW(text, &sid))
            return false;
        // Each entry's Sid points into this same buffer, so the buffer must not be resized while
        // the object reads it.
        CopySid(SECURITY_MAX_SID_SIZE, next, sid);
        // ConvertStringSidToSidW allocates with LocalAlloc, so the copy is freed with LocalFree.
        LocalFree(sid);
        list->Groups[index].Sid = next;
        list->Groups[index++].Attributes = attributes;
        next += SECURITY_MAX_SID_SIZE;
    }
    return true;
}

// The Guests group sits second, after an enabled Everyone entry, so the check has to look past the
// first group.
bool GuestToken(std::vector<BYTE>& buffer)
{
    // Deny-only and not enabled: the group's attributes are not looked at.
    return TokenOf(buffer, {{L"S-1-1-0", SE_GROUP_ENABLED}, {L"S-1-5-32-546", SE_GROUP_USE_FOR_DENY_ONLY}});
}

bool NearMissToken(std::vector<BYTE>& buffer)
{
    // Users (545), Administrators (544) and a domain's guest account (RID 501) are no guests.
    return TokenOf(buffer, {{L"S-1-5-32-545", SE_GROUP_ENABLED},
                            {L"S-1-5-32-544", SE_GROUP_ENABLED},
                            {L"S-1-5-21-1-2-3-501", SE_GROUP_ENABLED}});
}

// A reader that reports failure; the check is expected to answer not guest and to log nothing.
bool UnreadableToken(std::vector<BYTE>&)
{
    return false;
}

// GroupCount claims 100000 entries in a buffer holding two; the expected answer is not guest with
// no log line.
bool TruncatedToken(std::vector<BYTE>& buffer)
{
    GuestToken(buffer);
    reinterpret_cast<TOKEN_GROUPS*>(buffer.data())->GroupCount = 100000;  // more than the buffer holds
    return true;
}

// Each case swaps the object's token reader and calls GetIsWindowsGuest on a fresh result. The
// result must receive exactly "iswindowsguest" then "successful", as a VT_BOOL. A log line is
// expected only when the groups were read and walked.
TEST_F(LinkedProtection, GuestCheckLooksForTheGuestsGroupInTheToken)
{
    struct Case {
        const char* what;
        Access::TokenGroupsReader reader;
        VARIANT_BOOL guest;
        std::vector<std::string> logs;
    };
    const std::string logPrefix = "1:BvParentalControls:CBvParentalControls::_IsWindowsGuest:";
    const Case cases[] = {
        {"Guests group", &GuestToken, VARIANT_TRUE, {logPrefix + "CBvParentalControls::_IsWindowsGuest returning TRUE"}},
        {"other groups", &NearMissToken, VARIANT_FALSE,
         {logPrefix + "CBvParentalControls::_IsWindowsGuest returning FALSE"}},
        {"this process", &ReadProcessTokenGroups, VARIANT_FALSE,
         {logPrefix + "CBvParentalControls::_IsWindowsGuest returning FALSE"}},
        {"unreadable", &UnreadableToken, VARIANT_FALSE, {}},
        {"truncated", &TruncatedToken, VARIANT_FALSE, {}},
    };
    for (const Case& c : cases) {
        Access::SetTokenGroupsReader(object.Object(), c.reader);
        // A fresh result bag per case, so PutNames sees only this case's puts.
        NewResult();
        LONG result = 77;
        ASSERT_EQ(S_OK, object->GetIsWindowsGuest(Result(), &result)) << c.what;
        EXPECT_THAT(PutNames(*bag), ElementsAre(L"iswindowsguest", L"successful")) << c.what;
        const _variant_t guest = bag->Value(L"iswindowsguest");
        EXPECT_EQ(VT_BOOL, V_VT(&guest)) << c.what;
        EXPECT_EQ(c.guest, V_BOOL(&guest)) << c.what;
        EXPECT_EQ(c.logs, ObjectLogLines()) << c.what;
    }
}

// A single query must produce exactly one reload line, so the store is reloaded on every query.
TEST_F(LinkedProtection, StoreIsReloadedOnEveryStatusQuery)
{
    LONG result = 77;
    ASSERT_EQ(S_OK, object->GetConfigurationStatus(Result(), &result));
    EXPECT_THAT(ObjectLogLines(),
                ElementsAre("1:BvParentalControls:CBvParentalControls::GetConfigurationStatus:Reloaded gvskesp"));
}

// Calendars as the store holds them, read into the interface's seven rows.
class CalendarReading : public LinkedProtection {
protected:
    // Writes the calendar setting for user 1001 straight into the store, bypassing the object; the
    // store must accept it with status 0.
    void Store210(const _variant_t& value)
    {
        long status = 1;
        ASSERT_EQ(S_OK, Store()->SetUserSetting(_bstr_t(L"1001"), GvsSettings::User::kCalendar.id, value, &status));
        ASSERT_EQ(0, status);
    }
    bool Read(bool& allAllowed, std::vector<_variant_t>& rows)
    {
        // Reset before the call, so a reader that never sets the flag shows false. Rows are
        // appended to, not cleared, so callers clear them between reads.
        allAllowed = false;
        return Access::ReadCalendar(object.Object(), _bstr_t(L"1001"), allAllowed, rows);
    }
    // Rows that are not BSTRs become "<not text>", so a wrong type shows up in the comparison
    // instead of being read as a string.
    static std::vector<std::wstring> Texts(const std::vector<_variant_t>& rows)
    {
        std::vector<std::wstring> texts;
        for (const _variant_t& row : rows)
            texts.push_back(V_VT(&row) == VT_BSTR ? V_BSTR(&row) : L"<not text>");
        return texts;
    }
};

TEST_F(CalendarReading, NeverWrittenAndStoredCalendars)
{
    bool allAllowed = false;
    std::vector<_variant_t> rows;
    ASSERT_TRUE(Read(allAllowed, rows)) << "never written";
    EXPECT_TRUE(allAllowed);
    EXPECT_EQ(CCalendarText::AllAllowedDayRows(), Texts(rows));

    CCalendarText::HalfHours allowed;
    allowed.fill(true);
    // Blocks one half-hour: index 4*48+10 = 202, day 4 at half-hour 10.
    allowed[4 * 48 + 10] = false;
    Store210(_variant_t(CCalendarText::Write(allowed).c_str()));
    rows.clear();
    ASSERT_TRUE(Read(allAllowed, rows));
    EXPECT_FALSE(allAllowed);
    const auto texts = Texts(rows);
    ASSERT_EQ(7u, texts.size());
    // That half-hour must appear as the only '0', at character 20 of the fifth row.
    EXPECT_EQ(L'0', texts[4][20]);
    EXPECT_EQ(1, std::count(texts[4].begin(), texts[4].end(), L'0'));

    // Writing the all-allowed text explicitly must set the flag back to true, as the never-written
    // case does.
    Store210(_variant_t(CCalendarText::AllAllowed().c_str()));
    rows.clear();
    ASSERT_TRUE(Read(allAllowed, rows));
    EXPECT_TRUE(allAllowed);
}

TEST_F(CalendarReading, ValuesThatAreNoCalendarAreFailedReads)
{
    const std::pair<const char*, _variant_t> values[] = {
        {"an integer", _variant_t(5L)},
        {"a flag", _variant_t(true)},
        {"2015 characters", _variant_t(std::wstring(2015, L'1').c_str())},
        {"an empty text", _variant_t(L"")},
    };
    // The same user's setting is overwritten each round, so each read sees only that round's
    // value; every one must fail and add no rows.
    for (const auto& [what, value] : values) {
        Store210(value);
        bool allAllowed = false;
        std::vector<_variant_t> rows;
        EXPECT_FALSE(Read(allAllowed, rows)) << what;
        EXPECT_TRUE(rows.empty()) << what;
    }
    Store210(_variant_t(CCalendarText::AllAllowed().c_str()));
    // A valid calendar is stored first, so this failure can only come from the store's read.
    Standins::Faults(L"GvsConfig").Set(L"GetUserSetting", E_FAIL, 1);
    bool allAllowed = false;
    std::vector<_variant_t> rows;
    EXPECT_FALSE(Read(allAllowed, rows)) << "the read fails";
}

// Every numbered setting, written with its type into the installed store, reads back with it;
// every age-group default answers.
TEST_F(LinkedProtection, NumberedSettingsAreTheStoresOwn)
{
    const IGvsConfigPtr store = Store();
    // A value of the setting's declared type; any type other than VT_I4 or VT_BOOL gets a text.
    auto sample = [](VARTYPE type) {
        switch (type) {
        case VT_I4: return _variant_t(3L);
        case VT_BOOL: return _variant_t(true);
        default: return _variant_t(L"a.example b.example");
        }
    };
    namespace User = GvsSettings::User;
    // Each user setting is written for user 1002 and read back, and its VARTYPE must equal the
    // declared one.
    for (const GvsSettings::Setting setting : {User::kAgeGroup, User::kCalendar, User::kSearchEngineFilter,
                                               User::kCategories, User::kCategoryListMode, User::kBlockedWebsites,
                                               User::kAllowedWebsites}) {
        long status = 1;
        ASSERT_EQ(S_OK, store->SetUserSetting(_bstr_t(L"1002"), setting.id, sample(setting.type), &status)) << setting.id;
        _variant_t value;
        ASSERT_EQ(S_OK, store->GetUserSetting(_bstr_t(L"1002"), setting.id, &value)) << setting.id;
        EXPECT_EQ(setting.type, V_VT(&value)) << setting.id;
    }
    long status = 1;
    const auto timeZone = GvsSettings::Global::kCalendarTimeZone;
    // The global and admin settings take the same round trip through their own Set and Get calls.
    EXPECT_EQ(S_OK, store->SetSetting(_variant_t(timeZone.id), _variant_t(L"UTC"), &status));
    _variant_t statusValue, value;
    EXPECT_EQ(S_OK, store->GetSetting(_variant_t(timeZone.id), &statusValue, &value));
    EXPECT_EQ(timeZone.type, V_VT(&value));
    const auto hint = GvsSettings::Admin::kHint;
    EXPECT_EQ(S_OK, store->SetAdminSetting(_variant_t(hint.id), _variant_t(L"a hint"), &status));
    EXPECT_EQ(S_OK, store->GetAdminSetting(_variant_t(hint.id), &statusValue, &value));
    EXPECT_EQ(hint.type, V_VT(&value));

    namespace Defaults = GvsSettings::AgeGroupDefault;
    // The defaults of age group 1 must answer with their declared types.
    for (const GvsSettings::Setting setting : {Defaults::kSearchEngineFilter, Defaults::kCalendar, Defaults::kCategories,
                                               Defaults::kCategoryListMode, Defaults::kBlockedWebsites,
                                               Defaults::kAllowedWebsites}) {
        _variant_t answer;
        ASSERT_EQ(S_OK, store->GetAgeGroupSetting(1, _variant_t(setting.id), &statusValue, &answer)) << setting.id;
        EXPECT_EQ(setting.type, V_VT(&answer)) << setting.id << " of the first age group";
    }
    _variant_t calendar;
    ASSERT_EQ(S_OK, store->GetAgeGroupSetting(1, _variant_t(Defaults::kCalendar.id), &statusValue, &calendar));
    // The default calendar's text length must equal CCalendarText::kLength.
    EXPECT_EQ(CCalendarText::kLength, SysStringLen(V_BSTR(&calendar)));
}

}  // namespace
