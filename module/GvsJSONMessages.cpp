/*
 * Builds the parental-control bus messages the module publishes and reads the password requests it
 * receives. Each builder puts one member into a JSONParser body and hands it to createMessage,
 * which serializes the body, logs it and wraps it in a Message with the source "GVS".
 * getGVSControlData instead sends a control-data text that is already complete. getPasswordData
 * walks a per-form table of member names and CGvsPasswordData fields, so one loop serves set,
 * change and verify requests.
 */
#include "GvsJSONMessages.h"

#include <vector>

#include "EmbeddedNul.h"
#include "Logging.h"

namespace Halden {

namespace {

constexpr wchar_t kLogFile[] = L"GvsJSONMessages";
constexpr wchar_t kSource[] = L"GVS";
constexpr wchar_t kStateMessage[] = L"Core.ParentalControls.State";
constexpr wchar_t kHintMessage[] = L"Core.ParentalControls.AdminPasswordHint";
constexpr wchar_t kVerifiedMessage[] = L"Core.ParentalControls.AdminPasswordVerified";
constexpr wchar_t kIsSetMessage[] = L"Core.ParentalControls.AdminPasswordIsSet";
constexpr wchar_t kPasswordEventMessage[] = L"Core.ParentalControls.AdminPasswordEvent";
constexpr wchar_t kControlSettingsMessage[] = L"Core.ParentalControls.GVSControlSettings";
// What the log shows of a hint message: the hint leads whoever reads the log to the password.
constexpr wchar_t kWithheldHintBody[] = L"{\"hint\":\"(withheld)\"}";

// The message with a body of one string member.
std::shared_ptr<Message> StringMessage(const wchar_t* name, const wchar_t* key, const std::wstring& value)
{
    JSONParser body;
    body.setString(key, value);
    return CGvsJSONMessages::createMessage(name, body);
}

std::shared_ptr<Message> BoolMessage(const wchar_t* name, const wchar_t* key, bool value)
{
    JSONParser body;
    body.setBool(key, value);
    return CGvsJSONMessages::createMessage(name, body);
}

// Pairs a JSON member name with the CGvsPasswordData field it fills, through a pointer to member.
struct PasswordMember {
    const wchar_t* key;
    std::wstring CGvsPasswordData::*field;
};

// The members each form reads, in order; none for a form number of no form.
std::vector<PasswordMember> MembersOf(int form)
{
    switch (form) {
    case CGvsJSONMessages::kSetPassword:
        return {{L"password", &CGvsPasswordData::password}, {L"hint", &CGvsPasswordData::hint}};
    // A change's "newpassword" goes into `password`, the same field that set and verify fill.
    case CGvsJSONMessages::kChangePassword:
        return {{L"oldpassword", &CGvsPasswordData::oldPassword},
                {L"newpassword", &CGvsPasswordData::password},
                {L"hint", &CGvsPasswordData::hint}};
    case CGvsJSONMessages::kVerifyPassword:
        return {{L"password", &CGvsPasswordData::password}};
    default:
        return {};
    }
}

}  // namespace

CGvsPasswordData CGvsJSONMessages::getPasswordData(std::shared_ptr<Message> message, int form)
{
    CGvsPasswordData data;
    JSONParser document;
    const std::vector<PasswordMember> members = MembersOf(form);
    // An empty message, an unknown form or an unparsable payload gives the default record, whose
    // `valid` is false.
    if (!message || members.empty() || !document.parse(message->getPayload()))
        return data;
    for (const PasswordMember& member : members) {
        std::wstring& field = data.*member.field;
        if (!getMessageValue(document, member.key, field))
            return data;
        // The NUL test looks at the raw payload for this member after its string was read. A hit
        // clears only this field and stops the loop, so `valid` stays false.
        if (EmbeddedNul::inMember(message->getPayload(), member.key)) {
            field.clear();
            VLOG(4, kLogFile, L"Halden::CGvsJSONMessages::getPasswordData", L" Element '%ls' holds a NUL character",
                 member.key);
            return data;
        }
    }
    // Reached only when every member of the form passed both checks.
    data.valid = true;
    return data;
}

std::shared_ptr<Message> CGvsJSONMessages::getState(const std::wstring& state)
{
    return StringMessage(kStateMessage, L"state", state);
}

std::shared_ptr<Message> CGvsJSONMessages::getAdminPasswordHint(const std::wstring& hint)
{
    return StringMessage(kHintMessage, L"hint", hint);
}

std::shared_ptr<Message> CGvsJSONMessages::getAdminPasswordVerified(bool verified)
{
    return BoolMessage(kVerifiedMessage, L"verified", verified);
}

std::shared_ptr<Message> CGvsJSONMessages::getAdminPasswordIsSet(bool isSet)
{
    return BoolMessage(kIsSetMessage, L"passwordset", isSet);
}

std::shared_ptr<Message> CGvsJSONMessages::getAdminPasswordSet()
{
    // Set and change share one message name and differ only in the "event" text.
    return StringMessage(kPasswordEventMessage, L"event", L"passwordset");
}

std::shared_ptr<Message> CGvsJSONMessages::getAdminPasswordChanged(bool changed)
{
    return StringMessage(kPasswordEventMessage, L"event", changed ? L"passwordchanged" : L"passwordchangefailed");
}

std::shared_ptr<Message> CGvsJSONMessages::getGVSControlData(const std::wstring& body, const std::wstring& user)
{
    VLOG(1, kLogFile, L"Halden::CGvsJSONMessages::getGVSControlData", L"Posting Message for GVS: Control Data %ls",
         user.c_str());
    // The body goes out without being parsed or logged; only the user identifier reaches the log.
    return Message::create(kControlSettingsMessage, kSource, body);
}

std::shared_ptr<Message> CGvsJSONMessages::createMessage(const std::wstring& name, JSONParser& body)
{
    const std::wstring text = body.serialize();
    // Compares the texts, not the pointers. Only the logged copy is replaced, and the message
    // still carries the real hint.
    const wchar_t* logged = name == kHintMessage ? kWithheldHintBody : text.c_str();
    VLOG(1, kLogFile, L"Halden::CGvsJSONMessages::createMessage", L"Posting Message for GVS: %ls %ls", name.c_str(),
         logged);
    return Message::create(name, kSource, text);
}

bool CGvsJSONMessages::getMessageValue(JSONParser& document, const std::wstring& key, std::wstring& out)
{
    if (!document.getString(key, out)) {
        VLOG(4, kLogFile, L"Halden::CGvsJSONMessages::getMessageValue", L" Element '%ls' not found in message",
             key.c_str());
        return false;
    }
    // A string that is present but empty counts as missing, so an empty password or hint never
    // makes a request valid.
    if (out.empty()) {
        VLOG(4, kLogFile, L"Halden::CGvsJSONMessages::getMessageValue", L" Element '%ls' no string found",
             key.c_str());
        return false;
    }
    return true;
}

}  // namespace Halden
