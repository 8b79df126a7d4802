/*
 * Load reads the whole file at once, cuts it into pieces the way fgets would and hands each piece
 * to ParseLine. ParseLine trims the piece, skips blanks and ';' comments, tracks the current
 * "[section]" in m_currentSection and passes each "key=value" to the derived class's SetValue with
 * overwrite false. Reads go through the derived class's path lookups under "section.key" paths.
 * Writes update the file through WritePrivateProfileStringW before the cache. m_currentSection
 * carries state from one ParseLine call to the next and is reset by each Load.
 */
#include "CBaseIniReader.h"

#include <errno.h>
#include <io.h>
#include <stdio.h>
#include <string.h>
#include <wctype.h>

#include <algorithm>
#include <memory>

#include "StringHelpers.h"
#include "TextConversion.h"

namespace Vantor {
namespace {

// Pieces are at most one less than this, 1023 bytes, matching an fgets buffer of this size.
constexpr size_t kLineBuffer = 1024;

// The deleter for Load's unique_ptr, so the file is closed on every return path.
struct FileCloser {
    void operator()(FILE* file) const { fclose(file); }
};

// Strips iswspace characters from both ends; text that is all whitespace becomes empty.
std::wstring Trim(const std::wstring& text)
{
    size_t first = 0;
    size_t last = text.size();
    while (first < last && iswspace(text[first]))
        ++first;
    while (last > first && iswspace(text[last - 1]))
        --last;
    return text.substr(first, last - first);
}

// The whole file in text mode, unless it holds more than limit bytes: its size is checked
// first, and the reading stops past the limit too, for a file that grows meanwhile.
bool ReadWithin(FILE* file, ULONGLONG limit, std::string& text)
{
    // The size comes from the OS handle behind the FILE. Text mode only shrinks the data by
    // turning CRLF into LF, so the read text is never larger than a file that stays the same size.
    LARGE_INTEGER size{};
    const HANDLE handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
    if (!GetFileSizeEx(handle, &size) || static_cast<ULONGLONG>(size.QuadPart) > limit)
        return false;
    char chunk[4096];
    size_t read = 0;
    while ((read = fread(chunk, 1, sizeof(chunk), file)) != 0) {
        text.append(chunk, read);
        if (text.size() > limit)
            return false;
    }
    // fread returning 0 means either end of file or an error; ferror tells the two apart, and a
    // read error fails the load.
    return ferror(file) == 0;
}

const wchar_t* OrEmpty(const wchar_t* text)
{
    return text ? text : L"";
}

}  // namespace

std::wstring IniValuePath(const wchar_t* section, const wchar_t* key)
{
    // A null section or key counts as empty: (nullptr, L"Level") gives ".Level".
    return std::wstring(OrEmpty(section)) + L"." + OrEmpty(key);
}

CBaseIniReader::~CBaseIniReader() = default;

bool CBaseIniReader::Load(const wchar_t* path)
{
    if (path == nullptr || path[0] == L'\0')
        return false;
    m_path = path;
    // Keys that come before the first header of a new file must not land in the previous file's
    // last section.
    m_currentSection.clear();
    std::unique_ptr<FILE, FileCloser> file(_wfopen(path, L"rt"));
    if (!file) {
        // Only ENOENT, a missing file, keeps m_path so that later writes can create the file.
        if (errno != ENOENT)
            m_path.clear();
        return false;
    }
    std::string text;
    if (!ReadWithin(file.get(), m_sizeLimit, text)) {
        m_path.clear();
        return false;
    }
    // Pieces as fgets gives them: through the line feed, at most kLineBuffer - 1 bytes.
    for (size_t start = 0; start < text.size();) {
        const size_t feed = text.find('\n', start);
        // The piece ends after the line feed or after 1023 bytes, whichever comes first.
        // "a=1\nb=2" gives "a=1\n" and "b=2". A 2500-byte line with no feed gives pieces of 1023,
        // 1023 and 454 bytes, each parsed as its own line.
        const size_t end = std::min(feed == std::string::npos ? text.size() : feed + 1, start + kLineBuffer - 1);
        // ParseLine measures the piece with strlen, so a zero byte cuts the piece short there.
        ParseLine(text.substr(start, end - start).c_str());
        start = end;
    }
    return true;
}

bool CBaseIniReader::GetDWORD(const wchar_t* section, const wchar_t* key, DWORD& value)
{
    return GetDWORDByPath(IniValuePath(section, key).c_str(), value);
}

bool CBaseIniReader::GetString(const wchar_t* section, const wchar_t* key, std::wstring& text)
{
    return GetStringByPath(IniValuePath(section, key).c_str(), text);
}

bool CBaseIniReader::SetDWORD(const wchar_t* section, const wchar_t* key, DWORD value)
{
    // The value is formatted as a signed int, so 4294967295 is written as "-1".
    return SetString(section, key, FormatString(L"%d", static_cast<int>(value)).c_str());
}

bool CBaseIniReader::SetString(const wchar_t* section, const wchar_t* key, const wchar_t* text)
{
    // The file is written first, and the cache changes only if that write succeeded. Without a
    // loaded or kept path, nothing is written.
    if (m_path.empty() || !WritePrivateProfileStringW(section, key, text, m_path.c_str()))
        return false;
    return SetValue(section, key, text, true);
}

bool CBaseIniReader::ParseLine(const char* line)
{
    if (line == nullptr)
        return false;
    std::wstring wide;
    // A piece that does not convert from the thread's ANSI code page is skipped like a comment.
    if (MultiByteToWide(CP_THREAD_ACP, line, strlen(line), wide) != ERROR_SUCCESS)
        return false;
    const std::wstring text = Trim(wide);
    if (text.empty() || text[0] == L';')
        return false;
    // "[ ]" trims to an empty name. It still counts as a header, but it keeps the previous
    // section.
    if (text[0] == L'[' && text.back() == L']') {
        const std::wstring name = Trim(text.substr(1, text.size() - 2));
        if (!name.empty())
            m_currentSection = name;
        return true;
    }
    // The split is at the first '=', so "a=b=c" gives key "a" and value "b=c". A line without '='
    // is ignored.
    const size_t equals = text.find(L'=');
    if (equals == std::wstring::npos)
        return false;
    const std::wstring key = Trim(text.substr(0, equals));
    const std::wstring value = Trim(text.substr(equals + 1));
    return SetValue(m_currentSection.c_str(), key.c_str(), value.c_str(), false);
}

}  // namespace Vantor
