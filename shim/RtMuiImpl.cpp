/*
 * Owns the process-wide binding to the resource library. Instance builds one object in static
 * storage on its first call. The constructor loads the library from the configured path, or else
 * from the common Program Files folder, and resolves its 14 exports into the entry table.
 * SetLibraryPath only fills a static buffer that the constructor reads, so it counts only if
 * called before the first Instance. Load and Module belong to the wrapper base.
 */
#include "RtMuiImpl.h"

#include <shlobj.h>

#include <mutex>
#include <new>
#include <string>

#include "ExitTeardownList.h"
#include "UniqueHandle.h"

namespace {

constexpr wchar_t kLibraryName[] = L"BvRtMui.dll";
constexpr wchar_t kLibraryFolder[] = L"\\Brevant\\Platform\\";

wchar_t g_libraryPath[MAX_PATH] = {};

std::once_flag g_once;
// Raw aligned storage with placement new means no static destructor runs for the instance; it ends
// only through Destroy.
alignas(RtMuiImpl) unsigned char g_storage[sizeof(RtMuiImpl)];
RtMuiImpl* g_instance = nullptr;

// The library's export of each entry, in the order of RtMuiImpl::Entries.
constexpr const char* kExportNames[] = {
    "RtMuiGetLocale",   "RtMuiLoadLibrary",   "RtMuiLoadLibraryEx", "RtMuiLoadLibraryImpl", "RtMuiLoadString",
    "RtMuiLoadStringEx", "RtMuiFindResource", "RtMuiFindResourceEx", "RtMuiLoadImage",     "RtMuiLoadImageEx",
    "RtMuiLoadBitmap",  "RtMuiLoadBitmapEx",  "RtMuiLoadIcon",      "RtMuiLoadIconEx",
};

template <typename Function>
bool BindEntry(HMODULE module, const char* name, Function& entry) noexcept
{
    // The cast through void* turns the FARPROC into the typed pointer. A missing export leaves the
    // entry null and leaves GetProcAddress's error in GetLastError.
    entry = reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, name)));
    return entry != nullptr;
}

}  // namespace

RtMuiImpl& RtMuiImpl::Instance() noexcept
{
    // The teardown entry is a function static, and it is pushed inside call_once, so it is
    // registered exactly once and together with the instance.
    static ExitTeardownList::Entry teardown{&RtMuiImpl::Destroy, nullptr};
    std::call_once(g_once, [] {
        g_instance = new (g_storage) RtMuiImpl();
        ExitTeardownList::Push(teardown);
    });
    return *g_instance;
}

void RtMuiImpl::Destroy() noexcept
{
    if (g_instance) {
        // The destructor is run in place; the static storage itself is never freed.
        g_instance->~RtMuiImpl();
        g_instance = nullptr;
    }
}

bool RtMuiImpl::SetLibraryPath(const wchar_t* path) noexcept
{
    if (!path)
        return false;
    const size_t length = wcsnlen(path, MAX_PATH);
    // For a 300-character path, wcsnlen stops at 260 and kept is 259, so the false answer reports
    // the cut.
    const size_t kept = length < MAX_PATH ? length : MAX_PATH - 1;
    wmemcpy(g_libraryPath, path, kept);
    g_libraryPath[kept] = L'\0';
    return kept == length;
}

RtMuiImpl::RtMuiImpl() noexcept
{
    // A non-empty configured path is the only location tried; it gets no fallback to the common
    // folder.
    m_bindError = g_libraryPath[0] != L'\0' ? Bind(g_libraryPath) : BindFromCommonFolder();
}

DWORD RtMuiImpl::BindFromCommonFolder() noexcept
{
    // The known folder rather than the CommonProgramFiles variable: a process's environment
    // must not choose which library is loaded into it.
    Vantor::UniqueCoTaskMemString folder;
    const HRESULT hr = SHGetKnownFolderPath(FOLDERID_ProgramFilesCommon, 0, nullptr, folder.put());
    if (FAILED(hr) || !folder)
        return HRESULT_FACILITY(hr) == FACILITY_WIN32 ? HRESULT_CODE(hr) : ERROR_PATH_NOT_FOUND;
    try {
        const std::wstring path = std::wstring(folder.get()) + kLibraryFolder + kLibraryName;
        if (Bind(path.c_str()) == 0)
            return 0;
    } catch (const std::bad_alloc&) {
        return ERROR_OUTOFMEMORY;
    }
    // The bare name goes through the same full-path loader, which refuses it.
    return Bind(kLibraryName);
}

DWORD RtMuiImpl::Bind(const wchar_t* path) noexcept
{
    const DWORD error = Load(path);
    if (error != 0)
        return error;
    const HMODULE module = Module();
    // Binding stops at the first missing export, so entries after it stay null. The error returned
    // is then nonzero, which marks the whole table unusable.
    const bool bound = BindEntry(module, kExportNames[0], m_entries.getLocale) &&
                       BindEntry(module, kExportNames[1], m_entries.loadLibrary) &&
                       BindEntry(module, kExportNames[2], m_entries.loadLibraryEx) &&
                       BindEntry(module, kExportNames[3], m_entries.loadLibraryImpl) &&
                       BindEntry(module, kExportNames[4], m_entries.loadString) &&
                       BindEntry(module, kExportNames[5], m_entries.loadStringEx) &&
                       BindEntry(module, kExportNames[6], m_entries.findResource) &&
                       BindEntry(module, kExportNames[7], m_entries.findResourceEx) &&
                       BindEntry(module, kExportNames[8], m_entries.loadImage) &&
                       BindEntry(module, kExportNames[9], m_entries.loadImageEx) &&
                       BindEntry(module, kExportNames[10], m_entries.loadBitmap) &&
                       BindEntry(module, kExportNames[11], m_entries.loadBitmapEx) &&
                       BindEntry(module, kExportNames[12], m_entries.loadIcon) &&
                       BindEntry(module, kExportNames[13], m_entries.loadIconEx);
    if (bound)
        return 0;
    const DWORD lookupError = GetLastError();
    // If GetLastError reports 0, ERROR_PROC_NOT_FOUND keeps the result nonzero so that a failed
    // bind is never read as success.
    return lookupError != 0 ? lookupError : ERROR_PROC_NOT_FOUND;
}
