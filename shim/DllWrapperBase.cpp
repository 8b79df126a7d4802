#include "DllWrapperBase.h"

#include "LibraryLoader.h"

namespace Vantor {

namespace {

using CountFunction = void (*)();

CountFunction CountExport(HMODULE module, const char* name)
{
    return reinterpret_cast<CountFunction>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

}  // namespace

DWORD CDllWrapperBase::Load(const wchar_t* path) noexcept
{
    const DWORD refused = BeforeLoad();
    if (refused != 0)
        return refused;
    if (m_module)
        return 0;
    SetLastError(0);
    m_module = LoadLibraryFullPath(path);
    if (!m_module) {
        const DWORD error = GetLastError();
        return error != 0 ? error : ERROR_MOD_NOT_FOUND;  // a refused path sets no error
    }
    // A library without the export is fine; the lookup's error is no one's business.
    const DWORD lastError = GetLastError();
    const CountFunction addRef = CountExport(m_module, "DllAddRef");
    SetLastError(lastError);
    if (addRef)
        addRef();
    return 0;
}

CDllWrapperBase::~CDllWrapperBase()
{
    if (!m_module)
        return;
    if (const CountFunction release = CountExport(m_module, "DllRelease"))
        release();
    FreeLibrary(m_module);
    m_module = nullptr;
}

}  // namespace Vantor
