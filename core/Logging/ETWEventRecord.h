#pragma once

#include <windows.h>

#include <string>

namespace ETWLogging {

// The values of one event's binary record, in the record's order (without the message
// length), for a caller that wants them as fields rather than as packed bytes.
struct ETWEventRecord {
    DWORD processId = 0;
    DWORD threadId = 0;
    std::wstring processImageName;
    std::wstring file;
    std::wstring function;
    int line = 0;
    std::wstring libraryFileName;  // a name the caller set beforehand is kept
    std::wstring libraryVersion;
    std::wstring appName;
};

}  // namespace ETWLogging
