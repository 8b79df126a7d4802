// Text conversions between UTF-16 and the ANSI or UTF-8 code pages: what the code page cannot
// hold is an error, never a look-alike, and an ANSI code page of UTF-8 converts as UTF-8.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "AnsiCodePageScope.h"
#include "TextConversion.h"

using Vantor::MultiByteToWide;
using Vantor::WideToMultiByte;

namespace {

struct Case {
    UINT ansiCodePage;  // 0: the machine's own (Windows-1252 here)
    UINT codePage;
    std::wstring wide;
    DWORD error;
    std::string narrow;  // when error is 0
};

TEST(TextConversion, EachCodePageConvertsWithTheChecksItAllows)
{
    ASSERT_EQ(GetACP(), 1252u) << "the cases need Windows-1252 as the machine's code page";
    const Case cases[] = {
        {0, CP_THREAD_ACP, L"Gr\x00f6\x00df" L"e", 0, "Gr\xf6\xdf" "e"},
        {0, CP_THREAD_ACP, L"\x4e2d", ERROR_NO_UNICODE_TRANSLATION, ""},   // not in the code page
        {0, CP_THREAD_ACP, L"\x0100", ERROR_NO_UNICODE_TRANSLATION, ""},   // a best fit ("A") is refused
        {0, CP_UTF8, L"Gr\x00f6\x00df" L"e", 0, "Gr\xc3\xb6\xc3\x9f" "e"},
        {0, CP_UTF8, L"a\xdc00", ERROR_NO_UNICODE_TRANSLATION, ""},         // a lone surrogate
        {65001, CP_THREAD_ACP, L"Gr\x00f6\x00df" L"e", 0, "Gr\xc3\xb6\xc3\x9f" "e"},
        {65001, CP_ACP, L"\x4e2d", 0, "\xe4\xb8\xad"},
        {65001, CP_THREAD_ACP, L"a\xd800", ERROR_NO_UNICODE_TRANSLATION, ""},
    };
    for (const Case& c : cases) {
        AnsiCodePageScope scope(c.ansiCodePage != 0 ? c.ansiCodePage : GetACP());
        std::string narrow = "left over";
        EXPECT_EQ(c.error, WideToMultiByte(c.codePage, c.wide.c_str(), c.wide.size(), narrow))
            << c.ansiCodePage << "/" << c.codePage << " " << testing::PrintToString(c.wide);
        EXPECT_EQ(c.error == 0 ? c.narrow : std::string(), narrow);
        if (c.error != 0)
            continue;
        std::wstring back = L"left over";
        EXPECT_EQ(0u, MultiByteToWide(c.codePage, narrow.c_str(), narrow.size(), back));
        EXPECT_EQ(c.wide, back);
    }
}

TEST(TextConversion, BytesThatAreNoTextInUtf8AreRefusedAsTheAnsiCodePage)
{
    AnsiCodePageScope scope(CP_UTF8);
    for (const std::string bytes : {"\xc3", "a\xff" "b", "\xed\xa0\x80"}) {
        std::wstring wide = L"left over";
        EXPECT_EQ(static_cast<DWORD>(ERROR_NO_UNICODE_TRANSLATION),
                  MultiByteToWide(CP_THREAD_ACP, bytes.c_str(), bytes.size(), wide));
        EXPECT_TRUE(wide.empty());
    }
}

TEST(TextConversion, TheIdentifiersNameTheMachinesCodePages)
{
    std::string narrow;
    ASSERT_EQ(0u, WideToMultiByte(CP_ACP, L"\x00e9", 1, narrow));
    EXPECT_EQ("\xe9", narrow);
    ASSERT_EQ(0u, WideToMultiByte(CP_OEMCP, L"\x00e9", 1, narrow));
    char expected = 0;
    WideCharToMultiByte(CP_OEMCP, 0, L"\x00e9", 1, &expected, 1, nullptr, nullptr);
    EXPECT_EQ(std::string(1, expected), narrow);
}

}  // namespace
