/*
 * Binds security functions from advapi32.dll at run time. Load takes the lock, loads the library
 * and looks up every name in kEntryNames while no module is held, then reports whether all were
 * found. The wrappers fetch an entry through Get and return FALSE or 1 when it is absent.
 * m_supported records at construction whether the system reports the NT platform.
 */
#include "SecurityAPI.h"

#include "LibraryLoader.h"

namespace Vantor {

// The order must match the entry indices, such as kAllocateAndInitializeSid, that Get takes,
// because LoadEntries stores each looked-up address at its name's position.
const char* const SecurityAPI::kEntryNames[kEntryCount] = {
    "SetEntriesInAclW",
    "GetFileSecurityW",
    "SetFileSecurityW",
    "LookupAccountSidW",
    "GetExplicitEntriesFromAclW",
    "RegGetKeySecurity",
    "RegSetKeySecurity",
    "InitializeSecurityDescriptor",
    "SetSecurityDescriptorDacl",
    "GetSecurityDescriptorDacl",
    "AllocateAndInitializeSid",
    "FreeSid",
    "OpenThreadToken",
    "GetTokenInformation",
    "InitializeAcl",
    "InitializeSid",
    "GetSidSubAuthority",
    "AddAccessAllowedAce",
    "GetSecurityInfo",
    "SetSecurityInfo",
    "QueryServiceStatusEx",
    "GetAce",
    "DeleteAce",
    "EqualSid",
    "GetAclInformation",
    "SetSecurityDescriptorControl",
};

SecurityAPI::SecurityAPI(std::shared_ptr<const OSInfo> osInfo)
{
    // The lock serialises Load, so two threads never load the library and fill the table at the
    // same time.
    InitializeCriticalSectionAndSpinCount(&m_lock, 4000);
    // Without a given OSInfo, a temporary one makes the platform test; IsNTPlatform calls
    // VerifyVersionInfoW directly and runs no probe.
    m_supported = osInfo ? osInfo->IsNTPlatform() : OSInfo().IsNTPlatform();
}

SecurityAPI::~SecurityAPI()
{
    DeleteCriticalSection(&m_lock);
}

bool SecurityAPI::Load()
{
    EnterCriticalSection(&m_lock);
    // Entries are looked up only while no module is held: after a failed load the next call tries
    // again, and after a successful one the entries are not looked up again.
    if (!m_module)
        LoadEntries();
    // A library that failed to load leaves every entry empty.
    const bool complete = AllEntriesPresent();
    LeaveCriticalSection(&m_lock);
    return complete;
}

void SecurityAPI::LoadEntries()
{
    m_module.reset(LoadSystemLibrary(L"advapi32.dll"));
    if (!m_module)
        return;
    // A name the library lacks leaves a null entry, which makes AllEntriesPresent return false.
    for (int entry = 0; entry < kEntryCount; ++entry)
        m_entries[entry] = GetProcAddress(m_module.get(), kEntryNames[entry]);
}

bool SecurityAPI::AllEntriesPresent() const noexcept
{
    for (FARPROC entry : m_entries) {
        if (entry == nullptr)
            return false;
    }
    return true;
}

BOOL SecurityAPI::AllocateAndInitializeSid(PSID_IDENTIFIER_AUTHORITY authority, BYTE count, DWORD sub0, DWORD sub1,
                                           DWORD sub2, DWORD sub3, DWORD sub4, DWORD sub5, DWORD sub6, DWORD sub7,
                                           PSID* sid)
{
    const auto function = Get<decltype(&::AllocateAndInitializeSid)>(kAllocateAndInitializeSid);
    return function ? function(authority, count, sub0, sub1, sub2, sub3, sub4, sub5, sub6, sub7, sid) : FALSE;
}

BOOL SecurityAPI::GetSecurityDescriptorDacl(PSECURITY_DESCRIPTOR descriptor, LPBOOL present, PACL* dacl,
                                            LPBOOL defaulted)
{
    const auto function = Get<decltype(&::GetSecurityDescriptorDacl)>(kGetSecurityDescriptorDacl);
    return function ? function(descriptor, present, dacl, defaulted) : FALSE;
}

BOOL SecurityAPI::InitializeSecurityDescriptor(PSECURITY_DESCRIPTOR descriptor, DWORD revision)
{
    const auto function = Get<decltype(&::InitializeSecurityDescriptor)>(kInitializeSecurityDescriptor);
    return function ? function(descriptor, revision) : FALSE;
}

LONG SecurityAPI::RegGetKeySecurity(HKEY key, SECURITY_INFORMATION information, PSECURITY_DESCRIPTOR descriptor,
                                    LPDWORD bytes)
{
    const auto function = Get<decltype(&::RegGetKeySecurity)>(kRegGetKeySecurity);
    // Without the entry the result is 1 (ERROR_INVALID_FUNCTION), a nonzero error code, because
    // callers expect a LONG status rather than a BOOL.
    return function ? function(key, information, descriptor, bytes) : 1;
}

DWORD SecurityAPI::SetEntriesInAclW(ULONG count, PEXPLICIT_ACCESS_W entries, PACL oldAcl, PACL* newAcl)
{
    const auto function = Get<decltype(&::SetEntriesInAclW)>(kSetEntriesInAclW);
    return function ? function(count, entries, oldAcl, newAcl) : 1;
}

BOOL SecurityAPI::SetSecurityDescriptorDacl(PSECURITY_DESCRIPTOR descriptor, BOOL present, PACL dacl, BOOL defaulted)
{
    const auto function = Get<decltype(&::SetSecurityDescriptorDacl)>(kSetSecurityDescriptorDacl);
    return function ? function(descriptor, present, dacl, defaulted) : FALSE;
}

}  // namespace Vantor
