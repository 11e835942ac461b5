// The frame scaler: Configure's codes and states, the fit, the index and
// weight tables, and the worked outputs of the kernels.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "pixconv/frame_scaler.h"
#include "pixconv_test_util.h"

using namespace pixtest;

namespace {

// The fill functions take the destination length first and the source length second, and write one
// entry per destination position.
std::vector<std::int32_t> Index(int d, int s, void (*fill)(std::int32_t*, std::int32_t, std::int32_t)) {
    std::vector<std::int32_t> v(d);
    fill(v.data(), d, s);
    return v;
}

// Scales `src` once into a destination pre-filled with `fill`.
Bytes Scale(int format, int mode, float aspect, int wo, int ho, int ws, int hs, const Bytes& src,
            std::uint8_t fill = 0xEE) {
    // A function that returns a value cannot use ASSERT_EQ, so a failed Configure is recorded and
    // the function still returns its buffer.
    FrameScaler s;
    EXPECT_EQ(s.Configure(format, mode, aspect, wo, ho, ws, hs), 0);
    Bytes out(FrameBytes(format, wo, ho), fill);
    s.Scale(out.data(), src.data());
    s.FreeTables();
    return out;
}

// Reads a 16-bit pixel low byte first; the position counts pixels, not bytes.
std::uint32_t Word(const Bytes& b, std::size_t pixel) { return b[2 * pixel] | (b[2 * pixel + 1] << 8); }

// Entries with several faults at once fix the order of the checks: a zero size (-5) comes before
// the format (-2), then the mode (-3), an odd width (-4), an odd height (-5) and last the fit
// (-6).
TEST(FrameScalerTest, ConfigureCodesInOrder) {
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    struct Case {
        int format, mode;
        float aspect;
        int wo, ho, ws, hs, code;
    };
    // The aspect of 100 is finite and positive but leaves a 2 x 2 output only 0.02 of a row, hence
    // -6. A negative even size also ends in -6, whereas -3 is odd and stops at -4 for packed
    // 4:2:2.
    const Case cases[] = {
        {0, 0, 1.0f, 0, 10, 10, 10, -5}, {0, 0, 1.0f, 10, 10, 10, 0, -5}, {12, 9, 1.0f, 0, 10, 10, 10, -5},
        {10, 0, 1.0f, 10, 10, 4, 4, -2}, {-1, 9, 1.0f, 10, 10, 4, 4, -2}, {0, 4, 1.0f, 10, 10, 4, 4, -3},
        {2, -1, 1.0f, 10, 10, 4, 4, -3}, {4, 0, 1.0f, 7, 10, 4, 4, -4},   {5, 0, 1.0f, 8, 10, 9, 4, -4},
        {4, 9, 1.0f, 7, 10, 4, 4, -3},   {4, 0, 1.0f, -3, 10, 4, 4, -4},  {6, 0, 1.0f, 7, 9, 4, 4, -4},
        {8, 0, 1.0f, 8, 10, 4, 5, -5},   {9, 0, 1.0f, 8, 9, 4, 4, -5},    {3, 1, 1.0f, 7, 9, 5, 3, 0},
        {0, 0, 0.0f, 8, 8, 4, 4, -6},    {0, 0, -1.0f, 8, 8, 4, 4, -6},   {0, 0, nan, 8, 8, 4, 4, -6},
        {0, 0, inf, 8, 8, 4, 4, -6},     {0, 0, 1e-9f, 8, 8, 4, 4, -6},   {0, 0, 1e9f, 8, 8, 4, 4, -6},
        {2, 0, 100.0f, 2, 2, 4, 4, -6},  {0, 0, 1.0f, -8, 8, 4, 4, -6},   {0, 0, 1.0f, 8, 8, 4, -4, -6},
        {6, 3, 1.0f, 8, 8, -4, 4, -6},   {2, 0, 1.0f, 7, 5, 3, 5, 0},
    };
    for (const Case& k : cases) {
        // A fresh scaler for each case, so no result depends on the state an earlier one left.
        FrameScaler s;
        EXPECT_EQ(s.Configure(k.format, k.mode, k.aspect, k.wo, k.ho, k.ws, k.hs), k.code)
            << k.format << " " << k.mode << " " << k.aspect << " " << k.wo << "x" << k.ho << " " << k.ws
            << "x" << k.hs;
        EXPECT_EQ(s.IsConfigured(), k.code == 0);
    }
}

TEST(FrameScalerTest, FailuresAndTheStateTheyLeave) {
    const Bytes src = ColourBars(RGB24, 8, 6);
    // Made with a separate scaler and the same 0xEE fill as the buffers below, so whole buffers
    // can be compared.
    const Bytes want = Scale(RGB24, 0, 4.0f / 3, 16, 12, 8, 6, src);
    FrameScaler s;
    ASSERT_EQ(s.Configure(RGB24, 0, 4.0f / 3, 16, 12, 8, 6), 0);

    // A zero size changes nothing: the scaler still scales as before.
    EXPECT_EQ(s.Configure(RGB24, 0, 4.0f / 3, 16, 12, 0, 6), -5);
    EXPECT_TRUE(s.IsConfigured());
    Bytes out(want.size(), 0xEE);
    s.Scale(out.data(), src.data());
    EXPECT_EQ(out, want);

    // Every other rejection leaves it unconfigured, so Scale writes nothing,
    // and keeps the last good parameters and tables: repeating them is the
    // unchanged path.
    struct Bad {
        int format, mode;
        float aspect;
        int wo, ho, ws, hs, code;
    };
    for (const Bad& b : {Bad{11, 0, 1.0f, 16, 12, 8, 6, -2}, Bad{2, 7, 1.0f, 16, 12, 8, 6, -3},
                         Bad{4, 0, 1.0f, 15, 12, 8, 6, -4}, Bad{6, 0, 1.0f, 16, 12, 8, 5, -5},
                         Bad{2, 0, 1e-12f, 16, 12, 8, 6, -6}, Bad{2, 0, 1.0f, -16, 12, 8, 6, -6}}) {
        EXPECT_EQ(s.Configure(b.format, b.mode, b.aspect, b.wo, b.ho, b.ws, b.hs), b.code);
        EXPECT_FALSE(s.IsConfigured());
        Bytes untouched(want.size(), 0x11);
        s.Scale(untouched.data(), src.data());
        EXPECT_EQ(untouched, Bytes(want.size(), 0x11));
        // Puts the good configuration back, so the next rejected call also starts from a
        // configured scaler.
        EXPECT_EQ(s.Configure(RGB24, 0, 4.0f / 3, 16, 12, 8, 6), 0);
        Bytes again(want.size(), 0xEE);
        s.Scale(again.data(), src.data());
        EXPECT_EQ(again, want) << b.code;
    }

    // FreeTables forgets everything; the same Configure builds anew.
    s.FreeTables();
    EXPECT_FALSE(s.IsConfigured());
    // The null table shows that the tables are gone, not merely marked unused. The same arguments
    // must then build them again instead of taking the unchanged path.
    EXPECT_EQ(s.XIndex(), nullptr);
    Bytes none(want.size(), 0x22);
    s.Scale(none.data(), src.data());
    EXPECT_EQ(none, Bytes(want.size(), 0x22));
    ASSERT_EQ(s.Configure(RGB24, 0, 4.0f / 3, 16, 12, 8, 6), 0);
    EXPECT_NE(s.XIndex(), nullptr);
    Bytes rebuilt(want.size(), 0xEE);
    s.Scale(rebuilt.data(), src.data());
    EXPECT_EQ(rebuilt, want);
    s.FreeTables();
}

// In these cases the space left over grows to the next multiple of four. At 400 x 300 and 16:9 the
// height would be 225, leaving 75 rows; 76 are left and 224 remain. At 7 x 5 and ratio 1 the width
// would be 5, but 4 columns are left out, so it is 3.
TEST(FrameScalerTest, FitKeepsTheRatioWithBarsInStepsOfFour) {
    struct Case {
        int wo, ho;
        float aspect;
        int wf, hf;
    };
    // The rows whose aspect equals the output's own ratio check that float rounding does not open
    // a bar where none belongs.
    const Case cases[] = {
        {640, 480, 16.0f / 9, 640, 360}, {640, 480, 640.0f / 361, 640, 360},
        {400, 300, 16.0f / 9, 400, 224}, {7, 5, 1.0f, 3, 5},
        {640, 480, 4.0f / 3, 640, 480},  {160, 120, 160.0f / 120, 160, 120},
        {100, 100, 0.5f, 48, 100},       {33, 25, 33.0f / 25, 33, 25},
    };
    for (const Case& k : cases) {
        FrameScaler s;
        ASSERT_EQ(s.Configure(RGB24, 0, k.aspect, k.wo, k.ho, 10, 10), 0);
        EXPECT_EQ(s.FittedWidth(), k.wf) << k.wo << "x" << k.ho << " at " << k.aspect;
        EXPECT_EQ(s.FittedHeight(), k.hf) << k.wo << "x" << k.ho << " at " << k.aspect;
        s.FreeTables();
    }
}

// Entry k stands at k * (s - 1) / (d - 1), so both ends of the source are reached. For 4 from 2
// the positions are 0, 1/3, 2/3 and 1: nearest gives 0, 0, 1, 1 and floor gives 0, 0, 0, 1.
TEST(FrameScalerTest, IndexRules) {
    using S = FrameScaler;
    EXPECT_EQ(Index(4, 2, S::FillNearestIndex), (std::vector<std::int32_t>{0, 0, 1, 1}));
    // Entries 1 and 3 lie at 0.5 and 1.5, and a tie goes to the lower index.
    EXPECT_EQ(Index(5, 3, S::FillNearestIndex), (std::vector<std::int32_t>{0, 0, 1, 1, 2}));
    EXPECT_EQ(Index(2, 5, S::FillNearestIndex), (std::vector<std::int32_t>{0, 4}));
    EXPECT_EQ(Index(1, 7, S::FillNearestIndex), (std::vector<std::int32_t>{0}));
    EXPECT_EQ(Index(4, 2, S::FillFloorIndex), (std::vector<std::int32_t>{0, 0, 0, 1}));

    // Against the exact rational positions for every small size.
    for (int d = 1; d <= 40; ++d)
        for (int s = 1; s <= 40; ++s) {
            const auto nearest = Index(d, s, S::FillNearestIndex);
            const auto floor = Index(d, s, S::FillFloorIndex);
            for (int k = 0; k < d; ++k) {
                // A single entry would divide by zero, so its position is set to 0.
                const double pos = d == 1 ? 0.0 : static_cast<double>(k) * (s - 1) / (d - 1);
                // The small margin keeps a position that should be whole from landing just under
                // it. Fractions here are multiples of at least 1/39, so the margin cannot carry a
                // real fraction over a boundary.
                const int lower = static_cast<int>(std::floor(pos + 1e-9));
                ASSERT_EQ(floor[k], lower) << d << " " << s << " " << k;
                ASSERT_EQ(nearest[k], pos - lower > 0.5 + 1e-9 ? lower + 1 : lower)
                    << d << " " << s << " " << k;
            }
        }
}

TEST(FrameScalerTest, WeightRules) {
    using S = FrameScaler;
    std::int32_t idx[8];
    ScaleWeight w[8];
    // Repeat blend: one pair per repeated index, D - S of them.
    EXPECT_EQ(S::FillRepeatBlendIndex(idx, w, 4, 2), 2);
    // Entry 1 lies a third of the way along: 65536 * 2 / 3 truncates to 43690, and the second
    // weight is the remainder, 21846. The other repeat is entry 3, exactly on sample 1, so it
    // takes the full weight.
    EXPECT_EQ(w[0].first, 43690);
    EXPECT_EQ(w[0].second, 21846);
    EXPECT_EQ(w[1].first, 65536);
    EXPECT_EQ(w[1].second, 0);
    // Shrinking repeats no index, so no pairs are made.
    EXPECT_EQ(S::FillRepeatBlendIndex(idx, w, 3, 5), 0);
    for (int d = 2; d <= 60; ++d)
        for (int s = 1; s < d; ++s) {
            std::vector<std::int32_t> i(d);
            std::vector<ScaleWeight> p(d);
            // When magnifying, the table visits all s samples, so d entries contain d - s repeats.
            ASSERT_EQ(S::FillRepeatBlendIndex(i.data(), p.data(), d, s), d - s) << d << " " << s;
        }

    // Bilinear magnifying: pairs add up to 65536.
    S::FillBilinearIndex(idx, w, 4, 2);
    const ScaleWeight up[4] = {{65536, 0}, {43690, 21846}, {21845, 43691}, {65536, 0}};
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(idx[k], k == 3 ? 1 : 0);
        EXPECT_EQ(w[k].first, up[k].first) << k;
        EXPECT_EQ(w[k].second, up[k].second) << k;
    }
    // Minifying: entry 0 is unblended and the two weights are truncated
    // separately (here to 65535 together).
    S::FillBilinearIndex(idx, w, 4, 5);
    EXPECT_EQ(w[0].first, 65536);
    EXPECT_EQ(w[0].second, 0);
    // Entry 1 of 4 from 5 lies at 4 / 3, which is index 1 with a fraction of one third. Truncating
    // both 43690.67 and 21845.33 loses one unit of the sum.
    EXPECT_EQ(idx[1], 1);
    EXPECT_EQ(w[1].first, 43690);
    EXPECT_EQ(w[1].second, 21845);
    S::FillBilinearIndex(idx, w, 1, 9);
    EXPECT_EQ(idx[0], 0);
    EXPECT_EQ(w[0].first, 65536);
}

