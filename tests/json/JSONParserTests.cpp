// The JSON document's rules: typed getters without conversion, the replace-by-key setter,
// arrays, raw values, the writer's escaping and the refusal of what does not parse.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "JSONParser.h"

using Halden::JSONParser;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// Wraps parse in a non-fatal expectation, so a setup text that does not parse is reported while
// the test keeps running. The same document is returned for chaining.
JSONParser& Parsed(JSONParser& document, const wchar_t* text)
{
    EXPECT_TRUE(document.parse(text)) << "text did not parse";
    return document;
}

// What every typed getter answers for one member; nullopt-like "no" is expressed by the
// qualifies flags, the value is checked only where it qualifies.
struct GetterCase {
    // The key may be null, as the last instantiation row shows, and every getter is then expected
    // to answer false.
    const wchar_t* key;
    bool isBool, isString, isInt, isUInt, isInt64, isUInt64, isDouble;
};

// The values sit on each numeric boundary: the int limits, the unsigned limit, past32 and past64
// one above the 32- and 64-bit unsigned maxima, and int64Min. "fiveDouble" and "exponent" check
// that a decimal point or an exponent stores a double even when the value is whole.
constexpr wchar_t kTypedDocument[] =
    LR"({"five":5,"fiveDouble":5.0,"minusOne":-1,"intMax":2147483647,"intMin":-2147483648,)"
    LR"("uintMax":4294967295,"past32":4294967296,"int64Min":-9223372036854775808,)"
    LR"("uint64Max":18446744073709551615,"past64":18446744073709551616,"exponent":1e2,)"
    LR"("quoted":"5","flag":true,"off":false,"nothing":null,"object":{},"array":[]})";

class TypedGetters : public ::testing::TestWithParam<GetterCase> {};

// Every output starts at a sentinel (77, 77.5 or "untouched"), so a getter that answers false but
// still writes is caught. The bool is the only output whose value is not checked.
TEST_P(TypedGetters, QualifyOnlyByStoredTypeAndLeaveOutUntouchedOtherwise)
{
    const GetterCase& c = GetParam();
    JSONParser document;
    Parsed(document, kTypedDocument);

    bool b = false;
    std::wstring s = L"untouched";
    int i = 77;
    unsigned u = 77;
    int64_t i64 = 77;
    uint64_t u64 = 77;
    double d = 77.5;
    EXPECT_EQ(document.getBool(c.key, b), c.isBool);
    EXPECT_EQ(document.getString(c.key, s), c.isString);
    EXPECT_EQ(document.getInt(c.key, i), c.isInt);
    EXPECT_EQ(document.getUInt(c.key, u), c.isUInt);
    EXPECT_EQ(document.getInt64(c.key, i64), c.isInt64);
    EXPECT_EQ(document.getUInt64(c.key, u64), c.isUInt64);
    EXPECT_EQ(document.getDouble(c.key, d), c.isDouble);
    if (!c.isString) {
        EXPECT_EQ(s, L"untouched");
    }
    if (!c.isInt) {
        EXPECT_EQ(i, 77);
    }
    if (!c.isUInt) {
        EXPECT_EQ(u, 77u);
    }
    if (!c.isInt64) {
        EXPECT_EQ(i64, 77);
    }
    if (!c.isUInt64) {
        EXPECT_EQ(u64, 77u);
    }
    if (!c.isDouble) {
        EXPECT_EQ(d, 77.5);
    }
}

