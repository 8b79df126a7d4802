/*
 * Answers questions about per-user activity logs kept in a compound-file database. The factory
 * builds the engine, and Init creates or opens its cross-process mutex. Each public query checks
 * its arguments, then runs a lambda inside Locked, which waits on the mutex, opens the database
 * and hands it over. Per-day queries go through ReadDays, which turns a time-frame code into day
 * storage names under the user and reads one named stream whole from each day. The lambdas parse
 * those bytes into totals, site lists or schedules. Optional seams can replace the clock and the
 * mutex calls.
 */
#include "GvcLogInfoQueryEngineImpl.h"

#include <cstring>
#include <memory>
#include <new>

#include "BlockedWebSitesImpl.h"
#include "GvcLogMutex.h"
#include "GvcLogTimeFrame.h"
#include "InternetAccessScheduleImpl.h"
#include "Logging.h"
#include "SafeStringW.h"
#include "StgStorageDB.h"
#include "StreamData.h"

namespace {

// Each user is a root storage holding login.dat and one storage per day, named by
// GvcLogTimeFrame::DayName. The root storage named System is not a user.
constexpr wchar_t kLogFile[] = L"GvcLogInfoQueryEngineImpl";
constexpr wchar_t kLoginStream[] = L"login.dat";
constexpr wchar_t kBlockedStream[] = L"blockedwebsite.dat";
constexpr wchar_t kTimeUsageStream[] = L"timeusage.dat";
constexpr wchar_t kRestrictedStream[] = L"timerestricted.dat";
constexpr wchar_t kSystemStorage[] = L"System";

constexpr DWORD kApplicationInitFailure = 575;  // ERROR_APP_INIT_FAILURE, which MinGW does not define

// Parsing bounds: each day's stored minutes are capped at kMinutesPerDay. An address length or
// category length that reaches its bound ends parsing of that day.
constexpr ULONG kMinutesPerDay = 1440;
constexpr ULONG kMaxAddressUnits = 2048;
constexpr ULONG kMaxCategoryBytes = 256;

// Releases the mutex that a wait gave this thread.
class MutexRelease {
public:
    // Releases through the releaseMutex seam when one is set, else with ReleaseMutex. Only a
    // reference to the seam is kept, so it must outlive this object; in Locked it is the engine's
    // own member.
    MutexRelease(HANDLE mutex, const std::function<BOOL(HANDLE)>& release) : m_mutex(mutex), m_release(release) {}
    ~MutexRelease() { m_release ? m_release(m_mutex) : ReleaseMutex(m_mutex); }
    MutexRelease(const MutexRelease&) = delete;
    MutexRelease& operator=(const MutexRelease&) = delete;

private:
    HANDLE m_mutex;
    const std::function<BOOL(HANDLE)>& m_release;
};

// The DatabaseHolder deleter: gives the database object back with Release, never with delete.
struct DatabaseRelease {
    void operator()(CStgStorageDB* db) const { db->Release(); }
};
using DatabaseHolder = std::unique_ptr<CStgStorageDB, DatabaseRelease>;

// Closes a stream handle of the database however the read ends.
class StreamClose {
public:
    StreamClose(CStgStorageDB& db, DWORD handle) : m_db(db), m_handle(handle) {}
    ~StreamClose() { m_db.CloseStream(m_handle); }
    StreamClose(const StreamClose&) = delete;
    StreamClose& operator=(const StreamClose&) = delete;

private:
    CStgStorageDB& m_db;
    DWORD m_handle;
};

// A user identifier names one storage below the root; a backslash would make it a path to
// another one.
bool IsUserId(const wchar_t* user)
{
    // Rejects null, empty and any text with a backslash; "a\b" is refused, so a query cannot reach
    // into another storage.
    return user && *user && !wcschr(user, L'\\');
}

// The number that the leading decimal digits give (0 for none).
WORD LeadingNumber(const std::wstring& text, size_t first, size_t count)
{
    // Stops at the first non-digit or after count characters, so "07x" with count 3 gives 7. The
    // caller must keep first + count within the text.
    WORD value = 0;
    for (size_t i = first; i < first + count && iswdigit(text[i]); ++i)
        value = static_cast<WORD>(value * 10 + (text[i] - L'0'));
    return value;
}

std::wstring DayPath(const wchar_t* user, const std::wstring& day)
{
    // Forms "user\day", the storage path of one day below the user's storage.
    CSafeStringW path;
    path.Format(L"%ls\\%ls", user, day.c_str());
    return path.str();
}

}  // namespace

