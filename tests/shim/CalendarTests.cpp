// Calendars and their time zone through Pexlo's registered class, against the configuration
// store, analytics sink and alert object stand-ins installed in the prefix: calendars as seven
// rows of 48 flags, the zone a restricting calendar was saved in, telling when the computer's zone
// has moved away from it, and storing the new one with its alert. A cscript session sets and
// reads a calendar as the suite's schedule page does. The changed-zone test runs once per TZ
// value (tests/shim/CMakeLists.txt).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <windows.h>
#include <comdef.h>

#include <string>
#include <vector>

#include "CalendarText.h"
#include "GvsSettings.h"
#include "ProtectionTestSupport.h"
#include "TimeZoneManager.h"
#include "common/Faults.h"
#include "common/Journal.h"
#include "support/SafeArrays.h"

using namespace ProtectionTest;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

namespace {

namespace User = GvsSettings::User;
// The global setting that holds the zone a restricting calendar was saved in; it is read and
// written by its id through SetSetting and GetSetting, not per user like the calendar.
const auto kTimeZone = GvsSettings::Global::kCalendarTimeZone;
constexpr wchar_t kAlert[] = L"BvAlert";
// The error message Update must report when the computer's zone cannot be read, as checked in
// WithoutAKnownLocalZone.
constexpr wchar_t kNoLocalTimeZone[] = L"Unable to read locale time zone setting";

// Interface rows of a week in which only the listed half-hours (day * 48 + half-hour) are
// blocked, flags separated by `separator`.
std::vector<std::wstring> WeekRows(std::initializer_list<size_t> blocked, wchar_t separator = L',')
{
    // A flag is '1' for an allowed half-hour and '0' for a blocked one, so WeekRows({}) is seven
    // rows of 48 ones, each 95 characters long with the default separator.
    std::vector<std::wstring> rows(7);
    for (size_t day = 0; day < 7; ++day)
        for (size_t halfHour = 0; halfHour < 48; ++halfHour) {
            // The separator goes before every flag but the first, so no row begins or ends with
            // one.
            if (halfHour != 0)
                rows[day] += separator;
            bool isBlocked = false;
            // A blocked index counts half-hours across the whole week: 2 * 48 + 20 = 116 is
            // half-hour 20 (10:00 to 10:30) of day 2.
            for (size_t at : blocked)
                isBlocked = isBlocked || at == day * 48 + halfHour;
            rows[day] += isBlocked ? L'0' : L'1';
        }
    return rows;
}

// The stored form of the same week.
std::wstring StoredWeek(std::initializer_list<size_t> blocked)
{
    // Every half-hour starts allowed and only the listed ones are cleared, so the expected text
    // comes from CCalendarText::Write itself rather than being spelled out here.
    CCalendarText::HalfHours allowed;
    allowed.fill(true);
    for (size_t at : blocked)
        allowed[at] = false;
    // The stored text spends six characters per half-hour, 7 * 48 * 6 = 2016 for a week, which the
    // all-allowed and script tests rely on.
    return CCalendarText::Write(allowed);
}

// Packs the rows into a variant array of string items, the shape SetCalendarSettings takes for its
// slots argument.
_variant_t Rows(const std::vector<std::wstring>& rows)
{
    std::vector<_variant_t> items;
    for (const std::wstring& row : rows)
        items.emplace_back(row.c_str());
    return TestSupport::MakeVariantArray(items);
}

// The key name of the computer's zone, as the table in the prefix gives it.
std::wstring LocalZone()
{
    std::wstring zone;
    // Under a TZ that matches no zone of the table the lookup fails, the expectation reports it
    // and the empty string is returned.
    EXPECT_TRUE(CTimeZoneManager().GetLocalTimeZone(zone));
    return zone;
}

std::vector<std::wstring> OnlineAccessBlockedEvents()
{
    return AnalyticsEvents(L"GVS.OnlineAccessBlocked");
}

class Calendars : public InstalledStandins {
protected:
    void SetUp() override
    {
        InstalledStandins::SetUp();
        // Cleared so that AlertsShown counts only this test's alerts; a null object stops the test
        // before any call goes through it.
        ASSERT_TRUE(Standins::JournalClear(kAlert));
        ASSERT_TRUE(object);
    }
    void TearDown() override
    {
        Standins::Faults(L"GvsConfig").Clear();
        InstalledStandins::TearDown();
    }

