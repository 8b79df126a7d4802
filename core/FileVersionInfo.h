#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace Vantor {

// One string of a file's version resource ("FileVersion", "ProductVersion", ...). An object
// reads one file, once; it is used by one thread at a time.
class FileVersionInfo {
public:
    FileVersionInfo() = default;
    virtual ~FileVersionInfo() = default;
    FileVersionInfo(const FileVersionInfo&) = delete;
    FileVersionInfo& operator=(const FileVersionInfo&) = delete;

    // Reads the version resource. False when the file has none, and on every call after a
    // successful one (the first file's resource is kept).
    virtual bool Load(const std::wstring& path);

    // The key's text from the first translation that has it; empty when none has it or
    // nothing is loaded.
    virtual std::wstring GetString(const std::wstring& key);

private:
    std::vector<uint8_t> m_block;
    bool m_loaded = false;
};

}  // namespace Vantor
