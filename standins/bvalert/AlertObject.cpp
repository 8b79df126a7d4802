#include "AlertObject.h"

#include "common/CallFields.h"
#include "common/Journal.h"
#include "common/JsonRecord.h"
#include "common/Knobs.h"
#include "common/inproc/InprocStandIn.h"

namespace BvAlertStandIn {

HRESULT STDMETHODCALLTYPE AlertObject::ShowAlert(BSTR t1, BSTR t2, BSTR t3, BSTR t4, BSTR product,
                                                 BSTR protectionType, LONG a, LONG b, ULONG timeoutMs,
                                                 VARIANT_BOOL f1, VARIANT_BOOL f2)
{
    // The knob is read before the record is built, so the journaled "hr" is exactly the value
    // returned; with no knob set the call succeeds.
    const HRESULT answer = static_cast<HRESULT>(Standins::Knobs(kComponent).NumberOr(L"ShowHr", S_OK));
    Standins::JsonRecord record;
    Standins::AddBstrField(record, "t1", t1);
    Standins::AddBstrField(record, "t2", t2);
    Standins::AddBstrField(record, "t3", t3);
    Standins::AddBstrField(record, "t4", t4);
    Standins::AddBstrField(record, "product", product);
    Standins::AddBstrField(record, "protectionType", protectionType);
    record.Number("a", a).Number("b", b).Number("timeoutMs", timeoutMs).Number("f1", f1).Number("f2", f2);
    Standins::AddApartmentFields(record);
    record.Hresult("hr", answer);
    Standins::JournalAppend(kComponent, L"Show", record);
    return answer;
}

}  // namespace BvAlertStandIn

const Standins::InprocStandIn::Description Standins::InprocStandIn::kStandIn = {
    // {5AE43A84-811D-4AA7-96CC-41607ADE91EB}
    {0x5AE43A84, 0x811D, 0x4AA7, {0x96, 0xCC, 0x41, 0x60, 0x7A, 0xDE, 0x91, 0xEB}},
    L"Alert object stand-in",
    BvAlertStandIn::AlertObject::kComponent,
    []() -> IClassFactory& { return Standins::ObjectFactory<BvAlertStandIn::AlertObject>::Instance(); },
    nullptr,  // no state
};
