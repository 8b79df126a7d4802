// The administrator password that guards the parental-control settings: setting it (preparing
// the configuration store the first time, with elevation when the caller is no administrator),
// changing it, checking it and giving its hint. Only the store ever sees the password: nothing
// here logs it or reads it back.
#include "BvParentalControls.h"

#include "BvUtil.h"
#include "ElevationBroker.h"
#include "PexloIds.h"
#include "StoreStatus.h"

namespace {

constexpr long kPasswordSetting = 200;
constexpr long kHintSetting = 201;
// The message of a wrong password, which the pages tell apart from every other failure.
constexpr wchar_t kWrongPassword[] = L"1";

using ElevatedFactoryPtr = _com_ptr_t<_com_IIID<IElevatedFactory, &ElevationBrokerIds::kIidFactory>>;

// A text argument as the store takes it: a copy of exactly its units, a null BSTR as "".
_variant_t TextVariant(BSTR text)
{
    _variant_t value;
    V_BSTR(&value) = SysAllocStringLen(text ? text : L"", SysStringLen(text));
    if (V_BSTR(&value) == nullptr)
        _com_issue_error(E_OUTOFMEMORY);
    V_VT(&value) = VT_BSTR;
    return value;
}

}  // namespace

STDMETHODIMP CBvParentalControls::SetAdminPassword(BSTR bstrNewPassword, BSTR bstrNewHint, VARIANT vtDisp,
                                                   LONG* plResult)
{
    return RunReportingMethod(vtDisp, plResult, [&](const CResultObject& result, LONG& status) {
        if (!_SetAdminPassword(bstrNewPassword, bstrNewHint, status))
            return _ReportFailure(result, nullptr);
        return _ReportSuccess(result);
    });
}

STDMETHODIMP CBvParentalControls::ChangeAdminPassword(BSTR bstrCurrPassword, BSTR bstrNewHint, BSTR bstrNewPassword,
                                                      VARIANT vtDisp, LONG* plResult)
{
    return RunReportingMethod(vtDisp, plResult, [&](const CResultObject& result, LONG& status) {
        const HRESULT hr = AuthenticateAdministrator(bstrCurrPassword, vtDisp, &status);
        if (FAILED(hr) || (status & StoreStatus::kFailureMask) != 0)
            return _ReportFailure(result, nullptr);
        // What the check reported, as the caller's object holds it: one that does not keep
        // "successful" reads as a wrong password.
        if (!result.GetFlag(L"successful"))
            return _ReportFailure(result, kWrongPassword);
        if (!_SetAdminPassword(bstrNewPassword, bstrNewHint, status))
            return _ReportFailure(result, nullptr);
        return _ReportSuccess(result);
    });
}

STDMETHODIMP CBvParentalControls::GetHint(VARIANT vtDisp, LONG* plResult)
{
    return RunReportingMethod(vtDisp, plResult, [this](const CResultObject& result, LONG&) {
        if (!m_store)
            return _ReportFailure(result, nullptr);
        _variant_t status, hint;
        const HRESULT hr = m_store->GetAdminSetting(_variant_t(kHintSetting), &status, &hint);
        if (StoreStatus::CallFailed(hr, status))
            return _ReportFailure(result, nullptr);
        result.Put(L"hint", hint);
        return _ReportSuccess(result);
    });
}

STDMETHODIMP CBvParentalControls::AuthenticateAdministrator(BSTR bstrPassword, VARIANT vtDisp, LONG* plResult)
{
    return RunReportingMethod(vtDisp, plResult, [&](const CResultObject& result, LONG&) {
        SHORT ok = 0;
        if (!m_store || FAILED(m_store->AuthenticateAdministrator(bstrPassword, &ok)))
            return _ReportFailure(result, nullptr);
        return ok != 0 ? _ReportSuccess(result) : _ReportFailure(result, kWrongPassword);
    });
}

bool CBvParentalControls::_SetAdminPassword(BSTR password, BSTR hint, LONG& status)
{
    if (!m_store)
        return false;
    SHORT isSet = 0;
    m_store->IsAdminPasswordSet(&isSet);  // an unanswered question counts as "not yet"
    if (isSet == 0 && !_InitializeStoreForPassword(status))
        return false;
    HRESULT hr = m_store->SetAdminSetting(_variant_t(kPasswordSetting), TextVariant(password), &status);
    if (StoreStatus::CallFailed(hr, status))
        return false;
    hr = m_store->SetAdminSetting(_variant_t(kHintSetting), TextVariant(hint), &status);
    return !StoreStatus::CallFailed(hr, status);
}

bool CBvParentalControls::_InitializeStoreForPassword(LONG& status)
{
    bool elevate = false;
    {
        CBvUtil util;  // frees the library when this block ends
        if (util.Init() != ERROR_SUCCESS) {
            elevate = true;
        } else if (const CBvUtil::IsNTAdminFunction isNTAdmin = util.BvIsNTAdmin()) {
            elevate = isNTAdmin(0) == 0;
        }
    }
    if (!elevate) {
        const HRESULT hr = m_store->InitializeStore(&status);
        return !StoreStatus::CallFailed(hr, status);
    }
    ElevatedFactoryPtr factory;
    HRESULT hr = _GetElevatedBroker(&factory);
    status = hr;
    if (FAILED(hr) || (status & StoreStatus::kFailureMask) != 0 || !factory)
        return false;
    IGvsConfigPtr elevated;
    hr = factory->CreateElevated(PexloIds::kClsidGvsConfig, IID_IGvsConfig, reinterpret_cast<void**>(&elevated));
    if (hr != S_OK || (status & StoreStatus::kFailureMask) != 0 || !elevated)
        return false;
    hr = elevated->InitializeStore(&status);
    return !StoreStatus::CallFailed(hr, status);
}

HRESULT CBvParentalControls::_GetElevatedBroker(IElevatedFactory** factory)
{
    if (factory == nullptr)
        return ERROR_INVALID_PARAMETER;
    *factory = nullptr;
    IElevationBroker* broker = nullptr;
    HRESULT hr = CoCreateInstance(ElevationBrokerIds::kClsid, nullptr, CLSCTX_LOCAL_SERVER,
                                  ElevationBrokerIds::kIidBroker, reinterpret_cast<void**>(&broker));
    if (hr != S_OK)
        return hr;
    IUnknown* processObject = nullptr;
    hr = broker->GetProcessObject(GetCurrentProcessId(), &processObject);
    if (hr == S_OK && processObject != nullptr) {
        hr = static_cast<IBrokerProcess*>(processObject)->GetFactory(ElevationBrokerIds::kIidFactory,
                                                                     reinterpret_cast<void**>(factory));
    }
    if (processObject)
        processObject->Release();
    broker->Release();
    return hr;
}
