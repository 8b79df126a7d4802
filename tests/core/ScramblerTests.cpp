// MD5, the value scrambler and the registry record, against fixed vectors: RFC 1321's for MD5,
// and for the scrambler and the records vectors computed by a separate model of them
// (ScramblerVectors.py), so a wrong keystream cannot hide behind a round trip.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "CObfuscatedRegKeyImpl.h"
#include "MD5.h"
#include "ScrambledRecord.h"
#include "ScramblerKeys.h"
#include "ValueScrambler.h"

using namespace Vantor;
using ::testing::ElementsAreArray;

namespace {

using Bytes = std::vector<uint8_t>;

// Texts the built-in scrambler keys must equal for the fixed vectors below to apply; each is 38
// characters including the braces.
const std::string kRegistryKeyText = "{B27D4FA1-6C05-3dbe-41F8-E305A7C2D9FB}";
const std::string kIniKeyText = "{C4E71AB2-38D6-5021-7FCA-DEBAF40CB5E6}";
const std::string kDefaultKeyText = "{25FA08CD-73B1-6042-D815-30967A2E4851}";

std::string Hex(const uint8_t* bytes, size_t length)
{
    // Lowercase hex, high nibble first, two characters per byte: the byte 0xD4 gives "d4".
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (size_t i = 0; i < length; ++i) {
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 15];
    }
    return text;
}

Bytes Encrypt(const std::string& key, int passes, const std::string& plain)
{
    // A new scrambler for every call, so each result starts from the initial state instead of
    // carrying state over from an earlier call.
    ValueScrambler scrambler(key.data(), static_cast<int>(key.size()), passes);
    Bytes out(plain.size());
    EXPECT_TRUE(scrambler.Encrypt(plain.data(), out.data(), plain.size()));
    return out;
}

std::string Decrypt(const std::string& key, int passes, const Bytes& scrambled)
{
    ValueScrambler scrambler(key.data(), static_cast<int>(key.size()), passes);
    // The output string has the scrambled length up front, so zero bytes inside the plain text
    // come back intact.
    std::string out(scrambled.size(), '\0');
    EXPECT_TRUE(scrambler.Decrypt(scrambled.data(), &out[0], scrambled.size()));
    return out;
}

bool ConfiguredKeysAreTheDefaults()
{
    // Compares the key bytes and lengths the build actually holds; tests that depend on the fixed
    // vectors skip when any of the three differs.
    return std::string(RegistryScramblerKey().bytes, RegistryScramblerKey().length) == kRegistryKeyText &&
           std::string(IniScramblerKey().bytes, IniScramblerKey().length) == kIniKeyText &&
           std::string(DefaultScramblerKey().bytes, DefaultScramblerKey().length) == kDefaultKeyText;
}

// ---- MD5 ---------------------------------------------------------------------------------

