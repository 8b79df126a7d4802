#pragma once

#include <windows.h>

#include <string>

#include "BvAlert.h"
#include "UniqueHandle.h"

// Shows the product's toaster alerts through the suite's alert object, with texts from the
// product's resource file. Made on the stack for one alert; every failure ends the alert with a
// log line and nothing else.
class CGVSAlertManager {
public:
    // The session of whoever sits at the console.
    static constexpr DWORD kConsoleSession = 0xFFFFFFFF;

    CGVSAlertManager();
    CGVSAlertManager(const CGVSAlertManager&) = delete;
    CGVSAlertManager& operator=(const CGVSAlertManager&) = delete;

    // "The time zone was updated", in the given session (kConsoleSession for the console's).
    void ShowTimeZoneUpdated(DWORD sessionId);

private:
    // The alert object: bound in the wanted session through a session moniker when a session is
    // given or this process is LocalSystem, else created directly.
    bool _GetBvAlert(IBvAlert** alert, DWORD sessionId);
    static bool _IsLocalSystem();
    bool _LoadResourceFileIfNeeded();
    // The text, or an empty one when it cannot be loaded.
    std::wstring _LoadString(UINT id) const;

    std::wstring m_resourcePath;
    Vantor::UniqueModule m_resources;
    DWORD m_alertTimeOut = 5000;
};
