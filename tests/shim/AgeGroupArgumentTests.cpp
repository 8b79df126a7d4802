// The age-group methods' argument readers and the resource-format check, on their own.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <windows.h>
#include <comdef.h>

#include <string>
#include <vector>

#include "MethodArguments.h"
#include "ResourceFormat.h"
#include "ResultBag.h"
#include "support/SafeArrays.h"

using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

using TestSupport::CountedText;

// An array of `count` VARIANTs whose first index is `lower`, each holding `item` when the
// array functions can reach them (the end of the index range must be a LONG for that).
_variant_t ArrayFrom(LONG lower, ULONG count, const _variant_t& item)
{
    // The array is a VT_VARIANT vector. Any element that is never put stays VT_EMPTY.
    _variant_t value;
    V_VT(&value) = VT_ARRAY | VT_VARIANT;
    V_ARRAY(&value) = SafeArrayCreateVector(VT_VARIANT, lower, count);
    // Counting in LONGLONG lets lower + count exceed a LONG without overflow. When that end passes
    // 0x7FFFFFFF the loop does not run at all: lower 0x7FFFFFFF with count 1 ends at 0x80000000,
    // so nothing is put.
    for (LONGLONG index = lower; index < LONGLONG{lower} + count && LONGLONG{lower} + count <= 0x7FFFFFFF; ++index) {
        // The index is below an end of at most 0x7FFFFFFF here, so narrowing to LONG loses no
        // bits.
        LONG at = static_cast<LONG>(index);
        // SafeArrayPutElement takes a non-const pointer and copies the VARIANT into the array, so
        // the const_cast leaves `item` itself untouched.
        EXPECT_EQ(S_OK, SafeArrayPutElement(V_ARRAY(&value), &at, const_cast<_variant_t*>(&item)));
    }
    return value;
}

TEST(MethodArguments, UserIdsAreTextsThatNameSomeone)
{
    // The test owns this BSTR. byReference only points at it through VT_BYREF.
    BSTR referenced = SysAllocString(L"1003");
    _variant_t byReference;
    V_VT(&byReference) = VT_BSTR | VT_BYREF;
    V_BSTRREF(&byReference) = &referenced;
    _variant_t null;
    V_VT(&null) = VT_NULL;
    // A result object passed as the user id. The Lookups check at the end shows UserId never asked
    // it for a property.
    Standins::ResultBag* bag = Standins::ResultBag::Create();
    const std::pair<_variant_t, const wchar_t*> cases[] = {
        {_variant_t(L"1001"), L"1001"},
        {_variant_t(1002L), L"1002"},
        {byReference, L"1003"},
        {_variant_t(), nullptr},
        {null, nullptr},
        {_variant_t(L""), nullptr},
        {_variant_t(static_cast<IDispatch*>(bag)), nullptr},  // never read through a default property
        {TestSupport::MakeVariantArray({_variant_t(L"1001")}), nullptr},
        // Cut at its NUL, the id would name another user.
        {CountedText(L"1002\0someone-else", 17), nullptr},
        {CountedText(L"1002\0", 5), nullptr},
        {CountedText(L"\0" L"1002", 5), nullptr},
    };
    // user starts as "before". It is compared only for accepted cases; refusal is judged by the
    // return value alone.
    for (const auto& [argument, expected] : cases) {
        _bstr_t user(L"before");
        EXPECT_EQ(expected != nullptr, MethodArguments::UserId(argument, user)) << "vt " << V_VT(&argument);
        if (expected) {
            EXPECT_EQ(_bstr_t(expected), user) << "vt " << V_VT(&argument);
        }
    }
    EXPECT_TRUE(bag->Lookups().empty());
    bag->Release();
    // vt is reset before the BSTR it points at is freed, so the variant no longer refers to freed
    // memory when it is destroyed.
    V_VT(&byReference) = VT_EMPTY;
    SysFreeString(referenced);
}

TEST(MethodArguments, AgeGroupsAreNumbersInAnyForm)
{
    // A long, a numeric text, a short and the double 2.0 are all accepted and read as the plain
    // number.
    const std::pair<_variant_t, long> taken[] = {{_variant_t(3L), 3}, {_variant_t(L"4"), 4}, {_variant_t(short(6)), 6},
                                                 {_variant_t(2.0), 2}};
    for (const auto& [argument, expected] : taken) {
        long group = 0;
        EXPECT_TRUE(MethodArguments::AgeGroup(argument, group)) << "vt " << V_VT(&argument);
        EXPECT_EQ(expected, group);
    }
    long group = 0;
    // A non-numeric text and an array holding a number are both refused.
    EXPECT_FALSE(MethodArguments::AgeGroup(_variant_t(L"three"), group));
    EXPECT_FALSE(MethodArguments::AgeGroup(TestSupport::MakeVariantArray({_variant_t(1L)}), group));
}

