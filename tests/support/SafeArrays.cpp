/*
 * Builds and reads the VARIANT shapes the tests pass to and from the store: counted BSTRs,
 * one-dimensional VT_VARIANT safe arrays, and arrays of such arrays for rows. The builders report
 * failure by throwing _com_error. The readers report a wrong shape as a non-fatal gtest failure
 * and still return what they could read, so a test sees every problem in one run.
 */
#include "support/SafeArrays.h"

#include <gtest/gtest.h>

namespace TestSupport {

_variant_t CountedText(const wchar_t* text, UINT length)
{
    // Filled in by hand instead of through the string constructor, which would stop at the first
    // NUL; the _variant_t owns the BSTR and frees it.
    _variant_t value;
    V_VT(&value) = VT_BSTR;
    V_BSTR(&value) = SysAllocStringLen(text, length);
    return value;
}

_variant_t MakeVariantArray(const std::vector<_variant_t>& items, LONG lowerBound)
{
    SAFEARRAY* array = SafeArrayCreateVector(VT_VARIANT, lowerBound, static_cast<ULONG>(items.size()));
    // _com_issue_error throws, so the loop below never runs on a null array.
    if (!array)
        _com_issue_error(E_OUTOFMEMORY);
    _variant_t result;
    V_VT(&result) = VT_ARRAY | VT_VARIANT;
    // The array is handed to result before it is filled, so a throw from the loop frees it along
    // with result.
    V_ARRAY(&result) = array;
    for (LONG i = 0; i < static_cast<LONG>(items.size()); ++i) {
        LONG index = lowerBound + i;
        // SafeArrayPutElement copies each VARIANT into the array, so items stays the caller's; the
        // const_cast only meets the API's non-const parameter.
        const HRESULT hr = SafeArrayPutElement(array, &index, const_cast<_variant_t*>(&items[i]));
        if (FAILED(hr))
            _com_issue_error(hr);
    }
    return result;
}

_variant_t MakeRows(const std::vector<std::vector<_variant_t>>& rows)
{
    std::vector<_variant_t> items;
    for (const auto& row : rows)
        items.push_back(MakeVariantArray(row));
    return MakeVariantArray(items);
}

std::vector<_variant_t> ReadVariantArray(const VARIANT& value)
{
    SAFEARRAY* array = nullptr;
    // A by-reference array is read through its pointer; a null reference falls through to the
    // failure below.
    if (V_VT(&value) == (VT_ARRAY | VT_VARIANT))
        array = V_ARRAY(&value);
    else if (V_VT(&value) == (VT_ARRAY | VT_VARIANT | VT_BYREF) && V_ARRAYREF(&value))
        array = *V_ARRAYREF(&value);
    if (!array || SafeArrayGetDim(array) != 1) {
        ADD_FAILURE() << "not a one-dimensional VT_ARRAY|VT_VARIANT (vt " << V_VT(&value) << ")";
        return {};
    }
    // These defaults stand if the bound calls fail: lower 0 and upper -1 give an empty range.
    LONG lower = 0, upper = -1;
    SafeArrayGetLBound(array, 1, &lower);
    SafeArrayGetUBound(array, 1, &upper);
    // A non-zero lower bound is reported, but the elements are still read from that bound; e.g.
    // bounds 1 to 3 give three items in order.
    if (lower != 0)
        ADD_FAILURE() << "array is not zero-based (lower bound " << lower << ")";
    std::vector<_variant_t> items;
    for (LONG i = lower; i <= upper; ++i) {
        _variant_t item;
        // The empty item is pushed even on failure, so each position still matches the array's
        // index.
        if (FAILED(SafeArrayGetElement(array, &i, &item)))
            ADD_FAILURE() << "element " << i << " unreadable";
        items.push_back(item);
    }
    return items;
}

std::vector<std::wstring> ReadStringArray(const VARIANT& value)
{
    std::vector<std::wstring> texts;
    for (_variant_t& item : ReadVariantArray(value)) {
        _variant_t text;
        // The conversion follows VARIANT rules, so numbers become text; an element that cannot be
        // converted adds a failure and takes an empty string.
        if (FAILED(VariantChangeType(&text, &item, 0, VT_BSTR))) {
            ADD_FAILURE() << "element of vt " << V_VT(&item) << " is no text";
            texts.emplace_back();
            continue;
        }
        // Built from the BSTR's stored length so embedded NULs are kept; a null BSTR has length 0.
        texts.emplace_back(V_BSTR(&text), SysStringLen(V_BSTR(&text)));
    }
    return texts;
}

}  // namespace TestSupport
