// The administrator password: kept only as a salted hash, checked case-sensitively, never
// read back, and refused before InitializeStore when the knob asks for it.
#include <gmock/gmock.h>

#include <algorithm>
#include <regex>

#include "GvsConfigFixture.h"
#include "common/Knobs.h"
#include "common/Registry.h"

namespace GvsTests {
namespace {

// Returns the status so that tests can check it. The expected HRESULT defaults to success.
long SetPassword(IGvsConfig* store, const std::wstring& password, HRESULT expected = S_OK)
{
    long status = -1;
    EXPECT_EQ(expected, store->SetAdminSetting(I4Id(200), Bstr(password), &status));
    return status;
}

short Authenticate(IGvsConfig* store, const std::wstring& password)
{
    // 7 is neither -1 nor 0, so a call that never writes the answer is noticed.
    short ok = 7;
    // The BSTR is built with an explicit length so that embedded nulls reach the store. A _bstr_t
    // built from a wchar_t pointer would stop at the first null.
    _bstr_t text(SysAllocStringLen(password.data(), static_cast<UINT>(password.size())), false);
    EXPECT_EQ(S_OK, store->AuthenticateAdministrator(text, &ok));
    return ok;
}

bool Contains(const std::vector<BYTE>& data, const void* bytes, size_t size)
{
    const BYTE* begin = static_cast<const BYTE*>(bytes);
    // A plain byte search, so the same helper finds both the single-byte form and the UTF-16 form
    // passed as raw bytes.
    return std::search(data.begin(), data.end(), begin, begin + size) != data.end();
}

std::string Narrow(const std::wstring& text)
{
    // Each unit is cast to char, which keeps ASCII text intact. It is used for messages and for
    // matching the ASCII hash text.
    return std::string(text.begin(), text.end());
}

TEST_F(GvsConfigTest, PasswordIsCheckedCaseSensitivelyAndSetupFollowsIt)
{
    short needed = 0, isSet = 7;
    ASSERT_EQ(S_OK, store->GetSetupNeeded(&needed));
    ASSERT_EQ(S_OK, store->IsAdminPasswordSet(&isSet));
    // Before any password is set, setup is reported as needed (-1) and no password is reported as
    // set.
    EXPECT_EQ(-1, needed);
    EXPECT_EQ(0, isSet);
    EXPECT_EQ(0, Authenticate(store, L"")) << "no password stored: nothing matches";

    EXPECT_EQ(0, SetPassword(store, L"pw"));
    EXPECT_EQ(-1, Authenticate(store, L"pw"));
    // Changed case, a trailing space, a prefix, the empty string and a longer string must all
    // fail.
    for (const wchar_t* wrong : {L"PW", L"Pw", L"pw ", L"p", L"", L"pwx"})
        EXPECT_EQ(0, Authenticate(store, wrong)) << Narrow(wrong);
    ASSERT_EQ(S_OK, store->GetSetupNeeded(&needed));
    ASSERT_EQ(S_OK, store->IsAdminPasswordSet(&isSet));
    EXPECT_EQ(0, needed);
    EXPECT_EQ(-1, isSet);

    // Another object (and the next password) sees the same store.
    IGvsConfigPtr other = CreateStore();
    EXPECT_EQ(-1, Authenticate(other, L"pw"));
    // The second object writes to the same registry store, so its password replaces the first and
    // only the new case matches afterwards.
    EXPECT_EQ(0, SetPassword(other, L"PW"));
    EXPECT_EQ(0, Authenticate(store, L"pw"));
    EXPECT_EQ(-1, Authenticate(store, L"PW"));
}

TEST_F(GvsConfigTest, EveryUnitOfThePasswordCounts)
{
    // Three units with a null in the middle. Checking only the part before the null must fail.
    EXPECT_EQ(0, SetPassword(store, std::wstring(L"a\0b", 3)));
    EXPECT_EQ(0, Authenticate(store, L"a"));
    EXPECT_EQ(-1, Authenticate(store, std::wstring(L"a\0b", 3)));
    // The empty string is a real password. Once set, it matches exactly, and a single space does
    // not match.
    EXPECT_EQ(0, SetPassword(store, L""));
    EXPECT_EQ(-1, Authenticate(store, L""));
    EXPECT_EQ(0, Authenticate(store, L" "));
}

TEST_F(GvsConfigTest, PasswordIsStoredOnlyAsASaltedHash)
{
    EXPECT_EQ(0, SetPassword(store, L"pw"));
    const std::wstring adminKey = std::wstring(kStoreKey) + L"\\Admin";
    const std::wstring first = ReadText(adminKey, L"200");
    // The stored value must be the algorithm name, 10000 iterations, 32 hex digits of salt and 64
    // hex digits of digest, separated by $.
    EXPECT_TRUE(std::regex_match(Narrow(first), std::regex("pbkdf2-sha256\\$10000\\$[0-9a-f]{32}\\$[0-9a-f]{64}")))
        << Narrow(first);

    const char ascii[] = {'p', 'w'};
    const wchar_t wide[] = {L'p', L'w'};
    // The whole subtree is scanned for the password's bytes, both as single bytes and as UTF-16.
    // Hex text cannot contain them, because hex letters stop at f.
    for (const RawValue& value : AllValues(L"SOFTWARE\\PexloStandins")) {
        SCOPED_TRACE(Narrow(value.key + L"\\" + value.name));
        EXPECT_FALSE(Contains(value.data, ascii, sizeof(ascii)));
        EXPECT_FALSE(Contains(value.data, wide, sizeof(wide)));
    }

    // The same password again gets a new salt.
    EXPECT_EQ(0, SetPassword(store, L"pw"));
    const std::wstring second = ReadText(adminKey, L"200");
    // The text before the salt is 20 characters, so the first 46 cover it plus 26 salt digits. A
    // new salt changes those digits while the same password still authenticates.
    EXPECT_NE(first.substr(0, 46), second.substr(0, 46));
    EXPECT_EQ(-1, Authenticate(store, L"pw"));
}

TEST_F(GvsConfigTest, PasswordIsNeverReadBack)
{
    EXPECT_EQ(0, SetPassword(store, L"pw"));
    // The value starts out filled, so the test proves that the refusal empties it.
    _variant_t status, value = Bstr(L"left over");
    EXPECT_EQ(E_ACCESSDENIED, store->GetAdminSetting(I4Id(200), &status, &value));
    EXPECT_EQ(VT_EMPTY, V_VT(&value));
    EXPECT_EQ(VT_I4, V_VT(&status));
    EXPECT_EQ(1, V_I4(&status));
}

TEST_F(GvsConfigTest, PasswordMustBeText)
{
    long status = -1;
    // A non-text password is refused with status 1. That includes VT_EMPTY, which here does not
    // delete anything, and afterwards no password counts as set.
    EXPECT_EQ(DISP_E_BADVARTYPE, store->SetAdminSetting(I4Id(200), I4Id(1234), &status));
    EXPECT_EQ(1, status);
    EXPECT_EQ(DISP_E_BADVARTYPE, store->SetAdminSetting(I4Id(200), _variant_t(), &status));
    short isSet = 7;
    ASSERT_EQ(S_OK, store->IsAdminPasswordSet(&isSet));
    EXPECT_EQ(0, isSet);
}

TEST_F(GvsConfigTest, HintIsStoredAsGiven)
{
    long status = -1;
    ASSERT_EQ(S_OK, store->SetAdminSetting(I4Id(201), Bstr(L"the usual"), &status));
    EXPECT_EQ(0, status);
    _variant_t readStatus, hint;
    ASSERT_EQ(S_OK, store->GetAdminSetting(I4Id(201), &readStatus, &hint));
    EXPECT_EQ(L"the usual", TextOf(hint));
    EXPECT_EQ(0, V_I4(&readStatus));
}

TEST_F(GvsConfigTest, RequireInitializeStoreRefusesThePasswordUntilTheStoreIsInitialized)
{
    // With the knob on, a password write is refused with access denied and status 1 until
    // InitializeStore has run.
    Standins::Knobs(kComponent).Set(L"RequireInitializeStore", 1);
    EXPECT_EQ(1, SetPassword(store, L"pw", E_ACCESSDENIED));
    short isSet = 7;
    ASSERT_EQ(S_OK, store->IsAdminPasswordSet(&isSet));
    EXPECT_EQ(0, isSet);

    const std::wstring initialized = std::wstring(kStoreKey) + L"\\Initialized";
    // InitializeStore is called twice to show that a repeat call also succeeds with status 0.
    for (int call = 0; call < 2; ++call) {
        long status = -1;
        ASSERT_EQ(S_OK, store->InitializeStore(&status));
        EXPECT_EQ(0, status);
    }
    {
        Standins::UniqueRegKey key;
        ASSERT_EQ(ERROR_SUCCESS, Standins::Registry::Open(initialized, KEY_READ, key));
        Standins::Registry::RawValue pid;
        ASSERT_EQ(ERROR_SUCCESS, Standins::Registry::Query(key.get(), L"Pid", pid));
        // InitializeStore records the calling process id and executable path under the Initialized
        // key.
        EXPECT_EQ(static_cast<long long>(GetCurrentProcessId()), Standins::Registry::AsNumber(pid).value_or(-1));
    }
    wchar_t exe[MAX_PATH];
    GetModuleFileNameW(nullptr, exe, MAX_PATH);
    EXPECT_EQ(std::wstring(exe), ReadText(initialized, L"Exe"));

    EXPECT_EQ(0, SetPassword(store, L"pw"));
    EXPECT_EQ(-1, Authenticate(store, L"pw"));
}

TEST_F(GvsConfigTest, WithoutTheKnobThePasswordNeedsNoInitialization)
{
    EXPECT_EQ(0, SetPassword(store, L"pw"));
    // Without the knob, setting the password never creates the Initialized key.
    EXPECT_FALSE(KeyExists(std::wstring(kStoreKey) + L"\\Initialized"));
}

}  // namespace
}  // namespace GvsTests
