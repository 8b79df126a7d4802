#pragma once

#include <windows.h>
#include <comdef.h>

// The system registrar's interface (atl.dll's Registrar class). This toolchain ships no header
// for it, so it is declared here from its published layout.
MIDL_INTERFACE("44EC053B-400F-11D0-9DCD-00A0C90391D3")
IRegistrar : public IUnknown
{
    virtual HRESULT STDMETHODCALLTYPE AddReplacement(LPCOLESTR key, LPCOLESTR item) = 0;
    virtual HRESULT STDMETHODCALLTYPE ClearReplacements() = 0;
    virtual HRESULT STDMETHODCALLTYPE ResourceRegisterSz(LPCOLESTR resFileName, LPCOLESTR id, LPCOLESTR type) = 0;
    virtual HRESULT STDMETHODCALLTYPE ResourceUnregisterSz(LPCOLESTR resFileName, LPCOLESTR id, LPCOLESTR type) = 0;
    virtual HRESULT STDMETHODCALLTYPE FileRegister(LPCOLESTR fileName) = 0;
    virtual HRESULT STDMETHODCALLTYPE FileUnregister(LPCOLESTR fileName) = 0;
    virtual HRESULT STDMETHODCALLTYPE StringRegister(LPCOLESTR data) = 0;
    virtual HRESULT STDMETHODCALLTYPE StringUnregister(LPCOLESTR data) = 0;
    virtual HRESULT STDMETHODCALLTYPE ResourceRegister(LPCOLESTR resFileName, UINT id, LPCOLESTR type) = 0;
    virtual HRESULT STDMETHODCALLTYPE ResourceUnregister(LPCOLESTR resFileName, UINT id, LPCOLESTR type) = 0;
};
__CRT_UUID_DECL(IRegistrar, 0x44EC053B, 0x400F, 0x11D0, 0x9D, 0xCD, 0x00, 0xA0, 0xC9, 0x03, 0x91, 0xD3)
_COM_SMARTPTR_TYPEDEF(IRegistrar, __uuidof(IRegistrar));

// One run of a "REGISTRY" script resource through the system registrar, with the replacement
// variables the script refers to as %NAME%.
class CRegistryScript {
public:
    // Creates the registrar object.
    HRESULT Open() noexcept;
    HRESULT AddReplacement(const wchar_t* key, const wchar_t* item) noexcept;
    // Runs script resource `id` of the module file in register or unregister mode.
    HRESULT Run(const wchar_t* moduleFile, UINT id, bool doRegister) noexcept;

private:
    IRegistrarPtr m_registrar;
};
