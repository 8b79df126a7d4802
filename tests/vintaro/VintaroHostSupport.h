#pragma once

// Tools of the tests that drive Vintaro.dll through its exported table in the module host:
// the host's options, the stand-ins' fresh state, and readers of what the bus stand-in saw.
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "ModuleHost.h"
#include "common/Journal.h"
#include "module/VintaroCatalogue.h"

namespace VintaroTest {

std::wstring VintaroPath();
ModHost::HostOptions VintaroOptions(bool v2 = false);

// Empties the bus and host journals and resets the settings manager's and the store's state.
void ResetStandins();

// This process's records of one bus-library call, oldest first.
std::vector<Standins::JournalEntry> BusCalls(const wchar_t* op);
// How many records this process has left in the bus library's journal.
size_t BusCallCount();
// A journal record's status text ("0x0000000B") as a number.
uint32_t StatusOf(const Standins::JournalEntry& record);
std::wstring PointerText(const void* pointer);

// The module's publications (source other than the host's) with the given name.
std::vector<ModHost::Publication> Published(const ModHost::ModuleHost& host, const std::wstring& name);
// Waits until `count` publications of `name` are there (at most 30 s).
bool WaitForPublished(const ModHost::ModuleHost& host, const std::wstring& name, size_t count);

}  // namespace VintaroTest
