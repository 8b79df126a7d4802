#pragma once

#include <windows.h>

// A growable byte buffer owned by value. Storage is taken only as needed and never grows in
// place: Set replaces storage too small for the new bytes (the old contents are not kept).
class CByteBuffer {
public:
    // No storage yet; unless `deferAllocation` is set, `growSize` bytes (when not 0) are taken
    // at once.
    explicit CByteBuffer(DWORD growSize = 0, bool deferAllocation = true) noexcept;
    CByteBuffer(const CByteBuffer& other) noexcept;
    CByteBuffer& operator=(const CByteBuffer& other) noexcept;
    ~CByteBuffer();

    // Copies `count` bytes in. Null bytes or a count of 0 only empty the buffer. False when
    // storage cannot be taken; the buffer is then empty, without storage.
    bool Set(const void* bytes, DWORD count) noexcept;
    // Empties the buffer; with `release` set the storage is freed as well.
    void Clear(bool release) noexcept;
    void Free() noexcept { Clear(true); }
    // Frees this buffer's storage, then copies the other's bytes. False as Set.
    bool CopyFrom(const CByteBuffer& other) noexcept;
    bool IsValid() const noexcept { return m_capacity != 0 && m_data != nullptr; }

    const BYTE* Data() const noexcept { return m_data; }
    DWORD Size() const noexcept { return m_size; }
    DWORD Capacity() const noexcept { return m_capacity; }

private:
    BYTE* m_data = nullptr;
    DWORD m_growSize = 0;
    DWORD m_capacity = 0;
    DWORD m_size = 0;
};
