// The scrambling registry key against the real (Wine) registry: what it stores byte for byte,
// what it reads back through every typed operation, and how it treats values that are not
// records.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "CObfuscatedRegKey.h"
#include "CObfuscatedRegKeyImpl.h"
#include "AnsiCodePageScope.h"
#include "CRegKey.h"
#include "MD5.h"
#include "RegistryTestKey.h"
#include "ScramblerKeys.h"

using namespace Vantor;
using namespace RegistryTest;
using ::testing::ElementsAreArray;

namespace {

using Bytes = std::vector<uint8_t>;

// Made by ScramblerVectors.py from a separate model of the record.
const Bytes kDwordRecord = {0x42, 0x56, 0x52, 0x47, 0x01, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00,
                            0x04, 0x00, 0x00, 0x00, 0xCB, 0xEF, 0x2A, 0x96, 0x53, 0x41, 0x54, 0x38,
                            0x67, 0xFB, 0xE7, 0x81, 0x87, 0x8A, 0x92, 0x8A, 0x05, 0x27, 0x76, 0x63};
const Bytes kTextRecord = {0x42, 0x56, 0x52, 0x47, 0x01, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00,
                           0x01, 0x00, 0x00, 0x00, 0x16, 0xF9, 0x1F, 0xC2, 0x25, 0x83, 0x55, 0xA1,
                           0x24, 0xE4, 0x08, 0x3F, 0xEB, 0x5C, 0x3D, 0x68, 0x0E, 0x0A, 0x30, 0x8B};
const Bytes kMultiRecord = {0x42, 0x56, 0x52, 0x47, 0x01, 0x00, 0x00, 0x00, 0x06, 0x00, 0x00, 0x00, 0x07,
                            0x00, 0x00, 0x00, 0x15, 0xCE, 0x6E, 0x4F, 0x71, 0x22, 0xC9, 0xF0, 0xCE, 0x15,
                            0x82, 0x94, 0xCE, 0x73, 0x2C, 0xD6, 0x0E, 0x68, 0x8F, 0x8B, 0x37, 0x82};

// True only when the build's scrambler key equals the expected braced text; the byte-exact tests
// skip otherwise, because the stored records depend on that key.
bool DefaultKeys()
{
    const ScramblerKey key = RegistryScramblerKey();
    // The string is built from the key's bytes and its length, so the comparison does not rely on
    // a terminator after the bytes.
    return std::string(key.bytes, key.length) == "{B27D4FA1-6C05-3dbe-41F8-E305A7C2D9FB}";
}

// The payload of the record stored under name, unscrambled by the record reader.
Bytes StoredPayload(HKEY key, const wchar_t* name, DWORD& valueType)
{
    // Reads the value through the raw handle, bypassing the scrambling front, and hands the stored
    // bytes to the record reader.
    const RawValue raw = ReadRaw(key, name);
    EXPECT_EQ(raw.error, ERROR_SUCCESS);
    EXPECT_EQ(raw.type, static_cast<DWORD>(REG_BINARY));
    // The buffer takes the whole stored record's size; length goes in as that capacity and comes
    // back as the payload's byte count, which the resize below keeps.
    Bytes payload(raw.bytes.size());
    DWORD length = static_cast<DWORD>(payload.size());
    // The record reader reports success as zero; a nonzero result fails the test, but the payload
    // is still resized and returned.
    EXPECT_EQ(CObfuscatedRegKeyImpl::OpenScrambledRecord(raw.bytes.data(), raw.bytes.size(), &valueType,
                                                         payload.data(), &length),
              0u);
    payload.resize(length);
    return payload;
}

// The one test key is opened three ways: m_key from TestKey for raw reads and writes, m_scrambled
// for the scrambling front and m_plain for the ordinary front. Each test can then write through
// one and inspect through another.
class ObfuscatedKeyTest : public TestKey {
protected:
    void SetUp() override
    {
        TestKey::SetUp();
        ASSERT_EQ(m_scrambled.Open(HKEY_CURRENT_USER, m_path.c_str(), KEY_ALL_ACCESS), ERROR_SUCCESS);
        ASSERT_EQ(m_plain.Open(HKEY_CURRENT_USER, m_path.c_str(), KEY_ALL_ACCESS), ERROR_SUCCESS);
    }
    void TearDown() override
    {
        // Both fronts are closed before TestKey::TearDown runs.
        m_scrambled.Close();
        m_plain.Close();
        TestKey::TearDown();
    }

