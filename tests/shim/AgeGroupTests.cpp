// Age groups and content categories through Pexlo's registered class (and, for its log lines,
// the object linked in), against the configuration store, bus library, analytics sink and
// resource stand-ins installed in the prefix.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <windows.h>
#include <comdef.h>

#include <cwctype>
#include <string>
#include <vector>

#include "BvParentalControlsTestAccess.h"
#include "CalendarText.h"
#include "GvsSettings.h"
#include "ProtectionTestSupport.h"
#include "ResourceTestSupport.h"
#include "common/Faults.h"
#include "common/Journal.h"
#include "common/Knobs.h"
#include "common/Registry.h"
#include "common/Unique.h"
#include "sdk/LogCapture.h"
#include "support/ChildProcess.h"
#include "support/SafeArrays.h"

using namespace ProtectionTest;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

namespace {

namespace User = GvsSettings::User;
// The "all other categories" pseudo-category. Whichever side does not list catalogue rows receives
// it, always last.
constexpr wchar_t kOthers[] = L"11111111111111111111111111111111";
constexpr wchar_t kOthersName[] = L"All other categories";

// The catalogue of the store stand-in: identifiers and names, in catalogue (and name) order.
const std::pair<const wchar_t*, const wchar_t*> kCatalogue[] = {
    {L"00000000000010000800400440000000", L"Adult"},
    {L"0000000000000000000000000000000C", L"Anonymizers"},
    {L"00000000000000000000000000100020", L"Chat or Instant Messaging"},
    {L"00000000008000000000000002000000", L"Dating"},
    {L"00000000000000000001000000000102", L"Drugs; Alcohol or Tobacco"},
    {L"00000000000000000000000800000000", L"File Sharing"},
    {L"00000000000000008000000000002000", L"Gambling"},
    {L"00000000000000000000000000004000", L"Games"},
    {L"00000000000000000000000000080000", L"Hate or Discrimination"},
    {L"00000000002000000000000000000000", L"Historical Revisionism"},
    {L"00000000200000000000000000000000", L"Kid Safe Websites"},
    {L"00000000000001140000800010010080", L"Malicious Sites"},
    {L"00000000000008000000100000400000", L"Multimedia or Streaming"},
    {L"00000000000000000200000000000000", L"Profanity"},
    {L"00000000000000000400000000000000", L"School Cheating"},
    {L"00000000000000000000200000000000", L"Shareware or Freeware"},
    {L"00000000000000000080000200000000", L"Shopping or Auctions"},
    {L"00000000040000000000000000000000", L"Social Networking"},
    {L"00000000000000021014000000000800", L"Weapeons or Violence"},
};

// Catalogue rows (1-based) the store's defaults of age group 3 block.
const int kGroup3Blocked[] = {1, 2, 4, 5, 7, 9, 12, 14, 19};

// Parallel lists read from the result object: names[i] belongs to ids[i].
struct Side {
    std::vector<std::wstring> names, ids;
};

class AgeGroups : public InstalledStandins {
protected:
    void SetUp() override
    {
        InstalledStandins::SetUp();
        ASSERT_TRUE(object);
        // Discards the log lines from setup, so each test sees only the lines its own calls log.
        SdkTest::TakeLogLines();
    }

    void Put(const wchar_t* user, GvsSettings::Setting setting, const _variant_t& value)
    {
        PutUserSetting(user, setting, value);
    }
    // Get and Put go to the store's user settings directly, not through the object.
    _variant_t Get(const wchar_t* user, GvsSettings::Setting setting) { return GetUserSetting(user, setting); }
    // A list put on the result object; an empty list is put as VT_EMPTY.
    std::vector<std::wstring> Texts(const wchar_t* name)
    {
        const _variant_t value = bag->Value(name);
        return V_VT(&value) == VT_EMPTY ? std::vector<std::wstring>() : TestSupport::ReadStringArray(value);
    }

