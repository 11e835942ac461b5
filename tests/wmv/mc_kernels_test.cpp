// The motion-compensation kernels against direct evaluations of their
// formulas, every SIMD member against the portable routine, and the edge
// cases of the kernels and of intensity compensation.
#include <algorithm>
#include <random>

#include "base/simd_caps.h"
#include "support/test_support.h"
#include "wmv/recon/mc_kernels.h"
#include "wmv_test_util.h"

namespace wmvtest {
namespace {

using testsupport::LevelGuard;

// Checks motion-compensation kernels by running them on small synthetic reference areas and
// comparing each output sample with scalar models written in plain int arithmetic. Area supplies
// the samples with a margin, the model functions compute the expected value from them, and
// AllTables supplies the kernel tables that the formula tests walk. Further tests compare the
// tables with one another, pin hand-computed rounding and saturation cases, and exercise the
// in-place intensity remap on a decoder. The last test decodes two stored streams once per level
// and compares the finished pictures.
int Clamp(int v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }

// A reference area of random samples with room around the block.
struct Area {
    // Wide enough for the 8-sample left margin, a 16-sample block and the taps that read up to two
    // samples past it.
    static constexpr int kStride = 48;
    std::vector<std::uint8_t> samples = std::vector<std::uint8_t>(kStride * 40);
    // The seed fixes the contents, so a failure repeats. A span of 2 gives only the values 0 and
    // 1, where a rounding error is large compared with the signal.
    explicit Area(std::uint32_t seed, int span = 256) {
        std::mt19937 g(seed);
        for (auto& v : samples) v = static_cast<std::uint8_t>(g() % static_cast<std::uint32_t>(span));
    }
    // The block starts 8 rows and 8 columns in, so at() accepts x from -8 to 39 and y from -8 to
    // 31. The models need that for the sample before the block and the two after it. The pointer
    // is computed from the vector on each call, so it stays right when an Area is copied or
    // returned.
    const std::uint8_t* block() const { return samples.data() + 8 * kStride + 8; }
    int at(int x, int y) const { return block()[y * kStride + x]; }
};

// The formulas, evaluated sample by sample.
constexpr int kTaps[4][4] = {{0, 1, 0, 0}, {-4, 53, 18, -3}, {-1, 9, 9, -1}, {-3, 18, 53, -4}};
// Each shift is the base-2 logarithm of its row's tap sum: 64, 16 and 64 for rows 1 to 3. Taps and
// shift must change together, or a flat area would no longer keep its value.
constexpr int kShift[4] = {0, 6, 4, 6};

// fx and fy pick a tap row for each direction, and row 0 means no filtering that way. The
// one-direction cases use a single filter with its full shift; the case with both filters down
// first and then across, splitting the total shift between the passes.
int BicubicModel(const Area& a, int x, int y, int fx, int fy, int rnd) {
    const int* h = kTaps[fx];
    const int* v = kTaps[fy];
    if (fx == 0 && fy == 0) return a.at(x, y);
    if (fy == 0) {
        const int s = h[0] * a.at(x - 1, y) + h[1] * a.at(x, y) + h[2] * a.at(x + 1, y) + h[3] * a.at(x + 2, y);
        return Clamp((s + (1 << (kShift[fx] - 1)) - rnd) >> kShift[fx]);
    }
    if (fx == 0) {
        const int s = v[0] * a.at(x, y - 1) + v[1] * a.at(x, y) + v[2] * a.at(x, y + 1) + v[3] * a.at(x, y + 2);
        // The rounding bit works the other way round from the across case: here rnd 0 gives the
        // smaller bias. At fy 2 a sum of 1800 gives 1807 >> 4 = 112 with rnd 0 and 1808 >> 4 = 113
        // with rnd 1, while across the same sum gives 113 and then 112.
        return Clamp((s + (1 << (kShift[fy] - 1)) - 1 + rnd) >> kShift[fy]);
    }
    // The second pass has a fixed shift of 7, so the first takes the rest: 5 for two 6-bit
    // filters, 3 for a mixed pair and 1 for two 4-bit ones.
    const int k = kShift[fx] + kShift[fy] - 7;
    // The intermediate is left unclamped, so it may be negative or exceed 255. It still fits 16
    // bits: the largest is at fx = fy = 2, where 18 * 255 = 4590 is shifted by 1 to 2295. Clamping
    // here would change the final result.
    auto m = [&](int cx) {
        const int s = v[0] * a.at(cx, y - 1) + v[1] * a.at(cx, y) + v[2] * a.at(cx, y + 1) + v[3] * a.at(cx, y + 2);
        return static_cast<std::int16_t>((s + (1 << (k - 1)) + rnd - 1) >> k);
    };
    const int s = h[0] * m(x - 1) + h[1] * m(x) + h[2] * m(x + 1) + h[3] * m(x + 2);
    return Clamp((s + 64 - rnd) >> 7);
}

// The four weights sum to 16, so the result is a weighted mean and stays within 0 to 255 even
// before the clamp. The right and lower neighbours are read even when their weight is 0, which the
// margin of Area allows.
int BilinearModel(const Area& a, int x, int y, int fx, int fy, int rnd) {
    return Clamp(((4 - fx) * (4 - fy) * a.at(x, y) + fx * (4 - fy) * a.at(x + 1, y) + (4 - fx) * fy * a.at(x, y + 1) +
                  fx * fy * a.at(x + 1, y + 1) + 8 - rnd) >>
                 4);
}

// xi and yi are 1 when that coordinate is a whole sample, the reverse of a fraction flag. With
// only yi set the average is therefore taken across, and with only xi set it is taken down. rc
// lowers the rounding bias by one.
int HalfpelModel(const Area& a, int x, int y, int xi, int yi, int rc) {
    if (xi && yi) return a.at(x, y);
    if (yi) return (a.at(x, y) + a.at(x + 1, y) + 1 - rc) >> 1;
    if (xi) return (a.at(x, y) + a.at(x, y + 1) + 1 - rc) >> 1;
    return (a.at(x, y) + a.at(x + 1, y) + a.at(x, y + 1) + a.at(x + 1, y + 1) + 2 - rc) >> 2;
}

// Uses the (-1, 9, 9, -1) filter and clamps after each pass, unlike BicubicModel, so hv filters
// lines of already clamped samples. A set shift averages the filtered value with a neighbour,
// rounding up: the whole sample to the right when only yi is set, otherwise a value filtered down.
// On whole samples shift has no effect.
int Wmv2Model(const Area& a, int x, int y, int xi, int yi, int shift) {
    auto f = [](int p, int q, int r, int s) { return Clamp((9 * (q + r) - p - s + 8) >> 4); };
    auto hh = [&](int cx, int cy) { return f(a.at(cx - 1, cy), a.at(cx, cy), a.at(cx + 1, cy), a.at(cx + 2, cy)); };
    auto vv = [&](int cx, int cy) { return f(a.at(cx, cy - 1), a.at(cx, cy), a.at(cx, cy + 1), a.at(cx, cy + 2)); };
    auto hv = [&](int cx, int cy) { return f(hh(cx, cy - 1), hh(cx, cy), hh(cx, cy + 1), hh(cx, cy + 2)); };
    if (xi && yi) return a.at(x, y);
    if (yi) return shift ? (hh(x, y) + a.at(x + 1, y) + 1) >> 1 : hh(x, y);
    if (xi) return shift ? (vv(x, y) + hv(x, y) + 1) >> 1 : vv(x, y);
    return shift ? (vv(x + 1, y) + hv(x, y) + 1) >> 1 : hv(x, y);
}

// The portable, SSE2 and (where the processor has it) SSSE3 tables.
std::vector<const WmvMcKernelTable*> AllTables() {
    // The position in this list is the table number printed by failing assertions: 0 portable, 1
    // SSE2, 2 SSSE3. The last is added only after the processor check, because running its
    // instructions on a processor without them would fault.
    std::vector<const WmvMcKernelTable*> t{wmv_portable_mc_kernel_table(), wmv_sse2_mc_kernel_table()};
    if (wmv_has_ssse3()) t.push_back(wmv_ssse3_mc_kernel_table());
    return t;
}

TEST(McKernels, EqualTheirFormulasAtEveryFractionAndRoundingBit) {
    const std::vector<const WmvMcKernelTable*> tables = AllTables();
    for (int level = 0; level < static_cast<int>(tables.size()); ++level) {
        const WmvMcKernelTable* k = tables[static_cast<std::size_t>(level)];
        for (std::uint32_t seed = 0; seed < 40; ++seed) {
            // Extreme areas too, so that the clamps act.
            const Area a(seed, seed % 4 == 0 ? 2 : 256);
            Area extreme(seed);
            // The low bit of each random sample selects 255 or 0, which keeps the layout random
            // but makes the negative taps push sums below 0 and the large taps push them above
            // 255.
            for (auto& v : extreme.samples) v = v & 1 ? 255 : 0;
            // The cast gives both list elements the type const Area*, which the loop needs to
            // deduce a single element type.
            for (const Area* area : {&a, static_cast<const Area*>(&extreme)}) {
                for (int fx = 0; fx < 4; ++fx)
                    for (int fy = 0; fy < 4; ++fy)
                        for (int rnd = 0; rnd < 2; ++rnd) {
                            // Rows are 16 apart for the smaller blocks too, so a kernel that
                            // confuses its output stride with its width puts the second row in the
                            // wrong place.
                            std::uint8_t out[16 * 16];
                            k->bicubic_8x8(area->block(), Area::kStride, out, 16, fx, fy, rnd);
                            for (int y = 0; y < 8; ++y)
                                for (int x = 0; x < 8; ++x)
                                    ASSERT_EQ(out[y * 16 + x], BicubicModel(*area, x, y, fx, fy, rnd))
                                        << "bicubic table " << level << " f " << fx << fy << " rnd " << rnd;
                            k->bicubic_16(area->block(), Area::kStride, out, 16, fx, fy, rnd, 16);
                            for (int y = 0; y < 16; ++y)
                                for (int x = 0; x < 16; ++x)
                                    ASSERT_EQ(out[y * 16 + x], BicubicModel(*area, x, y, fx, fy, rnd)) << "bicubic 16";
                            // An odd count of rows (the 4:1:1 mode's), and no row past it.
                            std::fill(out, out + 16 * 16, std::uint8_t{7});
                            k->bicubic_16(area->block(), Area::kStride, out, 16, fx, fy, rnd, 5);
                            for (int y = 0; y < 6; ++y)
                                for (int x = 0; x < 16; ++x)
                                    ASSERT_EQ(out[y * 16 + x], y < 5 ? BicubicModel(*area, x, y, fx, fy, rnd) : 7)
                                        << "bicubic 16 over 5 rows, table " << level << " f " << fx << fy;
                            // An odd row count is used here as well, so a kernel that handles rows
                            // in pairs has to deal with the one left over.
                            k->bicubic_4(area->block(), Area::kStride, out, 16, fx, fy, rnd, 5);
                            for (int y = 0; y < 5; ++y)
                                for (int x = 0; x < 4; ++x)
                                    ASSERT_EQ(out[y * 16 + x], BicubicModel(*area, x, y, fx, fy, rnd)) << "bicubic 4";
                            k->bilinear_8x8(area->block(), Area::kStride, out, 16, fx, fy, rnd);
                            for (int y = 0; y < 8; ++y)
                                for (int x = 0; x < 8; ++x)
                                    ASSERT_EQ(out[y * 16 + x], BilinearModel(*area, x, y, fx, fy, rnd)) << "bilinear";
                        }
                // These kernels take whole-sample flags instead of fractions, so the four xi and
                // yi pairs cover whole, across, down and diagonal positions.
                for (int xi = 0; xi < 2; ++xi)
                    for (int yi = 0; yi < 2; ++yi)
                        for (int bit = 0; bit < 2; ++bit) {
                            std::int32_t residual[64];
                            std::mt19937 g(seed + 99);
                            // Residuals run from -300 to 300, wider than the sample range, so the
                            // add is driven past both 0 and 255 for some predictions.
                            for (auto& r : residual) r = static_cast<std::int32_t>(g() % 601) - 300;
                            // The destination has the layout of an Area because these kernels use
                            // one stride for source and destination. Its different seed means that
                            // samples a kernel fails to write are unlikely to match the model.
                            Area dst(seed + 7);
                            std::uint8_t* o = dst.samples.data();
                            // The kernel receives bit while the model receives param. For the
                            // half-sample kernels param is the rounding their name fixes, so
                            // running both bits shows that bit does not alter them; for the WMV2
                            // kernels param is bit itself. Without add the residual pointer is
                            // null.
                            auto check = [&](WmvHalfpelFn fn, auto model, int param, bool add, const char* what) {
                                fn(o, add ? residual : nullptr, area->block(), Area::kStride, xi, yi, bit);
                                for (int y = 0; y < 8; ++y)
                                    for (int x = 0; x < 8; ++x) {
                                        const int p = model(*area, x, y, xi, yi, param);
                                        ASSERT_EQ(o[y * Area::kStride + x], add ? Clamp(p + residual[8 * y + x]) : p)
                                            << what << " table " << level << " x/y integer " << xi << yi << " bit " << bit;
                                    }
                            };
                            check(k->halfpel_rc0, HalfpelModel, 0, false, "half-sample rc 0");
                            check(k->halfpel_rc1, HalfpelModel, 1, false, "half-sample rc 1");
                            check(k->halfpel_add_rc0, HalfpelModel, 0, true, "half-sample add rc 0");
                            check(k->halfpel_add_rc1, HalfpelModel, 1, true, "half-sample add rc 1");
                            if (xi && yi && bit) continue;  // the bit is 0 on whole samples
                            check(k->qpel_wmv2, Wmv2Model, bit, false, "WMV2 quarter-sample");
                            check(k->qpel_wmv2_add, Wmv2Model, bit, true, "WMV2 quarter-sample add");
                        }
            }
        }
    }
}

// Areas of 0 and 255 laid out in period-4 patterns across and down: the
// windows of the two passes meet their largest and smallest sums, where a
// kernel's narrow arithmetic would first go wrong.
TEST(McKernels, BicubicAtTheExtremesOfItsSums) {
    const std::vector<const WmvMcKernelTable*> tables = AllTables();
    for (int level = 0; level < static_cast<int>(tables.size()); ++level) {
        const WmvMcKernelTable* k = tables[static_cast<std::size_t>(level)];
        // mx and my are 4-bit masks, one bit per column or row modulo 4, so the 256 pairs cover
        // each 0/255 pattern a four-tap window can meet in either direction.
        for (int mx = 0; mx < 16; ++mx)
            for (int my = 0; my < 16; ++my) {
                // The loops below overwrite the entire area, margin included, so the seed does not
                // matter. Masking with 3 keeps the pattern continuous at negative positions: -1 &
                // 3 is 3.
                Area a(0);
                for (int y = -8; y < 32; ++y)
                    for (int x = -8; x < 40; ++x)
                        a.samples[static_cast<std::size_t>((8 + y) * Area::kStride + 8 + x)] =
                            static_cast<std::uint8_t>((((mx >> (x & 3)) ^ (my >> (y & 3))) & 1) * 255);
                // Starts at 1 because f 0 is the plain copy, which has no sums. The low two bits
                // are fx and the next two fy, so f 6 is fx 2 and fy 1.
                for (int f = 1; f < 16; ++f)
                    for (int rnd = 0; rnd < 2; ++rnd) {
                        const int fx = f & 3, fy = f >> 2;
                        std::uint8_t out[16 * 16];
                        k->bicubic_16(a.block(), Area::kStride, out, 16, fx, fy, rnd, 16);
                        for (int y = 0; y < 16; ++y)
                            for (int x = 0; x < 16; ++x)
                                ASSERT_EQ(out[y * 16 + x], BicubicModel(a, x, y, fx, fy, rnd))
                                    << "bicubic 16 table " << level << " f " << fx << fy << " rnd " << rnd;
                        k->bicubic_8x8(a.block(), Area::kStride, out, 16, fx, fy, rnd);
                        for (int y = 0; y < 8; ++y)
                            for (int x = 0; x < 8; ++x)
                                ASSERT_EQ(out[y * 16 + x], BicubicModel(a, x, y, fx, fy, rnd))
                                    << "bicubic 8x8 table " << level << " f " << fx << fy << " rnd " << rnd;
                    }
            }
    }
}

TEST(McKernels, BlockKernelsOfEveryLevelEqualThePortableOnes) {
    const WmvMcKernelTable* p = wmv_portable_mc_kernel_table();
    for (int level = 0; level < 3; ++level) {
        const WmvMcKernelTable* k = wmv_mc_kernel_table(level);
        std::mt19937 g(static_cast<std::uint32_t>(level) + 5);
        for (int round = 0; round < 200; ++round) {
            std::uint8_t a[16 * 16], b[16 * 16], x[16 * 16], y[16 * 16];
            std::int16_t r[64];
            for (auto& v : a) v = static_cast<std::uint8_t>(g());
            for (auto& v : b) v = static_cast<std::uint8_t>(g());
            // Values up to 35000 either way wrap when narrowed, 35000 becoming -30536, so the
            // residuals reach the whole 16-bit range. An add such as 255 + 32767 = 33022 leaves
            // that range and shows whether a kernel saturates or wraps.
            for (auto& v : r) v = static_cast<std::int16_t>(static_cast<int>(g() % 70001) - 35000);
            // Widths and heights from 1 to 16 include odd sizes and sizes below a vector's width.
            // Only the w by h corner is compared, since the rest of the outputs may be
            // uninitialised.
            const int w = 1 + static_cast<int>(g() % 16), h = 1 + static_cast<int>(g() % 16);
            p->average_blocks(a, 16, b, 16, x, 16, w, h);
            k->average_blocks(a, 16, b, 16, y, 16, w, h);
            for (int i = 0; i < h; ++i)
                for (int j = 0; j < w; ++j) ASSERT_EQ(x[i * 16 + j], y[i * 16 + j]) << "average level " << level;
            p->add_residual_8x8(x, a, r, 16);
            k->add_residual_8x8(y, a, r, 16);
            for (int i = 0; i < 8; ++i)
                for (int j = 0; j < 8; ++j) {
                    ASSERT_EQ(x[i * 16 + j], y[i * 16 + j]) << "residual level " << level;
                    // Comparing with the formula as well catches an error that both kernels share,
                    // which the comparison above would let through.
                    ASSERT_EQ(x[i * 16 + j], Clamp(a[i * 16 + j] + r[8 * i + j]));
                }
        }
    }
}

TEST(McKernels, EdgeCasesOfTheFormulas) {
    const WmvMcKernelTable* k = wmv_portable_mc_kernel_table();
    std::uint8_t out[8 * 8];
    // The first listed value goes to column -1, the left tap of sample 0, so {0, 10, 13} puts 10
    // at the block's first sample and 13 at its right neighbour. The same row is repeated from -2
    // to 11, and the remaining samples are 0.
    auto row_area = [](std::initializer_list<int> first_row) {
        Area a(0);
        for (auto& v : a.samples) v = 0;
        for (int y = -2; y < 12; ++y) {
            int x = -1;
            for (int v : first_row) a.samples[static_cast<std::size_t>((8 + y) * Area::kStride + 8 + x++)] = static_cast<std::uint8_t>(v);
        }
        return a;
    };
    // Bilinear at fx 2 over 10 and 13: 12 with rnd 0, 11 with rnd 1.
    const Area ten = row_area({0, 10, 13});
    // The weights are 8 and 8: 80 + 104 = 184, then (184 + 8) >> 4 = 12, and with the rounding bit
    // 191 >> 4 = 11.
    k->bilinear_8x8(ten.block(), Area::kStride, out, 8, 2, 0, 0);
    EXPECT_EQ(out[0], 12);
    k->bilinear_8x8(ten.block(), Area::kStride, out, 8, 2, 0, 1);
    EXPECT_EQ(out[0], 11);
    // Bicubic half position over 0, 100, 100, 0: 113 and 112; 0, 255, 255,
    // 0: 287 clamped to 255.
    const Area hundred = row_area({0, 100, 100, 0});
    // 9 * (100 + 100) = 1800, so the result is 1808 >> 4 = 113, and 1807 >> 4 = 112 with the
    // rounding bit set.
    k->bicubic_8x8(hundred.block(), Area::kStride, out, 8, 2, 0, 0);
    EXPECT_EQ(out[0], 113);
    k->bicubic_8x8(hundred.block(), Area::kStride, out, 8, 2, 0, 1);
    EXPECT_EQ(out[0], 112);
    const Area step = row_area({0, 255, 255, 0});
    k->bicubic_8x8(step.block(), Area::kStride, out, 8, 2, 0, 0);
    EXPECT_EQ(out[0], 255);
    // Half-sample averages: 1 and 2 give 1 (rc 1) and 2 (rc 0); 1, 1, 2, 2
    // give 1 and 2; 1, 2, 2, 2 give 2 with either.
    auto two_rows = [](int a0, int a1, int b0, int b1) {
        Area a(0);
        // block() returns only a const pointer; the cast is valid because the Area itself is not
        // const.
        std::uint8_t* p = const_cast<std::uint8_t*>(a.block());
        p[0] = static_cast<std::uint8_t>(a0);
        p[1] = static_cast<std::uint8_t>(a1);
        p[Area::kStride] = static_cast<std::uint8_t>(b0);
        p[Area::kStride + 1] = static_cast<std::uint8_t>(b1);
        return a;
    };
    // (The half-sample kernels write with the reference's stride.)
    std::uint8_t big[Area::kStride * 9];
    // The flags 0 and 1 used with this area select the across average, so the zeros in the second
    // row play no part.
    const Area one_two = two_rows(1, 2, 0, 0);
    k->halfpel_rc1(big, nullptr, one_two.block(), Area::kStride, 0, 1, 0);
    EXPECT_EQ(big[0], 1);
    k->halfpel_rc0(big, nullptr, one_two.block(), Area::kStride, 0, 1, 0);
    EXPECT_EQ(big[0], 2);
    // The sum is 6: (6 + 1) >> 2 = 1 with rc 1 and (6 + 2) >> 2 = 2 with rc 0. In the next area
    // the sum is 7, where 8 >> 2 and 9 >> 2 are both 2.
    const Area four = two_rows(1, 1, 2, 2);
    k->halfpel_rc1(big, nullptr, four.block(), Area::kStride, 0, 0, 0);
    EXPECT_EQ(big[0], 1);
    k->halfpel_rc0(big, nullptr, four.block(), Area::kStride, 0, 0, 0);
    EXPECT_EQ(big[0], 2);
    const Area mostly_two = two_rows(1, 2, 2, 2);
    for (auto fn : {k->halfpel_rc0, k->halfpel_rc1}) {
        fn(big, nullptr, mostly_two.block(), Area::kStride, 0, 0, 0);
        EXPECT_EQ(big[0], 2);
    }
    // Flat areas stay flat through every interpolation, both rounding bits.
    Area flat(0);
    for (auto& v : flat.samples) v = 77;
    // The same counter drives three kernels: two 2-bit fractions for the bicubic and bilinear
    // ones, and three separate flags for the WMV2 one. Flatness holds because the weights sum to a
    // power of two and the bias is below one output step: (16 * 77 + 7) >> 4 = 77.
    for (int f = 0; f < 16; ++f)
        for (int rnd = 0; rnd < 2; ++rnd) {
            k->bicubic_8x8(flat.block(), Area::kStride, out, 8, f & 3, f >> 2, rnd);
            EXPECT_EQ(out[27], 77);
            k->bilinear_8x8(flat.block(), Area::kStride, out, 8, f & 3, f >> 2, rnd);
            EXPECT_EQ(out[27], 77);
            k->qpel_wmv2(big, nullptr, flat.block(), Area::kStride, f & 1, (f >> 1) & 1, (f >> 2) & 1);
            EXPECT_EQ(big[Area::kStride + 3], 77);
        }
    // The residual add saturates: 250 + 10 gives 255, 3 - 10 gives 0, in the
    // 16-bit and the 32-bit residual kernels alike.
    std::uint8_t pred[64];
    std::int16_t r16[64];
    for (int i = 0; i < 64; ++i) {
        pred[i] = i % 2 ? 250 : 3;
        r16[i] = i % 2 ? 10 : -10;
    }
    for (const WmvMcKernelTable* t : AllTables()) {
        t->add_residual_8x8(out, pred, r16, 8);
        EXPECT_EQ(out[1], 255);
        EXPECT_EQ(out[0], 0);
    }
    std::int32_t r32[64];
    for (int i = 0; i < 64; ++i) r32[i] = i % 2 ? 10 : -10;
    Area source(0);
    for (int y = 0; y < 9; ++y)
        for (int x = 0; x < 9; ++x)
            const_cast<std::uint8_t*>(source.block())[y * Area::kStride + x] = static_cast<std::uint8_t>(x % 2 ? 250 : 3);
    // Both flags are 1, so the prediction is the source itself and only the residual add can
    // change a sample.
    k->halfpel_add_rc0(big, r32, source.block(), Area::kStride, 1, 1, 0);
    EXPECT_EQ(big[1], 255);
    EXPECT_EQ(big[0], 0);
}

// Intensity compensation remaps the reference in place: LUMSCALE 32 with
// LUMSHIFT 0 is the identity, LUMSCALE 0 inverts luma, LUMSHIFT 40 acts as
// -24; chroma keeps 128.
TEST(IntensityCompensation, MapsTheReference) {
    MemoryInput input;
    DecoderPtr d = MakeWmv3(input, WriteSequenceHeader(SequenceHeader{}), 16, 16);
    // Stride times rows counts the whole plane, so the comparisons reach beyond the 16x16 picture.
    const std::size_t luma = static_cast<std::size_t>(d->luma_stride) * static_cast<std::size_t>(d->luma_rows);
    const std::size_t chroma = static_cast<std::size_t>(d->chroma_stride) * static_cast<std::size_t>(d->chroma_rows);
    // The planes are refilled before each call because the remap works in place; otherwise a
    // second run would map samples already mapped. The fill is a ramp modulo 256, so a sample's
    // index tells its original value. The shift is set again too, since the call may rewrite it.
    auto run = [&](int scale, int shift) {
        for (std::size_t i = 0; i < luma; ++i) d->ref_y[i] = static_cast<std::uint8_t>(i);
        for (std::size_t i = 0; i < chroma; ++i) d->ref_u[i] = d->ref_v[i] = static_cast<std::uint8_t>(i);
        d->coded_picture_type = kWmvPictureP;
        d->intensity_comp = 1;
        d->lum_scale = scale;
        d->lum_shift = shift;
        wmv_intensity_compensate(d.get());
    };
    run(32, 0);
    for (std::size_t i = 0; i < luma; ++i) ASSERT_EQ(d->ref_y[i], static_cast<std::uint8_t>(i));
    for (std::size_t i = 0; i < chroma; ++i) ASSERT_EQ(d->ref_u[i], static_cast<std::uint8_t>(i));
    run(0, 0);
    for (std::size_t i = 0; i < 256; ++i) ASSERT_EQ(d->ref_y[i], 255 - i);
    EXPECT_EQ(d->ref_u[128], 128);
    run(32, 40);
    // The call stores the folded shift back in the decoder: 40 becomes 40 - 64 = -24.
    EXPECT_EQ(d->lum_shift, -24);
    // With scale 32 the multiplier is 64, so this is 4896 >> 6 = 76, that is 100 - 24. The sample
    // 10 below would become -14 and is clamped to 0.
    EXPECT_EQ(d->ref_y[100], Clamp((64 * 100 - 24 * 64 + 32) >> 6));
    EXPECT_EQ(d->ref_y[10], 0);
    // An intra picture, or no intensity compensation, leaves it alone.
    for (std::size_t i = 0; i < luma; ++i) d->ref_y[i] = static_cast<std::uint8_t>(i);
    // The picture type and the flag are switched off one at a time, and the ramp is not refilled
    // between the two calls, so the single comparison at the end catches a change made by either.
    d->coded_picture_type = kWmvPictureI;
    wmv_intensity_compensate(d.get());
    d->coded_picture_type = kWmvPictureP;
    d->intensity_comp = 0;
    wmv_intensity_compensate(d.get());
    for (std::size_t i = 0; i < luma; ++i) ASSERT_EQ(d->ref_y[i], static_cast<std::uint8_t>(i));
}

// The decoders of every level give the same pictures for the P and B
// streams.
TEST(McKernels, DecodesEqualAtEveryLevel) {
    for (const char* name : {"p_mixed_176x144", "b_kinds_176x144"}) {
        const std::optional<RcvStream> r = ParseRcv(testsupport::ReadFile(WmvDataDir() / (std::string(name) + ".rcv")));
        ASSERT_TRUE(r);
        std::vector<std::vector<Picture>> per_level;
        for (int level = 0; level < 3; ++level) {
            // The guard lives for one pass of the loop, so its level covers this decode and is
            // released before the next one is pinned.
            LevelGuard pin(level);
            per_level.push_back(DecodeRcv(*r, [](WmvDecoder*) {}));
        }
        for (int level = 1; level < 3; ++level) {
            // The picture counts must match before the loop below uses level 0's count to index
            // another level's pictures.
            ASSERT_EQ(per_level[static_cast<std::size_t>(level)].size(), per_level[0].size());
            for (std::size_t i = 0; i < per_level[0].size(); ++i)
                EXPECT_EQ(per_level[static_cast<std::size_t>(level)][i].i420, per_level[0][i].i420)
                    << name << " level " << level << " picture " << i;
        }
    }
}

}  // namespace
}  // namespace wmvtest
