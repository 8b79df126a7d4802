/*
 * Implements the store object behind IGvsConfig and its IDispatch over the module's type info.
 * Each interface method first creates a CallScope named after its operation and hands it the out
 * pointers that will receive status or answer. It then validates its arguments and uses Reject to
 * fail before touching the store. The real work runs inside CallScope::Run, which holds the
 * component lock and calls ConfigStore, so the registry is the only shared state. The Reserved
 * slots only journal and return E_NOTIMPL.
 */
#include "GvsConfigObject.h"

#include <new>
#include <string>
#include <vector>

#include "CallScope.h"
#include "ConfigStore.h"
#include "RowSet.h"
#include "SettingIds.h"
#include "StandInModule.h"
#include "StoreLayout.h"
#include "StoreSeeds.h"
#include "common/Counters.h"
#include "common/Journal.h"
#include "common/Knobs.h"
#include "common/ScopedVariant.h"

namespace GvsStandIn {

using Standins::Knobs;
using Standins::ScopedVariant;

namespace {

// Boolean answers use the VARIANT_BOOL convention, where -1 is true and 0 is false.
constexpr short kYes = -1;
constexpr short kNo = 0;

// Validates the out pointers and the VARIANT id of a "get by VARIANT id" call, then reads the
// setting from Store\<key>.
HRESULT ReadByVariantId(CallScope& call, SettingSpace space, const std::wstring& key, const VARIANT& id,
                        VARIANT* status, VARIANT* value)
{
    // Registered before any check, so even a rejection reaches the caller's status.
    call.StatusTo(status);
    if (value != nullptr)
        VariantInit(value);
    if (status == nullptr || value == nullptr)
        return call.Reject(E_POINTER);
    long setting = 0;
    if (FAILED(SettingIds::FromVariant(space, id, setting))) {
        // Journals the id's VARIANT type so a rejected id can be traced.
        call.Record().Number("vtId", V_VT(&id));
        return call.Reject(E_INVALIDARG);
    }
    call.NoteId(setting);
    // The numeric id goes to Run so that a fault set for just this id can intercept the call.
    return call.Run(setting, [&] {
        if (space == SettingSpace::Admin && setting == kPasswordId)
            return E_ACCESSDENIED;  // the password is checked, never read back
        const HRESULT hr = ConfigStore::ReadSetting(key, setting, value);
        // Journaled whether or not the read succeeded; on failure the value is VT_EMPTY.
        call.NoteValueOut(*value);
        return hr;
    });
}

HRESULT WriteByVariantId(CallScope& call, SettingSpace space, const std::wstring& key, const VARIANT& id,
                         const VARIANT& value, long* status)
{
    call.StatusTo(status);
    if (status == nullptr)
        return call.Reject(E_POINTER);
    long setting = 0;
    if (FAILED(SettingIds::FromVariant(space, id, setting))) {
        call.Record().Number("vtId", V_VT(&id));
        return call.Reject(E_INVALIDARG);
    }
    call.NoteId(setting);
    // Noted before Run, so the journal holds the value even when a fault stops the write.
    call.NoteValueIn(value);
    return call.Run(setting, [&] { return ConfigStore::WriteSetting(key, setting, value); });
}

HRESULT SetPassword(const VARIANT& value)
{
    // With the RequireInitializeStore knob set, a password can be set only after InitializeStore;
    // otherwise the call gets E_ACCESSDENIED.
    if (Knobs(kComponent).NumberOr(Knob::kRequireInitializeStore, 0) != 0) {
        bool initialized = false;
        const HRESULT hr = ConfigStore::IsInitialized(initialized);
        if (FAILED(hr) || !initialized)
            return FAILED(hr) ? hr : E_ACCESSDENIED;
    }
    ScopedVariant direct;
    // A by-reference VARIANT with a null pointer is refused before VariantCopyInd dereferences it.
    if ((V_VT(&value) & VT_BYREF) != 0 && V_BYREF(&value) == nullptr)
        return E_INVALIDARG;
    // Follows one level of reference, so both VT_BSTR and VT_BSTR|VT_BYREF passwords are accepted.
    HRESULT hr = VariantCopyInd(direct.get(), const_cast<VARIANT*>(&value));
    if (FAILED(hr))
        return hr;
    if (V_VT(direct.get()) != VT_BSTR)
        return DISP_E_BADVARTYPE;
    const BSTR password = V_BSTR(direct.get());
    // A null BSTR becomes the empty password.
    return ConfigStore::StorePassword(std::wstring_view(password == nullptr ? L"" : password, SysStringLen(password)));
}

// Validates the user (and its out pointer); `key` receives Users\<enc(user)>.
HRESULT UserCall(CallScope& call, BSTR user, const void* out, std::wstring& key)
{
    // The user is noted before the pointer check, so rejections still record who was asked about.
    // Errors are returned rather than rejected, so callers can add their own checks before one
    // Reject.
    call.NoteUser(user);
    if (out == nullptr)
        return E_POINTER;
    return ConfigStore::UserKey(user, key);
}

// `read` fills the row list. The knob chooses the VARIANT shape it is returned in and defaults to
// "rows".
HRESULT RowsCall(CallScope& call, VARIANT* rows, const wchar_t* shapeKnob, HRESULT (*read)(std::vector<Row>&))
{
    // A null `rows` is rejected without being initialized.
    if (rows == nullptr)
        return call.Reject(E_POINTER);
    VariantInit(rows);
    return call.Run(std::nullopt, [&] {
        std::vector<Row> list;
        HRESULT hr = read(list);
        if (SUCCEEDED(hr))
            hr = RowSet::ToVariant(list, RowSet::ParseShape(Knobs(kComponent).TextOr(shapeKnob, L"rows")), rows);
        call.NoteValueOut(*rows);
        return hr;
    });
}

// Still journals the call, with E_NOTIMPL as its result.
HRESULT NotImplemented(const wchar_t* op)
{
    CallScope call(op);
    return call.Reject(E_NOTIMPL);
}

}  // namespace

HRESULT GvsConfigObject::Create(REFIID iid, void** object)
{
    if (object == nullptr)
        return E_POINTER;
    *object = nullptr;
    // The new object starts with one reference.
    GvsConfigObject* created = new (std::nothrow) GvsConfigObject();
    if (created == nullptr)
        return E_OUTOFMEMORY;
    HRESULT hr = created->Initialize();
    if (SUCCEEDED(hr))
        hr = created->QueryInterface(iid, object);
    // Drops the creation reference. On failure this deletes the object; on success the reference
    // from QueryInterface is the only one left.
    created->Release();
    // Instances are counted and journaled only when the caller actually received an object.
    if (SUCCEEDED(hr)) {
        const DWORD instances = Standins::Counters(kComponent).Increment(L"Instances");
        Standins::JournalAppend(kComponent, L"Create", Standins::JsonRecord().Number("instances", instances));
    }
    return hr;
}

HRESULT GvsConfigObject::Initialize()
{
    // This object is the marshaler's outer unknown, so the marshaler's IMarshal reports this
    // object's identity.
    return CoCreateFreeThreadedMarshaler(static_cast<IUnknown*>(this), &m_freeThreadedMarshaler);
}

GvsConfigObject::~GvsConfigObject()
{
    if (m_freeThreadedMarshaler != nullptr)
        m_freeThreadedMarshaler->Release();
}

STDMETHODIMP GvsConfigObject::QueryInterface(REFIID iid, void** object)
{
    if (object == nullptr)
        return E_POINTER;
    *object = nullptr;
    if (iid == IID_IUnknown || iid == IID_IDispatch || iid == IID_IGvsConfig) {
        *object = static_cast<IGvsConfig*>(this);
        AddRef();
        return S_OK;
    }
    // IMarshal comes from the aggregated marshaler, so cross-apartment callers get a direct
    // pointer instead of a proxy.
    if (iid == IID_IMarshal && m_freeThreadedMarshaler != nullptr)
        return m_freeThreadedMarshaler->QueryInterface(iid, object);
    return E_NOINTERFACE;
}

STDMETHODIMP_(ULONG) GvsConfigObject::AddRef()
{
    return static_cast<ULONG>(InterlockedIncrement(&m_references));
}

STDMETHODIMP_(ULONG) GvsConfigObject::Release()
{
    const LONG references = InterlockedDecrement(&m_references);
    // The last release deletes the object, and its destructor releases the marshaler.
    if (references == 0)
        delete this;
    return static_cast<ULONG>(references);
}

STDMETHODIMP GvsConfigObject::GetTypeInfoCount(UINT* count)
{
    if (count == nullptr)
        return E_POINTER;
    *count = 1;
    return S_OK;
}

STDMETHODIMP GvsConfigObject::GetTypeInfo(UINT index, LCID, ITypeInfo** info)
{
    if (info == nullptr)
        return E_POINTER;
    *info = nullptr;
    if (index != 0)
        return DISP_E_BADINDEX;
    return StandInModule::InterfaceTypeInfo(info);
}

STDMETHODIMP GvsConfigObject::GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID, DISPID* ids)
{
    // IDispatch requires IID_NULL here; any other value is refused.
    if (iid != IID_NULL)
        return DISP_E_UNKNOWNINTERFACE;
    if (names == nullptr || ids == nullptr)
        return E_POINTER;
    ITypeInfo* info = nullptr;
    HRESULT hr = StandInModule::InterfaceTypeInfo(&info);
    if (FAILED(hr))
        return hr;
    // Names are resolved against the interface's type info, and the reference taken above is
    // released whatever the result.
    hr = DispGetIDsOfNames(info, names, count, ids);
    info->Release();
    return hr;
}

