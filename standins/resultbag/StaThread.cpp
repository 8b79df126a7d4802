/*
 * Gives tests a single-threaded apartment on a fresh thread, and a way to wait on a thread while
 * its messages are dispatched. Run blocks its caller until the worker ends. PumpUntil alternates
 * dispatching the queued messages with checking its predicate, until the predicate holds or the
 * time runs out.
 */
#include "StaThread.h"

#include <objbase.h>

#include <thread>

namespace Standins {

HRESULT StaThread::Run(const std::function<void()>& body)
{
    HRESULT entered = E_UNEXPECTED;
    std::thread worker([&] {
        // entered is captured by reference, and the caller reads it only after join. S_FALSE
        // counts as success, so the body runs and CoUninitialize balances it.
        entered = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        if (FAILED(entered))
            return;
        body();
        CoUninitialize();
    });
    worker.join();
    return entered;
}

bool PumpUntil(const std::function<bool()>& done, DWORD timeoutMs)
{
    const ULONGLONG deadline = GetTickCount64() + timeoutMs;
    for (;;) {
        MSG message;
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
        if (done())
            return true;
        const ULONGLONG now = GetTickCount64();
        if (now >= deadline)
            return false;
        // Waits at most 50 ms, so done() is checked regularly even when no message arrives. With
        // 120 ms left it waits 50; with 30 ms left it waits 30.
        const DWORD wait = static_cast<DWORD>(deadline - now < 50 ? deadline - now : 50);
        MsgWaitForMultipleObjects(0, nullptr, FALSE, wait, QS_ALLINPUT);
    }
}

}  // namespace Standins
