// Reads under HKEY_LOCAL_MACHINE. The framework's key is shared with other tests of the
// prefix, so it is changed only under the "hklm" lock and restored afterwards.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <windows.h>

#include <optional>
#include <string>
#include <vector>

#include "PathHelpers.h"
#include "PathSearch.h"
#include "TempFolder.h"
#include "UniqueHandle.h"
#include "message/ModuleStatus.h"
#include "wrappers/RegistryAPI.h"

using namespace Halden;
using ::testing::ElementsAre;

namespace {

// Scratch key for the first test, removed with its parent PexloTests key at the end.
constexpr wchar_t kTestKey[] = L"SOFTWARE\\PexloTests\\RegistryAPI";
// The vendor and framework keys may not exist before the fixture runs. The fixture creates them
// and deletes only those it created.
constexpr wchar_t kVendorKey[] = L"SOFTWARE\\BREVANT";
constexpr wchar_t kFrameworkKey[] = L"SOFTWARE\\BREVANT\\RAVHUB";

bool KeyExists(const wchar_t* path)
{
    Vantor::UniqueRegKey key;
    // Success opening the key for read is taken as existence.
    return RegOpenKeyExW(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, key.put()) == ERROR_SUCCESS;
}

Vantor::UniqueRegKey CreateKey(const wchar_t* path)
{
    Vantor::UniqueRegKey key;
    // An EXPECT rather than an ASSERT, so a failed create is reported and the test goes on with an
    // empty key.
    EXPECT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, key.put(), nullptr),
              ERROR_SUCCESS);
    return key;
}

void SetString(HKEY key, const wchar_t* name, const std::wstring& text, DWORD type = REG_SZ)
{
    // The size counts the terminator, in bytes: C:\Ravelhub has 11 characters, so 24 bytes.
    RegSetValueExW(key, name, 0, type, reinterpret_cast<const BYTE*>(text.c_str()),
                   static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
}

// One value as it was, to be put back.
struct SavedValue {
    std::wstring name;
    // Empty when the value did not exist, in which case TearDown deletes the value instead of
    // writing it back.
    std::optional<std::pair<DWORD, std::vector<BYTE>>> data;
};

SavedValue SaveValue(HKEY key, const wchar_t* name)
{
    SavedValue saved{name, std::nullopt};
    DWORD type = 0, size = 0;
    // The first query learns only the type and byte size; a null key or a missing value leaves
    // data empty.
    if (key == nullptr || RegQueryValueExW(key, name, nullptr, &type, nullptr, &size) != ERROR_SUCCESS)
        return saved;
    std::vector<BYTE> bytes(size);
    if (RegQueryValueExW(key, name, nullptr, &type, bytes.data(), &size) == ERROR_SUCCESS)
        saved.data = std::make_pair(type, bytes);
    return saved;
}

TEST(RegistryAPI, ReadsStringsAndNumbersUnderHklm)
{
    // Removes leftovers from an earlier run before writing fresh values.
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, kTestKey);
    {
        // Scoped so the writing key is gone before readString opens the key by its path.
        Vantor::UniqueRegKey key = CreateKey(kTestKey);
        SetString(key.get(), L"Text", L"C:\\Ravelhub");
        SetString(key.get(), L"Expandable", L"%SystemRoot%\\x", REG_EXPAND_SZ);
        SetString(key.get(), L"Fits", std::wstring(259, L'f'));
        // 259 characters are read back and 260 are rejected, so these two values mark the length
        // limit.
        SetString(key.get(), L"TooLong", std::wstring(260, L't'));
        const DWORD number = 7;
        RegSetValueExW(key.get(), L"Number", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), sizeof(number));
    }
    RegistryAPI registry;
    std::wstring text;
    EXPECT_EQ(registry.readString(kTestKey, L"Text", text), 0u);
    EXPECT_EQ(text, L"C:\\Ravelhub");
    EXPECT_EQ(registry.readString(kTestKey, L"Expandable", text), 0u);
    // An expandable string comes back unexpanded.
    EXPECT_EQ(text, L"%SystemRoot%\\x");
    EXPECT_EQ(registry.readString(kTestKey, L"Fits", text), 0u);
    EXPECT_EQ(text, std::wstring(259, L'f'));

    // Each failure must leave the output untouched, which the kept check after all four failures
    // shows.
    text = L"kept";
    for (const wchar_t* name : {L"TooLong", L"Number", L"Missing"})
        EXPECT_EQ(registry.readString(kTestKey, name, text), MODULE_STATUS_UNSUCCESSFUL) << name;
    EXPECT_EQ(registry.readString(L"SOFTWARE\\PexloTests\\NoSuchKey", L"Text", text), MODULE_STATUS_UNSUCCESSFUL);
    EXPECT_EQ(text, L"kept");

    DWORD value = 0;
    EXPECT_EQ(registry.readDWORD(kTestKey, L"Number", value), 0u);
    EXPECT_EQ(value, 7u);
    // readDWORD rejects a string value as well as missing values and missing keys.
    EXPECT_EQ(registry.readDWORD(kTestKey, L"Text", value), MODULE_STATUS_UNSUCCESSFUL);
    EXPECT_EQ(registry.readDWORD(kTestKey, L"Missing", value), MODULE_STATUS_UNSUCCESSFUL);
    EXPECT_EQ(registry.readDWORD(L"SOFTWARE\\PexloTests\\NoSuchKey", L"Number", value), MODULE_STATUS_UNSUCCESSFUL);
    // Only EXPECT checks come before this, so the whole test tree is removed even after a failure.
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\PexloTests");
}

