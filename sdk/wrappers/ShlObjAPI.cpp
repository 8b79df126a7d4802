/*
 * Passes the known-folder lookup straight through to the shell's own function.
 */
#include "wrappers/ShlObjAPI.h"

#include <shlobj.h>

namespace Halden {

HRESULT ShlObjAPI::SHGetKnownFolderPath(REFKNOWNFOLDERID folderId, DWORD flags, HANDLE token, PWSTR* path)
{
    return ::SHGetKnownFolderPath(folderId, flags, token, path);
}

}  // namespace Halden
