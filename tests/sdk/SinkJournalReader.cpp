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
    return Standins::JournalRead(kComponent, op);
}

void SetKnob(const wchar_t* name, const std::wstring& value)
{
    Standins::Knobs(kComponent).Set(name, value);
}

}  // namespace SdkTest::SinkJournal
