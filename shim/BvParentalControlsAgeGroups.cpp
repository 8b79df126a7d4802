// Age groups and content categories: the localised age groups with the user's own marked, the
// allowed and blocked categories of a group, giving a user a group with its category list, and
// the short summaries of a protected user's settings.
#include "BvParentalControls.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "AnalyticsAPI/internal/Event.h"
#include "CategoryCatalogue.h"
#include "CategorySides.h"
#include "GvsResLoader.h"
#include "GvsSettings.h"
#include "Logging.h"
#include "MethodArguments.h"
#include "ResourceStringIds.h"
#include "StoreStatus.h"

namespace {

constexpr wchar_t kLogFile[] = L"BvParentalControls";
constexpr wchar_t kCouldNotLoadResources[] = L"Could not load resources";

namespace User = GvsSettings::User;
namespace AgeGroupDefault = GvsSettings::AgeGroupDefault;

// A stored number: none for a setting never written or a value that is no number.
std::optional<long> StoredNumber(const VARIANT& value)
{
    // A setting never written comes back as VT_EMPTY. Treating it as none lets callers tell an
    // unset setting apart from 0.
    if (V_VT(&value) == VT_EMPTY)
        return std::nullopt;
    _variant_t number;
    // VariantChangeType converts other numeric types, or text that parses, into VT_I4. Text that
    // does not parse, or a value out of range, fails and gives none. The const_cast is there only
    // because the API takes a non-const source pointer.
    if (FAILED(VariantChangeType(&number, const_cast<VARIANT*>(&value), 0, VT_I4)))
        return std::nullopt;
    return V_I4(&number);
}

// A text of the resource files; empty when neither file has it.
std::wstring Text(CGvsResLoader& texts, UINT id)
{
    std::wstring text;
    // The result of LoadString is ignored, so a missing id simply leaves the text empty.
    texts.LoadString(id, text);
    return text;
}

bool ReadUserSetting(IGvsConfig* store, BSTR user, GvsSettings::Setting setting, _variant_t& value)
{
    // Success depends on StoreStatus::ReadFailed alone. Checking whether the value is empty is
    // left to the caller.
    return !StoreStatus::ReadFailed(store->GetUserSetting(user, setting.id, &value));
}

bool ReadAgeGroupDefault(IGvsConfig* store, long ageGroup, GvsSettings::Setting setting, _variant_t& value)
{
    _variant_t status;
    // The age-group read reports its status through an out VARIANT beside the HRESULT, and
    // CallFailed judges the two together.
    const HRESULT hr = store->GetAgeGroupSetting(ageGroup, _variant_t(setting.id), &status, &value);
    return !StoreStatus::CallFailed(hr, status);
}

// The category list to show for `requested` and whether it lists allowed categories: the
// user's own list for the custom group when that is the user's group, no list for the custom
// group otherwise, the group's default list for every other group.
bool ReadCategoryList(IGvsConfig* store, BSTR user, long requested, const VARIANT& userGroup,
                      std::vector<std::wstring>& listed, bool& listsAllowed)
{
    constexpr wchar_t kFunction[] = L"CBvParentalControls::GetSettingForAgeGroup";
    _variant_t list, mode;
    // When the custom group is requested for a user whose stored group is not custom, including a
    // user with no group, the result is an empty blocked-category list, and this still counts as
    // success.
    if (requested == GvsSettings::kCustomAgeGroup) {
        if (StoredNumber(userGroup) != GvsSettings::kCustomAgeGroup) {
            listed.clear();
            listsAllowed = false;
            return true;
        }
        VLOG(1, kLogFile, kFunction, L"CBvParentalControls::GetSettingForAgeGroup Load Custom user \"%ls\"", user);
        if (!ReadUserSetting(store, user, User::kCategories, list) ||
            !ReadUserSetting(store, user, User::kCategoryListMode, mode))
            return false;
    } else {
        VLOG(1, kLogFile, kFunction, L"CBvParentalControls::GetSettingForAgeGroup Load user \"%ls\"", user);
        if (!ReadAgeGroupDefault(store, requested, AgeGroupDefault::kCategories, list) ||
            !ReadAgeGroupDefault(store, requested, AgeGroupDefault::kCategoryListMode, mode))
            return false;
    }
    // A mode that is unset or not a number compares unequal, so listsAllowed becomes false and the
    // list is taken as the blocked categories.
    listed = GvsSettings::SplitList(GvsSettings::StoredText(list));
    listsAllowed = StoredNumber(mode) == GvsSettings::kListsAllowedCategories;
    return true;
}

// The summary lines of a protected user's settings, from the resource texts.
std::wstring RequiredSummary(CGvsResLoader& texts, const std::wstring& groupName)
{
    // The label and the group name are joined by one space, so an empty group name still leaves a
    // trailing space.
    return Text(texts, ResourceStrings::kRequiredLabel) + L" " + groupName;
}

std::wstring SearchFilterSummary(CGvsResLoader& texts, bool filtersOn)
{
    return Text(texts, ResourceStrings::kSearchFilterLabel) + L" " +
           Text(texts, filtersOn ? ResourceStrings::kSearchFiltersOn : ResourceStrings::kSearchFiltersOff);
}

std::wstring WebsitesSummary(CGvsResLoader& texts, size_t allowed, size_t blocked)
{
    // For example, with 2 allowed and 5 blocked the line reads label, "2 ", allowed word, ", 5 ",
    // blocked word. No space is inserted after the label itself.
    return Text(texts, ResourceStrings::kWebsitesLabel) + std::to_wstring(allowed) + L" " +
           Text(texts, ResourceStrings::kAllowedWord) + L", " + std::to_wstring(blocked) + L" " +
           Text(texts, ResourceStrings::kBlockedWord);
}

std::wstring ScheduleSummary(CGvsResLoader& texts, const std::wstring& calendar)
{
    // A calendar never written holds no blocked half-hour.
    const bool somethingBlocked = calendar.find(L'0') != std::wstring::npos;
    // A single '0' anywhere in the calendar text picks the something-blocked text.
    return Text(texts, somethingBlocked ? ResourceStrings::kScheduleSomethingBlocked
                                        : ResourceStrings::kScheduleNothingBlocked);
}

void SendRequiredSettingsEvent(const std::wstring& ageGroupName) noexcept
{
    try {
        Halden::Analytics::v2::CEvent event(L"GVS.RequiredSettings");
        event.SetCategory(L"ParentalControl")
            .SetAction(L"GVSRequiredSettings")
            .Add(L"Sub.Category", ageGroupName)
            .SetLabel(L"GVSRequiredSettings")
            .AddUserInitiated(true);
        event.Send();
    } catch (...) {
        // Analytics never changes the outcome of the method that sends.
    }
}

// How an age group's defaults become a new user's settings.
struct DefaultCopy {
    GvsSettings::Setting from;
    GvsSettings::Setting to;
    const wchar_t* log;
};

// _SetDefaultValues copies the entries in this order and stops at the first failing store call.
// Entries after a failure are therefore left unwritten, while earlier ones stay written.
const DefaultCopy kDefaultCopies[] = {
    {AgeGroupDefault::kSearchEngineFilter, User::kSearchEngineFilter,
     L"CBvParentalControls::SetDefaultValues Set the Safe Search value to %d"},
    {AgeGroupDefault::kBlockedWebsites, User::kBlockedWebsites,
     L"CBvParentalControls::SetDefaultValues Set the Blocked Sites value to %d"},
    {AgeGroupDefault::kAllowedWebsites, User::kAllowedWebsites,
     L"CBvParentalControls::SetDefaultValues Set the Allowed Sites value to %d"},
    {AgeGroupDefault::kCalendar, User::kCalendar, L"CBvParentalControls::SetDefaultValues Set the Calendar value to %d"},
};

}  // namespace

