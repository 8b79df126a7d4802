// The pieces every stand-in shares: registry names, the VARIANT codec, JSON records, the
// journal (across processes), knobs, faults, counters and the reset.
#include <gmock/gmock.h>

#include <cstdio>
#include <map>
#include <thread>

#include "common/Counters.h"
#include "common/Enc.h"
#include "common/Faults.h"
#include "common/Journal.h"
#include "common/JsonRecord.h"
#include "common/Knobs.h"
#include "common/NamedMutexLock.h"
#include "common/Registry.h"
#include "common/ScopedVariant.h"
#include "common/StandinsReset.h"
#include "common/VariantCodec.h"
#include "support/ChildProcess.h"

namespace {

using namespace Standins;
using ::testing::ElementsAre;

// The one component name that the tests and the child scenarios in main share, so that children
// write to the same registry keys and journal the parent then reads.
constexpr wchar_t kTestComponent[] = L"CommonTest";
// Each append_journal child writes this many records, so the journal test expects exactly twice
// this count.
constexpr int kRecordsPerWriter = 150;

// Resets the component before and after each test so that no knob, fault, counter or journal line
// carries over. SetUp uses ASSERT so that a failed reset stops the test before it runs.
class CommonTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(S_OK, StandinsReset(kTestComponent)); }
    void TearDown() override { EXPECT_EQ(S_OK, StandinsReset(kTestComponent)); }
};

// Characters outside a-z, 0-9, "_" and "-" become "~" plus four upper-case hex digits of the
// UTF-16 unit, so "\\" (0x5C) gives "~005C". Upper-case letters are escaped too ("A" gives
// "~0041"), and so is "~" itself. The empty string gives a lone "~". A NUL and both halves of a
// surrogate pair are each escaped on their own.
TEST(Enc, KeepsOnlyLowerCaseLettersDigitsUnderscoreAndDash)
{
    const std::pair<std::wstring, std::wstring> cases[] = {
        {L"", L"~"},
        {L"abc_-09", L"abc_-09"},
        {L"a\\b", L"a~005Cb"},
        {L"Ab", L"~0041b"},
        {L"~", L"~007E"},
        {L"~0041", L"~007E0041"},  // never nests: the encoded form is not decoded again
        {L"a b.c", L"a~0020b~002Ec"},
        {std::wstring(L"\0\x00e9\xD83D\xDE00", 4), L"~0000~00E9~D83D~DE00"},
    };
    for (const auto& [text, name] : cases)
        EXPECT_EQ(name, Enc(text));
}

TEST(JsonRecord, EscapesToAsciiAndParsesBackExactly)
{
    // A lone low surrogate (\xDC00) follows a complete pair here. It must come back unchanged,
    // which shows that the escaping works per unit and does not pair up units.
    const std::wstring text(L"q\"b\\s/\n\r\t\x0001\x007f\x00e9\xD83D\xDE00\xDC00" L"end");
    JsonRecord record;
    record.Text("text", text).Number("n", -42).Bool("yes", true).Null("nothing").Hresult("hr", E_INVALIDARG);
    const std::string json = record.Json();
    for (const char c : json)
        EXPECT_TRUE(c >= 0x20 && c < 0x7F) << static_cast<int>(c);
    EXPECT_THAT(json, ::testing::HasSubstr("\\u00e9\\ud83d\\ude00\\udc00end"));
    const auto fields = ParseFlatJson(json);
    ASSERT_TRUE(fields.has_value());
    EXPECT_EQ(text, fields->at("text").text);
    EXPECT_EQ(-42, fields->at("n").number);
    EXPECT_EQ(1, fields->at("yes").number);
    EXPECT_EQ(JsonField::Kind::Null, fields->at("nothing").kind);
    EXPECT_EQ(L"0x80070057", fields->at("hr").text);
}

TEST(JsonRecord, KeepsNestedValuesAsTextAndRefusesBrokenRecords)
{
    // The "]" inside the nested string must not end the array value early. The whole nested value
    // comes back as raw text.
    const auto fields = ParseFlatJson("{\"a\":[1,{\"b\":\"]\"}],\"c\":2}");
    ASSERT_TRUE(fields.has_value());
    EXPECT_EQ(L"[1,{\"b\":\"]\"}]", fields->at("a").text);
    EXPECT_EQ(2, fields->at("c").number);
    // Refused inputs: empty, unclosed, missing value, trailing comma, unknown escape, a top-level
    // array, and text after the closing brace.
    for (const char* broken : {"", "{", "{\"a\":}", "{\"a\":1,}", "{\"a\":\"\\x\"}", "[1]", "{\"a\":1} x"})
        EXPECT_FALSE(ParseFlatJson(broken).has_value()) << broken;
}

