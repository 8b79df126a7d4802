#pragma once

#include <memory>
#include <string>

#include "message/MessageHeader.h"

namespace Halden {

// One message of the framework's bus: name, source, payload and the binary header. Made once
// through Message::create and shared by pointer; the strings never change afterwards, the
// header is changed in place through getHeader.
class Message {
public:
    Message(std::wstring name, std::wstring source, std::wstring payload);
    virtual ~Message();

    Message(const Message&) = delete;
    Message& operator=(const Message&) = delete;

    // Never throws: a message that cannot be built gives an empty pointer. An empty source is
    // replaced by the file name of the module that holds this code.
    static std::shared_ptr<Message> create(const std::wstring& name, const std::wstring& source,
                                           const std::wstring& payload);

    const std::wstring& getName() const { return m_name; }
    const std::wstring& getSource() const { return m_source; }
    const std::wstring& getPayload() const { return m_payload; }
    MessageHeader* getHeader() const { return m_header.get(); }

private:
    std::wstring m_name;
    std::wstring m_source;
    std::wstring m_payload;
    std::unique_ptr<MessageHeader> m_header;
};

}  // namespace Halden
