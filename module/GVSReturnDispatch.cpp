#include "GVSReturnDispatch.h"

#include <initializer_list>
#include <new>

#include "OutsideInterfacePtrs.h"

namespace Halden {

namespace {

// The property names as the parental-control object spells them; a name's position is its
// dispatch identifier.
const wchar_t* const kPropertyNames[] = {L"configurationStatus", L"name", L"isprotected", L"iswindowsadmin",
                                         L"userID"};
constexpr int kProperties = sizeof(kPropertyNames) / sizeof(kPropertyNames[0]);
// The first property method's vtable slot, after IUnknown's three and the destroying one.
constexpr UINT kFirstPropertySlot = 4;

struct InterfaceDescription {
    PARAMDATA parameter{const_cast<OLECHAR*>(L"param1"), VT_VARIANT};
    METHODDATA methods[2 * kProperties];
    INTERFACEDATA data{methods, 2 * kProperties};

    InterfaceDescription()
    {
        for (int dispid = 0; dispid < kProperties; ++dispid) {
            OLECHAR* name = const_cast<OLECHAR*>(kPropertyNames[dispid]);
            const UINT getSlot = kFirstPropertySlot + 2 * dispid;
            methods[2 * dispid] = {name, &parameter, dispid, getSlot, CC_STDCALL, 0, DISPATCH_PROPERTYGET, VT_VARIANT};
            methods[2 * dispid + 1] = {name,       &parameter, dispid, getSlot + 1, CC_STDCALL, 1, DISPATCH_PROPERTYPUT,
                                       VT_EMPTY};
        }
    }
};

}  // namespace

INTERFACEDATA* GVSReturnDispatch::getInterfaceData()
{
    static InterfaceDescription description;
    return &description.data;
}

HRESULT GVSReturnDispatch::CreateInstance(GVSReturnDispatch** out)
{
    if (out == nullptr)
        return E_INVALIDARG;
    *out = nullptr;
    ITypeInfoPtr classInfo;
    HRESULT hr = ::CreateDispTypeInfo(getInterfaceData(), LOCALE_SYSTEM_DEFAULT, &classInfo);
    if (FAILED(hr))
        return hr;
    // The standard dispatch object is given the interface's description: Wine invokes nothing
    // through the class description that CreateDispTypeInfo answers.
    HREFTYPE interfaceRef = 0;
    ITypeInfoPtr interfaceInfo;
    hr = classInfo->GetRefTypeOfImplType(0, &interfaceRef);
    if (SUCCEEDED(hr))
        hr = classInfo->GetRefTypeInfo(interfaceRef, &interfaceInfo);
    if (FAILED(hr))
        return hr;

    GVSReturnDispatch* object = new (std::nothrow) GVSReturnDispatch;
    if (object == nullptr)
        return E_OUTOFMEMORY;
    object->AddRef();
    hr = object->createInnerDispatch(interfaceInfo);
    if (FAILED(hr)) {
        object->Release();
        return hr;
    }
    *out = object;
    return hr;
}

GVSReturnDispatch::GVSReturnDispatch()
{
    for (VARIANT* property : {&m_configurationStatus, &m_name, &m_isprotected, &m_iswindowsadmin, &m_userID})
        ::VariantInit(property);
}

GVSReturnDispatch::~GVSReturnDispatch()
{
    for (VARIANT* property : {&m_configurationStatus, &m_name, &m_isprotected, &m_iswindowsadmin, &m_userID})
        ::VariantClear(property);
}

void STDMETHODCALLTYPE GVSReturnDispatch::destroy()
{
    delete this;
}

HRESULT GVSReturnDispatch::Get(const VARIANT& property, VARIANT* value)
{
    if (value == nullptr)
        return E_POINTER;
    ::VariantInit(value);
    return ::VariantCopy(value, const_cast<VARIANT*>(&property));  // a failed copy leaves the answer empty
}

HRESULT GVSReturnDispatch::Put(VARIANT& property, VARIANT& value)
{
    // The value itself, not a reference into the caller's memory, which is gone after the call.
    return ::VariantCopyInd(&property, &value);
}

// Each property's get and put, at the slots the interface description gives them.
#define GVS_RETURN_PROPERTY(name)                                                 \
    HRESULT STDMETHODCALLTYPE GVSReturnDispatch::get_##name(VARIANT* value)       \
    {                                                                             \
        return Get(m_##name, value);                                              \
    }                                                                             \
    HRESULT STDMETHODCALLTYPE GVSReturnDispatch::put_##name(VARIANT value)        \
    {                                                                             \
        return Put(m_##name, value);                                              \
    }

GVS_RETURN_PROPERTY(configurationStatus)
GVS_RETURN_PROPERTY(name)
GVS_RETURN_PROPERTY(isprotected)
GVS_RETURN_PROPERTY(iswindowsadmin)
GVS_RETURN_PROPERTY(userID)

#undef GVS_RETURN_PROPERTY

}  // namespace Halden
