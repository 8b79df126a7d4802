#pragma once

#include <string>

namespace Vantor {

// Parts of this process's executable path, combined as flags; joined in this order.
enum ExecutablePathPart : unsigned {
    kExecutableDrive = 1,
    kExecutableFolder = 2,
    kExecutableFileName = 4,
    kExecutableExtension = 8,
    kExecutableWholePath = 15,
};

// The selected parts of the executable's path. The path is read and split once per process;
// every part stays empty when the path cannot be read whole.
std::wstring ModulePathVariable(unsigned selected);

// "$(OS.Platform)": the name of an OS-probe platform code, empty for a code without one.
std::wstring PlatformName(int platform);

}  // namespace Vantor
