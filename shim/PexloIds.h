#pragma once

#include <windows.h>

// Identifiers of Pexlo's registration that no generated header carries.
namespace PexloIds {

// The AppID, as the registry scripts receive it through the "APPID" replacement.
constexpr wchar_t kAppId[] = L"{E64268D9-F4B2-4474-AF99-5EB6E386F2C3}";

// The type library's own locale (US English). Its registration lives under LCID 0, which a
// lookup under this locale falls back to.
constexpr LCID kTypeLibLcid = 0x0409;
constexpr WORD kTypeLibMajor = 1;
constexpr WORD kTypeLibMinor = 0;

// The suite's configuration store class.
constexpr CLSID kClsidGvsConfig = {0x94807D76, 0x62F1, 0x4C85, {0xB7, 0x94, 0xD0, 0xB2, 0x9E, 0x29, 0xDA, 0xAE}};

}  // namespace PexloIds
