#pragma once

#include <windows.h>

#include <string>

namespace TestSupport {

// A line a child process of this test executable logs, and where the file logger puts it.
struct FileLogCase {
    std::wstring folder;   // the logger's folder (ProgramDataLogFolder)
    std::wstring logFile;  // its first file there, e.g. "Pexlo000.log"
    DWORD severity;        // the folder's log.ini lets this severity and above through
    std::string scenario;  // the child's scenario, given "--switch=<value>" after it
    std::wstring line;     // what the logged line ends with
};

// The folder under %ProgramData% where the file logger of the given app and module names writes.
std::wstring ProgramDataLogFolder(const std::wstring& appName, const std::wstring& moduleName);

// Runs the child on a fresh folder with the machine's logging switch off (nothing may reach the
// file), then set to the file logger (the line must be there); the folder is removed after.
void ExpectLineOnlyWithFileLogger(const FileLogCase& test);

// For main(): the switch value a scenario child was given.
DWORD SwitchFromCommandLine(int argc, char** argv);

}  // namespace TestSupport
