#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include "JSONParser.h"

namespace SdkTest {

// The analytics sink stand-in's journal and knobs, as the tests see them.
class SinkJournalReader {
public:
    // Empties the journal and removes every knob.
    static void Reset();
    // The records of one operation ("Create", "Destroy", "Send"), oldest first.
    static std::vector<std::shared_ptr<Halden::JSONParser>> Records(const wchar_t* op);
    static void SetKnob(const wchar_t* name, const std::wstring& value);

    static std::wstring Text(Halden::JSONParser& record, const wchar_t* key);
    static long long Number(Halden::JSONParser& record, const wchar_t* key);
    static bool Flag(Halden::JSONParser& record, const wchar_t* key);
};

}  // namespace SdkTest
