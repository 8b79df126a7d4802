#include "MethodArguments.h"

#include "StoreRows.h"

#include <algorithm>
#include <cwctype>
#include <limits>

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

// A single value that a list element may convert from: nothing, objects and arrays are none.
bool IsPlainValue(const VARIANT& element)
{
    const VARTYPE type = V_VT(&element);
    return type != VT_EMPTY && type != VT_NULL && !IsObject(type) && (type & VT_ARRAY) == 0;
}

// Whether the end of an array's index range is a LONG. A caller's array may claim a lower bound
// so high that its indexes, or the end the array functions check them against, wrap around.
bool IndexesFit(LONG lower, ULONG count)
{
    return LONGLONG{lower} + count <= LONGLONG{std::numeric_limits<LONG>::max()};
}

// The elements of a list argument: a one-dimensional array of VARIANTs, directly or by
// reference. VT_EMPTY, the form an empty list takes on a result object, is the empty list.
bool Elements(const VARIANT& argument, std::vector<_variant_t>& elements)
{
    // References are followed rather than copied: a copy of an array without elements has no
    // array at all.
    const VARIANT* value = &argument;
    if (V_VT(value) == (VT_VARIANT | VT_BYREF) && !(value = V_VARIANTREF(value)))
        return false;
    elements.clear();
    if (V_VT(value) == VT_EMPTY)
        return true;
    SAFEARRAY* array = nullptr;
    if (V_VT(value) == (VT_ARRAY | VT_VARIANT))
        array = V_ARRAY(value);
    else if (V_VT(value) == (VT_ARRAY | VT_VARIANT | VT_BYREF) && V_ARRAYREF(value))
        array = *V_ARRAYREF(value);
    LONG lower = 0;
    ULONG count = 0;
    if (!StoreRows::VariantVector(array, lower, count) || !IndexesFit(lower, count))
        return false;
    for (ULONG offset = 0; offset < count; ++offset)
        elements.push_back(StoreRows::ElementAt(array, static_cast<LONG>(LONGLONG{lower} + offset)));
    return true;
}

// The elements of a list argument, each converted to `type` with its references resolved.
// Nothing, objects and arrays among them are refused.
bool ConvertedElements(const VARIANT& argument, VARTYPE type, std::vector<_variant_t>& converted)
{
    if (!Elements(argument, converted))
        return false;
    for (_variant_t& element : converted) {
        _variant_t direct;
        if (!Direct(element, direct) || !IsPlainValue(direct) || FAILED(VariantChangeType(&direct, &direct, 0, type)))
            return false;
        element = direct;
    }
    return true;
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
    if (FAILED(VariantChangeType(&direct, &direct, 0, VT_BSTR)))
        return false;
    // The store takes the id as a C string: a NUL inside would make it name someone else.
    const BSTR text = V_BSTR(&direct);
    const UINT length = SysStringLen(text);
    if (length == 0 || HoldsNul(text, length))
        return false;
    userId = _bstr_t(text);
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
    std::vector<_variant_t> elements;
    if (!Elements(argument, elements))
        return false;
    std::vector<std::wstring> read;
    for (const _variant_t& element : elements) {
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
    std::vector<std::wstring> read;
    if (!TextList(argument, read))
        return false;
    // The ids are stored as one list: a NUL would end it there, and every id after it would
    // silently stop counting.
    if (std::any_of(read.begin(), read.end(), [](const std::wstring& id) { return HoldsNul(id.data(), id.size()); }))
        return false;
    ids = std::move(read);
    return true;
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

bool WebsiteAddresses(const VARIANT& argument, std::vector<std::wstring>& addresses)
{
    std::vector<_variant_t> elements;
    if (!ConvertedElements(argument, VT_BSTR, elements))
        return false;
    std::vector<std::wstring> read;
    for (const _variant_t& element : elements) {
        const BSTR text = V_BSTR(&element);
        const std::wstring address = text ? std::wstring(text, SysStringLen(text)) : std::wstring();
        // A NUL would end the stored list there, dropping every address after it.
        if (address.empty() || HoldsNul(address.data(), address.size()) ||
            std::any_of(address.begin(), address.end(), [](wchar_t c) { return iswspace(c); }))
            return false;
        read.push_back(address);
    }
    addresses = std::move(read);
    return true;
}

bool Flags(const VARIANT& argument, std::vector<bool>& flags)
{
    std::vector<_variant_t> elements;
    if (!ConvertedElements(argument, VT_BOOL, elements))
        return false;
    flags.clear();
    for (const _variant_t& element : elements)
        flags.push_back(V_BOOL(&element) != VARIANT_FALSE);
    return true;
}

bool HoldsNul(const wchar_t* text, size_t length)
{
    return std::find(text, text + length, L'\0') != text + length;
}

}  // namespace MethodArguments
