/*
 * Starts a thread that enters the multithreaded apartment, signals the constructor, then stays
 * there until the destructor sets the leave event and joins it.
 */
#include "MtaKeepAlive.h"

#include <objbase.h>

namespace ModHost {

MtaKeepAlive::MtaKeepAlive()
    : m_entered(CreateEventW(nullptr, TRUE, FALSE, nullptr)), m_leave(CreateEventW(nullptr, TRUE, FALSE, nullptr))
{
    m_thread = std::thread([this] {
        m_result = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
        SetEvent(m_entered.get());
        WaitForSingleObject(m_leave.get(), INFINITE);
        if (SUCCEEDED(m_result))
            CoUninitialize();
    });
    // Returns only once m_result is set, so Result() is valid from then on.
    WaitForSingleObject(m_entered.get(), INFINITE);
}

MtaKeepAlive::~MtaKeepAlive()
{
    SetEvent(m_leave.get());
    m_thread.join();
}

}  // namespace ModHost
