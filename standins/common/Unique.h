/*
 * Move-only ownership of one operating-system handle, with the invalid value, the validity test
 * and the close call supplied by a traits type. Three trait sets cover kernel handles, registry
 * keys and loaded modules. A handle is closed only by reset, which the destructor, put and move
 * assignment all go through.
 */
#pragma once

#include <windows.h>

#include <utility>

namespace Standins {

// One owner per operating-system handle, closed exactly once.
template <typename T, typename Traits>
class UniqueHandle {
public:
    UniqueHandle() noexcept = default;
    explicit UniqueHandle(T value) noexcept : m_value(value) {}
    UniqueHandle(UniqueHandle&& other) noexcept : m_value(other.release()) {}
    UniqueHandle& operator=(UniqueHandle&& other) noexcept
    {
        if (this != &other)
            reset(other.release());
        return *this;
    }
    UniqueHandle(const UniqueHandle&) = delete;
    UniqueHandle& operator=(const UniqueHandle&) = delete;
    ~UniqueHandle() { reset(); }

    T get() const noexcept { return m_value; }
    // Tests with IsValid, so a wrapper holding INVALID_HANDLE_VALUE is false and is never passed
    // to CloseHandle.
    explicit operator bool() const noexcept { return Traits::IsValid(m_value); }

    // For out parameters: closes the current value first.
    T* put() noexcept
    {
        reset();
        return &m_value;
    }

    // Leaves the wrapper holding the invalid value. The caller then owns the returned handle and
    // must close it.
    T release() noexcept { return std::exchange(m_value, Traits::Invalid()); }

    // The new value is stored before the old one is closed, and an invalid old value is never
    // closed.
    void reset(T value = Traits::Invalid()) noexcept
    {
        T old = std::exchange(m_value, value);
        if (Traits::IsValid(old))
            Traits::Close(old);
    }

private:
    T m_value = Traits::Invalid();
};

struct KernelHandleTraits {
    static HANDLE Invalid() noexcept { return nullptr; }
    // Win32 functions report failure with either null or INVALID_HANDLE_VALUE depending on the
    // function, so both mean "no handle". Invalid() still returns null.
    static bool IsValid(HANDLE h) noexcept { return h != nullptr && h != INVALID_HANDLE_VALUE; }
    static void Close(HANDLE h) noexcept { CloseHandle(h); }
};

struct RegKeyTraits {
    static HKEY Invalid() noexcept { return nullptr; }
    static bool IsValid(HKEY h) noexcept { return h != nullptr; }
    static void Close(HKEY h) noexcept { RegCloseKey(h); }
};

struct ModuleTraits {
    static HMODULE Invalid() noexcept { return nullptr; }
    static bool IsValid(HMODULE h) noexcept { return h != nullptr; }
    static void Close(HMODULE h) noexcept { FreeLibrary(h); }
};

using UniqueKernelHandle = UniqueHandle<HANDLE, KernelHandleTraits>;
using UniqueRegKey = UniqueHandle<HKEY, RegKeyTraits>;
using UniqueModule = UniqueHandle<HMODULE, ModuleTraits>;

}  // namespace Standins
