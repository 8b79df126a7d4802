#pragma once

// The file logger pointed at a ProgramData folder of the test's own, and readers of what it
// wrote.
#include <windows.h>
#include <objbase.h>

#include <memory>
#include <string>
#include <vector>

#include "CLogging.h"
#include "ShlObjAPI.h"
#include "UniqueHandle.h"

namespace TestSupport {

// Answers every known-folder lookup with one folder.
class FixedFolderShell : public Vantor::ShlObjAPI {
public:
    explicit FixedFolderShell(std::wstring folder) : m_folder(std::move(folder)) {}
    HRESULT SHGetKnownFolderPath(REFKNOWNFOLDERID, DWORD, HANDLE, PWSTR* path) override
    {
        const size_t bytes = (m_folder.size() + 1) * sizeof(wchar_t);
        *path = static_cast<PWSTR>(CoTaskMemAlloc(bytes));
        if (*path == nullptr)
            return E_OUTOFMEMORY;
        memcpy(*path, m_folder.c_str(), bytes);
        return S_OK;
    }

private:
    std::wstring m_folder;
};

inline std::unique_ptr<ETWLogging::CLogging> MakeFileLogger(const std::wstring& programData)
{
    return std::make_unique<ETWLogging::CLogging>(std::make_shared<FixedFolderShell>(programData));
}

// A whole file, also while others have it open for writing; empty when it is missing.
inline std::string ReadFileBytes(const std::wstring& path)
{
    std::string bytes;
    Vantor::UniqueKernelHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                                nullptr, OPEN_EXISTING, 0, nullptr));
    char buffer[65536];
    DWORD read = 0;
    while (file && ReadFile(file.get(), buffer, sizeof(buffer), &read, nullptr) && read != 0)
        bytes.append(buffer, read);
    return bytes;
}

// The UTF-16 lines of a log file (after its byte-order mark), each without its CR LF.
inline std::vector<std::wstring> LogLines(const std::string& bytes)
{
    std::vector<std::wstring> lines;
    if (bytes.size() < 2)
        return lines;
    const std::wstring text(reinterpret_cast<const wchar_t*>(bytes.data() + 2), (bytes.size() - 2) / 2);
    size_t start = 0;
    for (size_t end = text.find(L"\r\n"); end != std::wstring::npos; end = text.find(L"\r\n", start)) {
        lines.push_back(text.substr(start, end - start));
        start = end + 2;
    }
    if (start < text.size())
        lines.push_back(text.substr(start));
    return lines;
}

}  // namespace TestSupport
