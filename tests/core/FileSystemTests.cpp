// File and folder helpers, the safe library loaders and the path test, against real folders
// in a private temporary tree.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <windows.h>
#include <shlobj.h>

#include <filesystem>
#include <string>
#include <vector>

#include "FileSystem.h"
#include "LibraryLoader.h"
#include "ShlObjAPI.h"
#include "StringHelpers.h"

using namespace Vantor;

namespace {

// Helper library the loader tests expect next to the test executable and absent from the system
// folder, so only a search that includes the executable's folder or the current folder could find
// it.
constexpr wchar_t kFixtureDll[] = L"VersionFixture.dll";

// Expected home of the libraries the system loaders return; if GetSystemDirectoryW fails, the
// zeroed buffer yields an empty string.
std::wstring SystemFolder()
{
    wchar_t folder[MAX_PATH] = {};
    GetSystemDirectoryW(folder, MAX_PATH);
    return folder;
}

// Gives the folder holding the test executable. The buffer is sized for the longest
// extended-length path, 32768 characters, and shrunk to the length GetModuleFileNameW reports. It
// is then cut at the last backslash, so "C:\bin\FileSystemTests.exe" gives "C:\bin" with no
// trailing separator.
std::wstring OwnFolder()
{
    std::wstring path(32768, L'\0');
    path.resize(GetModuleFileNameW(nullptr, &path[0], static_cast<DWORD>(path.size())));
    return path.substr(0, path.rfind(L'\\'));
}

// Files and folders both count, and a failed attribute lookup for any reason reads as absent.
bool Exists(const std::wstring& path)
{
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

// Creates or truncates the file with the given attributes, without sharing, and writes one byte; a
// failed ASSERT_NE here only returns from this helper, so the calling test goes on.
void WriteFile(const std::wstring& path, DWORD attributes = FILE_ATTRIBUTE_NORMAL)
{
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, attributes, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << "cannot create " << std::filesystem::path(path).string();
    DWORD written = 0;
    ::WriteFile(file, "x", 1, &written, nullptr);
    CloseHandle(file);
}

// Makes a single level, so the parent must already exist; a failure prints the Win32 error code
// and, as in WriteFile, ends only this helper.
void MakeFolder(const std::wstring& path)
{
    ASSERT_TRUE(CreateDirectoryW(path.c_str(), nullptr)) << GetLastError();
}

// Removes a tree with plain Win32 calls (long paths included), independently of the code
// under test.
void RemoveTree(const std::wstring& folder)
{
    WIN32_FIND_DATAW match{};
    // Lists each entry directly below the folder; TearDown passes the "\\?\" form, so the joined
    // child paths keep working past MAX_PATH.
    HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &match);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = match.cFileName;
            // Skipping the entries for the folder itself and its parent stops the recursion from
            // climbing out of the tree.
            if (name == L"." || name == L"..")
                continue;
            const std::wstring path = folder + L"\\" + name;
            // Attributes are cleared first because DeleteFileW refuses read-only files, and
            // several tests create read-only or hidden ones.
            SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
            if ((match.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
                RemoveTree(path);
            else
                DeleteFileW(path.c_str());
        } while (FindNextFileW(find, &match));
        FindClose(find);
    }
    // The folder goes last, once emptied; failures are not reported here, and TearDown's Exists
    // check is what reveals a leftover.
    RemoveDirectoryW(folder.c_str());
}

// A private folder under the temporary folder, made current for relative-path cases and
// removed afterwards with plain Win32 calls (not with the code under test).
class TempTree : public ::testing::Test {
protected:
    void SetUp() override
    {
        wchar_t temp[MAX_PATH] = {};
        GetTempPathW(MAX_PATH, temp);
        // GetTempPathW ends in a backslash, so none is added; the process id and tick count keep
        // concurrent test processes apart.
        m_root = FormatString(L"%lsPexloCoreFs-%lu-%lu", temp, GetCurrentProcessId(), GetTickCount());
        ASSERT_TRUE(CreateDirectoryW(m_root.c_str(), nullptr));
        // The previous current folder is saved so TearDown can leave the tree before removing it.
        GetCurrentDirectoryW(MAX_PATH, m_previousFolder);
        // Relative paths in the tests resolve inside the private tree from here on.
        ASSERT_TRUE(SetCurrentDirectoryW(m_root.c_str()));
    }

