// The file logger against a ProgramData folder of the test's own: folders, files, rotation,
// settings, entry format, and writers in several threads and processes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <map>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "CLogging.h"
#include "CObfuscatedIniReader.h"
#include "FileSystem.h"
#include "LogFileReader.h"
#include "LogFolder.h"
#include "FileLoggerTestSupport.h"
#include "sdk/TempFolder.h"
#include "support/ChildProcess.h"

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ETWLogging::CLogging;
using ETWLogging::ReadLogFileLines;

namespace {

constexpr wchar_t kApp[] = L"App";
constexpr ULONG kMinimumMaxSize = 0x40000;

std::wstring ExeBaseName()
{
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring name(wcsrchr(path, L'\\') + 1);
    return name.substr(0, name.rfind(L'.'));
}

std::wstring CurrentTestName()
{
    const char* name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    return std::wstring(name, name + strlen(name));
}

class FileLogger : public ::testing::Test {
protected:
    void SetUp() override { m_logger = TestSupport::MakeFileLogger(m_programData.path()); }

    std::wstring LogFolder() const { return m_programData / (L"Brevant\\BVLOGS\\App\\" + ExeBaseName()); }
    std::wstring LogFile(int index) const
    {
        wchar_t number[8] = {};
        _snwprintf_s(number, _countof(number), _TRUNCATE, L"%03d", index);
        return LogFolder() + L"\\" + ExeBaseName() + number + L".log";
    }
    std::wstring FolderIni() const { return LogFolder() + L"\\log.ini"; }
    std::wstring GlobalIni() const { return m_programData / L"Brevant\\BVLOGS\\log.ini"; }

    static void SetIni(const std::wstring& path, const wchar_t* key, DWORD value)
    {
        Vantor::CObfuscatedIniReader ini;
        ini.Load(path.c_str());
        ASSERT_TRUE(ini.SetDWORD(L"Config", key, value));
    }
    static bool GetIni(const std::wstring& path, const wchar_t* key, DWORD& value)
    {
        Vantor::CObfuscatedIniReader ini;
        return ini.Load(path.c_str()) && ini.GetDWORD(L"Config", key, value);
    }
    // A log file that has reached the maximum size.
    static void FillFile(const std::wstring& path, size_t bytes)
    {
        Vantor::UniqueKernelHandle file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
        const std::string filler(bytes, 'x');
        DWORD written = 0;
        WriteFile(file.get(), filler.data(), static_cast<DWORD>(filler.size()), &written, nullptr);
    }
    // A log file of one line that has reached the maximum size, as the logger would leave it.
    static void FillWithLine(const std::wstring& path, size_t bytes)
    {
        const std::wstring line = std::wstring(bytes / sizeof(wchar_t), L'x') + L"\r\n";
        Vantor::UniqueKernelHandle file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
        DWORD written = 0;
        WriteFile(file.get(), "\xFF\xFE", 2, &written, nullptr);
        WriteFile(file.get(), line.data(), static_cast<DWORD>(line.size() * sizeof(wchar_t)), &written, nullptr);
    }
    DWORD Write(const wchar_t* text, ULONG severity = 3)
    {
        return m_logger->WriteEntry(L"FileLoggerTests", L"FileLogger::Write", 7, severity, text);
    }

    SdkTest::TempFolder m_programData{(L"FileLogger." + CurrentTestName()).c_str()};
    std::unique_ptr<CLogging> m_logger;
};

TEST_F(FileLogger, TheFirstEntryCreatesTheFolderAndFileZeroWithAByteOrderMark)
{
    ASSERT_EQ(m_logger->Init(kApp, nullptr, nullptr), 0u);
    EXPECT_FALSE(Vantor::DirectoryExists(LogFolder().c_str()));  // made by the first entry only
    ASSERT_EQ(Write(L"Connected"), 0u);
    ASSERT_EQ(Write(L"Again\n", 4), 0u);

    const std::string bytes = m_programData.readBytes(LogFile(0).substr(m_programData.path().size() + 1));
    EXPECT_EQ(bytes.substr(0, 2), std::string("\xFF\xFE"));
    const std::vector<std::wstring> lines = ReadLogFileLines(LogFile(0));
    ASSERT_EQ(lines.size(), 2u);
    const std::wregex first(L"\\d\\d/\\d\\d/\\d{4} \\d\\d:\\d\\d:\\d\\d [AP]M\\$ -- \\(Information\\)\\$ "
                            L"\\[ *[^\\]]{1,15}\\]\\$ Connected");
    EXPECT_TRUE(std::regex_match(lines[0], first)) << std::string(lines[0].begin(), lines[0].end());
    EXPECT_THAT(lines[1], HasSubstr(L"-- (Error)$"));
    EXPECT_EQ(lines[1].back(), L'\n');  // a text ending in a line feed gets no CR LF
    EXPECT_FALSE(Vantor::FileExists(FolderIni().c_str()));  // no index written for file 000
}

TEST_F(FileLogger, TheRingMovesOnWhenTheCurrentFileIsFullAndWrapsAfterTheLast)
{
    ASSERT_EQ(m_logger->Init(kApp, nullptr, nullptr), 0u);
    ASSERT_EQ(Write(L"first"), 0u);
    const struct {
        int full;
        int next;
    } steps[] = {{0, 1}, {1, 2}, {2, 0}};
    for (const auto& step : steps) {
        FillFile(LogFile(step.full), kMinimumMaxSize);
        ASSERT_EQ(Write(L"moved on"), 0u);
        DWORD index = 99;
        EXPECT_TRUE(GetIni(FolderIni(), L"LastLogIdx", index));
        EXPECT_EQ(index, static_cast<DWORD>(step.next));
        const std::vector<std::wstring> lines = ReadLogFileLines(LogFile(step.next));
        ASSERT_EQ(lines.size(), 1u) << "file " << step.next << " starts afresh";
        EXPECT_THAT(lines[0], HasSubstr(L" moved on"));
    }
    ASSERT_EQ(Write(L"appended"), 0u);  // below the maximum: appended
    EXPECT_EQ(ReadLogFileLines(LogFile(0)).size(), 2u);
}

TEST_F(FileLogger, AnIndexBeyondTheRingRestartsAtFileZero)
{
    ASSERT_EQ(m_logger->Init(kApp, nullptr, nullptr), 0u);
    ASSERT_EQ(Write(L"old"), 0u);
    SetIni(FolderIni(), L"LastLogIdx", 5);
    ASSERT_EQ(Write(L"new"), 0u);
    const std::vector<std::wstring> lines = ReadLogFileLines(LogFile(0));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_THAT(lines[0], HasSubstr(L" new"));
    DWORD index = 99;
    EXPECT_TRUE(GetIni(FolderIni(), L"LastLogIdx", index));
    EXPECT_EQ(index, 0u);
}

TEST_F(FileLogger, ASeverityAboveSixInLogIniIsInvalidAndRewrittenWithTheDefault)
{
    ASSERT_TRUE(Vantor::CreateDirectories(LogFolder().c_str(), nullptr));
    const struct {
        DWORD stored;
        ULONG applied;
        DWORD rewritten;
    } cases[] = {{6, 6, 6}, {7, 3, 3}, {8, 3, 3}};
    for (const auto& c : cases) {
        SetIni(FolderIni(), L"Severity", c.stored);
        auto logger = TestSupport::MakeFileLogger(m_programData.path());
        ASSERT_EQ(logger->Init(kApp, nullptr, nullptr), 0u);
        EXPECT_EQ(logger->GetSeverity(), c.applied) << c.stored;
        DWORD value = 99;
        EXPECT_TRUE(GetIni(FolderIni(), L"Severity", value));
        EXPECT_EQ(value, c.rewritten) << c.stored;
    }
}

// "log.ini" files that take a written "LastLogIdx" but do not give it back.
void WriteText(const std::wstring& path, const std::string& bytes)
{
    Vantor::UniqueKernelHandle file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    DWORD written = 0;
    WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

TEST_F(FileLogger, AnIndexThatCannotBeKeptAppendsToTheFullFileInsteadOfRestartingTheNext)
{
    const struct {
        const char* shape;
        void (*make)(const std::wstring& ini);
    } shapes[] = {
        {"a [config] section", [](const std::wstring& ini) { WriteText(ini, "[config]\r\n"); }},
        {"UTF-16 text", [](const std::wstring& ini) { WriteText(ini, std::string("\xFF\xFE[\0C\0o\0n\0f\0i\0g\0]\0\r\0\n\0", 22)); }},
        {"a folder", [](const std::wstring& ini) { CreateDirectoryW(ini.c_str(), nullptr); }},
    };
    for (const auto& shape : shapes) {
        SCOPED_TRACE(shape.shape);
        Vantor::RemoveDirectoryTree(LogFolder().c_str());
        ASSERT_TRUE(Vantor::CreateDirectories(LogFolder().c_str(), nullptr));
        shape.make(FolderIni());
        FillWithLine(LogFile(0), kMinimumMaxSize);
        WriteText(LogFile(1), std::string("\xFF\xFEk\0e\0e\0p\0\r\0\n\0", 14));
        m_logger = TestSupport::MakeFileLogger(m_programData.path());
        ASSERT_EQ(m_logger->Init(kApp, nullptr, nullptr), 0u);

        for (int n = 0; n < 5; ++n)
            ASSERT_EQ(Write((L"entry " + std::to_wstring(n)).c_str()), 0u);
        EXPECT_THAT(ReadLogFileLines(LogFile(1)), ElementsAre(L"keep"));
        const std::vector<std::wstring> lines = ReadLogFileLines(LogFile(0));
        EXPECT_EQ(lines.size(), 7u);  // the full line, the notice once, the five entries
        if (lines.size() != 7u)
            continue;
        EXPECT_THAT(lines[1], HasSubstr(L"-- (Warning)$"));
        EXPECT_THAT(lines[1], HasSubstr(L" LastLogIdx cannot be kept in " + FolderIni()));
        for (int n = 0; n < 5; ++n)
            EXPECT_THAT(lines[2 + n], HasSubstr(L"$ entry " + std::to_wstring(n)));
    }
}

std::string ReadAll(const std::wstring& path)
{
    Vantor::UniqueKernelHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                                OPEN_EXISTING, 0, nullptr));
    std::string bytes;
    char buffer[65536];
    DWORD read = 0;
    while (file && ReadFile(file.get(), buffer, sizeof(buffer), &read, nullptr) && read != 0)
        bytes.append(buffer, read);
    return bytes;
}

