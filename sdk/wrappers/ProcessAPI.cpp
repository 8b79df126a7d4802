/*
 * Passes process, token and session calls straight to Windows so that a test can override each
 * one. Results, error codes and handles come back unchanged, and the caller closes the real
 * handles it receives.
 */
#include "wrappers/ProcessAPI.h"

namespace Halden {

DWORD ProcessAPI::getCurrentProcessId()
{
    return ::GetCurrentProcessId();
}

DWORD ProcessAPI::getProcessId(HANDLE process)
{
    return ::GetProcessId(process);
}

BOOL ProcessAPI::processIdToSessionId(DWORD processId, DWORD* sessionId)
{
    return ::ProcessIdToSessionId(processId, sessionId);
}

// Gives 0xFFFFFFFF when no session is attached to the console, which callers must tell apart from
// a real session id.
DWORD ProcessAPI::wtsGetActiveConsoleSessionId()
{
    return ::WTSGetActiveConsoleSessionId();
}

HANDLE ProcessAPI::getCurrentProcess()
{
    // A pseudo-handle meaning this process; it needs no closeHandle.
    return ::GetCurrentProcess();
}

BOOL ProcessAPI::createProcessAsUser(HANDLE token, LPWSTR commandLine, LPSECURITY_ATTRIBUTES processAttributes,
                                     LPSECURITY_ATTRIBUTES threadAttributes, BOOL inheritHandles, DWORD creationFlags,
                                     LPVOID environment, LPSTARTUPINFOW startupInfo,
                                     LPPROCESS_INFORMATION processInformation)
{
    // With no application name, the first token of commandLine names the program, and a null
    // current folder starts the child in the caller's folder. commandLine must be writable,
    // because CreateProcessAsUserW may change it.
    return ::CreateProcessAsUserW(token, nullptr, commandLine, processAttributes, threadAttributes, inheritHandles,
                                  creationFlags, environment, nullptr, startupInfo, processInformation);
}

BOOL ProcessAPI::createProcessAsUser(HANDLE token, LPCWSTR applicationName, LPWSTR commandLine,
                                     LPSECURITY_ATTRIBUTES processAttributes, LPSECURITY_ATTRIBUTES threadAttributes,
                                     BOOL inheritHandles, DWORD creationFlags, LPVOID environment,
                                     LPCWSTR currentDirectory, LPSTARTUPINFOW startupInfo,
                                     LPPROCESS_INFORMATION processInformation)
{
    return ::CreateProcessAsUserW(token, applicationName, commandLine, processAttributes, threadAttributes,
                                  inheritHandles, creationFlags, environment, currentDirectory, startupInfo,
                                  processInformation);
}

BOOL ProcessAPI::openProcessToken(HANDLE process, DWORD desiredAccess, PHANDLE token)
{
    return ::OpenProcessToken(process, desiredAccess, token);
}

BOOL ProcessAPI::adjustTokenPrivileges(HANDLE token, BOOL disableAllPrivileges, PTOKEN_PRIVILEGES newState,
                                       DWORD bufferLength, PTOKEN_PRIVILEGES previousState, PDWORD returnLength)
{
    // Can succeed while granting only some privileges; getLastError then gives
    // ERROR_NOT_ALL_ASSIGNED, so full success needs that check as well.
    return ::AdjustTokenPrivileges(token, disableAllPrivileges, newState, bufferLength, previousState, returnLength);
}

BOOL ProcessAPI::lookupPrivilegeValue(LPCWSTR systemName, LPCWSTR name, PLUID luid)
{
    return ::LookupPrivilegeValueW(systemName, name, luid);
}

BOOL ProcessAPI::getExitCodeProcess(HANDLE process, LPDWORD exitCode)
{
    return ::GetExitCodeProcess(process, exitCode);
}

BOOL ProcessAPI::terminateProcess(HANDLE process, UINT exitCode)
{
    return ::TerminateProcess(process, exitCode);
}

BOOL ProcessAPI::closeHandle(HANDLE handle)
{
    return ::CloseHandle(handle);
}

DWORD ProcessAPI::getLastError()
{
    // Meaningful only straight after the failing call, before anything else on this thread can
    // overwrite it.
    return ::GetLastError();
}

DWORD ProcessAPI::waitForSingleObject(HANDLE handle, DWORD milliseconds)
{
    return ::WaitForSingleObject(handle, milliseconds);
}

HANDLE ProcessAPI::openProcess(DWORD desiredAccess, BOOL inheritHandle, DWORD processId)
{
    // Returns null on failure, whereas createToolhelp32Snapshot fails with INVALID_HANDLE_VALUE.
    return ::OpenProcess(desiredAccess, inheritHandle, processId);
}

HANDLE ProcessAPI::createToolhelp32Snapshot(DWORD flags, DWORD processId)
{
    return ::CreateToolhelp32Snapshot(flags, processId);
}

BOOL ProcessAPI::process32First(HANDLE snapshot, LPPROCESSENTRY32W entry)
{
    // entry->dwSize must be set to sizeof(PROCESSENTRY32W) before this first call, or the call
    // fails.
    return ::Process32FirstW(snapshot, entry);
}

BOOL ProcessAPI::process32Next(HANDLE snapshot, LPPROCESSENTRY32W entry)
{
    return ::Process32NextW(snapshot, entry);
}

}  // namespace Halden
