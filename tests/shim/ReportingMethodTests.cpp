// The reporting methods' common contract: what they accept as a result object, the null
// out-parameter, and the failure report when the configuration store cannot be created, against
// result objects that know every name and ones that know only some.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <windows.h>
#include <comdef.h>

#include <functional>
#include <string>
#include <vector>

#include "Pexlo.h"
#include "PexloDll.h"
#include "ResultBag.h"
#include "UnavailableStore.h"
#include "support/UnknownOnly.h"

using Standins::ResultBag;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// The exact text the object is expected to put into errorMessage when its store cannot be created;
// the StoreUnavailable test compares the whole wide string against it.
constexpr wchar_t kDefaultErrorMessage[] = L"Error in creating or calling GvsConfig object";

using Call = std::function<HRESULT(IBvParentalControls*, const VARIANT&, LONG*)>;
// Pairs a label, used only in failure messages, with a callable that takes the object, the result
// argument and the out pointer, so every test can loop over all methods the same way.
struct ReportingMethod {
    const char* name;
    Call call;
};

// Every method that reports on a result object, with neutral values for its other arguments.
std::vector<ReportingMethod> AllReportingMethods()
{
    // Both values are captured by copy in the [=] lambdas, so each Call keeps its own copy after
    // this function returns.
    const _variant_t user(L"1001");
    const _variant_t one(1L);
    return {
        {"SetAdminPassword", [](auto* o, auto& d, auto* r) { return o->SetAdminPassword(nullptr, nullptr, d, r); }},
        {"ChangeAdminPassword",
         [](auto* o, auto& d, auto* r) { return o->ChangeAdminPassword(nullptr, nullptr, nullptr, d, r); }},
        {"GetHint", [](auto* o, auto& d, auto* r) { return o->GetHint(d, r); }},
        {"AuthenticateAdministrator",
         [](auto* o, auto& d, auto* r) { return o->AuthenticateAdministrator(nullptr, d, r); }},
        {"GetConfigurationStatus", [](auto* o, auto& d, auto* r) { return o->GetConfigurationStatus(d, r); }},
        {"GetUsers", [](auto* o, auto& d, auto* r) { return o->GetUsers(d, r); }},
        {"UnProtectUser", [=](auto* o, auto& d, auto* r) { return o->UnProtectUser(user, d, r); }},
        {"GetDetailsOfProtectedUser",
         [=](auto* o, auto& d, auto* r) { return o->GetDetailsOfProtectedUser(user, d, r); }},
        {"GetAgeGroups", [=](auto* o, auto& d, auto* r) { return o->GetAgeGroups(user, d, r); }},
        {"GetSettingForAgeGroup",
         [=](auto* o, auto& d, auto* r) { return o->GetSettingForAgeGroup(user, one, d, r); }},
        {"SetAgeGroup", [=](auto* o, auto& d, auto* r) { return o->SetAgeGroup(user, one, {}, {}, d, r); }},
        {"GetOptionalSettings", [=](auto* o, auto& d, auto* r) { return o->GetOptionalSettings(user, d, r); }},
        {"ValidateWebsite", [=](auto* o, auto& d, auto* r) { return o->ValidateWebsite(user, nullptr, d, r); }},
        {"SetOptionalSettings",
         [=](auto* o, auto& d, auto* r) { return o->SetOptionalSettings(user, {}, {}, {}, d, r); }},
        {"GetCalendarSettings", [=](auto* o, auto& d, auto* r) { return o->GetCalendarSettings(user, d, r); }},
        {"SetCalendarSettings",
         [=](auto* o, auto& d, auto* r) { return o->SetCalendarSettings(user, {}, {}, d, r); }},
        {"GetIsWindowsGuest", [](auto* o, auto& d, auto* r) { return o->GetIsWindowsGuest(d, r); }},
        {"IsTimeZoneOutOfSync", [](auto* o, auto& d, auto* r) { return o->IsTimeZoneOutOfSync(d, r); }},
        {"UpdateTimeZoneSetting", [](auto* o, auto& d, auto* r) { return o->UpdateTimeZoneSetting(d, r); }},
        {"GetReportTimeFrameList", [](auto* o, auto& d, auto* r) { return o->GetReportTimeFrameList(d, r); }},
        {"GetReport", [=](auto* o, auto& d, auto* r) { return o->GetReport(user, one, d, r); }},
        {"LaunchGVCSettingsPage", [](auto* o, auto& d, auto* r) { return o->LaunchGVCSettingsPage(d, r); }},
        {"GetViewReportLink", [](auto* o, auto& d, auto* r) { return o->GetViewReportLink(d, r); }},
        {"IsEOLBannerVisible", [](auto* o, auto& d, auto* r) { return o->IsEOLBannerVisible(d, r); }},
    };
}

