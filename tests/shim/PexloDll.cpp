/*
 * Loads Pexlo.dll from the running executable's folder on the first Get() and binds its four COM
 * exports, throwing std::runtime_error when the DLL or any export is missing; the other methods
 * forward each call to the export bound for it.
 */
#include "PexloDll.h"

#include <stdexcept>
#include <vector>

namespace {

template <typename Function>
void Bind(HMODULE module, const char* name, Function& function)
{
    // GetProcAddress gives a FARPROC; casting through void* turns it into the export's own
    // function pointer type.
    function = reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
    if (!function)
        throw std::runtime_error(std::string("Pexlo.dll does not export ") + name);
}

}  // namespace

PexloDll& PexloDll::Get()
{
    static PexloDll dll;
    return dll;
}

std::wstring PexloDll::Path()
{
    std::vector<wchar_t> self(32768);
    const DWORD length = GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size()));
    std::wstring path(self.data(), length);
    // Keeps everything up to the last backslash: C:\t\a.exe gives C:\t\Pexlo.dll, and a path
    // without any backslash gives just Pexlo.dll.
    return path.substr(0, path.find_last_of(L'\\') + 1) + L"Pexlo.dll";
}

PexloDll::PexloDll() : m_module(LoadLibraryW(Path().c_str()))
{
    if (!m_module)
        throw std::runtime_error("cannot load Pexlo.dll");
    Bind(m_module, "DllGetClassObject", m_getClassObject);
    Bind(m_module, "DllCanUnloadNow", m_canUnloadNow);
    Bind(m_module, "DllRegisterServer", m_registerServer);
    Bind(m_module, "DllUnregisterServer", m_unregisterServer);
}

HRESULT PexloDll::GetClassObject(REFCLSID clsid, REFIID riid, void** ppv) const
{
    return m_getClassObject(clsid, riid, ppv);
}

HRESULT PexloDll::CanUnloadNow() const
{
    return m_canUnloadNow();
}

HRESULT PexloDll::RegisterServer() const
{
    return m_registerServer();
}

HRESULT PexloDll::UnregisterServer() const
{
    return m_unregisterServer();
}