    void PutCalendar(const wchar_t* user, const std::wstring& stored)
    {
        // Starts at 1 so that a store which answers S_OK without writing the status fails the
        // check for 0.
        long status = 1;
        ASSERT_EQ(S_OK, Store()->SetUserSetting(_bstr_t(user), User::kCalendar.id, _variant_t(stored.c_str()), &status));
        ASSERT_EQ(0, status);
    }
    _variant_t Calendar(const wchar_t* user)
    {
        _variant_t value;
        // Reads the calendar text straight from the store, bypassing the object under test.
        EXPECT_EQ(S_OK, Store()->GetUserSetting(_bstr_t(user), User::kCalendar.id, &value));
        return value;
    }
    void PutZone(const wchar_t* zone)
    {
        long status = 1;
        ASSERT_EQ(S_OK, Store()->SetSetting(_variant_t(kTimeZone.id), _variant_t(zone), &status));
        ASSERT_EQ(0, status);
    }
    _variant_t Zone()
    {
        _variant_t status, value;
        // Only the value is returned; a zone never written comes back VT_EMPTY, which several
        // tests check.
        EXPECT_EQ(S_OK, Store()->GetSetting(_variant_t(kTimeZone.id), &status, &value));
        return value;
    }
    static size_t AlertsShown() { return Standins::JournalRead(kAlert, L"Show").size(); }

    // Each call reports on a fresh result object; `result` is its plResult.
    LONG result = 77;
    void Set(const _variant_t& user, const _variant_t& allAllowed, const _variant_t& slots)
    {
        // NewResult puts a fresh result object in bag so earlier puts cannot satisfy later checks,
        // and result is reset to 77 so a plResult the method leaves unwritten shows as 77 rather
        // than a value from an earlier call.
        NewResult();
        result = 77;
        ASSERT_EQ(S_OK, object->SetCalendarSettings(user, allAllowed, slots, Result(), &result));
    }
    void Get(const _variant_t& user)
    {
        NewResult();
        result = 77;
        ASSERT_EQ(S_OK, object->GetCalendarSettings(user, Result(), &result));
    }
    void OutOfSync()
    {
        NewResult();
        result = 77;
        ASSERT_EQ(S_OK, object->IsTimeZoneOutOfSync(Result(), &result));
    }
    void Update()
    {
        NewResult();
        result = 77;
        ASSERT_EQ(S_OK, object->UpdateTimeZoneSetting(Result(), &result));
    }
    // "isOutOfSync" as put (VT_BOOL), or something that is neither true nor false.
    VARIANT_BOOL IsOutOfSync() const
    {
        const _variant_t value = bag->Value(L"isOutOfSync");
        // 7 is neither VARIANT_TRUE (-1) nor VARIANT_FALSE (0), so a missing or mistyped
        // isOutOfSync fails either kind of expectation.
        return V_VT(&value) == VT_BOOL ? V_BOOL(&value) : VARIANT_BOOL(7);
    }
    void ExpectFailure(const wchar_t* message = kDefaultErrorMessage)
    {
        // A failure always shows as successful put to VARIANT_FALSE together with an error
        // message; without an argument the default message is expected.
        EXPECT_EQ(VARIANT_FALSE, Successful(*bag));
        EXPECT_EQ(message, ErrorMessage(*bag));
    }

