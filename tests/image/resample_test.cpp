/*
 * Checks the scaling and conversion of packed pictures: the fitting arithmetic, the bitmap header,
 * pixel conversion, and nearest and filtered resampling. Expected bytes are worked out by hand
 * from the fixed-point arithmetic, so a change in rounding shows up at once. The per-level tables
 * are then checked for the function they select. Last, the forms fed by a row callback are
 * compared with the whole-picture forms on random data, along with the order of their requests and
 * what becomes of an exception thrown by the callback.
 */
#include "image/resample.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "base/exceptions.h"
#include "image_test_util.h"

namespace {

using testsupport::LevelGuard;

// Writes rowBytes per row and steps by pitch, so any bytes between the two are left as they were.
void Fill(MemoryImage& img, std::uint8_t v) {
    for (int y = 0; y < img.height; ++y) std::memset(img.pixels + y * img.pitch, v, img.rowBytes);
}

TEST(AspectFit, WorkedValues) {
    struct Case {
        int sw, sh, bw, bh;
        bool enlarge;
        ImageRect want;
    };
    // In the first case 400 x 300 shrinks to 160 x 120 and the spare 40 rows are split, giving top
    // 20. The next two share a source: without enlargement it stays 100 x 50, centred at 30, 55;
    // with it, it grows to 160 x 80 at top 40.
    const Case cases[] = {
        {400, 300, 160, 160, false, {0, 20, 160, 140}},
        {100, 50, 160, 160, false, {30, 55, 130, 105}},
        {100, 50, 160, 160, true, {0, 40, 160, 120}},
        {1, 1000, 100, 100, false, {49, 0, 50, 100}},  // width 0 raised to 1
        {640, 480, 160, 120, false, {0, 0, 160, 120}},
        {70000, 70000, 160, 120, false, {20, 0, 140, 120}},  // no 32-bit overflow
    };
    for (const Case& c : cases) {
        ImageRect r;
        if (c.enlarge)
            FitToRect(c.sw, c.sh, c.bw, c.bh, &r);
        else
            FitInsideRect(c.sw, c.sh, c.bw, c.bh, &r);
        SCOPED_TRACE(c.sw * 10000 + c.sh);
        EXPECT_EQ(r.left, c.want.left);
        EXPECT_EQ(r.top, c.want.top);
        EXPECT_EQ(r.right, c.want.right);
        EXPECT_EQ(r.bottom, c.want.bottom);
    }
}

TEST(ChooseDctScale, WorkedValues) {
    struct Case {
        int sw, sh, w, h, code, ow, oh;
    };
    // Code n stands for a reduction by 2 to the power n, and the sizes round up: 1601 / 8 gives
    // 201. The strongest reduction that still covers the fitted request wins. For a request of 81
    // x 60 an eighth of 640 is 80, too narrow for 81 but enough once the request is fitted to 80 x
    // 60.
    const Case cases[] = {
        {1600, 1200, 160, 120, 3, 200, 150}, {1600, 1200, 400, 300, 2, 400, 300},
        {1601, 1201, 160, 120, 3, 201, 151}, {640, 480, 81, 60, 3, 80, 60},  // fitted 80 x 60 first
        {640, 480, 640, 480, 0, 640, 480},   {640, 480, 1000, 1000, 0, 640, 480},
        {640, 480, 320, 240, 1, 320, 240},
    };
    for (const Case& c : cases) {
        // The sizes are passed in as the request and come back as the scaled size, so each case
        // needs its own copies.
        int w = c.w, h = c.h;
        EXPECT_EQ(ChooseDctScale(c.sw, c.sh, &w, &h), c.code) << c.sw << " " << c.w;
        EXPECT_EQ(w, c.ow);
        EXPECT_EQ(h, c.oh);
    }
}

TEST(FillBitmapInfoHeader, DescribesTheBuffer) {
    MemoryImage img(10, 20, 24, 1);
    ASSERT_EQ(img.pitch, 32);
    VTL_BMPInfoHeader h;
    FillBitmapInfoHeader(&img, &h);
    EXPECT_EQ(h.biSize, 40u);
    // A negative height marks the rows as stored top-down. The image size counts padded rows: 20 x
    // 32 = 640, not 20 x 30.
    EXPECT_EQ(h.biHeight, -20);
    EXPECT_EQ(h.biSizeImage, 640u);
    EXPECT_EQ(h.biClrUsed, 0u);
    EXPECT_EQ(h.biXPelsPerMeter, 7874);
    MemoryImage pal(10, 20, 8, 0);
    FillBitmapInfoHeader(&pal, &h);
    EXPECT_EQ(h.biClrUsed, 256u);
}

TEST(ConvertImage, PairsPaddingAndFailures) {
    MemoryImage src(3, 2, 32, 1);  // pitch 16
    for (std::uint32_t i = 0; i < src.size; ++i) src.pixels[i] = static_cast<std::uint8_t>(i + 1);
    MemoryImage dst(3, 2, 24, 0);  // row bytes 12: 9 of pixels, 3 of padding
    // A marker value that shows whether the conversion writes past the 9 pixel bytes of a row.
    std::memset(dst.pixels, 0xEE, dst.size);
    ASSERT_TRUE(ConvertImage(&dst, &src));
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 3; ++x)
            for (int c = 0; c < 3; ++c)
                EXPECT_EQ(dst.pixels[y * 12 + 3 * x + c], src.pixels[y * 16 + 4 * x + c]);
        for (int k = 9; k < 12; ++k) EXPECT_EQ(dst.pixels[y * 12 + k], 0xEE) << "padding untouched";
    }
    MemoryImage back(3, 2, 32, 0);
    std::memset(back.pixels, 0x77, back.size);
    ASSERT_TRUE(ConvertImage(&back, &dst));
    EXPECT_EQ(back.pixels[3], 0x77);  // fourth byte left as it was
    EXPECT_EQ(back.pixels[4], src.pixels[4]);

    MemoryImage grey(2, 1, 8, 0);
    grey.pixels[0] = 9;
    grey.pixels[1] = 200;
    // Palette entries take four bytes, so index 200 starts at byte 800. Only three of them are
    // set, as only three reach a 24-bit pixel.
    grey.palette[4 * 200] = 1;
    grey.palette[4 * 200 + 1] = 2;
    grey.palette[4 * 200 + 2] = 3;
    MemoryImage rgb(2, 1, 24, 0);
    ASSERT_TRUE(ConvertImage(&rgb, &grey));
    EXPECT_EQ(rgb.pixels[0], 0);  // palette entry 9 is black
    EXPECT_EQ(rgb.pixels[3], 1);
    EXPECT_EQ(rgb.pixels[5], 3);
    // Without a palette an 8-bit picture is grey levels.
    SubImage view(&grey, nullptr);
    ASSERT_TRUE(ConvertImage(&rgb, &view));
    EXPECT_EQ(rgb.pixels[0], 9);
    EXPECT_EQ(rgb.pixels[2], 9);

    MemoryImage s16(2, 1, 16, 0), d8(2, 1, 8, 0);
    // A 16-bit source, an 8-bit destination and an empty destination are each refused.
    EXPECT_FALSE(ConvertImage(&rgb, &s16));
    EXPECT_FALSE(ConvertImage(&d8, &rgb));
    MemoryImage none(0, 0, 24, 0);
    EXPECT_FALSE(ConvertImage(&none, &rgb));
}

