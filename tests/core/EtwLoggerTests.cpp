// The event-trace logger with the platform played by a fake behind its tracing seam: what it
// registers, how sessions enable and disable it, what each event carries. One test makes the
// real calls, which Wine answers with stubs.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "CETWLogging.h"
#include "CObfuscatedRegKey.h"
#include "RegistryTestKey.h"

using ::testing::ElementsAre;
using ETWLogging::CETWLogging;

namespace {

// {E16CA450-55CC-11E0-B8AF-0800200C9A66}, the default application's provider.
constexpr GUID kDefaultProvider = {0xE16CA450, 0x55CC, 0x11E0, {0xB8, 0xAF, 0x08, 0x00, 0x20, 0x0C, 0x9A, 0x66}};
// Provider GUID written to the own application's settings; the test checks that the logger
// registers exactly it.
constexpr GUID kOwnProvider = {0x12345678, 0x1234, 0x5678, {1, 2, 3, 4, 5, 6, 7, 8}};

// One TraceEvent call as the fake saw it. record and message are copies of the logger's two MOF
// fields, made while they were still valid.
struct SentEvent {
    TRACEHANDLE session = 0;
    EVENT_TRACE_HEADER header{};
    std::vector<uint8_t> record;
    std::string message;
};

// A session's control buffer as the fake platform hands it to the callback.
struct ControlBuffer {
    // Only the session handle, which GetTraceLoggerHandle reads back.
    TRACEHANDLE session;
};

// Plays the platform: records registration, unregistration and events, and calls the logger's
// control callback through Control.
class FakeEtw : public ETWLogging::EtwAPI {
public:
    ULONG RegisterTraceGuidsW(WMIDPREQUEST callback, PVOID context, LPCGUID controlGuid, ULONG count,
                              PTRACE_GUID_REGISTRATION registrations, LPCWSTR, LPCWSTR, PTRACEHANDLE handle) override
    {
        // Counts registrations and keeps the callback and context, so Control can invoke the
        // callback the way the platform would.
        ++registrations_;
        this->callback = callback;
        this->context = context;
        control = *controlGuid;
        eventClasses.assign(count, GUID{});
        for (ULONG i = 0; i < count; ++i)
            eventClasses[i] = *registrations[i].Guid;
        *handle = 0x5150;
        // Tests set registerResult to make registration fail.
        return registerResult;
    }
    ULONG UnregisterTraceGuids(TRACEHANDLE handle) override
    {
        unregistered.push_back(handle);
        return 0;
    }
    ULONG TraceEvent(TRACEHANDLE session, PEVENT_TRACE_HEADER header) override
    {
        SentEvent event;
        event.session = session;
        event.header = *header;
        // The logger is expected to place two MOF_FIELDs right after the header: field 0 is the
        // binary record and field 1 is the message.
        const MOF_FIELD* fields = reinterpret_cast<const MOF_FIELD*>(header + 1);
        const auto* record = reinterpret_cast<const uint8_t*>(fields[0].DataPtr);
        event.record.assign(record, record + fields[0].Length);
        event.message.assign(reinterpret_cast<const char*>(fields[1].DataPtr), fields[1].Length);
        events.push_back(event);
        return 0;
    }
    TRACEHANDLE GetTraceLoggerHandle(PVOID buffer) override
    {
        // Without a buffer the handle is -1, which names no session.
        return buffer ? static_cast<ControlBuffer*>(buffer)->session : static_cast<TRACEHANDLE>(-1);
    }
    UCHAR GetTraceEnableLevel(TRACEHANDLE session) override
    {
        // Level 0 sets ERROR_INVALID_HANDLE, the error the session test expects when a session is
        // enabled with level 0.
        if (levels[session] == 0)
            SetLastError(ERROR_INVALID_HANDLE);
        return levels[session];
    }
    ULONG GetTraceEnableFlags(TRACEHANDLE) override { return 0; }

