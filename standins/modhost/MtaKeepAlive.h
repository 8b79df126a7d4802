#pragma once

#include <windows.h>

#include <thread>

#include "common/Unique.h"

namespace ModHost {

// A thread that holds the process's multithreaded apartment for the object's life, as the
// framework's host process does: threads that never entered COM (the bus library's delivery
// threads) then use the implicit MTA, while the thread that calls the module's entries stays
// free to enter a single-threaded apartment of its own.
class MtaKeepAlive {
public:
    MtaKeepAlive();
    ~MtaKeepAlive();

    MtaKeepAlive(const MtaKeepAlive&) = delete;
    MtaKeepAlive& operator=(const MtaKeepAlive&) = delete;

    // The HRESULT of the thread's CoInitializeEx.
    HRESULT Result() const { return m_result; }

private:
    Standins::UniqueKernelHandle m_entered;
    Standins::UniqueKernelHandle m_leave;
    HRESULT m_result = E_FAIL;
    std::thread m_thread;
};

}  // namespace ModHost