STDMETHODIMP GvsConfigObject::Invoke(DISPID id, REFIID iid, LCID, WORD flags, DISPPARAMS* params, VARIANT* result,
                                     EXCEPINFO* exception, UINT* argumentError)
{
    if (iid != IID_NULL)
        return DISP_E_UNKNOWNINTERFACE;
    ITypeInfo* info = nullptr;
    HRESULT hr = StandInModule::InterfaceTypeInfo(&info);
    if (FAILED(hr))
        return hr;
    // DispInvoke calls the matching vtable slot of IGvsConfig, so scripts reach the same methods
    // as early-bound callers.
    hr = DispInvoke(static_cast<IGvsConfig*>(this), info, id, flags, params, result, exception, argumentError);
    info->Release();
    return hr;
}

STDMETHODIMP GvsConfigObject::GetSetting(VARIANT id, VARIANT* status, VARIANT* value)
{
    CallScope call(L"GetSetting");
    // Global settings live directly under Store\<kGlobal>.
    return ReadByVariantId(call, SettingSpace::Global, Layout::kGlobal, id, status, value);
}

STDMETHODIMP GvsConfigObject::SetSetting(VARIANT id, VARIANT value, LONG* status)
{
    CallScope call(L"SetSetting");
    return WriteByVariantId(call, SettingSpace::Global, Layout::kGlobal, id, value, status);
}

