// The registry key front and its implementation against the real (Wine) registry: typed
// values in their plain forms, the error numbers of each operation, the key's lifecycle with
// delete-on-close, deletion of trees, registry views and the Everyone access grant.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "CRegKey.h"
#include "CRegKeyImpl.h"
#include "SecurityAPI.h"
#include "RegistryTestKey.h"

using namespace Vantor;
using namespace RegistryTest;
using ::testing::ElementsAreArray;

namespace {

// Checked at compile time, so giving CRegKey a copy constructor or copy assignment breaks this
// build.
static_assert(!std::is_copy_constructible_v<CRegKey> && !std::is_copy_assignable_v<CRegKey>,
              "copies of a key would close each other's handle");

// Returns the raw bytes of count elements of T. With a two-byte wchar_t, BytesOf(L"h\x00e9llo", 6)
// gives 12 bytes, the terminator included.
template <typename T>
std::vector<BYTE> BytesOf(const T* data, size_t count)
{
    const auto* begin = reinterpret_cast<const BYTE*>(data);
    return std::vector<BYTE>(begin, begin + count * sizeof(T));
}

// Opens the test key through the front with full access; tests inspect results through m_key, the
// raw handle TestKey keeps.
class RegKeyTest : public TestKey {
protected:
    void SetUp() override
    {
        TestKey::SetUp();
        ASSERT_EQ(m_front.Open(HKEY_CURRENT_USER, m_path.c_str(), KEY_ALL_ACCESS), ERROR_SUCCESS);
    }
    void TearDown() override
    {
        // The front is closed before TestKey::TearDown runs.
        m_front.Close();
        TestKey::TearDown();
    }

