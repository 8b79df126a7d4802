#pragma once

#include <windows.h>

#include <string>
#include <vector>

#include "common/Journal.h"

// The product's resource files as the tests see them: the install folder in the registry, the
// optional custom file, and the resource library's journal.
namespace ResourceTest {

// The folder of the test executable (where the build puts every binary).
std::wstring BinaryFolder();
// The install folder the prefix's setup gives the product.
std::wstring InstalledFolder();

// Points "Install Dir" at another folder for the life of this object, then restores it.
class InstallDirOverride {
public:
    explicit InstallDirOverride(const std::wstring& folder);
    ~InstallDirOverride();
    InstallDirOverride(const InstallDirOverride&) = delete;
    InstallDirOverride& operator=(const InstallDirOverride&) = delete;

private:
    std::wstring m_saved;
    bool m_hadValue = false;
};

// The custom resource file gvsuc.dll installed beside the main one for the life of this
// object.
class CustomFileInstalled {
public:
    CustomFileInstalled();
    ~CustomFileInstalled();
    CustomFileInstalled(const CustomFileInstalled&) = delete;
    CustomFileInstalled& operator=(const CustomFileInstalled&) = delete;
};

// The resource library's journal records made by one process.
std::vector<Standins::JournalEntry> LibraryCalls(DWORD processId);
// Their ops, in order.
std::vector<std::wstring> LibraryOps(DWORD processId);

}  // namespace ResourceTest
