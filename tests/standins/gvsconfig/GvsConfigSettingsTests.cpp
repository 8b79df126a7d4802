// Settings through the vtable: exact VARIANT round trip, id validation, null out pointers,
// and how user identifiers become registry keys.
#include <gmock/gmock.h>

#include "GvsConfigFixture.h"

namespace GvsTests {
namespace {

using ::testing::ElementsAre;

// One case: the VARIANT written, the type the read must report, and the value to compare against.
struct RoundTrip {
    const char* name;
    _variant_t written;
    VARTYPE readType;
    _variant_t expected;  // compared by type and exact bits / units
};

void ExpectSameVariant(const VARIANT& expected, const VARIANT& actual)
{
    // ASSERT stops on a type mismatch, so the union is never read under the wrong type.
    ASSERT_EQ(V_VT(&expected), V_VT(&actual));
    switch (V_VT(&expected)) {
    case VT_I2: EXPECT_EQ(V_I2(&expected), V_I2(&actual)); break;
    case VT_I4: EXPECT_EQ(V_I4(&expected), V_I4(&actual)); break;
    case VT_BOOL: EXPECT_EQ(V_BOOL(&expected), V_BOOL(&actual)); break;
    case VT_BSTR:
        ASSERT_NE(nullptr, V_BSTR(&actual)) << "an empty text must read back as a real BSTR";
        EXPECT_EQ(TextOf(expected), TextOf(actual));
        break;
    // Other types, such as VT_NULL, carry no payload here, so a matching type is enough.
    default: break;
    }
}

// A VARIANT of the given type whose payload `fill` sets.
template <typename Fill>
_variant_t Make(VARTYPE type, Fill fill)
{
    // The type is set before fill runs, so fill only writes the payload. Passing false gives that
    // payload to the returned _variant_t without a copy.
    VARIANT value;
    VariantInit(&value);
    V_VT(&value) = type;
    fill(value);
    return _variant_t(value, false);
}

class VariantRoundTrip : public GvsConfigTest {
protected:
    static std::vector<RoundTrip> Cases()
    {
        // These are static so that the by-reference cases point at storage that outlives the
        // VARIANTs returned.
        static long byRefNumber = 77;
        static BSTR byRefText = SysAllocString(L"by reference");
        // Detach moves the VT_I2 out of the temporary, so the static VARIANT keeps it.
        static VARIANT inner = Make(VT_I2, [](VARIANT& v) { V_I2(&v) = 12; }).Detach();
        const auto i2 = [](short n) { return Make(VT_I2, [n](VARIANT& v) { V_I2(&v) = n; }); };
        const auto boolean = [](VARIANT_BOOL raw) { return Make(VT_BOOL, [raw](VARIANT& v) { V_BOOL(&v) = raw; }); };
        const auto null = [] { return Make(VT_NULL, [](VARIANT&) {}); };
        // Eight units: a, a null, b, an accented letter, the two units of a surrogate pair, a
        // space and z.
        const std::wstring odd(L"a\0b\x00e9\xD83D\xDE00 z", 8);
        return {
            {"I4", I4Id(3), VT_I4, I4Id(3)},
            {"I4 negative", I4Id(-1), VT_I4, I4Id(-1)},
            {"I2", i2(-7), VT_I2, i2(-7)},
            {"BOOL 1 stays 1", boolean(1), VT_BOOL, boolean(1)},
            {"BOOL true", boolean(VARIANT_TRUE), VT_BOOL, boolean(VARIANT_TRUE)},
            {"empty BSTR", Bstr(L""), VT_BSTR, Bstr(L"")},
            {"BSTR with null, accent and surrogate pair", Bstr(odd), VT_BSTR, Bstr(odd)},
            {"null BSTR reads as empty", Make(VT_BSTR, [](VARIANT& v) { V_BSTR(&v) = nullptr; }), VT_BSTR, Bstr(L"")},
            {"NULL", null(), VT_NULL, null()},
            {"BYREF I4", Make(VT_I4 | VT_BYREF, [](VARIANT& v) { V_I4REF(&v) = &byRefNumber; }), VT_I4, I4Id(77)},
            {"BYREF BSTR", Make(VT_BSTR | VT_BYREF, [](VARIANT& v) { V_BSTRREF(&v) = &byRefText; }), VT_BSTR,
             Bstr(L"by reference")},
            {"BYREF VARIANT", Make(VT_VARIANT | VT_BYREF, [](VARIANT& v) { V_VARIANTREF(&v) = &inner; }), VT_I2, i2(12)},
        };
    }
};

TEST_F(VariantRoundTrip, UserSettingsComeBackExactly)
{
    // Each case overwrites the same user and id, so each read sees only the latest write.
    for (const RoundTrip& c : Cases()) {
        SCOPED_TRACE(c.name);
        // -5 is neither 0 nor 1, so a call that never sets the status is caught.
        long status = -5;
        ASSERT_EQ(S_OK, store->SetUserSetting(_bstr_t(L"1001"), 203, c.written, &status));
        EXPECT_EQ(0, status);
        _variant_t read;
        ASSERT_EQ(S_OK, store->GetUserSetting(_bstr_t(L"1001"), 203, &read));
        EXPECT_EQ(c.readType, V_VT(&read));
        ExpectSameVariant(c.expected, read);
    }
}

TEST_F(VariantRoundTrip, GlobalAndHintSettingsComeBackExactlyWithStatusZero)
{
    for (const RoundTrip& c : Cases()) {
        SCOPED_TRACE(c.name);
        long status = -5;
        // The global setting and the hint go through the same cases, and both must report status 0
        // when read back.
        ASSERT_EQ(S_OK, store->SetSetting(I4Id(337), c.written, &status));
        EXPECT_EQ(0, status);
        ASSERT_EQ(S_OK, store->SetAdminSetting(I4Id(201), c.written, &status));
        EXPECT_EQ(0, status);
        _variant_t readStatus, read, hintStatus, hint;
        ASSERT_EQ(S_OK, store->GetSetting(I4Id(337), &readStatus, &read));
        ASSERT_EQ(S_OK, store->GetAdminSetting(I4Id(201), &hintStatus, &hint));
        EXPECT_EQ(VT_I4, V_VT(&readStatus));
        EXPECT_EQ(0, V_I4(&readStatus));
        EXPECT_EQ(0, V_I4(&hintStatus));
        ExpectSameVariant(c.expected, read);
        ExpectSameVariant(c.expected, hint);
    }
}

TEST_F(GvsConfigTest, NeverWrittenSettingsAndUnknownUsersReadEmpty)
{
    _variant_t value, status;
    // An unknown user and a never-written setting are not errors: the read gives S_OK and an empty
    // value.
    EXPECT_EQ(S_OK, store->GetUserSetting(_bstr_t(L"nobody"), 210, &value));
    EXPECT_EQ(VT_EMPTY, V_VT(&value));
    EXPECT_EQ(S_OK, store->GetSetting(I4Id(337), &status, &value));
    EXPECT_EQ(VT_EMPTY, V_VT(&value));
    EXPECT_EQ(0, V_I4(&status));
    EXPECT_EQ(S_OK, store->GetAdminSetting(I4Id(201), &status, &value));
    EXPECT_EQ(VT_EMPTY, V_VT(&value));
    EXPECT_FALSE(KeyExists(std::wstring(kStoreKey) + L"\\Users\\nobody")) << "reading must not create the user";
}

TEST_F(GvsConfigTest, WritingEmptyDeletesTheSetting)
{
    long status = -1;
    ASSERT_EQ(S_OK, store->SetUserSetting(_bstr_t(L"1001"), 313, Bstr(L"a.example b.example"), &status));
    // Writing VT_EMPTY removes the value instead of storing an empty one, and still reports status
    // 0.
    ASSERT_EQ(S_OK, store->SetUserSetting(_bstr_t(L"1001"), 313, _variant_t(), &status));
    EXPECT_EQ(0, status);
    _variant_t value;
    ASSERT_EQ(S_OK, store->GetUserSetting(_bstr_t(L"1001"), 313, &value));
    EXPECT_EQ(VT_EMPTY, V_VT(&value));
}

TEST_F(GvsConfigTest, UnstorableTypesFailWithStatusOneAndChangeNothing)
{
    long status = -1;
    ASSERT_EQ(S_OK, store->SetUserSetting(_bstr_t(L"1001"), 203, I4Id(2), &status));
    // A double, a null IDispatch and an unsigned byte are all refused as unstorable.
    const _variant_t unstorable[] = {_variant_t(2.5), _variant_t(static_cast<IDispatch*>(nullptr)),
                                     _variant_t(static_cast<unsigned char>(4))};
    for (const _variant_t& value : unstorable) {
        SCOPED_TRACE(V_VT(&value));
        status = -1;
        EXPECT_EQ(DISP_E_BADVARTYPE, store->SetUserSetting(_bstr_t(L"1001"), 203, value, &status));
        EXPECT_EQ(1, status);
        // A failed write for a user without a key must not create that key.
        EXPECT_EQ(DISP_E_BADVARTYPE, store->SetUserSetting(_bstr_t(L"newcomer"), 203, value, &status));
    }
    _variant_t read;
    ASSERT_EQ(S_OK, store->GetUserSetting(_bstr_t(L"1001"), 203, &read));
    EXPECT_EQ(2, V_I4(&read));
    EXPECT_FALSE(KeyExists(std::wstring(kStoreKey) + L"\\Users\\newcomer"));
}

TEST_F(GvsConfigTest, IdsOutsideEachSpaceAreInvalidArguments)
{
    long status = -1;
    _variant_t value, variantStatus;
    // These ids are refused for user settings, while 203, 210 and 313 pass in other tests. Each
    // refusal reports status 1.
    for (const long id : {0L, 200L, 202L, 204L, 309L, 315L, 337L}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(E_INVALIDARG, store->GetUserSetting(_bstr_t(L"u"), id, &value));
        EXPECT_EQ(E_INVALIDARG, store->SetUserSetting(_bstr_t(L"u"), id, I4Id(1), &status));
        EXPECT_EQ(1, status);
    }
    // SetSetting and GetSetting accept 337 but not its neighbours, nor ids valid in other spaces.
    // Status 1 comes back both as a long and inside the status VARIANT.
    for (const long id : {203L, 336L, 338L, 200L}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(E_INVALIDARG, store->SetSetting(I4Id(id), I4Id(1), &status));
        EXPECT_EQ(1, status);
        EXPECT_EQ(E_INVALIDARG, store->GetSetting(I4Id(id), &variantStatus, &value));
        EXPECT_EQ(1, V_I4(&variantStatus));
    }
    // Admin settings take 200 and 201 elsewhere, but not 199, 202 or 337.
    for (const long id : {199L, 202L, 337L}) {
        EXPECT_EQ(E_INVALIDARG, store->SetAdminSetting(I4Id(id), Bstr(L"x"), &status));
        EXPECT_EQ(E_INVALIDARG, store->GetAdminSetting(I4Id(id), &variantStatus, &value));
    }
    // Age-group reads accept the six seeded ids but not these.
    for (const long id : {203L, 222L, 235L, 242L})
        EXPECT_EQ(E_INVALIDARG, store->GetAgeGroupSetting(1, I4Id(id), &variantStatus, &value));
    // None of the refused calls created a key for user u.
    EXPECT_FALSE(KeyExists(std::wstring(kStoreKey) + L"\\Users\\u"));
}

TEST_F(GvsConfigTest, VariantIdsMustHoldI4DirectlyOrByReference)
{
    long status = -1;
    // A VT_I4|VT_BYREF id is followed to its number and accepted.
    long id = 337;
    VARIANT byRef;
    VariantInit(&byRef);
    V_VT(&byRef) = VT_I4 | VT_BYREF;
    V_I4REF(&byRef) = &id;
    EXPECT_EQ(S_OK, store->SetSetting(byRef, Bstr(L"Eastern Standard Time"), &status));
    EXPECT_EQ(0, status);

    VARIANT nullRef;
    VariantInit(&nullRef);
    V_VT(&nullRef) = VT_I4 | VT_BYREF;
    V_I4REF(&nullRef) = nullptr;
    // Refused ids: an I2, text, a double, an empty VARIANT and a by-reference I4 with a null
    // pointer. Passing true copies nullRef into the _variant_t.
    const _variant_t wrongTypes[] = {_variant_t(static_cast<short>(337)), Bstr(L"337"), _variant_t(337.0), _variant_t(),
                                     _variant_t(nullRef, true)};
    for (const _variant_t& wrong : wrongTypes) {
        SCOPED_TRACE(V_VT(&wrong));
        status = -1;
        EXPECT_EQ(E_INVALIDARG, store->SetSetting(wrong, I4Id(1), &status));
        EXPECT_EQ(1, status);
    }
    _variant_t readStatus, value;
    // The refused writes left alone the text stored through the by-reference id.
    ASSERT_EQ(S_OK, store->GetSetting(I4Id(337), &readStatus, &value));
    EXPECT_EQ(L"Eastern Standard Time", TextOf(value));
}

TEST_F(GvsConfigTest, NullOutPointersAreRefused)
{
    _variant_t v;
    long l = 0;
    short s = 0;
    const _bstr_t user(L"u");
    // Each method refuses a null out pointer with E_POINTER. The key checks at the end show that
    // no user, Admin or Initialized key was created along the way.
    EXPECT_EQ(E_POINTER, store->GetSetting(I4Id(337), nullptr, &v));
    EXPECT_EQ(E_POINTER, store->GetSetting(I4Id(337), &v, nullptr));
    EXPECT_EQ(E_POINTER, store->SetSetting(I4Id(337), I4Id(1), nullptr));
    EXPECT_EQ(E_POINTER, store->GetWindowsUsers(nullptr));
    EXPECT_EQ(E_POINTER, store->AddUser(user, nullptr));
    EXPECT_EQ(E_POINTER, store->GetUserSetting(user, 203, nullptr));
    EXPECT_EQ(E_POINTER, store->SetUserSetting(user, 203, I4Id(1), nullptr));
    EXPECT_EQ(E_POINTER, store->IsUserKnown(user, nullptr));
    EXPECT_EQ(E_POINTER, store->GetAdminSetting(I4Id(201), nullptr, &v));
    EXPECT_EQ(E_POINTER, store->SetAdminSetting(I4Id(200), Bstr(L"pw"), nullptr));
    EXPECT_EQ(E_POINTER, store->SetAdminSetting(I4Id(201), Bstr(L"hint"), nullptr));
    EXPECT_EQ(E_POINTER, store->AuthenticateAdministrator(user, nullptr));
    EXPECT_EQ(E_POINTER, store->GetSetupNeeded(nullptr));
    EXPECT_EQ(E_POINTER, store->GetAgeGroupSetting(1, I4Id(210), &v, nullptr));
    EXPECT_EQ(E_POINTER, store->GetCategoryCatalogue(nullptr));
    EXPECT_EQ(E_POINTER, store->IsUserProtected(user, nullptr));
    EXPECT_EQ(E_POINTER, store->SetUserProtected(user, -1, nullptr));
    EXPECT_EQ(E_POINTER, store->InitializeStore(nullptr));
    EXPECT_EQ(E_POINTER, store->IsAdminPasswordSet(nullptr));
    EXPECT_FALSE(KeyExists(std::wstring(kStoreKey) + L"\\Users\\u"));
    EXPECT_FALSE(KeyExists(std::wstring(kStoreKey) + L"\\Admin"));
    EXPECT_FALSE(KeyExists(std::wstring(kStoreKey) + L"\\Initialized"));
    (void)l;
    (void)s;
}

TEST_F(GvsConfigTest, UserIdsAreEncodedIntoOneKeyEach)
{
    long status = -1;
    // The backslash becomes ~ plus four hex digits, so the id stays a single key rather than a
    // path.
    ASSERT_EQ(S_OK, store->SetUserSetting(_bstr_t(L"a\\b"), 203, I4Id(4), &status));
    EXPECT_THAT(SubkeyNames(std::wstring(kStoreKey) + L"\\Users"), ElementsAre(L"a~005Cb"));

    // Registry names ignore case; user ids do not.
    ASSERT_EQ(S_OK, store->SetUserSetting(_bstr_t(L"Ann"), 203, I4Id(1), &status));
    ASSERT_EQ(S_OK, store->SetUserSetting(_bstr_t(L"ann"), 203, I4Id(2), &status));
    _variant_t upper, lower;
    ASSERT_EQ(S_OK, store->GetUserSetting(_bstr_t(L"Ann"), 203, &upper));
    ASSERT_EQ(S_OK, store->GetUserSetting(_bstr_t(L"ann"), 203, &lower));
    EXPECT_EQ(1, V_I4(&upper));
    EXPECT_EQ(2, V_I4(&lower));
    // An upper-case letter is escaped the same way, so A becomes ~0041, and Ann and ann map to
    // different keys.
    EXPECT_TRUE(KeyExists(std::wstring(kStoreKey) + L"\\Users\\~0041nn"));

    // A null BSTR is the empty id.
    ASSERT_EQ(S_OK, store->SetUserSetting(nullptr, 203, I4Id(5), &status));
    _variant_t empty;
    ASSERT_EQ(S_OK, store->GetUserSetting(_bstr_t(L""), 203, &empty));
    EXPECT_EQ(5, V_I4(&empty));
    // The empty id is stored under a key named by the single character ~.
    EXPECT_TRUE(KeyExists(std::wstring(kStoreKey) + L"\\Users\\~"));
}

TEST_F(GvsConfigTest, UserIdsWhoseKeyNameWouldPass255CharactersAreRefused)
{
    long status = -1;
    // 255 unescaped letters fit exactly. 256 are refused with status 1.
    EXPECT_EQ(S_OK, store->AddUser(_bstr_t(std::wstring(255, L'a').c_str()), &status));
    EXPECT_EQ(E_INVALIDARG, store->AddUser(_bstr_t(std::wstring(256, L'a').c_str()), &status));
    EXPECT_EQ(1, status);
    // Each A takes five characters once escaped: 51 × 5 = 255 fits, while 52 × 5 = 260 is refused.
    EXPECT_EQ(E_INVALIDARG, store->SetUserSetting(_bstr_t(std::wstring(52, L'A').c_str()), 203, I4Id(1), &status));
    EXPECT_EQ(1, status);
    EXPECT_EQ(S_OK, store->SetUserSetting(_bstr_t(std::wstring(51, L'A').c_str()), 203, I4Id(1), &status));
}

TEST_F(GvsConfigTest, UsersBecomeKnownOnlyThroughAddUserWhichIsIdempotent)
{
    long known = -1, status = -1;
    // Known is reported as 1 or 0, not -1.
    ASSERT_EQ(S_OK, store->IsUserKnown(_bstr_t(L"1002"), &known));
    EXPECT_EQ(0, known);
    // Storing a setting creates the user's key but does not mark the user as known.
    ASSERT_EQ(S_OK, store->SetUserSetting(_bstr_t(L"1002"), 203, I4Id(3), &status));
    ASSERT_EQ(S_OK, store->IsUserKnown(_bstr_t(L"1002"), &known));
    EXPECT_EQ(0, known);
    // A second AddUser is also accepted with status 0 and leaves the user known.
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(S_OK, store->AddUser(_bstr_t(L"1002"), &status));
        EXPECT_EQ(0, status);
        ASSERT_EQ(S_OK, store->IsUserKnown(_bstr_t(L"1002"), &known));
        EXPECT_EQ(1, known);
    }
    _variant_t kept;
    ASSERT_EQ(S_OK, store->GetUserSetting(_bstr_t(L"1002"), 203, &kept));
    EXPECT_EQ(3, V_I4(&kept)) << "adding a user must keep its settings";
}

TEST_F(GvsConfigTest, ProtectionTakesOnlyMinusOneOrZero)
{
    short isProtected = 7;
    long status = -1;
    // A user that has never been marked reads as 0.
    ASSERT_EQ(S_OK, store->IsUserProtected(_bstr_t(L"1003"), &isProtected));
    EXPECT_EQ(0, isProtected);
    ASSERT_EQ(S_OK, store->SetUserProtected(_bstr_t(L"1003"), -1, &status));
    EXPECT_EQ(0, status);
    ASSERT_EQ(S_OK, store->IsUserProtected(_bstr_t(L"1003"), &isProtected));
    EXPECT_EQ(-1, isProtected);
    // Only -1 and 0 are accepted. Any other value, 1 included, is refused with status 1 and leaves
    // the mark as it was.
    for (const long wrong : {1L, 2L, -2L}) {
        EXPECT_EQ(E_INVALIDARG, store->SetUserProtected(_bstr_t(L"1003"), wrong, &status));
        EXPECT_EQ(1, status);
    }
    ASSERT_EQ(S_OK, store->IsUserProtected(_bstr_t(L"1003"), &isProtected));
    EXPECT_EQ(-1, isProtected);
    ASSERT_EQ(S_OK, store->SetUserProtected(_bstr_t(L"1003"), 0, &status));
    ASSERT_EQ(S_OK, store->IsUserProtected(_bstr_t(L"1003"), &isProtected));
    EXPECT_EQ(0, isProtected);
}

}  // namespace
}  // namespace GvsTests
