#pragma once

#include <gtest/gtest.h>

#include <windows.h>
#include <comdef.h>

#include <string>
#include <vector>

#include "BvParentalControls.h"
#include "GvsSettings.h"
#include "ResultBag.h"
#include "common/Journal.h"
#include "support/ChildProcess.h"

// Tests of Pexlo's users and protection state against the stand-ins installed in the prefix:
// the configuration store, the bus library (whose journal records every publication) and the
// analytics sink (whose journal records every event).
namespace ProtectionTest {

constexpr wchar_t kDefaultErrorMessage[] = L"Error in creating or calling GvsConfig object";
constexpr wchar_t kStateMessage[] = L"Core.ParentalControls.State";

// The installed configuration store, created afresh.
IGvsConfigPtr Store();
// A user's setting written and read straight through the store (the write must succeed with a
// clean status; a read that fails adds a test failure).
void PutUserSetting(const wchar_t* user, GvsSettings::Setting setting, const _variant_t& value);
_variant_t GetUserSetting(const wchar_t* user, GvsSettings::Setting setting);
void SetProtected(const wchar_t* user, bool isProtected);
bool IsProtected(const wchar_t* user);

// The bus library's BusPublish records of the state message, oldest first.
std::vector<Standins::JournalEntry> StatePublications();
// The bus library's records of one operation made by one process.
std::vector<Standins::JournalEntry> BusRecords(const wchar_t* op, DWORD processId);
// The JSON texts the analytics sink received for events of one identifier, oldest first.
std::vector<std::wstring> AnalyticsEvents(const wchar_t* uniqueIdentifier);
// Those of the protection-status events.
std::vector<std::wstring> ProtectStatusEvents();

// The header of a freshly made state message with this body, as the bus library journals it
// (hex): tag 1, the total size of header and strings, no flags, version 2, no reply, and the
// session extension {11, 8, no session}.
std::wstring StateHeaderHex(const std::wstring& body);
// Checks one journaled publication: exact header, name, source and body.
void ExpectStatePublication(const Standins::JournalEntry& record, const std::wstring& body);
// Checks one protection-status event's members.
void ExpectProtectStatusEvent(const std::wstring& json, const wchar_t* label);

// A member of a flat JSON text ("" when missing).
std::wstring JsonMember(const std::wstring& json, const wchar_t* name);

// The log lines ("severity:file:function:text") of one source file since the last take,
// without those of the parts it uses.
std::vector<std::string> LogLinesOf(const char* file);

// Runs one of this folder's scripts (its Unix path) with the script host, as the suite's pages
// run.
TestSupport::ChildResult RunScript(const char* unixPath);

// A VARIANT as "<type>:<value>", so that comparisons print what they compare (a _variant_t
// itself would be printed through one of its conversions, which throw).
std::wstring Shown(const VARIANT& value);

// The names a result object received, in order.
std::vector<std::wstring> PutNames(const Standins::ResultBag& bag);
// "successful" as put (VT_BOOL), or something that is neither true nor false.
VARIANT_BOOL Successful(const Standins::ResultBag& bag);
std::wstring ErrorMessage(const Standins::ResultBag& bag);

// Each test starts and ends with the store, bus and analytics stand-ins reset, and with a
// result object of its own.
class InstalledStandins : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    _variant_t Result() const { return _variant_t(static_cast<IDispatch*>(bag)); }
    // A fresh result object for the next call.
    void NewResult();

    Standins::ResultBag* bag = nullptr;
};

// Pexlo's object made through its registered class, as a script or the bus module makes it.
class RegisteredObject {
public:
    RegisteredObject();
    ~RegisteredObject();
    RegisteredObject(const RegisteredObject&) = delete;
    RegisteredObject& operator=(const RegisteredObject&) = delete;

    explicit operator bool() const { return m_object != nullptr; }
    IBvParentalControls* operator->() const { return m_object; }

private:
    IBvParentalControls* m_object = nullptr;
};

// Installed stand-ins with more of them reset around each test, and the object made through
// its registered class.
class RegisteredStandins : public InstalledStandins {
protected:
    explicit RegisteredStandins(std::vector<const wchar_t*> components) : m_components(std::move(components)) {}
    void SetUp() override;
    void TearDown() override;
    void ResetOwnStandins() const;

    // Calls a reporting method that takes only its result object, on a fresh result object;
    // plResult comes back in `result` (77 before the call).
    using ResultMethod = HRESULT (STDMETHODCALLTYPE IBvParentalControls::*)(VARIANT, LONG*);
    HRESULT CallFresh(ResultMethod method, LONG& result);

    RegisteredObject object;

private:
    std::vector<const wchar_t*> m_components;
};

}  // namespace ProtectionTest
