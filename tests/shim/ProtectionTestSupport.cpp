#include "ProtectionTestSupport.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "JSONParser.h"
#include "PexloIds.h"
#include "common/StandinsReset.h"
#include "sdk/LogCapture.h"

namespace ProtectionTest {
namespace {

// Writes the value's low bytes first, two hex digits per byte. For example, 1 over 2 bytes gives
// "0100".
void AppendHex(std::wstring& out, uint64_t value, size_t bytes)
{
    for (size_t i = 0; i < bytes; ++i) {
        wchar_t pair[3];
        // The 3-character buffer holds two digits and the terminator; only the digits are
        // appended.
        _snwprintf(pair, 3, L"%02x", static_cast<unsigned>((value >> (8 * i)) & 0xFF));
        out.append(pair, 2);
    }
}

void ResetStandins()
{
    // A failing ASSERT_EQ here returns from this helper only, not from the SetUp or TearDown that
    // called it.
    for (const wchar_t* component : {L"GvsConfig", L"Ferrolink", L"Analytics"})
        ASSERT_EQ(S_OK, StandinsReset(component));
}

}  // namespace

IGvsConfigPtr Store()
{
    IGvsConfigPtr store;
    // EXPECT rather than ASSERT because the function returns a value; on failure the returned
    // pointer is empty.
    EXPECT_EQ(S_OK, store.CreateInstance(PexloIds::kClsidGvsConfig, nullptr, CLSCTX_INPROC_SERVER));
    return store;
}

void PutUserSetting(const wchar_t* user, GvsSettings::Setting setting, const _variant_t& value)
{
    long status = 1;
    ASSERT_EQ(S_OK, Store()->SetUserSetting(_bstr_t(user), setting.id, value, &status));
    ASSERT_EQ(0, status);
}

_variant_t GetUserSetting(const wchar_t* user, GvsSettings::Setting setting)
{
    _variant_t value;
    EXPECT_EQ(S_OK, Store()->GetUserSetting(_bstr_t(user), setting.id, &value));
    return value;
}

void SetProtected(const wchar_t* user, bool isProtected)
{
    long status = 1;
    // -1 is VARIANT_TRUE. The status starts at 1 so that it must be set to 0.
    ASSERT_EQ(S_OK, Store()->SetUserProtected(_bstr_t(user), isProtected ? -1 : 0, &status));
    ASSERT_EQ(0, status);
}

bool IsProtected(const wchar_t* user)
{
    SHORT isProtected = 0;
    EXPECT_EQ(S_OK, Store()->IsUserProtected(_bstr_t(user), &isProtected));
    return isProtected != 0;
}

std::vector<Standins::JournalEntry> StatePublications()
{
    std::vector<Standins::JournalEntry> found;
    // Only records whose "name" is the state message are kept, in journal order.
    for (auto& record : Standins::JournalRead(L"Ferrolink", L"BusPublish"))
        if (record.Text("name") == kStateMessage)
            found.push_back(std::move(record));
    return found;
}

std::vector<Standins::JournalEntry> BusRecords(const wchar_t* op, DWORD processId)
{
    std::vector<Standins::JournalEntry> found;
    for (auto& record : Standins::JournalRead(L"Ferrolink", op))
        if (record.Number("pid") == static_cast<long long>(processId))
            found.push_back(std::move(record));
    return found;
}

std::vector<std::wstring> AnalyticsEvents(const wchar_t* uniqueIdentifier)
{
    std::vector<std::wstring> events;
    for (const auto& record : Standins::JournalRead(L"Analytics", L"Send")) {
        const std::wstring json = record.Text("a2");
        // The "a2" field of a Send record holds the event JSON. Events whose UniqueIdentifier
        // differs or is missing, read as "", are dropped.
        if (JsonMember(json, L"UniqueIdentifier") == uniqueIdentifier)
            events.push_back(json);
    }
    return events;
}

std::vector<std::wstring> ProtectStatusEvents()
{
    return AnalyticsEvents(L"GVS.ProtectStatus");
}

std::vector<std::string> LogLinesOf(const char* file)
{
    const std::string marker = std::string(":") + file + ":";
    std::vector<std::string> lines;
    for (std::string& line : SdkTest::TakeLogLines())
        if (line.find(marker) == 1)
            lines.push_back(std::move(line));
    return lines;
}

TestSupport::ChildResult RunScript(const char* unixPath)
{
    // The Unix path in the form Wine's Z: drive gives it.
    std::wstring script(unixPath, unixPath + strlen(unixPath));
    for (wchar_t& c : script)
        if (c == L'/')
            c = L'\\';
    wchar_t system[MAX_PATH] = {};
    GetSystemDirectoryW(system, MAX_PATH);
    return TestSupport::RunProgram(std::wstring(system) + L"\\cscript.exe", L"//nologo \"Z:" + script + L"\"");
}

std::wstring StateHeaderHex(const std::wstring& body)
{
    // Strings are counted in UTF-16 units with three terminators. For the body {"state":"on"}: 27
    // + 3 + 14 + 3 = 47 characters. The fixed header fields below add up to 108 bytes, so
    // totalSize is 108 + 94 = 202.
    const size_t characters = wcslen(kStateMessage) + 3 /* "GVS" */ + body.size() + 3 /* terminators */;
    std::wstring hex;
    AppendHex(hex, 1, 2);                     // tag
    AppendHex(hex, 108 + 2 * characters, 4);  // totalSize
    AppendHex(hex, 0, 4);                     // flags
    AppendHex(hex, 2, 2);                     // version
    // 80 reserved zero bytes, as 160 hex digits.
    hex.append(2 * 80, L'0');                 // reserved
    AppendHex(hex, 0, 8);                     // replyId
    AppendHex(hex, 11, 2);                    // extension tag
    AppendHex(hex, 8, 2);                     // extension size
    AppendHex(hex, 0, 4);                     // session: none, the bus stamps its own
    return hex;
}

void ExpectStatePublication(const Standins::JournalEntry& record, const std::wstring& body)
{
    EXPECT_EQ(StateHeaderHex(body), record.Text("header"));
    EXPECT_EQ(kStateMessage, record.Text("name"));
    EXPECT_EQ(L"GVS", record.Text("source"));
    EXPECT_EQ(body, record.Text("payload"));
    EXPECT_EQ(L"0x00000000", record.Text("status"));
}

void ExpectProtectStatusEvent(const std::wstring& json, const wchar_t* label)
{
    EXPECT_EQ(L"ParentalControl", JsonMember(json, L"Event.Category"));
    EXPECT_EQ(L"GVSProtectionStatus", JsonMember(json, L"Event.Action"));
    EXPECT_EQ(label, JsonMember(json, L"Event.Label"));
    EXPECT_EQ(L"true", JsonMember(json, L"UserInitiated"));
    EXPECT_EQ(L"event", JsonMember(json, L"Tracker.Type"));
}

std::wstring JsonMember(const std::wstring& json, const wchar_t* name)
{
    Halden::JSONParser parser;
    std::wstring value;
    if (!parser.parse(json) || !parser.getString(name, value))
        return L"";
    return value;
}

std::vector<std::wstring> PutNames(const Standins::ResultBag& bag)
{
    std::vector<std::wstring> names;
    for (const auto& put : bag.Puts())
        names.push_back(put.name);
    return names;
}

VARIANT_BOOL Successful(const Standins::ResultBag& bag)
{
    const _variant_t value = bag.Value(L"successful");
    // 7 is neither VARIANT_TRUE (-1) nor VARIANT_FALSE (0), so a missing or non-bool value fails
    // both kinds of comparison.
    return V_VT(&value) == VT_BOOL ? V_BOOL(&value) : VARIANT_BOOL(7);
}

std::wstring ErrorMessage(const Standins::ResultBag& bag)
{
    const _variant_t value = bag.Value(L"errorMessage");
    // A VT_BSTR holding a null BSTR reads as an empty text.
    return V_VT(&value) == VT_BSTR && V_BSTR(&value) ? V_BSTR(&value) : L"";
}

void InstalledStandins::SetUp()
{
    ResetStandins();
    bag = Standins::ResultBag::Create();
}

void InstalledStandins::TearDown()
{
    if (bag)
        bag->Release();
    ResetStandins();
}

void InstalledStandins::NewResult()
{
    // Result() wraps the bag in a _variant_t that adds its own reference, so this Release drops
    // only the fixture's reference.
    bag->Release();
    bag = Standins::ResultBag::Create();
}

std::wstring Shown(const VARIANT& value)
{
    // The VARTYPE number, a colon, then the value as text. VARIANT_ALPHABOOL makes a true VT_BOOL
    // show as "11:True". Empty values and arrays show the type alone.
    std::wstring shown = std::to_wstring(V_VT(&value)) + L":";
    _variant_t text;
    if (V_VT(&value) != VT_EMPTY && (V_VT(&value) & VT_ARRAY) == 0 &&
        SUCCEEDED(VariantChangeType(&text, const_cast<VARIANT*>(&value), VARIANT_ALPHABOOL, VT_BSTR)) && V_BSTR(&text))
        shown += V_BSTR(&text);
    return shown;
}

RegisteredObject::RegisteredObject()
{
    // EXPECT lets construction finish with a null pointer, which operator bool reports and
    // RegisteredStandins::SetUp asserts.
    EXPECT_EQ(S_OK, CoCreateInstance(CLSID_BvParentalControls, nullptr, CLSCTX_INPROC_SERVER, IID_IBvParentalControls,
                                     reinterpret_cast<void**>(&m_object)));
}

RegisteredObject::~RegisteredObject()
{
    if (m_object)
        m_object->Release();
}

void RegisteredStandins::SetUp()
{
    InstalledStandins::SetUp();
    // Extra components are reset after the base reset, and TearDown undoes this in reverse order.
    ResetOwnStandins();
    ASSERT_TRUE(object);
}

void RegisteredStandins::TearDown()
{
    ResetOwnStandins();
    InstalledStandins::TearDown();
}

void RegisteredStandins::ResetOwnStandins() const
{
    for (const wchar_t* component : m_components)
        ASSERT_EQ(S_OK, StandinsReset(component));
}

HRESULT RegisteredStandins::CallFresh(ResultMethod method, LONG& result)
{
    NewResult();
    result = 77;
    // Calls the member pointer on the raw interface that operator-> returns, with a fresh bag and
    // the 77 sentinel.
    return (object.operator->()->*method)(Result(), &result);
}

}  // namespace ProtectionTest
