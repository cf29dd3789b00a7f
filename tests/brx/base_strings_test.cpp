/*
 * Tests the string class and the pointer-and-length view it works with. Lengths are stored and not
 * derived from a terminator, which shows in embedded zeros, limited appends and direct buffer
 * access. Editing calls change the string in place, so the tests follow one object through a
 * series of steps. Comparison without case and number formatting are checked through tables.
 */
#include <climits>
#include <string>

#include <gtest/gtest.h>

#include "brx/cstring.h"

namespace {

using brx::cstring;

TEST(CString, EditingOperations) {
    cstring s;
    s.Set("  Hello World \t\r\n");
    // Two spaces, eleven characters of text and four trailing blanks.
    EXPECT_EQ(s.length(), 17u);
    s.TrimRight();
    EXPECT_EQ(s, "  Hello World");
    s.TrimLeft();
    EXPECT_EQ(s, "Hello World");
    s.MakeLower();
    EXPECT_EQ(s, "hello world");
    // Takes only the first four characters, " and".
    s.Add(" and more", 4);
    EXPECT_EQ(s, "hello world and");
    s.Flush();
    EXPECT_TRUE(s.empty());
    s.Set(nullptr);
    EXPECT_EQ(s, "");
    s.Set("ab\0cd", 5);
    EXPECT_EQ(s.length(), 5u);  // the length is stored, zeros included
}

TEST(CString, ReplaceEveryOccurrence) {
    struct Case {
        const char *text, *from, *to, *result;
    };
    // In the last case the inserted "%2" joins an existing one and neither is touched again.
    constexpr Case cases[] = {
        {"%1 and %1", "%1", "x", "x and x"},
        {"aaa", "a", "aa", "aaaaaa"},  // replacements are not rescanned
        {"abc", "", "x", "abc"},       // an empty pattern changes nothing
        {"abc", "d", "x", "abc"},
        {"\"%1\"", "%1", "COM1", "\"COM1\""},
        {"%1%2", "%1", "%2", "%2%2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        cstring s(c.text);
        EXPECT_EQ(s.Replaced(c.from, c.to), c.result);
        EXPECT_EQ(s, c.text);  // Replaced works on a copy
        // Unlike Replaced, this call edits s itself, so it must come after the check that s is
        // unchanged.
        EXPECT_EQ(s.Replace(c.from, c.to), c.result);
    }
}

TEST(CString, NumbersAsDecimalText) {
    struct Case {
        double v;
        const char* text;
    };
    constexpr Case reals[] = {{35, "35"}, {35.5, "35.5"}, {0.009, "0.009"}, {-2.25, "-2.25"}};
    for (const Case& c : reals) {
        SCOPED_TRACE(c.text);
        cstring s;
        s << c.v;
        EXPECT_EQ(s, c.text);
    }
    cstring s;
    // The operators group from the left, so the last two items append "1" and then "40"; nothing
    // is shifted, hence "140".
    s << -1 << " " << UINT_MAX << " " << int64_t(1) << 40;
    EXPECT_EQ(s, "-1 4294967295 140");
    // The width of 5 pads "1.50" with one space, next to the one in the format.
    EXPECT_EQ(cstring().Format("#%d %s %5.2f", 3, "x", 1.5), "#3 x  1.50");
    // Long enough to show that the result is not cut to a small fixed buffer.
    std::string big(5000, 'z');
    EXPECT_EQ(cstring().Format("%s!", big.c_str()).length(), 5001u);
}

TEST(CString, BufferAccess) {
    cstring s("abc");
    char* p = s.GetBuffer(10);
    std::snprintf(p, 10, "%s", "1234");
    // Without an argument the length is taken from the terminator that snprintf wrote, here 4.
    s.ReleaseBuffer();
    EXPECT_EQ(s, "1234");
    // Asking for less than the current length keeps the text, so after the edit the buffer reads
    // "X234" and the release cuts it to three.
    p = s.GetBuffer(2);  // never shrinks
    p[0] = 'X';
    s.ReleaseBuffer(3);
    EXPECT_EQ(s, "X23");
}

TEST(StrPtr, CompareNoCase) {
    struct Case {
        const char *a, *b;
        int sign;
    };
    constexpr Case cases[] = {
        {"abc", "ABC", 0}, {"abc", "abd", -1}, {"B", "a", 1}, {"ab", "abc", -1},
        {"", "", 0},       {"", "a", -1},      {"Z", "[", 1},  // letters compare as lower case: z >
                                                               // [
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
        int r = brx::strptr(c.a).CompareNoCase(c.b);
        // Reduced to -1, 0 or 1, because callers may rely only on the sign.
        EXPECT_EQ((r > 0) - (r < 0), c.sign);
    }
    EXPECT_EQ(brx::strptr(static_cast<const char*>(nullptr)).len, 0u);
    EXPECT_TRUE(brx::EqualNoCase("Redirect.BWS", "redirect.bws"));
    EXPECT_FALSE(brx::EqualNoCase("a", "ab"));
}

}  // namespace
