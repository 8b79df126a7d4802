#pragma once

#include <windows.h>

#include <atomic>
#include <memory>
#include <string>

namespace Vantor {

// True only when IsWow64Process exists and says the process runs under WOW64.
bool IsRunningUnderWow64();

namespace internal {

// VerifyVersionInfoW behind a replaceable object, so the probe's answers for other Windows
// generations can be produced by a fake.
class WinOSVersionAPI {
public:
    virtual ~WinOSVersionAPI() = default;
    virtual BOOL VerifyVersionInfoW(OSVERSIONINFOEXW* versionInfo, DWORD typeMask, DWORDLONG conditionMask);
};

// Version codes: which Windows generation the process runs on.
enum OSVersionCode : DWORD {
    OSVersionUnknown = 0,
    OSVersionWindows95 = 1,
    OSVersionWindows98 = 2,
    OSVersionWindowsNT4 = 3,
    OSVersionWindows2000 = 4,
    OSVersionWindowsMe = 5,
    OSVersionWindowsXP = 6,
    OSVersionWindowsVista = 7,
    OSVersionWindows7 = 8,
    OSVersionWindows8 = 9,
    OSVersionWindows81 = 10,
    OSVersionWindows10 = 11,
    OSVersionOther = 12,
};

// Platform codes: 0 for the 9x family and NT up to 5.0, 1 for NT 5.1 and later, 2 unknown.
enum OSPlatformCode : DWORD {
    OSPlatformWin32 = 0,
    OSPlatformX64 = 1,
    OSPlatformUnknown = 2,
};

// Splits "a.b.c.d" into up to four unsigned decimal numbers (missing ones 0). False for an
// empty text or a part that is not a decimal number.
bool ParseKernelVersion(const std::wstring& text, DWORD (&version)[4]);

// Finds the minor version by a search over test(value, condition), which asks whether the
// system's minor version compares to value by condition (VER_LESS, VER_EQUAL). Answers limit
// when the version is at or above limit rounded up to a multiple of 8.
template <typename Test>
DWORD FindMinorVersion(DWORD limit, Test&& test)
{
    const DWORD rounded = (limit + 7) / 8 * 8;
    DWORD value = 8;
    while (value <= rounded && !test(value, VER_LESS))
        value += 8;
    if (value > rounded)
        return limit;
    value -= 4;
    for (DWORD step : {2u, 1u})
        value = test(value, VER_LESS) ? value - step : value + step;
    if (!test(value, VER_EQUAL))
        value -= 1;
    return value;
}

// Which Windows generation this is, from one lazily run probe shared by all copies of a proxy.
// The major and minor numbers come from kernel32.dll's own product version (the version that
// Windows reports to a process may be a compatibility answer); the platform and service pack
// from VerifyVersionInfoW tests. A failed probe is retried by the next query.
template <typename TVersionAPI>
class OSInfoProxy {
public:
    class _Impl {
    public:
        explicit _Impl(std::shared_ptr<TVersionAPI> versionApi)
            : m_versionApi(versionApi ? std::move(versionApi) : std::make_shared<TVersionAPI>())
        {
        }
        virtual ~_Impl() = default;
        _Impl(const _Impl&) = delete;
        _Impl& operator=(const _Impl&) = delete;

        // Reads kernel32.dll's "ProductVersion" into the kernel version.
        virtual bool ReadKernelVersion();

        // True once a probe has succeeded; runs it when none has. One thread probes at a
        // time; the others wait for its answer.
        bool RunProbeOnce() noexcept;

        const std::shared_ptr<TVersionAPI>& VersionApi() const noexcept { return m_versionApi; }

        DWORD m_major = 0;
        DWORD m_minor = 0;
        WORD m_servicePack = 0;
        DWORD m_kernelVersion[4] = {};
        DWORD m_versionCode = OSVersionUnknown;
        DWORD m_platform = OSPlatformUnknown;

    private:
        bool Probe() noexcept;
        bool Probe9x();
        bool ProbeNT();
        bool IsPlatform(DWORD platformId);
        bool TestMinorVersion(DWORD value, BYTE condition);
        WORD FindServicePack(WORD highest);