// Whole numbers qualify for every integer type whose range holds them and never for double. A
// fraction, an exponent or a value past the uint64 range qualifies only as a double. For example,
// -1 fits int and int64 but neither unsigned type, and 4294967296 fits only the two 64-bit types.
// "Five" fails because keys are matched case-sensitively.
INSTANTIATE_TEST_SUITE_P(
    EveryKind, TypedGetters,
    ::testing::Values(
        //          key            bool   string int    uint   int64  uint64 double
        GetterCase{L"five",       false, false, true,  true,  true,  true,  false},
        GetterCase{L"fiveDouble", false, false, false, false, false, false, true},
        GetterCase{L"minusOne",   false, false, true,  false, true,  false, false},
        GetterCase{L"intMax",     false, false, true,  true,  true,  true,  false},
        GetterCase{L"intMin",     false, false, true,  false, true,  false, false},
        GetterCase{L"uintMax",    false, false, false, true,  true,  true,  false},
        GetterCase{L"past32",     false, false, false, false, true,  true,  false},
        GetterCase{L"int64Min",   false, false, false, false, true,  false, false},
        GetterCase{L"uint64Max",  false, false, false, false, false, true,  false},
        GetterCase{L"past64",     false, false, false, false, false, false, true},
        GetterCase{L"exponent",   false, false, false, false, false, false, true},
        GetterCase{L"quoted",     false, true,  false, false, false, false, false},
        GetterCase{L"flag",       true,  false, false, false, false, false, false},
        GetterCase{L"off",        true,  false, false, false, false, false, false},
        GetterCase{L"nothing",    false, false, false, false, false, false, false},
        GetterCase{L"object",     false, false, false, false, false, false, false},
        GetterCase{L"array",      false, false, false, false, false, false, false},
        GetterCase{L"missing",    false, false, false, false, false, false, false},
        GetterCase{L"Five",       false, false, false, false, false, false, false},
        GetterCase{nullptr,       false, false, false, false, false, false, false}));

TEST(JSONParserGetters, ReturnTheStoredValues)
{
    JSONParser document;
    Parsed(document, kTypedDocument);
    int i = 0;
    unsigned u = 0;
    int64_t i64 = 0;
    uint64_t u64 = 0;
    double d = 0;
    bool b = false;
    std::wstring s;
    EXPECT_TRUE(document.getInt(L"intMin", i));
    EXPECT_EQ(i, std::numeric_limits<int>::min());
    EXPECT_TRUE(document.getUInt(L"uintMax", u));
    EXPECT_EQ(u, 4294967295u);
    EXPECT_TRUE(document.getInt64(L"int64Min", i64));
    EXPECT_EQ(i64, std::numeric_limits<int64_t>::min());
    EXPECT_TRUE(document.getUInt64(L"uint64Max", u64));
    EXPECT_EQ(u64, std::numeric_limits<uint64_t>::max());
    EXPECT_TRUE(document.getDouble(L"exponent", d));
    EXPECT_EQ(d, 100.0);
    EXPECT_TRUE(document.getBool(std::wstring(L"off"), b));
    EXPECT_FALSE(b);
    EXPECT_TRUE(document.getString(std::wstring(L"quoted"), s));
    EXPECT_EQ(s, L"5");
}

// A value with an escaped NUL comes back cut off at the NUL. A name with an escaped NUL keeps the
// whole stored name, so the shorter key "a" does not match it.
TEST(JSONParserGetters, StringsEndAtTheirFirstNulAndKeysMatchExactly)
{
    JSONParser document;
    Parsed(document, LR"({"text":"ab\u0000cd","a\u0000b":1,"dup":1,"dup":2})");
    std::wstring s;
    EXPECT_TRUE(document.getString(L"text", s));
    EXPECT_EQ(s, L"ab");
    int i = 0;
    EXPECT_FALSE(document.getInt(L"a", i));       // a stored name with a NUL is longer
    EXPECT_TRUE(document.getInt(L"dup", i));      // the first member of the name wins
    EXPECT_EQ(i, 1);
}

