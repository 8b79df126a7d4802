// The administrator password through the registered class, against the store, the suite's
// utility library and the elevation broker installed in the prefix: the first password prepares
// the store directly or, for a caller the library calls no administrator, in the broker's own
// process; changes, the hint and the check.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <windows.h>
#include <comdef.h>

#include <string>
#include <vector>

#include "ProtectionTestSupport.h"
#include "RegistryValue.h"
#include "common/Faults.h"
#include "common/Journal.h"
#include "common/Knobs.h"
#include "common/Registry.h"
#include "common/StandinsReset.h"

using namespace ProtectionTest;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

namespace {

// Key and value under HKEY_LOCAL_MACHINE, read and written in the 64-bit view, that the
// library-without-administrator-test case points at another folder and then restores, or deletes
// if it held nothing before.
constexpr wchar_t kPlatformKey[] = L"SOFTWARE\\Brevant\\Platform";
constexpr wchar_t kInstallDir[] = L"bvutil64_install_dir";

// This process's loads of the utility library (recorded as <pid>-<n>): other test programs load
// it too, at the same time.
std::vector<std::wstring> BvUtilLoads()
{
    // The key is opened for reading only, and any failure to open it gives an empty list rather
    // than a test failure, so a run that has not loaded the library yet reads as no loads.
    Standins::UniqueRegKey key;
    if (Standins::Registry::Open(Standins::Registry::ComponentPath(L"BvUtil", L"Loads"), KEY_READ, key) !=
        ERROR_SUCCESS)
        return {};
    // The dash is part of the prefix: for process 1234, "1234-1" and "1234-2" match, while
    // "12345-1" from another process does not.
    const std::wstring mine = std::to_wstring(GetCurrentProcessId()) + L"-";
    std::vector<std::wstring> loads;
    // ValueNames returns a temporary list that lives until the loop ends, so each matching name
    // can be moved out of it.
    for (std::wstring& name : Standins::Registry::ValueNames(key.get()))
        if (name.compare(0, mine.size(), mine) == 0)
            loads.push_back(std::move(name));
    return loads;
}

// Asks the store directly rather than the registered class. A call that does not return S_OK is
// recorded as a test failure and then reads as not authenticated, because ok stays 0.
bool Authenticates(const wchar_t* password)
{
    SHORT ok = 0;
    EXPECT_EQ(S_OK, Store()->AuthenticateAdministrator(_bstr_t(password), &ok));
    return ok != 0;
}

// Reads the store directly, so it reports what was actually stored whatever the result object
// said. A failing call reads as not set.
bool PasswordIsSet()
{
    SHORT isSet = 0;
    EXPECT_EQ(S_OK, Store()->IsAdminPasswordSet(&isSet));
    return isSet != 0;
}

// Reads admin setting 201 from the store. Any value that is not a non-null BSTR comes back as the
// marker "(not a text)", which never equals an expected hint, so a wrong type fails the comparison
// instead of dereferencing nothing.
std::wstring StoredHint()
{
    _variant_t status, hint;
    EXPECT_EQ(S_OK, Store()->GetAdminSetting(_variant_t(201L), &status, &hint));
    return V_VT(&hint) == VT_BSTR && V_BSTR(&hint) ? V_BSTR(&hint) : L"(not a text)";
}

class AdminPassword : public RegisteredStandins {
protected:
    AdminPassword() : RegisteredStandins({L"BvUtil", L"ElevationBroker"}) {}

