// regsvr32 against the prefix's registry: the keys and values registration writes, what
// unregistration removes and keeps, the thread locale around registration, and a module path
// too long for registration's buffer. Each test puts the build's own registration back.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <windows.h>
#include <oleauto.h>

#include <set>
#include <string>
#include <vector>

#include "Pexlo.h"
#include "PexloDll.h"
#include "ResultBag.h"

using ::testing::UnorderedElementsAreArray;

namespace {

// Key paths under HKEY_CLASSES_ROOT, followed by the bare GUIDs that registration writes as
// values.
constexpr wchar_t kClassKey[] = L"CLSID\\{DE20B4BE-BD58-4304-BA1B-C9050CDF4B0C}";
constexpr wchar_t kTypeLibKey[] = L"TypeLib\\{E97A37EF-33DC-4298-8EAE-4DCD290D7B31}";
constexpr wchar_t kAppIdKey[] = L"AppID\\{E64268D9-F4B2-4474-AF99-5EB6E386F2C3}";
constexpr wchar_t kAppId[] = L"{E64268D9-F4B2-4474-AF99-5EB6E386F2C3}";
constexpr wchar_t kClsid[] = L"{DE20B4BE-BD58-4304-BA1B-C9050CDF4B0C}";
constexpr wchar_t kLibId[] = L"{E97A37EF-33DC-4298-8EAE-4DCD290D7B31}";

// Read-only registry handle, closed on destruction; a key that fails to open tests false.
class Key {
public:
    Key(HKEY root, const std::wstring& path)
    {
        if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &m_key) != ERROR_SUCCESS)
            m_key = nullptr;
    }
    ~Key()
    {
        if (m_key)
            RegCloseKey(m_key);
    }
    explicit operator bool() const { return m_key != nullptr; }

    std::vector<std::wstring> Subkeys() const
    {
        std::vector<std::wstring> names;
        wchar_t name[256];
        // Enumerates by index until any non-success. The length must be reset each round because
        // the call overwrites it. A name that does not fit the 256 characters returns
        // ERROR_MORE_DATA and also ends the list.
        for (DWORD i = 0;; ++i) {
            DWORD length = 256;
            if (RegEnumKeyExW(m_key, i, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
                return names;
            names.emplace_back(name, length);
        }
    }
    std::vector<std::wstring> ValueNames() const
    {
        std::vector<std::wstring> names;
        wchar_t name[256];
        for (DWORD i = 0;; ++i) {
            DWORD length = 256;
            if (RegEnumValueW(m_key, i, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
                return names;
            names.emplace_back(name, length);
        }
    }

private:
    HKEY m_key = nullptr;
};

// A string value as registered, or "<absent>"/"<type n>" when it is missing or not REG_SZ.
std::wstring StringValue(const std::wstring& key, const wchar_t* name = nullptr, HKEY root = HKEY_CLASSES_ROOT)
{
    DWORD type = 0, size = 0;
    // The first call only sizes the value and learns its type. RRF_NOEXPAND keeps REG_EXPAND_SZ as
    // its own type, so such a value reads "<type 2>" and a DWORD reads "<type 4>".
    if (RegGetValueW(root, key.c_str(), name, RRF_RT_ANY | RRF_NOEXPAND, &type, nullptr, &size) != ERROR_SUCCESS)
        return L"<absent>";
    if (type != REG_SZ)
        return L"<type " + std::to_wstring(type) + L">";
    // The size is in bytes and includes the terminator, which the resize trims off.
    std::wstring data(size / sizeof(wchar_t), L'\0');
    RegGetValueW(root, key.c_str(), name, RRF_RT_REG_SZ, nullptr, &data[0], &size);
    data.resize(wcslen(data.c_str()));
    return data;
}

bool KeyExists(const std::wstring& key)
{
    // A key exists when it can be opened for reading.
    return static_cast<bool>(Key(HKEY_CLASSES_ROOT, key));
}

void CreateKey(const std::wstring& key)
{
    HKEY created = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_CLASSES_ROOT, key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr,
                                             &created, nullptr));
    RegCloseKey(created);
}

DWORD Regsvr32(const std::wstring& arguments)
{
    // /s keeps regsvr32 from showing message boxes. The command line is passed through a writable
    // buffer because CreateProcessW may modify it.
    std::wstring commandLine = L"regsvr32.exe /s " + arguments;
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
        return static_cast<DWORD>(-1);
    // If the process outlives the 120-second wait, the exit code reads as STILL_ACTIVE, which is
    // not 0.
    WaitForSingleObject(process.hProcess, 120000);
    DWORD exitCode = static_cast<DWORD>(-1);
    GetExitCodeProcess(process.hProcess, &exitCode);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return exitCode;
}

std::wstring Quoted(const std::wstring& path)
{
    // The test folder's name contains spaces, so paths must be quoted on the command line.
    return L"\"" + path + L"\"";
}

class Registration : public ::testing::Test {
protected:
    void SetUp() override
    {
        wchar_t temp[MAX_PATH];
        GetTempPathW(MAX_PATH, temp);
        // A folder with a single quote: the registry script must receive it doubled.
        m_folder = std::wstring(temp) + L"Pexlo reg's test";
        // The result is ignored, so a folder left from an earlier run is reused.
        CreateDirectoryW(m_folder.c_str(), nullptr);
        m_copy = m_folder + L"\\Pexlo.dll";
        ASSERT_TRUE(CopyFileW(PexloDll::Path().c_str(), m_copy.c_str(), FALSE));
    }
    void TearDown() override
    {
        // The copy is unregistered first, which removes the shared class keys; the build's
        // registration then writes them back to point at the build's file.
        Regsvr32(L"/u " + Quoted(m_copy));
        EXPECT_EQ(0u, Regsvr32(Quoted(PexloDll::Path()))) << "the build's own registration is back";
        DeleteFileW(m_copy.c_str());
        RemoveDirectoryW(m_folder.c_str());
    }

    std::wstring m_folder;
    std::wstring m_copy;
};

TEST_F(Registration, WritesExactlyTheTabledEntries)
{
    // Leftovers under the ForceRemove keys disappear when they are written again.
    CreateKey(std::wstring(kClassKey) + L"\\Leftover");
    // Both leftovers sit under keys that registration rewrites; the subkey checks below show that
    // they are gone.
    CreateKey(std::wstring(kClassKey) + L"\\Programmable\\Leftover");

    ASSERT_EQ(0u, Regsvr32(Quoted(m_copy)));

    struct Row {
        std::wstring key;
        const wchar_t* value;
        std::wstring data;
    };
    const std::wstring cls = kClassKey;
    const Row rows[] = {
        {kAppIdKey, nullptr, L"Pexlo"},
        {L"AppID\\Pexlo.DLL", L"AppID", kAppId},
        {L"Pexlo.BvParentalControls.1", nullptr, L"BvParentalControls Class"},
        {L"Pexlo.BvParentalControls.1\\CLSID", nullptr, kClsid},
        {L"Pexlo.BvParentalControls", nullptr, L"BvParentalControls Class"},
        {L"Pexlo.BvParentalControls\\CLSID", nullptr, kClsid},
        {L"Pexlo.BvParentalControls\\CurVer", nullptr, L"Pexlo.BvParentalControls.1"},
        {cls, nullptr, L"BvParentalControls Class"},
        {cls, L"AppID", kAppId},
        {cls + L"\\ProgID", nullptr, L"Pexlo.BvParentalControls.1"},
        {cls + L"\\VersionIndependentProgID", nullptr, L"Pexlo.BvParentalControls"},
        {cls + L"\\InprocServer32", nullptr, m_copy},
        {cls + L"\\InprocServer32", L"ThreadingModel", L"Apartment"},
        {cls + L"\\TypeLib", nullptr, kLibId},
        {std::wstring(kTypeLibKey) + L"\\1.0", nullptr, L"BvPexlo 1.0 Type Library"},
        {std::wstring(kTypeLibKey) + L"\\1.0\\0\\win64", nullptr, m_copy},
        {std::wstring(kTypeLibKey) + L"\\1.0\\HELPDIR", nullptr, m_folder},
    };
    for (const Row& row : rows)
        EXPECT_EQ(row.data, StringValue(row.key, row.value))
            << std::string(row.key.begin(), row.key.end()) << " " << (row.value ? "value" : "(default)");

    using Names = std::vector<std::wstring>;
    // Exactly these five subkeys, so nothing but the tabled ones, leftovers included, survives.
    EXPECT_THAT(Key(HKEY_CLASSES_ROOT, cls).Subkeys(),
                UnorderedElementsAreArray(
                    Names{L"ProgID", L"VersionIndependentProgID", L"Programmable", L"InprocServer32", L"TypeLib"}));
    EXPECT_THAT(Key(HKEY_CLASSES_ROOT, cls).ValueNames(), UnorderedElementsAreArray(Names{L"", L"AppID"}));
    EXPECT_THAT(Key(HKEY_CLASSES_ROOT, std::wstring(kTypeLibKey) + L"\\1.0").Subkeys(),
                UnorderedElementsAreArray(Names{L"0", L"FLAGS", L"HELPDIR"}));
    EXPECT_TRUE(Key(HKEY_CLASSES_ROOT, cls + L"\\Programmable").Subkeys().empty());
    EXPECT_TRUE(Key(HKEY_CLASSES_ROOT, cls + L"\\Programmable").ValueNames().empty());
    EXPECT_THAT(Key(HKEY_CLASSES_ROOT, L"AppID\\Pexlo.DLL").ValueNames(), UnorderedElementsAreArray(Names{L"AppID"}));
    EXPECT_THAT(Key(HKEY_CLASSES_ROOT, L"Pexlo.BvParentalControls").Subkeys(),
                UnorderedElementsAreArray(Names{L"CLSID", L"CurVer"}));

    // Classes live in the machine's class store (the only one Wine reads).
    EXPECT_EQ(m_copy, StringValue(L"Software\\Classes\\" + cls + L"\\InprocServer32", nullptr, HKEY_LOCAL_MACHINE));
}

// A client on the multithreaded apartment: the object lives on an apartment of its own, and
// the client holds a proxy that the type-library marshaler builds from the registration.
struct MultithreadedCall {
    // E_UNEXPECTED shows a step the thread never reached, distinct from any result COM returns.
    HRESULT created = E_UNEXPECTED;
    HRESULT called = E_UNEXPECTED;
    _variant_t successful, isGuest;
};

DWORD WINAPI CallFromTheMultithreadedApartment(void* parameter)
{
    auto& call = *static_cast<MultithreadedCall*>(parameter);
    // If COM fails to start, the thread ends with both HRESULTs still at E_UNEXPECTED.
    if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)))
        return 1;
    IBvParentalControls* object = nullptr;
    call.created = CoCreateInstance(CLSID_BvParentalControls, nullptr, CLSCTX_INPROC_SERVER, IID_IBvParentalControls,
                                    reinterpret_cast<void**>(&object));
    if (SUCCEEDED(call.created)) {
        Standins::ResultBag* bag = Standins::ResultBag::Create();
        LONG result = -1;
        call.called = object->GetIsWindowsGuest(_variant_t(static_cast<IDispatch*>(bag)), &result);
        // Copied out before the bag and the object are released.
        call.successful = bag->Value(L"successful");
        call.isGuest = bag->Value(L"iswindowsguest");
        object->Release();
        bag->Release();
    }
    CoUninitialize();
    return 0;
}