// Serializing shows how each number is stored. 5u read as int succeeds because it fits. 5.0 set as
// a double never reads as int and is written "5.0". 1 << 40, which is 1099511627776, does not fit
// int.
TEST(JSONParserGetters, SettersStoreNumbersByTheirArgumentType)
{
    JSONParser document;
    document.setInt(L"minus", -1);
    document.setUInt(L"unsigned", 5u);
    document.setInt64(L"wide", int64_t{1} << 40);
    document.setUInt64(L"top", std::numeric_limits<uint64_t>::max());
    document.setDouble(L"whole", 5.0);
    document.setBool(std::wstring(L"yes"), true);
    int i = 0;
    unsigned u = 0;
    double d = 0;
    uint64_t u64 = 0;
    EXPECT_FALSE(document.getUInt(L"minus", u));
    EXPECT_TRUE(document.getInt(L"unsigned", i));
    EXPECT_FALSE(document.getInt(L"wide", i));
    EXPECT_TRUE(document.getUInt64(L"top", u64));
    EXPECT_FALSE(document.getInt(L"whole", i));
    EXPECT_TRUE(document.getDouble(L"whole", d));
    EXPECT_EQ(document.serialize(),
              LR"({"minus":-1,"unsigned":5,"wide":1099511627776,"top":18446744073709551615,"whole":5.0,"yes":true})");
}

// An array root counts as empty and answers no getter, and clear leaves it alone. The first setter
// replaces the root with a new object holding just that member.
TEST(JSONParserRoot, NonObjectRootFailsGettersAndIsReplacedByTheFirstSetter)
{
    JSONParser document;
    Parsed(document, L"[1,2]");
    int i = 9;
    std::wstring text;
    EXPECT_FALSE(document.getInt(L"0", i));
    EXPECT_FALSE(document.getValueText(L"0", text));
    EXPECT_TRUE(document.isEmpty());
    document.clear();  // not an object: nothing happens
    EXPECT_EQ(document.serialize(), L"[1,2]");
    document.setInt(L"x", 3);
    EXPECT_EQ(document.serialize(), LR"({"x":3})");
    EXPECT_FALSE(document.isEmpty());
    document.clear();
    EXPECT_TRUE(document.isEmpty());
    EXPECT_EQ(document.serialize(), L"{}");
}

TEST(JSONParserRoot, NewDocumentIsNull)
{
    JSONParser document;
    EXPECT_EQ(document.serialize(), L"null");
    EXPECT_TRUE(document.isEmpty());
}

// Each case starts from a parsed object to show that a refusal resets the root to null instead of
// keeping the old document. The cases cover trailing content, trailing commas, comments,
// non-finite numbers, single quotes, leading zeros, a raw control character and unpaired surrogate
// escapes.
TEST(JSONParserParse, RefusesWhatIsNotOneJsonValueAndLeavesANullRoot)
{
    const wchar_t* const refused[] = {
        L"",         L"   ",        LR"({"a":1} {})", LR"({"a":1,})", L"[1,2,]",   L"// note\n{}",
        L"NaN",      L"Infinity",   L"{'a':1}",       LR"({"a"})",    L"[1 2]",    L"tru",
        LR"("open)", L"\"\x0001\"", L"01",            L"{\"a\":1}x",
        // escaped surrogates that pair with nothing
        LR"({"a":"\uDC00"})", LR"("\uDFFF")", LR"(["x\uDC00y"])", LR"("\uD800")", LR"("\uD800\u0041")",
    };
    for (const wchar_t* text : refused) {
        JSONParser document;
        Parsed(document, LR"({"kept":true})");
        EXPECT_FALSE(document.parse(text)) << "accepted: " << ::testing::PrintToString(std::wstring(text));
        EXPECT_EQ(document.serialize(), L"null");
    }
    JSONParser document;
    // A null text pointer must make parse return false.
    EXPECT_FALSE(document.parse(static_cast<const wchar_t*>(nullptr)));
}

TEST(JSONParserParse, AcceptsAnyValueSurroundedByWhiteSpace)
{
    // Serializing is compact: all white space goes, and -0.5e1 comes back as -5.0, with a decimal
    // point because it is stored as a double.
    const std::pair<const wchar_t*, const wchar_t*> accepted[] = {
        {L" \t\r\n{ \"a\" : [ 1 , 2 ] }\n ", LR"({"a":[1,2]})"},
        {L"\"text\"", L"\"text\""},
        {L"-0.5e1", L"-5.0"},
        {L"null", L"null"},
        {L"true", L"true"},
    };
    for (const auto& [text, compact] : accepted) {
        JSONParser document;
        EXPECT_TRUE(document.parse(std::wstring(text)));
        EXPECT_EQ(document.serialize(), compact);
    }
}