// One scaler is reconfigured through three modes without FreeTables in between, so tables that the
// new setup does not use must read as null.
TEST(FrameScalerTest, TablesOfEachModeAndSubtype) {
    FrameScaler s;
    ASSERT_EQ(s.Configure(RGB24, 0, 4.0f / 3, 640, 480, 320, 240), 0);
    EXPECT_EQ(s.FittedWidth(), 640);
    EXPECT_NE(s.XIndex(), nullptr);
    EXPECT_EQ(s.XIndex()[639], 319);
    EXPECT_EQ(s.YIndex()[479], 239);
    EXPECT_EQ(s.ChromaXIndex(), nullptr);
    EXPECT_EQ(s.XWeights(), nullptr);
    // Mode 1 has luma weights only where it magnifies.
    ASSERT_EQ(s.Configure(YUY2, 1, 1.0f, 8, 8, 4, 16), 0);
    EXPECT_NE(s.XWeights(), nullptr);
    EXPECT_EQ(s.YWeights(), nullptr);
    EXPECT_NE(s.ChromaXWeights(), nullptr);
    EXPECT_EQ(s.ChromaYIndex(), nullptr);
    ASSERT_EQ(s.Configure(NV21, 3, 1.0f, 8, 8, 4, 16), 0);
    EXPECT_NE(s.ChromaYIndex(), nullptr);
    EXPECT_NE(s.ChromaYWeights(), nullptr);
    // The chroma plane goes from 8 rows to 4, and the last entry reaches the last source row, 7.
    EXPECT_EQ(s.ChromaYIndex()[3], 7);
    s.FreeTables();
}