std::wstring CBvParentalControls::_GetAgeGroupName(long ageGroup)
{
    CGvsResLoader texts;
    // The range check comes before Init, so a group out of range never loads the resource files.
    if (ageGroup < GvsSettings::kFirstAgeGroup || ageGroup > GvsSettings::kLastAgeGroup || !texts.Init())
        return std::wstring();
    // The name id is kFirstAgeGroupName offset by the group's position, so the groups' resource
    // ids must be consecutive. For example, group kFirstAgeGroup+2 loads kFirstAgeGroupName+2.
    return Text(texts, ResourceStrings::kFirstAgeGroupName + static_cast<UINT>(ageGroup - GvsSettings::kFirstAgeGroup));
}

STDMETHODIMP CBvParentalControls::GetDetailsOfProtectedUser(VARIANT vbstrUserID, VARIANT vtDisp, LONG* plResult)
{
    return RunReportingMethod(vtDisp, plResult, [&](const CResultObject& result, LONG&) {
        // Resources are loaded first. Without them the method fails with its own message before
        // any argument is checked.
        CGvsResLoader texts;
        if (!texts.Init())
            return _ReportFailure(result, kCouldNotLoadResources);
        _bstr_t user;
        if (!m_store || !MethodArguments::UserId(vbstrUserID, user))
            return _ReportFailure(result, nullptr);

        _variant_t ageGroup;
        if (!ReadUserSetting(m_store, user, User::kAgeGroup, ageGroup))
            return _ReportFailure(result, nullptr);
        // An unset group shows the no-age-group text. A stored value that is not a number becomes
        // group 0, which is outside 1 to 6, so the name is empty.
        const std::wstring groupName = V_VT(&ageGroup) == VT_EMPTY ? Text(texts, ResourceStrings::kNoAgeGroup)
                                                                   : _GetAgeGroupName(StoredNumber(ageGroup).value_or(0));
        // Each section is put before the next read. A later failure therefore leaves the earlier
        // lists on the result object next to successful=false.
        result.PutList(L"required", {_variant_t(RequiredSummary(texts, groupName).c_str())});

        _variant_t filters, blocked, allowed;
        if (!ReadUserSetting(m_store, user, User::kSearchEngineFilter, filters) ||
            !ReadUserSetting(m_store, user, User::kBlockedWebsites, blocked) ||
            !ReadUserSetting(m_store, user, User::kAllowedWebsites, allowed))
            return _ReportFailure(result, nullptr);
        const size_t allowedCount = GvsSettings::SplitList(GvsSettings::StoredText(allowed)).size();
        const size_t blockedCount = GvsSettings::SplitList(GvsSettings::StoredText(blocked)).size();
        result.PutList(L"optional", {_variant_t(SearchFilterSummary(texts, GvsSettings::StoredFlag(filters)).c_str()),
                                     _variant_t(WebsitesSummary(texts, allowedCount, blockedCount).c_str())});

        _variant_t calendar;
        if (!ReadUserSetting(m_store, user, User::kCalendar, calendar))
            return _ReportFailure(result, nullptr);
        result.PutList(L"scheduler", {_variant_t(ScheduleSummary(texts, GvsSettings::StoredText(calendar)).c_str())});
        return _ReportSuccess(result);
    });
}

