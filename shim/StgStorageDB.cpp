/*
 * Opens a compound file with StgOpenStorage, records its size, and serves its streams by handle.
 * OpenStream walks a backslash-separated storage path from the root through OpenStoragePath, opens
 * the stream in the last storage, and files the storages and the stream in m_streams under a
 * handle from NewHandle. GetStreamSize, ReadStream and CloseStream look that handle up. The two
 * enumerators use the same path walk and list element names that contain no dot. Each stream is
 * released before its storages, and all of them go before the root.
 */
#include "StgStorageDB.h"

#include <bcrypt.h>

#include <new>

#include "Logging.h"

namespace {

constexpr wchar_t kLogFile[] = L"StgStorageDB";

// Fills all four bytes of the DWORD from the system-preferred RNG; an NTSTATUS failure is returned
// as an HRESULT.
HRESULT SystemRandom(DWORD* value)
{
    const NTSTATUS status = BCryptGenRandom(nullptr, reinterpret_cast<PUCHAR>(value), sizeof(*value),
                                            BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    return BCRYPT_SUCCESS(status) ? S_OK : HRESULT_FROM_NT(status);
}

// One owner per STATSTG name that the enumerator hands out.
struct StatName {
    STATSTG stat = {};
    ~StatName() { CoTaskMemFree(stat.pwcsName); }
};

}  // namespace

HRESULT CStgStorageDB::Create(const wchar_t* path, CStgStorageDB** db)
{
    if (!db)
        return E_POINTER;
    *db = nullptr;
    if (!path || !*path)
        return E_INVALIDARG;
    // The new object starts with one reference because m_references is 1. If Init fails, Release
    // drops that reference and deletes the object, so the caller never receives a half-opened one.
    CStgStorageDB* created = new (std::nothrow) CStgStorageDB;
    if (!created)
        return E_OUTOFMEMORY;
    const HRESULT hr = created->Init(path);
    if (FAILED(hr)) {
        created->Release();
        return hr;
    }
    *db = created;
    return hr;
}

CStgStorageDB::~CStgStorageDB()
{
    // The streams' objects go before the root, innermost first.
    for (auto& [handle, opened] : m_streams) {
        opened.stream = nullptr;
        while (!opened.storages.empty())
            opened.storages.pop_back();
    }
    m_streams.clear();
    m_root = nullptr;
}

ULONG CStgStorageDB::AddRef()
{
    return ++m_references;
}

ULONG CStgStorageDB::Release()
{
    // The count is taken into a local before the delete, so no member is read after the object is
    // gone.
    const ULONG remaining = --m_references;
    if (remaining == 0)
        delete this;
    return remaining;
}

HRESULT CStgStorageDB::Init(const wchar_t* path)
{
    IStorage* root = nullptr;
    HRESULT hr = StgOpenStorage(path, nullptr, m_mode, nullptr, 0, &root);
    if (SUCCEEDED(hr)) {
        m_root.Attach(root);
        // The size is read only after the open has succeeded. If it fails, Init fails, and
        // Create's Release frees the opened root along with the object.
        hr = ReadFileSize(path);
    }
    if (FAILED(hr))
        VLOG(4, kLogFile, L"CStgStorageDB::Init", L"Open/Create GVC Logging DataBase file %ls failed, err= 0x%08lx\r\n",
             path, static_cast<unsigned long>(hr));
    return hr;
}

HRESULT CStgStorageDB::ReadFileSize(const wchar_t* path)
{
    WIN32_FILE_ATTRIBUTE_DATA attributes = {};
    if (!GetFileAttributesExW(path, GetFileExInfoStandard, &attributes))
        return HRESULT_FROM_WIN32(GetLastError());
    // For example, a high part of 1 and a low part of 0x10 give 0x100000010.
    m_fileSize = (static_cast<ULONGLONG>(attributes.nFileSizeHigh) << 32) | attributes.nFileSizeLow;
    return S_OK;
}

HRESULT CStgStorageDB::OpenStoragePath(const wchar_t* storagePath, std::vector<IStoragePtr>& opened)
{
    IStorage* parent = m_root;
    // For "user\day", "user" is opened under the root and then "day" under it. A null or empty
    // path opens nothing and leaves `opened` empty, so callers use the root. A trailing backslash
    // ends the walk at the empty remainder.
    for (const wchar_t* element = storagePath; element && *element;) {
        const wchar_t* end = wcschr(element, L'\\');
        const std::wstring name = end ? std::wstring(element, end) : std::wstring(element);
        element = end ? end + 1 : nullptr;
        IStorage* child = nullptr;
        const HRESULT hr = parent->OpenStorage(name.c_str(), nullptr, m_mode, nullptr, 0, &child);
        if (FAILED(hr))
            return hr;  // the caller's vector releases what was opened
        // The vector takes over the reference that OpenStorage returned without an extra AddRef,
        // and the next element is opened inside this child.
        opened.emplace_back(child, false);
        parent = child;
    }
    return S_OK;
}

HRESULT CStgStorageDB::NewHandle(DWORD* handle)
{
    // When m_handleSource is set it replaces the random source, and any failure it reports is
    // returned unchanged.
    const HandleSource source = m_handleSource ? m_handleSource : SystemRandom;
    // A handle that is already in use would hand the caller another stream: draw again.
    do {
        const HRESULT hr = source(handle);
        if (FAILED(hr))
            return hr;
    } while (m_streams.count(*handle) != 0);
    return S_OK;
}

HRESULT CStgStorageDB::OpenStream(const wchar_t* storagePath, const wchar_t* streamName, DWORD* handle)
{
    if (!streamName || !handle)
        return E_INVALIDARG;
    try {
        OpenedStream opened;
        HRESULT hr = OpenStoragePath(storagePath, opened.storages);
        if (FAILED(hr))
            return hr;
        // An empty storage list means the path was null or empty, so the stream is opened directly
        // in the root.
        IStorage* parent = opened.storages.empty() ? static_cast<IStorage*>(m_root) : opened.storages.back().GetInterfacePtr();
        IStream* stream = nullptr;
        hr = parent->OpenStream(streamName, nullptr, m_mode, 0, &stream);
        if (FAILED(hr))
            return hr;
        opened.stream.Attach(stream);
        DWORD drawn = 0;
        // The handle is drawn only after both opens succeed, so a failed open never uses one up.
        // NewHandle returns only a key absent from m_streams, so this emplace always inserts.
        hr = NewHandle(&drawn);
        if (FAILED(hr))
            return hr;
        m_streams.emplace(drawn, std::move(opened));
        *handle = drawn;
        return S_OK;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

HRESULT CStgStorageDB::GetStreamSize(DWORD handle, ULONG* size)
{
    const auto found = m_streams.find(handle);
    if (found == m_streams.end())
        return ERROR_INVALID_HANDLE;
    STATSTG stat = {};
    const HRESULT hr = found->second.stream->Stat(&stat, STATFLAG_NONAME);
    if (FAILED(hr))
        return hr;
    if (stat.cbSize.QuadPart > m_fileSize)
        return STG_E_DOCFILECORRUPT;
    *size = stat.cbSize.LowPart;
    return S_OK;
}

HRESULT CStgStorageDB::ReadStream(DWORD handle, void* buffer, ULONG count, ULONG* read)
{
    const auto found = m_streams.find(handle);
    if (found == m_streams.end())
        return ERROR_INVALID_HANDLE;
    return found->second.stream->Read(buffer, count, read);
}

HRESULT CStgStorageDB::CloseStream(DWORD handle)
{
    const auto found = m_streams.find(handle);
    if (found == m_streams.end())
        return ERROR_INVALID_HANDLE;
    OpenedStream& opened = found->second;
    opened.stream = nullptr;
    // The stream is released first, then the storages from the innermost outward, because the
    // vector runs outermost first. Only then is the entry erased.
    while (!opened.storages.empty())
        opened.storages.pop_back();
    m_streams.erase(found);
    return S_OK;
}

HRESULT CStgStorageDB::EnumNames(IStorage* storage, std::vector<std::wstring>* names)
{
    IEnumSTATSTG* rawEnumerator = nullptr;
    HRESULT hr = storage->EnumElements(0, nullptr, 0, &rawEnumerator);
    if (FAILED(hr))
        return hr;
    IEnumSTATSTGPtr enumerator(rawEnumerator, false);
    for (;;) {
        StatName element;
        ULONG fetched = 0;
        // Reads one element per call. S_FALSE or zero fetched marks the end, which returns S_OK
        // with the names gathered so far; StatName frees each name on every exit.
        hr = enumerator->Next(1, &element.stat, &fetched);
        if (FAILED(hr))
            return hr;
        if (hr != S_OK || fetched == 0)
            return S_OK;
        // A name containing a dot, such as "a.b", is skipped.
        if (element.stat.pwcsName && !wcschr(element.stat.pwcsName, L'.'))
            names->emplace_back(element.stat.pwcsName);
    }
}

HRESULT CStgStorageDB::EnumRootElements(std::vector<std::wstring>* names)
{
    if (!names)
        return E_INVALIDARG;
    try {
        return EnumNames(m_root, names);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}

HRESULT CStgStorageDB::EnumStorageElements(const wchar_t* storagePath, std::vector<std::wstring>* names)
{
    if (!names)
        return E_INVALIDARG;
    try {
        std::vector<IStoragePtr> opened;
        const HRESULT hr = OpenStoragePath(storagePath, opened);
        if (FAILED(hr))
            return hr;
        return EnumNames(opened.empty() ? static_cast<IStorage*>(m_root) : opened.back().GetInterfacePtr(), names);
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    }
}
