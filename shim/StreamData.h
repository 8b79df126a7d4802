#pragma once

#include <windows.h>

// The whole content of one stream of the activity database, with a read cursor. What was filled
// in is wiped before it is freed: it says what a child did online. Only that is wiped, so a
// buffer sized from a stream that claims far more than it holds never touches the rest.
class CStreamData {
public:
    CStreamData() = default;
    ~CStreamData();
    CStreamData(const CStreamData&) = delete;
    CStreamData& operator=(const CStreamData&) = delete;

    // Replaces the content by n bytes (none for 0), cursor at the start. False when memory
    // runs out; the old content is then kept.
    bool Resize(ULONG n);
    // False when there is no content or fewer than n bytes after the cursor; else copies n
    // bytes and moves the cursor past them.
    bool ReadDataFromStream(void* destination, ULONG n);
    ULONG GetRemaining() const;

    ULONG Size() const { return m_size; }
    BYTE* Data() { return m_data; }
    // How many bytes from the start a writer through Data() has filled (at most the size).
    void SetFilled(ULONG count) { m_filled = count < m_size ? count : m_size; }

private:
    void Free();

    ULONG m_size = 0;
    ULONG m_filled = 0;
    BYTE* m_data = nullptr;
    BYTE* m_cursor = nullptr;
};
