// The INI readers against files on disk. The scrambled lines are fixed vectors computed by
// ScramblerVectors.py from an independent model of the scrambler and the record.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "CObfuscatedIniReader.h"
#include "sdk/TempFolder.h"

using ::testing::HasSubstr;
using ::testing::Not;
using Vantor::CObfuscatedIniReader;

namespace {

// WritePrivateProfileStructW lines of the INI records.
constexpr char kHeader50000[] = "4256524701000000040000000400000001000000640E62B1B9C64209EC4D2B663AC2DF87B6";
// The hex strings are the header and payload lines written for 0x50000, 0xFFFFFFFF and the text
// "abc", and the tests compare them byte for byte.
constexpr char kPayload50000[] = "3858CF3D9C";
constexpr char kHeaderAllOnes[] = "425652470100000004000000040000000100000025C5998F48AFABD7131D9EA69E465CBC36";
constexpr char kPayloadAllOnes[] = "2B58E938A4";
constexpr char kHeaderAbc[] = "4256524701000000030000000100000001000000557220B366884CFD30BA9C6E4C397A5651";
constexpr char kPayloadAbc[] = "99556C5A";

class IniReader : public ::testing::Test {
protected:
    // Full path of the settings file inside the fixture's temporary folder.
    std::wstring Ini() const { return m_folder / L"settings.ini"; }
    // Raw bytes are written and read back, so the tests see the exact line breaks the reader
    // produces.
    void Write(const std::string& text) { m_folder.writeBytes(L"settings.ini", text); }
    std::string Read() const { return m_folder.readBytes(L"settings.ini"); }

