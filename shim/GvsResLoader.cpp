/*
 * Loads localized strings from the product's resource libraries. Init reads the install folder
 * from the registry and loads the main library, which it requires, and a custom one, which it does
 * not. LoadString asks the custom library first and falls back to the main one, retrying with a
 * larger buffer while the text fills it. Init must succeed before any string is asked for, and the
 * destructor frees whichever libraries were loaded.
 */
#include "GvsResLoader.h"

#include <memory>
#include <new>
#include <vector>

#include "CRegKey.h"
#include "LocalizedResources.h"
#include "Logging.h"

namespace {

constexpr wchar_t kLogFile[] = L"CGvsResLoader";
constexpr wchar_t kProductKey[] = L"SOFTWARE\\Brevant\\GVS";
constexpr wchar_t kInstallDir[] = L"Install Dir";
constexpr wchar_t kMainFile[] = L"GvsRes2.dll";
constexpr wchar_t kCustomFile[] = L"gvsuc.dll";

// Buffers for one text grow by this many characters up to kMaxBuffer.
constexpr int kBufferStep = 1024;
// At most ten attempts: 1024, 2048 and so on, up to 10240 characters.
constexpr int kMaxBuffer = 10240;

// Every resource string is read through the resource library with its default selector.
constexpr DWORD kSelector = 0;

}  // namespace

CGvsResLoader::~CGvsResLoader()
{
    // Each handle is cleared after FreeLibrary so that it is freed only once.
    for (HMODULE* module : {&m_main, &m_custom}) {
        if (*module) {
            FreeLibrary(*module);
            *module = nullptr;
        }
    }
}

bool CGvsResLoader::_GetGvsPath(std::wstring& path, bool addBackslash)
{
    constexpr wchar_t kFunction[] = L"CGvsResLoader::_GetGvsPath";
    Vantor::CRegKey key;
    LONG error = key.Open(HKEY_LOCAL_MACHINE, kProductKey, KEY_READ);
    if (error != ERROR_SUCCESS) {
        VLOG(4, kLogFile, kFunction, L"CGvsResLoader::_GetGvsPath CRegKey::Open failed:%u", static_cast<unsigned>(error));
        return false;
    }
    ULONG characters = 0;
    // Asked with no buffer, the query only reports the value's length, which sizes the buffer
    // below.
    error = key.QueryStringValue(kInstallDir, nullptr, &characters);
    if (error != ERROR_SUCCESS) {
        VLOG(4, kLogFile, kFunction, L"CGvsResLoader::_GetGvsPath CRegKey::QueryStringValue failed:%u",
             static_cast<unsigned>(error));
        return false;
    }
    std::unique_ptr<wchar_t[]> text(new (std::nothrow) wchar_t[characters + 1]);
    if (!text) {
        VLOG(4, kLogFile, kFunction, L"CGvsResLoader::_GetGvsPath not enough memory for pszGvsDllPath:%u",
             static_cast<unsigned>(ERROR_OUTOFMEMORY));
        return false;
    }
    // The buffer has one character more than reported, which leaves room for a terminator; a value
    // of 10 characters gets a buffer of 11.
    characters += 1;
    error = key.QueryStringValue(kInstallDir, text.get(), &characters);
    if (error != ERROR_SUCCESS) {
        VLOG(4, kLogFile, kFunction, L"CGvsResLoader::_GetGvsPath CRegKey::QueryStringValue for Install Dir failed:%u",
             static_cast<unsigned>(error));
        return false;
    }
    path.assign(text.get());
    if (addBackslash)
        path += L'\\';  // whether or not the folder already ends in one
    return true;
}

bool CGvsResLoader::Init()
{
    constexpr wchar_t kFunction[] = L"CGvsResLoader::Init";
    // A second Init while a library is held is refused, so a loaded module is never overwritten.
    if (m_main) {
        VLOG(4, kLogFile, kFunction, L"CGvsResLoader::Init resource file already loaded");
        return false;
    }
    if (m_custom) {
        VLOG(4, kLogFile, kFunction, L"CGvsResLoader::Init custom resource file already loaded");
        return false;
    }
    std::wstring folder;
    if (!_GetGvsPath(folder, true))
        return false;
    const std::wstring mainPath = folder + kMainFile;
    m_main = LocalizedLoadLibrary(mainPath.c_str());
    if (!m_main) {
        VLOG(4, kLogFile, kFunction, L"CGvsResLoader::Init failed to load the resource file %ls", mainPath.c_str());
        return false;
    }
    const std::wstring customPath = folder + kCustomFile;
    m_custom = LocalizedLoadLibrary(customPath.c_str());
    if (!m_custom)  // most installations have none
        VLOG(4, kLogFile, kFunction, L"CGvsResLoader::Init no custom resource file %ls", customPath.c_str());
    return true;
}

int CGvsResLoader::_LoadString(UINT id, wchar_t* buffer, int size)
{
    constexpr wchar_t kFunction[] = L"CGvsResLoader::_LoadString";
    // Without the main library no string is read, even when a custom one is loaded.
    if (!buffer || size <= 0 || !m_main) {
        VLOG(4, kLogFile, kFunction, L"CGvsResLoader::_LoadString invalid arg");
        return 0;
    }
    // A string that is missing or empty in the custom library falls back to the main one.
    if (m_custom) {
        const int copied = LocalizedLoadString(m_custom, id, buffer, size, kSelector);
        if (copied > 0) {
            VLOG(1, kLogFile, kFunction, L"CGvsResLoader::_LoadString successfully loaded %u from custom dll", id);
            return copied;
        }
    }
    const int copied = LocalizedLoadString(m_main, id, buffer, size, kSelector);
    // A result of 0 means the string could not be loaded; it is logged here and returned as is.
    if (copied == 0)
        VLOG(4, kLogFile, kFunction, L"CGvsResLoader::_LoadString LoadString failed for %u GetLastError:%u", id,
             static_cast<unsigned>(GetLastError()));
    VLOG(1, kLogFile, kFunction, L"CGvsResLoader::_LoadString LoadString for %u from gvsres dll returned %d", id,
         copied);
    return copied;
}

bool CGvsResLoader::LoadString(UINT id, std::wstring& text)
{
    constexpr wchar_t kFunction[] = L"CGvsResLoader::LoadString";
    if (!m_main) {
        VLOG(4, kLogFile, kFunction, L"CGvsResLoader::LoadString invalid module, was init called?");
        return false;
    }
    // Example: a 1500-character string returns 1023 in the first buffer of 1024, which counts as
    // full. The next try uses 2048 and gets all 1500.
    for (int size = kBufferStep;; size += kBufferStep) {
        std::vector<wchar_t> buffer;
        try {
            // A failed allocation ends the loop with false instead of throwing out of this method.
            buffer.assign(static_cast<size_t>(size), L'\0');
        } catch (const std::bad_alloc&) {
            return false;
        }
        const int copied = _LoadString(id, buffer.data(), size);
        if (copied == 0) {
            VLOG(4, kLogFile, kFunction, L"CGvsResLoader::LoadString _LoadString failed for %u", id);
            return false;
        }
        // A result one short of the buffer means the buffer was filled and the text may be cut.
        // Only a shorter result is accepted as whole.
        if (copied != size - 1) {
            text.assign(buffer.data());  // up to the first terminator
            return true;
        }
        if (size >= kMaxBuffer) {  // the text may have been cut, and no larger buffer is offered
            VLOG(4, kLogFile, kFunction, L"CGvsResLoader::LoadString Exceeded max allowable alloc block");
            return false;
        }
    }
}
