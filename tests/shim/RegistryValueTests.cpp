// The object's own registry value layer: texts through the narrow registry functions, both
// registry views, the scrambled record form (shared with the core library's key), the Everyone
// read grant, and the administrator test over a token's groups.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

#include "CObfuscatedRegKey.h"
#include "ProcessTokenGroups.h"
#include "RegistryValue.h"
#include "core/RegistryTestKey.h"

using namespace RegistryTest;
namespace Option = RegistryValueOption;

namespace {

// Fixture whose helpers call the value layer on HKEY_CURRENT_USER, with paths built from the key
// that TestKey supplies as m_path, m_key and Path().
class RegistryValueTest : public TestKey {
protected:
    // The byte count includes the terminator: L"0123456789" goes out as 11 wide characters, 22
    // bytes, with REG_SZ unless another type is passed.
    DWORD WriteText(const std::wstring& path, const wchar_t* name, const std::wstring& text, DWORD options = 0,
                    DWORD type = REG_SZ)
    {
        return WriteRegistryValue(HKEY_CURRENT_USER, path.c_str(), name, type, text.c_str(),
                                  static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)), options);
    }
    // Reads into a buffer of `bytes` bytes; the text is what the buffer holds up to its first
    // terminator.
    DWORD ReadText(const std::wstring& path, const wchar_t* name, DWORD bytes, std::wstring& text,
                   DWORD* size = nullptr, DWORD options = 0, DWORD* type = nullptr)
    {
        // One element more than the byte count holds, all filled with '#', so a character the call
        // never wrote shows up in the result; an expected empty text therefore proves the call
        // zeroed the buffer rather than leaving it as it was.
        std::vector<wchar_t> buffer(bytes / sizeof(wchar_t) + 1, L'#');
        DWORD stored = REG_NONE;
        // Starts as the capacity and is replaced by the call with the size stored or, on
        // ERROR_MORE_DATA, the size needed.
        DWORD used = bytes;
        const DWORD error =
            ReadRegistryValue(HKEY_CURRENT_USER, path.c_str(), name, &stored, buffer.data(), &used, options);
        // Bounded by the capacity in characters: for 20 bytes at most 10 characters are taken,
        // even when no terminator falls inside them.
        text.assign(buffer.data(), wcsnlen(buffer.data(), bytes / sizeof(wchar_t)));
        if (size)
            *size = used;
        if (type)
            *type = stored;
        return error;
    }
    // The bytes RegQueryValueExA hands back.
    std::string NarrowBytes(const wchar_t* name)
    {
        // The zero-filled 256-byte buffer bounds what this helper can read back.
        char data[256] = {};
        DWORD size = sizeof(data);
        // Each wide character is cast to char, so the names passed here are plain ASCII.
        const std::string ansiName(name, name + wcslen(name));
        EXPECT_EQ(ERROR_SUCCESS,
                  RegQueryValueExA(m_key, ansiName.c_str(), nullptr, nullptr, reinterpret_cast<BYTE*>(data), &size));
        // Uses the size RegQueryValueExA reports, so the stored terminator stays in the string.
        return std::string(data, size);
    }
};

// Converts with the thread's ANSI code page; a length of -1 makes the count include the
// terminator, matching NarrowBytes, and a failed conversion gives an empty string.
std::string ThreadAnsi(const std::wstring& text)
{
    char buffer[256] = {};
    const int length = WideCharToMultiByte(CP_THREAD_ACP, 0, text.c_str(), -1, buffer, sizeof(buffer), nullptr, nullptr);
    return std::string(buffer, length > 0 ? length : 0);
}

