// The administrator password's stored form: PBKDF2-HMAC-SHA256 over the UTF-16LE units as
// another implementation computes it, fresh salts, exact matching, clear text from earlier
// versions, stored texts that do not parse, and the work factor setting.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>

#include "AdminPasswordHash.h"
#include "sdk/LogCapture.h"

using namespace Halden;
using SdkTest::TakeLogLines;
using Verdict = AdminPasswordHash::Verdict;

namespace {

// PBKDF2-HMAC-SHA256 of these passwords' UTF-16LE bytes, salt 00 01 ... 0f, 1000 iterations,
// as Python's hashlib.pbkdf2_hmac gives it. The second password is longer than SHA-256's
// block, which HMAC hashes first.
const std::wstring kVectorPassword = L"P\x00e4ssw\x00f6rd-\xD83D\xDE00";
// Four fields separated by "$": scheme, iteration count, 32 hex digits of salt (16 bytes) and 64
// hex digits of derived key (32 bytes).
const std::wstring kVectorStored =
    L"pbkdf2-sha256$1000$000102030405060708090a0b0c0d0e0f$"
    L"af71d70e61f8276a7d9d48b66abfbd9edeb4491bfa19ac5e838533ebec9fb345";
// Same salt and count, for 100 L'x' units: 200 bytes, longer than the 64-byte block.
const std::wstring kLongStored =
    L"pbkdf2-sha256$1000$000102030405060708090a0b0c0d0e0f$"
    L"132f8951cefa6111e0e3c702180dff3e31527b1648cbfa2bd6a3a906fc5dfc99";

TEST(AdminPasswordHash, MatchesPbkdf2OverTheUtf16UnitsExactly)
{
    const std::wstring& vector = kVectorPassword;
    // The non-ASCII letters and the surrogate pair go in as their UTF-16LE units, matching the
    // reference value.
    EXPECT_EQ(Verdict::Right, AdminPasswordHash::verify(vector, kVectorStored));
    EXPECT_EQ(Verdict::Right, AdminPasswordHash::verify(std::wstring(100, L'x'), kLongStored));
    // Upper-case digits in a stored text read the same.
    std::wstring upper = kVectorStored;
    // Only the digits after the last "$" are upper-cased; towupper leaves 0-9 alone and turns a-f
    // into A-F.
    for (size_t i = upper.rfind(L'$'); i < upper.size(); ++i)
        upper[i] = static_cast<wchar_t>(towupper(upper[i]));
    EXPECT_EQ(Verdict::Right, AdminPasswordHash::verify(vector, upper));

    // Each differs from the password by one thing; the "unit short" entry drops the low surrogate,
    // leaving a lone high surrogate that must still give Wrong rather than an error.
    const std::wstring nearMisses[] = {
        L"p\x00e4ssw\x00f6rd-\xD83D\xDE00",  // letter case
        L"P\x00e4ssw\x00f6rd-\xD83D",        // a unit short
        vector + L" ",
        vector + L"\x0001",
        L"",
        std::wstring(99, L'x'),
    };
    for (const std::wstring& password : nearMisses)
        EXPECT_EQ(Verdict::Wrong, AdminPasswordHash::verify(password, kVectorStored)) << password.size();
    // One unit past the 100 of kLongStored, so the length of a long key counts.
    EXPECT_EQ(Verdict::Wrong, AdminPasswordHash::verify(std::wstring(101, L'x'), kLongStored));
    // A Wrong verdict writes no log line, so failed attempts leave no trace there.
    EXPECT_THAT(TakeLogLines(), ::testing::IsEmpty());
}

// Around SHA-256's 64-byte block, where HMAC starts hashing its key first, and far past it: a
// password of 200 000 units derives as fast as a short one and as any other implementation.
TEST(AdminPasswordHash, LongPasswordsDeriveAsStandardPbkdf2)
{
    const std::wstring prefix = L"pbkdf2-sha256$1000$000102030405060708090a0b0c0d0e0f$";
    struct Case {
        size_t length;
        const wchar_t* hash;
    };
    // 32 units are exactly 64 bytes, a full block; 33 units (66 bytes) are the first that HMAC
    // hashes down; 200000 units are 400000 bytes.
    const Case cases[] = {
        {32, L"2191dc907c9b52030e476e2426b42d6fde0388b8b3b135654b18ab3796f9a29d"},
        {33, L"fb78c3cbca17379f06609696afac4ce35a6883139681ea849b52f652e61574e0"},
        {200000, L"381ba50d5d0c1b066cdc649f4c19948e61b8cf1bb3a0740e0f68d8fb9077e7c8"},
    };
    for (const Case& c : cases) {
        const std::wstring password(c.length, L'z');
        EXPECT_EQ(Verdict::Right, AdminPasswordHash::verify(password, prefix + c.hash)) << c.length;
        // One more unit must give Wrong, so the whole length enters the derivation.
        EXPECT_EQ(Verdict::Wrong, AdminPasswordHash::verify(password + L"z", prefix + c.hash)) << c.length;
    }
}

TEST(AdminPasswordHash, EachHashHasAFreshSaltAndHidesThePassword)
{
    const std::wstring password = L"horse-battery-staple";
    std::wstring first, second;
    // kMinIterations must be 1000, as the regex below requires.
    ASSERT_TRUE(AdminPasswordHash::make(password, AdminPasswordHash::kMinIterations, first));
    ASSERT_TRUE(AdminPasswordHash::make(password, AdminPasswordHash::kMinIterations, second));
    // Lower-case hex only, a 16-byte salt and a 32-byte key, with nothing before or after.
    const std::wregex form(L"pbkdf2-sha256\\$1000\\$[0-9a-f]{32}\\$[0-9a-f]{64}");
    EXPECT_TRUE(std::regex_match(first, form)) << std::string(first.begin(), first.end());
    // Fifty-one units are "pbkdf2-sha256$1000$" (19) plus the 32 salt digits, so this compares the
    // salts alone.
    EXPECT_NE(first.substr(0, 51), second.substr(0, 51));
    EXPECT_NE(first, second);
    EXPECT_EQ(Verdict::Right, AdminPasswordHash::verify(password, first));
    EXPECT_EQ(Verdict::Right, AdminPasswordHash::verify(password, second));
    // One letter's case is enough for Wrong.
    EXPECT_EQ(Verdict::Wrong, AdminPasswordHash::verify(L"Horse-battery-staple", first));
    // The stored text holds no part of the password.
    EXPECT_EQ(std::wstring::npos, first.find(L"horse"));
    EXPECT_THAT(TakeLogLines(), ::testing::IsEmpty());
}

TEST(AdminPasswordHash, TheDefaultWorkFactorIsWrittenIntoTheHash)
{
    std::wstring stored;
    ASSERT_TRUE(AdminPasswordHash::make(L"pw", AdminPasswordHash::kDefaultIterations, stored));
    // rfind at position 0 checks the prefix only; the default count is 600000.
    EXPECT_EQ(0u, stored.rfind(L"pbkdf2-sha256$600000$", 0));
    EXPECT_EQ(Verdict::Right, AdminPasswordHash::verify(L"pw", stored));
}

TEST(AdminPasswordHash, AClearTextValueMatchesOnlyItselfAndAsksForAHash)
{
    struct Case {
        std::wstring password, stored;
        Verdict verdict;
    };
    // A stored value not in hash form is compared unit for unit; only an exact match gives
    // RightInTheClear, which tells the caller to store a hash instead. A lone surrogate compares
    // like any other unit.
    const Case cases[] = {
        {L"pw", L"pw", Verdict::RightInTheClear},
        {L"p\xD800w", L"p\xD800w", Verdict::RightInTheClear},
        {L"pw", L"PW", Verdict::Wrong},
        {L"pw", L"pw ", Verdict::Wrong},
        {L"pw", L"p", Verdict::Wrong},
        {L"pw", L"", Verdict::Wrong},
        {L"pbkdf2-sha256", L"pbkdf2-sha256", Verdict::RightInTheClear},  // no "$": not the hash form
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.verdict, AdminPasswordHash::verify(c.password, c.stored))
            << std::string(c.stored.begin(), c.stored.end());
    // isHash tells the two stored forms apart without checking any password.
    EXPECT_FALSE(AdminPasswordHash::isHash(L"pw"));
    EXPECT_TRUE(AdminPasswordHash::isHash(kVectorStored));
}

// A stored text in the hash form that does not parse is never taken for a clear-text password,
// not even by someone who sends that very text.
TEST(AdminPasswordHash, AHashTextThatDoesNotParseNeverMatches)
{
    const std::wstring salt = L"000102030405060708090a0b0c0d0e0f";
    const std::wstring hash = L"af71d70e61f8276a7d9d48b66abfbd9edeb4491bfa19ac5e838533ebec9fb345";
    // Missing fields; empty, zero, negative, space-led, above-10000000 and overflowing counts;
    // empty, odd-length, non-hex and 65-byte salts; short and long keys; a trailing extra field.
    const std::wstring malformed[] = {
        L"pbkdf2-sha256$",
        L"pbkdf2-sha256$1000",
        L"pbkdf2-sha256$1000$" + salt,
        L"pbkdf2-sha256$$" + salt + L"$" + hash,
        L"pbkdf2-sha256$0$" + salt + L"$" + hash,
        L"pbkdf2-sha256$-1000$" + salt + L"$" + hash,
        L"pbkdf2-sha256$ 1000$" + salt + L"$" + hash,
        L"pbkdf2-sha256$10000001$" + salt + L"$" + hash,
        L"pbkdf2-sha256$99999999999$" + salt + L"$" + hash,
        L"pbkdf2-sha256$1000$$" + hash,
        L"pbkdf2-sha256$1000$" + salt.substr(1) + L"$" + hash,
        L"pbkdf2-sha256$1000$" + salt + L"zz$" + hash,
        L"pbkdf2-sha256$1000$" + std::wstring(130, L'0') + L"$" + hash,
        L"pbkdf2-sha256$1000$" + salt + L"$" + hash.substr(2),
        L"pbkdf2-sha256$1000$" + salt + L"$" + hash + L"00",
        L"pbkdf2-sha256$1000$" + salt + L"$" + hash + L"$",
    };
    for (const std::wstring& stored : malformed) {
        // Sending the stored text itself as the password must still give Wrong, so a text in hash
        // form that does not parse never falls back to the clear-text comparison.
        EXPECT_EQ(Verdict::Wrong, AdminPasswordHash::verify(stored, stored)) << std::string(stored.begin(), stored.end());
        EXPECT_EQ(Verdict::Wrong, AdminPasswordHash::verify(kVectorPassword, stored));
    }
    const auto lines = TakeLogLines();
    // Every verify call above logs one level-4 line: 16 texts times 2 calls gives 32.
    EXPECT_EQ(2 * std::size(malformed), lines.size());
    for (const std::string& line : lines)
        EXPECT_EQ("4:AdminPasswordHash:Halden::AdminPasswordHash::verify:The stored administrator password is not "
                  "in a form this module reads",
                  line);
}

TEST(AdminPasswordHash, TheWorkFactorSettingTakesOnlyCountsInRange)
{
    struct Case {
        const wchar_t* text;
        unsigned long iterations;
        bool logged;
    };
    // Empty means the default 600000 with no log; digits from 1000 to 10000000 are taken, leading
    // zeros too; anything else gives the default and one log line. 4294967297 is past the 32-bit
    // range, so a parse that wrapped would wrongly read it as 1.
    const Case cases[] = {
        {L"", 600000, false},
        {L"1000", 1000, false},
        {L"0000250000", 250000, false},
        {L"10000000", 10000000, false},
        {L"999", 600000, true},
        {L"10000001", 600000, true},
        {L"4294967297", 600000, true},
        {L"12a", 600000, true},
        {L"+5000", 600000, true},
        {L" 5000", 600000, true},
        {L"5e4", 600000, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.iterations, AdminPasswordHash::iterationsFromSetting(c.text)) << std::wstring(c.text).size();
        EXPECT_EQ(c.logged ? 1u : 0u, TakeLogLines().size());
    }
    std::wstring stored = L"unchanged";
    // make refuses counts outside that range and leaves its output string unchanged.
    EXPECT_FALSE(AdminPasswordHash::make(L"pw", 999, stored));
    EXPECT_FALSE(AdminPasswordHash::make(L"pw", 10000001, stored));
    EXPECT_EQ(L"unchanged", stored);
}

}  // namespace
