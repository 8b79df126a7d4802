// Finding and binding the suite's utility library: the folder the registry names, the newest
// version folder under the suite's common files (recorded for next time by an administrator),
// the common-files folder itself. HKLM is redirected to a private key, so each test names its
// own folders.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <windows.h>
#include <shlobj.h>

#include <string>

#include "BvUtil.h"
#include "FileSystem.h"
#include "RegistryValue.h"
#include "core/RegistryTestKey.h"
#include "support/ChildProcess.h"

namespace {

// The platform key holds the recorded library folder, bvutil64_install_dir. The suite key holds
// CommonFiles Dir. Both live under the redirected HKLM.
constexpr wchar_t kPlatformKey[] = L"SOFTWARE\\Brevant\\Platform";
constexpr wchar_t kSuiteKey[] = L"SOFTWARE\\Brevant\\QSC";

// The built copies of the library, as Wine's Z: drive shows them.
std::wstring BuiltLibrary(const char* unixFolder)
{
    // Each byte is widened on its own and every slash becomes a backslash, so "/b/x" gives
    // Z:\b\x\BvUtil.dll.
    std::wstring path(unixFolder, unixFolder + strlen(unixFolder));
    for (wchar_t& c : path)
        if (c == L'/')
            c = L'\\';
    return L"Z:" + path + L"\\BvUtil.dll";
}
// The default copy exports the administrator test. The noadmin copy lacks it, as the null checks
// of BvIsNTAdmin below show.
const std::wstring kDefaultLibrary = BuiltLibrary(PEXLO_BVUTIL_DIR);
const std::wstring kNoAdminLibrary = BuiltLibrary(PEXLO_BVUTIL_DIR "/noadmin");

// This is given to CBvUtil in place of its usual administrator check. With it, Init leaves the
// recorded folder unchanged.
bool NotAdministrator(BOOL*)
{
    return false;
}

class BvUtilTest : public RegistryTest::TestKey {
protected:
    void SetUp() override
    {
        TestKey::SetUp();
        // The override sends HKLM reads and writes to the test key. Each test also gets a uniquely
        // named temporary folder.
        ASSERT_EQ(ERROR_SUCCESS, RegOverridePredefKey(HKEY_LOCAL_MACHINE, m_key));
        wchar_t temp[MAX_PATH] = {};
        GetTempPathW(MAX_PATH, temp);
        m_folder = std::wstring(temp) + RegistryTest::UniqueName(L"PexloBvUtil");
        ASSERT_TRUE(CreateDirectoryW(m_folder.c_str(), nullptr));
    }
    void TearDown() override
    {
        // The override is undone before the key is torn down, so later code sees the real HKLM
        // again.
        RegOverridePredefKey(HKEY_LOCAL_MACHINE, nullptr);
        EXPECT_TRUE(Vantor::RemoveDirectoryTree(m_folder.c_str()));
        TestKey::TearDown();
    }

    // A folder below the test's folder (made with its parents), optionally holding a copy.
    std::wstring Folder(const std::wstring& relative, const std::wstring& library = L"")
    {
        const std::wstring path = m_folder + L"\\" + relative;
        EXPECT_TRUE(Vantor::CreateDirectories(path.c_str(), nullptr));
        if (!library.empty()) {
            // FALSE lets the copy overwrite a library already in the folder.
            EXPECT_TRUE(CopyFileW(library.c_str(), (path + L"\\BvUtil.dll").c_str(), FALSE)) << GetLastError();
        }
        return path;
    }
    void SetText(const wchar_t* key, const wchar_t* value, const std::wstring& text)
    {
        // The size is in bytes and includes the terminator, so "ab" is stored as (2+1)*2 = 6
        // bytes.
        ASSERT_EQ(ERROR_SUCCESS, WriteRegistryValue(HKEY_LOCAL_MACHINE, key, value, REG_SZ, text.c_str(),
                                                    static_cast<DWORD>((text.size() + 1) * 2),
                                                    RegistryValueOption::kView64));
    }
    std::wstring Text(const wchar_t* key, const wchar_t* value)
    {
        wchar_t text[MAX_PATH] = {};
        DWORD size = sizeof(text);
        // Any read failure gives "(none)", which keeps an absent value apart from an empty one.
        if (ReadRegistryValue(HKEY_LOCAL_MACHINE, key, value, nullptr, text, &size, RegistryValueOption::kView64) != 0)
            return L"(none)";
        return text;
    }
    static std::wstring LoadedFrom(const CBvUtil& util)
    {
        return Vantor::GetModuleFilePath(util.Module());
    }

