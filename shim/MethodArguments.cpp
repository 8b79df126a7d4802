#include "MethodArguments.h"

#include "StoreRows.h"

namespace MethodArguments {

namespace {

// The argument with its references resolved.
bool Direct(const VARIANT& argument, _variant_t& direct)
{
    return SUCCEEDED(VariantCopyInd(&direct, const_cast<VARIANT*>(&argument)));
}

bool IsObject(VARTYPE type)
{
    return type == VT_DISPATCH || type == VT_UNKNOWN;
}

}  // namespace

bool UserId(const VARIANT& argument, _bstr_t& userId)
{
    _variant_t direct;
    if (!Direct(argument, direct))
        return false;
    const VARTYPE type = V_VT(&direct);
    // An object would be read through its default property, and nothing is no one.
    if (type == VT_EMPTY || type == VT_NULL || IsObject(type) || (type & VT_ARRAY) != 0)
        return false;
    if (FAILED(VariantChangeType(&direct, &direct, 0, VT_BSTR)) || SysStringLen(V_BSTR(&direct)) == 0)
        return false;
    userId = _bstr_t(V_BSTR(&direct));
    return true;
}

bool AgeGroup(const VARIANT& argument, long& ageGroup)
{
    _variant_t direct;
    if (!Direct(argument, direct) || IsObject(V_VT(&direct)))
        return false;
    if (FAILED(VariantChangeType(&direct, &direct, 0, VT_I4)))
        return false;
    ageGroup = V_I4(&direct);
    return true;
}

bool TextList(const VARIANT& argument, std::vector<std::wstring>& texts)
{
    // References are followed rather than copied: a copy of an array without elements has no
    // array at all.
    const VARIANT* value = &argument;
    if (V_VT(value) == (VT_VARIANT | VT_BYREF) && !(value = V_VARIANTREF(value)))
        return false;
    if (V_VT(value) == VT_EMPTY) {
        texts.clear();
        return true;
    }
    SAFEARRAY* array = nullptr;
    if (V_VT(value) == (VT_ARRAY | VT_VARIANT))
        array = V_ARRAY(value);
    else if (V_VT(value) == (VT_ARRAY | VT_VARIANT | VT_BYREF) && V_ARRAYREF(value))
        array = *V_ARRAYREF(value);
    LONG lower = 0;
    ULONG count = 0;
    if (!StoreRows::VariantVector(array, lower, count))
        return false;
    std::vector<std::wstring> read;
    for (ULONG offset = 0; offset < count; ++offset) {
        const _variant_t element = StoreRows::ElementAt(array, lower + static_cast<LONG>(offset));
        if (V_VT(&element) != VT_BSTR)
            return false;
        const BSTR text = V_BSTR(&element);
        read.push_back(text ? std::wstring(text, SysStringLen(text)) : std::wstring());
    }
    texts = std::move(read);
    return true;
}

bool CategoryIds(const VARIANT& argument, std::vector<std::wstring>& ids)
{
    return TextList(argument, ids);
}

bool Flag(const VARIANT& argument, bool& flag)
{
    _variant_t direct;
    if (!Direct(argument, direct) || IsObject(V_VT(&direct)) || (V_VT(&direct) & VT_ARRAY) != 0)
        return false;
    if (FAILED(VariantChangeType(&direct, &direct, 0, VT_BOOL)))
        return false;
    flag = V_BOOL(&direct) != VARIANT_FALSE;
    return true;
}

}  // namespace MethodArguments
