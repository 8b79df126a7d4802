#pragma once

// Loads the bus stand-in by full path and keeps what its tests need: the table, the test
// exports, and recorders that callbacks write into.
#include <windows.h>

#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "FerrolinkAbi.h"

namespace FerrolinkTest {

// GetProcAddress typed: the cast goes through void* so that GCC accepts it.
template <typename F>
F ProcAs(HMODULE module, const char* name)
{
    return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

std::wstring ExeFolder();
std::wstring LibraryPath();  // Ferrolink.dll beside the test executable

Ferrolink::Header NewHeader();

struct Seen {
    Ferrolink::Header header{};
    std::wstring name, source, payload;
    uint64_t requestId = 0;
    uint32_t status = 0;
    DWORD thread = 0;
};

// A callback context: records every call; an optional action runs inside the callback.
class Recorder {
public:
    static uint32_t OnMessage(void* context, const Ferrolink::Header* header, const wchar_t* name,
                              const wchar_t* source, const wchar_t* payload);
    static uint32_t OnReply(void* context, uint64_t requestId, const Ferrolink::Header* header, const wchar_t* name,
                            const wchar_t* source, const wchar_t* payload, uint32_t status);
    // A second reply function, so that cancellation by callback can be told apart.
    static uint32_t OnReplyB(void* context, uint64_t requestId, const Ferrolink::Header* header,
                             const wchar_t* name, const wchar_t* source, const wchar_t* payload, uint32_t status);

    std::vector<Seen> All() const;
    size_t Count() const;
    bool WaitForCount(size_t count, DWORD milliseconds = 10000) const;

    std::function<void(const Seen&)> action;

private:
    uint32_t Record(Seen seen);
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::vector<Seen> m_seen;
};

// The library, loaded for one test and freed after it.
class Library {
public:
    Library();
    ~Library();
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    HMODULE module() const { return m_module; }
    const Ferrolink::FunctionTable& table() const { return *m_table; }
    template <typename F>
    F Export(const char* name) const
    {
        return ProcAs<F>(m_module, name);
    }
    void Reset() const;
    bool WaitIdle(uint32_t milliseconds = 10000) const;
    uint64_t Counter(const char* name) const;
    void* NewHandle() const;

private:
    HMODULE m_module = nullptr;
    const Ferrolink::FunctionTable* m_table = nullptr;
};

// Knobs of the stand-in, written and removed by tests.
void SetKnob(const wchar_t* name, DWORD value);
void SetKnobText(const wchar_t* name, const wchar_t* value);
void ClearKnobs();

}  // namespace FerrolinkTest
