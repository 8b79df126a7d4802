/*
 * Tests PathSearch, which tries its folders in the order they were added. For each folder it joins
 * a backslash and the file name, asks its PathAPI whether that file exists, and stops at the first
 * hit, writing the folder into the out parameter. RecordingPathAPI keeps the real check but
 * records every candidate path, so tests can assert which paths were tried and in what order. The
 * fixture builds a temporary tree holding folders A and B and the file B\x.dll. Further tests
 * cover the log lines, folders that are not full paths, and the default PathAPI.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "LogCapture.h"
#include "PathSearch.h"
#include "TempFolder.h"

using namespace Halden;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// The real file test, with every path it was asked about recorded.
class RecordingPathAPI : public PathAPI {
public:
    // Records before delegating, so even paths then reported missing appear in asked.
    bool fileExists(const wchar_t* path) override
    {
        asked.emplace_back(path);
        return PathAPI::fileExists(path);
    }
    std::vector<std::wstring> asked;
};

class PathSearchTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        root.makeFolder(L"A");
        root.makeFolder(L"B");
        root.writeBytes(L"B\\x.dll", "MZ");
        SdkTest::TakeLogs();
    }

    // Members are built in declaration order: the temp folder exists before any test runs, and
    // files must precede search, which receives it.
    SdkTest::TempFolder root{L"PathSearch"};
    std::shared_ptr<RecordingPathAPI> files = std::make_shared<RecordingPathAPI>();
    PathSearch search{files};
};

TEST_F(PathSearchTest, FoldersAreTriedInOrderWithADoubledSeparatorAfterATrailingOne)
{
    // A folder ending in a backslash still gets one appended, so the candidate has a doubled
    // separator. A has no x.dll, so the search moves on to B.
    search.addSearchPath(root / L"A\\");
    search.addSearchPath((root / L"B").c_str());
    std::wstring folder = L"unchanged";
    ASSERT_TRUE(search.findFilePath(L"x.dll", folder));
    // On success the out parameter is overwritten with the folder, not with the full file path.
    EXPECT_EQ(folder, root / L"B");
    EXPECT_THAT(files->asked, ElementsAre(root / L"A\\\\x.dll", root / L"B\\x.dll"));
}

TEST_F(PathSearchTest, AFolderFoundWithATrailingSeparatorLosesOne)
{
    // With the file also in A, the search stops there after a single question. The added folder's
    // trailing backslash is dropped from the returned folder.
    root.writeBytes(L"A\\x.dll", "MZ");
    search.addSearchPaths({root / L"A\\", root / L"B"});
    std::wstring folder;
    ASSERT_TRUE(search.findFilePath(L"x.dll", folder));
    EXPECT_EQ(folder, root / L"A");
    EXPECT_THAT(files->asked, ElementsAre(root / L"A\\\\x.dll"));
}

TEST_F(PathSearchTest, ASubFolderNamedLikeTheFileDoesNotCount)
{
    // A directory named x.dll makes the candidate path exist; the search must reject it and reach
    // B.
    root.makeFolder(L"A\\x.dll");
    search.addSearchPaths({root / L"A", root / L"B"});
    std::wstring folder;
    ASSERT_TRUE(search.findFilePath(L"x.dll", folder));
    EXPECT_EQ(folder, root / L"B");
}

TEST_F(PathSearchTest, NotFoundLeavesTheFolderAndLogsEachStep)
{
    search.addSearchPath(root / L"A");
    std::wstring folder = L"unchanged";
    EXPECT_FALSE(search.findFilePath(L"x.dll", folder));
    // A miss leaves the out parameter untouched.
    EXPECT_EQ(folder, L"unchanged");
    // The wide temp path is narrowed character by character to compare it with the narrow log
    // lines.
    const std::string candidate(root.path().begin(), root.path().end());
    EXPECT_THAT(SdkTest::TakeLogLines(),
                ElementsAre("1:PathSearch:PathSearch::findFilePath:Entering findFilePath for file x.dll",
                            "1:PathSearch:PathSearch::checkIfExists:Entering checkIfExists for " + candidate +
                                "\\A\\x.dll",
                            "2:PathSearch:PathSearch::checkIfExists:File does not exist.",
                            "2:PathSearch:PathSearch::findFilePath:File not found."));
}

TEST_F(PathSearchTest, AFoundFileIsLoggedWithItsFolder)
{
    search.addSearchPath(root / L"B\\");
    std::wstring folder;
    ASSERT_TRUE(search.findFilePath(L"x.dll", folder));
    const std::string found(folder.begin(), folder.end());
    // The logged candidate shows the doubled separator, while the returned folder has no trailing
    // one, hence the extra backslashes before x.dll.
    EXPECT_THAT(SdkTest::TakeLogLines(),
                ElementsAre("1:PathSearch:PathSearch::findFilePath:Entering findFilePath for file x.dll",
                            "1:PathSearch:PathSearch::checkIfExists:Entering checkIfExists for " + found +
                                "\\\\x.dll",
                            "1:PathSearch:PathSearch::checkIfExists:File exists",
                            "1:PathSearch:PathSearch::findFilePath:File found at path " + found +
                                ". Returning success."));
}

TEST_F(PathSearchTest, FoldersThatAreNotFullPathsAreNeverSearched)
{
    // The current folder holds the file, so a relative search would find it there.
    wchar_t previous[MAX_PATH] = {};
    GetCurrentDirectoryW(MAX_PATH, previous);
    SetCurrentDirectoryW((root / L"B").c_str());
    const std::wstring drive = root.path().substr(0, 2);                 // "C:"
    const std::wstring rooted = root.path().substr(2) + L"\\B";          // "\...\B", drive-relative
    // Empty, an unexpanded variable, a dot, a bare name, a drive-relative rooted path and a drive
    // with a dot: none of these is a full path, so fileExists is never called.
    search.addSearchPaths({L"", L"$(Ravelhub.InstallDir)", L".", L"B", rooted, drive + L"."});
    std::wstring folder = L"unchanged";
    EXPECT_FALSE(search.findFilePath(L"x.dll", folder));
    EXPECT_EQ(folder, L"unchanged");
    EXPECT_THAT(files->asked, IsEmpty());
    // Only EXPECT checks come before this, so the previous current folder is put back even when
    // one fails.
    SetCurrentDirectoryW(previous);
}

TEST_F(PathSearchTest, LongAndNetworkFormsAreFullPaths)
{
    // The long-path prefix and the UNC form both count as full paths. All three are asked: A
    // misses, the share misses, and B is found. The returned folder keeps its prefix.
    search.addSearchPaths({L"\\\\?\\" + (root / L"A"), L"\\\\nohost\\share", L"\\\\?\\" + (root / L"B")});
    std::wstring folder;
    ASSERT_TRUE(search.findFilePath(L"x.dll", folder));
    EXPECT_EQ(folder, L"\\\\?\\" + (root / L"B"));
    EXPECT_EQ(files->asked.size(), 3u);
}

TEST_F(PathSearchTest, FoldersAreKeptInOrderWithRepeats)
{
    search.addSearchPath(L"C:\\One");
    search.addSearchPaths({L"C:\\Two", L"C:\\One"});
    search.addSearchPath(static_cast<const wchar_t*>(L"C:\\Three"));
    // Both overloads append in call order and keep the repeated C:\One.
    EXPECT_THAT(search.getSearchPaths(), ElementsAre(L"C:\\One", L"C:\\Two", L"C:\\One", L"C:\\Three"));
}

TEST_F(PathSearchTest, TheRealPathApiIsTheDefault)
{
    // Default construction uses the real file check. checkIfExists is true for the file and false
    // for the folder itself.
    PathSearch defaults;
    defaults.addSearchPath(root / L"B");
    std::wstring folder;
    EXPECT_TRUE(defaults.findFilePath(L"x.dll", folder));
    EXPECT_TRUE(defaults.checkIfExists(root / L"B\\x.dll"));
    EXPECT_FALSE(defaults.checkIfExists(root / L"B"));
}

}  // namespace
