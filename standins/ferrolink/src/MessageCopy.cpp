/*
 * Copies a caller's message into a MessageCopy that owns its strings and always carries a
 * version-2 header with a session extension. From serves published and requested messages; Empty
 * builds the blank message handed to a reply callback on time-out.
 */
#include "MessageCopy.h"

#include <cstring>

namespace Ferrolink {
namespace {

constexpr uint16_t kSessionExtensionTag = 11;
constexpr uint16_t kSessionExtensionSize = 8;

}  // namespace

std::shared_ptr<MessageCopy> MessageCopy::From(const Header* header, const wchar_t* name, const wchar_t* source,
                                               const wchar_t* payload, uint32_t publisherSession)
{
    auto copy = std::make_shared<MessageCopy>();
    // Read the version-1 part first: a version-1 sender owns only 100 bytes.
    std::memcpy(&copy->header, header, kVersion1Size);
    if (copy->header.version == 2) {
        std::memcpy(reinterpret_cast<uint8_t*>(&copy->header) + kVersion1Size,
                    reinterpret_cast<const uint8_t*>(header) + kVersion1Size, sizeof(Header) - kVersion1Size);
    } else {
        // Example: a version-1 header with totalSize 200 leaves as version 2 with totalSize 208,
        // the 8 bytes of the added extension.
        copy->header.totalSize += 8;
        copy->header.version = 2;
        copy->header.extensionTag = kSessionExtensionTag;
        copy->header.extensionSize = kSessionExtensionSize;
        copy->header.sessionId = 0;
    }
    // An upgraded header always arrives here with session 0 and so takes the publisher's session;
    // a version-2 header keeps any non-zero session it carried.
    if (copy->header.sessionId == 0)
        copy->header.sessionId = publisherSession;
    copy->name = name;
    copy->source = source;
    copy->payload = payload;
    return copy;
}

std::shared_ptr<const MessageCopy> MessageCopy::Empty(uint32_t session)
{
    auto copy = std::make_shared<MessageCopy>();
    copy->header.tag = 1;
    // The header plus three wide characters, one per empty string (name, source, payload).
    copy->header.totalSize = sizeof(Header) + 3 * sizeof(wchar_t);
    copy->header.version = 2;
    copy->header.extensionTag = kSessionExtensionTag;
    copy->header.extensionSize = kSessionExtensionSize;
    copy->header.sessionId = session;
    return copy;
}

}  // namespace Ferrolink
