#pragma once

#include <windows.h>
#include <shtypes.h>

namespace Halden {

// The shell's known-folder lookup behind a replaceable object, for the SDK's path variables.
struct ShlObjAPI {
    virtual ~ShlObjAPI() = default;

    // SHGetKnownFolderPath, arguments passed through; the caller frees the path with
    // CoTaskMemFree.
    virtual HRESULT SHGetKnownFolderPath(REFKNOWNFOLDERID folderId, DWORD flags, HANDLE token, PWSTR* path);
};

}  // namespace Halden
