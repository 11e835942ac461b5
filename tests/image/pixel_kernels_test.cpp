/*
 * Checks row and image kernels against worked numbers and a reference conversion: YCbCr to BGR,
 * YUY2 packing, RGB and palette conversion, chroma halving and fills. Kernels with one signature
 * go through the same checks by function pointer, with a tolerance of one unit where rounding may
 * differ from the reference. Rows come from AlignedRow when alignment matters and from
 * exact-length vectors when an overrun should be caught.
 */
#include "image/pixel_kernels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "base/aligned_memory.h"

namespace {

// Owns a row from the aligned allocator. p may be shifted by offset to make a misaligned row, so
// raw is kept apart for freeing; the 32 spare bytes bound how large the offset may be. Copies are
// deleted because two owners would free raw twice.
struct AlignedRow {
    explicit AlignedRow(std::size_t n, std::size_t offset = 0)
        : raw(static_cast<std::uint8_t*>(AlignedCalloc(n + 32, 1))), p(raw + offset) {}
    ~AlignedRow() { AlignedFree(raw); }
    AlignedRow(const AlignedRow&) = delete;
    AlignedRow& operator=(const AlignedRow&) = delete;
    std::uint8_t* raw;
    std::uint8_t* p;
};

int Clamp(int v) { return v < 0 ? 0 : v > 255 ? 255 : v; }

// The JPEG library's conversion (fixed point, rounded once): the reference
// every member stays within one unit of.
void Library(int y, int cb, int cr, int out[3]) {
    // The factors are scaled by 65536 (116130 is 1.772) and 32768 adds one half before the shift.
    // For y 76, cb 85, cr 255 the blue term is -76, giving 0, and the red term 178, giving 254.
    // Output order is blue, green, red.
    const int u = cb - 128, v = cr - 128;
    out[0] = Clamp(y + ((116130 * u + 32768) >> 16));
    out[1] = Clamp(y + ((-22554 * u - 46802 * v + 32768) >> 16));
    out[2] = Clamp(y + ((91881 * v + 32768) >> 16));
}

// Runs one 4:4:4 member on a single pixel (in a row of 16 so that the
// group code runs).
void Convert(YCbCrRowFn fn, int y, int cb, int cr, int bytes, std::uint8_t out[3]) {
    AlignedRow ys(16), us(16), vs(16), o(64);
    for (int i = 0; i < 16; ++i) {
        ys.p[i] = static_cast<std::uint8_t>(y);
        us.p[i] = static_cast<std::uint8_t>(cb);
        vs.p[i] = static_cast<std::uint8_t>(cr);
    }
    fn(ys.p, us.p, vs.p, 16, o.p);
    // Pixel 5 starts at byte 20 with four-byte pixels and at byte 15 with three-byte ones, where
    // it straddles a 16-byte boundary.
    for (int c = 0; c < 3; ++c) out[c] = o.p[bytes * 5 + c];
}

// Fits the portable converter to the common signature. The two ones select full-width chroma and
// four-byte pixels; the zeros used further down select half-width chroma and three bytes.
void Portable4(const std::uint8_t* y, const std::uint8_t* cb, const std::uint8_t* cr, int w,
               std::uint8_t* out) {
    YCbCrToBgrRow(y, cb, cr, w, out, 1, 1);
}

TEST(YCbCrKernels, WorkedValuesInEveryMember) {
    struct Member {
        const char* name;
        YCbCrRowFn fn;
        int bytes;
    };
    const Member members[] = {{"portable", Portable4, 4},
                              {"mmx", YCbCrToBgrx444Mmx, 4},
                              {"sse2", YCbCrToBgrx444Sse2, 4},
                              {"sse2-24", YCbCrToBgr444Sse2, 3}};
    for (const Member& m : members) {
        SCOPED_TRACE(m.name);
        std::uint8_t o[3];
        Convert(m.fn, 255, 128, 128, m.bytes, o);
        EXPECT_EQ(o[0], 255);
        EXPECT_EQ(o[1], 255);
        EXPECT_EQ(o[2], 255);
        Convert(m.fn, 76, 85, 255, m.bytes, o);
        EXPECT_EQ(o[0], 0);
        EXPECT_EQ(o[1], 0);
        EXPECT_EQ(o[2], 254);
    }
    // A dark pixel whose exact blue is negative: rounding down gives green 4,
    // the MMX-class member rounds to nearest and gives 5.
    std::uint8_t o[3];
    // Exact green is 2 + 0.344 x 8 = 4.75, hence 4 or 5 by rounding; blue is 2 - 1.772 x 8, about
    // -12, and clamps to 0.
    Convert(Portable4, 2, 120, 128, 4, o);
    EXPECT_EQ(o[0], 0);
    EXPECT_EQ(o[1], 4);
    EXPECT_EQ(o[2], 2);
    Convert(YCbCrToBgrx444Sse2, 2, 120, 128, 4, o);
    EXPECT_EQ(o[0], 0);
    EXPECT_EQ(o[1], 4);
    EXPECT_EQ(o[2], 2);
    Convert(YCbCrToBgrx444Mmx, 2, 120, 128, 4, o);
    EXPECT_EQ(o[0], 0);
    EXPECT_EQ(o[1], 5);
}

TEST(YCbCrKernels, EveryMemberWithinOneUnitOfTheLibrary) {
    // All 2^24 inputs, eight at a time through each member.
    const YCbCrRowFn members[] = {Portable4, YCbCrToBgrx444Mmx, YCbCrToBgrx444Sse2};
    AlignedRow ys(256), us(256), vs(256), o(1024), o3(1024);
    for (int y = 0; y < 256; ++y) {
        for (int cb = 0; cb < 256; ++cb) {
            for (int cr = 0; cr < 256; ++cr) {
                // One row holds the 256 cr values for a fixed y and cb, so 65536 rows cover the
                // whole input space.
                ys.p[cr] = static_cast<std::uint8_t>(y);
                us.p[cr] = static_cast<std::uint8_t>(cb);
                vs.p[cr] = static_cast<std::uint8_t>(cr);
            }
            for (const YCbCrRowFn fn : members) {
                fn(ys.p, us.p, vs.p, 256, o.p);
                for (int cr = 0; cr < 256; ++cr) {
                    int want[3];
                    Library(y, cb, cr, want);
                    for (int c = 0; c < 3; ++c)
                        ASSERT_LE(std::abs(o.p[4 * cr + c] - want[c]), 1)
                            << "y " << y << " cb " << cb << " cr " << cr << " channel " << c;
                }
            }
            // The 3-byte member computes what the 4-byte one does.
            YCbCrToBgr444Sse2(ys.p, us.p, vs.p, 256, o3.p);
            YCbCrToBgrx444Sse2(ys.p, us.p, vs.p, 256, o.p);
            for (int i = 0; i < 256; ++i)
                for (int c = 0; c < 3; ++c) ASSERT_EQ(o3.p[3 * i + c], o.p[4 * i + c]);
        }
    }
}

TEST(YCbCrKernels, RemaindersAlignmentAndRowEnds) {
    std::mt19937 rng(7);
    // The widths lie on both sides of 8 and 16, so that whole groups, remainders and rows shorter
    // than a group occur.
    for (int width : {1, 3, 7, 8, 9, 15, 17, 31}) {
        SCOPED_TRACE(width);
        // Rows exactly width long (no slack after them) so that ASan sees a
        // read past the end; offset 1 forces the unaligned fallback.
        for (std::size_t offset : {0u, 1u}) {
            std::vector<std::uint8_t> y(width), u(width), v(width);
            for (int i = 0; i < width; ++i) {
                y[i] = static_cast<std::uint8_t>(rng());
                u[i] = static_cast<std::uint8_t>(rng());
                v[i] = static_cast<std::uint8_t>(rng());
            }
            AlignedRow ya(width, offset), ua(width, offset), va(width, offset);
            std::memcpy(ya.p, y.data(), width);
            std::memcpy(ua.p, u.data(), width);
            std::memcpy(va.p, v.data(), width);
            std::vector<std::uint8_t> out3(3 * width, 0xEE);
            AlignedRow o(4 * width);
            // The four-byte member gets the rows at the chosen offset, the three-byte one the
            // exact-length vectors, where storing a fourth byte after the last pixel would overrun
            // out3.
            YCbCrToBgrx444Sse2(ya.p, ua.p, va.p, width, o.p);
            YCbCrToBgr444Sse2(y.data(), u.data(), v.data(), width, out3.data());
            for (int i = 0; i < width; ++i) {
                int want[3];
                Library(y[i], u[i], v[i], want);
                for (int c = 0; c < 3; ++c) {
                    EXPECT_LE(std::abs(o.p[4 * i + c] - want[c]), 1);
                    EXPECT_LE(std::abs(out3[3 * i + c] - want[c]), 1);
                }
            }
        }
    }
    // Half-width chroma: one sample serves two pixels; ceil(width / 2) read.
    const std::uint8_t y[5] = {100, 100, 100, 100, 100};
    const std::uint8_t u[3] = {128, 200, 60};
    const std::uint8_t v[3] = {128, 128, 128};
    std::uint8_t out[15];
    YCbCrToBgrRow(y, u, v, 5, out, 0, 0);
    EXPECT_EQ(out[0], 100);
    EXPECT_EQ(out[3], 100);
    // Pixel 2 takes the second sample: 25600 + 454 x 72 = 58288, and the shift gives 227. Pixel 4
    // alone takes the third: 25600 - 30872 is negative and clamps to 0.
    EXPECT_EQ(out[6], Clamp((100 * 256 + 454 * 72) >> 8));
    EXPECT_EQ(out[12], Clamp((100 * 256 + 454 * -68) >> 8));
}

TEST(PackYuy2, RoundingGroupsAndOddWidths) {
    // The packed order is y, cb, y, cr. The chroma pairs average to a half (1.5 and 3.5) so that
    // the direction of rounding shows.
    const std::uint8_t y2[2] = {10, 20}, u2[2] = {1, 2}, v2[2] = {3, 4};
    std::uint8_t out[4];
    PackYuy2Row(y2, u2, v2, 2, out);
    EXPECT_EQ(out[0], 10);
    EXPECT_EQ(out[1], 1);  // rounds down
    EXPECT_EQ(out[2], 20);
    EXPECT_EQ(out[3], 3);

    // 20 pixels: one group of 16 and four pixels by the portable packer.
    std::vector<std::uint8_t> y(20), u(20), v(20);
    for (int i = 0; i < 20; ++i) {
        y[i] = static_cast<std::uint8_t>(i * 9);
        // Pairs of 1 and 2, and neighbours one apart in v, again average to halves: 200 and 201
        // give 201 in a group, while 216 and 217 give 216 in the remainder.
        u[i] = static_cast<std::uint8_t>(i % 2 ? 2 : 1);
        v[i] = static_cast<std::uint8_t>(200 + i);
    }
    for (const YCbCrRowFn fn : {PackYuy2RowMmx, PackYuy2RowSse2}) {
        std::vector<std::uint8_t> o(40);
        fn(y.data(), u.data(), v.data(), 20, o.data());
        for (int p = 0; p < 10; ++p) {
            EXPECT_EQ(o[4 * p], y[2 * p]);
            EXPECT_EQ(o[4 * p + 2], y[2 * p + 1]);
            const int up = p < 8 ? 2 : 1;  // groups round up, the remainder down
            EXPECT_EQ(o[4 * p + 1], up) << p;
            EXPECT_EQ(o[4 * p + 3],
                      p < 8 ? (v[2 * p] + v[2 * p + 1] + 1) >> 1 : (v[2 * p] + v[2 * p + 1]) >> 1);
        }
    }
    // An odd width pairs the last pixel with itself and reads nothing past it.
    std::vector<std::uint8_t> y3 = {5, 6, 7}, u3 = {10, 20, 30}, v3 = {40, 50, 60};
    std::vector<std::uint8_t> o3(8, 0);
    PackYuy2Row(y3.data(), u3.data(), v3.data(), 3, o3.data());
    EXPECT_EQ(o3[4], 7);
    EXPECT_EQ(o3[5], 30);
    EXPECT_EQ(o3[6], 7);
    EXPECT_EQ(o3[7], 60);
    for (const YCbCrRowFn fn : PackYuy2RowByLevel) ASSERT_NE(fn, nullptr);
}

TEST(ColourKernels, RgbToYCbCrAndPalette) {
    std::uint8_t y, cb, cr;
    RgbToYCbCr(255, 255, 255, &y, &cb, &cr);
    // White is 235 and black 16 here, whereas the row converters above take y 255 as white.
    EXPECT_EQ(y, 235);
    EXPECT_EQ(cb, 128);
    EXPECT_EQ(cr, 128);
    RgbToYCbCr(0, 0, 0, &y, &cb, &cr);
    EXPECT_EQ(y, 16);
    EXPECT_EQ(cb, 128);
    EXPECT_EQ(cr, 128);
    const std::uint8_t pal[8] = {255, 0, 0, 9, 0, 0, 255, 9};  // blue, red
    std::uint8_t out[8] = {0, 0, 0, 0xAA, 0, 0, 0, 0xBB};
    // Entries are blue, green, red and a spare byte; the output has cr ahead of cb and keeps its
    // own fourth byte, so neither 9 is copied.
    PaletteToYCrCb(pal, out, 2);
    RgbToYCbCr(0, 0, 255, &y, &cb, &cr);
    EXPECT_EQ(out[0], y);
    EXPECT_EQ(out[1], cr);
    EXPECT_EQ(out[2], cb);
    EXPECT_EQ(out[3], 0xAA);
    RgbToYCbCr(255, 0, 0, &y, &cb, &cr);
    EXPECT_EQ(out[4], y);
    EXPECT_EQ(out[5], cr);
    EXPECT_EQ(out[7], 0xBB);
}

TEST(Downsample444To420, AveragesBlocksAndNeverReadsPastOddPlanes) {
    for (const auto& [w, h] : {std::pair{4, 2}, std::pair{5, 3}, std::pair{1, 1}, std::pair{7, 1}}) {
        SCOPED_TRACE(w * 10 + h);
        // Exact-size vectors: a read past a plane is an ASan failure.
        std::vector<std::uint8_t> cb(static_cast<std::size_t>(w) * h), cr(cb.size());
        for (std::size_t i = 0; i < cb.size(); ++i) {
            cb[i] = static_cast<std::uint8_t>(i * 10);
            cr[i] = static_cast<std::uint8_t>(255 - i);
        }
        const int ow = (w + 1) / 2, oh = (h + 1) / 2;
        std::vector<std::uint8_t> dcb(static_cast<std::size_t>(ow) * oh), dcr(dcb.size());
        Downsample444To420(cb.data(), cr.data(), dcb.data(), dcr.data(), w, h);
        for (int r = 0; r < oh; ++r)
            for (int c = 0; c < ow; ++c) {
                // On an odd edge the last column or row stands in for its missing neighbour. In
                // the 5 x 3 case the last block reads index 14 four times, so cb gives 140.
                const int x0 = 2 * c, x1 = std::min(2 * c + 1, w - 1), y0 = 2 * r,
                          y1 = std::min(2 * r + 1, h - 1);
                const int want = (cb[y0 * w + x0] + cb[y0 * w + x1] + cb[y1 * w + x0] + cb[y1 * w + x1]) >> 2;
                EXPECT_EQ(dcb[r * ow + c], want);
            }
    }
    // The last argument picks the layout: 6 for full-size chroma, 3 for chroma halved both ways.
    PlanarYUVImage src(5, 3, 6), dst(5, 3, 3);
    for (std::uint32_t i = 0; i < src.size; ++i) src.planes[i] = static_cast<std::uint8_t>(i);
    ASSERT_TRUE(Planar444To420(&dst, &src));
    EXPECT_EQ(std::memcmp(dst.planes, src.planes, 15), 0);
    EXPECT_EQ(dst.UPlane()[0], (src.UPlane()[0] + src.UPlane()[1] + src.UPlane()[5] + src.UPlane()[6]) >> 2);
    PlanarYUVImage wrong(4, 3, 3);
    EXPECT_FALSE(Planar444To420(&wrong, &src));
}

TEST(FillKernels, RectsClipAndBorders) {
    std::uint8_t px[3 * 4] = {};
    // Three-byte pixels, with the colour stored low byte first. The rectangle covers pixels 1 and
    // 2, bytes 3 to 8, so byte 9 must stay 0.
    FillRect(px, 12, 3, 1, 0, 2, 1, 0x00FF8040);
    EXPECT_EQ(px[3], 0x40);
    EXPECT_EQ(px[4], 0x80);
    EXPECT_EQ(px[5], 0xFF);
    EXPECT_EQ(px[9], 0);

    MemoryImage img(6, 4, 32, 0);
    // Only columns 4 and 5 of rows 2 and 3 lie inside the picture; the checks read pixel (5, 3),
    // its last corner, and (5, 1), just above the rectangle.
    FillImageRect(&img, 4, 2, 10, 10, 0x11223344);  // clipped to the picture
    std::uint32_t v;
    std::memcpy(&v, img.pixels + 3 * img.pitch + 5 * 4, 4);
    EXPECT_EQ(v, 0x11223344u);
    std::memcpy(&v, img.pixels + 1 * img.pitch + 5 * 4, 4);
    EXPECT_EQ(v, 0u);
    FillImageRect(&img, -3, -3, 0, 5, 0xFFFFFFFF);  // nothing for an empty width

    MemoryImage frame(6, 4, 24, 0);
    // The numbers give the inner rectangle that is left alone, 4 x 2 at (1, 1), not the border's
    // width. 0xEF is the colour's low byte, blue.
    FillBorders(&frame, 1, 1, 4, 2, 0x00ABCDEF);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x) {
            const bool inside = x >= 1 && x < 5 && y >= 1 && y < 3;
            EXPECT_EQ(frame.pixels[y * frame.pitch + 3 * x], inside ? 0 : 0xEF) << x << "," << y;
        }

    PlanarYUVImage yuv(4, 4, 3);
    // White becomes y 235 with neutral chroma 128; planes[2] is the first luma byte to the right
    // of the 2 x 2 square.
    FillImageRect(&yuv, 0, 0, 2, 2, 0x00FFFFFF);
    EXPECT_EQ(yuv.planes[0], 235);
    EXPECT_EQ(yuv.planes[2], 0);
    EXPECT_EQ(yuv.UPlane()[0], 128);
}

}  // namespace