    // Calls SetAdminPassword on a fresh result object; plResult comes back in `result`.
    HRESULT SetPassword(BSTR password, BSTR hint, LONG& result)
    {
        // A fresh result object means the bag holds only what this call put. The 77 preset makes a
        // call that never writes plResult visible, because every test expects some other value.
        NewResult();
        result = 77;
        return object->SetAdminPassword(password, hint, Result(), &result);
    }
    void ExpectSucceeded()
    {
        // "successful" must be the only name put, so an errorMessage put alongside a success fails
        // here.
        EXPECT_THAT(PutNames(*bag), ElementsAre(L"successful"));
        EXPECT_EQ(VARIANT_TRUE, Successful(*bag));
    }
    void ExpectFailed(const wchar_t* message)
    {
        // Both names must be put, and in this order: "successful" first, then "errorMessage".
        EXPECT_THAT(PutNames(*bag), ElementsAre(L"successful", L"errorMessage"));
        EXPECT_EQ(VARIANT_FALSE, Successful(*bag));
        EXPECT_EQ(message, ErrorMessage(*bag));
    }
};

TEST_F(AdminPassword, AnAdministratorsFirstPasswordPreparesTheStoreDirectlyAndIsNeverJournaled)
{
    LONG result = 0;
    // With no knob set, the library's administrator test answers 1, as the journal check below
    // confirms.
    ASSERT_EQ(S_OK, SetPassword(_bstr_t(L"Throwaway-Pw-1"), _bstr_t(L"first hint"), result));
    EXPECT_EQ(0, result);
    ExpectSucceeded();
    EXPECT_TRUE(Authenticates(L"Throwaway-Pw-1"));
    // The same password in lower case is refused, so the check keeps letter case.
    EXPECT_FALSE(Authenticates(L"throwaway-pw-1"));
    EXPECT_EQ(L"first hint", StoredHint());

    // Exactly one preparation of the store, recorded with this test process's id, shows it ran
    // in-process rather than in the broker.
    const auto initialized = Standins::JournalRead(L"GvsConfig", L"InitializeStore");
    ASSERT_EQ(1u, initialized.size());
    EXPECT_EQ(GetCurrentProcessId(), initialized[0].Number("pid")) << "prepared by this process itself";
    const auto asked = Standins::JournalRead(L"BvUtil", L"BvIsNTAdmin");
    ASSERT_EQ(1u, asked.size());
    EXPECT_EQ(1, asked[0].Number("answer"));
    // An empty broker journal shows the elevation path was never taken.
    EXPECT_THAT(Standins::JournalRead(L"ElevationBroker"), IsEmpty());

    // A later password touches neither the utility library nor the store's preparation.
    const auto loads = BvUtilLoads();
    // Taken before the second password, so the comparison after it shows that SetAdminPassword
    // loaded the library no further time.
    EXPECT_EQ(1u, loads.size());
    ASSERT_EQ(S_OK, SetPassword(_bstr_t(L"Throwaway-Pw-2"), _bstr_t(L"second hint"), result));
    ExpectSucceeded();
    EXPECT_EQ(loads, BvUtilLoads());
    EXPECT_EQ(1u, Standins::JournalRead(L"GvsConfig", L"InitializeStore").size());
    EXPECT_TRUE(Authenticates(L"Throwaway-Pw-2"));

    // One substring, "Throwaway-Pw", matches both passwords used here in any GvsConfig journal
    // line.
    for (const auto& record : Standins::JournalRead(L"GvsConfig"))
        EXPECT_THAT(record.line, Not(HasSubstr("Throwaway-Pw"))) << "the password never reaches a journal";
}

TEST_F(AdminPassword, ACallerThatIsNoAdministratorPreparesTheStoreInTheBrokersProcess)
{
    // The library's administrator test now answers 0, which sends the first password to the
    // broker.
    Standins::Knobs(L"BvUtil").Set(L"IsNTAdmin", 0);
    LONG result = 77;
    ASSERT_EQ(S_OK, SetPassword(_bstr_t(L"Broker-Pw"), _bstr_t(L"hint"), result));
    EXPECT_EQ(0, result);
    ExpectSucceeded();
    EXPECT_TRUE(Authenticates(L"Broker-Pw"));

    const auto steps = Standins::JournalRead(L"ElevationBroker", L"Step");
    // Three broker steps, numbered 1 to 3 in journal order. Each one names this test process as
    // the process it acts for and reports hr 0.
    ASSERT_EQ(3u, steps.size());
    for (size_t i = 0; i < steps.size(); ++i) {
        EXPECT_EQ(static_cast<long long>(i + 1), steps[i].Number("step"));
        EXPECT_EQ(GetCurrentProcessId(), steps[i].Number("processId")) << "asked for this process";
        EXPECT_EQ(L"0x00000000", steps[i].Text("hr"));
    }
    // The broker records its own pid in every step. It differs from ours, and it matches the pid
    // of the store's only preparation.
    const long long brokerPid = steps[0].Number("pid");
    EXPECT_NE(GetCurrentProcessId(), brokerPid);
    const auto initialized = Standins::JournalRead(L"GvsConfig", L"InitializeStore");
    ASSERT_EQ(1u, initialized.size());
    EXPECT_EQ(brokerPid, initialized[0].Number("pid")) << "prepared in the broker's own process";
}

TEST_F(AdminPassword, AFailingBrokerStepFailsThePasswordAndSetsNothing)
{
    Standins::Knobs(L"BvUtil").Set(L"IsNTAdmin", 0);
    // failAt picks the broker step that fails and knob picks how it fails. result is the plResult
    // the test expects afterwards: step 1's failing HRESULT comes back as it is, step 2's status 5
    // comes back as 5, and step 3's failure leaves 0.
    struct Case {
        DWORD failAt;
        const wchar_t* knob;
        DWORD value;
        LONG result;  // plResult afterwards
    } cases[] = {
        {1, L"FailHr", 0x80070005, static_cast<LONG>(0x80070005)},
        {2, L"FailStatus", 5, 5},  // a success HRESULT with status bits
        {3, L"FailHr", 0x80004005, 0},
    };
    for (const Case& c : cases) {
        const Standins::Knobs broker(L"ElevationBroker");
        // Clearing first keeps one case's knobs out of the next: without it, case 3 would still
        // carry FailStatus 5 from case 2.
        broker.Clear();
        broker.Set(L"FailAt", c.failAt);
        broker.Set(c.knob, c.value);
        LONG result = 77;
        // The method itself still returns S_OK. The failure shows only in plResult and on the
        // result object.
        ASSERT_EQ(S_OK, SetPassword(_bstr_t(L"Never-Set"), _bstr_t(L"hint"), result));
        EXPECT_EQ(c.result, result) << c.failAt;
        ExpectFailed(kDefaultErrorMessage);
        // No password is stored after any of the three failures.
        EXPECT_FALSE(PasswordIsSet()) << c.failAt;
    }
    // Across all three cases the store was never prepared, in either process.
    EXPECT_THAT(Standins::JournalRead(L"GvsConfig", L"InitializeStore"), IsEmpty());
}

TEST_F(AdminPassword, ALibraryWithoutTheAdministratorTestPreparesTheStoreDirectly)
{
    // The previous value is saved so it can be put back. size is in bytes (MAX_PATH wide
    // characters) and comes back as the length actually read.
    wchar_t saved[MAX_PATH] = {};
    DWORD size = sizeof(saved);
    const bool hadValue = ReadRegistryValue(HKEY_LOCAL_MACHINE, kPlatformKey, kInstallDir, nullptr, saved, &size,
                                            RegistryValueOption::kView64) == ERROR_SUCCESS;
    // Builds a wide string from the narrow build-time path one char at a time, then turns forward
    // slashes into backslashes for a Windows folder.
    std::wstring folder(PEXLO_BVUTIL_DIR "/noadmin", PEXLO_BVUTIL_DIR "/noadmin" + strlen(PEXLO_BVUTIL_DIR "/noadmin"));
    for (wchar_t& c : folder)
        if (c == L'/')
            c = L'\\';
    folder = L"Z:" + folder;
    // The length in bytes includes the terminating NUL: a 10-character folder is written as 22
    // bytes.
    ASSERT_EQ(ERROR_SUCCESS, WriteRegistryValue(HKEY_LOCAL_MACHINE, kPlatformKey, kInstallDir, REG_SZ, folder.c_str(),
                                                static_cast<DWORD>((folder.size() + 1) * 2),
                                                RegistryValueOption::kView64));
    Standins::Knobs(L"BvUtil").Set(L"IsNTAdmin", 0);  // would send a caller to the broker, were it asked

    LONG result = 77;
    EXPECT_EQ(S_OK, SetPassword(_bstr_t(L"No-Test-Pw"), _bstr_t(L"hint"), result));
    ExpectSucceeded();
    // An empty broker journal, preparation by this process and a single load together show the
    // administrator test was never consulted.
    EXPECT_THAT(Standins::JournalRead(L"ElevationBroker"), IsEmpty());
    const auto initialized = Standins::JournalRead(L"GvsConfig", L"InitializeStore");
    ASSERT_EQ(1u, initialized.size());
    EXPECT_EQ(GetCurrentProcessId(), initialized[0].Number("pid"));
    const auto loads = BvUtilLoads();
    ASSERT_EQ(1u, loads.size());

    // Puts back the saved bytes with the size read earlier, or deletes the value if the key held
    // none before the test.
    if (hadValue) {
        WriteRegistryValue(HKEY_LOCAL_MACHINE, kPlatformKey, kInstallDir, REG_SZ, saved, size,
                           RegistryValueOption::kView64);
    } else {
        RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, kPlatformKey, kInstallDir);
    }
}

