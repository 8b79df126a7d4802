#include "GvsSettings.h"

#include "StringHelpers.h"

namespace GvsSettings {

std::vector<std::wstring> SplitList(std::wstring_view text)
{
    return Vantor::SplitString(std::wstring(text), kListSeparator, true);
}

std::wstring JoinList(const std::vector<std::wstring>& items)
{
    std::wstring text;
    for (const std::wstring& item : items) {
        if (item.empty())
            continue;  // an empty item would leave a double space
        if (!text.empty())
            text += kListSeparator;
        text += item;
    }
    return text;
}

}  // namespace GvsSettings
