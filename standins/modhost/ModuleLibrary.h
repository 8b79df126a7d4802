#pragma once

#include <windows.h>

#include <string>

#include "ModuleAbi.h"
#include "common/Unique.h"

namespace ModHost {

// A bus module's library, loaded by full path and checked the way the framework checks it:
// version number 2001000, version text "2.1.0", and CreateObject handing out the same
// complete table on every call. Freed (after ReleaseObject) when the object goes.
class ModuleLibrary {
public:
    // Throws std::runtime_error naming the check that failed.
    explicit ModuleLibrary(const std::wstring& path);
    ~ModuleLibrary();

    ModuleLibrary(const ModuleLibrary&) = delete;
    ModuleLibrary& operator=(const ModuleLibrary&) = delete;

    const EntryTable& Table() const { return *m_table; }
    HMODULE Module() const { return m_library.get(); }

private:
    Standins::UniqueModule m_library;
    const EntryTable* m_table = nullptr;
    ReleaseObjectFn m_release = nullptr;
};

}  // namespace ModHost