// An object with IUnknown only.
using PlainUnknown = TestSupport::UnknownOnly<IUnknown>;

// Each test gets a fresh object made through the DLL's class factory, and TearDown releases it.
class ReportingMethods : public ::testing::Test {
protected:
    void SetUp() override
    {
        IClassFactory* factory = nullptr;
        ASSERT_EQ(S_OK, PexloDll::Get().GetClassObject(CLSID_BvParentalControls, IID_IClassFactory,
                                                       reinterpret_cast<void**>(&factory)));
        ASSERT_EQ(S_OK,
                  factory->CreateInstance(nullptr, IID_IBvParentalControls, reinterpret_cast<void**>(&object)));
        // The factory is needed only to create the object, so it is released as soon as
        // CreateInstance has returned.
        factory->Release();
    }
    void TearDown() override
    {
        // The object stays null when an assertion in SetUp stopped before CreateInstance filled it
        // in, which is why TearDown checks it first.
        if (object)
            object->Release();
    }

    IBvParentalControls* object = nullptr;
};

// Every method must return E_INVALIDARG for each argument below, none of which holds a usable
// IDispatch, and must leave the caller's value untouched.
TEST_F(ReportingMethods, RefuseResultArgumentsThatHoldNoAutomationObject)
{
    PlainUnknown plain;
    std::vector<std::pair<const char*, _variant_t>> invalid;
    invalid.emplace_back("VT_EMPTY", _variant_t());
    invalid.emplace_back("VT_I4", _variant_t(5L));
    invalid.emplace_back("VT_BSTR", _variant_t(L"object"));
    // _variant_t has no constructor for VT_NULL, so the type tag is set by hand; the null
    // VT_DISPATCH case is built the same way.
    _variant_t null;
    V_VT(&null) = VT_NULL;
    invalid.emplace_back("VT_NULL", null);
    _variant_t nullDispatch;
    V_VT(&nullDispatch) = VT_DISPATCH;
    V_DISPATCH(&nullDispatch) = nullptr;
    invalid.emplace_back("null VT_DISPATCH", nullDispatch);
    invalid.emplace_back("VT_UNKNOWN without IDispatch", _variant_t(static_cast<IUnknown*>(&plain)));

    for (const ReportingMethod& method : AllReportingMethods()) {
        for (const auto& [what, argument] : invalid) {
            // The value 77 acts as a sentinel: a method that wrote the out-parameter before
            // rejecting the argument would hand back something else.
            LONG result = 77;
            EXPECT_EQ(E_INVALIDARG, method.call(object, argument, &result)) << method.name << " with " << what;
            EXPECT_EQ(77, result) << method.name << " with " << what;
        }
    }
}

