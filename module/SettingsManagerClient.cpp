/*
 * Implements the client side of a settings store reached over a message bus. Each public call
 * builds a JSON body, sends it as a named request, waits for the reply and reads the JSON answer.
 * The public class forwards to an Impl that owns the bus and holds the shared send, read and check
 * steps, so a request runs send, wait, readResponse, then the name and status checks. Typed
 * setters and getters turn values into text and back around the string setter and getter. Batch
 * calls return one result per requested name, false until the answer proves success, and
 * subscriptions wrap caller handlers in bus callbacks that parse each notification first.
 */
#include "SettingsManagerClient.h"

#include <new>
#include <sstream>
#include <stdexcept>
#include <utility>

#include "JSONFormatter.h"
#include "Logging.h"
#include "MessageBusClient.h"
#include "StringHelpers.h"
#include "dll/ModuleException.h"
#include "message/ModuleStatus.h"

namespace Halden {

namespace {

// Log file name passed to every VLOG line in this file.
constexpr wchar_t kLogFile[] = L"SettingsManagerClient";

// Requests.
constexpr wchar_t kSetPropertyRequest[] = L"SETTINGS_MANAGER_SET_PROPERTY";
// Single-property requests carry one "name"; the dotted batch requests below carry a "properties"
// array instead.
constexpr wchar_t kGetPropertyRequest[] = L"SETTINGS_MANAGER_GET_PROPERTY";
constexpr wchar_t kRemovePropertyRequest[] = L"SETTINGS_MANAGER_REMOVE_PROPERTY";
constexpr wchar_t kSetPropertiesRequest[] = L"SettingsManager.SetProperties.Request";
constexpr wchar_t kGetPropertiesRequest[] = L"SettingsManager.GetProperties.Request";
constexpr wchar_t kRemovePropertiesRequest[] = L"SettingsManager.RemoveProperties.Request";
// Notifications.
constexpr wchar_t kPropertySetNotification[] = L"SETTINGS_MANAGER_PROPERTY_SET";
constexpr wchar_t kPropertyRemovedNotification[] = L"SETTINGS_MANAGER_PROPERTY_REMOVED";
// Notification name prefixes for the by-prefix subscriptions; NotificationPattern appends the
// caller's prefix and a wildcard tail.
constexpr wchar_t kNotifySetPrefix[] = L"SettingsManager.Notify.Set.";
constexpr wchar_t kNotifyDeletePrefix[] = L"SettingsManager.Notify.Delete.";
// Members.
constexpr wchar_t kName[] = L"name";
constexpr wchar_t kValue[] = L"value";
// Set in every set body: true from the volatile setters, false from the plain ones.
constexpr wchar_t kVolatile[] = L"volatile";
// Added as true to each entry of a by-prefix request; plain batch requests leave it out.
constexpr wchar_t kIsPrefix[] = L"isPrefix";
constexpr wchar_t kProperties[] = L"properties";
// Array in batch answers; each element carries its own "name" and "status".
constexpr wchar_t kResponses[] = L"responses";
// Per-property success flag in single and batch answers; a false status never counts as success.
constexpr wchar_t kStatus[] = L"status";

// Function names of the log lines.
constexpr wchar_t kFnGetInstance[] = L"Halden::SettingsManagerClient::getInstance";
constexpr wchar_t kFnGetProperty[] = L"Halden::SettingsManagerClient::getProperty";
constexpr wchar_t kFnGetProperties[] = L"Halden::SettingsManagerClient::getProperties";
constexpr wchar_t kFnGetPropertiesByPrefix[] = L"Halden::SettingsManagerClient::getPropertiesByPrefix";
constexpr wchar_t kFnRemoveProperty[] = L"Halden::SettingsManagerClient::removeProperty";
constexpr wchar_t kFnRemoveProperties[] = L"Halden::SettingsManagerClient::removeProperties";
constexpr wchar_t kFnRemovePropertiesByPrefix[] = L"Halden::SettingsManagerClient::removePropertiesByPrefix";
constexpr wchar_t kFnOnPropertyNotify[] = L"Halden::SettingsManagerClient::onPropertyNotify";
constexpr wchar_t kFnOnPropertyNotifySet[] = L"Halden::SettingsManagerClient::onPropertyNotifySet";
constexpr wchar_t kFnOnPropertyNotifyDelete[] = L"Halden::SettingsManagerClient::onPropertyNotifyDelete";
constexpr wchar_t kFnImplSetProperty[] = L"Halden::SettingsManagerClient::Impl::setProperty";
constexpr wchar_t kFnImplSetProperties[] = L"Halden::SettingsManagerClient::Impl::setProperties";
constexpr wchar_t kFnImplSendSetProperties[] = L"Halden::SettingsManagerClient::Impl::sendSetPropertiesRequest";
constexpr wchar_t kFnImplResponse[] = L"Halden::SettingsManagerClient::Impl::getSettingPropertyResponse";
constexpr wchar_t kFnImplResponseList[] = L"Halden::SettingsManagerClient::Impl::getSettingPropertyResponseList";
constexpr wchar_t kFnImplVerifyName[] = L"Halden::SettingsManagerClient::Impl::verifyPropertyName";
constexpr wchar_t kFnImplGetValue[] = L"Halden::SettingsManagerClient::Impl::getPropertyValue";
constexpr wchar_t kFnImplTryConvert[] = L"Halden::SettingsManagerClient::Impl::tryConvert";

// The texts that differ between answers to single and to batch requests.
struct ResponseTexts {
    // Function name logged with each of the three texts below.
    const wchar_t* function;
    const wchar_t* timedOut;
    const wchar_t* dataError;
    const wchar_t* unknown;
};

// Used by getSettingPropertyResponse, while kListResponse is used by
// getSettingPropertyResponseList; the two readers differ only in these log lines.
constexpr ResponseTexts kSingleResponse{kFnImplResponse, L"Property request timed out. Returning.",
                                        L"Property request failed with DATA_ERROR. Returning.",
                                        L"Property request failed on wait() with unknown error."};
constexpr ResponseTexts kListResponse{kFnImplResponseList, L"Property list request timed out. Returning.",
                                      L"Property list request failed with DATA_ERROR. Returning.",
                                      L"Property list request failed on wait() with unknown error."};

// The notifications by prefix are pattern subscriptions; the prefix keeps its pattern meaning.
std::wstring NotificationPattern(const wchar_t* start, const std::wstring& prefix)
{
    // Example: start "SettingsManager.Notify.Set." and prefix "Audio" give
    // "^SettingsManager.Notify.Set.Audio.*". Unsubscribing rebuilds the same string, so both calls
    // must pass the same prefix.
    return L"^" + std::wstring(start) + prefix + L".*";
}

// Body of single get and remove requests: {"name": name}.
JSONFormatter NameBody(const std::wstring& name)
{
    JSONFormatter body;
    body.setString(kName, name);
    return body;
}

// Body of a single set request, and also one entry of a batch set request.
JSONFormatter SetBody(const std::wstring& name, const std::wstring& value, bool isVolatile)
{
    JSONFormatter body;
    body.setString(kName, name);
    body.setString(kValue, value);
    body.setBool(kVolatile, isVolatile);
    return body;
}

// {"properties":[{"name":..}, ...]}, each entry marked as a prefix when asked; {} for none.
JSONFormatter NameListBody(const SettingsManager::NameList& names, bool prefixes)
{
    JSONFormatter body;
    // An empty list never calls appendObject, so the body stays empty; entries go out in the
    // list's order, duplicates included.
    for (const std::wstring& name : names) {
        JSONFormatter entry = NameBody(name);
        if (prefixes)
            entry.setBool(kIsPrefix, true);
        body.appendObject(kProperties, entry);
    }
    return body;
}

// Starting result for batch calls: one false entry per distinct name, so a name the answer never
// mentions reports failure; duplicate names collapse into one key.
SettingsManager::ResultMap AllFalse(const SettingsManager::NameList& names)
{
    SettingsManager::ResultMap results;
    for (const std::wstring& name : names)
        results.emplace(name, false);
    return results;
}

// The answer's entries, each as a formatter of its own; false (out untouched) when
// "responses" is there but is no array of objects.
bool getResponses(const JSONFormatter& answer, std::vector<JSONFormatter>& out)
{
    // Reads into a local first so `out` keeps its old contents when the read fails.
    std::vector<JSONFormatter> entries;
    if (!answer.getObjectArray(kResponses, entries))
        return false;
    out.clear();
    for (const JSONFormatter& entry : entries) {
        JSONFormatter copy;
        // Each entry is rebuilt from its own text, so the caller gets formatters parsed
        // independently of the ones getObjectArray filled.
        copy.parse(ToString(entry));
        out.push_back(copy);
    }
    return true;
}

std::wstring DoubleText(double value)
{
    std::wostringstream text;
    // Sixteen significant digits in the default float format: 0.1 gives "0.1", 1.0/3 gives
    // "0.3333333333333333" and 1e20 gives "1e+20".
    text.precision(16);
    text << value;
    return text.str();
}

std::wstring UnsignedText(unsigned long long value)
{
    return std::to_wstring(value);
}

std::wstring SignedText(long long value)
{
    return std::to_wstring(value);
}

std::wstring BoolText(bool value)
{
    // Booleans travel as "1" and "0"; the bool getter reads them back with stoi, so any nonzero
    // integer text reads as true.
    return value ? L"1" : L"0";
}

}  // namespace

// Private implementation behind SettingsManagerClient: it owns the bus and every request step, and
// the public methods combine these steps.
class SettingsManagerClient::Impl {
public:
    // A null bus is replaced by a new MessageBusClient, so `bus` is never null after construction;
    // exceptions from that creation leave the constructor and are caught in getInstance.
    explicit Impl(std::shared_ptr<MessageBus> bus)
        : bus(bus ? std::move(bus) : std::make_shared<MessageBusClient>())
    {
    }

