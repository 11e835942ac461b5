// Bitplanes: every coding mode with and without INVERT, the Norm-6 tilings
// and their residues, and the tile codes.
#include <random>

#include "wmv_test_util.h"

namespace wmvtest {
namespace {

class BitplaneTest : public ::testing::Test {
protected:
    void Use(int mb_width, int mb_height) {
        d = MakeDecoder("WMV3", 16 * mb_width, 16 * mb_height, &input);
        ASSERT_EQ(d->mb_width, mb_width);
        ASSERT_EQ(d->mb_height, mb_height);
    }
    // Decodes `bits` as a skip plane; returns the status.
    WmvStatus Decode(const Bytes& bits) {
        StartReader(d.get(), input, bits);
        return wmv_decode_bitplane(d.get(), BITPLANE_SKIP);
    }
    std::vector<std::uint8_t> Plane() const {
        std::vector<std::uint8_t> v;
        for (std::int32_t i = 0; i < d->mb_count; ++i) v.push_back(static_cast<std::uint8_t>(d->mb_info[static_cast<std::size_t>(i)].mb_flags & 1));
        return v;
    }
    MemoryInput input;
    DecoderPtr d;
};

struct Size {
    int w, h;
};

void PrintTo(const Size& c, std::ostream* os) { *os << c.w << "x" << c.h; }

class EveryMode : public BitplaneTest, public ::testing::WithParamInterface<Size> {};

TEST_P(EveryMode, RoundTripsRandomPlanes) {
    const Size size = GetParam();
    Use(size.w, size.h);
    std::mt19937 rng(static_cast<std::uint32_t>(size.w * 31 + size.h));
    for (int mode = 1; mode <= 6; ++mode) {
        for (std::uint32_t invert : {0u, 1u}) {
            for (int round = 0; round < 8; ++round) {
                Bitplane p{mode, invert, {}};
                const int density = round % 4;  // all zero, sparse, dense, all one
                for (int i = 0; i < size.w * size.h; ++i)
                    p.bits.push_back(static_cast<std::uint8_t>(density == 0 ? 0 : density == 3 ? 1 : (rng() % 4 < static_cast<unsigned>(density))));
                BitWriter w;
                WriteBitplane(w, p, size.w, size.h);
                const std::size_t bits = w.bits();
                w.put(0b1011, 4);
                ASSERT_EQ(Decode(w.build()), WMV_OK) << "mode " << mode;
                EXPECT_EQ(Plane(), p.bits) << "mode " << mode << " invert " << invert;
                EXPECT_EQ(d->skip_bitplane_mode, mode);
                // The plane ends where the writer stopped.
                const std::uint64_t left = wmv_bitreader_bits_left(d->bit_reader);
                EXPECT_EQ(w.build().size() * 8 - left, bits) << "mode " << mode;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(All, EveryMode,
                         ::testing::Values(Size{1, 1}, Size{3, 3}, Size{4, 3}, Size{5, 3}, Size{3, 2}, Size{2, 3},
                                           Size{7, 5}, Size{11, 9}, Size{1, 6}, Size{6, 1}, Size{2, 2}),
                         [](const auto& info) { return std::to_string(info.param.w) + "x" + std::to_string(info.param.h); });

TEST_F(BitplaneTest, RawModeReadsNothingAndRecordsModeZero) {
    Use(3, 3);
    for (std::int32_t i = 0; i < d->mb_count; ++i) d->mb_info[static_cast<std::size_t>(i)].mb_flags = i & 1;
    // INVERT 1, IMODE 0000, then a marker.
    ASSERT_EQ(Decode({0b10000101, 0x00}), WMV_OK);
    EXPECT_EQ(d->skip_bitplane_mode, BITPLANE_RAW);
    EXPECT_EQ(wmv_read_bits(d->bit_reader, 3), 0b101u);
    for (std::int32_t i = 0; i < d->mb_count; ++i) EXPECT_EQ(d->mb_info[static_cast<std::size_t>(i)].mb_flags, static_cast<std::uint32_t>(i & 1));
}

TEST_F(BitplaneTest, ModesAreRecordedForTheirTargets) {
    Use(2, 2);
    const struct {
        std::int32_t target;
        std::int32_t WmvDecoder::*field;
    } targets[] = {{BITPLANE_SKIP, &WmvDecoder::skip_bitplane_mode},
                   {BITPLANE_MVTYPE, &WmvDecoder::mvtype_bitplane_mode},
                   {BITPLANE_FIELD, &WmvDecoder::mvtype_bitplane_mode},
                   {BITPLANE_DIRECT, &WmvDecoder::direct_bitplane_mode}};
    for (const auto& t : targets) {
        d->skip_bitplane_mode = d->mvtype_bitplane_mode = d->direct_bitplane_mode = BITPLANE_NOT_DECODED;
        StartReader(d.get(), input, {0b00110000});  // INVERT 0, column-skip, no column coded
        ASSERT_EQ(wmv_decode_bitplane(d.get(), t.target), WMV_OK);
        EXPECT_EQ(d.get()->*t.field, BITPLANE_COLSKIP);
    }
}

// The tilings: 3 x 3 takes 3-wide tiles with a top residue row, 4 x 3 two
// 2-wide tiles, 5 x 3 2-wide tiles after a residue column.
TEST_F(BitplaneTest, Norm6Tilings) {
    Use(3, 3);
    // INVERT 0, IMODE 11; one tile 0 ("1") over rows 1 and 2; the top row
    // row-skipped with its bits 1 0 1.
    BitWriter w3;
    w3.put(0, 1).put(0b11, 2).put(1, 1).put(1, 1).put(0b101, 3);
    ASSERT_EQ(Decode(w3.build()), WMV_OK);
    EXPECT_EQ(Plane(), (std::vector<std::uint8_t>{1, 0, 1, 0, 0, 0, 0, 0, 0}));
    Use(4, 3);
    BitWriter w4;
    w4.put(0, 1).put(0b11, 2);
    WriteNorm6Tile(w4, 0b100001);  // bits 0 and 5: (0, 0) and (1, 2) of the first tile
    WriteNorm6Tile(w4, 0b000010);  // bit 1: (3, 0)
    ASSERT_EQ(Decode(w4.build()), WMV_OK);
    EXPECT_EQ(Plane(), (std::vector<std::uint8_t>{1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0}));
    Use(5, 3);
    BitWriter w5;
    w5.put(0, 1).put(0b11, 2);
    WriteNorm6Tile(w5, 63);
    WriteNorm6Tile(w5, 0);
    w5.put(1, 1).put(0b010, 3);  // column 0: coded, bits 0 1 0
    ASSERT_EQ(Decode(w5.build()), WMV_OK);
    EXPECT_EQ(Plane(), (std::vector<std::uint8_t>{0, 1, 1, 0, 0, 1, 1, 1, 0, 0, 0, 1, 1, 0, 0}));
}

TEST_F(BitplaneTest, Norm2WithAnOddCountReadsTheFirstBitRaw) {
    Use(3, 1);
    // INVERT 0, IMODE 10, raw 1, pair 101 = (0, 1).
    ASSERT_EQ(Decode({0b01011010, 0x00}), WMV_OK);
    EXPECT_EQ(Plane(), (std::vector<std::uint8_t>{1, 0, 1}));
    Use(2, 1);
    // Even: no raw bit; pair 100 = (1, 0).
    ASSERT_EQ(Decode({0b01010000}), WMV_OK);
    EXPECT_EQ(Plane(), (std::vector<std::uint8_t>{1, 0}));
}

TEST_F(BitplaneTest, Norm6TileCodes) {
    Use(3, 2);
    // Every tile value round-trips through its code.
    for (std::uint32_t v = 0; v < 64; ++v) {
        BitWriter w;
        WriteNorm6Tile(w, v);
        w.put(0, 8);
        StartReader(d.get(), input, w.build());
        std::uint32_t got = 99;
        ASSERT_EQ(wmv_decode_norm6_tile(d->bit_reader, &got), WMV_OK) << v;
        EXPECT_EQ(got, v);
    }
    // 00011 then 1 is 63; 00011 twice is invalid, and so are 5-bit fields
    // with other than two or three bits set.
    std::uint32_t got = 0;
    StartReader(d.get(), input, {0b00011100});
    ASSERT_EQ(wmv_decode_norm6_tile(d->bit_reader, &got), WMV_OK);
    EXPECT_EQ(got, 63u);
    StartReader(d.get(), input, {0b00011000, 0b11000000});
    EXPECT_EQ(wmv_decode_norm6_tile(d->bit_reader, &got), WMV_ERR_STREAM);
    for (std::uint32_t w5 : {0b00000u, 0b00001u, 0b01111u, 0b11111u}) {
        BitWriter w;
        w.put(0b00010, 5).put(w5, 5).put(0, 8);
        StartReader(d.get(), input, w.build());
        EXPECT_EQ(wmv_decode_norm6_tile(d->bit_reader, &got), WMV_ERR_STREAM) << w5;
    }
    // An invalid tile ends a Norm-6 plane with 1; a Diff-6 plane ignores it.
    StartReader(d.get(), input, {0b01100011, 0b00011000, 0x00});
    EXPECT_EQ(wmv_decode_bitplane(d.get(), BITPLANE_SKIP), WMV_ERR_STREAM);
    StartReader(d.get(), input, {0b00001000, 0b11000110, 0x00});
    EXPECT_EQ(wmv_decode_bitplane(d.get(), BITPLANE_SKIP), WMV_OK);
    EXPECT_EQ(d->skip_bitplane_mode, BITPLANE_DIFF6);
}

TEST_F(BitplaneTest, DifferentialPredictorStartsAtInvert) {
    Use(2, 2);
    // INVERT 1, IMODE 001 (Diff-2), pairs (0, 0) (0, 0): every bit equals
    // its predictor, which starts at 1; no inversion follows.
    ASSERT_EQ(Decode({0b10010000, 0x00}), WMV_OK);
    EXPECT_EQ(Plane(), (std::vector<std::uint8_t>{1, 1, 1, 1}));
    EXPECT_EQ(d->skip_bitplane_mode, BITPLANE_DIFF2);
    // INVERT 0: the same differences give zeros; a difference at (1, 1)
    // flips only that bit.
    ASSERT_EQ(Decode({0b00010101, 0x00}), WMV_OK);
    EXPECT_EQ(Plane(), (std::vector<std::uint8_t>{0, 0, 0, 1}));
}

}  // namespace
}  // namespace wmvtest
