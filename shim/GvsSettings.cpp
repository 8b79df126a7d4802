/*
 * Converts between the store's space-separated list texts and vectors of items, and reads stored
 * VARIANT values as text or as a flag, where a value never written or one that does not convert
 * reads as empty text or as off.
 */
#include "GvsSettings.h"

#include <comdef.h>

#include "StringHelpers.h"

namespace GvsSettings {

std::vector<std::wstring> SplitList(std::wstring_view text)
{
    return Vantor::SplitString(std::wstring(text), kListSeparator, true);
}

std::wstring JoinList(const std::vector<std::wstring>& items)
{
    std::wstring text;
    // Example: {"a", "", "b"} joins to "a b". The empty item is skipped, and a separator goes only
    // before an item that follows another, so there is no trailing space.
    for (const std::wstring& item : items) {
        if (item.empty())
            continue;  // an empty item would leave a double space
        if (!text.empty())
            text += kListSeparator;
        text += item;
    }
    return text;
}

std::wstring StoredText(const VARIANT& value)
{
    // The conversion writes into a separate _variant_t, so the caller's value is left unchanged;
    // the const_cast only fits the signature.
    _variant_t text;
    if (V_VT(&value) == VT_EMPTY || FAILED(VariantChangeType(&text, const_cast<VARIANT*>(&value), 0, VT_BSTR)) ||
        !V_BSTR(&text))
        return std::wstring();
    return std::wstring(V_BSTR(&text), SysStringLen(V_BSTR(&text)));
}

bool StoredFlag(const VARIANT& value)
{
    _variant_t flag;
    if (V_VT(&value) == VT_EMPTY || FAILED(VariantChangeType(&flag, const_cast<VARIANT*>(&value), 0, VT_BOOL)))
        return false;
    // A VT_BOOL holding 1 is not VARIANT_FALSE, so it reads as on.
    return V_BOOL(&flag) != VARIANT_FALSE;
}

}  // namespace GvsSettings