// A "log.ini" of the given size in bytes: scrambled settings, then comment lines. The settings
// are made in a file of their own name, which the profile functions have not seen before.
void WriteIniOfSize(const std::wstring& path, size_t bytes)
{
    const std::wstring scratch = path + L"." + std::to_wstring(bytes);
    Vantor::CObfuscatedIniReader ini;
    ini.Load(scratch.c_str());
    ini.SetDWORD(L"Config", L"MaxEntries", 7);
    ini.SetDWORD(L"Config", L"Options", 0x3D);
    std::string text = ReadAll(scratch);
    DeleteFileW(scratch.c_str());
    while (text.size() < bytes) {
        const size_t line = std::min<size_t>(bytes - text.size(), 1000);
        text += line >= 3 ? ";" + std::string(line - 3, 'x') + "\r\n" : std::string(line, '\n');
    }
    WriteText(path, text);
}

TEST_F(FileLogger, ALogIniLargerThanSixtyFourKilobytesCountsAsUnreadable)
{
    const struct {
        bool folder;
        size_t bytes;
        bool read;
    } cases[] = {
        {true, 65536, true},
        {true, 65537, false},
        {false, 65536, true},
        {false, 10 * 1024 * 1024, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE((c.folder ? "folder " : "global ") + std::to_string(c.bytes));
        Vantor::RemoveDirectoryTree((m_programData / L"Brevant").c_str());
        ASSERT_TRUE(Vantor::CreateDirectories(LogFolder().c_str(), nullptr));
        const std::wstring ini = c.folder ? FolderIni() : GlobalIni();
        WriteIniOfSize(ini, c.bytes);
        const std::string before = ReadAll(ini);
        ASSERT_EQ(before.size(), c.bytes);

        m_logger = TestSupport::MakeFileLogger(m_programData.path());
        ASSERT_EQ(m_logger->Init(kApp, nullptr, nullptr), 0u);
        EXPECT_EQ(m_logger->GetMaxEntries(), c.read ? 7u : 3u);
        EXPECT_EQ(m_logger->GetOptions(), c.read ? 0x3Du : 0x10u);
        ASSERT_EQ(Write(L"written"), 0u);
        EXPECT_EQ(ReadLogFileLines(LogFile(0)).size(), 1u);
        if (!c.read) {
            EXPECT_TRUE(ReadAll(ini) == before);
        }
    }
}

TEST_F(FileLogger, SettingsComeFromTheFolderFileThenTheGlobalOneAndInvalidValuesAreRewritten)
{
    ASSERT_TRUE(Vantor::CreateDirectories(LogFolder().c_str(), nullptr));
    SetIni(FolderIni(), L"MaxEntries", 1);   // invalid: rewritten, then the global file decides
    SetIni(GlobalIni(), L"MaxEntries", 7);
    SetIni(FolderIni(), L"MaxSize", 1000);   // invalid in both: the default
    SetIni(GlobalIni(), L"MaxSize", 5);
    SetIni(FolderIni(), L"Severity", 0);     // kept as it is: everything passes
    SetIni(GlobalIni(), L"Options", 0x3D);
    SetIni(GlobalIni(), L"Enable", 0);
    WritePrivateProfileStringW(L"Config", L"MaxSize", L"700000", GlobalIni().c_str());  // plain text: absent

    ASSERT_EQ(m_logger->Init(kApp, nullptr, nullptr), 0u);
    EXPECT_EQ(m_logger->GetMaxEntries(), 7u);
    EXPECT_EQ(m_logger->GetMaxSize(), kMinimumMaxSize);
    EXPECT_EQ(m_logger->GetSeverity(), 0u);
    EXPECT_TRUE(m_logger->IsLogLevelEnabled(1));
    EXPECT_EQ(m_logger->GetOptions(), 0x3Du);
    EXPECT_FALSE(m_logger->IsEnabled());

    DWORD value = 0;
    EXPECT_TRUE(GetIni(FolderIni(), L"MaxEntries", value));
    EXPECT_EQ(value, 3u);
    EXPECT_TRUE(GetIni(FolderIni(), L"MaxSize", value));
    EXPECT_EQ(value, kMinimumMaxSize);

    // "Enable" = 0 silences Log, not the entries that come through the front end.
    EXPECT_EQ(m_logger->Log(4, L"F", L"G", 1, L"%ls", L"silenced"), 0u);
    EXPECT_EQ(Write(L"written"), 0u);
    const std::vector<std::wstring> lines = ReadLogFileLines(LogFile(0));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_THAT(lines[0], HasSubstr(L"written"));
}

TEST(FileLoggerFormat, PartsAreCutAndAlignedAndComeInTheirOrder)
{
    SdkTest::TempFolder programData(L"FileLoggerFormat");
    Vantor::CreateDirectories((programData / L"Brevant\\BVLOGS").c_str(), nullptr);
    Vantor::CObfuscatedIniReader global;
    global.Load((programData / L"Brevant\\BVLOGS\\log.ini").c_str());
    ASSERT_TRUE(global.SetDWORD(L"Config", L"Options", 0x3D));
    auto logger = TestSupport::MakeFileLogger(programData.path());
    ASSERT_EQ(logger->Init(kApp, nullptr, nullptr), 0u);

    const struct {
        const wchar_t* file;
        int line;
        const wchar_t* function;
        const wchar_t* expected;
    } cases[] = {
        {L"C:\\src\\very_long_source_file_name.cpp", 42, L"F::G", L"[very_long_source_fil:   42]$ [                                    F::G()]$ text"},
        {L"Short.cp", 7, L"Class::AFunctionNameLongerThanFortyCharactersInAll", L"[            Short.cp:    7]$ [Class::AFunctionNameLongerThanFortyChara()]$ text"},
        {L"", 7, L"", L"]$   text"},  // set bits with empty parts still add their spaces
    };
    for (const auto& c : cases) {
        std::wstring entry;
        ASSERT_EQ(logger->FormatEntry(c.file, c.function, c.line, 2, L"text", entry), 0u);
        EXPECT_THAT(entry, HasSubstr(std::wstring(c.expected) + L"\r\n")) << std::string(entry.begin(), entry.end());
        EXPECT_THAT(entry, HasSubstr(L"-- (Warning)$ ["));
        const size_t process = entry.find(L"$ [");
        const size_t thread = entry.find(L"[PID:");
        EXPECT_LT(process, thread);
    }

    std::wstring entry;
    EXPECT_EQ(logger->FormatEntry(L"f", L"g", 1, 7, L"text", entry), 87u);
    EXPECT_EQ(logger->FormatEntry(L"f", L"g", 1, 0, L"text", entry), 87u);
    EXPECT_EQ(logger->FormatEntry(L"f", L"g", 1, 3, L"", entry), 87u);
    EXPECT_EQ(logger->WriteEntry(L"f", L"g", 1, 7, L"text"), 87u);
    EXPECT_FALSE(Vantor::FileExists(logger->LogFilePath(0).c_str()));
    EXPECT_EQ(CLogging::FitToWidth(L"abc", 5), L"  abc");
    EXPECT_EQ(CLogging::FitToWidth(L"abcdef", 5), L"abcde");
}

TEST(FileLoggerFormat, TimestampsUseATwelveHourClock)
{
    const struct {
        WORD hour;
        const wchar_t* expected;
    } cases[] = {
        {0, L"03/07/2025 12:05:02 AM$"},
        {11, L"03/07/2025 11:05:02 AM$"},
        {12, L"03/07/2025 12:05:02 PM$"},
        {21, L"03/07/2025 09:05:02 PM$"},
    };
    for (const auto& c : cases) {
        SYSTEMTIME time{};
        time.wYear = 2025;
        time.wMonth = 3;
        time.wDay = 7;
        time.wHour = c.hour;
        time.wMinute = 5;
        time.wSecond = 2;
        EXPECT_EQ(ETWLogging::FormatLogTimestamp(time), c.expected);
    }
}

TEST_F(FileLogger, NamesThatCouldLeaveTheLogFolderAreRefused)
{
    const struct {
        const wchar_t* app;
        const wchar_t* suffix;
    } refused[] = {
        {L"", nullptr}, {L"..", nullptr}, {L"a\\b", nullptr}, {L"a/b", nullptr}, {L"C:x", nullptr},
        {kApp, L""},    {kApp, L"..\\x"}, {kApp, L"x/y"},
    };
    for (const auto& names : refused)
        EXPECT_EQ(m_logger->Init(names.app, nullptr, names.suffix), 87u);
    EXPECT_EQ(m_logger->Uninit(), 20002u);
    ASSERT_EQ(m_logger->Init(kApp, nullptr, L"host"), 0u);
    EXPECT_EQ(m_logger->Init(kApp, nullptr, nullptr), 20001u);
    EXPECT_EQ(m_logger->LogFilePath(3), LogFolder() + L"\\" + ExeBaseName() + L"_host003.log");
}

TEST(FileLoggerFolder, AReparsePointOnTheWayIsRefusedAndTheLoggerTurnsOff)
{
    const char* fixture = getenv("PEXLO_LOG_LINK_FIXTURE");
    ASSERT_NE(fixture, nullptr);
    const std::wstring root(fixture, fixture + strlen(fixture));
    auto logger = TestSupport::MakeFileLogger(root + L"\\tree\\link");
    ASSERT_EQ(logger->Init(kApp, nullptr, nullptr), 0u);
    EXPECT_EQ(logger->WriteEntry(L"f", L"g", 1, 3, L"text"), 87u);
    EXPECT_FALSE(Vantor::DirectoryExists((root + L"\\outside\\Brevant").c_str()));
    EXPECT_FALSE(logger->IsEnabled());
    EXPECT_FALSE(logger->IsLogLevelEnabled(6));
    EXPECT_EQ(logger->WriteEntry(L"f", L"g", 1, 3, L"text"), 87u);  // off for good
}

TEST(FileLoggerProgramData, APathThatDoesNotFitFailsInit)
{
    const struct {
        size_t characters;  // with the terminator, 260 fit
        DWORD result;
    } cases[] = {{259, 0}, {260, STRUNCATE}, {400, STRUNCATE}};
    for (const auto& c : cases) {
        const std::wstring programData = L"C:\\" + std::wstring(c.characters - 3, L'p');
        auto logger = TestSupport::MakeFileLogger(programData);
        EXPECT_EQ(logger->Init(kApp, nullptr, nullptr), c.result) << c.characters;
        // A cut path would name another folder: none is kept.
        const std::wstring kept = c.result == 0 ? programData + L"\\Brevant\\BVLOGS\\App\\" + ExeBaseName() : L"";
        EXPECT_EQ(logger->LogFolder(), kept) << c.characters;
    }

    auto logger = TestSupport::MakeFileLogger(L"C:\\ProgramData");
    wchar_t buffer[8] = {};
    EXPECT_EQ(logger->GetProgramDataFolder(buffer, _countof(buffer)), static_cast<DWORD>(STRUNCATE));
    EXPECT_STREQ(buffer, L"C:\\Prog");  // cut to seven characters and the terminator
    wchar_t fits[16] = {};
    EXPECT_EQ(logger->GetProgramDataFolder(fits, _countof(fits)), 0u);
    EXPECT_STREQ(fits, L"C:\\ProgramData");
    EXPECT_EQ(logger->GetProgramDataFolder(nullptr, 16), 87u);
}

std::string FileBytes(const std::wstring& path)
{
    Vantor::UniqueKernelHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                                OPEN_EXISTING, 0, nullptr));
    if (!file)
        return "(missing)";
    std::string bytes;
    char buffer[65536];
    DWORD read = 0;
    while (ReadFile(file.get(), buffer, sizeof(buffer), &read, nullptr) && read != 0)
        bytes.append(buffer, read);
    return bytes;
}

