#pragma once

#include <windows.h>
#include <objbase.h>
#include <comdef.h>

#include <map>
#include <string>
#include <vector>

_COM_SMARTPTR_TYPEDEF(IStorage, __uuidof(IStorage));
_COM_SMARTPTR_TYPEDEF(IStream, __uuidof(IStream));
_COM_SMARTPTR_TYPEDEF(IEnumSTATSTG, __uuidof(IEnumSTATSTG));

// The activity database opened read-only and share-exclusive, so no writer changes it while a
// query reads. Streams are reached by a storage path ("user" or "user\day") and a name and
// kept open under a random handle until CloseStream. Reference counted like a COM object,
// though it is none.
class CStgStorageDB {
public:
    // E_POINTER for a null out pointer, E_INVALIDARG for a null or empty path, else the
    // result of opening the file; the object exists only on success.
    static HRESULT Create(const wchar_t* path, CStgStorageDB** db);

    ULONG AddRef();
    ULONG Release();

    // Opens the storages along the path (null: the root), then the stream in the last one.
    // E_INVALIDARG for a null name; else the first failing open's error, with everything it
    // had opened released.
    HRESULT OpenStream(const wchar_t* storagePath, const wchar_t* streamName, DWORD* handle);
    // 0, 6 (ERROR_INVALID_HANDLE) for an unknown handle, or the stream's error.
    // STG_E_DOCFILECORRUPT for a size larger than the whole file: no stream can hold more
    // than its file, and a buffer of that size would be wasted on a corrupt entry.
    HRESULT GetStreamSize(DWORD handle, ULONG* size);
    HRESULT ReadStream(DWORD handle, void* buffer, ULONG count, ULONG* read);
    HRESULT CloseStream(DWORD handle);

    // The names without a dot (storages, by the database's convention), in enumeration order.
    HRESULT EnumRootElements(std::vector<std::wstring>* names);
    HRESULT EnumStorageElements(const wchar_t* storagePath, std::vector<std::wstring>* names);

    // How a new handle is drawn; the default asks the system's cryptographic random source.
    using HandleSource = HRESULT (*)(DWORD* value);
    void SetHandleSourceForTesting(HandleSource source) { m_handleSource = source; }

private:
    struct OpenedStream {
        std::vector<IStoragePtr> storages;  // along the path, outermost first
        IStreamPtr stream;
    };

    CStgStorageDB() = default;
    ~CStgStorageDB();
    CStgStorageDB(const CStgStorageDB&) = delete;
    CStgStorageDB& operator=(const CStgStorageDB&) = delete;

    HRESULT Init(const wchar_t* path);
    HRESULT ReadFileSize(const wchar_t* path);
    HRESULT OpenStoragePath(const wchar_t* storagePath, std::vector<IStoragePtr>& opened);
    HRESULT NewHandle(DWORD* handle);
    static HRESULT EnumNames(IStorage* storage, std::vector<std::wstring>* names);

    ULONG m_references = 1;
    IStoragePtr m_root;
    ULONGLONG m_fileSize = 0;  // taken once the file is ours: nobody changes it while we hold it
    DWORD m_mode = STGM_READ | STGM_SHARE_EXCLUSIVE;
    std::map<DWORD, OpenedStream> m_streams;
    HandleSource m_handleSource = nullptr;
};
