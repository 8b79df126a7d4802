// The legacy store writer against the configuration store stand-in: every write as the store's
// journal shows it, and what the parental-control object then reads from the same store.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <windows.h>
#include <comdef.h>

#include <algorithm>

#include "ComApartmentGuard.h"
#include "GVSReturnDispatch.h"
#include "InstalledStore.h"
#include "ParentalControlWrapper.h"
#include "SetLegacy.h"
#include "common/Journal.h"
#include "shim/UnavailableStore.h"
#include "support/SafeArrays.h"

using Halden::CGvsControlData;
using Halden::CGvsPasswordData;
using Halden::CSetLegacy;
using testing::ElementsAre;
using testing::IsEmpty;

namespace {

// These are the identifiers the writer is expected to store for the categories named Adult,
// Gambling and Dating, as the category cases below check.
const std::string kAdult = "00000000000010000800400440000000";
const std::string kGambling = "00000000000000008000000000002000";
const std::string kDating = "00000000008000000000000002000000";

// This is the full category table in the order the writer emits it; AllIdsBut builds the expected
// lists for list mode 1 from it.
const char* const kAllIds[] = {
    "00000000000010000800400440000000", "0000000000000000000000000000000C", "00000000000000000000000000100020",
    "00000000008000000000000002000000", "00000000000000000001000000000102", "00000000000000000000000800000000",
    "00000000000000008000000000002000", "00000000000000000000000000004000", "00000000000000000000000000080000",
    "00000000002000000000000000000000", "00000000200000000000000000000000", "00000000000001140000800010010080",
    "00000000000008000000100000400000", "00000000000000000200000000000000", "00000000000000000400000000000000",
    "00000000000000000000200000000000", "00000000000000000080000200000000", "00000000040000000000000000000000",
    "00000000000000021014000000000800"};

// The identifiers of the table without those listed, joined as the store keeps them.
std::string AllIdsBut(std::initializer_list<std::string> left)
{
    // Entries of left are matched exactly, so they must be given in the table's upper-case form.
    // The rest keep table order and are joined by single spaces, with none leading or trailing.
    std::string joined;
    for (const char* id : kAllIds) {
        if (std::find(left.begin(), left.end(), id) != left.end())
            continue;
        joined += (joined.empty() ? "" : " ") + std::string(id);
    }
    return joined;
}

// The store's ten-minute calendar of a grid: each half hour six times.
std::string Calendar(const std::vector<std::wstring>& grid)
{
    // Each grid character is one half hour expanded to six ten-minute characters: '0' becomes
    // "000000" and any other character "111111". Seven rows of 48 slots give 7 × 48 × 6 = 2016
    // characters, the length of the all-ones calendar below.
    std::string text;
    for (const std::wstring& row : grid)
        for (const wchar_t slot : row)
            text += slot == L'0' ? "000000" : "111111";
    return text;
}

// The seeded default calendar of the younger age groups: no internet at night.
std::string NightsCalendar()
{
    // Slots are half hours counted from midnight: slot 14 is 07:00 and slot 42 is 21:00, so each
    // day is off before 07:00 and from 21:00 on.
    std::vector<std::wstring> grid(7, std::wstring(48, L'1'));
    for (std::wstring& row : grid)
        for (int slot = 0; slot < 48; ++slot)
            if (slot < 14 || slot >= 42)
                row[slot] = L'0';
    return Calendar(grid);
}

std::string Text(const char* prefix, const std::string& value)
{
    // This is the journal form of a string write, where vt8 is VT_BSTR: Text("SetUserSetting 313
    // ", "b.example") gives SetUserSetting 313 vt8="b.example".
    return std::string(prefix) + "vt8=\"" + value + "\"";
}

// Each test runs in a single-threaded apartment, as the module's handlers run.
class LegacyStore : public ModuleTest::InstalledStore {
protected:
    void SetUp() override
    {
        // The store is installed before the apartment is entered and torn down after it is left,
        // in the reverse order.
        InstalledStore::SetUp();
        apartment.enter();
        ASSERT_TRUE(apartment.isEntered());
    }

