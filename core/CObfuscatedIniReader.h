#pragma once

#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>

#include "CBaseIniReader.h"
#include "ScrambledRecord.h"

namespace Vantor {

// An INI reader whose values are scrambled records: each value K of a section is two lines,
// "_K" holding the 36-byte record header and "K" the payload scrambled with the INI key, both
// written by WritePrivateProfileStructW (hexadecimal digits and a checksum byte). Values that
// were not stored that way (typed in by hand, damaged, digest mismatch) are invisible to the
// lookups, so callers fall back to their defaults. Scrambling hides settings from a casual
// look; it protects nothing.
class CObfuscatedIniReader : public CBaseIniReader {
public:
    CObfuscatedIniReader() = default;
    ~CObfuscatedIniReader() override;

    bool Load(const wchar_t* path) override;
    bool GetDWORDByPath(const wchar_t* path, DWORD& value) override;
    bool GetStringByPath(const wchar_t* path, std::wstring& text) override;
    bool GetSection(const wchar_t* section, IniSectionValues& values) override;
    bool SetDWORD(const wchar_t* section, const wchar_t* key, DWORD value) override;
    bool SetString(const wchar_t* section, const wchar_t* key, const wchar_t* text) override;
    bool SetValue(const wchar_t* section, const wchar_t* key, const wchar_t* text, bool overwrite) override;

    // The INI record: scrambles the payload into output and fills the header (magic, version
    // 1, length, type, flag 1, MD5 of the scrambled bytes). 87 when output is too small, 6000
    // when the payload cannot be scrambled (null or empty).
    static DWORD BuildScrambledRecord(const void* payload, size_t length, uint32_t type, uint8_t* output,
                                      size_t capacity, IniRecordHeader& header);
    // Checks the header against the scrambled bytes (13 when they do not belong together) and
    // unscrambles them into output (234 when it is too small, 6001 when unscrambling fails).
    // Without output the record is only checked.
    static DWORD OpenScrambledRecord(const uint8_t* scrambled, size_t length, void* output, size_t capacity,
                                     const IniRecordHeader& header);

private:
    struct ValueNode {
        std::wstring text;
        bool scrambled = false;
        uint32_t type = kIniRecordText;
    };
    using Section = std::unordered_map<std::wstring, ValueNode>;

    const ValueNode* Find(const wchar_t* path) const;
    ValueNode* FindNode(const std::wstring& path);
    void Unscramble();
    bool UnscrambleValue(const std::wstring& headerText, ValueNode& node);
    bool WriteRecord(const wchar_t* section, const wchar_t* key, const void* payload, size_t length, uint32_t type);

    std::unordered_map<std::wstring, Section> m_sections;
    std::unordered_map<std::wstring, std::wstring> m_headers;  // value path -> header line text
    bool m_requireScrambled = true;
};

}  // namespace Vantor
