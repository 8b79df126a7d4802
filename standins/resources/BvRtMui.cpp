// BvRtMui.dll: the suite's resource library. Every export forwards to its Win32 counterpart
// and returns what that returns; every call is journaled (component "BvRtMui") with its
// selector and its trailing argument, so tests see which entry a caller used and how.
#include <windows.h>

#include <string>

#include "common/Journal.h"
#include "common/Knobs.h"

using Standins::JsonRecord;

namespace {

// Component name under which every export journals and whose knobs RtMuiGetLocale reads.
constexpr wchar_t kComponent[] = L"BvRtMui";
// Locale that RtMuiGetLocale answers when the "Locale" knob is not set; 1033 is the LCID for
// English (United States).
constexpr LCID kDefaultLocale = 1033;

// A resource name or type: text, or "#<number>" for an integer resource.
std::wstring ResourceName(LPCWSTR name)
{
    // IS_INTRESOURCE is true when the pointer value fits in 16 bits. Such a value must not be read
    // as text, so it is journaled as a number: MAKEINTRESOURCE(101) gives "#101", and a null name
    // gives "#0".
    if (IS_INTRESOURCE(name))
        return L"#" + std::to_wstring(reinterpret_cast<ULONG_PTR>(name));
    return name;
}

std::wstring Text(LPCWSTR text)
{
    // A null pointer journals as empty text, because building a std::wstring from null is
    // undefined.
    return text ? std::wstring(text) : std::wstring();
}

// Every entry gets the caller's trailing argument as "zero", whatever value the caller passed, so
// a test can check it.
void Record(const wchar_t* op, JsonRecord fields, DWORD_PTR zero)
{
    fields.Number("zero", static_cast<long long>(zero));
    Standins::JournalAppend(kComponent, op, fields);
}

JsonRecord Selected(JsonRecord fields, DWORD selector)
{
    // The selector is only journaled. None of the Ex exports passes it on to Win32.
    return fields.Number("selector", selector);
}

int LoadStringCall(const wchar_t* op, JsonRecord fields, HINSTANCE module, UINT id, LPWSTR buffer, int size,
                   DWORD_PTR zero)
{
    // The count is journaled as "result", and it is 0 when the string is missing. Ids, sizes and
    // counts are journaled after the call, so the entry shows the outcome.
    const int copied = LoadStringW(module, id, buffer, size);
    Record(op, fields.Number("id", id).Number("size", size).Number("result", copied), zero);
    return copied;
}

}  // namespace