    void TearDown() override
    {
        apartment.leave();
        InstalledStore::TearDown();
    }

    static CGvsControlData Record(const std::wstring& json)
    {
        // Parses the JSON record; the check catches a test record whose user field is missing or
        // empty, since every write below is keyed on that user.
        CGvsControlData record(json);
        EXPECT_FALSE(record.user.empty()) << "test record without user";
        return record;
    }

    static CGvsPasswordData Password(const wchar_t* password, const wchar_t* hint, const wchar_t* old = L"")
    {
        CGvsPasswordData data;
        data.password = password;
        data.hint = hint;
        data.oldPassword = old;
        // The data is marked valid by default, so a test has to clear valid to see SetPassword
        // refuse it; old stays empty for a first set.
        data.valid = true;
        return data;
    }

    // The parental-control object's answers through the module's own bridge pieces.
    static _variant_t PexloProperty(bool users, const wchar_t* name)
    {
        // Each call builds its own wrapper and result object, so every answer is read fresh from
        // the store after the writes made before it.
        Halden::ParentalControlWrapper pexlo;
        EXPECT_EQ(S_OK, pexlo.CreateInstance());
        Halden::GVSReturnDispatch* result = nullptr;
        EXPECT_EQ(S_OK, Halden::GVSReturnDispatch::CreateInstance(&result));
        IDispatchPtr dispatch;
        result->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch));
        LONG status = 0;
        // users picks GetUsers, whose result is read for userID and isprotected, over
        // GetConfigurationStatus, whose result is read for configurationStatus; the result object
        // goes in as a VT_DISPATCH variant.
        EXPECT_EQ(S_OK, users ? pexlo.GetUsers(_variant_t(static_cast<IDispatch*>(dispatch)), &status)
                              : pexlo.GetConfigurationStatus(_variant_t(static_cast<IDispatch*>(dispatch)), &status));
        _variant_t value;
        if (std::wstring(name) == L"isprotected")
            result->get_isprotected(&value);
        else if (std::wstring(name) == L"userID")
            result->get_userID(&value);
        else
            result->get_configurationStatus(&value);
        // The smart pointer's reference goes before the creation reference from CreateInstance,
        // and only the copied value is returned.
        dispatch = nullptr;
        result->Release();
        return value;
    }

    // Pexlo's protection mark of one Windows user.
    static bool PexloSaysProtected(const wchar_t* user)
    {
        // Ids and marks come from two separate GetUsers calls and are paired by index, stopping at
        // the shorter list; a nonzero short counts as protected.
        const auto ids = TestSupport::ReadStringArray(PexloProperty(true, L"userID"));
        const auto marks = TestSupport::ReadVariantArray(PexloProperty(true, L"isprotected"));
        for (size_t i = 0; i < ids.size() && i < marks.size(); ++i)
            if (ids[i] == user)
                return V_I2(&marks[i]) != 0;
        // A user missing from the list fails the test and is reported as not protected.
        ADD_FAILURE() << "no such user";
        return false;
    }

    Halden::ComApartmentGuard apartment;
};

