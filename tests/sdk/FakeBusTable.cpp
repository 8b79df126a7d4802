/*
 * Gives the transports' unit tests a bus function table whose entries never reach a bus. Each
 * entry copies its entry name and arguments into a TableCall, appends it to one list shared by all
 * entries, and returns a status set by the test. The publish, request and subscribe pairs share a
 * helper per pair, so the two entries of a pair differ only in the entry name they record. Tests
 * set the static knobs, call through Table(), read the list with Calls() or Entries(), and call
 * Reset() between cases.
 */
#include "FakeBusTable.h"

namespace SdkTest {
namespace {

using Halden::BusMessageCallback;
using Halden::BusReplyCallback;
using Halden::MessageHeader;

// Shared by every entry and cleared only by Reset, so without a Reset calls pile up across tests.
std::vector<TableCall> g_calls;

// Every status entry returns through here, so setting FakeBusTable::result changes them all at
// once.
DWORD Record(TableCall call)
{
    g_calls.push_back(std::move(call));
    return FakeBusTable::result;
}

// Writes through handle before recording, so the caller must pass a valid out pointer.
DWORD GetHandle(void** handle)
{
    *handle = FakeBusTable::handleToGive;
    return Record(TableCall("BusGetHandle"));
}

DWORD Release(void* handle)
{
    TableCall call("BusRelease", handle);
    return Record(call);
}

// The strings are copied into std::wstring fields, so null text is not allowed. The header pointer
// is kept as given and is only valid while the caller's header lives.
DWORD PublishAs(const char* entry, void* handle, const MessageHeader* header, const wchar_t* name,
                const wchar_t* source, const wchar_t* payload)
{
    TableCall call(entry, handle);
    call.header = header;
    call.name = name;
    call.source = source;
    call.payload = payload;
    return Record(call);
}

DWORD Publish(void* h, const MessageHeader* header, const wchar_t* n, const wchar_t* s, const wchar_t* p)
{
    return PublishAs("BusPublish", h, header, n, s, p);
}

DWORD PublishEx(void* h, const MessageHeader* header, const wchar_t* n, const wchar_t* s, const wchar_t* p)
{
    return PublishAs("BusPublishEx", h, header, n, s, p);
}

// The callback is kept as a plain address so a test can compare it with the function it handed to
// the client.
DWORD RequestAs(const char* entry, void* handle, uint64_t requestId, void* context, BusReplyCallback callback,
                const MessageHeader* header, const wchar_t* name, const wchar_t* source, const wchar_t* payload,
                uint64_t timeoutMs)
{
    TableCall call(entry, handle);
    call.header = header;
    call.name = name;
    call.source = source;
    call.payload = payload;
    call.requestId = requestId;
    call.timeoutMs = timeoutMs;
    call.context = context;
    call.callback = reinterpret_cast<void*>(callback);
    return Record(call);
}

DWORD Request(void* h, uint64_t id, void* c, BusReplyCallback cb, const MessageHeader* hd, const wchar_t* n,
              const wchar_t* s, const wchar_t* p, uint64_t t)
{
    return RequestAs("BusRequest", h, id, c, cb, hd, n, s, p, t);
}

DWORD RequestEx(void* h, uint64_t id, void* c, BusReplyCallback cb, const MessageHeader* hd, const wchar_t* n,
                const wchar_t* s, const wchar_t* p, uint64_t t)
{
    return RequestAs("BusRequestEx", h, id, c, cb, hd, n, s, p, t);
}

// Record's status is dropped and subscriptionId is returned instead, so result has no effect on
// the two subscribe entries.
DWORD SubscribeAs(const char* entry, void* handle, void* context, BusMessageCallback callback, const wchar_t* name)
{
    TableCall call(entry, handle);
    call.name = name;
    call.context = context;
    call.callback = reinterpret_cast<void*>(callback);
    Record(call);
    return FakeBusTable::subscriptionId;
}

DWORD Subscribe(void* h, void* c, BusMessageCallback cb, const wchar_t* n)
{
    return SubscribeAs("BusSubscribe", h, c, cb, n);
}

DWORD SubscribeFilter(void* h, void* c, BusMessageCallback cb, const wchar_t* n)
{
    return SubscribeAs("BusSubscribeFilter", h, c, cb, n);
}

// The id is kept so a test can check which subscription the client ended.
DWORD Unsubscribe(void* handle, DWORD id)
{
    TableCall call("BusUnsubscribe", handle);
    call.id = id;
    return Record(call);
}

DWORD CancelRequests(void* handle, BusReplyCallback callback)
{
    TableCall call("BusCancelRequests", handle);
    call.callback = reinterpret_cast<void*>(callback);
    return Record(call);
}

// Positional aggregate order must follow the members of BusFunctionTable. Swapping two entries of
// the same signature would record calls under the wrong name without any compile error.
const Halden::BusFunctionTable g_table = {&GetHandle, &Release,        &Publish,        &Request,   &Subscribe,
                                          &SubscribeFilter, &Unsubscribe, &CancelRequests, &PublishEx, &RequestEx};

}  // namespace

// These initial values match what Reset restores.
DWORD FakeBusTable::result = 0;
DWORD FakeBusTable::subscriptionId = 1;
void* FakeBusTable::handleToGive = reinterpret_cast<void*>(0xB05);

const Halden::BusFunctionTable& FakeBusTable::Table()
{
    return g_table;
}

// Restores the same defaults as the definitions above, so a test starts alike whether or not an
// earlier one ran.
void FakeBusTable::Reset()
{
    g_calls.clear();
    result = 0;
    subscriptionId = 1;
    handleToGive = reinterpret_cast<void*>(0xB05);
}

std::vector<TableCall>& FakeBusTable::Calls()
{
    return g_calls;
}

// Returns a copy of the entry names in call order, for compact ElementsAre checks.
std::vector<std::string> FakeBusTable::Entries()
{
    std::vector<std::string> names;
    for (const TableCall& call : g_calls)
        names.push_back(call.entry);
    return names;
}

}  // namespace SdkTest
