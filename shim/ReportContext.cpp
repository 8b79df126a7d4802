/*
 * Builds each part of a security report by asking the activity-database query engine, then turns
 * the reply into locale-formatted texts and variant arrays. Every query goes through Ask. Ask
 * makes the engine from the data folder's gvclogdb.dat on first use, reports a missing file as
 * nothing recorded, and sets a flag that stays on once the database is found busy or unusable.
 * Several getters return false only for an unreadable database and show empty or zero output when
 * nothing is recorded. Dates are shifted by _AddDays and shown by _FormatDate, and blocked sites
 * are merged by shared prefix in _GetTopSiteGroups.
 */
#include "ReportContext.h"

#include <shlwapi.h>

#include <algorithm>
#include <string>
#include <utility>

#include "GvsFolders.h"
#include "GvsResLoader.h"
#include "ProductSettings.h"
#include "ResourceFormat.h"
#include "ResourceStringIds.h"
#include "VariantArray.h"

namespace {

constexpr wchar_t kDatabaseFile[] = L"gvclogdb.dat";
constexpr DWORD kApplicationInitFailure = 575;  // ERROR_APP_INIT_FAILURE, which MinGW does not define
// Hundred-nanosecond FILETIME units in one day: 86,400 seconds times 10,000,000.
constexpr ULONGLONG kFileTimeUnitsPerDay = 864000000000ULL;

// One of the locale's formatting calls, asked first for the length it needs.
template <typename Format>
std::wstring Formatted(Format&& format)
{
    // The first call measures and counts the terminator. A needed length of 9 gives a 9-character
    // buffer, and a written count of 9 leaves 8 characters after the resize.
    const int needed = format(nullptr, 0);
    if (needed <= 0)
        return std::wstring();
    std::wstring text(static_cast<size_t>(needed), L'\0');
    const int written = format(text.data(), needed);
    if (written <= 0)
        return std::wstring();
    text.resize(static_cast<size_t>(written - 1));  // without the terminator
    return text;
}

std::wstring DateText(const SYSTEMTIME& time, DWORD flags, const wchar_t* picture)
{
    return Formatted([&](wchar_t* buffer, int size) {
        return GetDateFormatW(LOCALE_USER_DEFAULT, flags, &time, picture, buffer, size);
    });
}

std::wstring TimeText(const SYSTEMTIME& time)
{
    return Formatted([&](wchar_t* buffer, int size) {
        return GetTimeFormatW(LOCALE_USER_DEFAULT, TIME_NOSECONDS, &time, nullptr, buffer, size);
    });
}

// An empty picture, from a failed init or load, makes _FormatDate fall back to the short date.
std::wstring MonthPicture()
{
    CGvsResLoader texts;
    std::wstring picture;
    if (!texts.Init() || !texts.LoadString(ResourceStrings::kMonthDatePicture, picture))
        picture.clear();
    return picture;
}

// A category's name as its map knows it (the writer's ANSI code page, read with this thread's).
std::wstring WideName(const std::string& name)
{
    // The string's own length is passed, so no terminator is converted, and a conversion that
    // yields nothing gives an empty name.
    const int size = MultiByteToWideChar(CP_THREAD_ACP, 0, name.data(), static_cast<int>(name.size()), nullptr, 0);
    if (size <= 0)
        return std::wstring();
    std::wstring wide(static_cast<size_t>(size), L'\0');
    MultiByteToWideChar(CP_THREAD_ACP, 0, name.data(), static_cast<int>(name.size()), wide.data(), size);
    return wide;
}

// The string id that names a category in the report; none for a category the map does not
// know.
bool CategoryTextId(const std::string& name, const CategoryStringIds& ids, UINT& id)
{
    // An empty category name is not looked up; it is shown under the resource text for an unnamed
    // top category.
    if (name.empty()) {
        id = ResourceStrings::kUnnamedTopCategory;
        return true;
    }
    const auto found = ids.find(WideName(name));
    if (found == ids.end())
        return false;
    id = static_cast<UINT>(found->second);
    return true;
}

// The file held open by another component (33), its mutex not free within the wait (258), or
// no mutex to take (575): the database has something to say but could not say it. Nothing
// recorded (2) is a different matter.
bool IsUnavailable(DWORD error)
{
    return error == ERROR_LOCK_VIOLATION || error == WAIT_TIMEOUT || error == kApplicationInitFailure;
}

bool DatabaseNotYetWritten(const std::wstring& path)
{
    // This is true only when the path is known and the file or its folder is reported absent. Any
    // other attribute failure, such as denied access, leaves a lock violation as it is.
    if (path.empty() || GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES)
        return false;
    // The error is read straight after GetFileAttributesW, before any other call can overwrite it.
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

_variant_t Text(const std::wstring& text)
{
    return _variant_t(text.c_str());
}

_variant_t Number(ULONG value)
{
    return _variant_t(static_cast<long>(value));
}

}  // namespace

CReportContext::CReportContext(std::wstring user, LONG timeFrameCode)
    : m_user(std::move(user)), m_timeFrame(timeFrameCode)
{
}

CReportContext::~CReportContext() = default;

IGvcLogInfoQueryEngine* CReportContext::_GetQueryEngine()
{
    if (m_engine)
        return m_engine.get();
    wchar_t path[MAX_PATH] = {};
    // A data folder that cannot be found, or a path that does not fit MAX_PATH, is stored as
    // ERROR_PATH_NOT_FOUND, and Ask then returns it as the query's result.
    if (!GetGvsDataFolder(path, MAX_PATH) || !PathAppendW(path, kDatabaseFile)) {
        m_engineError = ERROR_PATH_NOT_FOUND;
        return nullptr;
    }
    // The path is kept even when the engine fails to open, so Ask can test whether the file
    // exists.
    m_databasePath = path;
    IGvcLogInfoQueryEngine* engine = nullptr;
    m_engineError = CreateGvcLogInfoQueryEngine(path, &engine);
    if (m_engineError != ERROR_SUCCESS)
        return nullptr;
    // The engine is owned only after a successful creation and is deleted with the context.
    m_engine.reset(engine);
    return engine;
}

template <typename Query>
DWORD CReportContext::Ask(Query&& query)
{
    IGvcLogInfoQueryEngine* engine = _GetQueryEngine();
    // Without an engine, the stored creation error is returned as the query's result, so callers
    // handle both cases alike.
    DWORD error = engine ? query(*engine) : m_engineError;
    // The reader gives 33 for any file it could not open. No file at all means nothing has been
    // recorded on this machine yet: that is no activity, not a database that could not be read.
    if (error == ERROR_LOCK_VIOLATION && DatabaseNotYetWritten(m_databasePath))
        error = ERROR_FILE_NOT_FOUND;
    // The flag is only ever set, so once one query finds the database busy, DatabaseUnavailable
    // stays true for the rest of the report.
    if (IsUnavailable(error))
        m_unavailable = true;
    return error;
}

bool CReportContext::GetDateRange(_variant_t& start, _variant_t& end, bool isProtected)
{
    SYSTEMTIME now = {};
    GetLocalTime(&now);
    // Codes not matched below leave both ends of the range at today.
    SYSTEMTIME first = now, last = now;
    if (m_timeFrame == GvcTimeFrame::kYesterday) {
        _AddDays(first, -1);
        last = first;
    } else if (m_timeFrame == GvcTimeFrame::kAllDays && isProtected) {
        SYSTEMTIME firstLog = {};
        const DWORD error =
            Ask([&](IGvcLogInfoQueryEngine& engine) { return engine.GetFirstLogDate(m_user.c_str(), &firstLog); });
        // Any other failure, such as no record, keeps today as the start, and only a busy database
        // fails the range, leaving both outputs untouched.
        if (error == ERROR_SUCCESS)
            first = firstLog;
        else if (IsUnavailable(error))
            return false;
    } else if (m_timeFrame > GvcTimeFrame::kLastDaysBase) {
        // A last-N-days code is kLastDaysBase + N, and today counts as one of the N days: for
        // kLastDaysBase + 7 the start moves back 6 days.
        _AddDays(first, -static_cast<int>(m_timeFrame - GvcTimeFrame::kLastDaysBase - 1));
    }
    return _FormatDate(first, kShortDate, start) && _FormatDate(last, kShortDate, end);
}

bool CReportContext::GetLastLoginText(_variant_t& text)
{
    SYSTEMTIME login = {};
    if (Ask([&](IGvcLogInfoQueryEngine& engine) { return engine.GetLastLoginTime(m_user.c_str(), &login); }) !=
        ERROR_SUCCESS)
        return false;
    return _FormatDate(login, kDateAndTime, text);
}

bool CReportContext::GetTotalTimeText(_variant_t& text)
{
    CGvsResLoader texts;
    std::wstring format;
    // Without the format text there is nothing to show, so false is returned before the database
    // is asked.
    if (!texts.Init() || !texts.LoadString(ResourceStrings::kInternetTime, format))
        return false;
    ULONG minutes = 0;
    const DWORD error = Ask([&](IGvcLogInfoQueryEngine& engine) {
        return engine.Query_TotalTimeSpent(m_user.c_str(), m_timeFrame, &minutes);
    });
    // A busy database fails, while any other error shows zero. For 135 minutes the format receives
    // 2 hours and 15 minutes.
    if (IsUnavailable(error))
        return false;
    if (error != ERROR_SUCCESS)
        minutes = 0;
    text = Text(ResourceFormat::WithTwoNumbers(format, minutes / 60, minutes % 60));
    return true;
}

bool CReportContext::GetTopSiteData(ULONG sitesPerCategory, _variant_t& data)
{
    // The output is cleared first, so a false return leaves VT_EMPTY rather than an earlier
    // answer.
    data.Clear();
    CGvsResLoader texts;
    if (!texts.Init())
        return false;
    CBlockedWebSites* raw = nullptr;
    if (Ask([&](IGvcLogInfoQueryEngine& engine) {
            return engine.Query_BlockedWebSites(m_user.c_str(), m_timeFrame, &raw);
        }) != ERROR_SUCCESS ||
        !raw)
        return false;
    // The engine's result is owned here from this point and is deleted on every return path.
    const std::unique_ptr<CBlockedWebSites> sites(raw);
    const LONG count = sites->GetCategoryCount();
    // A report with no categories is still a valid answer: true, with data left empty.
    if (count <= 0)
        return true;
    std::vector<CategoryHits> categories;
    if (sites->GetTopCategories(static_cast<ULONG>(count), categories) != ERROR_SUCCESS)
        return false;
    CategoryStringIds ids;
    LoadCategoryStringIds(&ids);

    std::vector<_variant_t> rows;
    for (const CategoryHits& category : categories) {
        UINT id = 0;
        std::wstring name;
        if (!CategoryTextId(category.category, ids, id) || !texts.LoadString(id, name))
            continue;  // a category the product does not name is not shown
        const SiteHitMap* map = nullptr;
        // A named category whose sites cannot be read fails the whole output, and data stays
        // cleared.
        if (sites->GetSitesOfCategory(category.category.c_str(), &map) != ERROR_SUCCESS || !map)
            return false;
        std::vector<SiteGroup> groups;
        ULONG total = 0;
        // The total counts every hit of the category, including those of groups cut beyond the top
        // n. With sitesPerCategory 0 the helper returns at once, so the row shows 0 hits and no
        // groups.
        _GetTopSiteGroups(map, sitesPerCategory, groups, total);
        std::vector<_variant_t> entries;
        for (const SiteGroup& group : groups)
            entries.push_back(MakeVariantList({Number(group.hits), Text(group.prefix)}));
        rows.push_back(MakeVariantList({Text(name), Number(total), MakeVariantList(entries)}));
    }
    data = MakeVariantList(rows);
    return true;
}

bool CReportContext::GetRestrictedAccessData(int kind, _variant_t& texts, _variant_t& counts)
{
    CInternetAccessSchedule* raw = nullptr;
    if (Ask([&](IGvcLogInfoQueryEngine& engine) {
            return engine.Query_InternetAccessSchedule(m_user.c_str(), m_timeFrame, &raw);
        }) != ERROR_SUCCESS ||
        !raw)
        return false;
    const std::unique_ptr<CInternetAccessSchedule> schedule(raw);
    TimeGroupMap groups;
    if (schedule->GroupTimes(kind, groups) != ERROR_SUCCESS)
        return false;
    std::vector<_variant_t> dates, numbers;
    for (const auto& [key, group] : groups) {
        _variant_t date;
        // The group kind is also used as the date kind, because the two enums line up as 0, 1 and
        // 2. Per-minute groups show date and time, per-day groups a short date, and per-month
        // groups the month picture. A null group fails both outputs.
        if (!group || !_FormatDate(group->first, kind, date))
            return false;
        dates.push_back(date);
        numbers.push_back(Number(group->count));
    }
    texts = MakeVariantList(dates);
    counts = MakeVariantList(numbers);
    return true;
}

bool CReportContext::_FormatDate(const SYSTEMTIME& time, int kind, _variant_t& text)
{
    std::wstring formatted;
    // Any kind other than 0 or 1 is formatted as a month.
    if (kind == kDateAndTime) {
        formatted = DateText(time, DATE_SHORTDATE, nullptr);
        // The time is appended only to a non-empty date, so a failed date never yields a bare
        // time.
        if (!formatted.empty())
            formatted += L" " + TimeText(time);
    } else if (kind == kShortDate) {
        formatted = DateText(time, DATE_SHORTDATE, nullptr);
    } else {
        const std::wstring picture = MonthPicture();
        formatted = picture.empty() ? DateText(time, DATE_SHORTDATE, nullptr) : DateText(time, 0, picture.c_str());
    }
    if (formatted.empty())
        return false;
    text = Text(formatted);
    return true;
}

void CReportContext::_AddDays(SYSTEMTIME& time, int days)
{
    FILETIME file = {};
    // A time that SystemTimeToFileTime rejects is left unchanged.
    if (!SystemTimeToFileTime(&time, &file))
        return;
    ULARGE_INTEGER value;
    value.LowPart = file.dwLowDateTime;
    value.HighPart = file.dwHighDateTime;
    // Negative days wrap through the unsigned cast, and the unsigned sum wraps back. For -1, the
    // product is 2^64 minus 864000000000, so adding it moves the time back exactly one day.
    value.QuadPart += static_cast<ULONGLONG>(static_cast<LONGLONG>(days)) * kFileTimeUnitsPerDay;
    file.dwLowDateTime = value.LowPart;
    file.dwHighDateTime = value.HighPart;
    // The time of day is kept, and the conversion recomputes the day of the week.
    FileTimeToSystemTime(&file, &time);
}

void CReportContext::_GetTopSiteGroups(const SiteHitMap* sites, ULONG n, std::vector<SiteGroup>& groups, ULONG& total)
{
    if (!sites || n == 0)
        return;
    total = 0;
    groups.clear();
    SiteGroup current;
    // Addresses merge only with the group just before them in map order. For example, "a", "ab"
    // and "abc" join one group under "a", while a following "b" starts a new group.
    for (const auto& [address, hits] : *sites) {
        std::wstring prefix;
        if (_CommonPrefix(address, current.prefix, prefix)) {
            current.prefix = std::move(prefix);
            current.hits += hits;
        } else {
            // An empty address never forms a group, because _CommonPrefix rejects it and it is
            // never pushed. Its hits still count in the total.
            if (!current.prefix.empty())
                groups.push_back(std::move(current));
            current = SiteGroup{address, hits};
        }
        total += hits;
    }
    if (!current.prefix.empty())
        groups.push_back(std::move(current));

    // Equal hits keep the ascending address order, however many groups there are.
    std::stable_sort(groups.begin(), groups.end(),
                     [](const SiteGroup& a, const SiteGroup& b) { return a.hits > b.hits; });
    // Ties with the n-th group are kept. With n = 2 and hits 9, 5, 5, 3, the cut falls at the
    // first group below 5, so three groups remain.
    if (groups.size() > n) {
        const ULONG last = groups[n - 1].hits;
        const auto fewer =
            std::find_if(groups.begin(), groups.end(), [last](const SiteGroup& group) { return group.hits < last; });
        groups.erase(fewer, groups.end());
    }
}

bool CReportContext::_CommonPrefix(const std::wstring& a, const std::wstring& b, std::wstring& prefix)
{
    if (a.empty() || b.empty())
        return false;
    // compare clamps to a's length, so a shorter a never matches here and the second test handles
    // that case. Equal strings match here.
    if (a.compare(0, b.size(), b) == 0) {
        prefix = b;
        return true;
    }
    if (b.compare(0, a.size(), a) == 0) {
        prefix = a;
        return true;
    }
    return false;
}
