// The settings-manager client's JSON document: typed members, escaping, arrays and nested
// objects as deep copies, the replacement rule, and roots that are not objects.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <limits>

#include "JSONFormatter.h"

using namespace Halden;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// Narrowing the text for the failure message copies one unit per char, so it is exact only for
// ASCII. The formatter is returned whatever parse answered.
JSONFormatter Parsed(const std::wstring& text)
{
    JSONFormatter formatter;
    EXPECT_TRUE(formatter.parse(text)) << std::string(text.begin(), text.end());
    return formatter;
}

TEST(JSONFormatter, StartsAsAnEmptyObjectAndKeepsMembersInTheOrderSet)
{
    JSONFormatter formatter;
    EXPECT_EQ(L"{}", formatter.toString());
    formatter.setString(L"name", L"Core.A");
    formatter.setBool(L"volatile", false);
    EXPECT_EQ(L"{\"name\":\"Core.A\",\"volatile\":false}", ToString(formatter));
}

TEST(JSONFormatter, EachGetterTakesOnlyTheValuesThatFitItsType)
{
    // Each value sits just past a narrower type. 4000000000 exceeds int but fits unsigned.
    // -9000000000 needs int64. 18000000000000000000 exceeds int64 but fits uint64.
    const JSONFormatter formatter = Parsed(
        L"{\"s\":\"t\",\"b\":true,\"i\":-5,\"u\":4000000000,\"l\":-9000000000,\"ul\":18000000000000000000,"
        L"\"d\":1.5,\"n\":null,\"o\":{}}");
    // Per key: string, bool, int, unsigned, int64, uint64, double.
    struct Case {
        const wchar_t* key;
        bool fits[7];
    };
    // Read the rows as a ladder. -5 fits int and int64 but no unsigned type. 4000000000 fits
    // unsigned, int64 and uint64. 1.5 fits only double. So no getter converts a fraction or a
    // non-number. Null, an object, a missing key and a wrong-case key fit nothing.
    const Case cases[] = {
        {L"s", {true, false, false, false, false, false, false}},
        {L"b", {false, true, false, false, false, false, false}},
        {L"i", {false, false, true, false, true, false, false}},
        {L"u", {false, false, false, true, true, true, false}},
        {L"l", {false, false, false, false, true, false, false}},
        {L"ul", {false, false, false, false, false, true, false}},
        {L"d", {false, false, false, false, false, false, true}},
        {L"n", {false, false, false, false, false, false, false}},
        {L"o", {false, false, false, false, false, false, false}},
        {L"missing", {false, false, false, false, false, false, false}},
        {L"S", {false, false, false, false, false, false, false}},  // names are case-sensitive
    };
    for (const Case& c : cases) {
        std::wstring s = L"old";
        bool b = false;
        int i = 7;
        unsigned u = 7;
        int64_t l = 7;
        uint64_t ul = 7;
        double d = 7;
        // All seven getters run on every key, each into its own variable preset to a sentinel
        // (L"old" or 7), so a refusal can be told from a write.
        const bool answers[7] = {formatter.getString(c.key, s), formatter.getBool(c.key, b),
                                 formatter.getInt(c.key, i),    formatter.getUInt(c.key, u),
                                 formatter.getInt64(c.key, l),  formatter.getUInt64(c.key, ul),
                                 formatter.getDouble(c.key, d)};
        for (int k = 0; k < 7; ++k)
            EXPECT_EQ(c.fits[k], answers[k]) << "key " << std::string(c.key, c.key + wcslen(c.key)) << " getter " << k;
        // A refusal leaves the out argument as it was.
        if (!c.fits[0]) {
            EXPECT_EQ(L"old", s);
        }
        if (!c.fits[2]) {
            EXPECT_EQ(7, i);
        }
    }
    std::wstring s;
    uint64_t ul = 0;
    double d = 0;
    // The accepted values arrive unchanged, including a uint64 above the int64 range.
    EXPECT_TRUE(formatter.getString(L"s", s) && formatter.getUInt64(L"ul", ul) && formatter.getDouble(L"d", d));
    EXPECT_EQ(L"t", s);
    EXPECT_EQ(18000000000000000000ull, ul);
    EXPECT_EQ(1.5, d);
}

