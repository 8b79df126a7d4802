// Linked into every test program and every program the tests start. Under Wine an unhandled
// exception otherwise starts the automatic debugger, which races the process's exit code: a
// program that crashed could exit 0 and its test pass. This filter ends the process itself,
// every time, with a code that reads as a failure on both sides of Wine.
#include <windows.h>

#include <cstdio>

namespace {

// Wine hands the Unix side only the low byte of a process's exit code, so the code must not end
// in a zero byte (0xC0000100 would read as success).
constexpr UINT kCrashExitCode = 0xDEADC0DE;

// Runs on the faulting thread, perhaps with the C runtime's locks held or little stack left:
// one fixed-size buffer and a direct write, no stdio streams, no allocation.
LONG WINAPI EndProcessOnCrash(EXCEPTION_POINTERS* info)
{
    const EXCEPTION_RECORD* record = info != nullptr ? info->ExceptionRecord : nullptr;
    char line[128];
    const int length = std::snprintf(line, sizeof(line),
                                     "\nunhandled exception 0x%08lX at %p on thread %lu: process ended\n",
                                     record != nullptr ? record->ExceptionCode : 0ul,
                                     record != nullptr ? record->ExceptionAddress : nullptr,
                                     GetCurrentThreadId());
    const HANDLE error = GetStdHandle(STD_ERROR_HANDLE);
    DWORD written = 0;
    if (length > 0 && error != nullptr && error != INVALID_HANDLE_VALUE)
        WriteFile(error, line, static_cast<DWORD>(length), &written, nullptr);
    TerminateProcess(GetCurrentProcess(), kCrashExitCode);
    return EXCEPTION_EXECUTE_HANDLER;
}

// Installed during static initialisation, before main() and before any test starts a thread; it
// replaces the C runtime's own filter, which hands the exception on to the debugger.
const LPTOP_LEVEL_EXCEPTION_FILTER g_previousFilter = SetUnhandledExceptionFilter(&EndProcessOnCrash);

}  // namespace
