// The file logger against a ProgramData folder of the test's own: folders, files, rotation,
// settings, entry format, and writers in several threads and processes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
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

void WriteTaggedLines(CLogging& logger, const std::wstring& tag)
{
    const std::wstring padding(200, L'x');
    for (int n = 0; n < kLinesPerWriter; ++n)
        logger.LogError(L"FileLoggerTests", L"Writer", 1, L"%ls %d %ls", tag.c_str(), n, padding.c_str());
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

TEST_F(FileLogger, TwoProcessesOfEightThreadsLoseDuplicateAndInterleaveNoLineWithAndWithoutRotation)
{
    const struct {
        const char* name;
        void (*prepare)(const std::wstring& programData);
        bool rotates;
    } cases[] = {
        {"one large file", PrepareLargeFiles, false},
        {"a turning ring", PrepareRotation, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Vantor::RemoveDirectoryTree((m_programData / L"Brevant").c_str());
        c.prepare(m_programData.path());
        const std::wstring sync = L"PexloFileLoggerTests." + std::to_wstring(GetCurrentProcessId()) + L"." +
                                  std::to_wstring(c.rotates);
        Vantor::UniqueKernelHandle ready(CreateSemaphoreW(nullptr, 0, 2, ReadyName(sync).c_str()));
        Vantor::UniqueKernelHandle go(CreateEventW(nullptr, TRUE, FALSE, GoName(sync).c_str()));
        ASSERT_TRUE(ready && go);
        const std::wstring arguments = L"--scenario=append --sync=" + sync + L" --folder=\"" + m_programData.path() +
                                       L"\" --threads=" + std::to_wstring(kThreadsPerProcess) + L" --tag=";
        TestSupport::ChildResult results[2];
        std::thread first([&] { results[0] = TestSupport::RunSelf(arguments + L"first", 300000); });
        std::thread second([&] { results[1] = TestSupport::RunSelf(arguments + L"second", 300000); });
        for (int child = 0; child < 2; ++child)
            EXPECT_EQ(WaitForSingleObject(ready.get(), 60000), WAIT_OBJECT_0);
        SetEvent(go.get());
        first.join();
        second.join();
        for (const auto& result : results)
            ASSERT_EQ(result.exitCode, 0u) << result.output;

        std::vector<std::wstring> lines, tags;
        int files = 0;
        for (; Vantor::FileExists(LogFile(files).c_str()); ++files) {
            const std::vector<std::wstring> fileLines = ReadLogFileLines(LogFile(files));
            lines.insert(lines.end(), fileLines.begin(), fileLines.end());
        }
        EXPECT_EQ(files > 1, c.rotates) << files << " files";
        for (const wchar_t* process : {L"first", L"second"}) {
            for (int t = 0; t < kThreadsPerProcess; ++t)
                tags.push_back(process + std::to_wstring(t));
        }
        ExpectEveryLineWhole(lines, tags, kLinesPerWriter);
    }
}

// Another process holds the writers' mutex from "ready" until "go".
TEST_F(FileLogger, WhileAnotherProcessHoldsTheMutexEntriesAreDroppedQuicklyAndCountedInTheNextOneWritten)
{
    ASSERT_EQ(m_logger->Init(kApp, nullptr, nullptr), 0u);
    ASSERT_EQ(Write(L"before"), 0u);
    const std::wstring sync = L"PexloFileLoggerTests.hold." + std::to_wstring(GetCurrentProcessId());
    Vantor::UniqueKernelHandle ready(CreateSemaphoreW(nullptr, 0, 1, ReadyName(sync).c_str()));
    Vantor::UniqueKernelHandle go(CreateEventW(nullptr, TRUE, FALSE, GoName(sync).c_str()));
    ASSERT_TRUE(ready && go);
    TestSupport::ChildResult holder;
    std::thread holding([&] {
        holder = TestSupport::RunSelf(L"--scenario=hold --sync=" + sync + L" --folder=\"" + m_programData.path() + L"\"");
    });
    const DWORD held = WaitForSingleObject(ready.get(), 60000);

    // Stops early once it is clear the entries wait too long, rather than hang the run.
    const ULONGLONG start = GetTickCount64();
    ULONGLONG longest = 0;
    int written = 0, entries = 0;
    for (; held == WAIT_OBJECT_0 && entries < 100 && GetTickCount64() - start < 30000; ++entries) {
        const ULONGLONG before = GetTickCount64();
        written += Write(L"while held") == 0;
        longest = std::max(longest, GetTickCount64() - before);
    }
    const ULONGLONG total = GetTickCount64() - start;
    SetEvent(go.get());
    holding.join();
    ASSERT_EQ(held, WAIT_OBJECT_0) << holder.output;
    ASSERT_EQ(holder.exitCode, 0u) << holder.output;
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

// ---- A holder that lets go while others keep writing ----

constexpr ULONGLONG kMutexBoundMs = 200;  // how long an entry waits for the writers' mutex

std::wstring StopName(const std::wstring& sync) { return L"Local\\" + sync + L".stop"; }

// What one writer thread of the "steady" scenario reports: "counts <tag> <tried> <written>
// <dropped> <other> <tick at which the last dropped entry began, 0 for none>".
struct WriterCounts {
    std::string tag;
    unsigned long long tried = 0, written = 0, dropped = 0, other = 0, lastDropBegan = 0;
};

std::vector<WriterCounts> ParseWriterCounts(const std::string& output)
{
    std::vector<WriterCounts> counts;
    const std::regex pattern("counts (\\w+) (\\d+) (\\d+) (\\d+) (\\d+) (\\d+)");
    for (std::sregex_iterator it(output.begin(), output.end(), pattern), end; it != end; ++it) {
        const std::smatch& m = *it;
        counts.push_back({m[1], std::stoull(m[2]), std::stoull(m[3]), std::stoull(m[4]), std::stoull(m[5]),
                          std::stoull(m[6])});
    }
    return counts;
}

// A third process takes the writers' mutex once and keeps it past the bound while two processes
// of eight threads write without pause. Entries that began while it held are dropped; once it has
// let go, the others' ordinary entries must not keep a process from waiting for the mutex again.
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
            if (c.dropped != 0) {
                EXPECT_LE(c.lastDropBegan, released + 2 * kMutexBoundMs)
                    << "an entry begun " << (c.lastDropBegan - released) << " ms after the holder let go (held "
                    << (released - heldFrom) << " ms) was dropped";
            }
            dropped += c.dropped;
            writtenPerTag[std::wstring(c.tag.begin(), c.tag.end())] = c.written;
        }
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
    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; ++t) {
        const std::wstring threadTag = tag + std::to_wstring(t);
        threads.emplace_back([&logger, threadTag] { WriteTaggedLines(*logger, threadTag); });
    }
    for (std::thread& thread : threads)
        thread.join();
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
void WriteUntilStopped(CLogging& logger, HANDLE stop, WriterCounts& c)
{
    const std::wstring prefix = std::wstring(c.tag.begin(), c.tag.end()) + L" ";
    while (WaitForSingleObject(stop, 0) == WAIT_TIMEOUT) {
        const std::wstring text = prefix + std::to_wstring(c.tried) + L" xxxxxxxxxxxxxxxxxxxx";
        const ULONGLONG began = GetTickCount64();
        const DWORD result = logger.WriteEntry(L"FileLoggerTests", L"Writer", 1, 3, text.c_str());
        ++c.tried;
        if (result == ERROR_SUCCESS) {
            ++c.written;
        } else if (result == ERROR_TIMEOUT) {
            ++c.dropped;
            c.lastDropBegan = std::max<unsigned long long>(c.lastDropBegan, began);
        } else {
            ++c.other;
        }
    }
}

// Writers that log without pause from "go" until "stop", each thread counting its entries by
// how they ended and reporting the counts (WriterCounts).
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
    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; ++t) {
        counts[t].tag = tag + std::to_string(t);
        threads.emplace_back([&logger, &stop, &counts, t] { WriteUntilStopped(*logger, stop.get(), counts[t]); });
    }
    for (std::thread& thread : threads)
        thread.join();
    for (const WriterCounts& c : counts)
        std::printf("counts %s %llu %llu %llu %llu %llu\n", c.tag.c_str(), c.tried, c.written, c.dropped, c.other,
                    c.lastDropBegan);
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
