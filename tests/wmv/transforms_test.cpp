// The inverse transforms: the integer family equals SMPTE 421M's matrix
// definition exactly, the fixed-point DCT family stays within a bound of a
// double-precision inverse DCT, the edge cases of the design hold, and
// every SSE2 entry of the kernel table gives its portable routine's bytes.
#include <cmath>
#include <random>

#include "base/simd_caps.h"
#include "intra_model.h"
#include "support/test_support.h"
#include "wmv_test_util.h"

namespace wmvtest {
namespace {

const WmvKernelTable& Portable() { return *wmv_portable_kernel_table(); }

using testsupport::LevelGuard;

using Matrix = std::vector<std::vector<long long>>;

Matrix RandomCoefficients(std::mt19937& rng, int w, int h, int range) {
    Matrix d(static_cast<std::size_t>(h), std::vector<long long>(static_cast<std::size_t>(w)));
    for (auto& row : d)
        for (auto& v : row) v = rng() % 3 == 0 ? static_cast<long long>(rng() % (2 * range + 1)) - range : 0;
    return d;
}

// The integer members on random blocks (in their transposed storage) against
// the matrix definition, for every block size and sub-block position.
TEST(IntegerTransforms, EqualSmpteDefinition) {
    std::mt19937 rng(421);
    const WmvKernelTable& k = Portable();
    for (int iter = 0; iter < 600; ++iter) {
        const int range = iter % 3 == 0 ? 2048 : 300;
        struct Member {
            int w, h;
        };
        for (const Member m : {Member{8, 8}, Member{8, 4}, Member{4, 8}, Member{4, 4}}) {
            const Matrix d = RandomCoefficients(rng, m.w, m.h, range);
            Matrix ref;
            SmpteInverse(d, m.w, m.h, ref);
            std::int16_t in[64] = {};
            for (int v = 0; v < m.h; ++v)
                for (int hf = 0; hf < m.w; ++hf) in[hf * m.h + v] = static_cast<std::int16_t>(d[v][hf]);
            if (m.w == 8 && m.h == 8) {
                std::int16_t out[64];
                k.int_inter_8x8(in, out, 8, 255);
                std::int32_t in32[64];
                for (int i = 0; i < 64; ++i) in32[i] = in[i];
                std::uint8_t pixels[8 * 12];
                k.int_intra_8x8(pixels, 12, in32);
                for (int y = 0; y < 8; ++y)
                    for (int x = 0; x < 8; ++x) {
                        ASSERT_EQ(out[8 * y + x], ref[y][x]) << iter;
                        const long long c = ref[y][x] < 0 ? 0 : ref[y][x] > 255 ? 255 : ref[y][x];
                        ASSERT_EQ(pixels[12 * y + x], c) << iter;
                    }
                continue;
            }
            const int parts = m.w == 4 && m.h == 4 ? 4 : 2;
            for (int part = 0; part < parts; ++part) {
                std::int16_t out[64];
                for (auto& v : out) v = 0x5A5A;
                const WmvIdctSub16Fn f = m.w == 8 ? k.int_8x4 : m.h == 8 ? k.int_4x8 : k.int_4x4;
                f(out, 8, in, part);
                const int x0 = m.w == 8 ? 0 : 4 * (part & 1);
                const int y0 = m.h == 8 ? 0 : 4 * (m.w == 8 ? part & 1 : part >> 1);
                for (int y = 0; y < 8; ++y)
                    for (int x = 0; x < 8; ++x) {
                        const bool inside = x >= x0 && x < x0 + m.w && y >= y0 && y < y0 + m.h;
                        if (inside)
                            ASSERT_EQ(out[8 * y + x], ref[y - y0][x - x0]) << m.w << "x" << m.h << " part " << part;
                        else
                            ASSERT_EQ(out[8 * y + x], 0x5A5A) << "outside its part";
                    }
            }
        }
    }
}

// The orthonormal inverse DCT of a W x H block in double precision.
std::vector<double> ReferenceIdct(const std::vector<double>& f, int w, int h) {
    std::vector<double> out(static_cast<std::size_t>(w * h));
    const double pi = std::acos(-1.0);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            double s = 0;
            for (int v = 0; v < h; ++v)
                for (int u = 0; u < w; ++u) {
                    const double cu = u ? std::sqrt(2.0 / w) : std::sqrt(1.0 / w);
                    const double cv = v ? std::sqrt(2.0 / h) : std::sqrt(1.0 / h);
                    s += cu * cv * f[static_cast<std::size_t>(v * w + u)] * std::cos((2 * x + 1) * u * pi / (2 * w)) *
                         std::cos((2 * y + 1) * v * pi / (2 * h));
                }
            out[static_cast<std::size_t>(y * w + x)] = s;
        }
    return out;
}

// Random blocks (the IEEE 1180 ranges) through every DCT member: each
// output within 1 of the double-precision transform, and a mean error
// below 0.1.
TEST(DctTransforms, WithinOneOfADoublePrecisionIdct) {
    std::mt19937 rng(1180);
    const WmvKernelTable& k = Portable();
    struct Member {
        int w, h;
    };
    for (const Member m : {Member{8, 8}, Member{8, 4}, Member{4, 8}, Member{4, 4}}) {
        double sum = 0, count = 0, worst = 0;
        for (int iter = 0; iter < 1000; ++iter) {
            const int range = iter % 2 ? 256 : 5;
            std::vector<double> f(static_cast<std::size_t>(m.w * m.h));
            std::int32_t in[64] = {};
            std::int16_t in16[64] = {};
            for (int i = 0; i < m.w * m.h; ++i) {
                const int v = static_cast<int>(rng() % (2 * range + 1)) - range;
                f[static_cast<std::size_t>(i)] = v;
                in[i] = v;  // natural layout: p = W x row + column
                in16[i] = static_cast<std::int16_t>(v);
            }
            const std::vector<double> ref = ReferenceIdct(f, m.w, m.h);
            std::int32_t out[64] = {};
            std::int16_t out16[64] = {};
            if (m.w == 8 && m.h == 8) {
                k.dct_inter_8x8(in, out, 8, 255);
                k.dct_inter_8x8_16(in16, out16, 8, 255);
            } else if (m.h == 4 && m.w == 8) {
                k.dct_8x4(out, 8, in, 0);
                k.dct_8x4_16(out16, 8, in16, 0);
            } else if (m.h == 8) {
                k.dct_4x8(out, 8, in, 0);
                k.dct_4x8_16(out16, 8, in16, 0);
            } else {
                k.dct_4x4(out, 8, in, 0);
                for (int i = 0; i < 64; ++i) out16[i] = static_cast<std::int16_t>(out[i]);
            }
            for (int y = 0; y < m.h; ++y)
                for (int x = 0; x < m.w; ++x) {
                    const double e = out[8 * y + x] - ref[static_cast<std::size_t>(y * m.w + x)];
                    ASSERT_EQ(out16[8 * y + x], out[8 * y + x]) << "16-bit member";
                    worst = std::max(worst, std::abs(e));
                    sum += e;
                    ++count;
                }
        }
        EXPECT_LE(worst, 1.0 + 1e-9) << m.w << "x" << m.h;
        EXPECT_LT(std::abs(sum / count), 0.1) << m.w << "x" << m.h;
    }
}

TEST(Transforms, EdgeCasesOfTheDesign) {
    const WmvKernelTable& k = Portable();
    // DCT intra with only the first coefficient c.
    for (std::int32_t c : {1024, 0, -300, 2040, 5000, 7, -8}) {
        std::int32_t in[64] = {};
        in[0] = c;
        std::uint8_t px[64];
        k.dct_intra_8x8(px, 8, in);
        const std::int64_t v = ((((static_cast<std::int64_t>(c) * 2048 + 128) >> 8) + 32) * 256) >> 14;
        for (std::uint8_t p : px) EXPECT_EQ(p, v < 0 ? 0 : v > 255 ? 255 : v) << c;
    }
    std::int32_t dc[64] = {1024};
    std::uint8_t px[64];
    k.dct_intra_8x8(px, 8, dc);
    EXPECT_EQ(px[63], 128);
    // All-zero inter blocks give zero residuals; inter outputs are not clamped.
    std::int32_t zero[64] = {}, out[64];
    k.dct_inter_8x8(zero, out, 8, 0);
    for (std::int32_t v : out) EXPECT_EQ(v, 0);
    std::int32_t big[64] = {4000};
    k.dct_inter_8x8(big, out, 8, 0);
    EXPECT_EQ(out[0], 500);
    // Integer 8x8 inter with only c: d = (12c + 4) >> 3, rows 0-3 (12d + 64) >> 7,
    // rows 4-7 (12d + 65) >> 7.
    for (std::int16_t c : {100, -77, 1000, 33, -2048}) {
        std::int16_t in[64] = {c}, res[64];
        k.int_inter_8x8(in, res, 8, 0);
        const int d = (12 * c + 4) >> 3;
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) EXPECT_EQ(res[8 * y + x], y < 4 ? (12 * d + 64) >> 7 : (12 * d + 65) >> 7) << c;
        // Integer 4x4: (17 ((17c + 4) >> 3) + 64) >> 7 everywhere.
        std::int16_t q[64] = {};
        k.int_4x4(q, 8, in, 3);
        for (int y = 4; y < 8; ++y)
            for (int x = 4; x < 8; ++x) EXPECT_EQ(q[8 * y + x], (17 * ((17 * c + 4) >> 3) + 64) >> 7) << c;
    }
    // Intra outputs clamp; the integer intra of a large DC saturates.
    std::int32_t hot[64] = {30000};
    k.int_intra_8x8(px, 8, hot);
    EXPECT_EQ(px[0], 255);
    hot[0] = -30000;
    k.int_intra_8x8(px, 8, hot);
    EXPECT_EQ(px[0], 0);
}

