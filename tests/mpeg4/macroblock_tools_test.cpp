// Arithmetic of the macroblock layer with the standard's numbers: chroma
// vectors, direct-mode vectors, vector wrap-around, DC scalers, the escape
// limits derived from the coefficient tables, and warped positions of GMC.
#include <gtest/gtest.h>

#include "mpeg4/byte_fifo.h"
#include "mpeg4/decoder/decoder_internal.h"
#include "support/builders.h"

namespace {

TEST(ChromaVectors, OneAndFourVectorRounding) {
    MPEG4Picture pic{};
    int cx, cy;
    struct {
        int v, c;
    } one[] = {{3, 1}, {-3, -1}, {4, 2}, {1, 1}, {0, 0}, {-4, -2}};
    for (auto c : one) {
        mpeg4_chroma_mv_1v(&pic, c.v, 0, &cx, &cy);
        EXPECT_EQ(cx, c.c) << c.v;
    }
    std::int16_t mv[4][2] = {{1, 0}, {1, 0}, {1, 0}, {0, 0}};
    mpeg4_chroma_mv_4v(&pic, mv, &cx, &cy, true);
    EXPECT_EQ(cx, 1);
    EXPECT_EQ(cy, 0);
    std::int16_t far[4][2] = {{-9, 40}, {-9, 40}, {-9, 40}, {-9, 40}};  // sums -36 and 160
    mpeg4_chroma_mv_4v(&pic, far, &cx, &cy, true);
    EXPECT_EQ(cx, -(1 + 4));
    EXPECT_EQ(cy, 20);
    // Quarter-sample vectors are halved (towards zero) first.
    pic.quarter_sample = 1;
    mpeg4_chroma_mv_1v(&pic, 6, -7, &cx, &cy);
    EXPECT_EQ(cx, 1);
    EXPECT_EQ(cy, -1);
}

TEST(DirectMode, VectorsFromTheColocatedMacroblock) {
    MPEG4MbInfo co{}, mb{};
    co.mv[0][0] = 3, co.mv[0][1] = -3;
    std::int16_t zero[2] = {0, 0}, dx[2] = {1, 0};
    mpeg4_direct_mvs(&mb, zero, &co, 1, 1, 2);
    EXPECT_EQ(mb.mv[0][0], 1);
    EXPECT_EQ(mb.mv[0][1], -1);
    EXPECT_EQ(mb.bwd_mv[0][0], -1);
    EXPECT_EQ(mb.bwd_mv[0][1], 1);
    EXPECT_EQ(mb.mv[3][0], 1);  // one vector fills all four
    mpeg4_direct_mvs(&mb, dx, &co, 1, 1, 2);
    EXPECT_EQ(mb.mv[0][0], 2);
    EXPECT_EQ(mb.bwd_mv[0][0], 2 - 3);
    EXPECT_EQ(mb.bwd_mv[0][1], 1);
    // Two anchors at one time: zero direct vectors, no division.
    mpeg4_direct_mvs(&mb, zero, &co, 1, 0, 0);
    EXPECT_EQ(mb.mv[0][0], 0);
    EXPECT_EQ(mb.bwd_mv[0][1], 0);
}

struct Bits {
    explicit Bits(std::initializer_list<std::pair<std::uint32_t, int>> fields) : fifo(64) {
        testsupport::BitWriter w;
        for (auto [v, n] : fields) w.put(v, n);
        w.put(0, 32);
        auto data = w.build();
        fifo.Write(data.data(), static_cast<std::int32_t>(data.size()));
        fifo.SetEndOfStream(1);
        mpeg4_init_bit_reader(&br, &fifo);
    }
    ByteFifo fifo;
    MPEG4BitReader br;
};

TEST(MotionVectors, DifferencesWrapIntoTheRangeOfTheFcode) {
    // Motion code +1 ("010") for x, 0 ("1") for y.
    {
        Bits b({{0b010, 3}, {1, 1}});
        std::int16_t pred[2] = {31, 0}, out[2];
        mpeg4_decode_mv(&b.br, 1, false, out, pred);
        EXPECT_EQ(out[0], -32);
        EXPECT_EQ(out[1], 0);
    }
    {
        // f-code 7: six residual bits after the code.
        Bits b({{0b010, 3}, {0, 6}, {1, 1}});
        std::int16_t pred[2] = {2047, -2048}, out[2];
        mpeg4_decode_mv(&b.br, 7, false, out, pred);
        EXPECT_EQ(out[0], -2048);
        EXPECT_EQ(out[1], -2048);
    }
    {
        // A field vector wraps in field lines and is stored doubled:
        // 60 / 2 + 3 = 33 wraps to -31, stored -62.
        Bits b({{1, 1}, {0b00010, 5}});
        std::int16_t pred[2] = {0, 60}, out[2];
        mpeg4_decode_mv(&b.br, 1, true, out, pred);
        EXPECT_EQ(out[1], -62);
    }
    {
        // A field vector halves its predictor toward zero: -3 gives -1.
        Bits b({{1, 1}, {1, 1}});
        std::int16_t pred[2] = {0, -3}, out[2];
        mpeg4_decode_mv(&b.br, 1, true, out, pred);
        EXPECT_EQ(out[1], -2);
    }
}

TEST(IntraDc, ScalersAndSizes) {
    struct {
        int q, luma, chroma;
    } cases[] = {{1, 8, 8},   {4, 8, 8},    {5, 10, 9},   {8, 16, 10},
                 {9, 17, 11}, {24, 32, 18}, {25, 34, 19}, {31, 46, 25}};
    for (auto c : cases) {
        EXPECT_EQ(mpeg4_dc_scaler(c.q, true), c.luma) << c.q;
        EXPECT_EQ(mpeg4_dc_scaler(c.q, false), c.chroma) << c.q;
    }
    // dct_dc_size 12 (0000 0000 001): twelve bits and a marker.
    Bits b({{0b00000000001, 11}, {0x800, 12}, {1, 1}});
    std::int16_t dc;
    EXPECT_EQ(mpeg4_read_dc_luma(&b.br, &dc), 0);
    EXPECT_EQ(dc, 2048);
    Bits no_marker({{0b00000000001, 11}, {0x800, 12}, {0, 1}});
    EXPECT_EQ(mpeg4_read_dc_luma(&no_marker.br, &dc), kMpeg4Fail);
}

TEST(EscapeLimits, LmaxAndRmaxOfTheCoefficientTables) {
    // ISO/IEC 14496-2's LMAX and RMAX tables of the escape modes.
    EXPECT_EQ(mpeg4_intra_lmax(0, 0), 27);
    EXPECT_EQ(mpeg4_intra_lmax(0, 1), 10);
    EXPECT_EQ(mpeg4_intra_lmax(0, 14), 1);
    EXPECT_EQ(mpeg4_intra_lmax(1, 0), 8);
    EXPECT_EQ(mpeg4_intra_lmax(0, 15), kMpeg4Fail);
    EXPECT_EQ(mpeg4_inter_lmax(0, 0), 12);
    EXPECT_EQ(mpeg4_inter_lmax(0, 1), 6);
    EXPECT_EQ(mpeg4_inter_lmax(1, 0), 3);
    EXPECT_EQ(mpeg4_inter_lmax(1, 40), 1);
    EXPECT_EQ(mpeg4_intra_rmax(0, 1), 14);
    EXPECT_EQ(mpeg4_intra_rmax(1, 1), 20);
    EXPECT_EQ(mpeg4_intra_rmax(0, 27), 0);
    EXPECT_EQ(mpeg4_inter_rmax(0, 1), 26);
    EXPECT_EQ(mpeg4_inter_rmax(1, 1), 40);
    EXPECT_EQ(mpeg4_inter_rmax(0, 13), kMpeg4Fail);
}

TEST(Gmc, ZeroAndOneWarpingPoint) {
    MPEG4VolState vol{};
    MPEG4VopHeader vop{};
    vol.coded_width = 64, vol.coded_height = 48;
    vol.sprite_warping_accuracy = 3;  // 1/16 sample
    MPEG4WarpParams ip;
    MPEG4WarpParamsD dp;
    EXPECT_EQ(mpeg4_compute_warp_params(&ip, &dp, &vop, &vol), 0);
    std::int64_t u, v;
    mpeg4_warp_luma_point(5, 7, &u, &v, &ip, &dp, 0, 0, 0);
    EXPECT_EQ(u, 16 * 5);
    EXPECT_EQ(v, 16 * 7);
    vol.no_of_sprite_warping_points = 1;
    vop.sprite_u[0] = 2;  // one sample in half-sample units
    EXPECT_EQ(mpeg4_compute_warp_params(&ip, &dp, &vop, &vol), 1);
    mpeg4_warp_luma_point(5, 7, &u, &v, &ip, &dp, 0, 0, 1);
    EXPECT_EQ(u, 16 * 6);
    EXPECT_EQ(v, 16 * 7);
    vol.no_of_sprite_warping_points = 5;
    EXPECT_EQ(mpeg4_compute_warp_params(&ip, &dp, &vop, &vol), kGmcTooManyPoints);
    EXPECT_EQ(mpeg4_warp_luma_point(0, 0, &u, &v, &ip, &dp, 0, 0, 5), kGmcLumaWarpFailed);
}

}  // namespace
