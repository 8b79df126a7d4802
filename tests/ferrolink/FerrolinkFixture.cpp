/*
 * Loads Ferrolink.dll from beside the test executable, gets its function table through the
 * CreateObject export, resets it, and gives tests typed access to its other exports. Recorder's
 * static callbacks treat their context as a Recorder, copy each call into a Seen and append it
 * under a mutex, which wakes any thread in WaitForCount. The knob helpers write and delete values
 * under one HKEY_LOCAL_MACHINE key.
 */
#include "FerrolinkFixture.h"

#include <gtest/gtest.h>

#include <chrono>

#include "common/ExecutableFolder.h"

namespace FerrolinkTest {
namespace {

constexpr wchar_t kKnobs[] = L"SOFTWARE\\PexloStandins\\Ferrolink\\Knobs";

}  // namespace

std::wstring ExeFolder()
{
    return Standins::ExecutableFolder();
}

std::wstring LibraryPath()
{
    return ExeFolder() + L"\\Ferrolink.dll";
}

Ferrolink::Header NewHeader()
{
    return Ferrolink::NewHeader();
}

uint32_t Recorder::OnMessage(void* context, const Ferrolink::Header* header, const wchar_t* name,
                             const wchar_t* source, const wchar_t* payload)
{
    Seen seen;
    seen.header = *header;
    seen.name = name;
    seen.source = source;
    seen.payload = payload;
    // The context has to be the Recorder that was registered with the callback.
    return static_cast<Recorder*>(context)->Record(std::move(seen));
}

uint32_t Recorder::OnReply(void* context, uint64_t requestId, const Ferrolink::Header* header, const wchar_t* name,
                           const wchar_t* source, const wchar_t* payload, uint32_t status)
{
    Seen seen;
    seen.header = *header;
    seen.name = name;
    seen.source = source;
    seen.payload = payload;
    seen.requestId = requestId;
    seen.status = status;
    return static_cast<Recorder*>(context)->Record(std::move(seen));
}

uint32_t Recorder::OnReplyB(void* context, uint64_t requestId, const Ferrolink::Header* header,
                            const wchar_t* name, const wchar_t* source, const wchar_t* payload, uint32_t status)
{
    // Records exactly as OnReply does; only its separate address matters.
    return OnReply(context, requestId, header, name, source, payload, status);
}

uint32_t Recorder::Record(Seen seen)
{
    // The thread id lets tests see which thread ran the callback.
    seen.thread = GetCurrentThreadId();
    // The action runs before the lock is taken, so it can call Count or All without deadlocking;
    // the call it belongs to is recorded only afterwards.
    if (action)
        action(seen);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_seen.push_back(std::move(seen));
    }
    m_changed.notify_all();
    return 0;
}

std::vector<Seen> Recorder::All() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_seen;
}

size_t Recorder::Count() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_seen.size();
}

bool Recorder::WaitForCount(size_t count, DWORD milliseconds) const
{
    std::unique_lock<std::mutex> lock(m_mutex);
    // Returns at once if enough calls are already recorded, and false if the timeout passes first.
    return m_changed.wait_for(lock, std::chrono::milliseconds(milliseconds), [&] { return m_seen.size() >= count; });
}

Library::Library()
{
    m_module = LoadLibraryW(LibraryPath().c_str());
    if (m_module == nullptr)
        throw std::runtime_error("Ferrolink.dll did not load");
    const auto create = Export<Ferrolink::CreateObjectFn>("CreateObject");
    // A missing CreateObject export leaves the table null, so both failures throw and no test runs
    // against a half-loaded library.
    m_table = create ? create(Ferrolink::kInterfaceVersion) : nullptr;
    if (m_table == nullptr)
        throw std::runtime_error("no bus table");
    // Each test starts from the state that the library's reset export leaves.
    Reset();
}

Library::~Library()
{
    FreeLibrary(m_module);
}

void Library::Reset() const
{
    Export<Ferrolink::TestResetFn>("FlTestReset")();
}

bool Library::WaitIdle(uint32_t milliseconds) const
{
    return Export<Ferrolink::TestWaitIdleFn>("FlTestWaitIdle")(milliseconds) == 1;
}

uint64_t Library::Counter(const char* name) const
{
    return Export<Ferrolink::TestCounterFn>("FlTestCounter")(name);
}

void* Library::NewHandle() const
{
    void* handle = nullptr;
    // A nonzero status and a null handle both count as failure.
    if (m_table->getHandle(&handle) != 0 || handle == nullptr)
        throw std::runtime_error("no bus handle");
    return handle;
}

void SetKnob(const wchar_t* name, DWORD value)
{
    RegSetKeyValueW(HKEY_LOCAL_MACHINE, kKnobs, name, REG_DWORD, &value, sizeof(value));
}

void SetKnobText(const wchar_t* name, const wchar_t* value)
{
    // The size counts the terminating zero, as REG_SZ data needs.
    RegSetKeyValueW(HKEY_LOCAL_MACHINE, kKnobs, name, REG_SZ, value,
                    static_cast<DWORD>((wcslen(value) + 1) * sizeof(wchar_t)));
}

void ClearKnobs()
{
    // Deletes the key with all its values, so later tests see no knobs set.
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, kKnobs);
}

}  // namespace FerrolinkTest