TEST(MD5, Rfc1321TestSuite)
{
    const struct {
        const char* message;
        const char* digest;
    } suite[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    // Each message is hashed whole, then again split in two at each cut point.
    for (const auto& entry : suite) {
        MD5_CTX context;
        MD5Init(&context);
        MD5Update(&context, entry.message, strlen(entry.message));
        MD5Final(&context);
        EXPECT_EQ(Hex(context.digest, 16), entry.digest) << '"' << entry.message << '"';

        // The same digest from pieces cut at every block-relevant place.
        for (size_t cut : {size_t(1), size_t(55), size_t(56), size_t(63), size_t(64), size_t(65)}) {
            // Cuts 55 to 65 sit around the 64-byte block edge and the 56-byte point where MD5
            // padding spills into another block; only the 80-character message is long enough for
            // all six, and the 62-character one stops before 63.
            const size_t length = strlen(entry.message);
            // A cut past the end is skipped, so the empty message is only hashed whole and "abc"
            // only cut at 1.
            if (cut > length)
                continue;
            MD5Init(&context);
            MD5Update(&context, entry.message, cut);
            MD5Update(&context, entry.message + cut, length - cut);
            MD5Final(&context);
            EXPECT_EQ(Hex(context.digest, 16), entry.digest) << "cut at " << cut;
        }
    }
}

TEST(MD5, ComputeAndVerifyArguments)
{
    const char text[] = "abc";
    uint8_t digest[16] = {};
    // ComputeMD5 and VerifyMD5 return 0 on success and -1 for a rejected argument; VerifyMD5 also
    // gives -1 when the digest does not match, as "abd" shows.
    ASSERT_EQ(ComputeMD5(text, 3, digest, 16), 0);
    EXPECT_EQ(Hex(digest, 16), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(VerifyMD5(text, 3, digest, 16), 0);
    EXPECT_EQ(VerifyMD5("abd", 3, digest, 16), -1);

    EXPECT_EQ(ComputeMD5(nullptr, 3, digest, 16), -1);
    // A zero length is refused, and the digest buffer must be exactly 16 bytes: 15 and 17 both
    // fail.
    EXPECT_EQ(ComputeMD5(text, 0, digest, 16), -1);
    EXPECT_EQ(ComputeMD5(text, 3, nullptr, 16), -1);
    EXPECT_EQ(ComputeMD5(text, 3, digest, 15), -1);
    EXPECT_EQ(VerifyMD5(text, 3, digest, 17), -1);
    EXPECT_EQ(VerifyMD5(text, 0, digest, 16), -1);
    EXPECT_EQ(VerifyMD5(text, 3, nullptr, 16), -1);

    // A long input, well past several blocks and the 32-bit bit counter's low word's top byte.
    std::vector<uint8_t> million(1000000, 'a');
    // One million 'a' bytes in a single ComputeMD5 call.
    ASSERT_EQ(ComputeMD5(million.data(), million.size(), digest, 16), 0);
    EXPECT_EQ(Hex(digest, 16), "7707d6ae4e027c70eea2a935c2296f21");
}

// ---- keys --------------------------------------------------------------------------------

TEST(ScramblerKeys, BuiltInKeysAre38CharacterGuidTexts)
{
    // Checks only the shape, so it runs whatever keys the build holds; the later skip just marks
    // builds whose keys differ from the texts above.
    for (const ScramblerKey& key : {RegistryScramblerKey(), IniScramblerKey(), DefaultScramblerKey()}) {
        ASSERT_EQ(key.length, 38u);
        EXPECT_EQ(key.bytes[0], '{');
        EXPECT_EQ(key.bytes[37], '}');
    }
    if (!ConfiguredKeysAreTheDefaults())
        GTEST_SKIP() << "built with other scrambler keys";
}

// ---- scrambler ---------------------------------------------------------------------------

struct Vector {
    // Points at one of the three key texts rather than copying it.
    const std::string* key;
    int passes;
    std::string plain;
    Bytes scrambled;
};

TEST(ValueScrambler, MatchesTheIndependentModel)
{
    // Covers each built-in key at one pass, the default key at 3 and 7 passes, and sixteen zero
    // bytes.
    const Vector vectors[] = {
        {&kDefaultKeyText, 1, "abc", {0x5F, 0x6F, 0x07}},
        {&kRegistryKeyText, 1, "Hello, world",
         {0xF5, 0x24, 0x51, 0x3E, 0x59, 0x80, 0x02, 0xCC, 0xA2, 0x60, 0xDC, 0x20}},
        {&kIniKeyText, 1, "Hello, world", {0x80, 0x7B, 0x8B, 0x25, 0xF7, 0x90, 0x0B, 0x87, 0x42, 0x76, 0x53, 0x1E}},
        {&kDefaultKeyText, 3, "Hello, world",
         {0x4D, 0xA1, 0xF4, 0x66, 0x5E, 0xE6, 0x4D, 0x01, 0x6F, 0x02, 0x69, 0x6D}},
        {&kDefaultKeyText, 7, "Hello, world",  // more passes than fit in the object's own buffers
         {0x0E, 0xF4, 0x40, 0xED, 0xC4, 0x21, 0xE9, 0x43, 0x72, 0xEC, 0xF0, 0xBF}},
        {&kDefaultKeyText, 1, std::string(16, '\0'),
         {0xBE, 0x6C, 0x67, 0xEC, 0x79, 0x8F, 0x97, 0xB5, 0xB7, 0x8B, 0x87, 0xDF, 0xC6, 0xE6, 0x78, 0x81}},
    };
    for (const Vector& v : vectors) {
        SCOPED_TRACE(testing::Message() << *v.key << " passes " << v.passes);
        // Each entry is checked both ways: Encrypt must give the scrambled bytes, and Decrypt of
        // those bytes must give the plain text back.
        EXPECT_THAT(Encrypt(*v.key, v.passes, v.plain), ElementsAreArray(v.scrambled));
        EXPECT_EQ(Decrypt(*v.key, v.passes, v.scrambled), v.plain);
    }
}

TEST(ValueScrambler, NullOrEmptyKeySelectsTheDefaultKey)
{
    if (!ConfiguredKeysAreTheDefaults())
        GTEST_SKIP() << "built with other scrambler keys";
    const Bytes expected = {0x5F, 0x6F, 0x07};
    // Lengths 0 and -1 with real text, and a null pointer with length 38, must each give the
    // default key's vector for "abc".
    for (int length : {0, -1}) {
        ValueScrambler scrambler("ignored", length, 1);
        Bytes out(3);
        ASSERT_TRUE(scrambler.Encrypt("abc", out.data(), 3));
        EXPECT_THAT(out, ElementsAreArray(expected));
    }
    ValueScrambler nullKey(nullptr, 38, 1);
    Bytes out(3);
    ASSERT_TRUE(nullKey.Encrypt("abc", out.data(), 3));
    EXPECT_THAT(out, ElementsAreArray(expected));
}

TEST(ValueScrambler, RoundTripsForEveryPassCountOnlyWithTheSameKey)
{
    const std::string plain = "The quick brown fox \x01\x02\xff jumps";
    const std::string otherKey = "{00000000-0000-0000-0000-000000000000}";
    // For each pass count from 1 to 10, the same key and count must undo the scrambling, a
    // different key text must not, and more than one pass must change the output from the
    // single-pass result.
    for (int passes = 1; passes <= 10; ++passes) {
        const Bytes scrambled = Encrypt(kRegistryKeyText, passes, plain);
        EXPECT_EQ(Decrypt(kRegistryKeyText, passes, scrambled), plain) << passes;
        EXPECT_NE(Decrypt(otherKey, passes, scrambled), plain) << passes;
        if (passes > 1) {
            EXPECT_NE(scrambled, Encrypt(kRegistryKeyText, 1, plain)) << passes;
        }
    }
}

TEST(ValueScrambler, SharedPrefixScramblesAlikeUpToTheFirstDifference)
{
    const Bytes first = Encrypt(kRegistryKeyText, 1, "prefix-A-tail");
    const Bytes second = Encrypt(kRegistryKeyText, 1, "prefix-B-tail");
    ASSERT_EQ(first.size(), second.size());
    // "prefix-" is seven characters, so bytes 0 to 6 match and byte 7 holds A against B.
    EXPECT_TRUE(std::equal(first.begin(), first.begin() + 7, second.begin()));
    EXPECT_NE(first[7], second[7]);
    // The feedback byte carries the difference on: the equal tails scramble differently.
    EXPECT_FALSE(std::equal(first.begin() + 8, first.end(), second.begin() + 8));
}

TEST(ValueScrambler, RefusesMissingBuffersAndEmptyInput)
{
    ValueScrambler scrambler(kDefaultKeyText.data(), 38, 1);
    uint8_t out[4] = {1, 2, 3, 4};
    // Null input, null output and a zero length are each refused in both directions, and out keeps
    // its bytes.
    EXPECT_FALSE(scrambler.Encrypt(nullptr, out, 4));
    EXPECT_FALSE(scrambler.Encrypt("abcd", nullptr, 4));
    EXPECT_FALSE(scrambler.Encrypt("abcd", out, 0));
    EXPECT_FALSE(scrambler.Decrypt(nullptr, out, 4));
    EXPECT_FALSE(scrambler.Decrypt("abcd", nullptr, 4));
    EXPECT_FALSE(scrambler.Decrypt("abcd", out, 0));
    EXPECT_EQ(out[0], 1);
    // Refused calls consume nothing: the scrambler still produces the first vector.
    Bytes scrambled(3);
    ASSERT_TRUE(scrambler.Encrypt("abc", scrambled.data(), 3));
    EXPECT_THAT(scrambled, ElementsAreArray({0x5F, 0x6F, 0x07}));
}

TEST(ValueScrambler, EncryptsInPlace)
{
    std::string text = "Hello, world";
    ValueScrambler scrambler(kRegistryKeyText.data(), 38, 1);
    // Source and destination are the same buffer; the result must equal the "Hello, world" vector
    // for the registry key in the table above.
    ASSERT_TRUE(scrambler.Encrypt(text.data(), &text[0], text.size()));
    EXPECT_THAT(Bytes(text.begin(), text.end()),
                ElementsAreArray({0xF5, 0x24, 0x51, 0x3E, 0x59, 0x80, 0x02, 0xCC, 0xA2, 0x60, 0xDC, 0x20}));
}

// ---- registry record ---------------------------------------------------------------------

const Bytes kDwordRecord = {0x42, 0x56, 0x52, 0x47, 0x01, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00,
                            0x04, 0x00, 0x00, 0x00, 0xCB, 0xEF, 0x2A, 0x96, 0x53, 0x41, 0x54, 0x38,
                            0x67, 0xFB, 0xE7, 0x81, 0x87, 0x8A, 0x92, 0x8A, 0x05, 0x27, 0x76, 0x63};
// Each record is a 32-byte header and then the payload; by the tests below, bytes 4 to 7 are the
// version, 8 to 11 the payload length (4 here), 12 to 15 the value type (REG_SZ here, REG_DWORD
// above) and 16 to 31 the digest.
const Bytes kTextRecord = {0x42, 0x56, 0x52, 0x47, 0x01, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00,
                           0x01, 0x00, 0x00, 0x00, 0x16, 0xF9, 0x1F, 0xC2, 0x25, 0x83, 0x55, 0xA1,
                           0x24, 0xE4, 0x08, 0x3F, 0xEB, 0x5C, 0x3D, 0x68, 0x0E, 0x0A, 0x30, 0x8B};
// Header only: the length field is 0, so there is no payload, while the type field is REG_DWORD.
const Bytes kEmptyPayloadRecord = {0x42, 0x56, 0x52, 0x47, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                                   0x00, 0x04, 0x00, 0x00, 0x00, 0x67, 0x51, 0x07, 0xE3, 0xC1, 0x65,
                                   0x99, 0xE1, 0x68, 0x21, 0xE6, 0x1E, 0x8A, 0x3D, 0x0C, 0xF8};

// Every test here uses the fixed records, so SetUp skips them all when the build's keys differ.
class RegistryRecord : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!ConfiguredKeysAreTheDefaults())
            GTEST_SKIP() << "built with other scrambler keys";
    }

    static Bytes Build(const void* payload, size_t length, DWORD type)
    {
        // Sized to the payload plus the 32-byte header, the smallest size BuildScrambledRecord
        // accepts.
        Bytes record(length + 32);
        EXPECT_EQ(CObfuscatedRegKeyImpl::BuildScrambledRecord(payload, length, type, record.data(), record.size()),
                  0u);
        return record;
    }

    // A record changed in one place and given a matching digest again.
    static Bytes Redigested(Bytes record)
    {
        // The digest field is zeroed before hashing the whole record, and the new MD5 is written
        // back into it, giving an edited record whose digest checks out.
        memset(record.data() + 16, 0, 16);
        uint8_t digest[16];
        EXPECT_EQ(ComputeMD5(record.data(), record.size(), digest, 16), 0);
        memcpy(record.data() + 16, digest, 16);
        return record;
    }

    // Opens into a 64-byte buffer and keeps only the status, for cases where just the error code
    // matters.
    static DWORD Open(const Bytes& record)
    {
        DWORD type = 0;
        uint8_t data[64];
        DWORD length = sizeof(data);
        return CObfuscatedRegKeyImpl::OpenScrambledRecord(record.data(), record.size(), &type, data, &length);
    }
};