    SdkTest::TempFolder m_folder{L"IniReader"};
};

TEST_F(IniReader, WritesNumbersAndTextsAsTheSuitesScrambledLines)
{
    CObfuscatedIniReader reader;
    // A missing file loads no values, but the path is kept, so the Set calls below write there.
    EXPECT_FALSE(reader.Load(Ini().c_str()));  // missing: no values, but a target for writes
    ASSERT_TRUE(reader.SetDWORD(L"Config", L"MaxSize", 0x50000));
    ASSERT_TRUE(reader.SetDWORD(L"Config", L"AllOnes", 0xFFFFFFFF));
    ASSERT_TRUE(reader.SetString(L"Names", L"Text", L"abc"));

    const std::string file = Read();
    // Each value becomes two keys: an underscore-prefixed one holding the header, and the plain
    // name holding the payload. The leading "\n" makes sure "MaxSize=" is its own line and not the
    // tail of "_MaxSize=".
    EXPECT_THAT(file, HasSubstr(std::string("_MaxSize=") + kHeader50000));
    EXPECT_THAT(file, HasSubstr(std::string("\nMaxSize=") + kPayload50000));
    EXPECT_THAT(file, HasSubstr(std::string("_AllOnes=") + kHeaderAllOnes));
    EXPECT_THAT(file, HasSubstr(std::string("\nAllOnes=") + kPayloadAllOnes));
    EXPECT_THAT(file, HasSubstr(std::string("_Text=") + kHeaderAbc));
    EXPECT_THAT(file, HasSubstr(std::string("\nText=") + kPayloadAbc));

    DWORD value = 0;
    EXPECT_TRUE(reader.GetDWORD(L"Config", L"AllOnes", value));  // from the cache
    EXPECT_EQ(value, 0xFFFFFFFFu);
}

TEST_F(IniReader, ReadsTheScrambledLinesBack)
{
    // The text mixes CRLF line breaks with a section header padded inside its brackets.
    Write(std::string("[Config]\r\n_MaxSize=") + kHeader50000 + "\r\nMaxSize=" + kPayload50000 +
          "\r\n_AllOnes=" + kHeaderAllOnes + "\r\nAllOnes=" + kPayloadAllOnes + "\r\n[ Names ]\r\n_Text=" +
          kHeaderAbc + "\r\nText=" + kPayloadAbc + "\r\n");
    CObfuscatedIniReader reader;
    ASSERT_TRUE(reader.Load(Ini().c_str()));
    DWORD value = 0;
    EXPECT_TRUE(reader.GetDWORD(L"Config", L"MaxSize", value));
    EXPECT_EQ(value, 0x50000u);
    // The dotted form names the section and the key in one string.
    EXPECT_TRUE(reader.GetDWORDByPath(L"Config.AllOnes", value));
    EXPECT_EQ(value, 0xFFFFFFFFu);
    std::wstring text;
    EXPECT_TRUE(reader.GetString(L"Names", L"Text", text));  // blanks inside the brackets do not count
    EXPECT_EQ(text, L"abc");
    EXPECT_FALSE(reader.GetString(L"names", L"Text", text));  // but letter case does
}

TEST_F(IniReader, ValuesNotStoredAsValidRecordsStayInvisible)
{
    std::string damagedPayload = kPayload50000;
    // Changing the first payload character breaks the digest check.
    damagedPayload[0] = '4';
    std::string shortHeader = kHeader50000;
    shortHeader.pop_back();
    Write(std::string("; comment\r\n[Config]\r\nMaxSize=100\r\n") +            // typed by hand
          "_Damaged=" + kHeader50000 + "\r\nDamaged=" + damagedPayload + "\r\n" +  // digest mismatch
          "_Short=" + shortHeader + "\r\nShort=" + kPayload50000 + "\r\n" +        // 73 characters: a plain value
          "_Swapped=" + kHeaderAbc + "\r\nSwapped=" + kPayload50000 + "\r\n");     // another value's header
    CObfuscatedIniReader reader;
    ASSERT_TRUE(reader.Load(Ini().c_str()));
    DWORD value = 0;
    // None of the four is readable as a number, not even the hand-typed 100, because it is not a
    // record.
    for (const wchar_t* key : {L"MaxSize", L"Damaged", L"Short", L"Swapped"})
        EXPECT_FALSE(reader.GetDWORD(L"Config", key, value)) << key;

    Vantor::IniSectionValues section;
    // Whole sections come back as raw text, so the hand-typed value and the short header appear as
    // plain values.
    ASSERT_TRUE(reader.GetSection(L"Config", section));
    EXPECT_EQ(section[L"MaxSize"], L"100");
    EXPECT_EQ(section[L"_Short"], std::wstring(shortHeader.begin(), shortHeader.end()));
}

TEST_F(IniReader, TheFirstOccurrenceOfAKeyWinsAndLinesBeforeAnySectionBelongToTheEmptyOne)
{
    // The text has LF-only line breaks, blanks around "=", a repeated key, a line with no "=" and
    // an empty header "[]".
    Write("Top = 1\n[Plain]\nKey = first\nKey = second\nnot a value\n[]\nAfterEmptyHeader=yes\n");
    CObfuscatedIniReader reader;
    ASSERT_TRUE(reader.Load(Ini().c_str()));
    Vantor::IniSectionValues top, plain;
    // Lines before any header belong to the section with the empty name.
    ASSERT_TRUE(reader.GetSection(L"", top));
    EXPECT_EQ(top[L"Top"], L"1");
    ASSERT_TRUE(reader.GetSection(L"Plain", plain));
    EXPECT_EQ(plain[L"Key"], L"first");
    EXPECT_EQ(plain[L"AfterEmptyHeader"], L"yes");  // an empty section name keeps the current section
    // A line without "=" is dropped.
    EXPECT_EQ(plain.count(L"not a value"), 0u);
}

TEST_F(IniReader, OfTwoHeaderLinesOfAValueTheLastOneCounts)
{
    const std::string good = std::string("_MaxSize=") + kHeader50000 + "\r\n";
    const std::string other = std::string("_MaxSize=") + kHeaderAbc + "\r\n";  // another value's header
    const std::string payload = std::string("MaxSize=") + kPayload50000 + "\r\n";
    const struct {
        std::string text;
        bool visible;
    } cases[] = {
        {"[Config]\r\n" + other + good + payload, true},
        {"[Config]\r\n" + good + other + payload, false},
        {"[Config]\r\n" + other + payload + "[Other]\r\n[Config]\r\n" + good, true},  // the section again
    };
    // A fresh reader loads each variant, so no state carries over between cases.
    for (const auto& c : cases) {
        Write(c.text);
        CObfuscatedIniReader reader;
        ASSERT_TRUE(reader.Load(Ini().c_str()));
        DWORD value = 0;
        // The last header line for the key wins, even when it comes after the section is opened a
        // second time.
        EXPECT_EQ(reader.GetDWORD(L"Config", L"MaxSize", value), c.visible) << c.text;
        // When the value is invisible, value keeps its preset 0.
        EXPECT_EQ(value, c.visible ? 0x50000u : 0u) << c.text;
    }
}

TEST_F(IniReader, AWrittenValueSurvivesANewLoadAndReplacesAHandTypedOne)
{
    Write("[Config]\r\nSeverity=1\r\n");
    {
        CObfuscatedIniReader reader;
        ASSERT_TRUE(reader.Load(Ini().c_str()));
        ASSERT_TRUE(reader.SetDWORD(L"Config", L"Severity", 4));
    }
    CObfuscatedIniReader reader;
    ASSERT_TRUE(reader.Load(Ini().c_str()));
    DWORD value = 0;
    EXPECT_TRUE(reader.GetDWORD(L"Config", L"Severity", value));
    EXPECT_EQ(value, 4u);
    // The hand-typed line was replaced in the file, not left beside the record.
    EXPECT_THAT(Read(), Not(HasSubstr("Severity=1\r\n")));
}

TEST_F(IniReader, WritesNeedAPathThatCanBeRead)
{
    CObfuscatedIniReader reader;
    // Before any Load, there is no path to write to.
    EXPECT_FALSE(reader.SetDWORD(L"Config", L"Key", 1));  // nothing loaded
    EXPECT_FALSE(reader.Load(L""));
    // A folder path fails to load and clears the remembered path, so the next write fails as well.
    EXPECT_FALSE(reader.Load(m_folder.path().c_str()));  // a folder: the path is forgotten
    EXPECT_FALSE(reader.SetDWORD(L"Config", L"Key", 1));
    // Loading the missing file fails but gives a write target again.
    ASSERT_FALSE(reader.Load(Ini().c_str()));
    // The empty string is refused because it leaves no payload to scramble.
    EXPECT_FALSE(reader.SetString(L"Config", L"Empty", L""));  // no payload to scramble
}

TEST_F(IniReader, AFileOverItsSizeLimitYieldsNoValuesAndTakesNoWrites)
{
    // A 300-character comment line makes the file length exact and well above the smaller limits.
    const std::string text = std::string("[Config]\r\n_MaxSize=") + kHeader50000 + "\r\nMaxSize=" + kPayload50000 +
                             "\r\n;" + std::string(300, 'x') + "\r\n";
    Write(text);
    const struct {
        ULONGLONG limit;
        bool read;
    } cases[] = {{0, false}, {text.size() - 1, false}, {text.size(), true}};  // the last one writes
    for (const auto& c : cases) {
        SCOPED_TRACE(c.limit);
        CObfuscatedIniReader reader;
        // The limit has to be set before Load for it to apply.
        reader.LimitSize(c.limit);
        EXPECT_EQ(reader.Load(Ini().c_str()), c.read);
        DWORD value = 0;
        EXPECT_EQ(reader.GetDWORD(L"Config", L"MaxSize", value), c.read);
        // Writes are only taken when the read succeeded.
        EXPECT_EQ(reader.SetDWORD(L"Config", L"Other", 1), c.read);
        if (!c.read) {
            // A rejected file is left byte for byte as it was.
            EXPECT_EQ(Read(), text);
        }
    }
}

TEST(IniRecord, OpeningChecksDigestLengthAndMagic)
{
    const uint8_t payload[] = {1, 2, 3};
    uint8_t scrambled[3] = {};
    Vantor::IniRecordHeader header{};
    // Building returns 0 on success, filling both the scrambled bytes and the header.
    ASSERT_EQ(CObfuscatedIniReader::BuildScrambledRecord(payload, 3, Vantor::kIniRecordText, scrambled, 3, header), 0u);
    uint8_t plain[3] = {};
    // A 2-byte output for a 3-byte payload gives a code that differs from the one for damaged
    // data.
    EXPECT_EQ(CObfuscatedIniReader::OpenScrambledRecord(scrambled, 3, plain, 2, header), 234u);
    EXPECT_EQ(CObfuscatedIniReader::OpenScrambledRecord(scrambled, 3, plain, 3, header), 0u);
    EXPECT_EQ(memcmp(plain, payload, 3), 0);

    Vantor::IniRecordHeader longer = header;
    longer.payloadLength = 4;
    // A header claiming 4 bytes, a changed magic, and a bit flipped in the scrambled data all give
    // the same code.
    EXPECT_EQ(CObfuscatedIniReader::OpenScrambledRecord(scrambled, 3, plain, 3, longer), 13u);
    Vantor::IniRecordHeader wrongMagic = header;
    wrongMagic.magic[0] = 'X';
    EXPECT_EQ(CObfuscatedIniReader::OpenScrambledRecord(scrambled, 3, plain, 3, wrongMagic), 13u);
    scrambled[1] ^= 1;
    EXPECT_EQ(CObfuscatedIniReader::OpenScrambledRecord(scrambled, 3, plain, 3, header), 13u);
    // A scrambled buffer smaller than the payload, and an empty payload, are each refused with
    // their own codes.
    EXPECT_EQ(CObfuscatedIniReader::BuildScrambledRecord(payload, 3, Vantor::kIniRecordText, scrambled, 2, header), 87u);
    EXPECT_EQ(CObfuscatedIniReader::BuildScrambledRecord(payload, 0, Vantor::kIniRecordText, scrambled, 3, header),
              6000u);
}

}  // namespace
