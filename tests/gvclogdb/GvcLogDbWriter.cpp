/*
 * Writes an Element tree to disk as a structured-storage compound file. Storages become IStorage
 * objects and streams become IStream objects, written depth-first. Names are checked at each level
 * for length, forbidden characters and case-insensitive duplicates before anything is created
 * under them. A failure anywhere stops the walk, and the partly written file is deleted; on
 * success the root is committed.
 */
#include "GvcLogDb.h"

#include <objbase.h>
#include <comdef.h>

#include <set>

namespace GvcLogDb {
namespace {

_COM_SMARTPTR_TYPEDEF(IStorage, __uuidof(IStorage));
_COM_SMARTPTR_TYPEDEF(IStream, __uuidof(IStream));

// STGM_CREATE replaces an existing file or element. Exclusive sharing is required for
// compound-file storages and streams opened read-write.
constexpr DWORD kCreateMode = STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE;
// A compound-file directory entry holds 32 UTF-16 characters including the terminator.
constexpr size_t kMaxNameCharacters = 31;

std::string Narrow(const std::wstring& text)
{
    return std::string(text.begin(), text.end());
}

// Rejects empty names, names longer than 31 characters, and names containing \, /, : or !.
bool ValidName(const std::wstring& name, std::string* error)
{
    if (name.empty() || name.size() > kMaxNameCharacters || name.find_first_of(L"\\/:!") != std::wstring::npos) {
        if (error)
            *error = "element name not allowed in a compound file: \"" + Narrow(name) + "\"";
        return false;
    }
    return true;
}

HRESULT WriteChildren(IStorage* parent, const std::vector<Element>& children, std::string* error)
{
    std::set<std::wstring> seen;
    for (const Element& child : children) {
        if (!ValidName(child.name, error))
            return E_INVALIDARG;
        // Duplicates are checked per level only, so the same name may appear in different
        // storages.
        if (!seen.insert(FoldedName(child.name)).second) {
            if (error)
                *error = "two elements named \"" + Narrow(child.name) + "\" (names ignore case)";
            return E_INVALIDARG;
        }
        if (child.storage) {
            IStorage* raw = nullptr;
            HRESULT hr = parent->CreateStorage(child.name.c_str(), kCreateMode, 0, 0, &raw);
            if (FAILED(hr))
                return hr;
            // The smart pointer takes ownership without an extra AddRef and releases the storage
            // when this iteration ends.
            IStoragePtr storage(raw, false);
            hr = WriteChildren(storage, child.children, error);
            if (FAILED(hr))
                return hr;
            continue;
        }
        IStream* raw = nullptr;
        HRESULT hr = parent->CreateStream(child.name.c_str(), kCreateMode, 0, 0, &raw);
        if (FAILED(hr))
            return hr;
        IStreamPtr stream(raw, false);
        ULONG written = 0;
        // An empty stream is created but never written to.
        if (!child.bytes.empty()) {
            hr = stream->Write(child.bytes.data(), static_cast<ULONG>(child.bytes.size()), &written);
            if (FAILED(hr))
                return hr;
        }
    }
    return S_OK;
}

}  // namespace

// Upper-cases in place with the system's case mapping. Every duplicate and replacement check
// compares names in this form.
std::wstring FoldedName(const std::wstring& name)
{
    std::wstring folded = name;
    CharUpperBuffW(folded.data(), static_cast<DWORD>(folded.size()));
    return folded;
}

Element Element::Storage(std::wstring name, std::vector<Element> children)
{
    Element element;
    element.name = std::move(name);
    element.storage = true;
    element.children = std::move(children);
    return element;
}

Element Element::Stream(std::wstring name, std::string bytes)
{
    Element element;
    element.name = std::move(name);
    element.bytes = std::move(bytes);
    return element;
}

HRESULT Write(const Element& root, const std::wstring& path, std::string* error)
{
    IStorage* raw = nullptr;
    // STGFMT_DOCFILE asks for a compound file rather than any other storage format.
    HRESULT hr = StgCreateStorageEx(path.c_str(), kCreateMode, STGFMT_DOCFILE, 0, nullptr, nullptr, IID_IStorage,
                                    reinterpret_cast<void**>(&raw));
    if (FAILED(hr)) {
        if (error)
            *error = "cannot create the file";
        return hr;
    }
    IStoragePtr file(raw, false);
    hr = WriteChildren(file, root.children, error);
    if (FAILED(hr)) {
        // The file is released first, because the exclusive share mode would make DeleteFileW fail
        // while the storage is still open.
        file = nullptr;
        DeleteFileW(path.c_str());  // no half-written database is left for a reader
        return hr;
    }
    // The root's HRESULT from Commit becomes the result; the smart pointer releases the file
    // afterwards.
    return file->Commit(STGC_DEFAULT);
}

}  // namespace GvcLogDb