TEST_F(Registration, TheTypeLibraryIsFoundUnderEveryLocaleAndMarshalsTheInterface)
{
    // The build's own file: a copy loaded by the object's apartment would stay loaded.
    ASSERT_EQ(0u, Regsvr32(Quoted(PexloDll::Path())));
    // The neutral locale, US English and German: the library must load under each, so locales
    // other than the neutral one fall back to what registration wrote.
    for (const LCID lcid : {LCID{0}, LCID{0x409}, LCID{0x407}}) {
        ITypeLib* library = nullptr;
        EXPECT_EQ(S_OK, LoadRegTypeLib(LIBID_BvPexloLib, 1, 0, lcid, &library)) << lcid;
        if (library)
            library->Release();
    }

    MultithreadedCall call;
    HANDLE client = CreateThread(nullptr, 0, CallFromTheMultithreadedApartment, &call, 0, nullptr);
    ASSERT_NE(nullptr, client);
    DWORD index = 0;
    // Waits up to 120 seconds for the thread while still dispatching this apartment's messages.
    EXPECT_EQ(S_OK, CoWaitForMultipleHandles(0, 120000, 1, &client, &index));
    CloseHandle(client);
    EXPECT_EQ(S_OK, call.created) << "created through a proxy";
    EXPECT_EQ(S_OK, call.called) << "called through the proxy's vtable";
    // The test process is expected not to run as a guest, and the call to succeed.
    EXPECT_EQ(_variant_t(true), call.successful);
    EXPECT_EQ(_variant_t(false), call.isGuest);
}