STDMETHODIMP CBvParentalControls::GetAgeGroups(VARIANT vbstrUserID, VARIANT vtDisp, LONG* plResult)
{
    return RunReportingMethod(vtDisp, plResult, [&](const CResultObject& result, LONG&) {
        std::vector<_variant_t> names, selected, ids;
        // The three lists are built for every group before the user is checked. Each
        // _GetAgeGroupName call makes its own loader, so the resource files are loaded once per
        // group.
        for (long group = GvsSettings::kFirstAgeGroup; group <= GvsSettings::kLastAgeGroup; ++group) {
            names.emplace_back(_GetAgeGroupName(group).c_str());
            // The SHORT values 0 and -1 are the same numbers as VARIANT_FALSE and VARIANT_TRUE.
            selected.emplace_back(SHORT{0});
            ids.emplace_back(group);
        }
        _bstr_t user;
        if (!m_store || !MethodArguments::UserId(vbstrUserID, user))
            return _ReportFailure(result, nullptr);
        _variant_t stored;
        if (!ReadUserSetting(m_store, user, User::kAgeGroup, stored))
            return _ReportFailure(result, nullptr);
        // A stored group that is unset, not a number, or out of range matches no id, so no group
        // is marked selected.
        if (const std::optional<long> current = StoredNumber(stored)) {
            for (size_t i = 0; i < ids.size(); ++i)
                if (V_I4(&ids[i]) == *current)
                    selected[i] = _variant_t(SHORT{-1});
        }
        result.PutList(L"group", names);
        result.PutList(L"selected", selected);
        result.PutList(L"agegroupID", ids);
        return _ReportSuccess(result);
    });
}

