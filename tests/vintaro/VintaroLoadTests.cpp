// A thousand requests in flight at once from several bus connections to Vintaro.dll in the
// module host: every one answered exactly once, nothing stuck, and afterwards the settings
// manager and the configuration store agree on every user.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <windows.h>

#include <map>
#include <string>
#include <thread>
#include <vector>

#include "OutsideInterfacePtrs.h"
#include "VintaroHostSupport.h"
#include "common/Enc.h"

namespace {

using namespace VintaroTest;
using ::testing::HasSubstr;

// With 4 publishers of 25 users each there are 100 users, and at ten requests per user that is
// 1000 requests in flight.
constexpr int kPublishers = 4;
constexpr int kUsersPerPublisher = 25;
constexpr wchar_t kControlSettings[] = L"Core.ParentalControls.GVSControlSettings";
constexpr wchar_t kVerified[] = L"Core.ParentalControls.AdminPasswordVerified";
constexpr wchar_t kIsSet[] = L"Core.ParentalControls.AdminPasswordIsSet";

std::wstring UserId(int publisher, int user)
{
    return L"load" + std::to_wstring(publisher) + L"-" + std::to_wstring(user);
}

// One user's ten requests, in the order one publisher sends them.
std::vector<std::pair<std::wstring, std::wstring>> UserRequests(const std::wstring& user)
{
    // Only the GVS requests name a user; the password requests carry none, so their answers can be
    // counted only in total.
    const std::wstring who = L"\"user\":\"" + user + L"\"";
    return {
        {L"SetGVSProtection",
         L"{" + who + L",\"required\":{\"age_range\":\"9-12\",\"blocked\":[\"Adult\"]},\"usertimes\":{\"alltimes\":true}}"},
        {L"RefreshGVSUser", L"{" + who + L"}"},
        {L"UpdateGVSProtection", L"{" + who + L",\"required\":{\"age_range\":\"13-15\",\"blocked\":[\"Adult\"]}}"},
        {L"RefreshGVSUser", L"{" + who + L"}"},
        {L"VerifyAdminPassword", L"{\"password\":\"not-it\"}"},
        {L"VerifyAdminPassword", L"{\"password\":\"not-it\"}"},
        {L"VerifyAdminPassword", L"{\"password\":\"not-it\"}"},
        {L"RefreshAdminPasswordIsSet", L"{}"},
        {L"RefreshAdminPasswordIsSet", L"{}"},
        {L"RefreshAdminPasswordIsSet", L"{}"},
    };
}

std::wstring StoredProperty(const std::wstring& name)
{
    const std::wstring key = L"SOFTWARE\\PexloStandins\\SettingsManager\\Properties";
    const std::wstring value = Standins::Enc(name);
    // The first call passes no buffer and only learns the size in bytes; the second fills size /
    // sizeof(wchar_t) characters, so a 20-byte value gives 10.
    DWORD size = 0;
    if (RegGetValueW(HKEY_LOCAL_MACHINE, key.c_str(), value.c_str(), RRF_RT_REG_BINARY, nullptr, nullptr, &size) !=
        ERROR_SUCCESS)
        return L"(absent)";
    std::wstring text(size / sizeof(wchar_t), L'\0');
    RegGetValueW(HKEY_LOCAL_MACHINE, key.c_str(), value.c_str(), RRF_RT_REG_BINARY, nullptr, &text[0], &size);
    return text;
}

struct StoreView {
    short isProtected = 0;
    // -1 stays when the store has no such setting or returns it as something other than VT_I4, so
    // a missing value fails the final check.
    long ageGroup = -1;
};

// The configuration store's view of each user, read on a thread of its own in the MTA.
std::map<std::wstring, StoreView> ReadStore(const std::vector<std::wstring>& users)
{
    std::map<std::wstring, StoreView> views;
    // A thread of its own can enter the MTA whatever apartment the test thread is in; if
    // CoInitializeEx fails, the map comes back empty and the final loop checks nothing.
    std::thread reader([&] {
        if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)))
            return;
        {
            IGvsConfigPtr store;
            if (SUCCEEDED(store.CreateInstance(Halden::kClsidGvsConfig, nullptr, CLSCTX_INPROC_SERVER))) {
                for (const std::wstring& user : users) {
                    StoreView& view = views[user];
                    const _bstr_t id(user.c_str());
                    store->IsUserProtected(id, &view.isProtected);
                    _variant_t group;
                    if (SUCCEEDED(store->GetUserSetting(id, 203, &group)) && V_VT(&group) == VT_I4)
                        view.ageGroup = V_I4(&group);
                }
            }
        }
        CoUninitialize();
    });
    reader.join();
    return views;
}

