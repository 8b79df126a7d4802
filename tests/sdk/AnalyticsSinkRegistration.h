#pragma once

#include <windows.h>

#include <string>

namespace SdkTest {

// The analytics sink's class registration under HKLM\Software\Classes. Tests that remove
// it run under the "hklm" lock and put it back when they end.
class SinkRegistrationRemoved {
public:
    SinkRegistrationRemoved();
    ~SinkRegistrationRemoved();
    SinkRegistrationRemoved(const SinkRegistrationRemoved&) = delete;
    SinkRegistrationRemoved& operator=(const SinkRegistrationRemoved&) = delete;

    // Whether a registration existed (and will be restored).
    bool HadRegistration() const { return m_had; }

private:
    bool m_had = false;
    std::wstring m_server;
    std::wstring m_threadingModel;
};

// Whether the sink's class is registered now.
bool SinkRegistered();

}  // namespace SdkTest
