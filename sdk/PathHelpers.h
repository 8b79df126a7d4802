#pragma once

#include <memory>
#include <string>

#include "OSInfoProxy.h"
#include "wrappers/RegistryAPI.h"
#include "wrappers/ShlObjAPI.h"

namespace Halden {

// Expands "$(NAME)" variables in a library search folder: the platform, parts of the host
// executable's path, known folders and the framework's install folder "$(Ravelhub.InstallDir)".
// A variable without a value stays as written, so such a folder is never searched.
class PathHelpers {
public:
    using OSInfo = Vantor::internal::OSInfoProxy<Vantor::internal::WinOSVersionAPI>;

    // Null objects are replaced by the real ones.
    explicit PathHelpers(std::shared_ptr<ShlObjAPI> shell = nullptr, std::shared_ptr<OSInfo> osInfo = nullptr,
                         std::shared_ptr<RegistryAPI> registry = nullptr);
    virtual ~PathHelpers();

    // Expands the path in place, one pass from left to right. Always true.
    virtual bool resolvePath(std::wstring& path);

    class _Impl;

private:
    std::shared_ptr<_Impl> m_impl;
};

}  // namespace Halden
