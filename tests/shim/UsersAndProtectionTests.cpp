// Pexlo's users and protection methods through its registered class, against the configuration
// store, bus library and analytics sink stand-ins installed in the prefix.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <windows.h>
#include <comdef.h>

#include <algorithm>
#include <string>
#include <vector>

#include "ProtectionTestSupport.h"
#include "common/Counters.h"
#include "common/Journal.h"
#include "common/Faults.h"
#include "common/Knobs.h"
#include "support/SafeArrays.h"

using namespace ProtectionTest;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

class RegisteredProtection : public InstalledStandins {
protected:
    void SetUp() override
    {
        InstalledStandins::SetUp();
        ASSERT_TRUE(object);
    }

    RegisteredObject object;
};

TEST_F(RegisteredProtection, ConfigurationStatusFollowsTheStoreAndReloadsItOnEveryCall)
{
    const Standins::Counters counters(L"GvsConfig");
    // Makes one GetConfigurationStatus call on a fresh result bag and checks that the store's
    // instance counter rose by exactly one. Returns the published status, or -1 when that status
    // is not a VT_I4.
    auto status = [&] {
        NewResult();
        const DWORD before = counters.Read(L"Instances");
        LONG result = 77;
        EXPECT_EQ(S_OK, object->GetConfigurationStatus(Result(), &result));
        EXPECT_EQ(0, result) << "handed back set, not left as the caller's value";
        EXPECT_EQ(before + 1, counters.Read(L"Instances")) << "a new store for every call";
        EXPECT_THAT(PutNames(*bag), ElementsAre(L"configurationStatus", L"successful"));
        EXPECT_EQ(VARIANT_TRUE, Successful(*bag));
        const _variant_t value = bag->Value(L"configurationStatus");
        EXPECT_EQ(VT_I4, V_VT(&value));
        return V_VT(&value) == VT_I4 ? V_I4(&value) : -1;
    };
    EXPECT_EQ(1, status()) << "no administrator password yet";
    EXPECT_EQ(1, status());

    // Another client finishes the setup: the same object sees it on its next call.
    long written = 1;
    // Writing an admin setting through a separate store connection changes what the next call
    // reads: the same object then reports 2, in line with the new store per call checked above.
    ASSERT_EQ(S_OK, Store()->SetAdminSetting(_variant_t(200L), _variant_t(L"throwaway"), &written));
    ASSERT_EQ(0, written);
    EXPECT_EQ(2, status());

    // The store fails to answer.
    Standins::Faults(L"GvsConfig").Set(L"GetSetupNeeded", E_FAIL, 1);
    // With GetSetupNeeded failing, the method still returns S_OK but puts no configurationStatus,
    // only the failure pair.
    NewResult();
    LONG result = 0;
    EXPECT_EQ(S_OK, object->GetConfigurationStatus(Result(), &result));
    EXPECT_THAT(PutNames(*bag), ElementsAre(L"successful", L"errorMessage"));
    EXPECT_EQ(kDefaultErrorMessage, ErrorMessage(*bag));
}