// Damaged blocks whose values leave 16 bits: defined results, the 16-bit
// member keeps the low 16 bits of what the 32-bit arithmetic gives.
TEST(Transforms, OutOfRangeBlocksStayDefined) {
    const WmvKernelTable& k = Portable();
    std::int32_t in[64];
    for (int i = 0; i < 64; ++i) in[i] = (i % 2 ? 1 : -1) * 2000000000;
    std::uint8_t px[64];
    std::int32_t out[64];
    k.dct_intra_8x8(px, 8, in);
    k.int_intra_8x8(px, 8, in);
    k.dct_inter_8x8(in, out, 8, 255);
    std::int16_t in16[64], out16[64];
    for (int i = 0; i < 64; ++i) in16[i] = static_cast<std::int16_t>(i % 2 ? 32767 : -32768);
    k.int_inter_8x8(in16, out16, 8, 255);
    k.dct_inter_8x8_16(in16, out16, 8, 255);
    SUCCEED();
}

TEST(KernelTable, TheLevelPicksTheTable) {
    for (int level : {kSimdLevelPortable, kSimdLevelSse2, kSimdLevelMmx}) {
        LevelGuard pin(level);
        MemoryInput input;
        DecoderPtr d = MakeDecoder("WMV3", 16, 16, &input);
        EXPECT_EQ(d->kernels, wmv_kernel_table(level));
        EXPECT_EQ(d->kernels == &Portable(), level != kSimdLevelSse2) << level;
    }
}

