// The JSON description of a database (UTF-8):
//
// {
//   "system": true,                         // the "System" storage (default true)
//   "users": [{
//     "id": "S-1-5-21-1-2-3-1001",
//     "login": {"login": T, "second": T, "countingStart": T, "sessionEnd": T},  // each optional (zero)
//     "days": [{
//       "ago": 0,                           // or "name": "20261212" (any name, "2026121" too)
//       "minutes": 95,
//       "blocked": [{"address": "games.example", "category": "Games", "count": 3, "time": T}],
//       "restricted": [T, ...],
//       "elements": [E, ...]                // raw elements; a stream named like a typed one replaces it
//     }],
//     "elements": [E, ...]
//   }],
//   "elements": [E, ...]
// }
//
// T, a local time: "2026-12-12 08:30[:15]"; within a day also "08:30[:15]" on that day's date;
// or {"ago": 1, "time": "22:00"}. E, an element: {"stream": "login.dat", "rawHex": "0a00..."}
// or {"storage": "20261212", "elements": [E, ...]}.
#include "RapidJsonConfig.h"

#include <cstdio>
#include <stdexcept>

#include "GvcLogDb.h"
#include "TextConversion.h"

namespace GvcLogDb {
namespace {

using Value = rapidjson::Value;

// Every malformed-description case is thrown as this type; ParseDescription catches it as a
// std::exception and hands its message back as the error text.
class DescriptionError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

[[noreturn]] void Fail(const std::string& what)
{
    throw DescriptionError(what);
}

// Returns null for an absent member, so each optional key is read as "if (const Value* x =
// Member(...))".
const Value* Member(const Value& object, const char* name)
{
    const auto found = object.FindMember(name);
    return found == object.MemberEnd() ? nullptr : &found->value;
}

// The items of an array member; none when the member is missing.
std::vector<const Value*> Items(const Value& object, const char* name)
{
    std::vector<const Value*> items;
    const Value* list = Member(object, name);
    if (!list)
        return items;
    // A member that is present but not an array fails, JSON null included; only a missing member
    // counts as empty.
    if (!list->IsArray())
        Fail(std::string("\"") + name + "\" must be an array");
    for (const Value& item : list->GetArray())
        items.push_back(&item);
    return items;
}

std::string String(const Value& value, const char* what)
{
    if (!value.IsString())
        Fail(std::string(what) + " must be a string");
    // The length is taken from the value rather than from a terminator, so a NUL escaped inside a
    // JSON string is kept.
    return std::string(value.GetString(), value.GetStringLength());
}

std::wstring Wide(const std::string& utf8)
{
    std::wstring out;
    // A non-zero result from the conversion is treated as failure, so malformed UTF-8 aborts the
    // whole description.
    if (Vantor::MultiByteToWide(CP_UTF8, utf8.data(), utf8.size(), out) != 0)
        Fail("invalid UTF-8 text");
    return out;
}

// Converts UTF-8 to the ANSI code page by way of UTF-16. A category is stored as narrow bytes,
// while an address stays wide.
std::string Ansi(const std::string& utf8)
{
    const std::wstring wide = Wide(utf8);
    std::string out;
    if (Vantor::WideToMultiByte(CP_ACP, wide.c_str(), wide.size(), out) != 0)
        Fail("a category name has no form in the ANSI code page: " + utf8);
    return out;
}

// Whitespace anywhere is dropped before pairing, so "0a 00\n1f" yields the three bytes 0x0a, 0x00
// and 0x1f. An odd digit count fails before any byte is produced.
std::string FromHex(const std::string& hex)
{
    std::string out;
    std::string digits;
    for (char c : hex) {
        if (!isspace(static_cast<unsigned char>(c)))
            digits.push_back(c);
    }
    if (digits.size() % 2 != 0)
        Fail("rawHex has an odd number of digits");
    for (size_t i = 0; i < digits.size(); i += 2) {
        unsigned byte = 0;
        if (sscanf(digits.substr(i, 2).c_str(), "%2x", &byte) != 1)
            Fail("rawHex holds a non-hexadecimal character");
        out.push_back(static_cast<char>(byte));
    }
    return out;
}

// Reuses DayName's YYYYMMDD text and reads it back in slices of 4, 2 and 2 characters. The result
// therefore carries only the calendar date; its clock comes from Time's defaults.
SYSTEMTIME DateBefore(const SYSTEMTIME& today, int ago)
{
    const std::wstring name = DayName(today, ago);
    return Time(static_cast<WORD>(_wtoi(name.substr(0, 4).c_str())), static_cast<WORD>(_wtoi(name.substr(4, 2).c_str())),
                static_cast<WORD>(_wtoi(name.substr(6, 2).c_str())));
}

void ParseClock(const std::string& text, SYSTEMTIME& time)
{
    unsigned hour = 0, minute = 0, second = 0;
    // At least hour and minute must be read; seconds stay 0 when the text has only "hh:mm".
    if (sscanf(text.c_str(), "%u:%u:%u", &hour, &minute, &second) < 2)
        Fail("time \"" + text + "\" is not hh:mm[:ss]");
    time.wHour = static_cast<WORD>(hour);
    time.wMinute = static_cast<WORD>(minute);
    time.wSecond = static_cast<WORD>(second);
}

// `dayDate` is the date of the day the time belongs to, when there is one.
SYSTEMTIME ParseTime(const Value& value, const SYSTEMTIME& today, const SYSTEMTIME* dayDate)
{
    SYSTEMTIME time = {};
    // The relative form counts days back from `today` through DateBefore and needs no day context.
    if (value.IsObject()) {
        const Value* ago = Member(value, "ago");
        if (!ago || !ago->IsInt())
            Fail("a relative time needs a whole \"ago\"");
        time = DateBefore(today, ago->GetInt());
        // Without "time", the date from DateBefore keeps its default clock.
        if (const Value* clock = Member(value, "time"))
            ParseClock(String(*clock, "\"time\""), time);
        return time;
    }
    const std::string text = String(value, "a time");
    unsigned year = 0, month = 0, day = 0;
    int consumed = 0;
    // For "Y-M-D 08:30", %n records the offset just past the space, and "08:30" is read as the
    // clock. For a bare "Y-M-D", the offset equals the text length, so no clock is read. For
    // "08:30", sscanf stops at the ':' after one number, so control falls through to the day's
    // date.
    if (sscanf(text.c_str(), "%u-%u-%u %n", &year, &month, &day, &consumed) == 3) {
        time = Time(static_cast<WORD>(year), static_cast<WORD>(month), static_cast<WORD>(day));
        if (consumed > 0 && static_cast<size_t>(consumed) < text.size())
            ParseClock(text.substr(consumed), time);
        return time;
    }
    // `dayDate` is null for login times and for days whose name is not eight characters long, so
    // there a clock-only time is an error.
    if (!dayDate)
        Fail("time \"" + text + "\" needs a date here");
    time = *dayDate;
    ParseClock(text, time);
    return time;
}

// Recurses for storages, so nested "elements" lists become a tree of any depth.
std::vector<Element> ParseElements(const Value& parent)
{
    std::vector<Element> elements;
    for (const Value* listed : Items(parent, "elements")) {
        const Value& item = *listed;
        if (!item.IsObject())
            Fail("an element must be an object");
        // When an item has both keys, "stream" wins. A stream without "rawHex" gets empty content.
        if (const Value* stream = Member(item, "stream")) {
            const Value* hex = Member(item, "rawHex");
            elements.push_back(Element::Stream(Wide(String(*stream, "\"stream\"")),
                                               hex ? FromHex(String(*hex, "\"rawHex\"")) : std::string()));
        } else if (const Value* storage = Member(item, "storage")) {
            elements.push_back(Element::Storage(Wide(String(*storage, "\"storage\"")), ParseElements(item)));
        } else {
            Fail("an element names a \"stream\" or a \"storage\"");
        }
    }
    return elements;
}

// `count` is set to 1 unless "count" is given; an explicit 0 is accepted.
BlockedSite ParseBlockedSite(const Value& item, const SYSTEMTIME& today, const SYSTEMTIME* dayDate, unsigned& count)
{
    if (!item.IsObject() || !Member(item, "address") || !Member(item, "category"))
        Fail("a blocked site has an \"address\" and a \"category\"");
    BlockedSite site;
    site.address = Wide(String(*Member(item, "address"), "\"address\""));
    site.category = Ansi(String(*Member(item, "category"), "\"category\""));
    if (const Value* when = Member(item, "time"))
        site.when = ParseTime(*when, today, dayDate);
    count = 1;
    if (const Value* hits = Member(item, "count")) {
        if (!hits->IsUint())
            Fail("\"count\" must be a whole number");
        count = hits->GetUint();
    }
    return site;
}

Day ParseDay(const Value& value, const SYSTEMTIME& today)
{
    if (!value.IsObject())
        Fail("a day must be an object");
    Day day;
    SYSTEMTIME date = {};
    const SYSTEMTIME* datePointer = nullptr;
    if (const Value* name = Member(value, "name")) {
        day.name = Wide(String(*name, "\"name\""));
        // Only an eight-character name yields a date. A seven-character name is still used as the
        // storage name, but times in that day must then carry their own date.
        if (day.name.size() == 8) {
            date = Time(static_cast<WORD>(_wtoi(day.name.substr(0, 4).c_str())),
                        static_cast<WORD>(_wtoi(day.name.substr(4, 2).c_str())),
                        static_cast<WORD>(_wtoi(day.name.substr(6, 2).c_str())));
            datePointer = &date;
        }
    } else if (const Value* ago = Member(value, "ago"); ago && ago->IsInt()) {
        day.name = DayName(today, ago->GetInt());
        date = DateBefore(today, ago->GetInt());
        datePointer = &date;
    } else {
        Fail("a day needs \"ago\" or \"name\"");
    }
    if (const Value* minutes = Member(value, "minutes")) {
        if (!minutes->IsUint())
            Fail("\"minutes\" must be a whole number");
        day.minutes = minutes->GetUint();
    }
    for (const Value* item : Items(value, "blocked")) {
        unsigned count = 1;
        const BlockedSite site = ParseBlockedSite(*item, today, datePointer, count);
        // A count of 3 stores three identical records, and a count of 0 stores none.
        day.blocked.insert(day.blocked.end(), count, site);
    }
    for (const Value* item : Items(value, "restricted"))
        day.restricted.push_back(ParseTime(*item, today, datePointer));
    // These raw elements later replace any typed stream of the same case-folded name in this day's
    // storage.
    day.extra = ParseElements(value);
    return day;
}

User ParseUser(const Value& value, const SYSTEMTIME& today)
{
    if (!value.IsObject() || !Member(value, "id"))
        Fail("a user is an object with an \"id\"");
    User user;
    user.id = Wide(String(*Member(value, "id"), "\"id\""));
    if (const Value* login = Member(value, "login")) {
        if (!login->IsObject())
            Fail("\"login\" must be an object");
        LoginRecord record;
        // Pairs each JSON key with the record field it fills, so the four optional times share one
        // loop; absent keys leave their field untouched.
        const std::pair<const char*, SYSTEMTIME*> fields[] = {{"login", &record.login},
                                                              {"second", &record.second},
                                                              {"countingStart", &record.countingStart},
                                                              {"sessionEnd", &record.sessionEnd}};
        for (const auto& [name, field] : fields) {
            if (const Value* time = Member(*login, name))
                *field = ParseTime(*time, today, nullptr);
        }
        user.login = record;
    }
    for (const Value* day : Items(value, "days"))
        user.days.push_back(ParseDay(*day, today));
    user.extra = ParseElements(value);
    return user;
}

}  // namespace

// Returns false with `error` set on any failure, including allocation failure, because every
// std::exception is caught. `database` is changed only on success.
bool ParseDescription(const std::string& json, const SYSTEMTIME& today, Database& database, std::string& error)
{
    try {
        rapidjson::Document document;
        // Iterative parsing keeps RapidJSON from recursing on deeply nested input.
        document.Parse<rapidjson::kParseIterativeFlag>(json.c_str(), json.size());
        if (document.HasParseError() || !document.IsObject())
            Fail("the description is no JSON object");
        // Everything is built into a local copy first, so a failure halfway leaves the caller's
        // database as it was.
        Database parsed;
        if (const Value* system = Member(document, "system")) {
            if (!system->IsBool())
                Fail("\"system\" must be true or false");
            parsed.system = system->GetBool();
        }
        for (const Value* user : Items(document, "users"))
            parsed.users.push_back(ParseUser(*user, today));
        parsed.extra = ParseElements(document);
        database = std::move(parsed);
        return true;
    } catch (const std::exception& e) {
        error = e.what();
        return false;
    }
}

}  // namespace GvcLogDb