TEST_F(RegisteredProtection, UsersComeWithTheirProtectionAndAdministratorMarks)
{
    // Marks bob, the second listed user, protected, so his isprotected entry is the only -1
    // expected below.
    SetProtected(L"1002", true);
    bag->SetRefusePutRef(true);  // arrays then arrive by the PUT that follows the refused PUTREF
    LONG result = 77;
    ASSERT_EQ(S_OK, object->GetUsers(Result(), &result));
    EXPECT_EQ(0, result) << "handed back set, not left as the caller's value";

    // Pairs each put's name with its dispatch flags: every list must be tried by PUTREF first and
    // then by PUT, while successful, a plain value, goes by PUT only.
    std::vector<std::pair<std::wstring, WORD>> puts;
    for (const auto& put : bag->Puts())
        puts.emplace_back(put.name, put.flags);
    const WORD ref = DISPATCH_PROPERTYPUTREF, put = DISPATCH_PROPERTYPUT;
    EXPECT_THAT(puts, ElementsAre(std::pair(std::wstring(L"name"), ref), std::pair(std::wstring(L"name"), put),
                                  std::pair(std::wstring(L"isprotected"), ref),
                                  std::pair(std::wstring(L"isprotected"), put),
                                  std::pair(std::wstring(L"iswindowsadmin"), ref),
                                  std::pair(std::wstring(L"iswindowsadmin"), put),
                                  std::pair(std::wstring(L"userID"), ref), std::pair(std::wstring(L"userID"), put),
                                  std::pair(std::wstring(L"successful"), put)));
    EXPECT_EQ(VARIANT_TRUE, Successful(*bag));
    EXPECT_EQ((std::vector<std::wstring>{L"alice", L"bob", L"carol"}),
              TestSupport::ReadStringArray(bag->Value(L"name")));
    EXPECT_EQ((std::vector<std::wstring>{L"1001", L"1002", L"1003"}),
              TestSupport::ReadStringArray(bag->Value(L"userID")));
    // isprotected holds VT_I2 marks and iswindowsadmin holds VT_BOOL ones, both using -1 for true:
    // bob is protected and only alice is an administrator.
    std::vector<std::pair<VARTYPE, int>> protectedMarks, adminMarks;
    for (const _variant_t& mark : TestSupport::ReadVariantArray(bag->Value(L"isprotected")))
        protectedMarks.emplace_back(V_VT(&mark), V_I2(&mark));
    for (const _variant_t& mark : TestSupport::ReadVariantArray(bag->Value(L"iswindowsadmin")))
        adminMarks.emplace_back(V_VT(&mark), V_BOOL(&mark));
    EXPECT_THAT(protectedMarks, ElementsAre(std::pair(VARTYPE(VT_I2), 0), std::pair(VARTYPE(VT_I2), -1),
                                            std::pair(VARTYPE(VT_I2), 0)));
    EXPECT_THAT(adminMarks, ElementsAre(std::pair(VARTYPE(VT_BOOL), -1), std::pair(VARTYPE(VT_BOOL), 0),
                                        std::pair(VARTYPE(VT_BOOL), 0)));

    // A user whose mark cannot be read counts as unprotected.
    Standins::Faults(L"GvsConfig").Set(L"IsUserProtected", E_FAIL, 1);
    // Despite the failing read the call succeeds, and bob's mark, -1 above, must now read 0.
    NewResult();
    ASSERT_EQ(S_OK, object->GetUsers(Result(), &result));
    EXPECT_EQ(VARIANT_TRUE, Successful(*bag));
    std::vector<short> marks;
    for (const _variant_t& mark : TestSupport::ReadVariantArray(bag->Value(L"isprotected")))
        marks.push_back(V_I2(&mark));
    EXPECT_THAT(marks, ElementsAre(0, 0, 0));
}

TEST_F(RegisteredProtection, UserListsOfEveryShape)
{
    struct Case {
        const wchar_t* shape;
        bool successful;
        const wchar_t* message;
    };
    const Case cases[] = {
        {L"empty", true, nullptr},                 // no users: four empty lists
        {L"shortrow", true, nullptr},              // every row lacks its last column: all skipped
        {L"bstr", false, L"No user found!"},       // no array at all
        {L"bstrrows", false, kDefaultErrorMessage},  // rows that are arrays of texts
    };
    for (const Case& c : cases) {
        Standins::Knobs(L"GvsConfig").Set(L"UsersShape", c.shape);
        NewResult();
        LONG result = 77;
        ASSERT_EQ(S_OK, object->GetUsers(Result(), &result)) << c.shape;
        std::wstring shape(c.shape);
        // Failing shapes put only successful and errorMessage, and the texts differ: a missing
        // array gets its own message instead of the default.
        if (!c.successful) {
            EXPECT_THAT(PutNames(*bag), ElementsAre(L"successful", L"errorMessage")) << shape;
            EXPECT_EQ(c.message, ErrorMessage(*bag)) << shape;
            continue;
        }
        // Shapes that yield no usable row still put all four lists, each once and each VT_EMPTY,
        // before successful.
        EXPECT_THAT(PutNames(*bag), ElementsAre(L"name", L"isprotected", L"iswindowsadmin", L"userID", L"successful"))
            << shape;
        for (const wchar_t* list : {L"name", L"isprotected", L"iswindowsadmin", L"userID"}) {
            const _variant_t value = bag->Value(list);
            EXPECT_EQ(VT_EMPTY, V_VT(&value)) << shape << " " << std::wstring(list);
        }
        EXPECT_EQ(VARIANT_TRUE, Successful(*bag)) << shape;
    }

    Standins::Knobs(L"GvsConfig").Remove(L"UsersShape");
    Standins::Faults(L"GvsConfig").Set(L"GetWindowsUsers", E_FAIL, 1);
    NewResult();
    LONG result = 0;
    ASSERT_EQ(S_OK, object->GetUsers(Result(), &result));
    EXPECT_EQ(kDefaultErrorMessage, ErrorMessage(*bag));
}

