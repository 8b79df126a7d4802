/*
 * Answers whether parental protection is on by driving the parental-control object through a
 * wrapper made by the caller's factory. QueryProtectionState enters the apartment and then hands
 * over to QueryInApartment, whose locals (wrapper, result object, its IDispatch and the argument
 * VARIANT) are all destroyed before the guard leaves the apartment. QueryInApartment passes one
 * result object, as an IDispatch VARIANT, to GetConfigurationStatus and then to GetUsers, and
 * reads each answer back from that object's getters. Users are asked about only when the
 * configuration status is 2; their marks go to getProtectionState, which stops at the first true
 * one.
 */
#include "ProtectionState.h"

#include <memory>

#include "ComApartmentGuard.h"
#include "GVSReturnDispatch.h"
#include "Logging.h"
#include "OutsideInterfacePtrs.h"

namespace Halden {

namespace {

constexpr wchar_t kLogFile[] = L"VintaroImpl";
constexpr wchar_t kLogFunction[] = L"Halden::VintaroImpl::handleParentalControlState";

// GetConfigurationStatus's answer for a configured protection.
constexpr LONG kConfigured = 2;
// The store's status word: any of these bits set means the call failed.
constexpr LONG kStatusFailureMask = 0x1FFFF;

// Lets unique_ptr end the query's reference to the result object with Release instead of delete.
struct ReleaseResult {
    void operator()(GVSReturnDispatch* result) const { result->Release(); }
};
using ResultHolder = std::unique_ptr<GVSReturnDispatch, ReleaseResult>;

// A call succeeded only with S_OK and a clean status word.
bool Answered(HRESULT hr, LONG result)
{
    // Only S_OK passes, so S_FALSE fails too; a status of 0x20000 lies above the mask and passes,
    // while a status of 1 fails.
    return hr == S_OK && (result & kStatusFailureMask) == 0;
}

// A user's protection mark, whatever type it came as: true when it converts to a true
// boolean.
bool IsProtectedMark(const VARIANT& mark)
{
    // VariantChangeType takes a non-const source but only reads it; a VT_I4 of 5 becomes true and
    // 0 false, and a mark that cannot convert counts as unprotected.
    _variant_t flag;
    if (FAILED(::VariantChangeType(&flag, const_cast<VARIANT*>(&mark), 0, VT_BOOL)))
        return false;
    return V_BOOL(&flag) != VARIANT_FALSE;
}

bool QueryInApartment(ParentalControlFactory& factory, std::wstring& state)
{
    const std::shared_ptr<ParentalControlWrapper> wrapper = factory.createWrapper();
    if (!wrapper) {
        VLOG(4, kLogFile, kLogFunction, L"Failed to create ParentalControlWrapper");
        return false;
    }
    HRESULT hr = wrapper->CreateInstance();
    if (FAILED(hr)) {
        VLOG(4, kLogFile, kLogFunction, L"CreateInstance(IBvParentalControls) failed: hr 0x%08X",
             static_cast<unsigned>(hr));
        return false;
    }
    VLOG(1, kLogFile, kLogFunction, L"CreateInstance(IBvParentalControls) succeeded");

    // The holder is built before hr is checked, so whatever was created is released on every later
    // return or throw.
    GVSReturnDispatch* created = nullptr;
    hr = GVSReturnDispatch::CreateInstance(&created);
    const ResultHolder result(created);
    if (FAILED(hr)) {
        VLOG(4, kLogFile, kLogFunction, L"GVSReturnDispatch::CreateInstance failed: hr 0x%08X",
             static_cast<unsigned>(hr));
        return false;
    }
    IDispatchPtr dispatch;
    if (FAILED(result->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch))) || !dispatch) {
        VLOG(4, kLogFile, kLogFunction, L"CComQIPtr<IDispatch> failed");
        return false;
    }
    // The one argument goes to both calls, so both write into the same result object.
    const _variant_t argument(static_cast<IDispatch*>(dispatch));

    LONG status = 0;
    hr = wrapper->GetConfigurationStatus(argument, &status);
    if (!Answered(hr, status)) {
        VLOG(4, kLogFile, kLogFunction, L"GetConfigurationStatus failed: hr 0x%08X result %ld",
             static_cast<unsigned>(hr), status);
        return false;
    }
    _variant_t configuration;
    // The getter's HRESULT is not used; the type check below decides whether an answer came back.
    result->get_configurationStatus(&configuration);
    // No number means the object reported a failure on the result object, which carries no
    // status for this object to see.
    if (V_VT(&configuration) != VT_I4) {
        VLOG(4, kLogFile, kLogFunction, L"GetConfigurationStatus gave no configuration status (type %d)",
             static_cast<int>(V_VT(&configuration)));
        return false;
    }
    // Any other number, such as 0 or 1, reads as "off" without asking for the users.
    if (V_I4(&configuration) != kConfigured) {
        state = L"off";
        return true;
    }

    // GetUsers overwrites the status left by GetConfigurationStatus, so the check below sees only
    // this call's word.
    hr = wrapper->GetUsers(argument, &status);
    if (!Answered(hr, status)) {
        VLOG(4, kLogFile, kLogFunction, L"GetUsers failed: hr 0x%08X result %ld", static_cast<unsigned>(hr),
             status);
        return false;
    }
    _variant_t marks;
    result->get_isprotected(&marks);
    if (V_VT(&marks) == VT_EMPTY) {  // no users
        state = L"off";
        return true;
    }
    // _com_issue_error throws, so the holders above unwind, and the apartment is left, as the
    // exception passes.
    if (V_VT(&marks) != (VT_ARRAY | VT_VARIANT) || V_ARRAY(&marks) == nullptr)
        _com_issue_error(E_INVALIDARG);
    state = getProtectionState(V_ARRAY(&marks));
    return true;
}

}  // namespace

bool QueryProtectionState(ParentalControlFactory& factory, std::wstring& state)
{
    ComApartmentGuard guard;
    guard.enter();
    // When the apartment cannot be entered, the guard's own HRESULT is what gets logged.
    if (!guard.isEntered()) {
        VLOG(4, kLogFile, kLogFunction, L"Failed ComInit: hr 0x%08X", static_cast<unsigned>(guard.result()));
        return false;
    }
    return QueryInApartment(factory, state);
}

std::wstring getProtectionState(SAFEARRAY* list)
{
    if (list == nullptr || ::SafeArrayGetDim(list) != 1)
        _com_issue_error(E_INVALIDARG);
    VARTYPE type = VT_EMPTY;
    HRESULT hr = ::SafeArrayGetVartype(list, &type);
    if (FAILED(hr))
        _com_issue_error(hr);
    if (type != VT_VARIANT)
        _com_issue_error(E_INVALIDARG);
    LONG lower = 0;
    hr = ::SafeArrayGetLBound(list, 1, &lower);
    if (FAILED(hr))
        _com_issue_error(hr);
    // With one dimension checked above, rgsabound[0] holds the whole count; with a lower bound of
    // 1 and a count of 3 the loop reads indices 1, 2 and 3.
    const ULONG count = list->rgsabound[0].cElements;
    for (ULONG offset = 0; offset < count; ++offset) {
        LONG index = lower + static_cast<LONG>(offset);
        _variant_t element;
        // The copy lands in a _variant_t, so each element is cleared when the next one is read.
        hr = ::SafeArrayGetElement(list, &index, &element);
        if (FAILED(hr))
            _com_issue_error(hr);
        if (IsProtectedMark(element))
            return L"on";
    }
    return L"off";
}

}  // namespace Halden
