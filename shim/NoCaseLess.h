#pragma once

#include <string>

// Key order of the product's name-keyed maps (content categories, time zones): case-insensitive,
// folding only A to Z onto a to z before comparing UTF-16 units, so the order is the same under
// every locale and names that differ only in letter case are one key.
struct NoCaseLess {
    bool operator()(const std::wstring& left, const std::wstring& right) const noexcept
    {
        const size_t common = left.size() < right.size() ? left.size() : right.size();
        for (size_t i = 0; i < common; ++i) {
            const wchar_t a = Fold(left[i]);
            const wchar_t b = Fold(right[i]);
            if (a != b)
                return a < b;
        }
        return left.size() < right.size();
    }

    static wchar_t Fold(wchar_t c) noexcept { return (c >= L'A' && c <= L'Z') ? static_cast<wchar_t>(c + 32) : c; }
};
