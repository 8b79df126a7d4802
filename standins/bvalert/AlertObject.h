#pragma once

#include <windows.h>
#include <oaidl.h>

#include "common/InprocServer.h"

// The suite's toaster alert object, declared here on its own so that an argument-order slip on
// the caller's side shows in the journal. It shows nothing.
namespace BvAlertStandIn {

struct IBvAlert : public IDispatch {
    virtual HRESULT STDMETHODCALLTYPE ShowAlert(BSTR t1, BSTR t2, BSTR t3, BSTR t4, BSTR product,
                                                BSTR protectionType, LONG a, LONG b, ULONG timeoutMs,
                                                VARIANT_BOOL f1, VARIANT_BOOL f2) = 0;
};

// {88DF4AA5-6236-4EBC-BB32-237481793854}
inline constexpr IID kIidAlert = {0x88DF4AA5, 0x6236, 0x4EBC, {0xBB, 0x32, 0x23, 0x74, 0x81, 0x79, 0x38, 0x54}};

// Journals every ShowAlert ("Show": each argument, null texts kept apart from empty ones, and
// the calling apartment) and answers knob ShowHr (S_OK by default).
class AlertObject final : public Standins::DispatchObject<AlertObject, IBvAlert, &kIidAlert> {
public:
    static constexpr wchar_t kComponent[] = L"BvAlert";

    HRESULT STDMETHODCALLTYPE ShowAlert(BSTR t1, BSTR t2, BSTR t3, BSTR t4, BSTR product, BSTR protectionType, LONG a,
                                        LONG b, ULONG timeoutMs, VARIANT_BOOL f1, VARIANT_BOOL f2) override;

private:
    friend class Standins::ObjectFactory<AlertObject>;
    friend class Standins::DispatchObject<AlertObject, IBvAlert, &kIidAlert>;
    AlertObject() = default;
    ~AlertObject() = default;
};

}  // namespace BvAlertStandIn