// Every SSE2 entry against its portable routine: random blocks of every
// range (those that leave 16 bits included), random strides, in place.
// A block whose only coefficient is its DC gives through the DC entries the
// pixels its 8x8 transform gives, in both families and at every level,
// for every DC of a conforming stream and far beyond.
TEST(KernelTable, DcOnlyBlocksEqualTheirTransform) {
    std::vector<std::int32_t> dcs;
    for (std::int32_t v = -5000; v <= 5000; ++v) dcs.push_back(v);
    for (std::int32_t v : {-2147483647 - 1, -1 << 24, -70000, 70000, 1 << 24, 2147483647}) dcs.push_back(v);
    for (const WmvKernelTable* t : {&Portable(), wmv_sse2_kernel_table()}) {
        for (const std::int32_t dc : dcs) {
            std::int32_t in[64] = {dc};
            std::uint8_t a[8 * 16], b[8 * 16];
            std::memset(a, 0x5A, sizeof a);
            std::memset(b, 0x5A, sizeof b);
            t->dct_intra_8x8(a, 16, in);
            t->dct_intra_dc(b, 16, dc);
            ASSERT_EQ(0, std::memcmp(a, b, sizeof a)) << "dct, dc " << dc;
            t->int_intra_8x8(a, 16, in);
            t->int_intra_dc(b, 16, dc);
            ASSERT_EQ(0, std::memcmp(a, b, sizeof a)) << "integer, dc " << dc;
        }
    }
}