// Encoded data starts with the VARIANT type as two little-endian bytes, followed by the payload.
// Every refusal must return HRESULT_FROM_WIN32(ERROR_INVALID_DATA) and leave the output VT_EMPTY.
TEST(VariantCodec, RefusesMalformedData)
{
    const std::vector<std::vector<BYTE>> malformed = {
        {},
        {3},                    // vt cut short
        {3, 0, 1, 0, 0},        // VT_I4 with 3 bytes
        {2, 0, 1, 0, 0},        // VT_I2 with 3 bytes
        {8, 0, 0x41},           // VT_BSTR with an odd byte count
        {1, 0, 0},              // VT_NULL with a payload
        {5, 0, 0, 0, 0, 0, 0, 0, 0, 0},  // VT_R8 is never stored
        {0, 0},                 // VT_EMPTY is never stored
    };
    for (const std::vector<BYTE>& data : malformed) {
        // A new variant for each case, so the VT_EMPTY check sees only that case's decode.
        ScopedVariant value;
        EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_INVALID_DATA), DecodeVariant(data.data(), data.size(), value.get()));
        EXPECT_EQ(VT_EMPTY, V_VT(value.get()));
    }
}

TEST(VariantCodec, EncodesTheDocumentedLayout)
{
    VARIANT number;
    VariantInit(&number);
    V_VT(&number) = VT_I4;
    V_I4(&number) = 0x01020304;
    std::vector<BYTE> bytes;
    bool empty = true;
    ASSERT_EQ(S_OK, EncodeVariant(number, bytes, empty));
    EXPECT_FALSE(empty);
    // VT_I4 is 3, giving the bytes 3,0. The payload 0x01020304 follows as little-endian 4,3,2,1.
    EXPECT_THAT(bytes, ElementsAre(3, 0, 4, 3, 2, 1));

    VARIANT text;
    VariantInit(&text);
    V_VT(&text) = VT_BSTR;
    V_BSTR(&text) = SysAllocString(L"ab");
    // The bytes still hold the VT_I4 encoding at this point. The six-byte result shows that the
    // call replaces the contents rather than appending. A BSTR is stored as bare UTF-16LE, with no
    // length prefix and no terminator.
    ASSERT_EQ(S_OK, EncodeVariant(text, bytes, empty));
    EXPECT_THAT(bytes, ElementsAre(8, 0, 'a', 0, 'b', 0));
    VariantClear(&text);

    VARIANT nothing;
    VariantInit(&nothing);
    // A VT_EMPTY variant is reported through the empty flag alone, and the bytes are cleared.
    ASSERT_EQ(S_OK, EncodeVariant(nothing, bytes, empty));
    EXPECT_TRUE(empty);
    EXPECT_TRUE(bytes.empty());
}

TEST_F(CommonTest, KnobsAreReadOnEveryCallAndOneShotsAreTakenOnce)
{
    const Knobs knobs(kTestComponent);
    EXPECT_EQ(5, knobs.NumberOr(L"Level", 5));
    knobs.Set(L"Level", 7);
    EXPECT_EQ(7, knobs.NumberOr(L"Level", 5));
    // Decimal, negative and 0x-prefixed hex are all accepted. A leading zero stays decimal ("08"
    // gives 8), and surrounding spaces are ignored.
    for (const auto& [text, number] : std::map<std::wstring, long long>{
             {L"12", 12}, {L"-1", -1}, {L"0x80004005", 0x80004005LL}, {L"08", 8}, {L" 3 ", 3}}) {
        knobs.Set(L"Level", text);
        EXPECT_EQ(number, knobs.Number(L"Level").value_or(-99)) << std::string(text.begin(), text.end());
    }
    // Text that is not a number makes Number empty, but the text can still be read as text.
    knobs.Set(L"Level", L"lots");
    EXPECT_FALSE(knobs.Number(L"Level").has_value());
    EXPECT_EQ(L"lots", knobs.TextOr(L"Level", L""));

    // TakeNumber returns the value and removes it, so both a second take and a plain Number read
    // find nothing.
    knobs.Set(L"FailNext", 3);
    EXPECT_EQ(3, knobs.TakeNumber(L"FailNext").value_or(-1));
    EXPECT_FALSE(knobs.TakeNumber(L"FailNext").has_value());
    EXPECT_FALSE(knobs.Number(L"FailNext").has_value());
}