    // Sends one request; a refusal of the bus is logged with the operation's line.
    bool send(const wchar_t* messageName, const JSONFormatter& body, const Timeout& timeout,
              const wchar_t* function, const wchar_t* failureFormat, std::shared_ptr<Reply>& reply);
    // Sends and reads the answer to a single request.
    bool ask(const wchar_t* messageName, const JSONFormatter& body, const Timeout& timeout, const wchar_t* function,
             const wchar_t* failureFormat, JSONFormatter& answer);
    // Sends and reads the answer to a batch request.
    bool askList(const wchar_t* messageName, const JSONFormatter& body, const Timeout& timeout,
                 const wchar_t* function, const wchar_t* failureFormat, JSONFormatter& answer);

    // Takes a ready SetBody, so plain and volatile sets share this path and differ only in the
    // body's flag.
    bool setProperty(const JSONFormatter& request, const Timeout& timeout);
    ResultMap setProperties(const ValueMap& values, bool isVolatile, const Timeout& timeout);
    bool sendSetPropertiesRequest(const JSONFormatter& request, JSONFormatter& answer, const Timeout& timeout);
    bool getSettingPropertyResponse(const std::shared_ptr<Reply>& reply, JSONFormatter& answer);
    bool getSettingPropertyResponseList(const std::shared_ptr<Reply>& reply, JSONFormatter& answer);
    bool verifyPropertyName(const std::wstring& expected, const JSONFormatter& answer);
    bool getPropertyValue(const JSONFormatter& answer, std::wstring& value);
    bool tryConvert(const std::function<bool()>& conversion);

