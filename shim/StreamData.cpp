/*
 * Owns one heap buffer with a read cursor. Resize replaces the buffer, ReadDataFromStream consumes
 * it, and Free wipes the filled prefix before deleting it.
 */
#include "StreamData.h"

#include <cstring>
#include <new>

CStreamData::~CStreamData()
{
    Free();
}

void CStreamData::Free()
{
    if (m_data) {
        SecureZeroMemory(m_data, m_filled);
        delete[] m_data;
    }
    m_data = m_cursor = nullptr;
    m_size = m_filled = 0;
}

bool CStreamData::Resize(ULONG n)
{
    // Allocates before freeing, so a failed allocation leaves the old buffer and cursor intact.
    BYTE* data = nullptr;
    if (n != 0) {
        data = new (std::nothrow) BYTE[n];
        if (!data)
            return false;
    }
    Free();
    m_data = m_cursor = data;
    m_size = n;
    return true;
}

bool CStreamData::ReadDataFromStream(void* destination, ULONG n)
{
    if (!m_data || GetRemaining() < n)
        return false;
    if (n != 0)
        std::memcpy(destination, m_cursor, n);
    m_cursor += n;
    return true;
}

ULONG CStreamData::GetRemaining() const
{
    // Returns the size minus the bytes already consumed: a size of 10 with the cursor 4 bytes in
    // gives 6.
    return m_data ? static_cast<ULONG>(m_size - (m_cursor - m_data)) : 0;
}