TEST(ResampleNearest, PicksColumnsAndCopiesRows) {
    MemoryImage src(4, 2, 24, 0);
    // Each pixel holds x * 10 + y, so an output byte tells which column and row it came from: 31
    // would be column 3, row 1.
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x) std::memset(src.pixels + y * src.pitch + 3 * x, x * 10 + y, 3);
    MemoryImage dst(2, 4, 24, 0);
    ASSERT_TRUE(ResampleNearest(&dst, &src));
    // Halving 4 columns picks columns 1 and 3; doubling rows repeats them.
    EXPECT_EQ(dst.pixels[0], 10);
    EXPECT_EQ(dst.pixels[3], 30);
    // Four output rows take source rows 0, 0, 1, 1, so the second still shows 10 and the third
    // shows 11.
    EXPECT_EQ(dst.pixels[dst.pitch], 10);
    EXPECT_EQ(dst.pixels[2 * dst.pitch], 11);
    MemoryImage same(4, 2, 24, 0);
    ASSERT_TRUE(ResampleNearest(&same, &src));
    EXPECT_EQ(std::memcmp(same.pixels, src.pixels, src.size), 0);
    // Nearest copies pixels without converting them, so the bit counts must match.
    MemoryImage other(2, 2, 32, 0);
    EXPECT_FALSE(ResampleNearest(&other, &src));
}