    CRegKey m_front;
};

// ---- typed values ------------------------------------------------------------------------

TEST_F(RegKeyTest, TypedValuesAreStoredInTheirPlainForms)
{
    // One value per typed setter; the table below gives the registry type and exact bytes each
    // must produce.
    ASSERT_EQ(m_front.SetDWORDValue(L"dword", 0x11223344), ERROR_SUCCESS);
    ASSERT_EQ(m_front.SetQWORDValue(L"qword", 0x1122334455667788ull), ERROR_SUCCESS);
    const BYTE blob[] = {0, 1, 2, 0xFE, 0xFF};
    ASSERT_EQ(m_front.SetBinaryValue(L"binary", blob, sizeof(blob)), ERROR_SUCCESS);
    ASSERT_EQ(m_front.SetStringValue(L"text", L"h\x00e9llo"), ERROR_SUCCESS);
    ASSERT_EQ(m_front.SetStringValue(L"expand", L"%TEMP%\\x", REG_EXPAND_SZ), ERROR_SUCCESS);
    ASSERT_EQ(m_front.SetMultiStringValue(L"multi", L"a\0bc\0"), ERROR_SUCCESS);
    const GUID guid = {0x12345678, 0x9abc, 0xdef0, {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef}};
    ASSERT_EQ(m_front.SetGUIDValue(L"guid", guid), ERROR_SUCCESS);

    const DWORD dword = 0x11223344;
    const ULONGLONG qword = 0x1122334455667788ull;
    struct Expected {
        const wchar_t* name;
        DWORD type;
        std::vector<BYTE> bytes;
    } expected[] = {
        {L"dword", REG_DWORD, BytesOf(&dword, 1)},
        {L"qword", REG_QWORD, BytesOf(&qword, 1)},
        {L"binary", REG_BINARY, BytesOf(blob, sizeof(blob))},
        {L"text", REG_SZ, BytesOf(L"h\x00e9llo", 6)},
        {L"expand", REG_EXPAND_SZ, BytesOf(L"%TEMP%\\x", 9)},
        {L"multi", REG_MULTI_SZ, BytesOf(L"a\0bc\0", 6)},  // 12 bytes: a, 0, b, c, 0, 0
        {L"guid", REG_SZ, BytesOf(L"{12345678-9ABC-DEF0-0123-456789ABCDEF}", 39)},
    };
    // Each value is read raw through m_key, so type and bytes are checked without the front's
    // readers. The GUID must become a braced upper-case REG_SZ text of 38 characters plus its
    // terminator.
    for (const Expected& e : expected) {
        const RawValue raw = ReadRaw(m_key, e.name);
        ASSERT_EQ(raw.error, ERROR_SUCCESS) << e.name;
        EXPECT_EQ(raw.type, e.type) << e.name;
        EXPECT_THAT(raw.bytes, ElementsAreArray(e.bytes)) << e.name;
    }

    DWORD readDword = 0;
    ULONGLONG readQword = 0;
    BYTE readBlob[8] = {};
    ULONG blobBytes = sizeof(readBlob);
    std::wstring text;
    GUID readGuid = {};
    // Each value read back through the matching typed query must return what was set.
    EXPECT_EQ(m_front.QueryDWORDValue(L"dword", readDword), ERROR_SUCCESS);
    EXPECT_EQ(readDword, dword);
    EXPECT_EQ(m_front.QueryQWORDValue(L"qword", readQword), ERROR_SUCCESS);
    EXPECT_EQ(readQword, qword);
    EXPECT_EQ(m_front.QueryBinaryValue(L"binary", readBlob, &blobBytes), ERROR_SUCCESS);
    EXPECT_EQ(blobBytes, sizeof(blob));
    EXPECT_EQ(memcmp(readBlob, blob, sizeof(blob)), 0);
    EXPECT_EQ(m_front.QueryStringValue(L"text", text), ERROR_SUCCESS);
    EXPECT_EQ(text, L"h\x00e9llo");
    EXPECT_EQ(m_front.QueryStringValue(L"expand", text), ERROR_SUCCESS);
    EXPECT_EQ(text, L"%TEMP%\\x");
    EXPECT_EQ(m_front.QueryGUIDValue(L"guid", readGuid), ERROR_SUCCESS);
    EXPECT_TRUE(IsEqualGUID(readGuid, guid));
}

// Only REG_DWORD with exactly four bytes yields a DWORD, and no value here yields a QWORD. A wrong
// type, a wrong size or REG_BINARY of the right size gives ERROR_INVALID_DATA; a missing value
// gives ERROR_FILE_NOT_FOUND.
TEST_F(RegKeyTest, NumbersOfAnotherTypeOrSizeAreInvalidData)
{
    const BYTE eight[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // Six bytes are 1, 2 and the terminator in UTF-16.
    WriteRaw(m_key, L"sz", REG_SZ, L"12", 6);
    // 28 bytes are the 13 characters and the terminator.
    WriteRaw(m_key, L"longSz", REG_SZ, L"a longer text", 28);
    WriteRaw(m_key, L"dword2", REG_DWORD, eight, 2);
    WriteRaw(m_key, L"dword8", REG_DWORD, eight, 8);
    WriteRaw(m_key, L"qword4", REG_QWORD, eight, 4);
    WriteRaw(m_key, L"binary4", REG_BINARY, eight, 4);
    WriteRaw(m_key, L"binary8", REG_BINARY, eight, 8);
    WriteRaw(m_key, L"dword4", REG_DWORD, eight, 4);
    struct Case {
        const wchar_t* name;
        LONG dwordResult, qwordResult;
    } cases[] = {
        {L"sz", ERROR_INVALID_DATA, ERROR_INVALID_DATA},
        {L"longSz", ERROR_INVALID_DATA, ERROR_INVALID_DATA},
        {L"dword2", ERROR_INVALID_DATA, ERROR_INVALID_DATA},
        {L"dword8", ERROR_INVALID_DATA, ERROR_INVALID_DATA},
        {L"qword4", ERROR_INVALID_DATA, ERROR_INVALID_DATA},
        {L"binary4", ERROR_INVALID_DATA, ERROR_INVALID_DATA},
        {L"binary8", ERROR_INVALID_DATA, ERROR_INVALID_DATA},
        {L"dword4", ERROR_SUCCESS, ERROR_INVALID_DATA},
        {L"missing", ERROR_FILE_NOT_FOUND, ERROR_FILE_NOT_FOUND},
    };
    for (const Case& c : cases) {
        // Both outputs start from a recognisable pattern, so a failing query that wrote into them
        // would show.
        DWORD dword = 0xAAAAAAAA;
        ULONGLONG qword = 0xAAAAAAAAAAAAAAAAull;
        EXPECT_EQ(m_front.QueryDWORDValue(c.name, dword), c.dwordResult) << c.name;
        EXPECT_EQ(m_front.QueryQWORDValue(c.name, qword), c.qwordResult) << c.name;
        if (c.dwordResult != ERROR_SUCCESS) {
            EXPECT_EQ(dword, 0xAAAAAAAAu) << c.name << ": a failed query leaves the number alone";
        }
    }

    BYTE buffer[2] = {};
    ULONG bytes = sizeof(buffer);
    // The type check comes before the size check: dword4 needs 4 bytes and the buffer holds 2, yet
    // the answer is ERROR_INVALID_DATA.
    EXPECT_EQ(m_front.QueryBinaryValue(L"dword4", buffer, &bytes), ERROR_INVALID_DATA);
    bytes = sizeof(buffer);
    // For REG_BINARY the short buffer gives ERROR_MORE_DATA and the needed size, 4.
    EXPECT_EQ(m_front.QueryBinaryValue(L"binary4", buffer, &bytes), ERROR_MORE_DATA);
    EXPECT_EQ(bytes, 4u);
}

TEST_F(RegKeyTest, StringQueriesCheckTypeSizeAndTerminator)
{
    // Eight bytes: abc and its terminator.
    WriteRaw(m_key, L"abc", REG_SZ, L"abc", 8);
    // The registry adds a terminator the caller forgot to count when one follows the data.
    WriteRaw(m_key, L"noTerminator", REG_SZ, L"abcd", 6);
    // Seven bytes is not a whole number of UTF-16 characters.
    WriteRaw(m_key, L"odd", REG_SZ, L"abc", 7);
    // A zero-byte REG_SZ value, with no terminator at all.
    WriteRaw(m_key, L"empty", REG_SZ, L"", 0);
    const DWORD number = 5;
    WriteRaw(m_key, L"number", REG_DWORD, &number, 4);

    wchar_t buffer[16] = {};
    ULONG characters = 0;
    // A null buffer makes the call a probe that reports the characters needed.
    EXPECT_EQ(m_front.QueryStringValue(L"abc", nullptr, &characters), ERROR_SUCCESS);
    EXPECT_EQ(characters, 4u) << "the size probe counts the terminator";

    characters = 4;
    EXPECT_EQ(m_front.QueryStringValue(L"abc", buffer, &characters), ERROR_SUCCESS);
    EXPECT_EQ(characters, 4u);
    EXPECT_STREQ(buffer, L"abc");

    // The buffer is one short. Unlike the byte-sized queries, the count comes back as zero rather
    // than the size needed.
    characters = 3;
    EXPECT_EQ(m_front.QueryStringValue(L"abc", buffer, &characters), ERROR_MORE_DATA);
    EXPECT_EQ(characters, 0u);
    // Both buffer-based string queries need a count to read and write.
    EXPECT_EQ(m_front.QueryStringValue(L"abc", buffer, nullptr), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(m_front.QueryMultiStringValue(L"abc", buffer, nullptr), ERROR_INVALID_PARAMETER);

    struct Case {
        const wchar_t* name;
        LONG result;
    } cases[] = {
        {L"noTerminator", ERROR_INVALID_DATA},
        {L"odd", ERROR_INVALID_DATA},
        {L"number", ERROR_INVALID_DATA},
        {L"missing", ERROR_FILE_NOT_FOUND},
    };
    std::wstring text = L"kept";
    for (const Case& c : cases) {
        characters = 16;
        // Each bad case fails the same way through the buffer overload and the std::wstring
        // overload.
        EXPECT_EQ(m_front.QueryStringValue(c.name, buffer, &characters), c.result) << c.name;
        EXPECT_EQ(m_front.QueryStringValue(c.name, text), c.result) << c.name;
    }

    // The zero-byte value reads as empty through the std::wstring overload.
    EXPECT_EQ(m_front.QueryStringValue(L"empty", text), ERROR_SUCCESS);
    EXPECT_EQ(text, L"");
    wchar_t guard[2] = {L'x', L'y'};
    characters = 0;
    // With a count of zero the buffer overload has no room even for a terminator, so it fails and
    // leaves the buffer untouched.
    EXPECT_EQ(m_front.QueryStringValue(L"empty", guard, &characters), ERROR_MORE_DATA)
        << "no room for the terminator of the empty text";
    EXPECT_EQ(guard[0], L'x');

    // 3000 characters, 6002 bytes with the terminator, must come back in full through the
    // std::wstring overload.
    const std::wstring longText(3000, L'z');
    ASSERT_EQ(m_front.SetStringValue(L"long", longText.c_str()), ERROR_SUCCESS);
    EXPECT_EQ(m_front.QueryStringValue(L"long", text), ERROR_SUCCESS);
    EXPECT_EQ(text, longText);
}

// A REG_MULTI_SZ must be a whole number of UTF-16 characters and end in two terminators; a REG_SZ
// value is refused.
TEST_F(RegKeyTest, MultiStringQueriesCheckTheFinalTerminators)
{
    ASSERT_EQ(m_front.SetMultiStringValue(L"good", L"a\0bc\0"), ERROR_SUCCESS);
    // Ten bytes: a, terminator, b, c, terminator, so the list lacks its closing empty string.
    WriteRaw(m_key, L"oneTerminator", REG_MULTI_SZ, L"a\0bc", 10);
    WriteRaw(m_key, L"noTerminator", REG_MULTI_SZ, L"abc", 6);
    // Five bytes is an odd count.
    WriteRaw(m_key, L"odd", REG_MULTI_SZ, L"a\0\0", 5);
    WriteRaw(m_key, L"text", REG_SZ, L"a", 4);

    wchar_t buffer[16] = {};
    // A short buffer here gives ERROR_INSUFFICIENT_BUFFER, not the ERROR_MORE_DATA of the string
    // query.
    ULONG characters = 1;
    EXPECT_EQ(m_front.QueryMultiStringValue(L"good", buffer, &characters), ERROR_INSUFFICIENT_BUFFER);
    characters = 0;
    // The probe counts all 6 characters, both final terminators included.
    EXPECT_EQ(m_front.QueryMultiStringValue(L"good", nullptr, &characters), ERROR_SUCCESS);
    EXPECT_EQ(characters, 6u);
    characters = 16;
    EXPECT_EQ(m_front.QueryMultiStringValue(L"good", buffer, &characters), ERROR_SUCCESS);
    EXPECT_EQ(characters, 6u);
    EXPECT_EQ(memcmp(buffer, L"a\0bc\0", 12), 0);

    for (const wchar_t* name : {L"oneTerminator", L"noTerminator", L"odd", L"text"}) {
        characters = 16;
        EXPECT_EQ(m_front.QueryMultiStringValue(name, buffer, &characters), ERROR_INVALID_DATA)
            << std::wstring(name).size();
    }
}

// Only a braced GUID text parses. After a parse failure the output GUID is zeroed, which the
// preset 1, 2, 3, 4 makes visible.
TEST_F(RegKeyTest, GuidValuesMustBeBracedGuidTexts)
{
    ASSERT_EQ(m_front.SetStringValue(L"noBrace", L"12345678-9ABC-DEF0-0123-456789ABCDEF"), ERROR_SUCCESS);
    ASSERT_EQ(m_front.SetStringValue(L"malformed", L"{not a guid}"), ERROR_SUCCESS);
    ASSERT_EQ(m_front.SetDWORDValue(L"number", 1), ERROR_SUCCESS);
    GUID guid = {1, 2, 3, {4}};
    EXPECT_EQ(m_front.QueryGUIDValue(L"noBrace", guid), ERROR_INVALID_DATA);
    EXPECT_TRUE(IsEqualGUID(guid, GUID{}));
    guid = {1, 2, 3, {4}};
    EXPECT_EQ(m_front.QueryGUIDValue(L"malformed", guid), ERROR_INVALID_DATA);
    EXPECT_TRUE(IsEqualGUID(guid, GUID{}));
    EXPECT_EQ(m_front.QueryGUIDValue(L"number", guid), ERROR_INVALID_DATA);
    EXPECT_EQ(m_front.QueryGUIDValue(L"missing", guid), ERROR_FILE_NOT_FOUND);
}

TEST_F(RegKeyTest, SettersRefuseMissingData)
{
    // A null text gives ERROR_INVALID_DATA, while null or zero-size raw data gives
    // ERROR_INVALID_PARAMETER.
    EXPECT_EQ(m_front.SetStringValue(L"v", nullptr), ERROR_INVALID_DATA);
    EXPECT_EQ(m_front.SetMultiStringValue(L"v", nullptr), ERROR_INVALID_DATA);
    EXPECT_EQ(m_front.SetValue(L"v", REG_BINARY, nullptr, 4), ERROR_INVALID_PARAMETER);
    const BYTE byte = 1;
    EXPECT_EQ(m_front.SetValue(L"v", REG_BINARY, &byte, 0), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(m_front.SetBinaryValue(L"v", &byte, 0), ERROR_INVALID_PARAMETER);
    // None of the refused calls left a value behind.
    EXPECT_EQ(ReadRaw(m_key, L"v").error, ERROR_FILE_NOT_FOUND);
}

TEST_F(RegKeyTest, DeleteValue)
{
    ASSERT_EQ(m_front.SetDWORDValue(L"v", 1), ERROR_SUCCESS);
    // A null name is refused.
    EXPECT_EQ(m_front.DeleteValue(nullptr), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(m_front.DeleteValue(L"v"), ERROR_SUCCESS);
    EXPECT_EQ(ReadRaw(m_key, L"v").error, ERROR_FILE_NOT_FOUND);
    // Deleting the same value a second time gives ERROR_FILE_NOT_FOUND.
    EXPECT_EQ(m_front.DeleteValue(L"v"), ERROR_FILE_NOT_FOUND);
}

TEST(RegKeyClosed, EveryOperationOnAClosedKeyIsInvalid)
{
    // Never opened, so every call below runs without a handle.
    CRegKey key;
    DWORD dword = 0;
    ULONGLONG qword = 0;
    BYTE data[4] = {};
    ULONG size = sizeof(data);
    wchar_t text[4] = {};
    ULONG characters = 4;
    DWORD securitySize = 0;
    BYTE descriptor[64] = {};
    wchar_t name[8] = {};
    DWORD nameCharacters = 8;
    const std::vector<std::pair<const char*, std::function<LONG()>>> operations = {
        {"QueryBinaryValue", [&] { return key.QueryBinaryValue(L"v", data, &size); }},
        {"QueryDWORDValue", [&] { return key.QueryDWORDValue(L"v", dword); }},
        {"QueryQWORDValue", [&] { return key.QueryQWORDValue(L"v", qword); }},
        {"QueryStringValue", [&] { return key.QueryStringValue(L"v", text, &characters); }},
        {"GetKeySecurity", [&] { return key.GetKeySecurity(DACL_SECURITY_INFORMATION, descriptor, &securitySize); }},
        {"SetKeySecurity", [&] { return key.SetKeySecurity(DACL_SECURITY_INFORMATION, descriptor); }},
        {"Flush", [&] { return key.Flush(); }},
        {"EnumKey", [&] { return key.EnumKey(0, name, &nameCharacters); }},
        {"NotifyChangeKeyValue", [&] { return key.NotifyChangeKeyValue(FALSE, REG_NOTIFY_CHANGE_LAST_SET, nullptr); }},
        {"DeleteSubKey", [&] { return key.DeleteSubKey(L"x"); }},
        {"RecurseDeleteKey", [&] { return key.RecurseDeleteKey(L"x"); }},
        {"DeleteValue", [&] { return key.DeleteValue(L"x"); }},
        {"GrantEveryoneAccess", [&] { return key.GrantEveryoneAccess(true); }},
    };
    // QueryMultiStringValue is checked separately below because its error comes from the registry
    // rather than being ERROR_INVALID_PARAMETER.
    for (const auto& operation : operations)
        EXPECT_EQ(operation.second(), ERROR_INVALID_PARAMETER) << operation.first;
    EXPECT_NE(key.QueryMultiStringValue(L"v", text, &characters), ERROR_SUCCESS) << "the registry's own error";
    // Closing a key that holds nothing succeeds and leaves the handle null.
    EXPECT_EQ(key.Close(), ERROR_SUCCESS);
    EXPECT_EQ(key.GetHandle(), nullptr);
}

// ---- lifecycle ---------------------------------------------------------------------------

TEST_F(RegKeyTest, FailedOpenOrCreateKeepsTheKeyHeld)
{
    // A failed Open must not release the handle already held; the key stays usable for writes.
    const HKEY held = m_front.GetHandle();
    EXPECT_EQ(m_front.Open(held, L"missing\\child", KEY_READ), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(m_front.GetHandle(), held);
    EXPECT_EQ(m_front.SetDWORDValue(L"still", 1), ERROR_SUCCESS);

    DWORD disposition = 77;
    // Create from a parent handle the test never opened fails, and again the held handle stays.
    const HKEY bogusParent = reinterpret_cast<HKEY>(static_cast<uintptr_t>(0x7654));
    EXPECT_NE(m_front.Create(bogusParent, L"x", nullptr, 0, KEY_ALL_ACCESS, nullptr, &disposition), ERROR_SUCCESS);
    EXPECT_EQ(m_front.GetHandle(), held);
}

TEST_F(RegKeyTest, CreateReportsTheDispositionAndAHandleCanServeAsParent)
{
    CRegKey child;
    DWORD disposition = 0;
    // The parent is the front's own handle, not a predefined root. The first Create makes the key,
    // the second opens it, and the disposition tells which.
    ASSERT_EQ(child.Create(m_front.GetHandle(), L"child", nullptr, 0, KEY_ALL_ACCESS, nullptr, &disposition),
              ERROR_SUCCESS);
    EXPECT_EQ(disposition, static_cast<DWORD>(REG_CREATED_NEW_KEY));
    ASSERT_EQ(child.Create(m_front.GetHandle(), L"child", nullptr, 0, KEY_ALL_ACCESS, nullptr, &disposition),
              ERROR_SUCCESS);
    EXPECT_EQ(disposition, static_cast<DWORD>(REG_OPENED_EXISTING_KEY));
    EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, Path(L"child")));
}

TEST_F(RegKeyTest, DetachAndAttachMoveTheHandle)
{
    const HKEY held = m_front.GetHandle();
    CRegKey other;
    // Detach hands the handle out and leaves the front holding nothing; Attach gives the handle to
    // another front.
    other.Attach(m_front.Detach());
    EXPECT_EQ(m_front.GetHandle(), nullptr);
    EXPECT_EQ(other.GetHandle(), held);
    EXPECT_EQ(other.SetDWORDValue(L"moved", 7), ERROR_SUCCESS);
    DWORD value = 0;
    // The emptied front now behaves as a closed key.
    EXPECT_EQ(m_front.QueryDWORDValue(L"moved", value), ERROR_INVALID_PARAMETER);

    const HKEY owned = other.Detach();
    EXPECT_EQ(RegCloseKey(owned), ERROR_SUCCESS) << "a detached handle belongs to the caller";
}

TEST_F(RegKeyTest, EnumKeyListsSubKeys)
{
    MakeKey(L"alpha");
    MakeKey(L"beta");
    wchar_t name[32] = {};
    DWORD characters = 32;
    FILETIME written = {};
    // EnumKey walks subkeys by index until ERROR_NO_MORE_ITEMS and fills the optional last-write
    // time.
    ASSERT_EQ(m_front.EnumKey(0, name, &characters, &written), ERROR_SUCCESS);
    EXPECT_STREQ(name, L"alpha");
    EXPECT_NE(written.dwHighDateTime, 0u);
    characters = 32;
    ASSERT_EQ(m_front.EnumKey(1, name, &characters), ERROR_SUCCESS);
    EXPECT_STREQ(name, L"beta");
    characters = 32;
    EXPECT_EQ(m_front.EnumKey(2, name, &characters), ERROR_NO_MORE_ITEMS);
    EXPECT_EQ(m_front.Flush(), ERROR_SUCCESS);
}

TEST_F(RegKeyTest, NotifyChangeKeyValueSignalsAChange)
{
    // The manual-reset event starts unsignalled, so the zero-timeout wait below shows nothing
    // fired before the write.
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ASSERT_EQ(m_front.NotifyChangeKeyValue(FALSE, REG_NOTIFY_CHANGE_LAST_SET, event), ERROR_SUCCESS);
    EXPECT_EQ(WaitForSingleObject(event, 0), static_cast<DWORD>(WAIT_TIMEOUT));
    WriteRaw(m_key, L"changed", REG_DWORD, "\1\0\0\0", 4);
    // Writing a value signals the event; the wait allows five seconds for it.
    EXPECT_EQ(WaitForSingleObject(event, 5000), static_cast<DWORD>(WAIT_OBJECT_0));
    CloseHandle(event);
}

// ---- delete on close ---------------------------------------------------------------------

class DeleteOnCloseTest : public TestKey {
protected:
    // Builds relative\sub\deeper and gives relative one value, so the key has both subkeys and
    // values to clear.
    void Fill(const std::wstring& relative)
    {
        MakeKey(relative + L"\\sub\\deeper");
        HKEY key = nullptr;
        ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, Path(relative).c_str(), 0, KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
        WriteRaw(key, L"value", REG_SZ, L"x", 4);
        RegCloseKey(key);
    }

    // Shared with the front under test, so the test can set and read the delete-on-close mark on
    // the very object the front uses.
    std::shared_ptr<internal::CRegKeyImpl> m_impl = std::make_shared<internal::CRegKeyImpl>();
};

TEST_F(DeleteOnCloseTest, CloseRemovesTheKeysContents)
{
    Fill(L"doomed");
    CRegKey key(m_impl);
    ASSERT_EQ(key.Open(HKEY_CURRENT_USER, Path(L"doomed").c_str(), KEY_ALL_ACCESS), ERROR_SUCCESS);
    // The mark is set after Open. Close then removes the key's subkeys and values and clears the
    // mark.
    m_impl->SetDeleteOnClose(true);
    EXPECT_TRUE(m_impl->GetDeleteOnClose());
    EXPECT_EQ(key.Close(), ERROR_SUCCESS);
    EXPECT_FALSE(m_impl->GetDeleteOnClose());
    // The key itself may be gone or left empty, but its subkeys must be gone.
    EXPECT_TRUE(KeyGoneOrEmpty(HKEY_CURRENT_USER, Path(L"doomed")));
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, Path(L"doomed\\sub")));
}

TEST_F(DeleteOnCloseTest, CreateOverAnOpenKeyEmptiesTheOldOneFirst)
{
    Fill(L"old");
    CRegKey key(m_impl);
    ASSERT_EQ(key.Open(HKEY_CURRENT_USER, Path(L"old").c_str(), KEY_ALL_ACCESS), ERROR_SUCCESS);
    m_impl->SetDeleteOnClose(true);
    // Create on a marked front first empties the key it holds, then opens the new key unmarked, so
    // closing keeps the new key.
    ASSERT_EQ(key.Create(HKEY_CURRENT_USER, Path(L"new").c_str()), ERROR_SUCCESS);
    EXPECT_TRUE(KeyGoneOrEmpty(HKEY_CURRENT_USER, Path(L"old")));
    EXPECT_FALSE(m_impl->GetDeleteOnClose()) << "the new key is not marked";
    key.Close();
    EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, Path(L"new")));
}

