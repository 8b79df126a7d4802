/*
 * Keeps a table of named scenario functions, which registration objects fill during static
 * initialisation. RunScenario calls a scenario by name and returns its exit code, or 99 for an
 * unknown name. RunScenarioInChild starts this executable again with --scenario=, splits what the
 * child printed into lines and adds its exit code as the last line. Say writes formatted text
 * straight to the standard output handle.
 */
#include "SdkScenarios.h"

#include <windows.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <sstream>
#include <vector>

#include "support/ChildProcess.h"

namespace SdkTest {

std::map<std::string, Scenario>& Scenarios()
{
    // A function-local static is created on first use, so registrations in other translation units
    // can run before this file's globals. Registering a name twice keeps the first scenario, since
    // map::emplace does not replace an existing key.
    static std::map<std::string, Scenario> scenarios;
    return scenarios;
}

ScenarioRegistration::ScenarioRegistration(const char* name, Scenario scenario)
{
    Scenarios().emplace(name, std::move(scenario));
}

int RunScenario(const std::string& name)
{
    const auto found = Scenarios().find(name);
    return found == Scenarios().end() ? 99 : found->second();
}

std::vector<std::string> RunScenarioInChild(const std::string& name)
{
    const TestSupport::ChildResult result =
        TestSupport::RunSelf(std::wstring(L"--scenario=") + std::wstring(name.begin(), name.end()));
    std::vector<std::string> lines;
    std::istringstream stream(result.output);
    for (std::string line; std::getline(stream, line);) {
        // Removes the carriage return left by CRLF output, so lines compare equal to plain
        // strings.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
    }
    lines.push_back("exit=" + std::to_string(result.exitCode));
    return lines;
}

void Say(const char* format, ...)
{
    char line[1024];
    va_list args;
    va_start(args, format);
    const int length = vsnprintf(line, sizeof(line), format, args);
    va_end(args);
    if (length <= 0)
        return;
    DWORD written = 0;
    // vsnprintf returns the untruncated length, so the write is capped at 1023 bytes, what the
    // buffer holds before its terminator.
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), line, static_cast<DWORD>(std::min<int>(length, sizeof(line) - 1)),
              &written, nullptr);
}

}  // namespace SdkTest
