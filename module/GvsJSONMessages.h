#pragma once

#include <memory>
#include <string>

#include "GvsPasswordData.h"
#include "JSONParser.h"
#include "message/Message.h"

namespace Halden {

// The bodies of the bus messages the module reads and publishes. Stateless; every message
// made here has the source "GVS". A builder that cannot make its message gives an empty
// pointer.
class CGvsJSONMessages {
public:
    // The forms of password request, by their numbers on the wire.
    enum PasswordForm : int { kSetPassword = 0, kChangePassword = 1, kVerifyPassword = 2 };

    // Reads the members the form needs, in order, stopping at the first one missing, empty or
    // holding a NUL (the texts read before it stay filled; one with a NUL is not kept: cut at
    // the NUL it would be another password). Any other form number reads nothing.
    static CGvsPasswordData getPasswordData(std::shared_ptr<Message> message, int form);

    static std::shared_ptr<Message> getState(const std::wstring& state);
    static std::shared_ptr<Message> getAdminPasswordHint(const std::wstring& hint);
    static std::shared_ptr<Message> getAdminPasswordVerified(bool verified);
    static std::shared_ptr<Message> getAdminPasswordIsSet(bool isSet);
    static std::shared_ptr<Message> getAdminPasswordSet();
    static std::shared_ptr<Message> getAdminPasswordChanged(bool changed);
    // The body is a control-data text, sent as given; the user identifier is only logged.
    static std::shared_ptr<Message> getGVSControlData(const std::wstring& body, const std::wstring& user);

    static std::shared_ptr<Message> createMessage(const std::wstring& name, JSONParser& body);
    // A string member that is present and non-empty; anything else is logged and false.
    static bool getMessageValue(JSONParser& document, const std::wstring& key, std::wstring& out);
};

}  // namespace Halden
