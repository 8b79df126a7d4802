// Version resources and the OS-version probe. The real probe runs against Wine's kernel32;
// other Windows generations are answered by a fake VerifyVersionInfoW and a fake kernel
// version.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <windows.h>
#include <knownfolders.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "FileVersionInfo.h"
#include "OSInfoProxy.h"
#include "ShlObjAPI.h"
#include "StringHelpers.h"
#include "SystemFileVersionInfo.h"

using namespace Vantor;
using namespace Vantor::internal;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// Returns the folder of the running executable with no trailing backslash; the fixture DLL and the
// fake system folder are looked up there.
std::wstring OwnFolder()
{
    // The buffer holds the longest extended path, and GetModuleFileNameW returns the count of
    // characters it copied, so the resize trims the unused zeros.
    std::wstring path(32768, L'\0');
    path.resize(GetModuleFileNameW(nullptr, &path[0], static_cast<DWORD>(path.size())));
    // Cuts at the last backslash, so C:\t\VersionTests.exe gives C:\t; a name without any
    // backslash comes back whole, since rfind gives npos.
    return path.substr(0, path.rfind(L'\\'));
}

std::wstring FixturePath()
{
    return OwnFolder() + L"\\VersionFixture.dll";
}

// ---- FileVersionInfo ---------------------------------------------------------------------

TEST(FileVersionInfo, WalksTheTranslationsInOrder)
{
    FileVersionInfo info;
    ASSERT_TRUE(info.Load(FixturePath()));
    // GetString looks through the translations in their listed order and returns the first value
    // held for the key; a key that no translation holds, like CompanyName below, gives an empty
    // string.
    EXPECT_EQ(info.GetString(L"ProductName"), L"Pexlo version fixture");  // first translation
    EXPECT_EQ(info.GetString(L"ProductVersion"), L"4.3.0.0");
    EXPECT_EQ(info.GetString(L"FileVersion"), L"4.3.2.1");  // only the second has it
    EXPECT_EQ(info.GetString(L"CompanyName"), L"");
}

TEST(FileVersionInfo, LoadsOnceAndKeepsTheFirstFile)
{
    FileVersionInfo info;
    ASSERT_TRUE(info.Load(FixturePath()));
    wchar_t system[MAX_PATH] = {};
    GetSystemDirectoryW(system, MAX_PATH);
    // A second Load on an object that has already loaded is refused even for a valid file, and the
    // strings still come from the fixture.
    EXPECT_FALSE(info.Load(std::wstring(system) + L"\\kernel32.dll"));
    EXPECT_EQ(info.GetString(L"FileVersion"), L"4.3.2.1");
}

TEST(FileVersionInfo, FilesWithoutAVersionResource)
{
    // Without a successful Load, a lookup returns an empty string instead of failing.
    FileVersionInfo notLoaded;
    EXPECT_EQ(notLoaded.GetString(L"FileVersion"), L"");

    FileVersionInfo ownImage;  // the test executable carries no version resource
    EXPECT_FALSE(ownImage.Load(OwnFolder() + L"\\VersionTests.exe"));
    EXPECT_EQ(ownImage.GetString(L"FileVersion"), L"");

    FileVersionInfo missing;
    // A missing file and an empty path both make Load return false.
    EXPECT_FALSE(missing.Load(OwnFolder() + L"\\no-such-file.dll"));
    EXPECT_FALSE(missing.Load(L""));
}

// ---- SystemFileVersionInfo ---------------------------------------------------------------

class FakeShell : public ShlObjAPI {
public:
    explicit FakeShell(std::wstring folder, HRESULT result = S_OK) : m_folder(std::move(folder)), m_result(result) {}

