/*
 * Seeds the store's fixed data into the registry: five age groups, the category catalogue and a
 * short Windows user list. It also reads the catalogue and user rows back as Cells. Write holds
 * the component's named mutex, deletes the three seeded subtrees and rewrites them from the
 * constant tables, stopping at the first failure. CatalogueRows and WindowsUserRows read the
 * REG_MULTI_SZ values back in numeric name order. WindowsUserRows falls back to the machine's real
 * accounts when its seeded key is absent.
 */
#include "StoreSeeds.h"

#include <lm.h>

#include <algorithm>
#include <exception>

#include "ConfigStore.h"
#include "StoreLayout.h"
#include "common/NamedMutexLock.h"
#include "common/Registry.h"
#include "common/Unique.h"
#include "common/VariantCodec.h"

namespace GvsStandIn {

using namespace Standins;

namespace {

struct Category {
    const wchar_t* name;
    const wchar_t* id;
};

// The content categories in the order every caller lists them; row n has the display
// string id 21000 + n.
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
// String ids follow table order: index 0 gets 21001 and index 18 gets 21019, so reordering
// kCategories renumbers them.
constexpr long kFirstCategoryString = 21001;

// The admin flag is written as the third cell of the stored row, "1" or "0".
struct WindowsUser {
    const wchar_t* name;
    const wchar_t* id;
    bool admin;
};

// Short ids without backslashes: they also name storages of the activity database.
constexpr WindowsUser kWindowsUsers[] = {
    {L"alice", L"1001", true},
    {L"bob", L"1002", false},
    {L"carol", L"1003", false},
};

enum class Calendar { Nights, All };

// Holds one row of defaults per age group. Each field is written under the setting id in its
// comment, and a null site list leaves that value unwritten rather than empty.
struct AgeGroupDefaults {
    long group;
    long searchFiltering;                     // 210
    Calendar calendar;                        // 223
    std::initializer_list<int> categoryRows;  // 233, 1-based rows of kCategories
    long listMode;                            // 234
    const wchar_t* blockedSites;              // 240, null = absent
    const wchar_t* allowedSites;              // 241, null = absent
};

// Groups 1 and 2 list only catalogue row 11 with list mode 1. Groups 3 to 5 list successively
// fewer rows (9, 6, 2), and only group 5 writes 0 for setting 210.
const AgeGroupDefaults kAgeGroups[] = {
    {1, 1, Calendar::Nights, {11}, 1, L"blocked.example", L"kids.example"},
    {2, 1, Calendar::Nights, {11}, 1, nullptr, L"kids.example"},
    {3, 1, Calendar::Nights, {1, 2, 4, 5, 7, 9, 12, 14, 19}, 0, nullptr, nullptr},
    {4, 1, Calendar::All, {1, 5, 7, 9, 12, 19}, 0, nullptr, nullptr},
    {5, 0, Calendar::All, {1, 12}, 0, nullptr, nullptr},
};

// 7 days x 48 half-hours x 6 characters; "nights" blocks half-hours 0-13 and 42-47.
std::wstring CalendarText(Calendar calendar)
{
    // The result is 7 × 48 × 6 = 2016 characters. "nights" blocks 20 of each day's 48 half-hours.
    std::wstring text;
    for (int day = 0; day < 7; ++day)
        for (int halfHour = 0; halfHour < 48; ++halfHour) {
            const bool blocked = calendar == Calendar::Nights && (halfHour <= 13 || halfHour >= 42);
            text += blocked ? L"000000" : L"111111";
        }
    return text;
}

// Joins the ids of the given 1-based rows with single spaces, so {1, 2} gives the first two ids
// separated by one space. Each row must lie in 1..19.
std::wstring CategoryList(std::initializer_list<int> rows)
{
    std::wstring text;
    for (const int row : rows)
        text += (text.empty() ? L"" : L" ") + std::wstring(kCategories[row - 1].id);
    return text;
}

// Owns a VARIANT for the length of one WriteSetting call. Each temporary lives until the end of
// its full expression, so the reference from get() stays valid while the value is written.
class VariantValue {
public:
    explicit VariantValue(long number)
    {
        VariantInit(&m_value);
        V_VT(&m_value) = VT_I4;
        V_I4(&m_value) = number;
    }
    explicit VariantValue(const std::wstring& text)
    {
        VariantInit(&m_value);
        V_VT(&m_value) = VT_BSTR;
        V_BSTR(&m_value) = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    }
    ~VariantValue() { VariantClear(&m_value); }
    VariantValue(const VariantValue&) = delete;
    VariantValue& operator=(const VariantValue&) = delete;
    const VARIANT& get() const { return m_value; }

private:
    VARIANT m_value;
};

HRESULT WriteAgeGroup(const AgeGroupDefaults& defaults)
{
    // Values are written in the order 210, 223, 233, 234, then the optional 240 and 241, stopping
    // at the first failure. Group 1 gets all six values, group 2 five, and groups 3-5 four.
    const std::wstring key = ConfigStore::AgeGroupKey(defaults.group);
    HRESULT hr = ConfigStore::WriteSetting(key, 210, VariantValue(defaults.searchFiltering).get());
    if (SUCCEEDED(hr))
        hr = ConfigStore::WriteSetting(key, 223, VariantValue(CalendarText(defaults.calendar)).get());
    if (SUCCEEDED(hr))
        hr = ConfigStore::WriteSetting(key, 233, VariantValue(CategoryList(defaults.categoryRows)).get());
    if (SUCCEEDED(hr))
        hr = ConfigStore::WriteSetting(key, 234, VariantValue(defaults.listMode).get());
    if (SUCCEEDED(hr) && defaults.blockedSites != nullptr)
        hr = ConfigStore::WriteSetting(key, 240, VariantValue(std::wstring(defaults.blockedSites)).get());
    if (SUCCEEDED(hr) && defaults.allowedSites != nullptr)
        hr = ConfigStore::WriteSetting(key, 241, VariantValue(std::wstring(defaults.allowedSites)).get());
    return hr;
}

// Builds the component path of a Store subkey, such as Store\Catalogue.
std::wstring StorePath(const wchar_t* sub)
{
    return Registry::ComponentPath(kComponent, std::wstring(Layout::kStore) + L"\\" + sub);
}

wchar_t Digit(int value)
{
    return static_cast<wchar_t>(L'0' + value);
}

HRESULT WriteCatalogue()
{
    UniqueRegKey key;
    LSTATUS status = Registry::Create(StorePath(Layout::kCatalogue), key);
    for (size_t i = 0; status == ERROR_SUCCESS && i < ARRAYSIZE(kCategories); ++i) {
        const int row = static_cast<int>(i) + 1;
        // Names are two zero-padded digits, so row 7 is "07" and row 19 is "19". Digit handles
        // only 0-9, which holds for up to 99 rows.
        const wchar_t name[] = {Digit(row / 10), Digit(row % 10), L'\0'};
        // Each value holds the category id and its display string id. The category name itself is
        // not stored.
        status = Registry::SetMultiText(key.get(), name,
                                        {kCategories[i].id, std::to_wstring(kFirstCategoryString + static_cast<long>(i))});
    }
    return HRESULT_FROM_WIN32(status);
}

HRESULT WriteWindowsUsers()
{
    UniqueRegKey key;
    LSTATUS status = Registry::Create(StorePath(Layout::kWindowsUsers), key);
    for (size_t i = 0; status == ERROR_SUCCESS && i < ARRAYSIZE(kWindowsUsers); ++i) {
        const WindowsUser& user = kWindowsUsers[i];
        // Users are named "1", "2", "3" without padding; RowNameLess sorts them numerically when
        // they are read back.
        status = Registry::SetMultiText(key.get(), std::to_wstring(i + 1).c_str(),
                                        {user.name, user.id, user.admin ? L"1" : L"0"});
    }
    return HRESULT_FROM_WIN32(status);
}

HRESULT WriteAll()
{
    // Deleting the seeded subtrees first means a group, row or user dropped from the tables does
    // not survive a rewrite. Other store keys, such as Users and Admin, are untouched.
    for (const wchar_t* sub : {Layout::kAgeGroups, Layout::kCatalogue, Layout::kWindowsUsers}) {
        const LSTATUS status = Registry::DeleteTree(StorePath(sub));
        if (status != ERROR_SUCCESS)
            return HRESULT_FROM_WIN32(status);
    }
    for (const AgeGroupDefaults& defaults : kAgeGroups) {
        const HRESULT hr = WriteAgeGroup(defaults);
        if (FAILED(hr))
            return hr;
    }
    const HRESULT hr = WriteCatalogue();
    return FAILED(hr) ? hr : WriteWindowsUsers();
}

// Numbered value names in numeric order (then any others by name).
bool RowNameLess(const std::wstring& a, const std::wstring& b)
{
    const auto na = Registry::ParseNumber(a), nb = Registry::ParseNumber(b);
    if (na && nb)
        return *na < *nb;
    if (na || nb)
        return na.has_value();
    return a < b;
}

// The REG_MULTI_SZ rows of a key; `found` is false when the key does not exist.
HRESULT ReadTextRows(const wchar_t* sub, std::vector<std::vector<std::wstring>>& rows, bool& found)
{
    // A missing key is a success with no rows and `found` false. Values that fail to read or are
    // not REG_MULTI_SZ are skipped.
    rows.clear();
    UniqueRegKey key;
    const LSTATUS status = Registry::Open(StorePath(sub), KEY_READ, key);
    found = status == ERROR_SUCCESS;
    if (status == ERROR_FILE_NOT_FOUND)
        return S_OK;
    if (status != ERROR_SUCCESS)
        return HRESULT_FROM_WIN32(status);
    std::vector<std::wstring> names = Registry::ValueNames(key.get());
    std::sort(names.begin(), names.end(), RowNameLess);
    for (const std::wstring& name : names) {
        Registry::RawValue raw;
        if (Registry::Query(key.get(), name.c_str(), raw) == ERROR_SUCCESS && raw.type == REG_MULTI_SZ)
            rows.push_back(Registry::AsMultiText(raw));
    }
    return S_OK;
}

// Missing trailing cells read as empty text, so a short stored row still yields a full Cell row.
std::wstring Cut(const std::vector<std::wstring>& cells, size_t index)
{
    return index < cells.size() ? cells[index] : std::wstring();
}

class NetBuffer {
public:
    ~NetBuffer()
    {
        if (m_buffer != nullptr)
            NetApiBufferFree(m_buffer);
    }
    LPBYTE* put() { return &m_buffer; }
    LPBYTE get() const { return m_buffer; }

private:
    LPBYTE m_buffer = nullptr;
};

// Returns the last sub-authority of the account's SID, so a SID ending in 1001 gives 1001. Returns
// 0 when the lookup fails or the SID has no sub-authorities.
long AccountRid(const wchar_t* name)
{
    BYTE sid[SECURITY_MAX_SID_SIZE];
    DWORD sidSize = sizeof(sid);
    wchar_t domain[256];
    DWORD domainSize = ARRAYSIZE(domain);
    SID_NAME_USE use{};
    if (!LookupAccountNameW(nullptr, name, sid, &sidSize, domain, &domainSize, &use))
        return 0;
    const UCHAR count = *GetSidSubAuthorityCount(sid);
    return count == 0 ? 0 : static_cast<long>(*GetSidSubAuthority(sid, count - 1));
}

// Level 1 information carries the privilege level. Any failure counts as not an administrator.
bool IsAdministrator(const wchar_t* name)
{
    NetBuffer info;
    if (NetUserGetInfo(nullptr, name, 1, info.put()) != NERR_Success || info.get() == nullptr)
        return false;
    return reinterpret_cast<const USER_INFO_1*>(info.get())->usri1_priv == USER_PRIV_ADMIN;
}

// Appends one row per account returned by this single NetUserEnum call: name, the number from
// AccountRid as text, and the admin flag. ERROR_MORE_DATA is accepted and only the entries already
// read are used. `rows` is not cleared first.
HRESULT SystemUserRows(std::vector<Row>& rows)
{
    NetBuffer buffer;
    DWORD read = 0, total = 0;
    const NET_API_STATUS status =
        NetUserEnum(nullptr, 0, FILTER_NORMAL_ACCOUNT, buffer.put(), MAX_PREFERRED_LENGTH, &read, &total, nullptr);
    if (status != NERR_Success && status != ERROR_MORE_DATA)
        return HRESULT_FROM_WIN32(status);
    const auto* users = reinterpret_cast<const USER_INFO_0*>(buffer.get());
    for (DWORD i = 0; users != nullptr && i < read; ++i) {
        const wchar_t* name = users[i].usri0_name;
        rows.push_back({Cell::Text(name), Cell::Text(std::to_wstring(AccountRid(name))),
                        Cell::Boolean(IsAdministrator(name))});
    }
    return S_OK;
}

}  // namespace

HRESULT StoreSeeds::Write()
{
    try {
        // The component's named mutex serialises this rewrite with other holders of the same name.
        // Any std::exception, including one from taking the lock, becomes E_FAIL.
        NamedMutexLock lock(ComponentMutexName(kComponent));
        return WriteAll();
    } catch (const std::exception&) {
        return E_FAIL;
    }
}

HRESULT StoreSeeds::CatalogueRows(std::vector<Row>& rows)
{
    std::vector<std::vector<std::wstring>> stored;
    bool found = false;
    // ReadTextRows clears `stored` first, so on failure nothing is appended and its error is
    // returned. A missing key gives no rows and S_OK.
    const HRESULT hr = ReadTextRows(Layout::kCatalogue, stored, found);
    for (const auto& cells : stored)
        rows.push_back({Cell::Text(Cut(cells, 0)),
                        Cell::Integer(static_cast<long>(Registry::ParseNumber(Cut(cells, 1)).value_or(0)))});
    return hr;
}

HRESULT StoreSeeds::WindowsUserRows(std::vector<Row>& rows)
{
    std::vector<std::vector<std::wstring>> stored;
    bool found = false;
    const HRESULT hr = ReadTextRows(Layout::kWindowsUsers, stored, found);
    if (FAILED(hr))
        return hr;
    // Only a missing key switches to the live accounts; an existing but empty key returns no rows.
    if (!found)
        return SystemUserRows(rows);
    for (const auto& cells : stored)
        rows.push_back({Cell::Text(Cut(cells, 0)), Cell::Text(Cut(cells, 1)),
                        Cell::Boolean(Registry::ParseNumber(Cut(cells, 2)).value_or(0) != 0)});
    return S_OK;
}

}  // namespace GvsStandIn
