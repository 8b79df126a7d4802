// Pexlo's log lines and the machine's logging switch: with the switch set to the file logger a
// line Pexlo logs lands in its log file; without it nothing is written there. Pexlo runs in a
// child process each time, because the logger is chosen once per process.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <windows.h>
#include <comdef.h>
#include <shlobj.h>

#include <string>
#include <vector>

#include "CObfuscatedIniReader.h"
#include "CObfuscatedRegKey.h"
#include "FileSystem.h"
#include "LogFileReader.h"
#include "Pexlo.h"
#include "PexloDll.h"
#include "ResultBag.h"
#include "UnavailableStore.h"
#include "UniqueHandle.h"
#include "support/ChildProcess.h"

using ::testing::Contains;
using ::testing::EndsWith;
using ::testing::IsEmpty;

namespace {

constexpr wchar_t kGuestLine[] = L"CBvParentalControls::_IsWindowsGuest returning FALSE";

std::wstring PexloLogFolder()
{
    Vantor::UniqueCoTaskMemString programData;
    SHGetKnownFolderPath(FOLDERID_ProgramData, KF_FLAG_CREATE, nullptr, programData.put());
    return std::wstring(programData.get()) + L"\\Brevant\\BVLOGS\\Pexlo\\Pexlo";
}

// The child: HKLM redirected to a private key that holds the switch, Pexlo loaded, one method
// called that logs detail lines.
int PexloLogsScenario(DWORD switchValue)
{
    if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)))
        return 2;
    int result = 0;
    {
        UnavailableStore store;
        const std::wstring keyPath = L"Software\\PexloTests\\FileLog-" + std::to_wstring(GetCurrentProcessId());
        Vantor::UniqueRegKey root;
        if (RegCreateKeyExW(HKEY_CURRENT_USER, keyPath.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, root.put(),
                            nullptr) != ERROR_SUCCESS)
            return 3;
        Vantor::CObfuscatedRegKey switchKey;
        if (switchKey.Create(root.get(), L"SOFTWARE\\Brevant\\Logging") != ERROR_SUCCESS ||
            switchKey.SetDWORDValue(L"Logging Mechanism", switchValue) != ERROR_SUCCESS)
            return 4;
        RegOverridePredefKey(HKEY_LOCAL_MACHINE, root.get());

        IClassFactory* factory = nullptr;
        IBvParentalControls* object = nullptr;
        if (FAILED(PexloDll::Get().GetClassObject(CLSID_BvParentalControls, IID_IClassFactory,
                                                  reinterpret_cast<void**>(&factory))) ||
            FAILED(factory->CreateInstance(nullptr, IID_IBvParentalControls, reinterpret_cast<void**>(&object))))
            result = 5;
        if (factory)
            factory->Release();
        if (object) {
            Standins::ResultBag* bag = Standins::ResultBag::Create();
            _variant_t disp(static_cast<IDispatch*>(bag));
            bag->Release();
            LONG status = 0;
            if (FAILED(object->GetIsWindowsGuest(disp, &status)))
                result = 6;
            object->Release();
        }
        RegOverridePredefKey(HKEY_LOCAL_MACHINE, nullptr);
        switchKey.Close();
        root.reset();
        RegDeleteTreeW(HKEY_CURRENT_USER, keyPath.c_str());
    }
    CoUninitialize();
    return result;
}

TEST(PexloFileLog, ALinePexloLogsReachesItsFileOnlyWhenTheSwitchSelectsTheFileLogger)
{
    const std::wstring folder = PexloLogFolder();
    const struct {
        DWORD switchValue;
        bool written;
    } cases[] = {{0, false}, {1, true}};
    for (const auto& c : cases) {
        Vantor::RemoveDirectoryTree(folder.c_str());
        ASSERT_TRUE(Vantor::CreateDirectories(folder.c_str(), nullptr));
        Vantor::CObfuscatedIniReader settings;  // detail lines too
        settings.Load((folder + L"\\log.ini").c_str());
        ASSERT_TRUE(settings.SetDWORD(L"Config", L"Severity", 1));

        const TestSupport::ChildResult child =
            TestSupport::RunSelf(L"--scenario=pexlo_logs --switch=" + std::to_wstring(c.switchValue));
        ASSERT_EQ(child.exitCode, 0u) << child.output;
        const std::vector<std::wstring> lines = ETWLogging::ReadLogFileLines(folder + L"\\Pexlo000.log");
        if (c.written)
            EXPECT_THAT(lines, Contains(EndsWith(std::wstring(L"-- (Normal)$ [PexloFileLogTes]$ ") + kGuestLine)));
        else
            EXPECT_THAT(lines, IsEmpty());
    }
    Vantor::RemoveDirectoryTree(folder.c_str());
}

}  // namespace

int main(int argc, char** argv)
{
    if (TestSupport::ScenarioFromCommandLine(argc, argv) == "pexlo_logs") {
        const std::string last(argv[argc - 1]);
        return PexloLogsScenario(last == "--switch=1" ? 1 : 0);
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
