#pragma once

#include <windows.h>
#include <oaidl.h>

// The suite's subscription manager, created in or out of process (CLSCTX_ALL). Only the slots
// this object calls are declared with their meaning; the first one after IDispatch is reserved.
struct IBvSubMgr : public IDispatch {
    virtual HRESULT STDMETHODCALLTYPE Reserved7() = 0;
    // The product's subscription information: a status in `result` and an information object in
    // `info`.
    virtual HRESULT STDMETHODCALLTYPE GetSubInfo(BSTR appId, BSTR second, VARIANT* result, IUnknown** info) = 0;
    // Non-zero in `flag` while the product stays installed after its subscription was removed.
    virtual HRESULT STDMETHODCALLTYPE IsInLeaveBehind(short* flag) = 0;
};

// The subscription information GetSubInfo gives, asked for one named property at a time: a
// status in `result` and the property in `value`.
struct IBvSubInfo : public IDispatch {
    virtual HRESULT STDMETHODCALLTYPE GetProperty(BSTR name, VARIANT* result, VARIANT* value) = 0;
};

// The subscription manager's success status, in `result` of both calls.
inline constexpr LONG kSubMgrSuccess = 7000;

// {9BE8D7B2-329C-442A-A4AC-ABA9D7572602}
inline constexpr CLSID CLSID_BvSubMgr = {0x9BE8D7B2, 0x329C, 0x442A, {0xA4, 0xAC, 0xAB, 0xA9, 0xD7, 0x57, 0x26, 0x02}};
// {6ABEF956-E03F-42F5-A5FB-57D66DE3D401}
inline constexpr IID IID_IBvSubMgr = {0x6ABEF956, 0xE03F, 0x42F5, {0xA5, 0xFB, 0x57, 0xD6, 0x6D, 0xE3, 0xD4, 0x01}};
// {66BB8540-EACF-4348-9121-243845EC8466}
inline constexpr IID IID_IBvSubInfo = {0x66BB8540, 0xEACF, 0x4348, {0x91, 0x21, 0x24, 0x38, 0x45, 0xEC, 0x84, 0x66}};
