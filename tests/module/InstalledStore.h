#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "OutsideInterfacePtrs.h"
#include "common/Faults.h"

namespace ModuleTest {

// Tests against the configuration store stand-in and the parental-control object registered
// in the prefix: the store, bus and analytics stand-ins are reset around each test, and the
// log lines of each test start empty. The helpers enter an apartment of their own for their
// calls, so they work from any thread.
class InstalledStore : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    static void ProtectUser(const wchar_t* user, bool isProtected);
    static bool IsProtected(const wchar_t* user);
    static void SetAdminPassword(const wchar_t* password);
    static bool Authenticates(const wchar_t* password);
    // A user setting as the store answers it.
    static _variant_t UserSetting(const wchar_t* user, long id);
    // Writes a user setting as another writer of the store (the parental-control object) does.
    static void SetUserSetting(const wchar_t* user, long id, const _variant_t& value);
    static Standins::Faults StoreFaults() { return Standins::Faults(L"GvsConfig"); }

    // The store's journal since the test began, one line per call: the operation, then the
    // age group ("g3"), setting id, protection mark and the value written ("vt8=\"text\"").
    static std::vector<std::string> StoreCalls();
    // The lines logged at severity 4 since the last call.
    static std::vector<std::string> ErrorLines();
};

}  // namespace ModuleTest
