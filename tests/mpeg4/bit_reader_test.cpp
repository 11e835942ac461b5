// The decoder's bit reader: stuffing and alignment, resync markers, the
// start-code search and its classes, the end of the input, and the two
// code builders (prefix tree, reversible-VLC table); the code tables' own
// consistency.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "mpeg4/byte_fifo.h"
#include "mpeg4/decoder/decoder_internal.h"
#include "mpeg4/decoder/vlc_tables.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// A reader over bytes that have all arrived (end of stream set).
struct Reader {
    explicit Reader(const Bytes& data) : fifo(static_cast<std::int32_t>(data.size() + 8)) {
        fifo.Write(data.data(), static_cast<std::int32_t>(data.size()));
        fifo.SetEndOfStream(1);
        mpeg4_init_bit_reader(&br, &fifo);
    }
    ByteFifo fifo;
    MPEG4BitReader br;
};

TEST(BitReader, AlignedPeekSkipsAWholeStuffingByte) {
    Reader r({0x7F, 0x00, 0x00, 0x01, 0xB6});
    EXPECT_EQ(mpeg4_show_bits_aligned(&r.br, 24), 0x000001u);
    EXPECT_EQ(mpeg4_bit_position(&r.br), 0);
    mpeg4_byte_align(&r.br);
    EXPECT_EQ(mpeg4_bit_position(&r.br), 8);
    EXPECT_EQ(mpeg4_get_bits(&r.br, 32), 0x000001B6u);
}

TEST(BitReader, ValidStuffingIsAZeroThenOnes) {
    // Three bits before the boundary: 011 is stuffing, 001 and 111 are not.
    struct Case {
        std::uint8_t byte;
        bool valid;
    } cases[] = {{0b10101011, true}, {0b10101001, false}, {0b10101111, false}};
    for (const Case& c : cases) {
        Reader r({c.byte, 0x00});
        mpeg4_get_bits(&r.br, 5);
        EXPECT_EQ(mpeg4_bits_to_align(&r.br), 3);
        EXPECT_EQ(mpeg4_valid_stuffing(&r.br), c.valid) << int(c.byte);
    }
}

TEST(BitReader, StartCodeSearchModesAndClasses) {
    {
        // A resync marker stops mode 5 without consuming; mode 0 passes it.
        Reader r({0x00, 0x00, 0xC1, 0x00, 0x00, 0x01, 0xB6});
        EXPECT_EQ(mpeg4_next_start_code(&r.br, 5), kScResyncMarker);
        EXPECT_EQ(mpeg4_bit_position(&r.br), 0);
        EXPECT_EQ(mpeg4_next_start_code(&r.br, 0), kScVop);
        EXPECT_EQ(mpeg4_bit_position(&r.br), 24);
    }
    for (Bytes b : {Bytes{0x00, 0x00, 0x81, 0x00}, Bytes{0x00, 0x00, 0x80, 0x02}}) {
        Reader r(b);
        EXPECT_EQ(mpeg4_next_start_code(&r.br, 0), kScShortHeaderPicture);
    }
    struct Case {
        std::uint32_t value;
        int cls;
    } cases[] = {{0x1F, kScVideoObject},
                 {0x20, kScVideoObjectLayer},
                 {0x2F, kScVideoObjectLayer},
                 {0x30, kScOther},
                 {0xB2, kScUserData},
                 {0xB4, kScOther},
                 {0xB0, kScVisualObjectSequence},
                 {0xB3, kScGroupOfVop},
                 {0xB1, kScSequenceEnd}};
    for (const Case& c : cases) EXPECT_EQ(mpeg4_start_code_class(c.value), c.cls) << c.value;
    // Mode 2 looks for layer start codes only.
    Reader r({0x00, 0x00, 0x01, 0xB6, 0x00, 0x00, 0x01, 0x21});
    EXPECT_EQ(mpeg4_next_start_code(&r.br, 2), kScVideoObjectLayer);
    EXPECT_EQ(mpeg4_bit_position(&r.br), 32);
}

