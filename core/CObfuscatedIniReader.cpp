/*
 * Loading parses the file through the base reader into plain value nodes, while SetValue diverts
 * "_K" header lines into m_headers. After the whole file is parsed, Unscramble pairs each header
 * with its value node, checks the record and replaces the node's text with the unscrambled value,
 * marking it scrambled. Lookups return only marked nodes while m_requireScrambled is set. Writes
 * build a record, write its header line and then its payload line through
 * WritePrivateProfileStructW, and cache the plain value as already scrambled, so the cache matches
 * what a reload would yield.
 */
#include "CObfuscatedIniReader.h"

#include <string.h>
#include <wchar.h>

#include <vector>

#include "MD5.h"
#include "ScramblerKeys.h"
#include "StringHelpers.h"
#include "TextConversion.h"
#include "ValueScrambler.h"

namespace Vantor {
namespace {

constexpr DWORD kNotARecord = ERROR_INVALID_DATA;  // 13
constexpr DWORD kScrambleFailed = 6000;
constexpr DWORD kUnscrambleFailed = 6001;
// WritePrivateProfileStructW stores two hex digits per header byte and two more for its checksum
// byte, so a header line has exactly this many characters.
constexpr size_t kHeaderLineLength = sizeof(IniRecordHeader) * 2 + 2;  // digits and checksum
constexpr wchar_t kHeaderLineStart[] = L"42565247";                     // "BVRG"

// The scrambler is built from the INI key each time a record is scrambled or opened.
ValueScrambler MakeIniScrambler()
{
    const ScramblerKey key = IniScramblerKey();
    return ValueScrambler(key.bytes, static_cast<int>(key.length), 1);
}

// A line is a header only if its key starts with '_', its text has exactly a header line's length
// and it begins with the expected digits. An empty key fails the first test on its terminator, and
// anything that fails stays an ordinary value.
bool IsHeaderLine(const wchar_t* key, const wchar_t* text)
{
    return key[0] == L'_' && wcslen(text) == kHeaderLineLength &&
           wcsncmp(text, kHeaderLineStart, wcslen(kHeaderLineStart)) == 0;
}

// Returns -1 for a character that is not a hex digit, which HexToBytes turns into a 0 byte.
int HexDigit(wchar_t c)
{
    if (c >= L'0' && c <= L'9')
        return c - L'0';
    if (c >= L'a' && c <= L'f')
        return c - L'a' + 10;
    if (c >= L'A' && c <= L'F')
        return c - L'A' + 10;
    return -1;
}

// Digit pairs into bytes, stopping at the end of the text; a pair that is not hexadecimal
// gives 0 (as the suite's other readers do).
void HexToBytes(const std::wstring& text, uint8_t* bytes, size_t count)
{
    // The buffer is zeroed first, so a short text leaves the rest of it at 0. For example, six
    // digits read into four bytes set three of them and leave the fourth 0.
    memset(bytes, 0, count);
    // A byte is read only while both of its digits exist. Digits beyond count bytes, such as the
    // trailing checksum, are never read.
    for (size_t index = 0; index < count && index * 2 + 1 < text.size(); ++index) {
        const int high = HexDigit(text[index * 2]);
        const int low = HexDigit(text[index * 2 + 1]);
        bytes[index] = (high < 0 || low < 0) ? 0 : static_cast<uint8_t>(high * 16 + low);
    }
}

// The split is at the first dot, so "a.b.c" gives section "a" and key "b.c". A path with no dot
// yields an empty section and key, which look up the empty key of the unnamed section. The
// function always returns true.
bool SplitPath(const wchar_t* path, std::wstring& section, std::wstring& key)
{
    const std::wstring text(path);
    const size_t dot = text.find(L'.');
    if (dot == std::wstring::npos) {
        section.clear();
        key.clear();
        return true;
    }
    section = text.substr(0, dot);
    key = text.substr(dot + 1);
    return true;
}

}  // namespace

CObfuscatedIniReader::~CObfuscatedIniReader() = default;

// The payload is scrambled into output first, because the header's digest is the MD5 of those
// scrambled bytes alone; the header itself is not hashed.
DWORD CObfuscatedIniReader::BuildScrambledRecord(const void* payload, size_t length, uint32_t type, uint8_t* output,
                                                 size_t capacity, IniRecordHeader& header)
{
    // capacity < length gives ERROR_INVALID_PARAMETER, which is 87.
    if (output == nullptr || capacity < length)
        return ERROR_INVALID_PARAMETER;
    ValueScrambler scrambler = MakeIniScrambler();
    if (!scrambler.Encrypt(payload, output, length))
        return kScrambleFailed;
    memcpy(header.magic, kScrambledRecordMagic, sizeof(header.magic));
    header.version = kScrambledRecordVersion;
    header.payloadLength = static_cast<uint32_t>(length);
    header.type = type;
    header.flag = kIniRecordFlag;
    if (ComputeMD5(output, length, header.digest, sizeof(header.digest)) != 0)
        return kScrambleFailed;
    return ERROR_SUCCESS;
}

DWORD CObfuscatedIniReader::OpenScrambledRecord(const uint8_t* scrambled, size_t length, void* output,
                                                size_t capacity, const IniRecordHeader& header)
{
    // The digest is checked before anything else in the header, so any change to a scrambled byte
    // gives 13.
    if (scrambled == nullptr || VerifyMD5(scrambled, length, header.digest, sizeof(header.digest)) != 0)
        return kNotARecord;
    // The declared length must equal the bytes actually found, and the magic must match.
    if (header.payloadLength != length || memcmp(header.magic, kScrambledRecordMagic, sizeof(header.magic)) != 0)
        return kNotARecord;
    // With a null output, a caller can check a record without unscrambling it.
    if (output == nullptr)
        return ERROR_SUCCESS;
    if (capacity < length)
        return ERROR_MORE_DATA;
    ValueScrambler scrambler = MakeIniScrambler();
    return scrambler.Decrypt(scrambled, output, length) ? ERROR_SUCCESS : kUnscrambleFailed;
}

bool CObfuscatedIniReader::Load(const wchar_t* path)
{
    // Both caches are emptied first, so nothing from a previous file survives a reload of the same
    // reader.
    m_sections.clear();
    m_headers.clear();
    const bool loaded = CBaseIniReader::Load(path);
    // Header lines can come before or after their value line, so they are paired only once the
    // whole file is parsed. This also runs after a failed load, to empty m_headers.
    Unscramble();
    if (!loaded)
        m_sections.clear();  // a file given up half-way yields no values either
    return loaded;
}

void CObfuscatedIniReader::Unscramble()
{
    // A header whose value line is missing finds no node and is dropped.
    for (const auto& [path, headerText] : m_headers) {
        ValueNode* node = FindNode(path);
        if (node != nullptr)
            UnscrambleValue(headerText, *node);
    }
    m_headers.clear();
}

bool CObfuscatedIniReader::UnscrambleValue(const std::wstring& headerText, ValueNode& node)
{
    IniRecordHeader header{};
    // A header text that is too short or not hex leaves zero bytes, and those fail the magic check
    // below.
    HexToBytes(headerText, reinterpret_cast<uint8_t*>(&header), sizeof(header));
    // The flag must be nonzero. The type is checked by the branches below, and any other type
    // leaves the node plain.
    if (memcmp(header.magic, kScrambledRecordMagic, sizeof(header.magic)) != 0 ||
        header.version != kScrambledRecordVersion || header.flag == 0)
        return false;

    if (header.type == kIniRecordText) {
        // A value line holds two digits per byte plus two checksum digits, so 5 bytes give 12
        // characters and (12 - 1) / 2 = 5.
        const size_t length = node.text.empty() ? 0 : (node.text.size() - 1) / 2;  // the checksum drops out
        std::vector<uint8_t> scrambled(length);
        std::vector<char> plain(length + 1);
        HexToBytes(node.text, scrambled.data(), length);
        // An empty payload is refused. OpenScrambledRecord also refuses a line whose byte count
        // differs from the header's payloadLength.
        if (length == 0 || OpenScrambledRecord(scrambled.data(), length, plain.data(), length, header) != 0)
            return false;
        std::wstring text;
        if (MultiByteToWide(CP_THREAD_ACP, plain.data(), length, text) != ERROR_SUCCESS)
            return false;
        // The node now holds the unscrambled text and is marked scrambled, which is what the
        // lookups require.
        node = ValueNode{text, true, kIniRecordText};
        return true;
    }
    if (header.type == kIniRecordNumber) {
        // A number is always four scrambled bytes: extra digits are ignored, and a header whose
        // length is not 4 is refused.
        uint8_t scrambled[sizeof(uint32_t)];
        uint32_t value = 0;
        HexToBytes(node.text, scrambled, sizeof(scrambled));
        if (OpenScrambledRecord(scrambled, sizeof(scrambled), &value, sizeof(value), header) != 0)
            return false;
        // The value is formatted signed, so 4294967295 reads as "-1", and GetDWORDByPath's wcstol
        // and DWORD cast turn it back into 4294967295.
        node = ValueNode{FormatString(L"%d", static_cast<int>(value)), true, kIniRecordNumber};
        return true;
    }
    return false;
}

CObfuscatedIniReader::ValueNode* CObfuscatedIniReader::FindNode(const std::wstring& path)
{
    std::wstring section, key;
    SplitPath(path.c_str(), section, key);
    const auto foundSection = m_sections.find(section);
    if (foundSection == m_sections.end())
        return nullptr;
    const auto foundKey = foundSection->second.find(key);
    return foundKey == foundSection->second.end() ? nullptr : &foundKey->second;
}

const CObfuscatedIniReader::ValueNode* CObfuscatedIniReader::Find(const wchar_t* path) const
{
    // A null path looks up the empty path, which SplitPath maps to the empty key of the unnamed
    // section.
    return const_cast<CObfuscatedIniReader*>(this)->FindNode(path ? path : L"");
}

bool CObfuscatedIniReader::GetStringByPath(const wchar_t* path, std::wstring& text)
{
    const ValueNode* node = Find(path);
    // Nodes from lines with no valid header keep scrambled false and are refused here, so callers
    // fall back to their defaults.
    if (node == nullptr || (m_requireScrambled && !node->scrambled))
        return false;
    text = node->text;
    return true;
}

bool CObfuscatedIniReader::GetDWORDByPath(const wchar_t* path, DWORD& value)
{
    std::wstring text;
    if (!GetStringByPath(path, text))
        return false;
    // A "-1" written by SetDWORD reads back as 4294967295 through the cast.
    value = static_cast<DWORD>(wcstol(text.c_str(), nullptr, 10));  // saturates out of range
    return true;
}

bool CObfuscatedIniReader::GetSection(const wchar_t* section, IniSectionValues& values)
{
    // Entries are added to or overwrite values; keys the caller already had stay. The scrambled
    // mark is not checked here.
    const auto found = m_sections.find(section ? section : L"");
    if (found == m_sections.end())
        return false;
    for (const auto& [key, node] : found->second)
        values[key] = node.text;
    return true;
}

bool CObfuscatedIniReader::SetValue(const wchar_t* section, const wchar_t* key, const wchar_t* text, bool overwrite)
{
    const std::wstring sectionName(section ? section : L"");
    const std::wstring keyName(key ? key : L"");
    const wchar_t* value = text ? text : L"";
    const auto found = m_sections.find(sectionName);
    // On reads, a repeated key is refused only when its section already exists, which it does
    // after its first key.
    if (found != m_sections.end() && !overwrite && found->second.count(keyName) != 0)
        return false;  // the first occurrence in a file wins
    // A header line never becomes a value. Returning false makes ParseLine report the line as not
    // taken.
    if (IsHeaderLine(keyName.c_str(), value)) {
        m_headers[IniValuePath(sectionName.c_str(), keyName.c_str() + 1)] = value;  // the last one wins
        return false;
    }
    // New nodes are plain until Unscramble finds their header. A write with overwrite true also
    // replaces the node here.
    m_sections[sectionName][keyName] = ValueNode{value, false, kIniRecordText};
    return true;
}

bool CObfuscatedIniReader::WriteRecord(const wchar_t* section, const wchar_t* key, const void* payload,
                                       size_t length, uint32_t type)
{
    // A null key, an empty payload, a payload beyond DWORD range, or no file path is refused
    // before any scrambling.
    if (m_path.empty() || key == nullptr || length == 0 || length > MAXDWORD)
        return false;
    std::vector<uint8_t> scrambled(length);
    IniRecordHeader header{};
    if (BuildScrambledRecord(payload, length, type, scrambled.data(), scrambled.size(), header) != ERROR_SUCCESS)
        return false;
    // The header goes under "_" plus the key, the name SetValue diverts when the file is read
    // again.
    const std::wstring headerKey = std::wstring(L"_") + key;
    // The header is written first; the payload line is written only if that write succeeded.
    return WritePrivateProfileStructW(section, headerKey.c_str(), &header, sizeof(header), m_path.c_str()) &&
           WritePrivateProfileStructW(section, key, scrambled.data(), static_cast<UINT>(length), m_path.c_str());
}

bool CObfuscatedIniReader::SetDWORD(const wchar_t* section, const wchar_t* key, DWORD value)
{
    const uint32_t payload = value;  // little-endian, as the record stores it
    if (!WriteRecord(section, key, &payload, sizeof(payload), kIniRecordNumber))
        return false;
    // The cache takes the same signed text that Unscramble would produce on a reload.
    m_sections[section ? section : L""][key] = ValueNode{FormatString(L"%d", static_cast<int>(value)), true,
                                                         kIniRecordNumber};
    return true;
}

bool CObfuscatedIniReader::SetString(const wchar_t* section, const wchar_t* key, const wchar_t* text)
{
    if (text == nullptr)
        return false;
    std::string payload;
    // The text is stored in the thread's ANSI code page. Empty text gives an empty payload, which
    // WriteRecord refuses.
    if (WideToMultiByte(CP_THREAD_ACP, text, wcslen(text), payload) != ERROR_SUCCESS)
        return false;
    if (!WriteRecord(section, key, payload.data(), payload.size(), kIniRecordText))
        return false;
    // The cache keeps the wide text as given, not its ANSI round trip.
    m_sections[section ? section : L""][key] = ValueNode{text, true, kIniRecordText};
    return true;
}

}  // namespace Vantor
