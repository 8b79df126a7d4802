// The library's exports: the four that every framework library has, the bus table, and the
// test-only entry points.
#include <cstdint>

#include "FerrolinkAbi.h"
#include "Router.h"

using namespace Ferrolink;

namespace {

// Each export looks up the router's single instance on every call.
Router& R()
{
    return Router::Instance();
}

uint32_t BusGetHandle(void** handle)
{
    return R().GetHandle(handle);
}

uint32_t BusRelease(void* handle)
{
    return R().Release(handle);
}

uint32_t BusPublish(void* h, const Header* header, const wchar_t* name, const wchar_t* source, const wchar_t* payload)
{
    // BusPublish and BusPublishEx differ only in the name handed to the router.
    return R().Publish("BusPublish", h, header, name, source, payload);
}

uint32_t BusPublishEx(void* h, const Header* header, const wchar_t* name, const wchar_t* source,
                      const wchar_t* payload)
{
    return R().Publish("BusPublishEx", h, header, name, source, payload);
}

uint32_t BusRequest(void* h, uint64_t requestId, void* context, ReplyCallback callback, const Header* header,
                    const wchar_t* name, const wchar_t* source, const wchar_t* payload, uint64_t timeoutMs)
{
    return R().Request("BusRequest", h, requestId, context, callback, header, name, source, payload, timeoutMs);
}

uint32_t BusRequestEx(void* h, uint64_t requestId, void* context, ReplyCallback callback, const Header* header,
                      const wchar_t* name, const wchar_t* source, const wchar_t* payload, uint64_t timeoutMs)
{
    return R().Request("BusRequestEx", h, requestId, context, callback, header, name, source, payload, timeoutMs);
}

uint32_t BusSubscribe(void* h, void* context, MessageCallback callback, const wchar_t* name)
{
    return R().Subscribe("BusSubscribe", h, context, callback, name, false);
}

uint32_t BusSubscribeFilter(void* h, void* context, MessageCallback callback, const wchar_t* pattern)
{
    // The filter entry passes its pattern in the name position and sets the last argument to true.
    return R().Subscribe("BusSubscribeFilter", h, context, callback, pattern, true);
}

uint32_t BusUnsubscribe(void* h, uint32_t id)
{
    return R().Unsubscribe(h, id);
}

uint32_t BusCancelRequests(void* h, ReplyCallback callback)
{
    return R().CancelRequests(h, callback);
}

// The initialisers must follow FunctionTable's field order, because the size check only counts
// entries.
const FunctionTable kTable = {
    &BusGetHandle, &BusRelease,      &BusPublish,        &BusRequest,        &BusSubscribe,
    &BusSubscribeFilter, &BusUnsubscribe, &BusCancelRequests, &BusPublishEx, &BusRequestEx,
};

}  // namespace

extern "C" {

const FunctionTable* CreateObject(uint32_t version)
{
    // The router receives the caller's version and decides which table, if any, to return.
    return R().CreateObject(version, &kTable);
}

// Does nothing, since the returned table is a static object.
void ReleaseObject(const void*) {}

const char* GetVersionStr()
{
    // A string literal, so the pointer stays valid while the module is loaded.
    return "2.1.0";
}

uint32_t GetVersionNum()
{
    return kInterfaceVersion;
}

// The test-only exports forward straight to the router.
void FlTestReset()
{
    R().TestReset();
}

int FlTestWaitIdle(uint32_t milliseconds)
{
    return R().TestWaitIdle(milliseconds);
}

uint64_t FlTestCounter(const char* name)
{
    return R().TestCounter(name);
}

}  // extern "C"