TEST(JSONFormatter, SettersWriteEachTypeAsJson)
{
    JSONFormatter formatter;
    formatter.setInt(L"i", -5);
    formatter.setUInt(L"u", 4000000000u);
    formatter.setInt64(L"l", -9000000000ll);
    formatter.setUInt64(L"ul", 18000000000000000000ull);
    formatter.setDouble(L"d", 0.25);
    // NaN has no JSON form and is written as null. The array setter keeps the order of its
    // strings.
    formatter.setDouble(L"nan", std::numeric_limits<double>::quiet_NaN());  // JSON has none: null
    formatter.setStringArray(L"a", {L"x", L"y"});
    EXPECT_EQ(L"{\"i\":-5,\"u\":4000000000,\"l\":-9000000000,\"ul\":18000000000000000000,\"d\":0.25,\"nan\":null,"
              L"\"a\":[\"x\",\"y\"]}",
              formatter.toString());
}

TEST(JSONFormatter, EscapesLikeTheWriterAndKeepsEmbeddedNulsInStrings)
{
    JSONFormatter formatter;
    // The units cover a quote, a backslash, a slash, newline, tab, two control units, an embedded
    // NUL, a non-ASCII unit, a surrogate pair and a plain character. The explicit length keeps the
    // NUL inside the string.
    const wchar_t units[] = {L'q', L'"', L'b', L'\\', L's', L'/', L'\n', L'\t', 0x01, 0x1f, 0x00, 0xe9, 0xd83d, 0xde00, L'!'};
    const std::wstring text(units, sizeof(units) / sizeof(units[0]));
    formatter.setString(L"k", text);
    formatter.setString(std::wstring(L"key\0cut", 7), L"v");  // keys end at their first NUL
    EXPECT_EQ(L"{\"k\":\"q\\\"b\\\\s/\\n\\t\\u0001\\u001F\\u0000\x00e9\xd83d\xde00!\",\"key\":\"v\"}",
              formatter.toString());
    std::wstring back;
    ASSERT_TRUE(formatter.getString(L"k", back));
    // The getter returns all 15 units, NUL included, both before and after the text round trip.
    EXPECT_EQ(text, back);

    // Round trip through the text.
    JSONFormatter reparsed = Parsed(formatter.toString());
    ASSERT_TRUE(reparsed.getString(L"k", back));
    EXPECT_EQ(text, back);

    // Inside arrays a string ends at its first NUL, both ways.
    formatter.setStringArray(L"a", {std::wstring(L"ab\0cd", 5)});
    formatter.appendString(L"a", std::wstring(L"ef\0gh", 5));
    std::vector<std::wstring> items;
    ASSERT_TRUE(formatter.getStringArray(L"a", items));
    EXPECT_THAT(items, ElementsAre(L"ab", L"ef"));
    items.clear();
    ASSERT_TRUE(Parsed(L"{\"a\":[\"x\\u0000y\"]}").getStringArray(L"a", items));
    EXPECT_THAT(items, ElementsAre(L"x"));
}

TEST(JSONFormatter, ArrayGettersAcceptAMissingMemberAndRefuseOtherShapes)
{
    // "mixed" has a number between two strings, and "objs" has a number between two objects, so
    // each walk has a wrong element to stop at.
    const JSONFormatter formatter = Parsed(L"{\"s\":\"t\",\"mixed\":[\"a\",1,\"b\"],\"objs\":[{\"x\":1},2,{}],"
                                           L"\"none\":[]}");
    std::vector<std::wstring> strings;
    std::vector<JSONFormatter> objects;
    // A missing member counts as an empty array and the getter succeeds. A member that holds no
    // array makes it fail.
    EXPECT_TRUE(formatter.getStringArray(L"missing", strings));
    EXPECT_TRUE(formatter.getObjectArray(L"missing", objects));
    EXPECT_THAT(strings, IsEmpty());
    EXPECT_THAT(objects, IsEmpty());
    EXPECT_FALSE(formatter.getStringArray(L"s", strings));
    EXPECT_FALSE(formatter.getObjectArray(L"s", objects));
    EXPECT_TRUE(formatter.getObjectArray(L"none", objects));
    EXPECT_THAT(objects, IsEmpty());

    // A wrong element stops the walk; what came before it stays.
    EXPECT_FALSE(formatter.getStringArray(L"mixed", strings));
    EXPECT_THAT(strings, ElementsAre(L"a"));
    EXPECT_FALSE(formatter.getObjectArray(L"objs", objects));
    ASSERT_EQ(1u, objects.size());
    EXPECT_EQ(L"{\"x\":1}", objects[0].toString());
}