// A new user gets its age group, the group's defaults, its categories, then its calendar and
// optional settings, each part through a store object of its own.
TEST_F(LegacyStore, WholeRecordForANewUser)
{
    const CGvsControlData record =
        Record(LR"({"user":"1003","required":{"age_range":"9-12","blocked":["gambling","Adult"]},)"
               LR"("optional":{"blockpotential":false,"optionalsites":[{"website":"a.example","allowed":true},)"
               LR"({"website":"b.example","allowed":false},{"website":"c.example","allowed":true}]},)"
               LR"("usertimes":{"alltimes":false,"schedule":[{"day":"Mo","start":"0800","end":"1200"}]}})");
    ASSERT_EQ(S_OK, CSetLegacy::SetAllData(record));
    // There is one Create per store object: the age group part, then the calendar, then the
    // optional settings. Age range 9-12 becomes group 3, whose default calendar is written before
    // the record's own schedule replaces it at 210. The blocked names arrive in table order, Adult
    // before gambling. blockpotential false is written as vt11=0. The site that is not allowed
    // goes to 313, and the two allowed sites go to 314 in record order.
    EXPECT_THAT(StoreCalls(),
                ElementsAre("Create", "GetUserSetting 203", "IsUserKnown", "AddUser", "IsUserProtected",
                            "SetUserProtected -1", "SetUserSetting 203 vt3=3", "GetAgeGroupSetting g3 210",
                            "SetUserSetting 310 vt11=-1", "GetAgeGroupSetting g3 240", "GetAgeGroupSetting g3 241",
                            "GetAgeGroupSetting g3 223", Text("SetUserSetting 210 ", NightsCalendar()),
                            Text("SetUserSetting 311 ", kAdult + " " + kGambling), "SetUserSetting 312 vt3=0",
                            "Create", Text("SetUserSetting 210 ", Calendar(record.getSchedule())), "Create",
                            "IsUserKnown", "IsUserProtected", "SetUserSetting 310 vt11=0",
                            Text("SetUserSetting 313 ", "b.example"),
                            Text("SetUserSetting 314 ", "a.example c.example")));
    EXPECT_THAT(ErrorLines(), IsEmpty());

    // The parental-control object sees the user protected, and the settings as written.
    EXPECT_TRUE(PexloSaysProtected(L"1003"));
    // User 1002 is in the store but is not written here, so its mark stays clear.
    EXPECT_FALSE(PexloSaysProtected(L"1002"));
    // UserSetting reads the store directly, and setting 203 holds the group number written for
    // 9-12.
    EXPECT_EQ(_variant_t(3L), UserSetting(L"1003", 203));
}

TEST_F(LegacyStore, DefaultsOnlyForAUserWithoutAgeGroup)
{
    ASSERT_EQ(S_OK, CSetLegacy::SetAgeGroup(Record(LR"({"user":"u1","required":{"age_range":"Under5"}})")));
    // Under5 is group 1, and a user with no group yet gets that group's defaults, which show up
    // here at setting 313.
    EXPECT_EQ(_variant_t(L"blocked.example"), UserSetting(L"u1", 313)) << "group 1's defaults";
    Standins::JournalClear(L"GvsConfig");
    ASSERT_EQ(S_OK, CSetLegacy::SetAgeGroup(Record(LR"({"user":"u1","required":{"age_range":"16-18"}})")));
    // On the second call the user is already known and has a group, so there is no AddUser, no
    // SetUserProtected and no GetAgeGroupSetting. Only the new group 5, the emptied categories and
    // list mode 0 are written.
    EXPECT_THAT(StoreCalls(), ElementsAre("Create", "GetUserSetting 203", "IsUserKnown", "IsUserProtected",
                                          "SetUserSetting 203 vt3=5", Text("SetUserSetting 311 ", ""),
                                          "SetUserSetting 312 vt3=0"));

    // A group of -1 counts as none: an unknown age range asks for group -1's defaults, which
    // are empty.
    Standins::JournalClear(L"GvsConfig");
    ASSERT_EQ(S_OK, CSetLegacy::SetAgeGroup(Record(LR"({"user":"u2","required":{"age_range":"teen"}})")));
    ASSERT_EQ(S_OK, CSetLegacy::SetAgeGroup(Record(LR"({"user":"u2","required":{"age_range":"Teen"}})")));
    std::vector<std::string> defaults;
    for (const std::string& call : StoreCalls())
        if (call.rfind("GetAgeGroupSetting", 0) == 0 || call.rfind("SetUserSetting 203", 0) == 0)
            defaults.push_back(call);
    // Both spellings are unknown and give group -1. Since -1 counts as no group, the second call
    // asks for the defaults again, just as the first did.
    EXPECT_THAT(defaults, ElementsAre("SetUserSetting 203 vt3=-1", "GetAgeGroupSetting g-1 210",
                                      "GetAgeGroupSetting g-1 240", "GetAgeGroupSetting g-1 241",
                                      "GetAgeGroupSetting g-1 223", "SetUserSetting 203 vt3=-1",
                                      "GetAgeGroupSetting g-1 210", "GetAgeGroupSetting g-1 240",
                                      "GetAgeGroupSetting g-1 241", "GetAgeGroupSetting g-1 223"));
}

