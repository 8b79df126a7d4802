// The product's registry settings: the affiliate and its settings with their "default"
// fallback, the category map, the generic enumerators and the byte buffer.
#include <gmock/gmock.h>

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "ByteBuffer.h"
#include "MachineKeyRedirect.h"
#include "ProductSettings.h"
#include "RegistryEnum.h"

namespace {

using ::testing::ElementsAre;
using ::testing::Pair;

// The product settings key inside the redirected HKLM; the default subkey answers whatever the
// affiliate's own subkey lacks.
const std::wstring kSettings = L"Software\\Brevant\\GVS\\Settings";
const std::wstring kDefault = kSettings + L"\\default";

class ProductSettings : public MachineKeyRedirect {
protected:
    // Deletes the whole vendor tree so each case starts from nothing; the result is ignored
    // because the tree may not exist yet.
    static void RemoveSettings() { RegDeleteTreeW(HKEY_LOCAL_MACHINE, L"Software\\Brevant"); }
    static void PutRawText(const std::wstring& key, const wchar_t* name, DWORD type, const std::wstring& bytes,
                           DWORD byteCount)
    {
        Put(key, name, type, bytes.data(), byteCount);
    }
};

TEST_F(ProductSettings, AffiliateIdFallsBackToDefaultUnlessATerminatedTextIsStored)
{
    struct Case {
        const char* label;
        void (*store)();
        std::wstring expected;
    };
    // Byte counts are of wide characters: L"123" with 4 bytes stores "12" without a terminator and
    // 5 bytes is odd, while L"%TEMP%" with 14 bytes is six characters plus their terminator, taken
    // unexpanded.
    const Case cases[] = {
        {"no affid", [] { MakeKey(kSettings); }, L"default"},
        {"empty", [] { PutText(kSettings, L"affid", L""); }, L"default"},
        {"empty data", [] { Put(kSettings, L"affid", REG_SZ, L"", 0); }, L"default"},
        {"zero", [] { PutText(kSettings, L"affid", L"0"); }, L"default"},
        {"leading zero kept", [] { PutText(kSettings, L"affid", L"05"); }, L"05"},
        {"expand text not expanded", [] { Put(kSettings, L"affid", REG_EXPAND_SZ, L"%TEMP%", 14); }, L"%TEMP%"},
        {"300 characters", [] { PutText(kSettings, L"affid", std::wstring(300, L'7')); }, L"default"},
        // RegSetValueExW counts a terminator the caller left out when one follows the data, so the
        // unterminated texts are followed by more characters.
        {"no terminator", [] { Put(kSettings, L"affid", REG_SZ, L"123", 4); }, L"default"},
        {"odd byte count", [] { Put(kSettings, L"affid", REG_SZ, L"123", 5); }, L"default"},
        {"a number", [] { PutDword(kSettings, L"affid", 12); }, L"default"},
    };
    for (const Case& c : cases) {
        RemoveSettings();
        // Each case writes into an emptied tree; the label goes into the failure message so a
        // failing case can be told apart.
        c.store();
        std::wstring affId;
        EXPECT_TRUE(GetProductAffId(affId)) << c.label;
        EXPECT_EQ(c.expected, affId) << c.label;
    }

    // With no Settings key at all the reader fails and leaves its argument as it was.
    RemoveSettings();
    std::wstring untouched = L"kept";
    EXPECT_FALSE(GetProductAffId(untouched));
    EXPECT_EQ(L"kept", untouched);
}

TEST_F(ProductSettings, DwordSettingIsReadUnderTheAffiliateElseUnderDefault)
{
    // Affiliate 77 holds AlertTimeOut, so 4321 wins over the default's 1234; its
    // TopURLCountInReport is text, so the default's 9 is read instead.
    PutText(kSettings, L"affid", L"77");
    PutDword(kDefault, L"TopURLCountInReport", 9);
    PutDword(kDefault, L"AlertTimeOut", 1234);
    PutDword(kSettings + L"\\77", L"AlertTimeOut", 4321);
    PutText(kSettings + L"\\77", L"TopURLCountInReport", L"3");  // wrong type: counts as missing

    std::wstring affId;
    DWORD value = 0;
    // The first call fills the empty affId from the affid value; later calls in this test pass it
    // back filled.
    EXPECT_TRUE(GetAffIdDWORDSetting(affId, L"AlertTimeOut", value));
    EXPECT_EQ(4321u, value);
    EXPECT_EQ(L"77", affId);  // cached for the next read
    EXPECT_TRUE(GetAffIdDWORDSetting(affId, L"TopURLCountInReport", value));
    EXPECT_EQ(9u, value);
    // A name missing under both keys, or a null name, gives false.
    EXPECT_FALSE(GetAffIdDWORDSetting(affId, L"Missing", value));
    EXPECT_FALSE(GetAffIdDWORDSetting(affId, nullptr, value));

    // A cached identifier is used as given: "88" has no key, so "default" answers.
    std::wstring cached = L"88";
    EXPECT_TRUE(GetAffIdDWORDSetting(cached, L"AlertTimeOut", value));
    EXPECT_EQ(1234u, value);
}

TEST_F(ProductSettings, ADwordSettingIsTakenOnlyWhenItHoldsExactlyFourBytes)
{
    const std::wstring affiliate = kSettings + L"\\77";
    const BYTE ones[] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    const BYTE ten[] = {0x0A, 0x00, 0x00, 0x00};
    struct Case {
        const char* label;
        DWORD affiliateType, affiliateBytes;  // REG_NONE: not stored
        DWORD defaultBytes;                   // of the number 10; 0: not stored
        bool found;
        DWORD expected;
    };
    // Trace of the first case: the REG_BINARY bytes under 77 are skipped, the default holds two
    // bytes of 10, not four, so nothing is found and value keeps its 17; eight affiliate bytes are
    // rejected just as three are.
    const Case cases[] = {
        // The wrong type's bytes must not show through the short number read after them.
        {"another type, then a short default", REG_BINARY, 4, 2, false, 17},
        {"another type, then a whole default", REG_BINARY, 4, 4, true, 10},
        {"a short number, then a whole default", REG_DWORD, 2, 4, true, 10},
        {"three bytes", REG_DWORD, 3, 0, false, 17},
        {"no bytes", REG_DWORD, 0, 0, false, 17},
        {"eight bytes, then a whole default", REG_DWORD, 8, 4, true, 10},
        {"a whole number", REG_DWORD, 4, 0, true, 0xFFFFFFFF},
    };
    for (const Case& c : cases) {
        RemoveSettings();
        PutText(kSettings, L"affid", L"77");
        if (c.affiliateType != REG_NONE)
            Put(affiliate, L"AlertTimeOut", c.affiliateType, ones, c.affiliateBytes);
        if (c.defaultBytes != 0)
            Put(kDefault, L"AlertTimeOut", REG_DWORD, ten, c.defaultBytes);
        std::wstring affId;
        // 17 marks a value the reader never wrote.
        DWORD value = 17;
        EXPECT_EQ(c.found, GetAffIdDWORDSetting(affId, L"AlertTimeOut", value)) << c.label;
        EXPECT_EQ(c.expected, value) << c.label;
    }
}

// Without any settings both readers fail and touch neither the identifier nor the text.
TEST_F(ProductSettings, NothingIsReadWithoutTheSettingsKey)
{
    std::wstring affId;
    DWORD value = 17;
    std::wstring text = L"before";
    EXPECT_FALSE(GetAffIdDWORDSetting(affId, L"AlertTimeOut", value));
    EXPECT_FALSE(GetAffIdStringSetting(affId, L"ReportLinkContext", text));
    EXPECT_EQ(L"", affId);
    EXPECT_EQ(L"before", text);
}

TEST_F(ProductSettings, StringSettingHoldsAtMost260TerminatedCharacters)
{
    PutText(kSettings, L"affid", L"77");
    const std::wstring affiliate = kSettings + L"\\77";
    PutText(kDefault, L"ReportLinkContext", L"default link");
    // 260 characters pass; 261 under the affiliate are rejected and the default's text answers
    // instead.
    PutText(affiliate, L"Longest", std::wstring(260, L'x'));
    PutText(affiliate, L"TooLong", std::wstring(261, L'x'));
    PutText(kDefault, L"TooLong", L"from default");
    // Six bytes store "abc" with no terminator; no default exists, so the read fails.
    Put(affiliate, L"Unterminated", REG_SZ, L"abcd", 6);
    // Eighteen bytes are eight characters and their terminator; the text comes back unexpanded.
    Put(affiliate, L"Expand", REG_EXPAND_SZ, L"%TEMP%\\x", 18);

    std::wstring affId;
    std::wstring text;
    EXPECT_TRUE(GetAffIdStringSetting(affId, L"ReportLinkContext", text));
    EXPECT_EQ(L"default link", text);
    EXPECT_TRUE(GetAffIdStringSetting(affId, L"Longest", text));
    EXPECT_EQ(std::wstring(260, L'x'), text);
    EXPECT_TRUE(GetAffIdStringSetting(affId, L"TooLong", text));
    EXPECT_EQ(L"from default", text);
    EXPECT_FALSE(GetAffIdStringSetting(affId, L"Unterminated", text));
    EXPECT_TRUE(GetAffIdStringSetting(affId, L"Expand", text));
    EXPECT_EQ(L"%TEMP%\\x", text);
    EXPECT_FALSE(GetAffIdStringSetting(affId, nullptr, text));
}

TEST_F(ProductSettings, AffiliateCategoriesReplaceDefaultOnesInAnyLetterCase)
{
    const std::wstring defaults = kDefault + L"\\Categories";
    const std::wstring own = kSettings + L"\\77\\Categories";
    PutText(defaults, L"Adult", L"21001");
    PutText(defaults, L"Games", L"21008");
    PutText(defaults, L"Dating", L" -12abc");
    PutDword(defaults, L"Numbered", 5);  // not text: ignored
    PutText(kSettings, L"affid", L"77");
    PutText(own, L"ADULT", L"31001");
    PutText(own, L"Social", L"not a number");

    // The stale entry is dropped because the map is rebuilt; the affiliate's ADULT replaces
    // Adult's value but the default's spelling stays, " -12abc" gives -12, text without a number
    // gives 0, and the DWORD value is skipped.
    CategoryStringIds ids{{L"stale", 1}};
    LoadCategoryStringIds(&ids);
    EXPECT_THAT(ids, ElementsAre(Pair(L"Adult", 31001), Pair(L"Dating", -12), Pair(L"Games", 21008),
                                 Pair(L"Social", 0)));
    // Lookups ignore letter case too.
    EXPECT_EQ(31001, ids.at(L"aDuLt"));

    // A null map is accepted; with the tree gone the map ends up empty.
    LoadCategoryStringIds(nullptr);
    RemoveSettings();
    LoadCategoryStringIds(&ids);
    EXPECT_TRUE(ids.empty());
}

// The enumeration order of the key's values, read with buffers large enough for all of them.
std::vector<std::wstring> EnumerationOrder(HKEY key)
{
    std::vector<std::wstring> names;
    // Names up to 20000 characters fit, far beyond any the tests write; length is reset each round
    // because RegEnumValueW replaces it with the name's length, and any non-success,
    // ERROR_NO_MORE_ITEMS included, ends the walk.
    std::vector<wchar_t> name(20000);
    for (DWORD index = 0;; ++index) {
        DWORD length = static_cast<DWORD>(name.size());
        if (RegEnumValueW(key, index, name.data(), &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        names.emplace_back(name.data(), length);
    }
    return names;
}

class RegistryEnumeration : public MachineKeyRedirect {
protected:
    const std::wstring kKey = L"Software\\Enumerated";

    // Value names in the order the enumerator stored them.
    std::vector<std::wstring> Names(const std::vector<RegistryValue>& values)
    {
        std::vector<std::wstring> names;
        for (const RegistryValue& value : values)
            names.push_back(value.name);
        return names;
    }
};

TEST_F(RegistryEnumeration, ValuesAreRecordedByTypeAndTextsEndWhereTheirDataEnds)
{
    // A long text first fills the reused buffer; the unterminated one after it must not show
    // its tail.
    PutText(kKey, L"a-long", L"0123456789");
    Put(kKey, L"b-unterminated", REG_SZ, L"abZ", 4);  // stored without its terminator
    PutDword(kKey, L"c-number", 0x01020304);
    Put(kKey, L"d-short-number", REG_DWORD, "\x05\x06", 2);
    const BYTE bytes[] = {0, 1, 2, 250};
    Put(kKey, L"e-binary", REG_BINARY, bytes, sizeof(bytes));
    const ULONGLONG big = 5;
    Put(kKey, L"f-qword", REG_QWORD, &big, sizeof(big));
    Put(kKey, L"g-multi", REG_MULTI_SZ, L"x\0y\0", 10);
    PutText(kKey, L"h-after", L"still listed");

    std::vector<RegistryValue> values(1);
    values[0].name = L"kept";
    // The list is appended to: "kept" stays first and the six values of handled types follow, so
    // the REG_QWORD and REG_MULTI_SZ values are left out, giving seven entries.
    EnumRegistryValues(HKEY_LOCAL_MACHINE, kKey.c_str(), &values);
    ASSERT_EQ(7u, values.size());
    std::map<std::wstring, const RegistryValue*> byName;
    for (const RegistryValue& value : values)
        byName[value.name] = &value;
    EXPECT_EQ(L"kept", values[0].name);
    EXPECT_EQ(L"0123456789", byName[L"a-long"]->text);
    EXPECT_EQ(L"ab", byName[L"b-unterminated"]->text);
    EXPECT_EQ(static_cast<DWORD>(REG_SZ), byName[L"b-unterminated"]->type);
    EXPECT_EQ(0x01020304u, byName[L"c-number"]->number);
    EXPECT_EQ(static_cast<DWORD>(REG_DWORD), byName[L"d-short-number"]->type);
    // A REG_DWORD shorter than four bytes is listed with its type but a number of 0.
    EXPECT_EQ(0u, byName[L"d-short-number"]->number);
    const RegistryValue& binary = *byName[L"e-binary"];
    ASSERT_EQ(4u, binary.binary.Size());
    EXPECT_EQ(0, memcmp(bytes, binary.binary.Data(), 4));
    // Binary data goes only to binary and text only to text.
    EXPECT_TRUE(binary.text.empty());
    EXPECT_EQ(L"still listed", byName[L"h-after"]->text);
    EXPECT_EQ(0u, byName.count(L"f-qword") + byName.count(L"g-multi"));
    EXPECT_EQ(0u, byName[L"a-long"]->binary.Size());

    // A null list is accepted, and a missing key leaves the list as it was.
    EnumRegistryValues(HKEY_LOCAL_MACHINE, kKey.c_str(), nullptr);
    EnumRegistryValues(HKEY_LOCAL_MACHINE, L"Software\\Missing", &values);
    EXPECT_EQ(7u, values.size());
}

TEST_F(RegistryEnumeration, StopsAtANameOrDataTooLargeForItsBuffers)
{
    struct Case {
        const char* label;
        std::wstring name;
        DWORD dataBytes;
    };
    // Limits traced: a name fits below 1024 characters (1023 does, 1100 does not) and data up to
    // 32768 bytes (32770 does not); a value that does not fit ends the enumeration there.
    const Case cases[] = {
        {"1100-character name", L"m" + std::wstring(1099, L'n'), 4},
        {"1023-character name", L"m" + std::wstring(1022, L'n'), 4},
        {"data of 32770 bytes", L"m-big", 32770},
        {"data of 32768 bytes", L"m-big", 32768},
    };
    for (const Case& c : cases) {
        RegDeleteTreeW(HKEY_LOCAL_MACHINE, kKey.c_str());
        for (const wchar_t* name : {L"a", L"k", L"t", L"z"})
            PutText(kKey, name, L"v");
        std::vector<BYTE> data(c.dataBytes, 7);
        Put(kKey, c.name.c_str(), REG_BINARY, data.data(), c.dataBytes);

        HKEY key = nullptr;
        ASSERT_EQ(ERROR_SUCCESS, RegOpenKeyExW(HKEY_LOCAL_MACHINE, kKey.c_str(), 0, KEY_READ, &key));
        // The registry's own order, not the names' order, decides which values come before the
        // oversized one, so the expectation is built from it.
        const std::vector<std::wstring> order = EnumerationOrder(key);
        RegCloseKey(key);
        const bool fits = c.name.size() < 1024 && c.dataBytes <= 32768;
        std::vector<std::wstring> expected;
        for (const std::wstring& name : order) {
            if (name == c.name && !fits)
                break;
            expected.push_back(name);
        }

        std::vector<RegistryValue> values;
        EnumRegistryValues(HKEY_LOCAL_MACHINE, kKey.c_str(), &values);
        EXPECT_EQ(expected, Names(values)) << c.label;
        // Fitting cases list all five values: the four texts plus the large one.
        EXPECT_EQ(fits ? 5u : expected.size(), values.size()) << c.label;
    }
}

TEST_F(RegistryEnumeration, SubKeysReplaceTheListInEnumerationOrder)
{
    for (const wchar_t* name : {L"Zeta", L"alpha", L"Mid"})
        MakeKey(kKey + L"\\" + name);
    PutText(kKey, L"value", L"not a key");

    std::vector<std::wstring> names{L"stale"};
    // The stale name is replaced and the text value is not listed as a subkey; the names are
    // sorted case-insensitively because only the set is checked.
    EnumRegistrySubKeys(HKEY_LOCAL_MACHINE, kKey.c_str(), &names);
    std::vector<std::wstring> sorted = names;
    std::sort(sorted.begin(), sorted.end(), NoCaseLess());
    EXPECT_THAT(sorted, ElementsAre(L"alpha", L"Mid", L"Zeta"));

    // A key without subkeys, or a missing key, empties the list; a null list is accepted.
    EnumRegistrySubKeys(HKEY_LOCAL_MACHINE, (kKey + L"\\alpha").c_str(), &names);
    EXPECT_TRUE(names.empty());
    names = {L"stale"};
    EnumRegistrySubKeys(HKEY_LOCAL_MACHINE, L"Software\\Missing", &names);
    EXPECT_TRUE(names.empty());
    EnumRegistrySubKeys(HKEY_LOCAL_MACHINE, kKey.c_str(), nullptr);
}

TEST(ByteBuffer, SetReplacesStorageOnlyWhenTooSmall)
{
    // With true the buffer holds no storage until the first Set, which allocates at least the grow
    // size of 16.
    CByteBuffer buffer(16, true);
    EXPECT_FALSE(buffer.IsValid());
    ASSERT_TRUE(buffer.Set("abc", 3));
    EXPECT_EQ(16u, buffer.Capacity());  // at least the grow size
    const BYTE* first = buffer.Data();
    ASSERT_TRUE(buffer.Set("0123456789", 10));
    // Ten bytes fit in 16, so the storage is reused; 40 do not, and the new capacity is exactly
    // 40.
    EXPECT_EQ(first, buffer.Data());
    std::vector<char> large(40, 'x');
    ASSERT_TRUE(buffer.Set(large.data(), 40));
    EXPECT_EQ(40u, buffer.Capacity());
    EXPECT_EQ(40u, buffer.Size());

    // A null source succeeds with size 0 and keeps the storage; a zero length keeps the capacity
    // as well.
    EXPECT_TRUE(buffer.Set(nullptr, 5));
    EXPECT_EQ(0u, buffer.Size());
    EXPECT_TRUE(buffer.IsValid());
    EXPECT_TRUE(buffer.Set("x", 0));
    EXPECT_EQ(40u, buffer.Capacity());

    // Clear(false) keeps the buffer valid; Free leaves it invalid and Data returns null.
    buffer.Clear(false);
    EXPECT_TRUE(buffer.IsValid());
    buffer.Free();
    EXPECT_FALSE(buffer.IsValid());
    EXPECT_EQ(nullptr, buffer.Data());

    // With false the storage exists at once, empty.
    CByteBuffer eager(8, false);
    EXPECT_TRUE(eager.IsValid());
    EXPECT_EQ(0u, eager.Size());
}

TEST(ByteBuffer, CopiesOwnTheirBytes)
{
    CByteBuffer original;
    ASSERT_TRUE(original.Set("abcd", 4));
    // Copy construction and assignment each take their own storage, so changing the original
    // leaves both copies with abcd.
    CByteBuffer copy(original);
    CByteBuffer assigned;
    assigned = original;
    original.Set("wxyz", 4);
    EXPECT_EQ(0, memcmp("abcd", copy.Data(), 4));
    EXPECT_EQ(0, memcmp("abcd", assigned.Data(), 4));
    EXPECT_NE(original.Data(), copy.Data());

    CByteBuffer empty;
    // Assigning a buffer that never got storage leaves the target empty and invalid too.
    copy = empty;
    EXPECT_EQ(0u, copy.Size());
    EXPECT_FALSE(copy.IsValid());
}

}  // namespace