    // The platform's side of a session's request.
    ULONG Control(WMIDPREQUESTCODE code, TRACEHANDLE session, UCHAR level = 0)
    {
        // Stored before the callback runs, because the logger asks GetTraceEnableLevel from inside
        // it.
        levels[session] = level;
        ControlBuffer buffer{session};
        ULONG size = sizeof(buffer);
        return callback(code, context, &size, &buffer);
    }

    ULONG registerResult = 0;
    int registrations_ = 0;
    WMIDPREQUEST callback = nullptr;
    PVOID context = nullptr;
    GUID control{};
    std::vector<GUID> eventClasses;
    std::vector<TRACEHANDLE> unregistered;
    std::vector<SentEvent> events;
    // Keyed by session; operator[] yields 0 for a session never enabled.
    std::map<TRACEHANDLE, UCHAR> levels;
};

// HKLM redirected to a private key for the test's process, so the registry the logger reads
// is the test's own.
class EtwLogger : public RegistryTest::TestKey {
protected:
    // HKLM is redirected before the logger exists, so every key the logger opens lies under the
    // test key.
    void SetUp() override
    {
        TestKey::SetUp();
        ASSERT_EQ(RegOverridePredefKey(HKEY_LOCAL_MACHINE, m_key), ERROR_SUCCESS);
        m_logger = std::make_unique<CETWLogging>(m_etw);
    }
    void TearDown() override
    {
        // The logger is destroyed while the redirect still holds, then HKLM is restored.
        m_logger.reset();
        RegOverridePredefKey(HKEY_LOCAL_MACHINE, nullptr);
        TestKey::TearDown();
    }
    DWORD Send(ULONG severity, const wchar_t* text)
    {
        return m_logger->WriteText(severity, L"EtwLoggerTests", L"EtwLogger::Send", 12, text);
    }
    std::vector<ULONG> SentLevels() const
    {
        std::vector<ULONG> levels;
        for (const SentEvent& event : m_etw->events)
            levels.push_back(event.header.Class.Level);
        return levels;
    }
    void MakeDword(const std::wstring& keyPath, const wchar_t* name, DWORD value)
    {
        MakeKey(keyPath);
        HKEY key = nullptr;
        ASSERT_EQ(RegOpenKeyExW(m_key, keyPath.c_str(), 0, KEY_SET_VALUE, &key), ERROR_SUCCESS);
        RegistryTest::WriteRaw(key, name, REG_DWORD, &value, sizeof(value));
        RegCloseKey(key);
    }