TEST_F(LegacyStore, CategoriesByNameOrIdentifierAndTheirListMode)
{
    struct Case {
        const char* name;
        std::vector<std::wstring> names;
        std::vector<std::wstring> ids;
        std::string categories;
        long listMode;
    };
    // Names match whatever their case and are written in table order, and given identifiers
    // replace the names. The name Miscellaneous switches to list mode 1, which lists every other
    // table identifier. Unknown names are dropped, and a name listed twice is written once.
    const Case cases[] = {
        {"NamesInTableOrder", {L"Gambling", L"ADULT"}, {}, kAdult + " " + kGambling, 0},
        {"IdentifiersWinOverNames", {L"Dating"}, {L"00000000000000008000000000002000"}, kGambling, 0},
        {"IdentifiersWhateverTheirCase", {}, {L"0000000000000000000000000000000c"}, "0000000000000000000000000000000C",
         0},
        {"OthersNamedInLowerCase", {L"miscellaneous", L"Adult", L"Gambling"}, {}, AllIdsBut({kAdult, kGambling}), 1},
        {"OnlyOthers", {L"Miscellaneous"}, {}, AllIdsBut({}), 1},
        {"OthersByIdentifier", {L"Adult"}, {L"11111111111111111111111111111111", L"00000000008000000000000002000000"},
         AllIdsBut({kDating}), 1},
        {"Nothing", {}, {}, "", 0},
        {"UnknownDroppedTwiceListedOnce", {L"Dating", L"Knitting", L"dating"}, {}, kDating, 0},
    };
    for (const Case& c : cases) {
        // Each case gets a fresh record for the same user, so it overwrites the settings 311 and
        // 312 left by the case before.
        CGvsControlData record = Record(LR"({"user":"u","required":{"age_range":"custom"}})");
        record.blocked = c.names;
        record.blockedIds = c.ids;
        ASSERT_EQ(S_OK, CSetLegacy::SetAgeGroup(record)) << c.name;
        // The expected ASCII string is widened one character at a time so it can be compared with
        // the stored BSTR.
        EXPECT_EQ(_variant_t(std::wstring(c.categories.begin(), c.categories.end()).c_str()), UserSetting(L"u", 311))
            << c.name;
        EXPECT_EQ(_variant_t(c.listMode), UserSetting(L"u", 312)) << c.name;
    }
}

TEST_F(LegacyStore, OptionalSettingsWithoutSitesWriteEmptyLists)
{
    ASSERT_EQ(S_OK, CSetLegacy::SetOptionalSettings(Record(LR"({"user":"u","optional":{"blockpotential":true}})")));
    // For a new user, AddUser and SetUserProtected -1 come before the writes; blockpotential true
    // is written as vt11=1 and both site lists as empty strings.
    EXPECT_THAT(StoreCalls(), ElementsAre("Create", "IsUserKnown", "AddUser", "IsUserProtected", "SetUserProtected -1",
                                          "SetUserSetting 310 vt11=1", Text("SetUserSetting 313 ", ""),
                                          Text("SetUserSetting 314 ", "")));
}

TEST_F(LegacyStore, CalendarOfAllTimesIsAllOnes)
{
    ASSERT_EQ(S_OK, CSetLegacy::SetCalendar(Record(LR"({"user":"u"})")));
    // A record without usertimes means all times: one store object and a calendar of 2016 ones,
    // with no user lookup before it.
    EXPECT_THAT(StoreCalls(), ElementsAre("Create", Text("SetUserSetting 210 ", std::string(2016, '1'))));
}