TEST_F(DeleteOnCloseTest, DetachAndAttachClearTheMark)
{
    Fill(L"kept");
    CRegKey key(m_impl);
    ASSERT_EQ(key.Open(HKEY_CURRENT_USER, Path(L"kept").c_str(), KEY_ALL_ACCESS), ERROR_SUCCESS);
    m_impl->SetDeleteOnClose(true);
    // Detach clears the mark. Attach also clears a mark set while nothing was held, so the handle
    // given back does not inherit it.
    const HKEY handle = key.Detach();
    EXPECT_FALSE(m_impl->GetDeleteOnClose());
    m_impl->SetDeleteOnClose(true);
    key.Attach(handle);
    EXPECT_FALSE(m_impl->GetDeleteOnClose());
    key.Close();
    // Without the mark, the key keeps its contents after Close.
    EXPECT_FALSE(KeyGoneOrEmpty(HKEY_CURRENT_USER, Path(L"kept")));
}

TEST_F(DeleteOnCloseTest, DestroyingTheFrontHonoursTheMark)
{
    Fill(L"doomed");
    {
        // The front is destroyed at the closing brace; its destructor closes the shared impl,
        // which applies the mark.
        CRegKey key(m_impl);
        ASSERT_EQ(key.Open(HKEY_CURRENT_USER, Path(L"doomed").c_str(), KEY_ALL_ACCESS), ERROR_SUCCESS);
        m_impl->SetDeleteOnClose(true);
    }
    // The impl outlives the front through m_impl, so its handle can still be checked, and it is
    // null.
    EXPECT_EQ(m_impl->GetHandle(), nullptr);
    EXPECT_TRUE(KeyGoneOrEmpty(HKEY_CURRENT_USER, Path(L"doomed")));
}