// The Knobs object is made once and reused, yet each read must reflect the registry as it is now.
TEST_F(CommonTest, KnobReadsSeeEveryWriterAtOnceEvenThoughTheyComeFromACopy)
{
    const Knobs knobs(kTestComponent);
    const std::wstring path = Registry::ComponentPath(kTestComponent, L"Knobs");
    EXPECT_EQ(1, knobs.NumberOr(L"Level", 1));  // the copy is made

    // Plain registry writes, as tests and scripts make them.
    const DWORD nine = 9;
    // This writes a raw 4-byte REG_DWORD straight to the Knobs key, bypassing Knobs::Set.
    ASSERT_EQ(ERROR_SUCCESS, RegSetKeyValueW(HKEY_LOCAL_MACHINE, path.c_str(), L"Level", REG_DWORD, &nine, 4));
    EXPECT_EQ(9, knobs.NumberOr(L"Level", 1));
    EXPECT_EQ(9, knobs.NumberOr(L"Level", 1));
    // Deleting the whole component tree makes the read fall back to the default of 1.
    ASSERT_EQ(ERROR_SUCCESS, RegDeleteTreeW(HKEY_LOCAL_MACHINE, Registry::ComponentPath(kTestComponent).c_str()));
    EXPECT_EQ(1, knobs.NumberOr(L"Level", 1));

    // Another process's write, and a one-shot that it sets for us to take.
    const auto child = TestSupport::RunSelf(L"--scenario=set_knobs");
    ASSERT_EQ(0u, child.exitCode) << child.output;
    EXPECT_EQ(L"from child", knobs.TextOr(L"Word", L""));
    EXPECT_EQ(4, knobs.TakeNumber(L"Once").value_or(-1));
    EXPECT_FALSE(knobs.TakeNumber(L"Once").has_value());

    // Another thread's write, between two reads of this one.
    std::thread([] { Knobs(kTestComponent).Set(L"Word", L"from thread"); }).join();
    EXPECT_EQ(L"from thread", knobs.TextOr(L"Word", L""));
}

TEST_F(CommonTest, FaultsPreferTheIdAndCountDown)
{
    const Faults faults(kTestComponent);
    EXPECT_FALSE(faults.Take(L"Op", 7).has_value());
    // "Op" carries status 1 and no count. "Op.7" carries status 2 and a count of 2. Take(name, id)
    // prefers the "name.id" entry until its count runs out and then falls back to the plain entry,
    // which keeps answering for any id or for none.
    faults.Set(L"Op", E_FAIL, 1);
    faults.Set(L"Op.7", E_ACCESSDENIED, 2, 2);
    for (int i = 0; i < 2; ++i) {
        const auto fault = faults.Take(L"Op", 7);
        ASSERT_TRUE(fault.has_value());
        EXPECT_EQ(E_ACCESSDENIED, fault->hr);
        EXPECT_EQ(2, fault->status);
    }
    EXPECT_EQ(E_FAIL, faults.Take(L"Op", 7).value_or(Fault{}).hr) << "the counted fault is used up";
    EXPECT_EQ(E_FAIL, faults.Take(L"Op").value_or(Fault{}).hr);
    EXPECT_EQ(E_FAIL, faults.Take(L"Op", 8).value_or(Fault{}).hr);

    // The text form is "hr status [count]". The entries here are refused: an empty string, an hr
    // with no status, a non-number, four fields, a zero count and a negative count.
    for (const wchar_t* malformed : {L"", L"0x80004005", L"x 1", L"1 2 3 4", L"1 2 0", L"1 2 -1"}) {
        faults.Set(L"Bad", malformed);
        EXPECT_FALSE(faults.Take(L"Bad").has_value()) << std::wstring(malformed).size();
    }
    unsigned count = 9;
    // -2147467259 is E_FAIL written as a signed 32-bit decimal. The status may be given in hex,
    // and the optional count is written to the out-parameter.
    const auto parsed = Faults::Parse(L"-2147467259 0x10000 4", &count);
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(E_FAIL, parsed->hr);
    EXPECT_EQ(0x10000, parsed->status);
    EXPECT_EQ(4u, count);
}

TEST_F(CommonTest, JournalRecordsFromSeveralProcessesStayWhole)
{
    std::vector<TestSupport::ChildResult> results(2);
    std::thread first([&] { results[0] = TestSupport::RunSelf(L"--scenario=append_journal"); });
    std::thread second([&] { results[1] = TestSupport::RunSelf(L"--scenario=append_journal"); });
    first.join();
    second.join();
    for (const auto& result : results)
        ASSERT_EQ(0u, result.exitCode) << result.output;

    const std::vector<JournalEntry> entries = JournalRead(kTestComponent);
    ASSERT_EQ(2u * kRecordsPerWriter, entries.size());
    std::map<long long, long long> nextPerProcess;
    for (const JournalEntry& entry : entries) {
        ASSERT_FALSE(entry.fields.empty()) << entry.line;
        EXPECT_EQ(L"Append", entry.Op());
        EXPECT_TRUE(entry.Has("t") && entry.Has("tid"));
        EXPECT_EQ(std::wstring(2000, L'\x00e9'), entry.Text("padding"));
        // A new pid starts at 0 in the map. Each process's seq values must therefore start at 0
        // and rise by one, with none lost, repeated or split.
        long long& next = nextPerProcess[entry.Number("pid")];
        EXPECT_EQ(next, entry.Number("seq"));
        next = entry.Number("seq") + 1;
    }
    EXPECT_EQ(2u, nextPerProcess.size());
}