STDMETHODIMP CBvParentalControls::GetSettingForAgeGroup(VARIANT vbstrUserID, VARIANT vlAgegroupID, VARIANT vtDisp,
                                                        LONG* plResult)
{
    return RunReportingMethod(vtDisp, plResult, [&](const CResultObject& result, LONG&) {
        CGvsResLoader texts;
        if (!texts.Init())
            return _ReportFailure(result, kCouldNotLoadResources);
        _bstr_t user;
        long requested = 0;
        _variant_t userGroup;
        // The user's stored group is read here because ReadCategoryList needs it to decide whether
        // the custom group's list belongs to this user.
        if (!m_store || !MethodArguments::UserId(vbstrUserID, user) ||
            !MethodArguments::AgeGroup(vlAgegroupID, requested) ||
            !ReadUserSetting(m_store, user, User::kAgeGroup, userGroup))
            return _ReportFailure(result, nullptr);

        std::vector<std::wstring> listed;
        bool listsAllowed = false;
        _variant_t answer;
        std::vector<CCategoryCatalogue::Row> catalogue;
        // A failure in the list read, the catalogue fetch or the catalogue parse reports failure
        // with the default message.
        if (!ReadCategoryList(m_store, user, requested, userGroup, listed, listsAllowed) ||
            FAILED(m_store->GetCategoryCatalogue(&answer)) || !CCategoryCatalogue::Read(answer, catalogue))
            return _ReportFailure(result, nullptr);

        CCategorySides sides(std::move(listed), listsAllowed);
        for (const CCategoryCatalogue::Row& row : catalogue)
            sides.Add(row.nameId ? Text(texts, *row.nameId) : std::wstring(), row.id);
        CCategorySides::Side allowed, blocked;
        sides.Finish(Text(texts, ResourceStrings::kAllOtherCategories), allowed, blocked);
        result.PutList(L"allowedcategoryname", allowed.names);
        result.PutList(L"allowedcategoryID", allowed.ids);
        result.PutList(L"blockedcategoryname", blocked.names);
        result.PutList(L"blockedcategoryID", blocked.ids);
        return _ReportSuccess(result);
    });
}