TEST(VintaroLoad, AThousandRequestsFromSeveralConnectionsAreEachAnsweredOnce)
{
    ResetStandins();
    ModHost::ModuleHost host(VintaroOptions());
    ASSERT_TRUE(host.Open());
    const Ferrolink::FunctionTable& bus = *host.Bus().Table();

    std::vector<std::thread> publishers;
    // One counter per publisher, written only by its own thread, so no locking is needed; it is 1
    // when the connection could not be opened, otherwise the number of failed publishes.
    std::vector<uint32_t> failures(kPublishers, 0);
    for (int p = 0; p < kPublishers; ++p) {
        // Each publisher opens its own bus connection, so requests arrive over four connections at
        // once.
        publishers.emplace_back([&, p] {
            void* handle = nullptr;
            if (bus.getHandle(&handle) != Ferrolink::kOk) {
                failures[p] = 1;
                return;
            }
            for (int u = 0; u < kUsersPerPublisher; ++u) {
                for (const auto& [suffix, body] : UserRequests(UserId(p, u))) {
                    const std::wstring name = std::wstring(ModHost::ModuleHost::kRequestPrefix) + suffix;
                    Ferrolink::Header header = Ferrolink::NewHeader();
                    failures[p] += bus.publish(handle, &header, name.c_str(), L"UI", body.c_str()) != Ferrolink::kOk;
                }
            }
            bus.release(handle);
        });
    }
    for (std::thread& publisher : publishers)
        publisher.join();
    for (uint32_t failed : failures)
        ASSERT_EQ(failed, 0u);

    const size_t users = kPublishers * kUsersPerPublisher;
    // Eight module publications per user: two control-settings answers and three of each password
    // answer, 800 for 100 users.
    const size_t expected = users * (2 + 3 + 3);
    ASSERT_TRUE(host.Bus().WaitFor(
        [&](const std::vector<ModHost::Publication>& seen) {
            size_t fromModule = 0;
            for (const ModHost::Publication& message : seen)
                fromModule += message.source != ModHost::ModuleHost::kHostSource;
            return fromModule >= expected;
        },
        240000))
        << "requests were lost or the module is stuck";
    ASSERT_TRUE(host.Quiesce());

    EXPECT_EQ(Published(host, kVerified).size(), users * 3);
    EXPECT_EQ(Published(host, kIsSet).size(), users * 3);
    std::map<std::wstring, std::vector<std::wstring>> perUser;
    for (const ModHost::Publication& message : Published(host, kControlSettings)) {
        // The user id lies between "user":" and the next quote; the 8 skips those eight
        // characters.
        const size_t start = message.payload.find(L"\"user\":\"") + 8;
        perUser[message.payload.substr(start, message.payload.find(L'"', start) - start)].push_back(message.payload);
    }
    EXPECT_EQ(perUser.size(), users);
    std::vector<std::wstring> ids;
    for (int p = 0; p < kPublishers; ++p) {
        for (int u = 0; u < kUsersPerPublisher; ++u) {
            const std::wstring user = UserId(p, u);
            ids.push_back(user);
            const auto& answers = perUser[user];
            ASSERT_EQ(answers.size(), 2u) << "user " << p << "-" << u;
            // The first answer must carry SetGVSProtection's range and the second
            // UpdateGVSProtection's, so one user's answers keep the order its publisher sent them
            // in, even while other connections interleave.
            EXPECT_THAT(answers[0], HasSubstr(L"\"age_range\":\"9-12\""));
            EXPECT_THAT(answers[1], HasSubstr(L"\"age_range\":\"13-15\""));
            // The settings manager keeps exactly what the module last published for the user.
            EXPECT_EQ(StoredProperty(L"Core.ParentalControls.SetGVSProtection." + user), answers[1]);
        }
    }
    EXPECT_TRUE(host.Close());

    // The store is read after Close, so it shows the state the module left behind; every user must
    // be protected, which the store reports as -1, and have age group 4.
    for (const auto& [user, view] : ReadStore(ids)) {
        EXPECT_EQ(view.isProtected, -1) << "store: " << std::string(user.begin(), user.end());
        EXPECT_EQ(view.ageGroup, 4) << "store: " << std::string(user.begin(), user.end());
    }
}

}  // namespace
