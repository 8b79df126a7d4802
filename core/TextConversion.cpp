/*
 * Converts between UTF-16 and multibyte code pages in two passes: it first asks Windows for the
 * size needed, then converts into a string of exactly that size. Each call first turns the code
 * page identifier into a number, through the test resolver when one is set and through
 * GetCPInfoExW otherwise. It then picks its strictness flags from that number, because Windows
 * rejects some flags for some code pages. Failures come back as Win32 error codes, with the output
 * left empty.
 */
#include "TextConversion.h"

#include <atomic>
#include <climits>
#include <new>

namespace Vantor {
namespace {

UINT SystemCodePage(UINT codePage)
{
    CPINFOEXW info{};
    // When Windows cannot describe the identifier, the identifier itself is used, and the
    // conversion call then reports the error.
    return GetCPInfoExW(codePage, 0, &info) ? info.CodePage : codePage;
}

// Atomic, so a swap and a concurrent load each see either the whole old function pointer or the
// whole new one.
std::atomic<internal::CodePageResolver> g_resolver{nullptr};

UINT Resolved(UINT codePage)
{
    const internal::CodePageResolver resolver = g_resolver.load();
    return resolver ? resolver(codePage) : SystemCodePage(codePage);
}

// How far a code page lets the conversion functions check the text.
enum class Checks {
    UnicodeErrors,  // UTF-8 and GB18030: invalid characters fail, no default character
    None,           // stateful and symbol code pages: no flags and no default character at all
    DefaultChar,    // the others: no best-fit mapping, and a used default character is an error
};

Checks ChecksOf(UINT codePage)
{
    // This runs on the resolved number, so on a UTF-8 machine CP_ACP arrives here as CP_UTF8 and
    // gets the Unicode checks.
    if (codePage == CP_UTF8 || codePage == 54936)
        return Checks::UnicodeErrors;
    if (codePage == CP_SYMBOL || codePage == CP_UTF7 || (codePage >= 50220 && codePage <= 50229) ||
        (codePage >= 57002 && codePage <= 57011))
        return Checks::None;
    return Checks::DefaultChar;
}

}  // namespace

namespace internal {

CodePageResolver SetCodePageResolver(CodePageResolver resolver)
{
    return g_resolver.exchange(resolver);
}

}  // namespace internal

DWORD WideToMultiByte(UINT codePage, const wchar_t* text, size_t length, std::string& out)
{
    out.clear();
    if (text == nullptr)
        return ERROR_INVALID_PARAMETER;
    if (length == 0)
        return ERROR_SUCCESS;
    // The Windows calls take an int length, so longer input is refused here instead of being cut
    // short by the cast below.
    if (length > INT_MAX)
        return ERROR_INVALID_PARAMETER;
    codePage = Resolved(codePage);
    const Checks checks = ChecksOf(codePage);
    const DWORD flags = checks == Checks::UnicodeErrors ? WC_ERR_INVALID_CHARS
                        : checks == Checks::DefaultChar ? WC_NO_BEST_FIT_CHARS
                                                        : 0;
    BOOL usedDefault = FALSE;
    // Only DefaultChar code pages get the used-default pointer, because Windows fails the call
    // when it is passed for UTF-8 or UTF-7.
    BOOL* usedDefaultOut = checks == Checks::DefaultChar ? &usedDefault : nullptr;
    const int needed = WideCharToMultiByte(codePage, flags, text, static_cast<int>(length), nullptr, 0, nullptr,
                                           usedDefaultOut);
    // Because the length is explicit and has no terminator, needed counts only the converted
    // bytes.
    if (needed <= 0)
        return GetLastError();
    // An unmappable character still converts, to the default character; reporting it keeps two
    // different texts from turning into the same bytes.
    if (usedDefault)
        return ERROR_NO_UNICODE_TRANSLATION;
    try {
        out.resize(static_cast<size_t>(needed));
    } catch (const std::bad_alloc&) {
        return ERROR_OUTOFMEMORY;
    }
    // The second pass must produce exactly the measured size; anything else clears the output and
    // returns the error.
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
    codePage = Resolved(codePage);
    // Every code page except the None kind gets MB_ERR_INVALID_CHARS, so invalid bytes fail the
    // call instead of turning into a replacement character.
    const DWORD flags = ChecksOf(codePage) == Checks::None ? 0 : MB_ERR_INVALID_CHARS;
    const int needed = MultiByteToWideChar(codePage, flags, text, static_cast<int>(length), nullptr, 0);
    if (needed <= 0)
        return GetLastError();
    try {
        out.resize(static_cast<size_t>(needed));
    } catch (const std::bad_alloc&) {
        return ERROR_OUTOFMEMORY;
    }
    if (MultiByteToWideChar(codePage, flags, text, static_cast<int>(length), &out[0], needed) != needed) {
        out.clear();
        return GetLastError();
    }
    return ERROR_SUCCESS;
}

}  // namespace Vantor
