#pragma once

#include <windows.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "FerrolinkAbi.h"
#include "PropertyStore.h"

namespace SettingsManagerStandIn {

// The manager's bus side: a handle of its own on the bus library's table, one exact
// subscription per request name, and one answer per request published as a reply.
class Responder {
public:
    static Responder& Instance();

    HRESULT Start(const wchar_t* busLibraryPath);
    void Stop();

    // A property set or removed by a request, for the notifications.
    struct Change {
        bool removed = false;
        std::wstring name;
        std::wstring value;
    };

private:
    static uint32_t OnMessage(void* context, const Ferrolink::Header* header, const wchar_t* name,
                              const wchar_t* source, const wchar_t* payload);
    void Answer(const Ferrolink::Header& header, const std::wstring& name, const std::wstring& source,
                const std::wstring& payload);
    void Publish(const Ferrolink::Header& header, const std::wstring& name, const std::wstring& body);
    // `secretNames`: the names, separated by ';', whose values are never broadcast.
    void Notify(const std::vector<Change>& changes, const std::wstring& secretNames);
    void StopLocked();

    std::mutex m_lock;  // start and stop
    HMODULE m_library = nullptr;
    const Ferrolink::FunctionTable* m_table = nullptr;
    void* m_handle = nullptr;
    std::vector<uint32_t> m_subscriptions;
    PropertyStore m_store;
};

}  // namespace SettingsManagerStandIn
