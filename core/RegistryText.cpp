/*
 * Converts registry texts between UTF-16 and a multi-byte code page, and hands values out the way
 * RegQueryValueExW does. Both conversions treat REG_SZ as one string cut at its first null, and
 * any other type as a list of null-terminated strings ended by an empty one. The copy functions
 * take an already converted text or raw bytes and apply the caller's buffer-size rules.
 */
#include "RegistryText.h"

#include <string.h>
#include <wchar.h>

#include "TextConversion.h"

namespace Vantor {

DWORD RegistryTextToMultiByte(UINT codePage, DWORD type, const wchar_t* text, size_t maxCharacters,
                              std::string& out)
{
    out.clear();
    if (text == nullptr)
        return ERROR_INVALID_PARAMETER;
    if (type == REG_SZ) {
        // wcsnlen bounds the scan by maxCharacters, so a text with no terminator within the limit
        // is converted up to the limit.
        const DWORD error = WideToMultiByte(codePage, text, wcsnlen(text, maxCharacters), out);
        if (error == ERROR_SUCCESS)
            out.push_back('\0');
        return error;
    }
    size_t position = 0;
    // Each pass converts one string; for example L"a\0bc\0\0" becomes "a\0bc\0\0". The loop stops
    // at the empty string or at the limit.
    while (position < maxCharacters && text[position] != L'\0') {
        const size_t length = wcsnlen(text + position, maxCharacters - position);
        std::string converted;
        const DWORD error = WideToMultiByte(codePage, text + position, length, converted);
        if (error != ERROR_SUCCESS) {
            // A failure discards the strings already converted, so out never holds a partial list.
            out.clear();
            return error;
        }
        out.append(converted);
        out.push_back('\0');
        // Skips the string and its null; when the string ran to the limit, position passes
        // maxCharacters and the loop ends.
        position += length + 1;
    }
    out.push_back('\0');
    return ERROR_SUCCESS;
}

DWORD RegistryTextToWide(UINT codePage, DWORD type, const char* text, size_t length, std::wstring& out)
{
    out.clear();
    if (text == nullptr && length != 0)
        return ERROR_INVALID_PARAMETER;
    if (type == REG_SZ) {
        // A zero length skips the conversion, so a null text with length 0 gives just a
        // terminator.
        const size_t characters = length == 0 ? 0 : strnlen(text, length);
        const DWORD error = characters == 0 ? ERROR_SUCCESS : MultiByteToWide(codePage, text, characters, out);
        if (error == ERROR_SUCCESS)
            out.push_back(L'\0');
        return error;
    }
    size_t position = 0;
    while (position < length && text[position] != '\0') {
        const size_t part = strnlen(text + position, length - position);
        std::wstring converted;
        const DWORD error = MultiByteToWide(codePage, text + position, part, converted);
        if (error != ERROR_SUCCESS) {
            out.clear();
            return error;
        }
        out.append(converted);
        out.push_back(L'\0');
        position += part + 1;
    }
    out.push_back(L'\0');
    return ERROR_SUCCESS;
}

LONG CopyRegistryText(const wchar_t* text, size_t characters, void* data, ULONG* bytes)
{
    const size_t neededBytes = characters * sizeof(wchar_t);
    if (neededBytes > MAXDWORD)
        return ERROR_INVALID_DATA;
    // The capacity is read before *bytes is overwritten with the size needed.
    const ULONG capacity = *bytes;
    *bytes = static_cast<ULONG>(neededBytes);
    if (data == nullptr)
        return ERROR_SUCCESS;
    if (capacity < neededBytes) {
        if (capacity != 0)
            memset(data, 0, capacity);
        return ERROR_MORE_DATA;
    }
    memcpy(data, text, neededBytes);
    memset(static_cast<BYTE*>(data) + neededBytes, 0, capacity - neededBytes);
    return ERROR_SUCCESS;
}

LONG CopyMultiByteRegistryText(UINT codePage, DWORD type, const char* text, size_t length, void* data, ULONG* bytes)
{
    std::wstring wide;
    const LONG error = static_cast<LONG>(RegistryTextToWide(codePage, type, text, length, wide));
    if (error != ERROR_SUCCESS)
        return error;
    return CopyRegistryText(wide.data(), wide.size(), data, bytes);
}

LONG CopyRegistryBytes(const void* value, size_t length, void* data, ULONG* bytes)
{
    if (length > MAXDWORD)
        return ERROR_INVALID_DATA;
    const ULONG capacity = *bytes;
    *bytes = static_cast<ULONG>(length);
    if (data == nullptr)
        return ERROR_SUCCESS;
    if (capacity < length)
        return ERROR_MORE_DATA;
    memcpy(data, value, length);
    return ERROR_SUCCESS;
}

}  // namespace Vantor