TEST(JSONFormatter, ParseAnswersWhetherTheRootIsAnObject)
{
    struct Case {
        const wchar_t* text;
        bool object;
        const wchar_t* root;
    };
    // Each row gives the text, whether parse succeeds, and the document left afterwards. Valid
    // JSON whose root is not an object still replaces the document, but parse returns false. Text
    // that fails to parse leaves null. White space between tokens is dropped on output.
    const Case cases[] = {
        {L"{}", true, L"{}"},
        {L" {\"a\" : [1, {\"b\":null}]} ", true, L"{\"a\":[1,{\"b\":null}]}"},
        {L"[1]", false, L"[1]"},
        {L"\"text\"", false, L"\"text\""},
        {L"42", false, L"42"},
        {L"null", false, L"null"},
        {L"{} x", false, L"null"},
        {L"{\"a\":", false, L"null"},
        {L"", false, L"null"},
        // Escaped surrogates that make no pair, in a value, a key, an inner array, reversed.
        {L"{\"v\":\"\\uDC00\"}", false, L"null"},
        {L"{\"\\uDFAA\":0}", false, L"null"},
        {L"{\"a\":{\"b\":[\"x\\udc00y\"]}}", false, L"null"},
        {L"[\"\\uDd1e\\uD834\"]", false, L"null"},
        {L"{\"v\":\"\\uD800\"}", false, L"null"},
    };
    for (const Case& c : cases) {
        JSONFormatter formatter;
        // The member set beforehand shows that parse replaces the document in every case instead
        // of merging into it.
        formatter.setString(L"before", L"x");
        EXPECT_EQ(c.object, formatter.parse(c.text)) << std::string(c.text, c.text + wcslen(c.text));
        EXPECT_EQ(c.root, formatter.toString());
    }
    // A NUL inside the text is not white space.
    JSONFormatter formatter;
    // The NUL after a complete object counts as trailing content, so parse fails instead of
    // stopping at it.
    EXPECT_FALSE(formatter.parse(std::wstring(L"{}\0{", 4)));
}

TEST(JSONFormatter, WithARootThatIsNoObjectGettersFindNothingAndSettersChangeNothing)
{
    JSONFormatter formatter;
    // With a non-object root, every setter and appender below does nothing and every getter fails,
    // so the text stays ["a"].
    ASSERT_FALSE(formatter.parse(L"[\"a\"]"));
    formatter.setString(L"a", L"b");
    formatter.setInt(L"i", 1);
    formatter.appendString(L"list", L"x");
    formatter.appendObject(L"objs", JSONFormatter());
    formatter.setObject(L"o", JSONFormatter());
    EXPECT_EQ(L"[\"a\"]", formatter.toString());
    std::wstring text;
    std::vector<std::wstring> strings;
    std::vector<JSONFormatter> objects;
    JSONFormatter object;
    EXPECT_FALSE(formatter.getString(L"a", text));
    EXPECT_FALSE(formatter.getStringArray(L"a", strings));
    EXPECT_FALSE(formatter.getObjectArray(L"a", objects));
    EXPECT_FALSE(formatter.getObject(L"a", object));
}

TEST(JSONFormatter, SettingAnExistingMemberMovesTheLastIntoItsPlace)
{
    // Replacing a member is a swap-remove followed by an append. The last member c moves into a's
    // slot, then the new a goes at the end, so {a,b,c} becomes {c,b,a}.
    JSONFormatter formatter = Parsed(L"{\"a\":1,\"b\":2,\"c\":3}");
    formatter.setString(L"a", L"new");
    EXPECT_EQ(L"{\"c\":3,\"b\":2,\"a\":\"new\"}", formatter.toString());
    formatter.setBool(L"a", true);  // already last
    EXPECT_EQ(L"{\"c\":3,\"b\":2,\"a\":true}", formatter.toString());
}