TEST_F(RegistryValueTest, TextIsStoredInTheAnsiCodePageAndReadBackAsTheSameText)
{
    // Seven characters, three of them outside ASCII, so the write has to convert them rather than
    // copy their low bytes.
    const std::wstring text = L"Caf\x00e9 \x00fc\x00df";
    ASSERT_EQ(ERROR_SUCCESS, WriteText(Path(L"created\\below"), L"name", text)) << "the key path is created";
    std::wstring read;
    DWORD size = 0, type = REG_NONE;
    EXPECT_EQ(ERROR_SUCCESS, ReadText(Path(L"created\\below"), L"name", 64, read, &size, 0, &type));
    EXPECT_EQ(text, read);
    // The size is given in wide bytes although the value is stored narrow: (7 + 1) × 2 = 16.
    EXPECT_EQ((text.size() + 1) * sizeof(wchar_t), size);
    EXPECT_EQ(static_cast<DWORD>(REG_SZ), type);

    ASSERT_EQ(ERROR_SUCCESS, WriteText(m_path, L"plain", text));
    // Both sides include the terminator, so with one byte per character the comparison covers 8
    // bytes.
    EXPECT_EQ(ThreadAnsi(text), NarrowBytes(L"plain")) << "one byte per character, null included";
}

TEST_F(RegistryValueTest, ATextThatDoesNotFitGivesMoreDataAndTheSizeNeeded)
{
    // Stored as 11 wide characters, so every case below reports 22 as the size.
    ASSERT_EQ(ERROR_SUCCESS, WriteText(m_path, L"ten", L"0123456789"));
    struct Case {
        DWORD bytes;
        DWORD error;
        DWORD size;
        const wchar_t* text;
    } cases[] = {
        {10, ERROR_MORE_DATA, 22, L""},  // zeroed, never cut
        {20, ERROR_MORE_DATA, 22, L""},  // room for the characters but not the terminator
        {22, ERROR_SUCCESS, 22, L"0123456789"},
        {64, ERROR_SUCCESS, 22, L"0123456789"},
    };
    // Each capacity is checked for its error, the reported size and the visible text; a failing
    // case does not stop the loop and is tagged with its byte count.
    for (const Case& c : cases) {
        std::wstring text;
        DWORD size = 0;
        EXPECT_EQ(c.error, ReadText(m_path, L"ten", c.bytes, text, &size)) << c.bytes;
        EXPECT_EQ(c.size, size) << c.bytes;
        EXPECT_EQ(c.text, text) << c.bytes;
    }
    // With a null buffer the call measures: it succeeds and sets the full size even though the
    // size passed in was only 2.
    DWORD size = 2;
    EXPECT_EQ(ERROR_SUCCESS, ReadRegistryValue(HKEY_CURRENT_USER, m_path.c_str(), L"ten", nullptr, nullptr, &size, 0))
        << "a null buffer measures";
    EXPECT_EQ(22u, size);
}

TEST_F(RegistryValueTest, AStoredTextWithoutTerminatorComesBackTerminated)
{
    // Written through the narrow call as 3 bytes with no terminator, so the reader has to add one.
    ASSERT_EQ(ERROR_SUCCESS, RegSetValueExA(m_key, "bare", 0, REG_SZ, reinterpret_cast<const BYTE*>("abc"), 3));
    std::wstring text;
    DWORD size = 0;
    EXPECT_EQ(ERROR_SUCCESS, ReadText(m_path, L"bare", 8, text, &size));
    EXPECT_EQ(L"abc", text);
    // (3 + 1) × 2 = 8: the reported size counts the terminator that the stored bytes lack.
    EXPECT_EQ(8u, size);
    EXPECT_EQ(ERROR_MORE_DATA, ReadText(m_path, L"bare", 6, text, &size)) << "no room for the terminator";
    EXPECT_EQ(8u, size);

    // A REG_SZ value of zero bytes still reads as one terminator, 2 bytes.
    ASSERT_EQ(ERROR_SUCCESS, RegSetValueExA(m_key, "empty", 0, REG_SZ, nullptr, 0));
    EXPECT_EQ(ERROR_SUCCESS, ReadText(m_path, L"empty", 8, text, &size));
    EXPECT_EQ(L"", text);
    EXPECT_EQ(2u, size);
}

TEST_F(RegistryValueTest, MissingValuesAndKeysGiveFileNotFound)
{
    std::wstring text;
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, ReadText(m_path, L"missing", 64, text));
    // A key that does not exist gives the same error as a missing value under an existing key.
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, ReadText(Path(L"no such key"), L"missing", 64, text));
}