DWORD CreateGvcLogInfoQueryEngine(const wchar_t* databasePath, IGvcLogInfoQueryEngine** engine)
{
    // Empty seams make the engine use the real clock and the real mutex calls.
    return CreateGvcLogInfoQueryEngine(databasePath, GvcLogInfoSeams{}, engine);
}

DWORD CreateGvcLogInfoQueryEngine(const wchar_t* databasePath, GvcLogInfoSeams seams,
                                  IGvcLogInfoQueryEngine** engine)
{
    // A null or empty path or a null out pointer fails before *engine is touched. After that,
    // *engine is null on every failure.
    if (!databasePath || !*databasePath || !engine)
        return ERROR_INVALID_PARAMETER;
    *engine = nullptr;
    // 259 characters plus the terminator fill MAX_PATH, which is 260.
    if (wcslen(databasePath) > CGvcLogInfoQueryEngineImpl::kMaxPathCharacters)
        return ERROR_INVALID_PARAMETER;
    try {
        // Until release hands it to the caller, the unique_ptr frees the engine on an Init failure
        // or a thrown bad_alloc.
        auto created = std::make_unique<CGvcLogInfoQueryEngineImpl>(databasePath, std::move(seams));
        if (!created->Init())
            return kApplicationInitFailure;
        *engine = created.release();
        return ERROR_SUCCESS;
    } catch (const std::bad_alloc&) {
        return ERROR_OUTOFMEMORY;
    }
}

// The mutex name is derived from m_path, which is declared before m_mutexName and so is built
// first.
CGvcLogInfoQueryEngineImpl::CGvcLogInfoQueryEngineImpl(const wchar_t* databasePath, GvcLogInfoSeams seams)
    : m_path(databasePath), m_mutexName(GvcLogMutex::NameFor(m_path)), m_seams(std::move(seams))
{
}

bool CGvcLogInfoQueryEngineImpl::Init()
{
    // Init must succeed before any query, because Locked waits on m_mutex and the handle stays
    // null until this point.
    m_mutex = GvcLogMutex::CreateOrOpen(m_mutexName);
    if (!m_mutex) {
        VLOG(4, kLogFile, L"CGvcLogInfoQueryEngineImpl::Init", L"Failed to create database file mutex err = %d\r\n",
             static_cast<int>(GetLastError()));
        return false;
    }
    return true;
}

SYSTEMTIME CGvcLogInfoQueryEngineImpl::Now() const
{
    SYSTEMTIME now = {};
    // When the getLocalTime seam is set, it supplies the clock used for day names and running
    // sessions.
    if (m_seams.getLocalTime)
        m_seams.getLocalTime(&now);
    else
        GetLocalTime(&now);
    return now;
}

HRESULT CGvcLogInfoQueryEngineImpl::CreateDBObj(CStgStorageDB** db)
{
    // A new database object is opened for every query. A failure is logged here, and Locked turns
    // it into ERROR_LOCK_VIOLATION.
    const HRESULT hr = CStgStorageDB::Create(m_path.c_str(), db);
    if (FAILED(hr))
        VLOG(4, kLogFile, L"CGvcLogInfoQueryEngineImpl::CreateDBObj",
             L"Open Logging DataBase object for query info failed, err= 0x%08lx\r\n", static_cast<unsigned long>(hr));
    return hr;
}

template <typename Work>
DWORD CGvcLogInfoQueryEngineImpl::Locked(Work&& work)
{
    // On a timeout the database is never opened and the work never runs.
    const DWORD wait = m_seams.waitMutex ? m_seams.waitMutex(m_mutex.get(), kMutexWaitMs)
                                         : WaitForSingleObject(m_mutex.get(), kMutexWaitMs);
    if (wait == WAIT_TIMEOUT)
        return WAIT_TIMEOUT;
    // An abandoned mutex is ours all the same: its owner ended without giving it back.
    MutexRelease release(m_mutex.get(), m_seams.releaseMutex);
    // db is declared after release, so it is destroyed first: the database is closed before the
    // mutex is given up.
    CStgStorageDB* opened = nullptr;
    if (FAILED(CreateDBObj(&opened)))
        return ERROR_LOCK_VIOLATION;
    DatabaseHolder db(opened);
    // A bad_alloc thrown by the work becomes ERROR_OUTOFMEMORY; any other exception passes
    // through.
    try {
        return work(*db);
    } catch (const std::bad_alloc&) {
        return ERROR_OUTOFMEMORY;
    }
}

