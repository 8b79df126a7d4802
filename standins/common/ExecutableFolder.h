#pragma once

#include <string>

namespace Standins {

// The folder of the running executable, without a trailing backslash: where the test programs
// find the bus library and the modules built beside them.
std::wstring ExecutableFolder();

}  // namespace Standins