bool IsEmptyFolder(const std::wstring& folder)
{
    WIN32_FIND_DATAW found{};
    Vantor::UniqueFindHandle find(FindFirstFileW((folder + L"\\*").c_str(), &found));
    if (!find)
        return false;
    do {
        if (wcscmp(found.cFileName, L".") != 0 && wcscmp(found.cFileName, L"..") != 0)
            return false;
    } while (FindNextFileW(find.get(), &found));
    return true;
}

// ProgramData trees whose log files, "log.ini" or a folder level are links to files outside
// them, one tree per case, made by the ctest fixture (MakeLogFileLinks.cmake) because a Windows
// program under Wine cannot make links. The link targets are in <root>\outside.
class FileLoggerLinks : public FileLogger {
protected:
    void SetUp() override
    {
        const char* root = getenv("PEXLO_LOG_FILE_LINKS");
        ASSERT_NE(root, nullptr) << "run through ctest: its fixture makes the links";
        m_root.assign(root, root + strlen(root));
    }
    void UseTree(const wchar_t* tree)
    {
        m_tree = m_root + L"\\" + tree;
        m_logger = TestSupport::MakeFileLogger(m_tree);
        ASSERT_EQ(m_logger->Init(kApp, nullptr, nullptr), 0u);
    }
    std::wstring AppFolder() const { return m_tree + L"\\Brevant\\BVLOGS\\App"; }
    std::wstring TreeLogFile(int index) const { return m_logger->LogFilePath(static_cast<ULONG>(index)); }
    std::wstring Outside(const wchar_t* name) const { return m_root + L"\\outside\\" + name; }

