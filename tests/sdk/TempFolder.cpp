/*
 * Gives each test a folder of its own under the system's temporary folder, named from the given
 * name and the process id, removed before it is made and again by the destructor. The file helpers
 * resolve relative names through operator/ and call the Win32 file functions directly, throwing
 * std::runtime_error when a folder or file cannot be created.
 */
#include "TempFolder.h"

#include <shellapi.h>

#include <stdexcept>

#include "UniqueHandle.h"

namespace SdkTest {
namespace {

// Deletes the folder with everything in it and without any dialog; the result is ignored, so a
// folder that does not exist is no error.
void RemoveTree(const std::wstring& path)
{
    std::wstring from = path;
    from.push_back(L'\0');  // SHFileOperation takes a double-terminated list
    SHFILEOPSTRUCTW operation{};
    operation.wFunc = FO_DELETE;
    operation.pFrom = from.c_str();
    operation.fFlags = FOF_NO_UI;
    SHFileOperationW(&operation);
}

}  // namespace

TempFolder::TempFolder(const wchar_t* name)
{
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    // GetTempPathW ends its result with a backslash, so name L"PathAPI" in process 1234 gives
    // "<temp>\PexloSdk.PathAPI.1234"; the process id keeps test processes running side by side
    // apart.
    m_path = std::wstring(temp) + L"PexloSdk." + name + L"." + std::to_wstring(GetCurrentProcessId());
    // Clears what an earlier run with the same name and process id left behind, since
    // CreateDirectoryW fails on a folder that already exists.
    RemoveTree(m_path);
    if (!CreateDirectoryW(m_path.c_str(), nullptr))
        throw std::runtime_error("cannot create the test folder");
}

TempFolder::~TempFolder()
{
    RemoveTree(m_path);
}

void TempFolder::makeFolder(const std::wstring& relative) const
{
    if (!CreateDirectoryW((*this / relative).c_str(), nullptr))
        throw std::runtime_error("cannot create a test sub-folder");
}

void TempFolder::writeBytes(const std::wstring& relative, const std::string& bytes) const
{
    // CREATE_ALWAYS truncates an existing file, so the file ends up holding exactly these bytes;
    // the count written is not checked.
    Vantor::UniqueKernelHandle file(
        CreateFileW((*this / relative).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
    if (!file)
        throw std::runtime_error("cannot create a test file");
    DWORD written = 0;
    WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

std::string TempFolder::readBytes(const std::wstring& relative) const
{
    Vantor::UniqueKernelHandle file(CreateFileW((*this / relative).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                                OPEN_EXISTING, 0, nullptr));
    // A missing file yields this text instead of an exception, so a comparison with expected
    // content simply fails.
    if (!file)
        return "(missing)";
    // Reads at most 64 KiB in one call and then shrinks the string to the count actually read.
    std::string bytes(65536, '\0');
    DWORD read = 0;
    ReadFile(file.get(), &bytes[0], static_cast<DWORD>(bytes.size()), &read, nullptr);
    bytes.resize(read);
    return bytes;
}

}  // namespace SdkTest
