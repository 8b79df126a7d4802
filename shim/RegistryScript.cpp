/*
 * Wraps one registrar object; Open must succeed first, or the other calls return E_UNEXPECTED.
 */
#include "RegistryScript.h"

namespace {

constexpr CLSID kClsidRegistrar = {0x44EC053A, 0x400F, 0x11D0, {0x9D, 0xCD, 0x00, 0xA0, 0xC9, 0x03, 0x91, 0xD3}};

}  // namespace

HRESULT CRegistryScript::Open() noexcept
{
    // The smart pointer queries the created object for IRegistrar; if that fails, m_registrar
    // stays null.
    return m_registrar.CreateInstance(kClsidRegistrar, nullptr, CLSCTX_INPROC_SERVER);
}

HRESULT CRegistryScript::AddReplacement(const wchar_t* key, const wchar_t* item) noexcept
{
    return m_registrar ? m_registrar->AddReplacement(key, item) : E_UNEXPECTED;
}

HRESULT CRegistryScript::Run(const wchar_t* moduleFile, UINT id, bool doRegister) noexcept
{
    if (!m_registrar)
        return E_UNEXPECTED;
    // The resource type is always "REGISTRY".
    return doRegister ? m_registrar->ResourceRegister(moduleFile, id, L"REGISTRY")
                      : m_registrar->ResourceUnregister(moduleFile, id, L"REGISTRY");
}
