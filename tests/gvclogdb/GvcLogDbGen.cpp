// gvclogdb-gen: writes activity databases from a JSON description (see GvcLogDbJson.cpp) and
// holds one, or its mutex, for a while, as another component of the suite would.
//
//   gvclogdb-gen write <desc.json> [path]          (path: the common data folder's Brevant\GVS\gvclogdb.dat)
//   gvclogdb-gen hold-file <path> <ms> [event]     open the file read-write and share-exclusive
//   gvclogdb-gen hold-mutex <path> <ms> [event]    own the file's database mutex
//
// A hold signals the named event, when one is given, once it holds.
#include <windows.h>
#include <objbase.h>
#include <shlobj.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "GvcLogDb.h"
#include "GvcLogMutex.h"

namespace {

int Usage()
{
    fwprintf(stderr, L"usage: gvclogdb-gen write <desc.json> [path]\n"
                     L"       gvclogdb-gen hold-file <path> <ms> [event]\n"
                     L"       gvclogdb-gen hold-mutex <path> <ms> [event]\n");
    return 2;
}

std::wstring StandardPath()
{
    wchar_t folder[MAX_PATH] = {};
    if (FAILED(SHGetFolderPathW(nullptr, CSIDL_COMMON_APPDATA, nullptr, SHGFP_TYPE_CURRENT, folder)))
        return L"";
    const std::wstring gvs = std::wstring(folder) + L"\\Brevant\\GVS";
    SHCreateDirectoryExW(nullptr, gvs.c_str(), nullptr);
    return gvs + L"\\gvclogdb.dat";
}

void SignalReady(int argc, wchar_t** argv)
{
    if (argc < 5)
        return;
    if (HANDLE event = OpenEventW(EVENT_MODIFY_STATE, FALSE, argv[4])) {
        SetEvent(event);
        CloseHandle(event);
    }
}

int WriteCommand(int argc, wchar_t** argv)
{
    std::ifstream file(argv[2], std::ios::binary);
    if (!file) {
        fwprintf(stderr, L"cannot read %ls\n", argv[2]);
        return 1;
    }
    std::stringstream text;
    text << file.rdbuf();
    SYSTEMTIME today = {};
    GetLocalTime(&today);
    GvcLogDb::Database database;
    std::string error;
    if (!GvcLogDb::ParseDescription(text.str(), today, database, error)) {
        fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    const std::wstring path = argc > 3 ? argv[3] : StandardPath();
    const HRESULT hr = GvcLogDb::Write(database, path, &error);
    if (FAILED(hr)) {
        fwprintf(stderr, L"writing %ls failed (0x%08lx) ", path.c_str(), static_cast<unsigned long>(hr));
        fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    return 0;
}

int HoldFile(int argc, wchar_t** argv)
{
    IStorage* storage = nullptr;
    const HRESULT hr =
        StgOpenStorage(argv[2], nullptr, STGM_READWRITE | STGM_SHARE_EXCLUSIVE, nullptr, 0, &storage);
    if (FAILED(hr)) {
        fwprintf(stderr, L"cannot open %ls (0x%08lx)\n", argv[2], static_cast<unsigned long>(hr));
        return 1;
    }
    SignalReady(argc, argv);
    Sleep(wcstoul(argv[3], nullptr, 10));
    storage->Release();
    return 0;
}

int HoldMutex(int argc, wchar_t** argv)
{
    Vantor::UniqueKernelHandle mutex = GvcLogMutex::CreateOrOpen(GvcLogMutex::NameFor(argv[2]));
    if (!mutex || WaitForSingleObject(mutex.get(), INFINITE) == WAIT_FAILED) {
        fwprintf(stderr, L"cannot take the database mutex (%lu)\n", GetLastError());
        return 1;
    }
    SignalReady(argc, argv);
    Sleep(wcstoul(argv[3], nullptr, 10));
    ReleaseMutex(mutex.get());
    return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc < 3)
        return Usage();
    const std::wstring command = argv[1];
    if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)))
        return 1;
    int result = 2;
    if (command == L"write")
        result = WriteCommand(argc, argv);
    else if (command == L"hold-file" && argc >= 4)
        result = HoldFile(argc, argv);
    else if (command == L"hold-mutex" && argc >= 4)
        result = HoldMutex(argc, argv);
    else
        Usage();
    CoUninitialize();
    return result;
}
