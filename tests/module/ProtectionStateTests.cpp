// The protection-state query: its decisions over scripted answers, and its answers from the
// registered parental-control object over the configuration store stand-in.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <windows.h>
#include <comdef.h>

#include <memory>
#include <string>

#include "DispatchCalls.h"
#include "InstalledStore.h"
#include "ProtectionState.h"
#include "common/Journal.h"
#include "common/Knobs.h"
#include "sdk/LogCapture.h"
#include "support/SafeArrays.h"

using Halden::ParentalControlFactory;
using Halden::ParentalControlWrapper;
using Halden::QueryProtectionState;
using testing::ElementsAre;

namespace {

// Prefix of each severity-4 line the query logs. The expected lines append the message, such as
// "GetUsers failed: hr 0x80004005 result 0".
constexpr char kLogPrefix[] = "4:VintaroImpl:Halden::VintaroImpl::handleParentalControlState:";
// Severity-1 line logged after creation succeeds. It comes first in every case that gets past
// creation.
constexpr char kCreated[] =
    "1:VintaroImpl:Halden::VintaroImpl::handleParentalControlState:CreateInstance(IBvParentalControls) succeeded";

// What a scripted object answers, and what it saw.
struct Script {
    // The defaults succeed with status 0 but put nothing, which the query treats as a missing
    // configuration status.
    HRESULT createResult = S_OK;
    HRESULT statusResult = S_OK;
    LONG statusWord = 0;
    _variant_t configurationStatus;  // put when not empty
    HRESULT usersResult = S_OK;
    LONG usersWord = 0;
    _variant_t isprotected;  // put when not empty
    int usersCalls = 0;
};

// Answers as the parental-control object does: by putting properties on the result object,
// the unknown "successful" included.
class ScriptedWrapper : public ParentalControlWrapper {
public:
    // Keeps a reference, so the Script must outlive every wrapper made from it; the GetUsers call
    // count is kept there.
    explicit ScriptedWrapper(Script& script) : m_script(script) {}

    HRESULT CreateInstance() override { return m_script.createResult; }

    // Puts the property and sets the word before returning the scripted HRESULT, so a failing
    // HRESULT still comes with the property and word in place.
    HRESULT GetConfigurationStatus(VARIANT result, LONG* status) override
    {
        Put(result, L"configurationStatus", m_script.configurationStatus);
        *status = m_script.statusWord;
        return m_script.statusResult;
    }

    HRESULT GetUsers(VARIANT result, LONG* status) override
    {
        // Counted first, so a case can tell whether the query reached GetUsers at all.
        ++m_script.usersCalls;
        Put(result, L"isprotected", m_script.isprotected);
        *status = m_script.usersWord;
        return m_script.usersResult;
    }

private:
    // A failed ASSERT here leaves only Put, and the caller still sets the word and returns. Every
    // put also offers "successful", which the query's result object must refuse with
    // DISP_E_UNKNOWNNAME.
    static void Put(const VARIANT& result, const wchar_t* name, const _variant_t& value)
    {
        ASSERT_EQ(VT_DISPATCH, V_VT(&result));
        if (V_VT(&value) != VT_EMPTY) {
            EXPECT_EQ(S_OK, ModuleTest::PutAsPexloDoes(V_DISPATCH(&result), name, value));
        }
        EXPECT_EQ(DISP_E_UNKNOWNNAME, ModuleTest::PutAsPexloDoes(V_DISPATCH(&result), L"successful", _variant_t(true)));
    }

    Script& m_script;
};

class ScriptedFactory : public ParentalControlFactory {
public:
    explicit ScriptedFactory(Script& script, bool makesWrapper = true) : m_script(script), m_makes(makesWrapper) {}