TEST_F(LegacyStore, UpdateWritesOnlyFlaggedSectionsOptionalBeforeCalendar)
{
    CGvsControlData record = Record(LR"({"user":"u","required":{"age_range":"6-8"}})");
    // With no section flagged, UpdateAllData returns S_OK without creating any store object.
    record.requiredChanged = record.optionalChanged = record.calendarChanged = false;
    EXPECT_EQ(S_OK, CSetLegacy::UpdateAllData(record));
    EXPECT_THAT(StoreCalls(), IsEmpty()) << "no store object at all";

    record.optionalChanged = record.calendarChanged = true;
    EXPECT_EQ(S_OK, CSetLegacy::UpdateAllData(record));
    std::vector<std::string> writes;
    for (const std::string& call : StoreCalls())
        if (call.rfind("SetUserSetting", 0) == 0)
            writes.push_back(call.substr(0, 18));
    // Optional settings 310, 313 and 314 come before the calendar at 210, and nothing of the age
    // group is written.
    EXPECT_THAT(writes, ElementsAre("SetUserSetting 310", "SetUserSetting 313", "SetUserSetting 314",
                                    "SetUserSetting 210"));
}

TEST_F(LegacyStore, FailedStepStopsTheSequenceAndIsLogged)
{
    const CGvsControlData record = Record(LR"({"user":"u7","required":{"age_range":"6-8"}})");
    // Writes to setting 210 are made to fail with E_FAIL.
    StoreFaults().Set(L"SetUserSetting.210", E_FAIL, 1, 0);
    // Group 2's defaults include a calendar: the failed default write does not stop the age group.
    EXPECT_EQ(E_FAIL, CSetLegacy::SetAllData(record));
    // The age group part still completed, so group 2 and list mode 0 are in the store.
    EXPECT_EQ(_variant_t(2L), UserSetting(L"u7", 203));
    EXPECT_EQ(_variant_t(0L), UserSetting(L"u7", 312));
    // Only one error line is written, by SetAllData itself, naming the user.
    EXPECT_THAT(ErrorLines(),
                ElementsAre("4:SetLegacy:Halden::CSetLegacy::SetAllData:Failed to Save GvsConfig object GVS Control "
                            "Data for UserID u7"));
    std::vector<std::string> optional;
    for (const std::string& call : StoreCalls())
        if (call.rfind("SetUserSetting 31", 0) == 0)
            optional.push_back(call.substr(0, 18));
    // Here 310 and 314 come from the group defaults, and 311 and 312 come from the categories; the
    // optional section would have written 310, 313 and 314 again.
    EXPECT_THAT(optional, ElementsAre("SetUserSetting 310", "SetUserSetting 314", "SetUserSetting 311",
                                      "SetUserSetting 312"))
        << "the defaults and the categories, but no optional settings after the failed calendar";

    CGvsControlData update = record;
    update.requiredChanged = update.optionalChanged = false;
    // With only the calendar flagged, UpdateAllData runs just that step and logs its own message
    // for the same failure.
    EXPECT_EQ(E_FAIL, CSetLegacy::UpdateAllData(update));
    EXPECT_THAT(ErrorLines(), ElementsAre("4:SetLegacy:Halden::CSetLegacy::UpdateAllData:Failed to Update Calendar "
                                          "Settings for UserID u7"));
}

TEST_F(LegacyStore, UnprotectingClearsTheMarkPexloReads)
{
    // Writing optional settings for an unknown user adds the user and protects it, and GetUsers
    // then reports it.
    ASSERT_EQ(S_OK, CSetLegacy::SetOptionalSettings(Record(LR"({"user":"1001"})")));
    EXPECT_TRUE(PexloSaysProtected(L"1001"));
    ASSERT_EQ(S_OK, CSetLegacy::UnprotectUser(Record(LR"({"user":"1001"})")));
    // UnprotectUser ends by clearing the protection mark.
    EXPECT_EQ("SetUserProtected 0", StoreCalls().back());
    EXPECT_FALSE(PexloSaysProtected(L"1001"));
}

