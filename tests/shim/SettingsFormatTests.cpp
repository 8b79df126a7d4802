// The text formats of the numbered settings (lists, the weekly calendar) and the defensive
// reading of the store's user rows.
#include <gtest/gtest.h>

#include <windows.h>
#include <comdef.h>

#include <string>
#include <vector>

#include "CalendarText.h"
#include "GvsSettings.h"
#include "WindowsUserRows.h"
#include "support/SafeArrays.h"

using TestSupport::MakeRows;
using TestSupport::MakeVariantArray;

namespace {

// SplitList treats any run of blanks as one break, including leading and trailing ones, so empty
// or all-blank text gives no items. JoinList puts single blanks only between non-empty items.
TEST(SettingLists, SplittingIgnoresRunsOfSpacesAndJoiningUsesSingleSpaces)
{
    using Items = std::vector<std::wstring>;
    EXPECT_EQ((Items{L"a.example", L"b.example"}), GvsSettings::SplitList(L"a.example b.example"));
    EXPECT_EQ((Items{L"a", L"b", L"c"}), GvsSettings::SplitList(L"  a   b c  "));
    EXPECT_EQ(Items{}, GvsSettings::SplitList(L""));
    EXPECT_EQ(Items{}, GvsSettings::SplitList(L"    "));
    EXPECT_EQ(L"a b c", GvsSettings::JoinList({L"a", L"b", L"c"}));
    EXPECT_EQ(L"a c", GvsSettings::JoinList({L"", L"a", L"", L"c", L""})) << "no double or trailing space";
    EXPECT_EQ(L"", GvsSettings::JoinList({}));
}

// A stored calendar in which only the listed half-hours (day * 48 + half-hour) are blocked.
CCalendarText::HalfHours BlockedAt(std::initializer_list<size_t> blocked)
{
    // Starts from a week where every half-hour is allowed and clears only the listed indices. For
    // example, 2 * 48 + 5 = 101 is day 2, half-hour 5, the one that begins at 02:30.
    CCalendarText::HalfHours allowed;
    allowed.fill(true);
    for (size_t at : blocked)
        allowed[at] = false;
    return allowed;
}

// The interface form of a fully allowed day: 48 '1' flags joined by commas, 48 + 47 = 95
// characters.
std::wstring AllOnesRow()
{
    std::wstring row = L"1";
    for (int i = 1; i < 48; ++i)
        row += L",1";
    return row;
}

// Write and ReadDayRows are inverses. The stored text gives six characters to each half-hour, and
// the day rows give one flag per half-hour at the even positions.
TEST(CalendarText, WrittenCalendarsReadBackAsTheSameDays)
{
    const std::wstring stored = CCalendarText::Write(BlockedAt({0, 47, 2 * 48 + 5, 6 * 48 + 47}));
    // 7 days * 48 half-hours * 6 characters = 2016.
    ASSERT_EQ(2016u, stored.size());
    // Half-hour 0 is blocked, so it writes six '0's; half-hour 1 is allowed and writes six '1's.
    EXPECT_EQ(L"000000111111", stored.substr(0, 12));
    // 47 * 6 - 6 = 276 = 46 * 6, so these twelve characters are half-hour 46 (allowed) followed by
    // half-hour 47 (blocked).
    EXPECT_EQ(L"111111000000", stored.substr(47 * 6 - 6, 12));

    // The row that is already there shows that ReadDayRows appends its seven rows instead of
    // replacing the vector.
    std::vector<std::wstring> rows{L"kept"};
    // The flag starts true so that the check below shows ReadDayRows clears it when any half-hour
    // is blocked.
    bool allAllowed = true;
    ASSERT_TRUE(CCalendarText::ReadDayRows(stored, rows, allAllowed));
    EXPECT_FALSE(allAllowed);
    ASSERT_EQ(8u, rows.size()) << "appended after what was there";
    EXPECT_EQ(L"kept", rows[0]);
    for (size_t day = 0; day < 7; ++day) {
        const std::wstring& row = rows[day + 1];
        ASSERT_EQ(95u, row.size());
        for (size_t halfHour = 0; halfHour < 48; ++halfHour) {
            // This mirrors the indices passed to BlockedAt: 0 and 47 on day 0, 2 * 48 + 5 on day
            // 2, and 6 * 48 + 47 on day 6.
            const bool blocked = (day == 0 && (halfHour == 0 || halfHour == 47)) || (day == 2 && halfHour == 5) ||
                                 (day == 6 && halfHour == 47);
            EXPECT_EQ(blocked ? L'0' : L'1', row[2 * halfHour]) << "day " << day << " half-hour " << halfHour;
            // Flag 47 ends the row, so no comma follows it.
            if (halfHour != 47) {
                EXPECT_EQ(L',', row[2 * halfHour + 1]);
            }
        }
    }
}

// Each of the six stored characters of a half-hour is tried alone. A single '0' at any of them is
// enough to block that half-hour in the rows.
TEST(CalendarText, OneZeroAnywhereInAHalfHourBlocksIt)
{
    for (size_t position = 0; position < 6; ++position) {
        std::wstring stored = CCalendarText::AllAllowed();
        // 3 * 48 + 20 = 164, so the changed character is at 164 * 6 + position, from 984 to 989.
        const size_t halfHour = 3 * 48 + 20;  // day 3
        stored[halfHour * 6 + position] = L'0';
        std::vector<std::wstring> rows;
        bool allAllowed = true;
        ASSERT_TRUE(CCalendarText::ReadDayRows(stored, rows, allAllowed)) << position;
        EXPECT_FALSE(allAllowed) << position;
        // No row was there beforehand, so rows[3] is day 3, and half-hour 20's flag sits at 2 * 20
        // = 40.
        EXPECT_EQ(L'0', rows[3][2 * 20]) << position;
    }
    // Characters other than '0' count as allowed, whatever they are.
    std::wstring stored(2016, L'x');
    std::vector<std::wstring> rows;
    // Starting false shows that a text with nothing blocked sets the flag to true.
    bool allAllowed = false;
    ASSERT_TRUE(CCalendarText::ReadDayRows(stored, rows, allAllowed));
    EXPECT_TRUE(allAllowed);
    EXPECT_EQ(std::vector<std::wstring>(7, AllOnesRow()), rows);
}

// A text of fewer than 2016 characters is refused without touching the rows or the flag. Anything
// past the first 2016 characters is not looked at.
TEST(CalendarText, ShortTextsAreRefusedAndLongerOnesReadFromTheirStart)
{
    std::vector<std::wstring> rows{L"kept"};
    bool allAllowed = false;
    // One character short of a full week.
    EXPECT_FALSE(CCalendarText::ReadDayRows(std::wstring(2015, L'1'), rows, allAllowed));
    EXPECT_FALSE(CCalendarText::ReadDayRows(L"", rows, allAllowed));
    EXPECT_EQ(std::vector<std::wstring>{L"kept"}, rows);
    EXPECT_FALSE(allAllowed) << "untouched";

    rows.clear();
    // The six trailing '0's lie past character 2016, so they block nothing.
    EXPECT_TRUE(CCalendarText::ReadDayRows(CCalendarText::AllAllowed() + L"000000", rows, allAllowed));
    EXPECT_TRUE(allAllowed);
    EXPECT_EQ(CCalendarText::AllAllowedDayRows(), rows);
    // The ready-made forms agree with each other: seven all-ones rows, and 2016 '1's in stored
    // form.
    EXPECT_EQ(std::vector<std::wstring>(7, AllOnesRow()), CCalendarText::AllAllowedDayRows());
    EXPECT_EQ(std::wstring(2016, L'1'), CCalendarText::AllAllowed());
}

// ReadHalfHours turns the interface rows back into half-hour flags. Writing those flags again
// reproduces the stored text exactly.
TEST(CalendarText, InterfaceRowsReadBackAsTheCalendarTheyShow)
{
    const std::wstring stored = CCalendarText::Write(BlockedAt({0, 47, 2 * 48 + 5, 6 * 48 + 47}));
    std::vector<std::wstring> rows;
    bool allAllowed = true;
    ASSERT_TRUE(CCalendarText::ReadDayRows(stored, rows, allAllowed));
    CCalendarText::HalfHours halfHours{};
    ASSERT_TRUE(CCalendarText::ReadHalfHours(rows, halfHours));
    EXPECT_EQ(stored, CCalendarText::Write(halfHours));

    // Only the flags at even positions count: other separators, and any flag but '0' allowed.
    std::vector<std::wstring> separated = rows;
    // Every odd position, the separator between two flags, is overwritten. This shows the reader
    // never checks for commas.
    for (std::wstring& row : separated)
        for (size_t at = 1; at < row.size(); at += 2)
            row[at] = L';';
    // Position 10 is the flag of half-hour 5 on day 1, which is allowed. Any character other than
    // '0' still reads as allowed, so the result does not change.
    separated[1][10] = L'x';
    // Only the first seven rows are read.
    separated.push_back(L"an eighth row is not looked at");
    CCalendarText::HalfHours read{};
    ASSERT_TRUE(CCalendarText::ReadHalfHours(separated, read));
    EXPECT_EQ(halfHours, read);
}

TEST(CalendarText, RowsOfAnotherLengthOrTooFewRowsAreRefused)
{
    const std::vector<std::wstring> week = CCalendarText::AllAllowedDayRows();
    // Four copies of a valid week, each spoiled in one way: a row too long, a row too short, one
    // row missing, and no rows at all.
    std::vector<std::vector<std::wstring>> refused(4, week);
    refused[0][3] += L",";                       // 96 characters
    refused[1][6].pop_back();                    // 94
    refused[2].pop_back();                       // six rows
    refused[3].clear();
    for (const auto& rows : refused) {
        // The output is pre-filled with a recognisable calendar, half-hour 7 blocked, so that any
        // write on refusal would show.
        CCalendarText::HalfHours halfHours = BlockedAt({7});
        EXPECT_FALSE(CCalendarText::ReadHalfHours(rows, halfHours));
        EXPECT_EQ(BlockedAt({7}), halfHours) << "untouched";
    }
}

// A one-dimensional SAFEARRAY of `type` with the given lower bound, as a VARIANT.
_variant_t ArrayOf(VARTYPE type, LONG lower, const std::vector<_variant_t>& items)
{
    // The array has one element per item and starts at the given lower bound, which may be
    // negative or non-zero.
    SAFEARRAYBOUND bound{static_cast<ULONG>(items.size()), lower};
    SAFEARRAY* array = SafeArrayCreate(type, 1, &bound);
    _variant_t holder;
    // The holder owns the array from here on, and clearing the _variant_t destroys it together
    // with its elements.
    V_VT(&holder) = VT_ARRAY | type;
    V_ARRAY(&holder) = array;
    for (size_t i = 0; i < items.size(); ++i) {
        LONG index = lower + static_cast<LONG>(i);
        // For VARIANT arrays SafeArrayPutElement expects a pointer to the VARIANT; for BSTR arrays
        // it expects the BSTR itself. The const_cast is only there because the API takes a
        // non-const pointer.
        if (type == VT_VARIANT) {
            SafeArrayPutElement(array, &index, const_cast<_variant_t*>(&items[i]));
        } else {
            SafeArrayPutElement(array, &index, V_BSTR(&items[i]));  // texts only
        }
    }
    return holder;
}

// This assumes every returned id holds a BSTR; the tests below check that Read drops rows whose
// identifier is not text.
std::vector<std::wstring> IdsOf(const std::vector<CWindowsUserRows::User>& users)
{
    std::vector<std::wstring> ids;
    for (const auto& user : users)
        ids.push_back(V_BSTR(&user.id));
    return ids;
}

// The third element of a row, given as VARIANT booleans.
const _variant_t kAdmin(true), kPlain(false);

TEST(WindowsUserRows, UsableRowsAreTakenAndOddOnesSkipped)
{
    _variant_t notAnArray(L"not a row");
    const _variant_t answer = MakeVariantArray({
        MakeVariantArray({L"alice", L"1001", kAdmin}),
        MakeVariantArray({L"short", L"1009"}),                // fewer than three elements
        MakeVariantArray({L"numeric", 1002L, kPlain}),        // an identifier that is not text
        notAnArray,                                           // no row at all
        _variant_t(),                                         // nothing
        MakeVariantArray({L"bob", L"1002", kPlain, L"more"}),  // extra elements are ignored
        ArrayOf(VT_VARIANT, 5, {L"carol", L"1003", kPlain}),  // any lower bound
    });
    std::vector<CWindowsUserRows::User> users;
    // Skipped rows do not turn the outcome into a failure; the answer still counts as read.
    ASSERT_EQ(CWindowsUserRows::Outcome::Read, CWindowsUserRows::Read(answer, users));
    // Order is kept, and skipped rows leave no gaps.
    EXPECT_EQ((std::vector<std::wstring>{L"1001", L"1002", L"1003"}), IdsOf(users));
    EXPECT_EQ(L"carol", std::wstring(V_BSTR(&users[2].name)));
    // The admin flag is handed back as it came, a VT_BOOL with VARIANT_TRUE.
    EXPECT_EQ(VT_BOOL, V_VT(&users[0].isAdmin));
    EXPECT_EQ(VARIANT_TRUE, V_BOOL(&users[0].isAdmin));

    users.clear();
    // The outer array here starts at -2, so Read must walk from the array's own lower bound rather
    // than from 0.
    ASSERT_EQ(CWindowsUserRows::Outcome::Read,
              CWindowsUserRows::Read(ArrayOf(VT_VARIANT, -2, {MakeVariantArray({L"x", L"7", kPlain})}), users));
    EXPECT_EQ(std::vector<std::wstring>{L"7"}, IdsOf(users)) << "the outer array's lower bound is honoured";
}

// NotRows covers answers that are not a one-dimensional array of VARIANTs. NotVariantRows covers
// an array that holds a row whose elements are not VARIANTs; one such row rejects the whole answer
// even when other rows are good.
TEST(WindowsUserRows, AnswersThatAreNoRowsAndRowsThatAreNoVariants)
{
    struct Case {
        const char* what;
        _variant_t answer;
        CWindowsUserRows::Outcome outcome;
    };
    _variant_t nullArray;
    // This is an array type with no array behind it.
    V_VT(&nullArray) = VT_ARRAY | VT_VARIANT;
    V_ARRAY(&nullArray) = nullptr;
    _variant_t twoDimensional;
    // A 1 x 1 array in two dimensions.
    SAFEARRAYBOUND bounds[2] = {{1, 0}, {1, 0}};
    V_VT(&twoDimensional) = VT_ARRAY | VT_VARIANT;
    V_ARRAY(&twoDimensional) = SafeArrayCreate(VT_VARIANT, 2, bounds);
    const Case cases[] = {
        {"text", _variant_t(L"alice,1001,1"), CWindowsUserRows::Outcome::NotRows},
        {"empty", _variant_t(), CWindowsUserRows::Outcome::NotRows},
        {"null array", nullArray, CWindowsUserRows::Outcome::NotRows},
        {"array of texts", ArrayOf(VT_BSTR, 0, {L"alice"}), CWindowsUserRows::Outcome::NotRows},
        {"two dimensions", twoDimensional, CWindowsUserRows::Outcome::NotRows},
        {"row of texts",
         MakeVariantArray({MakeVariantArray({L"alice", L"1001", kAdmin}), ArrayOf(VT_BSTR, 0, {L"bob", L"1002", L"0"})}),
         CWindowsUserRows::Outcome::NotVariantRows},
        {"no rows", MakeVariantArray({}), CWindowsUserRows::Outcome::Read},
    };
    for (const Case& c : cases) {
        std::vector<CWindowsUserRows::User> users;
        EXPECT_EQ(c.outcome, CWindowsUserRows::Read(c.answer, users)) << c.what;
        // Only the successful cases go on to check the output; the one here, an empty outer array,
        // reads as no users.
        if (c.outcome != CWindowsUserRows::Outcome::Read)
            continue;
        EXPECT_TRUE(users.empty()) << c.what;
    }
}

}  // namespace
