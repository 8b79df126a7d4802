#include "VariableScan.h"

namespace Vantor {

std::wstring ExpandVariables(const std::wstring& text,
                             const std::function<std::wstring(const std::wstring& variable)>& valueOf)
{
    std::wstring expanded;
    size_t copied = 0;  // text before this index is already in expanded
    size_t next = 0;    // where the search for the next "$(" starts
    for (;;) {
        const size_t start = text.find(L"$(", next);
        if (start == std::wstring::npos)
            break;
        const size_t stop = text.find_first_of(L"$()", start + 2);
        if (stop == std::wstring::npos)
            break;
        if (text[stop] != L')' || stop == start + 2) {
            // No variable starts here, nor anywhere before the stop: none of the characters
            // between them is a '$'.
            next = stop;
            continue;
        }
        const size_t end = stop + 1;
        expanded.append(text, copied, start - copied).append(valueOf(text.substr(start, end - start)));
        copied = next = end;
    }
    expanded.append(text, copied, std::wstring::npos);
    return expanded;
}

}  // namespace Vantor
