// The file form: UTF-16 little-endian with a byte-order mark, read from the stream's current
// position, the stream left open.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "JSONParser.h"

using Halden::JSONParser;

namespace {

class JSONParserFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        wchar_t folder[MAX_PATH] = {};
        wchar_t path[MAX_PATH] = {};
        ASSERT_NE(GetTempPathW(MAX_PATH, folder), 0u);
        ASSERT_NE(GetTempFileNameW(folder, L"jsn", 0, path), 0u);
        // GetTempFileNameW with a unique number of zero creates the file on disk to reserve the
        // name. The "w+b" open then truncates it for reading and writing, and TearDown deletes it
        // whether the test passed or not.
        m_path = path;
        m_file = _wfopen(m_path.c_str(), L"w+b");
        ASSERT_NE(m_file, nullptr);
    }

    void TearDown() override
    {
        // A failed open in SetUp leaves m_file null, so only the close is guarded; the delete runs
        // in every case.
        if (m_file != nullptr)
            fclose(m_file);
        DeleteFileW(m_path.c_str());
    }

    void WriteBytes(const std::vector<unsigned char>& bytes)
    {
        ASSERT_EQ(fwrite(bytes.data(), 1, bytes.size(), m_file), bytes.size());
    }

    // Writes each 16-bit unit low byte first and adds no mark, so a caller that wants one puts
    // L"\xfeff" at the start of the text. L"{" gives the bytes 0x7B, 0x00.
    void WriteUtf16Le(const std::wstring& text)
    {
        std::vector<unsigned char> bytes;
        for (wchar_t unit : text) {
            bytes.push_back(static_cast<unsigned char>(unit & 0xFF));
            bytes.push_back(static_cast<unsigned char>(unit >> 8));
        }
        WriteBytes(bytes);
    }

    std::vector<unsigned char> AllBytes()
    {
        // Flushes pending writes before rewinding so the bytes the parser just wrote can be read
        // back. Afterwards the position is at the end of the file.
        fflush(m_file);
        rewind(m_file);
        std::vector<unsigned char> bytes;
        int c;
        while ((c = fgetc(m_file)) != EOF)
            bytes.push_back(static_cast<unsigned char>(c));
        return bytes;
    }

    std::wstring m_path;
    FILE* m_file = nullptr;
};

TEST_F(JSONParserFile, WrittenFileStartsWithTheMarkAndReadsBackToTheSameDocument)
{
    JSONParser written;
    // Longer than the 256-byte buffers, with non-ASCII text and a lone surrogate.
    written.setString(L"long", std::wstring(300, L'x'));
    written.setString(L"text", L"Zw\x00f6lf \x2013 \xdc00/");
    written.setInt(L"n", -3);
    written.writeFile(m_file);

    // The expected layout is the mark FF FE followed by the serialized text, two bytes per unit
    // with the low byte first. The size must therefore be 2 + 2 * units, and '{' appears as 7B 00
    // in bytes 2 and 3.
    const std::vector<unsigned char> bytes = AllBytes();
    ASSERT_GE(bytes.size(), 4u);
    EXPECT_EQ(bytes[0], 0xFF);
    EXPECT_EQ(bytes[1], 0xFE);
    EXPECT_EQ(bytes[2], '{');
    EXPECT_EQ(bytes[3], 0);
    const std::wstring text = written.serialize();
    ASSERT_EQ(bytes.size(), 2 + 2 * text.size());
    for (size_t i = 0; i < text.size(); ++i)
        ASSERT_EQ(bytes[2 + 2 * i] | (bytes[3 + 2 * i] << 8), text[i]) << "unit " << i;

    // AllBytes left the position at the end of the file, so the stream must be rewound before it
    // is parsed back.
    rewind(m_file);
    JSONParser read;
    EXPECT_TRUE(read.parseFile(m_file));
    EXPECT_EQ(read.serialize(), text);
}

TEST_F(JSONParserFile, ReadsWithOrWithoutTheMarkFromTheCurrentPositionAndLeavesTheStreamOpen)
{
    // Four junk bytes come before the document so that parseFile is seen to start at the current
    // position, not at the start of the file.
    WriteBytes({'j', 'u', 'n', 'k'});
    WriteUtf16Le(L"\xfeff{\"a\":[1]}");
    ASSERT_EQ(fseek(m_file, 4, SEEK_SET), 0);
    JSONParser document;
    EXPECT_TRUE(document.parseFile(m_file));
    EXPECT_EQ(document.serialize(), LR"({"a":[1]})");
    // This seek can succeed only if parseFile left the stream open.
    EXPECT_EQ(fseek(m_file, 0, SEEK_SET), 0);  // still open

    // Offset 6 skips the four junk bytes and the two-byte mark, so the same document must also
    // parse without its mark.
    ASSERT_EQ(fseek(m_file, 6, SEEK_SET), 0);  // past the mark
    EXPECT_TRUE(document.parseFile(m_file));
    EXPECT_EQ(document.serialize(), LR"({"a":[1]})");
}

TEST_F(JSONParserFile, RefusesEmptyBigEndianAndTrailingContent)
{
    JSONParser document;
    EXPECT_FALSE(document.parseFile(m_file));  // empty
    EXPECT_EQ(document.serialize(), L"null");

    // These are the mark's two bytes in reverse order, and the test expects them to be refused.
    WriteBytes({0xFE, 0xFF, 0, '1'});  // a big-endian mark is no mark here
    rewind(m_file);
    EXPECT_FALSE(document.parseFile(m_file));

    JSONParser trailing;
    // Each later case appends at the end of the file and seeks back to where it began, so the
    // earlier bytes never reach the parser.
    ASSERT_EQ(fseek(m_file, 0, SEEK_END), 0);
    const long start = ftell(m_file);
    WriteUtf16Le(L"{} x");
    ASSERT_EQ(fseek(m_file, start, SEEK_SET), 0);
    EXPECT_FALSE(trailing.parseFile(m_file));
    EXPECT_EQ(trailing.serialize(), L"null");

    JSONParser loneLow;
    ASSERT_EQ(fseek(m_file, 0, SEEK_END), 0);
    const long escaped = ftell(m_file);
    // An escaped lone low surrogate is refused from a file just as it is from a string.
    WriteUtf16Le(LR"({"a":"\uDC00"})");
    ASSERT_EQ(fseek(m_file, escaped, SEEK_SET), 0);
    EXPECT_FALSE(loneLow.parseFile(m_file));
    EXPECT_EQ(loneLow.serialize(), L"null");
}

TEST(JSONParserFileNull, NullStreamsAreRefused)
{
    JSONParser document;
    document.setInt(L"a", 1);
    // A null stream must make parseFile return false, and writeFile must return without failing
    // the test.
    EXPECT_FALSE(document.parseFile(nullptr));
    document.writeFile(nullptr);
}

}  // namespace