        enum : LONG { NotProbed = 0, Probing = 1, Probed = 2 };
        std::atomic<LONG> m_onceState{NotProbed};
        std::shared_ptr<TVersionAPI> m_versionApi;
    };

    OSInfoProxy() : OSInfoProxy(std::shared_ptr<TVersionAPI>()) {}
    explicit OSInfoProxy(std::shared_ptr<TVersionAPI> versionApi) : m_impl(std::make_shared<_Impl>(std::move(versionApi)))
    {
    }
    explicit OSInfoProxy(std::shared_ptr<_Impl> impl)
        : m_impl(impl ? std::move(impl) : std::make_shared<_Impl>(nullptr))
    {
    }
    virtual ~OSInfoProxy() = default;
    OSInfoProxy(const OSInfoProxy&) = default;  // copies share one probe
    OSInfoProxy& operator=(const OSInfoProxy&) = default;

    virtual DWORD GetVersionCode() const
    {
        return m_impl->RunProbeOnce() ? m_impl->m_versionCode : OSVersionUnknown;
    }

    virtual DWORD GetPlatform() const
    {
        return m_impl->RunProbeOnce() ? m_impl->m_platform : OSPlatformUnknown;
    }

    // The three numbers after a successful probe, zeros otherwise; false when the probe failed
    // or the generation is not one of the known ones.
    virtual bool GetVersion(DWORD& major, DWORD& minor, WORD& servicePack) const
    {
        major = minor = 0;
        servicePack = 0;
        if (!m_impl->RunProbeOnce())
            return false;
        major = m_impl->m_major;
        minor = m_impl->m_minor;
        servicePack = m_impl->m_servicePack;
        return m_impl->m_versionCode != OSVersionOther;
    }

    virtual bool GetVersionCodeAndPlatform(DWORD& code, DWORD& platform) const
    {
        code = OSVersionUnknown;
        platform = OSPlatformUnknown;
        if (!m_impl->RunProbeOnce())
            return false;
        code = m_impl->m_versionCode;
        platform = m_impl->m_platform;
        return true;
    }

    virtual bool IsWow64() const { return IsRunningUnderWow64(); }

    // A direct test, no probe.
    virtual bool IsNTPlatform() const
    {
        OSVERSIONINFOEXW info = {};
        info.dwOSVersionInfoSize = sizeof(info);
        info.dwPlatformId = VER_PLATFORM_WIN32_NT;
        return m_impl->VersionApi()->VerifyVersionInfoW(&info, VER_PLATFORMID,
                                                  VerSetConditionMask(0, VER_PLATFORMID, VER_EQUAL)) != FALSE;
    }

