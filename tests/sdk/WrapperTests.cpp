/*
 * Checks that the PathAPI, DllAPI and ProcessAPI wrappers give the same results as the Windows
 * calls they wrap, run against real files, modules and processes. PathAPI tests work inside a
 * fresh TempFolder, DllAPI tests also read the captured log lines to check what a failed load
 * writes, and ProcessAPI results are compared with the same system calls made directly.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <windows.h>
#include <tlhelp32.h>

#include <string>

#include "LogCapture.h"
#include "TempFolder.h"
#include "UniqueHandle.h"
#include "wrappers/DllAPI.h"
#include "wrappers/PathAPI.h"
#include "wrappers/ProcessAPI.h"

using namespace Halden;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// Google Test builds a new fixture for each test, so every test gets the folder empty and it is
// removed again when the test ends.
class PathAPITest : public ::testing::Test {
protected:
    SdkTest::TempFolder root{L"PathAPI"};
    PathAPI files;
};

// The 10-byte file reads back as 8 characters; the initial "old" shows that the result replaces
// the string rather than being appended to it.
TEST_F(PathAPITest, ReadFileKeepsOnlyWhatTheTextStreamDelivered)
{
    // Two CR LF pairs: the text stream gives two characters fewer than the file's size.
    root.writeBytes(L"lines.txt", "one\r\ntwo\r\n");
    std::wstring text = L"old";
    ASSERT_TRUE(files.readFile(root / L"lines.txt", text));
    EXPECT_EQ(text, L"one\ntwo\n");

    // An empty file still succeeds and empties the string that held the previous result.
    root.writeBytes(L"empty.txt", "");
    ASSERT_TRUE(files.readFile(root / L"empty.txt", text));
    EXPECT_EQ(text, L"");
}

TEST_F(PathAPITest, ReadFileOfAMissingFileFails)
{
    // On failure the output string is left as it was.
    std::wstring text = L"kept";
    EXPECT_FALSE(files.readFile(root / L"missing.txt", text));
    EXPECT_EQ(text, L"kept");
}

TEST_F(PathAPITest, WriteFileReplacesTheFileWithTheTextAndALineEnd)
{
    // The old content is longer than the new, so the exact "hello\r\n" proves the file is
    // truncated and not overwritten in place.
    root.writeBytes(L"out.txt", "a much longer old content");
    ASSERT_TRUE(files.writeFile(root / L"out.txt", L"hello"));
    EXPECT_EQ(root.readBytes(L"out.txt"), "hello\r\n");
    std::wstring text;
    ASSERT_TRUE(files.readFile(root / L"out.txt", text));
    EXPECT_EQ(text, L"hello\n");
    // Missing parent folders are not created, so the write fails.
    EXPECT_FALSE(files.writeFile(root / L"no\\such\\folder.txt", L"x"));
}

TEST_F(PathAPITest, FileAndFolderTestsTellThemApart)
{
    root.writeBytes(L"f.txt", "x");
    root.makeFolder(L"d");
    EXPECT_TRUE(files.fileExists((root / L"f.txt").c_str()));
    EXPECT_FALSE(files.fileExists((root / L"d").c_str()));
    EXPECT_TRUE(files.directoryExists((root / L"d").c_str()));
    EXPECT_FALSE(files.directoryExists((root / L"f.txt").c_str()));
    EXPECT_TRUE(files.isRegularFile((root / L"f.txt").c_str()));
    EXPECT_TRUE(files.createDirectories((root / L"n\\e\\w").c_str()));
    EXPECT_TRUE(files.directoryExists((root / L"n\\e\\w").c_str()));
    EXPECT_TRUE(files.removeDirectoryTree((root / L"n").c_str()));
    EXPECT_FALSE(files.directoryExists((root / L"n").c_str()));
    EXPECT_TRUE(files.deleteFiles((root / L"*.txt").c_str(), false));
    EXPECT_FALSE(files.fileExists((root / L"f.txt").c_str()));
    // Returns a pointer to the part after the last backslash.
    EXPECT_STREQ(files.pathFindFileName(L"C:\\a\\b.dll"), L"b.dll");
}

TEST(DllAPI, LoadLookUpAndFree)
{
    DllAPI dlls;
    HMODULE module = nullptr;
    ASSERT_TRUE(dlls.loadLibrary(L"version.dll", &module));
    ASSERT_NE(module, nullptr);
    EXPECT_NE(dlls.getProcAddress(module, "GetFileVersionInfoSizeW"), nullptr);
    EXPECT_EQ(dlls.getProcAddress(module, "NoSuchEntryPoint"), nullptr);
    HMODULE found = nullptr;
    // With GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT the lookup adds no reference, so the
    // single freeLibrary below balances the single load.
    EXPECT_TRUE(dlls.getModuleHandleEx(GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT, L"version.dll", &found));
    EXPECT_EQ(found, module);
    EXPECT_TRUE(dlls.freeLibrary(module));
}

TEST(DllAPI, AFailedLoadIsLoggedWithItsError)
{
    // Run before the load so that TakeLogLines below sees only the lines this test produced.
    SdkTest::TakeLogs();
    DllAPI dlls;
    // Starts as a non-null value to prove that a failed load sets the handle to null.
    HMODULE module = reinterpret_cast<HMODULE>(1);
    EXPECT_FALSE(dlls.loadLibrary(L"C:\\no\\such\\library.dll", &module));
    EXPECT_EQ(module, nullptr);
    // The last-error number after this prefix depends on the system, so only the prefix is
    // compared and the number is checked to be nonzero.
    const std::string expected = "4:DllAPI:DllAPI::loadLibrary:LoadLibrary Failed. GLE: ";
    const std::vector<std::string> lines = SdkTest::TakeLogLines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].substr(0, expected.size()), expected);
    EXPECT_NE(lines[0].substr(expected.size()), "0");
}

TEST(DllAPI, NoPlaceForTheHandleLoadsNothing)
{
    SdkTest::TakeLogs();
    DllAPI dlls;
    EXPECT_FALSE(dlls.loadLibrary(L"msimg32.dll", nullptr));
    // No handle comes back for the library, which shows the wrapper refused before loading
    // anything.
    EXPECT_EQ(GetModuleHandleW(L"msimg32.dll"), nullptr);
    EXPECT_THAT(SdkTest::TakeLogLines(), ElementsAre("4:DllAPI:DllAPI::loadLibrary:LoadLibrary Failed. GLE: 87"));
}

TEST(ProcessAPI, PassesThroughToTheSystem)
{
    ProcessAPI processes;
    EXPECT_EQ(processes.getCurrentProcessId(), GetCurrentProcessId());
    // Starts as a value no session has, so a call that writes nothing is caught.
    DWORD session = 0xFFFFFFFF;
    ASSERT_TRUE(processes.processIdToSessionId(processes.getCurrentProcessId(), &session));
    DWORD expected = 0;
    ProcessIdToSessionId(GetCurrentProcessId(), &expected);
    EXPECT_EQ(session, expected);
    EXPECT_EQ(processes.getProcessId(processes.getCurrentProcess()), GetCurrentProcessId());

    Vantor::UniqueKernelHandle snapshot(processes.createToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    ASSERT_TRUE(snapshot);
    PROCESSENTRY32W entry{};
    // The snapshot functions require dwSize to be set before the first call.
    entry.dwSize = sizeof(entry);
    bool sawSelf = false;
    for (BOOL more = processes.process32First(snapshot.get(), &entry); more;
         more = processes.process32Next(snapshot.get(), &entry))
        sawSelf = sawSelf || entry.th32ProcessID == GetCurrentProcessId();
    EXPECT_TRUE(sawSelf);

    LUID luid{};
    // A null system name looks the privilege up on the local machine.
    EXPECT_TRUE(processes.lookupPrivilegeValue(nullptr, L"SeShutdownPrivilege", &luid));
}

}  // namespace
