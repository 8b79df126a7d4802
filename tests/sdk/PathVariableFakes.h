#pragma once

#include <windows.h>
#include <shtypes.h>
#include <knownfolders.h>
#include <objbase.h>

#include <map>
#include <string>
#include <vector>

#include "OSInfoProxy.h"
#include "wrappers/RegistryAPI.h"

namespace SdkTest {

// The known folders of the variable tables, with the variable text that names each.
struct KnownFolderName {
    const KNOWNFOLDERID* id;
    const wchar_t* variable;
};
const std::vector<KnownFolderName>& KnownFolderNames();
std::wstring VariableOf(REFKNOWNFOLDERID id);  // "$(FOLDERID_...)", or "?" when not in the table

struct ShellCall {
    std::wstring variable;  // which folder was asked for, by its variable
    DWORD flags;
    HANDLE token;
};

// A shell that answers every known folder with "K:\<variable text>" (or a value of the
// test's choice), recording what it was asked.
template <typename ShellBase>
class FakeShell : public ShellBase {
public:
    HRESULT SHGetKnownFolderPath(REFKNOWNFOLDERID id, DWORD flags, HANDLE token, PWSTR* path) override
    {
        calls.push_back(ShellCall{VariableOf(id), flags, token});
        *path = nullptr;
        if (returnNullPath)
            return result;
        const auto chosen = values.find(VariableOf(id));
        const std::wstring value = chosen != values.end() ? chosen->second : L"K:\\" + VariableOf(id);
        // The shell hands out its buffer also with some failures; the caller frees it always.
        *path = static_cast<PWSTR>(CoTaskMemAlloc((value.size() + 1) * sizeof(wchar_t)));
        value.copy(*path, value.size());
        (*path)[value.size()] = L'\0';
        return result;
    }

    HRESULT result = S_OK;
    bool returnNullPath = false;
    std::map<std::wstring, std::wstring> values;
    std::vector<ShellCall> calls;
};

class FakeOSInfo : public Vantor::internal::OSInfoProxy<Vantor::internal::WinOSVersionAPI> {
public:
    DWORD GetPlatform() const override { return platform; }
    bool IsWow64() const override { return wow64; }

    DWORD platform = 1;
    bool wow64 = false;
};

class FakeRegistry : public Halden::RegistryAPI {
public:
    DWORD readString(const std::wstring& keyPath, const std::wstring& valueName, std::wstring& text) override
    {
        asked.push_back(keyPath + L"|" + valueName);
        if (result == 0)
            text = value;
        return result;
    }

    DWORD result = 0;
    std::wstring value = L"R:\\Ravelhub";
    std::vector<std::wstring> asked;
};

// Parts of this executable's path, split here independently of the code under test.
struct ExecutablePath {
    std::wstring folder;  // drive and folder with its trailing backslash
    std::wstring name;    // without extension
    std::wstring extension;
};
ExecutablePath ThisExecutable();

}  // namespace SdkTest
