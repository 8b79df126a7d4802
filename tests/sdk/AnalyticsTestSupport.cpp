/*
 * Support for the analytics tests. SendOnThread runs work on a new thread that first enters a
 * chosen COM apartment. It records the apartment before the work, after it, and after the thread's
 * own CoUninitialize. ModulePath and DoubledBackslashes predict the recorded caller name.
 * MonotonicSeconds reads the performance counter in whole seconds. ExpectCreationTimeBetween
 * parses a creation timestamp and checks that it falls between two time_t readings.
 */
#include "AnalyticsTestSupport.h"

#include <windows.h>
#include <objbase.h>

#include <gtest/gtest.h>

#include <thread>

namespace SdkTest {

const char* ApartmentName(ThreadApartment apartment)
{
    switch (apartment) {
    case ThreadApartment::Sta: return "sta";
    case ThreadApartment::Mta: return "mta";
    // ThreadApartment::None and any other value both name "none".
    default: return "none";
    }
}

std::string CurrentApartment()
{
    APTTYPE type{};
    APTTYPEQUALIFIER qualifier{};
    const HRESULT hr = CoGetApartmentType(&type, &qualifier);
    // CO_E_NOTINITIALIZED means the thread has not entered any apartment.
    if (hr == CO_E_NOTINITIALIZED)
        return "none";
    if (FAILED(hr))
        return "error";
    // The main STA is reported as "sta", so traces do not depend on which thread entered an STA
    // first.
    if (type == APTTYPE_STA || type == APTTYPE_MAINSTA)
        return "sta";
    if (type == APTTYPE_MTA)
        return qualifier == APTTYPEQUALIFIER_IMPLICIT_MTA ? "implicit-mta" : "mta";
    return "other";
}

ApartmentTrace SendOnThread(ThreadApartment apartment, const std::function<void()>& work)
{
    ApartmentTrace trace;
    // The lambda captures by reference; joining before returning keeps the trace and the work
    // valid throughout.
    std::thread thread([&] {
        // E_FAIL for None means no apartment was entered, so CoUninitialize is skipped. Only a
        // successful CoInitializeEx, including S_FALSE, is balanced.
        HRESULT entered = E_FAIL;
        if (apartment == ThreadApartment::Sta)
            entered = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        else if (apartment == ThreadApartment::Mta)
            entered = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        trace.before = CurrentApartment();
        work();
        trace.after = CurrentApartment();
        if (SUCCEEDED(entered))
            CoUninitialize();
        trace.afterLeaving = CurrentApartment();
    });
    thread.join();
    return trace;
}

std::wstring ModulePath()
{
    wchar_t path[MAX_PATH] = {};
    // A path longer than MAX_PATH comes back truncated.
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    return path;
}

std::wstring DoubledBackslashes(const std::wstring& text)
{
    std::wstring doubled;
    for (wchar_t unit : text) {
        doubled += unit;
        if (unit == L'\\')
            doubled += L'\\';
    }
    return doubled;
}

long long MonotonicSeconds()
{
    LARGE_INTEGER counter{};
    LARGE_INTEGER frequency{};
    QueryPerformanceCounter(&counter);
    QueryPerformanceFrequency(&frequency);
    // Integer division gives whole seconds since the counter's origin; for example, 30,000,000
    // counts at 10,000,000 per second give 3.
    return counter.QuadPart / frequency.QuadPart;
}

void ExpectCreationTimeBetween(const std::wstring& text, time_t from, time_t to)
{
    SYSTEMTIME parts{};
    wchar_t zone = 0;
    // The expected form is exactly 20 units: four-digit year, month, day, a space, hh:mm:ss, and a
    // trailing Z.
    ASSERT_EQ(text.size(), 20u) << ::testing::PrintToString(text);
    // The 1 after &zone is the buffer count that swscanf_s needs for %c. All seven fields must
    // convert.
    ASSERT_EQ(swscanf_s(text.c_str(), L"%4hu-%2hu-%2hu %2hu:%2hu:%2hu%c", &parts.wYear, &parts.wMonth, &parts.wDay,
                        &parts.wHour, &parts.wMinute, &parts.wSecond, &zone, 1),
              7)
        << ::testing::PrintToString(text);
    EXPECT_EQ(zone, L'Z');
    // The separators are checked by position, because the format's literal characters alone would
    // not pin down the field widths.
    EXPECT_EQ(text[4], L'-');
    EXPECT_EQ(text[10], L' ');
    EXPECT_EQ(text[13], L':');
    FILETIME file{};
    ASSERT_TRUE(SystemTimeToFileTime(&parts, &file));
    ULARGE_INTEGER ticks{};
    ticks.LowPart = file.dwLowDateTime;
    ticks.HighPart = file.dwHighDateTime;
    // FILETIME counts 100-nanosecond ticks. Dividing by ten million gives seconds, and the
    // subtraction moves them from the FILETIME epoch to the time_t epoch.
    const long long seconds = static_cast<long long>(ticks.QuadPart / 10000000ULL) - 11644473600LL;
    EXPECT_GE(seconds, static_cast<long long>(from));
    EXPECT_LE(seconds, static_cast<long long>(to));
}

}  // namespace SdkTest