// ---- deleting keys -----------------------------------------------------------------------

TEST_F(RegKeyTest, DeleteSubKeyRemovesOnlyALeaf)
{
    MakeKey(L"leaf");
    MakeKey(L"parent\\child");
    EXPECT_EQ(m_front.DeleteSubKey(nullptr), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(m_front.DeleteSubKey(L"leaf"), ERROR_SUCCESS);
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, Path(L"leaf")));
    // A key that still has a child is refused and stays whole.
    EXPECT_NE(m_front.DeleteSubKey(L"parent"), ERROR_SUCCESS);
    EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, Path(L"parent\\child")));
    EXPECT_EQ(m_front.DeleteSubKey(L"missing"), ERROR_FILE_NOT_FOUND);
}

TEST_F(RegKeyTest, RecurseDeleteKeyRemovesAWholeTree)
{
    // A tree three levels deep beside a sibling, with a value in tree\a, so the deletion must
    // handle both subkeys and values.
    for (const wchar_t* key : {L"tree\\a\\a1\\a11", L"tree\\a\\a2", L"tree\\b", L"tree\\c\\c1", L"sibling"})
        MakeKey(key);
    HKEY values = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, Path(L"tree\\a").c_str(), 0, KEY_ALL_ACCESS, &values), ERROR_SUCCESS);
    WriteRaw(values, L"v", REG_DWORD, "\1\0\0\0", 4);
    RegCloseKey(values);

    EXPECT_EQ(m_front.RecurseDeleteKey(L"tree"), ERROR_SUCCESS);
    EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, Path(L"tree")));
    EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, Path(L"sibling")));
    // Once the tree is gone, deleting it again gives ERROR_FILE_NOT_FOUND. A null name is refused,
    // and the sibling is untouched throughout.
    EXPECT_EQ(m_front.RecurseDeleteKey(L"tree"), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(m_front.RecurseDeleteKey(nullptr), ERROR_INVALID_PARAMETER);
    EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, Path(L"sibling")));
}

