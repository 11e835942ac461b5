/*
 * Checks GUID conversion to text and back, in 16-bit and in byte strings, and the rules of
 * length-prefixed BSTR strings and of task memory. The GUID tests share one table of samples and
 * pick some of them by index. The BSTR tests look past the calls at the memory itself: the byte
 * count before the text and the zeros after it. Strings and blocks obtained in a test are released
 * there.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include <vtlqro/vtlbase.h>

#include "platform/guid_text.h"

namespace {

// Turns each char into one unit, which is right for the ASCII texts used here. Going by the
// iterators keeps embedded zeros.
std::u16string Wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// Tests refer to entries 2 and 4 by position, so new samples belong at the end.
const GUID kSamples[] = {
    GUID_NULL,
    IID_IUnknown,
    {0x56FD88FA, 0xC215, 0x4F6E, {0xA5, 0x98, 0x4F, 0x0E, 0x60, 0xBF, 0x20, 0xA9}},
    {0xFFFFFFFF, 0xFFFF, 0xFFFF, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
    {0x01234567, 0x89AB, 0xCDEF, {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF}},
};

TEST(GuidText, RoundTripsThroughBothForms) {
    for (const GUID& g : kSamples) {
        // 38 characters and the terminator. The returned count includes the terminator, hence 39.
        OLECHAR buf[39];
        ASSERT_EQ(StringFromGUID2(g, buf, 39), 39);
        EXPECT_EQ(buf[38], 0);
        CLSID back{};
        EXPECT_EQ(CLSIDFromString(buf, &back), S_OK);
        EXPECT_TRUE(IsEqualGUID(back, g));
        IID iid{};
        EXPECT_EQ(IIDFromString(buf, &iid), S_OK);
        EXPECT_TRUE(IsEqualGUID(iid, g));

        const std::string text = platform::GuidToString(g);
        EXPECT_EQ(text, std::string(buf, buf + 38));
        GUID again{};
        EXPECT_TRUE(platform::GuidFromString(text, &again));
        EXPECT_TRUE(IsEqualGUID(again, g));
    }
}

TEST(GuidText, FormatIsTheRegistryForm) {
    EXPECT_EQ(platform::GuidToString(IID_IUnknown), "{00000000-0000-0000-C000-000000000046}");
    EXPECT_EQ(platform::GuidToString(kSamples[2]), "{56FD88FA-C215-4F6E-A598-4F0E60BF20A9}");
    GUID g{};
    ASSERT_TRUE(platform::GuidFromString("{56fd88fa-c215-4f6e-a598-4f0e60bf20a9}", &g));  // either case
    EXPECT_TRUE(IsEqualGUID(g, kSamples[2]));
    // One unit short: the text alone would fit, but not its terminator, so the call returns 0.
    OLECHAR small[38];
    EXPECT_EQ(StringFromGUID2(g, small, 38), 0);
    EXPECT_EQ(StringFromGUID2(g, nullptr, 39), 0);
}

TEST(GuidText, MalformedTextsAreRefusedAndLeaveTheOutputAlone) {
    // The last two texts are built with an explicit length, because a plain literal would end at
    // its embedded zero and no longer test it.
    const std::string bad[] = {
        "",
        "{",
        "56FD88FA-C215-4F6E-A598-4F0E60BF20A9",     // no braces
        "{56FD88FA-C215-4F6E-A598-4F0E60BF20A9",    // no closing brace
        "{56FD88FA-C215-4F6E-A598-4F0E60BF20A9}x",  // trailing text
        "{56FD88FA-C215-4F6E-A598-4F0E60BF20A}",    // one digit short
        "{56FD88FAC-215-4F6E-A598-4F0E60BF20A9}",   // dash moved
        "{56FD88FA-C215-4F6E-A5984-F0E60BF20A9}",
        "{56FD88FA_C215_4F6E_A598_4F0E60BF20A9}",
        "{56FD88FG-C215-4F6E-A598-4F0E60BF20A9}",  // not hex
        "{56FD88FA-C215-4F6E-A598-4F0E60BF20A9 }",
        "(56FD88FA-C215-4F6E-A598-4F0E60BF20A9)",
        "{+6FD88FA-C215-4F6E-A598-4F0E60BF20A9}",
        std::string("{56FD88FA-C215-4F6E-A598-4F0E60BF20A9}\0", 39),
        std::string("{56FD88FA-C215-4F6E-A598\0F0E60BF20A9}", 38),
    };
    // A value that is not zero, so that an output cleared or partly written before the refusal
    // would be noticed.
    const GUID marker = kSamples[4];
    for (const std::string& text : bad) {
        GUID g = marker;
        EXPECT_FALSE(platform::GuidFromString(text, &g)) << text;
        EXPECT_TRUE(IsEqualGUID(g, marker)) << text;
        // The wide form stops at the first 0 unit, as a C string does.
        const std::u16string w = Wide(text);
        g = marker;
        const HRESULT hr = CLSIDFromString(w.c_str(), &g);
        // Only the text with a zero after its closing brace gets here: 39 units by size, 38 as a C
        // string. The text ending in "x" also has 39 units but keeps all of them, so it must be
        // refused.
        if (w.size() == 39 && std::u16string(w.c_str()).size() == 38) {
            EXPECT_EQ(hr, S_OK);  // the trailing 0 is the terminator
            // g now holds the parsed value, so the checks for an untouched output below would not
            // apply.
            continue;
        }
        EXPECT_EQ(hr, CO_E_CLASSSTRING) << text;
        EXPECT_TRUE(IsEqualGUID(g, marker)) << text;
        // The same refusal has a different code here than from CLSIDFromString.
        EXPECT_EQ(IIDFromString(w.c_str(), &g), E_INVALIDARG) << text;
    }
    GUID g = marker;
    EXPECT_EQ(CLSIDFromString(nullptr, &g), CO_E_CLASSSTRING);
    EXPECT_EQ(CLSIDFromString(u"{00000000-0000-0000-C000-000000000046}", nullptr), E_INVALIDARG);
}

std::uint32_t Prefix(BSTR b) {
    std::uint32_t n;
    // The count sits in the four bytes just before the text. It is copied out because the pointer
    // is to 16-bit units.
    std::memcpy(&n, reinterpret_cast<const unsigned char*>(b) - 4, 4);
    return n;
}

TEST(Bstr, LengthsPrefixAndTerminator) {
    BSTR s = SysAllocString(u"media");
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(SysStringLen(s), 5u);
    EXPECT_EQ(SysStringByteLen(s), 10u);
    EXPECT_EQ(Prefix(s), 10u);  // the count before the text is in bytes
    EXPECT_EQ(std::u16string(s), u"media");
    // The terminator lies after the five counted units and is not part of the length.
    EXPECT_EQ(s[5], 0);
    SysFreeString(s);

    // An empty string is still an allocation of its own, distinct from null, and has to be freed.
    BSTR empty = SysAllocString(u"");
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(SysStringLen(empty), 0u);
    EXPECT_EQ(empty[0], 0);
    SysFreeString(empty);
}

TEST(Bstr, EmbeddedNulsKeepTheLength) {
    const OLECHAR text[] = {u'a', 0, u'b', 0, u'c'};
    BSTR s = SysAllocStringLen(text, 5);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(SysStringLen(s), 5u);
    EXPECT_EQ(std::u16string(s, SysStringLen(s)), std::u16string(text, 5));
    EXPECT_EQ(s[5], 0);
    // A copy through SysAllocString stops at the first NUL; by length it does not.
    BSTR c = SysAllocString(s);
    // Only the "a" before the first zero is copied.
    EXPECT_EQ(SysStringLen(c), 1u);
    BSTR d = SysAllocStringLen(s, SysStringLen(s));
    EXPECT_EQ(std::u16string(d, 5), std::u16string(text, 5));
    SysFreeString(c);
    SysFreeString(d);
    SysFreeString(s);
}

TEST(Bstr, NullAndUninitialisedForms) {
    EXPECT_EQ(SysStringLen(nullptr), 0u);
    EXPECT_EQ(SysStringByteLen(nullptr), 0u);
    SysFreeString(nullptr);
    EXPECT_EQ(SysAllocString(nullptr), nullptr);

    BSTR z = SysAllocStringLen(nullptr, 4);  // room for four units, zeroed
    ASSERT_NE(z, nullptr);
    EXPECT_EQ(SysStringLen(z), 4u);
    // Runs up to and including index 4, which is the terminator after the four units.
    for (int i = 0; i <= 4; ++i) EXPECT_EQ(z[i], 0);
    SysFreeString(z);
}

TEST(Bstr, ByteLengthStringsMayBeOdd) {
    BSTR b = SysAllocStringByteLen("abc", 3);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(SysStringByteLen(b), 3u);
    // Three bytes hold one whole unit; the odd byte is dropped from the count in units.
    EXPECT_EQ(SysStringLen(b), 1u);
    const auto* bytes = reinterpret_cast<const unsigned char*>(b);
    EXPECT_EQ(std::memcmp(bytes, "abc", 3), 0);
    // Even after an odd length the terminator is two zero bytes, here at offsets 3 and 4.
    EXPECT_EQ(bytes[3], 0);
    EXPECT_EQ(bytes[4], 0);
    SysFreeString(b);
}

TEST(Bstr, LengthsBeyondThePrefixAreRefused) {
    // 0x80000000 units need 0x100000000 bytes, one more than a 32-bit prefix can hold; a wrapped
    // count would be 0.
    EXPECT_EQ(SysAllocStringLen(nullptr, 0x80000000u), nullptr);
    EXPECT_EQ(SysAllocStringLen(nullptr, 0xFFFFFFFFu), nullptr);
    EXPECT_EQ(SysAllocStringByteLen(nullptr, 0xFFFFFFFFu), nullptr);
}

TEST(TaskMemory, AllocReallocFree) {
    // A request for zero bytes still yields a real block that must be freed.
    void* z = CoTaskMemAlloc(0);
    EXPECT_NE(z, nullptr);
    CoTaskMemFree(z);
    auto* p = static_cast<char*>(CoTaskMemAlloc(4));
    ASSERT_NE(p, nullptr);
    std::memcpy(p, "abcd", 4);
    // Growing may move the block, so the old pointer is replaced and the contents are checked at
    // the new place.
    p = static_cast<char*>(CoTaskMemRealloc(p, 4096));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(std::memcmp(p, "abcd", 4), 0);
    // The block is gone after this call, so p must not be freed again.
    EXPECT_EQ(CoTaskMemRealloc(p, 0), nullptr);  // frees
    void* q = CoTaskMemRealloc(nullptr, 8);
    EXPECT_NE(q, nullptr);
    CoTaskMemFree(q);
    CoTaskMemFree(nullptr);
}

}  // namespace
