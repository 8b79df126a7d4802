/*
 * Collects the fields of one journal record through chained calls and appends it to the
 * component's journal from the destructor. Every builder returns at once when journalling is off,
 * so a disabled record only stores the flag. Status records the result and returns it unchanged.
 */
#include "CallRecord.h"

#include <cstdio>
#include <cstring>

#include "common/Journal.h"

namespace Ferrolink {
namespace {

constexpr wchar_t kComponent[] = L"Ferrolink";

// Lowercase, two digits per byte, high nibble first: byte 0xA5 gives "a5".
std::string Hex(const uint8_t* bytes, size_t count)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (size_t i = 0; i < count; ++i) {
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 15];
    }
    return text;
}

}  // namespace

CallRecord::~CallRecord()
{
    // A destructor must not throw, so any failure while appending is swallowed.
    try {
        if (m_journal)
            Standins::JournalAppend(kComponent, m_op, m_fields);
    } catch (...) {
        // The journal is best effort; the bus answers the same without it.
    }
}

CallRecord& CallRecord::Handle(const void* handle)
{
    if (!m_journal)
        return *this;
    char text[32];
    // The pointer value is printed in lowercase hex, such as "0x1f0", and the ASCII text is
    // widened one char at a time.
    snprintf(text, sizeof(text), "0x%llx", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(handle)));
    m_fields.Text("handle", std::wstring(text, text + strlen(text)));
    return *this;
}

CallRecord& CallRecord::Text(const char* key, const wchar_t* text)
{
    if (!m_journal)
        return *this;
    if (text == nullptr)
        m_fields.Null(key);
    else
        m_fields.Text(key, text);
    return *this;
}

CallRecord& CallRecord::Number(const char* key, uint64_t value)
{
    if (!m_journal)
        return *this;
    m_fields.Number(key, static_cast<long long>(value));
    return *this;
}

CallRecord& CallRecord::HeaderHex(const Header* header)
{
    if (!m_journal)
        return *this;
    if (header == nullptr) {
        m_fields.Null("header");
        return *this;
    }
    // Only the first 100 bytes are read at first, so a caller holding an older 100-byte header is
    // never read past its end. The version field at offset 10 lies within them and decides whether
    // all 108 bytes are read.
    Header copy{};
    std::memcpy(&copy, header, kVersion1Size);
    size_t size = kVersion1Size;
    if (copy.version == 2) {
        std::memcpy(&copy, header, sizeof(Header));
        size = sizeof(Header);
    }
    const std::string hex = Hex(reinterpret_cast<const uint8_t*>(&copy), size);
    m_fields.Text("header", std::wstring(hex.begin(), hex.end()));
    return *this;
}

uint32_t CallRecord::Status(uint32_t status)
{
    if (!m_journal)
        return status;
    char text[16];
    // Eight uppercase hex digits, so kNotFound reads "0x8000000A".
    snprintf(text, sizeof(text), "0x%08X", status);
    m_fields.Text("status", std::wstring(text, text + strlen(text)));
    return status;
}

}  // namespace Ferrolink
