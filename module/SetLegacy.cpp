/*
 * Writes a user's control record and the administrator password into the configuration store as
 * numbered settings. Each operation gets its store from _GetGVSConfigInstance, most of them
 * through WithUserStore, which hands a lambda the store and the record's user as a BSTR; the
 * lambda makes the store calls in a fixed order and returns at the first failing HRESULT. saveUser
 * runs before the writes that need the user present and protected. Only SetAgeGroup pulls in an
 * age group's defaults through SetDefaultValues and turns the record's category choice into
 * identifiers through GetCategoryIds; SetAllData and UpdateAllData chain the section writers.
 */
#include "SetLegacy.h"

#include <iterator>

#include "Logging.h"

namespace Halden {

namespace {

constexpr wchar_t kLogFile[] = L"SetLegacy";

// The answer to a password record that is not valid, or whose current password is refused.
constexpr HRESULT kRefused = static_cast<HRESULT>(0x80000002);

// Numbered settings of a user, of the administrator and of an age group's defaults.
enum : long {
    // User numbers go only to the user setting calls and default numbers only to
    // GetAgeGroupSetting, so 210 in both groups names two different settings.
    kUserAgeGroup = 203,
    kUserCalendar = 210,
    kUserSafeSearch = 310,
    kUserCategories = 311,
    kUserCategoryListMode = 312,
    kUserBlockedSites = 313,
    kUserAllowedSites = 314,
    // Administrator numbers go only to SetAdminSetting, wrapped in a VARIANT.
    kAdminPassword = 200,
    kAdminPasswordHint = 201,
    kDefaultSafeSearch = 210,
    kDefaultCalendar = 223,
    kDefaultBlockedSites = 240,
    kDefaultAllowedSites = 241,
};

// When the record gives names the name column is matched, when it gives identifiers the id column;
// the stored value is always the id.
struct Category {
    const wchar_t* name;
    const wchar_t* id;
};

// The content categories in the store's order.
constexpr Category kCategories[] = {
    {L"Adult", L"00000000000010000800400440000000"},
    {L"Anonymizers", L"0000000000000000000000000000000C"},
    {L"Chat or Instant Messaging", L"00000000000000000000000000100020"},
    {L"Dating", L"00000000008000000000000002000000"},
    {L"Drugs; Alcohol or Tobacco", L"00000000000000000001000000000102"},
    {L"File Sharing", L"00000000000000000000000800000000"},
    {L"Gambling", L"00000000000000008000000000002000"},
    {L"Games", L"00000000000000000000000000004000"},
    {L"Hate or Discrimination", L"00000000000000000000000000080000"},
    {L"Historical Revisionism", L"00000000002000000000000000000000"},
    {L"Kid Safe Websites", L"00000000200000000000000000000000"},
    {L"Malicious Sites", L"00000000000001140000800010010080"},
    {L"Multimedia or Streaming", L"00000000000008000000100000400000"},
    {L"Profanity", L"00000000000000000200000000000000"},
    {L"School Cheating", L"00000000000000000400000000000000"},
    {L"Shareware or Freeware", L"00000000000000000000200000000000"},
    {L"Shopping or Auctions", L"00000000000000000080000200000000"},
    {L"Social Networking", L"00000000040000000000000000000000"},
    {L"Weapeons or Violence", L"00000000000000021014000000000800"},
};

// The pseudo-category that stands for every category not in the table, by name and by
// identifier.
constexpr wchar_t kOtherCategoriesName[] = L"Miscellaneous";
constexpr wchar_t kOtherCategoriesId[] = L"11111111111111111111111111111111";

bool EqualsNoCase(const std::wstring& left, const wchar_t* right)
{
    // Ordinal with case ignored, not locale-aware: "adult" matches "Adult"; -1 lets the right side
    // run to its terminator.
    return ::CompareStringOrdinal(left.c_str(), static_cast<int>(left.size()), right, -1, TRUE) == CSTR_EQUAL;
}

// Space-separated with no leading or trailing space: {"a", "b"} gives "a b", and an empty list
// gives empty text.
std::wstring Join(const std::vector<std::wstring>& parts)
{
    std::wstring text;
    for (const std::wstring& part : parts) {
        if (!text.empty())
            text += L' ';
        text += part;
    }
    return text;
}

// Every text setting goes to the store as a BSTR inside a VARIANT.
_variant_t Text(const std::wstring& text)
{
    return _variant_t(_bstr_t(text.c_str()));
}

// 310 as the settings page writes it: 1 or 0, not VARIANT_TRUE.
_variant_t SafeSearchFlag(bool on)
{
    _variant_t flag;
    V_VT(&flag) = VT_BOOL;
    V_BOOL(&flag) = on ? 1 : 0;
    return flag;
}

// A number setting as a 32-bit value; 0 when it does not convert.
long NumberOf(const VARIANT& value)
{
    // A VT_BSTR of "1" gives 1, and one of "abc" gives 0, the same as a real zero.
    _variant_t number;
    if (FAILED(::VariantChangeType(&number, const_cast<VARIANT*>(&value), 0, VT_I4)))
        return 0;
    return V_I4(&number);
}

// Used only for log lines, so a value that is not text logs as empty.
const wchar_t* TextOf(const VARIANT& value)
{
    return V_VT(&value) == VT_BSTR && V_BSTR(&value) != nullptr ? V_BSTR(&value) : L"";
}

}  // namespace

// Any exception during creation becomes E_FAIL with a null store; otherwise hr is what
// CoCreateInstance gave, and the store is in-process only.
IGvsConfigPtr CSetLegacy::_GetGVSConfigInstance(HRESULT& hr)
{
    try {
        IGvsConfigPtr store;
        hr = ::CoCreateInstance(kClsidGvsConfig, nullptr, CLSCTX_INPROC_SERVER, __uuidof(IGvsConfig),
                                reinterpret_cast<void**>(&store));
        if (FAILED(hr)) {
            VLOG(4, kLogFile, L"Halden::CSetLegacy::_GetGVSConfigInstance",
                 L"CBvParentalControls::CBvParentalControls Error creating GvsConfig object  hr =0x%0x",
                 static_cast<unsigned>(hr));
            return nullptr;
        }
        return store;
    } catch (...) {
        hr = E_FAIL;
        VLOG(4, kLogFile, L"Halden::CSetLegacy::_GetGVSConfigInstance",
             L"CBvParentalControls::CBvParentalControls Exception creating GvsConfig object");
        return nullptr;
    }
}

template <typename Write>
HRESULT CSetLegacy::WithUserStore(const CGvsControlData& record, Write&& write)
{
    HRESULT hr = S_OK;
    const IGvsConfigPtr store = _GetGVSConfigInstance(hr);
    if (!store)
        return hr;
    // The _bstr_t lives until write returns, so the BSTR handed to it stays valid throughout.
    const _bstr_t user(record.user.c_str());
    return write(store.GetInterfacePtr(), static_cast<BSTR>(user));
}

HRESULT CSetLegacy::saveUser(BSTR user, long& status, IGvsConfig* store)
{
    // A status of 0 is taken to mean the store does not know the user; each store call rewrites
    // status, so the caller sees the last one's.
    HRESULT hr = store->IsUserKnown(user, &status);
    if (FAILED(hr))
        return hr;
    if (status == 0) {
        VLOG(1, kLogFile, L"Halden::CSetLegacy::saveUser", L"CBvParentalControls::PrepareUser Add a new user: %ls",
             user);
        hr = store->AddUser(user, &status);
        if (FAILED(hr))
            return hr;
    }
    short isProtected = 0;
    hr = store->IsUserProtected(user, &isProtected);
    // An already protected user, or a failed check, ends here with that check's HRESULT.
    if (FAILED(hr) || isProtected != 0)
        return hr;
    VLOG(1, kLogFile, L"Halden::CSetLegacy::saveUser", L"CBvParentalControls::PrepareUser Mark user %ls as PROTECTED",
         user);
    // -1 marks the user protected; UnprotectUser passes 0 to clear it.
    return store->SetUserProtected(user, -1, &status);
}

HRESULT CSetLegacy::SetAgeGroup(const CGvsControlData& record)
{
    return WithUserStore(record, [&](IGvsConfig* store, BSTR user) {
        _variant_t current;
        // Read before saveUser adds the user, so the first-group test sees the store as it stood
        // before this call.
        HRESULT hr = store->GetUserSetting(user, kUserAgeGroup, &current);
        if (FAILED(hr))
            return hr;
        // Empty or -1 means no group yet; a VT_I4 of 3 means one was set.
        const bool hadNoGroup = V_VT(&current) == VT_EMPTY || (V_VT(&current) == VT_I4 && V_I4(&current) == -1);

        long status = 0;
        hr = saveUser(user, status, store);
        if (FAILED(hr))
            return hr;
        const int group = record.getAgeGroup();
        VLOG(1, kLogFile, L"Halden::CSetLegacy::SetAgeGroup",
             L"CBvParentalControls::SetAgeGroup Set user \"%ls\" age group to %d", static_cast<const wchar_t*>(user),
             group);
        hr = store->SetUserSetting(user, kUserAgeGroup, _variant_t(static_cast<long>(group)), &status);
        if (FAILED(hr))
            return hr;
        // Only a user's first age group brings its defaults: later changes keep what was chosen.
        if (hadNoGroup)
            SetDefaultValues(group, user, status, store);

        std::vector<std::wstring> ids;
        // The identifiers are stored as one space-separated text, and the list mode tells which
        // way to read them.
        const bool listsOthers = GetCategoryIds(record, ids);
        hr = store->SetUserSetting(user, kUserCategories, Text(Join(ids)), &status);
        if (FAILED(hr))
            return hr;
        // 1 when the stored identifiers are the categories the record did not name, 0 when they
        // are the named ones.
        return store->SetUserSetting(user, kUserCategoryListMode, _variant_t(listsOthers ? 1L : 0L), &status);
    });
}

HRESULT CSetLegacy::SetDefaultValues(int ageGroup, BSTR user, long& status, IGvsConfig* store)
{
    constexpr wchar_t kFunction[] = L"Halden::CSetLegacy::SetDefaultValues";
    VLOG(1, kLogFile, kFunction, L"CBvParentalControls::SetDefaultValues Load the default settings for age group %d",
         ageGroup);
    // The setting number travels as a VARIANT, and the read's own status word is dropped.
    auto readDefault = [&](long id, _variant_t& value) {
        _variant_t readStatus;
        return store->GetAgeGroupSetting(ageGroup, _variant_t(id), &readStatus, &value);
    };

    _variant_t safeSearch;
    HRESULT hr = readDefault(kDefaultSafeSearch, safeSearch);
    if (FAILED(hr))
        return hr;
    // An empty default leaves the user's setting as it was.
    if (V_VT(&safeSearch) != VT_EMPTY) {
        const long value = NumberOf(safeSearch);
        VLOG(1, kLogFile, kFunction, L"CBvParentalControls::SetDefaultValues Set the Safe Search value to %d",
             static_cast<int>(value));
        _variant_t flag;
        V_VT(&flag) = VT_BOOL;
        // Only a default of exactly 1 turns the filter on; 0, 2 or a value that does not convert
        // turn it off.
        V_BOOL(&flag) = value == 1 ? VARIANT_TRUE : VARIANT_FALSE;
        hr = store->SetUserSetting(user, kUserSafeSearch, flag, &status);
        if (FAILED(hr))
            return hr;
    }

    struct Copy {
        long from;
        long to;
        const wchar_t* line;
    };
    // Copied in this order; a failure stops the rest, and copies already made stay written.
    const Copy copies[] = {
        {kDefaultBlockedSites, kUserBlockedSites, L"CBvParentalControls::SetDefaultValues Set the Blocked Sites value to %ls"},
        {kDefaultAllowedSites, kUserAllowedSites, L"CBvParentalControls::SetDefaultValues Set the Allowed Sites value to %ls"},
        {kDefaultCalendar, kUserCalendar, L"CBvParentalControls::SetDefaultValues Set the Calendar value to %ls"},
    };
    for (const Copy& copy : copies) {
        _variant_t value;
        hr = readDefault(copy.from, value);
        if (FAILED(hr))
            return hr;
        if (V_VT(&value) == VT_EMPTY)
            continue;
        VLOG(1, kLogFile, kFunction, copy.line, TextOf(value));
        hr = store->SetUserSetting(user, copy.to, value, &status);
        if (FAILED(hr))
            return hr;
    }
    return S_OK;
}

// With names {"games", "Miscellaneous", "Adult"} the marker is found, Adult and Games match, and
// the other 17 table ids come back with true; without the marker only the two matched ids come
// back, with false. Entries that match no table row are dropped.
bool CSetLegacy::GetCategoryIds(const CGvsControlData& record, std::vector<std::wstring>& ids)
{
    // Identifiers win over names; the pseudo-category is a marker, not an entry.
    const bool byId = !record.blockedIds.empty();
    // When any identifier is given, the names are not looked at.
    const std::vector<std::wstring>& given = byId ? record.blockedIds : record.blocked;
    const wchar_t* marker = byId ? kOtherCategoriesId : kOtherCategoriesName;
    std::vector<std::wstring> kept;
    bool othersNamed = false;
    for (const std::wstring& entry : given) {
        if (EqualsNoCase(entry, marker))
            othersNamed = true;
        else
            kept.push_back(entry);
    }

    std::vector<std::wstring> named, unnamed;
    for (const Category& category : kCategories) {
        const wchar_t* column = byId ? category.id : category.name;
        auto found = kept.begin();
        while (found != kept.end() && !EqualsNoCase(*found, column))
            ++found;
        if (found != kept.end()) {
            named.emplace_back(category.id);
            kept.erase(found);  // a second copy of the entry finds nothing left to match
        } else {
            unnamed.emplace_back(category.id);
        }
    }
    // Either way the ids follow the table's order, not the record's.
    ids = othersNamed ? std::move(unnamed) : std::move(named);
    return othersNamed;
}

HRESULT CSetLegacy::SetCalendar(const CGvsControlData& record)
{
    return WithUserStore(record, [&](IGvsConfig* store, BSTR user) {
        // The store keeps ten-minute steps: each half hour of the grid is six of them.
        std::wstring calendar;
        // The reserve only sizes the buffer; the rows and kSlotsPerDay decide the length.
        calendar.reserve(CGvsControlData::kRawTimeLength * 6);
        // A row starting "01" adds "000000111111"; any character other than '0', such as '2',
        // counts as on.
        for (const std::wstring& row : record.getSchedule()) {
            for (size_t slot = 0; slot < CGvsControlData::kSlotsPerDay; ++slot)
                calendar += row.at(slot) == L'0' ? L"000000" : L"111111";
        }
        long status = 0;
        return store->SetUserSetting(user, kUserCalendar, Text(calendar), &status);
    });
}

HRESULT CSetLegacy::SetOptionalSettings(const CGvsControlData& record)
{
    return WithUserStore(record, [&](IGvsConfig* store, BSTR user) {
        long status = 0;
        // The user is added and protected before any setting is written for it.
        HRESULT hr = saveUser(user, status, store);
        if (FAILED(hr))
            return hr;
        hr = store->SetUserSetting(user, kUserSafeSearch, SafeSearchFlag(record.blockPotential), &status);
        if (FAILED(hr))
            return hr;

        std::vector<std::wstring> blocked, allowed;
        // Sites keep the record's order within each side; a side with no sites is written as empty
        // text.
        for (const OptionalSite& site : record.sites)
            (site.allowed ? allowed : blocked).push_back(site.website);
        hr = store->SetUserSetting(user, kUserBlockedSites, Text(Join(blocked)), &status);
        if (FAILED(hr))
            return hr;
        return store->SetUserSetting(user, kUserAllowedSites, Text(Join(allowed)), &status);
    });
}

HRESULT CSetLegacy::UnprotectUser(const CGvsControlData& record)
{
    // Only the protection mark is cleared; the user is not added, and its other settings stay.
    return WithUserStore(record, [](IGvsConfig* store, BSTR user) {
        long status = 0;
        return store->SetUserProtected(user, 0, &status);
    });
}

HRESULT CSetLegacy::SetPassword(const CGvsPasswordData& record, BYTE mode)
{
    HRESULT hr = S_OK;
    // The store is made before the record is checked, so a failed creation is answered ahead of
    // kRefused.
    const IGvsConfigPtr store = _GetGVSConfigInstance(hr);
    if (!store)
        return hr;
    if (!record.valid)
        return kRefused;
    // Only a change checks the current password; an accepted value of 0 refuses it.
    if (mode == kChangePassword) {
        short accepted = 0;
        hr = store->AuthenticateAdministrator(record.getOldPasswordBstr(), &accepted);
        if (FAILED(hr))
            return hr;
        if (accepted == 0)
            return kRefused;
    }
    long status = 0;
    hr = store->SetAdminSetting(_variant_t(static_cast<long>(kAdminPassword)), _variant_t(record.getPasswordBstr()),
                                &status);
    // The hint is written only after the password was; if the hint fails, the new password stays.
    if (SUCCEEDED(hr))
        hr = store->SetAdminSetting(_variant_t(static_cast<long>(kAdminPasswordHint)), _variant_t(record.getHintBstr()),
                                    &status);
    if (FAILED(hr))
        VLOG(4, kLogFile, L"Halden::CSetLegacy::SetPassword",
             L"Failed to save the administrator password in GvsConfig: hr 0x%08X", static_cast<unsigned>(hr));
    return hr;
}

HRESULT CSetLegacy::SetAllData(const CGvsControlData& record)
{
    // Static members are plain function pointers; the order is age group, calendar, then optional
    // settings, and the first failure ends the loop.
    for (auto step : {&CSetLegacy::SetAgeGroup, &CSetLegacy::SetCalendar, &CSetLegacy::SetOptionalSettings}) {
        const HRESULT hr = step(record);
        if (FAILED(hr)) {
            VLOG(4, kLogFile, L"Halden::CSetLegacy::SetAllData",
                 L"Failed to Save GvsConfig object GVS Control Data for UserID %ls", record.user.c_str());
            return hr;
        }
    }
    return S_OK;
}

HRESULT CSetLegacy::UpdateAllData(const CGvsControlData& record)
{
    // Unlike SetAllData, the order here is age group, optional settings, then calendar.
    struct Step {
        bool flagged;
        HRESULT (*write)(const CGvsControlData&);
        const wchar_t* failure;
    };
    const Step steps[] = {
        {record.requiredChanged, &CSetLegacy::SetAgeGroup, L"Failed to Update Age Info for UserID %ls"},
        {record.optionalChanged, &CSetLegacy::SetOptionalSettings,
         L"Failed to Update Optional Settings Info for UserID %ls"},
        {record.calendarChanged, &CSetLegacy::SetCalendar, L"Failed to Update Calendar Settings for UserID %ls"},
    };
    // With no flag set nothing is written, and S_OK comes back.
    HRESULT hr = S_OK;
    for (const Step& step : steps) {
        if (!step.flagged)
            continue;
        hr = step.write(record);
        if (FAILED(hr)) {
            VLOG(4, kLogFile, L"Halden::CSetLegacy::UpdateAllData", step.failure, record.user.c_str());
            return hr;
        }
    }
    return hr;
}

}  // namespace Halden