// ---- key security ------------------------------------------------------------------------

// Gives a key a DACL that lets Everyone read it and change its DACL, nothing more: it cannot be
// opened for writing or with full access. The old descriptor is put back by Restore (key
// security lives on in the registry server for later tests).
class LockedKey {
public:
    LockedKey(HKEY root, std::wstring path) : m_root(root), m_path(std::move(path))
    {
        HKEY key = nullptr;
        EXPECT_EQ(RegOpenKeyExW(m_root, m_path.c_str(), 0, READ_CONTROL | WRITE_DAC, &key), ERROR_SUCCESS);
        // The current descriptor is saved before the DACL is replaced, so Restore can put it back.
        m_saved = ReadSecurity(key);
        PSECURITY_DESCRIPTOR locked = nullptr;
        EXPECT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:P(A;;KRWD;;;WD)", SDDL_REVISION_1,
                                                                         &locked, nullptr));
        EXPECT_EQ(RegSetKeySecurity(key, DACL_SECURITY_INFORMATION, locked), ERROR_SUCCESS);
        LocalFree(locked);
        RegCloseKey(key);
    }
    // Restores on destruction, which also runs when an ASSERT ends a test early.
    ~LockedKey() { Restore(); }

    void Restore()
    {
        // m_saved is emptied after a restore, so a second Restore, as from the destructor after an
        // explicit call, does nothing.
        if (m_saved.empty())
            return;
        HKEY key = nullptr;
        // Only WRITE_DAC is asked for, which the locked DACL still grants.
        if (RegOpenKeyExW(m_root, m_path.c_str(), 0, WRITE_DAC, &key) == ERROR_SUCCESS) {
            EXPECT_EQ(RegSetKeySecurity(key, DACL_SECURITY_INFORMATION, m_saved.data()), ERROR_SUCCESS);
            RegCloseKey(key);
        }
        m_saved.clear();
    }

