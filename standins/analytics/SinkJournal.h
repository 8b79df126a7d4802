#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <string_view>

// The sink's journal, knobs and counters, shared by every process of the prefix:
// - journal: JSON Lines in C:\ProgramData\PexloStandins\journal\Analytics.jsonl, each record
//   {"t","pid","tid","op",...} appended whole under Global\PexloStandins.Journal.Analytics,
//   text ASCII-escaped;
// - knobs: HKLM\SOFTWARE\PexloStandins\Analytics\Knobs, read on every call;
// - counters: HKLM\SOFTWARE\PexloStandins\Analytics\Counters.
namespace AnalyticsSinkStandIn {

// The fields of one journal record, in the order they are added.
class JournalRecord {
public:
    JournalRecord& Text(std::string_view key, std::wstring_view value);
    JournalRecord& Number(std::string_view key, long long value);
    JournalRecord& Bool(std::string_view key, bool value);
    JournalRecord& Hresult(std::string_view key, HRESULT hr);

    const std::string& Body() const { return m_body; }

private:
    void Key(std::string_view key);
    std::string m_body;
};

// Best effort: a journal that cannot be written never changes the sink's answers.
void JournalAppend(std::wstring_view op, const JournalRecord& fields);

// A knob as a number: REG_DWORD, or text in decimal or 0x hexadecimal.
std::optional<long long> KnobNumber(const wchar_t* name);

// Adds one to a counter and returns the new count (0 when it could not be written).
DWORD IncrementCounter(const wchar_t* name);

}  // namespace AnalyticsSinkStandIn
