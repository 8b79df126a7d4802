// The settings-manager client against the settings-manager stand-in over the bus stand-in:
// the requests as they travel, values and their conversions, the stand-in's faulty answers,
// batches, notifications, and a value set in one process read in another.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cwctype>
#include <sstream>
#include <functional>
#include <limits>
#include <thread>

#include "IOCContainer.h"
#include "SettingsManagerClient.h"
#include "SettingsTestSupport.h"
#include "common/Journal.h"
#include "common/Knobs.h"
#include "sdk/LogCapture.h"
#include "sdk/SdkScenarios.h"

using namespace Halden;
using namespace SettingsTest;
using SdkTest::TakeLogLines;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Pair;
using ::testing::UnorderedElementsAre;
using std::chrono::milliseconds;

namespace {

// Every request in these tests waits up to five seconds for its answer.
const milliseconds kTimeout(5000);
// The parent names, through this environment variable, the property the child should read.
constexpr wchar_t kCrossProcessVariable[] = L"SETTINGS_TEST_PROPERTY";

std::string Narrow(const std::wstring& text)
{
    // Characters outside ASCII become '?', so L"wide \x00e9" gives "wide ?"; the result is used
    // for failure messages and for the child's printed output.
    std::string narrow;
    for (wchar_t c : text)
        narrow += c < 0x80 ? static_cast<char>(c) : '?';
    return narrow;
}

std::wstring ExeFileName()
{
    wchar_t path[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, path, MAX_PATH);
    const std::wstring full = path;
    // Without a backslash, find_last_of gives npos, and npos + 1 wraps to 0, so the whole name is
    // kept.
    return full.substr(full.find_last_of(L'\\') + 1);
}

// A child process reads the property named in the environment through a client of its own,
// over its own bus and stand-in, and prints what it got.
const SdkTest::ScenarioRegistration readInChild("settings-read", [] {
    wchar_t name[256] = {};
    // Reads the property name the parent set, at most 255 characters plus the terminator.
    GetEnvironmentVariableW(kCrossProcessVariable, name, 256);
    ScopedResponder responder;
    auto client = SettingsManagerClient::getInstance();
    // The value stays <unchanged> unless a read succeeds, and found is false when no client could
    // be made.
    std::wstring value = L"<unchanged>";
    const bool found = client && client->getProperty(name, value, kTimeout);
    // The parent matches this line exactly, so its format must not change.
    SdkTest::Say("found=%d value=%s\n", found ? 1 : 0, Narrow(value).c_str());
    return 0;
});

class SettingsClient : public ::testing::Test {
protected:
    // One responder serves the whole suite; it is built before the first test and deleted after
    // the last.
    static void SetUpTestSuite() { responder = new ScopedResponder; }
    static void TearDownTestSuite()
    {
        delete responder;
        responder = nullptr;
    }
    void SetUp() override
    {
        // Each test gets a fresh client, and TakeLogLines discards lines from earlier tests so
        // that a test's log checks see only its own lines.
        client = SettingsManagerClient::getInstance();
        ASSERT_NE(nullptr, client);
        TakeLogLines();
    }
    // Stores the text as it is, then reads it back as text.
    std::wstring RoundTrip(const std::wstring& name)
    {
        std::wstring text = L"<none>";
        EXPECT_TRUE(client->getProperty(name, text, kTimeout));
        return text;
    }

