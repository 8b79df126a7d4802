/*
 * Shows the "time zone updated" toaster alert. The constructor reads the resource file path and
 * the alert timeout setting. ShowTimeZoneUpdated loads the resource file as data, obtains the
 * alert object and passes it three texts from that file. The object is created directly only for
 * the console session in a process that is not LocalSystem; otherwise it is bound in the target
 * session through a session moniker with a bind deadline. Each failure logs and returns without an
 * alert.
 */
#include "GVSAlertManager.h"

#include <objbase.h>
#include <oleauto.h>
#include <sddl.h>

#include <comdef.h>

#include <vector>

#include "GvsFolders.h"
#include "LocalizedResources.h"
#include "Logging.h"
#include "ProductSettings.h"
#include "WideFormat.h"

_COM_SMARTPTR_TYPEDEF(IBindCtx, __uuidof(IBindCtx));
_COM_SMARTPTR_TYPEDEF(IMoniker, __uuidof(IMoniker));
_COM_SMARTPTR_TYPEDEF(IClassFactory, __uuidof(IClassFactory));

namespace {

constexpr wchar_t kLogFile[] = L"Shared\\GVSAlertManager";
// Used when the AlertTimeOut setting cannot be read; passed to ShowAlert as its timeout in
// milliseconds.
constexpr DWORD kDefaultAlertTimeOut = 5000;
constexpr DWORD kBindDeadlineMs = 5000;
constexpr wchar_t kProductCode[] = L"GVS";
constexpr wchar_t kProtectionTypeId[] = L"19B9B9D2-BA4B-4ad1-B617-BF5A578A8417";
constexpr wchar_t kLocalSystemSid[] = L"S-1-5-18";

// Texts of the time-zone alert.
constexpr UINT kTimeZoneUpdatedTitle = 14049;
constexpr UINT kTimeZoneUpdatedHeading = 20151;
constexpr UINT kTimeZoneUpdatedBody = 20152;
constexpr LONG kAlertKind = 3;
constexpr LONG kAlertStyle = 1;

using IBvAlertPtr = _com_ptr_t<_com_IIID<IBvAlert, &IID_IBvAlert>>;

// "Session:Console!clsid:<class>" or "Session:<n>!clsid:<class>", the class without braces.
std::wstring SessionMonikerName(DWORD sessionId)
{
    // StringFromGUID2 writes the braced form of 38 characters plus a terminator. Skipping the
    // first character and popping the last leaves the bare 36 characters.
    wchar_t clsid[40] = {};
    StringFromGUID2(CLSID_BvAlert, clsid, 40);
    std::wstring bare(clsid + 1);
    bare.pop_back();
    std::wstring name;
    // kConsoleSession maps to the Console form, and any other id is written in decimal: session 2
    // gives "Session:2!clsid:" followed by the class.
    if (sessionId == CGVSAlertManager::kConsoleSession)
        Vantor::FormatWide(name, L"Session:Console!clsid:%ls", bare.c_str());
    else
        Vantor::FormatWide(name, L"Session:%u!clsid:%ls", static_cast<unsigned>(sessionId), bare.c_str());
    return name;
}

// Gives the binding kBindDeadlineMs from now, so an unresponsive session cannot hold the caller.
bool SetBindDeadline(IBindCtx* context)
{
    BIND_OPTS2 options{};
    options.cbStruct = sizeof(options);
    if (FAILED(context->GetBindOptions(&options)))
        return false;
    // The deadline is an absolute tick count 5000 ms ahead of now, not a duration.
    options.dwTickCountDeadline = GetTickCount() + kBindDeadlineMs;
    return SUCCEEDED(context->SetBindOptions(&options));
}

// The alert object through the session moniker; failures logged by the caller.
HRESULT BindInSession(DWORD sessionId, IBvAlert** alert)
{
    IBindCtxPtr context;
    HRESULT hr = CreateBindCtx(0, &context);
    if (FAILED(hr))
        return hr;
    const std::wstring name = SessionMonikerName(sessionId);
    ULONG eaten = 0;
    IMonikerPtr moniker;
    hr = MkParseDisplayNameEx(context, name.c_str(), &eaten, &moniker);
    if (FAILED(hr))
        return hr;

    // A failed deadline is only logged, and the bind goes ahead without one.
    if (!SetBindDeadline(context))
        VLOG(4, kLogFile, L"CGVSAlertManager::_GetBvAlert", L"IN _GetBvAlert setbindoption failed");

    IClassFactoryPtr factory;
    // The session moniker binds to the class factory, and the alert instance is then created from
    // that factory.
    hr = moniker->BindToObject(context, nullptr, IID_IClassFactory, reinterpret_cast<void**>(&factory));
    if (FAILED(hr))
        return hr;
    return factory->CreateInstance(nullptr, IID_IBvAlert, reinterpret_cast<void**>(alert));
}

}  // namespace