    std::shared_ptr<ParentalControlWrapper> createWrapper() override
    {
        // Lets a test give the query a factory that makes no wrapper.
        if (!m_makes)
            return nullptr;
        return std::make_shared<ScriptedWrapper>(m_script);
    }

private:
    Script& m_script;
    bool m_makes;
};

// The calling thread is in no apartment: the query left the one it entered.
void ExpectNoApartmentLeft()
{
    // From an STA this call would fail with RPC_E_CHANGED_MODE, and S_FALSE would mean an MTA
    // entry was left open. Only S_OK shows no apartment remains, and that entry is undone at once.
    const HRESULT hr = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    EXPECT_EQ(S_OK, hr) << "an apartment was left entered";
    if (SUCCEEDED(hr))
        CoUninitialize();
}

_variant_t Marks(const std::vector<_variant_t>& marks)
{
    return TestSupport::MakeVariantArray(marks);
}

// One row holds the script edits, whether the query answers, the expected state (L"unset" where it
// must not be written), the number of GetUsers calls, and every expected log line in order.
struct QueryCase {
    const char* name;
    std::function<void(Script&)> script;
    bool answered;
    const wchar_t* state;
    int usersCalls;
    std::vector<std::string> logs;
};

// Lets gtest show a failing parameter by its case name instead of its bytes.
void PrintTo(const QueryCase& c, std::ostream* out)
{
    *out << c.name;
}

class ScriptedQuery : public testing::TestWithParam<QueryCase> {};

TEST_P(ScriptedQuery, AnswerFollowsTheObjectsReplies)
{
    Script script;
    GetParam().script(script);
    ScriptedFactory factory(script);
    // Drains earlier lines so the comparison sees only the query's own log.
    SdkTest::TakeLogs();
    // The sentinel shows whether a failing query wrote the state.
    std::wstring state = L"unset";
    EXPECT_EQ(GetParam().answered, QueryProtectionState(factory, state));
    EXPECT_EQ(GetParam().state, state);
    EXPECT_EQ(GetParam().usersCalls, script.usersCalls);
    EXPECT_EQ(GetParam().logs, SdkTest::TakeLogLines());
    ExpectNoApartmentLeft();
}

// VT_I2 marks as the object puts them: -1 for protected, 0 for not.
const _variant_t kNo(short(0)), kYes(short(-1));

// Configuration status 1 answers off without asking for users. Status 2 leads to GetUsers, and any
// -1 mark answers on. No list, or an empty one, means off. The text "2" is refused and not
// converted, and the log gives its variant type 8. A creation failure logs only its own line.
INSTANTIATE_TEST_SUITE_P(
    Replies, ScriptedQuery,
    testing::Values(
        QueryCase{"NotConfigured", [](Script& s) { s.configurationStatus = 1L; }, true, L"off", 0, {kCreated}},
        QueryCase{"OneProtected",
                  [](Script& s) {
                      s.configurationStatus = 2L;
                      s.isprotected = Marks({kNo, kNo, kYes});
                  },
                  true, L"on", 1, {kCreated}},
        QueryCase{"NoneProtected",
                  [](Script& s) {
                      s.configurationStatus = 2L;
                      s.isprotected = Marks({kNo, kNo});
                  },
                  true, L"off", 1, {kCreated}},
        QueryCase{"NoUsersAsEmptyList",
                  [](Script& s) {
                      s.configurationStatus = 2L;
                      s.isprotected = Marks({});
                  },
                  true, L"off", 1, {kCreated}},
        QueryCase{"NoUsersAsNothing", [](Script& s) { s.configurationStatus = 2L; }, true, L"off", 1, {kCreated}},
        QueryCase{"HighStatusBitIsNoFailure",
                  [](Script& s) {
                      s.configurationStatus = 2L;
                      // 0x20000 has no bit in the low 16 and the query passes. 0x10001 in
                      // StatusWordFailure has bit 0 set and the query fails.
                      s.statusWord = 0x20000;
                      s.isprotected = Marks({kYes});
                  },
                  true, L"on", 1, {kCreated}},
        QueryCase{"StatusSFalse",
                  [](Script& s) {
                      s.configurationStatus = 2L;
                      // S_FALSE counts as success for SUCCEEDED, yet this case fails and logs hr
                      // 0x00000001.
                      s.statusResult = S_FALSE;
                  },
                  false, L"unset", 0,
                  {kCreated, std::string(kLogPrefix) + "GetConfigurationStatus failed: hr 0x00000001 result 0"}},
        QueryCase{"StatusWordFailure",
                  [](Script& s) {
                      s.configurationStatus = 2L;
                      s.statusWord = 0x10001;
                  },
                  false, L"unset", 0,
                  {kCreated, std::string(kLogPrefix) + "GetConfigurationStatus failed: hr 0x00000000 result 65537"}},
        QueryCase{"NoConfigurationStatus", [](Script&) {}, false, L"unset", 0,
                  {kCreated,
                   std::string(kLogPrefix) + "GetConfigurationStatus gave no configuration status (type 0)"}},
        QueryCase{"ConfigurationStatusAsText", [](Script& s) { s.configurationStatus = L"2"; }, false, L"unset", 0,
                  {kCreated,
                   std::string(kLogPrefix) + "GetConfigurationStatus gave no configuration status (type 8)"}},
        QueryCase{"UsersFail",
                  [](Script& s) {
                      s.configurationStatus = 2L;
                      // The HRESULT decides: the protected mark already put is ignored, and
                      // GetUsers was still called once.
                      s.usersResult = E_FAIL;
                      s.isprotected = Marks({kYes});
                  },
                  false, L"unset", 1,
                  {kCreated, std::string(kLogPrefix) + "GetUsers failed: hr 0x80004005 result 0"}},
        QueryCase{"ObjectNotCreated", [](Script& s) { s.createResult = REGDB_E_CLASSNOTREG; }, false, L"unset", 0,
                  {std::string(kLogPrefix) + "CreateInstance(IBvParentalControls) failed: hr 0x80040154"}}),
    [](const testing::TestParamInfo<QueryCase>& info) { return std::string(info.param.name); });

TEST(ProtectionQuery, NoWrapperIsAFailure)
{
    Script script;
    ScriptedFactory factory(script, false);
    SdkTest::TakeLogs();
    std::wstring state;
    // Only the one failure line is logged; the creation line never appears.
    EXPECT_FALSE(QueryProtectionState(factory, state));
    EXPECT_THAT(SdkTest::TakeLogLines(), ElementsAre(std::string(kLogPrefix) + "Failed to create ParentalControlWrapper"));
    ExpectNoApartmentLeft();
}

TEST(ProtectionQuery, ListOfAnotherShapeThrowsAfterLeavingTheApartment)
{
    Script script;
    script.configurationStatus = 2L;
    // A text where a list of marks belongs makes the query throw _com_error E_INVALIDARG, and the
    // apartment check after the catch shows it was left first.
    script.isprotected = L"alice";
    ScriptedFactory factory(script);
    std::wstring state;
    try {
        QueryProtectionState(factory, state);
        ADD_FAILURE() << "accepted";
    } catch (const _com_error& error) {
        EXPECT_EQ(E_INVALIDARG, error.Error());
    }
    ExpectNoApartmentLeft();
}

// A thread already in the multithreaded apartment cannot enter a single-threaded one; the
// query fails and leaves the thread's apartment alone.
TEST(ProtectionQuery, ThreadInTheMultithreadedApartmentFails)
{
    // Joining the MTA first makes the query's single-threaded entry fail with RPC_E_CHANGED_MODE
    // (0x80010106).
    ASSERT_EQ(S_OK, CoInitializeEx(nullptr, COINIT_MULTITHREADED));
    Script script;
    script.configurationStatus = 1L;
    ScriptedFactory factory(script);
    SdkTest::TakeLogs();
    std::wstring state;
    EXPECT_FALSE(QueryProtectionState(factory, state));
    EXPECT_THAT(SdkTest::TakeLogLines(), ElementsAre(std::string(kLogPrefix) + "Failed ComInit: hr 0x80010106"));
    APTTYPE type = APTTYPE_CURRENT;
    APTTYPEQUALIFIER qualifier = APTTYPEQUALIFIER_NONE;
    EXPECT_EQ(S_OK, CoGetApartmentType(&type, &qualifier));
    EXPECT_EQ(APTTYPE_MTA, type) << "the caller's apartment stays";
    CoUninitialize();
}

// A thread already in a single-threaded apartment enters it once more (S_FALSE) and leaves
// that entry only: it stays in its own apartment.
TEST(ProtectionQuery, ThreadInItsOwnSingleThreadedApartmentKeepsIt)
{
    // The query's own entry then returns S_FALSE, and its leave only balances that entry. This
    // test's CoUninitialize then leaves the apartment, which ExpectNoApartmentLeft confirms.
    ASSERT_EQ(S_OK, CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
    Script script;
    script.configurationStatus = 1L;
    ScriptedFactory factory(script);
    std::wstring state;
    EXPECT_TRUE(QueryProtectionState(factory, state));
    EXPECT_EQ(L"off", state);
    APTTYPE type = APTTYPE_CURRENT;
    APTTYPEQUALIFIER qualifier = APTTYPEQUALIFIER_NONE;
    EXPECT_EQ(S_OK, CoGetApartmentType(&type, &qualifier));
    EXPECT_TRUE(type == APTTYPE_MAINSTA || type == APTTYPE_STA) << "apartment type " << type;
    CoUninitialize();
    ExpectNoApartmentLeft();
}

// ---------------------------------------------------------------------------------------------
// The registered parental-control object over the store stand-in.

class RegisteredQuery : public ModuleTest::InstalledStore {
protected:
    std::wstring Query()
    {
        ParentalControlFactory factory;
        std::wstring state;
        EXPECT_TRUE(QueryProtectionState(factory, state));
        return state;
    }
};

TEST_F(RegisteredQuery, UnconfiguredProtectionIsOffWithoutAskingForUsers)
{
    // Without an admin password set, protection counts as unconfigured here. So even a protected
    // user gives off, and GetWindowsUsers never reaches the store journal.
    ProtectUser(L"1002", true);
    EXPECT_EQ(L"off", Query());
    EXPECT_TRUE(Standins::JournalRead(L"GvsConfig", L"GetWindowsUsers").empty());
}

TEST_F(RegisteredQuery, ConfiguredProtectionFollowsTheUsersMarks)
{
    // Setting any password moves the object to configured; after it, the users' marks decide.
    SetAdminPassword(L"throwaway");
    EXPECT_EQ(L"off", Query()) << "no user protected";
    ProtectUser(L"1002", true);
    EXPECT_EQ(L"on", Query());
    ProtectUser(L"1002", false);
    ProtectUser(L"1003", true);
    EXPECT_EQ(L"on", Query());
    Standins::Knobs(L"GvsConfig").Set(L"UsersShape", L"empty");
    EXPECT_EQ(L"off", Query()) << "no users";
}

TEST_F(RegisteredQuery, StoreFailureReportedOnTheResultObjectFailsTheQuery)
{
    SetAdminPassword(L"throwaway");
    // Injects E_FAIL into the store's GetSetupNeeded. The object reports it on its result object,
    // not as an HRESULT, and the query still fails and leaves the state alone.
    StoreFaults().Set(L"GetSetupNeeded", E_FAIL, 1);
    ParentalControlFactory factory;
    std::wstring state = L"unset";
    EXPECT_FALSE(QueryProtectionState(factory, state));
    EXPECT_EQ(L"unset", state);
}

}  // namespace
