#include "LibraryLoader.h"

#include <shlobj.h>
#include <wchar.h>

#include <string>

#include "StringHelpers.h"
#include "UniqueHandle.h"

namespace Vantor {
namespace {

bool IsSeparator(wchar_t c)
{
    return c == L'\\' || c == L'/';
}

bool IsDriveLetter(wchar_t c)
{
    return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z');
}

// Length of the root name: "C:" or "\\server" (two separators and a server name up to the next
// separator; "\\?" and "\\." count as such a name). 0 when there is none.
size_t RootNameLength(const std::wstring& path)
{
    if (path.size() >= 2 && IsDriveLetter(path[0]) && path[1] == L':')
        return 2;
    if (path.size() >= 3 && IsSeparator(path[0]) && IsSeparator(path[1]) && !IsSeparator(path[2])) {
        size_t end = 2;
        while (end < path.size() && !IsSeparator(path[end]))
            ++end;
        return end;
    }
    return 0;
}

// True when some element of the name is "..": the name would climb out of its folder.
bool HasParentElement(const std::wstring& name)
{
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = start;
        while (end < name.size() && !IsSeparator(name[end]))
            ++end;
        if (name.compare(start, end - start, L"..") == 0)
            return true;
        start = end + 1;
    }
    return false;
}

bool StaysInFolder(const wchar_t* fileName)
{
    const std::wstring name(fileName);
    return !name.empty() && !IsSeparator(name[0]) && name.find(L':') == std::wstring::npos &&
           !HasParentElement(name);
}

}  // namespace

HMODULE LoadSystemLibrary(const wchar_t* fileName, HANDLE /*reserved*/, DWORD flags)
{
    if (fileName == nullptr || !StaysInFolder(fileName))
        return nullptr;
    UniqueCoTaskMemString systemFolder;
    if (FAILED(SHGetKnownFolderPath(FOLDERID_System, 0, nullptr, systemFolder.put())) || !systemFolder)
        return nullptr;
    try {
        const std::wstring path = FormatString(L"%ls\\%ls", systemFolder.get(), fileName);
        return LoadLibraryExW(path.c_str(), nullptr, flags & ~static_cast<DWORD>(LOAD_WITH_ALTERED_SEARCH_PATH));
    } catch (...) {
        return nullptr;
    }
}

HMODULE LoadSystemLibrary(const wchar_t* fileName)
{
    return LoadSystemLibrary(fileName, nullptr, 0);
}

HMODULE LoadLibraryFullPath(const wchar_t* path, HANDLE /*reserved*/, DWORD flags)
{
    if (path == nullptr || !IsFullyQualifiedPath(path))
        return nullptr;
    return LoadLibraryExW(path, nullptr, flags);
}

HMODULE LoadLibraryFullPath(const wchar_t* path)
{
    return LoadLibraryFullPath(path, nullptr, 0);
}

bool IsFullyQualifiedPath(const wchar_t* path)
{
    if (path == nullptr)
        return false;
    const std::wstring text(path);
    const size_t rootName = RootNameLength(text);
    if (rootName == 0 || rootName >= text.size() || !IsSeparator(text[rootName]))
        return false;  // no root name, or no separator right after it (C:x.dll, \\server)

    size_t fileStart = text.size();
    while (fileStart > rootName && !IsSeparator(text[fileStart - 1]))
        --fileStart;
    const std::wstring fileName = text.substr(fileStart);
    if (fileName.empty() || fileName == L"." || fileName == L"..")
        return false;
    return fileName.find(L'.') != std::wstring::npos;  // the extension runs from the last "."
}

}  // namespace Vantor