private:
    HKEY m_root;
    std::wstring m_path;
    std::vector<BYTE> m_saved;
};

// Guards the tests below: if the registry ignored key security, their locked keys would lock
// nothing.
TEST_F(RegKeyTest, LockedKeyCannotBeOpenedForWriting)
{
    MakeKey(L"locked");
    LockedKey locked(HKEY_CURRENT_USER, Path(L"locked"));
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, Path(L"locked").c_str(), 0, KEY_ALL_ACCESS, &key),
              ERROR_ACCESS_DENIED)
        << "the registry must enforce key security for the tests below";
}

TEST_F(RegKeyTest, RecurseDeleteKeyStopsAtAChildItCannotOpen)
{
    MakeKey(L"tree\\open");
    MakeKey(L"tree\\locked\\inner");
    {
        LockedKey locked(HKEY_CURRENT_USER, Path(L"tree\\locked"));
        // The locked child cannot be opened for deletion, so the call fails with
        // ERROR_ACCESS_DENIED and leaves the tree root and the locked subtree in place.
        EXPECT_EQ(m_front.RecurseDeleteKey(L"tree"), ERROR_ACCESS_DENIED);
        EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, Path(L"tree\\locked\\inner")));
        EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, Path(L"tree")));
    }
    // Once the DACL is restored at the end of the block, the same call removes the whole tree.
    EXPECT_EQ(m_front.RecurseDeleteKey(L"tree"), ERROR_SUCCESS);
}

TEST_F(RegKeyTest, GrantEveryoneAccessGivesReadAccessToTheWholeTree)
{
    MakeKey(L"tree\\a\\a1");
    MakeKey(L"tree\\b");
    CRegKey tree;
    ASSERT_EQ(tree.Open(HKEY_CURRENT_USER, Path(L"tree").c_str(), KEY_ALL_ACCESS), ERROR_SUCCESS);
    // A recursive grant makes Everyone's access read-only on every key in the tree and keeps the
    // entries already in each DACL.
    ASSERT_EQ(tree.GrantEveryoneAccess(true), ERROR_SUCCESS);
    for (const wchar_t* key : {L"tree", L"tree\\a", L"tree\\a\\a1", L"tree\\b"}) {
        SCOPED_TRACE(std::string(key, key + wcslen(key)));
        ExpectEveryoneReadsOnly(HKEY_CURRENT_USER, Path(key));
    }
    HKEY own = nullptr;
    // Full access through the entries already present still works on the deepest key.
    EXPECT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, Path(L"tree\\a\\a1").c_str(), 0, KEY_ALL_ACCESS, &own), ERROR_SUCCESS)
        << "the entries already there stay";
    RegCloseKey(own);

    ASSERT_EQ(tree.GrantEveryoneAccess(true), ERROR_SUCCESS);
    // The second grant sets Everyone's entry again, so the check still finds a single read-only
    // entry.
    ExpectEveryoneReadsOnly(HKEY_CURRENT_USER, Path(L"tree"));  // set again, not added twice
}

TEST_F(RegKeyTest, GrantEveryoneAccessWithoutRecursionChangesOnlyTheKey)
{
    MakeKey(L"tree\\child");
    HKEY child = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, Path(L"tree\\child").c_str(), 0, READ_CONTROL, &child), ERROR_SUCCESS);
    // The child's descriptor is saved before a non-recursive grant and must be byte-for-byte the
    // same afterwards.
    const std::vector<BYTE> before = ReadSecurity(child);
    RegCloseKey(child);

    CRegKey tree;
    ASSERT_EQ(tree.Open(HKEY_CURRENT_USER, Path(L"tree").c_str(), KEY_ALL_ACCESS), ERROR_SUCCESS);
    ASSERT_EQ(tree.GrantEveryoneAccess(false), ERROR_SUCCESS);
    ExpectEveryoneReadsOnly(HKEY_CURRENT_USER, Path(L"tree"));

    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, Path(L"tree\\child").c_str(), 0, READ_CONTROL, &child), ERROR_SUCCESS);
    EXPECT_EQ(ReadSecurity(child), before);
    RegCloseKey(child);
}