TEST(FrameScalerTest, NearestPlaneWithRowCopies) {
    // YV12 2 x 2 into 4 x 4: index tables 0, 0, 1, 1 both ways.
    const Bytes src = {10, 20, 30, 40, 77, 99};
    const Bytes out = Scale(YV12, 0, 1.0f, 4, 4, 2, 2, src);
    const Bytes y(out.begin(), out.begin() + 16);
    EXPECT_EQ(y, (Bytes{10, 10, 20, 20, 10, 10, 20, 20, 30, 30, 40, 40, 30, 30, 40, 40}));
    // Each chroma plane holds a single sample, which fills its 2 x 2 destination plane. The planes
    // keep their order in the buffer.
    EXPECT_EQ(Bytes(out.begin() + 16, out.end()), (Bytes{77, 77, 77, 77, 99, 99, 99, 99}));
}

TEST(FrameScalerTest, BilinearRowWidenedToFour) {
    const Bytes src = {0, 255, 0, 255, 128, 128};  // YV12 2 x 2
    const Bytes out = Scale(YV12, 3, 2.0f, 4, 2, 2, 2, src);
    // Inner pixels lie at one and two thirds: 255 * 21846 >> 16 = 85 and 255 * 43691 >> 16 = 170.
    // The height is unchanged, so the rows are not blended with each other.
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 8), (Bytes{0, 85, 170, 255, 0, 85, 170, 255}));
}

