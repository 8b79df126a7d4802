// Runs a JScript file through cscript in the current prefix, against whatever servers are
// registered there, and judges it:
//
//   JScriptRunner <script.js> [expected text]...
//
// The script passes when cscript exits with 0, its output has a line "PASS" and no line that
// starts with "FAIL", and every expected text appears in it. The line "PASS" is needed because
// a script that dies of an uncaught exception can still end with exit code 0.
#include "support/ChildProcess.h"

#include <windows.h>

#include <cstdio>
#include <sstream>
#include <stdexcept>
#include <string>

namespace {

constexpr DWORD kTimeoutMs = 120000;

// A Unix path (as CMake passes it) in the form Wine's Z: drive gives it.
std::wstring WindowsPath(std::wstring path)
{
    if (path.empty() || path[0] != L'/')
        return path;
    for (wchar_t& c : path)
        if (c == L'/')
            c = L'\\';
    return L"Z:" + path;
}

std::wstring CscriptPath()
{
    wchar_t system[MAX_PATH] = {};
    const UINT length = GetSystemDirectoryW(system, MAX_PATH);
    return std::wstring(system, length < MAX_PATH ? length : 0) + L"\\cscript.exe";
}

std::string Narrow(const std::wstring& text)
{
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string narrow(size > 0 ? size - 1 : 0, '\0');
    if (size > 1)
        WideCharToMultiByte(CP_UTF8, 0, text.c_str(), -1, &narrow[0], size, nullptr, nullptr);
    return narrow;
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: JScriptRunner <script.js> [expected text]...\n");
        return 2;
    }
    const std::wstring script = WindowsPath(argv[1]);
    TestSupport::ChildResult result;
    try {
        result = TestSupport::RunProgram(CscriptPath(), L"//nologo \"" + script + L"\"", kTimeoutMs);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "could not run cscript: %s\n", e.what());
        return 2;
    }
    std::fwrite(result.output.data(), 1, result.output.size(), stdout);

    bool passLine = false, failLine = false;
    std::istringstream lines(result.output);
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        passLine = passLine || line == "PASS";
        failLine = failLine || line.rfind("FAIL", 0) == 0;
    }
    bool ok = true;
    if (result.timedOut) {
        std::printf("runner: script timed out\n");
        ok = false;
    }
    if (result.exitCode != 0) {
        std::printf("runner: cscript exit code %lu\n", result.exitCode);
        ok = false;
    }
    if (!passLine || failLine) {
        std::printf("runner: %s\n", failLine ? "script reported failures" : "script did not reach its PASS line");
        ok = false;
    }
    for (int i = 2; i < argc; ++i) {
        const std::string expected = Narrow(argv[i]);
        if (result.output.find(expected) == std::string::npos) {
            std::printf("runner: expected output missing: %s\n", expected.c_str());
            ok = false;
        }
    }
    return ok ? 0 : 1;
}