TEST_F(CommonTest, AnotherProcessWaitsForTheJournalLock)
{
    TestSupport::ChildResult result;
    std::thread writer;
    {
        // While this named mutex is held, the child started below must block inside JournalAppend.
        NamedMutexLock held(JournalMutexName(kTestComponent));
        writer = std::thread([&] { result = TestSupport::RunSelf(L"--scenario=append_one"); });
        // This gives the child time to start and reach the lock. The journal file must still be
        // missing afterwards, since the reset in SetUp deleted it and OPEN_EXISTING fails.
        Sleep(1000);
        const HANDLE file = CreateFileW(JournalPath(kTestComponent).c_str(), GENERIC_READ,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0,
                                        nullptr);
        EXPECT_EQ(INVALID_HANDLE_VALUE, file) << "the child appended while the lock was held";
        if (file != INVALID_HANDLE_VALUE)
            CloseHandle(file);
    }
    // The join happens only after the lock is released at the end of the block above, so the
    // waiting child can finish its single append.
    writer.join();
    EXPECT_EQ(0u, result.exitCode) << result.output;
    EXPECT_EQ(1u, JournalRead(kTestComponent).size());
}

TEST_F(CommonTest, CountersCountAcrossCallers)
{
    const Counters counters(kTestComponent);
    EXPECT_EQ(0u, counters.Read(L"Things"));
    EXPECT_EQ(1u, counters.Increment(L"Things"));
    // A separate Counters object increments the same stored value, so it returns 2, not 1.
    EXPECT_EQ(2u, Counters(kTestComponent).Increment(L"Things"));
    EXPECT_EQ(2u, counters.Read(L"Things"));
}

TEST_F(CommonTest, ResetWipesKnobsFaultsCountersStateAndJournal)
{
    Knobs(kTestComponent).Set(L"Level", 1);
    Faults(kTestComponent).Set(L"Op", E_FAIL, 1);
    Counters(kTestComponent).Increment(L"Things");
    UniqueRegKey state;
    ASSERT_EQ(ERROR_SUCCESS, Registry::Create(Registry::ComponentPath(kTestComponent, L"State"), state));
    // Closes the State key handle before the reset deletes the tree that contains it.
    state.reset();
    ASSERT_TRUE(JournalAppend(kTestComponent, L"Something"));
    ASSERT_EQ(1u, JournalRead(kTestComponent).size());

    ASSERT_EQ(S_OK, StandinsReset(kTestComponent));
    UniqueRegKey gone;
    // The whole component key is gone, including the State subkey created above.
    EXPECT_EQ(ERROR_FILE_NOT_FOUND, Registry::Open(Registry::ComponentPath(kTestComponent), KEY_READ, gone));
    EXPECT_TRUE(JournalRead(kTestComponent).empty());
    // Both an empty name and "Seeders" are refused with E_INVALIDARG.
    EXPECT_EQ(E_INVALIDARG, StandinsReset(L""));
    EXPECT_EQ(E_INVALIDARG, StandinsReset(L"Seeders"));
}

int AppendJournal()
{
    // Stops at the first failed append and returns 1, so the parent's exit-code check reports the
    // failure.
    for (int i = 0; i < kRecordsPerWriter; ++i)
        if (!JournalAppend(kTestComponent, L"Append",
                           JsonRecord().Number("seq", i).Text("padding", std::wstring(2000, L'\x00e9'))))
            return 1;
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    // Given a scenario argument, the process runs only that child role and exits without starting
    // gtest. An unknown scenario returns 99, and no scenario runs the tests.
    const std::string scenario = TestSupport::ScenarioFromCommandLine(argc, argv);
    if (scenario == "append_journal")
        return AppendJournal();
    if (scenario == "set_knobs") {
        Knobs(kTestComponent).Set(L"Word", L"from child");
        Knobs(kTestComponent).Set(L"Once", 4);
        return 0;
    }
    if (scenario == "append_one")
        return JournalAppend(kTestComponent, L"One") ? 0 : 1;
    if (!scenario.empty())
        return 99;
    ::testing::InitGoogleMock(&argc, argv);
    return RUN_ALL_TESTS();
}