extern "C" {

LCID RtMuiGetLocale(DWORD_PTR zero)
{
    // The knob is read again on every call, so a change takes effect on the next call. The number
    // is cast to LCID without a range check.
    const LCID locale = static_cast<LCID>(Standins::Knobs(kComponent).NumberOr(L"Locale", kDefaultLocale));
    Record(L"RtMuiGetLocale", JsonRecord().Number("result", locale), zero);
    return locale;
}

HMODULE RtMuiLoadLibrary(LPCWSTR name, DWORD_PTR zero)
{
    // Only success is journaled, not the handle itself.
    HMODULE module = LoadLibraryW(name);
    Record(L"RtMuiLoadLibrary", JsonRecord().Text("name", Text(name)).Bool("loaded", module != nullptr), zero);
    return module;
}

HMODULE RtMuiLoadLibraryEx(LPCWSTR name, HANDLE file, DWORD flags, DWORD_PTR zero)
{
    // The file handle is passed on but not journaled.
    HMODULE module = LoadLibraryExW(name, file, flags);
    Record(L"RtMuiLoadLibraryEx",
           JsonRecord().Text("name", Text(name)).Number("flags", flags).Bool("loaded", module != nullptr), zero);
    return module;
}

// Bound by callers but never called by them.
HMODULE RtMuiLoadLibraryImpl(LPCWSTR name, DWORD_PTR zero)
{
    // Journaled before loading and without a "loaded" flag, unlike RtMuiLoadLibrary.
    Record(L"RtMuiLoadLibraryImpl", JsonRecord().Text("name", Text(name)), zero);
    return LoadLibraryW(name);
}

int RtMuiLoadString(HINSTANCE module, UINT id, LPWSTR buffer, int size, DWORD_PTR zero)
{
    return LoadStringCall(L"RtMuiLoadString", JsonRecord(), module, id, buffer, size, zero);
}

int RtMuiLoadStringEx(HINSTANCE module, UINT id, LPWSTR buffer, int size, DWORD selector, DWORD_PTR zero)
{
    return LoadStringCall(L"RtMuiLoadStringEx", Selected(JsonRecord(), selector), module, id, buffer, size, zero);
}

HRSRC RtMuiFindResource(HMODULE module, LPCWSTR name, LPCWSTR type, DWORD_PTR zero)
{
    // Journaled before the lookup, so the entry carries no result and a failed lookup looks the
    // same as a successful one.
    Record(L"RtMuiFindResource", JsonRecord().Text("name", ResourceName(name)).Text("type", ResourceName(type)), zero);
    return FindResourceW(module, name, type);
}

HRSRC RtMuiFindResourceEx(HMODULE module, LPCWSTR name, LPCWSTR type, DWORD selector, DWORD_PTR zero)
{
    Record(L"RtMuiFindResourceEx",
           Selected(JsonRecord().Text("name", ResourceName(name)).Text("type", ResourceName(type)), selector), zero);
    // Forwards to FindResourceW with the same three arguments as RtMuiFindResource. Only the
    // journal entry differs.
    return FindResourceW(module, name, type);
}

HANDLE RtMuiLoadImage(HINSTANCE module, LPCWSTR name, UINT type, int cx, int cy, UINT flags, DWORD_PTR zero)
{
    // The sizes and load flags are passed on but not journaled.
    Record(L"RtMuiLoadImage", JsonRecord().Text("name", ResourceName(name)).Number("type", type), zero);
    return LoadImageW(module, name, type, cx, cy, flags);
}

HANDLE RtMuiLoadImageEx(HINSTANCE module, LPCWSTR name, UINT type, int cx, int cy, UINT flags, DWORD selector,
                        DWORD_PTR zero)
{
    Record(L"RtMuiLoadImageEx", Selected(JsonRecord().Text("name", ResourceName(name)).Number("type", type), selector),
           zero);
    return LoadImageW(module, name, type, cx, cy, flags);
}

HBITMAP RtMuiLoadBitmap(HINSTANCE module, LPCWSTR name, DWORD_PTR zero)
{
    Record(L"RtMuiLoadBitmap", JsonRecord().Text("name", ResourceName(name)), zero);
    return LoadBitmapW(module, name);
}

HBITMAP RtMuiLoadBitmapEx(HINSTANCE module, LPCWSTR name, DWORD selector, DWORD_PTR zero)
{
    Record(L"RtMuiLoadBitmapEx", Selected(JsonRecord().Text("name", ResourceName(name)), selector), zero);
    return LoadBitmapW(module, name);
}

HICON RtMuiLoadIcon(HINSTANCE module, LPCWSTR name, DWORD_PTR zero)
{
    Record(L"RtMuiLoadIcon", JsonRecord().Text("name", ResourceName(name)), zero);
    return LoadIconW(module, name);
}

HICON RtMuiLoadIconEx(HINSTANCE module, LPCWSTR name, DWORD selector, DWORD_PTR zero)
{
    Record(L"RtMuiLoadIconEx", Selected(JsonRecord().Text("name", ResourceName(name)), selector), zero);
    return LoadIconW(module, name);
}

void DllAddRef(void)
{
    // Only journals: no count is kept. The entry has no fields, not even "zero".
    Standins::JournalAppend(kComponent, L"DllAddRef");
}

void DllRelease(void)
{
    Standins::JournalAppend(kComponent, L"DllRelease");
}

}  // extern "C"
