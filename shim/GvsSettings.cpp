#include "GvsSettings.h"

namespace GvsSettings {

std::vector<std::wstring> SplitList(std::wstring_view text)
{
    std::vector<std::wstring> items;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find(kListSeparator, start);
        if (end == std::wstring_view::npos)
            end = text.size();
        if (end > start)
            items.emplace_back(text.substr(start, end - start));
        start = end + 1;
    }
    return items;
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
