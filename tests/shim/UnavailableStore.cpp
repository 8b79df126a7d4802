/*
 * Registers itself in the calling apartment as the class factory for kClsidGvsConfig while it
 * lives. CreateInstance counts each request and answers REGDB_E_CLASSNOTREG. Only the instance
 * held in g_current, which Current() returns, revokes its registration.
 */
#include "UnavailableStore.h"

#include <objbase.h>

namespace {

constexpr CLSID kClsidGvsConfig = {0x94807D76, 0x62F1, 0x4C85, {0xB7, 0x94, 0xD0, 0xB2, 0x9E, 0x29, 0xDA, 0xAE}};

UnavailableStore* g_current = nullptr;

}  // namespace

UnavailableStore::UnavailableStore()
{
    // g_current is set only after a successful registration, so after a failed one Current() stays
    // null and the destructor revokes nothing.
    if (SUCCEEDED(CoRegisterClassObject(kClsidGvsConfig, this, CLSCTX_INPROC_SERVER, REGCLS_MULTIPLEUSE, &m_cookie)))
        g_current = this;
}

UnavailableStore::~UnavailableStore()
{
    if (g_current == this) {
        CoRevokeClassObject(m_cookie);
        g_current = nullptr;
    }
}

UnavailableStore* UnavailableStore::Current()
{
    return g_current;
}

STDMETHODIMP UnavailableStore::QueryInterface(REFIID riid, void** ppv)
{
    *ppv = (riid == IID_IUnknown || riid == IID_IClassFactory) ? static_cast<IClassFactory*>(this) : nullptr;
    return *ppv ? S_OK : E_NOINTERFACE;
}

STDMETHODIMP UnavailableStore::CreateInstance(IUnknown*, REFIID, void** ppv)
{
    *ppv = nullptr;
    ++m_attempts;
    return REGDB_E_CLASSNOTREG;
}
