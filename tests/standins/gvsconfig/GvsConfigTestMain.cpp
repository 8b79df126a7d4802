// Test entry: runs gtest in the multithreaded apartment, or one child scenario.
#include <windows.h>

#include <comdef.h>
#include <gmock/gmock.h>

#include <cstdio>
#include <functional>
#include <map>

#include "GvsConfigFixture.h"
#include "GvsConfigScenarios.h"
#include "support/ChildProcess.h"

namespace GvsTests {
namespace {

// Prints and flushes at once, so each line reaches the parent's pipe even if the scenario stops or
// hangs before the process ends.
void Say(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    vprintf(format, args);
    va_end(args);
    fflush(stdout);
}

// Enters an STA, creates and drops a store, leaves the STA: COM would unload a DLL that
// allowed it here. Then a second apartment must still get objects.
int StaExit()
{
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    IGvsConfigPtr store;
    Say("created=%d\n", SUCCEEDED(store.CreateInstance(__uuidof(GvsConfig), nullptr, CLSCTX_INPROC_SERVER)) ? 1 : 0);
    store = nullptr;
    // Asks COM to unload, with no delay, any library whose DllCanUnloadNow allows it; the store
    // was released just before, so nothing should still hold it.
    CoFreeUnusedLibrariesEx(0, 0);
    CoUninitialize();
    HMODULE module = GetModuleHandleW(L"GvsConfigStandIn.dll");
    Say("loaded after exit=%d\n", module != nullptr ? 1 : 0);
    if (module != nullptr) {
        // Calls DllCanUnloadNow directly to print its answer; 0xFFFFFFFF is printed when the
        // export is absent.
        const auto canUnload =
            reinterpret_cast<HRESULT(STDAPICALLTYPE*)()>(reinterpret_cast<void*>(GetProcAddress(module, "DllCanUnloadNow")));
        Say("can unload=0x%08lX\n", canUnload != nullptr ? static_cast<unsigned long>(canUnload()) : 0xFFFFFFFFul);
    }
    // Opens a second STA on the same thread; the object must be created and must also answer
    // GetSetupNeeded for the scenario to print 1.
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    short needed = 0;
    const bool second = SUCCEEDED(store.CreateInstance(__uuidof(GvsConfig), nullptr, CLSCTX_INPROC_SERVER)) &&
                        SUCCEEDED(store->GetSetupNeeded(&needed));
    Say("second apartment=%d\n", second ? 1 : 0);
    store = nullptr;
    CoUninitialize();
    return 0;
}

// In the multithreaded apartment, writes setting 203 for user "1001". The exit code is 0 only when
// the call returns S_OK and its status is 0, otherwise 1.
int WriteAgeGroup()
{
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    int result = 1;
    {
        // The inner scope releases the pointer before CoUninitialize tears the apartment down.
        IGvsConfigPtr store;
        long status = -1;
        if (SUCCEEDED(store.CreateInstance(__uuidof(GvsConfig), nullptr, CLSCTX_INPROC_SERVER)) &&
            store->SetUserSetting(_bstr_t(L"1001"), 203, I4Id(3), &status) == S_OK && status == 0)
            result = 0;
    }
    CoUninitialize();
    return result;
}

// In an STA, reads setting 313 for user "1002" and prints its variant type and text. The exit code
// is 0 on S_OK whatever type comes back.
int ReadSites()
{
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    int result = 1;
    {
        IGvsConfigPtr store;
        _variant_t value;
        if (SUCCEEDED(store.CreateInstance(__uuidof(GvsConfig), nullptr, CLSCTX_INPROC_SERVER)) &&
            store->GetUserSetting(_bstr_t(L"1002"), 313, &value) == S_OK) {
            const std::wstring text = TextOf(value);
            Say("vt=%d text=%ls\n", V_VT(&value), text.c_str());
            result = 0;
        }
    }
    CoUninitialize();
    return result;
}

}  // namespace

// Maps a scenario name to its function. An unknown name gives 99, which sets it apart from the
// scenarios' own results of 0 and 1.
int RunScenario(const std::string& name)
{
    static const std::map<std::string, std::function<int()>> scenarios = {
        {"sta_exit", StaExit},
        {"write_age_group", WriteAgeGroup},
        {"read_sites", ReadSites},
    };
    const auto found = scenarios.find(name);
    return found == scenarios.end() ? 99 : found->second();
}

}  // namespace GvsTests

// When --scenario= is given, only that scenario runs and gtest never starts, so a child process
// does not run the whole suite again.
int main(int argc, char** argv)
{
    const std::string scenario = TestSupport::ScenarioFromCommandLine(argc, argv);
    if (!scenario.empty())
        return GvsTests::RunScenario(scenario);
    // The test suite itself runs in the multithreaded apartment, which stays open until every test
    // has finished.
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    ::testing::InitGoogleMock(&argc, argv);
    const int result = RUN_ALL_TESTS();
    CoUninitialize();
    return result;
}