    // Checks that the caller asks for the System folder with no flags and no token, then answers
    // with m_folder or with the configured failure.
    HRESULT SHGetKnownFolderPath(REFKNOWNFOLDERID folderId, DWORD flags, HANDLE token, PWSTR* path) override
    {
        ++calls;
        EXPECT_TRUE(IsEqualGUID(folderId, FOLDERID_System));
        EXPECT_EQ(flags, 0u);
        EXPECT_EQ(token, nullptr);
        *path = nullptr;
        if (FAILED(m_result))
            return m_result;
        // Counts the terminating zero so the copy ends the string; the buffer comes from
        // CoTaskMemAlloc because callers of SHGetKnownFolderPath free the result with
        // CoTaskMemFree.
        const size_t bytes = (m_folder.size() + 1) * sizeof(wchar_t);
        *path = static_cast<PWSTR>(CoTaskMemAlloc(bytes));
        memcpy(*path, m_folder.c_str(), bytes);
        return m_result;
    }

    // Number of lookups, read by tests to see whether the folder was kept.
    int calls = 0;

private:
    std::wstring m_folder;
    HRESULT m_result;
};

TEST(SystemFileVersionInfo, ReadsFromTheRealSystemFolder)
{
    wchar_t system[MAX_PATH] = {};
    GetSystemDirectoryW(system, MAX_PATH);
    SystemFileVersionInfo info;
    // Compared without regard to case because the shell and GetSystemDirectoryW can spell the
    // folder differently; GetSystemFolder ends with a backslash, so a bare file name can be
    // appended.
    EXPECT_EQ(_wcsicmp(info.GetSystemFolder().c_str(), (std::wstring(system) + L"\\").c_str()), 0);
    ASSERT_TRUE(info.Load(L"kernel32.dll"));
    EXPECT_NE(info.GetString(L"ProductVersion"), L"");
}

TEST(SystemFileVersionInfo, KeepsTheFolderAfterTheFirstLookup)
{
    auto shell = std::make_shared<FakeShell>(OwnFolder());
    SystemFileVersionInfo info(shell);
    // The fake points the system folder at the test's own folder, so Load of a bare name finds the
    // fixture DLL there, and one lookup serves both GetSystemFolder and Load.
    EXPECT_EQ(info.GetSystemFolder(), OwnFolder() + L"\\");
    ASSERT_TRUE(info.Load(L"VersionFixture.dll"));
    EXPECT_EQ(info.GetString(L"FileVersion"), L"4.3.2.1");
    EXPECT_EQ(shell->calls, 1);
}

TEST(SystemFileVersionInfo, FailedLookupIsNotKept)
{
    auto shell = std::make_shared<FakeShell>(OwnFolder(), E_FAIL);
    SystemFileVersionInfo info(shell);
    // A failed lookup leaves an empty folder, so only the appended backslash remains and Load of a
    // bare name fails; two calls show that Load tried the lookup again and the failure was not
    // kept.
    EXPECT_EQ(info.GetSystemFolder(), L"\\");
    EXPECT_FALSE(info.Load(L"VersionFixture.dll"));
    EXPECT_EQ(shell->calls, 2);
}

// ---- SplitString and the kernel version text ----------------------------------------------

TEST(SplitString, KeepsOrDropsEmptyParts)
{
    // The third argument true drops empty parts and false keeps them, so 10..0 gives 10, an empty
    // part and 0. An empty input gives no parts at all, a lone separator gives two empty ones, and
    // a trailing separator adds one.
    EXPECT_THAT(SplitString(L"10..0", L'.', false), ElementsAre(L"10", L"", L"0"));
    EXPECT_THAT(SplitString(L"10..0", L'.', true), ElementsAre(L"10", L"0"));
    EXPECT_THAT(SplitString(L"", L'.', false), IsEmpty());
    EXPECT_THAT(SplitString(L".", L'.', false), ElementsAre(L"", L""));
    EXPECT_THAT(SplitString(L".", L'.', true), IsEmpty());
    EXPECT_THAT(SplitString(L"abc", L'.', false), ElementsAre(L"abc"));
    EXPECT_THAT(SplitString(L"a.b.", L'.', false), ElementsAre(L"a", L"b", L""));
}