TEST_F(RegistryValueTest, ListsRoundTripAndOtherTypesComeBackAsStored)
{
    // Thirteen wide characters, 26 bytes: three entries of four characters each plus the literal's
    // own terminator, which closes the list.
    const wchar_t list[] = L"one\0two\0\x00e9t\x00e9\0";
    ASSERT_EQ(ERROR_SUCCESS, WriteRegistryValue(HKEY_CURRENT_USER, m_path.c_str(), L"list", REG_MULTI_SZ, list,
                                                sizeof(list), 0));
    wchar_t buffer[32];
    DWORD type = REG_NONE, size = sizeof(buffer);
    ASSERT_EQ(ERROR_SUCCESS,
              ReadRegistryValue(HKEY_CURRENT_USER, m_path.c_str(), L"list", &type, buffer, &size, 0));
    EXPECT_EQ(static_cast<DWORD>(REG_MULTI_SZ), type);
    ASSERT_EQ(sizeof(list), size);
    // Byte-for-byte equality shows a REG_MULTI_SZ comes back as given, accented entry included,
    // not narrowed.
    EXPECT_EQ(0, memcmp(list, buffer, size));
    // 10 bytes is short of 26: the call reports the full size and, as the check below shows,
    // zeroes the buffer rather than filling part of it.
    size = 10;
    EXPECT_EQ(ERROR_MORE_DATA, ReadRegistryValue(HKEY_CURRENT_USER, m_path.c_str(), L"list", &type, buffer, &size, 0));
    EXPECT_EQ(sizeof(list), size);
    EXPECT_EQ(L'\0', buffer[0]) << "a list that does not fit leaves the buffer zeroed";

    const DWORD number = 0x12345678;
    // A non-text type; its bytes and its type are expected back unchanged.
    ASSERT_EQ(ERROR_SUCCESS, WriteRegistryValue(HKEY_CURRENT_USER, m_path.c_str(), L"number", REG_DWORD, &number,
                                                sizeof(number), 0));
    DWORD read = 0;
    size = sizeof(read);
    EXPECT_EQ(ERROR_SUCCESS, ReadRegistryValue(HKEY_CURRENT_USER, m_path.c_str(), L"number", &type, &read, &size, 0));
    EXPECT_EQ(number, read);
    EXPECT_EQ(static_cast<DWORD>(REG_DWORD), type);
}

