#pragma once

#include <windows.h>

#include <oleauto.h>

#include <exception>
#include <optional>

#include "StoreLayout.h"
#include "common/Faults.h"
#include "common/JsonRecord.h"
#include "common/NamedMutexLock.h"

namespace GvsStandIn {

// One call of the store: its out status and answer, its journal record, the component lock
// and fault injection. Every call is journaled once, whatever its outcome:
//   {"op", "user"?, "id"?, "vtIn"?, "value"? | "redacted","len", "vtOut"?, "rows"?,
//    "hr", "status"?, "answer"?, "fault"?}
// Success is status 0; failure is status 1 with an error HRESULT; an injected fault
// ("<hr> <status> [<count>]" under Faults\<Op>[.<id>]) sets its own status (or answer) and
// changes nothing.
class CallScope {
public:
    explicit CallScope(const wchar_t* op) : m_op(op) {}
    CallScope(const CallScope&) = delete;
    CallScope& operator=(const CallScope&) = delete;

    void StatusTo(VARIANT* status);
    void StatusTo(long* status);
    void AnswerTo(short* answer);
    void AnswerTo(long* answer);

    void NoteUser(BSTR user);
    void NoteId(long id);
    void NoteValueIn(const VARIANT& value);
    void NoteValueOut(const VARIANT& value);
    // The administrator password is never journaled: only its length.
    void NotePassword(const VARIANT& password);
    void NotePassword(BSTR password);
    // Any other field of the record.
    Standins::JsonRecord& Record() { return m_record; }

    // A failure found before the store is touched (null out pointer, bad argument).
    HRESULT Reject(HRESULT hr);

    // Runs `body` (returning an HRESULT) under the component lock, unless a fault is set
    // for this operation (with this id, or for any id).
    template <typename Body>
    HRESULT Run(std::optional<long long> id, Body&& body)
    {
        try {
            Standins::NamedMutexLock lock(Standins::ComponentMutexName(kComponent));
            if (const auto fault = Standins::Faults(kComponent).Take(m_op, id))
                return Faulted(*fault);
            return Finish(body());
        } catch (...) {
            return Finish(CurrentExceptionResult());
        }
    }

private:
    static HRESULT CurrentExceptionResult();
    void SetStatus(long status);
    void SetAnswer(long answer);
    HRESULT Finish(HRESULT hr);
    HRESULT Faulted(const Standins::Fault& fault);
    void Journal(HRESULT hr);

    const wchar_t* m_op;
    Standins::JsonRecord m_record;
    VARIANT* m_variantStatus = nullptr;
    long* m_longStatus = nullptr;
    short* m_shortAnswer = nullptr;
    long* m_longAnswer = nullptr;
    bool m_faulted = false;
};

}  // namespace GvsStandIn
