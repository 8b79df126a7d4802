#pragma once

#include <windows.h>

namespace Ferrolink {

// Starts a worker thread that keeps this library mapped while it runs. The reference is taken
// before the thread exists and the thread hands it back with FreeLibraryAndExitThread, so a
// host that frees the library while a worker winds down never unmaps code that still runs.
class ModuleThread {
public:
    using Body = void (*)(void* argument);

    // The thread handle, or null (the argument then still belongs to the caller).
    static HANDLE Start(Body body, void* argument, DWORD* threadId);

private:
    static DWORD WINAPI Entry(void* start);
};

}  // namespace Ferrolink