TEST_F(RegKeyTest, GrantEveryoneAccessSkipsKeysItCannotOpenWithFullAccess)
{
    MakeKey(L"tree\\mid\\deepest");
    MakeKey(L"tree\\other");
    LockedKey locked(HKEY_CURRENT_USER, Path(L"tree\\mid\\deepest"));
    CRegKey tree;
    ASSERT_EQ(tree.Open(HKEY_CURRENT_USER, Path(L"tree").c_str(), KEY_ALL_ACCESS), ERROR_SUCCESS);
    // The locked key cannot be opened with full access, so the recursive grant skips it and still
    // reports success for the keys it reached.
    EXPECT_EQ(tree.GrantEveryoneAccess(true), ERROR_SUCCESS);
    for (const wchar_t* key : {L"tree", L"tree\\mid", L"tree\\other"})
        ExpectEveryoneReadsOnly(HKEY_CURRENT_USER, Path(key));
    // The locked key's DACL still has a single Everyone entry.
    const std::vector<Ace> deepest = EveryoneAces(HKEY_CURRENT_USER, Path(L"tree\\mid\\deepest"));
    ASSERT_EQ(deepest.size(), 1u);
    EXPECT_EQ(deepest[0].flags, 0) << "the locked key keeps its own DACL";
}

TEST_F(RegKeyTest, GrantEveryoneAccessNeedsAKeyOpenedToChangeItsSecurity)
{
    CRegKey readOnly;
    ASSERT_EQ(readOnly.Open(HKEY_CURRENT_USER, m_path.c_str(), KEY_READ), ERROR_SUCCESS);
    // A key opened only for reading cannot have its DACL changed. The grant fails, and Everyone
    // does not end up with a KEY_READ entry.
    EXPECT_EQ(readOnly.GrantEveryoneAccess(false), ERROR_ACCESS_DENIED);
    EXPECT_TRUE(EveryoneAces(HKEY_CURRENT_USER, m_path).empty() ||
                EveryoneAces(HKEY_CURRENT_USER, m_path)[0].mask != static_cast<ACCESS_MASK>(KEY_READ));
}

TEST_F(RegKeyTest, GrantEveryoneAccessLeavesAKeyWithoutDaclOpenToAll)
{
    MakeKey(L"open");
    CRegKey key;
    ASSERT_EQ(key.Open(HKEY_CURRENT_USER, Path(L"open").c_str(), KEY_ALL_ACCESS), ERROR_SUCCESS);
    // The DACL is marked present but null, which the registry treats as full access for everyone.
    SECURITY_DESCRIPTOR nullDacl;
    InitializeSecurityDescriptor(&nullDacl, SECURITY_DESCRIPTOR_REVISION);
    SetSecurityDescriptorDacl(&nullDacl, TRUE, nullptr, FALSE);
    ASSERT_EQ(key.SetKeySecurity(DACL_SECURITY_INFORMATION, &nullDacl), ERROR_SUCCESS);

    EXPECT_EQ(key.GrantEveryoneAccess(true), ERROR_SUCCESS);
    const std::vector<BYTE> after = ReadSecurity(key.GetHandle());
    BOOL present = FALSE, defaulted = FALSE;
    // Preset to a non-null value, so only a call that really sets it null can pass the check
    // below.
    PACL dacl = reinterpret_cast<PACL>(1);
    GetSecurityDescriptorDacl(const_cast<BYTE*>(after.data()), &present, &dacl, &defaulted);
    EXPECT_EQ(dacl, nullptr) << "a read-only DACL would lock everybody out of writing";
}

