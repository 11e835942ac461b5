/*
 * Tests the conversions between UTF-8 and UTF-16 text in buffers the caller provides. Both
 * directions are all or nothing: a text that does not fit leaves an empty string, not a shortened
 * one.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "base/aligned_memory.h"

namespace {

TEST(AnsiToWide, ConvertsWholeTextsAndFailsCleanlyWhenTooLong) {
    OLECHAR buf[kAnsiToWideChars + 8];
    struct Case {
        std::string text;
        std::u16string wide;  // empty: does not fit
    } cases[] = {
        {"plain.mp3", u"plain.mp3"},
        {"d\xC3\xA4t\xE2\x82\xAC \xF0\x9F\x98\x80", u"d\u00e4t\u20ac \U0001F600"},
        {"", u""},
        {std::string(259, 'a'), std::u16string(259, u'a')},  // 259 + terminator = 260
        {std::string(260, 'a'), u""},
        {std::string(1000, 'a'), u""},
        {std::string(258, 'a') + "\xF0\x9F\x98\x80", u""},  // the pair would end past 260
    };
    for (const Case& c : cases) {
        // The marker fills the buffer so that a write at index 260 shows, as does a failed
        // conversion that leaves no terminator.
        for (OLECHAR& ch : buf) ch = u'#';
        EXPECT_EQ(AnsiToWide(c.text.c_str(), buf), buf);
        EXPECT_EQ(std::u16string(buf), c.wide) << c.text.size();
        EXPECT_EQ(buf[kAnsiToWideChars], u'#') << "wrote past 260 characters";
    }
    EXPECT_EQ(AnsiToWide(nullptr, buf), buf);
    EXPECT_EQ(buf[0], 0);
}

TEST(WideToAnsi, CountsTheTerminatorAndFailsCleanlyWhenTooSmall) {
    char buf[32];
    const OLECHAR* text = u"\u00e4\u20ac\U0001F600";  // 2 + 3 + 4 bytes
    std::memset(buf, '#', sizeof buf);
    EXPECT_EQ(WideToAnsi(text, buf, 10), 10);
    EXPECT_STREQ(buf, "\xC3\xA4\xE2\x82\xAC\xF0\x9F\x98\x80");
    // Size 9 holds every character but not the terminator, so it fails like the smaller ones. The
    // byte at buf[size] must stay untouched.
    for (int size : {9, 5, 1}) {
        std::memset(buf, '#', sizeof buf);
        EXPECT_EQ(WideToAnsi(text, buf, size), 0) << size;
        EXPECT_EQ(buf[0], 0) << size;
        EXPECT_EQ(buf[size], '#') << size;
    }
    EXPECT_EQ(WideToAnsi(text, buf, 0), 0);
    EXPECT_EQ(WideToAnsi(nullptr, buf, 8), 0);
    EXPECT_EQ(buf[0], 0);
    EXPECT_EQ(WideToAnsi(u"", buf, 8), 1);
}

}  // namespace
