#pragma once

#include <windows.h>
#include <aclapi.h>

#include <memory>

#include "OSInfoProxy.h"
#include "UniqueHandle.h"

namespace Vantor {

// Security functions of advapi32, loaded from the System folder and looked up by name, for
// the registry key's access-list change. One object per use. The guarded calls answer 0 (or 1
// for the two that return error numbers) when their entry is missing or the platform is not
// Windows NT.
class SecurityAPI {
public:
    // The NT test goes through the OS-version probe; a null one means the real probe.
    explicit SecurityAPI(std::shared_ptr<const OSInfo> osInfo = nullptr);
    ~SecurityAPI();
    SecurityAPI(const SecurityAPI&) = delete;
    SecurityAPI& operator=(const SecurityAPI&) = delete;

    // Loads advapi32 once; true only when every entry is present.
    bool Load();
    bool IsSupported() const noexcept { return m_supported; }

    BOOL AllocateAndInitializeSid(PSID_IDENTIFIER_AUTHORITY authority, BYTE count, DWORD sub0, DWORD sub1, DWORD sub2,
                                  DWORD sub3, DWORD sub4, DWORD sub5, DWORD sub6, DWORD sub7, PSID* sid);
    BOOL GetSecurityDescriptorDacl(PSECURITY_DESCRIPTOR descriptor, LPBOOL present, PACL* dacl, LPBOOL defaulted);
    BOOL InitializeSecurityDescriptor(PSECURITY_DESCRIPTOR descriptor, DWORD revision);
    LONG RegGetKeySecurity(HKEY key, SECURITY_INFORMATION information, PSECURITY_DESCRIPTOR descriptor, LPDWORD bytes);
    DWORD SetEntriesInAclW(ULONG count, PEXPLICIT_ACCESS_W entries, PACL oldAcl, PACL* newAcl);
    BOOL SetSecurityDescriptorDacl(PSECURITY_DESCRIPTOR descriptor, BOOL present, PACL dacl, BOOL defaulted);

    // The entries, in lookup order.
    enum Entry {
        kSetEntriesInAclW,
        kGetFileSecurityW,
        kSetFileSecurityW,
        kLookupAccountSidW,
        kGetExplicitEntriesFromAclW,
        kRegGetKeySecurity,
        kRegSetKeySecurity,
        kInitializeSecurityDescriptor,
        kSetSecurityDescriptorDacl,
        kGetSecurityDescriptorDacl,
        kAllocateAndInitializeSid,
        kFreeSid,
        kOpenThreadToken,
        kGetTokenInformation,
        kInitializeAcl,
        kInitializeSid,
        kGetSidSubAuthority,
        kAddAccessAllowedAce,
        kGetSecurityInfo,
        kSetSecurityInfo,
        kQueryServiceStatusEx,
        kGetAce,
        kDeleteAce,
        kEqualSid,
        kGetAclInformation,
        kSetSecurityDescriptorControl,
        kEntryCount
    };
    static const char* const kEntryNames[kEntryCount];

    bool HasEntry(Entry entry) const noexcept { return m_entries[entry] != nullptr; }

private:
    template <typename Function>
    Function Get(Entry entry) const noexcept
    {
        if (!m_supported)
            return nullptr;
        return reinterpret_cast<Function>(reinterpret_cast<void*>(m_entries[entry]));
    }
    bool AllEntriesPresent() const noexcept;
    void LoadEntries();

    UniqueModule m_module;
    CRITICAL_SECTION m_lock;
    bool m_supported = false;
    FARPROC m_entries[kEntryCount] = {};
};

}  // namespace Vantor