TEST(ParseKernelVersion, FourDecimalNumbersAtMost)
{
    // Missing parts read as zero and parts after the fourth are ignored, so 6.1 gives 6, 1, 0, 0
    // and 1.2.3.4.5 gives 1, 2, 3, 4; each part must fit a DWORD, so 4294967295 passes and
    // 4294967296 fails.
    struct Case {
        const wchar_t* text;
        bool parsed;
        DWORD expected[4];
    } cases[] = {
        {L"10.0.18362.1350", true, {10, 0, 18362, 1350}},
        {L"6.1", true, {6, 1, 0, 0}},
        {L"5", true, {5, 0, 0, 0}},
        {L"1.2.3.4.5", true, {1, 2, 3, 4}},
        {L"4294967295.0", true, {4294967295u, 0, 0, 0}},
        {L"", false, {7, 7, 7, 7}},
        {L"10.x", false, {7, 7, 7, 7}},
        {L"10..0", false, {7, 7, 7, 7}},
        {L"-1.0", false, {7, 7, 7, 7}},
        {L"4294967296.0", false, {7, 7, 7, 7}},
    };
    for (const Case& c : cases) {
        // Filled with 7 so a failed parse can be seen to leave the output untouched.
        DWORD version[4] = {7, 7, 7, 7};
        EXPECT_EQ(ParseKernelVersion(c.text, version), c.parsed);
        EXPECT_THAT(version, ElementsAre(c.expected[0], c.expected[1], c.expected[2], c.expected[3]));
    }
}

// ---- the real probe ----------------------------------------------------------------------

