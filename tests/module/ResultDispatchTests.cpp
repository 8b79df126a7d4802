// The module's result object through IDispatch, as the parental-control object uses it, and
// the reading of the protection marks it collects.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <windows.h>
#include <comdef.h>

#include <memory>

#include "DispatchCalls.h"
#include "GVSReturnDispatch.h"
#include "OutsideInterfacePtrs.h"
#include "ProtectionState.h"
#include "support/SafeArrays.h"

using Halden::GVSReturnDispatch;
using ModuleTest::DispIdOf;
using ModuleTest::InvokeGet;
using ModuleTest::InvokePut;
using ModuleTest::PutAsPexloDoes;
using TestSupport::MakeVariantArray;

namespace {

// Each test runs in a single-threaded apartment of its own, as a RefreshState request does.
class ResultDispatch : public testing::Test {
protected:
    // The apartment is entered before CreateInstance, and dispatch takes the reference that
    // QueryInterface adds, so each test can drive the object both directly and through IDispatch.
    void SetUp() override
    {
        ASSERT_EQ(S_OK, CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED));
        ASSERT_EQ(S_OK, GVSReturnDispatch::CreateInstance(&object));
        ASSERT_EQ(S_OK, object->QueryInterface(IID_IDispatch, reinterpret_cast<void**>(&dispatch)));
    }

    void TearDown() override
    {
        // The smart pointer's reference is dropped first, so the fixture's own Release is expected
        // to be the last one; CoUninitialize comes only after every interface is gone.
        dispatch = nullptr;
        if (object != nullptr) {
            EXPECT_EQ(0u, object->Release()) << "the caller's reference is the last one";
        }
        CoUninitialize();
    }

    GVSReturnDispatch* object = nullptr;
    IDispatchPtr dispatch;
};

TEST_F(ResultDispatch, NamesResolveWhateverTheirCaseAndOthersAreUnknown)
{
    // Lookups ignore case: both spellings of a name must map to the same DISPID, and the five
    // properties take DISPIDs 0 to 4.
    const std::pair<const wchar_t*, DISPID> names[] = {
        {L"configurationStatus", 0}, {L"name", 1},     {L"isprotected", 2}, {L"iswindowsadmin", 3},
        {L"userID", 4},              {L"USERID", 4},   {L"IsProtected", 2}, {L"CONFIGURATIONSTATUS", 0}};
    for (const auto& entry : names)
        EXPECT_EQ(entry.second, DispIdOf(dispatch, entry.first)) << testing::PrintToString(std::wstring(entry.first));
    // Names outside the five properties must come back as DISPID_UNKNOWN.
    for (const wchar_t* unknown : {L"successful", L"errorMessage", L"user", L""})
        EXPECT_EQ(DISPID_UNKNOWN, DispIdOf(dispatch, unknown)) << testing::PrintToString(std::wstring(unknown));
}

TEST_F(ResultDispatch, ListsArriveByThePutThatFollowsTheRefusedPutRef)
{
    // Marks travel as a VARIANT array of shorts: 0 for a user whose mark is clear and -1, the
    // VARIANT_TRUE value, for a protected one.
    const _variant_t marks = MakeVariantArray({_variant_t(short(0)), _variant_t(short(-1))});
    // The object refuses DISPATCH_PROPERTYPUTREF, so the list has to arrive through PutAsPexloDoes
    // instead.
    EXPECT_TRUE(FAILED(InvokePut(dispatch, L"isprotected", DISPATCH_PROPERTYPUTREF, marks)));
    EXPECT_EQ(S_OK, PutAsPexloDoes(dispatch, L"isprotected", marks));
    EXPECT_EQ(S_OK, PutAsPexloDoes(dispatch, L"name", MakeVariantArray({_variant_t(L"alice"), _variant_t(L"bob")})));
    EXPECT_EQ(S_OK, PutAsPexloDoes(dispatch, L"configurationStatus", _variant_t(2L)));

    _variant_t copy;
    EXPECT_EQ(S_OK, object->get_isprotected(&copy));
    const auto elements = TestSupport::ReadVariantArray(copy);
    ASSERT_EQ(2u, elements.size());
    // Index 1 still holds the -1 mark, so the copy keeps the element order of the array that was
    // put.
    EXPECT_EQ(-1, V_I2(&elements[1]));
    EXPECT_NE(V_ARRAY(&copy), V_ARRAY(&marks)) << "a copy of the array, not the caller's";

    _variant_t status;
    EXPECT_EQ(S_OK, object->get_configurationStatus(&status));
    // The status keeps the VT_I4 type it was put with.
    EXPECT_EQ(VT_I4, V_VT(&status));
    EXPECT_EQ(2, V_I4(&status));
    _variant_t names;
    EXPECT_EQ(S_OK, InvokeGet(dispatch, L"NAME", &names)) << "gets work through the dispatch interface too";
    EXPECT_EQ((std::vector<std::wstring>{L"alice", L"bob"}), TestSupport::ReadStringArray(names));
}

