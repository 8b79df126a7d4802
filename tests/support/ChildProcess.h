#pragma once

#include <windows.h>

#include <string>

namespace TestSupport {

// The exit code of a child that was ended because it ran past its time-out.
constexpr DWORD kTimedOutExitCode = 0xDEAD;

struct ChildResult {
    DWORD exitCode = 0;
    bool timedOut = false;  // ended with kTimedOutExitCode after running past its time-out
    std::string output;  // standard output and standard error, as written
    DWORD processId = 0;  // the child's, to find what it left in journals
};

// Runs this test executable again with the given arguments and collects its output. Process-
// wide state (the logger host, one-time bindings) is tested one scenario per process.
ChildResult RunSelf(const std::wstring& arguments, DWORD timeoutMs = 60000);

// Runs another program (a full path) with the given arguments and collects its output. The
// child inherits only its output pipe and the null device as input; output is read until the
// child has exited and the pipe has ended, or for a short while after the exit when a process
// the child started still holds the pipe open.
ChildResult RunProgram(const std::wstring& program, const std::wstring& arguments, DWORD timeoutMs = 60000);

// For a test executable's main(): when the command line names a scenario
// ("--scenario=<name>"), returns the name; else an empty string.
std::string ScenarioFromCommandLine(int argc, char** argv);

}  // namespace TestSupport