void FixedProductVersion(DWORD& ms, DWORD& ls)
{
    // Reads the fixed product version of the system's kernel32 straight from its version resource,
    // to check the probe against; an ASSERT failing here returns only from this helper.
    wchar_t path[MAX_PATH] = {};
    GetSystemDirectoryW(path, MAX_PATH);
    wcscat_s(path, L"\\kernel32.dll");
    std::vector<BYTE> block(GetFileVersionInfoSizeW(path, nullptr));
    ASSERT_FALSE(block.empty());
    ASSERT_TRUE(GetFileVersionInfoW(path, 0, static_cast<DWORD>(block.size()), block.data()));
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    // The root query "\" yields the VS_FIXEDFILEINFO, whose MS word holds major and minor and
    // whose LS word holds build and revision.
    ASSERT_TRUE(VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
    ms = fixed->dwProductVersionMS;
    ls = fixed->dwProductVersionLS;
}

TEST(OSInfo, ProbesKernel32NotTheReportedVersion)
{
    DWORD ms = 0, ls = 0;
    FixedProductVersion(ms, ls);
    ASSERT_EQ(HIWORD(ms), 10u) << "expects a Windows 10 generation kernel32 (Wine 8 has one)";

    OSInfo info;
    DWORD major = 0, minor = 0, build = 0, revision = 0;
    WORD servicePack = 9;
    EXPECT_EQ(info.GetVersionCode(), static_cast<DWORD>(OSVersionWindows10));
    EXPECT_EQ(info.GetPlatform(), static_cast<DWORD>(OSPlatformX64));
    EXPECT_TRUE(info.GetVersion(major, minor, servicePack));
    EXPECT_EQ(major, 10u);
    EXPECT_EQ(minor, 0u);
    EXPECT_EQ(servicePack, 0);
    // The kernel version is kernel32's product version split by HIWORD and LOWORD; for
    // 10.0.19045.1 the MS word is 0x000A0000 and the LS word 0x4A650001.
    ASSERT_TRUE(info.GetKernelVersion(major, minor, build, revision));
    EXPECT_EQ(major, HIWORD(ms));
    EXPECT_EQ(minor, LOWORD(ms));
    EXPECT_EQ(build, HIWORD(ls));
    EXPECT_EQ(revision, LOWORD(ls));
    DWORD code = 0, platform = 0;
    EXPECT_TRUE(info.GetVersionCodeAndPlatform(code, platform));
    EXPECT_EQ(code, static_cast<DWORD>(OSVersionWindows10));
    EXPECT_EQ(platform, static_cast<DWORD>(OSPlatformX64));
    EXPECT_TRUE(info.IsNTPlatform());
    EXPECT_FALSE(info.IsWow64()) << "a 64-bit process never runs under WOW64";
    // The free function gives the same answer as the member.
    EXPECT_FALSE(IsRunningUnderWow64());
}

// ---- the probe over fakes ----------------------------------------------------------------

struct FakeSystem {
    // What VerifyVersionInfoW answers from; the kernel version that the probe reads is set
    // separately in FakeKernelImpl.
    DWORD platformId = VER_PLATFORM_WIN32_NT;
    DWORD minor = 0;  // what VerifyVersionInfoW compares against (the 9x search)
    WORD servicePack = 0;
};

// Evaluates one VerifyVersionInfoW condition as actual against given; any other condition code,
// such as the AND and OR forms, fails the test, so the probe is held to these five.
bool Compare(DWORD actual, DWORD given, BYTE condition)
{
    switch (condition) {
    case VER_EQUAL: return actual == given;
    case VER_GREATER: return actual > given;
    case VER_GREATER_EQUAL: return actual >= given;
    case VER_LESS: return actual < given;
    case VER_LESS_EQUAL: return actual <= given;
    default: ADD_FAILURE() << "unexpected condition " << int(condition); return false;
    }
}

// Answers like VerifyVersionInfoW on the given system: each type in the mask is compared
// with its own condition (three bits per type, in the order of the type bits).
class FakeVersionAPI : public WinOSVersionAPI {
public:
    explicit FakeVersionAPI(FakeSystem system) : m_system(system) {}

    BOOL VerifyVersionInfoW(OSVERSIONINFOEXW* info, DWORD typeMask, DWORDLONG conditionMask) override
    {
        ++calls;
        EXPECT_EQ(info->dwOSVersionInfoSize, sizeof(OSVERSIONINFOEXW));
        // The condition for each type sits in three bits of the mask at the position of that
        // type's bit: minor version is bit 0, platform id bit 3 and service pack major bit 5, so
        // VER_EQUAL on the platform is 1 shifted left by 9.
        auto condition = [&](int typeBit) { return static_cast<BYTE>((conditionMask >> (typeBit * 3)) & 7); };
        // Every checked type must hold, as with the real call.
        bool accepted = true;
        if (typeMask & VER_MINORVERSION)
            accepted &= Compare(m_system.minor, info->dwMinorVersion, condition(0));
        if (typeMask & VER_PLATFORMID)
            accepted &= Compare(m_system.platformId, info->dwPlatformId, condition(3));
        if (typeMask & VER_SERVICEPACKMAJOR)
            accepted &= Compare(m_system.servicePack, info->wServicePackMajor, condition(5));
        // Any other type, such as the major version or the build number, fails the test, so the
        // probe may ask this API only about minor version, platform and service pack.
        EXPECT_EQ(typeMask & ~DWORD(VER_MINORVERSION | VER_PLATFORMID | VER_SERVICEPACKMAJOR), 0u);
        return accepted;
    }

    // Atomic because concurrent queries can reach the API from several threads.
    std::atomic<int> calls{0};

private:
    FakeSystem m_system;
};

// A kernel32 product version of our choosing; slow on request, to hold the probe open.
class FakeKernelImpl : public OSInfo::_Impl {
public:
    FakeKernelImpl(std::shared_ptr<FakeVersionAPI> api, std::vector<DWORD> kernel, DWORD delayMs = 0)
        : OSInfo::_Impl(std::move(api)), m_kernel(std::move(kernel)), m_delayMs(delayMs)
    {
    }

    // Replaces the real read of kernel32: it counts each attempt, throws when asked, sleeps for
    // m_delayMs to hold the probe open, and otherwise fills the four kernel version slots, padding
    // missing parts with zero; an empty vector reports an unreadable version.
    bool ReadKernelVersion() override
    {
        ++reads;
        if (throwOnRead)
            throw std::bad_alloc();
        if (m_delayMs != 0)
            Sleep(m_delayMs);
        if (m_kernel.empty())
            return false;
        for (size_t i = 0; i < 4; ++i)
            m_kernelVersion[i] = i < m_kernel.size() ? m_kernel[i] : 0;
        return true;
    }

    // Atomic since concurrent queries can call ReadKernelVersion from several threads; tests count
    // it to see how often the probe ran.
    std::atomic<int> reads{0};
    bool throwOnRead = false;

private:
    std::vector<DWORD> m_kernel;
    DWORD m_delayMs;
};

struct Probed {
    std::shared_ptr<FakeVersionAPI> api;
    std::shared_ptr<FakeKernelImpl> impl;
    OSInfo info;
};

// Builds an OSInfo over a fake kernel read that shares its fake API, and returns both fakes beside
// it so that tests can read their counters.
Probed MakeProbe(FakeSystem system, std::vector<DWORD> kernel, DWORD delayMs = 0)
{
    auto api = std::make_shared<FakeVersionAPI>(system);
    auto impl = std::make_shared<FakeKernelImpl>(api, std::move(kernel), delayMs);
    return Probed{api, impl, OSInfo(impl)};
}

TEST(OSInfoProbe, NTGenerationsPlatformsAndServicePacks)
{
    struct Case {
        DWORD major, minor;
        WORD installedServicePack;
        DWORD code, platform;
        WORD servicePack;
        bool versionKnown;
    } cases[] = {
        {3, 51, 5, OSVersionWindowsNT4, OSPlatformWin32, 0, true},
        {4, 0, 6, OSVersionWindowsNT4, OSPlatformWin32, 0, true},
        {5, 0, 4, OSVersionWindows2000, OSPlatformWin32, 4, true},
        {5, 0, 5, OSVersionWindows2000, OSPlatformWin32, 0, true},  // above the highest looked for
        {5, 1, 3, OSVersionWindowsXP, OSPlatformX64, 3, true},
        {5, 2, 2, OSVersionWindowsXP, OSPlatformX64, 2, true},
        {6, 0, 2, OSVersionWindowsVista, OSPlatformX64, 2, true},
        {6, 1, 1, OSVersionWindows7, OSPlatformX64, 1, true},
        {6, 1, 0, OSVersionWindows7, OSPlatformX64, 0, true},
        {6, 2, 3, OSVersionWindows8, OSPlatformX64, 0, true},
        {6, 3, 0, OSVersionWindows81, OSPlatformX64, 0, true},
        {6, 4, 0, OSVersionWindows81, OSPlatformX64, 0, true},
        {10, 0, 0, OSVersionWindows10, OSPlatformX64, 0, true},
        {11, 0, 0, OSVersionOther, OSPlatformX64, 0, false},
    };
    // The table fixes the mapping: 3.51 and 4.0 both give NT4 with a service pack of 0; service
    // packs are reported only for 5.0 through 6.1 and only up to the highest one the probe asks
    // about; 6.4 still reads as 8.1; and 11.0 gives Other, where GetVersion returns false yet
    // still writes major and minor.
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "kernel " << c.major << "." << c.minor << " sp " << c.installedServicePack);
        FakeSystem system;
        system.servicePack = c.installedServicePack;
        Probed probe = MakeProbe(system, {c.major, c.minor, 1, 2});
        DWORD major = 0, minor = 0;
        // Starts at 99 so that a reported 0 is seen to be written.
        WORD servicePack = 99;
        EXPECT_EQ(probe.info.GetVersionCode(), c.code);
        EXPECT_EQ(probe.info.GetPlatform(), c.platform);
        EXPECT_EQ(probe.info.GetVersion(major, minor, servicePack), c.versionKnown);
        EXPECT_EQ(major, c.major);
        EXPECT_EQ(minor, c.minor);
        EXPECT_EQ(servicePack, c.servicePack);
    }
}

