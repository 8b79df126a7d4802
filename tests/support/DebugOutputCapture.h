#pragma once

#include <windows.h>

#include <mutex>
#include <string>
#include <vector>

namespace TestSupport {

// Collects what this process writes with OutputDebugString while it lives. Wine raises the
// ANSI form of the debug-print exception, Windows 10 and later the wide form first; both are
// caught by a vectored handler that lets execution continue.
class DebugOutputCapture {
public:
    DebugOutputCapture();
    ~DebugOutputCapture();
    DebugOutputCapture(const DebugOutputCapture&) = delete;
    DebugOutputCapture& operator=(const DebugOutputCapture&) = delete;

    std::vector<std::wstring> Lines() const;

private:
    static LONG CALLBACK Handler(EXCEPTION_POINTERS* info);

    PVOID m_registration = nullptr;
    mutable std::mutex m_mutex;
    std::vector<std::wstring> m_lines;
};

}  // namespace TestSupport