    std::wstring m_root;
    std::wstring m_tree;
};

TEST_F(FileLoggerLinks, ALogFileThatIsALinkIsRefusedAndItsTargetIsLeftAsItWas)
{
    const struct {
        const wchar_t* tree;
        bool nextInRing;  // reached when file 000 is full
        const wchar_t* target;
        const char* targetBytes;
    } cases[] = {
        {L"current", false, L"current.log", "keep"},
        {L"next", true, L"next.log", "keep"},
        {L"dangling", true, L"missing.log", "(missing)"},  // nothing is made at the target
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.tree, c.tree + wcslen(c.tree)));
        ASSERT_NO_FATAL_FAILURE(UseTree(c.tree));
        if (c.nextInRing) {
            ASSERT_EQ(Write(L"first"), 0u);
            FillFile(TreeLogFile(0), kMinimumMaxSize);
        }
        EXPECT_EQ(Write(L"refused"), static_cast<DWORD>(ERROR_CANT_ACCESS_FILE));
        EXPECT_NE(Write(L"refused again"), 0u);
        EXPECT_EQ(FileBytes(Outside(c.target)), c.targetBytes);
        if (c.nextInRing) {  // dropped, not written to the full file either
            EXPECT_EQ(FileBytes(TreeLogFile(0)), std::string(kMinimumMaxSize, 'x'));
        }
    }
}

TEST_F(FileLoggerLinks, AFolderLogIniThatIsALinkIsNeitherReadNorWrittenAndItsEntriesAreDropped)
{
    SetIni(Outside(L"log.ini"), L"MaxEntries", 1);     // invalid: would be rewritten
    SetIni(Outside(L"log.ini"), L"MaxSize", 0x80000);  // valid: would be taken
    const std::string target = FileBytes(Outside(L"log.ini"));
    ASSERT_NO_FATAL_FAILURE(UseTree(L"settings"));
    EXPECT_EQ(m_logger->GetMaxEntries(), 3u);
    EXPECT_EQ(m_logger->GetMaxSize(), kMinimumMaxSize);

    EXPECT_EQ(Write(L"first"), static_cast<DWORD>(ERROR_CANT_ACCESS_FILE));
    FillFile(TreeLogFile(0), kMinimumMaxSize);  // full: an entry would move the ring on
    EXPECT_EQ(Write(L"second"), static_cast<DWORD>(ERROR_CANT_ACCESS_FILE));
    EXPECT_EQ(FileBytes(Outside(L"log.ini")), target);
    EXPECT_EQ(FileBytes(TreeLogFile(0)), std::string(kMinimumMaxSize, 'x'));
    EXPECT_EQ(FileBytes(TreeLogFile(1)), "(missing)");
}

TEST_F(FileLoggerLinks, AFolderLevelSwappedForALinkAfterTheFirstEntryIsRefused)
{
    ASSERT_NO_FATAL_FAILURE(UseTree(L"swap"));
    ASSERT_EQ(Write(L"first"), 0u);
    // The real level moves aside; in its place comes a folder whose log-folder entry is a link.
    ASSERT_TRUE(MoveFileW(AppFolder().c_str(), (AppFolder() + L".first").c_str()));
    ASSERT_TRUE(MoveFileW((m_tree + L"\\staging").c_str(), AppFolder().c_str()));

    EXPECT_EQ(Write(L"second"), static_cast<DWORD>(ERROR_CANT_ACCESS_FILE));
    EXPECT_EQ(Write(L"third"), static_cast<DWORD>(ERROR_CANT_ACCESS_FILE));
    EXPECT_TRUE(IsEmptyFolder(Outside(L"folder")));
    const std::wstring firstFile = TreeLogFile(0).replace(0, AppFolder().size(), AppFolder() + L".first");
    const std::vector<std::wstring> lines = ReadLogFileLines(firstFile);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_THAT(lines[0], HasSubstr(L" first"));
}

// Lines "<tag> <n> <padding>" written by several writers: every one arrives whole, once.
void ExpectEveryLineWhole(const std::vector<std::wstring>& lines, const std::vector<std::wstring>& tags, int perTag)
{
    std::map<std::wstring, std::vector<int>> seen;
    const std::wregex pattern(L".*\\]\\$ (\\w+) (\\d+) (x+)");
    for (const std::wstring& line : lines) {
        std::wsmatch match;
        ASSERT_TRUE(std::regex_match(line, match, pattern)) << std::string(line.begin(), line.end());
        EXPECT_EQ(match[3].length(), 200);
        seen[match[1]].push_back(std::stoi(match[2]));
    }
    for (const std::wstring& tag : tags) {
        std::vector<int>& numbers = seen[tag];
        std::sort(numbers.begin(), numbers.end());
        ASSERT_EQ(numbers.size(), static_cast<size_t>(perTag)) << std::string(tag.begin(), tag.end());
        for (int n = 0; n < perTag; ++n)
            ASSERT_EQ(numbers[n], n);
    }
}

constexpr int kLinesPerWriter = 400;

// How one writer thread's entries ended, as a scenario reports them: "counts <tag> <tried>
// <written> <dropped> <other>".
struct WriterCounts {
    std::string tag;
    unsigned long long tried = 0, written = 0, dropped = 0, other = 0;

    void Count(DWORD result)
    {
        ++tried;
        if (result == ERROR_SUCCESS)
            ++written;
        else if (result == ERROR_TIMEOUT)
            ++dropped;
        else
            ++other;
    }
    void Print() const { std::printf("counts %s %llu %llu %llu %llu\n", tag.c_str(), tried, written, dropped, other); }
};

std::vector<WriterCounts> ParseWriterCounts(const std::string& output)
{
    std::vector<WriterCounts> counts;
    const std::regex pattern("counts (\\w+) (\\d+) (\\d+) (\\d+) (\\d+)");
    for (std::sregex_iterator it(output.begin(), output.end(), pattern), end; it != end; ++it) {
        const std::smatch& m = *it;
        counts.push_back({m[1], std::stoull(m[2]), std::stoull(m[3]), std::stoull(m[4]), std::stoull(m[5])});
    }
    return counts;
}

WriterCounts WriteTaggedLines(CLogging& logger, const std::wstring& tag)
{
    WriterCounts counts;
    counts.tag.assign(tag.begin(), tag.end());
    const std::wstring padding(200, L'x');
    for (int n = 0; n < kLinesPerWriter; ++n)
        counts.Count(logger.LogError(L"FileLoggerTests", L"Writer", 1, L"%ls %d %ls", tag.c_str(), n, padding.c_str()));
    return counts;
}

