// The macroblock quantiser, the picture-level quantiser difference, the
// vector differential word and the row sync marker.
#include "wmv_test_util.h"

namespace wmvtest {
namespace {

// Each test gets a fresh 48 x 48 decoder, which is 3 x 3 macroblocks numbered 0 to 8 by rows. The
// tests set decoder fields directly, load hand-made bits with Start and call one syntax function.
class MbSyntax : public ::testing::Test {
protected:
    void SetUp() override { d = MakeDecoder("WMV3", 48, 48, &input); }
    // May be called repeatedly in one test: each call gives the reader new bits while the decoder
    // fields set earlier stay in force.
    void Start(const Bytes& bits) { StartReader(d.get(), input, bits); }
    // Packs (value, width) pairs in order. The 32 zero bits at the end keep a read near the last
    // field from running out of data.
    Bytes Bits(const std::vector<std::pair<std::uint32_t, int>>& fields) {
        BitWriter w;
        for (auto [v, n] : fields) w.put(v, n);
        return w.put(0, 32).build();
    }
    // Declared before d because the decoder is made with a pointer to it; members are destroyed in
    // reverse order, so the decoder goes first.
    MemoryInput input;
    DecoderPtr d;
};

// The index is 2 x quantiser - 1, plus the half step for the picture quantiser only: 2 x 7 - 1 + 1
// = 14, but 2 x 12 - 1 = 23 for the alternative one. Macroblocks 0, 1 and 3 touch the left or top
// edge; 4, 5 and 8 do not.
TEST_F(MbSyntax, EdgeMacroblocksTakeTheAlternativeQuantiser) {
    d->quantizer = 7;
    d->half_step = 1;
    d->alt_quantizer = 12;
    d->dquant_edges = 0b0011;  // left and top
    const struct {
        int mb;
        std::int32_t index;
    } cases[] = {{0, 23}, {1, 23}, {3, 23}, {4, 14}, {5, 14}, {8, 14}};
    for (const auto& c : cases) {
        WmvMbInfo& mb = d->mb_info[static_cast<std::size_t>(c.mb)];
        EXPECT_EQ(wmv_decode_mb_quant(d.get(), &mb), WMV_OK);
        EXPECT_EQ(mb.dequant_index, c.index) << c.mb;
    }
    // Macroblock 8, which kept the picture quantiser under the left and top mask, now changes
    // over.
    d->dquant_edges = 0b1100;  // right and bottom
    WmvMbInfo& corner = d->mb_info[8];
    EXPECT_EQ(wmv_decode_mb_quant(d.get(), &corner), WMV_OK);
    EXPECT_EQ(corner.dequant_index, 23);
}

// One bit per macroblock: 1 takes the alternative quantiser, 2 x 3 - 1 = 5, and 0 the picture's, 2
// x 7 - 1 = 13.
TEST_F(MbSyntax, BilevelBitChoosesTheQuantiser) {
    d->quantizer = 7;
    d->alt_quantizer = 3;
    d->dquant_bilevel = 1;
    Start(Bits({{1, 1}, {0, 1}}));
    WmvMbInfo mb{};
    EXPECT_EQ(wmv_decode_mb_quant(d.get(), &mb), WMV_OK);
    EXPECT_EQ(mb.dequant_index, 5);
    EXPECT_EQ(wmv_decode_mb_quant(d.get(), &mb), WMV_OK);
    EXPECT_EQ(mb.dequant_index, 13);
}

// Three bits are added to the picture quantiser, except that 7 is an escape to a 5-bit absolute
// quantiser. The index is stored even when the call fails, so the error cases check it too.
TEST_F(MbSyntax, MqdiffAndAbsmq) {
    d->quantizer = 4;
    const struct {
        std::vector<std::pair<std::uint32_t, int>> bits;
        std::int32_t index;
        WmvStatus status;
    } cases[] = {
        {{{0, 3}}, 7, WMV_OK},                    // 2 x 4 - 1
        {{{6, 3}}, 19, WMV_OK},                   // quantiser 10
        {{{7, 3}, {0, 5}}, -1, WMV_ERR_BITSTREAM},  // ABSMQ 0
        {{{7, 3}, {1, 5}}, 1, WMV_OK},
        {{{7, 3}, {31, 5}}, 61, WMV_OK},
    };
    for (const auto& c : cases) {
        Start(Bits(c.bits));
        WmvMbInfo mb{};
        EXPECT_EQ(wmv_decode_mb_quant(d.get(), &mb), c.status);
        EXPECT_EQ(mb.dequant_index, c.index);
    }
    // A quantiser difference past 62: quantiser 31 + 6 gives 73.
    d->quantizer = 31;
    Start(Bits({{6, 3}}));
    WmvMbInfo mb{};
    EXPECT_EQ(wmv_decode_mb_quant(d.get(), &mb), WMV_ERR_BITSTREAM);
    EXPECT_EQ(mb.dequant_index, 73);
}

// Here the 3-bit code counts from one, unlike the macroblock difference: 5 + 2 + 1 = 8. Code 7
// again escapes to 5 absolute bits, giving 20.
TEST_F(MbSyntax, PictureQuantiserDifference) {
    d->quantizer = 5;
    Start(Bits({{2, 3}}));
    EXPECT_EQ(wmv_decode_quant_diff(d.get(), 1), 8);
    Start(Bits({{7, 3}, {20, 5}}));
    EXPECT_EQ(wmv_decode_quant_diff(d.get(), 1), 20);
}

// A test-made MV differential table: symbol s is the 7-bit value s.
class MvDelta : public MbSyntax {
protected:
    // The first entry of the code list is the symbol count, followed by one word of length and
    // value per symbol. The table is cleared before the build because TearDown frees it even when
    // the assertion here fails.
    void SetUp() override {
        MbSyntax::SetUp();
        codes.push_back(73);
        for (std::uint32_t s = 0; s < 73; ++s) codes.push_back(WmvCodeWord(7, s));
        wmv_vlc_clear(&table);
        ASSERT_EQ(wmv_vlc_build(&table, nullptr, codes.data(), nullptr, 3), kWmvVlcOk);
    }
    void TearDown() override { wmv_vlc_free(&table); }
    // The word passed in is the previous content of the result, which lets a test see which bits
    // the decoder keeps and which it replaces.
    std::uint32_t Decode(const std::vector<std::pair<std::uint32_t, int>>& bits, std::uint32_t word = 0) {
        Start(Bits(bits));
        wmv_decode_mv_delta(d.get(), &table, 8, &word);
        return word;
    }
    static std::int32_t X(std::uint32_t w) { return static_cast<std::int16_t>(w & 0xFFFF); }
    // The vertical part is a 12-bit two's complement field in bits 16 to 27, so 0xFFE is 4094 -
    // 4096 = -2.
    static std::int32_t Y(std::uint32_t w) {
        const std::int32_t v = static_cast<std::int32_t>((w >> 16) & 0xFFF);
        return v >= 2048 ? v - 4096 : v;
    }
    std::vector<std::uint32_t> codes;
    WmvVlcTable table;
};

// Symbol s stands for index s + 1, less 37 when coefficients follow (bit 28 of the word). An
// ordinary index splits into index % 6 for the horizontal class and index / 6 for the vertical
// one.
TEST_F(MvDelta, IndexArithmetic) {
    // Symbol 36: index 37 - 37 = 0 with coefficients: a zero differential.
    std::uint32_t w = Decode({{36, 7}});
    EXPECT_EQ(w, 1u << 28);
    // Symbol 35: index 36, intra without coefficients; symbol 72 intra with.
    EXPECT_EQ(Decode({{35, 7}}), 1u << 29);
    EXPECT_EQ(Decode({{72, 7}}), 1u << 29 | 1u << 28);
    // The hybrid bits 30..31 are left as they were.
    EXPECT_EQ(Decode({{36, 7}}, 0x80000000u | (1u << 29) | 0x1234u), 0x80000000u | 1u << 28);
    // Symbol 7: index 8, horizontal class 2 (3 bits), vertical class 1 (2 bits).
    w = Decode({{7, 7}, {0b101, 3}, {0b10, 2}});
    // The lowest bit of a component is its sign and the rest is added to the class base: 0b101 is
    // negative with magnitude 2 on base 3, and 0b10 is positive with 1 on base 1.
    EXPECT_EQ(X(w), -(3 + 2));
    EXPECT_EQ(Y(w), 1 + 1);
    EXPECT_EQ(w >> 28, 0u);
    // Symbol 44: index 45 - 37 = 8 again, with coefficients.
    w = Decode({{44, 7}, {0b100, 3}, {0b11, 2}});
    EXPECT_EQ(X(w), 3 + 2);
    EXPECT_EQ(Y(w), -(1 + 1));
    EXPECT_EQ(w >> 28, 1u);
    // Index 1: class 1 horizontally, class 0 vertically (no bits).
    w = Decode({{0, 7}, {0b01, 2}, {0b111, 3}});
    EXPECT_EQ(X(w), -1);
    EXPECT_EQ(Y(w), 0);
    // The three 1 bits are still unread, which shows that a vertical class of 0 takes nothing from
    // the stream.
    EXPECT_EQ(wmv_read_bits(d->bit_reader, 3), 0b111u);
}

// Half-sample vectors shorten the escape fields and the class 5 component by one bit, while class
// 4 keeps its 5 bits. The trailing 1 bit in those streams would be misread if a width were wrong.
TEST_F(MvDelta, EscapeAndHalfSampleWidths) {
    d->x8_state->halfpel_mv = 1;
    wmv_set_mv_range(d.get(), 0);
    // Symbol 34: index 35, the escape: 9 - 1 bits of x, 8 - 1 of y, raw.
    std::uint32_t w = Decode({{34, 7}, {0xAB, 8}, {0x55, 7}, {0b1, 1}});
    EXPECT_EQ(w & 0xFFFF, 0xABu);
    EXPECT_EQ((w >> 16) & 0xFFF, 0x55u);
    EXPECT_EQ(wmv_read_bits(d->bit_reader, 1), 1u);
    // Index 29: class 5 horizontally (8 - 1 bits), class 4 vertically (5).
    w = Decode({{28, 7}, {0b1000001, 7}, {0b00100, 5}, {0b1, 1}});
    EXPECT_EQ(X(w), -(31 + 32));
    EXPECT_EQ(Y(w), 15 + 2);
    EXPECT_EQ(wmv_read_bits(d->bit_reader, 1), 1u);
    // Quarter samples: the full widths.
    d->x8_state->halfpel_mv = 0;
    wmv_set_mv_range(d.get(), 3);
    w = Decode({{34, 7}, {0x1FFF, 13}, {0x7FF, 11}});
    // Escape values are stored raw, without sign extension: 13 one bits stay 0x1FFF.
    EXPECT_EQ(w & 0xFFFF, 0x1FFFu);
    EXPECT_EQ((w >> 16) & 0xFFF, 0x7FFu);
    w = Decode({{28, 7}, {0xFF, 8}, {0x1F, 5}});
    EXPECT_EQ(X(w), -(31 + 127));
    EXPECT_EQ(Y(w), -(15 + 15));
}

struct SyncCase {
    const char* name;
    std::vector<std::pair<std::uint32_t, int>> bits;  // after 3 bits already read
    std::int32_t row;
    WmvStatus status;
    // Compared only when the status is WMV_OK.
    std::uint32_t after;  // the next 8 bits
};

// Found by GoogleTest through argument-dependent lookup, so failures print the case name.
void PrintTo(const SyncCase& c, std::ostream* os) { *os << c.name; }

class RowSync : public MbSyntax, public ::testing::WithParamInterface<SyncCase> {};

// Three bits are consumed first so that the call starts inside a byte. The 0xC3 appended after the
// case's bits shows exactly where the reader stopped.
TEST_P(RowSync, Marker) {
    const SyncCase& c = GetParam();
    std::vector<std::pair<std::uint32_t, int>> bits{{0b101, 3}};
    bits.insert(bits.end(), c.bits.begin(), c.bits.end());
    bits.push_back({0xC3, 8});
    Start(Bits(bits));
    wmv_read_bits(d->bit_reader, 3);
    EXPECT_EQ(wmv_read_row_sync_marker(d.get(), c.row), c.status);
    if (c.status == WMV_OK) {
        EXPECT_EQ(wmv_read_bits(d->bit_reader, 8), c.after);
    }
}

// A 0 bit announces the marker, and four more zeros complete the byte begun by the three bits
// already read, so the 24-bit marker is byte-aligned. The filler differs from 0xC3, so skipping
// too few bytes shows: 5 follow 0xAA and 11 follow 0xAB.
std::vector<std::pair<std::uint32_t, int>> Marker(std::uint32_t m, int skipped_bytes) {
    std::vector<std::pair<std::uint32_t, int>> b{{0, 1}, {0, 4}, {m, 24}};
    for (int i = 0; i < skipped_bytes; ++i) b.push_back({0x5A, 8});
    return b;
}

INSTANTIATE_TEST_SUITE_P(
    All, RowSync,
    ::testing::Values(SyncCase{"first_row", {}, 0, WMV_OK, 0xC3},
                      SyncCase{"no_marker", {{1, 1}}, 4, WMV_OK, 0xC3},
                      SyncCase{"marker_aa", Marker(0xAA, 5), 2, WMV_OK, 0xC3},
                      SyncCase{"marker_ab", Marker(0xAB, 11), 3, WMV_OK, 0xC3},
                      SyncCase{"marker_ac", Marker(0xAC, 11), 3, WMV_ERR_BITSTREAM, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MbSyntax, RowSyncFailsWhenTheMarkerDoesNotArrive) {
    // The marker's piece is announced and does not come.
    BitWriter w;
    // The first of these zero bits announces a marker, so the read has to go on past this byte.
    w.put(0, 8);
    input.SetFrame(w.build(), {1, 4});
    input.FailAtCall(1, true);
    std::uint8_t* p = nullptr;
    std::uint32_t length = 0;
    std::uint32_t more = 0;
    // The first piece is fetched by hand and given to the reader, so the refused supply is met
    // while the marker is being read.
    input.SupplyVideoData(0, &p, &length, &more);
    wmv_bitreader_set_buffer(d->bit_reader, p, static_cast<std::int32_t>(length), more);
    EXPECT_EQ(wmv_read_row_sync_marker(d.get(), 1), WMV_ERR_BITSTREAM);
}

// Covers all six orders of three different values, then ties, a negative pair and three equal
// values.
TEST(Median3, IsTheMiddleValue) {
    const int cases[][4] = {{1, 2, 3, 2}, {3, 2, 1, 2}, {2, 3, 1, 2}, {2, 1, 3, 2}, {1, 3, 2, 2},
                            {3, 1, 2, 2}, {5, 5, 1, 5}, {-4, 7, -4, -4}, {0, 0, 0, 0}};
    for (const auto& c : cases) EXPECT_EQ(wmv_median3(c[0], c[1], c[2]), c[3]) << c[0] << " " << c[1] << " " << c[2];
}

}  // namespace
}  // namespace wmvtest
