#pragma once

// The file logger pointed at a ProgramData folder of the test's own.
#include <windows.h>
#include <objbase.h>

#include <memory>
#include <string>

#include "CLogging.h"
#include "ShlObjAPI.h"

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

}  // namespace TestSupport
