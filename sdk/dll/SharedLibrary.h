#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "CRegKey.h"
#include "FileVersionInfo.h"
#include "PathHelpers.h"
#include "PathSearch.h"
#include "dll/DllLoader.h"
#include "dll/LibraryDescriptor.h"

namespace Halden {

// The four entry points every framework library exports. Only CreateObject is called.
struct LibraryFunctions {
    const void* (*CreateObject)(uint32_t version);
    void (*ReleaseObject)(const void* object);
    const char* (*GetVersionStr)();
    uint32_t (*GetVersionNum)();
};

// One framework library, found in its search folders, checked against the framework's
// version block list, loaded by its full path and bound; unloaded when destroyed. It either
// exists fully bound or its constructor throws ModuleException.
class SharedLibrary {
public:
    explicit SharedLibrary(LibraryDescriptor descriptor, std::shared_ptr<DllLoader> loader = nullptr,
                           std::shared_ptr<PathHelpers> pathHelpers = nullptr,
                           std::shared_ptr<PathSearch> pathSearch = nullptr,
                           std::shared_ptr<Vantor::FileVersionInfo> versionInfo = nullptr,
                           std::shared_ptr<Vantor::CRegKey> blockListKey = nullptr);
    virtual ~SharedLibrary();

    SharedLibrary(const SharedLibrary&) = delete;
    SharedLibrary& operator=(const SharedLibrary&) = delete;

    virtual const LibraryFunctions* getFunctions() const;

private:
    DWORD loadLibrary();
    DWORD importFunctions();
    DWORD unloadLibrary();
    bool isBlocked(const std::wstring& folder, const std::wstring& fileName) const;

    std::wstring m_fileName;
    std::vector<std::wstring> m_searchPaths;
    std::shared_ptr<DllLoader> m_loader;
    std::shared_ptr<PathHelpers> m_pathHelpers;
    std::shared_ptr<PathSearch> m_pathSearch;
    std::shared_ptr<Vantor::CRegKey> m_blockListKey;
    std::shared_ptr<Vantor::FileVersionInfo> m_versionInfo;
    HMODULE m_module = nullptr;
    LibraryFunctions m_functions{};
};

}  // namespace Halden
