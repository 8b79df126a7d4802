/*
 * Routes resource loading either through the bound library's entry table or straight to the
 * matching Win32 call. Each function looks up the binding anew on every call. When bound, a
 * non-zero selector picks the extended entry and receives the selector, zero picks the plain
 * entry, and every entry gets kZero as its last argument. An entry missing from a bound table
 * gives a null or zero result; it does not fall back to Win32.
 */
#include "LocalizedResources.h"

#include "RtMuiImpl.h"

namespace {

constexpr LCID kPlainLocale = 1033;

// What the library's trailing argument always receives.
constexpr DWORD_PTR kZero = 0;

// The binding when calls go through the library; null in plain Win32 mode.
const RtMuiImpl::Entries* BoundEntries()
{
    const RtMuiImpl& binding = RtMuiImpl::Instance();
    // Only a BindError of 0 counts as bound. Any other value sends every function to its Win32
    // call.
    return binding.BindError() == 0 ? &binding.Table() : nullptr;
}

}  // namespace

HMODULE LocalizedLoadLibrary(LPCWSTR fileName)
{
    const auto* entries = BoundEntries();
    if (!entries)
        return LoadLibraryW(fileName);
    return entries->loadLibrary ? entries->loadLibrary(fileName, kZero) : nullptr;
}

HMODULE LocalizedLoadLibraryEx(LPCWSTR fileName, HANDLE file, DWORD flags)
{
    const auto* entries = BoundEntries();
    if (!entries)
        return LoadLibraryExW(fileName, file, flags);
    return entries->loadLibraryEx ? entries->loadLibraryEx(fileName, file, flags, kZero) : nullptr;
}

int LocalizedLoadString(HINSTANCE module, UINT id, LPWSTR buffer, int size, DWORD selector)
{
    const auto* entries = BoundEntries();
    if (!entries)
        return LoadStringW(module, id, buffer, size);
    // Example: selector 0 calls loadString with five arguments, while selector 7 calls
    // loadStringEx, which also receives the 7.
    if (selector != 0)
        return entries->loadStringEx ? entries->loadStringEx(module, id, buffer, size, selector, kZero) : 0;
    return entries->loadString ? entries->loadString(module, id, buffer, size, kZero) : 0;
}

HRSRC LocalizedFindResource(HMODULE module, LPCWSTR name, LPCWSTR type, DWORD selector)
{
    const auto* entries = BoundEntries();
    if (!entries)
        return FindResourceW(module, name, type);
    if (selector != 0)
        return entries->findResourceEx ? entries->findResourceEx(module, name, type, selector, kZero) : nullptr;
    return entries->findResource ? entries->findResource(module, name, type, kZero) : nullptr;
}

HANDLE LocalizedLoadImage(HINSTANCE module, LPCWSTR name, UINT type, int cx, int cy, UINT flags, DWORD selector)
{
    const auto* entries = BoundEntries();
    if (!entries)
        return LoadImageW(module, name, type, cx, cy, flags);
    if (selector != 0)
        return entries->loadImageEx ? entries->loadImageEx(module, name, type, cx, cy, flags, selector, kZero)
                                    : nullptr;
    return entries->loadImage ? entries->loadImage(module, name, type, cx, cy, flags, kZero) : nullptr;
}

HBITMAP LocalizedLoadBitmap(HINSTANCE module, LPCWSTR name, DWORD selector)
{
    const auto* entries = BoundEntries();
    if (!entries)
        return LoadBitmapW(module, name);
    if (selector != 0)
        return entries->loadBitmapEx ? entries->loadBitmapEx(module, name, selector, kZero) : nullptr;
    return entries->loadBitmap ? entries->loadBitmap(module, name, kZero) : nullptr;
}

HICON LocalizedLoadIcon(HINSTANCE module, LPCWSTR name, DWORD selector)
{
    const auto* entries = BoundEntries();
    if (!entries)
        return LoadIconW(module, name);
    if (selector != 0)
        return entries->loadIconEx ? entries->loadIconEx(module, name, selector, kZero) : nullptr;
    return entries->loadIcon ? entries->loadIcon(module, name, kZero) : nullptr;
}

LCID LocalizedGetLocale()
{
    const auto* entries = BoundEntries();
    // In Win32 mode the locale is the fixed kPlainLocale and is not read from the system. A bound
    // table without getLocale returns 0.
    if (!entries)
        return kPlainLocale;
    return entries->getLocale ? entries->getLocale(kZero) : 0;
}

bool LocalizedSetLibraryPath(LPCWSTR path)
{
    // Forwards to RtMuiImpl without checking the binding.
    return RtMuiImpl::SetLibraryPath(path);
}

bool LocalizedIsLibraryBound()
{
    // Uses the same BindError test as BoundEntries, so it agrees with whether the other functions
    // go through the library.
    return RtMuiImpl::Instance().BindError() == 0;
}
