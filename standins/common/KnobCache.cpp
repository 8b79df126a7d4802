#include "common/KnobCache.h"

#include <list>

namespace Standins {
namespace {

constexpr wchar_t kKnobs[] = L"Knobs";
constexpr DWORD kWatch = REG_NOTIFY_CHANGE_NAME | REG_NOTIFY_CHANGE_LAST_SET;

std::shared_ptr<const KnobCache::Values> ReadAll(const std::wstring& path)
{
    auto values = std::make_shared<KnobCache::Values>();
    UniqueRegKey key;
    if (Registry::Open(path, KEY_READ, key) != ERROR_SUCCESS)
        return values;
    for (const std::wstring& name : Registry::ValueNames(key.get())) {
        Registry::RawValue value;
        if (Registry::Query(key.get(), name.c_str(), value) == ERROR_SUCCESS)
            values->emplace(name, std::move(value));
    }
    return values;
}

// A counter of knob writes made in this process, shared by every module that carries a copy
// of this code (the tests and each in-process stand-in): one small named mapping per process.
// Null when it cannot be made, and then every read goes to the registry.
volatile LONG* LocalWrites()
{
    static volatile LONG* const counter = [] {
        const std::wstring name = L"Local\\PexloStandins.KnobWrites." + std::to_wstring(GetCurrentProcessId());
        const HANDLE mapping =
            CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(LONG), name.c_str());
        if (!mapping)
            return static_cast<volatile LONG*>(nullptr);
        // Mapping and view stay for the process's life: other modules may still read them.
        return static_cast<volatile LONG*>(MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, sizeof(LONG)));
    }();
    return counter;
}

LONG LocalWriteCount()
{
    volatile LONG* counter = LocalWrites();
    return counter ? InterlockedCompareExchange(counter, 0, 0) : 0;
}

}  // namespace

void KnobCache::NoteLocalWrite()
{
    if (volatile LONG* counter = LocalWrites())
        InterlockedIncrement(counter);
}

KnobCache& KnobCache::For(std::wstring_view component)
{
    // A list, so that a cache never moves once handed out.
    static std::mutex lock;
    static std::list<KnobCache> caches;
    std::lock_guard<std::mutex> guard(lock);
    for (KnobCache& cache : caches)
        if (cache.m_component == component)
            return cache;
    return caches.emplace_back(std::wstring(component));
}

KnobCache::KnobCache(std::wstring component)
    : m_component(std::move(component)), m_changed(CreateEventW(nullptr, TRUE, TRUE, nullptr))
{
    RegCreateKeyExW(HKEY_LOCAL_MACHINE, Registry::kRoot, 0, nullptr, REG_OPTION_NON_VOLATILE,
                    KEY_NOTIFY | KEY_WOW64_64KEY, nullptr, m_watched.put(), nullptr);
}

std::optional<Registry::RawValue> KnobCache::Find(const Values& values, std::wstring_view name)
{
    const auto found = values.find(name);
    if (found == values.end())
        return std::nullopt;
    return found->second;
}

bool KnobCache::Changed() const
{
    // Without a watch (no event, or the key could not be opened) every read goes to the registry.
    return !m_changed || !m_watched || !LocalWrites() || m_seenLocalWrites != LocalWriteCount() ||
           WaitForSingleObject(m_changed.get(), 0) != WAIT_TIMEOUT;
}

std::shared_ptr<const KnobCache::Values> KnobCache::Current()
{
    if (Changed()) {
        std::lock_guard<std::mutex> guard(m_refresh);
        if (Changed())  // another thread may have refreshed meanwhile
            Refresh();
    }
    AcquireSRWLockShared(&m_lock);
    std::shared_ptr<const Values> values = m_values;
    ReleaseSRWLockShared(&m_lock);
    return values;
}

void KnobCache::Refresh()
{
    // Watch again before reading: a change made during the read signals the event anew.
    if (m_changed && m_watched) {
        ResetEvent(m_changed.get());
        if (RegNotifyChangeKeyValue(m_watched.get(), TRUE, kWatch, m_changed.get(), TRUE) != ERROR_SUCCESS)
            SetEvent(m_changed.get());  // no watch: read every time
    }
    m_seenLocalWrites = LocalWriteCount();
    std::shared_ptr<const Values> values = ReadAll(Registry::ComponentPath(m_component, kKnobs));
    AcquireSRWLockExclusive(&m_lock);
    m_values.swap(values);
    ReleaseSRWLockExclusive(&m_lock);
}

}  // namespace Standins