TEST_F(Registration, UnregistrationRemovesItsEntriesAndKeepsTheRoots)
{
    ASSERT_EQ(0u, Regsvr32(Quoted(m_copy)));
    // Added below the class key after registration, to show that unregistration removes the class
    // key with all of its descendants.
    CreateKey(std::wstring(kClassKey) + L"\\Added\\Below");  // the class key goes with everything under it
    ASSERT_EQ(0u, Regsvr32(L"/u " + Quoted(m_copy)));

    for (const wchar_t* gone : {kClassKey, kAppIdKey, L"AppID\\Pexlo.DLL", L"Pexlo.BvParentalControls",
                                L"Pexlo.BvParentalControls.1", kTypeLibKey})
        EXPECT_FALSE(KeyExists(gone)) << std::string(gone, gone + wcslen(gone)) << " is still there";
    // The shared AppID and CLSID roots must remain.
    EXPECT_TRUE(KeyExists(L"AppID"));
    EXPECT_TRUE(KeyExists(L"CLSID"));
}

TEST_F(Registration, KeepsTheCallersThreadLocale)
{
    const LCID german = MAKELCID(MAKELANGID(LANG_GERMAN, SUBLANG_GERMAN), SORT_DEFAULT);
    const LCID before = GetThreadLocale();
    ASSERT_TRUE(SetThreadLocale(german));
    // Registration is called in-process through the DLL's export under a German thread locale,
    // which must still be in place afterwards.
    EXPECT_EQ(S_OK, PexloDll::Get().RegisterServer());
    EXPECT_EQ(german, GetThreadLocale());
    EXPECT_EQ(PexloDll::Path(), StringValue(std::wstring(kClassKey) + L"\\InprocServer32"));
    EXPECT_EQ(L"Apartment", StringValue(std::wstring(kClassKey) + L"\\InprocServer32", L"ThreadingModel"));
    // The test's own locale is restored for later tests.
    SetThreadLocale(before);
}

