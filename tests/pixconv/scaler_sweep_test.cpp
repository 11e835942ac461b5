// Every subtype 0 to 9 in modes 0, 1 and 3, shrunk, magnified (beyond 2x
// too) and fitted into odd sizes, with buffers of exactly the size of each
// picture, against a reference that computes every output element from the
// scaler's tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>

#include "pixconv/frame_scaler.h"
#include "pixconv_test_util.h"

using namespace pixtest;

namespace {

using Elem = std::array<std::uint8_t, 4>;

// A plane as a grid of elements: w and h count elements, and bytes is the size of one. An
// interleaved chroma pair is one element of two bytes.
struct Plane {
    std::size_t offset;
    int w, h, bytes;
};

// Planes are told apart by position only, so YV12 and IYUV share a case: at 4 x 4 they start at 0,
// 16 and 20. Packed 4:2:2 is described as two-byte pixels, which Reference later regroups into
// macropixels.
std::vector<Plane> PlanesOf(int f, int w, int h) {
    const std::size_t luma = static_cast<std::size_t>(w) * h;
    const std::size_t chroma = static_cast<std::size_t>(w / 2) * (h / 2);
    switch (f) {
        case RGB24:
            return {{0, w, h, 3}};
        case RGB32:
            return {{0, w, h, 4}};
        case YV12:
        case IYUV:
            return {{0, w, h, 1}, {luma, w / 2, h / 2, 1}, {luma + chroma, w / 2, h / 2, 1}};
        case NV12:
        case NV21:
            return {{0, w, h, 1}, {luma, w / 2, h / 2, 2}};
        default:  // 16-bit RGB and packed 4:2:2: two bytes per pixel
            return {{0, w, h, 2}};
    }
}

// Weights are fractions of 65536 and the result is truncated. Mixing 0 and 255 with 43690 and
// 21846 gives 5570730 >> 16 = 85.
std::uint32_t Mix(std::uint32_t a, std::uint32_t b, const ScaleWeight& w) {
    return (a * static_cast<std::uint32_t>(w.first) + b * static_cast<std::uint32_t>(w.second)) >> 16;
}

// A blend of two elements: bytes one by one, or the fields of a 16-bit
// RGB pixel (which leaves bit 15 clear).
Elem Blend(int f, int bytes, const Elem& a, const Elem& b, const ScaleWeight& w) {
    Elem out{};
    // Callers pass -1 for the formats that blend by bytes. Zero could not serve as that marker,
    // because it is RGB555.
    if (f == RGB555 || f == RGB565) {
        const int rs = f == RGB555 ? 10 : 11, gm = f == RGB555 ? 31 : 63;
        const std::uint32_t pa = a[0] | (a[1] << 8), pb = b[0] | (b[1] << 8);
        // Each field is truncated on its own before it is shifted into place, so a fraction of red
        // cannot leak into green, as it would if the whole word were blended.
        const std::uint32_t p = Mix((pa >> rs) & 31, (pb >> rs) & 31, w) << rs |
                                Mix((pa >> 5) & gm, (pb >> 5) & gm, w) << 5 | Mix(pa & 31, pb & 31, w);
        out[0] = static_cast<std::uint8_t>(p);
        out[1] = static_cast<std::uint8_t>(p >> 8);
        return out;
    }
    for (int i = 0; i < bytes; ++i) out[i] = static_cast<std::uint8_t>(Mix(a[i], b[i], w));
    return out;
}

// The weight pair that entry k of a table of d entries applies, if any.
// Mode 3 blends every inner entry with its own pair; mode 1 blends an
// inner entry whose index repeats, with the pairs taken in order.
const ScaleWeight* PairFor(int mode, const std::int32_t* index, const ScaleWeight* pairs, int k, int d) {
    // The first and last entries are plain copies, which also covers a table of a single entry.
    if (k == 0 || k == d - 1 || mode == 0) return nullptr;
    if (mode == 3) return &pairs[k];
    if (index[k] != index[k - 1]) return nullptr;
    int rank = 0;
    // Counts the repeats before k. For the indexes 0, 0, 0, 1, 1, 1 entry 1 has rank 0, entry 2
    // rank 1 and entry 4 rank 2. Entry 5 repeats as well, but as the last entry it is copied.
    for (int j = 1; j < k; ++j) rank += index[j] == index[j - 1];
    return &pairs[rank];
}

// Borrowed pointers into the scaler's tables, so Reference has to run before FreeTables. cx and
// wcx are set only for the first plane, where packed 4:2:2 needs them for its chroma.
struct Tables {
    const std::int32_t *x, *y, *cx;
    const ScaleWeight *wx, *wy, *wcx;
};

// Expected output of one scale: the source planes mapped element by
// element; packed 4:2:2 takes luma per pixel and chroma per macropixel.
Bytes Reference(const FrameScaler& s, int f, int mode, int wo, int ho, int ws, int hs, const Bytes& src,
                Bytes out) {
    // The fitted size and the tables are taken from the scaler under test, so this checks how they
    // are applied, not whether they are right. Because out arrives as a copy of the destination's
    // earlier content, bars keep that content in the expected picture.
    const int wf = s.FittedWidth(), hf = s.FittedHeight();
    const auto sp = PlanesOf(f, ws, hs), op = PlanesOf(f, wo, ho);
    const bool copy = wf == ws && hf == hs;
    // Mode 2 has no output except through the equal-size copy.
    if (mode == 2 && !copy) return out;
    for (std::size_t p = 0; p < sp.size(); ++p) {
        const bool chroma = p > 0;
        const Tables t = chroma ? Tables{s.ChromaXIndex(),   s.ChromaYIndex(),   nullptr,
                                         s.ChromaXWeights(), s.ChromaYWeights(), nullptr}
                                : Tables{s.XIndex(),   s.YIndex(),   s.ChromaXIndex(),
                                         s.XWeights(), s.YWeights(), s.ChromaXWeights()};
        const int pw = chroma ? wf / 2 : wf, ph = chroma ? hf / 2 : hf;
        const Plane& a = sp[p];
        const Plane& o = op[p];
        // The picture is centred in each plane separately: 3 elements in a row of 7 start at 2.
        const int x0 = (o.w - pw) / 2, y0 = (o.h - ph) / 2;
        auto at = [&](const Bytes& b, const Plane& pl, int x, int y) {
            Elem e{};
            const std::size_t off = pl.offset + (static_cast<std::size_t>(y) * pl.w + x) * pl.bytes;
            std::copy(b.begin() + off, b.begin() + off + pl.bytes, e.begin());
            return e;
        };
        auto put = [&](int x, int y, const Elem& e) {
            const std::size_t off = o.offset + (static_cast<std::size_t>(y0 + y) * o.w + x0 + x) * o.bytes;
            std::copy(e.begin(), e.begin() + o.bytes, out.begin() + off);
        };
        if (copy) {
            for (int y = 0; y < ph; ++y)
                for (int x = 0; x < pw; ++x) put(x, y, at(src, a, x, y));
            continue;
        }
        // The source row as the vertical pass leaves it.
        auto row = [&](int r) {
            // The vertical pass comes first and yields a whole source-width row, which the
            // horizontal pass then blends. Each pass truncates, so swapping them could change
            // results. The lower neighbour is clamped to the last row.
            const int i = t.y[r];
            const ScaleWeight* w = PairFor(mode, t.y, t.wy, r, ph);
            std::vector<Elem> v(a.w);
            for (int n = 0; n < a.w; ++n)
                v[n] = w ? Blend(f == RGB555 || f == RGB565 ? f : -1, a.bytes, at(src, a, n, i),
                                 at(src, a, n, std::min(i + 1, a.h - 1)), *w)
                         : at(src, a, n, i);
            return v;
        };
        for (int r = 0; r < ph; ++r) {
            const std::vector<Elem> v = row(r);
            if (f == YUY2 || f == UYVY) {
                const int yo = f == YUY2 ? 0 : 1, uo = f == YUY2 ? 1 : 0, vo = f == YUY2 ? 3 : 2;
                // Pixel n's Y is byte yo of element n; macropixel m's U and V
                // are bytes uo and vo - 2 of elements 2m and 2m + 1.
                auto y = [&](int x) {
                    // Luma uses the ordinary x table, one entry per pixel, with the right
                    // neighbour clamped to the last column.
                    const int j = t.x[x];
                    const ScaleWeight* w = PairFor(mode, t.x, t.wx, x, pw);
                    const int jn = std::min(j + 1, a.w - 1);
                    return w ? Mix(v[j][yo], v[jn][yo], *w) : v[j][yo];
                };
                // Chroma uses its own table, which counts macropixels: entry q stands for elements
                // 2q and 2q + 1. Blending therefore joins U with the next U and V with the next V,
                // two elements apart, never with the luma byte between them.
                auto c = [&](int m, int which) {
                    const int q = t.cx[m];
                    const ScaleWeight* w = PairFor(mode, t.cx, t.wcx, m, pw / 2);
                    const int qn = std::min(q + 1, a.w / 2 - 1);
                    const std::uint8_t lo = which == 0 ? v[2 * q][uo] : v[2 * q + 1][vo - 2];
                    const std::uint8_t hi = which == 0 ? v[2 * qn][uo] : v[2 * qn + 1][vo - 2];
                    return w ? Mix(lo, hi, *w) : lo;
                };
                // Each output macropixel is assembled as two elements: the first carries U and the
                // second V, and each has its own Y.
                for (int m = 0; m < pw / 2; ++m) {
                    Elem e0{}, e1{};
                    e0[yo] = static_cast<std::uint8_t>(y(2 * m));
                    e1[yo] = static_cast<std::uint8_t>(y(2 * m + 1));
                    e0[uo] = static_cast<std::uint8_t>(c(m, 0));
                    e1[vo - 2] = static_cast<std::uint8_t>(c(m, 1));
                    put(2 * m, r, e0);
                    put(2 * m + 1, r, e1);
                }
                continue;
            }
            for (int x = 0; x < pw; ++x) {
                const int j = t.x[x];
                const ScaleWeight* w = PairFor(mode, t.x, t.wx, x, pw);
                put(x, r,
                    w ? Blend(f == RGB555 || f == RGB565 ? f : -1, a.bytes, v[j], v[std::min(j + 1, a.w - 1)],
                              *w)
                      : v[j]);
            }
        }
    }
    return out;
}

// Allocates exactly the picture's size, with none of the spare capacity a vector may have, so a
// memory checker can notice an access one byte past the end.
std::unique_ptr<std::uint8_t[]> Exact(const Bytes& b) {
    auto p = std::make_unique<std::uint8_t[]>(b.size());
    std::copy(b.begin(), b.end(), p.get());
    return p;
}

struct Job {
    int ws, hs, wo, ho;
    float aspect;  // 0: the output's own ratio
};

// Runs one scale and checks either the picture or the refusal. The expected code follows from the
// parity of the sizes, and a refused job goes on to prove that Scale then writes nothing.
void RunJob(int f, int mode, const Job& j) {
    const float aspect = j.aspect > 0 ? j.aspect : static_cast<float>(j.wo) / j.ho;
    FrameScaler s;
    const std::int32_t code = s.Configure(f, mode, aspect, j.wo, j.ho, j.ws, j.hs);
    const Bytes src = ColourBars(f, j.ws, j.hs, static_cast<std::uint32_t>(f + 10 * mode + j.wo));
    // Noise in the destination makes a stray write into the bars very likely to show, because
    // Reference starts from the same bytes.
    const Bytes before = Noise(FrameBytes(f, j.wo, j.ho), static_cast<std::uint32_t>(j.ho));
    const bool packed = f == YUY2 || f == UYVY, planar = f >= YV12;
    // The OR has its low bit set when either size is odd.
    const bool oddWidth = (j.wo | j.ws) & 1, oddHeight = (j.ho | j.hs) & 1;
    const auto srcBuf = Exact(src);
    const auto dstBuf = Exact(before);
    const std::string what = std::string(FormatName(f)) + " mode " + std::to_string(mode) + " " +
                             std::to_string(j.ws) + "x" + std::to_string(j.hs) + " -> " +
                             std::to_string(j.wo) + "x" + std::to_string(j.ho);
    // Width is tested before height, so a planar 63 x 47 source expects -4 and not -5. Packed
    // 4:2:2 accepts odd heights, and RGB accepts odd sizes both ways.
    if ((packed || planar) && oddWidth) {
        EXPECT_EQ(code, -4) << what;
    } else if (planar && oddHeight) {
        EXPECT_EQ(code, -5) << what;
    } else {
        // A failure here returns from this job only, and the sweep carries on with the next one.
        ASSERT_EQ(code, 0) << what;
        s.Scale(dstBuf.get(), srcBuf.get());
        const Bytes want = Reference(s, f, mode, j.wo, j.ho, j.ws, j.hs, src, before);
        const Bytes got(dstBuf.get(), dstBuf.get() + want.size());
        EXPECT_EQ(FirstDifference(got, want), "") << what;
        // Has to stay after Reference, which reads the scaler's tables through plain pointers.
        s.FreeTables();
        return;
    }
    // A refused Configure leaves the output as it was.
    s.Scale(dstBuf.get(), srcBuf.get());
    EXPECT_EQ(Bytes(dstBuf.get(), dstBuf.get() + before.size()), before) << what;
}

// Ten formats, three modes and 24 jobs make 720 runs. The jobs with odd sizes scale for RGB and
// turn into refusal checks for the formats that need even ones.
TEST(FrameScalerSweepTest, EverySubtypeAndModeAtManySizes) {
    const Job jobs[] = {
        {64, 48, 32, 24, 0},   {64, 48, 128, 96, 0}, {64, 48, 200, 150, 0},
        {64, 48, 250, 190, 0}, {64, 48, 33, 25, 0},  {64, 48, 7, 5, 0},
        {64, 48, 1, 1, 0},     {64, 48, 3, 200, 0},  {64, 48, 160, 120, 16.0f / 9},
        {64, 48, 120, 160, 0}, {64, 48, 64, 48, 0},  {64, 48, 100, 48, 4.0f / 3},
        {63, 47, 128, 96, 0},  {63, 47, 31, 23, 0},  {1, 1, 50, 40, 0},
        {2, 2, 50, 40, 0},     {2, 2, 9, 9, 0},      {2, 1, 40, 2, 0},
        {1, 3, 5, 40, 0},      {4, 2, 200, 100, 0},  {6, 4, 26, 18, 0},
        {10, 6, 2, 2, 0},      {64, 2, 8, 64, 0},    {2, 64, 64, 8, 0},
    };
    for (int f = 0; f <= 9; ++f)
        for (int mode : {0, 1, 3})
            for (const Job& j : jobs) RunJob(f, mode, j);
}

// Covers mode 2 when shrinking, at equal size and with an aspect other than the output's own.
TEST(FrameScalerSweepTest, ModeTwoTouchesNothingOffTheCopyPath) {
    for (int f = 0; f <= 9; ++f) {
        RunJob(f, 2, {64, 48, 32, 24, 0});
        RunJob(f, 2, {64, 48, 64, 48, 0});
        RunJob(f, 2, {32, 24, 64, 48, 1.0f});
    }
}

}  // namespace
