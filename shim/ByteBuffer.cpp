/*
 * Owns one malloc'd block: Set copies bytes in, keeping the block when it is big enough and
 * otherwise freeing it and taking the larger of growSize and count. Clear and CopyFrom both go
 * through Free.
 */
#include "ByteBuffer.h"

#include <cstdlib>
#include <cstring>

CByteBuffer::CByteBuffer(DWORD growSize, bool deferAllocation) noexcept : m_growSize(growSize)
{
    if (!deferAllocation && growSize != 0) {
        m_data = static_cast<BYTE*>(std::malloc(growSize));
        if (m_data != nullptr)
            m_capacity = growSize;
    }
}

CByteBuffer::CByteBuffer(const CByteBuffer& other) noexcept : m_growSize(other.m_growSize)
{
    CopyFrom(other);
}

CByteBuffer& CByteBuffer::operator=(const CByteBuffer& other) noexcept
{
    if (this != &other)
        CopyFrom(other);
    return *this;
}

CByteBuffer::~CByteBuffer()
{
    Free();
}

bool CByteBuffer::Set(const void* bytes, DWORD count) noexcept
{
    if (bytes == nullptr || count == 0) {
        m_size = 0;
        return true;
    }
    // Example: with growSize 64, a Set of 10 bytes takes 64; a later Set of 100 frees that block
    // and takes 100, so the earlier 10 bytes are gone.
    if (!IsValid() || m_capacity < count) {
        Free();
        const DWORD wanted = m_growSize > count ? m_growSize : count;
        m_data = static_cast<BYTE*>(std::malloc(wanted));
        if (m_data == nullptr)
            return false;
        m_capacity = wanted;
    }
    std::memcpy(m_data, bytes, count);
    m_size = count;
    return true;
}

void CByteBuffer::Clear(bool release) noexcept
{
    if (release && m_data != nullptr) {
        std::free(m_data);
        m_data = nullptr;
        m_capacity = 0;
    }
    m_size = 0;
}

bool CByteBuffer::CopyFrom(const CByteBuffer& other) noexcept
{
    // Freeing first means a failed Set leaves this buffer empty, without its old bytes.
    Free();
    return Set(other.m_data, other.m_size);
}
