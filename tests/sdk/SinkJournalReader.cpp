#include "SinkJournalReader.h"

#include <gtest/gtest.h>

#include "common/Knobs.h"
#include "common/StandinsReset.h"

namespace SdkTest::SinkJournal {

void Reset()
{
    ASSERT_EQ(StandinsReset(kComponent), S_OK);
}

std::vector<Standins::JournalEntry> Records(const wchar_t* op)
{
    // The sink runs in its client's process; other test programs send events meanwhile.
    std::vector<Standins::JournalEntry> mine;
    for (Standins::JournalEntry& record : Standins::JournalRead(kComponent, op))
        if (record.Number("pid") == static_cast<long long>(GetCurrentProcessId()))
            mine.push_back(std::move(record));
    return mine;
}

void SetKnob(const wchar_t* name, const std::wstring& value)
{
    Standins::Knobs(kComponent).Set(name, value);
}

}  // namespace SdkTest::SinkJournal
