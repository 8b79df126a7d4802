/*
 * Loads a file's whole version resource into a byte block once, then finds a named string in it by
 * trying each language and code-page pair of the resource's translation table in turn.
 */
#include "FileVersionInfo.h"

#include <wchar.h>

#include "StringHelpers.h"

namespace Vantor {
namespace {

struct Translation {
    WORD language;
    WORD codePage;
};

}  // namespace

bool FileVersionInfo::Load(const std::wstring& path)
{
    // A loaded object refuses a second file; a failed load leaves m_loaded false, so Load can be
    // tried again.
    if (m_loaded)
        return false;
    const DWORD size = GetFileVersionInfoSizeW(path.c_str(), nullptr);
    if (size == 0)
        return false;
    m_block.assign(size, 0);
    m_loaded = GetFileVersionInfoW(path.c_str(), 0, size, m_block.data()) != FALSE;
    return m_loaded;
}

std::wstring FileVersionInfo::GetString(const std::wstring& key)
{
    if (!m_loaded)
        return std::wstring();
    void* table = nullptr;
    UINT tableBytes = 0;
    if (!VerQueryValueW(m_block.data(), L"\\VarFileInfo\\Translation", &table, &tableBytes) || table == nullptr ||
        tableBytes < sizeof(Translation))
        return std::wstring();

    const auto* translations = static_cast<const Translation*>(table);
    for (UINT index = 0; index < tableBytes / sizeof(Translation); ++index) {
        // Each table entry is four bytes, language then code page; 0x0409 with 0x04B0 gives
        // "\StringFileInfo\040904B0\" followed by the key.
        const std::wstring subBlock = FormatString(L"\\StringFileInfo\\%04X%04X\\%ls", translations[index].language,
                                                   translations[index].codePage, key.c_str());
        void* text = nullptr;
        UINT characters = 0;
        if (VerQueryValueW(m_block.data(), subBlock.c_str(), &text, &characters) && text != nullptr) {
            const auto* begin = static_cast<const wchar_t*>(text);
            // The reported length may count the terminator, so wcsnlen trims the text at the first
            // null inside that length.
            return std::wstring(begin, wcsnlen(begin, characters));
        }
    }
    return std::wstring();
}

}  // namespace Vantor