TEST_F(AdminPassword, ChangingNeedsTheCurrentPassword)
{
    LONG result = 0;
    ASSERT_EQ(S_OK, SetPassword(_bstr_t(L"Old-Pw"), _bstr_t(L"old hint"), result));

    NewResult();
    result = 77;
    // The current password differs from the stored one only in letter case, so the change is
    // refused.
    ASSERT_EQ(S_OK, object->ChangeAdminPassword(_bstr_t(L"old-pw"), _bstr_t(L"new hint"), _bstr_t(L"New-Pw"),
                                                Result(), &result));
    EXPECT_EQ(0, result);
    EXPECT_EQ(VARIANT_FALSE, Successful(*bag));
    // The wrong-password failure puts "1" rather than the default message.
    EXPECT_EQ(L"1", ErrorMessage(*bag)) << "a wrong password has its own message";
    // A refused change leaves both the password and the hint as they were.
    EXPECT_TRUE(Authenticates(L"Old-Pw"));
    EXPECT_EQ(L"old hint", StoredHint());

    NewResult();
    // With the exact current password, the new password and the new hint both replace the old
    // ones.
    ASSERT_EQ(S_OK, object->ChangeAdminPassword(_bstr_t(L"Old-Pw"), _bstr_t(L"new hint"), _bstr_t(L"New-Pw"),
                                                Result(), &result));
    EXPECT_EQ(VARIANT_TRUE, Successful(*bag));
    EXPECT_TRUE(Authenticates(L"New-Pw"));
    EXPECT_FALSE(Authenticates(L"Old-Pw"));
    EXPECT_EQ(L"new hint", StoredHint());

    // A result object that cannot keep "successful" never shows the check passed.
    Standins::ResultBag* partial = Standins::ResultBag::CreateRestricted({L"errorMessage"});
    ASSERT_EQ(S_OK, object->ChangeAdminPassword(_bstr_t(L"New-Pw"), _bstr_t(L"x"), _bstr_t(L"Other-Pw"),
                                                _variant_t(static_cast<IDispatch*>(partial)), &result));
    // Even with the correct current password, the change is reported as the wrong-password "1",
    // and the next check shows the password did not change.
    EXPECT_EQ(L"1", ErrorMessage(*partial));
    // The restricted bag was created here as a raw pointer, so the test releases it itself.
    partial->Release();
    EXPECT_TRUE(Authenticates(L"New-Pw"));
}

