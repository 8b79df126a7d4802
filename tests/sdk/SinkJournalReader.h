#pragma once

#include <string>
#include <vector>

#include "common/Journal.h"

namespace SdkTest::SinkJournal {

// The analytics sink stand-in's component: its journal, knobs and counters.
constexpr wchar_t kComponent[] = L"Analytics";

// Empties the journal and removes every knob and counter.
void Reset();
// This process's records of one operation ("Create", "Destroy", "Send"), oldest first.
std::vector<Standins::JournalEntry> Records(const wchar_t* op);
void SetKnob(const wchar_t* name, const std::wstring& value);

}  // namespace SdkTest::SinkJournal