DWORD CGvcLogInfoQueryEngineImpl::GetDayList(CStgStorageDB& db, const wchar_t* user, LONG timeFrame,
                                             std::vector<std::wstring>* days)
{
    // Every per-day query checks the user here, inside the lock. So Query_TotalTimeSpent reports a
    // bad user only after it has taken the mutex.
    if (!IsUserId(user) || !days)
        return ERROR_INVALID_PARAMETER;
    days->clear();
    // For all days, the names come from the storages found below the user, and an unreadable user
    // storage gives ERROR_FILE_NOT_FOUND. Other codes build names from the clock, and those days
    // need not exist in the file.
    if (timeFrame == GvcTimeFrame::kAllDays)
        return FAILED(db.EnumStorageElements(user, days)) ? ERROR_FILE_NOT_FOUND : ERROR_SUCCESS;
    *days = GvcLogTimeFrame::BuildDayNames(Now(), timeFrame);
    return ERROR_SUCCESS;
}

DWORD CGvcLogInfoQueryEngineImpl::ReadWholeStream(CStgStorageDB& db, const std::wstring& storagePath,
                                                  const wchar_t* streamName, CStreamData& buffer)
{
    DWORD handle = 0;
    // A missing stream gives ERROR_FILE_NOT_FOUND. From here on, StreamClose closes the handle on
    // every return path.
    if (FAILED(db.OpenStream(storagePath.c_str(), streamName, &handle)))
        return ERROR_FILE_NOT_FOUND;
    StreamClose close(db, handle);
    // The size comes from the file (never more than the file holds): nothing is read unless a
    // buffer of exactly that size exists.
    ULONG size = 0;
    if (db.GetStreamSize(handle, &size) != S_OK)
        return ERROR_READ_FAULT;
    if (!buffer.Resize(size))
        return ERROR_OUTOFMEMORY;
    // An empty stream succeeds with an empty buffer, and no read is issued.
    if (size == 0)
        return ERROR_SUCCESS;
    ULONG read = 0;
    const HRESULT hr = db.ReadStream(handle, buffer.Data(), size, &read);
    buffer.SetFilled(read);
    // A stream that ends before its size is as unreadable as one that fails.
    return FAILED(hr) || read != size ? ERROR_READ_FAULT : ERROR_SUCCESS;
}

template <typename OnDay>
DWORD CGvcLogInfoQueryEngineImpl::ReadDays(CStgStorageDB& db, const wchar_t* user, LONG timeFrame,
                                           const wchar_t* streamName, OnDay&& onDay)
{
    std::vector<std::wstring> days;
    const DWORD error = GetDayList(db, user, timeFrame, &days);
    if (error != ERROR_SUCCESS)
        return error;
    // One buffer serves every day; ReadWholeStream resizes it to each stream's size.
    CStreamData data;
    for (const std::wstring& day : days) {
        const std::wstring path = DayPath(user, day);
        // A day whose stream is missing or unreadable is skipped.
        if (ReadWholeStream(db, path, streamName, data) == ERROR_SUCCESS)
            onDay(path, data);
    }
    return ERROR_SUCCESS;
}

bool CGvcLogInfoQueryEngineImpl::ReadLoginRecord(CStgStorageDB& db, const wchar_t* user, SYSTEMTIME (&record)[4])
{
    // The record is zeroed first, so entries the stream is too short to fill keep year 0. A stream
    // with fewer than four times still counts as read.
    std::memset(record, 0, sizeof(record));
    CStreamData data;
    if (ReadWholeStream(db, user, kLoginStream, data) != ERROR_SUCCESS)
        return false;
    for (SYSTEMTIME& time : record) {
        if (!data.ReadDataFromStream(&time, sizeof(time)))
            break;
    }
    return true;
}

