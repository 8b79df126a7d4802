#pragma once

#include <windows.h>
#include <wtypes.h>

#include "common/JsonRecord.h"

// Journal fields that describe a COM call as the stand-in saw it.
namespace Standins {

// "<name>null" (a null BSTR is kept apart from an empty one), "<name>len" and "<name>" (the
// text, embedded NULs included).
void AddBstrField(JsonRecord& record, const char* name, BSTR value);
// "apt" ("sta", "mainsta", "mta", "implicit-mta", "na", "other" or "none") and "aptHr", from
// CoGetApartmentType on the calling thread.
void AddApartmentFields(JsonRecord& record);

}  // namespace Standins
