// Seeded contents: age-group defaults, the category catalogue, the Windows users (fixture
// and NetUserEnum), and the row shapes that the knobs ask for.
#include <gmock/gmock.h>

#include "GvsConfigFixture.h"
#include "common/Knobs.h"
#include "common/Registry.h"
#include "common/StandinsReset.h"

#include <algorithm>
#include <tuple>

namespace GvsTests {
namespace {

using Cells = std::vector<_variant_t>;

// Reads rows handed out as VT_ARRAY|VT_VARIANT of VT_ARRAY|VT_VARIANT, checking the shape.
std::vector<Cells> RowsOf(const VARIANT& rows)
{
    // Returns no rows when the outer type is wrong. A row of the wrong type is skipped, so a later
    // count check also fails.
    std::vector<Cells> result;
    EXPECT_EQ(VT_ARRAY | VT_VARIANT, V_VT(&rows));
    if (V_VT(&rows) != (VT_ARRAY | VT_VARIANT))
        return result;
    SAFEARRAY* outer = V_ARRAY(&rows);
    // The bounds start at -1 so that a failed bounds query fails the zero lower-bound check. For
    // an empty array the upper bound comes back as -1, and no row is read.
    LONG lower = -1, upper = -1;
    EXPECT_EQ(1u, SafeArrayGetDim(outer));
    SafeArrayGetLBound(outer, 1, &lower);
    SafeArrayGetUBound(outer, 1, &upper);
    EXPECT_EQ(0, lower);
    for (LONG i = lower; i <= upper; ++i) {
        _variant_t row;
        // SafeArrayGetElement copies the element into the _variant_t, which frees it when it goes
        // out of scope.
        EXPECT_EQ(S_OK, SafeArrayGetElement(outer, &i, &row));
        EXPECT_EQ(VT_ARRAY | VT_VARIANT, V_VT(&row));
        if (V_VT(&row) != (VT_ARRAY | VT_VARIANT))
            continue;
        LONG rowLower = -1, rowUpper = -1;
        SafeArrayGetLBound(V_ARRAY(&row), 1, &rowLower);
        SafeArrayGetUBound(V_ARRAY(&row), 1, &rowUpper);
        EXPECT_EQ(0, rowLower);
        Cells cells;
        for (LONG j = rowLower; j <= rowUpper; ++j) {
            _variant_t cell;
            EXPECT_EQ(S_OK, SafeArrayGetElement(V_ARRAY(&row), &j, &cell));
            cells.push_back(cell);
        }
        result.push_back(cells);
    }
    return result;
}

// One age-group read: its HRESULT, the number carried by the status VARIANT, and the value.
struct Setting {
    HRESULT hr;
    long status;
    _variant_t value;
};

Setting AgeGroupSetting(IGvsConfig* store, long group, long id)
{
    // The starting values mark a read that never ran.
    Setting setting{E_FAIL, -1, {}};
    _variant_t status;
    setting.hr = store->GetAgeGroupSetting(group, I4Id(id), &status, &setting.value);
    // Every read here requires the status to arrive as VT_I4 before its number is used.
    EXPECT_EQ(VT_I4, V_VT(&status));
    setting.status = V_I4(&status);
    return setting;
}

// Seven days of 48 slots, six characters per slot, so 7 × 48 × 6 = 2016 characters. With nights
// set, slots 0–13 and 42–47, 20 of the 48 each day, are all zeros.
std::wstring Calendar(bool nights)
{
    std::wstring text;
    for (int day = 0; day < 7; ++day)
        for (int halfHour = 0; halfHour < 48; ++halfHour)
            text += nights && (halfHour < 14 || halfHour > 41) ? L"000000" : L"111111";
    return text;
}

// Category ids in the form the catalogue returns them, each 32 characters long.
constexpr wchar_t kAdult[] = L"00000000000010000800400440000000";
constexpr wchar_t kAnonymizers[] = L"0000000000000000000000000000000C";
constexpr wchar_t kDating[] = L"00000000008000000000000002000000";
constexpr wchar_t kDrugs[] = L"00000000000000000001000000000102";
constexpr wchar_t kGambling[] = L"00000000000000008000000000002000";
constexpr wchar_t kHate[] = L"00000000000000000000000000080000";
constexpr wchar_t kKidSafe[] = L"00000000200000000000000000000000";
constexpr wchar_t kMalicious[] = L"00000000000001140000800010010080";
constexpr wchar_t kProfanity[] = L"00000000000000000200000000000000";
constexpr wchar_t kWeapons[] = L"00000000000000021014000000000800";

// Joins the ids with single spaces, with no leading or trailing space.
std::wstring Join(std::initializer_list<const wchar_t*> ids)
{
    std::wstring text;
    for (const wchar_t* id : ids)
        text += (text.empty() ? L"" : L" ") + std::wstring(id);
    return text;
}

TEST_F(GvsConfigTest, AgeGroupDefaultsAreSeeded)
{
    struct Row {
        long group;
        long filtering;
        bool nights;
        std::wstring categories;
        long listMode;
        const wchar_t* blocked;
        const wchar_t* allowed;
    };
    // Expected seeds per age group. A null list entry means that setting reads back as VT_EMPTY,
    // and only the first two groups start with list mode 1.
    const Row table[] = {
        {1, 1, true, kKidSafe, 1, L"blocked.example", L"kids.example"},
        {2, 1, true, kKidSafe, 1, nullptr, L"kids.example"},
        {3, 1, true, Join({kAdult, kAnonymizers, kDating, kDrugs, kGambling, kHate, kMalicious, kProfanity, kWeapons}), 0,
         nullptr, nullptr},
        {4, 1, false, Join({kAdult, kDrugs, kGambling, kHate, kMalicious, kWeapons}), 0, nullptr, nullptr},
        {5, 0, false, Join({kAdult, kMalicious}), 0, nullptr, nullptr},
    };
    for (const Row& row : table) {
        SCOPED_TRACE(row.group);
        // All six seeded ids answer S_OK with status 0 in every group, before their values are
        // checked one by one.
        for (const long id : {210L, 223L, 233L, 234L, 240L, 241L}) {
            const Setting s = AgeGroupSetting(store, row.group, id);
            EXPECT_EQ(S_OK, s.hr) << id;
            EXPECT_EQ(0, s.status) << id;
        }
        const Setting filtering = AgeGroupSetting(store, row.group, 210);
        EXPECT_EQ(VT_I4, V_VT(&filtering.value));
        EXPECT_EQ(row.filtering, V_I4(&filtering.value));
        const Setting calendar = AgeGroupSetting(store, row.group, 223);
        EXPECT_EQ(Calendar(row.nights), TextOf(calendar.value));
        EXPECT_EQ(2016u, TextOf(calendar.value).size());
        EXPECT_EQ(row.categories, TextOf(AgeGroupSetting(store, row.group, 233).value));
        const Setting mode = AgeGroupSetting(store, row.group, 234);
        EXPECT_EQ(VT_I4, V_VT(&mode.value));
        EXPECT_EQ(row.listMode, V_I4(&mode.value));
        const Setting blocked = AgeGroupSetting(store, row.group, 240);
        const Setting allowed = AgeGroupSetting(store, row.group, 241);
        // A null expected entry means no list is seeded, so the read gives VT_EMPTY.
        if (row.blocked != nullptr)
            EXPECT_EQ(row.blocked, TextOf(blocked.value));
        else
            EXPECT_EQ(VT_EMPTY, V_VT(&blocked.value));
        if (row.allowed != nullptr)
            EXPECT_EQ(row.allowed, TextOf(allowed.value));
        else
            EXPECT_EQ(VT_EMPTY, V_VT(&allowed.value));
    }
}

TEST_F(GvsConfigTest, AgeGroupsWithoutDefaultsAnswerEmptyWithStatusZero)
{
    // Groups without seeds, including 0 and negative numbers, are not errors: the read gives S_OK,
    // status 0 and an empty value.
    for (const long group : {6L, -1L, 0L}) {
        const Setting s = AgeGroupSetting(store, group, 223);
        EXPECT_EQ(S_OK, s.hr);
        EXPECT_EQ(0, s.status);
        EXPECT_EQ(VT_EMPTY, V_VT(&s.value));
    }
}

TEST_F(GvsConfigTest, CatalogueHasTheNineteenCategoriesInOrder)
{
    _variant_t rows;
    ASSERT_EQ(S_OK, store->GetCategoryCatalogue(&rows));
    const std::vector<Cells> catalogue = RowsOf(rows);
    // Nineteen rows of [32-character id text, VT_I4 number]. The numbers count up from 21001, so
    // row 0 carries 21001 and row 18 carries 21019.
    ASSERT_EQ(19u, catalogue.size());
    // Spot checks at fixed indices pin down the catalogue order.
    const std::pair<size_t, const wchar_t*> samples[] = {{0, kAdult}, {1, kAnonymizers}, {10, kKidSafe},
                                                         {11, kMalicious}, {18, kWeapons}};
    for (const auto& [index, id] : samples)
        EXPECT_EQ(id, TextOf(catalogue[index][0])) << index;
    for (size_t i = 0; i < catalogue.size(); ++i) {
        ASSERT_EQ(2u, catalogue[i].size());
        EXPECT_EQ(VT_BSTR, V_VT(&catalogue[i][0]));
        EXPECT_EQ(32u, TextOf(catalogue[i][0]).size());
        EXPECT_EQ(VT_I4, V_VT(&catalogue[i][1]));
        EXPECT_EQ(21001 + static_cast<long>(i), V_I4(&catalogue[i][1]));
    }
}

TEST_F(GvsConfigTest, WindowsUsersComeFromTheFixture)
{
    _variant_t rows;
    ASSERT_EQ(S_OK, store->GetWindowsUsers(&rows));
    const std::vector<Cells> users = RowsOf(rows);
    // The fixture lists three users as [name, id text, VT_BOOL flag], and only the first has its
    // flag set.
    ASSERT_EQ(3u, users.size());
    const std::tuple<const wchar_t*, const wchar_t*, VARIANT_BOOL> expected[] = {
        {L"alice", L"1001", VARIANT_TRUE}, {L"bob", L"1002", VARIANT_FALSE}, {L"carol", L"1003", VARIANT_FALSE}};
    for (size_t i = 0; i < 3; ++i) {
        ASSERT_EQ(3u, users[i].size());
        EXPECT_EQ(std::get<0>(expected[i]), TextOf(users[i][0]));
        EXPECT_EQ(std::get<1>(expected[i]), TextOf(users[i][1]));
        EXPECT_EQ(VT_BOOL, V_VT(&users[i][2]));
        EXPECT_EQ(std::get<2>(expected[i]), V_BOOL(&users[i][2]));
    }
}

TEST_F(GvsConfigTest, WithoutTheFixtureNetUserEnumListsTheUsersWithTheirRid)
{
    // Removing the fixture key makes the store list the machine's real accounts instead.
    ASSERT_EQ(ERROR_SUCCESS, Standins::Registry::DeleteTree(std::wstring(kStoreKey) + L"\\WindowsUsers"));
    _variant_t rows;
    ASSERT_EQ(S_OK, store->GetWindowsUsers(&rows));
    const std::vector<Cells> users = RowsOf(rows);
    wchar_t name[256];
    DWORD length = ARRAYSIZE(name);
    // length goes both ways: the buffer size in, the characters written out.
    ASSERT_TRUE(GetUserNameW(name, &length));
    // The current user is searched for by name, since the number and order of real accounts are
    // not fixed.
    const auto me = std::find_if(users.begin(), users.end(), [&](const Cells& row) {
        return !row.empty() && TextOf(row[0]) == name;
    });
    ASSERT_NE(users.end(), me) << "the current user is listed";
    ASSERT_EQ(3u, me->size());
    // The token user of every Wine process is S-1-5-21-0-0-0-1000.
    EXPECT_EQ(L"1000", TextOf((*me)[1]));
    EXPECT_EQ(VT_BOOL, V_VT(&(*me)[2]));
}

TEST_F(GvsConfigTest, ShapeKnobsChangeHowRowsAreHandedOut)
{
    // Both knobs take the same shape names and are overwritten on each pass, so each shape starts
    // from a known setting.
    const Standins::Knobs knobs(kComponent);
    struct Shape {
        const wchar_t* knob;
        VARTYPE outer;
        ULONG rows;
        VARTYPE row;
        ULONG cells;
    };
    // Each shape gives the outer type, the user row count, and the type and cell count of the
    // first user row. shortrow drops a cell, bstrrows makes each row an array of BSTR, and empty
    // gives zero-element arrays for both lists.
    const Shape shapes[] = {
        {L"rows", VT_ARRAY | VT_VARIANT, 3, VT_ARRAY | VT_VARIANT, 3},
        {L"empty", VT_ARRAY | VT_VARIANT, 0, VT_EMPTY, 0},
        {L"bstr", VT_BSTR, 0, VT_EMPTY, 0},
        {L"shortrow", VT_ARRAY | VT_VARIANT, 3, VT_ARRAY | VT_VARIANT, 2},
        {L"bstrrows", VT_ARRAY | VT_VARIANT, 3, VT_ARRAY | VT_BSTR, 3},
    };
    for (const Shape& shape : shapes) {
        SCOPED_TRACE(std::string(shape.knob, shape.knob + wcslen(shape.knob)));
        knobs.Set(L"UsersShape", shape.knob);
        knobs.Set(L"CatalogueShape", shape.knob);
        _variant_t users, catalogue;
        ASSERT_EQ(S_OK, store->GetWindowsUsers(&users));
        ASSERT_EQ(S_OK, store->GetCategoryCatalogue(&catalogue));
        EXPECT_EQ(shape.outer, V_VT(&users));
        EXPECT_EQ(shape.outer, V_VT(&catalogue));
        if (shape.outer == VT_BSTR) {
            // The bstr shape flattens the rows into one text: cells joined by commas, rows by
            // semicolons, and flags written as -1 and 0.
            EXPECT_EQ(L"alice,1001,-1;bob,1002,0;carol,1003,0", TextOf(users));
            continue;
        }
        // Counts are read straight from the SAFEARRAY bound. The catalogue keeps 19 rows for every
        // shape except empty.
        EXPECT_EQ(shape.rows, V_ARRAY(&users)->rgsabound[0].cElements);
        EXPECT_EQ(shape.rows == 0 ? 0u : 19u, V_ARRAY(&catalogue)->rgsabound[0].cElements);
        if (shape.rows == 0)
            continue;
        LONG first = 0;
        _variant_t row;
        ASSERT_EQ(S_OK, SafeArrayGetElement(V_ARRAY(&users), &first, &row));
        EXPECT_EQ(shape.row, V_VT(&row));
        EXPECT_EQ(shape.cells, V_ARRAY(&row)->rgsabound[0].cElements);
        if (shape.row == (VT_ARRAY | VT_BSTR)) {
            _bstr_t name;
            // GetAddress gives SafeArrayGetElement an empty BSTR slot, which the _bstr_t then
            // owns.
            ASSERT_EQ(S_OK, SafeArrayGetElement(V_ARRAY(&row), &first, name.GetAddress()));
            EXPECT_STREQ(L"alice", static_cast<const wchar_t*>(name));
        }
    }
}

TEST_F(GvsConfigTest, ResetRestoresTheSeedsAndForgetsEverythingElse)
{
    long status = -1;
    ASSERT_EQ(S_OK, store->SetUserSetting(_bstr_t(L"1001"), 203, I4Id(3), &status));
    ASSERT_EQ(S_OK, store->SetAdminSetting(I4Id(200), Bstr(L"pw"), &status));
    ASSERT_EQ(ERROR_SUCCESS, Standins::Registry::DeleteTree(std::wstring(kStoreKey) + L"\\AgeGroups"));
    Standins::Knobs(kComponent).Set(L"UsersShape", L"bstr");

    // Reset runs while the fixture's object stays alive, and that same object then sees the
    // restored state.
    ASSERT_EQ(S_OK, StandinsReset(kComponent));
    _variant_t value;
    ASSERT_EQ(S_OK, store->GetUserSetting(_bstr_t(L"1001"), 203, &value));
    // The user setting is gone and setup is needed again, so the password was cleared as well.
    EXPECT_EQ(VT_EMPTY, V_VT(&value));
    short needed = 0;
    ASSERT_EQ(S_OK, store->GetSetupNeeded(&needed));
    EXPECT_EQ(-1, needed);
    // The deleted age-group tree has been seeded again.
    const Setting seeded = AgeGroupSetting(store, 3, 210);
    EXPECT_EQ(VT_I4, V_VT(&seeded.value));
    _variant_t users;
    ASSERT_EQ(S_OK, store->GetWindowsUsers(&users));
    // The shape knob was cleared, so the users come back as arrays again.
    EXPECT_EQ(VT_ARRAY | VT_VARIANT, V_VT(&users));
}

}  // namespace
}  // namespace GvsTests
