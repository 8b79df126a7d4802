#pragma once

#include <string>
#include <vector>

#include "core/FakeLogging.h"

namespace SdkTest {

// Puts a recording logger behind the log front end, accepting every severity. Call from
// main() before anything logs.
void InstallLogCapture();

// What was logged since the last call, oldest first.
std::vector<LoggedEntry> TakeLogs();

// "severity:file:function:text" of each entry, for compact expectations.
std::vector<std::string> TakeLogLines();

}  // namespace SdkTest
