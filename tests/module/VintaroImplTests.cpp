// Vintaro's module object answering requests sent on the bus stand-in, with the settings
// manager stand-in, the configuration store stand-in and Pexlo's registered class behind it:
// each request's publications and stored state, the administrator password kept only as a
// hash, malformed control data refused whole, and a loop of hostile bodies.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <regex>
#include <thread>

#include "ControlDataTypes.h"
#include "GvsControlData.h"
#include "InstalledStore.h"
#include "MessageBusClient.h"
#include "RapidJsonConfig.h"
#include "SettingsManagerClient.h"
#include "SettingsTestSupport.h"
#include "VintaroImpl.h"
#include "common/Enc.h"
#include "common/Journal.h"
#include "common/Registry.h"
#include "common/StandinsReset.h"
#include "sdk/LogCapture.h"

using namespace Halden;
using namespace SettingsTest;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

constexpr wchar_t kPrefix[] = L"Core.ParentalControls.";
constexpr wchar_t kPasswordProperty[] = L"Core.ParentalControls.SetAdminPassword";
constexpr wchar_t kHintProperty[] = L"Core.ParentalControls.AdminPasswordHint";
// What the module publishes; the requests themselves stay out of the observer's view.
constexpr wchar_t kPublications[] =
    L"Core\\.ParentalControls\\.(State|AdminPasswordIsSet|AdminPasswordEvent|AdminPasswordVerified|"
    L"AdminPasswordHint|GVSControlSettings)";
constexpr DWORD kNoAnswer = 0xFFFFFFFF;
const std::chrono::milliseconds kTimeout(5000);

const std::wstring kAlice = L"1001";
const std::wstring kBob = L"1002";
const std::wstring kCarol = L"1003";

const std::wstring kBobControls =
    LR"({"user":"1002","required":{"age_range":"9-12","blocked":["Adult","Gambling"]},)"
    LR"("optional":{"blockpotential":false,"optionalsites":[{"website":"kids.example","allowed":true},)"
    LR"({"website":"bad.example","allowed":false}]},)"
    LR"("usertimes":{"alltimes":false,"schedule":[{"day":"Mo","start":"0800","end":"2000"}]}})";

std::wstring UserKey(const std::wstring& user)
{
    return L"Core.ParentalControls.SetGVSProtection." + user;
}

std::string Narrow(const std::wstring& text)
{
    std::string narrow;
    for (wchar_t c : text)
        narrow += (c >= 0x20 && c < 0x7F) ? static_cast<char>(c) : '?';
    return narrow;
}

// Keeps a multithreaded apartment in the process while it lives: the bus library's delivery
// threads are in no apartment, and reach the configuration store through this one.
class ApartmentKeeper {
public:
    ApartmentKeeper()
        : m_thread([this] {
              const HRESULT hr = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
              std::unique_lock<std::mutex> lock(m_mutex);
              m_entered = true;
              m_changed.notify_all();
              m_changed.wait(lock, [this] { return m_stopping; });
              if (SUCCEEDED(hr))
                  CoUninitialize();
          })
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [this] { return m_entered; });
    }
    ~ApartmentKeeper()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stopping = true;
        }
        m_changed.notify_all();
        m_thread.join();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_entered = false;
    bool m_stopping = false;
    std::thread m_thread;
};

// Every value under the stores' keys: the configuration store's settings and the settings
// manager's non-volatile properties.
using Snapshot = std::map<std::wstring, std::pair<DWORD, std::vector<BYTE>>>;

void ReadTree(const std::wstring& path, Snapshot& snapshot)
{
    Standins::UniqueRegKey key;
    if (Standins::Registry::Open(path, KEY_READ, key) != ERROR_SUCCESS)
        return;
    for (const std::wstring& name : Standins::Registry::ValueNames(key.get())) {
        Standins::Registry::RawValue raw;
        Standins::Registry::Query(key.get(), name.c_str(), raw);
        snapshot[path + L"|" + name] = {raw.type, raw.data};
    }
    for (const std::wstring& sub : Standins::Registry::SubkeyNames(key.get()))
        ReadTree(path + L"\\" + sub, snapshot);
}

Snapshot StoredState()
{
    Snapshot snapshot;
    ReadTree(Standins::Registry::ComponentPath(L"GvsConfig", L"Store"), snapshot);
    ReadTree(Standins::Registry::ComponentPath(L"SettingsManager", L"Properties"), snapshot);
    return snapshot;
}

// A settings-manager property as the stand-in keeps it; nothing when it does not exist.
std::optional<std::wstring> Property(const std::wstring& name)
{
    Standins::UniqueRegKey key;
    if (Standins::Registry::Open(Standins::Registry::ComponentPath(L"SettingsManager", L"Properties"), KEY_READ,
                                 key) != ERROR_SUCCESS)
        return std::nullopt;
    Standins::Registry::RawValue raw;
    if (Standins::Registry::Query(key.get(), Standins::Enc(name).c_str(), raw) != ERROR_SUCCESS)
        return std::nullopt;
    return std::wstring(reinterpret_cast<const wchar_t*>(raw.data.data()), raw.data.size() / sizeof(wchar_t));
}

class VintaroModule : public ModuleTest::InstalledStore {
protected:
    static void SetUpTestSuite()
    {
        keeper = new ApartmentKeeper;
        responder = new ScopedResponder;
    }
    static void TearDownTestSuite()
    {
        delete responder;
        delete keeper;
    }

    void SetUp() override
    {
        InstalledStore::SetUp();
        ASSERT_EQ(S_OK, StandinsReset(L"SettingsManager"));
        observer = std::make_unique<BusObserver>(kPublications);
        sender = std::make_unique<MessageBusClient>();
        settings = SettingsManagerClient::getInstance();
        ASSERT_NE(nullptr, settings);
        // A small work factor keeps the many password requests quick; one test uses the default.
        StartModule({{VintaroImpl::kPasswordIterationsProperty, L"1000"}});
        SdkTest::TakeLogs();
    }

