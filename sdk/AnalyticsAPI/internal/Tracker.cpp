/*
 * Builds and sends one analytics record: Set adds or replaces properties in the _Impl map, and
 * Send stamps the automatic ones, then hands the map to a fresh connector, connecting, sending and
 * disconnecting in that order. The connector writes its caller and transport properties into the
 * same map, so GetDimensions shows them afterwards.
 */
#include "AnalyticsAPI/internal/Tracker.h"

#include <windows.h>

#include <ctime>
#include <cwchar>

#include "AnalyticsAPI/internal/SDKConnector.h"
#include "AnalyticsAPI/internal/TrackerImpl.h"

namespace Halden::Analytics::internal {

namespace {

constexpr wchar_t kApiVersion[] = L"1.2.0";
constexpr size_t kTimeTextCapacity = 50;

// tm_sec may be 60 for a leap second; tm_year counts from 1900, so earlier years fail.
bool InRange(const tm& t)
{
    return t.tm_sec >= 0 && t.tm_sec <= 60 && t.tm_min >= 0 && t.tm_min <= 59 && t.tm_hour >= 0 &&
           t.tm_hour <= 23 && t.tm_mday >= 1 && t.tm_mday <= 31 && t.tm_mon >= 0 && t.tm_mon <= 11 &&
           t.tm_year >= 0 && t.tm_wday >= 0 && t.tm_wday <= 6 && t.tm_yday >= 0 && t.tm_yday <= 365;
}

// Whole seconds of the performance counter.
long long MonotonicSeconds()
{
    LARGE_INTEGER counter{};
    LARGE_INTEGER frequency{};
    QueryPerformanceCounter(&counter);
    QueryPerformanceFrequency(&frequency);
    // A zero frequency gives 0 rather than a division by zero; counter 50000000 at 10000000 per
    // second gives 5.
    return frequency.QuadPart > 0 ? counter.QuadPart / frequency.QuadPart : 0;
}

}  // namespace

CTracker::CTracker(const wchar_t* trackerType) : m_impl(std::make_unique<_Impl>(trackerType))
{
}

CTracker::~CTracker() = default;

void CTracker::Send()
{
    // Set replaces, so a repeated Send refreshes these; keys an earlier send set and this one does
    // not, such as __record.created.raw, stay.
    Set(L"__track.api.version", kApiVersion);
    Set(L"Tracker.Type", m_impl->type);
    SetCreationTime();
    Set(L"__record.created.seconds", std::to_wstring(MonotonicSeconds()));

    CSDKConnector connector;
    connector.Connect();
    connector.Send(m_impl->dimensions);
    connector.Disconnect();
}

void CTracker::Set(const std::wstring& key, const std::wstring& value)
{
    if (key.empty())
        return;
    m_impl->dimensions[key] = value;
}

const Dimensions& CTracker::GetDimensions() const
{
    return m_impl->dimensions;
}

// The UTC time as text; when that cannot be had, the raw seconds since 1970.
void CTracker::SetCreationTime()
{
    const time_t now = time(nullptr);
    // time returns -1 on failure, which skips to the raw fallback, recorded as -1.
    if (now >= 0) {
        tm utc{};
        if (gmtime_s(&utc, &now) == 0 && InRange(utc)) {
            wchar_t text[kTimeTextCapacity] = {};
            // msvcrt's wcsftime has no %T; the explicit fields give the same text.
            if (wcsftime(text, kTimeTextCapacity, L"%Y-%m-%d %H:%M:%SZ", &utc) > 0) {
                Set(L"__record.created", text);
                return;
            }
        }
    }
    Set(L"__record.created.raw", std::to_wstring(static_cast<long long>(now)));
}

}  // namespace Halden::Analytics::internal
