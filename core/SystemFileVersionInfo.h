#pragma once

#include <memory>
#include <string>

#include "FileVersionInfo.h"
#include "ShlObjAPI.h"

namespace Vantor {

// The version resource of a file of the Windows System folder, found through the shell
// wrapper (a default one when none is given).
class SystemFileVersionInfo : public FileVersionInfo {
public:
    explicit SystemFileVersionInfo(std::shared_ptr<ShlObjAPI> shell = nullptr);

    // Loads System folder + file name.
    bool Load(const std::wstring& fileName) override;

    // The System folder with a trailing "\", looked up on first use and kept; "\" (not kept)
    // when the lookup fails.
    std::wstring GetSystemFolder();

private:
    std::shared_ptr<ShlObjAPI> m_shell;
    std::wstring m_systemFolder;
};

}  // namespace Vantor