    void TearDown() override
    {
        module.reset();
        settings.reset();
        sender.reset();
        observer.reset();
        InstalledStore::TearDown();
    }

    void StartModule(const BaseModule::PropertyMap& properties)
    {
        module.reset();
        auto container = std::make_shared<Vantor::IOCContainer>();
        registerSettingsManagerClient(*container);
        module = std::make_unique<VintaroImpl>(container, nullptr);
        ASSERT_EQ(0u, module->baseInitialize(L"VintaroTest", L"", properties,
                                             std::make_shared<internal::ModuleManagerShim>(nullptr, nullptr),
                                             std::make_shared<MessageBusClient>()));
        ASSERT_EQ(0u, module->start());
    }

    // Publishes the request as the user interface does and waits until the bus is quiet; the
    // status the module's handler answered the bus with (kNoAnswer when it never returned).
    DWORD Send(const std::wstring& suffix, const std::wstring& body)
    {
        const std::wstring name = kPrefix + suffix;
        Standins::JournalClear(L"Ferrolink");
        EXPECT_EQ(0u, sender->publish(Message::create(name, L"UI", body)));
        EXPECT_TRUE(BusIdle());
        DWORD status = kNoAnswer;
        int answers = 0;
        for (const Standins::JournalEntry& entry : Standins::JournalRead(L"Ferrolink", L"MessageCallback"))
            if (entry.Text("name") == name) {
                status = std::wcstoul(entry.Text("status").c_str(), nullptr, 16);
                ++answers;
            }
        EXPECT_EQ(1, answers) << Narrow(name);
        return status;
    }

    // What the module published since the last take, as "<suffix> <body>"; each with source "GVS".
    std::vector<std::wstring> TakePublications()
    {
        const std::vector<Seen> seen = observer->Settled();
        observer->Clear();
        std::vector<std::wstring> published;
        for (const Seen& message : seen) {
            EXPECT_EQ(L"GVS", message.source);
            published.push_back(message.name.substr(std::size(kPrefix) - 1) + L" " + message.payload);
        }
        return published;
    }

    static ApartmentKeeper* keeper;
    static ScopedResponder* responder;
    std::unique_ptr<BusObserver> observer;
    std::unique_ptr<MessageBusClient> sender;
    std::unique_ptr<SettingsManagerClient> settings;
    std::unique_ptr<VintaroImpl> module;
};

ApartmentKeeper* VintaroModule::keeper = nullptr;
ScopedResponder* VintaroModule::responder = nullptr;

const std::wregex kHashForm1000(L"pbkdf2-sha256\\$1000\\$[0-9a-f]{32}\\$[0-9a-f]{64}");

TEST_F(VintaroModule, ThePasswordFlowKeepsOnlyAHashInTheSettingsManager)
{
    const std::wstring first = L"Tr0ub4dor&3";
    const std::wstring second = L"correct-horse-42";

    EXPECT_EQ(0u, Send(L"SetAdminPassword", LR"({"password":"Tr0ub4dor&3","hint":"the horse"})"));
    EXPECT_THAT(TakePublications(), ElementsAre(LR"(AdminPasswordEvent {"event":"passwordset"})"));
    const std::wstring firstHash = Property(kPasswordProperty).value_or(L"");
    EXPECT_TRUE(std::regex_match(firstHash, kHashForm1000)) << Narrow(firstHash);
    EXPECT_EQ(L"the horse", Property(kHintProperty));
    // The configuration store got the password through its own interface.
    EXPECT_TRUE(Authenticates(first.c_str()));

    struct Step {
        const wchar_t* suffix;
        std::wstring body;
        std::wstring published;
    };
    const Step steps[] = {
        {L"RefreshAdminPasswordIsSet", L"", LR"(AdminPasswordIsSet {"passwordset":true})"},
        {L"VerifyAdminPassword", LR"({"password":"Tr0ub4dor&3"})", LR"(AdminPasswordVerified {"verified":true})"},
        {L"VerifyAdminPassword", LR"({"password":"tr0ub4dor&3"})", LR"(AdminPasswordVerified {"verified":false})"},
        {L"VerifyAdminPassword", LR"({"password":"Tr0ub4dor&3 "})", LR"(AdminPasswordVerified {"verified":false})"},
        {L"ChangeAdminPassword", LR"({"oldpassword":"TR0UB4DOR&3","newpassword":"x","hint":"y"})",
         LR"(AdminPasswordEvent {"event":"passwordchangefailed"})"},
    };
    for (const Step& step : steps) {
        EXPECT_EQ(0u, Send(step.suffix, step.body)) << Narrow(step.suffix);
        EXPECT_THAT(TakePublications(), ElementsAre(step.published)) << Narrow(step.body);
    }
    EXPECT_EQ(firstHash, Property(kPasswordProperty));
    EXPECT_EQ(L"the horse", Property(kHintProperty));

    EXPECT_EQ(0u, Send(L"ChangeAdminPassword",
                       LR"({"oldpassword":"Tr0ub4dor&3","newpassword":"correct-horse-42","hint":"battery"})"));
    EXPECT_THAT(TakePublications(), ElementsAre(LR"(AdminPasswordEvent {"event":"passwordchanged"})"));
    const std::wstring secondHash = Property(kPasswordProperty).value_or(L"");
    EXPECT_TRUE(std::regex_match(secondHash, kHashForm1000)) << Narrow(secondHash);
    EXPECT_NE(firstHash, secondHash);
    EXPECT_TRUE(Authenticates(second.c_str()));

    const Step after[] = {
        {L"VerifyAdminPassword", LR"({"password":"correct-horse-42"})", LR"(AdminPasswordVerified {"verified":true})"},
        {L"VerifyAdminPassword", LR"({"password":"Tr0ub4dor&3"})", LR"(AdminPasswordVerified {"verified":false})"},
        {L"RefreshAdminPasswordHint", L"{}", LR"(AdminPasswordHint {"hint":"battery"})"},
    };
    for (const Step& step : after) {
        EXPECT_EQ(0u, Send(step.suffix, step.body)) << Narrow(step.suffix);
        EXPECT_THAT(TakePublications(), ElementsAre(step.published)) << Narrow(step.body);
    }

    // Neither password reached the settings manager, its journal or the log.
    for (const Standins::JournalEntry& entry : Standins::JournalRead(L"SettingsManager")) {
        EXPECT_EQ(std::string::npos, entry.line.find(Narrow(first))) << entry.line;
        EXPECT_EQ(std::string::npos, entry.line.find(Narrow(second))) << entry.line;
    }
    for (const std::string& line : SdkTest::TakeLogLines()) {
        EXPECT_EQ(std::string::npos, line.find(Narrow(first))) << line;
        EXPECT_EQ(std::string::npos, line.find(Narrow(second))) << line;
    }
}

