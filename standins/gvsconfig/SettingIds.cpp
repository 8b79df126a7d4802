/*
 * Decides which numeric setting ids each store space accepts, and pulls such an id out of an
 * automation VARIANT. FromVariant unwraps one VT_VARIANT|VT_BYREF level, reads a VT_I4 value or
 * reference, then defers to IsValid.
 */
#include "SettingIds.h"

#include <algorithm>
#include <initializer_list>

namespace GvsStandIn {
namespace {

bool OneOf(long id, std::initializer_list<long> ids)
{
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

}  // namespace

bool SettingIds::IsValid(SettingSpace space, long id)
{
    switch (space) {
    // 210 appears in both User and AgeGroup, so validity depends on the space, not on the id
    // alone.
    case SettingSpace::User: return OneOf(id, {203, 210, 310, 311, 312, 313, 314});
    case SettingSpace::Global: return id == 337;
    case SettingSpace::Admin: return OneOf(id, {200, 201});
    case SettingSpace::AgeGroup: return OneOf(id, {210, 223, 233, 234, 240, 241});
    }
    return false;
}

HRESULT SettingIds::FromVariant(SettingSpace space, const VARIANT& id, long& value)
{
    const VARIANT* direct = &id;
    if (V_VT(direct) == (VT_VARIANT | VT_BYREF)) {
        direct = V_VARIANTREF(direct);
        if (direct == nullptr)
            return E_INVALIDARG;
    }
    if (V_VT(direct) == VT_I4)
        value = V_I4(direct);
    else if (V_VT(direct) == (VT_I4 | VT_BYREF) && V_I4REF(direct) != nullptr)
        value = *V_I4REF(direct);
    else
        return E_INVALIDARG;
    // `value` is written before this check, so an unknown id returns E_INVALIDARG with `value`
    // already overwritten.
    return IsValid(space, value) ? S_OK : E_INVALIDARG;
}

}  // namespace GvsStandIn
