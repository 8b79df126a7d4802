#include "InstalledStore.h"

#include "ComApartmentGuard.h"
#include "common/Journal.h"
#include "common/StandinsReset.h"
#include "sdk/LogCapture.h"

namespace ModuleTest {

namespace {

// A failed creation records a test failure but still returns the pointer, which is then empty.
IGvsConfigPtr Store()
{
    IGvsConfigPtr store;
    EXPECT_EQ(S_OK, store.CreateInstance(Halden::kClsidGvsConfig, nullptr, CLSCTX_INPROC_SERVER));
    return store;
}

// Keeps printable ASCII (0x20 to 0x7E) and turns every other code unit into '?', so L"\x00e9"
// followed by '1' becomes "?1". Journal text can then be compared as narrow strings.
std::string Narrow(const std::wstring& text)
{
    std::string narrow;
    for (const wchar_t c : text)
        narrow += (c >= 0x20 && c < 0x7F) ? static_cast<char>(c) : '?';
    return narrow;
}

// If one reset fails, ASSERT_EQ leaves only this helper, so the components after it in the list
// are not reset.
void ResetStandins()
{
    for (const wchar_t* component : {L"GvsConfig", L"Ferrolink", L"Analytics"})
        ASSERT_EQ(S_OK, StandinsReset(component));
}

}  // namespace

void InstalledStore::SetUp()
{
    ResetStandins();
    // Drains log lines captured before the test, so log checks see only what this test caused.
    SdkTest::TakeLogs();
}

void InstalledStore::TearDown()
{
    ResetStandins();
}

void InstalledStore::ProtectUser(const wchar_t* user, bool isProtected)
{
    Halden::ComApartmentGuard apartment;
    apartment.enter();
    long status = 1;
    // The flag goes over as -1 for true and 0 for false. The status word the store writes back is
    // not checked.
    ASSERT_EQ(S_OK, Store()->SetUserProtected(_bstr_t(user), isProtected ? -1 : 0, &status));
}

bool InstalledStore::IsProtected(const wchar_t* user)
{
    Halden::ComApartmentGuard apartment;
    apartment.enter();
    short isProtected = 0;
    EXPECT_EQ(S_OK, Store()->IsUserProtected(_bstr_t(user), &isProtected));
    return isProtected != 0;
}

void InstalledStore::SetAdminPassword(const wchar_t* password)
{
    Halden::ComApartmentGuard apartment;
    apartment.enter();
    long status = 1;
    ASSERT_EQ(S_OK, Store()->SetAdminSetting(_variant_t(200L), _variant_t(password), &status));
}

bool InstalledStore::Authenticates(const wchar_t* password)
{
    Halden::ComApartmentGuard apartment;
    apartment.enter();
    short ok = 0;
    // Any nonzero answer counts as authenticated, so both -1 and 1 return true.
    EXPECT_EQ(S_OK, Store()->AuthenticateAdministrator(_bstr_t(password), &ok));
    return ok != 0;
}

_variant_t InstalledStore::UserSetting(const wchar_t* user, long id)
{
    Halden::ComApartmentGuard apartment;
    apartment.enter();
    _variant_t value;
    // EXPECT rather than ASSERT lets the helper still return a value, which may be an empty
    // variant if the call failed.
    EXPECT_EQ(S_OK, Store()->GetUserSetting(_bstr_t(user), id, &value));
    return value;
}

void InstalledStore::SetUserSetting(const wchar_t* user, long id, const _variant_t& value)
{
    Halden::ComApartmentGuard apartment;
    apartment.enter();
    long status = 1;
    ASSERT_EQ(S_OK, Store()->SetUserSetting(_bstr_t(user), id, value, &status));
}

std::vector<std::string> InstalledStore::StoreCalls()
{
    std::vector<std::string> calls;
    // Fields are appended in a fixed order: group, id, protect, value. For example, an entry with
    // op SetUserSetting, id 5, vtIn 8 and string value "x" becomes SetUserSetting 5 vt8="x".
    for (const Standins::JournalEntry& entry : Standins::JournalRead(L"GvsConfig")) {
        std::string call = Narrow(entry.Op());
        if (entry.Has("group"))
            call += " g" + std::to_string(entry.Number("group"));
        if (entry.Has("id"))
            call += " " + std::to_string(entry.Number("id"));
        if (entry.Has("protect"))
            call += " " + std::to_string(entry.Number("protect"));
        // A string value is quoted. A number is printed with to_string. A redacted value shows
        // only its length, such as vt8=redacted9. If none of these was recorded, the text ends at
        // '='.
        if (entry.Has("vtIn")) {
            call += " vt" + std::to_string(entry.Number("vtIn")) + "=";
            const auto value = entry.fields.find("value");
            if (value != entry.fields.end() && value->second.kind == Standins::JsonField::Kind::String)
                call += "\"" + Narrow(value->second.text) + "\"";
            else if (value != entry.fields.end())
                call += std::to_string(value->second.number);
            else if (entry.Has("redacted"))
                call += "redacted" + std::to_string(entry.Number("len"));
        }
        calls.push_back(call);
    }
    return calls;
}

std::vector<std::string> InstalledStore::ErrorLines()
{
    std::vector<std::string> errors;
    // Taking the lines also empties the capture, so a second call returns only lines logged since
    // the first. The "4:" prefix selects severity 4.
    for (const std::string& line : SdkTest::TakeLogLines())
        if (line.rfind("4:", 0) == 0)
            errors.push_back(line);
    return errors;
}

}  // namespace ModuleTest
