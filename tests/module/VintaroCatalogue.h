#pragma once

#include <string>
#include <vector>

namespace VintaroTest {

// The eleven requests Vintaro subscribes when it starts, in the order it subscribes them.
inline const std::vector<std::wstring> kRequestCatalogue = {
    L"Core.ParentalControls.RefreshState",          L"Core.ParentalControls.RefreshAdminPasswordIsSet",
    L"Core.ParentalControls.SetAdminPassword",      L"Core.ParentalControls.ChangeAdminPassword",
    L"Core.ParentalControls.VerifyAdminPassword",   L"Core.ParentalControls.RefreshAdminPasswordHint",
    L"Core.ParentalControls.SetGVSProtection",      L"Core.ParentalControls.RefreshGVSUser",
    L"Core.ParentalControls.UpdateGVSProtection",   L"Core.ParentalControls.RemoveGVSUser",
    L"Core.ParentalControls.UnprotectGVSUser",
};

}  // namespace VintaroTest
