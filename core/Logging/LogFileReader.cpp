/*
 * Reads the whole file into bytes, drops the first two, takes the rest as UTF-16 and splits it on
 * CR LF.
 */
#include "LogFileReader.h"

#include <windows.h>

#include "UniqueHandle.h"

namespace ETWLogging {

std::vector<std::wstring> ReadLogFileLines(const std::wstring& path)
{
    std::string bytes;
    Vantor::UniqueKernelHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                                nullptr, OPEN_EXISTING, 0, nullptr));
    char buffer[65536];
    DWORD read = 0;
    // Stops at end of file (zero bytes read) or on a read error; an invalid handle skips the loop
    // and yields no lines.
    while (file && ReadFile(file.get(), buffer, sizeof(buffer), &read, nullptr) && read != 0)
        bytes.append(buffer, read);

    std::vector<std::wstring> lines;
    if (bytes.size() < 2)
        return lines;
    const std::wstring text(reinterpret_cast<const wchar_t*>(bytes.data() + 2), (bytes.size() - 2) / sizeof(wchar_t));
    size_t start = 0;
    for (size_t end = text.find(L"\r\n"); end != std::wstring::npos; end = text.find(L"\r\n", start)) {
        lines.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    // Keeps a last line that has no CR LF: "a\r\nb" gives "a" and "b", while "a\r\n" gives only
    // "a".
    if (start < text.size())
        lines.push_back(text.substr(start));
    return lines;
}

}  // namespace ETWLogging
