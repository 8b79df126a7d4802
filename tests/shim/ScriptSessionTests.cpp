// A script client, run by cscript, unprotects a user: the state publication is made inside the
// script host's process, through the bus library found by the framework's install folder.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "ProtectionTestSupport.h"

using namespace ProtectionTest;
using ::testing::HasSubstr;

namespace {

using ScriptSession = InstalledStandins;

TEST_F(ScriptSession, UnprotectingFromAScriptPublishesOffFromTheScriptHost)
{
    SetProtected(L"1001", true);
    SetProtected(L"1002", true);
    const auto run = RunScript(PEXLO_SHIM_TEST_SCRIPTS "/UnProtectUser.js");
    EXPECT_EQ(0u, run.exitCode) << run.output;
    EXPECT_THAT(run.output, HasSubstr("PASS")) << run.output;
    ASSERT_NE(0u, run.processId);
    EXPECT_FALSE(IsProtected(L"1002"));
    EXPECT_TRUE(IsProtected(L"1001"));

    const auto publications = StatePublications();
    ASSERT_EQ(1u, publications.size());
    ExpectStatePublication(publications[0], L"{\"state\":\"off\"}");
    EXPECT_EQ(run.processId, publications[0].Number("pid")) << "published by the script host itself";
    // The publication's own bus client: one handle opened and released in that process.
    EXPECT_EQ(1u, BusRecords(L"BusGetHandle", run.processId).size());
    EXPECT_EQ(1u, BusRecords(L"BusRelease", run.processId).size());

    const auto events = ProtectStatusEvents();
    ASSERT_EQ(1u, events.size());
    ExpectProtectStatusEvent(events[0], L"unprotected");
}

}  // namespace