STDMETHODIMP GvsConfigObject::GetWindowsUsers(VARIANT* rows)
{
    CallScope call(L"GetWindowsUsers");
    return RowsCall(call, rows, Knob::kUsersShape, &StoreSeeds::WindowsUserRows);
}

STDMETHODIMP GvsConfigObject::Reserved10()
{
    // Reserved slots keep the vtable in slot order but do nothing except journal a rejection.
    return NotImplemented(L"Reserved10");
}

STDMETHODIMP GvsConfigObject::Reserved11()
{
    return NotImplemented(L"Reserved11");
}

STDMETHODIMP GvsConfigObject::Reserved12()
{
    return NotImplemented(L"Reserved12");
}

STDMETHODIMP GvsConfigObject::AddUser(BSTR user, LONG* status)
{
    CallScope call(L"AddUser");
    call.StatusTo(status);
    std::wstring key;
    const HRESULT hr = UserCall(call, user, status, key);
    if (FAILED(hr))
        return call.Reject(hr);
    // Adding a user only sets its Known flag to 1. The user key is created if missing, and
    // repeated adds change nothing.
    return call.Run(std::nullopt, [&] { return ConfigStore::WriteFlag(key, Layout::kKnown, true); });
}

STDMETHODIMP GvsConfigObject::GetUserSetting(BSTR user, LONG id, VARIANT* value)
{
    CallScope call(L"GetUserSetting");
    // Cleared before validation, so every early return leaves VT_EMPTY.
    if (value != nullptr)
        VariantInit(value);
    call.NoteId(id);
    std::wstring key;
    HRESULT hr = UserCall(call, user, value, key);
    // The id is checked only after the user is valid, so a bad user and a bad id both end in a
    // single Reject.
    if (SUCCEEDED(hr) && !SettingIds::IsValid(SettingSpace::User, id))
        hr = E_INVALIDARG;
    if (FAILED(hr))
        return call.Reject(hr);
    return call.Run(id, [&] {
        const HRESULT read = ConfigStore::ReadSetting(key, id, value);
        call.NoteValueOut(*value);
        return read;
    });
}

