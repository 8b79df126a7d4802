#include "message/MessageHeader.h"

#include <cstring>

namespace Halden {

namespace {

// The unaligned fields are read and written as bytes: a reference to a packed member would
// let the compiler assume an alignment that the wire format does not give.
template <typename T>
T LoadField(const MessageHeader* header, size_t offset)
{
    T value;
    std::memcpy(&value, reinterpret_cast<const unsigned char*>(header) + offset, sizeof(T));
    return value;
}

template <typename T>
void StoreField(MessageHeader* header, size_t offset, T value)
{
    std::memcpy(reinterpret_cast<unsigned char*>(header) + offset, &value, sizeof(T));
}

constexpr MessageHeader kTemplate = {
    1,                          // tag
    0,                          // totalSize, set by the message
    0,                          // flags
    MESSAGE_HEADER_VERSION,     // version
    {},                         // reserved
    0,                          // replyId
    {11, 8, 0},                 // session extension: tag, size, no session
};

uint32_t FlagMask(unsigned bit)
{
    return bit < 32 ? (uint32_t{1} << bit) : 0;
}

}  // namespace

const MessageHeader& MessageHeader::getTemplate()
{
    return kTemplate;
}

uint32_t MessageHeader::getTotalSize() const
{
    return LoadField<uint32_t>(this, offsetof(MessageHeader, totalSize));
}

void MessageHeader::setTotalSize(uint32_t value)
{
    StoreField(this, offsetof(MessageHeader, totalSize), value);
}

uint32_t MessageHeader::getFlags() const
{
    return LoadField<uint32_t>(this, offsetof(MessageHeader, flags));
}

uint16_t MessageHeader::getVersion() const
{
    return LoadField<uint16_t>(this, offsetof(MessageHeader, version));
}

uint64_t MessageHeader::getReplyId() const
{
    return LoadField<uint64_t>(this, offsetof(MessageHeader, replyId));
}

bool MessageHeader::testFlag(unsigned bit) const
{
    return (getFlags() & FlagMask(bit)) != 0;
}

void MessageHeader::setFlag(unsigned bit)
{
    StoreField(this, offsetof(MessageHeader, flags), getFlags() | FlagMask(bit));
}

void MessageHeader::clearFlag(unsigned bit)
{
    StoreField(this, offsetof(MessageHeader, flags), getFlags() & ~FlagMask(bit));
}

void MessageHeader::clearReplyId()
{
    StoreField<uint64_t>(this, offsetof(MessageHeader, replyId), 0);
}

void MessageHeader::assign(const MessageHeader* source)
{
    std::memcpy(this, &kTemplate, sizeof(MessageHeader));
    if (source == nullptr)
        return;
    if (LoadField<uint16_t>(source, offsetof(MessageHeader, version)) == MESSAGE_HEADER_VERSION) {
        std::memcpy(this, source, sizeof(MessageHeader));
        return;
    }
    // An older header has no extension: keep the template's and count it in the size.
    std::memcpy(this, source, MESSAGE_HEADER_V1_SIZE);
    setTotalSize(getTotalSize() + static_cast<uint32_t>(sizeof(MessageHeaderExtension)));
    StoreField(this, offsetof(MessageHeader, version), MESSAGE_HEADER_VERSION);
}

MessageHeaderExtension* MessageHeader::getExtension(uint16_t requested)
{
    if (requested != MESSAGE_HEADER_VERSION || getVersion() != MESSAGE_HEADER_VERSION)
        return nullptr;
    return &extension;
}

}  // namespace Halden
