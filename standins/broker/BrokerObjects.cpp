/*
 * Implements the broker's three-step chain. Broker::GetProcessObject accepts a running process id,
 * the process object's GetFactory hands out a factory, and the factory's CreateElevated creates
 * the configuration store in this process. Each step journals its inputs with its step number, 1
 * to 3, and its result, and the FailAt knob can make any one step fail. Every object joins a
 * shared live count. When that count drops to zero the idle event is signaled, which the server's
 * wait loop uses to decide when to exit.
 */
#include "BrokerObjects.h"

#include <new>
#include <string>

#include "common/Journal.h"
#include "common/JsonRecord.h"
#include "common/InprocServer.h"
#include "common/Knobs.h"

namespace BrokerStandIn {
namespace {

// The only class and interface the broker creates: the configuration store.
// {94807D76-62F1-4C85-B794-D0B29E29DAAE}
constexpr CLSID kStoreClsid = {0x94807D76, 0x62F1, 0x4C85, {0xB7, 0x94, 0xD0, 0xB2, 0x9E, 0x29, 0xDA, 0xAE}};
// {62A1132F-25F4-4760-AEFD-8406E335A7BA}
constexpr IID kStoreIid = {0x62A1132F, 0x25F4, 0x4760, {0xAE, 0xFD, 0x84, 0x06, 0xE3, 0x35, 0xA7, 0xBA}};
// {55A5222C-119C-4C11-A0FC-197985395FCA}
constexpr IID kFactoryIid = {0x55A5222C, 0x119C, 0x4C11, {0xA0, 0xFC, 0x19, 0x79, 0x85, 0x39, 0x5F, 0xCA}};
// {8652BE3F-EB78-463B-8E28-2D2BD58A74F2}
constexpr IID kBrokerIid = {0x8652BE3F, 0xEB78, 0x463B, {0x8E, 0x28, 0x2D, 0x2B, 0xD5, 0x8A, 0x74, 0xF2}};
// {67A5DEF7-D35E-4774-902A-C1EE3A482D40}
constexpr IID kProcessIid = {0x67A5DEF7, 0xD35E, 0x4774, {0x90, 0x2A, 0xC1, 0xEE, 0x3A, 0x48, 0x2D, 0x40}};

volatile LONG g_live = 0;

HANDLE TheIdleEvent()
{
    // Auto-reset, so each signal releases one wait; created on first use and shared afterwards.
    static const HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    return event;
}

void AddLive()
{
    InterlockedIncrement(&g_live);
}

void ReleaseLive()
{
    // Signals only on the transition to zero, so the server loop wakes when the last object is
    // gone.
    if (InterlockedDecrement(&g_live) == 0)
        SetEvent(TheIdleEvent());
}

std::wstring GuidText(const GUID* guid)
{
    if (guid == nullptr)
        return L"";
    wchar_t text[40] = {};
    StringFromGUID2(*guid, text, 40);
    return text;
}

// The injected failure for a step, if FailAt names it.
bool InjectedFailure(int step, HRESULT& hr)
{
    const Standins::Knobs knobs(kComponent);
    // FailAt defaults to 0, which matches no step, so nothing is injected until it names 1, 2 or
    // 3.
    if (knobs.NumberOr(L"FailAt", 0) != step)
        return false;
    // FailHr wins over FailStatus; with FailAt set to 2 and neither of the others set, GetFactory
    // answers 1.
    if (const auto failHr = knobs.Number(L"FailHr"))
        hr = static_cast<HRESULT>(*failHr);
    else
        hr = static_cast<HRESULT>(knobs.NumberOr(L"FailStatus", 1));
    return true;
}

HRESULT Journaled(int step, Standins::JsonRecord fields, HRESULT hr)
{
    // Every return path of the three steps goes through here, so each call leaves exactly one Step
    // record.
    Standins::JournalAppend(kComponent, L"Step", fields.Number("step", step).Hresult("hr", hr));
    return hr;
}

// An object with one interface derived from IUnknown, counted among the server's live objects
// from construction to its last Release. The local server's objects are reached only through
// their proxies, so IUnknown and the interface are all they answer.
template <class Derived, class Interface, const IID* Iid>
class Object : public Interface {
public:
    // Starts at one reference, which becomes the caller's; the live count rises here and falls
    // only after deletion.
    Object() { AddLive(); }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override
    {
        if (out == nullptr)
            return E_POINTER;
        const bool answered = IsEqualIID(iid, *Iid) || IsEqualIID(iid, IID_IUnknown);
        *out = answered ? static_cast<Interface*>(this) : nullptr;
        return answered ? (AddRef(), S_OK) : E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&m_references)); }
    ULONG STDMETHODCALLTYPE Release() override
    {
        const LONG left = InterlockedDecrement(&m_references);
        if (left != 0)
            return static_cast<ULONG>(left);
        // Deleting through the most derived type runs its destructor without a virtual one.
        delete static_cast<Derived*>(this);
        ReleaseLive();  // last: the server may end as soon as the count reaches 0
        return 0;
    }

private:
    volatile LONG m_references = 1;
};

