// The settings-manager client over a bus whose answers the test writes: answers that the
// stand-in never gives (batches without or with odd entries, failed replies), refusals of
// the bus, and the readers of the manager's notifications.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "MessageBusClient.h"
#include "SettingsManagerClient.h"
#include "message/ModuleStatus.h"
#include "sdk/FakeTransport.h"
#include "sdk/LogCapture.h"

using namespace Halden;
using SdkTest::FakeProcess;
using SdkTest::FakeTransport;
using SdkTest::SentRequest;
using SdkTest::TakeLogLines;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Pair;
using ::testing::UnorderedElementsAre;
using std::chrono::milliseconds;

namespace {

const milliseconds kTimeout(5000);
// Shared prefix of every client log line; expected lines are built as a number, a colon, kLine,
// then the method path and message, e.g. "2:" + kLine + "getProperty:Failed to make get property
// request. ...".
const std::string kLine = "SettingsManagerClient:Halden::SettingsManagerClient::";

// Answers each request at once with what the test scripted: a payload, or a bus status.
class ScriptedTransport : public FakeTransport {
public:
    // One scripted reply: payload becomes the body of the reply message, and status is passed with
    // it to FakeTransport::Answer, staying 0 unless the test sets another.
    struct Answer {
        std::wstring payload;
        DWORD status = 0;
    };
    // Called once per accepted request with the request just recorded; returning an empty optional
    // leaves that request unanswered, and an empty script answers nothing.
    std::function<std::optional<Answer>(const SentRequest&)> script;

    // Returns whatever the base transport returns; an answer is scripted only when that status is
    // 0, so a refusal queued in requestResults never gets a reply.
    DWORD request(const std::shared_ptr<Message>& message, uint64_t requestId, void* replyContext, uint64_t timeoutMs,
                  bool ex) override
    {
        // The base call must come first: it records the request, and the script and
        // FakeTransport::Answer both read it back through requests.back().
        const DWORD status = FakeTransport::request(message, requestId, replyContext, timeoutMs, ex);
        if (status == 0 && script) {
            // The reply keeps the request's message name and names the settings manager as sender,
            // with the scripted payload and status.
            if (const std::optional<Answer> answer = script(requests.back()))
                FakeTransport::Answer(requests.back(),
                                      Message::create(message->getName(), L"SettingsManager", answer->payload),
                                      answer->status);
        }
        return status;
    }
};

// Each test gets a new transport and client, so scripts, recorded requests and queued results
// never leak between tests.
class SettingsProtocol : public ::testing::Test {
protected:
    void SetUp() override
    {
        transport = std::make_shared<ScriptedTransport>();
        // The client talks to the scripted transport only through a MessageBusClient, so bus-level
        // logging appears ahead of the client's own lines when a request is refused.
        client = std::make_unique<SettingsManagerClient>(
            std::make_shared<MessageBusClient>(transport, std::make_shared<FakeProcess>(1)));
        // Drains whatever construction logged, so each test's log expectations see only the lines
        // its own calls produce.
        TakeLogLines();
    }
    // Replaces any earlier script; from here on every request gets the same payload and status,
    // copied into the lambda so they outlive the arguments.
    void AnswerWith(const std::wstring& payload, DWORD status = 0)
    {
        transport->script = [payload, status](const SentRequest&) {
            return std::optional<ScriptedTransport::Answer>({payload, status});
        };
    }