    // GetSettingForAgeGroup's four lists.
    void Categories(const _variant_t& user, long group, Side& allowed, Side& blocked)
    {
        // Asserts the exact set and order of names put: the four lists, then "successful".
        NewResult();
        LONG result = 77;
        ASSERT_EQ(S_OK, object->GetSettingForAgeGroup(user, _variant_t(group), Result(), &result));
        ASSERT_EQ(VARIANT_TRUE, Successful(*bag)) << ErrorMessage(*bag);
        EXPECT_THAT(PutNames(*bag), ElementsAre(L"allowedcategoryname", L"allowedcategoryID", L"blockedcategoryname",
                                                L"blockedcategoryID", L"successful"));
        allowed = {Texts(L"allowedcategoryname"), Texts(L"allowedcategoryID")};
        blocked = {Texts(L"blockedcategoryname"), Texts(L"blockedcategoryID")};
    }

    void SetAgeGroup(const _variant_t& user, const _variant_t& group, const _variant_t& allowed,
                     const _variant_t& blocked, bool succeeds = true)
    {
        NewResult();
        LONG result = 77;
        ASSERT_EQ(S_OK, object->SetAgeGroup(user, group, allowed, blocked, Result(), &result));
        EXPECT_EQ(succeeds ? VARIANT_TRUE : VARIANT_FALSE, Successful(*bag)) << ErrorMessage(*bag);
        if (succeeds)
            EXPECT_EQ(0, result) << "the store's last status";
        else
            EXPECT_EQ(kDefaultErrorMessage, ErrorMessage(*bag));
    }

