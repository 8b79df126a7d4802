/*
 * Turns a VARIANT into bytes (a 2-byte vt, then the payload) and back, and keeps those bytes as a
 * REG_BINARY registry value. EncodeVariant first resolves by-reference variants with
 * VariantCopyInd. DecodeVariant requires each type's exact payload length. WriteVariantValue
 * deletes the value for VT_EMPTY, and ReadVariantValue reads a missing value or a null key back as
 * VT_EMPTY.
 */
#include "common/VariantCodec.h"

#include <cstring>

#include "common/Registry.h"

namespace Standins {
namespace {

const HRESULT kInvalidData = HRESULT_FROM_WIN32(ERROR_INVALID_DATA);

// Clears the copy that VariantCopyInd makes on every return path, which frees a copied BSTR.
class VariantOwner {
public:
    VariantOwner() { VariantInit(&m_value); }
    ~VariantOwner() { VariantClear(&m_value); }
    VariantOwner(const VariantOwner&) = delete;
    VariantOwner& operator=(const VariantOwner&) = delete;
    VARIANT* get() { return &m_value; }

private:
    VARIANT m_value;
};

void Append(std::vector<BYTE>& bytes, const void* data, size_t size)
{
    const BYTE* begin = static_cast<const BYTE*>(data);
    bytes.insert(bytes.end(), begin, begin + size);
}

}  // namespace

HRESULT EncodeVariant(const VARIANT& value, std::vector<BYTE>& bytes, bool& empty)
{
    bytes.clear();
    empty = false;
    // A null by-reference pointer is refused before VariantCopyInd would dereference it.
    if ((V_VT(&value) & VT_BYREF) != 0 && V_BYREF(&value) == nullptr)
        return E_INVALIDARG;
    VariantOwner direct;
    const HRESULT hr = VariantCopyInd(direct.get(), const_cast<VARIANT*>(&value));
    if (FAILED(hr))
        return hr;
    const VARTYPE vt = V_VT(direct.get());
    // The vt goes in first so that each case only appends its payload. A VT_I4 gives 6 bytes: 2
    // for the vt and 4 for the LONG. VT_EMPTY and unsupported types clear the bytes again.
    Append(bytes, &vt, sizeof(vt));
    switch (vt) {
    case VT_EMPTY:
        bytes.clear();
        empty = true;
        return S_OK;
    case VT_NULL:
        return S_OK;
    case VT_I2:
        Append(bytes, &V_I2(direct.get()), sizeof(SHORT));
        return S_OK;
    case VT_I4:
        Append(bytes, &V_I4(direct.get()), sizeof(LONG));
        return S_OK;
    case VT_BOOL:
        Append(bytes, &V_BOOL(direct.get()), sizeof(VARIANT_BOOL));
        return S_OK;
    case VT_BSTR:
        // The length comes from the BSTR's prefix, so embedded nulls are kept. A null BSTR has
        // length 0 and stores only the vt, like "": "ab" gives 2 + 4 = 6 bytes.
        Append(bytes, V_BSTR(direct.get()), SysStringLen(V_BSTR(direct.get())) * sizeof(OLECHAR));
        return S_OK;
    default:
        bytes.clear();
        return DISP_E_BADVARTYPE;
    }
}

HRESULT DecodeVariant(const BYTE* data, size_t size, VARIANT* value)
{
    // Initialised first so that every error return leaves VT_EMPTY with nothing to free.
    VariantInit(value);
    VARTYPE vt = VT_EMPTY;
    if (size < sizeof(vt))
        return kInvalidData;
    memcpy(&vt, data, sizeof(vt));
    const BYTE* payload = data + sizeof(vt);
    const size_t length = size - sizeof(vt);
    switch (vt) {
    case VT_NULL:
        if (length != 0)
            return kInvalidData;
        break;
    case VT_I2:
        if (length != sizeof(SHORT))
            return kInvalidData;
        memcpy(&V_I2(value), payload, length);
        break;
    case VT_I4:
        if (length != sizeof(LONG))
            return kInvalidData;
        memcpy(&V_I4(value), payload, length);
        break;
    case VT_BOOL:
        if (length != sizeof(VARIANT_BOOL))
            return kInvalidData;
        memcpy(&V_BOOL(value), payload, length);
        break;
    case VT_BSTR: {
        if (length % sizeof(OLECHAR) != 0)
            return kInvalidData;
        // An odd byte count is refused. SysAllocStringLen adds its own terminator, and with 0
        // units it still yields an empty BSTR rather than null, so "" decodes as "".
        const UINT units = static_cast<UINT>(length / sizeof(OLECHAR));
        BSTR text = SysAllocStringLen(nullptr, units);
        if (text == nullptr)
            return E_OUTOFMEMORY;
        if (units > 0)
            memcpy(text, payload, length);
        V_BSTR(value) = text;
        break;
    }
    default:
        return kInvalidData;
    }
    // The type is set last, so a partly filled value is never marked as holding data.
    V_VT(value) = vt;
    return S_OK;
}

HRESULT WriteVariantValue(HKEY key, const wchar_t* name, const VARIANT& value)
{
    std::vector<BYTE> bytes;
    bool empty = false;
    HRESULT hr = EncodeVariant(value, bytes, empty);
    if (FAILED(hr))
        return hr;
    LSTATUS status = empty ? RegDeleteValueW(key, name) : Registry::SetBinary(key, name, bytes);
    // Writing VT_EMPTY over a value that is already absent still succeeds.
    if (empty && status == ERROR_FILE_NOT_FOUND)
        status = ERROR_SUCCESS;
    return HRESULT_FROM_WIN32(status);
}

HRESULT ReadVariantValue(HKEY key, const wchar_t* name, VARIANT* value)
{
    VariantInit(value);
    if (key == nullptr)
        return S_OK;
    Registry::RawValue raw;
    const LSTATUS status = Registry::Query(key, name, raw);
    if (status == ERROR_FILE_NOT_FOUND)
        return S_OK;
    if (status != ERROR_SUCCESS)
        return HRESULT_FROM_WIN32(status);
    // Any registry type other than REG_BINARY is malformed, even if its bytes would decode.
    if (raw.type != REG_BINARY)
        return kInvalidData;
    return DecodeVariant(raw.data.data(), raw.data.size(), value);
}

}  // namespace Standins