void PrepareLargeFiles(const std::wstring& programData)
{
    Vantor::CreateDirectories((programData + L"\\Brevant\\BVLOGS").c_str(), nullptr);
    Vantor::CObfuscatedIniReader global;
    global.Load((programData + L"\\Brevant\\BVLOGS\\log.ini").c_str());
    global.SetDWORD(L"Config", L"MaxSize", 0xA00000);
}

TEST_F(FileLogger, ThreadsLoggingAtOnceLoseNoLine)
{
    PrepareLargeFiles(m_programData.path());
    ASSERT_EQ(m_logger->Init(kApp, nullptr, nullptr), 0u);
    std::vector<std::wstring> tags;
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        tags.push_back(L"thread" + std::to_wstring(t));
    for (const std::wstring& tag : tags)
        threads.emplace_back([this, tag] { WriteTaggedLines(*m_logger, tag); });
    for (std::thread& thread : threads)
        thread.join();
    ExpectEveryLineWhole(ReadLogFileLines(LogFile(0)), tags, kLinesPerWriter);
}

// Both writers start together: each says it is ready on a semaphore and waits for one event.
std::wstring ReadyName(const std::wstring& sync) { return L"Local\\" + sync + L".ready"; }
std::wstring GoName(const std::wstring& sync) { return L"Local\\" + sync + L".go"; }

constexpr int kThreadsPerProcess = 8;

// Files of the smallest size in a ring long enough that none is reused.
void PrepareRotation(const std::wstring& programData)
{
    Vantor::CreateDirectories((programData + L"\\Brevant\\BVLOGS").c_str(), nullptr);
    Vantor::CObfuscatedIniReader global;
    global.Load((programData + L"\\Brevant\\BVLOGS\\log.ini").c_str());
    global.SetDWORD(L"Config", L"MaxEntries", 100);
}

// Entry lines carry the writer's process id, so that a drop notice names the process it counts for.
void ShowProcessIds(const std::wstring& programData)
{
    Vantor::CObfuscatedIniReader global;
    global.Load((programData + L"\\Brevant\\BVLOGS\\log.ini").c_str());
    global.SetDWORD(L"Config", L"Options", 0x14);
}

// What writer processes left in the log files: every line is a whole entry "<tag> <n> <padding>"
// or a drop notice. Per thread, its lines are distinct, in range and as many as it was told were
// written; per process, its lines and the drops its notices report add up to the entries it tried,
// and the notices report exactly the entries it was told were dropped. An entry that waited past
// the bound for a holder descheduled on a loaded machine is dropped and reported, not lost.
void ExpectEveryEntryWrittenOnceOrReported(const std::vector<std::wstring>& lines,
                                           const std::vector<TestSupport::ChildResult>& writers)
{
    std::map<std::string, std::vector<int>> seen;
    std::map<DWORD, unsigned long long> noticed;
    const std::wregex entry(L".*\\]\\$ (\\w+) (\\d+) (x+)");
    const std::wregex notice(L".*\\[PID: *(\\d+) TID: *\\d+\\]\\$ (\\d+) entries were dropped: .*");
    for (const std::wstring& line : lines) {
        std::wsmatch match;
        if (std::regex_match(line, match, notice)) {
            noticed[std::stoul(match[1])] += std::stoull(match[2]);
        } else if (std::regex_match(line, match, entry) && match[3].length() == 200) {
            const std::wstring tag = match[1];
            seen[std::string(tag.begin(), tag.end())].push_back(std::stoi(match[2]));
        } else {
            ADD_FAILURE() << "not a whole entry: " << std::string(line.begin(), line.end());
        }
    }
    for (const TestSupport::ChildResult& writer : writers) {
        const std::vector<WriterCounts> counts = ParseWriterCounts(writer.output);
        ASSERT_EQ(counts.size(), static_cast<size_t>(kThreadsPerProcess)) << writer.output;
        unsigned long long tried = 0, inFiles = 0, dropped = 0;
        for (const WriterCounts& c : counts) {
            SCOPED_TRACE(c.tag);
            std::vector<int>& numbers = seen[c.tag];
            std::sort(numbers.begin(), numbers.end());
            EXPECT_TRUE(std::adjacent_find(numbers.begin(), numbers.end()) == numbers.end())
                << "a line was written twice";
            EXPECT_TRUE(numbers.empty() || (numbers.front() >= 0 && numbers.back() < kLinesPerWriter));
            EXPECT_EQ(numbers.size(), c.written) << "lines lost";
            EXPECT_EQ(c.tried, static_cast<unsigned long long>(kLinesPerWriter));
            EXPECT_EQ(c.other, 0u);
            tried += c.tried;
            inFiles += numbers.size();
            dropped += c.dropped;
        }
        SCOPED_TRACE("process " + std::to_string(writer.processId));
        EXPECT_EQ(noticed[writer.processId], dropped);
        EXPECT_EQ(inFiles + noticed[writer.processId], tried);
    }
}

// A third process may keep the mutex past the bound while the writers write, as a descheduled
// writer does on a loaded machine: the entries that wait too long are dropped and reported.
TEST_F(FileLogger, TwoProcessesOfEightThreadsLoseDuplicateAndInterleaveNoLineWithAndWithoutRotation)
{
    const struct {
        const char* name;
        void (*prepare)(const std::wstring& programData);
        bool rotates;
        int holdMs;  // 0: no third process
    } cases[] = {
        {"one large file", PrepareLargeFiles, false, 0},
        {"a turning ring", PrepareRotation, true, 0},
        {"one large file, held past the bound once", PrepareLargeFiles, false, 300},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Vantor::RemoveDirectoryTree((m_programData / L"Brevant").c_str());
        c.prepare(m_programData.path());
        ShowProcessIds(m_programData.path());
        const std::wstring sync = L"PexloFileLoggerTests." + std::to_wstring(GetCurrentProcessId()) + L"." +
                                  std::to_wstring(&c - cases);
        const int children = c.holdMs != 0 ? 3 : 2;
        Vantor::UniqueKernelHandle ready(CreateSemaphoreW(nullptr, 0, children, ReadyName(sync).c_str()));
        Vantor::UniqueKernelHandle go(CreateEventW(nullptr, TRUE, FALSE, GoName(sync).c_str()));
        ASSERT_TRUE(ready && go);
        const std::wstring common = L" --sync=" + sync + L" --folder=\"" + m_programData.path() + L"\"";
        const std::wstring arguments =
            L"--scenario=append" + common + L" --threads=" + std::to_wstring(kThreadsPerProcess) + L" --tag=";
        std::vector<TestSupport::ChildResult> results(2);
        TestSupport::ChildResult holder;
        std::vector<std::thread> running;
        running.emplace_back([&] { results[0] = TestSupport::RunSelf(arguments + L"first", 300000); });
        running.emplace_back([&] { results[1] = TestSupport::RunSelf(arguments + L"second", 300000); });
        if (c.holdMs != 0) {
            running.emplace_back([&] {
                holder = TestSupport::RunSelf(
                    L"--scenario=hold-once --after=150 --for=" + std::to_wstring(c.holdMs) + common, 120000);
            });
        }
        for (int child = 0; child < children; ++child)
            EXPECT_EQ(WaitForSingleObject(ready.get(), 60000), WAIT_OBJECT_0);
        SetEvent(go.get());
        for (std::thread& thread : running)
            thread.join();
        for (const auto& result : results)
            ASSERT_EQ(result.exitCode, 0u) << result.output;
        ASSERT_EQ(holder.exitCode, 0u) << holder.output;

        std::vector<std::wstring> lines;
        int files = 0;
        for (; Vantor::FileExists(LogFile(files).c_str()); ++files) {
            const std::vector<std::wstring> fileLines = ReadLogFileLines(LogFile(files));
            lines.insert(lines.end(), fileLines.begin(), fileLines.end());
        }
        EXPECT_EQ(files > 1, c.rotates) << files << " files";
        ExpectEveryEntryWrittenOnceOrReported(lines, results);
        if (c.holdMs != 0) {
            unsigned long long dropped = 0;
            for (const auto& result : results) {
                for (const WriterCounts& counts : ParseWriterCounts(result.output))
                    dropped += counts.dropped;
            }
            EXPECT_GT(dropped, 0u) << "the holder kept the mutex past the bound while the writers wrote";
        }
    }
}