    static ScopedResponder* responder;
    std::unique_ptr<SettingsManagerClient> client;
};

ScopedResponder* SettingsClient::responder = nullptr;

TEST_F(SettingsClient, RequestsTravelWithTheirExactBodies)
{
    const std::wstring a = UniqueName(L"body.a");
    const std::wstring b = UniqueName(L"body.b");
    struct Case {
        std::function<void()> call;
        const wchar_t* message;
        std::wstring body;
    };
    SettingsManager::ValueMap values;
    // Each case makes one call and expects the single bus message that call causes.
    // Single-property calls use SETTINGS_MANAGER_*_PROPERTY messages and batch calls use
    // SettingsManager.*.Request. The quote in the value is escaped as \", and batch names are sent
    // as given, duplicates included. Prefix entries carry "isPrefix":true. An empty batch still
    // sends {}, and an empty get answers with an empty map.
    const std::vector<Case> cases = {
        {[&] { client->setProperty(a, std::wstring(L"v\"1"), kTimeout); }, L"SETTINGS_MANAGER_SET_PROPERTY",
         L"{\"name\":\"" + a + L"\",\"value\":\"v\\\"1\",\"volatile\":false}"},
        {[&] { client->setVolatileProperty(a, L"v", kTimeout); }, L"SETTINGS_MANAGER_SET_PROPERTY",
         L"{\"name\":\"" + a + L"\",\"value\":\"v\",\"volatile\":true}"},
        {[&] { std::wstring v; client->getProperty(a, v, kTimeout); }, L"SETTINGS_MANAGER_GET_PROPERTY",
         L"{\"name\":\"" + a + L"\"}"},
        {[&] { client->removeProperty(a, kTimeout); }, L"SETTINGS_MANAGER_REMOVE_PROPERTY", L"{\"name\":\"" + a + L"\"}"},
        {[&] { client->setVolatileProperties({{a, L"1"}}, kTimeout); }, L"SettingsManager.SetProperties.Request",
         L"{\"properties\":[{\"name\":\"" + a + L"\",\"value\":\"1\",\"volatile\":true}]}"},
        {[&] { client->getProperties({a, b, a}, values, kTimeout); }, L"SettingsManager.GetProperties.Request",
         L"{\"properties\":[{\"name\":\"" + a + L"\"},{\"name\":\"" + b + L"\"},{\"name\":\"" + a + L"\"}]}"},
        {[&] { client->getPropertiesByPrefix(a, values, kTimeout); }, L"SettingsManager.GetProperties.Request",
         L"{\"properties\":[{\"name\":\"" + a + L"\",\"isPrefix\":true}]}"},
        {[&] { client->removeProperties({b}, kTimeout); }, L"SettingsManager.RemoveProperties.Request",
         L"{\"properties\":[{\"name\":\"" + b + L"\"}]}"},
        {[&] { client->removePropertiesByPrefix(SettingsManager::NameList{a, b}, kTimeout); },
         L"SettingsManager.RemoveProperties.Request",
         L"{\"properties\":[{\"name\":\"" + a + L"\",\"isPrefix\":true},{\"name\":\"" + b + L"\",\"isPrefix\":true}]}"},
        {[&] { EXPECT_THAT(client->getProperties({}, values, kTimeout), IsEmpty()); },
         L"SettingsManager.GetProperties.Request", L"{}"},
        {[&] { client->setProperties({}, kTimeout); }, L"SettingsManager.SetProperties.Request", L"{}"},
    };
    // Watches the single-property and batch request messages by name.
    BusObserver observer(L"SETTINGS_MANAGER_[A-Z]+_PROPERTY|SettingsManager\\..*\\.Request");
    for (const Case& c : cases) {
        // The observer is cleared for each case, so exactly one message, the one this call sent,
        // is expected.
        observer.Clear();
        c.call();
        const std::vector<Seen> seen = observer.Settled();
        ASSERT_EQ(1u, seen.size()) << Narrow(c.body);
        EXPECT_EQ(c.message, seen[0].name);
        EXPECT_EQ(c.body, seen[0].payload);
        EXPECT_EQ(ExeFileName(), seen[0].source);  // the sending module's file name
    }
}

TEST_F(SettingsClient, TypedValuesAreStoredAsText)
{
    const std::wstring name = UniqueName(L"typed");
    struct Case {
        std::function<bool()> set;
        const wchar_t* text;
    };
    // Persistent and volatile sets format doubles differently: setProperty stores 0.1 as 0.1,
    // while setVolatileProperty stores it as 0.100000. Whole doubles lose the decimal point, and
    // 1e21 keeps its exponent form. Bools become 1 and 0, and integer extremes are written out in
    // full.
    const Case cases[] = {
        {[&] { return client->setProperty(name, 0.1, kTimeout); }, L"0.1"},
        {[&] { return client->setVolatileProperty(name, 0.1, kTimeout); }, L"0.100000"},
        {[&] { return client->setProperty(name, 100.0, kTimeout); }, L"100"},
        {[&] { return client->setProperty(name, 1e21, kTimeout); }, L"1e+21"},
        {[&] { return client->setProperty(name, 4294967295u, kTimeout); }, L"4294967295"},
        {[&] { return client->setVolatileProperty(name, 7ul, kTimeout); }, L"7"},
        {[&] { return client->setProperty(name, std::numeric_limits<unsigned long long>::max(), kTimeout); },
         L"18446744073709551615"},
        {[&] { return client->setProperty(name, std::numeric_limits<long long>::min(), kTimeout); },
         L"-9223372036854775808"},
        {[&] { return client->setProperty(name, -5, kTimeout); }, L"-5"},
        {[&] { return client->setProperty(name, true, kTimeout); }, L"1"},
        {[&] { return client->setVolatileProperty(name, false, kTimeout); }, L"0"},
        {[&] { return client->setProperty(name, L"wide \x00e9", kTimeout); }, L"wide \x00e9"},
        {[&] { return client->setProperty(name, std::wstring(), kTimeout); }, L""},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(c.set()) << Narrow(c.text);
        EXPECT_EQ(c.text, RoundTrip(name));
    }
    // A null C string is refused with false and, like every case above, logs nothing.
    EXPECT_FALSE(client->setProperty(name, static_cast<const wchar_t*>(nullptr), kTimeout));
    EXPECT_THAT(TakeLogLines(), IsEmpty());
    EXPECT_TRUE(client->removeProperty(name, kTimeout));
}

TEST_F(SettingsClient, ReadingConvertsTheTextOrSaysWhyNot)
{
    const std::wstring name = UniqueName(L"convert");
    const std::string invalid = "2:SettingsManagerClient:Halden::SettingsManagerClient::Impl::tryConvert:Conversion "
                                "failed due to invalid arguments.";
    const std::string range = "2:SettingsManagerClient:Halden::SettingsManagerClient::Impl::tryConvert:Conversion "
                              "failed, out of range for destination type.";
    struct Case {
        const wchar_t* text;
        std::function<bool(std::wstring&)> read;  // gives the value read as text
        bool ok;
        const wchar_t* value;
        std::string line;
    };
    // as(initial) makes a reader for the type of initial. The variable starts at initial, so a
    // failed conversion shows that initial value; the stream prints bools as 1 and 0.
    auto as = [&](auto initial) {
        return [this, &name, initial](std::wstring& shown) {
            auto value = initial;
            const bool ok = client->getProperty(name, value, kTimeout);
            std::wostringstream text;
            text << value;
            shown = text.str();
            return ok;
        };
    };
    // Bool reads take any integer text, so 7 gives true, and the word true fails as invalid.
    // Integer reads accept leading spaces and stop at the first non-digit, as in 12abc. A value
    // beyond the destination type fails as out of range and leaves the variable as it was: 2^32
    // into a 32-bit unsigned or unsigned long, 2^31 into int.
    const Case cases[] = {
        {L"1", as(false), true, L"1", ""},
        {L"7", as(false), true, L"1", ""},
        {L"0", as(true), true, L"0", ""},
        {L"true", as(true), false, L"1", invalid},
        {L"4294967295", as(0u), true, L"4294967295", ""},
        {L"4294967296", as(9u), false, L"9", range},
        {L"4294967296", as(9ul), false, L"9", range},
        {L"12abc", as(0), true, L"12", ""},
        {L"  -42", as(0ll), true, L"-42", ""},
        {L"18446744073709551615", as(0ull), true, L"18446744073709551615", ""},
        {L"2147483648", as(3), false, L"3", range},
        {L"0.25", as(0.0), true, L"0.25", ""},
        {L"1e400", as(0.5), false, L"0.5", range},
        {L"abc", as(0.5), false, L"0.5", invalid},
    };
    for (const Case& c : cases) {
        // Each case stores its text first and drops the set's log lines, so only the read's line
        // is checked.
        ASSERT_TRUE(client->setProperty(name, std::wstring(c.text), kTimeout));
        TakeLogLines();
        std::wstring shown;
        EXPECT_EQ(c.ok, c.read(shown)) << Narrow(c.text);
        EXPECT_EQ(c.value, shown) << Narrow(c.text);
        if (c.line.empty())
            EXPECT_THAT(TakeLogLines(), IsEmpty()) << Narrow(c.text);
        else
            EXPECT_THAT(TakeLogLines(), ElementsAre(c.line)) << Narrow(c.text);
    }
    // A property the manager does not have: false, the value unchanged, nothing logged.
    ASSERT_TRUE(client->removeProperty(name, kTimeout));
    int value = 5;
    EXPECT_FALSE(client->getProperty(name, value, kTimeout));
    EXPECT_EQ(5, value);
    EXPECT_THAT(TakeLogLines(), IsEmpty());
}

TEST_F(SettingsClient, FaultyAnswersFailTheOperationWithTheirLine)
{
    // Mixed case in the name lets the namecase fault answer with the case swapped, so Fault.Name
    // becomes fAULT.nAME.
    const std::wstring name = UniqueName(L"Fault.Name");
    std::wstring swapped = name;
    for (wchar_t& c : swapped)
        c = iswupper(c) ? towlower(c) : towupper(c);
    const std::string prefix = "2:SettingsManagerClient:Halden::SettingsManagerClient::";
    // A name that differs only in case is rejected, so response names are compared
    // case-sensitively.
    const std::string mismatch = prefix + "Impl::verifyPropertyName:Response property name (" + Narrow(swapped) +
                                 ") does not match expected property name (" + Narrow(name) + ").";
    const std::string unparsable =
        prefix + "Impl::getSettingPropertyResponse:Failed to parse settings manager response message. Returning.";
    enum Op { Set, Get, Remove };
    struct Case {
        const wchar_t* fault;
        Op op;
        std::string line;  // empty: nothing logged
    };
    // Every faulty answer makes the operation return false. Each has its own log line, except a
    // false status on a get, which logs nothing. The remove lines come from
    // SettingsManagerClient::removeProperty rather than from Impl.
    const Case cases[] = {
        {L"namecase", Set, mismatch},
        {L"namecase", Get, mismatch},
        {L"namecase", Remove, mismatch},
        {L"statusnotbool", Set, prefix + "Impl::setProperty:Failed to read settings manager response status."},
        {L"statusnotbool", Get, prefix + "Impl::getPropertyValue:Failed to read settings manager response status."},
        {L"statusnotbool", Remove, prefix + "removeProperty:Failed to read settings manager response status."},
        {L"statusfalse", Set, prefix + "Impl::setProperty:Settings Manager failed to set property value."},
        {L"statusfalse", Get, ""},
        {L"statusfalse", Remove, prefix + "removeProperty:Settings Manager failed to remove property."},
        {L"novalue", Get, prefix + "Impl::getPropertyValue:Failed to read settings manager response value."},
        {L"badjson", Set, unparsable},
        {L"badjson", Get, unparsable},
    };
    for (const Case& c : cases) {
        // The value is restored before the fault is armed, so every case starts from the same
        // stored property; the fault lasts until the end of the iteration.
        ASSERT_TRUE(client->setProperty(name, std::wstring(L"stored"), kTimeout));
        ScopedFault fault(name, c.fault);
        TakeLogLines();
        std::wstring value = L"unchanged";
        bool result = true;
        if (c.op == Set)
            result = client->setProperty(name, std::wstring(L"stored"), kTimeout);
        else if (c.op == Get)
            result = client->getProperty(name, value, kTimeout);
        else
            result = client->removeProperty(name, kTimeout);
        EXPECT_FALSE(result) << Narrow(c.fault) << " op " << c.op;
        // A failed get leaves the caller's value untouched, and sets and removes never touch it.
        EXPECT_EQ(L"unchanged", value) << Narrow(c.fault);
        if (c.line.empty())
            EXPECT_THAT(TakeLogLines(), IsEmpty()) << Narrow(c.fault);
        else
            EXPECT_THAT(TakeLogLines(), ElementsAre(c.line)) << Narrow(c.fault) << " op " << c.op;
    }
    // None of the faulty sets or removes changed what the manager holds.
    EXPECT_EQ(L"stored", RoundTrip(name));
    EXPECT_TRUE(client->removeProperty(name, kTimeout));
}

TEST_F(SettingsClient, BatchesAnswerPerProperty)
{
    const std::wstring a = UniqueName(L"batch.a");
    const std::wstring b = UniqueName(L"batch.b");
    const std::wstring missing = UniqueName(L"batch.missing");
    {
        // Only b is refused, so the batch reports per name and logs one line naming b.
        ScopedFault refused(b, L"statusfalse");
        EXPECT_THAT(client->setProperties({{a, L"1"}, {b, L"2"}}, kTimeout),
                    UnorderedElementsAre(Pair(a, true), Pair(b, false)));
        EXPECT_THAT(TakeLogLines(), ElementsAre("2:SettingsManagerClient:Halden::SettingsManagerClient::Impl::"
                                                "setProperties:Settings Manager failed to set property value. "
                                                "Property Name: " + Narrow(b)));
    }
    // Outside the fault's scope, b is accepted again.
    EXPECT_THAT(client->setVolatileProperties({{b, L"2"}}, kTimeout), ElementsAre(Pair(b, true)));

    SettingsManager::ValueMap values{{missing, L"kept"}};
    // a is asked for twice but answered once. The missing name reports false and keeps the value
    // it already had in the map, while found values are written into it.
    EXPECT_THAT(client->getProperties({a, missing, a}, values, kTimeout),
                UnorderedElementsAre(Pair(a, true), Pair(missing, false)));
    EXPECT_THAT(values, UnorderedElementsAre(Pair(a, L"1"), Pair(missing, L"kept")));

    // A prefix answers with every property under it, each under its own name.
    values.clear();
    // UniqueName(L"batch.") is expected to prefix the names made from batch.a and batch.b, so both
    // come back under their full names.
    EXPECT_TRUE(client->getPropertiesByPrefix(UniqueName(L"batch."), values, kTimeout));
    EXPECT_THAT(values, UnorderedElementsAre(Pair(a, L"1"), Pair(b, L"2")));
    values.clear();
    // A prefix with nothing under it still succeeds, leaving the map empty.
    EXPECT_TRUE(client->getPropertiesByPrefix(UniqueName(L"nothing."), values, kTimeout));
    EXPECT_THAT(values, IsEmpty());

    // The removed name reports true, and the missing one reports false and logs one line naming
    // it.
    EXPECT_THAT(client->removeProperties({a, missing}, kTimeout),
                UnorderedElementsAre(Pair(a, true), Pair(missing, false)));
    EXPECT_THAT(TakeLogLines(), ElementsAre("2:SettingsManagerClient:Halden::SettingsManagerClient::"
                                            "removeProperties:Settings Manager failed to remove property. Property "
                                            "Name: " + Narrow(missing)));
    // The properties go, but the answer names them, not the prefix.
    ASSERT_TRUE(client->setProperty(a, std::wstring(L"again"), kTimeout));
    EXPECT_FALSE(client->removePropertiesByPrefix(UniqueName(L"batch."), kTimeout));
    values.clear();
    // Although the prefix removal returned false, nothing is left under the prefix and nothing was
    // logged.
    EXPECT_TRUE(client->getPropertiesByPrefix(UniqueName(L"batch."), values, kTimeout));
    EXPECT_THAT(values, IsEmpty());
    EXPECT_THAT(TakeLogLines(), IsEmpty());
}

TEST_F(SettingsClient, NotificationsReachTheirSubscriptions)
{
    const std::wstring a = UniqueName(L"note.a");
    const std::wstring b = UniqueName(L"note.b");
    // The callbacks can run off the test thread, so the events list is guarded by the mutex and
    // compared without regard to order.
    std::mutex mutex;
    std::vector<std::wstring> events;
    auto add = [&](const std::wstring& event) {
        std::lock_guard<std::mutex> lock(mutex);
        events.push_back(event);
    };
    // Another client's subscriptions see this client's changes through the manager.
    auto listener = SettingsManagerClient::getInstance();
    ASSERT_NE(nullptr, listener);
    // There are four subscriptions: an exact set on a, set and delete by prefix, and removal of b.
    ASSERT_TRUE(listener->subscribePropertySet([&](const std::wstring& n) { add(L"set " + n); }, a));
    ASSERT_TRUE(listener->subscribePropertySetByPrefix(
        [&](const std::wstring& n, const std::wstring& v) { add(L"prefix-set " + n + L"=" + v); },
        UniqueName(L"note.")));
    ASSERT_TRUE(listener->subscribePropertyDeleteByPrefix([&](const std::wstring& n) { add(L"prefix-delete " + n); },
                                                          UniqueName(L"note.")));
    ASSERT_TRUE(listener->subscribePropertyRemoved([&](const std::wstring& n) { add(L"removed " + n); }, b));
    // An empty prefix subscribes nothing and still succeeds.
    ASSERT_TRUE(listener->subscribePropertySetByPrefix([&](const std::wstring&, const std::wstring&) { add(L"!"); },
                                                       L""));
    ASSERT_TRUE(listener->unsubscribePropertySetByPrefix(L""));

    ASSERT_TRUE(client->setProperty(a, std::wstring(L"1"), kTimeout));
    ASSERT_TRUE(client->setProperty(b, std::wstring(L"2"), kTimeout));
    ASSERT_TRUE(client->removeProperty(b, kTimeout));
    // The events are read only after BusIdle reports that the bus has settled.
    ASSERT_TRUE(BusIdle());
    {
        std::lock_guard<std::mutex> lock(mutex);
        // Setting b raises no exact set event, since only a was subscribed that way; removing b
        // raises both the prefix delete and the exact removal.
        EXPECT_THAT(events, UnorderedElementsAre(L"set " + a, L"prefix-set " + a + L"=1", L"prefix-set " + b + L"=2",
                                                 L"prefix-delete " + b, L"removed " + b));
        events.clear();
    }
    // After the prefix set subscription is dropped, setting a reports only through the exact
    // subscription, and removing it only through the delete prefix.
    ASSERT_TRUE(listener->unsubscribePropertySetByPrefix(UniqueName(L"note.")));
    ASSERT_TRUE(client->setProperty(a, std::wstring(L"3"), kTimeout));
    ASSERT_TRUE(client->removeProperty(a, kTimeout));
    ASSERT_TRUE(BusIdle());
    std::lock_guard<std::mutex> lock(mutex);
    EXPECT_THAT(events, UnorderedElementsAre(L"set " + a, L"prefix-delete " + a));
}

TEST_F(SettingsClient, ASecretsValueIsNeverBroadcast)
{
    // A secret of this process only, so that no other test's password property is touched.
    const std::wstring secret = UniqueName(L"secret");
    const Standins::Knobs knobs(L"SettingsManager");
    // SecretNames is a list separated by semicolons. The knob is removed before asserting, so a
    // failed call cannot leave it set for later tests.
    knobs.Set(L"SecretNames", L"Other.Secret;" + secret);
    BusObserver observer(L"SETTINGS_MANAGER_PROPERTY_SET|SettingsManager\\.Notify\\..*");
    const bool set = client->setProperty(secret, std::wstring(L"throwaway-pw"), kTimeout);
    const bool removed = client->removeProperty(secret, kTimeout);
    knobs.Remove(L"SecretNames");
    ASSERT_TRUE(set && removed);
    std::vector<std::wstring> payloads;
    for (const Seen& seen : observer.Settled())
        payloads.push_back(seen.name + L" " + seen.payload);
    // The set notification carries only the name, and so does the delete notification sent on its
    // per-name message; the value never appears on the bus.
    EXPECT_THAT(payloads, ElementsAre(L"SETTINGS_MANAGER_PROPERTY_SET {\"name\":\"" + secret + L"\"}",
                                      L"SettingsManager.Notify.Delete." + secret + L" {\"name\":\"" + secret + L"\"}"));
}

TEST_F(SettingsClient, AValueSetInOneProcessIsReadInAnother)
{
    const std::wstring stored = UniqueName(L"shared");
    const std::wstring volatileName = UniqueName(L"volatile");
    ASSERT_TRUE(client->setProperty(stored, std::wstring(L"from-parent"), kTimeout));
    ASSERT_TRUE(client->setVolatileProperty(volatileName, std::wstring(L"memory-only"), kTimeout));
    // A volatile property can be read through the manager that holds it.
    EXPECT_EQ(L"memory-only", RoundTrip(volatileName));

    // The child inherits the environment, which is how it learns the property name.
    SetEnvironmentVariableW(kCrossProcessVariable, stored.c_str());
    // The child prints one line, and the scenario runner adds its exit code.
    EXPECT_THAT(SdkTest::RunScenarioInChild("settings-read"), ElementsAre("found=1 value=from-parent", "exit=0"));
    // Volatile properties stay with the manager that holds them.
    SetEnvironmentVariableW(kCrossProcessVariable, volatileName.c_str());
    EXPECT_THAT(SdkTest::RunScenarioInChild("settings-read"), ElementsAre("found=0 value=<unchanged>", "exit=0"));

    EXPECT_TRUE(client->removeProperty(stored, kTimeout));
    EXPECT_TRUE(client->removeProperty(volatileName, kTimeout));
}

TEST_F(SettingsClient, OneRegisteredClientServesBothTypes)
{
    Vantor::IOCContainer container;
    registerSettingsManagerClient(container);
    auto asClient = container.resolve<SettingsManagerClient>();
    ASSERT_NE(nullptr, asClient);
    // The registration resolves both types to a single object, so the SettingsManager pointer must
    // equal the client's upcast pointer.
    EXPECT_EQ(static_cast<SettingsManager*>(asClient.get()), container.resolve<SettingsManager>().get());
    const std::wstring name = UniqueName(L"registered");
    EXPECT_TRUE(asClient->setProperty(name, 1, kTimeout));
    EXPECT_TRUE(asClient->removeProperty(name, kTimeout));
}

TEST_F(SettingsClient, ConcurrentRequestsEachGetTheirOwnAnswer)
{
    constexpr int kThreads = 4;
    constexpr int kRounds = 10;
    std::vector<int> good(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // Each thread reuses one name of its own and writes and reads it back ten times on the
        // shared client. A round counts only if the set succeeds and the read returns that round's
        // value, so a crossed answer lowers the count.
        threads.emplace_back([this, t, &good] {
            for (int round = 0; round < kRounds; ++round) {
                const std::wstring name = UniqueName(L"concurrent." + std::to_wstring(t));
                const std::wstring value = std::to_wstring(t * 100 + round);
                std::wstring back;
                if (client->setProperty(name, value, kTimeout) && client->getProperty(name, back, kTimeout) &&
                    back == value)
                    ++good[t];
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    // Every thread must get all ten rounds right.
    EXPECT_THAT(good, ::testing::Each(kRounds));
    // UniqueName gives the same name for the same argument, so these removals clear exactly the
    // properties the threads wrote.
    for (int t = 0; t < kThreads; ++t)
        EXPECT_TRUE(client->removeProperty(UniqueName(L"concurrent." + std::to_wstring(t)), kTimeout));
    EXPECT_THAT(TakeLogLines(), IsEmpty());
}

TEST_F(SettingsClient, TheManagersKnobsAndDelaysShapeItsAnswers)
{
    const std::wstring name = UniqueName(L"knobs");
    const Standins::Knobs knobs(L"SettingsManager");
    BusObserver observer(L"SETTINGS_MANAGER_PROPERTY_.*|SettingsManager\\.Notify\\..*");

    // Removing a missing property answers as the knob says.
    EXPECT_FALSE(client->removeProperty(name, kTimeout));
    // With RemoveMissingStatus set to 1, the manager answers true for a missing property; the knob
    // is removed before the check so it cannot outlive the test.
    knobs.Set(L"RemoveMissingStatus", 1);
    const bool removedMissing = client->removeProperty(name, kTimeout);
    knobs.Remove(L"RemoveMissingStatus");
    EXPECT_TRUE(removedMissing);

    // Without notifications a change is answered but not told.
    knobs.Set(L"Notify", 0);
    const bool setQuietly = client->setProperty(name, std::wstring(L"1"), kTimeout);
    knobs.Remove(L"Notify");
    EXPECT_TRUE(setQuietly);
    // The observer saw no PROPERTY_ message and no Notify message while Notify was 0.
    EXPECT_THAT(observer.Settled(), IsEmpty());

    // A delayed answer still arrives within the time-out.
    ScopedFault slow(name, L"delay:300");
    std::wstring value;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(client->getProperty(name, value, kTimeout));
    EXPECT_GE(std::chrono::steady_clock::now() - start, milliseconds(290));
    EXPECT_EQ(L"1", value);
    EXPECT_TRUE(client->removeProperty(name, kTimeout));
}

TEST_F(SettingsClient, TheManagerJournalsEachRequestWithItsSourceAndAnswer)
{
    const std::wstring name = UniqueName(L"journal");
    ASSERT_TRUE(client->setProperty(name, std::wstring(L"v"), kTimeout));
    ASSERT_TRUE(client->removeProperty(name, kTimeout));
    std::vector<Standins::JournalEntry> mine;
    // Journal entries from other processes and other tests are filtered out by process id and by
    // the unique name in the payload.
    for (Standins::JournalEntry& entry : Standins::JournalRead(L"SettingsManager", L"request"))
        if (entry.Number("pid") == static_cast<long long>(GetCurrentProcessId()) &&
            entry.Text("payload").find(name) != std::wstring::npos)
            mine.push_back(std::move(entry));
    ASSERT_EQ(2u, mine.size());
    EXPECT_EQ(L"SETTINGS_MANAGER_SET_PROPERTY", mine[0].Text("name"));
    EXPECT_EQ(ExeFileName(), mine[0].Text("source"));
    EXPECT_EQ(L"{\"name\":\"" + name + L"\",\"value\":\"v\",\"volatile\":false}", mine[0].Text("payload"));
    // The answer carries the name and a true status.
    EXPECT_EQ(L"{\"name\":\"" + name + L"\",\"status\":true}", mine[0].Text("answer"));
    EXPECT_NE(0, mine[0].Number("token"));
    // Each request gets its own nonzero token.
    EXPECT_NE(mine[0].Number("token"), mine[1].Number("token"));
    EXPECT_EQ(L"SETTINGS_MANAGER_REMOVE_PROPERTY", mine[1].Text("name"));
}

}  // namespace
