// A protected user's optional settings through Pexlo's registered class, against the store, bus
// library and analytics sink stand-ins: checking typed addresses, writing the filter flag and
// website lists, and reading the flag in each form its writers store.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <windows.h>
#include <comdef.h>

#include <string>
#include <tuple>
#include <vector>

#include "GvsSettings.h"
#include "ProtectionTestSupport.h"
#include "support/SafeArrays.h"

using namespace ProtectionTest;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

namespace User = GvsSettings::User;
// The message a refused address gets, in place of the default one.
constexpr wchar_t kNotAValidWebsite[] = L"Not a valid website";

_variant_t Array(const std::vector<_variant_t>& items)
{
    return TestSupport::MakeVariantArray(items);
}

using TestSupport::CountedText;

// A list of two whose first index is the largest LONG: its index range ends past it.
_variant_t PastTheLargestIndex()
{
    _variant_t list;
    V_VT(&list) = VT_ARRAY | VT_VARIANT;
    // A lower bound of 2147483647 with two elements puts the second index at 2147483648, which no
    // LONG holds; the returned _variant_t owns the array.
    V_ARRAY(&list) = SafeArrayCreateVector(VT_VARIANT, 0x7FFFFFFF, 2);
    return list;
}

// Fixture for a protected user's optional settings; its Set helper makes one SetOptionalSettings
// call and reports that call's successful flag.
class Websites : public InstalledStandins {
protected:
    void SetUp() override
    {
        InstalledStandins::SetUp();
        ASSERT_TRUE(object);
    }


    // "successful" of SetOptionalSettings with these arguments.
    VARIANT_BOOL Set(const _variant_t& user, const _variant_t& filters, const _variant_t& addresses,
                     const _variant_t& allowed)
    {
        // A fresh bag for each call, so successful reflects only this call.
        NewResult();
        LONG result = 77;
        EXPECT_EQ(S_OK, object->SetOptionalSettings(user, filters, addresses, allowed, Result(), &result));
        return Successful(*bag);
    }

    RegisteredObject object;
};

// Each address goes through ValidateWebsite for user 1001 on a fresh bag.
TEST_F(Websites, TypedAddressesAreNormalisedOrRefused)
{
    // The expected forms show scheme prefixes dropped, text lowered and trimmed, and one dot
    // before a slash, a colon or the end removed. Refusals include single letters, leading
    // punctuation, inner spaces, quotes, non-ASCII letters and empty input.
    const std::pair<const wchar_t*, const wchar_t*> cases[] = {
        {L"HTTP://Abc.Q.", L"abc.q"},
        {L" \t www.Example.COM/Path?q=1 \r\n", L"www.example.com/path?q=1"},
        {L"http://https://localhost", L"localhost"},
        {L"https://localhost", L"localhost"},
        {L"a.b./c", L"a.b/c"},
        {L"a.:8080", L"a:8080"},
        {L"a./b.:1", L"a/b.:1"},  // one replacement only
        {L"a./b./c", L"a/b./c"},
        {L"ab", L"ab"},
        {L"ab/", L"ab/"},
        {L"ab/c?d=e", L"ab/c?d=e"},
        {L"ab\\c", L"ab\\c"},
        {L"a/", L"a/"},
        {L"my_host:81/~u/(x);a@b=c&d#e^f%20$+!*,", L"my_host:81/~u/(x);a@b=c&d#e^f%20$+!*,"},
        {L"-abc", nullptr},
        {L".abc", nullptr},
        {L"/x", nullptr},
        {L"\\x", nullptr},
        {L"a", nullptr},
        {L"a.", nullptr},
        {L"ab c", nullptr},
        {L"ab/c d", nullptr},
        {L"ab/c'd", nullptr},
        {L"ex\x00e4mple.de", nullptr},
        {L"", nullptr},
        {L"   ", nullptr},
        {L"http://", nullptr},
        {nullptr, nullptr},
    };
    for (const auto& [typed, expected] : cases) {
        // The null case is traced as (null) and passes a null BSTR rather than an empty one.
        SCOPED_TRACE(typed ? typed : L"(null)");
        NewResult();
        LONG result = 77;
        _bstr_t website(typed);
        ASSERT_EQ(S_OK, object->ValidateWebsite(_variant_t(L"1001"), typed ? website.GetBSTR() : nullptr, Result(),
                                                &result));
        if (expected) {
            EXPECT_EQ(VARIANT_TRUE, Successful(*bag)) << ErrorMessage(*bag);
            EXPECT_EQ(_bstr_t(expected), _bstr_t(bag->Value(L"website")));
        } else {
            EXPECT_EQ(VARIANT_FALSE, Successful(*bag));
            EXPECT_EQ(kNotAValidWebsite, ErrorMessage(*bag));
            // A refused address puts no website at all.
            EXPECT_FALSE(bag->Has(L"website"));
        }
    }
}

