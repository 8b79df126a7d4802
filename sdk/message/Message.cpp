#include "message/Message.h"

#include <windows.h>

namespace Halden {

namespace {

// The file name (with extension) of the module that holds this code: a message whose source
// is left empty names the deliverable that sent it.
std::wstring ReadDefaultSource()
{
    HMODULE module = nullptr;
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCWSTR>(&ReadDefaultSource), &module))
        return std::wstring();
    wchar_t path[MAX_PATH] = {};
    // The success path need not clear the last error, so a stale one must not count.
    SetLastError(0);
    GetModuleFileNameW(module, path, MAX_PATH);
    if (GetLastError() != 0)
        return std::wstring();  // failed, or the path was cut
    std::wstring source(path);
    const size_t separator = source.rfind(L'\\');
    if (separator != std::wstring::npos)
        source.erase(0, separator + 1);
    return source;
}

const std::wstring& DefaultSource()
{
    static const std::wstring source = ReadDefaultSource();
    return source;
}

// 108 + 2 x (characters + 3 terminators), kept to 32 bits as the header has them.
uint32_t TotalSize(const std::wstring& name, const std::wstring& source, const std::wstring& payload)
{
    const size_t characters = name.size() + source.size() + payload.size() + 3;
    return static_cast<uint32_t>(MESSAGE_HEADER_SIZE + 2 * characters);
}

}  // namespace

Message::Message(std::wstring name, std::wstring source, std::wstring payload)
    : m_name(std::move(name)),
      m_source(std::move(source)),
      m_payload(std::move(payload)),
      m_header(std::make_unique<MessageHeader>(MessageHeader::getTemplate()))
{
    m_header->setTotalSize(TotalSize(m_name, m_source, m_payload));
}

Message::~Message() = default;

std::shared_ptr<Message> Message::create(const std::wstring& name, const std::wstring& source,
                                         const std::wstring& payload)
{
    try {
        const std::wstring& fallback = DefaultSource();
        return std::make_shared<Message>(name, source.empty() ? fallback : source, payload);
    } catch (...) {
        return nullptr;
    }
}

}  // namespace Halden
