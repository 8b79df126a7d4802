#include "ProcessTokenGroups.h"

#include "UniqueHandle.h"

bool ReadProcessTokenGroups(std::vector<BYTE>& buffer)
{
    Vantor::UniqueKernelHandle token;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.put()))
        return false;
    DWORD size = 0;
    if (GetTokenInformation(token.get(), TokenGroups, nullptr, 0, &size) ||
        GetLastError() != ERROR_INSUFFICIENT_BUFFER || size == 0)
        return false;
    buffer.assign(size, 0);
    return GetTokenInformation(token.get(), TokenGroups, buffer.data(), size, &size) != FALSE;
}
