#pragma once

#include <windows.h>

#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "common/Registry.h"
#include "common/Unique.h"

namespace Standins {

// This process's copy of one component's knobs. The copy is read again only after the
// registry has reported a change anywhere under HKLM\SOFTWARE\PexloStandins
// (RegNotifyChangeKeyValue on that key and its subtree), so a read costs one look at an event
// instead of opening and querying keys. Writers need nothing special: the registry signals the
// event before a writer's call returns, in whichever process it runs, so the next read sees
// the change.
class KnobCache {
public:
    // The copy of `component`'s knobs, made on first use and kept for the module's life.
    static KnobCache& For(std::wstring_view component);
    // Knob writers of this process call this after every change. A process whose HKLM a test
    // has moved with RegOverridePredefKey writes its knobs where the watched key never hears
    // of them; the count of this process's own writes makes every copy in the process, in
    // every module, read again anyway.
    static void NoteLocalWrite();

    using Values = std::map<std::wstring, Registry::RawValue, std::less<>>;

    explicit KnobCache(std::wstring component);
    KnobCache(const KnobCache&) = delete;
    KnobCache& operator=(const KnobCache&) = delete;

    // Every knob of the component as the registry holds them now, after one look at the
    // change notification. The map never changes once handed out: a caller that needs several
    // knobs at one moment reads them all from it.
    std::shared_ptr<const Values> Current();
    // One value of such a map; nullopt when there is none.
    static std::optional<Registry::RawValue> Find(const Values& values, std::wstring_view name);

private:
    bool Changed() const;
    void Refresh();

    const std::wstring m_component;
    UniqueRegKey m_watched;     // the stand-ins' root key, open for notification
    UniqueKernelHandle m_changed;  // manual-reset; set by the registry on a change
    std::mutex m_refresh;
    SRWLOCK m_lock = SRWLOCK_INIT;  // guards m_values
    std::shared_ptr<const Values> m_values;
    volatile LONG m_seenLocalWrites = -1;  // this process's knob writes when last read
};

}  // namespace Standins