// Replacing an existing key moves the last member into that key's slot, then appends the new
// value. Setting "a" in {a,b,c} moves c to slot 0, giving c,b, and then appends a:5. Replacing the
// last key keeps the order, and a new key is simply appended.
TEST(JSONParserSetters, ReplacingAMemberMovesTheLastMemberIntoItsPlace)
{
    struct Case {
        const wchar_t* key;
        const wchar_t* expected;
    };
    const Case cases[] = {
        {L"a", LR"({"c":3,"b":2,"a":5})"},
        {L"b", LR"({"a":1,"c":3,"b":5})"},
        {L"c", LR"({"a":1,"b":2,"c":5})"},
        {L"d", LR"({"a":1,"b":2,"c":3,"d":5})"},
    };
    for (const Case& c : cases) {
        JSONParser document;
        Parsed(document, LR"({"a":1,"b":2,"c":3})");
        document.setInt(c.key, 5);
        EXPECT_EQ(document.serialize(), c.expected) << "key " << ::testing::PrintToString(std::wstring(c.key));
    }
}

// The std::wstring and pointer overloads reach one member. After "other" is added, replacing "k"
// (the first member) moves "other" to the front and appends "k":"4". Every setter and appender
// then ignores a null key, name or value.
TEST(JSONParserSetters, EveryStringFormReachesTheSameMemberAndNullKeysDoNothing)
{
    JSONParser document;
    const std::wstring key = L"k";
    document.setString(key, std::wstring(L"1"));
    document.setString(key, L"2");
    document.setString(L"k", std::wstring(L"3"));
    document.setString(L"other", L"x");
    document.setString(L"k", L"4");
    EXPECT_EQ(document.serialize(), LR"({"other":"x","k":"4"})");

    document.setString(static_cast<const wchar_t*>(nullptr), L"v");
    document.setString(L"k", static_cast<const wchar_t*>(nullptr));
    document.setString(std::wstring(L"k"), static_cast<const wchar_t*>(nullptr));
    document.setInt(static_cast<const wchar_t*>(nullptr), 1);
    document.setBool(static_cast<const wchar_t*>(nullptr), true);
    document.setStringArray(static_cast<const wchar_t*>(nullptr), std::vector<std::wstring>{L"a"});
    document.setRawValue(nullptr, L"1");
    document.appendRawValue(nullptr, L"1");
    document.appendArrayElement(nullptr, L"t", L"");
    document.appendArrayElement(L"list", nullptr, L"");
    EXPECT_EQ(document.serialize(), LR"({"other":"x","k":"4"})");
}

// setStringArray follows the same replace rule, so "list" ends up after "after". Null entries in a
// pointer vector are skipped, and an empty vector gives [].
TEST(JSONParserSetters, StringArraysReplaceTheMemberAndSkipNullPointers)
{
    JSONParser document;
    document.setString(L"list", L"old");
    document.setString(L"after", L"x");
    document.setStringArray(std::wstring(L"list"), std::vector<std::wstring>{L"a", L"b"});
    EXPECT_EQ(document.serialize(), LR"({"after":"x","list":["a","b"]})");
    document.setStringArray(L"ptrs", std::vector<const wchar_t*>{L"x", nullptr, L"y"});
    document.setStringArray(L"none", std::vector<std::wstring>{});
    EXPECT_EQ(document.serialize(), LR"({"after":"x","list":["a","b"],"ptrs":["x","y"],"none":[]})");
}

