/*
 * Declares the bus library's callback types and the function table it hands out; callers reach
 * every entry through these pointers, passing the opaque handle first, except BusGetHandle, which
 * fills it.
 */
#pragma once

#include <windows.h>

#include <cstdint>

#include "message/MessageHeader.h"

namespace Halden {

// The framework's bus library "Ferrolink.dll" as this system calls it. Its CreateObject(2001000)
// hands out a table of ten plain functions; statuses are module statuses, the handle is opaque.
constexpr uint32_t BUS_INTERFACE_VERSION = 2001000;

using BusMessageCallback = DWORD (*)(void* context, const MessageHeader* header, const wchar_t* name,
                                     const wchar_t* source, const wchar_t* payload);
using BusReplyCallback = DWORD (*)(void* context, uint64_t requestId, const MessageHeader* header,
                                   const wchar_t* name, const wchar_t* source, const wchar_t* payload, DWORD status);

// Field order is the table's layout: each member reads the entry at its position, so reordering or
// inserting fields calls the wrong function.
struct BusFunctionTable {
    DWORD (*BusGetHandle)(void** handle);
    DWORD (*BusRelease)(void* handle);
    DWORD (*BusPublish)(void* handle, const MessageHeader* header, const wchar_t* name, const wchar_t* source,
                        const wchar_t* payload);
    // The reply callback's first two parameters have the types of replyContext and requestId.
    DWORD (*BusRequest)(void* handle, uint64_t requestId, void* replyContext, BusReplyCallback callback,
                        const MessageHeader* header, const wchar_t* name, const wchar_t* source,
                        const wchar_t* payload, uint64_t timeoutMs);
    DWORD (*BusSubscribe)(void* handle, void* context, BusMessageCallback callback, const wchar_t* name);
    DWORD (*BusSubscribeFilter)(void* handle, void* context, BusMessageCallback callback, const wchar_t* pattern);
    DWORD (*BusUnsubscribe)(void* handle, DWORD id);
    // Takes no request identifier, only a reply callback.
    DWORD (*BusCancelRequests)(void* handle, BusReplyCallback callback);
    // The Ex entries have exactly the parameter lists of BusPublish and BusRequest.
    DWORD (*BusPublishEx)(void* handle, const MessageHeader* header, const wchar_t* name, const wchar_t* source,
                          const wchar_t* payload);
    DWORD (*BusRequestEx)(void* handle, uint64_t requestId, void* replyContext, BusReplyCallback callback,
                          const MessageHeader* header, const wchar_t* name, const wchar_t* source,
                          const wchar_t* payload, uint64_t timeoutMs);
};

// Holds only while every field is one pointer wide; adding or removing an entry breaks the build.
static_assert(sizeof(BusFunctionTable) == 10 * sizeof(void*), "the bus table has ten entries");

}  // namespace Halden
