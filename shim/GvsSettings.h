#pragma once

#include <windows.h>
#include <wtypes.h>

#include <string>
#include <string_view>
#include <vector>

// The numbered settings of the configuration store: the one place that fixes their
// identifiers, the VARIANT type every writer uses and every reader expects, and their text
// formats. The bus module's legacy store writer reads and writes the same numbers in the same
// formats, which is how settings made through this object and through bus requests meet.
//
// There are four spaces, and the same number means different things in different spaces (210
// is a user's calendar but an age group's search-filter default). Users are named by their
// user identifier, the second column of the store's user rows.
namespace GvsSettings {

struct Setting {
    long id;
    VARTYPE type;
};

// Per user: GetUserSetting / SetUserSetting, the identifier as a long. A setting never written
// reads as VT_EMPTY.
namespace User {
// Age group, kFirstAgeGroup to kLastAgeGroup; VT_EMPTY or kNoAgeGroup: none chosen yet.
constexpr Setting kAgeGroup{203, VT_I4};
// Internet-access calendar in the CCalendarText form; VT_EMPTY: every half-hour allowed.
constexpr Setting kCalendar{210, VT_BSTR};
// Search-engine filtering on (VARIANT_TRUE) or off.
constexpr Setting kSearchEngineFilter{310, VT_BOOL};
// Category identifiers, a list (JoinList); its meaning is chosen by kCategoryListMode.
constexpr Setting kCategories{311, VT_BSTR};
// kListsAllowedCategories or kListsBlockedCategories.
constexpr Setting kCategoryListMode{312, VT_I4};
// Website addresses in their normalised form (no spaces inside one), a list (JoinList).
constexpr Setting kBlockedWebsites{313, VT_BSTR};
constexpr Setting kAllowedWebsites{314, VT_BSTR};
}  // namespace User

// Global: GetSetting / SetSetting, the identifier as a VT_I4 VARIANT.
namespace Global {
// Key name, under the Windows time-zone table, of the local time zone in which the calendars
// were last saved.
constexpr Setting kCalendarTimeZone{337, VT_BSTR};
}  // namespace Global

// Administrator: GetAdminSetting / SetAdminSetting, the identifier as a VT_I4 VARIANT.
namespace Admin {
// Written only; the store itself checks it (AuthenticateAdministrator).
constexpr Setting kPassword{200, VT_BSTR};
constexpr Setting kHint{201, VT_BSTR};
}  // namespace Admin

// Age-group defaults, read only: GetAgeGroupSetting(ageGroup, id), the identifier as a VT_I4
// VARIANT.
namespace AgeGroupDefault {
// Search-engine filtering: kSearchEngineFilterOn means on, anything else off; copied to the
// user's 310 as VT_BOOL.
constexpr Setting kSearchEngineFilter{210, VT_I4};
// Calendar, the form of the user's 210; copied unchanged.
constexpr Setting kCalendar{223, VT_BSTR};
// Category list and its mode, the forms of the user's 311 and 312.
constexpr Setting kCategories{233, VT_BSTR};
constexpr Setting kCategoryListMode{234, VT_I4};
// Blocked and allowed websites, the forms of the user's 313 and 314; copied unchanged.
constexpr Setting kBlockedWebsites{240, VT_BSTR};
constexpr Setting kAllowedWebsites{241, VT_BSTR};

constexpr long kSearchEngineFilterOn = 1;
}  // namespace AgeGroupDefault

// Age groups.
constexpr long kNoAgeGroup = -1;
constexpr long kFirstAgeGroup = 1;
constexpr long kLastAgeGroup = 6;
constexpr long kCustomAgeGroup = 6;

// List modes of the category list (user 312, age-group default 234).
constexpr long kListsAllowedCategories = 1;  // every category not listed is blocked
constexpr long kListsBlockedCategories = 0;

// The pseudo-category that stands for all other categories (32 '1' characters), shown with
// resource string kAllOtherCategoriesTextId. It is never stored in a category list.
constexpr wchar_t kAllOtherCategories[] = L"11111111111111111111111111111111";
constexpr UINT kAllOtherCategoriesTextId = 20115;

// Lists (categories, websites) are their items joined by single spaces, without a trailing
// space. Splitting ignores runs of spaces: empty items do not count.
constexpr wchar_t kListSeparator = L' ';
std::vector<std::wstring> SplitList(std::wstring_view text);
std::wstring JoinList(const std::vector<std::wstring>& items);

// A stored text: empty for a setting never written or a value that is no text.
std::wstring StoredText(const VARIANT& value);
// A stored flag: on for any value that converts to a non-zero number (the bus module's legacy
// writer stores search filtering as VT_BOOL 1, not VARIANT_TRUE); off for a setting never
// written or a value that is no number.
bool StoredFlag(const VARIANT& value);

}  // namespace GvsSettings
