#pragma once

#include <windows.h>

#include <memory>
#include <string>

#include "wrappers/DllAPI.h"

namespace Halden {

// The loading step of SharedLibrary over the DllAPI wrapper.
class DllLoader {
public:
    // A null interface is replaced by the real one.
    explicit DllLoader(std::shared_ptr<DllAPI> api = nullptr);
    virtual ~DllLoader();

    DllLoader(const DllLoader&) = delete;
    DllLoader& operator=(const DllLoader&) = delete;

    // A module already loaded under that path is taken with an extra reference instead of
    // being loaded again; the later free balances either.
    virtual bool loadDLL(const std::wstring& path, HMODULE* module);
    virtual FARPROC getProcAddress(HMODULE module, const char* name);
    virtual bool freeLibrary(HMODULE module);

private:
    std::shared_ptr<DllAPI> m_api;
};

}  // namespace Halden