CGVSAlertManager::CGVSAlertManager()
{
    // A missing install folder, or a path that does not fit in 261 characters, leaves
    // m_resourcePath empty, and the later load then fails and logs.
    wchar_t path[261] = {};
    if (GetGvsResourceFilePath(path, 261))
        m_resourcePath = path;
    std::wstring affId;
    // affId is not used after this call; on failure the 5000 ms default applies.
    if (!GetAffIdDWORDSetting(affId, L"AlertTimeOut", m_alertTimeOut))
        m_alertTimeOut = kDefaultAlertTimeOut;
}

void CGVSAlertManager::ShowTimeZoneUpdated(DWORD sessionId)
{
    VLOG(1, kLogFile, L"CGVSAlertManager::ShowTimeZoneUpdated",
         L"About to show time zone updated toaster alert for session ID %d\r\n", static_cast<int>(sessionId));
    // The resources are loaded before the alert object is obtained, so a missing resource file
    // ends the alert before any activation.
    if (!_LoadResourceFileIfNeeded())
        return;
    IBvAlertPtr alert;
    if (!_GetBvAlert(&alert, sessionId)) {
        VLOG(4, kLogFile, L"CGVSAlertManager::ShowTimeZoneUpdated", L"Unable to show Time Zone updated alert\r\n");
        return;
    }
    // A string that fails to load becomes empty text, and the alert is still shown with that part
    // blank.
    const _bstr_t body(_LoadString(kTimeZoneUpdatedBody).c_str());
    const _bstr_t heading(_LoadString(kTimeZoneUpdatedHeading).c_str());
    const _bstr_t title(_LoadString(kTimeZoneUpdatedTitle).c_str());
    const _bstr_t empty(L"");
    const _bstr_t product(kProductCode);
    const _bstr_t protectionType(kProtectionTypeId);
    // Best effort: the alert's own answer changes nothing.
    alert->ShowAlert(title, heading, body, empty, product, protectionType, kAlertKind, kAlertStyle, m_alertTimeOut,
                     VARIANT_FALSE, VARIANT_FALSE);
}

bool CGVSAlertManager::_GetBvAlert(IBvAlert** alert, DWORD sessionId)
{
    constexpr wchar_t kFunction[] = L"CGVSAlertManager::_GetBvAlert";
    *alert = nullptr;
    // A specific session, or any session when running as LocalSystem, goes through the moniker.
    // Only a non-system process asking for the console creates the object directly.
    if (sessionId != kConsoleSession || _IsLocalSystem()) {
        const HRESULT hr = BindInSession(sessionId, alert);
        if (FAILED(hr)) {
            VLOG(4, kLogFile, kFunction, L"Failed to create alert object using session moniker: 0x%08X \r\n",
                 static_cast<unsigned>(hr));
            return false;
        }
        return true;
    }
    const HRESULT hr =
        CoCreateInstance(CLSID_BvAlert, nullptr, CLSCTX_ALL, IID_IBvAlert, reinterpret_cast<void**>(alert));
    if (FAILED(hr)) {
        VLOG(4, kLogFile, kFunction, L"Failed to create alert object: 0x%08X \r\n", static_cast<unsigned>(hr));
        return false;
    }
    return true;
}

bool CGVSAlertManager::_IsLocalSystem()
{
    Vantor::UniqueKernelHandle token;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.put()))
        return false;
    DWORD needed = 0;
    // This size query is expected to fail and report the needed size; a needed size of 0 means the
    // token could not be queried at all.
    GetTokenInformation(token.get(), TokenUser, nullptr, 0, &needed);
    if (needed == 0)
        return false;
    std::vector<BYTE> buffer(needed);
    if (!GetTokenInformation(token.get(), TokenUser, buffer.data(), needed, &needed))
        return false;
    wchar_t* text = nullptr;
    if (!ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &text))
        return false;
    const Vantor::UniqueLocalMemory owner(text);
    // The process user's SID string is compared case-insensitively and ordinally against the
    // LocalSystem SID.
    return CompareStringOrdinal(text, -1, kLocalSystemSid, -1, TRUE) == CSTR_EQUAL;
}

bool CGVSAlertManager::_LoadResourceFileIfNeeded()
{
    if (m_resources)
        return true;
    // The file is loaded as a data file only. The module is kept in m_resources for the manager's
    // lifetime, so later strings reuse it without reloading.
    m_resources.reset(LocalizedLoadLibraryEx(m_resourcePath.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE));
    if (!m_resources) {
        VLOG(4, kLogFile, L"CGVSAlertManager::_LoadResourceFileIfNeeded",
             L"Failed to load the resource library (Error %d)\r\n", static_cast<int>(GetLastError()));
        return false;
    }
    return true;
}

std::wstring CGVSAlertManager::_LoadString(UINT id) const
{
    std::vector<wchar_t> buffer(2048, L'\0');
    // Passing 2047 leaves at least the last element zero. A length of 0 or less, as for an unknown
    // id, gives empty text.
    const int length = LocalizedLoadString(m_resources.get(), id, buffer.data(), 2047, 0);
    return length > 0 ? std::wstring(buffer.data(), static_cast<size_t>(length)) : std::wstring();
}
