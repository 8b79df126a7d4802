/*
 * Finds, vets, loads and binds one framework library in its constructor. loadLibrary expands each
 * search folder in place through PathHelpers and gives the folders to PathSearch. It takes the
 * first folder that holds the file and refuses it when isBlocked finds its file version listed
 * under the name in the registry. Otherwise it loads the full path through DllLoader.
 * importFunctions then resolves the four exports into m_functions. A failure at either step throws
 * ModuleException; the destructor frees the module.
 */
#include "dll/SharedLibrary.h"

#include <cwctype>

#include "CObfuscatedRegKey.h"
#include "LibraryLoader.h"
#include "Logging.h"
#include "dll/ModuleException.h"
#include "message/ModuleStatus.h"

namespace Halden {
namespace {

constexpr wchar_t kLogFile[] = L"SharedLibrary";
// Each library is looked up in a subkey of this key named by its lower-cased file name.
constexpr wchar_t kBlockListKey[] = L"SOFTWARE\\Brevant\\Ravhub\\List\\";
constexpr REGSAM kKeyRead = 0x20019;

// The framework's own libraries, never checked against the block list.
const std::vector<std::wstring>& AllowList()
{
    // Compared with the lower-cased file name, so entries must be lower case.
    static const std::vector<std::wstring> names = {L"osgrith.dll", L"quenbra.dll", L"marrovel.dll",
                                                    L"ferrolink.dll"};
    return names;
}

// Lower-cases each character with towlower, under the current C locale, so the allow list and
// registry subkey match whatever case the descriptor uses.
std::wstring Lower(std::wstring text)
{
    for (wchar_t& c : text)
        c = static_cast<wchar_t>(towlower(c));
    return text;
}

// Casts an export, by way of void*, to the function-pointer type of the member it fills.
template <typename F>
void Bind(F& target, FARPROC entry)
{
    target = reinterpret_cast<F>(reinterpret_cast<void*>(entry));
}

}  // namespace

SharedLibrary::SharedLibrary(LibraryDescriptor descriptor, std::shared_ptr<DllLoader> loader,
                             std::shared_ptr<PathHelpers> pathHelpers, std::shared_ptr<PathSearch> pathSearch,
                             std::shared_ptr<Vantor::FileVersionInfo> versionInfo,
                             std::shared_ptr<Vantor::CRegKey> blockListKey)
    : m_fileName(std::move(descriptor.fileName)),
      m_searchPaths(std::move(descriptor.searchPaths)),
      m_loader(loader ? std::move(loader) : std::make_shared<DllLoader>()),
      m_pathHelpers(pathHelpers ? std::move(pathHelpers) : std::make_shared<PathHelpers>()),
      m_pathSearch(pathSearch ? std::move(pathSearch) : std::make_shared<PathSearch>()),
      m_blockListKey(std::move(blockListKey)),
      m_versionInfo(std::move(versionInfo))
{
    if (loadLibrary() != MODULE_STATUS_SUCCESS) {
        VLOG(4, kLogFile, L"SharedLibrary::SharedLibrary", L"Failed to load library: %ls. Throwing ModuleException.",
             m_fileName.c_str());
        throw ModuleException("Failed to load library");
    }
    if (importFunctions() != MODULE_STATUS_SUCCESS) {
        VLOG(4, kLogFile, L"SharedLibrary::SharedLibrary",
             L"Failed to import functions from library: %ls. Throwing ModuleException.", m_fileName.c_str());
        // No destructor runs after a constructor throws, so the module loaded above must be freed
        // here.
        unloadLibrary();
        throw ModuleException("Failed to import functions from library");
    }
}

SharedLibrary::~SharedLibrary()
{
    unloadLibrary();
}

const LibraryFunctions* SharedLibrary::getFunctions() const
{
    return &m_functions;
}

DWORD SharedLibrary::loadLibrary()
{
    // Resolved in place, so m_searchPaths keeps the expanded folders. PathHelpers declares its
    // result always true, so this exit is reached only with a substituted helper.
    for (std::wstring& folder : m_searchPaths) {
        if (!m_pathHelpers->resolvePath(folder)) {
            VLOG(4, kLogFile, L"SharedLibrary::loadLibrary", L"Failed to resolve file path, %ls, for library: %ls.",
                 folder.c_str(), m_fileName.c_str());
            return MODULE_STATUS_NOT_FOUND;
        }
    }
    // Appended, not replaced: a supplied PathSearch that already holds folders searches those
    // first.
    m_pathSearch->addSearchPaths(m_searchPaths);
    std::wstring folder;
    // Only a fully qualified path is ever loaded: a relative one would resolve against
    // folders that whoever controls them could plant a library in.
    if (!m_pathSearch->findFilePath(m_fileName, folder) ||
        !Vantor::IsFullyQualifiedPath((folder + L"\\" + m_fileName).c_str())) {
        VLOG(4, kLogFile, L"SharedLibrary::loadLibrary", L"Failed to find valid path for library: %ls.",
             m_fileName.c_str());
        return MODULE_STATUS_NOT_FOUND;
    }
    VLOG(1, kLogFile, L"SharedLibrary::loadLibrary", L"Loading %ls from %ls.", m_fileName.c_str(), folder.c_str());
    // findFilePath drops one trailing backslash, so a single separator is joined here.
    const std::wstring fullPath = folder + L"\\" + m_fileName;
    if (isBlocked(folder, m_fileName)) {
        VLOG(3, kLogFile, L"SharedLibrary::loadLibrary", L"Blocked library: %ls.", fullPath.c_str());
        return MODULE_STATUS_NOT_SUPPORTED;
    }
    if (!m_loader->loadDLL(fullPath, &m_module)) {
        VLOG(4, kLogFile, L"SharedLibrary::loadLibrary", L"Failed to load library: %ls.", m_fileName.c_str());
        return MODULE_STATUS_UNSUCCESSFUL;
    }
    return MODULE_STATUS_SUCCESS;
}

bool SharedLibrary::isBlocked(const std::wstring& folder, const std::wstring& fileName) const
{
    // With no name or folder there is nothing to look up, so the library counts as allowed.
    if (fileName.empty() || folder.empty())
        return false;
    const std::wstring name = Lower(fileName);
    for (const std::wstring& allowed : AllowList())
        if (name == allowed)
            return false;

    // An injected object is used when given; otherwise a fresh one is made on each call.
    const auto versionInfo = m_versionInfo ? m_versionInfo : std::make_shared<Vantor::FileVersionInfo>();
    // A file whose version data cannot be loaded is not blocked.
    if (!versionInfo->Load(Lower(folder) + L"\\" + name))
        return false;
    // A library without a version text asks for the key's default value, and an entry that
    // cannot be read reads as empty: a library that cannot say which version it is, under a
    // name the framework has flagged, is refused unless the default value says otherwise.
    const std::wstring version = versionInfo->GetString(L"FileVersion");

    const auto key = m_blockListKey ? m_blockListKey : std::make_shared<Vantor::CObfuscatedRegKey>();
    // A name without its own subkey, or a key that cannot be opened, is not blocked.
    if (key->Open(HKEY_LOCAL_MACHINE, (kBlockListKey + name).c_str(), kKeyRead) != ERROR_SUCCESS)
        return false;
    std::wstring listed;
    if (key->QueryStringValue(version.c_str(), listed) != ERROR_SUCCESS)
        listed.clear();
    return listed == version;
}

DWORD SharedLibrary::importFunctions()
{
    // The order matches the Bind calls below: indexes 0 to 3 fill CreateObject, ReleaseObject,
    // GetVersionStr and GetVersionNum.
    static const char* const names[] = {"CreateObject", "ReleaseObject", "GetVersionStr", "GetVersionNum"};
    FARPROC entries[4] = {};
    for (size_t i = 0; i < 4; ++i) {
        entries[i] = m_loader->getProcAddress(m_module, names[i]);
        // m_functions is bound only after all four are found, so a partial failure leaves every
        // member null.
        if (entries[i] == nullptr) {
            VLOG(4, kLogFile, L"SharedLibrary::importFunctions", L"Failed to load %hs function from library: %ls.",
                 names[i], m_fileName.c_str());
            return MODULE_STATUS_NOT_FOUND;
        }
    }
    Bind(m_functions.CreateObject, entries[0]);
    Bind(m_functions.ReleaseObject, entries[1]);
    Bind(m_functions.GetVersionStr, entries[2]);
    Bind(m_functions.GetVersionNum, entries[3]);
    return MODULE_STATUS_SUCCESS;
}

DWORD SharedLibrary::unloadLibrary()
{
    try {
        // Makes a second call a no-op once the module has been freed.
        if (m_module == nullptr)
            return MODULE_STATUS_SUCCESS;
        if (m_loader->freeLibrary(m_module)) {
            m_module = nullptr;
            return MODULE_STATUS_SUCCESS;
        }
        VLOG(4, kLogFile, L"SharedLibrary::unloadLibrary", L"Failed to free library: %ls.", m_fileName.c_str());
        return MODULE_STATUS_UNSUCCESSFUL;
    } catch (...) {
        // Swallowed so the destructor, which ignores the status, cannot throw.
        return MODULE_STATUS_UNKNOWN_EXCEPTION;
    }
}

}  // namespace Halden