TEST_F(RegisteredProtection, UnprotectingPublishesOffAndSendsOneEventWhileOthersStayProtected)
{
    // Both alice and bob start protected so the test can show that unprotecting one leaves the
    // other protected.
    SetProtected(L"1001", true);
    SetProtected(L"1002", true);
    LONG result = 77;
    ASSERT_EQ(S_OK, object->UnProtectUser(_variant_t(L"1002"), Result(), &result));
    EXPECT_THAT(PutNames(*bag), ElementsAre(L"successful"));
    EXPECT_EQ(VARIANT_TRUE, Successful(*bag));
    EXPECT_EQ(0, result) << "the store's status";
    EXPECT_FALSE(IsProtected(L"1002"));
    EXPECT_TRUE(IsProtected(L"1001"));

    const auto publications = StatePublications();
    ASSERT_EQ(1u, publications.size()) << "\"off\" although alice stays protected";
    ExpectStatePublication(publications[0], L"{\"state\":\"off\"}");
    // The publication carries the calling process's id, and the bus records below are filtered by
    // that same id.
    EXPECT_EQ(GetCurrentProcessId(), publications[0].Number("pid"));
    // A bus client of its own for the one publication: opened and released around it.
    EXPECT_EQ(1u, BusRecords(L"BusGetHandle", GetCurrentProcessId()).size());
    EXPECT_EQ(1u, BusRecords(L"BusRelease", GetCurrentProcessId()).size());

    // One protect-status event with the unprotected status accompanies the single publication.
    const auto events = ProtectStatusEvents();
    ASSERT_EQ(1u, events.size());
    ExpectProtectStatusEvent(events[0], L"unprotected");
}

TEST_F(RegisteredProtection, UnprotectingTakesUserIdsThatConvertToText)
{
    SetProtected(L"1002", true);
    SetProtected(L"1003", true);
    // A BSTR reached through VT_BYREF, to check that the id is read through the reference.
    BSTR referenced = SysAllocString(L"1003");
    _variant_t byReference;
    V_VT(&byReference) = VT_BSTR | VT_BYREF;
    V_BSTRREF(&byReference) = &referenced;
    // A VT_I4 1002 and the by-reference 1003 must both be accepted as user ids.
    for (const _variant_t& user : {_variant_t(1002L), byReference}) {
        NewResult();
        LONG result = 77;
        ASSERT_EQ(S_OK, object->UnProtectUser(user, Result(), &result)) << "vt " << V_VT(&user);
        EXPECT_EQ(VARIANT_TRUE, Successful(*bag)) << "vt " << V_VT(&user);
    }
    EXPECT_FALSE(IsProtected(L"1002"));
    EXPECT_FALSE(IsProtected(L"1003"));
    // One state publication per successful unprotection.
    EXPECT_EQ(2u, StatePublications().size());
    // Emptied before referenced is freed, so the variant no longer points at the freed string when
    // it is destroyed.
    V_VT(&byReference) = VT_EMPTY;
    SysFreeString(referenced);
}

TEST_F(RegisteredProtection, FailedUnprotectionsPublishNothing)
{
    SetProtected(L"1002", true);
    // DISP_E_PARAMNOTFOUND in a VT_ERROR is how an omitted optional argument arrives. A null, an
    // omitted argument, VT_EMPTY, an empty text and an object must each fail with the default
    // message.
    _variant_t null;
    V_VT(&null) = VT_NULL;
    _variant_t missing;
    V_VT(&missing) = VT_ERROR;
    V_ERROR(&missing) = DISP_E_PARAMNOTFOUND;
    _variant_t nothing;
    _variant_t store(static_cast<IDispatch*>(Store()));  // an object is no user, whatever it says
    for (const _variant_t& user : {null, missing, nothing, _variant_t(L""), store}) {
        NewResult();
        LONG result = 77;
        ASSERT_EQ(S_OK, object->UnProtectUser(user, Result(), &result));
        EXPECT_EQ(kDefaultErrorMessage, ErrorMessage(*bag)) << "vt " << V_VT(&user);
    }

    // The store refuses: by its status alone, then by its HRESULT; plResult carries the status.
    struct Refusal {
        HRESULT hr;
        long status;
    };
    // The first refusal succeeds by HRESULT but returns status 0x10, and the second fails outright
    // with status 1; both must produce the default message.
    for (const Refusal refusal : {Refusal{S_OK, 0x10}, Refusal{E_FAIL, 1}}) {
        Standins::Faults(L"GvsConfig").Set(L"SetUserProtected", refusal.hr, refusal.status, 1);
        NewResult();
        LONG result = 77;
        ASSERT_EQ(S_OK, object->UnProtectUser(_variant_t(L"1002"), Result(), &result));
        EXPECT_EQ(kDefaultErrorMessage, ErrorMessage(*bag)) << std::hex << refusal.hr;
        EXPECT_EQ(refusal.status, result) << std::hex << refusal.hr;
    }
    // After all seven failed calls bob is still protected, and nothing was published or sent.
    EXPECT_TRUE(IsProtected(L"1002"));
    EXPECT_THAT(StatePublications(), IsEmpty());
    EXPECT_THAT(ProtectStatusEvents(), IsEmpty());
}