    std::wstring m_folder;
};

// Version folders are named by four comma-separated numbers. The folder with three numbers is
// ignored, and the hidden 9,0,0,0 is passed over although it is the highest. That leaves 2,0,1,0.
TEST_F(BvUtilTest, TheNewestVersionFolderIsLoadedAndRecordedForNextTime)
{
    SetText(kSuiteKey, L"CommonFiles Dir", m_folder);
    Folder(L"bvutil\\2,0,0,10", kNoAdminLibrary);
    const std::wstring newest = Folder(L"bvutil\\2,0,1,0", kDefaultLibrary);
    Folder(L"bvutil\\1,2,3", kNoAdminLibrary);  // three numbers: no version
    const std::wstring hidden = Folder(L"bvutil\\9,0,0,0", kNoAdminLibrary);
    ASSERT_TRUE(SetFileAttributesW(hidden.c_str(), FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN));

    {
        CBvUtil util;
        ASSERT_EQ(ERROR_SUCCESS, util.Init());
        EXPECT_EQ(newest + L"\\BvUtil.dll", LoadedFrom(util));
        ASSERT_NE(nullptr, util.BvIsNTAdmin());
        // BvIsNTAdmin is bound only when the loaded copy exports it.
        EXPECT_EQ(1, util.BvIsNTAdmin()(0));
    }
    EXPECT_EQ(newest, Text(kPlatformKey, L"bvutil64_install_dir")) << "an administrator records the folder";

    // Next time the recorded folder is taken first, wherever the newest version is.
    const std::wstring recorded = Folder(L"recorded", kNoAdminLibrary);
    SetText(kPlatformKey, L"bvutil64_install_dir", recorded);
    CBvUtil util;
    ASSERT_EQ(ERROR_SUCCESS, util.Init());
    EXPECT_EQ(recorded + L"\\BvUtil.dll", LoadedFrom(util));
    EXPECT_EQ(nullptr, util.BvIsNTAdmin()) << "this copy lacks the administrator test";
    // A copy missing one export still has its other exports bound.
    EXPECT_NE(nullptr, util.EntryAt(CBvUtil::Entry(51))) << "what it exports is bound";
}

TEST_F(BvUtilTest, AFolderThatLostTheLibraryIsPassedOverAndOnlyAnAdministratorRewritesIt)
{
    // The recorded stale folder has no library, so the search goes on to the version folders.
    SetText(kSuiteKey, L"CommonFiles Dir", L"\"" + m_folder);  // a leading quote is dropped
    const std::wstring stale = Folder(L"stale");
    SetText(kPlatformKey, L"bvutil64_install_dir", stale);
    const std::wstring newest = Folder(L"bvutil\\3,0,0,0", kDefaultLibrary);

    {
        CBvUtil util(&NotAdministrator);
        ASSERT_EQ(ERROR_SUCCESS, util.Init());
        EXPECT_EQ(newest + L"\\BvUtil.dll", LoadedFrom(util));
    }
    EXPECT_EQ(stale, Text(kPlatformKey, L"bvutil64_install_dir")) << "no administrator, no write";
    {
        CBvUtil util;
        ASSERT_EQ(ERROR_SUCCESS, util.Init());
    }
    EXPECT_EQ(newest, Text(kPlatformKey, L"bvutil64_install_dir"));
}

TEST_F(BvUtilTest, OfEqualVersionsTheFirstFolderListedWins)
{
    const std::wstring versions = m_folder + L"\\bvutil";
    // The four spellings of 3,0,0,0 differ only by leading zeros, so they count as equal versions.
    // 2,9,9,9 is older than all of them.
    for (const wchar_t* name : {L"3,0,0,0", L"03,0,0,0", L"3,00,0,0", L"3,0,0,00", L"2,9,9,9"})
        Folder(std::wstring(L"bvutil\\") + name);
    // The order is the file system's: take the first of the equal ones as the system lists them.
    std::wstring first;
    WIN32_FIND_DATAW found = {};
    // This pattern lists the same folders that the version search sees, in the order the file
    // system gives them.
    HANDLE search = FindFirstFileW((versions + L"\\*,*,*,*").c_str(), &found);
    ASSERT_NE(INVALID_HANDLE_VALUE, search);
    do {
        if (first.empty() && std::wstring(found.cFileName) != L"2,9,9,9")
            first = found.cFileName;
    } while (FindNextFileW(search, &found));
    FindClose(search);
    ASSERT_FALSE(first.empty());

    wchar_t newest[MAX_PATH] = {};
    ASSERT_TRUE(CBvUtil::FindNewestVersionFolder(versions.c_str(), newest, MAX_PATH));
    EXPECT_EQ(versions + L"\\" + first, newest);
}

TEST_F(BvUtilTest, WithoutVersionFoldersTheCommonFilesFolderItselfIsTriedLast)
{
    // A trailing backslash on the value is accepted. With no library anywhere, Init fails with
    // ERROR_MOD_NOT_FOUND and binds nothing.
    SetText(kSuiteKey, L"CommonFiles Dir", m_folder + L"\\");
    {
        CBvUtil util;
        EXPECT_EQ(static_cast<DWORD>(ERROR_MOD_NOT_FOUND), util.Init()) << "nothing anywhere";
        EXPECT_EQ(nullptr, util.Module());
        EXPECT_EQ(nullptr, util.BvIsNTAdmin());
    }
    ASSERT_TRUE(CopyFileW(kDefaultLibrary.c_str(), (m_folder + L"\\BvUtil.dll").c_str(), FALSE));
    CBvUtil util;
    ASSERT_EQ(ERROR_SUCCESS, util.Init());
    EXPECT_EQ(m_folder + L"\\BvUtil.dll", LoadedFrom(util));
    EXPECT_EQ(L"(none)", Text(kPlatformKey, L"bvutil64_install_dir")) << "only a version folder is recorded";
}

TEST_F(BvUtilTest, ACopyBesideTheProgramIsTakenBeforeAnyOther)
{
    std::wstring programFolder, programFile;
    ASSERT_TRUE(Vantor::SplitModulePath(nullptr, programFolder, programFile));
    const std::wstring beside = programFolder + L"\\BvUtil.dll";
    if (!Vantor::FileExists(beside.c_str())) {
        // This program has none beside it: run this test again from a copy that has one.
        const std::wstring copy = Folder(L"program", kNoAdminLibrary) + L"\\" + programFile;
        ASSERT_TRUE(CopyFileW(Vantor::GetModuleFilePath(nullptr).c_str(), copy.c_str(), FALSE));
        // The copied program runs only this test. It finds a library beside itself and takes the
        // other branch. Exit code 0 and the passed line confirm that it succeeded.
        const auto run = TestSupport::RunProgram(copy, L"--gtest_filter=BvUtilTest.ACopyBesideTheProgramIsTakenBeforeAnyOther");
        EXPECT_EQ(0u, run.exitCode) << run.output;
        EXPECT_NE(std::string::npos, run.output.find("[  PASSED  ] 1 test")) << run.output;
        return;
    }
    SetText(kSuiteKey, L"CommonFiles Dir", m_folder);
    Folder(L"bvutil\\9,0,0,0", kDefaultLibrary);
    const std::wstring recorded = Folder(L"recorded", kDefaultLibrary);
    SetText(kPlatformKey, L"bvutil64_install_dir", recorded);
    CBvUtil util;
    ASSERT_EQ(ERROR_SUCCESS, util.Init());
    EXPECT_EQ(beside, LoadedFrom(util));
    EXPECT_EQ(nullptr, util.BvIsNTAdmin()) << "the copy beside the program lacks the administrator test";
    // Taking the copy beside the program leaves the recorded folder as it was.
    EXPECT_EQ(recorded, Text(kPlatformKey, L"bvutil64_install_dir"));
}

TEST_F(BvUtilTest, TheCommonFilesFolderComesFromTheSuiteOrTheSystem)
{
    wchar_t folder[MAX_PATH] = {};
    SetText(kSuiteKey, L"CommonFiles Dir", L"\"C:\\Suite\\Common");
    // With true the result ends in a backslash, which is added when missing. With false a trailing
    // one is removed.
    EXPECT_EQ(ERROR_SUCCESS, CBvUtil::GetCommonFilesFolder(folder, MAX_PATH, true));
    EXPECT_STREQ(L"C:\\Suite\\Common\\", folder);
    SetText(kSuiteKey, L"CommonFiles Dir", L"C:\\Suite\\Common\\");
    EXPECT_EQ(ERROR_SUCCESS, CBvUtil::GetCommonFilesFolder(folder, MAX_PATH, false));
    EXPECT_STREQ(L"C:\\Suite\\Common", folder);
    // "C:\Suite\Common" needs 15 characters plus a terminator, so a buffer of 8 gets
    // ERROR_MORE_DATA.
    EXPECT_EQ(static_cast<DWORD>(ERROR_MORE_DATA), CBvUtil::GetCommonFilesFolder(folder, 8, false));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER), CBvUtil::GetCommonFilesFolder(nullptr, MAX_PATH, false));

    // An empty value falls back to the system's common files folder followed by Brevant\Platform.
    SetText(kSuiteKey, L"CommonFiles Dir", L"");
    wchar_t system[MAX_PATH] = {};
    ASSERT_EQ(S_OK, SHGetFolderPathW(nullptr, CSIDL_PROGRAM_FILES_COMMON, nullptr, SHGFP_TYPE_CURRENT, system));
    EXPECT_EQ(ERROR_SUCCESS, CBvUtil::GetCommonFilesFolder(folder, MAX_PATH, false));
    EXPECT_EQ(std::wstring(system) + L"\\Brevant\\Platform", folder) << "an empty value counts as none";
}

TEST(BvUtilText, CopyTextCopiesWholeTextsOnly)
{
    wchar_t buffer[4] = {L'#', L'#', L'#', L'#'};
    // The result counts the characters copied, including the terminator. "abc" needs 4, "abcd"
    // would need 5, so it gets 0 and the buffer is left alone, and "" copies just 1.
    EXPECT_EQ(4u, CBvUtil::CopyText(L"abc", buffer, 4));
    EXPECT_STREQ(L"abc", buffer);
    EXPECT_EQ(0u, CBvUtil::CopyText(L"abcd", buffer, 4));
    EXPECT_STREQ(L"abc", buffer) << "nothing copied";
    EXPECT_EQ(1u, CBvUtil::CopyText(L"", buffer, 4));
    // An empty folder name yields no version folder.
    EXPECT_FALSE(CBvUtil::FindNewestVersionFolder(L"", buffer, 4));
}

}  // namespace
