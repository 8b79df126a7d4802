#pragma once

#include <windows.h>

#include <string>

namespace TestSupport {

struct ChildResult {
    DWORD exitCode = 0;
    std::string output;  // standard output and standard error, as written
    DWORD processId = 0;  // the child's, to find what it left in journals
};

// Runs this test executable again with the given arguments and collects its output. Process-
// wide state (the logger host, one-time bindings) is tested one scenario per process.
ChildResult RunSelf(const std::wstring& arguments, DWORD timeoutMs = 60000);

// Runs another program (a full path) with the given arguments and collects its output.
ChildResult RunProgram(const std::wstring& program, const std::wstring& arguments, DWORD timeoutMs = 60000);

// For a test executable's main(): when the command line names a scenario
// ("--scenario=<name>"), returns the name; else an empty string.
std::string ScenarioFromCommandLine(int argc, char** argv);

}  // namespace TestSupport
