// The property protocol on result objects: how values are put (PUTREF first for objects,
// arrays and references), what a name the object does not know does, how lists travel and how a
// property is read back as a flag.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <windows.h>
#include <comdef.h>

#include <string>
#include <vector>

#include "ResultBag.h"
#include "ResultObject.h"
#include "support/SafeArrays.h"

using Standins::ResultBag;

namespace {

// Owns one reference to a fresh bag and a result object over it.
struct Bag {
    // Takes over the reference that Create returned and releases it in the destructor; the
    // CResultObject wraps that same bag.
    explicit Bag(ResultBag* created) : bag(created), result(created) {}
    ~Bag() { bag->Release(); }

    // Formats each recorded put as "name PUT|PUTREF vt", adding " refused" when the bag rejected
    // it; vt is the numeric VARTYPE, e.g. 11 is VT_BOOL and 8 is VT_BSTR.
    std::vector<std::wstring> PutsAsText() const
    {
        std::vector<std::wstring> text;
        for (const auto& put : bag->Puts())
            text.push_back(put.name + (put.flags == DISPATCH_PROPERTYPUTREF ? L" PUTREF " : L" PUT ") +
                           std::to_wstring(put.vt) + (put.accepted ? L"" : L" refused"));
        return text;
    }

    ResultBag* bag;
    CResultObject result;
};

using Texts = std::vector<std::wstring>;

TEST(ResultObjectPut, PlainValuesGoAsPut)
{
    Bag full(ResultBag::Create());
    full.result.Put(L"successful", _variant_t(true));
    full.result.Put(L"configurationStatus", _variant_t(2L));
    full.result.Put(L"allallowed", _variant_t(static_cast<short>(1)));
    full.result.Put(L"hint", _variant_t(L"a hint"));
    full.result.Put(L"nothing", _variant_t());
    EXPECT_EQ((Texts{L"successful PUT 11", L"configurationStatus PUT 3", L"allallowed PUT 2", L"hint PUT 8",
                     L"nothing PUT 0"}),
              full.PutsAsText());
    EXPECT_EQ(VARIANT_TRUE, V_BOOL(&full.bag->Value(L"successful").GetVARIANT()));
    // Every name lookup made by Put has to pass LOCALE_USER_DEFAULT.
    for (const auto& lookup : full.bag->Lookups())
        EXPECT_EQ(static_cast<LCID>(LOCALE_USER_DEFAULT), lookup.lcid);
}

TEST(ResultObjectPut, ObjectsArraysAndReferencesTryPutRefFirst)
{
    ResultBag* other = ResultBag::Create();
    LONG number = 5;
    _variant_t reference;
    V_VT(&reference) = VT_I4 | VT_BYREF;
    V_I4REF(&reference) = &number;
    const _variant_t array = TestSupport::MakeVariantArray({_variant_t(1L)});
    const _variant_t object(static_cast<IDispatch*>(other));
    const _variant_t unknown(static_cast<IUnknown*>(other));

    Bag accepting(ResultBag::Create());
    for (const _variant_t* value : {&object, &unknown, &array, const_cast<const _variant_t*>(&reference)})
        accepting.result.Put(L"value", *value);
    // 9 is VT_DISPATCH, 13 is VT_UNKNOWN, 8204 is VT_ARRAY|VT_VARIANT (0x2000 + 12) and 16387 is
    // VT_BYREF|VT_I4 (0x4000 + 3); each is sent as PUTREF first.
    EXPECT_EQ((Texts{L"value PUTREF 9", L"value PUTREF 13", L"value PUTREF 8204", L"value PUTREF 16387"}),
              accepting.PutsAsText());

    Bag refusing(ResultBag::Create());
    // When PUTREF is refused, Put retries the same value as a plain PUT, giving the refused/PUT
    // pairs below.
    refusing.bag->SetRefusePutRef(true);
    for (const _variant_t* value : std::initializer_list<const _variant_t*>{&object, &array})
        refusing.result.Put(L"value", *value);
    EXPECT_EQ((Texts{L"value PUTREF 9 refused", L"value PUT 9", L"value PUTREF 8204 refused", L"value PUT 8204"}),
              refusing.PutsAsText());
    // The type is reset so that destroying the variant does not act on the pointer to the local
    // number.
    V_VT(&reference) = VT_EMPTY;
    other->Release();
}

TEST(ResultObjectPut, UnknownNamesAreSkippedSilently)
{
    Bag restricted(ResultBag::CreateRestricted({L"name", L"userID"}));
    restricted.result.Put(L"successful", _variant_t(true));
    restricted.result.Put(L"userID", _variant_t(L"1001"));
    restricted.result.Put(L"UserID", _variant_t(L"1002"));  // names are exact
    restricted.result.Put(L"errorMessage", _variant_t(L"text"));
    EXPECT_EQ((Texts{L"userID PUT 8"}), restricted.PutsAsText());
    // Four lookups for four names: unknown names are asked for and then dropped with no put.
    // "UserID" does not match "userID" because names must be exact.
    EXPECT_EQ(4u, restricted.bag->Lookups().size()) << "every name is still asked for";
}

TEST(ResultObjectPut, RejectedPutLeavesTheCallerGoing)
{
    // A bag that answers every put with an error: the protocol ignores the outcome.
    Bag refusing(ResultBag::Create());
    refusing.bag->SetRefusePutRef(true);
    // MakeVariantArray({}) gives an empty array, which still goes the PUTREF-then-PUT way before
    // both are refused.
    EXPECT_NO_THROW(refusing.result.Put(L"value", TestSupport::MakeVariantArray({})));
    EXPECT_NO_THROW(refusing.result.Put(L"successful", _variant_t(false)));
}

TEST(ResultObjectList, ListsTravelAsZeroBasedVariantArraysAndEmptyListsAsEmpty)
{
    Bag full(ResultBag::Create());
    full.result.PutList(L"name", {_variant_t(L"alice"), _variant_t(L"bob")});
    // An empty list is put as VT_EMPTY (vt 0), not as an empty array.
    full.result.PutList(L"userID", {});
    EXPECT_EQ((Texts{L"name PUTREF 8204", L"userID PUT 0"}), full.PutsAsText());
    EXPECT_EQ((Texts{L"alice", L"bob"}), TestSupport::ReadStringArray(full.bag->Value(L"name")));
    EXPECT_EQ(VT_EMPTY, V_VT(&full.bag->Value(L"userID").GetVARIANT()));
}

TEST(ResultObjectList, ArraysArePutAsCopies)
{
    _variant_t source = TestSupport::MakeVariantArray({_variant_t(1L), _variant_t(2L)});
    Bag full(ResultBag::Create());
    full.result.PutArray(L"ids", V_ARRAY(&source));
    full.result.PutArray(L"none", nullptr);
    LONG index = 0;
    _variant_t changed(9L);
    // The source is changed after the put; kept[0] still reading 1 shows that the bag received a
    // copy.
    ASSERT_EQ(S_OK, SafeArrayPutElement(V_ARRAY(&source), &index, &changed));
    const auto kept = TestSupport::ReadVariantArray(full.bag->Value(L"ids"));
    ASSERT_EQ(2u, kept.size());
    EXPECT_EQ(1L, static_cast<long>(kept[0]));
    EXPECT_EQ((Texts{L"ids PUTREF 8204", L"none PUT 0"}), full.PutsAsText());
}

// GetFlag converts the answer to VT_BOOL: flags, numbers and texts that convert count;
// anything else, a missing property or an unknown name reads as false, and nothing is leaked.
TEST(ResultObjectGet, ReadsFlagsThroughABooleanConversion)
{
    ResultBag* object = ResultBag::Create();
    struct Case {
        const char* what;
        _variant_t value;
        bool expected;
    };
    const Case cases[] = {
        {"VT_BOOL true", _variant_t(true), true},
        {"VT_BOOL false", _variant_t(false), false},
        {"VT_I4 65536 (no low word)", _variant_t(65536L), true},
        {"VT_I4 0", _variant_t(0L), false},
        {"VT_BSTR True", _variant_t(L"True"), true},
        {"VT_BSTR not a flag", _variant_t(L"maybe"), false},
        {"VT_EMPTY", _variant_t(), false},
        {"VT_DISPATCH", _variant_t(static_cast<IDispatch*>(object)), false},
    };
    for (const Case& c : cases) {
        Bag bag(ResultBag::Create());
        bag.bag->Set(L"oldPasswordCorrect", c.value);
        EXPECT_EQ(c.expected, bag.result.GetFlag(L"oldPasswordCorrect")) << c.what;
    }
    // The case table still holds one reference to object and Create gave the other, so a count of
    // 2 means every GetFlag answer was released.
    EXPECT_EQ(2u, object->RefCount()) << "the answer was cleared (the case table holds one reference)";

    Bag empty(ResultBag::Create());
    EXPECT_FALSE(empty.result.GetFlag(L"missing"));
    Bag restricted(ResultBag::CreateRestricted({}));
    EXPECT_FALSE(restricted.result.GetFlag(L"oldPasswordCorrect"));
    object->Release();
}

TEST(ResultObjectArgument, TakesOnlyAutomationObjects)
{
    ResultBag* bag = ResultBag::Create();
    CResultObject result;
    // An empty variant and a number are both refused, and result keeps no dispatch pointer.
    EXPECT_EQ(E_INVALIDARG, CResultObject::FromVariant(_variant_t(), result));
    EXPECT_EQ(E_INVALIDARG, CResultObject::FromVariant(_variant_t(3L), result));
    EXPECT_EQ(nullptr, result.Dispatch());

    _variant_t direct(static_cast<IDispatch*>(bag));
    _variant_t nested;
    V_VT(&nested) = VT_VARIANT | VT_BYREF;
    V_VARIANTREF(&nested) = &direct;
    _variant_t twice;
    V_VT(&twice) = VT_VARIANT | VT_BYREF;
    V_VARIANTREF(&twice) = &nested;
    EXPECT_EQ(E_INVALIDARG, CResultObject::FromVariant(twice, result)) << "a reference to a reference is invalid";
    // One level of VT_VARIANT|VT_BYREF is followed to the object inside it; two levels are
    // refused.
    EXPECT_EQ(S_OK, CResultObject::FromVariant(nested, result));
    EXPECT_EQ(static_cast<IDispatch*>(bag), result.Dispatch());
    // The reference types are cleared before the variants are destroyed, so only direct keeps a
    // real reference to the bag.
    V_VT(&twice) = VT_EMPTY;
    V_VT(&nested) = VT_EMPTY;
    result = CResultObject();
    direct.Clear();
    // Assigning an empty CResultObject released its reference, so only Create's reference is left.
    EXPECT_EQ(1u, bag->RefCount());
    bag->Release();
}

}  // namespace