TEST_F(Websites, ListsAreStoredByFlagAndCounted)
{
    // Elements convert: a number is an address, a text or a number a flag.
    ASSERT_EQ(VARIANT_TRUE, Set(_variant_t(L"1001"), _variant_t(true),
                                Array({_variant_t(L"a.example"), _variant_t(L"b.example"), _variant_t(L"c.example"),
                                       _variant_t(42L)}),
                                Array({_variant_t(true), _variant_t(false), _variant_t(L"true"), _variant_t(0L)})))
        << ErrorMessage(*bag);
    // Flags true and "true" put a.example and c.example in the allowed list, while false and 0 put
    // b.example and 42 in the blocked one. Each list is stored as one space-separated text.
    EXPECT_EQ(_bstr_t(L"b.example 42"), _bstr_t(GetUserSetting(L"1001", User::kBlockedWebsites)));
    EXPECT_EQ(_bstr_t(L"a.example c.example"), _bstr_t(GetUserSetting(L"1001", User::kAllowedWebsites)));
    const _variant_t filters = GetUserSetting(L"1001", User::kSearchEngineFilter);
    EXPECT_EQ(VT_BOOL, V_VT(&filters));
    EXPECT_EQ(VARIANT_TRUE, V_BOOL(&filters));
    EXPECT_TRUE(IsProtected(L"1001")) << "the user is prepared first";

    // Empty lists, in both forms they come in, write empty texts.
    ASSERT_EQ(VARIANT_TRUE, Set(_variant_t(L"1001"), _variant_t(false), Array({}), _variant_t()));
    EXPECT_EQ(_bstr_t(L""), _bstr_t(GetUserSetting(L"1001", User::kBlockedWebsites)));
    // The allowed list is written as an empty VT_BSTR, not left VT_EMPTY, even though its flags
    // came as nothing.
    EXPECT_EQ(VT_BSTR, GetUserSetting(L"1001", User::kAllowedWebsites).vt);
    EXPECT_EQ(_bstr_t(L""), _bstr_t(GetUserSetting(L"1001", User::kAllowedWebsites)));
    EXPECT_EQ(Shown(_variant_t(false)), Shown(GetUserSetting(L"1001", User::kSearchEngineFilter)));

    // Counts that differ tell the two metrics apart.
    ASSERT_EQ(VARIANT_TRUE, Set(_variant_t(L"1001"), _variant_t(false),
                                Array({_variant_t(L"a.example"), _variant_t(L"b.example"), _variant_t(L"c.example")}),
                                Array({_variant_t(false), _variant_t(true), _variant_t(false)})));

    // One event per successful call, with Metric1 the allowed count and Metric2 the blocked one: 2
    // and 2, then 0 and 0, then 1 allowed (b.example) and 2 blocked.
    const auto events = AnalyticsEvents(L"GVS.OptionalSettings");
    ASSERT_EQ(3u, events.size());
    for (const auto& [json, allowed, blocked] : {std::tuple(events[0], L"2", L"2"), std::tuple(events[1], L"0", L"0"),
                                                 std::tuple(events[2], L"1", L"2")}) {
        // Category, action, label and the user-initiated mark are the same for all three events.
        EXPECT_EQ(L"ParentalControl", JsonMember(json, L"Event.Category"));
        EXPECT_EQ(L"GVSOptionalSettings", JsonMember(json, L"Event.Action"));
        EXPECT_EQ(L"GVSOptionalSettings", JsonMember(json, L"Event.Label"));
        EXPECT_EQ(allowed, JsonMember(json, L"Metric1"));
        EXPECT_EQ(blocked, JsonMember(json, L"Metric2"));
        EXPECT_EQ(L"true", JsonMember(json, L"UserInitiated"));
    }
}

