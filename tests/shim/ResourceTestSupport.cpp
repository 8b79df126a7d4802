/*
 * Gives the resource tests fixed locations and changes that undo themselves: the executable's
 * folder, a fixed install folder, a scoped rewrite of the "Install Dir" value under the product
 * key in HKLM, a scoped copy of gvsuc.dll into that install folder, and the BvRtMui journal
 * filtered by process id. Each of the two scoped classes makes its change in the constructor and
 * undoes it in the destructor, so the object's lifetime in a test sets how long the change lasts.
 * The registry value is written back if it existed before and deleted if it did not. LibraryOps is
 * built on LibraryCalls and keeps the journal's order.
 */
#include "ResourceTestSupport.h"

#include <gtest/gtest.h>

namespace ResourceTest {

namespace {

constexpr wchar_t kProductKey[] = L"SOFTWARE\\Brevant\\GVS";
constexpr wchar_t kInstallDir[] = L"Install Dir";

void WriteInstallDir(const std::wstring& folder)
{
    // The size passed is in bytes and counts the terminating zero, so "C:\\x" (4 characters) is
    // written as 10 bytes.
    ASSERT_EQ(ERROR_SUCCESS, RegSetKeyValueW(HKEY_LOCAL_MACHINE, kProductKey, kInstallDir, REG_SZ, folder.c_str(),
                                             static_cast<DWORD>((folder.size() + 1) * sizeof(wchar_t))));
}

std::wstring CustomFilePath()
{
    return InstalledFolder() + L"\\gvsuc.dll";
}

}  // namespace

std::wstring BinaryFolder()
{
    wchar_t path[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder(path, length);
    // Keeps everything before the last backslash, so "C:\\build\\tests.exe" gives "C:\\build".
    return folder.substr(0, folder.find_last_of(L'\\'));
}

std::wstring InstalledFolder()
{
    return L"C:\\Program Files\\Brevant\\GVS";
}

InstallDirOverride::InstallDirOverride(const std::wstring& folder)
{
    wchar_t saved[MAX_PATH] = {};
    DWORD bytes = sizeof(saved);
    // If the value is missing or does not fit the buffer, m_hadValue is false and the destructor
    // deletes the value instead of writing it back.
    m_hadValue = RegGetValueW(HKEY_LOCAL_MACHINE, kProductKey, kInstallDir, RRF_RT_REG_SZ, nullptr, saved, &bytes) ==
                 ERROR_SUCCESS;
    m_saved = saved;
    WriteInstallDir(folder);
}

InstallDirOverride::~InstallDirOverride()
{
    if (m_hadValue)
        WriteInstallDir(m_saved);
    else
        RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, kProductKey, kInstallDir);
}

CustomFileInstalled::CustomFileInstalled()
{
    // FALSE lets the copy overwrite a gvsuc.dll already in the install folder.
    EXPECT_TRUE(CopyFileW((BinaryFolder() + L"\\gvsuc.dll").c_str(), CustomFilePath().c_str(), FALSE));
}

CustomFileInstalled::~CustomFileInstalled()
{
    // A loader still holding it (none should) would keep the file; the next test would see it.
    EXPECT_TRUE(DeleteFileW(CustomFilePath().c_str()));
}

std::vector<Standins::JournalEntry> LibraryCalls(DWORD processId)
{
    std::vector<Standins::JournalEntry> calls;
    // Records from every process share the journal, so only those whose "pid" equals processId are
    // kept, in journal order.
    for (auto& record : Standins::JournalRead(L"BvRtMui"))
        if (record.Number("pid") == static_cast<long long>(processId))
            calls.push_back(std::move(record));
    return calls;
}

std::vector<std::wstring> LibraryOps(DWORD processId)
{
    std::vector<std::wstring> ops;
    for (const auto& record : LibraryCalls(processId))
        ops.push_back(record.Op());
    return ops;
}

}  // namespace ResourceTest
