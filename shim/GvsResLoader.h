#pragma once

#include <windows.h>

#include <string>

// The product's texts for one call: loads the main resource file "GvsRes2.dll" and the
// optional custom file "gvsuc.dll" from the product's install folder, and reads numbered
// strings, the custom file's text winning over the main file's. Made on the caller's stack,
// initialised, read and destroyed; nothing is kept between calls.
class CGvsResLoader {
public:
    CGvsResLoader() noexcept = default;
    virtual ~CGvsResLoader();
    CGvsResLoader(const CGvsResLoader&) = delete;
    CGvsResLoader& operator=(const CGvsResLoader&) = delete;

    // Loads both files; true when the main file is loaded. A second call is refused.
    bool Init();
    // The whole text of `id` (up to 10238 characters); false, and `text` unchanged, when
    // neither file has it or it is longer.
    bool LoadString(UINT id, std::wstring& text);

    // The product's install folder ("Install Dir"), with one backslash added when asked.
    bool _GetGvsPath(std::wstring& path, bool addBackslash);
    // Copies the text of `id` into the buffer (cut to size - 1 characters); the number of
    // characters copied, 0 on failure.
    int _LoadString(UINT id, wchar_t* buffer, int size);

private:
    HMODULE m_main = nullptr;
    HMODULE m_custom = nullptr;
};
