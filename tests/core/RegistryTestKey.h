/*
 * Gives each test its own registry key, under HKEY_CURRENT_USER by default, named with the process
 * id and tick count, created in SetUp and deleted with everything below it in TearDown. Tests
 * prepare inputs with WriteRaw and MakeKey, and check stored results with ReadRaw, KeyExists and
 * KeyGoneOrEmpty. The security helpers read a key's DACL and pick out the entries naming the
 * Everyone SID, so a test can require that Everyone gets exactly one read-only, inheritable entry.
 */
#pragma once

// A private registry key for one test, made and removed with plain Win32 calls, and small raw
// readers used to check what the code under test stored.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

namespace RegistryTest {

// Result of ReadRaw: error holds the last RegQueryValueExW status, and bytes is filled only when
// that status is ERROR_SUCCESS.
struct RawValue {
    LONG error = ERROR_SUCCESS;
    DWORD type = REG_NONE;
    std::vector<BYTE> bytes;
};

inline RawValue ReadRaw(HKEY key, const wchar_t* name)
{
    RawValue value;
    DWORD size = 0;
    // With no buffer this query only reports the type and the size in bytes; a missing value
    // returns here with bytes empty.
    value.error = RegQueryValueExW(key, name, nullptr, &value.type, nullptr, &size);
    if (value.error != ERROR_SUCCESS)
        return value;
    value.bytes.resize(size);
    value.error = RegQueryValueExW(key, name, nullptr, &value.type, value.bytes.data(), &size);
    // Trims the buffer to the size the second query actually wrote, which can be smaller than the
    // first answer.
    value.bytes.resize(size);
    return value;
}

// ASSERT_EQ in a void helper ends only this helper on failure; the calling test keeps running
// unless it checks for a fatal failure.
inline void WriteRaw(HKEY key, const wchar_t* name, DWORD type, const void* data, DWORD size)
{
    ASSERT_EQ(RegSetValueExW(key, name, 0, type, static_cast<const BYTE*>(data), size), ERROR_SUCCESS);
}

// view is OR-ed into the access mask, so KEY_WOW64_32KEY or KEY_WOW64_64KEY looks in that registry
// view, and 0 uses the default view.
inline bool KeyExists(HKEY root, const std::wstring& path, REGSAM view = 0)
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ | view, &key) != ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

// True when the key is gone, or still there without values and sub-keys.
inline bool KeyGoneOrEmpty(HKEY root, const std::wstring& path)
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return true;
    // Both counts start at 1 so that a failed RegQueryInfoKeyW reads as a key that is not empty.
    DWORD subKeys = 1, values = 1;
    RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &subKeys, nullptr, nullptr, &values, nullptr, nullptr, nullptr,
                     nullptr);
    RegCloseKey(key);
    return subKeys == 0 && values == 0;
}

inline std::wstring UniqueName(const wchar_t* prefix)
{
    // Process id plus the millisecond tick count keeps keys apart across test processes and across
    // runs.
    return std::wstring(prefix) + L"-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
           std::to_wstring(GetTickCount64());
}

// A fresh key under root\parent, removed with everything below it after the test.
class TestKey : public ::testing::Test {
protected:
    explicit TestKey(HKEY root = HKEY_CURRENT_USER, const wchar_t* parent = L"Software\\PexloTests")
        : m_rootKey(root), m_parent(parent)
    {
    }

    void SetUp() override
    {
        m_path = m_parent + L"\\" + UniqueName(L"Core");
        // A failed create stops the test before its body runs, so the body can rely on m_key being
        // open with full access.
        ASSERT_EQ(RegCreateKeyExW(m_rootKey, m_path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &m_key, nullptr),
                  ERROR_SUCCESS);
    }

    void TearDown() override
    {
        // The tree is removed in the default view and again in the 32-bit view, because MakeKey
        // can create keys in either; the final check fails the test if the key is still found.
        RegCloseKey(m_key);
        RemoveTree(0);
        RemoveTree(KEY_WOW64_32KEY);
        EXPECT_FALSE(KeyExists(m_rootKey, m_path));
    }