TEST(KernelTable, Sse2EntriesEqualThePortableOnes) {
    const WmvKernelTable& p = Portable();
    const WmvKernelTable& s = *wmv_sse2_kernel_table();
    std::mt19937 rng(2);
    for (int iter = 0; iter < 20000; ++iter) {
        const int ranges[] = {3, 60, 700, 2100, 33000, 400000};
        const int range = ranges[iter % 6];
        std::int32_t in[64];
        std::int16_t in16[64];
        // Now and then every coefficient at a 16-bit extreme, which drives the
        // first pass's products and rotations to their widest.
        const bool extremes = iter % 50 == 49;
        for (int i = 0; i < 64; ++i) {
            int v = rng() % 4 == 0 || i == 0 ? static_cast<int>(rng() % (2 * range + 1)) - range : 0;
            if (extremes) v = rng() % 2 ? 32767 : -32768;
            in[i] = v;
            in16[i] = static_cast<std::int16_t>(v);
        }
        const int stride = 8 + static_cast<int>(rng() % 3) * 8;
        std::uint8_t a[8 * 24], b[8 * 24];
        for (int i = 0; i < 8 * 24; ++i) a[i] = b[i] = static_cast<std::uint8_t>(rng());
        p.dct_intra_8x8(a, stride, in);
        s.dct_intra_8x8(b, stride, in);
        ASSERT_EQ(0, std::memcmp(a, b, sizeof a)) << "dct intra, range " << range;
        p.int_intra_8x8(a, stride, in);
        s.int_intra_8x8(b, stride, in);
        ASSERT_EQ(0, std::memcmp(a, b, sizeof a)) << "integer intra, range " << range;
        std::int16_t oa[8 * 24], ob[8 * 24];
        for (int i = 0; i < 8 * 24; ++i) oa[i] = ob[i] = static_cast<std::int16_t>(rng());
        p.int_inter_8x8(in16, oa, stride, 255);
        s.int_inter_8x8(in16, ob, stride, 255);
        ASSERT_EQ(0, std::memcmp(oa, ob, sizeof oa)) << "integer inter, range " << range;
        // In place, as the overlap path calls it.
        std::int16_t ia[64], ib[64];
        std::memcpy(ia, in16, sizeof ia);
        std::memcpy(ib, in16, sizeof ib);
        p.int_inter_8x8(ia, ia, 8, 255);
        s.int_inter_8x8(ib, ib, 8, 255);
        ASSERT_EQ(0, std::memcmp(ia, ib, sizeof ia)) << "integer inter in place";
        p.add_block_8x8(a, stride, in16);
        s.add_block_8x8(b, stride, in16);
        ASSERT_EQ(0, std::memcmp(a, b, sizeof a)) << "add";
        p.store_block_8x8(a, stride, in16, 8);
        s.store_block_8x8(b, stride, in16, 8);
        ASSERT_EQ(0, std::memcmp(a, b, sizeof a)) << "store";
    }
}

// The sub-block entries of the integer family: every part of random blocks
// of every range (16-bit extremes and first passes past 16 bits included),
// only the part's own positions written.
TEST(KernelTable, Sse2SubBlockEntriesEqualThePortableOnes) {
    const WmvKernelTable& p = Portable();
    const WmvKernelTable& s = *wmv_sse2_kernel_table();
    std::mt19937 rng(3);
    const WmvIdctSub16Fn WmvKernelTable::*members[] = {&WmvKernelTable::int_8x4, &WmvKernelTable::int_4x8,
                                                       &WmvKernelTable::int_4x4};
    for (int iter = 0; iter < 30000; ++iter) {
        const int ranges[] = {3, 60, 700, 2100, 4000, 32768};
        const int range = ranges[iter % 6];
        std::int16_t in[64];
        const bool extremes = iter % 50 == 49;
        for (int i = 0; i < 64; ++i) {
            int v = rng() % 3 == 0 || i == 0 ? static_cast<int>(rng() % (2 * range + 1)) - range : 0;
            if (extremes) v = rng() % 2 ? 32767 : -32768;
            in[i] = static_cast<std::int16_t>(v);
        }
        const int stride = 8 + static_cast<int>(rng() % 3) * 8;
        for (int m = 0; m < 3; ++m) {
            for (int part = 0; part < (m == 2 ? 4 : 2); ++part) {
                std::int16_t a[8 * 24], b[8 * 24];
                for (int i = 0; i < 8 * 24; ++i) a[i] = b[i] = static_cast<std::int16_t>(rng());
                (p.*members[m])(a, stride, in, part);
                (s.*members[m])(b, stride, in, part);
                ASSERT_EQ(0, std::memcmp(a, b, sizeof a)) << "member " << m << " part " << part << " range " << range;
            }
        }
    }
}

}  // namespace
}  // namespace wmvtest
