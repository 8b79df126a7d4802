/*
 * Decides whether the process token holds BUILTIN\Administrators enabled. The token's group list
 * is read into a byte buffer after a size probe, and TokenGroupsIn checks that the buffer covers
 * every entry. Each group's SID is then compared with one built for the Administrators alias.
 */
#include "ProcessTokenGroups.h"

#include <cstddef>

#include "UniqueHandle.h"

bool ReadProcessTokenGroups(std::vector<BYTE>& buffer)
{
    Vantor::UniqueKernelHandle token;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.put()))
        return false;
    DWORD size = 0;
    // The probe without a buffer must fail with ERROR_INSUFFICIENT_BUFFER; a success, any other
    // error or a size of zero is treated as unreadable.
    if (GetTokenInformation(token.get(), TokenGroups, nullptr, 0, &size) ||
        GetLastError() != ERROR_INSUFFICIENT_BUFFER || size == 0)
        return false;
    buffer.assign(size, 0);
    return GetTokenInformation(token.get(), TokenGroups, buffer.data(), size, &size) != FALSE;
}

const TOKEN_GROUPS* TokenGroupsIn(const std::vector<BYTE>& buffer)
{
    if (buffer.size() < offsetof(TOKEN_GROUPS, Groups))
        return nullptr;
    const auto* groups = reinterpret_cast<const TOKEN_GROUPS*>(buffer.data());
    // GroupCount is widened before multiplying; on 64-bit, three groups need 8 + 3 × 16 = 56
    // bytes.
    const size_t needed = offsetof(TOKEN_GROUPS, Groups) + size_t{groups->GroupCount} * sizeof(SID_AND_ATTRIBUTES);
    return buffer.size() >= needed ? groups : nullptr;
}

bool HoldsEnabledAdministrators(const std::vector<BYTE>& buffer, BOOL* notEnabled)
{
    if (notEnabled)
        *notEnabled = FALSE;
    const TOKEN_GROUPS* groups = TokenGroupsIn(buffer);
    if (!groups)
        return false;
    SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
    Vantor::UniqueSid administrators;
    if (!AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0,
                                  administrators.put()))
        return false;
    // Entries with a null or invalid SID are skipped, and the first Administrators entry decides
    // the answer.
    for (DWORD index = 0; index < groups->GroupCount; ++index) {
        const SID_AND_ATTRIBUTES& group = groups->Groups[index];
        if (!group.Sid || !IsValidSid(group.Sid) || !EqualSid(group.Sid, administrators.get()))
            continue;
        if (group.Attributes & SE_GROUP_ENABLED)
            return true;
        if (notEnabled)
            *notEnabled = TRUE;
        return false;
    }
    return false;
}

bool IsProcessAdministrator(BOOL* notEnabled)
{
    if (notEnabled)
        *notEnabled = FALSE;
    std::vector<BYTE> groups;
    return ReadProcessTokenGroups(groups) && HoldsEnabledAdministrators(groups, notEnabled);
}