// Calls a method by name through IDispatch, as a script does; `arguments` in their order.
HRESULT InvokeByName(IDispatch* object, const wchar_t* name, std::vector<_variant_t> arguments)
{
    // GetIDsOfNames takes an array of names; only one is looked up here, and its failure is
    // returned as it is.
    LPOLESTR names[] = {const_cast<LPOLESTR>(name)};
    DISPID id = DISPID_UNKNOWN;
    const HRESULT hr = object->GetIDsOfNames(IID_NULL, names, 1, LOCALE_USER_DEFAULT, &id);
    if (FAILED(hr))
        return hr;
    std::reverse(arguments.begin(), arguments.end());  // IDispatch takes them last first
    // No named arguments, as for a plain method call.
    DISPPARAMS params{arguments.data(), nullptr, static_cast<UINT>(arguments.size()), 0};
    _variant_t answer;
    // The answer, the exception details and the failing argument index are discarded; the caller
    // sees only the HRESULT.
    EXCEPINFO exception{};
    UINT argumentError = 0;
    return object->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &params, &answer, &exception,
                           &argumentError);
}

TEST_F(RegisteredProtection, AUserIdHoldingANulIsNoUserForAnyMethod)
{
    SetProtected(L"1002", true);
    // Clears the store's journal so the final check sees only the records from these calls.
    ASSERT_TRUE(Standins::JournalClear(L"GvsConfig"));
    // Cut at its NUL, this id would name bob.
    _variant_t bobAndMore;
    V_VT(&bobAndMore) = VT_BSTR;
    // 17 characters: the 4 of 1002, the NUL, and the 12 of someone-else.
    V_BSTR(&bobAndMore) = SysAllocStringLen(L"1002\0someone-else", 17);
    // An empty array serves wherever a method takes a list.
    const _variant_t noList = TestSupport::MakeVariantArray({});
    const std::pair<const wchar_t*, std::vector<_variant_t>> calls[] = {
        {L"UnProtectUser", {}},
        {L"GetDetailsOfProtectedUser", {}},
        {L"GetAgeGroups", {}},
        {L"GetSettingForAgeGroup", {_variant_t(3L)}},
        {L"SetAgeGroup", {_variant_t(4L), noList, noList}},
        {L"GetOptionalSettings", {}},
        {L"SetOptionalSettings", {_variant_t(true), noList, noList}},
        {L"GetCalendarSettings", {}},
        {L"SetCalendarSettings", {_variant_t(true), _variant_t()}},
    };
    for (const auto& [method, others] : calls) {
        SCOPED_TRACE(method);
        NewResult();
        // The id always comes first and the result bag last, with the method's other arguments
        // between them.
        std::vector<_variant_t> arguments{bobAndMore};
        arguments.insert(arguments.end(), others.begin(), others.end());
        arguments.push_back(Result());
        // The call goes through Invoke, as a script's would, and must still return S_OK while
        // reporting the failure in the bag.
        ASSERT_EQ(S_OK, InvokeByName(object.operator->(), method, arguments));
        EXPECT_EQ(VARIANT_FALSE, Successful(*bag));
        EXPECT_EQ(kDefaultErrorMessage, ErrorMessage(*bag));
    }
    // A record with a user field would mean the id, cut at its NUL or not, reached the store.
    for (const auto& record : Standins::JournalRead(L"GvsConfig"))
        EXPECT_FALSE(record.Has("user")) << "the store was asked about a user: " << record.line;
    // Beyond the journal, the store's state, the bus and both analytics event kinds must show no
    // effect.
    EXPECT_TRUE(IsProtected(L"1002"));
    EXPECT_THAT(StatePublications(), IsEmpty());
    EXPECT_THAT(AnalyticsEvents(L"GVS.RequiredSettings"), IsEmpty());
    EXPECT_THAT(AnalyticsEvents(L"GVS.OptionalSettings"), IsEmpty());
}

TEST_F(RegisteredProtection, NoWineProcessIsAGuest)
{
    LONG result = 77;
    // The guest answer is put before successful and must be VT_BOOL false.
    ASSERT_EQ(S_OK, object->GetIsWindowsGuest(Result(), &result));
    EXPECT_THAT(PutNames(*bag), ElementsAre(L"iswindowsguest", L"successful"));
    const _variant_t guest = bag->Value(L"iswindowsguest");
    EXPECT_EQ(VT_BOOL, V_VT(&guest));
    EXPECT_EQ(VARIANT_FALSE, V_BOOL(&guest));
}

}  // namespace
