/*
 * Default shell wrapper that passes the known-folder lookup unchanged to the shell's own function.
 */
#include "ShlObjAPI.h"

#include <shlobj.h>

namespace Vantor {

HRESULT ShlObjAPI::SHGetKnownFolderPath(REFKNOWNFOLDERID folderId, DWORD flags, HANDLE token, PWSTR* path)
{
    return ::SHGetKnownFolderPath(folderId, flags, token, path);
}

}  // namespace Vantor