TEST(ResampleFiltered, WorkedValues) {
    struct Case {
        int sw, sh, dw, dh;
        int value;  // every destination byte
    };
    // Truncation costs one level per pass that divides by 3: 765 is 3 x 255 and gives 254, then
    // 762 is 3 x 254 and gives 253. Halving is exact, so the first case keeps 255.
    const Case cases[] = {
        {4, 4, 2, 2, 255},  // 2 x 2 blocks of 255 average to 255
        {6, 4, 2, 4, 254},  // width by 3: inv 21845, (765 * 21845) >> 16
        {6, 6, 2, 2, 253},  // both by 3: (762 * 21845) >> 16
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sw * 100 + c.dw);
        MemoryImage src(c.sw, c.sh, 32, 0), dst(c.dw, c.dh, 32, 0);
        Fill(src, 255);
        ASSERT_TRUE(ResampleFiltered(&dst, &src));
        for (int y = 0; y < c.dh; ++y)
            for (int x = 0; x < 4 * c.dw; ++x)
                ASSERT_EQ(dst.pixels[y * dst.pitch + x], c.value) << x << "," << y;
    }
    // Enlarging 255s gives 254 or 253: the two weights sum to 65535.
    MemoryImage src(3, 3, 32, 0), big(7, 7, 32, 0);
    Fill(src, 255);
    ASSERT_TRUE(ResampleFiltered(&big, &src));
    // Each direction truncates once: (255 * 65535) >> 16 is 254, and a second pass over 254 gives
    // 253.
    for (std::uint32_t i = 0; i < big.size; ++i)
        ASSERT_TRUE(big.pixels[i] == 254 || big.pixels[i] == 253) << i;

    // A 2 x 2 block average of distinct values.
    MemoryImage q(2, 2, 32, 0), one(1, 1, 32, 0);
    // Rows average to 50 and 130, and those to 90.
    const std::uint8_t vals[4] = {0, 100, 200, 60};
    for (int i = 0; i < 4; ++i) std::memset(q.pixels + (i / 2) * q.pitch + 4 * (i % 2), vals[i], 4);
    ASSERT_TRUE(ResampleFiltered(&one, &q));
    EXPECT_EQ(one.pixels[0], 90);
}

TEST(ResampleFiltered, SameSizeReproducesAndBitCounts) {
    std::mt19937 rng(3);
    for (int bits : {24, 32}) {
        MemoryImage src(9, 5, bits, 0), dst(9, 5, bits, 0);
        for (std::uint32_t i = 0; i < src.size; ++i) src.pixels[i] = static_cast<std::uint8_t>(rng());
        ASSERT_TRUE(ResampleFiltered(&dst, &src));
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 9 * bits / 8; ++x)
                ASSERT_EQ(dst.pixels[y * dst.pitch + x], src.pixels[y * src.pitch + x])
                    << bits << " " << x << "," << y;
    }
    // 16-bit memory pictures cannot go through the 32-bit temporaries;
    // an 8-bit destination cannot take the result: both report failure.
    MemoryImage s16(4, 4, 16, 0), d16(2, 2, 16, 0);
    EXPECT_FALSE(ResampleFiltered(&d16, &s16));
    MemoryImage s8(4, 4, 8, 0), d8(2, 2, 8, 0);
    EXPECT_FALSE(ResampleFiltered(&d8, &s8));
    EXPECT_TRUE(ResampleNearest(&d8, &s8));
}

TEST(ResampleFiltered, LargeReductionDoesNotOverflow) {
    // 600 to 1 in both directions: more than 256 source pixels per output.
    MemoryImage src(600, 600, 32, 0), dst(1, 1, 32, 0);
    // The sum along one row is 600 x 200 = 120000, more than 16 bits can hold. The range allows
    // for two truncating passes, each of which may lose one level.
    Fill(src, 200);
    ASSERT_TRUE(ResampleFiltered(&dst, &src));
    EXPECT_GE(dst.pixels[0], 198);
    EXPECT_LE(dst.pixels[0], 200);
}

TEST(ResampleByLevel, TablesPickTheForms) {
    EXPECT_EQ(ResampleImageByLevel[0], &ResampleNearest);
    EXPECT_EQ(ResampleImageByLevel[1], &ResampleFiltered);
    EXPECT_EQ(ResampleImageByLevel[2], &ResampleFiltered);
    EXPECT_EQ(ResampleRowsByLevel[0], &ResampleRowsNearest);
    EXPECT_EQ(ResampleRowsByLevel[1], &ResampleRowsFiltered);
    for (int level : {0, 1, 2}) {
        // Pins the level for one pass of the loop; the guard's scope ends before the next level is
        // set.
        LevelGuard g(level);
        EXPECT_EQ(ImageSimdLevel(), level);
    }
}