// Where the search stops in bytes of which every one is known: the rules
// of the search read byte by byte, with the end codes after the input.
struct ModelSearch {
    const Bytes& data;
    std::uint8_t At(std::size_t i) const {
        static const std::uint8_t kEnd[4] = {0x00, 0x00, 0x01, 0xB1};
        return i < data.size() ? data[i] : kEnd[(i - data.size()) % 4];
    }
    // From bit position `bits`: the class and the bit position of the stop;
    // class -1 when mode 2, which the end codes do not stop, meets none.
    std::pair<int, std::int64_t> Next(std::int64_t bits, int mode) const {
        std::size_t i = static_cast<std::size_t>((bits + 7) / 8);
        if (bits % 8 == 0 && At(i) == 0x7F) ++i;  // a whole stuffing byte
        for (const std::size_t limit = std::max(i, data.size()) + 8; i < limit; ++i) {
            const bool zeros = At(i) == 0 && At(i + 1) == 0;
            if (zeros && At(i + 2) == 1) {
                const std::uint8_t v = At(i + 3);
                if (mode != 2 || (v >= 0x20 && v <= 0x2F)) return {mpeg4_start_code_class(v), i * 8};
            } else if ((mode == 0 || mode == 2) && zeros && (At(i + 2) & 0xFC) == 0x80) {
                return {kScShortHeaderPicture, i * 8};
            } else if ((mode == 5 || mode == 6) && zeros && (At(i + 2) >> 1) != 0) {
                return {kScResyncMarker, i * 8};
            }
        }
        return {-1, 0};
    }
};

TEST(BitReader, TheSearchStopsWhereTheRulesReadByteByByteStop) {
    // Random bytes with start codes, short-header picture starts, resync
    // markers and runs of zeros strewn in, some across the reader's
    // 2048-byte refills; walked with searches of every mode and random
    // skips between them.
    std::uint32_t seed = 12345;
    auto next = [&seed](std::uint32_t n) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 8) % n;
    };
    for (int round = 0; round < 40; ++round) {
        Bytes data(3000 + next(9000));
        for (auto& b : data) b = static_cast<std::uint8_t>(next(4) ? next(256) : next(3));
        const Bytes patterns[] = {{0x00, 0x00, 0x01, 0xB6}, {0x00, 0x00, 0x01, 0x20},
                                  {0x00, 0x00, 0x01, 0xB3}, {0x00, 0x00, 0x80, 0x02},
                                  {0x00, 0x00, 0xC1},       {0x00, 0x00, 0x00, 0x00},
                                  {0x7F, 0x00, 0x00, 0x01}, {0x00}};
        for (int k = 0; k < 60; ++k) {
            const Bytes& pat = patterns[next(8)];
            std::size_t at =
                next(4) == 0 ? 2048 * (1 + next(4)) - next(4) : next(static_cast<std::uint32_t>(data.size()));
            for (std::size_t j = 0; j < pat.size() && at + j < data.size(); ++j) data[at + j] = pat[j];
        }
        Reader r(data);
        const ModelSearch model{data};
        std::int64_t bits = 0;
        for (int step = 0; step < 400; ++step) {
            int mode = std::vector<int>{0, 2, 5, 6}[next(4)];
            auto expected = model.Next(bits, mode);
            if (expected.first < 0) expected = model.Next(bits, mode = 0);
            ASSERT_EQ(mpeg4_next_start_code(&r.br, mode), expected.first)
                << round << " " << step << " mode " << mode;
            ASSERT_EQ(mpeg4_bit_position(&r.br), expected.second) << round << " " << step;
            if (expected.first == kScSequenceEnd) break;
            const std::int64_t skip = 1 + next(next(2) ? 8 : 300);
            mpeg4_flush_bits(&r.br, skip);
            bits = expected.second + skip;
        }
    }
}

