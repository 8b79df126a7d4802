/*
 * Hashes and verifies passwords with PBKDF2-HMAC-SHA256 through Windows CNG. Make draws a random
 * salt, runs Derive, and formats the scheme, iteration count, salt and hash as '$'-separated text
 * using Hex. Matches reverses this through Split and FromHex, derives again with the stored salt
 * and count, and compares the two hashes. Derive opens and closes its own algorithm provider on
 * every call, so calls share no state.
 */
#include "PasswordHash.h"

#include <bcrypt.h>

#include <vector>

namespace GvsStandIn {
namespace {

// Split requires exactly this prefix followed by '$', plus salts and hashes of exactly kSaltBytes
// and kHashBytes. Changing any of these three values makes every text made with the old values
// stop matching.
constexpr wchar_t kScheme[] = L"pbkdf2-sha256";
constexpr size_t kSaltBytes = 16;
constexpr size_t kHashBytes = 32;

// Closes the provider when it goes out of scope, so each return from Derive releases it, including
// the failure after opening. Copying is deleted so the handle is closed only once.
class AlgorithmHandle {
public:
    AlgorithmHandle() = default;
    ~AlgorithmHandle()
    {
        if (m_handle != nullptr)
            BCryptCloseAlgorithmProvider(m_handle, 0);
    }
    AlgorithmHandle(const AlgorithmHandle&) = delete;
    AlgorithmHandle& operator=(const AlgorithmHandle&) = delete;
    BCRYPT_ALG_HANDLE* put() { return &m_handle; }
    BCRYPT_ALG_HANDLE get() const { return m_handle; }

private:
    BCRYPT_ALG_HANDLE m_handle = nullptr;
};

// BCRYPT_SUCCESS accepts every non-negative status, so informational statuses also collapse to
// S_OK.
HRESULT FromNt(NTSTATUS status)
{
    return BCRYPT_SUCCESS(status) ? S_OK : HRESULT_FROM_NT(status);
}

// The HMAC flag is needed because PBKDF2 keys the hash with the password. The password bytes are
// its raw UTF-16 units, so "abc" feeds 6 bytes. Exactly kHashBytes are written into `hash`.
HRESULT Derive(std::wstring_view password, const std::vector<BYTE>& salt, unsigned long iterations,
               std::vector<BYTE>& hash)
{
    AlgorithmHandle algorithm;
    HRESULT hr = FromNt(BCryptOpenAlgorithmProvider(algorithm.put(), BCRYPT_SHA256_ALGORITHM, nullptr,
                                                    BCRYPT_ALG_HANDLE_HMAC_FLAG));
    if (FAILED(hr))
        return hr;
    hash.assign(kHashBytes, 0);
    // BCrypt takes a non-const buffer but only reads it.
    std::wstring copy(password);
    return FromNt(BCryptDeriveKeyPBKDF2(algorithm.get(), reinterpret_cast<PUCHAR>(copy.data()),
                                        static_cast<ULONG>(copy.size() * sizeof(wchar_t)),
                                        const_cast<PUCHAR>(salt.data()), static_cast<ULONG>(salt.size()), iterations,
                                        hash.data(), static_cast<ULONG>(hash.size()), 0));
}

// Writes two lower-case digits per byte, high nibble first: 0x3A becomes "3a", so 16 salt bytes
// give 32 characters.
std::wstring Hex(const std::vector<BYTE>& bytes)
{
    static const wchar_t digits[] = L"0123456789abcdef";
    std::wstring text;
    for (const BYTE b : bytes) {
        text += digits[b >> 4];
        text += digits[b & 0xF];
    }
    return text;
}

// Accepts only 0-9 and a-f, so upper-case or odd-length text fails. `bytes` is cleared first and
// may hold a partial result after a failure.
bool FromHex(std::wstring_view text, std::vector<BYTE>& bytes)
{
    if (text.size() % 2 != 0)
        return false;
    auto nibble = [](wchar_t c) -> int {
        if (c >= L'0' && c <= L'9')
            return c - L'0';
        if (c >= L'a' && c <= L'f')
            return c - L'a' + 10;
        return -1;
    };
    bytes.clear();
    for (size_t i = 0; i < text.size(); i += 2) {
        const int high = nibble(text[i]), low = nibble(text[i + 1]);
        if (high < 0 || low < 0)
            return false;
        bytes.push_back(static_cast<BYTE>(high << 4 | low));
    }
    return true;
}

struct StoredParts {
    unsigned long iterations = 0;
    std::vector<BYTE> salt;
    std::vector<BYTE> hash;
};

// Expects "pbkdf2-sha256$10000$<32 hex>$<64 hex>". The scheme and '$' must match exactly, the
// count must be non-empty, all digits and non-zero, and the salt and hash must decode to 16 and 32
// bytes. Everything after the second '$' is taken as the hash, so a third '$' makes it fail to
// decode.
bool Split(std::wstring_view stored, StoredParts& parts)
{
    const std::wstring_view scheme = kScheme;
    if (stored.substr(0, scheme.size()) != scheme || stored.size() <= scheme.size() || stored[scheme.size()] != L'$')
        return false;
    std::wstring_view rest = stored.substr(scheme.size() + 1);
    const size_t first = rest.find(L'$');
    const size_t second = first == std::wstring_view::npos ? first : rest.find(L'$', first + 1);
    if (second == std::wstring_view::npos || first == 0)
        return false;
    unsigned long iterations = 0;
    for (const wchar_t c : rest.substr(0, first)) {
        // The running value is checked before each multiply, so it never exceeds 10,000,000 × 10 +
        // 9 = 100,000,009 and cannot overflow unsigned long.
        if (c < L'0' || c > L'9' || iterations > 10000000)
            return false;
        iterations = iterations * 10 + (c - L'0');
    }
    parts.iterations = iterations;
    return iterations > 0 && FromHex(rest.substr(first + 1, second - first - 1), parts.salt) &&
           FromHex(rest.substr(second + 1), parts.hash) && parts.salt.size() == kSaltBytes &&
           parts.hash.size() == kHashBytes;
}

}  // namespace

// A new salt is drawn on every call, so hashing the same password twice gives different texts.
// `stored` is written only when both the salt and the derivation succeed.
HRESULT PasswordHash::Make(std::wstring_view password, std::wstring& stored)
{
    std::vector<BYTE> salt(kSaltBytes);
    HRESULT hr = FromNt(BCryptGenRandom(nullptr, salt.data(), static_cast<ULONG>(salt.size()),
                                        BCRYPT_USE_SYSTEM_PREFERRED_RNG));
    std::vector<BYTE> hash;
    if (SUCCEEDED(hr))
        hr = Derive(password, salt, kIterations, hash);
    if (SUCCEEDED(hr))
        stored = std::wstring(kScheme) + L"$" + std::to_wstring(kIterations) + L"$" + Hex(salt) + L"$" + Hex(hash);
    return hr;
}

bool PasswordHash::Matches(std::wstring_view password, std::wstring_view stored)
{
    StoredParts parts;
    if (!Split(stored, parts))
        return false;
    std::vector<BYTE> hash;
    if (FAILED(Derive(password, parts.salt, parts.iterations, hash)))
        return false;
    // The loop covers all 32 bytes wherever a mismatch lies. Split and Derive both guarantee
    // 32-byte hashes here, so the indexing stays in range.
    BYTE difference = 0;
    for (size_t i = 0; i < kHashBytes; ++i)
        difference |= static_cast<BYTE>(hash[i] ^ parts.hash[i]);
    return difference == 0;
}

}  // namespace GvsStandIn
