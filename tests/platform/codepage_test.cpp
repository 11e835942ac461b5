/*
 * Checks the conversions between UTF-8 and UTF-16 made by MultiByteToWideChar and
 * WideCharToMultiByte, where CP_ACP is expected to behave as UTF-8 too. The helpers ToWide and
 * ToUtf8 make the usual pair of calls, one to measure and one to fill, and the table tests and the
 * round trip run through them. The other tests call the two functions directly to pin down
 * terminators, short buffers, refused arguments and the flag for replaced characters. Where an
 * error code matters, the test first sets the last error to 0, so a value left by earlier work
 * cannot pass for the expected one.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/codepage.h"
#include "platform/errors.h"

namespace {

// The length is passed explicitly, so an embedded NUL is converted like other characters and no
// terminator is counted. An empty string gives "<fail>", because a zero length is refused.
std::u16string ToWide(const std::string& s, DWORD flags = 0) {
    const int n = MultiByteToWideChar(CP_UTF8, flags, s.data(), static_cast<int>(s.size()), nullptr, 0);
    if (n <= 0) return u"<fail>";
    std::u16string out(static_cast<std::size_t>(n), u'\0');
    // The filling call must report the same count as the measuring call, or callers would size
    // their buffers wrongly.
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, flags, s.data(), static_cast<int>(s.size()), out.data(), n), n);
    return out;
}

// Works like ToWide in the other direction. Both default-character arguments stay null because
// CP_UTF8 refuses them.
std::string ToUtf8(const std::u16string& s, UINT cp = CP_UTF8) {
    const int n =
        WideCharToMultiByte(cp, 0, s.data(), static_cast<int>(s.size()), nullptr, 0, nullptr, nullptr);
    if (n <= 0) return "<fail>";
    std::string out(static_cast<std::size_t>(n), '\0');
    EXPECT_EQ(
        WideCharToMultiByte(cp, 0, s.data(), static_cast<int>(s.size()), out.data(), n, nullptr, nullptr), n);
    return out;
}

// One U+FFFD stands for each longest valid beginning of a sequence, or for a single byte that
// begins none. E2 82 is a good start of a three-byte form and gives one; in E0 80 AF the 80 may
// not follow E0, so each of the three bytes gives its own.
TEST(CodePageTest, Utf8ToUtf16ReplacesEachIllFormedSubpart) {
    const struct {
        std::string in;
        std::u16string out;
    } cases[] = {
        {"abc", u"abc"},
        {"\xC3\xA9", u"\u00E9"},
        {"\xE2\x82\xAC", u"\u20AC"},
        {"\xF0\x9F\x98\x80", u"\U0001F600"},
        {"\xF4\x8F\xBF\xBF", u"\U0010FFFF"},
        {"\x80", u"\uFFFD"},                                // stray continuation byte
        {"a\xE2\x82z", u"a\uFFFDz"},                        // truncated sequence: one replacement
        {"\xE2\x82", u"\uFFFD"},                            // truncated at the end of the input
        {"\xC0\xAF", u"\uFFFD\uFFFD"},                      // overlong '/'
        {"\xE0\x80\xAF", u"\uFFFD\uFFFD\uFFFD"},            // overlong three-byte form
        {"\xF0\x80\x80\xAF", u"\uFFFD\uFFFD\uFFFD\uFFFD"},  // overlong four-byte form
        {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},            // encoded surrogate U+D800
        {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},  // above U+10FFFF
        {"\xFF\xFE", u"\uFFFD\uFFFD"},
        {std::string("a\0b", 3), std::u16string(u"a\0b", 3)},  // embedded NUL is a character
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ToWide(c.in), c.out) << c.in;
        // Strict mode refuses exactly the inputs that needed a replacement.
        const bool invalid = c.out.find(u'\uFFFD') != std::u16string::npos;
        SetLastError(0);
        // Measuring is enough here: strict mode has to reject bad input even when there is no
        // buffer to fill.
        const int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, c.in.data(),
                                          static_cast<int>(c.in.size()), nullptr, 0);
        EXPECT_EQ(n == 0, invalid) << c.in;
        if (invalid) {
            EXPECT_EQ(GetLastError(), ERROR_NO_UNICODE_TRANSLATION);
        }
    }
}

// A lone surrogate becomes U+FFFD, which is EF BF BD in UTF-8, and uses up one unit only: in D800
// 'A' the letter survives.
TEST(CodePageTest, Utf16ToUtf8ReplacesLoneSurrogates) {
    const struct {
        std::u16string in;
        std::string out;
    } cases[] = {
        {u"abc", "abc"},
        {u"\u00E9", "\xC3\xA9"},
        {u"\u20AC", "\xE2\x82\xAC"},
        {u"\U0001F600", "\xF0\x9F\x98\x80"},
        {std::u16string(1, char16_t(0xD800)), "\xEF\xBF\xBD"},
        {std::u16string(1, char16_t(0xDC00)), "\xEF\xBF\xBD"},
        {std::u16string{char16_t(0xD800), u'A'},
         "\xEF\xBF\xBD"
         "A"},
        {std::u16string{char16_t(0xDC00), char16_t(0xD800)}, "\xEF\xBF\xBD\xEF\xBF\xBD"},  // reversed pair
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ToUtf8(c.in), c.out);
        EXPECT_EQ(ToUtf8(c.in, CP_ACP), c.out);
        // Searching the expected output finds the invalid cases because no input holds a genuine
        // U+FFFD.
        const bool invalid = c.out.find("\xEF\xBF\xBD") != std::string::npos;
        SetLastError(0);
        const int n = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, c.in.data(),
                                          static_cast<int>(c.in.size()), nullptr, 0, nullptr, nullptr);
        EXPECT_EQ(n == 0, invalid);
        if (invalid) {
            EXPECT_EQ(GetLastError(), ERROR_NO_UNICODE_TRANSLATION);
        }
    }
}

TEST(CodePageTest, RoundTripOverTheCodeSpace) {
    std::u16string wide;
    // The step of 63 lowers the last six bits by one each time (modulo 64), so every value of a
    // final continuation byte turns up. Surrogates are skipped since they would come back as
    // U+FFFD.
    for (char32_t cp = 1; cp <= 0x10FFFF; cp += 0x3F) {
        if (cp >= 0xD800 && cp <= 0xDFFF) continue;
        if (cp >= 0x10000) {
            // For U+1F600 the offset is 0xF600: the top bits 0x3D give D83D and the low ten bits
            // 0x200 give DE00.
            wide += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
            wide += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
            wide += static_cast<char16_t>(cp);
        }
    }
    EXPECT_EQ(ToWide(ToUtf8(wide)), wide);
}

TEST(CodePageTest, TerminatedSourceCountsTheTerminator) {
    OLECHAR w[8];
    // A length of -1 means "up to and including the NUL": a, b, é and the terminator make 4 units
    // here, and 5 bytes on the way back because é takes two.
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "ab\xC3\xA9", -1, nullptr, 0), 4);
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, "ab\xC3\xA9", -1, w, 8), 4);
    EXPECT_EQ(std::u16string(w), u"ab\u00E9");
    char a[8];
    EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, u"ab\u00E9", -1, nullptr, 0, nullptr, nullptr), 5);
    EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, u"ab\u00E9", -1, a, 8, nullptr, nullptr), 5);
    EXPECT_STREQ(a, "ab\xC3\xA9");
}

// A character that does not fit whole fails the call; nothing is written
// past the buffer and no half of a character is stored.
TEST(CodePageTest, TightBuffersNeverSplitACharacter) {
    {
        OLECHAR w[4] = {u'x', u'x', u'x', u'x'};
        SetLastError(0);
        // The input needs 3 units, one for 'a' and two for the surrogate pair, so a size of 2 cuts
        // through the pair. The 'x' filling shows which elements were left alone.
        EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "a\xF0\x9F\x98\x80", 5, w, 2), 0);
        EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
        EXPECT_EQ(w[1], u'x');  // no lone high surrogate left behind
        EXPECT_EQ(w[2], u'x');
        EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "a\xF0\x9F\x98\x80", 5, w, 3), 3);
    }
    {
        char b[4] = {'x', 'x', 'x', 'x'};
        SetLastError(0);
        // 'a' takes one byte and the euro sign three, so 3 bytes are one too few; b[3] lies beyond
        // the stated size.
        EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"a\u20AC", 2, b, 3, nullptr, nullptr), 0);
        EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
        EXPECT_EQ(b[1], 'x');
        EXPECT_EQ(b[3], 'x');
        EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"a\u20AC", 2, b, 4, nullptr, nullptr), 4);
        // The terminator of a -1 source needs its room too.
        EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"a\u20AC", -1, b, 4, nullptr, nullptr), 0);
        EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    }
}

TEST(CodePageTest, RefusesBadArguments) {
    OLECHAR w[4];
    char b[4];
    BOOL used = TRUE;
    // The calls run while the table is being built, so the loop only compares stored results. The
    // error code is checked afterwards with a fresh call.
    const struct {
        const char* what;
        int result;
    } cases[] = {
        {"zero length", MultiByteToWideChar(CP_UTF8, 0, "a", 0, w, 4)},
        {"null source", MultiByteToWideChar(CP_UTF8, 0, nullptr, 1, w, 4)},
        {"negative size", MultiByteToWideChar(CP_UTF8, 0, "a", 1, w, -1)},
        {"null buffer with size", MultiByteToWideChar(CP_UTF8, 0, "a", 1, nullptr, 4)},
        {"other code page", MultiByteToWideChar(1252, 0, "a", 1, w, 4)},
        {"wide zero length", WideCharToMultiByte(CP_UTF8, 0, u"a", 0, b, 4, nullptr, nullptr)},
        {"utf-8 has no default char", WideCharToMultiByte(CP_UTF8, 0, u"a", 1, b, 4, nullptr, &used)},
        {"utf-8 has no default char 2", WideCharToMultiByte(CP_UTF8, 0, u"a", 1, b, 4, "?", nullptr)},
    };
    for (const auto& c : cases) EXPECT_EQ(c.result, 0) << c.what;
    SetLastError(0);
    MultiByteToWideChar(CP_UTF8, 0, "a", 0, w, 4);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
}

TEST(CodePageTest, AnsiCodePageReportsReplacedSurrogates) {
    char b[8];
    // Starting from TRUE shows that a clean conversion writes FALSE to the flag and does not
    // merely leave it alone.
    BOOL used = TRUE;
    EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, u"ok", 2, b, 8, nullptr, &used), 2);
    EXPECT_FALSE(used);
    const std::u16string lone{u'a', char16_t(0xDBFF)};
    // One byte for 'a' and three for U+FFFD make 4.
    EXPECT_EQ(WideCharToMultiByte(CP_ACP, 0, lone.data(), 2, b, 8, nullptr, &used), 4);
    EXPECT_TRUE(used);
}

}  // namespace