TEST_F(VintaroModule, AClearTextPasswordOfAnEarlierVersionIsAcceptedOnceAndRewrittenAsAHash)
{
    ASSERT_TRUE(settings->setProperty(kPasswordProperty, std::wstring(L"old-clear-pw"), kTimeout));
    EXPECT_EQ(0u, Send(L"VerifyAdminPassword", LR"({"password":"Old-clear-pw"})"));
    EXPECT_EQ(0u, Send(L"VerifyAdminPassword", LR"({"password":"old-clear-pw"})"));
    EXPECT_THAT(TakePublications(), ElementsAre(LR"(AdminPasswordVerified {"verified":false})",
                                                LR"(AdminPasswordVerified {"verified":true})"));
    const std::wstring hash = Property(kPasswordProperty).value_or(L"");
    EXPECT_TRUE(std::regex_match(hash, kHashForm1000)) << Narrow(hash);

    // From now on the hash answers; its own text is no password.
    EXPECT_EQ(0u, Send(L"VerifyAdminPassword", LR"({"password":"old-clear-pw"})"));
    EXPECT_EQ(0u, Send(L"VerifyAdminPassword", L"{\"password\":\"" + hash + L"\"}"));
    EXPECT_EQ(0u, Send(L"ChangeAdminPassword", LR"({"oldpassword":"old-clear-pw","newpassword":"n","hint":"h"})"));
    EXPECT_THAT(TakePublications(), ElementsAre(LR"(AdminPasswordVerified {"verified":true})",
                                                LR"(AdminPasswordVerified {"verified":false})",
                                                LR"(AdminPasswordEvent {"event":"passwordchanged"})"));
}

TEST_F(VintaroModule, WithoutAStoredPasswordNothingVerifiesAndNoneIsSet)
{
    EXPECT_EQ(0u, Send(L"RefreshAdminPasswordIsSet", L""));
    EXPECT_EQ(0u, Send(L"VerifyAdminPassword", LR"({"password":"anything"})"));
    EXPECT_EQ(0u, Send(L"ChangeAdminPassword", LR"({"oldpassword":"a","newpassword":"b","hint":"c"})"));
    EXPECT_EQ(0u, Send(L"RefreshAdminPasswordHint", L""));
    ASSERT_TRUE(settings->setProperty(kPasswordProperty, std::wstring(), kTimeout));
    EXPECT_EQ(0u, Send(L"RefreshAdminPasswordIsSet", L""));
    EXPECT_THAT(TakePublications(), ElementsAre(LR"(AdminPasswordIsSet {"passwordset":false})",
                                                LR"(AdminPasswordVerified {"verified":false})",
                                                LR"(AdminPasswordEvent {"event":"passwordchangefailed"})",
                                                LR"(AdminPasswordHint {"hint":""})",
                                                LR"(AdminPasswordIsSet {"passwordset":false})"));
    EXPECT_EQ(std::optional<std::wstring>(), Property(kHintProperty));
    const auto lines = SdkTest::TakeLogLines();
    const std::string missing = "1:VintaroImpl:Halden::VintaroImpl::verifyPassword:No GVS Admin Password in Setting Manager";
    EXPECT_EQ(2, std::count(lines.begin(), lines.end(), missing));
}

TEST_F(VintaroModule, ThePasswordsWorkFactorComesFromTheModulesSetting)
{
    struct Case {
        std::optional<std::wstring> setting;
        const wchar_t* stored;
    };
    const Case cases[] = {
        {std::nullopt, L"pbkdf2-sha256$600000$"},
        {L"2500", L"pbkdf2-sha256$2500$"},
        {L"fast", L"pbkdf2-sha256$600000$"},
    };
    for (const Case& c : cases) {
        BaseModule::PropertyMap properties;
        if (c.setting)
            properties[VintaroImpl::kPasswordIterationsProperty] = *c.setting;
        StartModule(properties);
        EXPECT_EQ(0u, Send(L"SetAdminPassword", LR"({"password":"pw","hint":"h"})"));
        EXPECT_EQ(0u, Property(kPasswordProperty).value_or(L"").rfind(c.stored, 0)) << Narrow(c.stored);
        EXPECT_EQ(0u, Send(L"VerifyAdminPassword", LR"({"password":"pw"})"));
        EXPECT_THAT(TakePublications(), ElementsAre(LR"(AdminPasswordEvent {"event":"passwordset"})",
                                                    LR"(AdminPasswordVerified {"verified":true})"));
    }
}

TEST_F(VintaroModule, InvalidPasswordBodiesAreRefusedAndWriteNothing)
{
    struct Case {
        const wchar_t* suffix;
        const wchar_t* body;
    };
    const Case cases[] = {
        {L"SetAdminPassword", LR"({"password":"pw"})"},
        {L"SetAdminPassword", LR"({"password":"","hint":"h"})"},
        {L"SetAdminPassword", LR"({"password":5,"hint":"h"})"},
        {L"ChangeAdminPassword", LR"({"newpassword":"a","hint":"b"})"},
        {L"VerifyAdminPassword", LR"({"password":""})"},
        {L"VerifyAdminPassword", L"password"},
    };
    const Snapshot before = StoredState();
    for (const Case& c : cases)
        EXPECT_EQ(MODULE_STATUS_INVALID_PARAMETER, Send(c.suffix, c.body)) << Narrow(c.body);
    EXPECT_TRUE(before == StoredState());
    EXPECT_THAT(TakePublications(), IsEmpty());
}