    RegisteredObject object;
};

TEST_F(Calendars, RoundTripAsSevenRowsOf48Flags)
{
    Get(L"1001");
    ASSERT_EQ(VARIANT_TRUE, Successful(*bag)) << ErrorMessage(*bag);
    // Exactly these three puts and no others.
    EXPECT_THAT(PutNames(*bag), ElementsAre(L"allallowed", L"slots", L"successful"));
    _variant_t allAllowed = bag->Value(L"allallowed");
    EXPECT_EQ(VT_I2, V_VT(&allAllowed)) << "a 16-bit integer, not a VT_BOOL";
    EXPECT_EQ(-1, V_I2(&allAllowed)) << "a calendar never written allows everything";
    EXPECT_EQ(WeekRows({}), TestSupport::ReadStringArray(bag->Value(L"slots")));

    // Blocked half-hours at both ends of day 0, one inside day 2 (2 * 48 + 20 = 116) and the last
    // of the week (6 * 48 + 47 = 335), so the first and last flags of rows are covered.
    const std::initializer_list<size_t> nights = {0, 1, 47, 2 * 48 + 20, 6 * 48 + 47};
    // allAllowed false makes the slots rows the calendar that is stored.
    Set(L"1001", _variant_t(false), Rows(WeekRows(nights)));
    ASSERT_EQ(VARIANT_TRUE, Successful(*bag)) << ErrorMessage(*bag);
    EXPECT_THAT(PutNames(*bag), ElementsAre(L"successful"));
    EXPECT_EQ(0, result) << "the store's last status";
    const _variant_t stored = Calendar(L"1001");
    ASSERT_EQ(VT_BSTR, V_VT(&stored));
    EXPECT_EQ(StoredWeek(nights), std::wstring(V_BSTR(&stored)));

    // The user given as the number 1001 rather than as text must find the same calendar.
    Get(_variant_t(1001L));
    ASSERT_EQ(VARIANT_TRUE, Successful(*bag));
    allAllowed = bag->Value(L"allallowed");
    EXPECT_EQ(VT_I2, V_VT(&allAllowed));
    // 0 here: a calendar with any blocked half-hour is not all allowed.
    EXPECT_EQ(0, V_I2(&allAllowed));
    EXPECT_EQ(WeekRows(nights), TestSupport::ReadStringArray(bag->Value(L"slots")));

    // Only the flags count: rows separated by semicolons store the same calendar.
    Set(L"1002", _variant_t(false), Rows(WeekRows(nights, L';')));
    ASSERT_EQ(VARIANT_TRUE, Successful(*bag));
    EXPECT_EQ(_variant_t(StoredWeek(nights).c_str()), Calendar(L"1002"));
}

TEST_F(Calendars, AllAllowedStoresOnesWithoutZoneOrEvent)
{
    // A restricting calendar is stored first so the test shows that allAllowed overwrites it.
    PutCalendar(L"1001", StoredWeek({5}));
    // slots is left VT_EMPTY: with allAllowed true no rows are needed.
    Set(L"1001", _variant_t(true), _variant_t());
    ASSERT_EQ(VARIANT_TRUE, Successful(*bag)) << ErrorMessage(*bag);
    // 2016 ones: seven days of 48 half-hours at six characters each, all allowed.
    EXPECT_EQ(_variant_t(std::wstring(2016, L'1').c_str()), Calendar(L"1001"));
    const _variant_t zone = Zone();
    // A calendar that blocks nothing records no zone and sends no event.
    EXPECT_EQ(VT_EMPTY, V_VT(&zone));
    EXPECT_THAT(OnlineAccessBlockedEvents(), IsEmpty());

    Get(L"1001");
    EXPECT_EQ(_variant_t(short(-1)), bag->Value(L"allallowed"));
    EXPECT_EQ(WeekRows({}), TestSupport::ReadStringArray(bag->Value(L"slots")));
}

TEST_F(Calendars, RestrictingCalendarsRecordTheZoneAndSendOneEvent)
{
    // Index 100 is half-hour 4 of day 2 (2 * 48 + 4), one blocked slot, enough to make the
    // calendar restricting.
    Set(L"1001", _variant_t(false), Rows(WeekRows({100})));
    ASSERT_EQ(VARIANT_TRUE, Successful(*bag)) << ErrorMessage(*bag);
    // The zone saved is the computer's current one as CTimeZoneManager names it.
    EXPECT_EQ(_variant_t(LocalZone().c_str()), Zone());

    const auto events = OnlineAccessBlockedEvents();
    ASSERT_EQ(1u, events.size());
    EXPECT_EQ(L"ParentalControl", JsonMember(events[0], L"Event.Category"));
    EXPECT_EQ(L"GVSOnlineAccessBlocked", JsonMember(events[0], L"Event.Action"));
    EXPECT_EQ(L"GVSInternetAccessBlocked", JsonMember(events[0], L"Event.Label"));
    EXPECT_EQ(L"", JsonMember(events[0], L"UserInitiated")) << "sent without the user-initiated dimension";
    // Saving a restricting calendar shows no alert; only Update does.
    EXPECT_EQ(0u, AlertsShown());
}

// Calendars that cannot be read from their rows fail with the default message before anything
// is written.
TEST_F(Calendars, RefusedCalendarsChangeNothing)
{
    // Each malformed week differs from a valid one in one way: a trailing separator makes row 4 96
    // characters, dropping the last flag of row 0 leaves 94, and dropping row 6 leaves six rows.
    std::vector<std::wstring> longRow = WeekRows({}), shortRow = WeekRows({}), sixRows = WeekRows({});
    longRow[4] += L",";
    shortRow[0].pop_back();
    sixRows.pop_back();
    std::vector<_variant_t> notAllText;
    for (const std::wstring& row : WeekRows({3}))
        notAllText.emplace_back(row.c_str());
    // The last row becomes the number 7 in an otherwise valid array.
    notAllText[6] = _variant_t(7L);
    // An IDispatch as allAllowed is neither true nor false; the test holds its reference and
    // releases it at the end.
    Standins::ResultBag* someObject = Standins::ResultBag::Create();
    const std::pair<const char*, std::pair<_variant_t, _variant_t>> refused[] = {
        {"a row of 96 characters", {_variant_t(false), Rows(longRow)}},
        {"a row of 94 characters", {_variant_t(false), Rows(shortRow)}},
        {"six rows", {_variant_t(false), Rows(sixRows)}},
        {"a row that is no text", {_variant_t(false), TestSupport::MakeVariantArray(notAllText)}},
        {"no array", {_variant_t(false), _variant_t(WeekRows({3})[0].c_str())}},
        {"no rows at all", {_variant_t(false), _variant_t()}},
        {"a flag that is no flag", {_variant_t(static_cast<IDispatch*>(someObject)), Rows(WeekRows({3}))}},
    };
    // A known calendar is stored first so every refusal can be checked to leave it untouched.
    const std::wstring before = StoredWeek({9});
    PutCalendar(L"1001", before);
    for (const auto& [what, arguments] : refused) {
        Set(L"1001", arguments.first, arguments.second);
        ExpectFailure();
        EXPECT_EQ(_variant_t(before.c_str()), Calendar(L"1001")) << what;
    }
    // An empty user is refused even with allAllowed true, which needs no rows.
    Set(_variant_t(), _variant_t(true), _variant_t());
    ExpectFailure();
    const _variant_t zone = Zone();
    EXPECT_EQ(VT_EMPTY, V_VT(&zone));
    EXPECT_THAT(OnlineAccessBlockedEvents(), IsEmpty());
    // The journal holds one SetUserSetting, PutCalendar's own, so no refused call reached the
    // store.
    EXPECT_EQ(1u, Standins::JournalRead(L"GvsConfig", L"SetUserSetting").size()) << "only the test's own write";
    someObject->Release();
}

// A write the store refuses, by HRESULT or by status bits, is a failure.
TEST_F(Calendars, RefusedStoreWritesAreFailures)
{
    struct Case {
        const char* what;
        const wchar_t* fault;
        HRESULT hr;
        long status;
        bool blocking;
    };
    const Case cases[] = {
        {"calendar refused by HRESULT", L"SetUserSetting.210", E_FAIL, 0, false},
        {"calendar refused by status", L"SetUserSetting.210", S_OK, 0x10, true},
        {"zone refused by status", L"SetSetting.337", S_OK, 0x4, true},
        {"zone refused by HRESULT", L"SetSetting.337", E_ACCESSDENIED, 0, true},
    };
    for (const Case& c : cases) {
        Standins::Faults(L"GvsConfig").Set(c.fault, c.hr, c.status);
        // allAllowed is !c.blocking, so the first case stores all ones and touches no zone, while
        // the zone cases need a restricting calendar.
        Set(L"1001", _variant_t(!c.blocking), Rows(WeekRows({0})));
        ExpectFailure();
        // plResult carries the refused write's status: 0 for the HRESULT cases, the injected bits
        // otherwise.
        EXPECT_EQ(c.status, result) << c.what << ": the refused write's status";
        Standins::Faults(L"GvsConfig").Clear();
    }
    // None of the four refused saves sent the blocked-access event.
    EXPECT_THAT(OnlineAccessBlockedEvents(), IsEmpty());

    // Only the zone faults apply to Update, which writes the zone but no calendar.
    for (const Case& c : {cases[2], cases[3]}) {
        Standins::Faults(L"GvsConfig").Set(c.fault, c.hr, c.status);
        Update();
        ExpectFailure();
        Standins::Faults(L"GvsConfig").Clear();
    }
    EXPECT_EQ(0u, AlertsShown()) << "no alert for a zone that was not stored";
}

TEST_F(Calendars, OutOfSyncOnlyWhenARestrictingCalendarWasSavedInAnotherZone)
{
    // Nobody's calendar blocks anything: the stored zone is not even read.
    PutZone(L"Tokyo Standard Time");
    // 2016 ones block nothing.
    PutCalendar(L"1001", std::wstring(2016, L'1'));
    OutOfSync();
    ASSERT_EQ(VARIANT_TRUE, Successful(*bag)) << ErrorMessage(*bag);
    EXPECT_THAT(PutNames(*bag), ElementsAre(L"isOutOfSync", L"successful"));
    EXPECT_EQ(VARIANT_FALSE, IsOutOfSync());
    // An empty GetSetting journal shows that the stored Tokyo zone was never read.
    EXPECT_THAT(Standins::JournalRead(L"GvsConfig", L"GetSetting"), IsEmpty());

    // User 1002 now blocks half-hour 40 of day 0, so from here on the stored zone is compared.
    PutCalendar(L"1002", StoredWeek({40}));
    const std::wstring local = LocalZone();
    std::wstring otherCase = local;
    // Lower-casing the first letter alone gives a name that differs from the local zone by letter
    // case only.
    otherCase[0] = static_cast<wchar_t>(towlower(otherCase[0]));
    const std::pair<std::wstring, VARIANT_BOOL> cases[] = {
        {L"Tokyo Standard Time", VARIANT_TRUE},
        {local, VARIANT_FALSE},
        {otherCase, VARIANT_TRUE},  // compared with the letter case
        {L"", VARIANT_FALSE},       // no zone saved yet
    };
    for (const auto& [saved, expected] : cases) {
        PutZone(saved.c_str());
        OutOfSync();
        ASSERT_EQ(VARIANT_TRUE, Successful(*bag)) << ErrorMessage(*bag);
        EXPECT_EQ(expected, IsOutOfSync()) << "saved in \"" << std::string(saved.begin(), saved.end()) << "\"";
        // plResult is the read's status, 0 on success.
        EXPECT_EQ(0, result);
    }

    // The zone read fails by HRESULT with status 0x21: the default failure message, and plResult
    // carries 0x21.
    Standins::Faults(L"GvsConfig").Set(L"GetSetting.337", E_FAIL, 0x21);
    OutOfSync();
    ExpectFailure();
    EXPECT_EQ(0x21, result) << "the failed read's status";
}

TEST_F(Calendars, UpdateStoresTheCurrentZoneAndShowsTheAlertOncePerCall)
{
    PutZone(L"Tokyo Standard Time");
    // The zone is already current after the first call, yet each call stores it again and shows
    // the alert, so the count follows the call number.
    for (size_t call = 1; call <= 2; ++call) {
        Update();
        ASSERT_EQ(VARIANT_TRUE, Successful(*bag)) << ErrorMessage(*bag);
        EXPECT_THAT(PutNames(*bag), ElementsAre(L"successful"));
        EXPECT_EQ(_variant_t(LocalZone().c_str()), Zone());
        EXPECT_EQ(call, AlertsShown());
    }
}

// Run with TZ set by ctest (PEXLO_TEST_TZ): calendars saved in Tokyo, the computer now in
// PEXLO_EXPECTED_ZONE. Skipped in ordinary runs.
TEST_F(Calendars, FollowAChangedComputerZone)
{
    wchar_t expected[128] = {};
    // PEXLO_EXPECTED_ZONE is set only by the per-zone ctest runs; "-" marks a TZ with no known
    // zone, which WithoutAKnownLocalZone covers instead.
    if (GetEnvironmentVariableW(L"PEXLO_EXPECTED_ZONE", expected, 128) == 0 || std::wstring(expected) == L"-")
        GTEST_SKIP() << "runs from the PexloCalendarZone_* tests of known zones";
    // When the run's zone is Tokyo itself the saved zone still matches, so no out-of-sync is
    // expected.
    const bool moved = std::wstring(expected) != L"Tokyo Standard Time";
    PutCalendar(L"1001", StoredWeek({0, 1, 2}));
    PutZone(L"Tokyo Standard Time");

    OutOfSync();
    ASSERT_EQ(VARIANT_TRUE, Successful(*bag)) << ErrorMessage(*bag);
    EXPECT_EQ(moved ? VARIANT_TRUE : VARIANT_FALSE, IsOutOfSync());

    Update();
    ASSERT_EQ(VARIANT_TRUE, Successful(*bag)) << ErrorMessage(*bag);
    // Update stores the zone the run's environment names, tying CTimeZoneManager's lookup to TZ.
    EXPECT_EQ(_variant_t(expected), Zone());
    // The alert shows once even when the zone did not move.
    EXPECT_EQ(1u, AlertsShown());

    OutOfSync();
    EXPECT_EQ(VARIANT_FALSE, IsOutOfSync()) << "in step again";
}

// Under a TZ that matches no zone of the table nothing is stored and no alert is shown.
TEST_F(Calendars, WithoutAKnownLocalZone)
{
    wchar_t expected[128] = {};
    if (GetEnvironmentVariableW(L"PEXLO_EXPECTED_ZONE", expected, 128) == 0 || std::wstring(expected) != L"-")
        GTEST_SKIP() << "runs from PexloCalendarZone_Australia_Lord_Howe";
    PutZone(L"Tokyo Standard Time");
    PutCalendar(L"1001", StoredWeek({7}));
    // Update fails with its own message and shows no alert when the local zone is unknown.
    Update();
    ExpectFailure(kNoLocalTimeZone);
    EXPECT_EQ(0u, AlertsShown());

    // Saving a restricting calendar still succeeds, but the zone is left alone and no event goes
    // out.
    Set(L"1001", _variant_t(false), Rows(WeekRows({8})));
    ASSERT_EQ(VARIANT_TRUE, Successful(*bag)) << "the calendar is stored all the same";
    EXPECT_EQ(_variant_t(L"Tokyo Standard Time"), Zone()) << "the zone is left as it was";
    EXPECT_THAT(OnlineAccessBlockedEvents(), IsEmpty());

    OutOfSync();
    EXPECT_EQ(VARIANT_FALSE, IsOutOfSync()) << "nothing to compare with";
}

using CalendarSession = InstalledStandins;

TEST_F(CalendarSession, AScriptSetsARestrictedCalendarAndReadsItBack)
{
    const auto run = RunScript(PEXLO_SHIM_TEST_SCRIPTS "/CalendarSession.js");
    EXPECT_EQ(0u, run.exitCode) << run.output;
    EXPECT_THAT(run.output, HasSubstr("PASS")) << run.output;
    _variant_t stored;
    ASSERT_EQ(S_OK, Store()->GetUserSetting(_bstr_t(L"1001"), User::kCalendar.id, &stored));
    // School nights: 21:00 to 07:00 blocked from Sunday to Thursday night.
    std::wstring expected = StoredWeek({});
    for (size_t day = 0; day < 7; ++day)
        for (size_t halfHour = 0; halfHour < 48; ++halfHour) {
            // Days 0 to 4 from half-hour 42 (21:00) to midnight, and days 1 to 5 before half-hour
            // 14 (07:00); for example day 1, half-hour 3 is index 51.
            const bool night = (day <= 4 && halfHour >= 42) || (day >= 1 && day <= 5 && halfHour < 14);
            if (night)
                expected.replace((day * 48 + halfHour) * 6, 6, L"000000");
        }
    EXPECT_EQ(_variant_t(expected.c_str()), stored);
    _variant_t status, zone;
    ASSERT_EQ(S_OK, Store()->GetSetting(_variant_t(kTimeZone.id), &status, &zone));
    // The script's restricting calendar also recorded the computer's zone.
    EXPECT_EQ(_variant_t(LocalZone().c_str()), zone);
}

}  // namespace