    void TearDown() override
    {
        // A folder that is the process's current folder cannot be removed, so this has to come
        // before RemoveTree.
        SetCurrentDirectoryW(m_previousFolder);
        // The extended-length prefix lets removal reach the deep folders one test builds beyond
        // 300 characters.
        RemoveTree(L"\\\\?\\" + m_root);
        EXPECT_FALSE(Exists(m_root)) << "the temporary tree was not removed";
    }

    // Joins with one backslash, so the relative part must not start with a separator.
    std::wstring At(const std::wstring& relative) const { return m_root + L"\\" + relative; }

    // Absolute path of the tree, without a trailing separator.
    std::wstring m_root;
    wchar_t m_previousFolder[MAX_PATH] = {};
};

// ---- path test ---------------------------------------------------------------------------

struct PathCase {
    const wchar_t* path;
    bool qualified;
};

TEST(IsFullyQualifiedPath, AcceptsOnlyRootedPathsToFilesWithExtensions)
{
    // Accepted: a drive letter followed by a separator in either direction, a UNC server with
    // share, or the "\\?\" form, with a last component holding a dot, so "C:\x." passes. Rejected:
    // a missing drive, no extension, a trailing separator, or a final "." or "..".
    const PathCase cases[] = {
        {L"C:\\Windows\\System32\\x.dll", true},
        {L"c:/tools/x.dll", true},
        {L"\\\\server\\share\\x.dll", true},
        {L"\\\\?\\C:\\x.dll", true},
        {L"C:\\dir\\..\\x.dll", true},
        {L"C:\\x.", true},
        {L"x.dll", false},
        {L"\\Windows\\x.dll", false},
        {L"C:\\tools\\loader", false},
        {L"C:x.dll", false},  // drive-relative: resolves against that drive's current folder
        {L"C:", false},
        {L"\\\\server", false},
        {L"\\\\server\\", false},
        {L"\\\\\\server\\x.dll", false},
        {L"C:\\dir\\", false},
        {L"C:\\dir\\..", false},
        {L"C:\\dir\\.", false},
        {L"1:\\x.dll", false},
        {L"..\\x.dll", false},
        {L"", false},
    };
    for (const PathCase& c : cases)
        EXPECT_EQ(IsFullyQualifiedPath(c.path), c.qualified) << std::filesystem::path(c.path).string();
    // A null pointer must yield false rather than a crash.
    EXPECT_FALSE(IsFullyQualifiedPath(nullptr));
}

// ---- library loaders ---------------------------------------------------------------------

TEST(LoadSystemLibrary, LoadsFromTheSystemFolderAndDropsAlteredSearchPath)
{
    // LOAD_WITH_ALTERED_SEARCH_PATH is passed on purpose; the load must still come from the system
    // folder, and the handle must match the loaded module.
    HMODULE module = LoadSystemLibrary(L"advapi32.dll", nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(module, GetModuleHandleW(L"advapi32.dll"));
    std::wstring path = GetModuleFilePath(module);
    // Compared without case because Windows paths ignore case and the reported spelling may
    // differ.
    EXPECT_EQ(_wcsicmp(path.c_str(), (SystemFolder() + L"\\advapi32.dll").c_str()), 0);
    FreeLibrary(module);

    // Also checks the call with its defaulted arguments.
    module = LoadSystemLibrary(L"version.dll");
    ASSERT_NE(module, nullptr);
    FreeLibrary(module);
}

TEST(LoadSystemLibrary, NeverFindsALibraryOutsideTheSystemFolder)
{
    wchar_t previous[MAX_PATH] = {};
    GetCurrentDirectoryW(MAX_PATH, previous);
    // With the executable's folder current, any search that looks at the current folder would find
    // the helper library here.
    ASSERT_TRUE(SetCurrentDirectoryW(OwnFolder().c_str()));  // a plain load would find it here
    // A bare name, a parent-folder escape, a full path outside the system folder, null and the
    // empty string must each load nothing.
    EXPECT_EQ(LoadSystemLibrary(kFixtureDll), nullptr);
    EXPECT_EQ(LoadSystemLibrary(L"..\\..\\..\\x.dll"), nullptr);
    EXPECT_EQ(LoadSystemLibrary((OwnFolder() + L"\\" + kFixtureDll).c_str()), nullptr);
    EXPECT_EQ(LoadSystemLibrary(nullptr), nullptr);
    EXPECT_EQ(LoadSystemLibrary(L""), nullptr);
    // None of the attempts may have left the helper library loaded in the process.
    EXPECT_EQ(GetModuleHandleW(kFixtureDll), nullptr);
    SetCurrentDirectoryW(previous);
}

TEST(LoadLibraryFullPath, LoadsOnlyFullyQualifiedPaths)
{
    wchar_t previous[MAX_PATH] = {};
    GetCurrentDirectoryW(MAX_PATH, previous);
    ASSERT_TRUE(SetCurrentDirectoryW(OwnFolder().c_str()));
    // A bare name and a ".\" name are refused, even though a plain search would find the file in
    // the current folder.
    EXPECT_EQ(LoadLibraryFullPath(kFixtureDll), nullptr);
    EXPECT_EQ(LoadLibraryFullPath(L".\\VersionFixture.dll", nullptr, 0), nullptr);
    EXPECT_EQ(LoadLibraryFullPath(nullptr), nullptr);
    EXPECT_EQ(GetModuleHandleW(kFixtureDll), nullptr) << "a relative name must load nothing";

    // The same file by its full path loads, and the handle matches the module that is now loaded.
    HMODULE module = LoadLibraryFullPath((OwnFolder() + L"\\" + kFixtureDll).c_str(), nullptr, 0);
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(module, GetModuleHandleW(kFixtureDll));
    FreeLibrary(module);
    SetCurrentDirectoryW(previous);
}

// ---- module path, current folder, shell wrapper, formatting ------------------------------

TEST(ModulePath, ProcessImageAndItsSplit)
{
    const std::wstring path = GetModuleFilePath(nullptr);
    // The expected name ties this test to the executable being called FileSystemTests.exe.
    EXPECT_EQ(path, OwnFolder() + L"\\FileSystemTests.exe");
    std::wstring folder, file;
    // The path is split at its last separator into a folder without a trailing separator and the
    // file name.
    ASSERT_TRUE(SplitModulePath(nullptr, folder, file));
    EXPECT_EQ(folder, OwnFolder());
    EXPECT_EQ(file, L"FileSystemTests.exe");
}

TEST_F(TempTree, ModulePathLongerThanTheFirstBufferIsReturnedWhole)
{
    // Building below the "\\?\" form lets CreateDirectoryW accept paths longer than MAX_PATH.
    std::wstring deep = L"\\\\?\\" + m_root;
    // Each level adds 41 characters (a separator and 40 'd'), and the loop stops once the path
    // passes 300, above MAX_PATH.
    while (deep.size() < 300) {
        deep += L"\\" + std::wstring(40, L'd');
        ASSERT_TRUE(CreateDirectoryW(deep.c_str(), nullptr)) << GetLastError();
    }
    const std::wstring copy = deep + L"\\" + kFixtureDll;
    ASSERT_TRUE(CopyFileW((OwnFolder() + L"\\" + kFixtureDll).c_str(), copy.c_str(), FALSE)) << GetLastError();

    // The library is loaded from its deep copy so that the module's reported path is that long.
    HMODULE module = LoadLibraryExW(copy.c_str(), nullptr, 0);
    ASSERT_NE(module, nullptr) << GetLastError();
    const std::wstring path = GetModuleFilePath(module);
    // Freed before the checks so a failed expectation does not leave the library loaded.
    FreeLibrary(module);
    // More than 255 characters shows the result was not cut short.
    EXPECT_GT(path.size(), 255u);
    // Only the tails are compared, skipping the 4-character "\\?\" prefix of the copy, because the
    // reported path may carry the prefix or not; the last copy.size()-4 characters of path must
    // equal the copy from index 4.
    EXPECT_EQ(_wcsicmp(path.c_str() + path.size() - copy.size() + 4, copy.c_str() + 4), 0)
        << std::filesystem::path(path).string();
}

TEST(ModulePath, UnknownModuleGivesEmptyPath)
{
    std::wstring folder = L"kept", file = L"kept";
    // A handle value the test treats as not belonging to any loaded module.
    HMODULE bogus = reinterpret_cast<HMODULE>(static_cast<uintptr_t>(0x10000));
    EXPECT_EQ(GetModuleFilePath(bogus), L"");
    // The split reports failure for that handle as well.
    EXPECT_FALSE(SplitModulePath(bogus, folder, file));
}

TEST_F(TempTree, CurrentFolderIsTheOneSet)
{
    // SetUp made the tree current, so the helper must return it; compared without case.
    EXPECT_EQ(_wcsicmp(GetCurrentFolder().c_str(), m_root.c_str()), 0);
}

TEST(ShlObjAPI, PassesKnownFolderLookupsThrough)
{
    ShlObjAPI shell;
    PWSTR path = nullptr;
    // The wrapper passes the call through to the shell, and the returned string is
    // shell-allocated, hence CoTaskMemFree below.
    ASSERT_EQ(shell.SHGetKnownFolderPath(FOLDERID_System, 0, nullptr, &path), S_OK);
    EXPECT_EQ(_wcsicmp(path, SystemFolder().c_str()), 0);
    CoTaskMemFree(path);
}

TEST(FormatString, WideArgumentsAndLongResults)
{
    // In these wide formats, both %s and %ls take wide strings.
    EXPECT_EQ(FormatString(L"%s\\%ls=%d", L"wide", L"name", -7), L"wide\\name=-7");
    EXPECT_EQ(FormatString(L"\\StringFileInfo\\%04X%04X\\%s", 0x409, 0x4b0, L"FileVersion"),
              L"\\StringFileInfo\\040904B0\\FileVersion");
    // A 5000-character argument checks that a long result comes back whole.
    const std::wstring longText(5000, L'q');
    EXPECT_EQ(FormatString(L"<%ls>", longText.c_str()), L"<" + longText + L">");
    EXPECT_EQ(FormatString(L""), L"");
}

// ---- file and folder tests ---------------------------------------------------------------

TEST_F(TempTree, FileAndFolderTests)
{
    WriteFile(At(L"file.txt"));
    MakeFolder(At(L"folder"));
    // A folder is neither a file nor a regular file, and the empty path is neither a file nor a
    // folder.
    struct Case {
        std::wstring path;
        bool file, folder;
    } cases[] = {
        {At(L"file.txt"), true, false},
        {At(L"folder"), false, true},
        {At(L"missing"), false, false},
        {L"", false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FileExists(c.path.c_str()), c.file);
        EXPECT_EQ(IsRegularFile(c.path.c_str()), c.file);
        EXPECT_EQ(DirectoryExists(c.path.c_str()), c.folder);
    }
    EXPECT_FALSE(FileExists(nullptr));
    EXPECT_FALSE(DirectoryExists(nullptr));
    EXPECT_FALSE(IsRegularFile(nullptr));
}

// ---- deleting ----------------------------------------------------------------------------

TEST_F(TempTree, DeleteFilesRemovesMatchingFilesReadOnlyOnesToo)
{
    WriteFile(At(L"a.log"));
    // The read-only file has to be deleted too.
    WriteFile(At(L"b.log"), FILE_ATTRIBUTE_READONLY);
    WriteFile(At(L"keep.txt"));
    // The wildcard pattern matches inside its folder; false keeps the deletion out of subfolders.
    EXPECT_TRUE(DeleteFiles(At(L"*.log").c_str(), false));
    EXPECT_FALSE(Exists(At(L"a.log")));
    EXPECT_FALSE(Exists(At(L"b.log")));
    EXPECT_TRUE(Exists(At(L"keep.txt")));
    // With nothing left to match, the result is false, so false does not only mean an error.
    EXPECT_FALSE(DeleteFiles(At(L"*.log").c_str(), false)) << "no match";
}

TEST_F(TempTree, DeleteFilesRefusesPatternsWithoutAFileName)
{
    WriteFile(At(L"a.log"));
    // Even the relative "*.log", which names a.log in the current folder, has to be refused along
    // with the empty string, "." and "..".
    for (const wchar_t* pattern : {L"", L".", L"..", L"*.log"})
        EXPECT_FALSE(DeleteFiles(pattern, true)) << std::filesystem::path(pattern).string();
    // A path ending in a separator has no file-name part to match.
    EXPECT_FALSE(DeleteFiles((m_root + L"\\").c_str(), true));
    EXPECT_FALSE(DeleteFiles(nullptr, true));
    // After all the refusals, the file is still in place.
    EXPECT_TRUE(Exists(At(L"a.log")));
}

TEST_F(TempTree, DeleteFilesEntersSubFoldersOnlyWhenRecursive)
{
    WriteFile(At(L"top.txt"));
    MakeFolder(At(L"sub"));
    MakeFolder(At(L"sub\\deeper"));
    WriteFile(At(L"sub\\deeper\\inner.txt"), FILE_ATTRIBUTE_READONLY);

    // Without recursion, only top-level files go, and the read-only file two levels down stays.
    EXPECT_TRUE(DeleteFiles(At(L"*").c_str(), false));
    EXPECT_FALSE(Exists(At(L"top.txt")));
    EXPECT_TRUE(Exists(At(L"sub\\deeper\\inner.txt")));

    // With recursion, the subfolders go as well, including the read-only file inside them.
    EXPECT_TRUE(DeleteFiles(At(L"*").c_str(), true));
    EXPECT_FALSE(Exists(At(L"sub")));
    // The folder that holds the pattern is kept.
    EXPECT_TRUE(Exists(m_root));
}

TEST_F(TempTree, RemoveDirectoryTreeRemovesEverything)
{
    MakeFolder(At(L"tree"));
    MakeFolder(At(L"tree\\a"));
    MakeFolder(At(L"tree\\a\\b"));
    // A file that is both read-only and hidden, two levels down, must not stop the removal.
    WriteFile(At(L"tree\\a\\b\\c.txt"), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN);
    WriteFile(At(L"tree\\top.txt"));
    EXPECT_TRUE(RemoveDirectoryTree(At(L"tree").c_str()));
    EXPECT_FALSE(Exists(At(L"tree")));
}

TEST_F(TempTree, RemoveDirectoryTreeRefusesWhatIsNotAFolder)
{
    WriteFile(At(L"file.txt"));
    // "." would be the tree itself, since it is current, and ".." its parent; both are refused
    // along with the empty string.
    for (const wchar_t* path : {L"", L".", L".."})
        EXPECT_FALSE(RemoveDirectoryTree(path)) << std::filesystem::path(path).string();
    EXPECT_FALSE(RemoveDirectoryTree(nullptr));
    // A file path is refused and left in place, as is a missing path.
    EXPECT_FALSE(RemoveDirectoryTree(At(L"file.txt").c_str()));
    EXPECT_FALSE(RemoveDirectoryTree(At(L"missing").c_str()));
    EXPECT_TRUE(Exists(At(L"file.txt")));
    EXPECT_TRUE(Exists(m_root));
}

TEST_F(TempTree, RemoveDirectoryTreeKeepsTheFolderWhenAFileStaysButDeletesTheRest)
{
    MakeFolder(At(L"tree"));
    WriteFile(At(L"tree\\a.txt"));
    WriteFile(At(L"tree\\busy.txt"));
    WriteFile(At(L"tree\\z.txt"));
    // Held open without delete sharing, so it cannot be deleted.
    HANDLE busy = CreateFileW(At(L"tree\\busy.txt").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              0, nullptr);
    ASSERT_NE(busy, INVALID_HANDLE_VALUE);
    // Fails because busy.txt cannot go, yet the files named on either side of it are still
    // deleted, so the removal continues past a failed entry.
    EXPECT_FALSE(RemoveDirectoryTree(At(L"tree").c_str()));
    CloseHandle(busy);
    EXPECT_TRUE(Exists(At(L"tree\\busy.txt")));
    EXPECT_FALSE(Exists(At(L"tree\\a.txt")));
    EXPECT_FALSE(Exists(At(L"tree\\z.txt")));
}

// A tree holding a link to a folder outside it (made by the test's fixture step, since Wine
// cannot create folder links itself). Removing the tree must never delete what the link
// points to; the link itself goes where the platform can remove it.
TEST(FolderLinks, RemovingATreeNeverDeletesThroughALink)
{
    wchar_t fixture[MAX_PATH] = {};
    // The environment variable names the prepared root; without it, the test is skipped.
    if (GetEnvironmentVariableW(L"PEXLO_LINK_FIXTURE", fixture, MAX_PATH) == 0)
        GTEST_SKIP() << "no folder-link fixture prepared";
    const std::wstring root = fixture;
    const std::wstring link = root + L"\\tree\\link";
    // Confirms the link really is a reparse point before the results are trusted.
    ASSERT_NE(GetFileAttributesW(link.c_str()) & FILE_ATTRIBUTE_REPARSE_POINT, 0u);

    const bool removed = RemoveDirectoryTree((root + L"\\tree").c_str());
    EXPECT_TRUE(Exists(root + L"\\outside\\keep.txt"));
    EXPECT_FALSE(Exists(root + L"\\tree\\file.txt"));
    // The removal may report success only if the link itself is gone.
    EXPECT_EQ(removed, !Exists(link));

    // Deleting what remains through a recursive pattern, and then removing the link directly, must
    // each agree with whether the link still exists.
    EXPECT_EQ(DeleteFiles((root + L"\\tree\\*").c_str(), true), !Exists(link));
    EXPECT_EQ(RemoveDirectoryTree(link.c_str()), !Exists(link));
    // The file behind the link survives all three calls.
    EXPECT_TRUE(Exists(root + L"\\outside\\keep.txt"));
}

// ---- creating ----------------------------------------------------------------------------

TEST_F(TempTree, CreateDirectoriesMakesEveryLevelOfALongPath)
{
    // Starting nonzero lets the test see the function write 0.
    DWORD error = 1;
    const std::wstring path = L"\\\\?\\" + At(L"a\\b\\c");
    EXPECT_TRUE(CreateDirectories(path.c_str(), &error));
    EXPECT_EQ(error, 0u);
    EXPECT_TRUE(DirectoryExists(At(L"a\\b\\c").c_str()));

    // A second call still succeeds but reports ERROR_ALREADY_EXISTS, so a nonzero error does not
    // by itself mean failure.
    EXPECT_TRUE(CreateDirectories(path.c_str(), &error));
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    // A null error pointer is allowed.
    EXPECT_TRUE(CreateDirectories(At(L"a").c_str(), nullptr));
}

TEST_F(TempTree, CreateDirectoriesTakesRelativePathsFromTheCurrentFolder)
{
    DWORD error = 1;
    // Relative paths resolve from the current folder, which is the tree.
    EXPECT_TRUE(CreateDirectories(L"logs", &error));
    EXPECT_EQ(error, 0u);
    EXPECT_TRUE(DirectoryExists(At(L"logs").c_str()));

    EXPECT_TRUE(CreateDirectories(L"x\\y", &error));
    EXPECT_EQ(error, 0u);
    EXPECT_TRUE(DirectoryExists(At(L"x\\y").c_str()));
}

TEST_F(TempTree, CreateDirectoriesTakesRootedPathsFromTheCurrentDrive)
{
    // The tree must start with a drive letter and a colon; substr(2) drops them, leaving a path
    // rooted on the current drive.
    ASSERT_EQ(m_root[1], L':');
    const std::wstring rooted = m_root.substr(2) + L"\\rooted\\twice";
    EXPECT_TRUE(CreateDirectories(rooted.c_str(), nullptr));
    EXPECT_TRUE(DirectoryExists(At(L"rooted\\twice").c_str()));
}

TEST_F(TempTree, CreateDirectoriesWithATrailingSeparatorMakesTheNamedFolder)
{
    DWORD error = 1;
    // The trailing separator still makes both levels, and error stays 0.
    EXPECT_TRUE(CreateDirectories(At(L"t1\\t2\\").c_str(), &error));
    EXPECT_EQ(error, 0u);
    EXPECT_TRUE(DirectoryExists(At(L"t1\\t2").c_str()));
}

TEST_F(TempTree, CreateDirectoriesReportsErrors)
{
    DWORD error = 0;
    EXPECT_FALSE(CreateDirectories(nullptr, &error));
    // Null and empty paths fail with ERROR_INVALID_PARAMETER.
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    error = 0;
    EXPECT_FALSE(CreateDirectories(L"", &error));
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_INVALID_PARAMETER));

