#include "SafeStringW.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

CSafeStringW& CSafeStringW::Empty()
{
    m_text.clear();
    return *this;
}

CSafeStringW& CSafeStringW::Format(const wchar_t* format, ...)
{
    std::vector<wchar_t> buffer;
    for (size_t capacity = kStep; capacity <= kLimit; capacity += kStep) {
        buffer.assign(capacity, L'\0');
        va_list args;
        va_start(args, format);
        // msvcrt's form: -1 when the text does not fit in capacity - 1 characters, and no
        // terminator when it fills them exactly (the buffer holds one more zero).
        const int written = _vsnwprintf(buffer.data(), capacity - 1, format, args);
        va_end(args);
        if (written >= 0) {
            m_text.assign(buffer.data(), static_cast<size_t>(written));
            break;
        }
    }
    return *this;
}