TEST(MethodArguments, CategoryListsAreArraysOfTexts)
{
    _variant_t texts = TestSupport::MakeVariantArray({_variant_t(L"A"), _variant_t(L"B")});
    _variant_t arrayReference;
    V_VT(&arrayReference) = VT_ARRAY | VT_VARIANT | VT_BYREF;
    // arrayReference points at the SAFEARRAY pointer held inside `texts`, and variantReference
    // points at `texts` itself. All three forms must give "A", "B".
    V_ARRAYREF(&arrayReference) = &V_ARRAY(&texts);
    _variant_t variantReference;
    V_VT(&variantReference) = VT_VARIANT | VT_BYREF;
    V_VARIANTREF(&variantReference) = &texts;
    for (const _variant_t* argument : {&texts, &arrayReference, &variantReference}) {
        std::vector<std::wstring> ids;
        EXPECT_TRUE(MethodArguments::CategoryIds(*argument, ids)) << "vt " << V_VT(argument);
        EXPECT_THAT(ids, ElementsAre(L"A", L"B"));
    }
    std::vector<std::wstring> ids{L"kept"};
    // An empty argument is accepted and replaces the list with an empty one.
    EXPECT_TRUE(MethodArguments::CategoryIds(_variant_t(), ids)) << "the empty list as a result object gives it";
    EXPECT_THAT(ids, IsEmpty());
    // A zero-length array is accepted in the same way.
    EXPECT_TRUE(MethodArguments::CategoryIds(TestSupport::MakeVariantArray({}), ids));
    EXPECT_THAT(ids, IsEmpty());
    // Stored as one list, an id holding a NUL would end it there and drop every id after it.
    for (const _variant_t& refused :
         {_variant_t(L"A B"), _variant_t(5L), TestSupport::MakeVariantArray({_variant_t(L"A"), _variant_t(7L)}),
          TestSupport::MakeVariantArray({CountedText(L"A\0x", 3), _variant_t(L"B")}),
          TestSupport::MakeVariantArray({_variant_t(L"A"), CountedText(L"B\0", 2)})}) {
        ids = {L"kept"};
        EXPECT_FALSE(MethodArguments::CategoryIds(refused, ids)) << "vt " << V_VT(&refused);
        // A refused argument leaves the output list exactly as it was.
        EXPECT_THAT(ids, ElementsAre(L"kept"));
    }
    // Both references are reset to VT_EMPTY, so only `texts` goes on to release the array.
    V_VT(&arrayReference) = VT_EMPTY;
    V_VT(&variantReference) = VT_EMPTY;
}

TEST(MethodArguments, ListsWhoseIndexRangeWouldEndPastTheLargestLongAreRefused)
{
    constexpr LONG kLargest = 0x7FFFFFFF;
    struct Case {
        LONG lower;
        ULONG count;
        bool taken;
    };
    // Traced through lower + count ≤ 0x7FFFFFFF: (max-1, 1) ends at max and is taken; (max, 1)
    // ends at max+1 and is refused; (max, 0) is empty and taken; (LONG minimum, 1) is taken.
    for (const Case& c : {Case{kLargest - 1, 1, true}, Case{kLargest - 2, 2, true}, Case{kLargest, 0, true},
                          Case{kLargest, 1, false}, Case{kLargest - 1, 2, false}, Case{kLargest, 3, false},
                          Case{-kLargest - 1, 1, true}}) {
        const _variant_t list = ArrayFrom(c.lower, c.count, _variant_t(L"A"));
        std::vector<std::wstring> ids{L"kept"};
        EXPECT_EQ(c.taken, MethodArguments::CategoryIds(list, ids)) << c.lower << " + " << c.count;
        // A taken list gives count copies of "A". A refused one leaves the preset "kept".
        EXPECT_EQ(c.taken ? std::vector<std::wstring>(c.count, L"A") : std::vector<std::wstring>{L"kept"}, ids);
        std::vector<bool> flags;
        // Flags gives the same verdict as CategoryIds for each range.
        EXPECT_EQ(c.taken, MethodArguments::Flags(ArrayFrom(c.lower, c.count, _variant_t(true)), flags))
            << c.lower << " + " << c.count;
    }
}