TEST_F(RegistryValueTest, ScrambledValuesRoundTripAndAreReadableByTheCoreKey)
{
    // Written here, read here and by the core library's scrambled key.
    ASSERT_EQ(ERROR_SUCCESS, WriteText(m_path, L"secret", L"ascii text", Option::kScrambled));
    // ReadRaw bypasses the value layer and shows the stored form: a REG_BINARY whose first four
    // bytes are a fixed marker.
    const RawValue raw = ReadRaw(m_key, L"secret");
    EXPECT_EQ(static_cast<DWORD>(REG_BINARY), raw.type);
    ASSERT_GE(raw.bytes.size(), 4u);
    EXPECT_EQ("BVRG", std::string(raw.bytes.begin(), raw.bytes.begin() + 4));
    std::wstring text;
    DWORD size = 0;
    EXPECT_EQ(ERROR_SUCCESS, ReadText(m_path, L"secret", 64, text, &size, Option::kScrambled));
    EXPECT_EQ(L"ascii text", text);
    // Reported in wide bytes of the decoded text: (10 + 1) × 2 = 22.
    EXPECT_EQ(22u, size);
    Vantor::CObfuscatedRegKey core;
    // The core library's key opens the same path and decodes the record on its own.
    ASSERT_EQ(ERROR_SUCCESS, core.Open(HKEY_CURRENT_USER, m_path.c_str()));
    std::wstring coreText;
    EXPECT_EQ(ERROR_SUCCESS, core.QueryStringValue(L"secret", coreText));
    EXPECT_EQ(L"ascii text", coreText);

    // Written by the core key, read here.
    ASSERT_EQ(ERROR_SUCCESS, core.SetStringValue(L"fromCore", L"the other way"));
    ASSERT_EQ(ERROR_SUCCESS, core.SetDWORDValue(L"count", 42));
    // Text written by the core key reads back here with the same option.
    EXPECT_EQ(ERROR_SUCCESS, ReadText(m_path, L"fromCore", 64, text, nullptr, Option::kScrambled));
    EXPECT_EQ(L"the other way", text);
    DWORD number = 0, type = REG_NONE;
    size = sizeof(number);
    // A DWORD written by the core key comes back through the scrambled option with REG_DWORD as
    // its type, so the record keeps the type it was written with.
    EXPECT_EQ(ERROR_SUCCESS, ReadRegistryValue(HKEY_CURRENT_USER, m_path.c_str(), L"count", &type, &number, &size,
                                               Option::kScrambled));
    EXPECT_EQ(42u, number);
    EXPECT_EQ(static_cast<DWORD>(REG_DWORD), type);

    // What is not a record, and calls that cannot work.
    ASSERT_EQ(ERROR_SUCCESS, WriteText(m_path, L"plain", L"plain"));
    // A plain REG_SZ read with kScrambled is rejected as not being a record instead of being
    // returned as is.
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_DATA), ReadText(m_path, L"plain", 64, text, nullptr, Option::kScrambled));
    // With the scrambled option, a read with no size to report into and a write with no data are
    // both refused as parameter errors.
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER),
              ReadRegistryValue(HKEY_CURRENT_USER, m_path.c_str(), L"secret", nullptr, nullptr, nullptr,
                                Option::kScrambled));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_PARAMETER),
              WriteRegistryValue(HKEY_CURRENT_USER, m_path.c_str(), L"nothing", REG_BINARY, nullptr, 0,
                                 Option::kScrambled));
}

TEST_F(RegistryValueTest, OnlyTheOptionsThatAskGrantEveryoneReadAccess)
{
    // Count of Everyone entries on m_path before the write; m_path already exists, so
    // kGrantIfCreated must leave this count unchanged.
    const std::vector<Ace> before = EveryoneAces(HKEY_CURRENT_USER, m_path);
    ASSERT_EQ(ERROR_SUCCESS, WriteText(m_path, L"value", L"x", Option::kGrantIfCreated));
    EXPECT_EQ(before.size(), EveryoneAces(HKEY_CURRENT_USER, m_path).size()) << "the key was not created by the call";

    // Path(L"new") does not exist until this write creates it, so this time the grant applies.
    ASSERT_EQ(ERROR_SUCCESS, WriteText(Path(L"new"), L"value", L"x", Option::kGrantIfCreated));
    ExpectEveryoneReadsOnly(HKEY_CURRENT_USER, Path(L"new"));

    // The key and its subkey exist before the write, so any grant comes from kGrantAlways alone;
    // the check on tree\below shows it reaches the subkey too.
    MakeKey(L"tree\\below");
    ASSERT_EQ(ERROR_SUCCESS, WriteText(Path(L"tree"), L"value", L"x", Option::kGrantAlways));
    ExpectEveryoneReadsOnly(HKEY_CURRENT_USER, Path(L"tree"));
    ExpectEveryoneReadsOnly(HKEY_CURRENT_USER, Path(L"tree\\below"));
}

// The registry views live under HKLM\Software; a private key there, removed in both views.
class RegistryViewTest : public TestKey {
protected:
    // Rooted in HKEY_LOCAL_MACHINE, so these tests need write access there.
    RegistryViewTest() : TestKey(HKEY_LOCAL_MACHINE, L"Software\\PexloTests") {}
};