    // Shared with every logger built in the fixture's tests.
    std::shared_ptr<FakeEtw> m_etw = std::make_shared<FakeEtw>();
    std::unique_ptr<CETWLogging> m_logger;
};

TEST_F(EtwLogger, RegistersTheDefaultProviderOnceAndUnregistersItAtTheEnd)
{
    ASSERT_EQ(m_logger->Init(L"App", nullptr, nullptr), 0u);
    EXPECT_EQ(m_logger->Register(), 0u);
    // The second Register finds the provider already registered and does not call the platform
    // again.
    EXPECT_EQ(m_logger->Register(), 0u);
    EXPECT_EQ(m_etw->registrations_, 1);
    EXPECT_EQ(m_etw->control, kDefaultProvider);
    EXPECT_THAT(m_etw->eventClasses, ElementsAre(CETWLogging::kEventClassGuid));
    EXPECT_EQ(m_etw->context, m_logger.get());
    // A second Init on a live logger is refused with 20001.
    EXPECT_EQ(m_logger->Init(L"App", nullptr, nullptr), 20001u);
    EXPECT_EQ(m_logger->Uninit(), 0u);
    // Uninit unregisters the handle RegisterTraceGuidsW gave out, and the logger is no longer
    // enabled.
    EXPECT_THAT(m_etw->unregistered, ElementsAre(0x5150u));
    EXPECT_FALSE(m_logger->IsEnabled());
}

TEST_F(EtwLogger, AFailedRegistrationIsReportedOnceAndNotRetried)
{
    m_etw->registerResult = ERROR_ACCESS_DENIED;
    ASSERT_EQ(m_logger->Init(L"App", nullptr, nullptr), 0u);
    EXPECT_EQ(m_logger->Register(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    // After a failure, Register returns 0 without trying again, so registrations_ stays 1.
    EXPECT_EQ(m_logger->Register(), 0u);
    EXPECT_EQ(m_etw->registrations_, 1);
}

TEST_F(EtwLogger, TheFirstSessionOwnsTheProviderAndItsLevelBecomesTheThreshold)
{
    ASSERT_EQ(m_logger->Init(L"App", nullptr, nullptr), 0u);
    ASSERT_EQ(m_logger->Register(), 0u);

    // Session 0xA enables with level 5 and becomes the session handle; its level becomes the
    // severity threshold.
    EXPECT_EQ(m_etw->Control(WMI_ENABLE_EVENTS, 0xA, 5), 0u);
    EXPECT_EQ(m_logger->SessionHandle(), 0xAu);
    EXPECT_EQ(m_logger->GetSeverity(), 5u);
    for (ULONG severity : {1, 2, 3, 4, 5, 6})
        Send(severity, L"x");
    EXPECT_THAT(SentLevels(), ElementsAre(3u, 5u, 3u));  // 3 always passes; 6 is written as 3

    EXPECT_EQ(m_etw->Control(WMI_ENABLE_EVENTS, 0xB, 1), 0u);  // another session: ignored
    EXPECT_EQ(m_logger->SessionHandle(), 0xAu);
    EXPECT_EQ(m_logger->GetSeverity(), 5u);
    EXPECT_EQ(m_etw->Control(WMI_ENABLE_EVENTS, 0xA, 0), static_cast<ULONG>(ERROR_INVALID_HANDLE));  // level 0
    EXPECT_EQ(m_logger->GetSeverity(), 5u);

    // Disabling by the owning session clears the handle, and later writes are dropped.
    EXPECT_EQ(m_etw->Control(WMI_DISABLE_EVENTS, 0xA), 0u);
    EXPECT_EQ(m_logger->SessionHandle(), 0u);
    EXPECT_FALSE(m_logger->IsEnabled());
    m_etw->events.clear();
    Send(5, L"dropped");
    EXPECT_TRUE(m_etw->events.empty());

    EXPECT_EQ(m_etw->Control(WMI_ENABLE_EVENTS, 0xB, 1), 0u);  // free again: accepted
    EXPECT_EQ(m_logger->SessionHandle(), 0xBu);
    Send(1, L"detail");
    ASSERT_EQ(m_etw->events.size(), 1u);
    EXPECT_EQ(m_etw->events[0].session, 0xBu);
    // An unknown request code is refused with 87, ERROR_INVALID_PARAMETER.
    EXPECT_EQ(m_etw->Control(static_cast<WMIDPREQUESTCODE>(99), 0xB), 87u);
    ULONG size = 0;
    // A null context is refused in the same way.
    EXPECT_EQ(ETWLogging::TraceControlCallback(WMI_ENABLE_EVENTS, nullptr, &size, nullptr), 87u);
}

TEST_F(EtwLogger, RegistryOverridesApplyAfterEverySessionChange)
{
    // A Severity of 0 in the provider key is raised to 1.
    MakeDword(L"SOFTWARE\\Brevant\\Logging\\Provider", L"Severity", 0);
    MakeDword(L"SOFTWARE\\Brevant\\Logging\\Provider\\ZEV", L"Enable", 1);  // the application's key
    ASSERT_EQ(m_logger->Init(L"App", nullptr, nullptr), 0u);
    EXPECT_EQ(m_logger->GetSeverity(), 1u);  // 0 becomes 1
    ASSERT_EQ(m_logger->Register(), 0u);
    // The session asks for 4, but the override is applied again after the change, so 1 remains.
    EXPECT_EQ(m_etw->Control(WMI_ENABLE_EVENTS, 0xA, 4), 0u);
    EXPECT_EQ(m_logger->GetSeverity(), 1u);
    EXPECT_EQ(m_etw->Control(WMI_DISABLE_EVENTS, 0xA), 0u);
    EXPECT_TRUE(m_logger->IsEnabled());  // the override enables it again
}

TEST_F(EtwLogger, OfTheThreeOverrideKeysTheLaterOneWins)
{
    const std::wstring provider = L"SOFTWARE\\Brevant\\Logging\\Provider";
    // The provider key, the event-trace application's key, the logger's own key; 0: no value.
    const std::wstring keys[] = {provider, provider + L"\\ZEV", provider + L"\\App\\EtwLoggerTests"};
    const struct {
        DWORD severities[3];
        ULONG threshold;
    } cases[] = {
        {{2, 4, 0}, 4},
        {{0, 4, 5}, 5},
        {{2, 0, 5}, 5},
        {{0, 0, 0}, 3},
    };
    for (const auto& c : cases) {
        // Each case starts from an empty provider tree.
        RegDeleteTreeW(m_key, provider.c_str());
        for (int key = 0; key < 3; ++key) {
            if (c.severities[key] != 0)
                MakeDword(keys[key], L"Severity", c.severities[key]);
        }
        // A new logger per case, because the overrides are read during Init.
        CETWLogging logger(m_etw);
        ASSERT_EQ(logger.Init(L"App", nullptr, nullptr), 0u);
        // Traces: {2,4,0} gives 4, the application's key over the provider's; {0,4,5} and {2,0,5}
        // give 5, the logger's own key; with none set the threshold is 3.
        EXPECT_EQ(logger.GetSeverity(), c.threshold)
            << c.severities[0] << " " << c.severities[1] << " " << c.severities[2];
    }
}

// Fields of the binary record in the order Decode reads them.
struct DecodedRecord {
    uint32_t process = 0, thread = 0;
    std::wstring image, file, function;
    int32_t line = 0;
    std::wstring library, version, app;
    uint64_t messageBytes = 0;
};

// Layout: 4-byte process id, 4-byte thread id, three UTF-16 strings each led by a 16-bit character
// count, 4-byte line, three more counted strings, then the 8-byte message size.
DecodedRecord Decode(const std::vector<uint8_t>& bytes)
{
    DecodedRecord record;
    size_t at = 0;
    auto take = [&](void* out, size_t size) {
        memcpy(out, bytes.data() + at, size);
        at += size;
    };
    auto counted = [&](std::wstring& out) {
        uint16_t count = 0;
        take(&count, sizeof(count));
        out.assign(reinterpret_cast<const wchar_t*>(bytes.data() + at), count);
        at += count * sizeof(wchar_t);
    };
    take(&record.process, 4);
    take(&record.thread, 4);
    counted(record.image);
    counted(record.file);
    counted(record.function);
    take(&record.line, 4);
    counted(record.library);
    counted(record.version);
    counted(record.app);
    take(&record.messageBytes, 8);
    // Equal only if the record has no bytes left over.
    EXPECT_EQ(at, bytes.size());
    return record;
}

TEST_F(EtwLogger, EachEventCarriesTheHeaderTheRecordAndTheMessageInUtf8)
{
    ASSERT_EQ(m_logger->Init(L"App", nullptr, nullptr), 0u);
    ASSERT_EQ(m_logger->Register(), 0u);
    ASSERT_EQ(m_etw->Control(WMI_ENABLE_EVENTS, 0xA, 1), 0u);
    // Five characters; ü and ß take two bytes each in UTF-8, so the message is 3 + 2 × 2 = 7
    // bytes.
    Send(4, L"Gr\x00FC\x00DF" L"e");
    ASSERT_EQ(m_etw->events.size(), 1u);
    const SentEvent& event = m_etw->events[0];
    EXPECT_EQ(event.header.Size, 80);
    EXPECT_EQ(event.header.Class.Type, 1);
    EXPECT_EQ(event.header.Class.Level, 4);
    EXPECT_EQ(event.header.Class.Version, 2);
    EXPECT_EQ(event.header.Flags, 0x120000u);
    EXPECT_EQ(event.header.Guid, CETWLogging::kEventClassGuid);
    EXPECT_EQ(event.message, "Gr\xC3\xBC\xC3\x9F" "e");

    const DecodedRecord record = Decode(event.record);
    EXPECT_EQ(record.process, GetCurrentProcessId());
    EXPECT_EQ(record.thread, GetCurrentThreadId());
    EXPECT_EQ(record.image, L"EtwLoggerTests.exe");
    EXPECT_EQ(record.file, L"EtwLoggerTests");
    EXPECT_EQ(record.function, L"EtwLogger::Send");
    EXPECT_EQ(record.line, 12);
    EXPECT_EQ(record.library, L"EtwLoggerTests.exe");  // the module that holds the library
    EXPECT_EQ(record.app, L"App");
    EXPECT_EQ(record.messageBytes, 7u);
    std::wstring name;
    m_logger->GetLoggerName(name);
    // The logger's name is the application name, a backslash, then the module's base name.
    EXPECT_EQ(name, L"App\\EtwLoggerTests");
}

TEST_F(EtwLogger, FillEventRecordGivesTheValuesOfTheBinaryRecord)
{
    ASSERT_EQ(m_logger->Init(L"App", nullptr, nullptr), 0u);
    ASSERT_EQ(m_logger->Register(), 0u);
    ASSERT_EQ(m_etw->Control(WMI_ENABLE_EVENTS, 0xA, 1), 0u);
    Send(3, L"x");
    ASSERT_EQ(m_etw->events.size(), 1u);
    const DecodedRecord sent = Decode(m_etw->events[0].record);

    ETWLogging::ETWEventRecord record;
    record.processImageName = L"replaced";
    // A filled record must match the sent one field by field; the preset image name is
    // overwritten.
    m_logger->FillEventRecord(L"EtwLoggerTests", L"EtwLogger::Send", 12, record);
    EXPECT_EQ(record.processId, sent.process);
    EXPECT_EQ(record.threadId, sent.thread);
    EXPECT_EQ(record.processImageName, sent.image);
    EXPECT_EQ(record.file, sent.file);
    EXPECT_EQ(record.function, sent.function);
    EXPECT_EQ(record.line, sent.line);
    EXPECT_EQ(record.libraryFileName, sent.library);
    EXPECT_EQ(record.libraryVersion, sent.version);
    EXPECT_EQ(record.appName, sent.app);

    // A library name the caller set is kept; missing names are empty; the thread is the caller's.
    ETWLogging::ETWEventRecord own;
    own.libraryFileName = L"Own.dll";
    // Run on another thread, so the thread id must differ from the test thread's.
    std::thread([&] { m_logger->FillEventRecord(nullptr, nullptr, -1, own); }).join();
    EXPECT_EQ(own.libraryFileName, L"Own.dll");
    EXPECT_EQ(own.file, L"");
    EXPECT_EQ(own.function, L"");
    EXPECT_EQ(own.line, -1);
    EXPECT_NE(own.threadId, GetCurrentThreadId());
    EXPECT_EQ(own.processId, GetCurrentProcessId());
}

TEST_F(EtwLogger, MessagesAreCutAfter2079Characters)
{
    ASSERT_EQ(m_logger->Init(L"App", nullptr, nullptr), 0u);
    ASSERT_EQ(m_logger->Register(), 0u);
    ASSERT_EQ(m_etw->Control(WMI_ENABLE_EVENTS, 0xA, 1), 0u);
    const struct {
        size_t characters;
        std::string expected;
    } cases[] = {
        {2079, std::string(2079, 'm')},
        {3000, std::string(2079, 'm') + std::string(1, '\0')},
        {0, std::string()},
    };
    for (const auto& c : cases) {
        m_etw->events.clear();
        Send(3, std::wstring(c.characters, L'm').c_str());
        ASSERT_EQ(m_etw->events.size(), 1u);
        EXPECT_EQ(m_etw->events[0].message, c.expected) << c.characters;
        EXPECT_EQ(Decode(m_etw->events[0].record).messageBytes, c.expected.size());
    }
}

TEST_F(EtwLogger, AnApplicationIsTracedUnderItsOwnSettingsOnlyWhenTheyAreComplete)
{
    const std::wstring app = L"SOFTWARE\\Brevant.logging\\Own";
    MakeKey(app + L"\\Session");
    MakeKey(app + L"\\Controller");
    MakeKey(app + L"\\Provider");
    auto scrambled = [&](const std::wstring& path) {
        auto key = std::make_unique<Vantor::CObfuscatedRegKey>();
        EXPECT_EQ(key->Open(m_key, path.c_str(), KEY_ALL_ACCESS), ERROR_SUCCESS);
        return key;
    };
    scrambled(app + L"\\Controller")->SetStringValue(L"Controller Path", L"C:\\Controller.exe");
    scrambled(app + L"\\Controller")->SetStringValue(L"Owner Mutex Name", L"Global\\Owner");
    scrambled(app + L"\\Session")->SetGUIDValue(L"Session ID Guid", kOwnProvider);
    scrambled(app + L"\\Session")->SetStringValue(L"Session Name", L"Own session");

    // Controller and Session are filled in but Provider has no GUID, so the settings are
    // incomplete and InitEx fails with 87.
    EXPECT_EQ(m_logger->InitEx(L"Own", L"App", nullptr, nullptr, nullptr), 87u);  // no "Provider Guid"
    EXPECT_EQ(m_logger->InitEx(L"Unknown", L"App", nullptr, nullptr, nullptr), 87u);  // already named

    scrambled(app + L"\\Provider")->SetGUIDValue(L"Provider Guid", kOwnProvider);
    CETWLogging logger(m_etw);
    // A fresh logger, because the previous one is already named.
    ASSERT_EQ(logger.InitEx(L"Own", L"App", nullptr, nullptr, nullptr), 0u);
    EXPECT_EQ(logger.Properties().providerGuid, kOwnProvider);
    EXPECT_EQ(logger.Properties().providerKeyPath, app + L"\\Provider");
    EXPECT_EQ(logger.Properties().ownerMutexName, L"Global\\Owner");
    EXPECT_EQ(logger.Register(), 0u);
    // Registration uses the application's own provider, not the default one.
    EXPECT_EQ(m_etw->control, kOwnProvider);

    CETWLogging unknown(m_etw);
    EXPECT_EQ(unknown.InitEx(L"Unknown", L"App", nullptr, nullptr, nullptr), 87u);
    // Neither an unknown application nor a null name with an empty string is accepted.
    EXPECT_EQ(unknown.InitEx(nullptr, L"App", nullptr, L"", nullptr), 87u);
}

TEST(EtwLoggerOnThePlatform, TheRealCallsAreMadeAndAWriteWithoutASessionStillSucceeds)
{
    // The default constructor uses the platform's tracing calls instead of the fake.
    CETWLogging logger;
    ASSERT_EQ(logger.Init(L"App", nullptr, nullptr), 0u);
    EXPECT_EQ(logger.Register(), 0u);
    // With no session enabled, the write still reports success.
    EXPECT_EQ(logger.WriteText(4, L"EtwLoggerTests", L"Platform", 1, L"no session"), 0u);
    EXPECT_EQ(logger.Uninit(), 0u);
}

}  // namespace
