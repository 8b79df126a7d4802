#pragma once

#include <memory>
#include <string>
#include <vector>

#include "wrappers/DllAPI.h"
#include "wrappers/PathAPI.h"

namespace Halden {

// An ordered list of folders and the first of them that holds a given file. Folders are
// searched in the order added and are never removed or de-duplicated.
class PathSearch {
public:
    explicit PathSearch(std::shared_ptr<PathAPI> pathApi = nullptr, std::shared_ptr<DllAPI> dllApi = nullptr);
    virtual ~PathSearch();

    virtual std::vector<std::wstring> getSearchPaths() const;
    virtual void addSearchPaths(const std::vector<std::wstring>& folders);
    virtual void addSearchPath(const wchar_t* folder);
    virtual void addSearchPath(const std::wstring& folder);
    // The first folder whose "folder\fileName" is a file; the folder is given without one
    // trailing backslash. Folders that are empty, still hold a variable or are not full
    // paths are passed over.
    virtual bool findFilePath(const std::wstring& fileName, std::wstring& folder);
    // True when the path names an existing file (a folder does not count).
    virtual bool checkIfExists(const std::wstring& path);

private:
    std::shared_ptr<PathAPI> m_pathApi;
    std::shared_ptr<DllAPI> m_dllApi;  // kept for whoever replaces the search
    std::vector<std::wstring> m_folders;
};

}  // namespace Halden
