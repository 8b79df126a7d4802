#pragma once

#include <windows.h>

#include "SecurityAPI.h"
#include "UniqueHandle.h"

namespace Vantor {
namespace internal {

// A security descriptor whose DACL is an old DACL plus an entry for the group Everyone; the
// three parts are freed together.
struct EveryoneDescriptor {
    UniqueLocalMemory acl;
    UniqueLocalMemory descriptor;
    UniqueSid everyone;
};

// Access that Everyone receives on the registry keys of the suite. Read only: write access
// for every local user would let any of them steer privileged code through these keys.
constexpr ACCESS_MASK kEveryoneKeyAccess = KEY_READ;

// Adds (SET_ACCESS, inherited by sub-keys and values) an entry giving Everyone the access to
// a copy of the old DACL. 0 or a Win32 error.
DWORD BuildEveryoneAcl(SecurityAPI& api, PACL oldDacl, ACCESS_MASK access, EveryoneDescriptor& out);

// Sets the descriptor on the key and, when recursive, on every key below it that can be opened
// with full access (the others are skipped).
LONG SetKeySecurityTree(HKEY key, SECURITY_INFORMATION information, PSECURITY_DESCRIPTOR descriptor, bool recursive);

// Reads the key's DACL and sets it back with Everyone given kEveryoneKeyAccess.
LONG GrantEveryoneKeyAccess(HKEY key, bool recursive);

}  // namespace internal
}  // namespace Vantor
