#pragma once

#include <memory>
#include <string>

#include "FerrolinkAbi.h"

namespace Ferrolink {

// A message as the bus keeps it: everything copied on entry, so callers may reuse their
// buffers as soon as a call returns.
struct MessageCopy {
    Header header{};
    std::wstring name, source, payload;

    // Copies a caller's message. A header of another version than 2 is upgraded (its first
    // 100 bytes, size + 8, empty session extension); a session of 0 becomes the publisher's.
    static std::shared_ptr<MessageCopy> From(const Header* header, const wchar_t* name, const wchar_t* source,
                                             const wchar_t* payload, uint32_t publisherSession);

    // The header handed to a reply callback that carries no answer (time-out).
    static std::shared_ptr<const MessageCopy> Empty(uint32_t session);
};

}  // namespace Ferrolink