TEST(ResampleByLevel, WorkedValuesThroughThePinnedLevel) {
    // Columns 0..3 hold 0, 40, 80, 120: halving picks columns 1 and 3 at the
    // portable level and averages pairs at the SIMD levels.
    MemoryImage src(4, 2, 32, 0);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x) std::memset(src.pixels + y * src.pitch + 4 * x, 40 * x, 4);
    // Both source rows are equal, so reducing two rows to one leaves the column choice as the only
    // difference between levels.
    const int want[3][2] = {{40, 120}, {20, 100}, {20, 100}};
    for (int level : {0, 1, 2}) {
        LevelGuard g(level);
        MemoryImage dst(2, 1, 32, 0);
        ASSERT_TRUE(ResampleImageByLevel[ImageSimdLevel()](&dst, &src));
        EXPECT_EQ(dst.pixels[0], want[level][0]) << level;
        EXPECT_EQ(dst.pixels[4], want[level][1]) << level;
    }
}

struct Rows {
    const MemoryImage* src;
    std::vector<int> asked;
    // Row numbers start at 0, so -1 never matches and the callback doesn't throw. The member comes
    // last so that the shorter initialisers can leave it out.
    int throwAt = -1;
};

void FromImage(void* ctx, int r, std::uint8_t** rows) {
    Rows* s = static_cast<Rows*>(ctx);
    // Logged before the throw, so a failing row still appears in the list. The copy below takes
    // four bytes per pixel and so suits 32-bit sources only.
    s->asked.push_back(r);
    if (r == s->throwAt) throw EMyFileFormatError();
    std::memcpy(rows[0], s->src->pixels + r * s->src->pitch, s->src->width * 4);
}

TEST(ResampleRows, MatchWholePictureFormsAndAskInOrder) {
    std::mt19937 rng(11);
    MemoryImage src(37, 23, 32, 0);
    for (std::uint32_t i = 0; i < src.size; ++i) src.pixels[i] = static_cast<std::uint8_t>(rng());
    // Covers a reduction, equal size, an enlargement, and a mix that narrows the width but adds
    // rows.
    const int sizes[][2] = {{10, 7}, {37, 23}, {50, 40}, {12, 30}};
    for (const auto& sz : sizes) {
        SCOPED_TRACE(sz[0] * 100 + sz[1]);
        MemoryImage whole(sz[0], sz[1], 32, 0), rows(sz[0], sz[1], 32, 0);
        Rows s{&src, {}};
        ASSERT_TRUE(ResampleFiltered(&whole, &src));
        ASSERT_TRUE(ResampleRowsFiltered(src.width, src.height, &rows, FromImage, &s));
        EXPECT_EQ(std::memcmp(whole.pixels, rows.pixels, whole.size), 0);
        EXPECT_EQ(s.asked.back(), src.height - 1);
        // The bound leaves out the final request, which the line above already pins to the last
        // row, 22.
        for (std::size_t i = 1; i + 1 < s.asked.size(); ++i) EXPECT_LE(s.asked[i - 1], s.asked[i]);

        MemoryImage wn(sz[0], sz[1], 32, 0), rn(sz[0], sz[1], 32, 0);
        Rows t{&src, {}};
        ASSERT_TRUE(ResampleNearest(&wn, &src));
        ASSERT_TRUE(ResampleRowsNearest(src.width, src.height, &rn, FromImage, &t));
        EXPECT_EQ(std::memcmp(wn.pixels, rn.pixels, wn.size), 0);
        // Nearest asks for the last source row even when it needs none of its pixels: reducing 20
        // rows to 5 picks 2, 6, 10, 14 and 18, yet the requests must still run to the end.
        EXPECT_EQ(t.asked.back(), src.height - 1);
    }
}

TEST(ResampleRows, ExceptionsFromTheSource) {
    MemoryImage src(20, 20, 32, 0), dst(5, 5, 32, 0), big(30, 30, 32, 0);
    Rows s{&src, {}, 7};
    // The reduction path reports the source's failure as an internal error;
    // what it allocated is released (ASan checks).
    EXPECT_THROW(ResampleRowsFiltered(20, 20, &dst, FromImage, &s), EMyInternalError);
    // When enlarging, the callback's exception comes through with its own type, unlike in the
    // reduction above; callers that catch by type have to expect both.
    Rows t{&src, {}, 7};
    EXPECT_THROW(ResampleRowsFiltered(20, 20, &big, FromImage, &t), EMyFileFormatError);
    // Row 7 would not do here: nearest skips it, so the callback would never throw.
    Rows u{&src, {}, 6};  // rows 2, 6, 10, ... are asked
    EXPECT_THROW(ResampleRowsNearest(20, 20, &dst, FromImage, &u), EMyFileFormatError);
}

}  // namespace
