#pragma once

#include <cstddef>
#include <cstdint>

namespace Vantor {

// Layouts of the scrambled value records that the suite's components share. Numbers are
// 32-bit little-endian.

constexpr char kScrambledRecordMagic[4] = {'B', 'V', 'R', 'G'};
constexpr uint32_t kScrambledRecordVersion = 1;

#pragma pack(push, 1)

// Header of a registry record; the scrambled payload follows it in the same REG_BINARY value.
// The digest is the MD5 of header and payload, taken with the digest field zeroed.
struct RegistryRecordHeader {
    char magic[4];
    uint32_t version;
    uint32_t payloadLength;
    uint32_t valueType;  // registry type of the value before scrambling
    uint8_t digest[16];
};

// Header of an INI record; the payload is stored apart from it. The digest is the MD5 of the
// scrambled payload alone.
struct IniRecordHeader {
    char magic[4];
    uint32_t version;
    uint32_t payloadLength;
    uint32_t type;  // kIniRecordText or kIniRecordNumber
    uint32_t flag;  // 1
    uint8_t digest[16];
};

#pragma pack(pop)

static_assert(sizeof(RegistryRecordHeader) == 32, "the registry record header is 32 bytes");
static_assert(sizeof(IniRecordHeader) == 36, "the INI record header is 36 bytes");
static_assert(offsetof(RegistryRecordHeader, digest) == 16 && offsetof(IniRecordHeader, digest) == 20,
              "digest offsets");

constexpr uint32_t kIniRecordText = 1;
constexpr uint32_t kIniRecordNumber = 4;
constexpr uint32_t kIniRecordFlag = 1;

}  // namespace Vantor
