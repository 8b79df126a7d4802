#pragma once

#include <cstddef>
#include <cstdint>

namespace Halden {

// Bit numbers of MessageHeader::flags. Bits without a name here are carried unchanged.
constexpr unsigned MESSAGE_FLAG_REPLY = 0;      // answers a request; replyId names it
constexpr unsigned MESSAGE_FLAG_NO_COPY = 3;    // publish a reply once, without an ordinary copy
constexpr unsigned MESSAGE_FLAG_COPY_MADE = 4;  // the ordinary copy of this reply has been made

constexpr uint16_t MESSAGE_HEADER_VERSION = 2;
constexpr size_t MESSAGE_HEADER_SIZE = 108;
// A header of any other version is the first 100 bytes of this layout, without the extension.
constexpr size_t MESSAGE_HEADER_V1_SIZE = 100;

#pragma pack(push, 1)

// The session extension at the end of a version-2 header.
struct MessageHeaderExtension {
    uint16_t extensionTag;
    uint16_t extensionSize;
    uint32_t sessionId;  // a Windows session, 0 = none
};

// The fixed binary header of a bus message. It crosses the bus library byte for byte, so its
// layout is a wire format: little-endian, no padding, and the 32-bit fields at offsets 2 and 6
// are unaligned. The operations below reach those fields through memcpy only.
struct MessageHeader {
    uint16_t tag;
    uint32_t totalSize;  // header plus the three strings as UTF-16 with their terminators
    uint32_t flags;
    uint16_t version;
    uint8_t reserved[80];
    uint64_t replyId;  // the request that a reply answers
    MessageHeaderExtension extension;

    bool testFlag(unsigned bit) const;
    void setFlag(unsigned bit);
    void clearFlag(unsigned bit);
    void clearReplyId();

    uint32_t getTotalSize() const;
    void setTotalSize(uint32_t value);
    uint32_t getFlags() const;
    uint16_t getVersion() const;
    uint64_t getReplyId() const;

    // Replaces this header by a received one (which may be null or unaligned): a version-2
    // header is copied whole; any other version gives its first 100 bytes, the template's
    // extension, totalSize + 8 and version 2; null gives the template.
    void assign(const MessageHeader* source);

    // The session extension, only when asked for version 2 of a header whose version is 2.
    MessageHeaderExtension* getExtension(uint16_t version);

    // The header every new message starts from (totalSize 0).
    static const MessageHeader& getTemplate();
};

#pragma pack(pop)

static_assert(sizeof(MessageHeaderExtension) == 8, "the session extension is 8 bytes");
static_assert(sizeof(MessageHeader) == MESSAGE_HEADER_SIZE, "the bus header is 108 bytes");
static_assert(offsetof(MessageHeader, tag) == 0, "tag at 0");
static_assert(offsetof(MessageHeader, totalSize) == 2, "totalSize at 2");
static_assert(offsetof(MessageHeader, flags) == 6, "flags at 6");
static_assert(offsetof(MessageHeader, version) == 10, "version at 10");
static_assert(offsetof(MessageHeader, reserved) == 12, "reserved at 12");
static_assert(offsetof(MessageHeader, replyId) == 92, "replyId at 92");
static_assert(offsetof(MessageHeader, extension) == MESSAGE_HEADER_V1_SIZE, "extension at 100");
static_assert(offsetof(MessageHeader, extension) + offsetof(MessageHeaderExtension, extensionSize) == 102,
              "extensionSize at 102");
static_assert(offsetof(MessageHeader, extension) + offsetof(MessageHeaderExtension, sessionId) == 104,
              "sessionId at 104");

}  // namespace Halden