// The bodies' reader keeps a text up to its first NUL: read so, a password would be weakened
// to its first characters and a write would go to another user.
TEST_F(VintaroModule, TextsHoldingANulAreRefusedAndChangeNothing)
{
    ASSERT_EQ(0u, Send(L"SetAdminPassword", LR"({"password":"ab-long-secret","hint":"h"})"));
    ASSERT_EQ(0u, Send(L"SetGVSProtection", kBobControls));
    TakePublications();
    struct Case {
        const wchar_t* suffix;
        const wchar_t* body;
    };
    const Case cases[] = {
        {L"SetAdminPassword", LR"({"password":"ab\u0000-long-secret-part","hint":"h"})"},
        {L"SetAdminPassword", LR"({"password":"\u0000","hint":"h"})"},
        {L"SetAdminPassword", LR"({"password":"pw","hint":"h\u0000idden"})"},
        {L"ChangeAdminPassword", LR"({"oldpassword":"ab-long-secret\u0000x","newpassword":"n","hint":"h"})"},
        {L"ChangeAdminPassword", LR"({"oldpassword":"ab-long-secret","newpassword":"n\u0000ew","hint":"h"})"},
        {L"ChangeAdminPassword", LR"({"oldpassword":"ab-long-secret","newpassword":"new","hint":"\u0000"})"},
        {L"VerifyAdminPassword", LR"({"password":"ab-long-secret\u0000"})"},
        {L"SetGVSProtection", LR"({"user":"1002\u0000-junk","usertimes":{"alltimes":true}})"},
        {L"UpdateGVSProtection", LR"({"user":"1002\u0000-junk","usertimes":{"alltimes":true}})"},
        {L"RefreshGVSUser", LR"({"user":"1002\u0000-junk"})"},
        {L"RemoveGVSUser", LR"({"user":"1002\u0000-junk"})"},
        {L"UnprotectGVSUser", LR"({"user":"1002\u0000-junk"})"},
        {L"UnprotectGVSUser", LR"({"user":"\u0000"})"},
    };
    const Snapshot before = StoredState();
    for (const Case& c : cases)
        EXPECT_EQ(MODULE_STATUS_INVALID_PARAMETER, Send(c.suffix, c.body)) << Narrow(c.body);
    EXPECT_TRUE(before == StoredState());
    EXPECT_THAT(TakePublications(), IsEmpty());
    // Only the whole password verifies.
    EXPECT_EQ(0u, Send(L"VerifyAdminPassword", LR"({"password":"ab"})"));
    EXPECT_EQ(0u, Send(L"VerifyAdminPassword", LR"({"password":"ab-long-secret"})"));
    EXPECT_THAT(TakePublications(), ElementsAre(LR"(AdminPasswordVerified {"verified":false})",
                                                LR"(AdminPasswordVerified {"verified":true})"));
}

TEST_F(VintaroModule, ASettingsManagerThatRefusesAWriteFailsTheRequest)
{
    {
        ScopedFault fault(kPasswordProperty, L"statusfalse");
        EXPECT_EQ(MODULE_STATUS_UNSUCCESSFUL, Send(L"SetAdminPassword", LR"({"password":"pw","hint":"h"})"));
    }
    {
        ScopedFault fault(UserKey(kBob), L"statusfalse");
        EXPECT_EQ(MODULE_STATUS_UNSUCCESSFUL, Send(L"SetGVSProtection", kBobControls));
        EXPECT_EQ(MODULE_STATUS_UNSUCCESSFUL, Send(L"UnprotectGVSUser", LR"({"user":"1002"})"));
    }
    EXPECT_THAT(TakePublications(), IsEmpty());
    EXPECT_EQ(std::optional<std::wstring>(), Property(UserKey(kBob)));
    EXPECT_THAT(ErrorLines(),
                ::testing::IsSupersetOf(
                    {"4:VintaroImpl:Halden::VintaroImpl::setPassword:Could not set Password in Setting Manager",
                     "4:VintaroImpl:Halden::VintaroImpl::storeControlData:Could not set Data in SettingsManager "
                     "for 1002",
                     "4:VintaroImpl:Halden::VintaroImpl::handleUnprotectUser:Could Uprotect user  1002"}));
}

// A store value as its type and text: a failed comparison of two variants prints them through
// conversions that throw.
std::string Printable(const _variant_t& value)
{
    _variant_t text;
    if (FAILED(VariantChangeType(&text, const_cast<_variant_t*>(&value), 0, VT_BSTR)))
        return "vt " + std::to_string(V_VT(&value));
    return "vt " + std::to_string(V_VT(&value)) + " " + Narrow(std::wstring(V_BSTR(&text), SysStringLen(V_BSTR(&text))));
}

// The legacy store's calendar: six characters per half hour of the 7 x 48 grid.
wchar_t CalendarAt(const _variant_t& calendar, int day, int halfHour)
{
    if (calendar.vt != VT_BSTR || SysStringLen(calendar.bstrVal) != 2016)
        return L'?';
    return calendar.bstrVal[(day * 48 + halfHour) * 6];
}