TEST_F(RegistryViewTest, TheThirtyTwoBitViewWinsWhenBothAreAsked)
{
    const std::wstring path = Path(L"viewed");
    const std::wstring text = L"32";
    // 6 bytes is L"32" with its terminator; both view flags are set on this write.
    ASSERT_EQ(ERROR_SUCCESS,
              WriteRegistryValue(HKEY_LOCAL_MACHINE, path.c_str(), L"v", REG_SZ, text.c_str(), 6,
                                 Option::kView32 | Option::kView64));
    wchar_t buffer[8] = {};
    DWORD size = sizeof(buffer);
    EXPECT_EQ(ERROR_SUCCESS,
              ReadRegistryValue(HKEY_LOCAL_MACHINE, path.c_str(), L"v", nullptr, buffer, &size, Option::kView32));
    EXPECT_STREQ(L"32", buffer);
    size = sizeof(buffer);
    // The 64-bit view lacks the value, so with both flags the write went to the 32-bit view only.
    EXPECT_EQ(ERROR_FILE_NOT_FOUND,
              ReadRegistryValue(HKEY_LOCAL_MACHINE, path.c_str(), L"v", nullptr, buffer, &size, Option::kView64));
}

// ---- the administrator test ---------------------------------------------------------------

// A TOKEN_GROUPS buffer: Users (enabled), then Administrators with the given attributes (none
// when `withAdministrators` is false).
std::vector<BYTE> Groups(bool withAdministrators, DWORD attributes)
{
    // Static so the SID pointers placed in the returned buffer stay valid after this function
    // returns; each call rewrites the same two SIDs.
    static BYTE users[SECURITY_MAX_SID_SIZE], administrators[SECURITY_MAX_SID_SIZE];
    DWORD size = sizeof(users);
    CreateWellKnownSid(WinBuiltinUsersSid, nullptr, users, &size);
    size = sizeof(administrators);
    CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, administrators, &size);
    const DWORD count = withAdministrators ? 2 : 1;
    // TOKEN_GROUPS declares one SID_AND_ATTRIBUTES, so one more makes room for the second group
    // whether or not it is used.
    std::vector<BYTE> buffer(sizeof(TOKEN_GROUPS) + sizeof(SID_AND_ATTRIBUTES));
    auto* groups = reinterpret_cast<TOKEN_GROUPS*>(buffer.data());
    groups->GroupCount = count;
    groups->Groups[0] = {users, SE_GROUP_ENABLED};
    if (withAdministrators)
        groups->Groups[1] = {administrators, attributes};
    return buffer;
}

TEST(AdministratorTest, OnlyAnEnabledAdministratorsGroupCounts)
{
    struct Case {
        const char* what;
        bool withAdministrators;
        DWORD attributes;
        bool answer;
        BOOL notEnabled;
    } cases[] = {
        {"enabled", true, SE_GROUP_ENABLED | SE_GROUP_ENABLED_BY_DEFAULT, true, FALSE},
        {"deny-only", true, SE_GROUP_USE_FOR_DENY_ONLY, false, TRUE},
        {"disabled", true, 0, false, TRUE},
        {"absent", false, 0, false, FALSE},
    };
    for (const Case& c : cases) {
        // 7 is neither TRUE nor FALSE, so each case shows the output was written, including FALSE
        // when the group is absent.
        BOOL notEnabled = 7;
        EXPECT_EQ(c.answer, HoldsEnabledAdministrators(Groups(c.withAdministrators, c.attributes), &notEnabled))
            << c.what;
        EXPECT_EQ(c.notEnabled, notEnabled) << c.what;
        // A null output pointer is allowed and does not change the answer.
        EXPECT_EQ(c.answer, HoldsEnabledAdministrators(Groups(c.withAdministrators, c.attributes), nullptr)) << c.what;
    }
    // Four bytes are shorter than a TOKEN_GROUPS; the expected answer is false.
    EXPECT_FALSE(HoldsEnabledAdministrators(std::vector<BYTE>(4), nullptr)) << "a cut buffer";
    BOOL notEnabled = 7;
    // Uses the real token of the test process, so this check depends on the account the tests run
    // under.
    EXPECT_TRUE(IsProcessAdministrator(&notEnabled)) << "every Wine process is an enabled administrator";
    EXPECT_EQ(FALSE, notEnabled);
}

}  // namespace
