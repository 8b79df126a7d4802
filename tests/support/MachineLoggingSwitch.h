#pragma once

#include <windows.h>

#include <string>

#include "UniqueHandle.h"

namespace TestSupport {

// For a child process: HKEY_LOCAL_MACHINE pointed at a private key under HKCU that holds the
// scrambled logging switch, so the logger the process builds reads `switchValue` there.
// Undone, and the key removed, when it goes. The logger is chosen once per process, so this is
// set before anything logs.
class MachineLoggingSwitch {
public:
    explicit MachineLoggingSwitch(DWORD switchValue);
    ~MachineLoggingSwitch();

    MachineLoggingSwitch(const MachineLoggingSwitch&) = delete;
    MachineLoggingSwitch& operator=(const MachineLoggingSwitch&) = delete;

    bool IsSet() const { return m_set; }

private:
    std::wstring m_path;
    Vantor::UniqueRegKey m_root;
    bool m_set = false;
};

}  // namespace TestSupport