DWORD CGvcLogInfoQueryEngineImpl::EnumUsers(std::vector<std::wstring>* users)
{
    if (!users)
        return ERROR_INVALID_PARAMETER;
    // The out list is cleared inside the lock, so a timeout leaves it as the caller passed it.
    return Locked([&](CStgStorageDB& db) -> DWORD {
        users->clear();
        std::vector<std::wstring> names;
        if (FAILED(db.EnumRootElements(&names)))
            return ERROR_FILE_NOT_FOUND;
        for (std::wstring& name : names) {
            // Every root storage except System is taken as a user; the comparison is
            // case-sensitive.
            if (name != kSystemStorage)
                users->push_back(std::move(name));
        }
        return ERROR_SUCCESS;
    });
}

DWORD CGvcLogInfoQueryEngineImpl::GetLastLoginTime(const wchar_t* user, SYSTEMTIME* login)
{
    if (!IsUserId(user) || !login)
        return ERROR_INVALID_PARAMETER;
    return Locked([&](CStgStorageDB& db) -> DWORD {
        *login = {};
        CStreamData data;
        // Success needs only a whole read of the stream. *login, zeroed above, receives its first
        // SYSTEMTIME, and the result of that read does not change the answer.
        const DWORD error = ReadWholeStream(db, user, kLoginStream, data);
        if (error != ERROR_SUCCESS)
            return error;
        data.ReadDataFromStream(login, sizeof(*login));
        return ERROR_SUCCESS;
    });
}

DWORD CGvcLogInfoQueryEngineImpl::GetFirstLogDate(const wchar_t* user, SYSTEMTIME* first)
{
    if (!IsUserId(user) || !first)
        return ERROR_INVALID_PARAMETER;
    return Locked([&](CStgStorageDB& db) -> DWORD {
        std::vector<std::wstring> days;
        const DWORD error = GetDayList(db, user, GvcTimeFrame::kAllDays, &days);
        if (error != ERROR_SUCCESS)
            return error;
        // Compound files list names of equal length in ascending order: the first is the earliest.
        if (days.empty() || days.front().size() != 8)
            return ERROR_FILE_NOT_FOUND;
        // An eight-character name is read as four digits of year, two of month and two of day, in
        // the form YYYYMMDD.
        const std::wstring& name = days.front();
        SYSTEMTIME date = {};
        date.wYear = LeadingNumber(name, 0, 4);
        date.wMonth = LeadingNumber(name, 4, 2);
        date.wDay = LeadingNumber(name, 6, 2);
        FILETIME file = {};
        // The round trip through FILETIME rejects dates that do not exist, such as month 13 or day
        // 0, and fills in wDayOfWeek.
        if (!SystemTimeToFileTime(&date, &file) || !FileTimeToSystemTime(&file, &date))
            return ERROR_BAD_FORMAT;
        *first = date;
        return ERROR_SUCCESS;
    });
}

DWORD CGvcLogInfoQueryEngineImpl::Query_TotalTimeSpent(const wchar_t* user, LONG timeFrame, ULONG* minutes)
{
    // *minutes is zeroed before the lock, so a timeout or an error leaves 0. The user itself is
    // checked by GetDayList.
    if (!minutes)
        return ERROR_INVALID_PARAMETER;
    *minutes = 0;
    return Locked([&](CStgStorageDB& db) -> DWORD {
        ULONG total = 0;
        // Each day adds the first ULONG of its stream, and a stream too short for one adds
        // nothing. Example: days holding 60, 2000 and 30 add 60 + 1440 + 30 = 1530, with the
        // middle one capped and logged.
        const DWORD error = ReadDays(db, user, timeFrame, kTimeUsageStream, [&](const std::wstring& path, CStreamData& data) {
            ULONG dayMinutes = 0;
            if (!data.ReadDataFromStream(&dayMinutes, sizeof(dayMinutes)))
                return;
            if (dayMinutes > kMinutesPerDay) {
                VLOG(4, kLogFile, L"CGvcLogInfoQueryEngineImpl::Query_TotalTimeSpent",
                     L"Time usage stored under %ls appears as too large: %d\r\n", path.c_str(),
                     static_cast<int>(dayMinutes));
                dayMinutes = kMinutesPerDay;
            }
            total += dayMinutes;
        });
        if (error != ERROR_SUCCESS)
            return error;
        SYSTEMTIME login[4];
        // A login record whose fourth time has year 0 is taken as a session still running. Its
        // minutes inside the time frame are added, counted from the third time when it is set,
        // else from the first.
        if (ReadLoginRecord(db, user, login) && login[3].wYear == 0) {
            const SYSTEMTIME& start = login[2].wYear != 0 ? login[2] : login[0];
            total += GvcLogTimeFrame::GetSessionMinutes(start, timeFrame, Now());
        }
        *minutes = total;
        return ERROR_SUCCESS;
    });
}