// Sets the framework's install folder for one test and puts back what was there.
class FrameworkKeyTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Existence is recorded before CreateKey, so TearDown removes only keys this test made.
        m_vendorExisted = KeyExists(kVendorKey);
        m_frameworkExisted = KeyExists(kFrameworkKey);
        m_key = CreateKey(kFrameworkKey);
        for (const wchar_t* name : {L"Install Dir", L"Install Dir32"})
            m_saved.push_back(SaveValue(m_key.get(), name));
        // Both values are saved and then removed, so each test starts with neither and sets only
        // what it needs.
        RegDeleteValueW(m_key.get(), L"Install Dir");
        RegDeleteValueW(m_key.get(), L"Install Dir32");
        root.makeFolder(L"App");
        root.makeFolder(L"Ravelhub");
        // The probe file lives only in Ravelhub; App has no copy.
        root.writeBytes(L"Ravelhub\\PathsProbe.dll", "MZ");
    }

    void TearDown() override
    {
        for (const SavedValue& saved : m_saved) {
            if (saved.data)
                RegSetValueExW(m_key.get(), saved.name.c_str(), 0, saved.data->first, saved.data->second.data(),
                               static_cast<DWORD>(saved.data->second.size()));
            else
                RegDeleteValueW(m_key.get(), saved.name.c_str());
        }
        // The key is reset before any delete. The framework key goes first because RegDeleteKeyW
        // cannot delete a key that still has subkeys.
        m_key.reset();
        if (!m_frameworkExisted)
            RegDeleteKeyW(HKEY_LOCAL_MACHINE, kFrameworkKey);
        if (!m_vendorExisted)
            RegDeleteKeyW(HKEY_LOCAL_MACHINE, kVendorKey);
    }

    // Writes Install Dir as a plain REG_SZ under the framework key.
    void SetInstallDir(const std::wstring& folder) { SetString(m_key.get(), L"Install Dir", folder); }

    // Expands the folders as the library loader does, then searches them.
    bool Find(std::vector<std::wstring> folders, std::wstring& found)
    {
        // Default-constructed helpers read the real registry. resolvePath's result is ignored, so
        // folders that cannot be expanded reach the search unchanged.
        PathHelpers helpers;
        for (std::wstring& folder : folders)
            helpers.resolvePath(folder);
        PathSearch search;
        search.addSearchPaths(folders);
        // PathSearch skips folders that are not full paths, so an unexpanded variable is never
        // tried.
        return search.findFilePath(L"PathsProbe.dll", found);
    }

    SdkTest::TempFolder root{L"FrameworkKey"};

private:
    bool m_vendorExisted = false;
    bool m_frameworkExisted = false;
    Vantor::UniqueRegKey m_key;
    std::vector<SavedValue> m_saved;
};

TEST_F(FrameworkKeyTest, TheInstallFolderVariableReadsTheFrameworkKey)
{
    // The install folder points into the temp tree, so the variable expands to it.
    SetInstallDir(root / L"Ravelhub");
    std::wstring path = L"$(Ravelhub.InstallDir)\\PathsProbe.dll";
    EXPECT_TRUE(PathHelpers().resolvePath(path));
    EXPECT_EQ(path, root / L"Ravelhub\\PathsProbe.dll");

    std::wstring found;
    ASSERT_TRUE(Find({L"$(App.Folder)", L"$(Ravelhub.InstallDir)"}, found));
    // The probe is found in the folder the variable expanded to, after App.Folder was tried first.
    EXPECT_EQ(found, root / L"Ravelhub");
}

TEST_F(FrameworkKeyTest, WithoutTheValueTheFolderStaysUnexpandedAndIsNotSearched)
{
    std::wstring path = L"$(Ravelhub.InstallDir)";
    // With no value, resolvePath still reports success and leaves the text unchanged.
    EXPECT_TRUE(PathHelpers().resolvePath(path));
    EXPECT_EQ(path, L"$(Ravelhub.InstallDir)");

    // Even with the file in the current folder, the unexpanded folder finds nothing there.
    wchar_t previous[MAX_PATH] = {};
    GetCurrentDirectoryW(MAX_PATH, previous);
    SetCurrentDirectoryW((root / L"Ravelhub").c_str());
    std::wstring found = L"none";
    EXPECT_FALSE(Find({L"$(Ravelhub.InstallDir)"}, found));
    EXPECT_EQ(found, L"none");
    // Only EXPECT checks come before this, so the previous current folder is restored even when
    // one fails.
    SetCurrentDirectoryW(previous);
}

TEST_F(FrameworkKeyTest, AnEmptyValueIsNoFolder)
{
    // An empty string leaves the variable unexpanded, so the search has nothing to try and found
    // is untouched.
    SetInstallDir(L"");
    std::wstring found = L"none";
    EXPECT_FALSE(Find({L"$(Ravelhub.InstallDir)"}, found));
    EXPECT_EQ(found, L"none");
}

}  // namespace