    // The get or remove answer by prefix, for slots 30 and 34.
    bool askByPrefix(const wchar_t* messageName, const NameList& prefixes, const Timeout& timeout,
                     const wchar_t* function, const wchar_t* failureFormat, JSONFormatter& answer);

    // Public so the outer class subscribes and unsubscribes on the same bus it sends requests
    // through.
    std::shared_ptr<MessageBus> bus;

private:
    // Shared by both response readers; `texts` only chooses the log lines.
    bool readResponse(const std::shared_ptr<Reply>& reply, JSONFormatter& answer, const ResponseTexts& texts);
};

bool SettingsManagerClient::Impl::send(const wchar_t* messageName, const JSONFormatter& body, const Timeout& timeout,
                                       const wchar_t* function, const wchar_t* failureFormat,
                                       std::shared_ptr<Reply>& reply)
{
    // The body travels as JSON text in the payload.
    const std::shared_ptr<Message> message = Message::create(messageName, std::wstring(), ToString(body));
    // A failed Message::create skips the bus and is reported as MODULE_STATUS_NO_MEMORY.
    const DWORD status = message ? bus->request(message, reply, timeout) : MODULE_STATUS_NO_MEMORY;
    if (status != MODULE_STATUS_SUCCESS || !reply) {
        // A success status without a reply object still fails, and is logged as
        // MODULE_STATUS_UNSUCCESSFUL so the line never shows a success code.
        const DWORD reported = status != MODULE_STATUS_SUCCESS ? status : MODULE_STATUS_UNSUCCESSFUL;
        // failureFormat must take a %ls status text followed by a %lu number, matching these two
        // arguments.
        VLOG(2, kLogFile, function, failureFormat, moduleStatusToString(reported),
             static_cast<unsigned long>(reported));
        return false;
    }
    // Waits on the reply before returning so readResponse can read its final status; a timeout
    // surfaces there as REPLY_STATUS_TIMED_OUT rather than as false here.
    reply->wait();
    return true;
}

// True only when the request went out and a received answer parsed; callers still check the name
// and status themselves.
bool SettingsManagerClient::Impl::ask(const wchar_t* messageName, const JSONFormatter& body, const Timeout& timeout,
                                      const wchar_t* function, const wchar_t* failureFormat, JSONFormatter& answer)
{
    std::shared_ptr<Reply> reply;
    return send(messageName, body, timeout, function, failureFormat, reply) &&
           getSettingPropertyResponse(reply, answer);
}

// Like ask but logs with the list texts; splitting the answer into entries is left to
// getResponses.
bool SettingsManagerClient::Impl::askList(const wchar_t* messageName, const JSONFormatter& body,
                                          const Timeout& timeout, const wchar_t* function,
                                          const wchar_t* failureFormat, JSONFormatter& answer)
{
    std::shared_ptr<Reply> reply;
    return send(messageName, body, timeout, function, failureFormat, reply) &&
           getSettingPropertyResponseList(reply, answer);
}

bool SettingsManagerClient::Impl::askByPrefix(const wchar_t* messageName, const NameList& prefixes,
                                              const Timeout& timeout, const wchar_t* function,
                                              const wchar_t* failureFormat, JSONFormatter& answer)
{
    // Every prefix is sent as an entry with isPrefix true.
    return askList(messageName, NameListBody(prefixes, true), timeout, function, failureFormat, answer);
}

bool SettingsManagerClient::Impl::readResponse(const std::shared_ptr<Reply>& reply, JSONFormatter& answer,
                                               const ResponseTexts& texts)
{
    // Only REPLY_STATUS_RECEIVED can give true; every other status logs and returns false, leaving
    // `answer` unparsed.
    switch (reply->getStatus()) {
    case REPLY_STATUS_TIMED_OUT:
        VLOG(2, kLogFile, texts.function, texts.timedOut);
        return false;
    case REPLY_STATUS_FAILED:
        VLOG(2, kLogFile, texts.function, texts.dataError);
        return false;
    case REPLY_STATUS_RECEIVED: {
        const std::shared_ptr<Message> message = reply->getMessage();
        // A received reply without a message, or whose payload does not parse, counts as failure.
        if (!message || !answer.parse(message->getPayload())) {
            VLOG(2, kLogFile, texts.function, L"Failed to parse settings manager response message. Returning.");
            return false;
        }
        return true;
    }
    default:
        VLOG(2, kLogFile, texts.function, texts.unknown);
        return false;
    }
}

bool SettingsManagerClient::Impl::getSettingPropertyResponse(const std::shared_ptr<Reply>& reply,
                                                             JSONFormatter& answer)
{
    return readResponse(reply, answer, kSingleResponse);
}

bool SettingsManagerClient::Impl::getSettingPropertyResponseList(const std::shared_ptr<Reply>& reply,
                                                                 JSONFormatter& answer)
{
    return readResponse(reply, answer, kListResponse);
}

// The answer must echo the requested name exactly, case included; a missing or different name
// fails with a log line.
bool SettingsManagerClient::Impl::verifyPropertyName(const std::wstring& expected, const JSONFormatter& answer)
{
    std::wstring received;
    if (!answer.getString(kName, received)) {
        VLOG(2, kLogFile, kFnImplVerifyName, L"Failed to read settings manager response property name.");
        return false;
    }
    if (received != expected) {
        VLOG(2, kLogFile, kFnImplVerifyName,
             L"Response property name (%ls) does not match expected property name (%ls).", received.c_str(),
             expected.c_str());
        return false;
    }
    return true;
}

// Success needs status true and a string value; a false status returns false without a log, while
// a missing status or value is logged.
bool SettingsManagerClient::Impl::getPropertyValue(const JSONFormatter& answer, std::wstring& value)
{
    bool status = false;
    if (!answer.getBool(kStatus, status)) {
        VLOG(2, kLogFile, kFnImplGetValue, L"Failed to read settings manager response status.");
        return false;
    }
    if (!status)
        return false;
    if (!answer.getString(kValue, value)) {
        VLOG(2, kLogFile, kFnImplGetValue, L"Failed to read settings manager response value.");
        return false;
    }
    return true;
}

// Turns any exception from the conversion into false; invalid_argument and out_of_range are
// logged, any other exception is dropped without a line.
bool SettingsManagerClient::Impl::tryConvert(const std::function<bool()>& conversion)
{
    try {
        // A throw happens before the conversion writes its out argument, so on failure the
        // caller's variable keeps its old value.
        return conversion();
    } catch (const std::invalid_argument&) {
        VLOG(2, kLogFile, kFnImplTryConvert, L"Conversion failed due to invalid arguments.");
    } catch (const std::out_of_range&) {
        VLOG(2, kLogFile, kFnImplTryConvert, L"Conversion failed, out of range for destination type.");
    } catch (...) {
    }
    return false;
}

// The name is read back from the SetBody to check the echo; the set succeeds only when the names
// match and status is true.
bool SettingsManagerClient::Impl::setProperty(const JSONFormatter& request, const Timeout& timeout)
{
    JSONFormatter answer;
    if (!ask(kSetPropertyRequest, request, timeout, kFnImplSetProperty,
             L"Failed to make set property request. Error code: %ls(%lu)", answer))
        return false;
    std::wstring name;
    // If the name cannot be read it stays empty, so any non-empty echoed name then fails
    // verification.
    request.getString(kName, name);
    if (!verifyPropertyName(name, answer))
        return false;
    bool status = false;
    if (!answer.getBool(kStatus, status)) {
        VLOG(2, kLogFile, kFnImplSetProperty, L"Failed to read settings manager response status.");
        return false;
    }
    if (!status) {
        VLOG(2, kLogFile, kFnImplSetProperty, L"Settings Manager failed to set property value.");
        return false;
    }
    return true;
}

bool SettingsManagerClient::Impl::sendSetPropertiesRequest(const JSONFormatter& request, JSONFormatter& answer,
                                                           const Timeout& timeout)
{
    return askList(kSetPropertiesRequest, request, timeout, kFnImplSendSetProperties,
                   L"Failed to make set properties request. Error code: %ls(%lu)", answer);
}

// Sends one batch for the whole map and matches each answer entry back by name; every key starts
// false and only a requested name answered with status true flips to true.
SettingsManager::ResultMap SettingsManagerClient::Impl::setProperties(const ValueMap& values, bool isVolatile,
                                                                      const Timeout& timeout)
{
    ResultMap results;
    JSONFormatter request;
    // Entries follow the map's iteration order; an empty map still sends a request, with an empty
    // body.
    for (const auto& [name, value] : values) {
        results.emplace(name, false);
        request.appendObject(kProperties, SetBody(name, value, isVolatile));
    }
    JSONFormatter answer;
    // On failure every key stays false, so the result still lists each requested name.
    if (!sendSetPropertiesRequest(request, answer, timeout)) {
        VLOG(4, kLogFile, kFnImplSetProperties, L"Failed to set properties. Unable to make request.");
        return results;
    }
    std::vector<JSONFormatter> responses;
    if (!getResponses(answer, responses)) {
        VLOG(4, kLogFile, kFnImplSetProperties, L"Failed to set properties. Unable to parse responses.");
        return results;
    }
    // A name repeated in the answer cannot turn true back to false, since the failure branches
    // only log.
    for (const JSONFormatter& response : responses) {
        std::wstring name;
        bool status = false;
        // Checks run in order: name readable, name requested, status readable, status true; the
        // first that fails logs and skips the entry.
        if (!response.getString(kName, name))
            VLOG(2, kLogFile, kFnImplSetProperties, L"Failed to read settings property response name.");
        else if (values.count(name) == 0)
            VLOG(2, kLogFile, kFnImplSetProperties, L"Received unexpected setting property response. Name: %ls.",
                 name.c_str());
        else if (!response.getBool(kStatus, status))
            VLOG(2, kLogFile, kFnImplSetProperties,
                 L"Failed to read settings manager response status. Property Name: %ls", name.c_str());
        else if (!status)
            VLOG(2, kLogFile, kFnImplSetProperties, L"Settings Manager failed to set property value. Property Name: %ls",
                 name.c_str());
        else
            results[name] = true;
    }
    return results;
}

// The bus may be null; Impl then creates its own.
SettingsManagerClient::SettingsManagerClient(std::shared_ptr<MessageBus> bus)
    : m_impl(std::make_unique<Impl>(std::move(bus)))
{
}

// Defined here, where Impl is complete, as destroying the unique_ptr to it requires.
SettingsManagerClient::~SettingsManagerClient() = default;

// Never throws: any failure to build the client or its bus is logged by kind and yields nullptr,
// so callers must test the result.
std::unique_ptr<SettingsManagerClient> SettingsManagerClient::getInstance()
{
    try {
        // nullptr makes Impl create a MessageBusClient.
        return std::make_unique<SettingsManagerClient>(nullptr);
    } catch (const ModuleException& e) {
        VLOG(4, kLogFile, kFnGetInstance,
             L"Failed to create settings manager client. Caught ModuleException - what: %hs.", e.what());
    } catch (const std::bad_alloc&) {
        VLOG(4, kLogFile, kFnGetInstance,
             L"Failed to create settings manager client. Caught bad_alloc - Failed to alllocate resources.");
    } catch (const std::exception& e) {
        VLOG(4, kLogFile, kFnGetInstance,
             L"Faield to create setting smanager client. Caught standard exception - what: %hs.", e.what());
    } catch (...) {
        VLOG(4, kLogFile, kFnGetInstance, L"Failed to create settings manager client. Caught unexpected exception.");
    }
    return nullptr;
}

// Typed setters: the value as text, then the text setter through the virtual table.

bool SettingsManagerClient::setProperty(const std::wstring& name, double value, const Timeout& timeout)
{
    // DoubleText keeps 16 significant digits, so 2.5 is sent as "2.5".
    return setProperty(name, DoubleText(value), timeout);
}

bool SettingsManagerClient::setProperty(const std::wstring& name, unsigned int value, const Timeout& timeout)
{
    return setProperty(name, UnsignedText(value), timeout);
}

bool SettingsManagerClient::setProperty(const std::wstring& name, unsigned long long value, const Timeout& timeout)
{
    return setProperty(name, UnsignedText(value), timeout);
}

bool SettingsManagerClient::setProperty(const std::wstring& name, unsigned long value, const Timeout& timeout)
{
    // unsigned long widens to unsigned long long for UnsignedText, so the text is the exact
    // decimal value.
    return setProperty(name, UnsignedText(value), timeout);
}

bool SettingsManagerClient::setProperty(const std::wstring& name, long long value, const Timeout& timeout)
{
    return setProperty(name, SignedText(value), timeout);
}

bool SettingsManagerClient::setProperty(const std::wstring& name, int value, const Timeout& timeout)
{
    // int widens to long long for SignedText; -7 is sent as "-7".
    return setProperty(name, SignedText(value), timeout);
}

bool SettingsManagerClient::setProperty(const std::wstring& name, bool value, const Timeout& timeout)
{
    // true is sent as "1", false as "0".
    return setProperty(name, BoolText(value), timeout);
}

bool SettingsManagerClient::setProperty(const std::wstring& name, const wchar_t* value, const Timeout& timeout)
{
    // No text to send; a null pointer never becomes an empty value.
    if (value == nullptr)
        return false;
    return setProperty(name, std::wstring(value), timeout);
}

bool SettingsManagerClient::setProperty(const std::wstring& name, const std::wstring& value, const Timeout& timeout)
{
    // Every plain setter ends here, with volatile false.
    return m_impl->setProperty(SetBody(name, value, false), timeout);
}

SettingsManager::ResultMap SettingsManagerClient::setProperties(const ValueMap& values, const Timeout& timeout)
{
    // Each entry of this batch is sent with volatile false.
    return m_impl->setProperties(values, false, timeout);
}

bool SettingsManagerClient::setVolatileProperty(const std::wstring& name, double value, const Timeout& timeout)
{
    // Uses FormatString with %f rather than DoubleText, so a double set here can be sent as
    // different text than the same double passed to setProperty.
    return setVolatileProperty(name, Vantor::FormatString(L"%f", value), timeout);
}

bool SettingsManagerClient::setVolatileProperty(const std::wstring& name, unsigned int value, const Timeout& timeout)
{
    return setVolatileProperty(name, UnsignedText(value), timeout);
}

bool SettingsManagerClient::setVolatileProperty(const std::wstring& name, unsigned long long value,
                                                const Timeout& timeout)
{
    return setVolatileProperty(name, UnsignedText(value), timeout);
}

bool SettingsManagerClient::setVolatileProperty(const std::wstring& name, unsigned long value, const Timeout& timeout)
{
    return setVolatileProperty(name, UnsignedText(value), timeout);
}

bool SettingsManagerClient::setVolatileProperty(const std::wstring& name, long long value, const Timeout& timeout)
{
    return setVolatileProperty(name, SignedText(value), timeout);
}

bool SettingsManagerClient::setVolatileProperty(const std::wstring& name, int value, const Timeout& timeout)
{
    return setVolatileProperty(name, SignedText(value), timeout);
}

bool SettingsManagerClient::setVolatileProperty(const std::wstring& name, bool value, const Timeout& timeout)
{
    return setVolatileProperty(name, BoolText(value), timeout);
}

bool SettingsManagerClient::setVolatileProperty(const std::wstring& name, const wchar_t* value,
                                                const Timeout& timeout)
{
    if (value == nullptr)
        return false;
    return setVolatileProperty(name, std::wstring(value), timeout);
}

bool SettingsManagerClient::setVolatileProperty(const std::wstring& name, const std::wstring& value,
                                                const Timeout& timeout)
{
    // Differs from the plain string setter only in the volatile flag of the body.
    return m_impl->setProperty(SetBody(name, value, true), timeout);
}

SettingsManager::ResultMap SettingsManagerClient::setVolatileProperties(const ValueMap& values,
                                                                        const Timeout& timeout)
{
    // Each entry of this batch is sent with volatile true.
    return m_impl->setProperties(values, true, timeout);
}

// Typed getters: the text through the virtual table, then the standard conversion. The out
// argument changes only when the conversion succeeds.

namespace {

// Wraps a standard conversion for tryConvert. The lambda holds references to `text` and `out`, so
// it must run before either leaves scope, as each getter below does within one expression.
template <typename T, typename Convert>
std::function<bool()> Conversion(const std::wstring& text, T& out, Convert convert)
{
    return [&text, &out, convert]() {
        // Assignment happens only after convert returns, and static_cast narrows the converted
        // result to T.
        out = static_cast<T>(convert(text));
        return true;
    };
}

}  // namespace

bool SettingsManagerClient::getProperty(const std::wstring& name, double& value, const Timeout& timeout)
{
    std::wstring text;
    // Because of &&, the conversion runs only after the text getter succeeded. stod reads a
    // leading number, so "2.5x" gives 2.5, while "abc" throws invalid_argument and the call
    // returns false.
    return getProperty(name, text, timeout) &&
           m_impl->tryConvert(Conversion(text, value, [](const std::wstring& t) { return std::stod(t); }));
}

bool SettingsManagerClient::getProperty(const std::wstring& name, unsigned int& value, const Timeout& timeout)
{
    std::wstring text;
    // stoul returns unsigned long, which static_cast narrows to unsigned int.
    return getProperty(name, text, timeout) &&
           m_impl->tryConvert(Conversion(text, value, [](const std::wstring& t) { return std::stoul(t); }));
}

bool SettingsManagerClient::getProperty(const std::wstring& name, unsigned long long& value, const Timeout& timeout)
{
    std::wstring text;
    return getProperty(name, text, timeout) &&
           m_impl->tryConvert(Conversion(text, value, [](const std::wstring& t) { return std::stoull(t); }));
}

bool SettingsManagerClient::getProperty(const std::wstring& name, unsigned long& value, const Timeout& timeout)
{
    std::wstring text;
    return getProperty(name, text, timeout) &&
           m_impl->tryConvert(Conversion(text, value, [](const std::wstring& t) { return std::stoul(t); }));
}

bool SettingsManagerClient::getProperty(const std::wstring& name, long long& value, const Timeout& timeout)
{
    std::wstring text;
    return getProperty(name, text, timeout) &&
           m_impl->tryConvert(Conversion(text, value, [](const std::wstring& t) { return std::stoll(t); }));
}

bool SettingsManagerClient::getProperty(const std::wstring& name, int& value, const Timeout& timeout)
{
    std::wstring text;
    // stoi throws out_of_range for text beyond int such as "3000000000", and tryConvert then
    // returns false.
    return getProperty(name, text, timeout) &&
           m_impl->tryConvert(Conversion(text, value, [](const std::wstring& t) { return std::stoi(t); }));
}

bool SettingsManagerClient::getProperty(const std::wstring& name, bool& value, const Timeout& timeout)
{
    std::wstring text;
    // "1" and "5" give true, "0" gives false, and "true" throws invalid_argument, so the call
    // fails.
    return getProperty(name, text, timeout) &&
           m_impl->tryConvert(Conversion(text, value, [](const std::wstring& t) { return std::stoi(t) != 0; }));
}

// The text getter behind every typed getter. The request must succeed, the echoed name must match,
// and status must be true with a string value; `value` is filled by getPropertyValue.
bool SettingsManagerClient::getProperty(const std::wstring& name, std::wstring& value, const Timeout& timeout)
{
    JSONFormatter answer;
    return m_impl->ask(kGetPropertyRequest, NameBody(name), timeout, kFnGetProperty,
                       L"Failed to make get property request. Error code: %ls(%lu)", answer) &&
           m_impl->verifyPropertyName(name, answer) && m_impl->getPropertyValue(answer, value);
}

// Fills `values` only for names answered with status true and a value; existing entries in
// `values` are kept or overwritten, never cleared.
SettingsManager::ResultMap SettingsManagerClient::getProperties(const NameList& names, ValueMap& values,
                                                                const Timeout& timeout)
{
    ResultMap results = AllFalse(names);
    JSONFormatter answer;
    std::vector<JSONFormatter> responses;
    // A failed request, or an answer without a readable responses array, returns every name as
    // false.
    if (!m_impl->askList(kGetPropertiesRequest, NameListBody(names, false), timeout, kFnGetProperties,
                         L"Failed to make get properties request. Error code: %ls(%lu)", answer) ||
        !getResponses(answer, responses))
        return results;
    for (const JSONFormatter& response : responses) {
        std::wstring name;
        bool status = false;
        if (!response.getString(kName, name)) {
            VLOG(2, kLogFile, kFnGetProperties, L"Failed to read settings property response name.");
            continue;
        }
        if (results.count(name) == 0) {
            VLOG(2, kLogFile, kFnGetProperties, L"Received an unexpected setting property. Name: %ls.", name.c_str());
            continue;
        }
        // An explicit false status skips the entry without a log; a missing status falls through,
        // and getPropertyValue logs it.
        if (response.getBool(kStatus, status) && !status)
            continue;
        std::wstring value;
        if (m_impl->getPropertyValue(response, value)) {
            results[name] = true;
            values[name] = value;
        }
    }
    return results;
}

// Returns true once the answer is read, even when it holds no entries. Entry names are not checked
// against the prefixes, and `values` only gains entries.
bool SettingsManagerClient::getPropertiesByPrefix(const NameList& prefixes, ValueMap& values, const Timeout& timeout)
{
    JSONFormatter answer;
    std::vector<JSONFormatter> responses;
    if (!m_impl->askByPrefix(kGetPropertiesRequest, prefixes, timeout, kFnGetPropertiesByPrefix,
                             L"Failed to make get properties request. Error code: %ls(%lu)", answer) ||
        !getResponses(answer, responses))
        return false;
    // An entry without a readable name is logged and skipped; one that fails getPropertyValue is
    // skipped without adding to `values`.
    for (const JSONFormatter& response : responses) {
        std::wstring name;
        if (!response.getString(kName, name)) {
            VLOG(2, kLogFile, kFnGetPropertiesByPrefix, L"Failed to read settings property response name. Skipping");
            continue;
        }
        std::wstring value;
        if (m_impl->getPropertyValue(response, value))
            values[name] = value;
    }
    return true;
}

bool SettingsManagerClient::getPropertiesByPrefix(const std::wstring& prefix, ValueMap& values, const Timeout& timeout)
{
    // Single-prefix form: a one-element list sent through the list overload.
    return getPropertiesByPrefix(NameList{prefix}, values, timeout);
}

// Same request path as the text getter, then status must be true; a missing or false status is
// logged.
bool SettingsManagerClient::removeProperty(const std::wstring& name, const Timeout& timeout)
{
    JSONFormatter answer;
    if (!m_impl->ask(kRemovePropertyRequest, NameBody(name), timeout, kFnRemoveProperty,
                     L"Failed to make remove property request. Error code: %ls(%lu)", answer) ||
        !m_impl->verifyPropertyName(name, answer))
        return false;
    bool status = false;
    if (!answer.getBool(kStatus, status)) {
        VLOG(2, kLogFile, kFnRemoveProperty, L"Failed to read settings manager response status.");
        return false;
    }
    if (!status) {
        VLOG(2, kLogFile, kFnRemoveProperty, L"Settings Manager failed to remove property.");
        return false;
    }
    return true;
}

namespace {

// The shared part of the two batch removals: the entries of an answer that was read, with a
// line for each that did not succeed. `expected` null takes every name.
void TakeRemovals(const std::vector<JSONFormatter>& responses, const SettingsManager::NameList* expected,
                  const wchar_t* function, SettingsManager::ResultMap& results)
{
    // Membership is tested against `results`, which each caller fills in advance from the same
    // list it sent.
    for (const JSONFormatter& response : responses) {
        std::wstring name;
        bool status = false;
        if (!response.getString(kName, name))
            VLOG(2, kLogFile, function, L"Failed to read settings property response name.");
        else if (expected != nullptr && results.count(name) == 0)
            VLOG(2, kLogFile, function, L"Received unexpected setting property. Name: %ls.", name.c_str());
        else if (!response.getBool(kStatus, status))
            VLOG(2, kLogFile, function, L"Failed to read settings manager response status. Property Name: %ls",
                 name.c_str());
        else if (!status)
            VLOG(2, kLogFile, function, L"Settings Manager failed to remove property. Property Name: %ls",
                 name.c_str());
        else
            results[name] = true;
    }
}

// Reads a batch removal's answer into its entries; false (logged) when there are none to read.
bool RemovalResponses(bool answered, const JSONFormatter& answer, const wchar_t* function,
                      std::vector<JSONFormatter>& responses)
{
    // `answered` is false when the reply was not received or its payload did not parse;
    // readResponse has already logged the reason.
    if (!answered) {
        VLOG(2, kLogFile, function, L"Failed to parse remove properties response. Error code: %ls(%lu)",
             moduleStatusToString(MODULE_STATUS_SUCCESS), static_cast<unsigned long>(MODULE_STATUS_SUCCESS));
        return false;
    }
    if (!getResponses(answer, responses)) {
        VLOG(4, kLogFile, function, L"Failed to parse statuses from remove properties response.");
        return false;
    }
    return true;
}

}  // namespace

SettingsManager::ResultMap SettingsManagerClient::removeProperties(const NameList& names, const Timeout& timeout)
{
    ResultMap results = AllFalse(names);
    // Calls send directly and reads the reply separately, so RemovalResponses can log a failed
    // read.
    std::shared_ptr<Reply> reply;
    if (!m_impl->send(kRemovePropertiesRequest, NameListBody(names, false), timeout, kFnRemoveProperties,
                      L"Failed to make remove properties request. Error code: %ls(%lu)", reply))
        return results;
    JSONFormatter answer;
    std::vector<JSONFormatter> responses;
    const bool answered = m_impl->getSettingPropertyResponseList(reply, answer);
    if (RemovalResponses(answered, answer, kFnRemoveProperties, responses))
        TakeRemovals(responses, &names, kFnRemoveProperties, results);
    return results;
}

SettingsManager::ResultMap SettingsManagerClient::removePropertiesByPrefix(const NameList& prefixes,
                                                                           const Timeout& timeout)
{
    // Results start from the prefixes, but TakeRemovals takes every named entry, so the map can
    // also gain removed property names next to the prefixes.
    ResultMap results = AllFalse(prefixes);
    std::shared_ptr<Reply> reply;
    if (!m_impl->send(kRemovePropertiesRequest, NameListBody(prefixes, true), timeout, kFnRemovePropertiesByPrefix,
                      L"Failed to make remove properties by prefix request. Error code: %ls(%lu)", reply))
        return results;
    JSONFormatter answer;
    std::vector<JSONFormatter> responses;
    const bool answered = m_impl->getSettingPropertyResponseList(reply, answer);
    if (RemovalResponses(answered, answer, kFnRemovePropertiesByPrefix, responses))
        TakeRemovals(responses, nullptr, kFnRemovePropertiesByPrefix, results);
    return results;
}

// True only when the answer holds an entry named exactly `prefix` with status true; entries for
// other names in the map do not count.
bool SettingsManagerClient::removePropertiesByPrefix(const std::wstring& prefix, const Timeout& timeout)
{
    const ResultMap results = removePropertiesByPrefix(NameList{prefix}, timeout);
    const auto found = results.find(prefix);
    return found != results.end() && found->second;
}

// Subscriptions.

bool SettingsManagerClient::subscribePropertySet(NameHandler handler, const std::wstring& name)
{
    // Handler and name are copied into the callback, which outlives this call. The filter's
    // reference to `name` points at the callback's own copy and is used only while the callback
    // runs.
    auto onMessage = [handler = std::move(handler), name](std::shared_ptr<Message> message) -> DWORD {
        return onPropertyNotify(std::move(message), handler, [&name](const std::wstring& received) {
            return received == name;
        });
    };
    // Every property-set notification reaches this callback, and the name is filtered client-side;
    // success means the bus returned MODULE_STATUS_SUCCESS.
    return m_impl->bus->subscribe(kPropertySetNotification, onMessage) == MODULE_STATUS_SUCCESS;
}

bool SettingsManagerClient::subscribePropertySet(NameHandler handler)
{
    auto onMessage = [handler = std::move(handler)](std::shared_ptr<Message> message) -> DWORD {
        // The filter accepts every name, so the handler sees every set notification.
        return onPropertyNotify(std::move(message), handler, [](const std::wstring&) { return true; });
    };
    return m_impl->bus->subscribe(kPropertySetNotification, onMessage) == MODULE_STATUS_SUCCESS;
}

bool SettingsManagerClient::subscribePropertySetByPrefix(ValueHandler handler, const std::wstring& prefix)
{
    // An empty prefix subscribes to nothing and still reports success.
    if (prefix.empty())
        return true;
    auto onMessage = [handler = std::move(handler)](std::shared_ptr<Message> message) -> DWORD {
        return onPropertyNotifySet(std::move(message), handler);
    };
    // The pattern goes to subscribeFilter, so prefix matching happens there rather than in the
    // callback.
    return m_impl->bus->subscribeFilter(NotificationPattern(kNotifySetPrefix, prefix), onMessage) ==
           MODULE_STATUS_SUCCESS;
}

bool SettingsManagerClient::unsubscribePropertySetByPrefix(const std::wstring& prefix)
{
    if (prefix.empty())
        return true;
    // Unsubscribes by the same pattern string that the subscribe call built.
    return m_impl->bus->unsubscribe(NotificationPattern(kNotifySetPrefix, prefix)) == MODULE_STATUS_SUCCESS;
}

bool SettingsManagerClient::subscribePropertyDeleteByPrefix(NameHandler handler, const std::wstring& prefix)
{
    if (prefix.empty())
        return true;
    auto onMessage = [handler = std::move(handler)](std::shared_ptr<Message> message) -> DWORD {
        return onPropertyNotifyDelete(std::move(message), handler);
    };
    return m_impl->bus->subscribeFilter(NotificationPattern(kNotifyDeletePrefix, prefix), onMessage) ==
           MODULE_STATUS_SUCCESS;
}

bool SettingsManagerClient::unsubscribePropertyDeleteByPrefix(const std::wstring& prefix)
{
    if (prefix.empty())
        return true;
    return m_impl->bus->unsubscribe(NotificationPattern(kNotifyDeletePrefix, prefix)) == MODULE_STATUS_SUCCESS;
}

bool SettingsManagerClient::subscribePropertyRemoved(NameHandler handler, const std::wstring& name)
{
    // Same as the named set subscription, but on the removed notification.
    auto onMessage = [handler = std::move(handler), name](std::shared_ptr<Message> message) -> DWORD {
        return onPropertyNotify(std::move(message), handler, [&name](const std::wstring& received) {
            return received == name;
        });
    };
    return m_impl->bus->subscribe(kPropertyRemovedNotification, onMessage) == MODULE_STATUS_SUCCESS;
}

bool SettingsManagerClient::subscribePropertyRemoved(NameHandler handler)
{
    auto onMessage = [handler = std::move(handler)](std::shared_ptr<Message> message) -> DWORD {
        return onPropertyNotify(std::move(message), handler, [](const std::wstring&) { return true; });
    };
    return m_impl->bus->subscribe(kPropertyRemovedNotification, onMessage) == MODULE_STATUS_SUCCESS;
}

// Notification handlers.

namespace {

// The notification's body and its "name"; false (logged under `function`) when unreadable.
bool ReadNotification(const std::shared_ptr<Message>& message, const wchar_t* function, JSONFormatter& body,
                      std::wstring& name)
{
    if (!message || !body.parse(message->getPayload())) {
        VLOG(2, kLogFile, function, L"Failed to parse setting property data.");
        return false;
    }
    if (!body.getString(kName, name)) {
        VLOG(2, kLogFile, function, L"Failed to read setting property name.");
        return false;
    }
    return true;
}

}  // namespace

DWORD SettingsManagerClient::onPropertyNotify(std::shared_ptr<Message> message, const NameHandler& handler,
                                              const NameFilter& filter)
{
    // A null handler acknowledges the message without parsing it.
    if (!handler)
        return MODULE_STATUS_SUCCESS;
    JSONFormatter body;
    std::wstring name;
    // Unreadable notifications return MODULE_STATUS_DATA_ERROR to the bus, and the handler is not
    // called.
    if (!ReadNotification(message, kFnOnPropertyNotify, body, name))
        return MODULE_STATUS_DATA_ERROR;
    // A null filter, or one that rejects the name, leaves the handler uncalled while still
    // reporting success.
    if (filter && filter(name))
        handler(name);
    return MODULE_STATUS_SUCCESS;
}

DWORD SettingsManagerClient::onPropertyNotifySet(std::shared_ptr<Message> message, const ValueHandler& handler)
{
    if (!handler)
        return MODULE_STATUS_SUCCESS;
    JSONFormatter body;
    std::wstring name;
    if (!ReadNotification(message, kFnOnPropertyNotifySet, body, name))
        return MODULE_STATUS_DATA_ERROR;
    std::wstring value;
    // A set notification without a string value is a data error; the handler runs only with both
    // name and value.
    if (!body.getString(kValue, value)) {
        VLOG(2, kLogFile, kFnOnPropertyNotifySet, L"Failed to read setting value.");
        return MODULE_STATUS_DATA_ERROR;
    }
    handler(name, value);
    return MODULE_STATUS_SUCCESS;
}

DWORD SettingsManagerClient::onPropertyNotifyDelete(std::shared_ptr<Message> message, const NameHandler& handler)
{
    if (!handler)
        return MODULE_STATUS_SUCCESS;
    JSONFormatter body;
    std::wstring name;
    if (!ReadNotification(message, kFnOnPropertyNotifyDelete, body, name))
        return MODULE_STATUS_DATA_ERROR;
    // Delete notifications pass only the name to the handler.
    handler(name);
    return MODULE_STATUS_SUCCESS;
}

// Registers one client object under both SettingsManager and SettingsManagerClient, so either
// lookup shares the same bus and subscriptions.
void registerSettingsManagerClient(Vantor::IOCContainer& container)
{
    // The unique_ptr from getInstance converts to shared ownership here, so both registrations can
    // hold the one object.
    const std::shared_ptr<SettingsManagerClient> client = SettingsManagerClient::getInstance();
    container.registerInstance<SettingsManager>(Vantor::kUnnamedRegistration, client);
    container.registerInstance<SettingsManagerClient>(Vantor::kUnnamedRegistration, client);
}

}  // namespace Halden
