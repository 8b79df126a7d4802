#include "PathSearch.h"

#include "Logging.h"

namespace Halden {

namespace {

constexpr wchar_t kLogFile[] = L"PathSearch";

bool IsDriveLetter(wchar_t c)
{
    return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z');
}

bool IsSeparator(wchar_t c)
{
    return c == L'\\' || c == L'/';
}

// A drive with its root ("C:\"), or a network or device path ("\\server\share", "\\?\C:\").
// Anything else would be resolved against the current folder or drive.
bool IsFullyQualifiedFolder(const std::wstring& folder)
{
    if (folder.size() >= 3 && IsDriveLetter(folder[0]) && folder[1] == L':' && IsSeparator(folder[2]))
        return true;
    return folder.size() >= 3 && IsSeparator(folder[0]) && IsSeparator(folder[1]) && !IsSeparator(folder[2]);
}

// A folder left empty or unexpanded (a variable whose value could not be found), or a
// relative one, would make the search look in the current folder, where anyone who controls
// that folder could plant the file.
bool IsSearchableFolder(const std::wstring& folder)
{
    return !folder.empty() && folder.find(L"$(") == std::wstring::npos && IsFullyQualifiedFolder(folder);
}

}  // namespace

PathSearch::PathSearch(std::shared_ptr<PathAPI> pathApi, std::shared_ptr<DllAPI> dllApi)
    : m_pathApi(pathApi ? std::move(pathApi) : std::make_shared<PathAPI>()),
      m_dllApi(dllApi ? std::move(dllApi) : std::make_shared<DllAPI>())
{
}

PathSearch::~PathSearch() = default;

std::vector<std::wstring> PathSearch::getSearchPaths() const
{
    return m_folders;
}

void PathSearch::addSearchPaths(const std::vector<std::wstring>& folders)
{
    m_folders.insert(m_folders.end(), folders.begin(), folders.end());
}

void PathSearch::addSearchPath(const wchar_t* folder)
{
    m_folders.emplace_back(folder != nullptr ? folder : L"");
}

void PathSearch::addSearchPath(const std::wstring& folder)
{
    m_folders.push_back(folder);
}

bool PathSearch::findFilePath(const std::wstring& fileName, std::wstring& folder)
{
    VLOG(1, kLogFile, L"PathSearch::findFilePath", L"Entering findFilePath for file %ls", fileName.c_str());
    for (const std::wstring& candidateFolder : m_folders) {
        if (!IsSearchableFolder(candidateFolder)) {
            VLOG(2, kLogFile, L"PathSearch::findFilePath", L"Search folder %ls is empty, unexpanded or not a full path. Skipped.",
                 candidateFolder.c_str());
            continue;
        }
        // Always one separator more: a doubled one after a folder that ends in one is harmless.
        if (!checkIfExists(candidateFolder + L"\\" + fileName))
            continue;
        folder = candidateFolder;
        if (folder.back() == L'\\')
            folder.pop_back();
        VLOG(1, kLogFile, L"PathSearch::findFilePath", L"File found at path %ls. Returning success.", folder.c_str());
        return true;
    }
    VLOG(2, kLogFile, L"PathSearch::findFilePath", L"File not found.");
    return false;
}

bool PathSearch::checkIfExists(const std::wstring& path)
{
    VLOG(1, kLogFile, L"PathSearch::checkIfExists", L"Entering checkIfExists for %ls", path.c_str());
    if (m_pathApi->fileExists(path.c_str())) {
        VLOG(1, kLogFile, L"PathSearch::checkIfExists", L"File exists");
        return true;
    }
    VLOG(2, kLogFile, L"PathSearch::checkIfExists", L"File does not exist.");
    return false;
}

}  // namespace Halden

