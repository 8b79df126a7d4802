#pragma once

#include <windows.h>
#include <oaidl.h>

// The subscription manager's ABI, declared here on its own so that a slip on the caller's side
// shows in the journal. The slot of IsInLeaveBehind is this project's choice.
namespace SubMgrStandIn {

struct IBvSubMgr : public IDispatch {
    virtual HRESULT STDMETHODCALLTYPE Reserved7() = 0;
    virtual HRESULT STDMETHODCALLTYPE GetSubInfo(BSTR appId, BSTR second, VARIANT* result, IUnknown** info) = 0;
    virtual HRESULT STDMETHODCALLTYPE IsInLeaveBehind(short* flag) = 0;
};

// The subscription information object.
struct ISubInfo : public IDispatch {
    virtual HRESULT STDMETHODCALLTYPE GetProperty(BSTR name, VARIANT* result, VARIANT* value) = 0;
};

// {6ABEF956-E03F-42F5-A5FB-57D66DE3D401}
inline constexpr IID kIidSubMgr = {0x6ABEF956, 0xE03F, 0x42F5, {0xA5, 0xFB, 0x57, 0xD6, 0x6D, 0xE3, 0xD4, 0x01}};
// {66BB8540-EACF-4348-9121-243845EC8466}
inline constexpr IID kIidSubInfo = {0x66BB8540, 0xEACF, 0x4348, {0x91, 0x21, 0x24, 0x38, 0x45, 0xEC, 0x84, 0x66}};

inline constexpr wchar_t kComponent[] = L"SubMgr";
// State: the subscription's properties, one registry value each.
inline constexpr wchar_t kProperties[] = L"Properties";

// Result codes.
inline constexpr LONG kSuccess = 7000;
inline constexpr LONG kUnknownProduct = 7001;
inline constexpr LONG kUnknownProperty = 7002;

}  // namespace SubMgrStandIn
