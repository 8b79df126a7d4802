#pragma once

#include <cstddef>
#include <cstdint>

namespace Vantor {

// MD5 message digest (RFC 1321), used for the integrity check of scrambled records. Not a
// security measure.
struct MD5_CTX {
    uint32_t state[4];
    uint32_t count[2];  // bits processed, low word first
    uint8_t buffer[64];
    uint8_t digest[16];  // filled by MD5Final
};

void MD5Init(MD5_CTX* context);
void MD5Update(MD5_CTX* context, const void* data, size_t length);
void MD5Final(MD5_CTX* context);

constexpr size_t kMD5DigestSize = 16;

// 0, or -1 for a null pointer, a length of 0 or a digest size other than 16.
int ComputeMD5(const void* data, size_t length, uint8_t* digest, size_t digestSize);
// 0 when the data's MD5 equals the expected 16 bytes; -1 otherwise, bad arguments included.
int VerifyMD5(const void* data, size_t length, const uint8_t* expected, size_t digestSize);

}  // namespace Vantor
