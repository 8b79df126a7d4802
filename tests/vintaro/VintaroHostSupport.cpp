/*
 * Locates Vintaro.dll beside the test executable and builds host options for it, resets the shared
 * components the tests depend on, and filters journals and bus traffic down to what this process
 * and the module produced. The journal readers keep only records whose "pid" field equals the
 * current process id, so several test processes can share one journal without counting each
 * other's calls. Publications count only when their name matches and their source is not the
 * host's, so the host's own requests are never taken for the module's answers.
 */
#include "VintaroHostSupport.h"

#include <stdexcept>

#include "common/ExecutableFolder.h"
#include "common/StandinsReset.h"

namespace VintaroTest {

std::wstring VintaroPath()
{
    return Standins::ExecutableFolder() + L"\\Vintaro.dll";
}

ModHost::HostOptions VintaroOptions(bool v2)
{
    ModHost::HostOptions options;
    options.modulePath = VintaroPath();
    options.v2 = v2;
    return options;
}

void ResetStandins()
{
    // Each component is reset in turn, and the first failure throws, so a test never starts after
    // a failed reset; components after the failing one are left as they were.
    for (const wchar_t* component : {L"SettingsManager", L"GvsConfig", L"Ferrolink", L"ModuleHost"})
        if (FAILED(StandinsReset(component)))
            throw std::runtime_error("a stand-in could not be reset");
}

std::vector<Standins::JournalEntry> BusCalls(const wchar_t* op)
{
    std::vector<Standins::JournalEntry> mine;
    for (Standins::JournalEntry& record : Standins::JournalRead(L"Ferrolink", op))
        if (record.Number("pid") == static_cast<long long>(GetCurrentProcessId()))
            mine.push_back(std::move(record));
    return mine;
}

size_t BusCallCount()
{
    size_t count = 0;
    for (const Standins::JournalEntry& record : Standins::JournalRead(L"Ferrolink"))
        count += record.Number("pid") == static_cast<long long>(GetCurrentProcessId());
    return count;
}

uint32_t StatusOf(const Standins::JournalEntry& record)
{
    // Parsed as base 16 with the "0x" prefix accepted, so "0x0000000B" gives 11; text that holds
    // no number gives 0.
    return static_cast<uint32_t>(wcstoul(record.Text("status").c_str(), nullptr, 16));
}

std::wstring PointerText(const void* pointer)
{
    wchar_t text[32];
    _snwprintf_s(text, _countof(text), _TRUNCATE, L"0x%llx",
                 static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(pointer)));
    return text;
}

std::vector<ModHost::Publication> Published(const ModHost::ModuleHost& host, const std::wstring& name)
{
    std::vector<ModHost::Publication> found;
    for (ModHost::Publication& message : host.Bus().Seen())
        if (message.name == name && message.source != ModHost::ModuleHost::kHostSource)
            found.push_back(std::move(message));
    return found;
}

bool WaitForPublished(const ModHost::ModuleHost& host, const std::wstring& name, size_t count)
{
    return host.Bus().WaitFor(
        [&](const std::vector<ModHost::Publication>& seen) {
            size_t matches = 0;
            for (const ModHost::Publication& message : seen)
                matches += message.name == name && message.source != ModHost::ModuleHost::kHostSource;
            return matches >= count;
        },
        30000);
}

}  // namespace VintaroTest