// A string comes back unescaped and without quotes, null comes back as empty text, and anything
// else comes back as compact JSON. A missing key answers false and leaves the output as it was.
TEST(JSONParserValueText, GivesBareStringsEmptyNullsAndCompactTextOtherwise)
{
    JSONParser document;
    Parsed(document, LR"({"n":null,"s":"te\"xt","o":{ "list" : [ 1, 2 ] },"d":2.5,"b":false})");
    struct Case {
        const wchar_t* key;
        const wchar_t* text;
    };
    const Case cases[] = {
        {L"n", L""}, {L"s", L"te\"xt"}, {L"o", LR"({"list":[1,2]})"}, {L"d", L"2.5"}, {L"b", L"false"},
    };
    for (const Case& c : cases) {
        std::wstring out = L"untouched";
        EXPECT_TRUE(document.getValueText(c.key, out));
        EXPECT_EQ(out, c.text);
    }
    std::wstring out = L"untouched";
    EXPECT_FALSE(document.getValueText(std::wstring(L"missing"), out));
    EXPECT_EQ(out, L"untouched");
}

// The array walks append in array order and stop at the first element that does not qualify,
// keeping what they already appended. A null field name takes the elements themselves. A field
// name takes that member from each object element.
TEST(JSONParserArrays, StringAndIntWalksStopAtTheFirstElementThatDoesNotQualify)
{
    JSONParser document;
    Parsed(document,
           LR"({"mixed":["a",1,"b"],"named":[{"id":"x","n":1},{"id":"y","n":2}],"ints":[1,-2,3],)"
           LR"("partly":[{"id":"x"},{"other":"y"},{"id":"z"}],"loose":["x",{"id":"y"}],"empty":[],"obj":{}})");

    std::vector<std::wstring> out{L"kept"};
    EXPECT_FALSE(document.getStringArray(L"mixed", out, nullptr));
    EXPECT_THAT(out, ElementsAre(L"kept", L"a"));  // appended, never cleared

    out.clear();
    EXPECT_TRUE(document.getStringArray(std::wstring(L"named"), out, std::wstring(L"id")));
    EXPECT_THAT(out, ElementsAre(L"x", L"y"));

    out.clear();
    EXPECT_FALSE(document.getStringArray(L"named", out, L"n"));  // numbers are no strings
    EXPECT_THAT(out, IsEmpty());

    out.clear();
    // The second object has no "id", so the walk stops after "x" even though the third object has
    // one.
    EXPECT_FALSE(document.getStringArray(L"partly", out, L"id"));
    EXPECT_THAT(out, ElementsAre(L"x"));

    out.clear();
    EXPECT_FALSE(document.getStringArray(L"loose", out, L"id"));  // a string is no object
    EXPECT_THAT(out, IsEmpty());

    out.clear();
    // An empty array answers true and adds nothing. A member that is an object, or is missing,
    // answers false.
    EXPECT_TRUE(document.getStringArray(L"empty", out, L""));
    EXPECT_FALSE(document.getStringArray(L"obj", out, L""));
    EXPECT_FALSE(document.getStringArray(L"missing", out, L""));
    EXPECT_THAT(out, IsEmpty());

    std::vector<int> ints;
    EXPECT_TRUE(document.getIntArray(L"ints", ints, nullptr));
    EXPECT_THAT(ints, ElementsAre(1, -2, 3));
    ints.clear();
    EXPECT_TRUE(document.getIntArray(std::wstring(L"named"), ints, std::wstring(L"n")));
    EXPECT_THAT(ints, ElementsAre(1, 2));
    ints.clear();
    EXPECT_FALSE(document.getIntArray(L"mixed", ints, L""));
    EXPECT_THAT(ints, IsEmpty());
}