constexpr ULONGLONG kMutexBoundMs = 200;  // how long an entry waits for the writers' mutex

// Another process that holds the writers' mutex of the logger's files under `programData` from
// its start until LetGo.
class MutexHolder {
public:
    explicit MutexHolder(const std::wstring& programData)
        : m_sync(L"PexloFileLoggerTests.hold." + std::to_wstring(GetCurrentProcessId()) + L"." +
                 std::to_wstring(++s_count)),
          m_ready(CreateSemaphoreW(nullptr, 0, 1, ReadyName(m_sync).c_str())),
          m_go(CreateEventW(nullptr, TRUE, FALSE, GoName(m_sync).c_str()))
    {
        if (!m_ready || !m_go)
            return;
        m_thread = std::thread([this, programData] {
            m_result =
                TestSupport::RunSelf(L"--scenario=hold --sync=" + m_sync + L" --folder=\"" + programData + L"\"");
        });
        m_holds = WaitForSingleObject(m_ready.get(), 60000) == WAIT_OBJECT_0;
    }
    ~MutexHolder() { LetGo(); }
    MutexHolder(const MutexHolder&) = delete;
    MutexHolder& operator=(const MutexHolder&) = delete;

    bool Holds() const { return m_holds; }
    // Lets go and waits for the holder to end.
    const TestSupport::ChildResult& LetGo()
    {
        if (m_go)
            SetEvent(m_go.get());
        if (m_thread.joinable())
            m_thread.join();
        return m_result;
    }

private:
    static inline int s_count = 0;
    std::wstring m_sync;
    Vantor::UniqueKernelHandle m_ready, m_go;
    std::thread m_thread;
    TestSupport::ChildResult m_result;
    bool m_holds = false;
};

TEST_F(FileLogger, WhileAnotherProcessHoldsTheMutexEntriesAreDroppedQuicklyAndCountedInTheNextOneWritten)
{
    ASSERT_EQ(m_logger->Init(kApp, nullptr, nullptr), 0u);
    ASSERT_EQ(Write(L"before"), 0u);
    MutexHolder holder(m_programData.path());

    // Stops early once it is clear the entries wait too long, rather than hang the run.
    const ULONGLONG start = GetTickCount64();
    ULONGLONG longest = 0;
    int written = 0, entries = 0;
    for (; holder.Holds() && entries < 100 && GetTickCount64() - start < 30000; ++entries) {
        const ULONGLONG before = GetTickCount64();
        written += Write(L"while held") == 0;
        longest = std::max(longest, GetTickCount64() - before);
    }
    const ULONGLONG total = GetTickCount64() - start;
    const TestSupport::ChildResult& held = holder.LetGo();
    ASSERT_TRUE(holder.Holds()) << held.output;
    ASSERT_EQ(held.exitCode, 0u) << held.output;
    EXPECT_EQ(entries, 100) << "in " << total << " ms";
    EXPECT_LT(total, 30000u);
    EXPECT_LT(longest, 2000u);
    EXPECT_EQ(written, 0);

    ASSERT_EQ(Write(L"after"), 0u);
    ASSERT_EQ(Write(L"and on"), 0u);
    const std::vector<std::wstring> lines = ReadLogFileLines(LogFile(0));
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_THAT(lines[0], HasSubstr(L"$ before"));
    EXPECT_THAT(lines[1], HasSubstr(L"-- (Warning)$"));
    EXPECT_THAT(lines[1], HasSubstr(L" 100 entries were dropped: the log files were busy for more than 200 ms"));
    EXPECT_THAT(lines[2], HasSubstr(L"$ after"));
    EXPECT_THAT(lines[3], HasSubstr(L"$ and on"));
}

// Entries dropped after the last one a logger writes are said as it ends, however it ends.
TEST_F(FileLogger, ALoggerThatEndsAfterDroppingEntriesReportsThemOnceTheHolderHasLetGo)
{
    const struct {
        const char* name;
        void (*end)(std::unique_ptr<CLogging>& logger);
    } endings[] = {
        {"Uninit", [](std::unique_ptr<CLogging>& logger) { EXPECT_EQ(logger->Uninit(), 0u); }},
        {"destruction", [](std::unique_ptr<CLogging>& logger) { logger.reset(); }},
    };
    for (const auto& ending : endings) {
        SCOPED_TRACE(ending.name);
        Vantor::RemoveDirectoryTree((m_programData / L"Brevant").c_str());
        m_logger = TestSupport::MakeFileLogger(m_programData.path());
        ASSERT_EQ(m_logger->Init(kApp, nullptr, nullptr), 0u);
        ASSERT_EQ(Write(L"before"), 0u);
        int dropped = 0;
        {
            MutexHolder holder(m_programData.path());
            ASSERT_TRUE(holder.Holds());
            for (int n = 0; n < 5; ++n)
                dropped += Write(L"while held") == ERROR_TIMEOUT;
            ASSERT_EQ(holder.LetGo().exitCode, 0u);
        }
        ending.end(m_logger);

        const std::vector<std::wstring> lines = ReadLogFileLines(LogFile(0));
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_THAT(lines[0], HasSubstr(L"$ before"));
        EXPECT_THAT(lines[1], HasSubstr(L"-- (Warning)$"));
        EXPECT_THAT(lines[1], HasSubstr(L" " + std::to_wstring(dropped) +
                                        L" entries were dropped: the log files were busy for more than 200 ms"));
        EXPECT_EQ(dropped, 5);
    }
}