// A null out pointer must be refused with E_POINTER before the result object is touched, so after
// all methods have run the shared bag records no lookups and no puts.
TEST_F(ReportingMethods, NullResultPointerTouchesNothing)
{
    ResultBag* bag = ResultBag::Create();
    const _variant_t argument(static_cast<IDispatch*>(bag));
    for (const ReportingMethod& method : AllReportingMethods())
        EXPECT_EQ(E_POINTER, method.call(object, argument, nullptr)) << method.name;
    EXPECT_THAT(bag->Lookups(), IsEmpty());
    EXPECT_THAT(bag->Puts(), IsEmpty());
    // The argument variant took its own reference when it was built, so the bag lives on until
    // that variant leaves scope.
    bag->Release();
}

// plResult is an out-parameter: a call that succeeds hands it back set, never the caller's stale
// value (without a store no status lands in it, so it is 0). The bus module tests it for status
// bits after GetConfigurationStatus and GetUsers.
TEST_F(ReportingMethods, HandBackTheirResultNumberSet)
{
    for (const ReportingMethod& method : AllReportingMethods()) {
        ResultBag* bag = ResultBag::Create();
        // 0x1FFFF is a stale nonzero value; each method must overwrite it with 0. Each method gets
        // a fresh bag, so journals from different methods never mix.
        LONG result = 0x1FFFF;
        EXPECT_EQ(S_OK, method.call(object, _variant_t(static_cast<IDispatch*>(bag)), &result)) << method.name;
        EXPECT_EQ(0, result) << method.name;
        bag->Release();
    }
}

// The forms a script host or a C++ caller may use for an automation object.
TEST_F(ReportingMethods, AcceptAutomationObjectsInEveryForm)
{
    // Two forms own a reference (direct, asUnknown). The three by-reference forms only point at
    // the locals dispatch, unknown and direct, so those locals must outlive the loop.
    ResultBag* bag = ResultBag::Create();
    IDispatch* dispatch = bag;
    IUnknown* unknown = bag;
    _variant_t direct(dispatch);
    _variant_t byReference;
    V_VT(&byReference) = VT_DISPATCH | VT_BYREF;
    V_DISPATCHREF(&byReference) = &dispatch;
    _variant_t asUnknown(unknown);
    _variant_t unknownByReference;
    V_VT(&unknownByReference) = VT_UNKNOWN | VT_BYREF;
    V_UNKNOWNREF(&unknownByReference) = &unknown;
    _variant_t variantByReference;
    V_VT(&variantByReference) = VT_VARIANT | VT_BYREF;
    V_VARIANTREF(&variantByReference) = &direct;

    // GetHint stands in for every method. Clearing the journal each round means the non-empty
    // check proves that this form, not an earlier one, led to a put.
    for (const VARIANT* argument : {&direct, &byReference, &asUnknown, &unknownByReference, &variantByReference}) {
        bag->ClearJournal();
        LONG result = 77;
        EXPECT_EQ(S_OK, object->GetHint(*argument, &result)) << "vt " << V_VT(argument);
        EXPECT_FALSE(bag->Puts().empty()) << "vt " << V_VT(argument);
    }
    // The by-reference variants are reset to VT_EMPTY so they no longer point at locals. Clearing
    // the two owning variants gives back the references they took, which leaves only the one from
    // Create.
    V_VT(&byReference) = VT_EMPTY;
    V_VT(&unknownByReference) = VT_EMPTY;
    V_VT(&variantByReference) = VT_EMPTY;
    direct.Clear();
    asUnknown.Clear();
    // A count of 1 here shows that no call kept a reference to the bag after it returned.
    EXPECT_EQ(1u, bag->RefCount()) << "the method holds the result object only for the call";
    bag->Release();
}

