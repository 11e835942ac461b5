#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/engine_string.h"
#include "platform/mbstring.h"

namespace {

const unsigned char* U(const char* s) { return reinterpret_cast<const unsigned char*>(s); }

TEST(MbStringTest, SearchesMatchWholeCharactersOnly) {
    // "é" is C3 A9 and "é" with "€" E2 82 AC: the trailing bytes A9, AC
    // must never be found as characters of their own.
    const char* text = "x\xC3\xA9y\xE2\x82\xAC\\z";
    EXPECT_EQ(_mbsstr(U(text), U("\xA9")), nullptr);
    EXPECT_EQ(_mbsstr(U(text), U("\xA9y")), nullptr);
    EXPECT_EQ(_mbsstr(U(text), U("\xC3\xA9y")), U(text) + 1);
    EXPECT_EQ(_mbschr(U(text), 0xAC), nullptr);
    EXPECT_EQ(_mbschr(U(text), 0xE282AC), U(text) + 4);
    EXPECT_EQ(_mbsrchr(U(text), 0xC3A9), U(text) + 1);
    EXPECT_EQ(_mbsrchr(U(text), '\\'), U(text) + 7);
    EXPECT_EQ(_mbsrchr(U(text), 0), U(text) + std::strlen(text));
    EXPECT_EQ(_mbspbrk(U(text), U("\xAC\\")), U(text) + 7);
    EXPECT_EQ(_mbspbrk(U(text), U("\xE2\x82\xAC")), U(text) + 4);
    EXPECT_EQ(_mbspbrk(U(text), U("q")), nullptr);
}

TEST(MbStringTest, CaseFoldingIsAsciiOnly) {
    EXPECT_EQ(_mbsicmp(U("Track01.MP3"), U("track01.mp3")), 0);
    EXPECT_NE(_mbsicmp(U("\xC3\xA9"), U("\xC3\x89")), 0);  // é and É differ: no folding beyond ASCII
    EXPECT_LT(_mbsicmp(U("abc"), U("ABD")), 0);
    EXPECT_GT(_mbsicmp(U("abcd"), U("ABC")), 0);
    EXPECT_EQ(_mbsnbicmp(U("ABCx"), U("abcy"), 3), 0);
    EXPECT_EQ(_stricmp("VIDEO_TS", "video_ts"), 0);
    EXPECT_EQ(_strnicmp("VIDEO_TS", "video_xx", 6), 0);
    unsigned char s[] = "a\xC3\xA9z";
    EXPECT_STREQ(reinterpret_cast<char*>(_mbsupr(s)), "A\xC3\xA9Z");
    EXPECT_STREQ(reinterpret_cast<char*>(_mbslwr(s)), "a\xC3\xA9z");
}

// Cutting a text to a byte limit never leaves half a character, and never
// drops more than the character the limit falls in.
TEST(MbStringTest, CharacterPrefixKeepsWholeCharacters) {
    const struct {
        std::string text;
        std::size_t max, expected;
    } cases[] = {
        {"abc", 5, 3},                     // fits
        {"abcdef", 3, 3},                  // ASCII cuts anywhere
        {"ab\xC3\xA9", 3, 2},              // inside a 2-byte character
        {"ab\xC3\xA9x", 4, 4},             // right after it
        {"a\xE2\x82\xACx", 2, 1},          // inside a 3-byte character, after its lead
        {"a\xE2\x82\xACx", 3, 1},          // inside it, after its first continuation
        {"\xF0\x9D\x84\x9Ex", 3, 0},       // inside a 4-byte character at the start
        {"\xF0\x9D\x84\x9Ex", 4, 4},
        {"ab\x80\x80\x80\x80\x80", 4, 4},  // stray continuation bytes are bytes of their own
        {"a\xC3\xA9\x80\x80", 4, 4},       // a whole character, then a stray byte
        {"ab\xC3", 2, 2},                  // a lead byte at the limit goes
        {"abc", 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text + " / " + std::to_string(c.max));
        EXPECT_EQ(CharacterPrefixLength(c.text, c.max), c.expected);
    }
}

TEST(EngineStringTest, LeftRightMidCountBytes) {
    const CString s(
        "ab\xC3\xA9"
        "cd");  // 6 bytes
    EXPECT_EQ(s.GetLength(), 6);
    const struct {
        int n;
        const char* left;
        const char* right;
    } cases[] = {{-1, "", ""},
                 {0, "", ""},
                 {2, "ab", "cd"},
                 {6,
                  "ab\xC3\xA9"
                  "cd",
                  "ab\xC3\xA9"
                  "cd"},
                 {100,
                  "ab\xC3\xA9"
                  "cd",
                  "ab\xC3\xA9"
                  "cd"}};
    for (const auto& c : cases) {
        EXPECT_EQ(s.Left(c.n), c.left) << c.n;
        EXPECT_EQ(s.Right(c.n), c.right) << c.n;
    }
    EXPECT_EQ(s.Mid(2, 2), "\xC3\xA9");
    EXPECT_EQ(s.Mid(4), "cd");
    EXPECT_EQ(s.Mid(7), "");
    EXPECT_EQ(s.Mid(-3, 2), "ab");
    EXPECT_EQ(s.Mid(5, 100), "d");
}

TEST(EngineStringTest, FindRules) {
    const CString s("C:\\Music\\a.mp3");
    EXPECT_EQ(s.Find("\\"), 2);
    EXPECT_EQ(s.Find("\\", 3), 8);
    EXPECT_EQ(s.Find("\\", 9), -1);
    EXPECT_EQ(s.Find("mp3", s.GetLength()), -1);
    EXPECT_EQ(s.Find("x", s.GetLength() + 1), -1);  // start past the end
    EXPECT_EQ(s.Find("x", -1), -1);
    EXPECT_EQ(s.Find('.'), 10);
    EXPECT_EQ(s.FindOneOf("*?"), -1);
    EXPECT_EQ(CString("dir\\*.mp3").FindOneOf("?*"), 4);
    EXPECT_EQ(s.ReverseFind('\\'), 8);
    EXPECT_EQ(s.ReverseFind('#'), -1);
    EXPECT_EQ(CString("\xC3\xA9\xC3\xA9").ReverseFind('\xA9'), -1);
}

TEST(EngineStringTest, CaseOperations) {
    CString s("-filter=\xC3\xA9video");
    s.MakeUpper();
    EXPECT_EQ(s, "-FILTER=\xC3\xA9VIDEO");
    EXPECT_EQ(s.CompareNoCase("-Filter=\xC3\xA9Video"), 0);
    EXPECT_NE(s.CompareNoCase("-FILTER=\xC3\x89VIDEO"), 0);
    EXPECT_EQ(CString("?m?").CompareNoCase("?M?"), 0);
    EXPECT_NE(CString("?M?x").CompareNoCase("?M?"), 0);
    s.MakeLower();
    EXPECT_EQ(s, "-filter=\xC3\xA9video");
    EXPECT_LT(CString("a").Compare("b"), 0);
}

TEST(EngineStringTest, BuildingAndBuffers) {
    CString s("dir");
    s += "\\";
    s += 'x';
    s = s + ".mp3";
    EXPECT_EQ(s, "dir\\x.mp3");
    EXPECT_EQ("<" + s + '>', "<dir\\x.mp3>");

    char* buf = s.GetBuffer(32);
    std::strcpy(buf, "replaced");
    s.ReleaseBuffer();
    EXPECT_EQ(s.GetLength(), 8);
    buf = s.GetBuffer(4);
    s.ReleaseBuffer(3);
    EXPECT_EQ(s, "rep");

    CString f;
    f.Format("%d-0%d-0%d %d:%d:%d", 2005, 3, 7, 9, 5, 3);
    EXPECT_EQ(f, "2005-03-07 9:5:3");
    CString big;
    big.Format("%s", std::string(5000, 'q').c_str());
    EXPECT_EQ(big.GetLength(), 5000);

    CString t("  \tpad \r\n");
    t.TrimLeft();
    t.TrimRight();
    EXPECT_EQ(t, "pad");
    CString r("a-b-c");
    EXPECT_EQ(r.Replace("-", "--"), 2);
    EXPECT_EQ(r, "a--b--c");
    EXPECT_EQ(r.Replace("", "x"), 0);
    EXPECT_TRUE(CString(static_cast<const char*>(nullptr)).IsEmpty());
}

}  // namespace