// A logger that ends while the mutex is still held, or while another thread of its process
// keeps the writers' queue (at exit such a thread may have died there), waits about one bound
// for the notice and gives it up rather than hold the end.
TEST_F(FileLogger, ALoggerThatCannotReportItsDropsEndsWithinAboutOneBound)
{
    ASSERT_EQ(m_logger->Init(kApp, nullptr, nullptr), 0u);
    ASSERT_EQ(Write(L"before"), 0u);
    MutexHolder holder(m_programData.path());
    ASSERT_TRUE(holder.Holds());
    ASSERT_EQ(Write(L"while held"), static_cast<DWORD>(ERROR_TIMEOUT));
    Sleep(2 * kMutexBoundMs);  // past the time-out's window: the next entry waits in full

    // A thread of this process that waits for the mutex, holding the queue, and stops there.
    Vantor::UniqueKernelHandle entered(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    Vantor::UniqueKernelHandle stopped;
    std::thread queued([this, &entered, &stopped] {
        stopped.reset(OpenThread(THREAD_SUSPEND_RESUME, FALSE, GetCurrentThreadId()));
        SetEvent(entered.get());
        Write(L"from a stopped thread");
    });
    const struct Joined {
        std::thread& thread;
        ~Joined()
        {
            if (thread.joinable())
                thread.join();
        }
    } joined{queued};
    ASSERT_EQ(WaitForSingleObject(entered.get(), 10000), WAIT_OBJECT_0);
    Sleep(50);  // into the logger's wait, most likely; if not yet, the end only meets the held mutex
    ASSERT_NE(SuspendThread(stopped.get()), static_cast<DWORD>(-1));

    auto ended = std::async(std::launch::async, [this] { return m_logger->Uninit(); });
    const bool endedInTime = ended.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    ResumeThread(stopped.get());
    EXPECT_TRUE(endedInTime) << "the end waited for the stopped thread; a bound is 200 ms";
    EXPECT_EQ(ended.get(), 0u);
    queued.join();
    ASSERT_EQ(holder.LetGo().exitCode, 0u);
    const std::vector<std::wstring> lines = ReadLogFileLines(LogFile(0));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_THAT(lines[0], HasSubstr(L"$ before"));
}

// ---- A holder that lets go while others keep writing ----

std::wstring StopName(const std::wstring& sync) { return L"Local\\" + sync + L".stop"; }

// A dropped entry of the "steady" scenario: the ticks at which its WriteEntry call began and ended.
struct Drop {
    ULONGLONG began = 0, ended = 0;
};

// GetTickCount64 may lag the real time by one tick of the system clock.
constexpr ULONGLONG kTickSlackMs = 32;

bool WaitedInFull(const Drop& drop)
{
    return drop.ended - drop.began + kTickSlackMs >= kMutexBoundMs;
}

// A drop that did not wait a bound only looked whether the mutex was free, which the logger does
// only within one bound of a full wait of its process that timed out. That wait began at least a
// bound before the look, and ended (the look's window opened) less than a bound before it.
bool FollowsAFullWait(const Drop& look, const std::vector<Drop>& fullWaits)
{
    return std::any_of(fullWaits.begin(), fullWaits.end(), [&look](const Drop& wait) {
        return wait.began + kMutexBoundMs <= look.ended + kTickSlackMs &&
               look.began < wait.ended + kMutexBoundMs + kTickSlackMs;
    });
}

// "drops <all> full-waits <n> unexplained <n> <began> <ended>" of one process: drops that neither
// waited a bound nor follow such a wait (the first one's ticks, 0 0 for none).
void PrintDropAnalysis(const std::vector<std::vector<Drop>>& dropsPerThread)
{
    std::vector<Drop> all, fullWaits, unexplained;
    for (const std::vector<Drop>& drops : dropsPerThread)
        all.insert(all.end(), drops.begin(), drops.end());
    std::copy_if(all.begin(), all.end(), std::back_inserter(fullWaits), WaitedInFull);
    std::copy_if(all.begin(), all.end(), std::back_inserter(unexplained), [&fullWaits](const Drop& drop) {
        return !WaitedInFull(drop) && !FollowsAFullWait(drop, fullWaits);
    });
    const Drop first = unexplained.empty() ? Drop{} : unexplained.front();
    std::printf("drops %zu full-waits %zu unexplained %zu %llu %llu\n", all.size(), fullWaits.size(),
                unexplained.size(), first.began, first.ended);
}

// A third process takes the writers' mutex once and keeps it past the bound while two processes
// of eight threads write without pause. Entries that began while it held are dropped; once it has
// let go, the others' ordinary entries must not keep a process from waiting for the mutex again.
// A writer descheduled while it holds the mutex may keep it past the bound at any time on a loaded
// machine, so a drop is checked for its cause, not its time: each one either waited a full bound
// or came within a bound of such a wait.
TEST_F(FileLogger, OnceAHolderLetsGoEntriesAreWrittenAgainWhileOtherProcessesKeepWriting)
{
    PrepareLargeFiles(m_programData.path());
    const std::wstring sync = L"PexloFileLoggerTests.letgo." + std::to_wstring(GetCurrentProcessId());
    Vantor::UniqueKernelHandle ready(CreateSemaphoreW(nullptr, 0, 3, ReadyName(sync).c_str()));
    Vantor::UniqueKernelHandle go(CreateEventW(nullptr, TRUE, FALSE, GoName(sync).c_str()));
    Vantor::UniqueKernelHandle stop(CreateEventW(nullptr, TRUE, FALSE, StopName(sync).c_str()));
    ASSERT_TRUE(ready && go && stop);
    const std::wstring common = L" --sync=" + sync + L" --folder=\"" + m_programData.path() + L"\"";
    TestSupport::ChildResult writers[2], holder;
    std::thread first([&] {
        writers[0] = TestSupport::RunSelf(L"--scenario=steady --threads=8 --tag=first" + common, 300000);
    });
    std::thread second([&] {
        writers[1] = TestSupport::RunSelf(L"--scenario=steady --threads=8 --tag=second" + common, 300000);
    });
    std::thread holding([&] {
        holder = TestSupport::RunSelf(L"--scenario=hold-once --after=150 --for=" +
                                          std::to_wstring(kMutexBoundMs + 100) + common,
                                      120000);
    });
    for (int child = 0; child < 3; ++child)
        EXPECT_EQ(WaitForSingleObject(ready.get(), 60000), WAIT_OBJECT_0);
    SetEvent(go.get());
    holding.join();
    // The writers go on for a good while after the holder let go.
    Sleep(1500);
    SetEvent(stop.get());
    first.join();
    second.join();

    ASSERT_EQ(holder.exitCode, 0u) << holder.output;
    unsigned long long heldFrom = 0, released = 0;
    ASSERT_EQ(std::sscanf(holder.output.c_str(), "held %llu %llu", &heldFrom, &released), 2) << holder.output;
    unsigned long long dropped = 0;
    std::map<std::wstring, unsigned long long> writtenPerTag;
    for (const auto& writer : writers) {
        ASSERT_EQ(writer.exitCode, 0u) << writer.output;
        const std::vector<WriterCounts> counts = ParseWriterCounts(writer.output);
        ASSERT_EQ(counts.size(), 8u) << writer.output;
        for (const WriterCounts& c : counts) {
            SCOPED_TRACE(c.tag);
            EXPECT_EQ(c.other, 0u);
            EXPECT_EQ(c.written + c.dropped, c.tried);
            dropped += c.dropped;
            writtenPerTag[std::wstring(c.tag.begin(), c.tag.end())] = c.written;
        }
        unsigned long long drops = 0, fullWaits = 0, unexplained = 0, began = 0, ended = 0;
        const char* analysis = std::strstr(writer.output.c_str(), "drops ");
        ASSERT_TRUE(analysis != nullptr &&
                    std::sscanf(analysis, "drops %llu full-waits %llu unexplained %llu %llu %llu", &drops, &fullWaits,
                                &unexplained, &began, &ended) == 5)
            << writer.output;
        EXPECT_EQ(unexplained, 0u) << "of " << drops << " drops, the first began " << (began - heldFrom)
                                   << " ms after the holder took the mutex and ended " << (ended - began)
                                   << " ms later; the holder let go after " << (released - heldFrom)
                                   << " ms, and this process's full waits that timed out were " << fullWaits;
    }
    EXPECT_GT(dropped, 0u) << "the holder kept the mutex past the bound, so some entries waited too long";

    // Every entry written is in the file once, and every one dropped is counted in a notice.
    std::map<std::wstring, std::vector<int>> seen;
    unsigned long long noticed = 0;
    const std::wregex entry(L".*\\]\\$ (\\w+) (\\d+) x+");
    const std::wregex notice(L".*\\$ (\\d+) entries were dropped: .*");
    for (const std::wstring& line : ReadLogFileLines(LogFile(0))) {
        std::wsmatch match;
        if (std::regex_match(line, match, notice))
            noticed += std::stoull(match[1]);
        else if (std::regex_match(line, match, entry))
            seen[match[1]].push_back(std::stoi(match[2]));
        else
            ADD_FAILURE() << "not an entry: " << std::string(line.begin(), line.end());
    }
    EXPECT_EQ(noticed, dropped);
    EXPECT_FALSE(Vantor::FileExists(LogFile(1).c_str())) << "the file was to hold every entry";
    for (const auto& [tag, written] : writtenPerTag) {
        std::vector<int>& numbers = seen[tag];
        std::sort(numbers.begin(), numbers.end());
        EXPECT_EQ(std::adjacent_find(numbers.begin(), numbers.end()), numbers.end()) << "an entry was written twice";
        EXPECT_EQ(numbers.size(), written) << std::string(tag.begin(), tag.end());
    }
}

std::string Argument(int argc, char** argv, const std::string& name)
{
    for (int i = 1; i < argc; ++i) {
        const std::string argument(argv[i]);
        if (argument.compare(0, name.size(), name) == 0)
            return argument.substr(name.size());
    }
    return std::string();
}

std::wstring WideArgument(int argc, char** argv, const std::string& name)
{
    const std::string value = Argument(argc, argv, name);
    return std::wstring(value.begin(), value.end());
}

int NumberArgument(int argc, char** argv, const std::string& name)
{
    return atoi(Argument(argc, argv, name).c_str());
}

// The file logger of a scenario, pointed at its --folder; null when it does not start.
std::unique_ptr<CLogging> ScenarioLogger(int argc, char** argv)
{
    auto logger = TestSupport::MakeFileLogger(WideArgument(argc, argv, "--folder="));
    return logger->Init(kApp, nullptr, nullptr) == 0 ? std::move(logger) : nullptr;
}

// The mutex that the logger's files under its folder share.
Vantor::UniqueKernelHandle LogFilesMutex(CLogging& logger)
{
    const std::wstring first = logger.LogFilePath(0);
    return Vantor::UniqueKernelHandle(ETWLogging::OpenLogFileMutex(first.substr(0, first.size() - wcslen(L"000.log"))));
}

// Says on the --sync semaphore that this process is ready.
bool SayReady(const std::wstring& sync)
{
    Vantor::UniqueKernelHandle ready(OpenSemaphoreW(SEMAPHORE_MODIFY_STATE, FALSE, ReadyName(sync).c_str()));
    return ready && ReleaseSemaphore(ready.get(), 1, nullptr);
}

bool AwaitGo(const std::wstring& sync, DWORD timeoutMs = 60000)
{
    Vantor::UniqueKernelHandle go(OpenEventW(SYNCHRONIZE, FALSE, GoName(sync).c_str()));
    return go && WaitForSingleObject(go.get(), timeoutMs) == WAIT_OBJECT_0;
}

int AppendScenario(int argc, char** argv)
{
    const std::wstring tag = WideArgument(argc, argv, "--tag=");
    const std::wstring sync = WideArgument(argc, argv, "--sync=");
    const int threadCount = std::max(1, NumberArgument(argc, argv, "--threads="));
    const auto logger = ScenarioLogger(argc, argv);
    if (!logger)
        return 2;
    if (!SayReady(sync) || !AwaitGo(sync))
        return 3;
    std::vector<WriterCounts> counts(threadCount);
    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; ++t) {
        const std::wstring threadTag = tag + std::to_wstring(t);
        threads.emplace_back([&logger, &counts, t, threadTag] { counts[t] = WriteTaggedLines(*logger, threadTag); });
    }
    for (std::thread& thread : threads)
        thread.join();
    for (const WriterCounts& c : counts)
        c.Print();
    return 0;
}

