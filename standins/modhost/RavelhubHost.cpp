// The framework's host process in miniature, for the demo and for trying a module by hand:
//
//   RavelhubHost.exe [--module <path>] [--v2] [--direct] [--no-settings-manager] [--prop k=v]...
//                    [--wait <ms>] send <Suffix> [json] | repl | lifecycle
//
// It loads the module (by default Vintaro.dll beside the executable), drives its entries and
// prints "ENTRY <name> 0x%08X" for each, sends "Core.ParentalControls.<Suffix>" requests (by
// bus, or with --direct through DirectMessage) and prints every message the module publishes
// as "PUB <name>\t<source>\t<payload>". `repl` reads one request per line ("<Suffix> [json]")
// from standard input and prints lines starting with "#" as they are, for narration. The exit
// code is 0 iff the module loaded and every entry answered 0.
#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <iostream>
#include <string>
#include <vector>

#include "ModuleHost.h"
#include "common/ExecutableFolder.h"

namespace {

std::string Utf8(const std::wstring& text)
{
    if (text.empty())
        return {};
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                         nullptr, nullptr);
    std::string out(size, '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &out[0], size, nullptr, nullptr);
    return out;
}

std::wstring Wide(const std::string& text)
{
    if (text.empty())
        return {};
    const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(size, L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &out[0], size);
    return out;
}

void PrintLine(const std::wstring& line)
{
    const std::string text = Utf8(line) + "\n";
    fwrite(text.data(), 1, text.size(), stdout);
    fflush(stdout);
}

struct Settings {
    ModHost::HostOptions host;
    bool direct = false;
    DWORD waitMs = 0;
    std::wstring command;
    std::vector<std::wstring> arguments;
};

int Usage()
{
    PrintLine(L"usage: RavelhubHost.exe [--module <path>] [--v2] [--direct] [--no-settings-manager] "
              L"[--prop k=v]... [--wait <ms>] send <Suffix> [json] | repl | lifecycle");
    return 2;
}

bool Parse(int argc, wchar_t** argv, Settings& settings)
{
    settings.host.modulePath = Standins::ExecutableFolder() + L"\\Vintaro.dll";
    int i = 1;
    for (; i < argc && argv[i][0] == L'-'; ++i) {
        const std::wstring option = argv[i];
        const bool hasValue = i + 1 < argc;
        if (option == L"--v2") {
            settings.host.v2 = true;
        } else if (option == L"--direct") {
            settings.direct = true;
        } else if (option == L"--no-settings-manager") {
            settings.host.settingsManager = false;
        } else if (option == L"--module" && hasValue) {
            settings.host.modulePath = argv[++i];
        } else if (option == L"--wait" && hasValue) {
            settings.waitMs = wcstoul(argv[++i], nullptr, 10);
        } else if (option == L"--prop" && hasValue) {
            const std::wstring pair = argv[++i];
            const size_t equals = pair.find(L'=');
            if (equals == std::wstring::npos)
                return false;
            settings.host.properties.emplace_back(pair.substr(0, equals), pair.substr(equals + 1));
        } else {
            return false;
        }
    }
    if (i == argc)
        return false;
    settings.command = argv[i++];
    for (; i < argc; ++i)
        settings.arguments.push_back(argv[i]);
    if (settings.command == L"send")
        return settings.arguments.size() == 1 || settings.arguments.size() == 2;
    return (settings.command == L"repl" || settings.command == L"lifecycle") && settings.arguments.empty();
}

// The payload as printed: the text of every member whose name ends in "password" is masked,
// since a password typed into the demo must not be shown back in the clear.
std::wstring Shown(const std::wstring& payload)
{
    static const std::wstring kKey = L"password\"";
    std::wstring shown = payload;
    for (size_t at = 0; (at = shown.find(kKey, at)) != std::wstring::npos;) {
        size_t value = shown.find_first_not_of(L" \t", at + kKey.size());
        if (value == std::wstring::npos || shown[value] != L':')
            break;
        value = shown.find_first_not_of(L" \t", value + 1);
        if (value == std::wstring::npos || shown[value] != L'"') {
            at += kKey.size();
            continue;
        }
        size_t end = value + 1;
        while (end < shown.size() && shown[end] != L'"')
            end += shown[end] == L'\\' ? 2 : 1;
        shown.replace(value + 1, std::min(end, shown.size()) - value - 1, L"********");
        at = value + 10;
    }
    return shown;
}

// Sends one request, waits until the bus is quiet, and prints what the module published.
void SendAndShow(ModHost::ModuleHost& host, const Settings& settings, const std::wstring& suffix,
                 const std::wstring& payload)
{
    const std::wstring name = ModHost::ModuleHost::kRequestPrefix + suffix;
    const size_t before = host.Bus().Seen().size();
    wchar_t status[16];
    if (settings.direct) {
        PrintLine(L"SEND " + name + L"\t" + Shown(payload) + L"\t(direct)");
        host.SendDirect(name, payload);
    } else {
        _snwprintf_s(status, _countof(status), _TRUNCATE, L"0x%08X", host.Send(name, payload));
        PrintLine(L"SEND " + name + L"\t" + Shown(payload) + L"\t" + status);
    }
    host.Quiesce();
    if (settings.waitMs != 0) {
        Sleep(settings.waitMs);
        host.Quiesce();
    }
    const std::vector<ModHost::Publication> seen = host.Bus().Seen();
    for (size_t i = before; i < seen.size(); ++i)
        if (seen[i].source != ModHost::ModuleHost::kHostSource)
            PrintLine(L"PUB " + seen[i].name + L"\t" + seen[i].source + L"\t" + seen[i].payload);
}

void Repl(ModHost::ModuleHost& host, const Settings& settings)
{
    std::string line;
    while (std::getline(std::cin, line)) {
        while (!line.empty() && (line.back() == '\r' || line.back() == '\n'))
            line.pop_back();
        const std::wstring text = Wide(line);
        if (text.empty())
            continue;
        if (text[0] == L'#') {
            PrintLine(text);
            continue;
        }
        const size_t blank = text.find(L' ');
        SendAndShow(host, settings, text.substr(0, blank),
                    blank == std::wstring::npos ? L"" : text.substr(blank + 1));
    }
}

}  // namespace

int wmain(int argc, wchar_t** argv)
{
    // Plain "\n" line ends: the output is read by scripts and tests.
    _setmode(_fileno(stdout), _O_BINARY);
    Settings settings;
    if (!Parse(argc, argv, settings))
        return Usage();
    settings.host.onEntry = [](const std::wstring& entry, uint32_t status) {
        wchar_t text[16];
        _snwprintf_s(text, _countof(text), _TRUNCATE, L"0x%08X", status);
        PrintLine(L"ENTRY " + entry + L" " + text);
    };
    try {
        ModHost::ModuleHost host(settings.host);
        if (host.Open()) {
            if (settings.command == L"send")
                SendAndShow(host, settings, settings.arguments[0],
                            settings.arguments.size() > 1 ? settings.arguments[1] : L"");
            else if (settings.command == L"repl")
                Repl(host, settings);
        }
        return host.Close() ? 0 : 1;
    } catch (const std::exception& e) {
        PrintLine(L"ERROR " + Wide(e.what()));
        return 1;
    }
}