TEST(FrameScalerTest, ModeTwoWritesNothingButTheEqualSizeCopy) {
    const Bytes src = ColourBars(RGB32, 8, 8);
    EXPECT_EQ(Scale(RGB32, 2, 1.0f, 16, 16, 8, 8, src), Bytes(16 * 16 * 4, 0xEE));
    // Fitted size equal to the source size: a copy to the centred origin,
    // in every mode; the bars stay as they were.
    const Bytes rgb = ColourBars(RGB24, 3, 5);
    for (int mode = 0; mode < 4; ++mode) {
        const Bytes out = Scale(RGB24, mode, 1.0f, 7, 5, 3, 5, rgb);
        for (int row = 0; row < 5; ++row)
            for (int x = 0; x < 7; ++x)
                for (int b = 0; b < 3; ++b) {
                    const int got = out[(row * 7 + x) * 3 + b];
                    // The fitted width is 3, so the picture starts at (7 - 3) / 2 = 2 and fills
                    // columns 2 to 4.
                    const int want = x >= 2 && x < 5 ? rgb[(row * 3 + x - 2) * 3 + b] : 0xEE;
                    ASSERT_EQ(got, want) << mode << " " << row << " " << x;
                }
    }
    // The same for the planes of a 4:2:0 picture with bars above and below.
    const Bytes nv = ColourBars(NV12, 8, 4);
    const Bytes out = Scale(NV12, 2, 2.0f, 8, 8, 8, 4, nv);
    // The 8 x 4 picture lies two rows down in the 8 x 8 output, so its luma covers bytes 16 to 47.
    // The chroma plane starts at 64 and has one bar row of 8 bytes above the picture, hence bytes
    // 72 to 87.
    const Bytes luma(out.begin() + 16, out.begin() + 48), chroma(out.begin() + 72, out.begin() + 88);
    EXPECT_EQ(luma, Bytes(nv.begin(), nv.begin() + 32));
    EXPECT_EQ(chroma, Bytes(nv.begin() + 32, nv.end()));
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 16), Bytes(16, 0xEE));
}