STDMETHODIMP CBvParentalControls::SetAgeGroup(VARIANT vbstrUserID, VARIANT vlAgegroupID, VARIANT vAllowedCat,
                                              VARIANT vBlockedCat, VARIANT vtDisp, LONG* plResult)
{
    return RunReportingMethod(vtDisp, plResult, [&](const CResultObject& result, LONG& status) {
        // Every argument is checked before anything is written.
        _bstr_t user;
        long ageGroup = 0;
        std::vector<std::wstring> allowed, blocked;
        if (!m_store || !MethodArguments::UserId(vbstrUserID, user) ||
            !MethodArguments::AgeGroup(vlAgegroupID, ageGroup) || !MethodArguments::CategoryIds(vAllowedCat, allowed) ||
            !MethodArguments::CategoryIds(vBlockedCat, blocked))
            return _ReportFailure(result, nullptr);
        _variant_t stored;
        if (!ReadUserSetting(m_store, user, User::kAgeGroup, stored))
            return _ReportFailure(result, nullptr);
        // A user counts as new when no group was ever stored or the stored group is the no-group
        // value. Only new users get the group's defaults below, so changing an existing user's
        // group keeps their other settings.
        const bool isNewUser = V_VT(&stored) == VT_EMPTY || StoredNumber(stored) == GvsSettings::kNoAgeGroup;

        // _PrepareUser must run before any write. If it fails, the method stops before the group
        // is stored.
        if (FAILED(_PrepareUser(user, &status)))
            return _ReportFailure(result, nullptr);
        VLOG(1, kLogFile, L"CBvParentalControls::SetAgeGroup",
             L"CBvParentalControls::SetAgeGroup Set user \"%ls\" age group to %d", static_cast<const wchar_t*>(user),
             static_cast<int>(ageGroup));
        // Always a VT_I4, whatever form the caller's number came in: every reader expects one.
        HRESULT hr = m_store->SetUserSetting(user, User::kAgeGroup.id, _variant_t(ageGroup), &status);
        // CallFailed checks both the HRESULT and status. status is the caller's plResult slot, so
        // the store's status is also what the caller gets back.
        if (StoreStatus::CallFailed(hr, status))
            return _ReportFailure(result, nullptr);
        // The HRESULT of the copy is ignored. If it fails part-way, the earlier defaults stay
        // written and the method goes on.
        if (isNewUser)
            _SetDefaultValues(ageGroup, user, &status);  // a user without them keeps the store's own

        // The pseudo-category among the blocked ones means "block all others": the allowed
        // categories are the list then. It is never stored itself.
        const bool listsAllowed =
            std::find(blocked.begin(), blocked.end(), GvsSettings::kAllOtherCategories) != blocked.end();
        // For example, blocked {A, kAllOtherCategories} with allowed {B, C} stores B and C in
        // allowed-list mode. Blocked {A} alone stores A in blocked-list mode, and the allowed list
        // is dropped.
        const std::wstring list = GvsSettings::JoinList(listsAllowed ? allowed : blocked);
        const long mode = listsAllowed ? GvsSettings::kListsAllowedCategories : GvsSettings::kListsBlockedCategories;
        hr = m_store->SetUserSetting(user, User::kCategories.id, _variant_t(list.c_str()), &status);
        if (StoreStatus::CallFailed(hr, status))
            return _ReportFailure(result, nullptr);
        hr = m_store->SetUserSetting(user, User::kCategoryListMode.id, _variant_t(mode), &status);
        if (StoreStatus::CallFailed(hr, status))
            return _ReportFailure(result, nullptr);

        const auto name = m_ageGroupNames.find(ageGroup);
        // A group id that is not in m_ageGroupNames sends an empty name.
        SendRequiredSettingsEvent(name != m_ageGroupNames.end() ? name->second : std::wstring());
        return _ReportSuccess(result);
    });
}

HRESULT CBvParentalControls::_SetDefaultValues(long ageGroup, BSTR user, long* status)
{
    constexpr wchar_t kFunction[] = L"CBvParentalControls::_SetDefaultValues";
    // Without a store nothing is copied, and E_UNEXPECTED is returned.
    if (!m_store)
        return E_UNEXPECTED;
    VLOG(1, kLogFile, kFunction, L"CBvParentalControls::SetDefaultValues Load the default settings for age group %d",
         static_cast<int>(ageGroup));
    for (const DefaultCopy& copy : kDefaultCopies) {
        _variant_t value, readStatus;
        HRESULT hr = m_store->GetAgeGroupSetting(ageGroup, _variant_t(copy.from.id), &readStatus, &value);
        // A failed read ends the copy with its HRESULT, and the settings copied before it stay
        // written.
        if (FAILED(hr))
            return hr;
        // A default the group never had is skipped, so the user's own value for that setting is
        // left untouched.
        if (V_VT(&value) == VT_EMPTY)
            continue;
        // The number is used only for the log line, except for the search filter below. A value
        // that is not a number logs as 0.
        const long number = StoredNumber(value).value_or(0);
        VLOG(1, kLogFile, kFunction, copy.log, static_cast<int>(number));
        // The user's search filter is stored as a boolean. A default equal to
        // kSearchEngineFilterOn becomes true and any other number becomes false. The other
        // settings are copied in their stored form.
        if (copy.to.id == User::kSearchEngineFilter.id)
            value = _variant_t(number == AgeGroupDefault::kSearchEngineFilterOn);
        // Only the HRESULT stops the loop. Each write overwrites the store status in status, so
        // the caller sees the last write's status.
        hr = m_store->SetUserSetting(user, copy.to.id, value, status);
        if (FAILED(hr))
            return hr;
    }
    return S_OK;
}
