/*
 * Keeps the host's manager handle and callback and forwards call() to that callback with the
 * handle first and a null second argument.
 */
#include "ModuleManagerShim.h"

namespace Halden::internal {

ModuleManagerShim::ModuleManagerShim(void* managerHandle, ManagerCallback managerCallback)
    : m_managerHandle(managerHandle), m_managerCallback(managerCallback)
{
}

intptr_t ModuleManagerShim::call(void* first, void* /*second*/, void* third)
{
    if (m_managerCallback == nullptr)
        return 0;
    return m_managerCallback(m_managerHandle, first, nullptr, third);
}

}  // namespace Halden::internal
