/*
 * Names the component mutexes and holds a named mutex for a scope. The constructor opens or
 * creates the mutex and waits up to 30 seconds for it; the destructor releases it.
 */
#include "common/NamedMutexLock.h"

#include <system_error>

namespace Standins {

std::wstring ComponentMutexName(std::wstring_view component)
{
    return L"Global\\PexloStandins." + std::wstring(component);
}

NamedMutexLock::NamedMutexLock(const std::wstring& name)
{
    m_mutex.reset(CreateMutexW(nullptr, FALSE, name.c_str()));
    if (!m_mutex)
        throw std::system_error(static_cast<int>(GetLastError()), std::system_category(), "CreateMutexW");
    const DWORD wait = WaitForSingleObject(m_mutex.get(), 30000);
    // WAIT_ABANDONED still grants ownership, so it counts as taken.
    if (wait != WAIT_OBJECT_0 && wait != WAIT_ABANDONED) {
        // A constructor that throws runs no destructor, so ReleaseMutex is reached only once
        // ownership was obtained. The handle is closed here before the throw.
        m_mutex.reset();
        throw std::system_error(wait == WAIT_TIMEOUT ? WAIT_TIMEOUT : static_cast<int>(GetLastError()),
                                std::system_category(), "WaitForSingleObject");
    }
}

NamedMutexLock::~NamedMutexLock()
{
    ReleaseMutex(m_mutex.get());
}

}  // namespace Standins
