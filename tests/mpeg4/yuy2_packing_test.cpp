// The YUY2 packing of decoded planes: the pixel converter's IYUV to YUY2
// on the same samples is the reference at even sizes; odd sizes and the
// 4 x 2 picture by their bytes.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "mpeg4/decoder/mpeg4_decoder.h"
#include "mpeg4/yuy2_packing.h"
#include "pixconv/pixel_format_converter.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Planes of w x h samples with rows `pad` samples longer than the picture,
// sample values below 0xE0 from a seeded generator.
struct TestPlanes {
    Bytes y, u, v;
    MPEG4Planes planes{};
    int cw, ch;
    TestPlanes(int w, int h, int pad, unsigned seed) : cw((w + 1) / 2), ch((h + 1) / 2) {
        std::mt19937 rng(seed);
        const int ls = w + pad, cs = cw + pad;
        y.resize(static_cast<std::size_t>(ls) * h);
        u.resize(static_cast<std::size_t>(cs) * ch);
        v.resize(u.size());
        for (Bytes* p : {&y, &u, &v})
            for (auto& s : *p) s = static_cast<std::uint8_t>(rng() % 0xE0);
        planes.y = y.data();
        planes.u = u.data();
        planes.v = v.data();
        planes.luma_stride = static_cast<std::uint16_t>(ls);
        planes.chroma_stride = static_cast<std::uint16_t>(cs);
    }
    // The samples as one packed IYUV picture.
    Bytes Iyuv(int w, int h) const {
        Bytes out;
        for (int r = 0; r < h; ++r)
            out.insert(out.end(), y.begin() + r * planes.luma_stride, y.begin() + r * planes.luma_stride + w);
        for (const Bytes* p : {&u, &v})
            for (int r = 0; r < h / 2; ++r)
                out.insert(out.end(), p->begin() + r * planes.chroma_stride,
                           p->begin() + r * planes.chroma_stride + w / 2);
        return out;
    }
};

TEST(Yuy2Packing, EvenSizesEqualTheConvertersIyuvToYuy2) {
    const struct {
        int w, h, pad;
    } sizes[] = {{2, 2, 0}, {16, 16, 32}, {34, 6, 5}, {176, 144, 64}, {180, 150, 3}, {720, 576, 64}};
    for (const auto& s : sizes) {
        SCOPED_TRACE(testing::Message() << s.w << "x" << s.h);
        const TestPlanes t(s.w, s.h, s.pad, static_cast<unsigned>(s.w * 1000 + s.h));
        const Bytes iyuv = t.Iyuv(s.w, s.h);
        Bytes want(static_cast<std::size_t>(s.w) * s.h * 2);
        PixelFormatConverter c;
        ASSERT_EQ(c.Init(0, VTL_SUBMF_YUY2, VTL_SUBMF_IYUV, s.w, s.h), 0);
        c.Convert(want.data(), iyuv.data());
        Bytes got(want.size() + 16, 0xEE);
        PackMPEG4PlanesYUY2(got.data(), t.planes, s.w, s.h);
        EXPECT_TRUE(std::equal(want.begin(), want.end(), got.begin()));
        EXPECT_EQ(Bytes(got.begin() + static_cast<long>(want.size()), got.end()), Bytes(16, 0xEE))
            << "nothing past the picture";
    }
}

TEST(Yuy2Packing, SmallAndOddPicturesByTheirBytes) {
    // 4 x 2: two rows of Y0 U0 Y1 V0 Y2 U1 Y3 V1 sharing chroma row 0.
    const TestPlanes four(4, 2, 2, 42);
    Bytes got(16 + 8, 0xEE);
    PackMPEG4PlanesYUY2(got.data(), four.planes, 4, 2);
    const auto& p = four.planes;
    for (int r = 0; r < 2; ++r) {
        const std::uint8_t* y = p.y + r * p.luma_stride;
        EXPECT_EQ(Bytes(got.begin() + 8 * r, got.begin() + 8 * r + 8),
                  (Bytes{y[0], p.u[0], y[1], p.v[0], y[2], p.u[1], y[3], p.v[1]}))
            << "row " << r;
    }
    EXPECT_EQ(Bytes(got.begin() + 16, got.end()), Bytes(8, 0xEE));

    // Odd sizes: every row of width x 2 bytes written, the last odd row
    // with its own chroma row, the last odd column as Y and U.
    const struct { int w, h; } sizes[] = {{5, 3}, {1, 1}, {3, 2}, {2, 5}, {177, 145}};
    for (const auto& s : sizes) {
        SCOPED_TRACE(testing::Message() << s.w << "x" << s.h);
        const TestPlanes t(s.w, s.h, 3, static_cast<unsigned>(s.w + 7 * s.h));
        const std::size_t n = static_cast<std::size_t>(s.w) * s.h * 2;
        Bytes out(n + 8, 0xEE);
        PackMPEG4PlanesYUY2(out.data(), t.planes, s.w, s.h);
        for (int r = 0; r < s.h; ++r)
            for (int x = 0; x < s.w; ++x) {
                const std::uint8_t* at = &out[(static_cast<std::size_t>(r) * s.w + x) * 2];
                const std::size_t c = static_cast<std::size_t>(r / 2) * t.planes.chroma_stride + x / 2;
                ASSERT_EQ(at[0], t.y[static_cast<std::size_t>(r) * t.planes.luma_stride + x])
                    << r << "," << x;
                ASSERT_EQ(at[1], x % 2 ? t.v[c] : t.u[c]) << r << "," << x;
            }
        EXPECT_EQ(Bytes(out.begin() + static_cast<long>(n), out.end()), Bytes(8, 0xEE));
    }
}

}  // namespace
