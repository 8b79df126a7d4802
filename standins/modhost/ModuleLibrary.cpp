/*
 * Loads a module library and refuses it unless it exports CreateObject, GetVersionNum,
 * GetVersionStr and ReleaseObject, reports the expected version number and text, and hands out one
 * complete entry table. Any failed check throws std::runtime_error. The destructor calls
 * ReleaseObject only when a table was obtained, before the library handle lets go of the module.
 */
#include "ModuleLibrary.h"

#include <cstring>
#include <stdexcept>

namespace ModHost {
namespace {

template <typename F>
F ProcAs(HMODULE module, const char* name)
{
    return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

bool Complete(const EntryTable& table)
{
    // All eight entries must be non-null, the V2 initialiser included, even when the host uses
    // only InitializeModule.
    return table.newModule && table.destroyModule && table.initializeModule && table.startModule &&
           table.stopModule && table.uninitializeModule && table.directMessage && table.initializeModuleV2;
}

}  // namespace

ModuleLibrary::ModuleLibrary(const std::wstring& path)
{
    // Given a full path, LOAD_WITH_ALTERED_SEARCH_PATH makes the module's own dependencies resolve
    // from its folder first.
    m_library.reset(LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH));
    if (!m_library)
        throw std::runtime_error("the module library did not load (error " + std::to_string(GetLastError()) + ")");
    const auto create = ProcAs<CreateObjectFn>(m_library.get(), "CreateObject");
    const auto versionNum = ProcAs<GetVersionNumFn>(m_library.get(), "GetVersionNum");
    const auto versionStr = ProcAs<GetVersionStrFn>(m_library.get(), "GetVersionStr");
    m_release = ProcAs<ReleaseObjectFn>(m_library.get(), "ReleaseObject");
    if (!create || !versionNum || !versionStr || !m_release)
        throw std::runtime_error("the module library lacks one of CreateObject, GetVersionNum, GetVersionStr, "
                                 "ReleaseObject");
    if (versionNum() != kModuleVersionNum)
        throw std::runtime_error("the module's version number is " + std::to_string(versionNum()) + ", not " +
                                 std::to_string(kModuleVersionNum));
    const char* text = versionStr();
    if (text == nullptr || std::strcmp(text, kModuleVersionStr) != 0)
        throw std::runtime_error(std::string("the module's version text is not ") + kModuleVersionStr);
    m_table = create();
    // Calls CreateObject a second time, and that call must return the same pointer.
    if (m_table == nullptr || create() != m_table)
        throw std::runtime_error("CreateObject did not hand out the same table twice");
    if (!Complete(*m_table))
        throw std::runtime_error("the module's entry table has an empty entry");
}

ModuleLibrary::~ModuleLibrary()
{
    if (m_table != nullptr)
        m_release();
}

}  // namespace ModHost
