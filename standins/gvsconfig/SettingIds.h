#pragma once

#include <windows.h>

#include <oleauto.h>

namespace GvsStandIn {

// The four id spaces of the store and the ids each accepts.
enum class SettingSpace { User, Global, Admin, AgeGroup };

class SettingIds {
public:
    static bool IsValid(SettingSpace space, long id);
    // A VARIANT id must hold VT_I4, directly or by reference; anything else (or an id the
    // space does not know) is E_INVALIDARG.
    static HRESULT FromVariant(SettingSpace space, const VARIANT& id, long& value);
};

}  // namespace GvsStandIn
