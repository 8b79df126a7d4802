// Shows the logging: without arguments it turns the machine's logging switch to the file
// logger for the demo session (Pexlo's detail lines included) and logs one line; with --show
// it lists the session's log files with their last lines and turns the switch back.
#include <windows.h>
#include <shlobj.h>

#include <cstdio>
#include <string>
#include <vector>

#include "CObfuscatedIniReader.h"
#include "CObfuscatedRegKey.h"
#include "FileSystem.h"
#include "LogFileReader.h"
#include "Logger.h"
#include "Logging.h"
#include "UniqueHandle.h"

namespace {

// Machine-wide switch that the demo sets to 1 to select the file logger, and deletes again
// afterwards.
constexpr wchar_t kSwitchKey[] = L"SOFTWARE\\Brevant\\Logging";
constexpr wchar_t kSwitch[] = L"Logging Mechanism";
// Number of lines shown from the end of each log file.
constexpr size_t kLinesShown = 3;

class ConsoleHandler : public Vantor::ILoggingHandler {
public:
    int Log(int type, const wchar_t* file, const wchar_t* function, int line, const wchar_t* text) override
    {
        wprintf(L"  report type %d from %ls(%d) [%ls]: %ls\n", type, file, line, function, text);
        return 0;
    }
};

std::wstring LogRoot()
{
    // KF_FLAG_CREATE asks the shell to create the ProgramData folder if it does not exist.
    Vantor::UniqueCoTaskMemString programData;
    SHGetKnownFolderPath(FOLDERID_ProgramData, KF_FLAG_CREATE, nullptr, programData.put());
    return std::wstring(programData.get()) + L"\\Brevant\\BVLOGS";
}

void SetFileLogging(bool on)
{
    Vantor::CObfuscatedRegKey key;
    if (key.Create(HKEY_LOCAL_MACHINE, kSwitchKey) != ERROR_SUCCESS)
        return;
    // Turning the switch off deletes the value rather than writing 0, which leaves the key as it
    // was before the demo.
    if (on)
        key.SetDWORDValue(kSwitch, 1);
    else
        key.DeleteValue(kSwitch);
}

void ShowLogFiles(const std::wstring& folder)
{
    WIN32_FIND_DATAW found{};
    // Lists the folder's entries; the wrapper owns the find handle, including on the early return.
    Vantor::UniqueFindHandle find(FindFirstFileW((folder + L"\\*").c_str(), &found));
    if (!find)
        return;
    do {
        const std::wstring name(found.cFileName);
        const std::wstring path = folder + L"\\" + name;
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            // Skips "." and "..", which would otherwise recurse back into the same folder or its
            // parent.
            if (name != L"." && name != L"..")
                ShowLogFiles(path);
        } else if (name.size() > 4 && name.compare(name.size() - 4, 4, L".log") == 0) {
            wprintf(L"  %ls\n", path.c_str());
            const std::vector<std::wstring> lines = ETWLogging::ReadLogFileLines(path);
            // Starts three lines from the end: 10 lines show indices 7, 8 and 9, and 2 lines start
            // at index 0.
            for (size_t index = lines.size() > kLinesShown ? lines.size() - kLinesShown : 0; index < lines.size(); ++index)
                wprintf(L"    %ls\n", lines[index].c_str());
        }
    } while (FindNextFileW(find.get(), &found));
}

int Show()
{
    wprintf(L"Log files under %ls (last lines of each):\n", LogRoot().c_str());
    ShowLogFiles(LogRoot());
    // Showing the logs closes the demo session, so the switch is removed here.
    SetFileLogging(false);
    wprintf(L"The logging switch is off again: later processes trace through the event-trace logger.\n");
    return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc > 1 && std::wstring(argv[1]) == L"--show")
        return Show();

    // The session logs to files: the switch, and Pexlo's folder settings asking for detail lines.
    SetFileLogging(true);
    const std::wstring pexloFolder = LogRoot() + L"\\Pexlo\\Pexlo";
    // Clearing and recreating the folder leaves only the files that this run writes afterwards.
    Vantor::RemoveDirectoryTree(pexloFolder.c_str());
    Vantor::CreateDirectories(pexloFolder.c_str(), nullptr);
    Vantor::CObfuscatedIniReader settings;
    // Loads the file first, so the SetDWORD that follows writes into the file just loaded.
    settings.Load((pexloFolder + L"\\log.ini").c_str());
    settings.SetDWORD(L"Config", L"Severity", 1);

    // Names this process's logs "Demo" before the first message is written.
    SetLoggingParams(nullptr, L"Demo", nullptr, nullptr, 0);
    wprintf(L"Logging front end (HKLM\\%ls \"%ls\" = 1, scrambled: the file logger)\n", kSwitchKey, kSwitch);
    wprintf(L"  severity 4 enabled: %ls\n", IsLogLevelEnabled(4) ? L"yes" : L"no");
    wprintf(L"  LogMessage result: %lu\n",
            LogMessage(4, L"LoggingDemo", L"Demo::main", __LINE__, L"hello %ls", L"world"));

    ConsoleHandler console, other;
    wprintf(L"Handler registry (the host's routing handler holds the slot)\n");
    // The results are printed exactly as the logger returns them; the heading explains the outcome
    // expected when another handler already holds the slot.
    wprintf(L"  register console: %lu\n", Vantor::CLogger::RegisterHandler(&console));
    wprintf(L"  unregister console: %lu\n", Vantor::CLogger::UnregisterHandler(&console));
    return 0;
}
