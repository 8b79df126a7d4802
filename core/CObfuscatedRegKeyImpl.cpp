/*
 * Each registry value is stored as REG_BINARY: a header with magic, version, payload length, value
 * type and an MD5 digest, followed by the scrambled payload. The digest covers the header, with
 * its digest field zeroed, plus the payload. SetValue turns text into UTF-8, builds the record and
 * writes it under the value name in the thread's ANSI code page. QueryValue calls
 * QueryScrambledRecord twice, once for the type and length and once to unscramble, then copies
 * text or raw bytes out to the caller.
 */
#include "CObfuscatedRegKeyImpl.h"

#include <string.h>
#include <wchar.h>

#include <new>
#include <string>
#include <vector>

#include "MD5.h"
#include "RegistryText.h"
#include "ScrambledRecord.h"
#include "ScramblerKeys.h"
#include "TextConversion.h"
#include "ValueScrambler.h"

namespace Vantor {
namespace {

constexpr size_t kHeaderSize = sizeof(RegistryRecordHeader);
constexpr DWORD kScrambleFailed = 6000;
constexpr DWORD kUnscrambleFailed = 6001;
// Most records fit in this first read; a larger one takes a second read sized by the first.
constexpr DWORD kFirstReadBytes = 256;

ValueScrambler MakeRegistryScrambler()
{
    const ScramblerKey key = RegistryScramblerKey();
    return ValueScrambler(key.bytes, static_cast<int>(key.length), 1);
}

// The digest field is zeroed in a copy before hashing, so these are the same bytes
// BuildScrambledRecord hashed before it filled that field in.
void RecordDigest(const RegistryRecordHeader& header, const uint8_t* payload, size_t payloadLength,
                  uint8_t (&digest)[kMD5DigestSize])
{
    RegistryRecordHeader zeroed = header;
    memset(zeroed.digest, 0, sizeof(zeroed.digest));
    MD5_CTX context;
    MD5Init(&context);
    MD5Update(&context, &zeroed, sizeof(zeroed));
    if (payloadLength != 0)
        MD5Update(&context, payload, payloadLength);
    MD5Final(&context);
    memcpy(digest, context.digest, kMD5DigestSize);
}

// Value names are stored in the thread's ANSI code page (as the suite's other readers expect).
// A null name is the key's default value.
LONG AnsiName(LPCWSTR name, std::string& ansi, const char*& pointer)
{
    // A null name leaves a null pointer, which the registry calls take as the key's default value.
    pointer = nullptr;
    if (name == nullptr)
        return ERROR_SUCCESS;
    const DWORD error = WideToMultiByte(CP_THREAD_ACP, name, wcslen(name), ansi);
    if (error == ERROR_SUCCESS)
        pointer = ansi.c_str();
    return static_cast<LONG>(error);
}

}  // namespace

DWORD CObfuscatedRegKeyImpl::BuildScrambledRecord(const void* payload, size_t length, DWORD valueType,
                                                  uint8_t* output, size_t capacity)
{
    ValueScrambler scrambler = MakeRegistryScrambler();
    if (output == nullptr || capacity < kHeaderSize || capacity - kHeaderSize < length)
        return ERROR_INSUFFICIENT_BUFFER;
    // The length must leave room for the header within a DWORD-sized registry value.
    if (length > MAXDWORD - kHeaderSize || !scrambler.Encrypt(payload, output + kHeaderSize, length))
        return kScrambleFailed;

    RegistryRecordHeader header = {};
    memcpy(header.magic, kScrambledRecordMagic, sizeof(header.magic));
    header.version = kScrambledRecordVersion;
    header.payloadLength = static_cast<uint32_t>(length);
    header.valueType = valueType;
    // The header is copied in while its digest is still zero, and then the MD5 over the header and
    // payload is written into the digest field in place.
    memcpy(output, &header, kHeaderSize);
    if (ComputeMD5(output, length + kHeaderSize, output + offsetof(RegistryRecordHeader, digest), kMD5DigestSize) !=
        0)
        return kScrambleFailed;
    return ERROR_SUCCESS;
}

DWORD CObfuscatedRegKeyImpl::OpenScrambledRecord(const uint8_t* record, size_t recordSize, DWORD* valueType,
                                                 void* data, DWORD* length)
{
    if (record == nullptr || recordSize < kHeaderSize)
        return ERROR_INVALID_DATA;
    RegistryRecordHeader header;
    memcpy(&header, record, kHeaderSize);
    uint8_t digest[kMD5DigestSize];
    RecordDigest(header, record + kHeaderSize, recordSize - kHeaderSize, digest);
    if (memcmp(digest, header.digest, kMD5DigestSize) != 0)
        return ERROR_INVALID_DATA;
    // The stored value must be exactly the header plus the declared payload, compared in 64 bits
    // so the sum cannot wrap.
    if (recordSize != uint64_t(header.payloadLength) + kHeaderSize)
        return ERROR_INVALID_DATA;
    if (memcmp(header.magic, kScrambledRecordMagic, sizeof(header.magic)) != 0)
        return ERROR_INVALID_DATA;

    if (valueType != nullptr)
        *valueType = header.valueType;
    // A null length only validates the record and reports its type.
    if (length == nullptr)
        return ERROR_SUCCESS;
    // *length is capacity on entry and the payload size on return. With a 4-byte buffer for a
    // 10-byte payload, *length becomes 10 and the call returns ERROR_MORE_DATA.
    const DWORD capacity = *length;
    *length = header.payloadLength;
    if (data == nullptr)
        return ERROR_SUCCESS;
    if (capacity < header.payloadLength)
        return ERROR_MORE_DATA;
    ValueScrambler scrambler = MakeRegistryScrambler();
    if (!scrambler.Decrypt(record + kHeaderSize, data, header.payloadLength))
        return kUnscrambleFailed;
    return ERROR_SUCCESS;
}

LONG CObfuscatedRegKeyImpl::QueryScrambledRecord(LPCWSTR name, void* data, DWORD* length, DWORD* valueType)
{
    std::string ansi;
    const char* ansiName = nullptr;
    LONG error = AnsiName(name, ansi, ansiName);
    if (error != ERROR_SUCCESS)
        return error;
    try {
        std::vector<uint8_t> record(kFirstReadBytes);
        DWORD type = REG_NONE;
        DWORD size = static_cast<DWORD>(record.size());
        error = RegQueryValueExA(GetHandle(), ansiName, nullptr, &type, record.data(), &size);
        // ERROR_MORE_DATA sets size to the value's full size, so the second read gets a buffer
        // that fits. If the value grows between the two reads, that second error is returned as it
        // is.
        if (error == ERROR_MORE_DATA) {
            record.resize(size);
            error = RegQueryValueExA(GetHandle(), ansiName, nullptr, &type, record.data(), &size);
        }
        if (error != ERROR_SUCCESS)
            return error;
        // Every record is written as REG_BINARY, so a value of any other type cannot be a record.
        if (type != REG_BINARY)
            return ERROR_INVALID_DATA;
        // The record is opened with the size actually read, not the buffer's size.
        return static_cast<LONG>(OpenScrambledRecord(record.data(), size, valueType, data, length));
    } catch (const std::bad_alloc&) {
        return ERROR_OUTOFMEMORY;
    }
}

LONG CObfuscatedRegKeyImpl::QueryValue(LPCWSTR name, DWORD* type, void* data, ULONG* bytes)
{
    if (type == nullptr && bytes == nullptr)
        return ERROR_INVALID_PARAMETER;
    DWORD valueType = REG_NONE;
    DWORD payloadLength = 0;
    // The first call carries no buffer, so it only validates the record and learns its type and
    // length.
    LONG error = QueryScrambledRecord(name, nullptr, &payloadLength, &valueType);
    if (type != nullptr)
        *type = valueType;
    // A caller that asked only for the type gets it from this probe.
    if (error != ERROR_SUCCESS || bytes == nullptr)
        return error;

    // At least one byte: an empty payload must be read (and refused as not unscramblable), not
    // taken for a size probe through a null buffer.
    std::vector<uint8_t> payload;
    try {
        payload.assign(payloadLength != 0 ? payloadLength : 1, 0);
    } catch (const std::bad_alloc&) {
        return ERROR_OUTOFMEMORY;
    }
    error = QueryScrambledRecord(name, payload.data(), &payloadLength, &valueType);
    if (error != ERROR_SUCCESS)
        return error;
    payload.resize(payloadLength);
    try {
        switch (valueType) {
        case REG_SZ:
        case REG_MULTI_SZ:
            // Text was stored as UTF-8 by SetValue, so it is converted back from that code page.
            // Other types are copied as bytes.
            return CopyMultiByteRegistryText(CP_UTF8, valueType, reinterpret_cast<const char*>(payload.data()),
                                             payload.size(), data, bytes);
        default: return CopyRegistryBytes(payload.data(), payload.size(), data, bytes);
        }
    } catch (const std::bad_alloc&) {
        return ERROR_OUTOFMEMORY;
    }
}

LONG CObfuscatedRegKeyImpl::SetValue(LPCWSTR name, DWORD type, const void* data, ULONG bytes)
{
    // Zero bytes are refused, so no record with an empty payload is ever written.
    if (data == nullptr || bytes == 0)
        return ERROR_INVALID_PARAMETER;
    try {
        std::string payload;
        LONG error = ERROR_SUCCESS;
        const auto* text = static_cast<const wchar_t*>(data);
        if (type == REG_SZ || type == REG_MULTI_SZ)
            error = static_cast<LONG>(RegistryTextToMultiByte(CP_UTF8, type, text, bytes / sizeof(wchar_t), payload));
        else
            payload.assign(static_cast<const char*>(data), bytes);
        if (error != ERROR_SUCCESS)
            return error;

        std::string ansi;
        const char* ansiName = nullptr;
        error = AnsiName(name, ansi, ansiName);
        if (error != ERROR_SUCCESS)
            return error;

        // The record is sized as header plus payload, exactly what BuildScrambledRecord needs.
        std::vector<uint8_t> record(payload.size() + kHeaderSize);
        error = static_cast<LONG>(
            BuildScrambledRecord(payload.data(), payload.size(), type, record.data(), record.size()));
        if (error != ERROR_SUCCESS)
            return error;
        return RegSetValueExA(GetHandle(), ansiName, 0, REG_BINARY, record.data(), static_cast<DWORD>(record.size()));
    } catch (const std::bad_alloc&) {
        return ERROR_NOT_ENOUGH_MEMORY;
    }
}

}  // namespace Vantor
