/*
 * Tests the file logger by running this test executable again as a child, once per switch value.
 * For each run, the log folder is emptied and given a log.ini with the case's severity. The child
 * then runs the named scenario with the switch value, and the case's log file is read and searched
 * for a line ending with the expected text. Switch 0 must leave no lines and switch 1 must produce
 * the line. SwitchFromCommandLine is the child's side and reads the value back.
 */
#include "FileLogCase.h"

#include <gtest/gtest.h>
#include <shlobj.h>

#include <algorithm>
#include <vector>

#include "CObfuscatedIniReader.h"
#include "FileSystem.h"
#include "LogFileReader.h"
#include "UniqueHandle.h"
#include "support/ChildProcess.h"

namespace TestSupport {
namespace {

// Empties the folder and leaves in it a log.ini with the case's severity, whatever a
// machine-wide log.ini says.
bool ResetLogFolder(const std::wstring& folder, DWORD severity)
{
    // The result of the removal is ignored because the folder may not exist yet; only the creation
    // below decides whether the folder is ready.
    Vantor::RemoveDirectoryTree(folder.c_str());
    if (!Vantor::CreateDirectories(folder.c_str(), nullptr))
        return false;
    Vantor::CObfuscatedIniReader settings;
    // The reader is pointed at log.ini in the new, empty folder, so SetDWORD stores the severity
    // there.
    settings.Load((folder + L"\\log.ini").c_str());
    return settings.SetDWORD(L"Config", L"Severity", severity);
}

// One child run: the line in the file when `written`, no line at all otherwise.
::testing::AssertionResult ChildLogsToFile(const FileLogCase& test, DWORD switchValue, bool written)
{
    if (!ResetLogFolder(test.folder, test.severity))
        return ::testing::AssertionFailure() << "the log folder could not be prepared";
    // The scenario name is widened one char at a time, which keeps ASCII names as they are; the
    // switch goes last, where SwitchFromCommandLine looks for it.
    const ChildResult child = RunSelf(L"--scenario=" + std::wstring(test.scenario.begin(), test.scenario.end()) +
                                      L" --switch=" + std::to_wstring(switchValue));
    // Any non-zero exit fails the case with the child's output attached, including a child ended
    // at its time-out.
    if (child.exitCode != 0)
        return ::testing::AssertionFailure() << "the child exited with " << child.exitCode << ": " << child.output;
    const std::vector<std::wstring> lines = ETWLogging::ReadLogFileLines(test.folder + L"\\" + test.logFile);
    // Matching is by suffix, so whatever the file puts before the text does not matter; e.g. line
    // L"ready" matches L"12:00 ready" but not L"ready." .
    const bool found = std::any_of(lines.begin(), lines.end(), [&](const std::wstring& line) {
        return line.size() >= test.line.size() &&
               line.compare(line.size() - test.line.size(), test.line.size(), test.line) == 0;
    });
    if (written && !found)
        return ::testing::AssertionFailure() << "switch " << switchValue << ": no line ends with "
                                             << ::testing::PrintToString(test.line) << " among "
                                             << ::testing::PrintToString(lines);
    // With the switch off the file must have no lines at all, not merely lack this one.
    if (!written && !lines.empty())
        return ::testing::AssertionFailure() << "switch " << switchValue << ": lines were written "
                                             << ::testing::PrintToString(lines);
    return ::testing::AssertionSuccess();
}

}  // namespace

// The result of the known-folder call is not checked; KF_FLAG_CREATE asks for ProgramData to be
// created if it is absent. App L"A" and module L"M" give a path ending in A\M.
std::wstring ProgramDataLogFolder(const std::wstring& appName, const std::wstring& moduleName)
{
    Vantor::UniqueCoTaskMemString programData;
    SHGetKnownFolderPath(FOLDERID_ProgramData, KF_FLAG_CREATE, nullptr, programData.put());
    return std::wstring(programData.get()) + L"\\Brevant\\BVLOGS\\" + appName + L"\\" + moduleName;
}

void ExpectLineOnlyWithFileLogger(const FileLogCase& test)
{
    // Each case resets the folder itself, so switch 0 and switch 1 each start from an empty folder
    // with the same log.ini.
    const struct {
        DWORD switchValue;
        bool written;
    } cases[] = {{0, false}, {1, true}};
    for (const auto& c : cases)
        EXPECT_TRUE(ChildLogsToFile(test, c.switchValue, c.written));
    Vantor::RemoveDirectoryTree(test.folder.c_str());
}

DWORD SwitchFromCommandLine(int argc, char** argv)
{
    // Only the last argument is checked, because ChildLogsToFile puts the switch last; no
    // arguments, or anything other than exactly "--switch=1" there, gives 0.
    return argc > 0 && std::string(argv[argc - 1]) == "--switch=1" ? 1 : 0;
}

}  // namespace TestSupport
