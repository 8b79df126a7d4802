/*
 * Declares the bus library's binary interface: module statuses, header flag bits, a packed
 * 108-byte header, the callback and function pointer types, a ten-entry function table and the
 * export signatures. The static_asserts fix the header's size and offsets and the table's entry
 * count at compile time. NewHeader gives the default version-2 header that callers fill in.
 */
#pragma once

// The bus library's binary interface as the stand-in and its own tests see it. Declared here
// from the published layout, independently of any client's headers, so that a mismatch on
// either side shows at run time.

#include <cstddef>
#include <cstdint>

namespace Ferrolink {

constexpr uint32_t kInterfaceVersion = 2001000;

// Module statuses the bus answers with.
enum : uint32_t {
    kOk = 0x00000000,
    kUnsuccessful = 0x80000002,
    kInvalidHandle = 0x80000007,
    kInvalidParameter = 0x80000008,
    kNoMemory = 0x80000009,
    kNotFound = 0x8000000A,
    kTimeout = 0x8000000D,
    kNoSubscribers = 0x8000000E,
};

// Header flag bits.
enum : uint32_t {
    kFlagReply = 1u << 0,
    kFlagNoCopy = 1u << 3,
    kFlagCopyMade = 1u << 4,
};

#pragma pack(push, 1)
// Packed to 1 byte, so there is no padding: tag 0–1, totalSize 2–5, flags 6–9, version 10–11,
// reserved 12–91, replyId 92–99, extension fields 100–103, sessionId 104–107.
struct Header {
    uint16_t tag;
    uint32_t totalSize;
    uint32_t flags;
    uint16_t version;
    uint8_t reserved[80];
    uint64_t replyId;
    uint16_t extensionTag;
    uint16_t extensionSize;
    uint32_t sessionId;
};
#pragma pack(pop)

static_assert(sizeof(Header) == 108, "the header is a 108-byte wire format");
static_assert(offsetof(Header, totalSize) == 2 && offsetof(Header, flags) == 6 && offsetof(Header, version) == 10 &&
                  offsetof(Header, replyId) == 92 && offsetof(Header, extensionTag) == 100 &&
                  offsetof(Header, sessionId) == 104,
              "header field offsets");

// Equals the offset of extensionTag. An older header ends before the extension and session fields,
// so a reader may rely only on these 100 bytes until the version field says 2.
constexpr size_t kVersion1Size = 100;

// A new version-2 header: tag 1, no flags, the session extension without a session.
inline Header NewHeader()
{
    // Value-initialisation zeroes every field first, including reserved, replyId and sessionId.
    Header header{};
    header.tag = 1;
    header.version = 2;
    header.extensionTag = 11;
    header.extensionSize = 8;
    return header;
}

using MessageCallback = uint32_t (*)(void* context, const Header* header, const wchar_t* name,
                                     const wchar_t* source, const wchar_t* payload);
using ReplyCallback = uint32_t (*)(void* context, uint64_t requestId, const Header* header, const wchar_t* name,
                                   const wchar_t* source, const wchar_t* payload, uint32_t status);

using GetHandleFn = uint32_t (*)(void** handle);
using ReleaseFn = uint32_t (*)(void* handle);
using PublishFn = uint32_t (*)(void* handle, const Header* header, const wchar_t* name, const wchar_t* source,
                               const wchar_t* payload);
using RequestFn = uint32_t (*)(void* handle, uint64_t requestId, void* replyContext, ReplyCallback callback,
                               const Header* header, const wchar_t* name, const wchar_t* source,
                               const wchar_t* payload, uint64_t timeoutMs);
using SubscribeFn = uint32_t (*)(void* handle, void* context, MessageCallback callback, const wchar_t* name);
using UnsubscribeFn = uint32_t (*)(void* handle, uint32_t id);
using CancelRequestsFn = uint32_t (*)(void* handle, ReplyCallback callback);

// Callers index the entries by position, so the field order is the interface. The Ex entries share
// types with their plain counterparts.
struct FunctionTable {
    GetHandleFn getHandle;              // 0
    ReleaseFn release;                  // 1
    PublishFn publish;                  // 2
    RequestFn request;                  // 3
    SubscribeFn subscribe;              // 4
    SubscribeFn subscribeFilter;        // 5
    UnsubscribeFn unsubscribe;          // 6
    CancelRequestsFn cancelRequests;    // 7
    PublishFn publishEx;                // 8
    RequestFn requestEx;                // 9
};

// Catches an added or removed entry, but not two entries of the same type swapped.
static_assert(sizeof(FunctionTable) == 10 * sizeof(void*), "ten entries");

// Exports.
using CreateObjectFn = const FunctionTable* (*)(uint32_t version);
using ReleaseObjectFn = void (*)(const void* object);
using GetVersionStrFn = const char* (*)();
using GetVersionNumFn = uint32_t (*)();

// Test-only exports.
using TestResetFn = void (*)();
using TestWaitIdleFn = int (*)(uint32_t milliseconds);
using TestCounterFn = uint64_t (*)(const char* name);

}  // namespace Ferrolink