TEST_F(Websites, ListsThatCannotBeReadFailBeforeAnythingIsWritten)
{
    const _variant_t one = Array({_variant_t(L"a.example")});
    const _variant_t yes = Array({_variant_t(true)});
    // Shadows the fixture's object member: here it is only the bag, used as a list element.
    const _variant_t object = _variant_t(static_cast<IDispatch*>(bag));
    // The NUL cases count their characters: x, the NUL and the 9 of y.example make 11, and
    // a.example with its NUL makes 10.
    const std::pair<const char*, std::vector<_variant_t>> cases[] = {
        {"more addresses than flags", {_variant_t(true), Array({_variant_t(L"a.example"), _variant_t(L"b.example")}), yes}},
        {"more flags than addresses", {_variant_t(true), one, Array({_variant_t(true), _variant_t(false)})}},
        {"addresses not a list", {_variant_t(true), _variant_t(L"a.example"), yes}},
        {"flags not a list", {_variant_t(true), one, _variant_t(true)}},
        {"an empty address", {_variant_t(true), Array({_variant_t(L"")}), yes}},
        {"an address of two", {_variant_t(true), Array({_variant_t(L"a.example b.example")}), yes}},
        {"an address with a tab", {_variant_t(true), Array({_variant_t(L"a.example\t")}), yes}},
        {"an address that is an object", {_variant_t(true), Array({object}), yes}},
        {"an address that is nothing", {_variant_t(true), Array({_variant_t()}), yes}},
        {"a flag that is no flag", {_variant_t(true), one, Array({_variant_t(L"perhaps")})}},
        {"a filter flag that is no flag", {_variant_t(L"perhaps"), one, yes}},
        // Stored in a list, a NUL would end it there.
        {"an address holding a NUL",
         {_variant_t(true), Array({CountedText(L"x\0y.example", 11), _variant_t(L"blocked-after.example")}),
          Array({_variant_t(false), _variant_t(false)})}},
        {"an address ending in a NUL", {_variant_t(true), Array({CountedText(L"a.example\0", 10)}), yes}},
        {"addresses past the largest index", {_variant_t(true), PastTheLargestIndex(), PastTheLargestIndex()}},
    };
    for (const auto& [what, args] : cases) {
        SCOPED_TRACE(what);
        // Each case uses 2002, a user the store does not know, so any partial write would show in
        // the checks below.
        EXPECT_EQ(VARIANT_FALSE, Set(_variant_t(L"2002"), args[0], args[1], args[2]));
        // Every failure here uses the default message, not the refused-address one.
        EXPECT_EQ(kDefaultErrorMessage, ErrorMessage(*bag));
    }
    LONG known = 1;
    ASSERT_EQ(S_OK, Store()->IsUserKnown(_bstr_t(L"2002"), &known));
    EXPECT_EQ(0, known) << "not even added";
    // None of the three settings was written for 2002.
    for (const auto setting : {User::kSearchEngineFilter, User::kBlockedWebsites, User::kAllowedWebsites})
        EXPECT_EQ(VT_EMPTY, GetUserSetting(L"2002", setting).vt) << setting.id;
    // Failing calls publish no state and send no analytics event.
    EXPECT_THAT(StatePublications(), IsEmpty());
    EXPECT_THAT(AnalyticsEvents(L"GVS.OptionalSettings"), IsEmpty());
}

TEST_F(Websites, TheFilterFlagIsOnForAnyNonZeroValue)
{
    _variant_t legacyOn;  // the bus module's legacy writer stores VT_BOOL 1
    V_VT(&legacyOn) = VT_BOOL;
    V_BOOL(&legacyOn) = 1;
    // Any non-zero stored value reads as on: VT_BOOL 1, VARIANT_TRUE and VT_I4 1. False, 0 and a
    // non-boolean text read as off.
    const std::pair<_variant_t, VARIANT_BOOL> cases[] = {
        {legacyOn, VARIANT_TRUE},        {_variant_t(true), VARIANT_TRUE}, {_variant_t(false), VARIANT_FALSE},
        {_variant_t(1L), VARIANT_TRUE},  {_variant_t(0L), VARIANT_FALSE},  {_variant_t(L"garbage"), VARIANT_FALSE},
    };
    for (const auto& [stored, expected] : cases) {
        SCOPED_TRACE(V_VT(&stored));
        // Each case overwrites the same user's stored flag, so the cases do not depend on one
        // another.
        PutUserSetting(L"1001", User::kSearchEngineFilter, stored);
        NewResult();
        LONG result = 77;
        ASSERT_EQ(S_OK, object->GetOptionalSettings(_variant_t(L"1001"), Result(), &result));
        EXPECT_EQ(VARIANT_TRUE, Successful(*bag)) << ErrorMessage(*bag);
        const _variant_t answered = bag->Value(L"useSearchEngineFilters");
        // The answer is always VT_BOOL, whatever type was stored.
        EXPECT_EQ(VT_BOOL, V_VT(&answered));
        EXPECT_EQ(expected, V_BOOL(&answered));
    }
    NewResult();
    LONG result = 77;
    ASSERT_EQ(S_OK, object->GetOptionalSettings(_variant_t(L"1009"), Result(), &result));
    EXPECT_EQ(Shown(_variant_t(false)), Shown(bag->Value(L"useSearchEngineFilters"))) << "never written: off";
}

}  // namespace