TEST_F(LegacyStore, PasswordSetChangedOrRefused)
{
    // Before any password is stored the parental-control object reports status 1; after
    // SetPassword it reports 2.
    EXPECT_EQ(_variant_t(1L), PexloProperty(false, L"configurationStatus")) << "not configured yet";
    Standins::JournalClear(L"GvsConfig");
    // Mode 0 sets a password without checking an old one: one store object, the password write,
    // then the hint.
    ASSERT_EQ(S_OK, CSetLegacy::SetPassword(Password(L"first-pw", L"hint one"), 0));
    // The journal records the password write without its text, while the hint appears as it was
    // given.
    EXPECT_THAT(StoreCalls(), ElementsAre("Create", "SetAdminSetting 200 vt8=redacted8",
                                          Text("SetAdminSetting 201 ", "hint one")));
    EXPECT_TRUE(Authenticates(L"first-pw"));
    EXPECT_EQ(_variant_t(2L), PexloProperty(false, L"configurationStatus")) << "Pexlo sees the password set";

    Standins::JournalClear(L"GvsConfig");
    // Mode 1 checks the old password with AuthenticateAdministrator first; a wrong one returns
    // 0x80000002 and writes nothing.
    EXPECT_EQ(static_cast<HRESULT>(0x80000002), CSetLegacy::SetPassword(Password(L"new-pw", L"h", L"wrong"), 1));
    CGvsPasswordData invalid = Password(L"new-pw", L"h", L"first-pw");
    invalid.valid = false;
    // Data marked invalid is refused with the same code before any authentication, in either mode,
    // though each call still creates a store object, as the journal shows.
    EXPECT_EQ(static_cast<HRESULT>(0x80000002), CSetLegacy::SetPassword(invalid, 1));
    EXPECT_EQ(static_cast<HRESULT>(0x80000002), CSetLegacy::SetPassword(invalid, 0));
    EXPECT_THAT(StoreCalls(), ElementsAre("Create", "AuthenticateAdministrator", "Create", "Create"))
        << "nothing written";

    ASSERT_EQ(S_OK, CSetLegacy::SetPassword(Password(L"new-pw", L"hint two", L"first-pw"), 1));
    EXPECT_TRUE(Authenticates(L"new-pw"));
    // The change replaces the old password, so only the new one authenticates.
    EXPECT_FALSE(Authenticates(L"first-pw"));
    EXPECT_THAT(ErrorLines(), IsEmpty());
}

TEST_F(LegacyStore, FailedPasswordWriteIsLogged)
{
    // The hint write, the second of the two admin writes, is made to fail.
    StoreFaults().Set(L"SetAdminSetting.201", E_ACCESSDENIED, 1, 0);
    EXPECT_EQ(E_ACCESSDENIED, CSetLegacy::SetPassword(Password(L"pw-x", L"hint"), 0));
    // The returned HRESULT is E_ACCESSDENIED itself, and the log line shows its value, 0x80070005.
    EXPECT_THAT(ErrorLines(), ElementsAre("4:SetLegacy:Halden::CSetLegacy::SetPassword:Failed to save the "
                                          "administrator password in GvsConfig: hr 0x80070005"));
}

TEST_F(LegacyStore, StoreThatCannotBeCreatedEndsTheOperation)
{
    const UnavailableStore unavailable;
    // Creating the store object fails with REGDB_E_CLASSNOTREG. Each operation returns that code
    // and logs the creation failure once, which gives two identical lines.
    EXPECT_EQ(REGDB_E_CLASSNOTREG, CSetLegacy::SetCalendar(Record(LR"({"user":"u"})")));
    EXPECT_EQ(REGDB_E_CLASSNOTREG, CSetLegacy::SetPassword(Password(L"pw", L"h"), 0));
    const std::string line = "4:SetLegacy:Halden::CSetLegacy::_GetGVSConfigInstance:CBvParentalControls::"
                             "CBvParentalControls Error creating GvsConfig object  hr =0x80040154";
    EXPECT_THAT(ErrorLines(), ElementsAre(line, line));
}

}  // namespace