TEST(OSInfoProbe, Windows9xMinorVersions)
{
    struct Case {
        DWORD minor, code;
    } cases[] = {{0, OSVersionWindows95}, {1, OSVersionWindows98}, {10, OSVersionWindows98},
                 {89, OSVersionWindows98}, {90, OSVersionWindowsMe}, {99, OSVersionWindowsMe}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.minor);
        FakeSystem system;
        system.platformId = VER_PLATFORM_WIN32_WINDOWS;
        system.minor = c.minor;
        // The kernel minor of 77 is ignored: on the 9x platform the minor comes from the
        // VerifyVersionInfoW search, so 0 gives 95, 1 to 89 give 98, and 90 to 99 give Me.
        Probed probe = MakeProbe(system, {4, 77});
        DWORD major = 0, minor = 0;
        WORD servicePack = 9;
        EXPECT_EQ(probe.info.GetVersionCode(), c.code);
        EXPECT_EQ(probe.info.GetPlatform(), static_cast<DWORD>(OSPlatformWin32));
        EXPECT_TRUE(probe.info.GetVersion(major, minor, servicePack));
        EXPECT_EQ(major, 4u);
        EXPECT_EQ(minor, c.minor);
        EXPECT_EQ(servicePack, 0);
    }
}

TEST(OSInfoProbe, Windows9xMinorVersionOutOfRangeFailsTheProbe)
{
    FakeSystem system;
    system.platformId = VER_PLATFORM_WIN32_WINDOWS;
    // 104 lies beyond what the minor search can find, so the probe fails and reports neither a
    // version nor a platform.
    system.minor = 104;
    Probed probe = MakeProbe(system, {4, 0});
    EXPECT_EQ(probe.info.GetVersionCode(), static_cast<DWORD>(OSVersionUnknown));
    EXPECT_EQ(probe.info.GetPlatform(), static_cast<DWORD>(OSPlatformUnknown));
}