void CGvcLogInfoQueryEngineImpl::ReadBlockedSitesOfDay(CStreamData& data, CBlockedWebSitesImpl& sites)
{
    // The buffers are reused across records without clearing. wcsnlen and strnlen below bound each
    // text to the current record's length, so leftovers of a longer earlier record are never read.
    wchar_t address[kMaxAddressUnits] = {};
    char category[kMaxCategoryBytes] = {};
    // A record holds a ULONG address length in wchar_t units, the address, a ULONG category length
    // in bytes, the category, a skipped ULONG and a SYSTEMTIME. Four or fewer trailing bytes
    // cannot start a record and are ignored.
    while (data.GetRemaining() > sizeof(ULONG)) {
        ULONG units = 0, bytes = 0, unused = 0;
        SYSTEMTIME when = {};
        if (!data.ReadDataFromStream(&units, sizeof(units)))
            return;
        // An over-long length ends the whole day, not just the record, because the start of the
        // next record can no longer be found.
        if (units >= kMaxAddressUnits) {
            VLOG(3, kLogFile, L"CGvcLogInfoQueryEngineImpl::Query_BlockedWebSites",
                 L"Logging DataBase saved blocked website length too long (%d)\r\n", static_cast<int>(units));
            return;
        }
        if (!data.ReadDataFromStream(address, units * sizeof(wchar_t)) || !data.ReadDataFromStream(&bytes, sizeof(bytes)))
            return;
        if (bytes >= kMaxCategoryBytes) {
            VLOG(3, kLogFile, L"CGvcLogInfoQueryEngineImpl::Query_BlockedWebSites",
                 L"Logging DataBase saved blocked website category length too long (%d)\r\n", static_cast<int>(bytes));
            return;
        }
        if (!data.ReadDataFromStream(category, bytes) || !data.ReadDataFromStream(&unused, sizeof(unused)) ||
            !data.ReadDataFromStream(&when, sizeof(when)))
            return;  // a record cut short is dropped
        // Each text ends at its first NUL, if it has one.
        sites.AddSite(std::wstring_view(address, wcsnlen(address, units)),
                      std::string_view(category, strnlen(category, bytes)));
    }
}

DWORD CGvcLogInfoQueryEngineImpl::Query_BlockedWebSites(const wchar_t* user, LONG timeFrame, CBlockedWebSites** sites)
{
    if (!IsUserId(user) || !sites)
        return ERROR_INVALID_PARAMETER;
    return Locked([&](CStgStorageDB& db) -> DWORD {
        // The list stays owned here until every day is read. Any error return frees it, and on
        // success ownership passes to the caller.
        auto result = std::make_unique<CBlockedWebSitesImpl>();
        const DWORD error = ReadDays(db, user, timeFrame, kBlockedStream,
                                     [&](const std::wstring&, CStreamData& data) { ReadBlockedSitesOfDay(data, *result); });
        if (error != ERROR_SUCCESS)
            return error;
        // The categories are sorted once, after all days are merged.
        result->SortCategories();
        *sites = result.release();
        return ERROR_SUCCESS;
    });
}

DWORD CGvcLogInfoQueryEngineImpl::Query_InternetAccessSchedule(const wchar_t* user, LONG timeFrame,
                                                               CInternetAccessSchedule** schedule)
{
    if (!IsUserId(user) || !schedule)
        return ERROR_INVALID_PARAMETER;
    return Locked([&](CStgStorageDB& db) -> DWORD {
        auto result = std::make_unique<CInternetAccessScheduleImpl>();
        // Each day's stream is a run of SYSTEMTIMEs. Reading stops at the first one the stream
        // cannot supply whole.
        const DWORD error = ReadDays(db, user, timeFrame, kRestrictedStream, [&](const std::wstring&, CStreamData& data) {
            SYSTEMTIME time = {};
            while (data.ReadDataFromStream(&time, sizeof(time)))
                result->AddTime(time);
        });
        if (error != ERROR_SUCCESS)
            return error;
        *schedule = result.release();
        return ERROR_SUCCESS;
    });
}