TEST_F(RegistryRecord, BuildMatchesTheIndependentModel)
{
    const DWORD number = 0x12345678;
    EXPECT_THAT(Build(&number, 4, REG_DWORD), ElementsAreArray(kDwordRecord));
    // Four bytes, so the terminating zero of "abc" is part of the payload.
    EXPECT_THAT(Build("abc", 4, REG_SZ), ElementsAreArray(kTextRecord));
}

TEST_F(RegistryRecord, OpenGivesTypeAndPayload)
{
    DWORD type = 0;
    DWORD number = 0;
    DWORD length = sizeof(number);
    ASSERT_EQ(CObfuscatedRegKeyImpl::OpenScrambledRecord(kDwordRecord.data(), kDwordRecord.size(), &type, &number,
                                                         &length),
              0u);
    EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));
    EXPECT_EQ(length, 4u);
    EXPECT_EQ(number, 0x12345678u);

    char text[8] = {};
    length = 100;
    // A null data pointer asks for the size: the call succeeds and sets length to the payload
    // size, 4, which then serves as the buffer size for the real read.
    EXPECT_EQ(CObfuscatedRegKeyImpl::OpenScrambledRecord(kTextRecord.data(), kTextRecord.size(), &type, nullptr,
                                                         &length),
              0u)
        << "size probe";
    EXPECT_EQ(length, 4u);
    EXPECT_EQ(CObfuscatedRegKeyImpl::OpenScrambledRecord(kTextRecord.data(), kTextRecord.size(), &type, text, &length),
              0u);
    EXPECT_STREQ(text, "abc");
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
    // With type, data and length all null the call only checks the record.
    EXPECT_EQ(CObfuscatedRegKeyImpl::OpenScrambledRecord(kTextRecord.data(), kTextRecord.size(), nullptr, nullptr,
                                                         nullptr),
              0u)
        << "verification only";
}