    // kernel32.dll's product version; zeros and false when the probe failed.
    virtual bool GetKernelVersion(DWORD& major, DWORD& minor, DWORD& build, DWORD& revision) const
    {
        major = minor = build = revision = 0;
        if (!m_impl->RunProbeOnce())
            return false;
        major = m_impl->m_kernelVersion[0];
        minor = m_impl->m_kernelVersion[1];
        build = m_impl->m_kernelVersion[2];
        revision = m_impl->m_kernelVersion[3];
        return true;
    }

private:
    std::shared_ptr<_Impl> m_impl;
};

// ---- probe -------------------------------------------------------------------------------

bool ReadKernel32ProductVersion(DWORD (&version)[4]);

template <typename TVersionAPI>
bool OSInfoProxy<TVersionAPI>::_Impl::ReadKernelVersion()
{
    return ReadKernel32ProductVersion(m_kernelVersion);
}

template <typename TVersionAPI>
bool OSInfoProxy<TVersionAPI>::_Impl::RunProbeOnce() noexcept
{
    for (;;) {
        LONG state = NotProbed;
        if (m_onceState.compare_exchange_strong(state, Probing, std::memory_order_acq_rel)) {
            const bool probed = Probe();
            m_onceState.store(probed ? Probed : NotProbed, std::memory_order_release);
            return probed;
        }
        if (state == Probed)
            return true;
        YieldProcessor();  // another thread is probing
    }
}

template <typename TVersionAPI>
bool OSInfoProxy<TVersionAPI>::_Impl::Probe() noexcept
{
    try {
        if (!ReadKernelVersion())
            return false;
        if (IsPlatform(VER_PLATFORM_WIN32_WINDOWS))
            return Probe9x();
        if (IsPlatform(VER_PLATFORM_WIN32_NT))
            return ProbeNT();
        return false;
    } catch (...) {
        return false;  // an allocation failure while reading the version: try again next time
    }
}

template <typename TVersionAPI>
bool OSInfoProxy<TVersionAPI>::_Impl::IsPlatform(DWORD platformId)
{
    OSVERSIONINFOEXW info = {};
    info.dwOSVersionInfoSize = sizeof(info);
    info.dwPlatformId = platformId;
    return m_versionApi->VerifyVersionInfoW(&info, VER_PLATFORMID, VerSetConditionMask(0, VER_PLATFORMID, VER_EQUAL)) !=
           FALSE;
}

template <typename TVersionAPI>
bool OSInfoProxy<TVersionAPI>::_Impl::TestMinorVersion(DWORD value, BYTE condition)
{
    OSVERSIONINFOEXW info = {};
    info.dwOSVersionInfoSize = sizeof(info);
    info.dwMinorVersion = value;
    return m_versionApi->VerifyVersionInfoW(&info, VER_MINORVERSION,
                                            VerSetConditionMask(0, VER_MINORVERSION, condition)) != FALSE;
}

template <typename TVersionAPI>
WORD OSInfoProxy<TVersionAPI>::_Impl::FindServicePack(WORD highest)
{
    for (WORD servicePack = highest; servicePack >= 1; --servicePack) {
        OSVERSIONINFOEXW info = {};
        info.dwOSVersionInfoSize = sizeof(info);
        info.wServicePackMajor = servicePack;
        if (m_versionApi->VerifyVersionInfoW(&info, VER_SERVICEPACKMAJOR,
                                             VerSetConditionMask(0, VER_SERVICEPACKMAJOR, VER_EQUAL)))
            return servicePack;
    }
    return 0;
}

template <typename TVersionAPI>
bool OSInfoProxy<TVersionAPI>::_Impl::Probe9x()
{
    constexpr DWORD kLimit = 100;
    const DWORD minor =
        FindMinorVersion(kLimit, [this](DWORD value, BYTE condition) { return TestMinorVersion(value, condition); });
    if (minor == kLimit)
        return false;
    m_major = 4;
    m_minor = minor;
    m_servicePack = 0;
    m_platform = OSPlatformWin32;
    m_versionCode = minor == 0 ? OSVersionWindows95 : minor < 90 ? OSVersionWindows98 : OSVersionWindowsMe;
    return true;
}

template <typename TVersionAPI>
bool OSInfoProxy<TVersionAPI>::_Impl::ProbeNT()
{
    m_major = m_kernelVersion[0];
    m_minor = m_kernelVersion[1];
    m_servicePack = 0;
    m_platform = OSPlatformX64;
    if (m_major <= 4) {
        m_versionCode = OSVersionWindowsNT4;
        m_platform = OSPlatformWin32;
    } else if (m_major == 5 && m_minor == 0) {
        m_versionCode = OSVersionWindows2000;
        m_platform = OSPlatformWin32;
        m_servicePack = FindServicePack(4);
    } else if (m_major == 5) {
        m_versionCode = OSVersionWindowsXP;
        m_servicePack = FindServicePack(3);
    } else if (m_major == 6 && m_minor == 0) {
        m_versionCode = OSVersionWindowsVista;
        m_servicePack = FindServicePack(2);
    } else if (m_major == 6 && m_minor == 1) {
        m_versionCode = OSVersionWindows7;
        m_servicePack = FindServicePack(1);
    } else if (m_major == 6 && m_minor == 2) {
        m_versionCode = OSVersionWindows8;
    } else if (m_major == 6) {
        m_versionCode = OSVersionWindows81;
    } else if (m_major == 10) {
        m_versionCode = OSVersionWindows10;
    } else {
        m_versionCode = OSVersionOther;
    }
    return true;
}

}  // namespace internal

// The probe over the real VerifyVersionInfoW; what the library's users hold.
using OSInfo = internal::OSInfoProxy<internal::WinOSVersionAPI>;

}  // namespace Vantor