TEST(MethodArguments, FlagsAreAnythingThatConvertsToABoolean)
{
    // 65536 is accepted as true even though its low 16 bits are all zero. The texts "true" and "0"
    // convert, and an empty argument reads as false.
    const std::pair<_variant_t, bool> taken[] = {
        {_variant_t(true), true}, {_variant_t(false), false}, {_variant_t(-1L), true},
        {_variant_t(65536L), true},  // a flag is not its low 16 bits
        {_variant_t(short(0)), false}, {_variant_t(L"true"), true}, {_variant_t(L"0"), false},
        {_variant_t(), false},
    };
    for (const auto& [argument, expected] : taken) {
        // flag starts as the opposite of the expected value, so a reader that accepts without
        // writing is caught.
        bool flag = !expected;
        EXPECT_TRUE(MethodArguments::Flag(argument, flag)) << "vt " << V_VT(&argument);
        EXPECT_EQ(expected, flag) << "vt " << V_VT(&argument);
    }
    Standins::ResultBag* bag = Standins::ResultBag::Create();
    _variant_t null;
    V_VT(&null) = VT_NULL;
    // Refused: a text that is not a boolean, VT_NULL, an object and an array.
    for (const _variant_t& refused : {_variant_t(L"maybe"), null, _variant_t(static_cast<IDispatch*>(bag)),
                                      TestSupport::MakeVariantArray({_variant_t(true)})}) {
        bool flag = true;
        EXPECT_FALSE(MethodArguments::Flag(refused, flag)) << "vt " << V_VT(&refused);
    }
    // The object argument was never read for a property.
    EXPECT_TRUE(bag->Lookups().empty());
    bag->Release();
}

TEST(ResourceFormat, FormatsAreUsedOnlyWithExactlyTheirConversions)
{
    using ResourceFormat::Argument;
    // Carries accepts a format only when its conversions match the argument kinds one for one.
    // Widths such as %02u and the literal %% are allowed.
    EXPECT_TRUE(ResourceFormat::Carries(L"Last %d days", {Argument::Integer}));
    EXPECT_TRUE(ResourceFormat::Carries(L"%u h %02u min (100%%)", {Argument::Integer, Argument::Integer}));
    EXPECT_TRUE(ResourceFormat::Carries(L"%ls - %s", {Argument::Text, Argument::Text}));
    // Also refused: a count mismatch, a * width, the %hs form, %n, and a lone % at the end.
    EXPECT_FALSE(ResourceFormat::Carries(L"%s days", {Argument::Integer})) << "a text conversion reads a pointer";
    EXPECT_FALSE(ResourceFormat::Carries(L"%d %d", {Argument::Integer}));
    EXPECT_FALSE(ResourceFormat::Carries(L"%*d", {Argument::Integer})) << "a * width reads an argument";
    EXPECT_FALSE(ResourceFormat::Carries(L"%hs - %ls", {Argument::Text, Argument::Text}));
    EXPECT_FALSE(ResourceFormat::Carries(L"%n%d", {Argument::Integer}));
    EXPECT_FALSE(ResourceFormat::Carries(L"days %", {}));

    EXPECT_EQ(L"Last 7 days", ResourceFormat::WithNumber(L"Last %d days", 7));
    // When the format does not carry a number, WithNumber returns the text unchanged and appends a
    // space and the number.
    EXPECT_EQ(L"Letzte Tage %s 7", ResourceFormat::WithNumber(L"Letzte Tage %s", 7));
    EXPECT_EQ(L"3 h 05 min", ResourceFormat::WithTwoNumbers(L"%u h %02u min", 3, 5));
    // A format with no conversions gets both numbers appended, each after a space.
    EXPECT_EQ(L"Zeit 3 5", ResourceFormat::WithTwoNumbers(L"Zeit", 3, 5));
    EXPECT_EQ(L"1/2/2026 - 1/9/2026", ResourceFormat::WithTwoTexts(L"%ls - %ls", L"1/2/2026", L"1/9/2026"));
    // The same holds for texts: a format of integer conversions gets both texts appended after it.
    EXPECT_EQ(L"%d to %d 1/2 1/9", ResourceFormat::WithTwoTexts(L"%d to %d", L"1/2", L"1/9"));
}

}  // namespace
