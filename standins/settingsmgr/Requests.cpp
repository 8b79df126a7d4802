/*
 * Turns settings-manager requests into answers. Carry picks the operation from the request name.
 * It runs CarryOne once on the request itself for single-property names, or on each element of
 * "properties" for batch names, which are answered as {"responses": [...]}. CarryOne applies the
 * operation to the PropertyStore, collects each change, and writes one answer entry. The entry can
 * be refused or reshaped by a fault configured for that property. FaultFor looks a property's
 * fault up under its encoded name and falls back to the "*" entry.
 */
#include "Requests.h"

#include <cwctype>
#include <optional>

#include "common/Enc.h"
#include "common/Faults.h"
#include "common/Knobs.h"

namespace SettingsManagerStandIn {
namespace {

constexpr wchar_t kComponent[] = L"SettingsManager";

constexpr wchar_t kSetOne[] = L"SETTINGS_MANAGER_SET_PROPERTY";
constexpr wchar_t kGetOne[] = L"SETTINGS_MANAGER_GET_PROPERTY";
constexpr wchar_t kRemoveOne[] = L"SETTINGS_MANAGER_REMOVE_PROPERTY";
constexpr wchar_t kSetMany[] = L"SettingsManager.SetProperties.Request";
constexpr wchar_t kGetMany[] = L"SettingsManager.GetProperties.Request";
constexpr wchar_t kRemoveMany[] = L"SettingsManager.RemoveProperties.Request";

enum class Operation { Set, Get, Remove };

Fault ParseFault(const std::wstring& text)
{
    Fault fault;
    fault.text = text;
    // Text matching none of these keeps the text but leaves kind as a default Fault has it.
    if (text == L"noanswer")
        fault.kind = FaultKind::NoAnswer;
    else if (text.rfind(L"delay:", 0) == 0) {
        fault.kind = FaultKind::Delay;
        // "delay:250" gives 250 ms; text after the prefix that is not a number gives 0.
        fault.delayMs = wcstoul(text.c_str() + 6, nullptr, 10);
    }
    else if (text == L"statusfalse")
        fault.kind = FaultKind::StatusFalse;
    else if (text == L"statusnotbool")
        fault.kind = FaultKind::StatusNotBool;
    else if (text == L"namecase")
        fault.kind = FaultKind::NameCase;
    else if (text == L"badjson")
        fault.kind = FaultKind::BadJson;
    else if (text == L"novalue")
        fault.kind = FaultKind::NoValue;
    return fault;
}

// Every letter in the other case.
std::wstring SwappedCase(std::wstring text)
{
    for (wchar_t& c : text)
        c = std::iswupper(c) ? static_cast<wchar_t>(std::towlower(c)) : static_cast<wchar_t>(std::towupper(c));
    return text;
}

const JsonValue* PropertiesArray(const JsonValue& request)
{
    if (!request.IsObject())
        return nullptr;
    const auto found = request.FindMember(L"properties");
    // A missing or non-array "properties" gives null, so a batch answers with an empty responses
    // array.
    return found != request.MemberEnd() && found->value.IsArray() ? &found->value : nullptr;
}

// Writes one {"name", "status"[, "value"]} object with the property's faults applied.
void WriteEntry(JsonWriter& writer, const std::wstring& name, bool status, const std::wstring* value)
{
    // Faults are read anew for each entry, keyed by the name as it was asked or matched.
    const Fault fault = FaultFor(name);
    writer.StartObject();
    writer.Key(L"name");
    WriteText(writer, fault.kind == FaultKind::NameCase ? SwappedCase(name) : name);
    writer.Key(L"status");
    if (fault.kind == FaultKind::StatusNotBool)
        writer.String(status ? L"true" : L"false");
    else
        writer.Bool(status);
    // NoValue drops "value" even from a successful Get. Set entries never carry a value.
    if (value != nullptr && fault.kind != FaultKind::NoValue) {
        writer.Key(L"value");
        WriteText(writer, *value);
    }
    writer.EndObject();
}

bool Refused(const std::wstring& name)
{
    // Only StatusFalse blocks the store. The other kinds change just the shape of the answer.
    return FaultFor(name).kind == FaultKind::StatusFalse;
}

bool RemoveMissingStatus()
{
    return Standins::Knobs(kComponent).NumberOr(L"RemoveMissingStatus", 0) != 0;
}

// One property of a request: carries it out and writes its answer entry.
void CarryOne(Operation operation, const JsonValue& entry, PropertyStore& store, JsonWriter& writer,
              std::vector<Responder::Change>& changes)
{
    const std::optional<std::wstring> name = TextMember(entry, L"name");
    // An entry without a text name is answered under the empty name with status false.
    const std::wstring shown = name.value_or(L"");
    if (operation == Operation::Set) {
        const std::optional<std::wstring> value = TextMember(entry, L"value");
        // Short-circuiting keeps the store untouched when the name or value is missing or the
        // property is refused.
        const bool stored = name && value && !Refused(*name) && store.Set(*name, *value, BoolMember(entry, L"volatile"));
        if (stored)
            changes.push_back({false, *name, *value});
        WriteEntry(writer, shown, stored, nullptr);
        return;
    }
    // isPrefix treats the name as a prefix and skips the StatusFalse check for the prefix itself.
    // When nothing matches, no entry at all is written.
    if (name && BoolMember(entry, L"isPrefix")) {
        // Matching returns a copy, so removing inside the loop does not disturb it. Only removals
        // that succeed get an entry.
        for (const auto& [match, value] : store.Matching(*name)) {
            if (operation == Operation::Get) {
                WriteEntry(writer, match, true, &value);
            }
            else if (store.Remove(match)) {
                changes.push_back({true, match, std::wstring()});
                WriteEntry(writer, match, true, nullptr);
            }
        }
        return;
    }
    if (operation == Operation::Get) {
        // A refused Get answers exactly as a missing property does: status false and no value.
        const std::optional<std::wstring> value = name && !Refused(*name) ? store.Get(*name) : std::nullopt;
        WriteEntry(writer, shown, value.has_value(), value ? &*value : nullptr);
        return;
    }
    const bool allowed = name && !Refused(*name);
    const bool existed = allowed && store.Remove(*name);
    if (existed)
        changes.push_back({true, *name, std::wstring()});
    // Removing a missing property answers false, unless the "RemoveMissingStatus" knob is nonzero.
    // A refused or nameless entry answers false either way.
    WriteEntry(writer, shown, existed || (allowed && RemoveMissingStatus()), nullptr);
}

Operation OperationOf(const std::wstring& requestName)
{
    if (requestName == kSetOne || requestName == kSetMany)
        return Operation::Set;
    if (requestName == kGetOne || requestName == kGetMany)
        return Operation::Get;
    // Any name not listed above is carried out as a removal.
    return Operation::Remove;
}

bool IsBatch(const std::wstring& requestName)
{
    return requestName == kSetMany || requestName == kGetMany || requestName == kRemoveMany;
}

}  // namespace

Fault FaultFor(const std::wstring& property)
{
    const Standins::Faults faults(kComponent);
    if (std::optional<std::wstring> own = faults.Text(Standins::Enc(property)))
        return ParseFault(*own);
    if (std::optional<std::wstring> any = faults.Text(L"*"))
        return ParseFault(*any);
    return Fault{};
}

std::vector<std::wstring> RequestedNames(const JsonValue& request)
{
    std::vector<std::wstring> names;
    // Collects the top-level name and each entry's name in "properties", whatever the request name
    // is.
    if (std::optional<std::wstring> name = TextMember(request, L"name"))
        names.push_back(*name);
    if (const JsonValue* properties = PropertiesArray(request))
        for (const JsonValue& entry : properties->GetArray())
            if (std::optional<std::wstring> name = TextMember(entry, L"name"))
                names.push_back(*name);
    return names;
}

const std::vector<std::wstring>& RequestNames()
{
    // Built once, on first use, and shared by every caller.
    static const std::vector<std::wstring> names{kSetOne, kGetOne, kRemoveOne, kSetMany, kGetMany, kRemoveMany};
    return names;
}

bool IsRequestName(const std::wstring& name)
{
    for (const std::wstring& known : RequestNames())
        if (known == name)
            return true;
    return false;
}

Outcome Carry(const std::wstring& requestName, const JsonValue& request, PropertyStore& store)
{
    Outcome outcome;
    JsonBuffer buffer;
    JsonWriter writer(buffer);
    const Operation operation = OperationOf(requestName);
    if (IsBatch(requestName)) {
        writer.StartObject();
        writer.Key(L"responses");
        writer.StartArray();
        if (const JsonValue* properties = PropertiesArray(request))
            for (const JsonValue& entry : properties->GetArray())
                CarryOne(operation, entry, store, writer, outcome.changes);
        writer.EndArray();
        writer.EndObject();
    }
    else {
        CarryOne(operation, request, store, writer, outcome.changes);
    }
    // GetSize counts bytes, so dividing by sizeof(wchar_t) gives the number of UTF-16 units to
    // copy.
    outcome.body.assign(buffer.GetString(), buffer.GetSize() / sizeof(wchar_t));
    return outcome;
}

}  // namespace SettingsManagerStandIn
