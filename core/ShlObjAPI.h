#pragma once

#include <windows.h>
#include <shtypes.h>

namespace Vantor {

// The shell's known-folder lookup behind a replaceable object: users take it by shared
// pointer and make a default instance when given none, so tests can answer with folders of
// their own.
struct ShlObjAPI {
    virtual ~ShlObjAPI() = default;

    // SHGetKnownFolderPath, arguments passed through; the caller frees the path with
    // CoTaskMemFree.
    virtual HRESULT SHGetKnownFolderPath(REFKNOWNFOLDERID folderId, DWORD flags, HANDLE token, PWSTR* path);
};

}  // namespace Vantor