// Takes the mutex of the logger's files under the given folder, says so, and keeps it until
// told to let go.
int HoldScenario(int argc, char** argv)
{
    const std::wstring sync = WideArgument(argc, argv, "--sync=");
    const auto logger = ScenarioLogger(argc, argv);
    if (!logger)
        return 2;
    Vantor::UniqueKernelHandle mutex = LogFilesMutex(*logger);
    if (!mutex || WaitForSingleObject(mutex.get(), 10000) != WAIT_OBJECT_0)
        return 3;
    const bool told = SayReady(sync) && AwaitGo(sync, 120000);
    ReleaseMutex(mutex.get());
    return told ? 0 : 4;
}

// One writer thread of the "steady" scenario: entries without pause until `stop` is set.
void WriteUntilStopped(CLogging& logger, HANDLE stop, WriterCounts& c, std::vector<Drop>& drops)
{
    const std::wstring prefix = std::wstring(c.tag.begin(), c.tag.end()) + L" ";
    while (WaitForSingleObject(stop, 0) == WAIT_TIMEOUT) {
        const std::wstring text = prefix + std::to_wstring(c.tried) + L" xxxxxxxxxxxxxxxxxxxx";
        const ULONGLONG began = GetTickCount64();
        const DWORD result = logger.WriteEntry(L"FileLoggerTests", L"Writer", 1, 3, text.c_str());
        if (result == ERROR_TIMEOUT)
            drops.push_back({began, GetTickCount64()});
        c.Count(result);
    }
}

// Writers that log without pause from "go" until "stop", each thread counting its entries by
// how they ended and reporting the counts (WriterCounts), then the process's drops
// (PrintDropAnalysis). The logger ends after that, with any drops it has not yet reported.
int SteadyScenario(int argc, char** argv)
{
    const std::string tag = Argument(argc, argv, "--tag=");
    const std::wstring sync = WideArgument(argc, argv, "--sync=");
    const int threadCount = std::max(1, NumberArgument(argc, argv, "--threads="));
    const auto logger = ScenarioLogger(argc, argv);
    if (!logger)
        return 2;
    Vantor::UniqueKernelHandle stop(OpenEventW(SYNCHRONIZE, FALSE, StopName(sync).c_str()));
    if (!stop || !SayReady(sync) || !AwaitGo(sync))
        return 3;
    std::vector<WriterCounts> counts(threadCount);
    std::vector<std::vector<Drop>> drops(threadCount);
    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; ++t) {
        counts[t].tag = tag + std::to_string(t);
        threads.emplace_back(
            [&logger, &stop, &counts, &drops, t] { WriteUntilStopped(*logger, stop.get(), counts[t], drops[t]); });
    }
    for (std::thread& thread : threads)
        thread.join();
    for (const WriterCounts& c : counts)
        c.Print();
    PrintDropAnalysis(drops);
    return 0;
}

// Says it is ready, and from "go" on waits --after milliseconds, takes the writers' mutex, keeps
// it --for milliseconds and lets go: "held <tick taken> <tick let go>".
int HoldOnceScenario(int argc, char** argv)
{
    const std::wstring sync = WideArgument(argc, argv, "--sync=");
    const auto logger = ScenarioLogger(argc, argv);
    if (!logger)
        return 2;
    Vantor::UniqueKernelHandle mutex = LogFilesMutex(*logger);
    if (!mutex || !SayReady(sync) || !AwaitGo(sync))
        return 3;
    Sleep(static_cast<DWORD>(NumberArgument(argc, argv, "--after=")));
    if (WaitForSingleObject(mutex.get(), 10000) != WAIT_OBJECT_0)
        return 4;
    const ULONGLONG taken = GetTickCount64();
    Sleep(static_cast<DWORD>(NumberArgument(argc, argv, "--for=")));
    ReleaseMutex(mutex.get());
    const ULONGLONG released = GetTickCount64();
    std::printf("held %llu %llu\n", taken, released);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string scenario = TestSupport::ScenarioFromCommandLine(argc, argv);
    if (scenario == "append")
        return AppendScenario(argc, argv);
    if (scenario == "hold")
        return HoldScenario(argc, argv);
    if (scenario == "steady")
        return SteadyScenario(argc, argv);
    if (scenario == "hold-once")
        return HoldOnceScenario(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