    void RemoveTree(REGSAM view)
    {
        HKEY parent = nullptr;
        if (RegOpenKeyExW(m_rootKey, m_parent.c_str(), 0, KEY_ALL_ACCESS | view, &parent) != ERROR_SUCCESS)
            return;
        // The child name is m_path without the parent and its joining backslash, e.g. parent A\B
        // and path A\B\Core-12-345 give Core-12-345.
        const std::wstring name = m_path.substr(m_parent.size() + 1);
        // RegDeleteTreeW clears the child's values and sub-keys, then RegDeleteKeyExW removes the
        // child itself in the given view; results are ignored, so an already missing key is no
        // error.
        RegDeleteTreeW(parent, name.c_str());
        RegDeleteKeyExW(parent, name.c_str(), view, 0);
        RegCloseKey(parent);
    }

    std::wstring Path(const std::wstring& relative) const { return m_path + L"\\" + relative; }

    void MakeKey(const std::wstring& relative, REGSAM view = 0)
    {
        HKEY key = nullptr;
        // Creates any missing keys on the way to root\m_path\relative in the given view, and
        // closes the handle at once because tests only need the key to exist.
        ASSERT_EQ(RegCreateKeyExW(m_rootKey, Path(relative).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | view, nullptr,
                                  &key, nullptr),
                  ERROR_SUCCESS);
        RegCloseKey(key);
    }

    HKEY m_rootKey;
    std::wstring m_parent;
    std::wstring m_path;
    HKEY m_key = nullptr;
};

// ---- key security -------------------------------------------------------------------------

inline PSID EveryoneSid()
{
    // One static buffer for every call: each call refills it with the Everyone SID and returns a
    // pointer into it.
    static BYTE sid[SECURITY_MAX_SID_SIZE];
    DWORD size = sizeof(sid);
    CreateWellKnownSid(WinWorldSid, nullptr, sid, &size);
    return sid;
}

inline std::vector<BYTE> ReadSecurity(HKEY key, SECURITY_INFORMATION information = DACL_SECURITY_INFORMATION)
{
    DWORD size = 0;
    // This call has no buffer and only learns the descriptor's size; EXPECT rather than ASSERT
    // lets the caller go on.
    RegGetKeySecurity(key, information, nullptr, &size);
    std::vector<BYTE> descriptor(size);
    EXPECT_EQ(RegGetKeySecurity(key, information, descriptor.data(), &size), ERROR_SUCCESS);
    return descriptor;
}

struct Ace {
    BYTE type, flags;
    ACCESS_MASK mask;
};

// The ACEs of the key's DACL that name Everyone.
inline std::vector<Ace> EveryoneAces(HKEY root, const std::wstring& path)
{
    HKEY key = nullptr;
    // READ_CONTROL alone is enough to read the key's security descriptor.
    EXPECT_EQ(RegOpenKeyExW(root, path.c_str(), 0, READ_CONTROL, &key), ERROR_SUCCESS);
    std::vector<BYTE> descriptor = ReadSecurity(key);
    RegCloseKey(key);
    BOOL present = FALSE, defaulted = FALSE;
    PACL dacl = nullptr;
    // A key with no DACL leaves dacl null, and the loop then finds nothing.
    GetSecurityDescriptorDacl(descriptor.data(), &present, &dacl, &defaulted);
    std::vector<Ace> found;
    for (DWORD index = 0; dacl != nullptr && index < dacl->AceCount; ++index) {
        void* ace = nullptr;
        GetAce(dacl, index, &ace);
        // Access-allowed and access-denied entries share this layout, so the SID is read from the
        // same place for both, and the kept header type tells them apart.
        auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
        if (EqualSid(&allowed->SidStart, EveryoneSid()))
            found.push_back({allowed->Header.AceType, allowed->Header.AceFlags, allowed->Mask});
    }
    return found;
}

inline void ExpectEveryoneReadsOnly(HKEY root, const std::wstring& path)
{
    const std::vector<Ace> aces = EveryoneAces(root, path);
    ASSERT_EQ(aces.size(), 1u) << "one entry for Everyone";
    EXPECT_EQ(aces[0].type, ACCESS_ALLOWED_ACE_TYPE);
    EXPECT_EQ(aces[0].mask, static_cast<ACCESS_MASK>(KEY_READ)) << "read access, never full control";
    // Only the two inherit bits are compared, so other flags on the entry do not matter, but both
    // bits must be set.
    EXPECT_EQ(aces[0].flags & (OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE), OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE);
}

}  // namespace RegistryTest
