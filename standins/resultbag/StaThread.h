#pragma once

#include <windows.h>

#include <functional>

namespace Standins {

// Runs a piece of a test inside a single-threaded apartment of its own thread.
class StaThread {
public:
    // Runs body on a new thread that has entered an STA, waits for it, and leaves the apartment
    // afterwards. Returns the HRESULT of entering the apartment.
    static HRESULT Run(const std::function<void()>& body);
};

// Pumps the calling thread's messages (calls marshaled into its STA arrive only while it
// pumps) until done() answers true or timeoutMs pass. Returns done()'s last answer. A thread
// that holds a proxy to an object of this apartment releases it with a call into the apartment
// as well, so wait for such a thread by pumping until it is finished, not by joining it.
bool PumpUntil(const std::function<bool()>& done, DWORD timeoutMs);

}  // namespace Standins
