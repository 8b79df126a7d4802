#pragma once

#include <string>

// A wide string with a printf-style Format in Microsoft's meaning of %s (a wide string).
class CSafeStringW {
public:
    CSafeStringW() = default;
    virtual CSafeStringW& Empty();
    virtual ~CSafeStringW() = default;

    // Formats into a work buffer of 2048 characters, growing by 2048 up to 20480 while the
    // text does not fit. A text longer than 20479 characters leaves the previous text.
    CSafeStringW& Format(const wchar_t* format, ...);

    const wchar_t* c_str() const { return m_text.c_str(); }
    const std::wstring& str() const { return m_text; }

    static constexpr size_t kStep = 2048;
    static constexpr size_t kLimit = 20480;

private:
    std::wstring m_text;
};
