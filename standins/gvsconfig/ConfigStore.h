#pragma once

#include <windows.h>

#include <oleauto.h>

#include <string>
#include <string_view>

namespace GvsStandIn {

// The store's state in the registry (StoreLayout.h). Callers hold the component lock; every
// operation reads or writes the registry afresh. Failures come back as HRESULTs.
class ConfigStore {
public:
    // "Users\<enc(user)>"; a null user is "". E_INVALIDARG when the name would pass 255
    // characters.
    static HRESULT UserKey(BSTR user, std::wstring& key);
    static std::wstring AgeGroupKey(long group);

    // A setting under Store\<key>, named by its id. Missing keys and values read VT_EMPTY.
    static HRESULT ReadSetting(const std::wstring& key, long id, VARIANT* value);
    // Changes nothing when the value's type is not storable (DISP_E_BADVARTYPE).
    static HRESULT WriteSetting(const std::wstring& key, long id, const VARIANT& value);

    static HRESULT ReadFlag(const std::wstring& key, const wchar_t* name, bool& set);
    static HRESULT WriteFlag(const std::wstring& key, const wchar_t* name, bool set);

    static HRESULT StorePassword(std::wstring_view password);
    static HRESULT HasPassword(bool& has);
    static HRESULT PasswordMatches(std::wstring_view password, bool& matches);

    static HRESULT IsInitialized(bool& initialized);
    // Records this process's id and executable the first time; later calls change nothing.
    static HRESULT Initialize();

private:
    static std::wstring Path(std::wstring_view sub);
};

}  // namespace GvsStandIn
