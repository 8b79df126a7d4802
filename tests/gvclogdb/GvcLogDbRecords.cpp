/*
 * Turns a Database of users and days into a tree of storages and streams and encodes each typed
 * record as little-endian bytes. ToElement builds one storage per user and one per day under it,
 * placing the login, time-usage, blocked-site and restricted-time streams beside any raw elements,
 * which replace typed streams of the same case-folded name. Write hands that tree to the
 * compound-file writer. DayName also serves the JSON reader, which derives dates from it.
 */
#include "GvcLogDb.h"

#include <set>

namespace GvcLogDb {
namespace {

// Produces 16 bytes: the eight WORD fields in SYSTEMTIME declaration order, each with its low byte
// first.
std::string SystemTimeBytes(const SYSTEMTIME& time)
{
    std::string out;
    for (WORD field : {time.wYear, time.wMonth, time.wDayOfWeek, time.wDay, time.wHour, time.wMinute, time.wSecond,
                       time.wMilliseconds}) {
        out.push_back(static_cast<char>(field & 0xFF));
        out.push_back(static_cast<char>(field >> 8));
    }
    return out;
}

// The typed children, except those that an extra element of the same name replaces.
void AddChildren(std::vector<Element>&& typed, const std::vector<Element>& extra, std::vector<Element>& out)
{
    // Names are compared case-folded, so an extra "LOGIN.DAT" drops a typed "login.dat". Surviving
    // typed children come first, then all extras in their given order.
    std::set<std::wstring> replaced;
    for (const Element& element : extra)
        replaced.insert(FoldedName(element.name));
    for (Element& element : typed) {
        if (!replaced.count(FoldedName(element.name)))
            out.push_back(std::move(element));
    }
    out.insert(out.end(), extra.begin(), extra.end());
}

}  // namespace

// Little-endian, four bytes: 95 gives 5F 00 00 00.
std::string U32(uint32_t value)
{
    std::string out;
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<char>((value >> shift) & 0xFF));
    return out;
}

std::string LoginBytes(const LoginRecord& record)
{
    return SystemTimeBytes(record.login) + SystemTimeBytes(record.second) + SystemTimeBytes(record.countingStart) +
           SystemTimeBytes(record.sessionEnd);
}

std::string TimeUsageBytes(uint32_t minutes)
{
    return U32(minutes);
}

// The two length prefixes are written as passed, not measured from the strings. Each UTF-16 unit
// is written low byte first, and the category is written as raw bytes.
std::string BlockedRecordBytes(uint32_t addressUnits, const std::wstring& address, uint32_t categoryBytes,
                               const std::string& category)
{
    std::string out = U32(addressUnits);
    for (wchar_t unit : address) {
        out.push_back(static_cast<char>(unit & 0xFF));
        out.push_back(static_cast<char>(unit >> 8));
    }
    out += U32(categoryBytes);
    out += category;
    return out;
}

// Records are concatenated with no leading count. An address of 3 units and a category of 5 bytes
// give 4+6+4+5 bytes, then 4 for `unused` and 16 for the time: 39 in all.
std::string BlockedSiteBytes(const std::vector<BlockedSite>& sites)
{
    std::string out;
    for (const BlockedSite& site : sites) {
        out += BlockedRecordBytes(static_cast<uint32_t>(site.address.size()), site.address,
                                  static_cast<uint32_t>(site.category.size()), site.category);
        out += U32(site.unused);
        out += SystemTimeBytes(site.when);
    }
    return out;
}

std::string RestrictedBytes(const std::vector<SYSTEMTIME>& times)
{
    std::string out;
    for (const SYSTEMTIME& time : times)
        out += SystemTimeBytes(time);
    return out;
}

std::wstring DayName(const SYSTEMTIME& today, int ago)
{
    FILETIME file = {};
    SystemTimeToFileTime(&today, &file);
    ULARGE_INTEGER ticks = {{file.dwLowDateTime, file.dwHighDateTime}};
    // A FILETIME counts 100-nanosecond ticks, so one day is 86400 × 10^7 ticks. A negative `ago`
    // wraps in unsigned arithmetic and moves the date forward by that many days.
    ticks.QuadPart -= static_cast<ULONGLONG>(ago) * 86400ULL * 10000000ULL;
    file = {ticks.LowPart, ticks.HighPart};
    SYSTEMTIME day = {};
    FileTimeToSystemTime(&file, &day);
    wchar_t name[16] = {};
    // Formats YYYYMMDD, with month and day zero-padded to two digits.
    _snwprintf(name, 15, L"%d%02d%02d", day.wYear, day.wMonth, day.wDay);
    return name;
}

SYSTEMTIME Time(WORD year, WORD month, WORD day, WORD hour, WORD minute, WORD second)
{
    SYSTEMTIME time = {};
    time.wYear = year;
    time.wMonth = month;
    time.wDay = day;
    time.wHour = hour;
    time.wMinute = minute;
    time.wSecond = second;
    return time;
}

Element ToElement(const Database& database)
{
    std::vector<Element> users;
    // Adds an empty "System" storage beside the user storages.
    if (database.system)
        users.push_back(Element::Storage(L"System"));
    for (const User& user : database.users) {
        std::vector<Element> typed;
        if (user.login)
            typed.push_back(Element::Stream(L"login.dat", LoginBytes(*user.login)));
        for (const Day& day : user.days) {
            std::vector<Element> streams;
            // Tests whether the optional is set, so an explicit 0 minutes still writes a
            // timeusage.dat of four zero bytes.
            if (day.minutes)
                streams.push_back(Element::Stream(L"timeusage.dat", TimeUsageBytes(*day.minutes)));
            if (!day.blocked.empty())
                streams.push_back(Element::Stream(L"blockedwebsite.dat", BlockedSiteBytes(day.blocked)));
            if (!day.restricted.empty())
                streams.push_back(Element::Stream(L"timerestricted.dat", RestrictedBytes(day.restricted)));
            Element storage = Element::Storage(day.name);
            // A day storage is created even when it has no streams.
            AddChildren(std::move(streams), day.extra, storage.children);
            typed.push_back(std::move(storage));
        }
        Element storage = Element::Storage(user.id);
        AddChildren(std::move(typed), user.extra, storage.children);
        users.push_back(std::move(storage));
    }
    // Only the root's children reach the file; Write places them directly in the file's root
    // storage, so the name "root" is never stored.
    Element root = Element::Storage(L"root");
    AddChildren(std::move(users), database.extra, root.children);
    return root;
}

HRESULT Write(const Database& database, const std::wstring& path, std::string* error)
{
    return Write(ToElement(database), path, error);
}

}  // namespace GvcLogDb