STDMETHODIMP GvsConfigObject::SetUserSetting(BSTR user, LONG id, VARIANT value, LONG* status)
{
    CallScope call(L"SetUserSetting");
    call.StatusTo(status);
    call.NoteId(id);
    call.NoteValueIn(value);
    std::wstring key;
    HRESULT hr = UserCall(call, user, status, key);
    if (SUCCEEDED(hr) && !SettingIds::IsValid(SettingSpace::User, id))
        hr = E_INVALIDARG;
    if (FAILED(hr))
        return call.Reject(hr);
    return call.Run(id, [&] { return ConfigStore::WriteSetting(key, id, value); });
}

STDMETHODIMP GvsConfigObject::IsUserKnown(BSTR user, LONG* known)
{
    CallScope call(L"IsUserKnown");
    call.AnswerTo(known);
    std::wstring key;
    const HRESULT hr = UserCall(call, user, known, key);
    if (FAILED(hr))
        return call.Reject(hr);
    return call.Run(std::nullopt, [&] {
        bool set = false;
        const HRESULT read = ConfigStore::ReadFlag(key, Layout::kKnown, set);
        *known = set ? 1 : 0;
        return read;
    });
}

STDMETHODIMP GvsConfigObject::Reserved17()
{
    return NotImplemented(L"Reserved17");
}

STDMETHODIMP GvsConfigObject::Reserved18()
{
    return NotImplemented(L"Reserved18");
}

STDMETHODIMP GvsConfigObject::GetAdminSetting(VARIANT id, VARIANT* status, VARIANT* value)
{
    CallScope call(L"GetAdminSetting");
    return ReadByVariantId(call, SettingSpace::Admin, Layout::kAdmin, id, status, value);
}

STDMETHODIMP GvsConfigObject::SetAdminSetting(VARIANT id, VARIANT value, LONG* status)
{
    CallScope call(L"SetAdminSetting");
    long setting = 0;
    // Any id that is not the password, including one that fails to convert, takes the ordinary
    // write path, which also reports the bad id.
    if (FAILED(SettingIds::FromVariant(SettingSpace::Admin, id, setting)) || setting != kPasswordId)
        return WriteByVariantId(call, SettingSpace::Admin, Layout::kAdmin, id, value, status);
    call.StatusTo(status);
    call.NoteId(setting);
    // Journals only the password's length, never its text.
    call.NotePassword(value);
    if (status == nullptr)
        return call.Reject(E_POINTER);
    // SetPassword runs inside Run, so the knob check and the hash write both happen under the
    // lock.
    return call.Run(setting, [&] { return SetPassword(value); });
}