TEST(FrameScalerTest, Rgb555BlendClearsBit15OfBlendedPixelsOnly) {
    const Bytes src = {0x00, 0xFC, 0x1F, 0x80};  // 0xFC00 (red, bit 15), 0x801F (blue, bit 15)
    for (int mode : {1, 3}) {
        const Bytes out = Scale(RGB555, mode, 4.0f, 4, 1, 2, 1, src);
        // The end pixels are copied whole and so keep the bit 15 of their source; only a blend
        // clears it.
        EXPECT_EQ(Word(out, 0), 0xFC00u) << mode;
        EXPECT_EQ(Word(out, 3), 0x801Fu) << mode;
        EXPECT_EQ(Word(out, 1) & 0x8000u, 0u) << mode;
        // Mode 1 blends only the repeated index; the next pixel is a copy.
        EXPECT_EQ(Word(out, 2) & 0x8000u, mode == 1 ? 0x8000u : 0u) << mode;
    }
    // Bilinear: two thirds red and one third blue, then the reverse.
    const Bytes bl = Scale(RGB555, 3, 4.0f, 4, 1, 2, 1, src);
    // 31 * 43690 >> 16 = 20 and 31 * 21846 >> 16 = 10. Both are truncated, so the two fields add
    // up to 30 rather than 31.
    EXPECT_EQ(Word(bl, 1), (20u << 10) | 10u);
    EXPECT_EQ(Word(bl, 2), (10u << 10) | 20u);
}

TEST(FrameScalerTest, SideBarsStayUntouchedInEveryRow) {
    const Bytes src = ColourBars(RGB32, 4, 4);
    for (int mode : {0, 1, 3}) {
        // Ratio 1 in 12 x 8 gives an 8 x 8 picture, leaving columns 0, 1, 10 and 11 as bars.
        const Bytes out = Scale(RGB32, mode, 1.0f, 12, 8, 4, 4, src);
        for (int row = 0; row < 8; ++row)
            for (int x : {0, 1, 10, 11})
                for (int b = 0; b < 4; ++b)
                    ASSERT_EQ(out[(row * 12 + x) * 4 + b], 0xEE) << mode << " " << row;
    }
}