    // The member `object` in these tests. SetUp asserts it exists before any test runs.
    LinkedObject object;
};

std::vector<std::wstring> RequiredSettingsEvents()
{
    return AnalyticsEvents(L"GVS.RequiredSettings");
}

// Strings({}) gives a zero-length array rather than VT_EMPTY.
_variant_t Strings(const std::vector<std::wstring>& items)
{
    std::vector<_variant_t> values;
    for (const std::wstring& item : items)
        values.emplace_back(item.c_str());
    return TestSupport::MakeVariantArray(values);
}

// The catalogue rows not in `rows`.
std::vector<int> Others(const std::vector<int>& rows)
{
    std::vector<int> others;
    for (int row = 1; row <= 19; ++row)
        if (std::find(rows.begin(), rows.end(), row) == rows.end())
            others.push_back(row);
    return others;
}

// Rows are 1-based, so row 1 is kCatalogue[0].
std::vector<std::wstring> NamesOf(const std::vector<int>& rows)
{
    std::vector<std::wstring> names;
    for (const int row : rows)
        names.push_back(kCatalogue[row - 1].second);
    return names;
}

std::vector<std::wstring> IdsOf(const std::vector<int>& rows)
{
    std::vector<std::wstring> ids;
    for (const int row : rows)
        ids.push_back(kCatalogue[row - 1].first);
    return ids;
}

// A list of two whose first index is the largest LONG: its index range ends past it.
_variant_t PastTheLargestIndex()
{
    _variant_t list;
    V_VT(&list) = VT_ARRAY | VT_VARIANT;
    V_ARRAY(&list) = SafeArrayCreateVector(VT_VARIANT, 0x7FFFFFFF, 2);
    return list;
}

// The store calls of one operation since the journal was last emptied: the setting ids, in
// order, of those that name `user` (any user when null).
std::vector<long> StoreCallIds(const wchar_t* op, const wchar_t* user = nullptr)
{
    // Each GvsConfig journal record of `op` contributes its numeric "id" field, optionally
    // filtered by its "user" text.
    std::vector<long> ids;
    for (const auto& record : Standins::JournalRead(L"GvsConfig", op))
        if (!user || record.Text("user") == user)
            ids.push_back(static_cast<long>(record.Number("id")));
    return ids;
}

template <typename T>
std::vector<T> Plus(std::vector<T> items, const T& last)
{
    items.push_back(last);
    return items;
}

TEST_F(AgeGroups, AgeGroupsComeLocalisedWithTheUsersOwnSelected)
{
    // Every call expects plResult 0, including the calls that fail for want of a user.
    auto groups = [&](const _variant_t& user) {
        NewResult();
        LONG result = 77;
        EXPECT_EQ(S_OK, object->GetAgeGroups(user, Result(), &result));
        EXPECT_EQ(0, result);
    };
    auto selected = [&] {
        // Each mark is read as VT_I2: chosen is -1 (VARIANT_TRUE), none is 0.
        std::vector<std::pair<VARTYPE, int>> marks;
        for (const _variant_t& mark : TestSupport::ReadVariantArray(bag->Value(L"selected")))
            marks.emplace_back(V_VT(&mark), V_I2(&mark));
        return marks;
    };
    const auto none = std::pair(VARTYPE(VT_I2), 0), chosen = std::pair(VARTYPE(VT_I2), -1);

    groups(_variant_t(L"1003"));
    EXPECT_THAT(PutNames(*bag), ElementsAre(L"group", L"selected", L"agegroupID", L"successful"));
    EXPECT_EQ(VARIANT_TRUE, Successful(*bag));
    EXPECT_THAT(Texts(L"group"), ElementsAre(L"Under 5 years", L"6 to 8 years", L"9 to 12 years", L"13 to 15 years",
                                             L"16 to 18 years", L"Custom"));
    // The group identifiers 1 to 6 come back as VT_I4, in table order.
    std::vector<std::pair<VARTYPE, long>> ids;
    for (const _variant_t& id : TestSupport::ReadVariantArray(bag->Value(L"agegroupID")))
        ids.emplace_back(V_VT(&id), V_I4(&id));
    EXPECT_THAT(ids, ElementsAre(std::pair(VARTYPE(VT_I4), 1L), std::pair(VARTYPE(VT_I4), 2L),
                                 std::pair(VARTYPE(VT_I4), 3L), std::pair(VARTYPE(VT_I4), 4L),
                                 std::pair(VARTYPE(VT_I4), 5L), std::pair(VARTYPE(VT_I4), 6L)));
    EXPECT_THAT(selected(), ElementsAre(none, none, none, none, none, none)) << "no group yet";

    // Group 4 marks only the fourth entry.
    Put(L"1003", User::kAgeGroup, _variant_t(4L));
    groups(_variant_t(1003L));  // a number converts to the user's identifier
    EXPECT_THAT(selected(), ElementsAre(none, none, none, chosen, none, none));
    Put(L"1003", User::kAgeGroup, _variant_t(-1L));
    groups(_variant_t(L"1003"));
    EXPECT_THAT(selected(), ElementsAre(none, none, none, none, none, none)) << "-1 is no group";

    // No user: the names are built, nothing is put but the failure.
    _variant_t null;
    V_VT(&null) = VT_NULL;
    // VT_NULL, VT_EMPTY, an empty text and an object all count as no user.
    for (const _variant_t& user : {null, _variant_t(), _variant_t(L""), _variant_t(static_cast<IDispatch*>(bag))}) {
        groups(user);
        EXPECT_THAT(PutNames(*bag), ElementsAre(L"successful", L"errorMessage")) << "vt " << V_VT(&user);
        EXPECT_EQ(kDefaultErrorMessage, ErrorMessage(*bag));
    }
}

TEST_F(AgeGroups, CategoriesOfAGroupFollowItsListAndListMode)
{
    Side allowed, blocked;
    // Group 3 lists blocked categories: every other one is allowed, "all others" among them.
    Categories(_variant_t(L"1003"), 3, allowed, blocked);
    const std::vector<int> group3(std::begin(kGroup3Blocked), std::end(kGroup3Blocked));
    EXPECT_EQ(NamesOf(group3), blocked.names);
    EXPECT_EQ(IdsOf(group3), blocked.ids);
    EXPECT_EQ(Plus(NamesOf(Others(group3)), std::wstring(kOthersName)), allowed.names);
    // Group 3's blocked side holds its nine rows in catalogue order. The allowed side holds the
    // other ten rows plus the pseudo-category.
    EXPECT_EQ(Plus(IdsOf(Others(group3)), std::wstring(kOthers)), allowed.ids);

    // Group 1 lists allowed categories: "all others" is blocked, last.
    Categories(_variant_t(L"1003"), 1, allowed, blocked);
    // Group 1 allows only row 11. The other 18 rows and then the pseudo-category are blocked.
    EXPECT_EQ(NamesOf({11}), allowed.names);
    EXPECT_EQ(Plus(NamesOf(Others({11})), std::wstring(kOthersName)), blocked.names);
    EXPECT_EQ(Plus(IdsOf(Others({11})), std::wstring(kOthers)), blocked.ids);

    // The custom group of a user whose group it is not: nothing listed, everything allowed.
    Categories(_variant_t(L"1003"), 6, allowed, blocked);
    // Six is not this user's group, so every row plus the pseudo-category is allowed, and both
    // blocked lists come back VT_EMPTY.
    EXPECT_EQ(Plus(NamesOf(Others({})), std::wstring(kOthersName)), allowed.names);
    EXPECT_EQ(VT_EMPTY, bag->Value(L"blockedcategoryname").vt) << "an empty list is VT_EMPTY";
    EXPECT_EQ(VT_EMPTY, bag->Value(L"blockedcategoryID").vt);

    // The user's own list when the custom group is the user's, in either mode.
    Put(L"1003", User::kAgeGroup, _variant_t(6L));
    // Identifiers match in their own letter case only: row 2's in lower case lists nothing.
    std::wstring otherCase = kCatalogue[1].first;
    for (wchar_t& c : otherCase)
        c = towlower(c);
    // The stored list is row 8, two spaces, row 3, a space, then row 2 in lower case.
    Put(L"1003", User::kCategories,
        _variant_t((std::wstring(kCatalogue[7].first) + L"  " + kCatalogue[2].first + L" " + otherCase).c_str()));
    // Mode 1 lists allowed categories. Rows 3 and 8 come back in catalogue order although 8 was
    // stored first.
    Put(L"1003", User::kCategoryListMode, _variant_t(1L));
    Categories(_variant_t(L"1003"), 6, allowed, blocked);
    EXPECT_EQ(NamesOf({3, 8}), allowed.names) << "name order, runs of spaces ignored, letter case kept";
    EXPECT_EQ(Plus(IdsOf(Others({3, 8})), std::wstring(kOthers)), blocked.ids);
    // Mode 0 turns the same list into the blocked side.
    Put(L"1003", User::kCategoryListMode, _variant_t(0L));
    Categories(_variant_t(L"1003"), 6, allowed, blocked);
    EXPECT_EQ(NamesOf({3, 8}), blocked.names);
    EXPECT_EQ(Plus(IdsOf(Others({3, 8})), std::wstring(kOthers)), allowed.ids);
    EXPECT_THAT(SdkTest::TakeLogLines(),
                ::testing::Contains("1:BvParentalControls:CBvParentalControls::GetSettingForAgeGroup:"
                                    "CBvParentalControls::GetSettingForAgeGroup Load Custom user \"1003\""));
}

TEST_F(AgeGroups, CategoriesAreListedByNameOneEntryPerName)
{
    // Two more catalogue rows: one named like row 3 (its identifier replaces row 3's), one
    // whose name sorts between rows 18 and 19.
    Standins::UniqueRegKey catalogue;
    ASSERT_EQ(ERROR_SUCCESS,
              Standins::Registry::Open(Standins::Registry::ComponentPath(L"GvsConfig", L"Store\\Catalogue"),
                                       KEY_SET_VALUE, catalogue));
    // Row 20 carries identifier C2, and row 21 carries identifier T1.
    ASSERT_EQ(ERROR_SUCCESS, Standins::Registry::SetMultiText(catalogue.get(), L"20", {L"C2", L"21003"}));
    ASSERT_EQ(ERROR_SUCCESS, Standins::Registry::SetMultiText(catalogue.get(), L"21", {L"T1", L"20191"}));
    Side allowed, blocked;
    Categories(_variant_t(L"1003"), 5, allowed, blocked);  // blocks Adult and Malicious Sites
    EXPECT_EQ(NamesOf({1, 12}), blocked.names);
    std::vector<std::wstring> names = NamesOf(Others({1, 12}));
    // "Today" goes before the last name (row 19), which matches its sorting between rows 18 and
    // 19.
    names.insert(names.end() - 1, L"Today");
    EXPECT_EQ(Plus(names, std::wstring(kOthersName)), allowed.names);
    ASSERT_EQ(names.size() + 1, allowed.ids.size());
    EXPECT_EQ(L"Chat or Instant Messaging", allowed.names[1]);
    EXPECT_EQ(L"C2", allowed.ids[1]) << "the later row's identifier";
    // After the insertion, row 19 is at names.size()-1, so "Today"'s identifier T1 sits at
    // names.size()-2.
    EXPECT_EQ(L"T1", allowed.ids[names.size() - 2]);

    // With the knob set, the catalogue arrives in a shape the method refuses, and it fails with
    // the default message.
    Standins::Knobs(L"GvsConfig").Set(L"CatalogueShape", L"bstr");
    NewResult();
    LONG result = 0;
    ASSERT_EQ(S_OK, object->GetSettingForAgeGroup(_variant_t(L"1003"), _variant_t(3L), Result(), &result));
    EXPECT_THAT(PutNames(*bag), ElementsAre(L"successful", L"errorMessage"));
    EXPECT_EQ(kDefaultErrorMessage, ErrorMessage(*bag));
}

TEST_F(AgeGroups, GivingANewUserAGroupProtectsOnceAndCopiesTheDefaultsOnce)
{
    // A script's "1" for the group is stored as the number every reader expects.
    SetAgeGroup(_variant_t(L"2001"), _variant_t(L"1"), Strings(IdsOf({11})), Strings({kOthers}));
    // Protected as a side effect of getting a first group.
    EXPECT_TRUE(IsProtected(L"2001"));
    const _variant_t group = Get(L"2001", User::kAgeGroup);
    EXPECT_EQ(VT_I4, V_VT(&group));
    EXPECT_EQ(1, V_I4(&group));
    const _variant_t filters = Get(L"2001", User::kSearchEngineFilter);
    EXPECT_EQ(VT_BOOL, V_VT(&filters));
    EXPECT_EQ(VARIANT_TRUE, V_BOOL(&filters));
    // Group 1's defaults for websites, search filters and the calendar are copied to the new user.
    EXPECT_EQ(_bstr_t(L"blocked.example"), _bstr_t(Get(L"2001", User::kBlockedWebsites)));
    EXPECT_EQ(_bstr_t(L"kids.example"), _bstr_t(Get(L"2001", User::kAllowedWebsites)));
    EXPECT_EQ(CCalendarText::kLength, SysStringLen(_bstr_t(Get(L"2001", User::kCalendar))));
    // The pseudo-category among the blocked: the allowed list is stored, never the pseudo-category.
    EXPECT_EQ(_bstr_t(kCatalogue[10].first), _bstr_t(Get(L"2001", User::kCategories)));
    const _variant_t mode = Get(L"2001", User::kCategoryListMode);
    EXPECT_EQ(VT_I4, V_VT(&mode));
    EXPECT_EQ(1, V_I4(&mode));
    const std::string function = "1:BvParentalControls:CBvParentalControls::_SetDefaultValues:";
    const auto lines = SdkTest::TakeLogLines();
    for (const char* line : {"CBvParentalControls::SetDefaultValues Load the default settings for age group 1",
                             "CBvParentalControls::SetDefaultValues Set the Safe Search value to 1",
                             "CBvParentalControls::SetDefaultValues Set the Calendar value to 0"})
        EXPECT_THAT(lines, ::testing::Contains(function + line));
    EXPECT_THAT(lines, ::testing::Contains("1:BvParentalControls:CBvParentalControls::SetAgeGroup:CBvParentalControls::"
                                           "SetAgeGroup Set user \"2001\" age group to 1"));

    // The user's own website list survives a second group: the defaults are a new user's only.
    Put(L"2001", User::kBlockedWebsites, _variant_t(L"mine.example"));
    // Group 3 with an empty allowed list and rows 1 and 4 blocked: the blocked ids are stored
    // space-separated, with list mode 0.
    SetAgeGroup(_variant_t(L"2001"), _variant_t(3L), Strings({}), Strings(IdsOf({1, 4})));
    EXPECT_EQ(_bstr_t(L"mine.example"), _bstr_t(Get(L"2001", User::kBlockedWebsites)));
    EXPECT_EQ(_bstr_t((std::wstring(kCatalogue[0].first) + L" " + kCatalogue[3].first).c_str()),
              _bstr_t(Get(L"2001", User::kCategories)));
    EXPECT_EQ(0, Get(L"2001", User::kCategoryListMode).lVal);
    EXPECT_EQ(3, Get(L"2001", User::kAgeGroup).lVal);

    // Two SetAgeGroup calls yield one state publication and one protect-status event, but one
    // required-settings event each.
    const auto publications = StatePublications();
    ASSERT_EQ(1u, publications.size()) << "protected once";
    ExpectStatePublication(publications[0], L"{\"state\":\"on\"}");
    EXPECT_EQ(1u, ProtectStatusEvents().size());
    const auto events = RequiredSettingsEvents();
    ASSERT_EQ(2u, events.size()) << "one per call";
    for (const auto& [json, name] : {std::pair(events[0], L"Under 5"), std::pair(events[1], L"9-12 Years")}) {
        EXPECT_EQ(name, JsonMember(json, L"Sub.Category"));
        EXPECT_EQ(L"ParentalControl", JsonMember(json, L"Event.Category"));
        EXPECT_EQ(L"GVSRequiredSettings", JsonMember(json, L"Event.Action"));
        EXPECT_EQ(L"GVSRequiredSettings", JsonMember(json, L"Event.Label"));
        EXPECT_EQ(L"true", JsonMember(json, L"UserInitiated"));
    }
}

TEST_F(AgeGroups, AUserWithoutAGroupGetsEachDefaultOfTheGroupThatIsStoredInTurn)
{
    _variant_t noGroup(-1L);
    struct Case {
        const char* what;
        const wchar_t* user;
        const _variant_t* stored;  // the user's group before; null: never written
        long group;
        std::vector<long> written;  // the user's settings, in the order written
        VARIANT_BOOL filters;
    } cases[] = {
        {"-1 stored", L"2003", &noGroup, 1, {203, 310, 313, 314, 210, 311, 312}, VARIANT_TRUE},
        {"no blocked-sites default", L"2004", nullptr, 2, {203, 310, 314, 210, 311, 312}, VARIANT_TRUE},
        {"filters off by default", L"2005", nullptr, 5, {203, 310, 210, 311, 312}, VARIANT_FALSE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The earlier group is written before the journal is cleared, so that write is not
        // counted.
        if (c.stored)
            Put(c.user, User::kAgeGroup, *c.stored);
        ASSERT_TRUE(Standins::JournalClear(L"GvsConfig"));
        SetAgeGroup(_variant_t(c.user), _variant_t(c.group), Strings({}), Strings({}));
        // Every case reads the same four group settings in order. Only the writes differ, skipping
        // the defaults a group lacks.
        EXPECT_THAT(StoreCallIds(L"GetAgeGroupSetting"), ElementsAre(210, 240, 241, 223));
        EXPECT_EQ(c.written, StoreCallIds(L"SetUserSetting", c.user));
        const _variant_t filters = Get(c.user, User::kSearchEngineFilter);
        EXPECT_EQ(VT_BOOL, V_VT(&filters));
        EXPECT_EQ(c.filters, V_BOOL(&filters));
    }
}

TEST_F(AgeGroups, SettingAGroupRefusesArgumentsItCannotReadBeforeWritingAnything)
{
    _variant_t numbers = TestSupport::MakeVariantArray({_variant_t(1L), _variant_t(2L)});
    const std::pair<const char*, std::vector<_variant_t>> cases[] = {
        {"allowed not an array", {_variant_t(L"2002"), _variant_t(3L), _variant_t(5L), Strings({})}},
        {"blocked of numbers", {_variant_t(L"2002"), _variant_t(3L), Strings({}), numbers}},
        {"blocked an object", {_variant_t(L"2002"), _variant_t(3L), Strings({}), _variant_t(static_cast<IDispatch*>(bag))}},
        {"group not a number", {_variant_t(L"2002"), _variant_t(L"three"), Strings({}), Strings({})}},
        {"no user", {_variant_t(L""), _variant_t(3L), Strings({}), Strings({})}},
        {"allowed past the largest index", {_variant_t(L"2002"), _variant_t(3L), PastTheLargestIndex(), Strings({})}},
        // Stored as one list, it would end at the NUL: Games would silently not be blocked.
        {"a blocked id holding a NUL",
         {_variant_t(L"2002"), _variant_t(3L), Strings({}),
          TestSupport::MakeVariantArray({TestSupport::CountedText(L"Gambling\0x", 10), _variant_t(L"Games")})}},
        {"an allowed id holding a NUL",
         {_variant_t(L"2002"), _variant_t(3L),
          TestSupport::MakeVariantArray({_variant_t(L"Games"), TestSupport::CountedText(L"Chat\0", 5)}),
          Strings({kOthers})}},
    };
    // Each case runs with succeeds = false, so each must report the default failure.
    for (const auto& [what, args] : cases) {
        SCOPED_TRACE(what);
        SetAgeGroup(args[0], args[1], args[2], args[3], false);
    }
    // known starts at 1, so an unwritten answer cannot pass as "unknown".
    LONG known = 1;
    ASSERT_EQ(S_OK, Store()->IsUserKnown(_bstr_t(L"2002"), &known));
    EXPECT_EQ(0, known);
    // After the refusals, user 2002 has no group, no publication and no required-settings event.
    EXPECT_EQ(VT_EMPTY, Get(L"2002", User::kAgeGroup).vt);
    EXPECT_THAT(StatePublications(), IsEmpty());
    EXPECT_THAT(RequiredSettingsEvents(), IsEmpty());

    // A group outside the table: the settings are written, the event names no group.
    SetAgeGroup(_variant_t(L"2002"), _variant_t(9L), _variant_t(), Strings({}));
    const auto events = RequiredSettingsEvents();
    ASSERT_EQ(1u, events.size());
    EXPECT_EQ(L"", JsonMember(events[0], L"Sub.Category"));
}

TEST_F(AgeGroups, SummariesOfAProtectedUserAreComposedFromTheTexts)
{
    auto details = [&](const wchar_t* user) {
        NewResult();
        LONG result = 77;
        EXPECT_EQ(S_OK, object->GetDetailsOfProtectedUser(_variant_t(user), Result(), &result));
        EXPECT_EQ(VARIANT_TRUE, Successful(*bag)) << ErrorMessage(*bag);
        EXPECT_THAT(PutNames(*bag), ElementsAre(L"required", L"optional", L"scheduler", L"successful"));
    };
    details(L"1003");
    // A user who never had a group, filters or websites.
    EXPECT_THAT(Texts(L"required"), ElementsAre(L"Age group: not chosen yet"));
    EXPECT_THAT(Texts(L"optional"), ElementsAre(L"Search filters: off", L"Websites: 0 allowed, 0 blocked"));
    EXPECT_THAT(Texts(L"scheduler"), ElementsAre(L"Internet access at any time"));

    SetAgeGroup(_variant_t(L"1003"), _variant_t(1L), Strings(IdsOf({11})), Strings({kOthers}));
    Put(L"1003", User::kBlockedWebsites, _variant_t(L"a.example  b.example c.example"));
    // Three websites are counted from the text despite the double space.
    details(L"1003");
    EXPECT_THAT(Texts(L"required"), ElementsAre(L"Age group: Under 5 years"));
    EXPECT_THAT(Texts(L"optional"), ElementsAre(L"Search filters: on", L"Websites: 1 allowed, 3 blocked"));
    EXPECT_THAT(Texts(L"scheduler"), ElementsAre(L"Internet access on a schedule"));

    {
        // While `custom` exists, the custom resource file supplies the group's name.
        const ResourceTest::CustomFileInstalled custom;
        details(L"1003");
        EXPECT_THAT(Texts(L"required"), ElementsAre(L"Age group: Little ones (under 5)"));
    }
    Put(L"1003", User::kAgeGroup, _variant_t(-1L));
    details(L"1003");
    EXPECT_THAT(Texts(L"required"), ElementsAre(L"Age group: ")) << "no name for -1";

    // A later step fails: what was put stays put.
    Standins::Faults(L"GvsConfig").Set(L"GetUserSetting.310", E_FAIL, 1);
    NewResult();
    LONG result = 0;
    ASSERT_EQ(S_OK, object->GetDetailsOfProtectedUser(_variant_t(L"1003"), Result(), &result));
    EXPECT_THAT(PutNames(*bag), ElementsAre(L"required", L"successful", L"errorMessage"));
    EXPECT_EQ(kDefaultErrorMessage, ErrorMessage(*bag));
}

TEST_F(AgeGroups, MethodsThatShowTextsFailWithoutTheResourceFiles)
{
    // Points the install folder at one without the resource files.
    const ResourceTest::InstallDirOverride noFiles(ResourceTest::BinaryFolder() + L"\\variants");
    LONG result = 0;
    ASSERT_EQ(S_OK, object->GetDetailsOfProtectedUser(_variant_t(L"1003"), Result(), &result));
    EXPECT_EQ(L"Could not load resources", ErrorMessage(*bag));
    NewResult();
    ASSERT_EQ(S_OK, object->GetSettingForAgeGroup(_variant_t(L"1003"), _variant_t(3L), Result(), &result));
    EXPECT_EQ(L"Could not load resources", ErrorMessage(*bag));
    NewResult();
    ASSERT_EQ(S_OK, object->GetAgeGroups(_variant_t(L"1003"), Result(), &result));
    // GetAgeGroups still succeeds, with six empty names.
    EXPECT_EQ(VARIANT_TRUE, Successful(*bag)) << "names are empty then, and the groups still listed";
    EXPECT_THAT(Texts(L"group"), ElementsAre(L"", L"", L"", L"", L"", L""));
}

}  // namespace

namespace {

using AgeGroupScriptSession = InstalledStandins;

TEST_F(AgeGroupScriptSession, AScriptGivesAUserAGroupAndReadsItBack)
{
    const auto run = RunScript(PEXLO_SHIM_TEST_SCRIPTS "/AgeGroupSession.js");
    EXPECT_EQ(0u, run.exitCode) << run.output;
    EXPECT_THAT(run.output, ::testing::HasSubstr("PASS")) << run.output;
    EXPECT_TRUE(IsProtected(L"1003"));
    const auto publications = StatePublications();
    ASSERT_EQ(1u, publications.size());
    // The publication's pid is the script host's, so protection ran in that process, not in this
    // test's.
    EXPECT_EQ(run.processId, publications[0].Number("pid")) << "protected by the script host itself";
    const auto events = RequiredSettingsEvents();
    ASSERT_EQ(1u, events.size());
    EXPECT_EQ(L"Custom", JsonMember(events[0], L"Sub.Category"));
}

}  // namespace