    WriteFile(At(L"plain"));
    error = 0;
    // With a file in the middle of the path, creation fails with a nonzero error and no level
    // below it appears.
    EXPECT_FALSE(CreateDirectories(At(L"plain\\sub\\deeper").c_str(), &error));
    EXPECT_NE(error, 0u);
    EXPECT_FALSE(DirectoryExists(At(L"plain\\sub").c_str()));

    // A file where the folder should be: the folder is not there, so no success.
    for (const std::wstring& path : {At(L"plain"), At(L"plain\\"), std::wstring(L"plain")}) {
        error = 0;
        EXPECT_FALSE(CreateDirectories(path.c_str(), &error)) << std::filesystem::path(path).string();
        // A file at the target gives ERROR_ALREADY_EXISTS with false, unlike the folder case where
        // the same code comes with true; this holds for the absolute form, the form with a
        // trailing separator and the relative form.
        EXPECT_EQ(error, static_cast<DWORD>(ERROR_ALREADY_EXISTS));
    }
    EXPECT_TRUE(FileExists(At(L"plain").c_str()));
}

// Put on the current drive, "\\host\share\logs" would become the local folder "\host\share\logs"
// and be reported as created.
TEST_F(TempTree, CreateDirectoriesLeavesANetworkPathOnTheNetwork)
{
    // The drive part of the tree, for example "C:", plus the host name: the local folder a wrong
    // conversion would make.
    const std::wstring local = m_root.substr(0, 2) + L"\\pexlo-nohost";
    DWORD error = 0;
    const bool created = CreateDirectories(L"\\\\pexlo-nohost\\share\\logs", &error);
    // Checked before RemoveTree clears any stray folder, so the drive is left as it was found.
    const bool madeLocally = Exists(local);
    RemoveTree(local);
    EXPECT_FALSE(madeLocally);
    EXPECT_FALSE(created);
    EXPECT_NE(error, 0u);
}