TEST_F(RegKeyTest, KeySecurityRoundTripAndArguments)
{
    DWORD size = 0;
    // A null size is refused. With a zero size and no buffer, the call fails with
    // ERROR_INSUFFICIENT_BUFFER and sets size to what is needed.
    EXPECT_EQ(m_front.GetKeySecurity(DACL_SECURITY_INFORMATION, nullptr, nullptr), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(m_front.GetKeySecurity(DACL_SECURITY_INFORMATION, nullptr, &size), ERROR_INSUFFICIENT_BUFFER);
    std::vector<BYTE> descriptor(size);
    ASSERT_EQ(m_front.GetKeySecurity(DACL_SECURITY_INFORMATION, descriptor.data(), &size), ERROR_SUCCESS);
    EXPECT_EQ(m_front.SetKeySecurity(DACL_SECURITY_INFORMATION, nullptr), ERROR_INVALID_PARAMETER);
    // The descriptor just read can be set again; a null one is refused.
    EXPECT_EQ(m_front.SetKeySecurity(DACL_SECURITY_INFORMATION, descriptor.data()), ERROR_SUCCESS);
}

// ---- SecurityAPI -------------------------------------------------------------------------

class NotNT : public OSInfo {
public:
    // Makes SecurityAPI see a platform other than NT.
    bool IsNTPlatform() const override { return false; }
};

TEST(SecurityAPI, LoadsEveryEntryFromAdvapi32)
{
    // On this platform IsSupported holds, and every entry named in kEntryNames must be found once
    // loaded.
    SecurityAPI api;
    EXPECT_TRUE(api.IsSupported());
    ASSERT_TRUE(api.Load());
    ASSERT_TRUE(api.Load()) << "a second load answers from the module held";
    for (int entry = 0; entry < SecurityAPI::kEntryCount; ++entry)
        EXPECT_TRUE(api.HasEntry(static_cast<SecurityAPI::Entry>(entry))) << SecurityAPI::kEntryNames[entry];
    SID_IDENTIFIER_AUTHORITY world = SECURITY_WORLD_SID_AUTHORITY;
    PSID sid = nullptr;
    // The world authority with SECURITY_WORLD_RID must give the same SID as EveryoneSid.
    ASSERT_TRUE(api.AllocateAndInitializeSid(&world, 1, SECURITY_WORLD_RID, 0, 0, 0, 0, 0, 0, 0, &sid));
    EXPECT_TRUE(EqualSid(sid, EveryoneSid()));
    FreeSid(sid);
}

TEST(SecurityAPI, GuardedCallsDoNothingOffNT)
{
    // Off NT, IsSupported is false and Load still succeeds, but each guarded call fails. The BOOL
    // calls return FALSE, the SID stays null, and the two calls that return error numbers give 1.
    SecurityAPI api(std::make_shared<NotNT>());
    EXPECT_FALSE(api.IsSupported());
    ASSERT_TRUE(api.Load());
    SID_IDENTIFIER_AUTHORITY world = SECURITY_WORLD_SID_AUTHORITY;
    PSID sid = nullptr;
    BYTE descriptor[SECURITY_DESCRIPTOR_MIN_LENGTH] = {};
    DWORD size = 0;
    PACL acl = nullptr;
    BOOL present = FALSE, defaulted = FALSE;
    EXPECT_FALSE(api.AllocateAndInitializeSid(&world, 1, 0, 0, 0, 0, 0, 0, 0, 0, &sid));
    EXPECT_EQ(sid, nullptr);
    EXPECT_FALSE(api.InitializeSecurityDescriptor(descriptor, SECURITY_DESCRIPTOR_REVISION));
    EXPECT_FALSE(api.GetSecurityDescriptorDacl(descriptor, &present, &acl, &defaulted));
    EXPECT_FALSE(api.SetSecurityDescriptorDacl(descriptor, TRUE, nullptr, FALSE));
    EXPECT_EQ(api.RegGetKeySecurity(HKEY_CURRENT_USER, DACL_SECURITY_INFORMATION, nullptr, &size), 1);
    EXPECT_EQ(api.SetEntriesInAclW(0, nullptr, nullptr, &acl), 1u);
}

// ---- registry views (HKLM) ---------------------------------------------------------------

class RegistryViewTest : public TestKey {
protected:
    // The tests live under HKEY_LOCAL_MACHINE\SOFTWARE\PexloTests, which the 32-bit view redirects
    // into Wow6432Node.
    RegistryViewTest() : TestKey(HKEY_LOCAL_MACHINE, L"SOFTWARE\\PexloTests") {}

    std::wstring Wow6432Path(const std::wstring& relative) const
    {
        // Strips m_parent and its backslash from m_path to keep the test's own part, then rebuilds
        // the path under Wow6432Node. With an m_path of SOFTWARE\PexloTests\T, relative viewed
        // gives SOFTWARE\Wow6432Node\PexloTests\T\viewed.
        return L"SOFTWARE\\Wow6432Node\\PexloTests\\" + m_path.substr(m_parent.size() + 1) + L"\\" + relative;
    }
};

TEST_F(RegistryViewTest, ThirtyTwoBitViewLandsInWow6432Node)
{
    CRegKey key;
    // Created through the 32-bit view, so the key and its value land in the Wow6432Node copy.
    ASSERT_EQ(key.Create(HKEY_LOCAL_MACHINE, Path(L"viewed").c_str(), nullptr, 0, KEY_ALL_ACCESS | KEY_WOW64_32KEY),
              ERROR_SUCCESS);
    ASSERT_EQ(key.SetDWORDValue(L"bits", 32), ERROR_SUCCESS);
    key.Close();

    EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, Wow6432Path(L"viewed")));
    EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, Path(L"viewed"), KEY_WOW64_32KEY));
    // The 64-bit view has no such key.
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, Path(L"viewed"), KEY_WOW64_64KEY));

    ASSERT_EQ(key.Open(HKEY_LOCAL_MACHINE, Path(L"viewed").c_str(), KEY_READ | KEY_WOW64_32KEY), ERROR_SUCCESS);
    DWORD bits = 0;
    EXPECT_EQ(key.QueryDWORDValue(L"bits", bits), ERROR_SUCCESS);
    EXPECT_EQ(bits, 32u);
    // Opening through the 64-bit view fails because no 64-bit copy exists.
    EXPECT_EQ(key.Open(HKEY_LOCAL_MACHINE, Path(L"viewed").c_str(), KEY_READ | KEY_WOW64_64KEY), ERROR_FILE_NOT_FOUND);
}

TEST_F(RegistryViewTest, DeletionFollowsTheViewOfTheKey)
{
    for (REGSAM view : {REGSAM(KEY_WOW64_64KEY), REGSAM(KEY_WOW64_32KEY)}) {
        // Every key exists twice, once in each view.
        MakeKey(L"leaf", view);
        MakeKey(L"tree\\a\\b", view);
    }
    // A key above the redirected SOFTWARE key: only the view bits of the key choose the copy.
    CRegKey machine32;
    // An empty subkey name opens HKEY_LOCAL_MACHINE itself through the 32-bit view.
    ASSERT_EQ(machine32.Open(HKEY_LOCAL_MACHINE, L"", KEY_ALL_ACCESS | KEY_WOW64_32KEY), ERROR_SUCCESS);
    EXPECT_EQ(machine32.DeleteSubKey(Path(L"leaf").c_str()), ERROR_SUCCESS);
    EXPECT_EQ(machine32.RecurseDeleteKey(Path(L"tree").c_str()), ERROR_SUCCESS);

    // Only the 32-bit copies were removed; the 64-bit ones remain.
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, Path(L"leaf"), KEY_WOW64_32KEY));
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, Path(L"tree"), KEY_WOW64_32KEY));
    EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, Path(L"leaf"), KEY_WOW64_64KEY));
    EXPECT_TRUE(KeyExists(HKEY_LOCAL_MACHINE, Path(L"tree\\a\\b"), KEY_WOW64_64KEY));

    CRegKey machine64;
    ASSERT_EQ(machine64.Open(HKEY_LOCAL_MACHINE, L"", KEY_ALL_ACCESS | KEY_WOW64_64KEY), ERROR_SUCCESS);
    // A handle with the 64-bit view removes the remaining copy of the tree.
    EXPECT_EQ(machine64.RecurseDeleteKey(Path(L"tree").c_str()), ERROR_SUCCESS);
    EXPECT_FALSE(KeyExists(HKEY_LOCAL_MACHINE, Path(L"tree"), KEY_WOW64_64KEY));
}

}  // namespace