TEST_F(VintaroModule, ControlDataIsStoredMergedPublishedUnprotectedAndRemoved)
{
    // Set: the whole record in both stores, nothing published.
    EXPECT_EQ(0u, Send(L"SetGVSProtection", kBobControls));
    const std::wstring bobJson = CGvsControlData(kBobControls).getJSON();
    EXPECT_EQ(bobJson, Property(UserKey(kBob)));
    EXPECT_TRUE(IsProtected(kBob.c_str()));
    EXPECT_EQ(_variant_t(3L), UserSetting(kBob.c_str(), 203));
    EXPECT_EQ(_variant_t(L"bad.example"), UserSetting(kBob.c_str(), 313));
    EXPECT_EQ(_variant_t(L"kids.example"), UserSetting(kBob.c_str(), 314));
    EXPECT_EQ(L'1', CalendarAt(UserSetting(kBob.c_str(), 210), 1, 16));
    EXPECT_EQ(L'0', CalendarAt(UserSetting(kBob.c_str(), 210), 1, 40));
    EXPECT_EQ(L'0', CalendarAt(UserSetting(kBob.c_str(), 210), 0, 16));
    EXPECT_THAT(TakePublications(), IsEmpty());

    // Refresh: the stored record, read and written again.
    EXPECT_EQ(0u, Send(L"RefreshGVSUser", LR"({"user":"1002"})"));
    EXPECT_THAT(TakePublications(), ElementsAre(L"GVSControlSettings " + bobJson));

    // Meanwhile the parental-control object writes a newer age group and blocked site list.
    SetUserSetting(kBob.c_str(), 203, _variant_t(5L));
    SetUserSetting(kBob.c_str(), 313, _variant_t(L"newer.example"));

    // Update with only the times: the calendar changes in both stores; the store's other
    // sections keep what was written there since, not the settings manager's older copy.
    EXPECT_EQ(0u, Send(L"UpdateGVSProtection", LR"({"user":"1002","usertimes":{"alltimes":true}})"));
    CGvsControlData merged(kBobControls);
    merged.fromJSON(LR"({"user":"1002","usertimes":{"alltimes":true}})");
    EXPECT_EQ(merged.getJSON(), Property(UserKey(kBob)));
    EXPECT_EQ(_variant_t(std::wstring(2016, L'1').c_str()), UserSetting(kBob.c_str(), 210));
    EXPECT_EQ(Printable(_variant_t(L"newer.example")), Printable(UserSetting(kBob.c_str(), 313)));
    EXPECT_EQ(Printable(_variant_t(L"kids.example")), Printable(UserSetting(kBob.c_str(), 314)));
    EXPECT_EQ(Printable(_variant_t(5L)), Printable(UserSetting(kBob.c_str(), 203)));

    // A user never stored cannot be updated, and nothing is written anywhere.
    const Snapshot before = StoredState();
    EXPECT_EQ(MODULE_STATUS_UNSUCCESSFUL, Send(L"UpdateGVSProtection", LR"({"user":"1003","usertimes":{"alltimes":true}})"));
    EXPECT_TRUE(before == StoredState());

    // Unprotect: the property keeps only the user, State "off" although alice stays protected.
    ProtectUser(kAlice.c_str(), true);
    EXPECT_EQ(0u, Send(L"UnprotectGVSUser", LR"({"user":"1002"})"));
    EXPECT_EQ(LR"({"user":"1002"})", Property(UserKey(kBob)));
    EXPECT_FALSE(IsProtected(kBob.c_str()));
    EXPECT_THAT(TakePublications(), ElementsAre(LR"(State {"state":"off"})"));
    EXPECT_EQ(0u, Send(L"RefreshGVSUser", LR"({"user":"1002"})"));
    EXPECT_THAT(TakePublications(), ElementsAre(LR"(GVSControlSettings {"user":"1002","usertimes":{"alltimes":true}})"));

    // Remove: the property goes; the legacy store is left alone.
    EXPECT_EQ(0u, Send(L"RemoveGVSUser", LR"({"user":"1002"})"));
    EXPECT_EQ(std::optional<std::wstring>(), Property(UserKey(kBob)));
    EXPECT_EQ(Printable(_variant_t(5L)), Printable(UserSetting(kBob.c_str(), 203)));
    EXPECT_EQ(MODULE_STATUS_UNSUCCESSFUL, Send(L"RefreshGVSUser", LR"({"user":"1002"})"));
    EXPECT_EQ(MODULE_STATUS_UNSUCCESSFUL, Send(L"RemoveGVSUser", LR"({"user":"1002"})"));
    EXPECT_THAT(TakePublications(), IsEmpty());

    // Control data without a user is refused by every handler that reads it.
    for (const wchar_t* suffix : {L"SetGVSProtection", L"RefreshGVSUser", L"UpdateGVSProtection", L"RemoveGVSUser",
                                  L"UnprotectGVSUser"}) {
        EXPECT_EQ(MODULE_STATUS_UNSUCCESSFUL, Send(suffix, LR"({"user":""})")) << Narrow(suffix);
        EXPECT_EQ(MODULE_STATUS_UNSUCCESSFUL, Send(suffix, L"not json")) << Narrow(suffix);
    }
}

