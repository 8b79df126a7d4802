// The users and protection methods of an object whose configuration store could not be
// created: the store-dependent ones fail with the default message, the guest check works.
#include <gtest/gtest.h>

#include <windows.h>
#include <comdef.h>

#include <functional>
#include <string>
#include <vector>

#include "BvParentalControlsTestAccess.h"
#include "MethodArguments.h"
#include "ResultBag.h"
#include "UnavailableStore.h"

using Standins::ResultBag;

namespace {

constexpr wchar_t kDefaultErrorMessage[] = L"Error in creating or calling GvsConfig object";

// Returns 7, which is neither VARIANT_TRUE nor VARIANT_FALSE, when the value is missing or not
// VT_BOOL, so such a flag fails both kinds of check.
VARIANT_BOOL Flag(const ResultBag& bag, const wchar_t* name)
{
    const _variant_t value = bag.Value(name);
    return V_VT(&value) == VT_BOOL ? V_BOOL(&value) : VARIANT_BOOL(7);
}

// Names of the bag's puts, in the order they were made.
std::vector<std::wstring> PutNames(const ResultBag& bag)
{
    std::vector<std::wstring> names;
    for (const auto& put : bag.Puts())
        names.push_back(put.name);
    return names;
}

// Each test gets its own result bag, created in SetUp and released in TearDown; SetUp stops the
// test if the object could not be made.
class WithoutStore : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(object);
        bag = ResultBag::Create();
    }
    void TearDown() override { bag->Release(); }

    _variant_t Result() const { return _variant_t(static_cast<IDispatch*>(bag)); }

    // A default failure puts exactly successful and then errorMessage, with the flag VARIANT_FALSE
    // and the fixed message.
    void ExpectDefaultFailure(const char* what) const
    {
        EXPECT_EQ((std::vector<std::wstring>{L"successful", L"errorMessage"}), PutNames(*bag)) << what;
        EXPECT_EQ(VARIANT_FALSE, Flag(*bag, L"successful")) << what;
        EXPECT_EQ(std::wstring(kDefaultErrorMessage), std::wstring(_bstr_t(bag->Value(L"errorMessage")))) << what;
    }

    LinkedObject object;
    ResultBag* bag = nullptr;
};

TEST_F(WithoutStore, ConfigurationStatusFailsEveryTimeWithoutTryingAgain)
{
    // Counted after the fixture made the object, so the three calls below must add no attempt to
    // the count.
    const int attempts = UnavailableStore::Current()->Attempts();
    for (int call = 0; call < 3; ++call) {
        // Clearing the bag's journal lets each pass check only its own puts.
        bag->ClearJournal();
        LONG result = 77;
        EXPECT_EQ(S_OK, object->GetConfigurationStatus(Result(), &result));
        ExpectDefaultFailure("GetConfigurationStatus");
    }
    EXPECT_EQ(attempts, UnavailableStore::Current()->Attempts()) << "an object without a store does not reload";
}

TEST_F(WithoutStore, StoreMethodsFailWithTheDefaultMessage)
{
    const std::pair<const char*, std::function<HRESULT(LONG*)>> methods[] = {
        {"GetUsers", [&](LONG* r) { return object->GetUsers(Result(), r); }},
        {"UnProtectUser", [&](LONG* r) { return object->UnProtectUser(_variant_t(L"1001"), Result(), r); }},
    };
    for (const auto& [name, call] : methods) {
        bag->ClearJournal();
        LONG result = 77;
        EXPECT_EQ(S_OK, call(&result)) << name;
        ExpectDefaultFailure(name);
    }
    long status = 0;
    // Internal steps reached through the test-access class fail too: preparing a user gives a
    // failure HRESULT, and reading the calendar returns false with no rows.
    EXPECT_TRUE(FAILED(CBvParentalControlsTestAccess::PrepareUser(object.Object(), _bstr_t(L"1001"), &status)));
    bool allAllowed = false;
    std::vector<_variant_t> rows;
    EXPECT_FALSE(CBvParentalControlsTestAccess::ReadCalendar(object.Object(), _bstr_t(L"1001"), allAllowed, rows));
    EXPECT_TRUE(allAllowed) << "set before the store is looked at";
    EXPECT_TRUE(rows.empty());
}

TEST_F(WithoutStore, GuestCheckNeedsNoStore)
{
    LONG result = 77;
    EXPECT_EQ(S_OK, object->GetIsWindowsGuest(Result(), &result));
    EXPECT_EQ((std::vector<std::wstring>{L"iswindowsguest", L"successful"}), PutNames(*bag));
    const _variant_t guest = bag->Value(L"iswindowsguest");
    EXPECT_EQ(VT_BOOL, V_VT(&guest));
    EXPECT_EQ(VARIANT_FALSE, V_BOOL(&guest)) << "no Wine process is a guest";
    EXPECT_EQ(VARIANT_TRUE, Flag(*bag, L"successful"));
}

TEST(UserIdArgument, ConvertsWhatConvertsAndRefusesTheRest)
{
    // A BSTR behind VT_BYREF and, below, a VARIANT behind VT_BYREF test that UserId follows one
    // reference to the value.
    BSTR referenced = SysAllocString(L"1002");
    _variant_t byReference;
    V_VT(&byReference) = VT_BSTR | VT_BYREF;
    V_BSTRREF(&byReference) = &referenced;
    _variant_t inner(L"1003");
    _variant_t variantReference;
    V_VT(&variantReference) = VT_VARIANT | VT_BYREF;
    V_VARIANTREF(&variantReference) = &inner;
    // A text is taken as it is, the VT_I4 1004 becomes "1004", and each reference yields the text
    // it points at.
    const std::pair<_variant_t, const wchar_t*> converted[] = {
        {_variant_t(L"1001"), L"1001"},
        {_variant_t(1004L), L"1004"},
        {byReference, L"1002"},
        {variantReference, L"1003"},
    };
    for (const auto& [argument, text] : converted) {
        _bstr_t user;
        ASSERT_TRUE(MethodArguments::UserId(argument, user)) << "vt " << V_VT(&argument);
        EXPECT_EQ(std::wstring(text), std::wstring(user)) << "vt " << V_VT(&argument);
    }

    _variant_t null;
    V_VT(&null) = VT_NULL;
    _variant_t missing;
    V_VT(&missing) = VT_ERROR;
    V_ERROR(&missing) = DISP_E_PARAMNOTFOUND;
    // A null and an omitted argument are refused.
    for (const _variant_t& argument : {null, missing}) {
        _bstr_t user;
        EXPECT_FALSE(MethodArguments::UserId(argument, user)) << "vt " << V_VT(&argument);
    }
    // Both references are emptied before their targets are freed or destroyed, so neither
    // variant's destruction reaches them.
    V_VT(&byReference) = VT_EMPTY;
    V_VT(&variantReference) = VT_EMPTY;
    SysFreeString(referenced);
}

}  // namespace
