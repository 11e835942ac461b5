/*
 * Checks the shrinking of planar YUV pictures, in a portable and a SIMD form, from a whole source
 * picture and from a callback that supplies rows. Small pictures with averages worked out by hand
 * pin the values, then a seeded random picture shows that streaming gives the same bytes as the
 * whole-picture call of the same form. The callback logs the rows it is asked for, so their order
 * is tested as well.
 */
#include "image/planar_resample.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

namespace {

// Sets luma only, with one row repeated down the picture, so vertical averaging can't alter the
// expected values; row must hold at least width bytes.
void FillRows(PlanarYUVImage& img, const std::vector<std::uint8_t>& row) {
    for (int y = 0; y < img.height; ++y) std::memcpy(img.planes + y * img.lumaPitch, row.data(), img.width);
}

TEST(ResamplePlanar, HalvingAndThirds) {
    for (const auto fn : {ResamplePlanar, ResamplePlanarSimd}) {
        PlanarYUVImage src(4, 4, 6), dst(2, 2, 6);
        FillRows(src, {0, 100, 200, 50});
        ASSERT_TRUE(fn(&dst, &src));
        // Pairs of columns average to (0 + 100) / 2 = 50 and (200 + 50) / 2 = 125. The SIMD form
        // truncates in both passes, so it may land one off.
        const int tol = fn == ResamplePlanar ? 0 : 1;
        EXPECT_NEAR(dst.planes[0], 50, tol);
        EXPECT_NEAR(dst.planes[1], 125, tol);
        EXPECT_NEAR(dst.planes[2], 50, tol);

        // Three samples into two: the middle one counts half in each.
        PlanarYUVImage s3(3, 1, 6), d2(2, 1, 6);
        FillRows(s3, {30, 60, 90});
        ASSERT_TRUE(fn(&d2, &s3));
        EXPECT_NEAR(d2.planes[0], 40, tol);  // (30 + 30) / 1.5
        EXPECT_NEAR(d2.planes[1], 80, tol);  // (30 + 90) / 1.5
    }
}

TEST(ResamplePlanar, ShrinkToOneRowAveragesAll) {
    PlanarYUVImage src(2, 4, 6), dst(2, 1, 6);
    // The four rows average to (10 + 20 + 30 + 100) / 4 = 40, in luma and in U.
    const std::uint8_t rows[4] = {10, 20, 30, 100};
    for (int y = 0; y < 4; ++y) {
        std::memset(src.planes + y * 2, rows[y], 2);
        std::memset(src.UPlane() + y * 2, rows[y], 2);
    }
    ASSERT_TRUE(ResamplePlanar(&dst, &src));
    EXPECT_EQ(dst.planes[0], 40);
    EXPECT_EQ(dst.UPlane()[0], 40);
    ASSERT_TRUE(ResamplePlanarSimd(&dst, &src));
    EXPECT_NEAR(dst.planes[0], 40, 1);
}

TEST(ResamplePlanar, RefusesEnlargementAndMissingPlanes) {
    // big has fewer rows than src but more columns, and growth in one direction is enough for a
    // refusal.
    PlanarYUVImage src(4, 4, 6), big(8, 2, 6), bad(2, 2, 4);
    EXPECT_FALSE(ResamplePlanar(&big, &src));
    EXPECT_FALSE(ResamplePlanarSimd(&big, &src));
    EXPECT_FALSE(ResamplePlanar(&bad, &src));
    EXPECT_EQ(ResamplePlanarByLevel[0], &ResamplePlanar);
    EXPECT_EQ(ResamplePlanarByLevel[1], &ResamplePlanarSimd);
    EXPECT_EQ(ResamplePlanarRowsByLevel[2], &ResamplePlanarRows);
}

struct Source {
    PlanarYUVImage* src;
    std::vector<int> asked;
};

// Copies width bytes from the chroma planes too, so the source needs chroma as wide as its luma.
void Rows(void* ctx, int r, std::uint8_t** rows) {
    Source* s = static_cast<Source*>(ctx);
    s->asked.push_back(r);
    std::memcpy(rows[0], s->src->planes + r * s->src->lumaPitch, s->src->width);
    std::memcpy(rows[1], s->src->UPlane() + r * s->src->chromaPitch[0], s->src->width);
    std::memcpy(rows[2], s->src->VPlane() + r * s->src->chromaPitch[1], s->src->width);
}

TEST(ResamplePlanarRows, StreamingMatchesWholePicture) {
    std::mt19937 rng(5);
    PlanarYUVImage src(45, 31, 6);
    for (std::uint32_t i = 0; i < src.size; ++i) src.planes[i] = static_cast<std::uint8_t>(rng());
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass);
        PlanarYUVImage whole(17, 12, 6), rows(17, 12, 6);
        Source s{&src, {}};
        if (pass == 0) {
            ASSERT_TRUE(ResamplePlanar(&whole, &src));
            ASSERT_TRUE(ResamplePlanarRows(45, 31, &rows, Rows, &s));
        } else {
            ASSERT_TRUE(ResamplePlanarSimd(&whole, &src));
            ASSERT_TRUE(ResamplePlanarRowsSimd(45, 31, &rows, Rows, &s));
        }
        EXPECT_EQ(std::memcmp(whole.planes, rows.planes, whole.size), 0);
        EXPECT_EQ(s.asked.back(), 30);
        // A row may be asked for twice but never after a later one, so a source that can only move
        // forward is able to serve the requests.
        for (std::size_t i = 1; i < s.asked.size(); ++i) EXPECT_LE(s.asked[i - 1], s.asked[i]);
    }
    // The members differ by rounding: the fixed-point one truncates in each
    // of its two passes, the portable one rounds once at the end.
    PlanarYUVImage a(17, 12, 6), b(17, 12, 6);
    ASSERT_TRUE(ResamplePlanar(&a, &src));
    ASSERT_TRUE(ResamplePlanarSimd(&b, &src));
    for (std::uint32_t i = 0; i < a.size; ++i) ASSERT_LE(std::abs(a.planes[i] - b.planes[i]), 2) << i;
}

TEST(ResamplePlanarRows, SubsampledDestinationsWriteChromaOnOddRows) {
    PlanarYUVImage src(8, 8, 6);
    std::memset(src.planes, 60, src.size);
    for (const int format : {3, 2}) {
        PlanarYUVImage dst(4, 4, format);
        // Chroma starts at 0, so a 60 afterwards proves that the row was written; the second
        // chroma row is checked as well as the first.
        std::memset(dst.UPlane(), 0, dst.chromaSize[0]);
        Source s{&src, {}};
        ASSERT_TRUE(ResamplePlanarRows(8, 8, &dst, Rows, &s));
        EXPECT_EQ(dst.planes[0], 60);
        EXPECT_EQ(dst.UPlane()[0], 60) << format;
        EXPECT_EQ(dst.UPlane()[dst.chromaPitch[0]], 60) << format;
    }
}

}  // namespace