    std::shared_ptr<ScriptedTransport> transport;
    std::unique_ptr<SettingsManagerClient> client;
};

// A reply with no "responses" member is read as a batch with no entries: every asked name stays
// false, nothing is logged, and the caller's map is left alone.
TEST_F(SettingsProtocol, ABatchAnswerWithoutResponsesSucceedsForNothing)
{
    AnswerWith(L"{\"other\":1}");
    SettingsManager::ValueMap values{{L"x", L"kept"}};
    EXPECT_THAT(client->setProperties({{L"a", L"1"}}, kTimeout), ElementsAre(Pair(L"a", false)));
    EXPECT_THAT(client->getProperties({L"a", L"b"}, values, kTimeout),
                UnorderedElementsAre(Pair(L"a", false), Pair(L"b", false)));
    // The prefix read reports success even though the reply names no property and adds nothing to
    // values.
    EXPECT_TRUE(client->getPropertiesByPrefix(L"a", values, kTimeout));
    EXPECT_THAT(client->removeProperties({L"a"}, kTimeout), ElementsAre(Pair(L"a", false)));
    // The NameList overload returns a result per name, unlike the single-prefix overload, which
    // returns one bool.
    EXPECT_THAT(client->removePropertiesByPrefix(SettingsManager::NameList{L"a"}, kTimeout),
                ElementsAre(Pair(L"a", false)));
    EXPECT_THAT(values, ElementsAre(Pair(L"x", L"kept")));
    EXPECT_THAT(TakeLogLines(), IsEmpty());
}

TEST_F(SettingsProtocol, BatchEntriesAreCheckedOneByOne)
{
    // Six entries, each testing one check: the first has no name, "stranger" was never asked for,
    // a has a non-boolean status, b has status false, c has a value, and d has none.
    AnswerWith(L"{\"responses\":[{\"status\":true},{\"name\":\"stranger\",\"status\":true},"
               L"{\"name\":\"a\",\"status\":\"yes\"},{\"name\":\"b\",\"status\":false},"
               L"{\"name\":\"c\",\"status\":true,\"value\":\"3\"},{\"name\":\"d\",\"status\":true}]}");
    const SettingsManager::ValueMap four{{L"a", L"1"}, {L"b", L"2"}, {L"c", L"3"}, {L"d", L"4"}};
    // For the set, a and b come out false and c and d true; the nameless and "stranger" entries
    // add no key to the result.
    EXPECT_THAT(client->setProperties(four, kTimeout),
                UnorderedElementsAre(Pair(L"a", false), Pair(L"b", false), Pair(L"c", true), Pair(L"d", true)));
    // Lines follow entry order, one per faulty entry for the first four entries; c and d log
    // nothing.
    EXPECT_THAT(TakeLogLines(),
                ElementsAre("2:" + kLine + "Impl::setProperties:Failed to read settings property response name.",
                            "2:" + kLine + "Impl::setProperties:Received unexpected setting property response. "
                                           "Name: stranger.",
                            "2:" + kLine + "Impl::setProperties:Failed to read settings manager response status. "
                                           "Property Name: a",
                            "2:" + kLine + "Impl::setProperties:Settings Manager failed to set property value. "
                                           "Property Name: b"));

    SettingsManager::ValueMap values;
    // For the read, d is false because it carries no value, so only c counts and has its value
    // copied out.
    EXPECT_THAT(client->getProperties({L"a", L"b", L"c", L"d"}, values, kTimeout),
                UnorderedElementsAre(Pair(L"a", false), Pair(L"b", false), Pair(L"c", true), Pair(L"d", false)));
    // values was empty before the call, so c is the only entry written.
    EXPECT_THAT(values, ElementsAre(Pair(L"c", L"3")));
    // The first two checks are logged under getProperties, while status and value failures come
    // from the per-entry helper getPropertyValue.
    EXPECT_THAT(TakeLogLines(),
                ElementsAre("2:" + kLine + "getProperties:Failed to read settings property response name.",
                            "2:" + kLine + "getProperties:Received an unexpected setting property. Name: stranger.",
                            "2:" + kLine + "Impl::getPropertyValue:Failed to read settings manager response status.",
                            "2:" + kLine + "Impl::getPropertyValue:Failed to read settings manager response value."));

    // By prefix every name the manager gives is taken, asked for or not.
    values.clear();
    // With the same reply, stranger and d fail on their missing value, a on its status, b adds no
    // line, and c is the only value taken.
    EXPECT_TRUE(client->getPropertiesByPrefix(L"p", values, kTimeout));
    EXPECT_THAT(values, ElementsAre(Pair(L"c", L"3")));
    EXPECT_THAT(TakeLogLines(),
                ElementsAre("2:" + kLine + "getPropertiesByPrefix:Failed to read settings property response name. "
                                           "Skipping",
                            "2:" + kLine + "Impl::getPropertyValue:Failed to read settings manager response value.",
                            "2:" + kLine + "Impl::getPropertyValue:Failed to read settings manager response status.",
                            "2:" + kLine + "Impl::getPropertyValue:Failed to read settings manager response value."));

    // Entries whose status is unreadable (a) or false (b) get no key here, rather than a false
    // one; p, which no entry names, stays false, and stranger, c and d are true.
    EXPECT_THAT(client->removePropertiesByPrefix(SettingsManager::NameList{L"p"}, kTimeout),
                UnorderedElementsAre(Pair(L"p", false), Pair(L"stranger", true), Pair(L"c", true), Pair(L"d", true)));
    EXPECT_THAT(TakeLogLines(),
                ElementsAre("2:" + kLine + "removePropertiesByPrefix:Failed to read settings property response name.",
                            "2:" + kLine + "removePropertiesByPrefix:Failed to read settings manager response status. "
                                           "Property Name: a",
                            "2:" + kLine + "removePropertiesByPrefix:Settings Manager failed to remove property. "
                                           "Property Name: b"));
    // The single-prefix overload reports false on the same reply; its log lines are left undrained
    // because nothing reads the log afterwards.
    EXPECT_FALSE(client->removePropertiesByPrefix(L"p", kTimeout));
}

// The responses list holds a number after a valid entry, so the whole batch is refused, including
// the valid entry for a.
TEST_F(SettingsProtocol, AResponsesMemberThatIsNoListOfObjectsIsRefused)
{
    AnswerWith(L"{\"responses\":[{\"name\":\"a\",\"status\":true},7]}");
    EXPECT_THAT(client->setProperties({{L"a", L"1"}}, kTimeout), ElementsAre(Pair(L"a", false)));
    EXPECT_THAT(client->removeProperties({L"a"}, kTimeout), ElementsAre(Pair(L"a", false)));
    SettingsManager::ValueMap values;
    // The prefix read fails here but adds no line of its own; the two expected lines come from the
    // set and remove calls only.
    EXPECT_FALSE(client->getPropertiesByPrefix(L"a", values, kTimeout));
    EXPECT_THAT(TakeLogLines(),
                ElementsAre("4:" + kLine + "Impl::setProperties:Failed to set properties. Unable to parse responses.",
                            "4:" + kLine + "removeProperties:Failed to parse statuses from remove properties response."));
}

TEST_F(SettingsProtocol, FailedRepliesAreReportedByKind)
{
    // busStatus goes to the reply and payload becomes its body; single and list are the messages
    // the one-property and list reading helpers log.
    struct Case {
        DWORD busStatus;
        std::wstring payload;
        std::string single, list;
    };
    // The third case is a successful reply whose payload is a JSON array, not an object, so it
    // fails as unparseable.
    const Case cases[] = {
        {MODULE_STATUS_TIMEOUT, L"", "Property request timed out. Returning.",
         "Property list request timed out. Returning."},
        {MODULE_STATUS_UNSUCCESSFUL, L"", "Property request failed with DATA_ERROR. Returning.",
         "Property list request failed with DATA_ERROR. Returning."},
        {0, L"[1]", "Failed to parse settings manager response message. Returning.",
         "Failed to parse settings manager response message. Returning."},
    };
    // Each pass rescripts the transport and drains the log, so every case is checked on its own
    // five lines.
    for (const Case& c : cases) {
        AnswerWith(c.payload, c.busStatus);
        // A failed read must leave the caller's string untouched, so it starts with a known value.
        std::wstring value = L"unchanged";
        EXPECT_FALSE(client->getProperty(L"a", value, kTimeout));
        EXPECT_EQ(L"unchanged", value);
        EXPECT_THAT(client->setProperties({{L"a", L"1"}}, kTimeout), ElementsAre(Pair(L"a", false)));
        EXPECT_THAT(client->removeProperties({L"a"}, kTimeout), ElementsAre(Pair(L"a", false)));
        // setProperties and removeProperties both read their replies through
        // getSettingPropertyResponseList and then each add a line of their own.
        EXPECT_THAT(TakeLogLines(),
                    ElementsAre("2:" + kLine + "Impl::getSettingPropertyResponse:" + c.single,
                                "2:" + kLine + "Impl::getSettingPropertyResponseList:" + c.list,
                                "4:" + kLine + "Impl::setProperties:Failed to set properties. Unable to make request.",
                                "2:" + kLine + "Impl::getSettingPropertyResponseList:" + c.list,
                                "2:" + kLine + "removeProperties:Failed to parse remove properties response. Error "
                                               "code: MODULE_STATUS_SUCCESS(0)"));
    }
}

TEST_F(SettingsProtocol, ARequestTheBusRefusesFailsAtOnceWithItsLine)
{
    // The refusal as the client spells it, status name followed by its number; the same number
    // appears in the bus client's line below.
    const std::string refused = "MODULE_STATUS_NO_SUBSCRIBERS(2147483662)";
    SettingsManager::ValueMap values;
    std::wstring text;
    // call makes one request that the bus refuses; lines are the client lines expected after the
    // bus line.
    struct Case {
        std::function<void()> call;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {[&] { EXPECT_FALSE(client->setProperty(L"a", std::wstring(L"1"), kTimeout)); },
         {"2:" + kLine + "Impl::setProperty:Failed to make set property request. Error code: " + refused}},
        {[&] { EXPECT_FALSE(client->getProperty(L"a", text, kTimeout)); },
         {"2:" + kLine + "getProperty:Failed to make get property request. Error code: " + refused}},
        {[&] { EXPECT_FALSE(client->removeProperty(L"a", kTimeout)); },
         {"2:" + kLine + "removeProperty:Failed to make remove property request. Error code: " + refused}},
        {[&] { client->setProperties({{L"a", L"1"}}, kTimeout); },
         {"2:" + kLine + "Impl::sendSetPropertiesRequest:Failed to make set properties request. Error code: " +
              refused,
          "4:" + kLine + "Impl::setProperties:Failed to set properties. Unable to make request."}},
        {[&] { client->getProperties({L"a"}, values, kTimeout); },
         {"2:" + kLine + "getProperties:Failed to make get properties request. Error code: " + refused}},
        {[&] { EXPECT_FALSE(client->getPropertiesByPrefix(L"a", values, kTimeout)); },
         {"2:" + kLine + "getPropertiesByPrefix:Failed to make get properties request. Error code: " + refused}},
        {[&] { client->removeProperties({L"a"}, kTimeout); },
         {"2:" + kLine + "removeProperties:Failed to make remove properties request. Error code: " + refused}},
        {[&] { EXPECT_FALSE(client->removePropertiesByPrefix(L"a", kTimeout)); },
         {"2:" + kLine + "removePropertiesByPrefix:Failed to make remove properties by prefix request. Error "
                         "code: " + refused}},
    };
    // The bus client logs its own refusal first.
    const std::string busLine =
        "4:MessageBusClient:MessageBusClient::internalRequest:Failed to make request. Error code 2147483662.";
    for (const Case& c : cases) {
        // Set again before every case, so each call meets the same refusal whatever happened to
        // earlier entries.
        transport->requestResults = {MODULE_STATUS_NO_SUBSCRIBERS};
        c.call();
        std::vector<std::string> expected{busLine};
        expected.insert(expected.end(), c.lines.begin(), c.lines.end());
        // Comparing whole vectors checks count and order, so the bus line must come first and
        // nothing else may be logged.
        EXPECT_EQ(expected, TakeLogLines());
    }
}

// An escaped low surrogate without its high half is no text the reader can hold: the answer is
// unreadable, and every read fails as for any other answer that does not parse.
TEST_F(SettingsProtocol, AnAnswerWithALoneLowSurrogateFailsTheReadWithoutThrowing)
{
    // The same value is put both at top level and inside responses, so the single reader and the
    // list reader each meet it.
    AnswerWith(L"{\"name\":\"a\",\"status\":true,\"value\":\"\\uDC00\","
               L"\"responses\":[{\"name\":\"a\",\"status\":true,\"value\":\"\\uDC00\"}]}");
    std::wstring value = L"unchanged";
    EXPECT_FALSE(client->getProperty(L"a", value, kTimeout));
    EXPECT_EQ(L"unchanged", value);
    SettingsManager::ValueMap values;
    EXPECT_THAT(client->getProperties({L"a", L"b"}, values, kTimeout),
                UnorderedElementsAre(Pair(L"a", false), Pair(L"b", false)));
    // values must still be empty afterwards, so neither list read stored anything before failing.
    EXPECT_FALSE(client->getPropertiesByPrefix(L"a", values, kTimeout));
    EXPECT_THAT(values, IsEmpty());
    const std::string unreadable = "Failed to parse settings manager response message. Returning.";
    EXPECT_THAT(TakeLogLines(), ElementsAre("2:" + kLine + "Impl::getSettingPropertyResponse:" + unreadable,
                                            "2:" + kLine + "Impl::getSettingPropertyResponseList:" + unreadable,
                                            "2:" + kLine + "Impl::getSettingPropertyResponseList:" + unreadable));
}

// A zero timeout is handed to the bus as 0 and not replaced with a default; the request is also
// sent with ex false.
TEST_F(SettingsProtocol, ATimeOutOfZeroGoesToTheBusUnchanged)
{
    AnswerWith(L"{\"name\":\"a\",\"status\":true,\"value\":\"v\"}");
    std::wstring value;
    EXPECT_TRUE(client->getProperty(L"a", value, milliseconds(0)));
    EXPECT_EQ(L"v", value);
    ASSERT_EQ(1u, transport->requests.size());
    EXPECT_EQ(0u, transport->requests[0].timeoutMs);
    EXPECT_FALSE(transport->requests[0].ex);
}

// The three notification readers are static, so they are tested on bare messages without a client;
// calls counts handler runs across all three.
TEST(SettingsNotifications, UnreadableNotificationsNeverReachTheHandler)
{
    int calls = 0;
    auto name = [&](const std::wstring&) { ++calls; };
    auto value = [&](const std::wstring&, const std::wstring&) { ++calls; };
    auto accept = [](const std::wstring&) { return true; };
    // Each reader gets its own freshly built message from the same payload.
    auto notification = [](const wchar_t* payload) { return Message::create(L"N", L"SettingsManager", payload); };
    // Drains lines left by earlier tests in this process, since this test has no fixture SetUp.
    TakeLogLines();
    struct Case {
        const wchar_t* payload;
        DWORD statuses[3];  // of the name, set and delete readers
        // The total handler runs expected over all three readers for this payload.
        int calls;
        std::vector<std::string> lines;
    };
    const std::string notify = "2:" + kLine + "onPropertyNotify";
    const DWORD bad = MODULE_STATUS_DATA_ERROR;
    // First case: name and value both read, so all three readers succeed and call their handlers,
    // for 3; without a value only the set reader fails, for 2.
    const Case cases[] = {
        {L"{\"name\":\"a\",\"value\":\"1\"}", {0, 0, 0}, 3, {}},
        {L"{\"name\":\"a\"}", {0, bad, 0}, 2, {notify + "Set:Failed to read setting value."}},
        {L"{\"value\":\"1\"}", {bad, bad, bad}, 0,
         {notify + ":Failed to read setting property name.", notify + "Set:Failed to read setting property name.",
          notify + "Delete:Failed to read setting property name."}},
        {L"not json", {bad, bad, bad}, 0,
         {notify + ":Failed to parse setting property data.", notify + "Set:Failed to parse setting property data.",
          notify + "Delete:Failed to parse setting property data."}},
        {L"{\"name\":\"a\",\"value\":\"\\uDC00\"}", {bad, bad, bad}, 0,
         {notify + ":Failed to parse setting property data.", notify + "Set:Failed to parse setting property data.",
          notify + "Delete:Failed to parse setting property data."}},
    };
    for (const Case& c : cases) {
        calls = 0;
        EXPECT_EQ(c.statuses[0], SettingsManagerClient::onPropertyNotify(notification(c.payload), name, accept));
        EXPECT_EQ(c.statuses[1], SettingsManagerClient::onPropertyNotifySet(notification(c.payload), value));
        EXPECT_EQ(c.statuses[2], SettingsManagerClient::onPropertyNotifyDelete(notification(c.payload), name));
        EXPECT_EQ(c.calls, calls);
        EXPECT_EQ(c.lines, TakeLogLines());
    }
    // An empty handler reads nothing; a filter that refuses keeps the handler from running.
    calls = 0;
    // With no handler the set reader returns 0 and logs nothing, even though "x" would not parse.
    EXPECT_EQ(0u, SettingsManagerClient::onPropertyNotifySet(notification(L"x"), nullptr));
    // The filter accepts only "b", so for name "a" the reader still returns 0 but the handler
    // never runs.
    EXPECT_EQ(0u, SettingsManagerClient::onPropertyNotify(notification(L"{\"name\":\"a\"}"), name,
                                                          [](const std::wstring& n) { return n == L"b"; }));
    EXPECT_EQ(0, calls);
    EXPECT_THAT(TakeLogLines(), IsEmpty());
}

}  // namespace