TEST_F(AdminPassword, TheCheckAndTheHintReportOnlyOnTheResultObject)
{
    LONG result = 0;
    // Null BSTRs for both the password and the hint.
    ASSERT_EQ(S_OK, SetPassword(nullptr, nullptr, result));
    ExpectSucceeded();
    EXPECT_TRUE(Authenticates(L"")) << "no password is the empty one";

    NewResult();
    // A null password matches the empty stored one.
    ASSERT_EQ(S_OK, object->AuthenticateAdministrator(nullptr, Result(), &result));
    ExpectSucceeded();
    NewResult();
    ASSERT_EQ(S_OK, object->AuthenticateAdministrator(_bstr_t(L"something"), Result(), &result));
    ExpectFailed(L"1");

    // GetHint puts "hint" before "successful". An empty hint arrives as a zero-length BSTR, not as
    // VT_EMPTY.
    ASSERT_EQ(S_OK, CallFresh(&IBvParentalControls::GetHint, result));
    EXPECT_THAT(PutNames(*bag), ElementsAre(L"hint", L"successful"));
    const _variant_t hint = bag->Value(L"hint");
    ASSERT_EQ(VT_BSTR, V_VT(&hint));
    EXPECT_EQ(0u, SysStringLen(V_BSTR(&hint)));

    // A failing store read makes GetHint report the default failure instead of a hint.
    Standins::Faults(L"GvsConfig").Set(L"GetAdminSetting", E_FAIL, 1);
    ASSERT_EQ(S_OK, CallFresh(&IBvParentalControls::GetHint, result));
    ExpectFailed(kDefaultErrorMessage);
    // With S_OK, any of the status's low 17 bits is a failure all the same; a higher one is not.
    for (const long status : {0x1L, 0x100L, 0x10000L, 0x20000L}) {
        // Worked bits: 0x10000 is bit 16, the highest of the low 17, so it fails; 0x20000 is bit
        // 17, so the read counts as a success.
        Standins::Faults(L"GvsConfig").Set(L"GetAdminSetting", S_OK, status, 1);
        ASSERT_EQ(S_OK, CallFresh(&IBvParentalControls::GetHint, result));
        if (status == 0x20000L)
            EXPECT_EQ(VARIANT_TRUE, Successful(*bag)) << std::hex << status;
        else
            EXPECT_EQ(kDefaultErrorMessage, ErrorMessage(*bag)) << std::hex << status;
    }
    // When the store call fails, even the correct empty password reports the default failure.
    Standins::Faults(L"GvsConfig").Set(L"AuthenticateAdministrator", E_FAIL, 1);
    NewResult();
    ASSERT_EQ(S_OK, object->AuthenticateAdministrator(_bstr_t(L""), Result(), &result));
    ExpectFailed(kDefaultErrorMessage);
}

}  // namespace
