#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

namespace Vantor {

// A byte scrambler driven by an RC4 keystream, with a feedback byte that carries every earlier
// plaintext byte and a pass count. One object serves one record: its keystream and feedback
// advance with every byte, so a record is unscrambled from its first byte by a fresh scrambler
// built from the same key and pass count. Obfuscation only, never encryption.
class ValueScrambler {
public:
    // A null key or a length below 1 selects the default key; passes below 1 count as 1.
    ValueScrambler(const void* key, int keyLength, int passes = 1);
    ~ValueScrambler();
    ValueScrambler(const ValueScrambler&) = delete;
    ValueScrambler& operator=(const ValueScrambler&) = delete;

    // False, with nothing done, for a null source or destination, a length of 0, or missing
    // working memory. Source and destination may be the same buffer.
    bool Encrypt(const void* source, void* destination, size_t length);
    bool Decrypt(const void* source, void* destination, size_t length);

private:
    struct KeystreamState {
        uint8_t permutation[256];
        uint8_t i;
        uint8_t j;
        bool initialised;
    };
    static constexpr int kInlinePasses = 5;

    void Schedule(const uint8_t* key, size_t keyLength);
    uint8_t NextKeystreamByte();

    std::unique_ptr<KeystreamState> m_state;
    int m_passes = 1;
    uint8_t m_inlineA[kInlinePasses] = {};
    uint8_t m_inlineB[kInlinePasses] = {};
    std::unique_ptr<uint8_t[]> m_heapA;
    std::unique_ptr<uint8_t[]> m_heapB;
    uint8_t* m_passA = nullptr;
    uint8_t* m_passB = nullptr;
    uint8_t m_initialFeedback = 0;
    uint8_t m_feedback = 0;
};

}  // namespace Vantor
