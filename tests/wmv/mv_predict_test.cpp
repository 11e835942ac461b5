// The vector arithmetic of WMV3 P and B pictures: prediction with its
// pull-back, the hybrid test, chroma vectors, the clamp, direct scaling and
// the reciprocal division, on vector stores set by the test.
#include "wmv_test_util.h"

namespace wmvtest {
namespace {

class Vectors : public ::testing::Test {
protected:
    // 64 x 64: 4 x 4 macroblocks, 8 x 8 blocks.
    void SetUp() override { d = MakeWmv3(input, WriteSequenceHeader(SequenceHeader{}), 64, 64); }
    void Block(int x, int y, int vx, int vy) {
        d->block_mv_x[static_cast<std::size_t>(y * 8 + x)] = static_cast<std::int16_t>(vx);
        d->block_mv_y[static_cast<std::size_t>(y * 8 + x)] = static_cast<std::int16_t>(vy);
    }
    void Intra(int x, int y) { Block(x, y, WMV_MV_INTRA, WMV_MV_INTRA); }
    std::pair<int, int> Predict(int x, int y, int mode) {
        std::int32_t px = 0, py = 0;
        wmv_compute_mv_predictor(d.get(), x, y, mode, 8, 8, d->block_mv_x.get(), d->block_mv_y.get(), &px, &py);
        return {px, py};
    }
    MemoryInput input;
    DecoderPtr d;
};

TEST_F(Vectors, PredictorsFromTheNeighbours) {
    for (std::size_t i = 0; i < d->block_mv_x.size(); ++i) d->block_mv_x[i] = d->block_mv_y[i] = 0;
    // The first block predicts (0, 0); along the top row the left
    // neighbour, or (0, 0) when it is intra.
    Block(0, 0, 12, -8);
    EXPECT_EQ(Predict(0, 0, 1), std::make_pair(0, 0));
    EXPECT_EQ(Predict(1, 0, 0), std::make_pair(12, -8));
    Intra(2, 0);
    EXPECT_EQ(Predict(3, 0, 0), std::make_pair(0, 0));
    // One intra candidate counts as (0, 0): T intra, C (8, 8), L (4, -4)
    // give (4, 0). Block 1 of the four-vector macroblock (1, 1), at (3, 2):
    // T (3, 1), C (4, 1) (the upper-right macroblock's lower-left block),
    // L (2, 2).
    Intra(3, 1);
    Block(4, 1, 8, 8);
    Block(2, 2, 4, -4);
    EXPECT_EQ(Predict(3, 2, 0), std::make_pair(4, 0));
    // Two intra candidates give (0, 0) whatever the third holds.
    Intra(4, 1);
    EXPECT_EQ(Predict(3, 2, 0), std::make_pair(0, 0));
    // Block 3 at (3, 3) takes block 0 (2, 2) of its own macroblock as C.
    Block(3, 2, 30, 30);
    Block(2, 3, -2, 6);
    EXPECT_EQ(Predict(3, 3, 0), std::make_pair(4, 6));
    // In column 0 the left candidate is (0, 0) and counts as inter: T (0, 1)
    // = (20, 20), C (1, 1) = (4, 4): median (4, 4).
    Block(0, 1, 20, 20);
    Block(1, 1, 4, 4);
    EXPECT_EQ(Predict(0, 2, 0), std::make_pair(4, 4));
    // The old-bitstream candidate of block 0 in column 0 (block row 4): the
    // last block of row 2, (7, 2), instead of (1, 3). Block 2 (row 3) takes
    // (1, 2) either way: rows 1 and 3 never reach before the array.
    d->old_bitstream = 1;
    Block(7, 2, 40, 40);
    Block(0, 3, 10, 10);
    Block(1, 3, -40, -40);
    EXPECT_EQ(Predict(0, 4, 0), std::make_pair(10, 10));  // T (10, 10), C (40, 40), L (0, 0)
    Block(0, 0, 30, 30);
    Block(1, 0, 30, 30);
    EXPECT_EQ(Predict(0, 1, 0), std::make_pair(30, 30));  // T (0, 0), C (1, 0), L (0, 0) counted inter: median
    d->old_bitstream = 0;
    EXPECT_EQ(Predict(0, 4, 0), std::make_pair(0, 0));  // T (10, 10), C (-40, -40), L (0, 0)
}

TEST_F(Vectors, PullBackKeepsThePredictedBlockNearThePicture) {
    for (std::size_t i = 0; i < d->block_mv_x.size(); ++i) d->block_mv_x[i] = d->block_mv_y[i] = 0;
    // A one-vector macroblock in column 0 with predictor x -100 gets -60; a
    // block of a four-vector macroblock, -28.
    Block(0, 1, -100, 0);
    Block(1, 1, -100, 0);
    Block(2, 1, -100, 0);
    EXPECT_EQ(Predict(0, 2, 1).first, -60);
    EXPECT_EQ(Predict(0, 2, 0).first, -28);
    // B pictures: 32 per macroblock column with bound -28, so column 3 with
    // a predicted x of -200 gets -28 - 96 = -124 (the macroblock grid).
    d->mb_mv_x[2] = d->mb_mv_x[3] = -200;
    d->mb_mv_x[6] = -200;
    std::int32_t px = 0, py = 0;
    wmv_compute_mv_predictor(d.get(), 3, 1, 2, 4, 4, d->mb_mv_x.get(), d->mb_mv_y.get(), &px, &py);
    EXPECT_EQ(px, -124);
    // A single-column picture predicts B and one-vector macroblocks from T
    // alone.
    MemoryInput in2;
    DecoderPtr narrow = MakeWmv3(in2, WriteSequenceHeader(SequenceHeader{}), 16, 64);
    narrow->mb_mv_x[0] = 6;
    narrow->mb_mv_y[0] = -2;
    wmv_compute_mv_predictor(narrow.get(), 0, 1, 2, 1, 4, narrow->mb_mv_x.get(), narrow->mb_mv_y.get(), &px, &py);
    EXPECT_EQ(std::make_pair(px, py), std::make_pair(6, -2));
}

TEST_F(Vectors, HybridTestIsStrict) {
    for (std::size_t i = 0; i < d->block_mv_x.size(); ++i) d->block_mv_x[i] = d->block_mv_y[i] = 0;
    // Block (3, 2), mode 0: L (2, 2), T (3, 1), C (4, 1).
    std::int32_t px = 0, py = 0;
    Block(3, 1, 16, 16);
    Block(4, 1, 16, 16);
    // The predictor is (16, 16): 32 from L, 0 from T: no bit.
    EXPECT_EQ(wmv_predict_mv_hybrid(d.get(), 3, 2, 0, &px, &py), 0u);
    EXPECT_EQ(std::make_pair(px, py), std::make_pair(16, 16));
    Block(3, 1, 17, 16);
    Block(4, 1, 17, 16);
    EXPECT_EQ(wmv_predict_mv_hybrid(d.get(), 3, 2, 0, &px, &py), 1u);  // 33 from L
    // Block column 0 and block row 0 never code the bit.
    Block(0, 2, 100, 100);
    Block(1, 2, 100, 100);
    EXPECT_EQ(wmv_predict_mv_hybrid(d.get(), 0, 3, 0, &px, &py), 0u);
    Block(0, 0, -100, 0);
    EXPECT_EQ(wmv_predict_mv_hybrid(d.get(), 1, 0, 0, &px, &py), 0u);
}

TEST_F(Vectors, ChromaVectors) {
    for (std::size_t i = 0; i < d->block_mv_x.size(); ++i) d->block_mv_x[i] = d->block_mv_y[i] = 0;
    d->coded_picture_type = kWmvPictureP;
    // Macroblock (1, 1): blocks (2, 2), (3, 2), (2, 3), (3, 3). Luma x 4, 8,
    // 12, 16: median 10, chroma 5, 4 with fast_uv_mc.
    Block(2, 2, 4, 0);
    Block(3, 2, 8, 0);
    Block(2, 3, 12, 0);
    Block(3, 3, 16, 0);
    EXPECT_EQ(wmv_derive_chroma_mv(d.get(), 1, 1, 0), 0u);
    EXPECT_EQ(d->mb_mv_x[5], 5);
    d->fast_uv_mc = 1;
    wmv_derive_chroma_mv(d.get(), 1, 1, 0);
    EXPECT_EQ(d->mb_mv_x[5], 4);
    d->fast_uv_mc = 0;
    // Two intra blocks, the others -3 and 0: luma -1 (toward zero), chroma 0.
    Intra(2, 2);
    Intra(3, 2);
    Block(2, 3, -3, 0);
    Block(3, 3, 0, 0);
    EXPECT_EQ(wmv_derive_chroma_mv(d.get(), 1, 1, 0), 0u);
    EXPECT_EQ(d->mb_mv_x[5], 0);
    // Three intra blocks, or an intra one-vector macroblock: intra chroma.
    Intra(2, 3);
    EXPECT_EQ(wmv_derive_chroma_mv(d.get(), 1, 1, 0), 1u);
    EXPECT_EQ(d->mb_mv_x[5], WMV_MV_INTRA);
    Intra(3, 3);
    EXPECT_EQ(wmv_derive_chroma_mv(d.get(), 1, 1, 1), 1u);
    // One luma vector to chroma: 1 -> 0, 2 -> 1 (0 with fast_uv_mc), 3 -> 2,
    // -1 -> 0, -2 -> -1 (0), -3 -> -2.
    const int luma[6] = {1, 2, 3, -1, -2, -3};
    const int plain[6] = {0, 1, 2, 0, -1, -2};
    const int fast[6] = {0, 0, 2, 0, 0, -2};
    for (int i = 0; i < 6; ++i) {
        std::int32_t x = luma[i], y = luma[i];
        d->fast_uv_mc = 0;
        wmv_round_chroma_mv(d.get(), &x, &y);
        EXPECT_EQ(x, plain[i]) << luma[i];
        x = luma[i];
        d->fast_uv_mc = 1;
        wmv_round_chroma_mv(d.get(), &x, &y);
        EXPECT_EQ(x, fast[i]) << luma[i];
    }
}

// The co-located vector of a P macroblock (for direct B macroblocks) is
// pulled back in units of 8 samples per macroblock, the chroma size, though
// it is a luma vector.
TEST_F(Vectors, ColocatedVectorPulledBackInChromaUnits) {
    d->max_b_frames = 1;
    d->coded_picture_type = kWmvPictureP;
    for (int k = 0; k < 4; ++k) Block(k & 1, k >> 1, -40, 36);
    EXPECT_EQ(wmv_derive_chroma_mv(d.get(), 0, 0, 1), 0u);
    const std::int16_t* co = reinterpret_cast<const std::int16_t*>(d->colocated_mv.get());
    // x: (-40 >> 2) + 0 = -10 < -8 gives -40 + 8 = -32; y: 9 + 0 is within.
    EXPECT_EQ(co[0], -32);
    EXPECT_EQ(co[1], 36);
    // At the right: macroblock column 3, (40 >> 2) + 24 = 34 > 32 gives 32.
    for (int k = 0; k < 4; ++k) Block(6 + (k & 1), k >> 1, 40, 0);
    wmv_derive_chroma_mv(d.get(), 3, 0, 1);
    EXPECT_EQ(co[2 * 3], 40 + 4 * (32 - 34));
    // An intra macroblock's co-located vector is (0, 0).
    for (int k = 0; k < 4; ++k) Intra(k & 1, k >> 1);
    EXPECT_EQ(wmv_derive_chroma_mv(d.get(), 0, 0, 1), 1u);
    EXPECT_EQ(co[0], 0);
    EXPECT_EQ(co[1], 0);
}

TEST_F(Vectors, ClampKeepsTheFraction) {
    std::int32_t x = -75, y = 0;
    EXPECT_EQ(wmv_clamp_mv_to_picture(d.get(), &x, &y, 0, 0), 1u);
    EXPECT_EQ(x, -63);
    EXPECT_EQ(y, 0);
    x = 4;
    y = -4;
    EXPECT_EQ(wmv_clamp_mv_to_picture(d.get(), &x, &y, 1, 1), 0u);
    EXPECT_EQ(std::make_pair(x, y), std::make_pair(4, -4));
    // Beyond the bottom right: limited to 16 x macroblocks.
    x = 400;
    y = 401;
    EXPECT_EQ(wmv_clamp_mv_to_picture(d.get(), &x, &y, 3, 3), 1u);
    EXPECT_EQ(x, 4 * (64 - 48));
    EXPECT_EQ(y, 1 + 4 * (64 - 48));
}

TEST_F(Vectors, DirectScalingAndDivision) {
    d->b_fraction_num = 1;
    d->b_fraction_inv = 128;  // 1/2: s = 128
    std::int32_t fx = 0, fy = 0, bx = 0, by = 0;
    wmv_scale_direct_mvs(d.get(), 10, -7, 0, 1, 1, &fx, &fy, &bx, &by);
    EXPECT_EQ(std::make_tuple(fx, fy, bx, by), std::make_tuple(5, -3, -5, 4));
    wmv_scale_direct_mvs(d.get(), 10, -7, 1, 1, 1, &fx, &fy, &bx, &by);
    EXPECT_EQ(std::make_tuple(fx, fy, bx, by), std::make_tuple(4, -4, -6, 4));
    // Pulled back: below -60 - 64 mx.
    wmv_scale_direct_mvs(d.get(), -500, 0, 0, 0, 0, &fx, &fy, &bx, &by);
    EXPECT_EQ(fx, -60);
    EXPECT_EQ(bx, 250);
    EXPECT_EQ(wmv_scaled_divide(100, 3), 33);
    EXPECT_EQ(wmv_scaled_divide(-100, 3), -33);
    EXPECT_EQ(wmv_scaled_divide(7, 2), 4);
    EXPECT_EQ(wmv_scaled_divide(-7, 2), -3);
    EXPECT_EQ(wmv_scaled_divide(90, 7), 13);
    EXPECT_EQ(wmv_scaled_divide(-90, 7), -13);
    EXPECT_EQ(wmv_scaled_divide(5, 0), 0);
    EXPECT_EQ(wmv_median4(4, 8, 12, 16), 10);
    EXPECT_EQ(wmv_median4(-3, -4, 0, 1), -1);
}

}  // namespace
}  // namespace wmvtest