// A module whose path fills registration's MAX_PATH buffer refuses to register rather than
// write a cut path.
TEST_F(Registration, ModulePathThatFillsTheBufferIsRefused)
{
    std::wstring folder = m_folder;
    std::vector<std::wstring> created;
    while (folder.size() < MAX_PATH) {
        folder += L"\\deep-folder-for-a-long-path";
        ASSERT_TRUE(CreateDirectoryW((L"\\\\?\\" + folder).c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS);
        created.push_back(folder);
    }
    const std::wstring longCopy = L"\\\\?\\" + folder + L"\\Pexlo.dll";
    ASSERT_TRUE(CopyFileW(PexloDll::Path().c_str(), longCopy.c_str(), FALSE));
    // Loading can fail on a path this long; the skip is deferred to the end so that cleanup still
    // runs.
    HMODULE module = LoadLibraryW(longCopy.c_str());
    if (module) {
        using Entry = HRESULT(STDAPICALLTYPE*)();
        auto registerServer = reinterpret_cast<Entry>(reinterpret_cast<void*>(GetProcAddress(module, "DllRegisterServer")));
        ASSERT_NE(nullptr, registerServer);
        // The expected HRESULT is ERROR_INSUFFICIENT_BUFFER wrapped by HRESULT_FROM_WIN32, and the
        // class must still point at the build's file from the earlier registration.
        EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER), registerServer());
        EXPECT_EQ(PexloDll::Path(), StringValue(std::wstring(kClassKey) + L"\\InprocServer32"))
            << "nothing was written";
        FreeLibrary(module);
    }
    DeleteFileW(longCopy.c_str());
    // Deepest first, because RemoveDirectoryW removes only empty folders.
    for (auto it = created.rbegin(); it != created.rend(); ++it)
        RemoveDirectoryW((L"\\\\?\\" + *it).c_str());
    if (!module)
        GTEST_SKIP() << "this system cannot load a library from a path that long";
}

}  // namespace
