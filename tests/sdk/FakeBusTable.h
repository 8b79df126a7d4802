#pragma once

// A bus library table whose entries record their calls, for the transports' unit tests.
#include <string>
#include <vector>

#include "BusLibrary.h"

namespace SdkTest {

struct TableCall {
    explicit TableCall(std::string name, void* h = nullptr) : entry(std::move(name)), handle(h) {}
    std::string entry;  // "BusPublish", "BusRequestEx", ...
    void* handle = nullptr;
    const Halden::MessageHeader* header = nullptr;
    std::wstring name, source, payload;
    uint64_t requestId = 0, timeoutMs = 0;
    void* context = nullptr;
    void* callback = nullptr;  // the callback passed, as an address
    DWORD id = 0;
};

struct FakeBusTable {
    static const Halden::BusFunctionTable& Table();
    static void Reset();
    static std::vector<TableCall>& Calls();
    static std::vector<std::string> Entries();  // names of the calls, in order

    static DWORD result;             // returned by every status entry
    static DWORD subscriptionId;     // returned by the two subscribe entries
    static void* handleToGive;       // written by BusGetHandle
};

}  // namespace SdkTest
