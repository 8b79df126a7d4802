#pragma once

#include "message/ModuleStatus.h"

namespace Halden {

// What the module's entry points drive: its life after creation, each step answering a
// module status.
class Module {
public:
    virtual ~Module() = default;
    virtual ModuleStatus initialize() = 0;
    virtual ModuleStatus start() = 0;
    virtual ModuleStatus stop() = 0;
    virtual ModuleStatus uninitialize() = 0;
};

}  // namespace Halden
