#pragma once

#include <windows.h>
#include <oaidl.h>

// The suite's toaster alert object. Only ShowAlert, the first method after IDispatch, is
// called; what the two numbers, the fourth text and the two flags mean is the alert object's.
struct IBvAlert : public IDispatch {
    virtual HRESULT STDMETHODCALLTYPE ShowAlert(BSTR text1, BSTR text2, BSTR text3, BSTR text4, BSTR product,
                                                BSTR protectionType, LONG kind, LONG style, ULONG timeoutMs,
                                                VARIANT_BOOL flag1, VARIANT_BOOL flag2) = 0;
};

// {5AE43A84-811D-4AA7-96CC-41607ADE91EB}
inline constexpr CLSID CLSID_BvAlert = {0x5AE43A84, 0x811D, 0x4AA7, {0x96, 0xCC, 0x41, 0x60, 0x7A, 0xDE, 0x91, 0xEB}};
// {88DF4AA5-6236-4EBC-BB32-237481793854}
inline constexpr IID IID_IBvAlert = {0x88DF4AA5, 0x6236, 0x4EBC, {0xBB, 0x32, 0x23, 0x74, 0x81, 0x79, 0x38, 0x54}};
