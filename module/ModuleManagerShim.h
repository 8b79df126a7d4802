#pragma once

#include <cstdint>

namespace Halden::internal {

// The host's module-manager access as the host hands it over: its handle and its callback.
// The module keeps both and never interprets them.
class ModuleManagerShim {
public:
    using ManagerCallback = intptr_t (*)(void* manager, void* first, void* second, void* third);

    ModuleManagerShim(void* managerHandle, ManagerCallback managerCallback);
    virtual ~ModuleManagerShim() = default;

    // Calls the host with (handle, first, null, third); the second argument is not passed
    // on. 0 when the host gave no callback.
    virtual intptr_t call(void* first, void* second, void* third);

    void* getManagerHandle() const { return m_managerHandle; }
    ManagerCallback getManagerCallback() const { return m_managerCallback; }

private:
    void* m_managerHandle;
    ManagerCallback m_managerCallback;
};

}  // namespace Halden::internal