// The executable's main() makes the store unavailable on the test thread.
class StoreUnavailable : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The count is read before creation so that the ASSERT_GT below proves this object made an
        // attempt of its own. Current() may be null before any attempt, and that case counts as 0.
        const int attemptsBefore = UnavailableStore::Current() ? UnavailableStore::Current()->Attempts() : 0;
        IClassFactory* factory = nullptr;
        ASSERT_EQ(S_OK, PexloDll::Get().GetClassObject(CLSID_BvParentalControls, IID_IClassFactory,
                                                       reinterpret_cast<void**>(&factory)));
        ASSERT_EQ(S_OK,
                  factory->CreateInstance(nullptr, IID_IBvParentalControls, reinterpret_cast<void**>(&object)));
        factory->Release();
        // After creation a current UnavailableStore must exist, otherwise the Attempts() check
        // below would dereference null.
        ASSERT_NE(nullptr, UnavailableStore::Current());
        ASSERT_GT(UnavailableStore::Current()->Attempts(), attemptsBefore) << "the object tries to create its store";
    }
    void TearDown() override
    {
        if (object)
            object->Release();
    }

    // Runs GetHint against the bag and returns only its HRESULT; the out value is dropped. The
    // temporary variant holds a reference to the bag only for the call.
    HRESULT GetHint(ResultBag* bag)
    {
        LONG result = 0;
        return object->GetHint(_variant_t(static_cast<IDispatch*>(bag)), &result);
    }

    IBvParentalControls* object = nullptr;
};

// Even with no store, creating the object and calling GetHint both succeed. The failure is
// reported only through the bag: two property puts, successful first as VT_BOOL VARIANT_FALSE,
// then errorMessage as a BSTR with the default text.
TEST_F(StoreUnavailable, ObjectStillComesToLifeAndReportsTheDefaultMessage)
{
    ResultBag* bag = ResultBag::Create();
    EXPECT_EQ(S_OK, GetHint(bag));

    // A copy of the journal is taken, so the checks below read a fixed snapshot.
    const auto puts = bag->Puts();
    ASSERT_EQ(2u, puts.size());
    EXPECT_EQ(L"successful", puts[0].name);
    EXPECT_EQ(DISPATCH_PROPERTYPUT, puts[0].flags);
    EXPECT_EQ(VT_BOOL, puts[0].vt);
    EXPECT_EQ(L"errorMessage", puts[1].name);
    EXPECT_EQ(DISPATCH_PROPERTYPUT, puts[1].flags);
    EXPECT_EQ(VT_BSTR, puts[1].vt);
    const _variant_t successful = bag->Value(L"successful");
    const _variant_t message = bag->Value(L"errorMessage");
    EXPECT_EQ(VARIANT_FALSE, V_BOOL(&successful));
    EXPECT_EQ(std::wstring(kDefaultErrorMessage), std::wstring(V_BSTR(&message)));

    // Names are looked up with the user-default locale.
    for (const auto& lookup : bag->Lookups())
        EXPECT_EQ(static_cast<LCID>(LOCALE_USER_DEFAULT), lookup.lcid);
    bag->Release();
}

// A restricted bag resolves only its listed names. The object must skip any other name and still
// return S_OK. For example, a bag that knows only errorMessage receives exactly one put,
// errorMessage.
TEST_F(StoreUnavailable, ResultObjectsReceiveOnlyTheNamesTheyKnow)
{
    struct Case {
        std::vector<std::wstring> known;
        std::vector<std::wstring> received;
    };
    // Names that differ only in case count as unknown, so that case gets no puts; a bag that knows
    // no names gets none either.
    const Case cases[] = {
        {{L"errorMessage"}, {L"errorMessage"}},
        {{L"successful"}, {L"successful"}},
        {{L"Successful", L"errormessage"}, {}},  // names match exactly, case included
        {{}, {}},
    };
    // Each case uses a fresh bag so that received lists only that case's puts, in the order they
    // arrived.
    for (const Case& c : cases) {
        ResultBag* bag = ResultBag::CreateRestricted(c.known);
        EXPECT_EQ(S_OK, GetHint(bag));
        std::vector<std::wstring> received;
        for (const auto& put : bag->Puts())
            received.push_back(put.name);
        EXPECT_EQ(c.received, received);
        bag->Release();
    }
}

}  // namespace