TEST(BitReader, ExhaustedInputReadsAsEndCodes) {
    Reader r({0xA5});
    EXPECT_EQ(mpeg4_get_bits(&r.br, 8), 0xA5u);
    EXPECT_EQ(mpeg4_get_bits(&r.br, 32), 0x000001B1u);
    mpeg4_get_bits(&r.br, 3);
    EXPECT_EQ(mpeg4_next_start_code(&r.br, 5), kScSequenceEnd);
    // The search never runs off: a reader far past the input still ends.
    mpeg4_flush_bits(&r.br, 1 << 16);
    EXPECT_EQ(mpeg4_next_start_code(&r.br, 0), kScSequenceEnd);
}

TEST(BitReader, ResyncMarkerLengthsFollowTheCodingTypeAndFcodes) {
    struct Case {
        int type, fwd, bwd, bits;
    } cases[] = {
        {kVopI, 1, 1, 17},
        {kVopP, 3, 1, 19},
        {kVopB, 1, 1, 18},
        {kVopB, 3, 1, 19},
        // The backward range counts too (ffmpeg writes such B-VOP packets).
        {kVopB, 3, 4, 20},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(mpeg4_resync_length(c.type, c.fwd, c.bwd), c.bits);
        MPEG4VolState vol{};
        MPEG4VopHeader vop{};
        vop.vop_coding_type = static_cast<std::uint8_t>(c.type);
        vop.vop_fcode_forward = static_cast<std::int8_t>(c.fwd);
        vop.vop_fcode_backward = static_cast<std::int8_t>(c.bwd);
        // A marker of exactly that length after the stuffing 0111 1111.
        Bytes data = {0x7F};
        std::uint64_t marker = 1;
        int total = c.bits;
        for (int i = 0; i < 4; ++i)
            data.push_back(static_cast<std::uint8_t>((marker << (32 - total)) >> (24 - 8 * i)));
        Reader good(data);
        mpeg4_get_bits(&good.br, 1);
        EXPECT_EQ(mpeg4_check_resync_marker(&good.br, &vol, &vop), 1) << c.bits;
        EXPECT_EQ(mpeg4_bit_position(&good.br), 8);
        // One zero short: no marker of this VOP.
        Bytes shorter = {0x7F};
        for (int i = 0; i < 4; ++i)
            shorter.push_back(static_cast<std::uint8_t>((marker << (32 - total + 1)) >> (24 - 8 * i)));
        Reader bad(shorter);
        mpeg4_get_bits(&bad.br, 1);
        EXPECT_EQ(mpeg4_check_resync_marker(&bad.br, &vol, &vop), 0) << c.bits;
    }
}

TEST(BitReader, DmvLengthTree) {
    MPEG4VlcTree* tree = mpeg4_build_vlc_tree(kDmvLengthCodes);
    ASSERT_NE(tree, nullptr);
    struct Case {
        Bytes bits;
        int value;
    } cases[] = {{{0b11100000}, 6}, {{0b00100000}, 0}, {{0b01000000}, 1}, {{0b11111111, 0b11100000}, 14}};
    for (const Case& c : cases) {
        Reader r(c.bits);
        EXPECT_EQ(mpeg4_read_tree_code(&r.br, tree), c.value);
    }
    Reader bad({0xFF, 0xFF});  // thirteen ones: no such code
    EXPECT_EQ(mpeg4_read_tree_code(&bad.br, tree), kMpeg4Fail);
    mpeg4_free_vlc_tree(tree);
}

