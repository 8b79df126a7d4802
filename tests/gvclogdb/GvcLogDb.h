#pragma once

// Writes activity databases ("gvclogdb.dat") for tests, benchmarks and the demo, as the suite's
// writers lay them out: a storage per user, "login.dat" in it, a storage per local day with
// "timeusage.dat", "blockedwebsite.dat" and "timerestricted.dat". Everything goes through the
// structured-storage API; malformed content is given as raw stream bytes and as elements of
// the wrong kind, never as hand-made compound-file bytes.

#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace GvcLogDb {

// One element of the file: a storage with children, or a stream with its bytes.
struct Element {
    std::wstring name;
    bool storage = false;
    std::string bytes;              // streams only
    std::vector<Element> children;  // storages only

    static Element Storage(std::wstring name, std::vector<Element> children = {});
    static Element Stream(std::wstring name, std::string bytes);
};

// Creates (or replaces) the file with the root's children, commits it and releases it before
// returning, so a reader can open it exclusively at once. Refuses names of more than 31
// characters, names holding \ / : or !, and sibling names that differ only in case
// (E_INVALIDARG, with `error` saying which).
HRESULT Write(const Element& root, const std::wstring& path, std::string* error = nullptr);

// An element name as the file compares names: without regard to case.
std::wstring FoldedName(const std::wstring& name);

// ---- Stream contents, little-endian, as the reader expects them ----

struct LoginRecord {
    SYSTEMTIME login = {};
    SYSTEMTIME second = {};         // not read by the reader
    SYSTEMTIME countingStart = {};  // year 0: the session counts from the login
    SYSTEMTIME sessionEnd = {};     // year 0: the session still runs
};

struct BlockedSite {
    std::wstring address;
    std::string category;  // ANSI code page of the writer
    SYSTEMTIME when = {};
    uint32_t unused = 0;
};

std::string LoginBytes(const LoginRecord& record);                   // 64 bytes
std::string TimeUsageBytes(uint32_t minutes);                       // 4 bytes
std::string BlockedSiteBytes(const std::vector<BlockedSite>& sites);  // records back to back
std::string RestrictedBytes(const std::vector<SYSTEMTIME>& times);   // SYSTEMTIMEs back to back
// One blocked-site record with lengths of the caller's choice (past the limits, past the data).
std::string BlockedRecordBytes(uint32_t addressUnits, const std::wstring& address, uint32_t categoryBytes,
                               const std::string& category);
std::string U32(uint32_t value);

// "%d%02d%02d" of the local date `ago` days (of 86400 s) before `today`, as the reader
// computes day names.
std::wstring DayName(const SYSTEMTIME& today, int ago);
SYSTEMTIME Time(WORD year, WORD month, WORD day, WORD hour = 0, WORD minute = 0, WORD second = 0);

// ---- The usual shape of a database ----

struct Day {
    std::wstring name;  // the day storage
    std::optional<uint32_t> minutes;
    std::vector<BlockedSite> blocked;
    std::vector<SYSTEMTIME> restricted;
    std::vector<Element> extra;  // further elements, raw streams of the same names replace the typed ones
};

struct User {
    std::wstring id;
    std::optional<LoginRecord> login;
    std::vector<Day> days;
    std::vector<Element> extra;
};

struct Database {
    bool system = true;  // the "System" storage, which is no user
    std::vector<User> users;
    std::vector<Element> extra;
};

Element ToElement(const Database& database);
HRESULT Write(const Database& database, const std::wstring& path, std::string* error = nullptr);

// A description in JSON (UTF-8) read into a database; `today` anchors "ago". False, with
// `error`, for a description that does not fit. The format is documented in GvcLogDbJson.cpp.
bool ParseDescription(const std::string& json, const SYSTEMTIME& today, Database& database, std::string& error);

}  // namespace GvcLogDb
