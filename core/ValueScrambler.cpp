/*
 * Scrambles and unscrambles bytes with an RC4 keystream mixed with a running feedback byte. The
 * constructor schedules the permutation from the key and spends one keystream byte as the starting
 * feedback. Each data byte then consumes two keystream bytes per pass, so Encrypt and Decrypt stay
 * in step only when both objects start fresh and see the same bytes in the same order. Decrypt
 * draws all of a byte's keystream pairs into the pass arrays first, because it has to undo the
 * passes in reverse order.
 */
#include "ValueScrambler.h"

#include <new>
#include <utility>

#include "ScramblerKeys.h"

namespace Vantor {

ValueScrambler::ValueScrambler(const void* key, int keyLength, int passes)
    : m_state(new (std::nothrow) KeystreamState()), m_passes(passes > 1 ? passes : 1)
{
    // Up to kInlinePasses passes fit the member arrays. More passes use heap arrays, which stay
    // null if allocation fails, and Decrypt then returns false.
    if (m_passes <= kInlinePasses) {
        m_passA = m_inlineA;
        m_passB = m_inlineB;
    } else {
        m_heapA.reset(new (std::nothrow) uint8_t[m_passes]);
        m_heapB.reset(new (std::nothrow) uint8_t[m_passes]);
        m_passA = m_heapA.get();
        m_passB = m_heapB.get();
    }
    if (key == nullptr || keyLength < 1) {
        const ScramblerKey fallback = DefaultScramblerKey();
        Schedule(reinterpret_cast<const uint8_t*>(fallback.bytes), fallback.length);
    } else {
        Schedule(static_cast<const uint8_t*>(key), static_cast<size_t>(keyLength));
    }
    // Both sides derive this same byte from the same key, so their feedback starts out equal.
    m_initialFeedback = NextKeystreamByte();
    m_feedback = m_initialFeedback;
}

ValueScrambler::~ValueScrambler() = default;

void ValueScrambler::Schedule(const uint8_t* key, size_t keyLength)
{
    if (!m_state)
        return;
    uint8_t* permutation = m_state->permutation;
    for (int index = 0; index < 256; ++index)
        permutation[index] = static_cast<uint8_t>(index);
    uint8_t j = 0;
    for (size_t index = 0; index < 256; ++index) {
        // Standard RC4 key scheduling. The key index wraps around, so a 3-byte key is read as
        // key[0], key[1], key[2], key[0] and so on over the 256 steps.
        j = static_cast<uint8_t>(j + permutation[index] + key[index % keyLength]);
        std::swap(permutation[index], permutation[j]);
    }
    m_state->i = 0;
    m_state->j = 0;
    m_state->initialised = true;
}

uint8_t ValueScrambler::NextKeystreamByte()
{
    // Returns 0 when the state could not be allocated; Encrypt and Decrypt refuse that case before
    // they get here.
    if (!m_state || !m_state->initialised)
        return 0;
    KeystreamState& state = *m_state;
    state.i = static_cast<uint8_t>(state.i + 1);
    state.j = static_cast<uint8_t>(state.j + state.permutation[state.i]);
    std::swap(state.permutation[state.i], state.permutation[state.j]);
    return state.permutation[static_cast<uint8_t>(state.permutation[state.i] + state.permutation[state.j])];
}

bool ValueScrambler::Encrypt(const void* source, void* destination, size_t length)
{
    if (source == nullptr || destination == nullptr || length == 0 || !m_state)
        return false;
    const auto* in = static_cast<const uint8_t*>(source);
    auto* out = static_cast<uint8_t*>(destination);
    for (size_t index = 0; index < length; ++index) {
        // The plaintext byte is folded into the feedback before use, so each output byte depends
        // on every earlier plaintext byte.
        m_feedback ^= in[index];
        const uint8_t a = NextKeystreamByte();
        const uint8_t b = NextKeystreamByte();
        // Pass 0 computes c = b + (a ^ feedback); each further pass draws d and e and computes c =
        // (c ^ d) + e, all modulo 256. For example, feedback 0x10 and input 0x05 give feedback
        // 0x15, and with a 0x20 and b 0x30 the output is 0x30 + 0x35 = 0x65.
        uint8_t c = static_cast<uint8_t>(b + (a ^ m_feedback));
        for (int pass = 1; pass < m_passes; ++pass) {
            const uint8_t d = NextKeystreamByte();
            const uint8_t e = NextKeystreamByte();
            c = static_cast<uint8_t>((c ^ d) + e);
        }
        out[index] = c;
    }
    return true;
}

bool ValueScrambler::Decrypt(const void* source, void* destination, size_t length)
{
    if (source == nullptr || destination == nullptr || length == 0 || !m_state || m_passA == nullptr ||
        m_passB == nullptr)
        return false;
    const auto* in = static_cast<const uint8_t*>(source);
    auto* out = static_cast<uint8_t*>(destination);
    for (size_t index = 0; index < length; ++index) {
        for (int pass = 0; pass < m_passes; ++pass) {
            m_passA[pass] = NextKeystreamByte();
            m_passB[pass] = NextKeystreamByte();
        }
        uint8_t c = in[index];
        // Undoes the extra passes from last to first, each by subtracting e and then xoring d.
        for (int pass = m_passes - 1; pass >= 1; --pass)
            c = static_cast<uint8_t>(static_cast<uint8_t>(c - m_passB[pass]) ^ m_passA[pass]);
        // Continuing the Encrypt example: c 0x65 minus b 0x30 gives 0x35, xor a 0x20 gives 0x15,
        // and xor the old feedback 0x10 gives back 0x05.
        const uint8_t p = static_cast<uint8_t>(m_passA[0] ^ m_feedback ^ static_cast<uint8_t>(c - m_passB[0]));
        out[index] = p;
        // Updates the feedback exactly as Encrypt did, using the recovered plaintext byte.
        m_feedback ^= p;
    }
    return true;
}

}  // namespace Vantor
