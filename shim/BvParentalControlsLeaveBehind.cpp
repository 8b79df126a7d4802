// The two signs of the leave-behind state, in which the product stays installed after its
// subscription has been removed.
#include "BvParentalControls.h"

#include "BvSubMgr.h"
#include "Logging.h"
#include "UniqueHandle.h"

namespace {

constexpr wchar_t kLogFile[] = L"BvParentalControls";
// Path under HKEY_LOCAL_MACHINE whose existence alone marks the first sign.
constexpr wchar_t kLeaveBehindKey[] = L"Software\\Brevant\\GVS\\Settings\\LeaveBehind";

}  // namespace

// True only when the key opens for reading; a missing key and a denied open both give false, and
// the handle is closed when the function returns.
bool CBvParentalControls::IsGVSPluginDeletedInLB()
{
    Vantor::UniqueRegKey key;
    return RegOpenKeyExW(HKEY_LOCAL_MACHINE, kLeaveBehindKey, 0, KEY_READ, key.put()) == ERROR_SUCCESS;
}

// Any failure to create the subscription manager or to query it is logged at level 4 and counts as
// "not in leave-behind".
bool CBvParentalControls::IsProductInLB()
{
    constexpr wchar_t kFunction[] = L"CBvParentalControls::IsProductInLB";
    IBvSubMgr* raw = nullptr;
    HRESULT hr = CoCreateInstance(CLSID_BvSubMgr, nullptr, CLSCTX_ALL, IID_IBvSubMgr, reinterpret_cast<void**>(&raw));
    if (FAILED(hr) || raw == nullptr) {
        VLOG(4, kLogFile, kFunction, L"Failed to create the subscription manager: 0x%08X", static_cast<unsigned>(hr));
        return false;
    }
    // With false, the pointer takes over the reference that CoCreateInstance returned instead of
    // adding one, and releases it on return.
    const _com_ptr_t<_com_IIID<IBvSubMgr, &IID_IBvSubMgr>> subscriptions(raw, false);
    short flag = 0;
    hr = subscriptions->IsInLeaveBehind(&flag);
    if (FAILED(hr)) {
        VLOG(4, kLogFile, kFunction, L"IsInLeaveBehind failed: 0x%08X", static_cast<unsigned>(hr));
        return false;
    }
    return flag != 0;
}
