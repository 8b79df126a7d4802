/*
 * Registers and unregisters in-process COM classes in the machine-wide 64-bit registry view, and
 * pins a module in memory. RegisterInprocServer first writes the class key with its description.
 * It then writes InprocServer32 with the module's path and ThreadingModel. It stops at the first
 * step that fails and returns that status as an HRESULT.
 */
#include "common/InprocServer.h"

#include <objbase.h>

#include <string>

#include "common/Registry.h"
#include "common/Unique.h"

namespace Standins {
namespace {

std::wstring ClassKeyPath(REFCLSID clsid)
{
    // A braced GUID string is 38 characters plus the terminator, so 40 is enough.
    wchar_t text[40] = {};
    StringFromGUID2(clsid, text, 40);
    return std::wstring(L"Software\\Classes\\CLSID\\") + text;
}

LSTATUS CreateWithText(const std::wstring& path, const wchar_t* name, std::wstring_view text, UniqueRegKey& key)
{
    // KEY_WOW64_64KEY makes a 32-bit caller write the same 64-bit view that a 64-bit process
    // reads.
    LSTATUS status = RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                     KEY_WRITE | KEY_WOW64_64KEY, nullptr, key.put(), nullptr);
    if (status == ERROR_SUCCESS)
        status = Registry::SetText(key.get(), name, text);
    return status;
}

}  // namespace

HRESULT RegisterInprocServer(HMODULE module, REFCLSID clsid, const wchar_t* description)
{
    wchar_t path[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameW(module, path, MAX_PATH);
    // A length of MAX_PATH means the path was cut short, and registering it would point COM at a
    // path that does not match the module.
    if (length == 0 || length >= MAX_PATH)
        return HRESULT_FROM_WIN32(GetLastError());
    const std::wstring classKey = ClassKeyPath(clsid);
    UniqueRegKey key, server;
    LSTATUS status = CreateWithText(classKey, nullptr, description, key);
    if (status == ERROR_SUCCESS)
        status = CreateWithText(classKey + L"\\InprocServer32", nullptr, path, server);
    if (status == ERROR_SUCCESS)
        status = Registry::SetText(server.get(), L"ThreadingModel", L"Both");
    // ERROR_SUCCESS maps to S_OK.
    return HRESULT_FROM_WIN32(status);
}

HRESULT UnregisterInprocServer(REFCLSID clsid)
{
    const LSTATUS status = RegDeleteTreeW(HKEY_LOCAL_MACHINE, ClassKeyPath(clsid).c_str());
    return status == ERROR_FILE_NOT_FOUND ? S_OK : HRESULT_FROM_WIN32(status);
}

void PinModuleOf(const void* address)
{
    HMODULE pinned = nullptr;
    // FROM_ADDRESS reads the pointer as a location inside the module rather than as a name. PIN
    // keeps the module loaded until the process exits, so the returned handle is never released.
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                       static_cast<LPCWSTR>(address), &pinned);
}

}  // namespace Standins
