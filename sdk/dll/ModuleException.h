#pragma once

#include <stdexcept>

namespace Halden {

// Thrown when a framework library, transport or client cannot be built. Carries a short text
// such as "Failed to load library"; the bus-client factories catch it by type.
class ModuleException : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace Halden