// Each object comes back as compact text. Of two members with the same name, the earlier is
// dropped and the later keeps its own place, so {"a":1,"b":"two","a":...} becomes
// {"b":"two","a":...}. A non-object element stops the walk, and the output is only appended to, so
// later failures leave its size at 1.
TEST(JSONParserArrays, ObjectArrayGivesOneCompactTextPerObjectWithDuplicatesCollapsed)
{
    JSONParser document;
    Parsed(document,
           LR"({"sites":[{"website":"a.example","allowed":true},)"
           LR"({"a":1,"b":"two","a":{"x":[null]},"c":"3"}],)"
           LR"("broken":[{"x":1},2,{"y":3}],"notArray":{"x":1}})");
    std::vector<std::wstring> out;
    EXPECT_TRUE(document.getObjectArray(L"sites", out));
    EXPECT_THAT(out, ElementsAre(LR"({"website":"a.example","allowed":true})",
                                 LR"({"b":"two","a":{"x":[null]},"c":"3"})"));

    out.clear();
    EXPECT_FALSE(document.getObjectArray(std::wstring(L"broken"), out));
    EXPECT_THAT(out, ElementsAre(LR"({"x":1})"));
    EXPECT_FALSE(document.getObjectArray(L"notArray", out));
    EXPECT_FALSE(document.getObjectArray(L"missing", out));
    EXPECT_EQ(out.size(), 1u);
}

// An object without members is still an object: its text is a pair of braces, which reads
// back as an object and can be set or appended raw as one.
TEST(JSONParserArrays, ObjectArrayGivesBracesForAnObjectWithoutMembers)
{
    JSONParser document;
    Parsed(document, LR"({"list":[{},{"a":{}}]})");
    std::vector<std::wstring> out;
    EXPECT_TRUE(document.getObjectArray(L"list", out));
    EXPECT_THAT(out, ElementsAre(L"{}", LR"({"a":{}})"));

    // Appending each text raw to a null document creates the member as an array on the first call
    // and rebuilds the same serialization.
    JSONParser rebuilt;
    for (const std::wstring& text : out)
        rebuilt.appendRawValue(L"list", text.c_str());
    EXPECT_EQ(rebuilt.serialize(), document.serialize());
}

// Appending to a missing key creates the array. With an empty or null value the name itself is
// appended as a string; otherwise a one-member object {name: value} is appended.
TEST(JSONParserArrays, AppendArrayElementMakesTheArrayAndChoosesTextOrOneMemberObject)
{
    JSONParser document;
    document.appendArrayElement(L"list", L"plain", L"");
    document.appendArrayElement(L"list", L"alsoPlain", nullptr);
    document.appendArrayElement(std::wstring(L"list"), std::wstring(L"name"), std::wstring(L"value"));
    EXPECT_EQ(document.serialize(), LR"({"list":["plain","alsoPlain",{"name":"value"}]})");

    // A member that holds no array is left alone.
    document.setInt(L"number", 1);
    document.appendArrayElement(L"number", L"x", L"");
    document.appendRawValue(L"number", L"2");
    EXPECT_EQ(document.serialize(), LR"({"list":["plain","alsoPlain",{"name":"value"}],"number":1})");
}

// Unparsable text, a null pointer and a lone-surrogate escape each leave the document as it was.
// The first valid append turns the null root into an object with the array, and the white space
// inside the second text is not kept.
TEST(JSONParserRaw, AppendRawValueTwiceGivesTwoEqualObjectsAndBadTextChangesNothing)
{
    JSONParser document;
    document.appendRawValue(L"list", L"[oops");
    EXPECT_EQ(document.serialize(), L"null");
    document.appendRawValue(L"list", LR"({"a":[1,{"b":null}]})");
    document.appendRawValue(L"list", LR"( {"a" : [1, {"b": null}]} )");
    document.appendRawValue(L"list", nullptr);
    document.appendRawValue(L"list", LR"({"a":"\uDC00"})");
    EXPECT_EQ(document.serialize(), LR"({"list":[{"a":[1,{"b":null}]},{"a":[1,{"b":null}]}]})");
}

