/*
 * Builds one journal record for a COM call. StatusTo and AnswerTo register the caller's
 * out-parameters and zero them, and the Note methods add inputs to the record. Finish or Faulted
 * then write the final status and answer into every registered output and append the record once.
 * Passwords contribute only their length.
 */
#include "CallScope.h"

#include <new>
#include <system_error>

#include "common/Journal.h"
#include "common/ScopedVariant.h"

namespace GvsStandIn {
namespace {

// Records the type tag, then a value for null, 2- and 4-byte integer, boolean and string types,
// and only the row count for a one-dimensional array. A null by-reference pointer or a failed copy
// leaves just the type.
void NoteVariant(Standins::JsonRecord& record, const char* vtKey, const VARIANT& value)
{
    record.Number(vtKey, V_VT(&value));
    if ((V_VT(&value) & VT_BYREF) != 0 && V_BYREF(&value) == nullptr)
        return;
    VARIANT direct;
    VariantInit(&direct);
    // VariantCopyInd follows a by-reference variant to its value, so the switch sees the
    // referenced type.
    if (FAILED(VariantCopyInd(&direct, const_cast<VARIANT*>(&value))))
        return;
    switch (V_VT(&direct)) {
    case VT_NULL: record.Null("value"); break;
    case VT_I2: record.Number("value", V_I2(&direct)); break;
    case VT_I4: record.Number("value", V_I4(&direct)); break;
    case VT_BOOL: record.Number("value", V_BOOL(&direct)); break;
    case VT_BSTR: record.Text("value", std::wstring_view(V_BSTR(&direct), SysStringLen(V_BSTR(&direct)))); break;
    default:
        if ((V_VT(&direct) & VT_ARRAY) != 0 && V_ARRAY(&direct) != nullptr && V_ARRAY(&direct)->cDims == 1)
            record.Number("rows", V_ARRAY(&direct)->rgsabound[0].cElements);
        break;
    }
    // Frees the copy, including its string or array.
    VariantClear(&direct);
}

}  // namespace

void CallScope::StatusTo(VARIANT* status)
{
    m_variantStatus = status;
    if (status != nullptr) {
        VariantInit(status);
        V_VT(status) = VT_I4;
        V_I4(status) = 0;
    }
}

void CallScope::StatusTo(long* status)
{
    m_longStatus = status;
    if (status != nullptr)
        *status = 0;
}

void CallScope::AnswerTo(short* answer)
{
    m_shortAnswer = answer;
    if (answer != nullptr)
        *answer = 0;
}

void CallScope::AnswerTo(long* answer)
{
    m_longAnswer = answer;
    if (answer != nullptr)
        *answer = 0;
}

void CallScope::NoteUser(BSTR user)
{
    // A null BSTR is journaled as empty, since SysStringLen of null is 0.
    m_record.Text("user", std::wstring_view(user == nullptr ? L"" : user, SysStringLen(user)));
}

void CallScope::NoteId(long id)
{
    m_record.Number("id", id);
}

void CallScope::NoteValueIn(const VARIANT& value)
{
    NoteVariant(m_record, "vtIn", value);
}

void CallScope::NoteValueOut(const VARIANT& value)
{
    NoteVariant(m_record, "vtOut", value);
}

// Only the type and length are journaled; a null by-reference or a non-string value is recorded
// with length 0.
void CallScope::NotePassword(const VARIANT& password)
{
    m_record.Number("vtIn", V_VT(&password));
    Standins::ScopedVariant direct;
    const bool text = (V_VT(&password) & VT_BYREF) == 0 || V_BYREF(&password) != nullptr;
    if (text && SUCCEEDED(VariantCopyInd(direct.get(), const_cast<VARIANT*>(&password))) && V_VT(direct.get()) == VT_BSTR)
        NotePassword(V_BSTR(direct.get()));
    else
        m_record.Bool("redacted", true).Number("len", 0);
}

void CallScope::NotePassword(BSTR password)
{
    m_record.Bool("redacted", true).Number("len", SysStringLen(password));
}

// Writes to every registered status, and either or both may be registered.
void CallScope::SetStatus(long status)
{
    if (m_variantStatus != nullptr) {
        V_VT(m_variantStatus) = VT_I4;
        V_I4(m_variantStatus) = status;
    }
    if (m_longStatus != nullptr)
        *m_longStatus = status;
}

void CallScope::SetAnswer(long answer)
{
    // The short answer is narrowed to short, so values outside its range do not survive; a long
    // answer keeps the full value.
    if (m_shortAnswer != nullptr)
        *m_shortAnswer = static_cast<short>(answer);
    if (m_longAnswer != nullptr)
        *m_longAnswer = answer;
}

HRESULT CallScope::Reject(HRESULT hr)
{
    return Finish(hr);
}

HRESULT CallScope::Finish(HRESULT hr)
{
    // A failed HRESULT sets the status to kFailedStatus, while success leaves whatever SetStatus
    // wrote.
    if (FAILED(hr))
        SetStatus(kFailedStatus);
    Journal(hr);
    return hr;
}

HRESULT CallScope::Faulted(const Standins::Fault& fault)
{
    // A fault writes its status to both the status and answer outputs and returns its own HRESULT.
    m_faulted = true;
    SetStatus(fault.status);
    SetAnswer(fault.status);
    Journal(fault.hr);
    return fault.hr;
}

void CallScope::Journal(HRESULT hr)
{
    m_record.Hresult("hr", hr);
    // The variant status is used only while it still holds VT_I4; otherwise the long status is
    // used.
    if (m_variantStatus != nullptr && V_VT(m_variantStatus) == VT_I4)
        m_record.Number("status", V_I4(m_variantStatus));
    else if (m_longStatus != nullptr)
        m_record.Number("status", *m_longStatus);
    if (m_shortAnswer != nullptr)
        m_record.Number("answer", *m_shortAnswer);
    else if (m_longAnswer != nullptr)
        m_record.Number("answer", *m_longAnswer);
    if (m_faulted)
        m_record.Bool("fault", true);
    Standins::JournalAppend(kComponent, m_op, m_record);
}

// Must run inside a catch handler, because the bare throw rethrows the exception being handled.
// Example: a system_error of the system category with code 5 becomes HRESULT_FROM_WIN32(5),
// 0x80070005; any other category or exception gives E_FAIL.
HRESULT CallScope::CurrentExceptionResult()
{
    try {
        throw;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (const std::system_error& error) {
        return error.code().category() == std::system_category() ? HRESULT_FROM_WIN32(error.code().value()) : E_FAIL;
    } catch (...) {
        return E_FAIL;
    }
}

}  // namespace GvsStandIn