    CObfuscatedRegKey m_scrambled;
    CRegKey m_plain;
};

// Each scrambling setter must leave a REG_BINARY value whose bytes equal the prepared record
// exactly, which checks the whole record format at once.
TEST_F(ObfuscatedKeyTest, StoresRecordsByteForByte)
{
    if (!DefaultKeys())
        GTEST_SKIP() << "built with other scrambler keys";
    ASSERT_EQ(m_scrambled.SetDWORDValue(L"number", 0x12345678), ERROR_SUCCESS);
    ASSERT_EQ(m_scrambled.SetStringValue(L"text", L"abc"), ERROR_SUCCESS);
    // The literal's own terminator follows the explicit one after bc, giving the strings a and bc
    // and the list's closing empty string.
    ASSERT_EQ(m_scrambled.SetMultiStringValue(L"list", L"a\0bc\0"), ERROR_SUCCESS);
    for (const auto& expected : {std::make_pair(L"number", kDwordRecord), std::make_pair(L"text", kTextRecord),
                                 std::make_pair(L"list", kMultiRecord)}) {
        const RawValue raw = ReadRaw(m_key, expected.first);
        ASSERT_EQ(raw.error, ERROR_SUCCESS);
        EXPECT_EQ(raw.type, static_cast<DWORD>(REG_BINARY));
        EXPECT_THAT(raw.bytes, ElementsAreArray(expected.second));
    }
}

// Records placed with plain registry writes must be decoded by the typed queries, so the reader
// accepts bytes it did not write itself.
TEST_F(ObfuscatedKeyTest, ReadsRecordsWrittenByOthers)
{
    if (!DefaultKeys())
        GTEST_SKIP() << "built with other scrambler keys";
    WriteRaw(m_key, L"number", REG_BINARY, kDwordRecord.data(), static_cast<DWORD>(kDwordRecord.size()));
    WriteRaw(m_key, L"text", REG_BINARY, kTextRecord.data(), static_cast<DWORD>(kTextRecord.size()));
    DWORD number = 0;
    std::wstring text;
    EXPECT_EQ(m_scrambled.QueryDWORDValue(L"number", number), ERROR_SUCCESS);
    EXPECT_EQ(number, 0x12345678u);
    EXPECT_EQ(m_scrambled.QueryStringValue(L"text", text), ERROR_SUCCESS);
    EXPECT_EQ(text, L"abc");
}

// Covers the typed setters not used above, including a text long enough to need more than one
// read. Two stored payloads are then checked directly.
TEST_F(ObfuscatedKeyTest, EveryTypedValueRoundTrips)
{
    const BYTE blob[] = {9, 8, 7, 0, 6};
    const GUID guid = {0xa1b2c3d4, 0x1122, 0x3344, {0x55, 0x66, 0x77, 0x88, 0x99, 0xaa, 0xbb, 0xcc}};
    const std::wstring longText(700, L'\x00e9');  // 1400 UTF-8 bytes: past the first read
    ASSERT_EQ(m_scrambled.SetQWORDValue(L"qword", 0x0102030405060708ull), ERROR_SUCCESS);
    ASSERT_EQ(m_scrambled.SetBinaryValue(L"binary", blob, sizeof(blob)), ERROR_SUCCESS);
    ASSERT_EQ(m_scrambled.SetGUIDValue(L"guid", guid), ERROR_SUCCESS);
    ASSERT_EQ(m_scrambled.SetStringValue(L"expand", L"%TEMP%", REG_EXPAND_SZ), ERROR_SUCCESS);
    ASSERT_EQ(m_scrambled.SetStringValue(L"long", longText.c_str()), ERROR_SUCCESS);

    ULONGLONG qword = 0;
    BYTE readBlob[8] = {};
    ULONG blobBytes = sizeof(readBlob);
    GUID readGuid = {};
    std::wstring text;
    EXPECT_EQ(m_scrambled.QueryQWORDValue(L"qword", qword), ERROR_SUCCESS);
    EXPECT_EQ(qword, 0x0102030405060708ull);
    EXPECT_EQ(m_scrambled.QueryBinaryValue(L"binary", readBlob, &blobBytes), ERROR_SUCCESS);
    EXPECT_EQ(blobBytes, sizeof(blob));
    EXPECT_EQ(memcmp(readBlob, blob, sizeof(blob)), 0);
    EXPECT_EQ(m_scrambled.QueryGUIDValue(L"guid", readGuid), ERROR_SUCCESS);
    EXPECT_TRUE(IsEqualGUID(readGuid, guid));
    EXPECT_EQ(m_scrambled.QueryStringValue(L"expand", text), ERROR_SUCCESS);
    EXPECT_EQ(text, L"%TEMP%");
    EXPECT_EQ(m_scrambled.QueryStringValue(L"long", text), ERROR_SUCCESS);
    EXPECT_EQ(text, longText);

    // StoredPayload fills type with the value type kept inside the record, while the registry
    // value itself is REG_BINARY.
    DWORD type = 0;
    // The seven UTF-16 characters of %TEMP% plus the terminator make 14 bytes, so REG_EXPAND_SZ
    // texts are not converted the way REG_SZ texts are.
    EXPECT_THAT(StoredPayload(m_key, L"expand", type), ElementsAreArray(Bytes{'%', 0, 'T', 0, 'E', 0, 'M', 0, 'P', 0,
                                                                              '%', 0, 0, 0}))
        << "expandable texts stay UTF-16";
    EXPECT_EQ(type, static_cast<DWORD>(REG_EXPAND_SZ));
    // A braced GUID text has 38 characters, so 39 bytes means the GUID is kept as text with one
    // byte per character and a one-byte terminator.
    EXPECT_THAT(StoredPayload(m_key, L"guid", type).size(), 39u);
}

// REG_SZ payloads are UTF-8: é becomes C3 A9 and € becomes E2 82 AC, and a one-byte terminator
// makes 11 bytes for the 7 characters.
TEST_F(ObfuscatedKeyTest, TextsAreStoredAsUtf8)
{
    ASSERT_EQ(m_scrambled.SetStringValue(L"text", L"h\x00e9llo \x20ac"), ERROR_SUCCESS);
    DWORD type = 0;
    EXPECT_THAT(StoredPayload(m_key, L"text", type),
                ElementsAreArray(Bytes{'h', 0xC3, 0xA9, 'l', 'l', 'o', ' ', 0xE2, 0x82, 0xAC, 0}));
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
    std::wstring text;
    EXPECT_EQ(m_scrambled.QueryStringValue(L"text", text), ERROR_SUCCESS);
    EXPECT_EQ(text, L"h\x00e9llo \x20ac");

    // The list ü, x is stored as C3 BC, 0, x, 0 and the closing 0: six bytes.
    ASSERT_EQ(m_scrambled.SetMultiStringValue(L"list", L"\x00fc\0x\0"), ERROR_SUCCESS);
    EXPECT_THAT(StoredPayload(m_key, L"list", type), ElementsAreArray(Bytes{0xC3, 0xBC, 0, 'x', 0, 0}));
    wchar_t list[8] = {};
    ULONG characters = 8;
    // characters goes in as the capacity of 8 and comes back as the count in UTF-16. ü,
    // terminator, x, terminator and the closing terminator make 5, compared below as 10 bytes.
    EXPECT_EQ(m_scrambled.QueryMultiStringValue(L"list", list, &characters), ERROR_SUCCESS);
    EXPECT_EQ(characters, 5u);
    EXPECT_EQ(memcmp(list, L"\x00fc\0x\0", 10), 0);
}

// An empty text is stored as its terminator alone and reads back as empty rather than as a
// failure.
TEST_F(ObfuscatedKeyTest, EmptyTextIsAOneBytePayload)
{
    ASSERT_EQ(m_scrambled.SetStringValue(L"empty", L""), ERROR_SUCCESS);
    DWORD type = 0;
    EXPECT_THAT(StoredPayload(m_key, L"empty", type), ElementsAreArray(Bytes{0}));
    // Starts non-empty so the check below shows the query overwrote it.
    std::wstring text = L"kept";
    EXPECT_EQ(m_scrambled.QueryStringValue(L"empty", text), ERROR_SUCCESS);
    EXPECT_EQ(text, L"");
}

// QueryValue reports sizes in bytes of the UTF-16 form handed to the caller, not of the stored
// payload: abc is four stored bytes but eight returned ones.
TEST_F(ObfuscatedKeyTest, QueryValueSizesAndSmallBuffers)
{
    ASSERT_EQ(m_scrambled.SetStringValue(L"abc", L"abc"), ERROR_SUCCESS);
    DWORD type = 0;
    wchar_t small[1] = {L'x'};
    ULONG bytes = 2;
    // A 2-byte buffer is too small. The call fails with ERROR_MORE_DATA but still reports the 8
    // bytes needed and the value type.
    EXPECT_EQ(m_scrambled.QueryValue(L"abc", &type, small, &bytes), ERROR_MORE_DATA);
    EXPECT_EQ(bytes, 8u);
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
    bytes = 0;
    EXPECT_EQ(m_scrambled.QueryValue(L"abc", &type, nullptr, &bytes), ERROR_SUCCESS);
    EXPECT_EQ(bytes, 8u);
    EXPECT_EQ(m_scrambled.QueryValue(L"abc", &type, nullptr, nullptr), ERROR_SUCCESS) << "type only";
    // A query that asks for neither the type nor the data is refused.
    EXPECT_EQ(m_scrambled.QueryValue(L"abc", nullptr, nullptr, nullptr), ERROR_INVALID_PARAMETER);

    ASSERT_EQ(m_scrambled.SetMultiStringValue(L"list", L"one\0two\0"), ERROR_SUCCESS);
    wchar_t list[6];
    wmemset(list, L'#', 6);
    // The list one, two widens to 9 characters, 18 bytes, but the buffer holds only 12.
    bytes = sizeof(list);
    EXPECT_EQ(m_scrambled.QueryValue(L"list", &type, list, &bytes), ERROR_MORE_DATA);
    EXPECT_EQ(bytes, 18u);
    // The buffer was filled with # beforehand, so every zero found here was written by the failing
    // query.
    for (wchar_t c : list)
        EXPECT_EQ(c, L'\0') << "a buffer too small for the list is cleared";

    ASSERT_EQ(m_scrambled.SetBinaryValue(L"blob", "12345", 5), ERROR_SUCCESS);
    char blob[4];
    bytes = sizeof(blob);
    EXPECT_EQ(m_scrambled.QueryValue(L"blob", &type, blob, &bytes), ERROR_MORE_DATA);
    // Binary data is not widened, so the needed size stays the 5 stored bytes.
    EXPECT_EQ(bytes, 5u);

    // A value that does not exist resets the type from 77 to REG_NONE.
    type = 77;
    bytes = 4;
    EXPECT_EQ(m_scrambled.QueryValue(L"missing", &type, blob, &bytes), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(type, static_cast<DWORD>(REG_NONE));
}

// Records and plain values do not mix in either direction: each front refuses what the other
// stores.
TEST_F(ObfuscatedKeyTest, PlainValuesAreNotRecords)
{
    ASSERT_EQ(m_scrambled.SetDWORDValue(L"scrambled", 42), ERROR_SUCCESS);
    DWORD number = 0;
    // The scrambling front stores the number as REG_BINARY, so the plain DWORD query rejects its
    // type.
    EXPECT_EQ(m_plain.QueryDWORDValue(L"scrambled", number), ERROR_INVALID_DATA) << "stored as REG_BINARY";
    EXPECT_EQ(m_scrambled.QueryDWORDValue(L"scrambled", number), ERROR_SUCCESS);
    EXPECT_EQ(number, 42u);

    ASSERT_EQ(m_plain.SetDWORDValue(L"plain", 42), ERROR_SUCCESS);
    ASSERT_EQ(m_plain.SetStringValue(L"plainText", L"42"), ERROR_SUCCESS);
    // REG_BINARY alone does not make a value a record: these 33 bytes are refused.
    ASSERT_EQ(m_plain.SetBinaryValue(L"plainBinary", "not a record, just some bytes!!!!", 33), ERROR_SUCCESS);
    std::wstring text;
    EXPECT_EQ(m_scrambled.QueryDWORDValue(L"plain", number), ERROR_INVALID_DATA);
    EXPECT_EQ(m_scrambled.QueryStringValue(L"plainText", text), ERROR_INVALID_DATA);
    EXPECT_EQ(m_scrambled.QueryDWORDValue(L"plainBinary", number), ERROR_INVALID_DATA);
}

TEST_F(ObfuscatedKeyTest, TamperedOrOddSizedRecordsAreInvalid)
{
    ASSERT_EQ(m_scrambled.SetDWORDValue(L"number", 7), ERROR_SUCCESS);
    RawValue raw = ReadRaw(m_key, L"number");
    // Flipping one bit in the last byte keeps the size and type, but the record no longer passes
    // the reader's checks.
    raw.bytes.back() ^= 0x40;
    WriteRaw(m_key, L"number", REG_BINARY, raw.bytes.data(), static_cast<DWORD>(raw.bytes.size()));
    DWORD number = 0;
    EXPECT_EQ(m_scrambled.QueryDWORDValue(L"number", number), ERROR_INVALID_DATA);

    // A valid record of type REG_DWORD whose payload is 8 bytes is not a number.
    const uint8_t eight[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // Records are 32 bytes plus the payload: 36 for the four-byte payloads above and 38 for the
    // six-byte list. An eight-byte payload therefore needs exactly 40.
    Bytes record(40);
    ASSERT_EQ(CObfuscatedRegKeyImpl::BuildScrambledRecord(eight, 8, REG_DWORD, record.data(), record.size()), 0u);
    WriteRaw(m_key, L"wide", REG_BINARY, record.data(), static_cast<DWORD>(record.size()));
    EXPECT_EQ(m_scrambled.QueryDWORDValue(L"wide", number), ERROR_INVALID_DATA);
    ULONGLONG qword = 0;
    // The QWORD query refuses the eight-byte payload too, so number queries go by the record's
    // stored type and not only by the payload's size.
    EXPECT_EQ(m_scrambled.QueryQWORDValue(L"wide", qword), ERROR_INVALID_DATA);
}

// A well-formed record of the given value type with nothing to unscramble, as another
// writer could leave it.
Bytes EmptyPayloadRecord(DWORD valueType)
{
    // Zeroed 32 bytes: the four-byte tag, three DWORDs at offsets 4 to 15 with the second one
    // zero, and 16 bytes at 16 to 31 that take the digest.
    Bytes record(32, 0);
    memcpy(record.data(), "BVRG", 4);
    const DWORD header[3] = {1, 0, valueType};
    memcpy(record.data() + 4, header, sizeof(header));
    // The MD5 digest is computed over all 32 bytes while its own field is still zero, then written
    // into that field.
    EXPECT_EQ(ComputeMD5(record.data(), record.size(), record.data() + 16, 16), 0);
    return record;
}

// A record with an empty payload fails every query with the same error number, not with success
// and an empty value.
TEST_F(ObfuscatedKeyTest, AnEmptyPayloadIsAnUnscramblingFailureNotAnEmptyValue)
{
    const Bytes number = EmptyPayloadRecord(REG_DWORD);
    const Bytes text = EmptyPayloadRecord(REG_SZ);
    const Bytes blob = EmptyPayloadRecord(REG_BINARY);
    WriteRaw(m_key, L"number", REG_BINARY, number.data(), static_cast<DWORD>(number.size()));
    WriteRaw(m_key, L"text", REG_BINARY, text.data(), static_cast<DWORD>(text.size()));
    WriteRaw(m_key, L"blob", REG_BINARY, blob.data(), static_cast<DWORD>(blob.size()));

    DWORD value = 0;
    std::wstring read = L"kept";
    BYTE data[8] = {};
    ULONG bytes = sizeof(data);
    DWORD type = 0;
    EXPECT_EQ(m_scrambled.QueryDWORDValue(L"number", value), 6001);
    EXPECT_EQ(m_scrambled.QueryStringValue(L"text", read), 6001);
    // The kept text shows that a failed string query leaves its output alone.
    EXPECT_EQ(read, L"kept");
    EXPECT_EQ(m_scrambled.QueryBinaryValue(L"blob", data, &bytes), 6001);
    bytes = sizeof(data);
    EXPECT_EQ(m_scrambled.QueryValue(L"blob", &type, data, &bytes), 6001);
    // QueryValue still reports the type kept in the record even though it fails.
    EXPECT_EQ(type, static_cast<DWORD>(REG_BINARY));
}

// Windows-1252 can hold ö and ß, so that name is stored and found. A CJK character has no form
// there and is refused on write and on read.
TEST_F(ObfuscatedKeyTest, ValueNamesAreStoredInTheAnsiCodePage)
{
    ASSERT_EQ(GetACP(), 1252u) << "the test names need Windows-1252";
    const wchar_t kName[] = L"Gr\x00f6\x00df" L"e";
    ASSERT_EQ(m_scrambled.SetDWORDValue(kName, 5), ERROR_SUCCESS);
    // The raw lookup with the wide name finds the value, so the name came through the code page
    // unchanged.
    EXPECT_EQ(ReadRaw(m_key, kName).error, ERROR_SUCCESS);
    DWORD number = 0;
    EXPECT_EQ(m_scrambled.QueryDWORDValue(kName, number), ERROR_SUCCESS);
    EXPECT_EQ(number, 5u);

    // A name the code page cannot hold is refused rather than stored under a look-alike.
    EXPECT_EQ(m_scrambled.SetDWORDValue(L"\x4e2d", 1), ERROR_NO_UNICODE_TRANSLATION);
    // The refused write left no value named ? behind.
    EXPECT_EQ(ReadRaw(m_key, L"?").error, ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(m_scrambled.QueryDWORDValue(L"\x4e2d", number), ERROR_NO_UNICODE_TRANSLATION);
}

TEST_F(ObfuscatedKeyTest, ValueNamesWorkWhereTheAnsiCodePageIsUtf8)
{
    // Sets the process's ANSI code page to UTF-8 for this scope, so every name below converts, the
    // CJK one included.
    AnsiCodePageScope utf8(CP_UTF8);
    for (const wchar_t* name : {L"plain", L"Gr\x00f6\x00df" L"e", L"\x4e2d"}) {
        ASSERT_EQ(m_scrambled.SetDWORDValue(name, 7), ERROR_SUCCESS) << testing::PrintToString(std::wstring(name));
        DWORD number = 0;
        EXPECT_EQ(m_scrambled.QueryDWORDValue(name, number), ERROR_SUCCESS);
        EXPECT_EQ(number, 7u);
    }
    // A lone high surrogate has no UTF-8 form, so even under UTF-8 the name is refused.
    EXPECT_EQ(m_scrambled.SetDWORDValue(L"\xd800", 1), ERROR_NO_UNICODE_TRANSLATION);
}

// Each refused write leaves the stored value untouched, so the earlier text still reads back.
TEST_F(ObfuscatedKeyTest, AFailedWriteKeepsTheOldValue)
{
    ASSERT_EQ(m_scrambled.SetStringValue(L"text", L"old"), ERROR_SUCCESS);
    const wchar_t loneSurrogate[] = {L'a', 0xD800, L'b', 0};
    EXPECT_EQ(m_scrambled.SetStringValue(L"text", loneSurrogate), ERROR_NO_UNICODE_TRANSLATION);
    // A null data pointer with a nonzero size and a zero size are both refused as parameters.
    EXPECT_EQ(m_scrambled.SetValue(L"text", REG_SZ, nullptr, 8), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(m_scrambled.SetValue(L"text", REG_BINARY, "x", 0), ERROR_INVALID_PARAMETER);
    std::wstring text;
    EXPECT_EQ(m_scrambled.QueryStringValue(L"text", text), ERROR_SUCCESS);
    EXPECT_EQ(text, L"old");
}

TEST_F(ObfuscatedKeyTest, TextsAreReadOnlyUpToTheBytesGiven)
{
    // Four characters given without a terminator in them: only those are stored.
    const wchar_t text[] = L"abcdefgh";
    // Eight bytes are four UTF-16 characters, abcd; the rest of the array, its terminator
    // included, lies beyond the bytes given.
    ASSERT_EQ(m_scrambled.SetValue(L"cut", REG_SZ, text, 8), ERROR_SUCCESS);
    std::wstring read;
    EXPECT_EQ(m_scrambled.QueryStringValue(L"cut", read), ERROR_SUCCESS);
    EXPECT_EQ(read, L"abcd");
}

}  // namespace