// Every settings-manager operation of every handler gives the manager five seconds to answer.
TEST_F(VintaroModule, EverySettingsManagerRequestWaitsFiveSeconds)
{
    struct Case {
        const wchar_t* suffix;
        std::wstring body;
    };
    const Case cases[] = {
        {L"SetAdminPassword", LR"({"password":"pw","hint":"h"})"},
        {L"ChangeAdminPassword", LR"({"oldpassword":"pw","newpassword":"pw2","hint":"h2"})"},
        {L"VerifyAdminPassword", LR"({"password":"pw2"})"},
        {L"RefreshAdminPasswordIsSet", L"{}"},
        {L"RefreshAdminPasswordHint", L"{}"},
        {L"SetGVSProtection", kBobControls},
        {L"RefreshGVSUser", LR"({"user":"1002"})"},
        {L"UpdateGVSProtection", LR"({"user":"1002","usertimes":{"alltimes":true}})"},
        {L"UnprotectGVSUser", LR"({"user":"1002"})"},
        {L"RemoveGVSUser", LR"({"user":"1002"})"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(0u, Send(c.suffix, c.body)) << Narrow(c.suffix);
        std::vector<long long> timeouts;
        for (const wchar_t* op : {L"BusRequest", L"BusRequestEx"})
            for (const Standins::JournalEntry& entry : Standins::JournalRead(L"Ferrolink", op))
                timeouts.push_back(entry.Number("timeoutMs", -1));
        EXPECT_THAT(timeouts, ::testing::Not(IsEmpty())) << Narrow(c.suffix);
        EXPECT_THAT(timeouts, ::testing::Each(5000)) << Narrow(c.suffix);
    }
}

// A body the record's parser cannot read whole would overwrite the user's calendar and site
// lists with defaults: both writers refuse it before anything is written.
TEST_F(VintaroModule, MalformedControlDataIsRefusedWhole)
{
    ASSERT_EQ(0u, Send(L"SetGVSProtection", kBobControls));
    const std::wstring malformed[] = {
        LR"({"user":"1002","required":5})",
        LR"({"user":"1002","optional":"kids.example"})",
        LR"({"user":"1002","usertimes":null})",
        LR"({"user":"1002","usertimes":[{"alltimes":true}]})",
        LR"({"user":"1002","required":"{\"age_range\":\"6-8\"}"})",
        LR"({"user":"1002","required":{"blocked":["Adult"]}})",
        LR"({"user":"1002","usertimes":{"schedule":[]}})",
        LR"({"user":"1002","usertimes":{"alltimes":false,"schedule":[{"day":"Mo","start":"99999999999"}]}})",
        // Members of another type inside a section would be read as empty lists and grids.
        LR"({"user":"1002","usertimes":{"alltimes":false,"schedule":"Mo 08:00-20:00"}})",
        LR"({"user":"1002","usertimes":{"alltimes":false,"schedule":[["Mo","0800","2000"]]}})",
        LR"({"user":"1002","usertimes":{"alltimes":false,"schedule":[{"day":1,"start":"0800","end":"2000"}]}})",
        LR"({"user":"1002","usertimes":{"alltimes":false,"schedule":[{"day":"Mo","start":800,"end":"2000"}]}})",
        LR"({"user":"1002","usertimes":{"alltimes":false,"rawtime":5}})",
        LR"({"user":"1002","optional":{"blockpotential":true,"optionalsites":{"website":"a.example","allowed":true}}})",
        LR"({"user":"1002","optional":{"blockpotential":true,"optionalsites":["a.example"]}})",
        LR"({"user":"1002","optional":{"optionalsites":[{"website":["a.example"],"allowed":true}]}})",
        LR"({"user":"1002","optional":{"optionalsites":[{"website":"a.example","allowed":"yes"}]}})",
        LR"({"user":"1002","optional":{"blockpotential":"false"}})",
        LR"({"user":"1002","required":{"age_range":"9-12","blocked":"Adult"}})",
        LR"({"user":"1002","required":{"age_range":"9-12","blocked":["Adult",7]}})",
        LR"({"user":"1002","required":{"age_range":"9-12","blockedids":{}}})",
        LR"({"user":"1002","required":{"age_range":6}})",
        // Inside a list element a name is read up to its NUL: this site's address is the 5.
        LR"({"user":"1002","optional":{"optionalsites":[{"website":"a.example","website\u0000x":5}]}})",
        // Texts cut at a NUL would be other names and times than the ones sent.
        LR"({"user":"1002","required":{"age_range":"9-12\u0000x","blocked":["Adult"]}})",
        LR"({"user":"1002","required":{"age_range":"9-12","blocked":["Adult\u0000x"]}})",
        LR"({"user":"1002","optional":{"optionalsites":[{"website":"a.example\u0000 b.example","allowed":true}]}})",
        LR"({"user":"1002","usertimes":{"alltimes":false,"schedule":[{"day":"Mo","start":"0800","end":"2\u0000000"}]}})",
        // A website with a blank would be stored as two; an empty one as none.
        LR"({"user":"1002","optional":{"optionalsites":[{"website":"a b.example","allowed":false},)"
        LR"({"website":"c.example","allowed":false}]}})",
        LR"({"user":"1002","optional":{"optionalsites":[{"website":"a.example\t","allowed":true}]}})",
        LR"({"user":"1002","optional":{"optionalsites":[{"website":"","allowed":true}]}})",
        // The store would allow every half hour that is not '0'; the stored copy none.
        LR"({"user":"1002","usertimes":{"alltimes":false,"rawtime":")" + std::wstring(335, L'1') + LR"(2"}})",
        LR"({"user":"1002","usertimes":{"alltimes":false,"rawtime":")" + std::wstring(336, L'x') + LR"("}})",
    };
    const Snapshot before = StoredState();
    for (const std::wstring& body : malformed)
        for (const wchar_t* suffix : {L"SetGVSProtection", L"UpdateGVSProtection"})
            EXPECT_EQ(MODULE_STATUS_INVALID_PARAMETER, Send(suffix, body)) << Narrow(suffix) << " " << Narrow(body);
    EXPECT_TRUE(before == StoredState());
    // The readers stay lenient: only the user matters to them.
    EXPECT_EQ(0u, Send(L"RefreshGVSUser", malformed[0]));
    EXPECT_THAT(TakePublications(), ElementsAre(L"GVSControlSettings " + CGvsControlData(kBobControls).getJSON()));
}

TEST_F(VintaroModule, RefreshStateAsksPexlosRegisteredClassInAnApartmentOfItsOwn)
{
    // Not configured: the store has no administrator password yet.
    EXPECT_EQ(0u, Send(L"RefreshState", L"{}"));
    // Configured through the module's own request, nobody protected.
    EXPECT_EQ(0u, Send(L"SetAdminPassword", LR"({"password":"pw","hint":"h"})"));
    TakePublications();
    EXPECT_EQ(0u, Send(L"RefreshState", L""));
    // Bob protected through his control data.
    EXPECT_EQ(0u, Send(L"SetGVSProtection", kBobControls));
    EXPECT_EQ(0u, Send(L"RefreshState", L"ignored"));
    ProtectUser(kBob.c_str(), false);
    EXPECT_EQ(0u, Send(L"RefreshState", L"{}"));
    EXPECT_THAT(TakePublications(), ElementsAre(LR"(State {"state":"off"})", LR"(State {"state":"on"})",
                                                LR"(State {"state":"off"})"));
}