// Setting "a" raw follows the move-last rule: "c" moves to slot 0, giving c,b,a, and "s" and "n"
// are then appended. The refused texts for "b" and "c" leave those members unchanged.
TEST(JSONParserRaw, SetRawValueTakesAnyValueThroughTheSetterRule)
{
    JSONParser document;
    Parsed(document, LR"({"a":1,"b":2,"c":3})");
    document.setRawValue(L"a", LR"({"nested":[true,false]})");
    document.setRawValue(L"s", LR"("text")");
    document.setRawValue(L"n", L"null");
    document.setRawValue(L"b", L"{broken");
    document.setRawValue(L"c", LR"("\uDFFF")");
    EXPECT_EQ(document.serialize(), LR"({"c":3,"b":2,"a":{"nested":[true,false]},"s":"text","n":null})");

    // Parsing the serialized text again shows the raw value was stored as a nested object, not as
    // a string holding its text.
    JSONParser inner;
    Parsed(inner, document.serialize().c_str());
    std::wstring nested;
    EXPECT_TRUE(inner.getValueText(L"a", nested));
    EXPECT_EQ(nested, LR"({"nested":[true,false]})");
}

TEST(JSONParserEscaping, WriterEscapesQuotesBackslashesAndControlCharactersOnly)
{
    JSONParser document;
    document.setString(L"s", L"q\"b\\/\x00e9\x4e2d\b\t\n\f\r\x0001\x000b\x001f\x007f\xd800");
    EXPECT_EQ(document.serialize(),
              std::wstring(LR"({"s":"q\"b\\/)") + L"\x00e9\x4e2d" + LR"(\b\t\n\f\r\u0001\u000B\u001F)" +
                  L"\x007f\xd800" + LR"("})");

    // The text round-trips through the parser unchanged.
    JSONParser again;
    Parsed(again, document.serialize().c_str());
    EXPECT_EQ(again.serialize(), document.serialize());
}

TEST(JSONParserEscaping, NulInsideAParsedStringIsWrittenEscaped)
{
    JSONParser document;
    Parsed(document, LR"(["a\u0000b"])");
    EXPECT_EQ(document.serialize(), LR"(["a\u0000b"])");
}

// Bus bodies come from other processes; nesting must not reach the thread's stack.
TEST(JSONParserDepth, DeeplyNestedTextIsRefusedOrHandledWithoutOverflowingTheStack)
{
    // 100000 unclosed brackets must be refused by parse and must also be refused by setRawValue
    // and appendRawValue, leaving {"a":1} unchanged.
    constexpr size_t kDepth = 100000;
    const std::wstring open(kDepth, L'[');
    JSONParser document;
    EXPECT_FALSE(document.parse(open));
    EXPECT_EQ(document.serialize(), L"null");

    document.setInt(L"a", 1);
    document.setRawValue(L"deep", open.c_str());
    document.appendRawValue(L"deep", open.c_str());
    EXPECT_EQ(document.serialize(), LR"({"a":1})");

    // Closed, the same depth is a valid document: accepted, and written back in full.
    const std::wstring closed = open + std::wstring(kDepth, L']');
    // Closed, the same depth must parse, serialize back in full, and come out intact through
    // getValueText and getObjectArray.
    EXPECT_TRUE(document.parse(closed));
    EXPECT_EQ(document.serialize(), closed);

    const std::wstring member = L"{\"deep\":" + closed + L"}";
    EXPECT_TRUE(document.parse(member));
    std::wstring text;
    EXPECT_TRUE(document.getValueText(L"deep", text));
    EXPECT_EQ(text, closed);
    std::vector<std::wstring> objects;
    const std::wstring inArray = L"{\"list\":[" + member + L"]}";
    EXPECT_TRUE(document.parse(inArray));
    EXPECT_TRUE(document.getObjectArray(L"list", objects));
    EXPECT_THAT(objects, ElementsAre(member));
}

}  // namespace

namespace {

// RapidJSON's own checks throw instead of aborting the process.
TEST(JSONParserAssertions, AValueUsedAsTheWrongTypeThrows)
{
    // The text parses first, so the throws below come from using a string value as an int and as
    // an object, not from a parse error.
    Halden::WideJsonDocument document;
    document.Parse<Halden::kJsonParseFlags>(L"\"text\"");
    ASSERT_FALSE(document.HasParseError());
    EXPECT_THROW(document.GetInt(), Halden::JsonAssertionError);
    EXPECT_THROW(document.FindMember(L"member"), Halden::JsonAssertionError);
}

}  // namespace
