// The kernel table: every vector entry gives the portable routine's bytes,
// the inverse DCT meets IEEE 1180, and the arithmetic of the
// inverse-quantisation, interpolation and store kernels.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "base/simd_caps.h"
#include "mpeg4/decoder/decoder_internal.h"
#include "mpeg4/decoder/vlc_tables.h"
#include "support/test_support.h"

namespace {

using testsupport::LevelGuard;

// The portable table is the yardstick that the vector routines are compared with below.
const MPEG4KernelTable& Portable() { return *mpeg4_kernel_table(kSimdLevelPortable); }

// Pins each level in turn and checks that the lookup by processor agrees with the lookup by level.
// Only the SSE2 level has a table of its own here; the MMX level falls back to the portable one.
TEST(KernelTable, TheLevelPicksTheTable) {
    for (int level : {kSimdLevelPortable, kSimdLevelSse2, kSimdLevelMmx}) {
        LevelGuard pin(level);
        const MPEG4KernelTable* t = mpeg4_kernel_table_for_cpu();
        EXPECT_EQ(t, mpeg4_kernel_table(level));
        EXPECT_EQ(t == &Portable(), level != kSimdLevelSse2) << level;
    }
}

// Every entry of the SSE2 table over random blocks, strides and rounding.
TEST(KernelTable, Sse2EntriesEqualThePortableOnes) {
    const MPEG4KernelTable& p = Portable();
    const MPEG4KernelTable& s = *mpeg4_kernel_table(kSimdLevelSse2);
    // The fixed seed makes every run use the same data, so the iteration number in a failure
    // message is enough to reproduce it.
    std::mt19937 rng(1180);
    auto byte = [&] { return static_cast<std::uint8_t>(rng() & 255); };
    std::vector<std::uint8_t> src(64 * 40), a(64 * 40), b(64 * 40);
    std::int16_t block[64], ba[64], bb[64];
    std::int16_t mat[64];
    // Gives weights from 8 to 47 in a scattered order, never zero, so a kernel that mixes up
    // matrix positions is found out.
    for (int i = 0; i < 64; ++i) mat[i] = static_cast<std::int16_t>(8 + (i * 7) % 40);
    for (int iter = 0; iter < 400; ++iter) {
        for (auto& v : src) v = byte();
        for (auto& v : a) v = byte();
        b = a;
        // Source strides run from 24 to 56 and destination strides from 16 to 48. Even 17 rows at
        // the largest source stride stay well inside the 2560 bytes of the buffer.
        int ss = 24 + (iter % 5) * 8, ds = 16 + (iter % 3) * 16;
        // Bit 0 picks the height and bit 1 the rounding, so four successive iterations cover all
        // four pairs.
        int rows = (iter & 1) ? 16 : 8;
        int rounding = (iter >> 1) & 1;
        // The offset of 3 keeps the source off any vector alignment, as motion vectors do in real
        // decoding.
        const std::uint8_t* sp = src.data() + 3;
        using H = MPEG4HpelKernel;
        using C = MPEG4CopyKernel;
        struct {
            H port, vec;
            int w;
        } hp[] = {{p.k_hpel_h8, s.k_hpel_h8, 8},    {p.k_hpel_v8, s.k_hpel_v8, 8},
                  {p.k_hpel_hv8, s.k_hpel_hv8, 8},  {p.k_hpel_h16, s.k_hpel_h16, 16},
                  {p.k_hpel_v16, s.k_hpel_v16, 16}, {p.k_hpel_hv16, s.k_hpel_hv16, 16}};
        for (auto& k : hp) {
            // Both outputs start from the same random bytes. The whole buffers are compared
            // afterwards, so a write outside the block counts as a difference too.
            b = a;
            std::vector<std::uint8_t> c = a;
            k.port(sp, b.data(), ss, ds, rows, rounding);
            k.vec(sp, c.data(), ss, ds, rows, rounding);
            ASSERT_EQ(b, c) << "hpel width " << k.w << " iter " << iter;
        }
        struct {
            C port, vec;
        } cp[] = {{p.k_copy8, s.k_copy8},     {p.k_copy16, s.k_copy16},   {p.k_avg16, s.k_avg16},
                  {p.k_avg_h16, s.k_avg_h16}, {p.k_avg_v16, s.k_avg_v16}, {p.k_avg_hv16, s.k_avg_hv16},
                  {p.k_avg8, s.k_avg8},       {p.k_avg_h8, s.k_avg_h8},   {p.k_avg_v8, s.k_avg_v8},
                  {p.k_avg_hv8, s.k_avg_hv8}};
        for (auto& k : cp) {
            // The averaging kernels also read their destination, which is why both copies must
            // start out equal.
            b = a;
            std::vector<std::uint8_t> c = a;
            k.port(sp, b.data(), ss, ds, rows);
            k.vec(sp, c.data(), ss, ds, rows);
            ASSERT_EQ(b, c) << "copy/avg iter " << iter;
        }
        // Blocks: residuals past the clip range, coefficients of any size.
        for (auto& v : block) v = static_cast<std::int16_t>(static_cast<int>(rng() % 1200) - 600);
        std::vector<std::uint8_t> c = a;
        b = a;
        p.k_add_block(block, b.data(), ds);
        s.k_add_block(block, c.data(), ds);
        ASSERT_EQ(b, c);
        // The stored block goes over the result of the addition, which the assertion above has
        // just shown to be equal in both buffers.
        p.k_put_block(block, b.data(), ds);
        s.k_put_block(block, c.data(), ds);
        ASSERT_EQ(b, c);
        // The three ranges are the normal coefficient range, small values, and every 16-bit value,
        // the last to compare overflow behaviour as well.
        int range = (iter % 3 == 0) ? 2048 : (iter % 3 == 1 ? 300 : 32768);
        for (auto& v : ba) v = static_cast<std::int16_t>(static_cast<int>(rng() % (2 * range)) - range);
        // Sparse blocks: the first row alone, or any rows cleared (the
        // vector transform passes zero rows without computing them).
        if (iter % 4 == 0)
            for (int i = 8; i < 64; ++i) ba[i] = 0;
        // Each row is cleared with a chance of one half, which mixes zero and non-zero rows within
        // one block.
        if (iter % 4 == 1)
            for (int r = 0; r < 8; ++r)
                if (rng() & 1) std::memset(ba + 8 * r, 0, 8 * sizeof ba[0]);
        // The transform works in place, so the second copy has to be taken before either routine
        // runs.
        std::memcpy(bb, ba, sizeof ba);
        p.k_idct(ba);
        s.k_idct(bb);
        ASSERT_EQ(0, std::memcmp(ba, bb, sizeof ba)) << "idct iter " << iter;
        // Pointers to table members let one loop body run the same three entries from both tables.
        for (MPEG4DequantKernel MPEG4KernelTable::*f :
             {&MPEG4KernelTable::k_dequant_h263, &MPEG4KernelTable::k_dequant_mpeg_intra,
              &MPEG4KernelTable::k_dequant_mpeg_inter}) {
            for (auto& v : ba) v = static_cast<std::int16_t>(static_cast<int>(rng() % 4096) - 2048);
            std::memcpy(bb, ba, sizeof ba);
            // Steps through all quantiser values: iteration 30 uses 31 and iteration 31 starts
            // again at 1. Input and output are the same array, so the kernels must also cope with
            // that.
            int q = 1 + iter % 31;
            (p.*f)(ba, ba, q, mat);
            (s.*f)(bb, bb, q, mat);
            ASSERT_EQ(0, std::memcmp(ba, bb, sizeof ba));
        }
        // Quarter-sample passes, and the whole interpolation through each table.
        {
            // Starting at byte 4 leaves samples on both sides of the row for the filter to reach
            // into.
            std::vector<std::uint8_t> row(40), o1(16), o2(16);
            for (auto& v : row) v = byte();
            int n = (iter & 1) ? 16 : 8, frac = iter & 3;
            p.k_qpel_row(row.data() + 4, o1.data(), n, frac, rounding);
            s.k_qpel_row(row.data() + 4, o2.data(), n, frac, rounding);
            ASSERT_EQ(o1, o2) << "qpel row";
            std::vector<std::uint8_t> q1(16 * 16), q2(16 * 16), work(24 * 24), pass(24 * 24);
            // Size takes the values 0, 8 and 16 in turn, so each mode of the prediction is
            // compared.
            int size = iter % 3 == 0 ? 0 : (iter % 3 == 1 ? 8 : 16);
            // The origin is row 12, column 20 of a 64-byte stride. Vectors of -8 to 8 quarter
            // samples move the block by at most two whole samples, which leaves room for the
            // filter all round.
            const std::uint8_t* origin = src.data() + 64 * 12 + 20;
            int vx = static_cast<int>(rng() % 17) - 8, vy = static_cast<int>(rng() % 17) - 8;
            mpeg4_qpel_predict(origin, vx, vy, q1.data(), 64, size, rounding, work.data(), pass.data(), &p);
            mpeg4_qpel_predict(origin, vx, vy, q2.data(), 64, size, rounding, work.data(), pass.data(), &s);
            ASSERT_EQ(q1, q2) << "qpel size " << size << " vector " << vx << "," << vy;
        }
        std::memcpy(bb, ba, sizeof ba);
        p.k_clear_block(ba);
        s.k_clear_block(bb);
        ASSERT_EQ(0, std::memcmp(ba, bb, sizeof ba));
    }
}

// IEEE Std 1180-1990: the random generator of its annex, forward DCT and
// reference inverse in double precision.
class Ieee1180 {
public:
    // The annex's generator on a 32-bit long: the state wraps modulo 2^32.
    long Random(long l, long h) {
        // Unsigned arithmetic gives the wrap modulo 2^32 on any platform, whatever the width of
        // long.
        randx_ = randx_ * 1103515245u + 12345u;
        long i = static_cast<long>(randx_ & 0x7FFFFFFFu);
        double x = static_cast<double>(i) / static_cast<double>(0x7FFFFFFFL);
        x *= static_cast<double>(l + h + 1);
        // Scales the fraction to l + h + 1 steps and shifts it down by l: with l = 256 and h =
        // 255, a fraction of 0 gives -256 and one of 0.5 gives 0.
        return static_cast<long>(x) - l;
    }
    std::uint32_t randx_ = 1;
};

// c[k][x] = C(k) cos((2x + 1) k pi / 16) / 2: both transforms separable.
struct Cosines {
    // The factor for k = 0 makes the basis orthonormal, so the forward and the inverse transform
    // can share this one table.
    double c[8][8];
    Cosines() {
        for (int k = 0; k < 8; ++k)
            for (int x = 0; x < 8; ++x)
                c[k][x] = (k ? 1.0 : std::sqrt(0.5)) * std::cos((2 * x + 1) * k * M_PI / 16) / 2;
    }
};
const Cosines kCos;

// Transforms along y into t, then along x. A block of ones gives 8 at position 0 and, up to
// rounding, zero elsewhere.
void ForwardDct(const double in[64], double out[64]) {
    double t[64];
    for (int x = 0; x < 8; ++x)
        for (int v = 0; v < 8; ++v) {
            double s = 0;
            for (int y = 0; y < 8; ++y) s += in[x * 8 + y] * kCos.c[v][y];
            t[x * 8 + v] = s;
        }
    for (int u = 0; u < 8; ++u)
        for (int v = 0; v < 8; ++v) {
            double s = 0;
            for (int x = 0; x < 8; ++x) s += t[x * 8 + v] * kCos.c[u][x];
            out[u * 8 + v] = s;
        }
}

// The same two passes with the roles of frequency and sample exchanged: a lone 8 at position 0
// comes back as ones everywhere.
void InverseDct(const double in[64], double out[64]) {
    double t[64];
    for (int u = 0; u < 8; ++u)
        for (int y = 0; y < 8; ++y) {
            double s = 0;
            for (int v = 0; v < 8; ++v) s += in[u * 8 + v] * kCos.c[v][y];
            t[u * 8 + y] = s;
        }
    for (int x = 0; x < 8; ++x)
        for (int y = 0; y < 8; ++y) {
            double s = 0;
            for (int u = 0; u < 8; ++u) s += t[u * 8 + y] * kCos.c[u][x];
            out[x * 8 + y] = s;
        }
}

inline long Clip(long v, long lo, long hi) { return v < lo ? lo : (v > hi ? hi : v); }

// For each range, random blocks go through the exact forward transform and are rounded to
// coefficients. The portable inverse and the double-precision one then start from the same
// coefficients, so the errors measured are those of the inverse alone.
TEST(Idct, MeetsIeee1180) {
    struct Range {
        long l, h;
        int sign;
    } ranges[] = {{256, 255, 1}, {5, 5, 1}, {300, 300, 1}, {256, 255, -1}, {5, 5, -1}, {300, 300, -1}};
    for (const Range& r : ranges) {
        // A new generator for each range restarts the sequence, so the results do not depend on
        // the order of the ranges, and sign -1 gets the exact negatives of sign 1.
        Ieee1180 gen;
        double pixel_mse[64] = {}, pixel_me[64] = {};
        long peak = 0;
        const int blocks = 10000;
        for (int n = 0; n < blocks; ++n) {
            double spatial[64], freq[64], ref[64];
            for (int i = 0; i < 64; ++i) spatial[i] = static_cast<double>(gen.Random(r.l, r.h) * r.sign);
            ForwardDct(spatial, freq);
            std::int16_t block[64];
            double rounded[64];
            for (int i = 0; i < 64; ++i) {
                // Coefficients are limited to 12 bits, and the clipped value also feeds the
                // reference so that both sides see the same input.
                long c = Clip(std::lround(freq[i]), -2048, 2047);
                block[i] = static_cast<std::int16_t>(c);
                rounded[i] = static_cast<double>(c);
            }
            InverseDct(rounded, ref);
            mpeg4_portable::idct(block);
            for (int i = 0; i < 64; ++i) {
                // Both results are rounded or clipped to the same 9-bit range before they are
                // subtracted.
                long want = Clip(std::lround(ref[i]), -256, 255);
                long got = Clip(block[i], -256, 255);
                long e = got - want;
                if (std::labs(e) > peak) peak = std::labs(e);
                pixel_mse[i] += static_cast<double>(e * e);
                // The signed sum reveals a bias in one direction, which the squares cannot show;
                // opposite errors cancel here but not there.
                pixel_me[i] += static_cast<double>(e);
            }
        }
        double overall_mse = 0, overall_me = 0, worst_mse = 0, worst_me = 0;
        for (int i = 0; i < 64; ++i) {
            overall_mse += pixel_mse[i];
            overall_me += pixel_me[i];
            // The worst figures are means over the 10000 blocks at one pixel position, so a single
            // bad position is not diluted by the other 63.
            worst_mse = std::max(worst_mse, pixel_mse[i] / blocks);
            worst_me = std::max(worst_me, std::fabs(pixel_me[i] / blocks));
        }
        // The overall figures are means over all 64 x 10000 = 640000 samples of the range.
        overall_mse /= 64.0 * blocks;
        overall_me /= 64.0 * blocks;
        SCOPED_TRACE(testing::Message() << "range -" << r.l << ".." << r.h << " sign " << r.sign);
        EXPECT_LE(peak, 1);
        EXPECT_LE(worst_mse, 0.06);
        EXPECT_LE(overall_mse, 0.02);
        EXPECT_LE(worst_me, 0.015);
        EXPECT_LE(std::fabs(overall_me), 0.0015);
    }
    std::int16_t zero[64] = {};
    // An all-zero block must stay exactly zero, with no rounding offset left behind.
    mpeg4_portable::idct(zero);
    for (std::int16_t v : zero) EXPECT_EQ(v, 0);
}

TEST(Kernels, InverseQuantisationValues) {
    const MPEG4KernelTable& k = Portable();
    std::int16_t in[64] = {}, out[64];
    in[0] = 1, in[1] = -1, in[2] = 0, in[3] = 3;
    // An even quantiser takes one off the magnitude: level 3 gives 4 x (2 x 3 + 1) - 1 = 27. The
    // matrix is not used by this rule, so null is passed.
    k.k_dequant_h263(in, out, 4, nullptr);
    EXPECT_EQ((std::vector<int>{out[0], out[1], out[2], out[3]}), (std::vector<int>{11, -11, 0, 27}));
    // An odd quantiser takes nothing off: level 3 gives 5 x 7 = 35, and zero stays zero in both
    // cases.
    k.k_dequant_h263(in, out, 5, nullptr);
    EXPECT_EQ((std::vector<int>{out[0], out[1], out[2], out[3]}), (std::vector<int>{15, -15, 0, 35}));

    // The standard's default non-intra matrix holds 16 at position 0.
    std::int16_t def[64];
    for (int i = 0; i < 64; ++i) def[i] = kDefaultNonIntraQuantMatrix[i];
    std::int16_t one[64] = {1}, minus[64] = {-1};
    // Level 1 gives (2 x 1 + 1) x 16 x 2 / 16 = 6, and level -1 must mirror it.
    k.k_dequant_mpeg_inter(one, out, 2, def);
    EXPECT_EQ(out[0], 6);
    k.k_dequant_mpeg_inter(minus, out, 2, def);
    EXPECT_EQ(out[0], -6);
    // Mismatch control: an even sum toggles the last coefficient.
    std::int16_t zeros[64] = {};
    k.k_dequant_mpeg_intra(zeros, out, 8, def);
    EXPECT_EQ(out[63], 1);
    std::int16_t odd[64] = {};
    odd[5] = 1;  // 1 x 8 x 17 / 8 = 17, odd
    std::int16_t w16[64];
    for (auto& v : w16) v = 17;
    k.k_dequant_mpeg_intra(odd, out, 8, w16);
    EXPECT_EQ(out[5], 17);
    EXPECT_EQ(out[63], 0);
    // Saturation to the coefficient range.
    std::int16_t big[64] = {0, 2047};
    // Unclipped, this would be 4095 x 17 x 31 / 16, about 134879, far beyond the limit.
    k.k_dequant_mpeg_inter(big, out, 31, w16);
    EXPECT_EQ(out[1], 2047);
}

TEST(Kernels, InterpolationAndStores) {
    const MPEG4KernelTable& k = Portable();
    std::uint8_t src[32] = {1, 2}, dst[16] = {};
    // The mean of 1 and 2 falls on a half: without the rounding flag (1 + 2 + 1) / 2 gives 2, and
    // with it (1 + 2) / 2 gives 1.
    k.k_hpel_h8(src, dst, 16, 8, 1, 0);
    EXPECT_EQ(dst[0], 2);
    k.k_hpel_h8(src, dst, 16, 8, 1, 1);
    EXPECT_EQ(dst[0], 1);
    std::uint8_t avg_src[8] = {1}, avg_dst[8] = {2};
    // Averaging with the destination rounds up, so 1 and 2 give 2.
    k.k_avg8(avg_src, avg_dst, 8, 8, 1);
    EXPECT_EQ(avg_dst[0], 2);
    std::int16_t block[64] = {-5, 300};
    std::uint8_t pix[64] = {};
    // Stored samples are clipped to 0..255 at both ends.
    k.k_put_block(block, pix, 8);
    EXPECT_EQ(pix[0], 0);
    EXPECT_EQ(pix[1], 255);
    std::int16_t minus10[64] = {-10};
    std::uint8_t five[64] = {5};
    // 5 - 10 must stop at 0 instead of wrapping to 251.
    k.k_add_block(minus10, five, 8);
    EXPECT_EQ(five[0], 0);
}

TEST(Kernels, QuarterSampleWithoutFractionsCopies) {
    std::vector<std::uint8_t> ref(40 * 40), dst(16 * 16), work(24 * 24), pass(24 * 24);
    for (std::size_t i = 0; i < ref.size(); ++i) ref[i] = static_cast<std::uint8_t>(i * 37 + (i >> 3));
    // Starting at row 8, column 8 leaves a margin for the displaced block on every side.
    const std::uint8_t* origin = ref.data() + 8 * 40 + 8;
    // The vector is in quarter samples, so (8, -4) means two columns right and one row up, which
    // is the offset checked below.
    mpeg4_qpel_predict(origin, 4 * 2, 4 * -1, dst.data(), 40, 16, 0, work.data(), pass.data(), &Portable());
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) ASSERT_EQ(dst[y * 16 + x], origin[(y - 1) * 40 + x + 2]);
    // A half-sample position of a flat area keeps the value.
    std::fill(ref.begin(), ref.end(), 77);
    // On a flat area every interpolated value must equal its neighbours, whatever the rounding.
    // Size 8 packs its rows without gaps, so the result is the first 64 bytes.
    mpeg4_qpel_predict(origin, 2, 1, dst.data(), 40, 8, 1, work.data(), pass.data(), &Portable());
    for (int i = 0; i < 64; ++i) ASSERT_EQ(dst[i], 77);
}

}  // namespace
