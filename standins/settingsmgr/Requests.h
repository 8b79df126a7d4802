#pragma once

#include <string>
#include <vector>

#include "PropertyStore.h"
#include "Responder.h"
#include "SmJson.h"

namespace SettingsManagerStandIn {

// What a fault in SettingsManager\Faults makes of a request, or of one property of a batch.
enum class FaultKind { None, NoAnswer, Delay, StatusFalse, StatusNotBool, NameCase, BadJson, NoValue };

struct Fault {
    FaultKind kind = FaultKind::None;
    unsigned long delayMs = 0;
    std::wstring text;  // as configured, for the journal
};

// The fault configured for a property (its own, else "*").
Fault FaultFor(const std::wstring& property);

// The names a request is about: its "name", or each "name" of its "properties".
std::vector<std::wstring> RequestedNames(const JsonValue& request);

// A request's answer body and the changes it made.
struct Outcome {
    std::wstring body;
    std::vector<Responder::Change> changes;
};

// True for the six request names this manager answers.
bool IsRequestName(const std::wstring& name);
const std::vector<std::wstring>& RequestNames();

// Carries out one request (already parsed; null when its text was no JSON) against the
// store, with the per-property faults applied.
Outcome Carry(const std::wstring& requestName, const JsonValue& request, PropertyStore& store);

}  // namespace SettingsManagerStandIn
