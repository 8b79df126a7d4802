/*
 * Adds the journal fields that describe a COM call: a BSTR argument as a null flag, a length and
 * its text, and the calling thread's apartment kind with the HRESULT that reported it.
 */
#include "common/CallFields.h"

#include <objbase.h>
#include <oleauto.h>

#include <string>

namespace Standins {
namespace {

const wchar_t* ApartmentText(APTTYPE type, APTTYPEQUALIFIER qualifier)
{
    switch (type) {
    case APTTYPE_STA: return L"sta";
    case APTTYPE_MAINSTA: return L"mainsta";
    case APTTYPE_NA: return L"na";
    case APTTYPE_MTA: return qualifier == APTTYPEQUALIFIER_IMPLICIT_MTA ? L"implicit-mta" : L"mta";
    default: return L"other";
    }
}

}  // namespace

void AddBstrField(JsonRecord& record, const char* name, BSTR value)
{
    const std::string key(name);
    record.Bool(key + "null", value == nullptr);
    // SysStringLen gives the stored length, so embedded NULs are kept; a null BSTR is journaled as
    // empty text of length 0, with "<name>null" true.
    const UINT length = value != nullptr ? SysStringLen(value) : 0;
    record.Number(key + "len", length);
    record.Text(key, std::wstring_view(value != nullptr ? value : L"", length));
}

void AddApartmentFields(JsonRecord& record)
{
    APTTYPE type{};
    APTTYPEQUALIFIER qualifier{};
    const HRESULT hr = CoGetApartmentType(&type, &qualifier);
    // Any result other than S_OK, such as on a thread where COM is not initialized, is journaled
    // as "none".
    record.Text("apt", hr == S_OK ? ApartmentText(type, qualifier) : L"none");
    record.Hresult("aptHr", hr);
}

}  // namespace Standins
