/*
 * Makes and checks administrator password hashes stored as "pbkdf2-sha256$<iterations>$<salt
 * hex>$<hash hex>", using the Windows CNG (BCrypt) functions. make draws a 16-byte random salt,
 * derives a 32-byte PBKDF2-HMAC-SHA256 key and writes the text. verify parses that text back,
 * derives again with the stored salt and count, and compares the results in constant time. A
 * stored value without the prefix is compared to the password as plain text and gets a verdict of
 * its own.
 */
#include "AdminPasswordHash.h"

#include <bcrypt.h>

#include <cwchar>
#include <cwctype>
#include <vector>

#include "Logging.h"
#include "UniqueHandle.h"

namespace Halden {

namespace {

constexpr wchar_t kLogFile[] = L"AdminPasswordHash";
constexpr wchar_t kPrefix[] = L"pbkdf2-sha256$";
// The prefix's length without its terminating null: 14 characters.
constexpr size_t kPrefixLength = sizeof(kPrefix) / sizeof(kPrefix[0]) - 1;
constexpr size_t kSaltBytes = 16;
constexpr size_t kHashBytes = 32;
constexpr size_t kHmacBlockBytes = 64;  // SHA-256's block
// Upper limit accepted when parsing a stored salt; make itself always writes 16 bytes.
constexpr size_t kMaxSaltBytes = 64;
// Ten digits are enough for any 32-bit count, and ParseCount adds up in 64 bits, so even
// 9999999999 cannot overflow before the range check.
constexpr size_t kMaxCountDigits = 10;
constexpr NTSTATUS kInvalidParameter = static_cast<NTSTATUS>(0xC000000DL);  // STATUS_INVALID_PARAMETER

// Traits for Vantor::UniqueHandle: null is the empty value, and Close releases the algorithm
// provider.
struct AlgorithmTraits {
    static BCRYPT_ALG_HANDLE Invalid() noexcept { return nullptr; }
    static bool IsValid(BCRYPT_ALG_HANDLE h) noexcept { return h != nullptr; }
    static void Close(BCRYPT_ALG_HANDLE h) noexcept { BCryptCloseAlgorithmProvider(h, 0); }
};
using UniqueAlgorithm = Vantor::UniqueHandle<BCRYPT_ALG_HANDLE, AlgorithmTraits>;

struct HashTraits {
    static BCRYPT_HASH_HANDLE Invalid() noexcept { return nullptr; }
    static bool IsValid(BCRYPT_HASH_HANDLE h) noexcept { return h != nullptr; }
    static void Close(BCRYPT_HASH_HANDLE h) noexcept { BCryptDestroyHash(h); }
};
using UniqueHash = Vantor::UniqueHandle<BCRYPT_HASH_HANDLE, HashTraits>;

using Bytes = std::vector<unsigned char>;

// Key material that is wiped before its memory goes back.
class SecretBytes {
public:
    SecretBytes() = default;
    SecretBytes(const SecretBytes&) = delete;
    SecretBytes& operator=(const SecretBytes&) = delete;
    // Wipes the whole vector, even one that was never filled, before the vector frees its memory.
    ~SecretBytes() { SecureZeroMemory(bytes.data(), bytes.size()); }
    Bytes bytes;
};

// Returns the first failing status; on success the digest holds 32 bytes.
NTSTATUS Sha256(const unsigned char* data, ULONG size, SecretBytes& digest)
{
    UniqueAlgorithm algorithm;
    NTSTATUS status = BCryptOpenAlgorithmProvider(algorithm.put(), BCRYPT_SHA256_ALGORITHM, nullptr, 0);
    if (!BCRYPT_SUCCESS(status))
        return status;
    UniqueHash hash;
    status = BCryptCreateHash(algorithm.get(), hash.put(), nullptr, 0, nullptr, 0, 0);
    if (!BCRYPT_SUCCESS(status))
        return status;
    // BCrypt takes its input through a non-const pointer but only reads it.
    status = BCryptHashData(hash.get(), const_cast<PUCHAR>(data), size, 0);
    if (!BCRYPT_SUCCESS(status))
        return status;
    digest.bytes.assign(kHashBytes, 0);
    return BCryptFinishHash(hash.get(), digest.bytes.data(), static_cast<ULONG>(digest.bytes.size()), 0);
}

NTSTATUS Derive(const std::wstring& password, const Bytes& salt, unsigned long iterations, Bytes& key)
{
    // The byte count must fit the ULONG that BCrypt takes, so more than MAXDWORD / 2 characters is
    // refused.
    if (password.size() > MAXDWORD / sizeof(wchar_t))
        return kInvalidParameter;
    wchar_t empty = L'\0';
    // An empty password is passed as a pointer to a local character with a size of 0, so BCrypt
    // always gets a non-null pointer.
    const auto* passwordBytes = reinterpret_cast<const unsigned char*>(password.empty() ? &empty : password.data());
    // Counts the bytes of the UTF-16 text without a terminator: "abc" is 6 bytes.
    auto passwordSize = static_cast<ULONG>(password.size() * sizeof(wchar_t));
    // HMAC hashes a key longer than its block before use (RFC 2104), so PBKDF2 over the
    // digest of a long password is PBKDF2 over the password. Hashing it once here spares
    // implementations that hash the whole key again for every iteration: a long password
    // would otherwise hold the handler for minutes.
    SecretBytes digest;
    // A 40-character password is 80 bytes, more than the 64-byte block, so its 32-byte SHA-256
    // digest becomes the HMAC key instead.
    if (passwordSize > kHmacBlockBytes) {
        const NTSTATUS status = Sha256(passwordBytes, passwordSize, digest);
        if (!BCRYPT_SUCCESS(status))
            return status;
        passwordBytes = digest.bytes.data();
        passwordSize = static_cast<ULONG>(digest.bytes.size());
    }
    UniqueAlgorithm algorithm;
    NTSTATUS status = BCryptOpenAlgorithmProvider(algorithm.put(), BCRYPT_SHA256_ALGORITHM, nullptr,
                                                  BCRYPT_ALG_HANDLE_HMAC_FLAG);
    if (!BCRYPT_SUCCESS(status))
        return status;
    // The derived key is 32 bytes, the size of one SHA-256 output.
    key.assign(kHashBytes, 0);
    return BCryptDeriveKeyPBKDF2(algorithm.get(), const_cast<PUCHAR>(passwordBytes), passwordSize,
                                 const_cast<PUCHAR>(salt.data()), static_cast<ULONG>(salt.size()), iterations,
                                 key.data(), static_cast<ULONG>(key.size()), 0);
}

// Equal length and equal elements, reading every element of the longer text whatever the
// first difference, so the time tells nothing of where the texts part.
template <typename T>
bool SameInConstantTime(const T* a, size_t aLength, const T* b, size_t bLength)
{
    const size_t length = aLength > bLength ? aLength : bLength;
    // A length mismatch sets the difference before the loop, yet the loop still runs over the
    // longer text; volatile keeps the compiler from stopping the loop early.
    volatile unsigned long difference = aLength == bLength ? 0 : 1;
    for (size_t i = 0; i < length; ++i) {
        // Past the end of the shorter text, 0 is compared instead; the mismatch is already
        // recorded in the length check above.
        const unsigned long left = i < aLength ? static_cast<unsigned long>(a[i]) : 0;
        const unsigned long right = i < bLength ? static_cast<unsigned long>(b[i]) : 0;
        difference = difference | (left ^ right);
    }
    return difference == 0;
}

constexpr wchar_t kHexDigits[] = L"0123456789abcdef";

std::wstring ToHex(const Bytes& bytes)
{
    std::wstring text;
    text.reserve(bytes.size() * 2);
    for (unsigned char byte : bytes) {
        // High nibble first: the byte 0x3A becomes "3a".
        text += kHexDigits[byte >> 4];
        text += kHexDigits[byte & 0x0F];
    }
    return text;
}

// Either letter case; -1 for anything else.
int HexValue(wchar_t c)
{
    // The null character is excluded because wcschr would find the terminator of kHexDigits and
    // give index 16.
    const wchar_t* found = c == L'\0' ? nullptr : wcschr(kHexDigits, towlower(c));
    return found == nullptr ? -1 : static_cast<int>(found - kHexDigits);
}

bool FromHex(const std::wstring& text, Bytes& bytes)
{
    if (text.size() % 2 != 0)
        return false;
    // On a bad digit the result is false, and any bytes decoded so far are left in place; callers
    // use the bytes only after a true result.
    bytes.clear();
    for (size_t i = 0; i < text.size(); i += 2) {
        const int high = HexValue(text[i]);
        const int low = HexValue(text[i + 1]);
        if (high < 0 || low < 0)
            return false;
        bytes.push_back(static_cast<unsigned char>(high << 4 | low));
    }
    return true;
}

// A decimal count of at most ten digits, nothing else.
bool ParseCount(const std::wstring& text, unsigned long long& count)
{
    if (text.empty() || text.size() > kMaxCountDigits)
        return false;
    count = 0;
    for (wchar_t c : text) {
        if (c < L'0' || c > L'9')
            return false;
        count = count * 10 + static_cast<unsigned long long>(c - L'0');
    }
    return true;
}

struct StoredHash {
    unsigned long iterations = 0;
    Bytes salt;
    Bytes hash;
};

bool ParseStoredHash(const std::wstring& stored, StoredHash& parsed)
{
    // The search starts after the prefix, which is not checked here because verify calls isHash
    // first.
    const size_t countEnd = stored.find(L'$', kPrefixLength);
    if (countEnd == std::wstring::npos)
        return false;
    const size_t saltEnd = stored.find(L'$', countEnd + 1);
    if (saltEnd == std::wstring::npos)
        return false;
    unsigned long long count = 0;
    // "pbkdf2-sha256$1000$..." gives the count text "1000", which is accepted only from 1 to
    // kMaxIterations.
    if (!ParseCount(stored.substr(kPrefixLength, countEnd - kPrefixLength), count) || count == 0 ||
        count > AdminPasswordHash::kMaxIterations)
        return false;
    parsed.iterations = static_cast<unsigned long>(count);
    // The salt must be 1 to 64 bytes and the hash exactly 32, the length Derive produces, so a
    // stored hash of any other length fails here rather than in the comparison.
    return FromHex(stored.substr(countEnd + 1, saltEnd - countEnd - 1), parsed.salt) && !parsed.salt.empty() &&
           parsed.salt.size() <= kMaxSaltBytes && FromHex(stored.substr(saltEnd + 1), parsed.hash) &&
           parsed.hash.size() == kHashBytes;
}

}  // namespace

bool AdminPasswordHash::make(const std::wstring& password, unsigned long iterations, std::wstring& stored)
{
    // The range check comes before drawing the salt and deriving, so a refused work factor costs
    // nothing.
    if (iterations < kMinIterations || iterations > kMaxIterations) {
        VLOG(4, kLogFile, L"Halden::AdminPasswordHash::make", L"Refusing a work factor of %lu iterations", iterations);
        return false;
    }
    Bytes salt(kSaltBytes);
    // A null algorithm handle together with BCRYPT_USE_SYSTEM_PREFERRED_RNG draws from the
    // system's preferred random generator.
    NTSTATUS status = BCryptGenRandom(nullptr, salt.data(), static_cast<ULONG>(salt.size()),
                                      BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    if (!BCRYPT_SUCCESS(status)) {
        VLOG(4, kLogFile, L"Halden::AdminPasswordHash::make", L"BCryptGenRandom failed: 0x%08X",
             static_cast<unsigned>(status));
        return false;
    }
    Bytes hash;
    status = Derive(password, salt, iterations, hash);
    if (!BCRYPT_SUCCESS(status)) {
        VLOG(4, kLogFile, L"Halden::AdminPasswordHash::make", L"Deriving the password hash failed: 0x%08X",
             static_cast<unsigned>(status));
        return false;
    }
    // For 1000 iterations: "pbkdf2-sha256$1000$", then 32 hex digits of salt, "$", and 64 hex
    // digits of hash.
    stored = kPrefix + std::to_wstring(iterations) + L"$" + ToHex(salt) + L"$" + ToHex(hash);
    return true;
}

AdminPasswordHash::Verdict AdminPasswordHash::verify(const std::wstring& password, const std::wstring& stored)
{
    // Without the prefix, the stored text is treated as a clear-text password; a match is
    // RightInTheClear, kept apart from Right so that callers can tell the two cases apart.
    if (!isHash(stored))
        return SameInConstantTime(password.data(), password.size(), stored.data(), stored.size())
                   ? Verdict::RightInTheClear
                   : Verdict::Wrong;
    StoredHash parsed;
    // A malformed stored hash is logged and then treated as a wrong password rather than as an
    // error.
    if (!ParseStoredHash(stored, parsed)) {
        VLOG(4, kLogFile, L"Halden::AdminPasswordHash::verify",
             L"The stored administrator password is not in a form this module reads");
        return Verdict::Wrong;
    }
    Bytes hash;
    const NTSTATUS status = Derive(password, parsed.salt, parsed.iterations, hash);
    if (!BCRYPT_SUCCESS(status)) {
        VLOG(4, kLogFile, L"Halden::AdminPasswordHash::verify", L"Deriving the password hash failed: 0x%08X",
             static_cast<unsigned>(status));
        return Verdict::Wrong;
    }
    // Both hashes are 32 bytes at this point, so the comparison reads exactly 32 bytes from each.
    return SameInConstantTime(hash.data(), hash.size(), parsed.hash.data(), parsed.hash.size()) ? Verdict::Right
                                                                                                 : Verdict::Wrong;
}

bool AdminPasswordHash::isHash(const std::wstring& stored)
{
    // When the stored text is shorter than the prefix, compare uses only the characters it has, so
    // the texts differ and the result is false.
    return stored.compare(0, kPrefixLength, kPrefix) == 0;
}

unsigned long AdminPasswordHash::iterationsFromSetting(const std::wstring& text)
{
    // An empty setting means no value was given and quietly takes the default; any other unusable
    // text is logged at level 2 and also gets the default.
    if (text.empty())
        return kDefaultIterations;
    unsigned long long count = 0;
    if (ParseCount(text, count) && count >= kMinIterations && count <= kMaxIterations)
        return static_cast<unsigned long>(count);
    VLOG(2, kLogFile, L"Halden::AdminPasswordHash::iterationsFromSetting",
         L"Ignoring the password work factor \"%ls\": a count from %lu to %lu is needed; using %lu", text.c_str(),
         kMinIterations, kMaxIterations, kDefaultIterations);
    return kDefaultIterations;
}

}  // namespace Halden