// ---- Hostile bodies ----

std::wstring Serialize(const WideJsonValue& value)
{
    rapidjson::GenericStringBuffer<WideJsonEncoding> buffer;
    rapidjson::Writer<decltype(buffer), WideJsonEncoding, WideJsonEncoding> writer(buffer);
    value.Accept(writer);
    return std::wstring(buffer.GetString(), buffer.GetSize() / sizeof(wchar_t));
}

// A member's place in a body: names, and list positions written as "#0", "#1"...
using MemberPath = std::vector<std::wstring>;

bool IsPosition(const std::wstring& step)
{
    return !step.empty() && step[0] == L'#';
}

WideJsonValue& Step(WideJsonValue& value, const std::wstring& step)
{
    if (IsPosition(step))
        return value[static_cast<rapidjson::SizeType>(std::stoul(step.substr(1)))];
    return value[step.c_str()];
}

// The path as the rule table names it, positions as '#'.
std::wstring Pattern(const MemberPath& path)
{
    std::wstring pattern;
    for (const std::wstring& step : path) {
        if (!pattern.empty())
            pattern += L'/';
        pattern += IsPosition(step) ? L"#" : step;
    }
    return pattern;
}

// The valid body with the member at `path` changed by `change` (given the member's parent and
// the member's value), which may also remove it.
std::wstring Edited(const std::wstring& valid, const MemberPath& path,
                    const std::function<void(WideJsonValue& parent, WideJsonValue& value, WideJsonDocument&)>& change)
{
    WideJsonDocument document;
    document.Parse<kJsonParseFlags>(valid.c_str());
    WideJsonValue* parent = &document;
    for (size_t i = 0; i + 1 < path.size(); ++i)
        parent = &Step(*parent, path[i]);
    change(*parent, Step(*parent, path.back()), document);
    return Serialize(document);
}

// Every member and list element of the body, outermost first.
void CollectPaths(const WideJsonValue& value, MemberPath& path, std::vector<MemberPath>& out)
{
    if (value.IsObject()) {
        for (const auto& member : value.GetObject()) {
            path.push_back(member.name.GetString());
            out.push_back(path);
            CollectPaths(member.value, path, out);
            path.pop_back();
        }
    } else if (value.IsArray()) {
        for (rapidjson::SizeType index = 0; index < value.Size(); ++index) {
            path.push_back(L"#" + std::to_wstring(index));
            out.push_back(path);
            CollectPaths(value[index], path, out);
            path.pop_back();
        }
    }
}

std::vector<MemberPath> MemberPaths(const std::wstring& valid)
{
    WideJsonDocument document;
    document.Parse<kJsonParseFlags>(valid.c_str());
    std::vector<MemberPath> paths;
    MemberPath walk;
    CollectPaths(document, walk, paths);
    return paths;
}

// One hostile body and what was done to the valid one.
struct Hostile {
    std::wstring body;
    std::wstring pattern;  // the changed member's; empty when the body was changed whole
    enum class Change { Whole, Swapped, Removed, Huge, Deep, NulText } change;
    std::wstring swapped;  // the new value's JSON text, for Swapped and Huge
};

// Truncations, every member and list element swapped to each other JSON type, removed,
// emptied, made huge, nested deep, texts given a NUL and more after it, and bodies that are
// nothing but nesting.
std::vector<Hostile> HostileBodies(const std::wstring& valid)
{
    using Change = Hostile::Change;
    std::vector<Hostile> bodies;
    for (size_t cut : {size_t{0}, size_t{1}, valid.size() / 3, valid.size() / 2, valid.size() - 1})
        bodies.push_back({valid.substr(0, cut), L"", Change::Whole, L""});
    // Beyond every name limit of the stores; a password this long still hashes in the
    // configuration store in a second or two.
    const std::wstring huge(20000, L'A');
    const std::wstring deep = std::wstring(100000, L'[') + std::wstring(100000, L']');
    const std::wstring nulTail(L"\0-junk", 6);
    for (const MemberPath& path : MemberPaths(valid)) {
        const std::wstring pattern = Pattern(path);
        for (const wchar_t* swap : {L"5", L"null", L"[]", L"{}", L"\"x\"", L"\"\"", L"true"}) {
            bodies.push_back({Edited(valid, path,
                                     [&](WideJsonValue&, WideJsonValue& value, WideJsonDocument& d) {
                                         WideJsonDocument replacement(&d.GetAllocator());
                                         replacement.Parse<kJsonParseFlags>(swap);
                                         value = replacement.Move();
                                     }),
                              pattern, Change::Swapped, swap});
        }
        bodies.push_back({Edited(valid, path,
                                 [&](WideJsonValue& parent, WideJsonValue& value, WideJsonDocument&) {
                                     if (IsPosition(path.back()))
                                         parent.Erase(&value);
                                     else
                                         parent.RemoveMember(path.back().c_str());
                                 }),
                          pattern, Change::Removed, L""});
        bodies.push_back({Edited(valid, path,
                                 [&](WideJsonValue&, WideJsonValue& value, WideJsonDocument& d) {
                                     value.SetString(huge.c_str(), static_cast<rapidjson::SizeType>(huge.size()),
                                                     d.GetAllocator());
                                 }),
                          pattern, Change::Huge, L"\"" + huge + L"\""});
        // Nesting deeper than any recursive reader's stack: spliced in as text.
        const std::wstring marked = Edited(valid, path, [](WideJsonValue&, WideJsonValue& value, WideJsonDocument& d) {
            value.SetString(L"@@DEEP@@", d.GetAllocator());
        });
        const size_t at = marked.find(L"\"@@DEEP@@\"");
        bodies.push_back({marked.substr(0, at) + deep + marked.substr(at + 10), pattern, Change::Deep, L""});
        bodies.push_back({Edited(valid, path,
                                 [&](WideJsonValue&, WideJsonValue& value, WideJsonDocument& d) {
                                     if (!value.IsString())
                                         return;
                                     const std::wstring text = value.GetString() + nulTail;
                                     value.SetString(text.data(), static_cast<rapidjson::SizeType>(text.size()),
                                                     d.GetAllocator());
                                 }),
                          pattern, Change::NulText, L""});
        if (bodies.back().body == Edited(valid, path, [](WideJsonValue&, WideJsonValue&, WideJsonDocument&) {}))
            bodies.pop_back();  // no text at that place
    }
    bodies.push_back({deep, L"", Change::Whole, L""});
    bodies.push_back({std::wstring(100000, L'{'), L"", Change::Whole, L""});
    bodies.push_back({valid + valid, L"", Change::Whole, L""});
    return bodies;
}

