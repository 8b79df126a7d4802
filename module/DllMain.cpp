#include <windows.h>

#include "Logging.h"

// Names the process's logger "GVS" after this library; a module name given to NewModule
// replaces it. The logger itself is built on first use, never under the loader lock.
BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID)
{
    if (reason == DLL_PROCESS_ATTACH)
        SetLoggingParams(nullptr, L"GVS", instance, nullptr, 0);
    return TRUE;
}
