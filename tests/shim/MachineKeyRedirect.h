#pragma once

#include <gtest/gtest.h>

#include <windows.h>

#include <string>

// Points this process's HKEY_LOCAL_MACHINE at a fresh key under HKCU for one test, so product
// settings can be laid out freely while the prefix's real machine keys stay as they are (COM
// class lookups and GetTimeZoneInformation still see the real ones). Undone, and the key
// removed, after the test.
class MachineKeyRedirect : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_path = L"Software\\PexloTests\\Machine-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                 std::to_wstring(GetTickCount64());
        ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_CURRENT_USER, m_path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                                                 nullptr, &m_root, nullptr));
        ASSERT_EQ(ERROR_SUCCESS, RegOverridePredefKey(HKEY_LOCAL_MACHINE, m_root));
    }

    void TearDown() override
    {
        EXPECT_EQ(ERROR_SUCCESS, RegOverridePredefKey(HKEY_LOCAL_MACHINE, nullptr));
        if (m_root != nullptr)
            RegCloseKey(m_root);
        RegDeleteTreeW(HKEY_CURRENT_USER, m_path.c_str());
        RegDeleteKeyW(HKEY_CURRENT_USER, m_path.c_str());
    }

    // Writes a value under the redirected machine key, creating the key as needed.
    static void Put(const std::wstring& key, const wchar_t* name, DWORD type, const void* data, DWORD bytes)
    {
        HKEY handle = nullptr;
        ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                                                 nullptr, &handle, nullptr));
        EXPECT_EQ(ERROR_SUCCESS, RegSetValueExW(handle, name, 0, type, static_cast<const BYTE*>(data), bytes));
        RegCloseKey(handle);
    }
    static void PutText(const std::wstring& key, const wchar_t* name, const std::wstring& text)
    {
        Put(key, name, REG_SZ, text.c_str(), static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
    }
    static void PutDword(const std::wstring& key, const wchar_t* name, DWORD number)
    {
        Put(key, name, REG_DWORD, &number, sizeof(number));
    }
    static void MakeKey(const std::wstring& key)
    {
        HKEY handle = nullptr;
        ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                                                 nullptr, &handle, nullptr));
        RegCloseKey(handle);
    }

private:
    std::wstring m_path;
    HKEY m_root = nullptr;
};