TEST(JSONFormatter, NestedObjectsAreDeepCopiesInBothDirections)
{
    JSONFormatter source;
    source.setString(L"name", L"one");
    JSONFormatter target;
    // Each append and setObject copies source as it is at that moment. The later edits to source,
    // including the extra member, never reach target.
    target.appendObject(L"list", source);
    source.setString(L"name", L"two");
    target.appendObject(L"list", source);
    target.setObject(L"single", source);
    source.setString(L"name", L"three");
    source.setInt(L"extra", 1);
    EXPECT_EQ(L"{\"list\":[{\"name\":\"one\"},{\"name\":\"two\"}],\"single\":{\"name\":\"two\"}}", target.toString());

    std::vector<JSONFormatter> list;
    ASSERT_TRUE(target.getObjectArray(L"list", list));
    ASSERT_EQ(2u, list.size());
    list[0].setString(L"name", L"changed");
    JSONFormatter single;
    single.setString(L"gone", L"x");
    // getObject replaces the whole out object, so the member "gone" set beforehand disappears. On
    // a member that holds an array it fails and leaves the out object as it was.
    ASSERT_TRUE(target.getObject(L"single", single));
    EXPECT_EQ(L"{\"name\":\"two\"}", single.toString());
    EXPECT_FALSE(target.getObject(L"list", single));
    EXPECT_EQ(L"{\"name\":\"two\"}", single.toString());

    // The edit to list[0] reaches target only now, so getObjectArray handed back copies. By the
    // swap rule, "single" moves into list's slot and "list" goes to the end.
    target.setObjectArray(L"list", list);
    EXPECT_EQ(L"{\"single\":{\"name\":\"two\"},\"list\":[{\"name\":\"changed\"},{\"name\":\"two\"}]}",
              target.toString());

    // A formatter may read a member into itself and append itself.
    ASSERT_TRUE(target.getObject(L"single", target));
    target.appendObject(L"self", target);
    EXPECT_EQ(L"{\"name\":\"two\",\"self\":[{\"name\":\"two\"}]}", target.toString());

    // Copies and assignments own their documents.
    JSONFormatter copy(target);
    JSONFormatter assigned;
    assigned = copy;
    target.setInt(L"name", 0);
    copy.setInt(L"other", 1);
    EXPECT_EQ(L"{\"name\":\"two\",\"self\":[{\"name\":\"two\"}]}", assigned.toString());
}

TEST(JSONFormatter, AppendingToAMemberThatHoldsNoArrayChangesNothing)
{
    // Appending to a member that holds a string is refused without a trace. Appending under a new
    // name creates a one-item array.
    JSONFormatter formatter = Parsed(L"{\"s\":\"t\"}");
    formatter.appendString(L"s", L"x");
    formatter.appendObject(L"s", JSONFormatter());
    formatter.appendString(L"new", L"x");
    EXPECT_EQ(L"{\"s\":\"t\",\"new\":[\"x\"]}", formatter.toString());
}

TEST(JSONFormatter, DeeplyNestedTextFromOutsideIsCopiedAndWrittenWithoutRecursion)
{
    // The text nests 100000 arrays under the one response. Parsing, getObjectArray, the copy
    // constructor and toString all cope with that depth. The copy writes back the exact input
    // because the input has no white space.
    constexpr size_t depth = 100000;
    const std::wstring text = L"{\"responses\":[{\"x\":" + std::wstring(depth, L'[') + std::wstring(depth, L']') + L"}]}";
    JSONFormatter formatter = Parsed(text);
    std::vector<JSONFormatter> responses;
    ASSERT_TRUE(formatter.getObjectArray(L"responses", responses));
    ASSERT_EQ(1u, responses.size());
    JSONFormatter copy(formatter);
    EXPECT_EQ(text, copy.toString());
}

}  // namespace
