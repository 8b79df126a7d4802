#pragma once

#include <windows.h>

#include <vector>

// Reads the group list (a TOKEN_GROUPS) of the calling process's token into `buffer`, asking
// for the size first. False when the token cannot be opened for query or its groups cannot be
// read.
bool ReadProcessTokenGroups(std::vector<BYTE>& buffer);

// A TOKEN_GROUPS buffer's groups, when the buffer holds them all; else null.
const TOKEN_GROUPS* TokenGroupsIn(const std::vector<BYTE>& buffer);

// Whether the groups (a TOKEN_GROUPS buffer) hold BUILTIN\Administrators enabled. The first
// entry of that group decides; when it is not enabled (deny-only or disabled),
// `notEnabled` (may be null) is set to 1. It starts at 0.
bool HoldsEnabledAdministrators(const std::vector<BYTE>& groups, BOOL* notEnabled);

// Whether the calling process runs with administrator rights: its token holds
// BUILTIN\Administrators enabled. A token that cannot be read answers false.
bool IsProcessAdministrator(BOOL* notEnabled);