// A name without "\\" goes below the current folder even when it reads like the drive-relative
// "C:logs"; whatever the file system makes of that name, a success means the folder is there
// (Windows refuses the colon, Wine keeps it).
TEST_F(TempTree, CreateDirectoriesNeverReportsADriveRelativeNameAsCreated)
{
    // For example, "C:" joined with the name gives "C:pexlo-drive-relative".
    const std::wstring name = m_root.substr(0, 2) + L"pexlo-drive-relative";
    DWORD error = 0;
    if (CreateDirectories(name.c_str(), &error)) {
        EXPECT_EQ(error, 0u);
        // At(name) is the tree plus a backslash and the whole name, meaning below the current
        // folder.
        EXPECT_TRUE(DirectoryExists(At(name).c_str())) << "reported as created, but nothing was";
    } else {
        EXPECT_NE(error, 0u);
    }
}

TEST_F(TempTree, CreateDirectoryLevelsWithoutSeparatorCreatesNothing)
{
    // Both calls return 0: a name with no separator creates nothing, while a path with separators
    // creates each level.
    EXPECT_EQ(CreateDirectoryLevels(L"lonely"), 0u);
    EXPECT_FALSE(Exists(At(L"lonely")));
    EXPECT_EQ(CreateDirectoryLevels(At(L"one\\two")), 0u);
    EXPECT_TRUE(DirectoryExists(At(L"one\\two").c_str()));
}

}  // namespace
