#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace SdkTest {

// Process-wide state (once-computed values) is tested in child processes of the test
// executable. Each executable registers its scenarios in this table at static
// initialisation; a scenario prints what it saw to standard output and returns the exit code.
using Scenario = std::function<int()>;
std::map<std::string, Scenario>& Scenarios();

struct ScenarioRegistration {
    ScenarioRegistration(const char* name, Scenario scenario);
};

int RunScenario(const std::string& name);

// Runs a scenario of this executable in a child process and returns its output lines.
std::vector<std::string> RunScenarioInChild(const std::string& name);

// Unbuffered output for scenarios.
void Say(const char* format, ...);

}  // namespace SdkTest
