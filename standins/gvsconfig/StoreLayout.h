#pragma once

// Where the store keeps its state, under HKLM:
//   SOFTWARE\PexloStandins\GvsConfig\Store\Global                 "337"
//   SOFTWARE\PexloStandins\GvsConfig\Store\Admin                  "200" (hash text), "201"
//   SOFTWARE\PexloStandins\GvsConfig\Store\Users\<enc(user)>      "203", "210", "310".."314",
//                                                                 "Known", "Protected"
//   SOFTWARE\PexloStandins\GvsConfig\Store\Initialized            "Pid", "Exe"
//   SOFTWARE\PexloStandins\GvsConfig\Store\AgeGroups\<n>          "210", "223", "233", ... (seeded)
//   SOFTWARE\PexloStandins\GvsConfig\Store\Catalogue              rows "01".."19" (seeded)
//   SOFTWARE\PexloStandins\GvsConfig\Store\WindowsUsers           rows "1".."3" (seeded)
// Setting values are REG_BINARY in the common VARIANT codec; each value is named by the
// setting's decimal id. Nothing is cached: every call reads the registry.
namespace GvsStandIn {

constexpr wchar_t kComponent[] = L"GvsConfig";

namespace Layout {
constexpr wchar_t kStore[] = L"Store";
constexpr wchar_t kGlobal[] = L"Global";
constexpr wchar_t kAdmin[] = L"Admin";
constexpr wchar_t kUsers[] = L"Users";
constexpr wchar_t kInitialized[] = L"Initialized";
constexpr wchar_t kAgeGroups[] = L"AgeGroups";
constexpr wchar_t kCatalogue[] = L"Catalogue";
constexpr wchar_t kWindowsUsers[] = L"WindowsUsers";
constexpr wchar_t kKnown[] = L"Known";
constexpr wchar_t kProtected[] = L"Protected";
constexpr wchar_t kPid[] = L"Pid";
constexpr wchar_t kExe[] = L"Exe";
constexpr wchar_t kPasswordValue[] = L"200";
}  // namespace Layout

namespace Knob {
constexpr wchar_t kRequireInitializeStore[] = L"RequireInitializeStore";
constexpr wchar_t kUsersShape[] = L"UsersShape";
constexpr wchar_t kCatalogueShape[] = L"CatalogueShape";
}  // namespace Knob

constexpr long kPasswordId = 200;
constexpr long kHintId = 201;
constexpr long kFailedStatus = 1;

}  // namespace GvsStandIn
