/*
 * Creates a per-process key under HKEY_CURRENT_USER and writes the switch into a subkey laid out
 * like the machine's software key. It then redirects this process's HKEY_LOCAL_MACHINE to that
 * key; the destructor undoes the redirection and deletes the key. A failure at any step leaves
 * m_set false and HKLM not redirected.
 */
#include "MachineLoggingSwitch.h"

#include "CObfuscatedRegKey.h"

namespace TestSupport {

// The process id in the path keeps children that run at the same time from sharing a key.
MachineLoggingSwitch::MachineLoggingSwitch(DWORD switchValue)
    : m_path(L"Software\\PexloTests\\FileLog-" + std::to_wstring(GetCurrentProcessId()))
{
    if (RegCreateKeyExW(HKEY_CURRENT_USER, m_path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, m_root.put(),
                        nullptr) != ERROR_SUCCESS)
        return;
    Vantor::CObfuscatedRegKey switchKey;
    if (switchKey.Create(m_root.get(), L"SOFTWARE\\Brevant\\Logging") != ERROR_SUCCESS ||
        switchKey.SetDWORDValue(L"Logging Mechanism", switchValue) != ERROR_SUCCESS)
        return;
    // Only after this succeeds do this process's reads of HKLM land under m_root, so the subkey
    // written above answers for the machine's.
    m_set = RegOverridePredefKey(HKEY_LOCAL_MACHINE, m_root.get()) == ERROR_SUCCESS;
}

MachineLoggingSwitch::~MachineLoggingSwitch()
{
    if (m_set)
        RegOverridePredefKey(HKEY_LOCAL_MACHINE, nullptr);
    m_root.reset();
    RegDeleteTreeW(HKEY_CURRENT_USER, m_path.c_str());
    RegDeleteKeyW(HKEY_CURRENT_USER, m_path.c_str());
}

}  // namespace TestSupport
