/*
 * Finds the Windows System folder through an injected shell wrapper, caches it, and loads version
 * resources from files in that folder.
 */
#include "SystemFileVersionInfo.h"

#include <knownfolders.h>
#include <objbase.h>

#include "UniqueHandle.h"

namespace Vantor {

SystemFileVersionInfo::SystemFileVersionInfo(std::shared_ptr<ShlObjAPI> shell)
    : m_shell(shell ? std::move(shell) : std::make_shared<ShlObjAPI>())
{
}

bool SystemFileVersionInfo::Load(const std::wstring& fileName)
{
    return FileVersionInfo::Load(GetSystemFolder() + fileName);
}

std::wstring SystemFileVersionInfo::GetSystemFolder()
{
    if (m_systemFolder.empty()) {
        UniqueCoTaskMemString path;
        const HRESULT result = m_shell->SHGetKnownFolderPath(FOLDERID_System, 0, nullptr, path.put());
        // A failed lookup returns "\" without caching it, so the next call asks the shell again.
        if (FAILED(result) || !path)
            return L"\\";
        // The trailing backslash lets Load append a bare file name.
        m_systemFolder = std::wstring(path.get()) + L"\\";
    }
    return m_systemFolder;
}

}  // namespace Vantor