TEST(FindMinorVersion, FindsEveryValueBelowTheRoundedLimit)
{
    // Every actual minor from 0 to 103 is found exactly; from 104 up the search returns the limit,
    // 100.
    for (DWORD actual = 0; actual < 120; ++actual) {
        int tests = 0;
        // The lambda plays VerifyVersionInfoW for one value and condition, answering from the
        // hidden actual minor.
        const DWORD found = FindMinorVersion(100, [&](DWORD value, BYTE condition) {
            ++tests;
            return Compare(actual, value, condition);
        });
        EXPECT_EQ(found, actual < 104 ? actual : 100u) << actual;
    }
    // The worked example: 10 is bracketed by 8 and 16, then 12, 10, 11 and corrected to 10.
    std::vector<DWORD> asked;
    EXPECT_EQ(FindMinorVersion(100, [&](DWORD value, BYTE condition) {
                  asked.push_back(value);
                  return Compare(10, value, condition);
              }),
              10u);
    EXPECT_THAT(asked, ElementsAre(8u, 16u, 12u, 10u, 11u));
}

TEST(OSInfoProbe, RefusedPlatformGivesFailureValuesAndIsRetried)
{
    FakeSystem system;
    // 77 matches neither the NT nor the 9x platform id, so the probe cannot place the system.
    system.platformId = 77;
    Probed probe = MakeProbe(system, {10, 0});
    // The outputs start nonzero so that the failure path is seen to zero them.
    DWORD major = 1, minor = 1, build = 1, revision = 1, code = 5, platform = 5;
    WORD servicePack = 1;
    EXPECT_EQ(probe.info.GetVersionCode(), static_cast<DWORD>(OSVersionUnknown));
    const int callsAfterFirst = probe.api->calls;
    EXPECT_EQ(probe.info.GetPlatform(), static_cast<DWORD>(OSPlatformUnknown));
    EXPECT_GT(probe.api->calls, callsAfterFirst) << "a failed probe runs again on the next query";
    EXPECT_FALSE(probe.info.GetVersion(major, minor, servicePack));
    EXPECT_EQ(major + minor + servicePack, 0u);
    EXPECT_FALSE(probe.info.GetVersionCodeAndPlatform(code, platform));
    EXPECT_EQ(code, static_cast<DWORD>(OSVersionUnknown));
    EXPECT_EQ(platform, static_cast<DWORD>(OSPlatformUnknown));
    EXPECT_FALSE(probe.info.GetKernelVersion(major, minor, build, revision));
    EXPECT_EQ(major + minor + build + revision, 0u);
    EXPECT_FALSE(probe.info.IsNTPlatform());
}

