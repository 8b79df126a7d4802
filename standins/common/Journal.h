#pragma once

#include <windows.h>

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "common/JsonRecord.h"

// Journals: JSON Lines in C:\ProgramData\PexloStandins\journal\<component>.jsonl, one
// record per call, appended whole under "Global\PexloStandins.Journal.<component>" so
// records from several processes never interleave. Text is ASCII-escaped.
namespace Standins {

std::wstring JournalFolder();
std::wstring JournalPath(std::wstring_view component);
// "Global\PexloStandins.Journal.<component>": held while a record is appended or the
// journal is read or emptied.
std::wstring JournalMutexName(std::wstring_view component);
// A record's "t": the UTC time as "YYYY-MM-DDThh:mm:ss.mmmZ", so that texts compare as times do.
std::string JournalTime(const FILETIME& time);

// Appends {"t":<UTC time>,"pid":..,"tid":..,"op":<op>, <fields>}. Journals are best effort:
// a stand-in's answer never depends on them, so this returns false rather than throw.
bool JournalAppend(std::wstring_view component, std::wstring_view op, const JsonRecord& fields = {});

struct JournalEntry {
    std::string line;                         // the record as written
    std::map<std::string, JsonField> fields;  // empty when the line is not a flat object

    bool Has(const std::string& key) const { return fields.count(key) != 0; }
    // The decoded text of a string field; "" when missing or not a string.
    std::wstring Text(const std::string& key) const;
    // A number or boolean field; `otherwise` when missing or of another kind.
    long long Number(const std::string& key, long long otherwise = 0) const;
    std::wstring Op() const { return Text("op"); }
};

// Every record of the component's journal, oldest first.
std::vector<JournalEntry> JournalRead(std::wstring_view component);
// Records whose op is `op`.
std::vector<JournalEntry> JournalRead(std::wstring_view component, std::wstring_view op);

// Empties the component's journal.
bool JournalClear(std::wstring_view component);

}  // namespace Standins
