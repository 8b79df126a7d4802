#pragma once

#include <windows.h>

#include <vector>

// Reads the group list (a TOKEN_GROUPS) of the calling process's token into `buffer`, asking
// for the size first. False when the token cannot be opened for query or its groups cannot be
// read.
bool ReadProcessTokenGroups(std::vector<BYTE>& buffer);