TEST(OSInfoProbe, UnreadableKernelVersionFailsAndIsRetried)
{
    // An empty kernel vector makes every read fail; each of the two queries reads again, and the
    // platform is never tested because the kernel version is read first.
    Probed probe = MakeProbe(FakeSystem{}, {});
    EXPECT_EQ(probe.info.GetVersionCode(), static_cast<DWORD>(OSVersionUnknown));
    EXPECT_EQ(probe.info.GetPlatform(), static_cast<DWORD>(OSPlatformUnknown));
    EXPECT_EQ(probe.impl->reads, 2);
    EXPECT_EQ(probe.api->calls, 0) << "no platform test without a kernel version";
}

TEST(OSInfoProbe, AProbeThatThrowsFailsAndIsRetried)
{
    Probed probe = MakeProbe(FakeSystem{}, {10, 0});
    // The throw escapes ReadKernelVersion but not GetVersionCode, which reports Unknown; the
    // second query then probes afresh.
    probe.impl->throwOnRead = true;
    EXPECT_EQ(probe.info.GetVersionCode(), static_cast<DWORD>(OSVersionUnknown));
    probe.impl->throwOnRead = false;
    EXPECT_EQ(probe.info.GetVersionCode(), static_cast<DWORD>(OSVersionWindows10)) << "not stuck in the running state";
    EXPECT_EQ(probe.impl->reads, 2);
}

TEST(OSInfoProbe, SuccessfulProbeRunsOnceForAllCopies)
{
    Probed probe = MakeProbe(FakeSystem{}, {6, 1});
    // The copy shares the probe state, so whichever object asks first answers for both with one
    // kernel read and no further API calls.
    OSInfo copy = probe.info;
    EXPECT_EQ(probe.info.GetVersionCode(), static_cast<DWORD>(OSVersionWindows7));
    const int calls = probe.api->calls;
    EXPECT_EQ(copy.GetVersionCode(), static_cast<DWORD>(OSVersionWindows7));
    EXPECT_EQ(copy.GetPlatform(), static_cast<DWORD>(OSPlatformX64));
    EXPECT_EQ(probe.impl->reads, 1);
    EXPECT_EQ(probe.api->calls, calls);
}

TEST(OSInfoProbe, CopyOutlivesTheOriginal)
{
    std::unique_ptr<OSInfo> copy;
    {
        // Built from an API alone, this OSInfo reads the real kernel32 while the fake answers the
        // NT platform test; the copy keeps the shared state alive after the original is destroyed.
        OSInfo original(std::make_shared<FakeVersionAPI>(FakeSystem{}));
        copy = std::make_unique<OSInfo>(original);
    }
    EXPECT_TRUE(copy->IsNTPlatform());
    EXPECT_EQ(copy->GetVersionCode(), static_cast<DWORD>(OSVersionWindows10));  // the real kernel32
}

TEST(OSInfoProbe, IsNTPlatformAsksDirectlyWithoutProbing)
{
    Probed probe = MakeProbe(FakeSystem{}, {10, 0});
    // IsNTPlatform asks VerifyVersionInfoW directly, so no kernel read takes place.
    EXPECT_TRUE(probe.info.IsNTPlatform());
    EXPECT_EQ(probe.impl->reads, 0);
    FakeSystem windows9x;
    windows9x.platformId = VER_PLATFORM_WIN32_WINDOWS;
    EXPECT_FALSE(MakeProbe(windows9x, {4, 10}).info.IsNTPlatform());
}

TEST(OSInfoProbe, ConcurrentQueriesShareOneProbe)
{
    // The 100 ms delay in the read keeps the first probe running while the other threads arrive,
    // so they have to wait for it instead of starting their own.
    Probed probe = MakeProbe(FakeSystem{}, {10, 0, 19045, 1}, 100);
    std::vector<std::thread> threads;
    std::atomic<int> correct{0};
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&] {
            if (probe.info.GetVersionCode() == OSVersionWindows10)
                ++correct;
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(correct, 8);
    EXPECT_EQ(probe.impl->reads, 1);
}

}  // namespace
