/*
 * Opens registry keys to the group Everyone by adding one access entry to a key's existing DACL.
 * GrantEveryoneKeyAccess reads the key's current DACL, BuildEveryoneAcl merges an Everyone entry
 * into a new ACL held by a fresh absolute security descriptor, and SetKeySecurityTree writes that
 * one descriptor to the key and, when asked, to its sub-keys. The descriptor is built from the top
 * key's DACL alone, so every sub-key reached receives the top key's entries plus Everyone, not its
 * own entries plus Everyone.
 */
#include "EveryoneAccess.h"

namespace Vantor {
namespace internal {
namespace {

constexpr DWORD kKeyNameCharacters = 256;

}  // namespace

// Each owned part moves into out only after the last step has succeeded, so on any failure out
// keeps what it held and the locals free whatever was made.
DWORD BuildEveryoneAcl(SecurityAPI& api, PACL oldDacl, ACCESS_MASK access, EveryoneDescriptor& out)
{
    SID_IDENTIFIER_AUTHORITY world = SECURITY_WORLD_SID_AUTHORITY;
    UniqueSid everyone;
    // One sub-authority, SECURITY_WORLD_RID; the seven zeros fill the unused sub-authority slots.
    if (!api.AllocateAndInitializeSid(&world, 1, SECURITY_WORLD_RID, 0, 0, 0, 0, 0, 0, 0, everyone.put()))
        return GetLastError();

    EXPLICIT_ACCESS_W entry = {};
    entry.grfAccessPermissions = access;
    entry.grfAccessMode = SET_ACCESS;
    entry.grfInheritance = OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE;
    entry.Trustee.pMultipleTrustee = nullptr;
    entry.Trustee.MultipleTrusteeOperation = NO_MULTIPLE_TRUSTEE;
    entry.Trustee.TrusteeForm = TRUSTEE_IS_SID;
    entry.Trustee.TrusteeType = TRUSTEE_IS_WELL_KNOWN_GROUP;
    entry.Trustee.ptstrName = static_cast<LPWSTR>(everyone.get());

    PACL newAcl = nullptr;
    // SET_ACCESS replaces any entry Everyone already has rather than adding to it; the old DACL is
    // read, not changed, and the result is a new ACL.
    const DWORD error = api.SetEntriesInAclW(1, &entry, oldDacl, &newAcl);
    if (error != ERROR_SUCCESS)
        return error;
    UniqueLocalMemory acl(newAcl);

    UniqueLocalMemory descriptor(LocalAlloc(LPTR, SECURITY_DESCRIPTOR_MIN_LENGTH));
    if (!descriptor)
        return ERROR_NOT_ENOUGH_MEMORY;
    if (!api.InitializeSecurityDescriptor(descriptor.get(), SECURITY_DESCRIPTOR_REVISION))
        return GetLastError();
    // The descriptor points at newAcl, whose memory acl owns; moving acl into out transfers
    // ownership without moving that memory, so the pointer stays valid.
    if (!api.SetSecurityDescriptorDacl(descriptor.get(), TRUE, newAcl, FALSE))
        return GetLastError();

    out.acl = std::move(acl);
    out.descriptor = std::move(descriptor);
    out.everyone = std::move(everyone);
    return ERROR_SUCCESS;
}

LONG SetKeySecurityTree(HKEY key, SECURITY_INFORMATION information, PSECURITY_DESCRIPTOR descriptor, bool recursive)
{
    LONG error = RegSetKeySecurity(key, information, descriptor);
    if (error != ERROR_SUCCESS || !recursive)
        return error;
    // Sub-keys are listed by rising index; name and characters are set afresh on each pass because
    // the call writes the length back.
    for (DWORD index = 0;; ++index) {
        wchar_t name[kKeyNameCharacters] = {};
        DWORD characters = kKeyNameCharacters;
        error = RegEnumKeyExW(key, index, name, &characters, nullptr, nullptr, nullptr, nullptr);
        if (error == ERROR_NO_MORE_ITEMS)
            return ERROR_SUCCESS;
        if (error != ERROR_SUCCESS)
            return error;
        UniqueRegKey child;
        if (RegOpenKeyExW(key, name, 0, KEY_ALL_ACCESS, child.put()) != ERROR_SUCCESS)
            continue;  // not ours to change
        // A failure on any sub-key ends the whole walk at once; keys changed before it keep their
        // new descriptor.
        error = SetKeySecurityTree(child.get(), information, descriptor, true);
        if (error != ERROR_SUCCESS)
            return error;
    }
}

// Where the security functions are not supported nothing is changed and success is returned; when
// they are supported but cannot be loaded the answer is ERROR_FILE_NOT_FOUND.
LONG GrantEveryoneKeyAccess(HKEY key, bool recursive)
{
    SecurityAPI api;
    if (!api.IsSupported())
        return ERROR_SUCCESS;
    if (!api.Load())
        return ERROR_FILE_NOT_FOUND;

    DWORD bytes = 0;
    // The first call passes no buffer and only asks for the size; any answer other than "buffer
    // too small" is returned as it is.
    LONG error = api.RegGetKeySecurity(key, DACL_SECURITY_INFORMATION, nullptr, &bytes);
    if (error != ERROR_INSUFFICIENT_BUFFER)
        return error;
    if (bytes == 0)
        return ERROR_BAD_LENGTH;

    UniqueLocalMemory current(LocalAlloc(LPTR, bytes));
    if (!current)
        return ERROR_OUTOFMEMORY;
    if (!api.InitializeSecurityDescriptor(current.get(), SECURITY_DESCRIPTOR_REVISION))
        return GetLastError();
    error = api.RegGetKeySecurity(key, DACL_SECURITY_INFORMATION, current.get(), &bytes);
    if (error != ERROR_SUCCESS)
        return error;
    BOOL present = FALSE;
    BOOL defaulted = FALSE;
    PACL dacl = nullptr;
    // dacl points into current's memory, so current must stay alive until BuildEveryoneAcl below
    // has copied it.
    if (!api.GetSecurityDescriptorDacl(current.get(), &present, &dacl, &defaulted))
        return GetLastError();
    if (!present || dacl == nullptr)
        return ERROR_SUCCESS;  // no DACL: everyone has full access already; a read-only one would lock all out

    EveryoneDescriptor granted;
    error = static_cast<LONG>(BuildEveryoneAcl(api, dacl, kEveryoneKeyAccess, granted));
    if (error != ERROR_SUCCESS)
        return error;
    return SetKeySecurityTree(key, DACL_SECURITY_INFORMATION, granted.descriptor.get(), recursive);
}

}  // namespace internal
}  // namespace Vantor
