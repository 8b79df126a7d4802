#pragma once

#include <windows.h>

#include <string>

namespace SdkTest {

// A fresh folder under the temporary folder, removed with its content at the end of the test.
class TempFolder {
public:
    explicit TempFolder(const wchar_t* name);
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::wstring& path() const { return m_path; }
    // path + "\" + relative
    std::wstring operator/(const std::wstring& relative) const { return m_path + L"\\" + relative; }

    void makeFolder(const std::wstring& relative) const;
    void writeBytes(const std::wstring& relative, const std::string& bytes) const;
    std::string readBytes(const std::wstring& relative) const;

private:
    std::wstring m_path;
};

}  // namespace SdkTest