TEST(BitReader, ReversibleVlcTableFindsEveryCodeByItsRuns) {
    MPEG4RvlcTable* t = mpeg4_build_rvlc_table(kRvlcCodeStrings);
    ASSERT_NE(t, nullptr);
    int found = 0;
    for (const MPEG4VlcCode* c = kRvlcCodeStrings; c->code; ++c) {
        std::string s = c->code;
        int len = static_cast<int>(s.size());
        int m = 0;
        while (s[0] == '0' && s[1 + m] == '1') ++m;
        EXPECT_EQ(mpeg4_rvlc_lookup(t, len, s[0] == '1', s.back() == '1', m), c->value) << s;
        ++found;
    }
    EXPECT_EQ(found, kRvlcCodes);
    // Length-14 codes with many ones are in the table (a fixed mask would
    // make them undecodable); length 15 stops at six.
    int many = 0;
    for (const MPEG4VlcCode* c = kRvlcCodeStrings; c->code; ++c)
        if (std::strlen(c->code) == 14 && std::strncmp(c->code, "01111111", 8) == 0) ++many;
    EXPECT_EQ(many, 8);
    EXPECT_EQ(mpeg4_rvlc_lookup(t, 15, false, false, 7), kMPEG4RvlcNone);
    EXPECT_NE(mpeg4_rvlc_lookup(t, 15, false, false, 6), kMPEG4RvlcNone);
    mpeg4_free_rvlc_table(t);
}

// A wrong digit in a code table shows as a code that is a prefix of another.
bool PrefixFree(const std::vector<std::string>& codes) {
    std::set<std::string> all(codes.begin(), codes.end());
    if (all.size() != codes.size()) return false;
    for (const std::string& a : codes)
        for (const std::string& b : codes)
            if (a != b && b.compare(0, a.size(), a) == 0) return false;
    return true;
}

std::vector<std::string> Strings(const MPEG4VlcCode* t, const char* suffix = "") {
    std::vector<std::string> out;
    for (; t->code; ++t) out.push_back(std::string(t->code) + suffix);
    return out;
}

TEST(CodeTables, EveryTableIsPrefixFree) {
    std::vector<std::string> intra, inter;
    for (int i = 0; i < kTcoefCodes; ++i) {
        intra.push_back(kIntraTcoefCodes[i].code);
        inter.push_back(kInterTcoefCodes[i].code);
    }
    intra.push_back(kTcoefEscapeCode);
    inter.push_back(kTcoefEscapeCode);
    EXPECT_TRUE(PrefixFree(intra));
    EXPECT_TRUE(PrefixFree(inter));
    for (const MPEG4VlcCode* t : {kMcbpcIntraCodes, kMcbpcInterCodes, kCbpyCodes, kDcSizeLumaCodes,
                                  kDcSizeChromaCodes, kDmvLengthCodes})
        EXPECT_TRUE(PrefixFree(Strings(t)));
    // Motion codes: every code but the first carries a sign bit.
    std::vector<std::string> motion = {kMotionCodes[0].code};
    for (const MPEG4VlcCode* c = kMotionCodes + 1; c->code; ++c) {
        motion.push_back(std::string(c->code) + "0");
        motion.push_back(std::string(c->code) + "1");
    }
    EXPECT_TRUE(PrefixFree(motion));
    // Reversible codes are prefix-free read from either end.
    std::vector<std::string> fwd = Strings(kRvlcCodeStrings), bwd;
    for (std::string s : fwd) bwd.emplace_back(s.rbegin(), s.rend());
    EXPECT_TRUE(PrefixFree(fwd));
    EXPECT_TRUE(PrefixFree(bwd));
}

TEST(CodeTables, ScansArePermutations) {
    for (const std::uint8_t* scan : {kZigzagScan, kAlternateVerticalScan, kAlternateHorizontalScan}) {
        std::set<int> seen(scan, scan + 64);
        EXPECT_EQ(seen.size(), 64u);
        EXPECT_EQ(*seen.rbegin(), 63);
    }
}

TEST(AlignedMalloc, AlignsAndFrees) {
    for (std::size_t size : {1u, 63u, 64u, 1000u}) {
        void* p = mpeg4_aligned_malloc(size, 64);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % 64, 0u);
        std::memset(p, 0xAB, size);
        mpeg4_aligned_free(p);
    }
    mpeg4_aligned_free(nullptr);
}

}  // namespace