TEST(FrameScalerTest, ChromaPairsKeepTheirOrder) {
    for (int mode : {0, 1, 3}) {
        const Bytes nv12 = {1, 2, 3, 4, 100, 200};
        // With a single chroma pair in the source, blending can only mix the pair with itself, so
        // any other output would mean that U and V were mixed or swapped.
        const Bytes out = Scale(NV12, mode, 1.0f, 4, 4, 2, 2, nv12);
        EXPECT_EQ(Bytes(out.begin() + 16, out.end()), (Bytes{100, 200, 100, 200, 100, 200, 100, 200}))
            << mode;
        // The same bytes read as NV21 must give the same output, because scaling treats a pair as
        // two bytes without regard to which is U.
        EXPECT_EQ(Scale(NV21, mode, 1.0f, 4, 4, 2, 2, nv12), out);
    }
}

TEST(FrameScalerTest, FittedSizeOfOneTakesTheFirstSample) {
    const Bytes src = ColourBars(RGB24, 5, 5);
    for (int mode : {0, 1, 3}) {
        EXPECT_EQ(Scale(RGB24, mode, 1.0f, 1, 1, 5, 5, src), Bytes(src.begin(), src.begin() + 3)) << mode;
        // One column, eight rows high: the single horizontal entry takes source column 0, and the
        // top row is an unblended copy of source row 0.
        const Bytes column = Scale(RGB24, mode, 1.0f / 8, 1, 8, 5, 5, src);
        EXPECT_EQ(Bytes(column.begin(), column.begin() + 3), Bytes(src.begin(), src.begin() + 3)) << mode;
    }
}

// The same bytes are scaled under both names. Equal results show that the second and third planes
// are handled by position and not by which chroma they hold.
TEST(FrameScalerTest, Yv12AndIyuvMapPlanesByPosition) {
    const Bytes src = ColourBars(YV12, 16, 12);
    for (int mode : {0, 1, 3})
        EXPECT_EQ(Scale(YV12, mode, 16.0f / 9, 40, 30, 16, 12, src),
                  Scale(IYUV, mode, 16.0f / 9, 40, 30, 16, 12, src))
            << mode;
}

TEST(FrameScalerTest, OddHeightOfAPlanarSubtypeIsRefused) {
    FrameScaler s;
    EXPECT_EQ(s.Configure(YV12, 0, 1.0f, 8, 8, 8, 7), -5);
    EXPECT_FALSE(s.IsConfigured());
    // The content and size of this source do not matter, since a refused scaler must leave the
    // output alone.
    const Bytes src(8 * 8 * 2, 1);
    Bytes out(FrameBytes(YV12, 8, 8), 0x33);
    s.Scale(out.data(), src.data());
    EXPECT_EQ(out, Bytes(out.size(), 0x33));
    EXPECT_EQ(s.Configure(YUY2, 0, 1.0f, 9, 8, 8, 8), -4);
}

TEST(FrameScalerTest, RowPaddingOfTheStoredSubtype) {
    FrameScaler s;
    std::int32_t luma = -1, chroma = -1;
    s.GetRowPadding(4, 3, &luma, &chroma);
    // Without a stored subtype both outputs keep the values they had before the call.
    EXPECT_EQ(luma, -1);  // no subtype stored yet
    ASSERT_EQ(s.Configure(YV12, 0, 1.0f, 8, 8, 4, 4), 0);
    s.GetRowPadding(4, 6, &luma, &chroma);
    // Rows are padded up to a multiple of the first argument. Six luma bytes need 2 more to reach
    // 8, and three chroma bytes need 1 more to reach 4.
    EXPECT_EQ(luma, 2);
    EXPECT_EQ(chroma, 1);
    ASSERT_EQ(s.Configure(RGB24, 0, 1.0f, 8, 8, 4, 4), 0);
    s.GetRowPadding(8, 3, &luma, &chroma);
    // Three RGB24 pixels take 9 bytes, 7 short of 16. With no second plane the chroma padding is
    // set to 0.
    EXPECT_EQ(luma, 7);
    EXPECT_EQ(chroma, 0);
    s.FreeTables();
}

}  // namespace
