#pragma once

#include <windows.h>

#include <string>
#include <string_view>

#include "common/Unique.h"

namespace Standins {

// "Global\PexloStandins.<component>": the lock a component holds around each of its calls
// so that processes sharing its registry state see every call whole.
std::wstring ComponentMutexName(std::wstring_view component);

// Holds a named mutex shared by every process of the prefix for the object's life. A mutex
// abandoned by a dead holder is taken over (the registry writes it guarded are each whole).
// Throws std::system_error when the mutex cannot be made or is not obtained within 30 s.
class NamedMutexLock {
public:
    explicit NamedMutexLock(const std::wstring& name);
    ~NamedMutexLock();
    NamedMutexLock(const NamedMutexLock&) = delete;
    NamedMutexLock& operator=(const NamedMutexLock&) = delete;

private:
    UniqueKernelHandle m_mutex;
};

}  // namespace Standins