class Factory final : public Object<Factory, IElevatedFactory, &kFactoryIid> {
public:
    explicit Factory(DWORD processId) : m_processId(processId) {}

    HRESULT STDMETHODCALLTYPE CreateElevated(GUID* clsid, GUID* iid, IGvsConfig** object) override
    {
        Standins::JsonRecord fields;
        fields.Number("processId", m_processId).Text("clsid", GuidText(clsid)).Text("iid", GuidText(iid));
        if (object == nullptr)
            return Journaled(3, fields, E_POINTER);
        *object = nullptr;
        HRESULT hr = S_OK;
        if (InjectedFailure(3, hr))
            return Journaled(3, fields, hr);
        // Only the store's class and interface are accepted; anything else, or a null identifier,
        // is refused as access denied after the injected-failure check.
        if (clsid == nullptr || iid == nullptr || !IsEqualCLSID(*clsid, kStoreClsid) || !IsEqualIID(*iid, kStoreIid))
            return Journaled(3, fields, E_ACCESSDENIED);
        // The store is created in-process, in this server's multithreaded apartment, straight into
        // the caller's out pointer.
        hr = CoCreateInstance(kStoreClsid, nullptr, CLSCTX_INPROC_SERVER, kStoreIid, reinterpret_cast<void**>(object));
        return Journaled(3, fields, hr);
    }

private:
    DWORD m_processId;
};

class ProcessObject final : public Object<ProcessObject, IBrokerProcess, &kProcessIid> {
public:
    explicit ProcessObject(DWORD processId) : m_processId(processId) {}

    HRESULT STDMETHODCALLTYPE GetFactory(GUID* iid, IElevatedFactory** factory) override
    {
        Standins::JsonRecord fields;
        fields.Number("processId", m_processId).Text("iid", GuidText(iid));
        if (factory == nullptr)
            return Journaled(2, fields, E_POINTER);
        *factory = nullptr;
        HRESULT hr = S_OK;
        if (InjectedFailure(2, hr))
            return Journaled(2, fields, hr);
        if (iid == nullptr || !IsEqualIID(*iid, kFactoryIid))
            return Journaled(2, fields, E_NOINTERFACE);
        *factory = new (std::nothrow) Factory(m_processId);
        return Journaled(2, fields, *factory ? S_OK : E_OUTOFMEMORY);
    }

private:
    DWORD m_processId;
};

bool IsRunning(DWORD processId)
{
    if (processId == 0)
        return false;
    const HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, processId);
    if (process == nullptr)
        return false;
    // A zero-timeout wait times out only while the process has not ended; a process id that cannot
    // be opened is taken as not running.
    const bool running = WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
    CloseHandle(process);
    return running;
}

class Broker final : public Object<Broker, IElevationBroker, &kBrokerIid> {
public:
    static constexpr const wchar_t* kComponent = BrokerStandIn::kComponent;

    HRESULT STDMETHODCALLTYPE GetProcessObject(ULONG processId, IBrokerProcess** processObject) override
    {
        Standins::JsonRecord fields;
        fields.Number("processId", processId);
        if (processObject == nullptr)
            return Journaled(1, fields, E_POINTER);
        *processObject = nullptr;
        HRESULT hr = S_OK;
        if (InjectedFailure(1, hr))
            return Journaled(1, fields, hr);
        if (!IsRunning(processId))
            return Journaled(1, fields, E_INVALIDARG);
        *processObject = new (std::nothrow) ProcessObject(processId);
        return Journaled(1, fields, *processObject ? S_OK : E_OUTOFMEMORY);
    }
};

}  // namespace

LONG LiveCount()
{
    // Compare-exchange of 0 with 0 reads the count atomically without changing it.
    return InterlockedCompareExchange(&g_live, 0, 0);
}

HANDLE IdleEvent()
{
    return TheIdleEvent();
}

IClassFactory* ClassObject()
{
    return &Standins::ObjectFactory<Broker>::Instance();
}

}  // namespace BrokerStandIn
