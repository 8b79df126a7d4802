#pragma once

#include <string>
#include <vector>

namespace Halden {

// A framework library: its file name and the folders to search, in order (path variables
// such as "$(App.Folder)" allowed).
struct LibraryDescriptor {
    std::wstring fileName;
    std::vector<std::wstring> searchPaths;
};

}  // namespace Halden