STDMETHODIMP GvsConfigObject::AuthenticateAdministrator(BSTR password, SHORT* ok)
{
    CallScope call(L"AuthenticateAdministrator");
    call.AnswerTo(ok);
    call.NotePassword(password);
    if (ok == nullptr)
        return call.Reject(E_POINTER);
    return call.Run(std::nullopt, [&] {
        bool matches = false;
        const HRESULT hr = ConfigStore::PasswordMatches(
            std::wstring_view(password == nullptr ? L"" : password, SysStringLen(password)), matches);
        *ok = matches ? kYes : kNo;
        return hr;
    });
}

STDMETHODIMP GvsConfigObject::GetSetupNeeded(SHORT* needed)
{
    CallScope call(L"GetSetupNeeded");
    call.AnswerTo(needed);
    if (needed == nullptr)
        return call.Reject(E_POINTER);
    return call.Run(std::nullopt, [&] {
        bool has = false;
        const HRESULT hr = ConfigStore::HasPassword(has);
        *needed = has ? kNo : kYes;
        return hr;
    });
}

STDMETHODIMP GvsConfigObject::Reserved23()
{
    return NotImplemented(L"Reserved23");
}

STDMETHODIMP GvsConfigObject::GetAgeGroupSetting(LONG group, VARIANT id, VARIANT* status, VARIANT* value)
{
    CallScope call(L"GetAgeGroupSetting");
    call.Record().Number("group", group);
    // Each group has its own key, so group 2's settings never mix with group 3's.
    return ReadByVariantId(call, SettingSpace::AgeGroup, ConfigStore::AgeGroupKey(group), id, status, value);
}

STDMETHODIMP GvsConfigObject::GetCategoryCatalogue(VARIANT* rows)
{
    CallScope call(L"GetCategoryCatalogue");
    return RowsCall(call, rows, Knob::kCatalogueShape, &StoreSeeds::CatalogueRows);
}

STDMETHODIMP GvsConfigObject::IsUserProtected(BSTR user, SHORT* isProtected)
{
    CallScope call(L"IsUserProtected");
    call.AnswerTo(isProtected);
    std::wstring key;
    const HRESULT hr = UserCall(call, user, isProtected, key);
    if (FAILED(hr))
        return call.Reject(hr);
    return call.Run(std::nullopt, [&] {
        bool set = false;
        const HRESULT read = ConfigStore::ReadFlag(key, Layout::kProtected, set);
        *isProtected = set ? kYes : kNo;
        return read;
    });
}

STDMETHODIMP GvsConfigObject::SetUserProtected(BSTR user, LONG protect, LONG* status)
{
    CallScope call(L"SetUserProtected");
    call.StatusTo(status);
    call.Record().Number("protect", protect);
    std::wstring key;
    HRESULT hr = UserCall(call, user, status, key);
    // Only -1 and 0 are accepted; for example, protect 1 is rejected with E_INVALIDARG.
    if (SUCCEEDED(hr) && protect != kYes && protect != kNo)
        hr = E_INVALIDARG;
    if (FAILED(hr))
        return call.Reject(hr);
    return call.Run(std::nullopt, [&] { return ConfigStore::WriteFlag(key, Layout::kProtected, protect == kYes); });
}

STDMETHODIMP GvsConfigObject::InitializeStore(LONG* status)
{
    CallScope call(L"InitializeStore");
    call.StatusTo(status);
    if (status == nullptr)
        return call.Reject(E_POINTER);
    // Calling it again after the first successful call changes nothing and still succeeds.
    return call.Run(std::nullopt, [] { return ConfigStore::Initialize(); });
}

STDMETHODIMP GvsConfigObject::IsAdminPasswordSet(SHORT* isSet)
{
    CallScope call(L"IsAdminPasswordSet");
    call.AnswerTo(isSet);
    if (isSet == nullptr)
        return call.Reject(E_POINTER);
    return call.Run(std::nullopt, [&] {
        bool has = false;
        const HRESULT hr = ConfigStore::HasPassword(has);
        *isSet = has ? kYes : kNo;
        return hr;
    });
}

}  // namespace GvsStandIn
