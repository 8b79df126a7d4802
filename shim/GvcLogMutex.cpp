/*
 * Names and creates the cross-process mutex that a database's readers and writers share. NameFor
 * keys the mutex to the file name alone, so two paths ending in the same name share one mutex;
 * "C:\data\log.db" gives the prefix plus "log.db". CreateOrOpen gets an access list from BuildAcl,
 * wraps it in a security descriptor and creates the mutex, or falls back to opening it.
 */
#include "GvcLogMutex.h"

#include <vector>

namespace GvcLogMutex {
namespace {

constexpr wchar_t kNamePrefix[] = L"Global\\{BDFEC727-9C76-451c-B803-0C761C92F531}_";
constexpr ACCESS_MASK kWaitAndRelease = SYNCHRONIZE | MUTEX_MODIFY_STATE;  // 0x100001
constexpr ACCESS_MASK kAllAccess = MUTEX_ALL_ACCESS;  // 0x1F0001

struct AllowEntry {
    WELL_KNOWN_SID_TYPE sid;
    ACCESS_MASK access;
};

// In this order; none inherited (a mutex has no children).
constexpr AllowEntry kEntries[] = {
    {WinWorldSid, kWaitAndRelease},
    {WinBuiltinAdministratorsSid, kAllAccess},
    {WinLocalSystemSid, kAllAccess},
};

// The access list, in one block that the descriptor points into.
bool BuildAcl(std::vector<BYTE>& acl)
{
    // Every SID is sized first, because InitializeAcl needs the total size. Each ACE's trailing
    // SidStart DWORD overlaps its SID, hence the subtraction.
    std::vector<BYTE> sids[ARRAYSIZE(kEntries)];
    DWORD aclBytes = sizeof(ACL);
    for (size_t i = 0; i < ARRAYSIZE(kEntries); ++i) {
        DWORD sidBytes = SECURITY_MAX_SID_SIZE;
        sids[i].resize(sidBytes);
        if (!CreateWellKnownSid(kEntries[i].sid, nullptr, sids[i].data(), &sidBytes))
            return false;
        aclBytes += sizeof(ACCESS_ALLOWED_ACE) - sizeof(DWORD) + GetLengthSid(sids[i].data());
    }
    acl.assign(aclBytes, 0);
    PACL list = reinterpret_cast<PACL>(acl.data());
    if (!InitializeAcl(list, aclBytes, ACL_REVISION))
        return false;
    for (size_t i = 0; i < ARRAYSIZE(kEntries); ++i) {
        // AddAccessAllowedAce copies each SID into the list, so the sids vectors may go once this
        // returns.
        if (!AddAccessAllowedAce(list, ACL_REVISION, kEntries[i].access, sids[i].data()))
            return false;
    }
    return true;
}

}  // namespace

std::wstring NameFor(const std::wstring& databasePath)
{
    const size_t slash = databasePath.rfind(L'\\');
    return kNamePrefix + (slash == std::wstring::npos ? databasePath : databasePath.substr(slash + 1));
}

Vantor::UniqueKernelHandle CreateOrOpen(const std::wstring& name)
{
    // acl is declared first and outlives the descriptor, which only points into it, until
    // CreateMutexW has used it.
    std::vector<BYTE> acl;
    SECURITY_DESCRIPTOR descriptor = {};
    if (BuildAcl(acl) && InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION) &&
        SetSecurityDescriptorDacl(&descriptor, TRUE, reinterpret_cast<PACL>(acl.data()), FALSE)) {
        SECURITY_ATTRIBUTES attributes = {sizeof(attributes), &descriptor, FALSE};
        // For a mutex that already exists, CreateMutexW opens it with all access, which fails for
        // a caller without that right. The open below then asks for less.
        Vantor::UniqueKernelHandle created(CreateMutexW(&attributes, FALSE, name.c_str()));
        if (created)
            return created;
    }
    // A caller without all access to an existing mutex still may wait on it and release it.
    return Vantor::UniqueKernelHandle(OpenMutexW(kWaitAndRelease, FALSE, name.c_str()));
}

}  // namespace GvcLogMutex
