#pragma once

#include <windows.h>

#include <map>
#include <string>

namespace Vantor {

// Section contents handed out by GetSection: key to text.
using IniSectionValues = std::map<std::wstring, std::wstring>;

// Reads a whole INI file once into a cache of the derived reader and writes values back
// through the profile functions. The file is in the thread's ANSI code page; lines are read in
// pieces of at most 1023 bytes. Answers are true for done or found; nothing throws for an
// ordinary failure and nothing logs (the file logger reads its settings through it).
class CBaseIniReader {
public:
    CBaseIniReader() = default;
    virtual ~CBaseIniReader();
    CBaseIniReader(const CBaseIniReader&) = delete;
    CBaseIniReader& operator=(const CBaseIniReader&) = delete;

    // False for an empty path or a file that cannot be read. A missing file keeps the path, so
    // that later writes create it; any other failure forgets it.
    virtual bool Load(const wchar_t* path);
    // Files larger than this many bytes cannot be read (Load fails as for any unreadable file),
    // so that a planted giant costs no more to refuse than a real file costs to read.
    void LimitSize(ULONGLONG bytes) { m_sizeLimit = bytes; }
    virtual bool GetDWORD(const wchar_t* section, const wchar_t* key, DWORD& value);
    virtual bool GetString(const wchar_t* section, const wchar_t* key, std::wstring& text);
    // Paths are the section, ".", and the key.
    virtual bool GetDWORDByPath(const wchar_t* path, DWORD& value) = 0;
    virtual bool GetStringByPath(const wchar_t* path, std::wstring& text) = 0;
    virtual bool GetSection(const wchar_t* section, IniSectionValues& values) = 0;
    // Plain writes: "%d" of the value, and the text as it is.
    virtual bool SetDWORD(const wchar_t* section, const wchar_t* key, DWORD value);
    virtual bool SetString(const wchar_t* section, const wchar_t* key, const wchar_t* text);
    // Puts a value read from the file (overwrite false) or written (true) into the cache.
    virtual bool SetValue(const wchar_t* section, const wchar_t* key, const wchar_t* text, bool overwrite) = 0;
    // One raw line of the file, without or with its line end.
    virtual bool ParseLine(const char* line);

    const std::wstring& Path() const { return m_path; }

protected:
    std::wstring m_path;
    std::wstring m_currentSection;
    ULONGLONG m_sizeLimit = ~0ULL;
};

// "section.key"
std::wstring IniValuePath(const wchar_t* section, const wchar_t* key);

}  // namespace Vantor
