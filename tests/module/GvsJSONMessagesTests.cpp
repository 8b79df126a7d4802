/*
 * Tests the GVS message builders and the password request reader. Each builder case builds its
 * message and checks the name, the source "GVS", the exact payload and the one line it logs. For
 * the hint, the log shows a withheld text while the payload keeps the real hint. Control data is
 * posted unchanged, and only its user is logged. Password requests are read from a payload for a
 * given form; each case fixes the texts, the valid flag and the warning lines. A last test checks
 * that the BSTR copies keep an embedded NUL and a non-ASCII character.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "GvsJSONMessages.h"
#include "sdk/LogCapture.h"

using Halden::CGvsJSONMessages;
using Halden::CGvsPasswordData;
using Halden::Message;
using testing::ElementsAre;

namespace {

// Each wchar_t is cut to a char, which is enough only for the ASCII names and bodies these tests
// compare with the log; for example, L"on" becomes "on".
std::string Narrow(const std::wstring& text)
{
    return std::string(text.begin(), text.end());
}

// One builder call with the message name and payload it must publish; name labels the test and is
// printed in its place.
struct BuilderCase {
    const char* name;
    std::function<std::shared_ptr<Message>()> build;
    std::wstring message;
    std::wstring body;
    // The default is taken from body, which is declared just above, so a case gives a fifth value
    // only when the log must differ from the payload.
    std::wstring logged = body;  // the body as the log shows it
};

// Lets gtest print a case by its name instead of dumping the bytes of its std::function.
void PrintTo(const BuilderCase& c, std::ostream* out)
{
    *out << c.name;
}

class PublicationTest : public testing::TestWithParam<BuilderCase> {};

TEST_P(PublicationTest, BuilderMakesItsMessageFromGvs)
{
    // Empties the capture first, so the comparison below sees only the lines written by this
    // build.
    SdkTest::TakeLogs();
    const std::shared_ptr<Message> message = GetParam().build();
    ASSERT_TRUE(message);
    EXPECT_EQ(message->getName(), GetParam().message);
    EXPECT_EQ(message->getSource(), L"GVS");
    EXPECT_EQ(message->getPayload(), GetParam().body);
    // The only expected line has level 1, the module, the function, then the message name and the
    // logged body with one space between; for StateOn the line ends "Core.ParentalControls.State
    // {"state":"on"}".
    EXPECT_THAT(SdkTest::TakeLogLines(),
                ElementsAre("1:GvsJSONMessages:Halden::CGvsJSONMessages::createMessage:Posting Message for GVS: " +
                            Narrow(GetParam().message) + " " + Narrow(GetParam().logged)));
}

// The generator makes each test's name from the case name, so a failure names the builder, for
// example Builders/PublicationTest.Hint.
INSTANTIATE_TEST_SUITE_P(
    Builders, PublicationTest,
    testing::Values(
        BuilderCase{"StateOn", [] { return CGvsJSONMessages::getState(L"on"); }, L"Core.ParentalControls.State",
                    LR"({"state":"on"})"},
        BuilderCase{"StateOff", [] { return CGvsJSONMessages::getState(L"off"); }, L"Core.ParentalControls.State",
                    LR"({"state":"off"})"},
        // The hint leads to the password: it is published but never logged.
        BuilderCase{"Hint", [] { return CGvsJSONMessages::getAdminPasswordHint(L"my \"pet\""); },
                    L"Core.ParentalControls.AdminPasswordHint", LR"({"hint":"my \"pet\""})",
                    L"{\"hint\":\"(withheld)\"}"},
        BuilderCase{"Verified", [] { return CGvsJSONMessages::getAdminPasswordVerified(true); },
                    L"Core.ParentalControls.AdminPasswordVerified", LR"({"verified":true})"},
        BuilderCase{"NotVerified", [] { return CGvsJSONMessages::getAdminPasswordVerified(false); },
                    L"Core.ParentalControls.AdminPasswordVerified", LR"({"verified":false})"},
        BuilderCase{"IsSet", [] { return CGvsJSONMessages::getAdminPasswordIsSet(true); },
                    L"Core.ParentalControls.AdminPasswordIsSet", LR"({"passwordset":true})"},
        BuilderCase{"IsNotSet", [] { return CGvsJSONMessages::getAdminPasswordIsSet(false); },
                    L"Core.ParentalControls.AdminPasswordIsSet", LR"({"passwordset":false})"},
        BuilderCase{"PasswordSet", [] { return CGvsJSONMessages::getAdminPasswordSet(); },
                    L"Core.ParentalControls.AdminPasswordEvent", LR"({"event":"passwordset"})"},
        BuilderCase{"PasswordChanged", [] { return CGvsJSONMessages::getAdminPasswordChanged(true); },
                    L"Core.ParentalControls.AdminPasswordEvent", LR"({"event":"passwordchanged"})"},
        BuilderCase{"PasswordChangeFailed", [] { return CGvsJSONMessages::getAdminPasswordChanged(false); },
                    L"Core.ParentalControls.AdminPasswordEvent", LR"({"event":"passwordchangefailed"})"}),
    [](const testing::TestParamInfo<BuilderCase>& info) { return std::string(info.param.name); });

TEST(Publication, ControlDataGoesAsGivenAndOnlyTheUserIsLogged)
{
    SdkTest::TakeLogs();
    // The body is not a full record; the test only checks that it reaches the payload unchanged
    // and that only the user is logged.
    const std::wstring body = LR"({"user":"S-1-5-21-7", "usertimes":{"alltimes":true}})";
    const auto message = CGvsJSONMessages::getGVSControlData(body, L"S-1-5-21-7");
    ASSERT_TRUE(message);
    EXPECT_EQ(message->getName(), L"Core.ParentalControls.GVSControlSettings");
    EXPECT_EQ(message->getSource(), L"GVS");
    EXPECT_EQ(message->getPayload(), body);
    // This line comes from getGVSControlData, not createMessage. It shows "Control Data" and the
    // user, never the body.
    EXPECT_THAT(SdkTest::TakeLogLines(),
                ElementsAre("1:GvsJSONMessages:Halden::CGvsJSONMessages::getGVSControlData:Posting Message for GVS: "
                            "Control Data S-1-5-21-7"));
}

// ---------------------------------------------------------------------------------------------
// Password requests.

struct PasswordCase {
    const char* name;
    // 0 sets, 1 changes and 2 verifies a password, going by the cases below; 3 is a form no branch
    // reads.
    int form;
    std::wstring payload;
    CGvsPasswordData expected;
    // The exact log lines expected, in order; an empty list means the read must log nothing.
    std::vector<std::string> logs;
};

void PrintTo(const PasswordCase& c, std::ostream* out)
{
    *out << c.name;
}

class PasswordRequestTest : public testing::TestWithParam<PasswordCase> {};

TEST_P(PasswordRequestTest, RequestGivesItsTexts)
{
    SdkTest::TakeLogs();
    // The name and source given to Message::create are fixed; the cases differ only in payload and
    // form.
    const CGvsPasswordData data =
        CGvsJSONMessages::getPasswordData(Message::create(L"Core.ParentalControls.X", L"ui", GetParam().payload),
                                          GetParam().form);
    EXPECT_EQ(data.password, GetParam().expected.password);
    EXPECT_EQ(data.hint, GetParam().expected.hint);
    EXPECT_EQ(data.oldPassword, GetParam().expected.oldPassword);
    EXPECT_EQ(data.valid, GetParam().expected.valid);
    EXPECT_EQ(SdkTest::TakeLogLines(), GetParam().logs);
}

// The start of a level 4 warning from getMessageValue; each case completes it with the member name
// and the reason.
const std::string kNotFound = "4:GvsJSONMessages:Halden::CGvsJSONMessages::getMessageValue: Element '";

// In Set, the unknown member "extra" is ignored. In Change, oldpassword is read first, so its
// absence leaves every field empty. A number for newpassword is reported as "not found" after "o"
// was already kept. An empty password gives "no string found". A top-level array and "Password" in
// another case both count as not found. Broken JSON and an unknown form log nothing.
INSTANTIATE_TEST_SUITE_P(
    Requests, PasswordRequestTest,
    testing::Values(
        PasswordCase{"Set", 0, LR"({"password":"p1","hint":"h1","extra":1})", {L"p1", L"h1", L"", true}, {}},
        PasswordCase{"Change", 1, LR"({"hint":"h","newpassword":"new","oldpassword":"old"})",
                     {L"new", L"h", L"old", true}, {}},
        PasswordCase{"Verify", 2, LR"({"password":"p","hint":"ignored"})", {L"p", L"", L"", true}, {}},
        PasswordCase{"VerifyWithEmptyPassword", 2, LR"({"password":""})", {L"", L"", L"", false},
                     {kNotFound + "password' no string found"}},
        PasswordCase{"SetWithoutHintKeepsThePassword", 0, LR"({"password":"p"})", {L"p", L"", L"", false},
                     {kNotFound + "hint' not found in message"}},
        PasswordCase{"ChangeWithoutOldStopsFirst", 1, LR"({"newpassword":"n","hint":"h"})", {L"", L"", L"", false},
                     {kNotFound + "oldpassword' not found in message"}},
        PasswordCase{"ChangeWithNumberForNew", 1, LR"({"oldpassword":"o","newpassword":5,"hint":"h"})",
                     {L"", L"", L"o", false}, {kNotFound + "newpassword' not found in message"}},
        PasswordCase{"UnknownForm", 3, LR"({"password":"p","hint":"h"})", {L"", L"", L"", false}, {}},
        PasswordCase{"NotJson", 2, LR"({"password":"p")", {L"", L"", L"", false}, {}},
        PasswordCase{"NoObject", 2, LR"(["password","p"])", {L"", L"", L"", false},
                     {kNotFound + "password' not found in message"}},
        PasswordCase{"Case", 2, LR"({"Password":"p"})", {L"", L"", L"", false},
                     {kNotFound + "password' not found in message"}}),
    [](const testing::TestParamInfo<PasswordCase>& info) { return std::string(info.param.name); });

TEST(PasswordRequest, NoMessageIsNotValid)
{
    // A null message gives a record that is not valid and has an empty password.
    const CGvsPasswordData data = CGvsJSONMessages::getPasswordData(nullptr, 0);
    EXPECT_FALSE(data.valid);
    EXPECT_TRUE(data.password.empty());
}

TEST(PasswordRequest, BstrCopiesKeepEveryCharacter)
{
    CGvsPasswordData data;
    // Three characters with a NUL in the middle; a length of 3 shows that the copy uses the
    // string's length rather than stopping at the NUL.
    data.password = std::wstring(L"a\0b", 3);
    data.hint = L"hint \x00e9";
    const _bstr_t password = data.getPasswordBstr();
    EXPECT_EQ(password.length(), 3u);
    EXPECT_EQ(std::wstring(static_cast<const wchar_t*>(password), password.length()), data.password);
    // The hint has no NUL, so converting the terminated BSTR back is enough to compare it.
    EXPECT_EQ(std::wstring(static_cast<const wchar_t*>(data.getHintBstr())), data.hint);
    const _bstr_t old = data.getOldPasswordBstr();
    EXPECT_NE(static_cast<const wchar_t*>(old), nullptr);  // an empty text, not a null BSTR
    EXPECT_EQ(old.length(), 0u);
}

}  // namespace