TEST_F(RegistryRecord, BuildErrors)
{
    Bytes output(40, 0xEE);
    // A 4-byte payload needs 4 + 32 = 36 bytes, so 35 is too small, and a null output counts as
    // too small as well.
    EXPECT_EQ(CObfuscatedRegKeyImpl::BuildScrambledRecord("abcd", 4, REG_BINARY, output.data(), 35),
              static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(CObfuscatedRegKeyImpl::BuildScrambledRecord("abcd", 4, REG_BINARY, nullptr, 40),
              static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    // A null or empty payload gives 6000 rather than ERROR_INSUFFICIENT_BUFFER, though the buffer
    // is large enough.
    EXPECT_EQ(CObfuscatedRegKeyImpl::BuildScrambledRecord(nullptr, 4, REG_BINARY, output.data(), 40), 6000u);
    EXPECT_EQ(CObfuscatedRegKeyImpl::BuildScrambledRecord("abcd", 0, REG_BINARY, output.data(), 40), 6000u);
    // Exactly 36 bytes is enough.
    EXPECT_EQ(CObfuscatedRegKeyImpl::BuildScrambledRecord("abcd", 4, REG_BINARY, output.data(), 36), 0u);
}

TEST_F(RegistryRecord, NotARecordIsInvalidData)
{
    Bytes payloadChanged = kDwordRecord;
    // Byte 33 is in the payload and bytes 12 and 8 are the type and length fields; these edits
    // keep the old digest, so the digest check catches them.
    payloadChanged[33] ^= 1;
    Bytes typeChanged = kDwordRecord;
    typeChanged[12] = REG_BINARY;
    Bytes lengthChanged = kDwordRecord;
    lengthChanged[8] = 3;
    Bytes longerLength = kDwordRecord;
    // A length of 5 or 3 no longer matches the 4 payload bytes present, and with the digest
    // rebuilt only the length check can reject the record.
    longerLength[8] = 5;
    Bytes otherMagic = kDwordRecord;
    // Byte 3 is part of the magic; its digest is rebuilt too, so the magic check has to reject it.
    otherMagic[3] = 'X';
    // 31 bytes cannot hold the 32-byte header.
    Bytes truncated(kDwordRecord.begin(), kDwordRecord.begin() + 31);
    Bytes extraByte = kDwordRecord;
    // 37 bytes against a length field of 4: the record size must be exactly 32 plus the length.
    extraByte.push_back(0);

    const struct {
        const char* what;
        Bytes record;
    } cases[] = {
        {"payload byte changed", payloadChanged},
        {"value type changed", typeChanged},
        {"length changed", lengthChanged},
        {"length larger than the payload, digest correct", Redigested(longerLength)},
        {"length smaller than the payload, digest correct", Redigested(lengthChanged)},
        {"other magic, digest correct", Redigested(otherMagic)},
        {"shorter than a header", truncated},
        {"a byte appended", extraByte},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Open(c.record), static_cast<DWORD>(ERROR_INVALID_DATA)) << c.what;
    // A null record is invalid data as well, whatever size comes with it.
    EXPECT_EQ(CObfuscatedRegKeyImpl::OpenScrambledRecord(nullptr, 40, nullptr, nullptr, nullptr),
              static_cast<DWORD>(ERROR_INVALID_DATA));

    Bytes otherVersion = kDwordRecord;
    otherVersion[4] = 2;
    // Byte 4 is in the version field; a changed version with a correct digest still opens.
    EXPECT_EQ(Open(Redigested(otherVersion)), 0u) << "the version is not tested";
}

TEST_F(RegistryRecord, SmallBufferThenUnscrambleFailure)
{
    DWORD type = 0;
    uint8_t data[4];
    DWORD length = 3;
    // A 3-byte buffer for the 4-byte text payload fails with ERROR_MORE_DATA and writes the needed
    // size back into length.
    EXPECT_EQ(CObfuscatedRegKeyImpl::OpenScrambledRecord(kTextRecord.data(), kTextRecord.size(), &type, data, &length),
              static_cast<DWORD>(ERROR_MORE_DATA));
    EXPECT_EQ(length, 4u) << "the size needed comes back";

    // A well-formed record with nothing to unscramble.
    length = sizeof(data);
    // Length 0 with a correct digest passes the record checks, but unscrambling the empty payload
    // fails with 6001.
    EXPECT_EQ(CObfuscatedRegKeyImpl::OpenScrambledRecord(kEmptyPayloadRecord.data(), kEmptyPayloadRecord.size(),
                                                         &type, data, &length),
              6001u);
    // The type is still reported, so it is written out before the unscrambling step fails.
    EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));
}

TEST(IniRecordHeader, Layout)
{
    // Pins the field offsets: the INI header keeps a flag at 16 and its digest at 20, while the
    // registry header's value type sits at 12, the same place as the INI type.
    EXPECT_EQ(offsetof(IniRecordHeader, magic), 0u);
    EXPECT_EQ(offsetof(IniRecordHeader, version), 4u);
    EXPECT_EQ(offsetof(IniRecordHeader, payloadLength), 8u);
    EXPECT_EQ(offsetof(IniRecordHeader, type), 12u);
    EXPECT_EQ(offsetof(IniRecordHeader, flag), 16u);
    EXPECT_EQ(offsetof(IniRecordHeader, digest), 20u);
    EXPECT_EQ(offsetof(RegistryRecordHeader, valueType), 12u);
}

}  // namespace