bool IsPasswordRequest(const std::wstring& suffix)
{
    return suffix == L"SetAdminPassword" || suffix == L"ChangeAdminPassword" || suffix == L"VerifyAdminPassword";
}

bool IsControlDataRequest(const std::wstring& suffix)
{
    return suffix.find(L"GVS") != std::wstring::npos;
}

bool IsWriterRequest(const std::wstring& suffix)
{
    return suffix == L"SetGVSProtection" || suffix == L"UpdateGVSProtection";
}

// The rule table's answer to a hostile body, where it gives one: a text with a NUL is refused
// by every request that reads it, and a writer refuses every member of a type other than its
// documented one (a user identifier that is no text is no user).
std::optional<DWORD> Ruling(const std::wstring& suffix, const Hostile& hostile)
{
    using Change = Hostile::Change;
    const bool documented = ModuleTest::DocumentedType(hostile.pattern) != ModuleTest::MemberType::Unknown;
    if (hostile.change == Change::NulText) {
        if (IsPasswordRequest(suffix) || (IsControlDataRequest(suffix) && hostile.pattern == L"user") ||
            (IsWriterRequest(suffix) && documented))
            return MODULE_STATUS_INVALID_PARAMETER;
        return std::nullopt;
    }
    if (!IsWriterRequest(suffix) || !documented)
        return std::nullopt;
    bool wronglyTyped = hostile.change == Change::Deep;
    if (hostile.change == Change::Swapped || hostile.change == Change::Huge) {
        WideJsonDocument value;
        value.Parse<kJsonParseFlags>(hostile.swapped.c_str());
        wronglyTyped = !ModuleTest::HasType(ModuleTest::DocumentedType(hostile.pattern), value);
    }
    if (!wronglyTyped)
        return std::nullopt;
    return hostile.pattern == L"user" ? MODULE_STATUS_UNSUCCESSFUL : MODULE_STATUS_INVALID_PARAMETER;
}

TEST_F(VintaroModule, HostileBodiesAreAnsweredOrRefusedAndARefusedOneChangesNothing)
{
    ASSERT_EQ(0u, Send(L"SetAdminPassword", LR"({"password":"pw-1","hint":"h"})"));
    ASSERT_EQ(0u, Send(L"SetGVSProtection", kBobControls));
    TakePublications();
    struct Request {
        const wchar_t* suffix;
        std::wstring valid;
        bool publishes;  // an answered request publishes one message
    };
    const Request requests[] = {
        {L"RefreshState", L"{}", true},
        {L"RefreshAdminPasswordIsSet", L"{}", true},
        {L"SetAdminPassword", LR"({"password":"pw-1","hint":"h"})", true},
        {L"ChangeAdminPassword", LR"({"oldpassword":"pw-1","newpassword":"pw-1","hint":"h"})", true},
        {L"VerifyAdminPassword", LR"({"password":"pw-1"})", true},
        {L"RefreshAdminPasswordHint", L"{}", true},
        {L"SetGVSProtection", kBobControls, false},
        {L"RefreshGVSUser", LR"({"user":"1002"})", true},
        {L"UpdateGVSProtection",
         LR"({"user":"1002","optional":{"blockpotential":true,"optionalsites":[{"website":"a.example","allowed":true}]},)"
         LR"("usertimes":{"alltimes":false,"rawtime":")" + std::wstring(336, L'1') + L"\"}}",
         false},
        {L"RemoveGVSUser", LR"({"user":"1003"})", false},
        {L"UnprotectGVSUser", LR"({"user":"1001"})", true},
    };
    int refused = 0;
    int sent = 0;
    int ruled = 0;
    for (const Request& request : requests) {
        for (const Hostile& hostile : HostileBodies(request.valid)) {
            const std::wstring& body = hostile.body;
            const Snapshot before = StoredState();
            const DWORD status = Send(request.suffix, body);
            ++sent;
            const std::string label = Narrow(request.suffix) + " " + Narrow(body.substr(0, 200));
            ASSERT_NE(kNoAnswer, status) << label;
            if (const std::optional<DWORD> ruling = Ruling(request.suffix, hostile)) {
                EXPECT_EQ(*ruling, status) << label;
                ++ruled;
            }
            EXPECT_EQ(status == 0 && request.publishes ? 1u : 0u, TakePublications().size()) << label;
            if (status != 0) {
                ++refused;
                EXPECT_TRUE(before == StoredState()) << "0x" << std::hex << status << " " << label;
            }
        }
    }
    // Some of each kind: the loop is no list of one outcome.
    EXPECT_GT(ruled, 200);
    EXPECT_GT(refused, 0);
    EXPECT_LT(refused, sent);
    // The module still answers.
    EXPECT_EQ(0u, Send(L"RefreshAdminPasswordIsSet", L"{}"));
    EXPECT_THAT(TakePublications(), ElementsAre(LR"(AdminPasswordIsSet {"passwordset":true})"));
}

}  // namespace
