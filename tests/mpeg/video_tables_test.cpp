// The code tables as written: each is a prefix code (no code begins
// another, so a typo that makes two codes collide shows), and the lookup
// tables built from them give every code's value and length. Whether the
// values are the standard's shows in the decodes against ffmpeg.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mpeg/video_tables.h"
#include "mpeg/video_vlc.h"

using namespace mpegvideo;

namespace {

struct Code {
    std::string bits;
    int value;
};

std::string Strip(const char* s) {
    std::string out;
    for (; *s; ++s)
        if (*s == '0' || *s == '1') out += *s;
    return out;
}

std::vector<Code> Codes(Table<VlcCode> t) {
    std::vector<Code> v;
    for (std::size_t i = 0; i < t.count; ++i) v.push_back({Strip(t.rows[i].bits), t.rows[i].value});
    return v;
}

std::vector<Code> Codes(Table<DctCode> t) {
    std::vector<Code> v;
    for (std::size_t i = 0; i < t.count; ++i)
        v.push_back({Strip(t.rows[i].bits), t.rows[i].run | (t.rows[i].level << 7)});
    return v;
}

void Check(const char* name, const std::vector<Code>& codes, const VlcTable& table) {
    SCOPED_TRACE(name);
    for (std::size_t i = 0; i < codes.size(); ++i) {
        for (std::size_t j = 0; j < codes.size(); ++j) {
            if (i == j) continue;
            const std::string& a = codes[i].bits;
            const std::string& b = codes[j].bits;
            ASSERT_FALSE(b.size() >= a.size() && b.compare(0, a.size(), a) == 0) << a << " begins " << b;
        }
        // The code followed by ones, then by zeros.
        for (char fill : {'0', '1'}) {
            std::string bits = codes[i].bits;
            bits.resize(static_cast<std::size_t>(table.MaxLength()), fill);
            std::uint32_t peek = 0;
            for (char c : bits) peek = (peek << 1) | static_cast<std::uint32_t>(c - '0');
            const VlcEntry& e = table.Lookup(peek);
            EXPECT_EQ(e.length, codes[i].bits.size()) << codes[i].bits;
            EXPECT_EQ(e.value, codes[i].value) << codes[i].bits;
        }
    }
}

}  // namespace

TEST(MpegVideoTables, PrefixCodesAndLookups) {
    const VideoVlcTables& t = VideoVlc();
    Check("B.1", Codes(MacroblockAddressIncrementCodes()), t.mba);
    Check("B.2", Codes(MacroblockTypeICodes()), t.mbTypeI);
    Check("B.3", Codes(MacroblockTypePCodes()), t.mbTypeP);
    Check("B.4", Codes(MacroblockTypeBCodes()), t.mbTypeB);
    Check("B.9", Codes(CodedBlockPatternCodes()), t.cbp);
    Check("B.10", Codes(MotionCodeCodes()), t.motion);
    Check("B.11", Codes(DmvectorCodes()), t.dmv);
    Check("B.12", Codes(DctDcSizeLuminanceCodes()), t.dcLum);
    Check("B.13", Codes(DctDcSizeChrominanceCodes()), t.dcChrom);
    Check("B.14", Codes(DctCoefficientsTableZero()), t.dctZero);
    Check("B.15", Codes(DctCoefficientsTableOne()), t.dctOne);
    // The two coefficient tables have the same 111 run/level pairs, an end
    // of block and an escape; the block decoders read 16 bits at a look.
    EXPECT_EQ(DctCoefficientsTableZero().count, 113u);
    EXPECT_EQ(DctCoefficientsTableOne().count, 113u);
    EXPECT_EQ(t.dctZero.MaxLength(), 16);
    EXPECT_EQ(t.dctOne.MaxLength(), 16);
    // Their lookup with the sizes as constants answers as the general one
    // for every 16 bits.
    for (const VlcTable* table : {&t.dctZero, &t.dctOne}) {
        for (std::uint32_t peek = 0; peek < 65536; ++peek) {
            const VlcEntry &a = table->Lookup(peek), &b = table->LookupDct(peek);
            ASSERT_EQ(&a, &b) << peek;
        }
    }
    // Each coded_block_pattern value once.
    std::vector<int> seen(64, 0);
    for (const Code& c : Codes(CodedBlockPatternCodes())) ++seen[c.value];
    for (int v = 0; v < 64; ++v) EXPECT_EQ(seen[v], 1) << v;
}