TEST_F(ResultDispatch, PutReplacesTheValueAndUnsetPropertiesReadEmpty)
{
    EXPECT_EQ(S_OK, PutAsPexloDoes(dispatch, L"configurationStatus", _variant_t(1L)));
    // A second put of another type replaces the first value outright; the status is not kept as a
    // number.
    EXPECT_EQ(S_OK, PutAsPexloDoes(dispatch, L"configurationStatus", _variant_t(L"two")));
    _variant_t value;
    EXPECT_EQ(S_OK, object->get_configurationStatus(&value));
    EXPECT_EQ(_variant_t(L"two"), value);
    for (auto get : {&GVSReturnDispatch::get_name, &GVSReturnDispatch::get_iswindowsadmin,
                     &GVSReturnDispatch::get_userID}) {
        // The variant is filled with a long beforehand, so reading VT_EMPTY afterwards proves the
        // getter overwrote it rather than leaving it alone.
        _variant_t empty(5L);
        EXPECT_EQ(S_OK, (object->*get)(&empty));
        EXPECT_EQ(VT_EMPTY, V_VT(&empty));
    }
}

// A value passed by reference is kept as the value: the caller's memory is gone after the call.
TEST_F(ResultDispatch, ReferencePutKeepsTheValue)
{
    LONG number = 2;
    VARIANT reference;
    V_VT(&reference) = VT_BYREF | VT_I4;
    V_I4REF(&reference) = &number;
    // put_configurationStatus is called directly with a VT_BYREF|VT_I4 variant that points at a
    // local.
    EXPECT_EQ(S_OK, object->put_configurationStatus(reference));
    // Changing the local after the put must not show in the stored value, which reads back as a
    // plain VT_I4 of 2.
    number = 7;
    _variant_t value;
    EXPECT_EQ(S_OK, object->get_configurationStatus(&value));
    EXPECT_EQ(VT_I4, V_VT(&value));
    EXPECT_EQ(2, V_I4(&value));
}

TEST_F(ResultDispatch, QueryInterfaceAnswersOnlyItsTwoInterfaces)
{
    IUnknown* unknown = nullptr;
    EXPECT_EQ(S_OK, object->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&unknown)));
    EXPECT_EQ(static_cast<IUnknown*>(object), unknown);
    EXPECT_EQ(1u, unknown->Release());
    // other points at itself, so the nullptr check below proves that QueryInterface cleared the
    // out pointer on E_NOINTERFACE.
    void* other = &other;
    EXPECT_EQ(E_NOINTERFACE, object->QueryInterface(IID_IClassFactory, &other));
    EXPECT_EQ(nullptr, other);
    // A null out pointer, for QueryInterface or for CreateInstance, is refused with E_INVALIDARG.
    EXPECT_EQ(E_INVALIDARG, object->QueryInterface(IID_IUnknown, nullptr));
    EXPECT_EQ(E_INVALIDARG, GVSReturnDispatch::CreateInstance(nullptr));
}

// ---------------------------------------------------------------------------------------------
// Reading the marks.

TEST(ProtectionMarks, AnyTrueMarkMeansOn)
{
    // Booleans and the shorts -1 and 0 are all accepted as marks; the second argument of
    // MakeVariantArray sets the array's lower bound.
    const _variant_t yes(true), no(false), protectedMark(short(-1)), unprotectedMark(short(0));
    const struct {
        const char* name;
        _variant_t list;
        const wchar_t* state;
    } cases[] = {
        {"LastOfThree", MakeVariantArray({no, no, yes}, 0), L"on"},
        {"NoneOfTwo", MakeVariantArray({no, no}, 0), L"off"},
        {"Empty", MakeVariantArray({}, 0), L"off"},
        {"LowerBoundOne", MakeVariantArray({yes}, 1), L"on"},
        {"StoreMarks", MakeVariantArray({unprotectedMark, protectedMark}, 0), L"on"},
        {"NegativeLowerBound", MakeVariantArray({no, no, no, yes}, -3), L"on"},
        {"TextsAreNoMarks", MakeVariantArray({_variant_t(L"yes please"), _variant_t(L"")}, 0), L"off"},
        {"Empties", MakeVariantArray({_variant_t(), no}, 0), L"off"},
    };
    // getProtectionState answers L"on" when any element is a true mark, for lower bounds 0, 1 and
    // -3 alike, and L"off" for an empty array or for elements that are strings or VT_EMPTY.
    for (const auto& c : cases)
        EXPECT_EQ(c.state, Halden::getProtectionState(V_ARRAY(&c.list))) << c.name;
}

TEST(ProtectionMarks, ListsOfAnotherShapeAreRefused)
{
    SAFEARRAY* numbers = SafeArrayCreateVector(VT_I4, 0, 2);
    // Two dimensions of two elements each, both with lower bound 0: a VARIANT array of the wrong
    // rank.
    SAFEARRAYBOUND square[2] = {{2, 0}, {2, 0}};
    SAFEARRAY* grid = SafeArrayCreate(VT_VARIANT, 2, square);
    // A VT_I4 vector, a two-dimensional VARIANT array and a null pointer must each throw a
    // _com_error carrying E_INVALIDARG instead of returning a state.
    for (SAFEARRAY* list : {numbers, grid, static_cast<SAFEARRAY*>(nullptr)}) {
        try {
            Halden::getProtectionState(list);
            ADD_FAILURE() << "accepted";
        } catch (const _com_error& error) {
            EXPECT_EQ(E_INVALIDARG, error.Error());
        }
    }
    SafeArrayDestroy(numbers);
    SafeArrayDestroy(grid);
}

}  // namespace
