#include "TextConversion.h"

#include <climits>
#include <new>

namespace Vantor {
namespace {

bool IsUtf8(UINT codePage)
{
    return codePage == CP_UTF8;
}

}  // namespace

DWORD WideToMultiByte(UINT codePage, const wchar_t* text, size_t length, std::string& out)
{
    out.clear();
    if (text == nullptr)
        return ERROR_INVALID_PARAMETER;
    if (length == 0)
        return ERROR_SUCCESS;
    if (length > INT_MAX)
        return ERROR_INVALID_PARAMETER;
    const DWORD flags = IsUtf8(codePage) ? WC_ERR_INVALID_CHARS : WC_NO_BEST_FIT_CHARS;
    BOOL usedDefault = FALSE;
    BOOL* usedDefaultOut = IsUtf8(codePage) ? nullptr : &usedDefault;
    const int needed = WideCharToMultiByte(codePage, flags, text, static_cast<int>(length), nullptr, 0, nullptr,
                                           usedDefaultOut);
    if (needed <= 0)
        return GetLastError();
    if (usedDefault)
        return ERROR_NO_UNICODE_TRANSLATION;
    try {
        out.resize(static_cast<size_t>(needed));
    } catch (const std::bad_alloc&) {
        return ERROR_OUTOFMEMORY;
    }
    if (WideCharToMultiByte(codePage, flags, text, static_cast<int>(length), &out[0], needed, nullptr,
                            usedDefaultOut) != needed) {
        out.clear();
        return GetLastError();
    }
    return ERROR_SUCCESS;
}

DWORD MultiByteToWide(UINT codePage, const char* text, size_t length, std::wstring& out)
{
    out.clear();
    if (text == nullptr)
        return ERROR_INVALID_PARAMETER;
    if (length == 0)
        return ERROR_SUCCESS;
    if (length > INT_MAX)
        return ERROR_INVALID_PARAMETER;
    const int needed = MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, text, static_cast<int>(length), nullptr, 0);
    if (needed <= 0)
        return GetLastError();
    try {
        out.resize(static_cast<size_t>(needed));
    } catch (const std::bad_alloc&) {
        return ERROR_OUTOFMEMORY;
    }
    if (MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, text, static_cast<int>(length), &out[0], needed) != needed) {
        out.clear();
        return GetLastError();
    }
    return ERROR_SUCCESS;
}

}  // namespace Vantor
