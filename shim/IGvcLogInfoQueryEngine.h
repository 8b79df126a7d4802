#pragma once

#include <windows.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

// The reader of the activity database "gvclogdb.dat", which other components of the suite
// write: blocked websites, minutes of internet use, refused access outside the allowed hours
// and login sessions, per user and per local day. Every operation answers a Win32 error number.

// Time-frame codes that every query takes.
namespace GvcTimeFrame {
constexpr LONG kToday = 0;
constexpr LONG kYesterday = 1;
constexpr LONG kAllDays = 2;
constexpr LONG kLastDaysBase = 100;  // 100 + n: the last n days, today included
}  // namespace GvcTimeFrame

// Addresses (UTF-16 code-unit order) and their hit counts within one category.
using SiteHitMap = std::map<std::wstring, ULONG, std::less<>>;

struct CategoryHits {
    std::string category;  // the writer's ANSI code page
    ULONG hits = 0;
};

class CBlockedWebSites {
public:
    virtual ~CBlockedWebSites() = default;
    virtual LONG GetCategoryCount() = 0;
    // Empties the list, then appends the first n categories, most hits first.
    virtual DWORD GetTopCategories(ULONG n, std::vector<CategoryHits>& out) = 0;
    // The map stays owned by this object.
    virtual DWORD GetSitesOfCategory(const char* category, const SiteHitMap** sites) = 0;
};

// A group of restricted-time events: the first one added and how many fell into the group.
struct TimeGroup {
    SYSTEMTIME first = {};
    ULONG count = 0;
};

using TimeGroupMap = std::map<std::wstring, std::unique_ptr<TimeGroup>>;

class CInternetAccessSchedule {
public:
    enum GroupKind { kByMinute = 0, kByDay = 1, kByMonth = 2 };

    virtual ~CInternetAccessSchedule() = default;
    // Adds each event to the group of its minute, day or month; the keys are fixed-width
    // numbers, so ascending key order is chronological. 0, or 14 when memory runs out.
    virtual DWORD GroupTimes(int kind, TimeGroupMap& groups) = 0;
};

class IGvcLogInfoQueryEngine {
public:
    virtual ~IGvcLogInfoQueryEngine() = default;
    virtual DWORD EnumUsers(std::vector<std::wstring>* users) = 0;
    virtual DWORD GetLastLoginTime(const wchar_t* user, SYSTEMTIME* login) = 0;
    virtual DWORD GetFirstLogDate(const wchar_t* user, SYSTEMTIME* first) = 0;
    virtual DWORD Query_TotalTimeSpent(const wchar_t* user, LONG timeFrame, ULONG* minutes) = 0;
    virtual DWORD Query_BlockedWebSites(const wchar_t* user, LONG timeFrame, CBlockedWebSites** sites) = 0;
    virtual DWORD Query_InternetAccessSchedule(const wchar_t* user, LONG timeFrame,
                                               CInternetAccessSchedule** schedule) = 0;
};

// What the engine asks of the system, replaceable so that tests set the day, do not wait the
// full time for a mutex held elsewhere, and see what is still open when the mutex goes. Empty
// members mean the real calls.
struct GvcLogInfoSeams {
    std::function<void(SYSTEMTIME*)> getLocalTime;                // GetLocalTime
    std::function<DWORD(HANDLE mutex, DWORD timeoutMs)> waitMutex;  // WaitForSingleObject
    std::function<BOOL(HANDLE mutex)> releaseMutex;                 // ReleaseMutex
};

// 87 for a null or empty path or a null out pointer, 14 when memory runs out, 575 when the
// database mutex can be neither created nor opened; else 0 and the engine, which the caller
// deletes.
DWORD CreateGvcLogInfoQueryEngine(const wchar_t* databasePath, IGvcLogInfoQueryEngine** engine);
DWORD CreateGvcLogInfoQueryEngine(const wchar_t* databasePath, GvcLogInfoSeams seams,
                                  IGvcLogInfoQueryEngine** engine);
