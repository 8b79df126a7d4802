// Pexlo's log lines and the machine's logging switch: with the switch set to the file logger a
// line Pexlo logs lands in its log file; without it nothing is written there. Pexlo runs in a
// child process each time, because the logger is chosen once per process.
#include <gtest/gtest.h>

#include <windows.h>
#include <comdef.h>

#include <string>

#include "Pexlo.h"
#include "PexloDll.h"
#include "ResultBag.h"
#include "UnavailableStore.h"
#include "support/ChildProcess.h"
#include "support/FileLogCase.h"
#include "support/MachineLoggingSwitch.h"

namespace {

constexpr wchar_t kGuestLine[] = L"CBvParentalControls::_IsWindowsGuest returning FALSE";

// The child: HKLM redirected to a private key that holds the switch, Pexlo loaded, one method
// called that logs detail lines.
int PexloLogsScenario(DWORD switchValue)
{
    if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)))
        return 2;
    int result = 0;
    {
        UnavailableStore store;
        const TestSupport::MachineLoggingSwitch loggingSwitch(switchValue);
        if (!loggingSwitch.IsSet())
            return 3;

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
    }
    CoUninitialize();
    return result;
}

TEST(PexloFileLog, ALinePexloLogsReachesItsFileOnlyWhenTheSwitchSelectsTheFileLogger)
{
    const TestSupport::FileLogCase test{TestSupport::ProgramDataLogFolder(L"Pexlo", L"Pexlo"), L"Pexlo000.log",
                                        1,  // detail lines too
                                        "pexlo_logs", std::wstring(L"-- (Normal)$ [PexloFileLogTes]$ ") + kGuestLine};
    TestSupport::ExpectLineOnlyWithFileLogger(test);
}

}  // namespace

int main(int argc, char** argv)
{
    if (TestSupport::ScenarioFromCommandLine(argc, argv) == "pexlo_logs")
        return PexloLogsScenario(TestSupport::SwitchFromCommandLine(argc, argv));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
