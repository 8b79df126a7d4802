#pragma once

#include <string>

namespace GvsTests {

// Child-process scenarios of the test executable ("--scenario=<name>"); returns the exit
// code, 99 for an unknown name.
int RunScenario(const std::string& name);

}  // namespace GvsTests
