// The portable motion-compensation kernels: each computes its formula sample
// by sample, in 32-bit arithmetic with arithmetic shifts.
#include "wmv/recon/mc_kernels.h"

#include "base/int_ops.h"
#include "base/simd_caps.h"
#include "platform/cpu.h"

namespace {

using base::Clamp255;

// Taps for the samples at -1, 0, +1, +2, and the shift, per quarter position.
struct Taps {
    // The taps of each position sum to 1 << shift, so flat areas keep their value: -4 + 53 + 18 -
    // 3 = 64 with shift 6, and -1 + 9 + 9 - 1 = 16 with shift 4.
    std::int32_t t[4];
    std::int32_t shift;
};
constexpr Taps kBicubic[4] = {{{0, 1, 0, 0}, 0}, {{-4, 53, 18, -3}, 6}, {{-1, 9, 9, -1}, 4}, {{-3, 18, 53, -4}, 6}};

inline std::int32_t Apply(const Taps& k, std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t e) {
    return k.t[0] * a + k.t[1] * b + k.t[2] * c + k.t[3] * e;
}

template <int W>
void BicubicRows(const std::uint8_t* src, std::int32_t ss, std::uint8_t* dst, std::int32_t ds, std::int32_t fx,
                 std::int32_t fy, std::int32_t rnd, std::int32_t rows) {
    // Only the quarter fraction counts, so a full vector may be passed, but src must already point
    // at the whole sample. A fractional direction also reads one sample before the block and two
    // after it.
    fx &= 3;
    fy &= 3;
    const std::ptrdiff_t s = ss;
    // The whole-sample cases need branches of their own: their shift is 0, and the rounding term 1
    // << (shift - 1) would then shift by -1.
    if (fx == 0 && fy == 0) {
        for (std::int32_t r = 0; r < rows; ++r, src += s, dst += ds)
            for (int c = 0; c < W; ++c) dst[c] = src[c];
        return;
    }
    const Taps& h = kBicubic[fx];
    const Taps& v = kBicubic[fy];
    if (fy == 0) {
        // rnd lowers the rounding term here but raises it in the vertical case below, so the two
        // directions are not interchangeable.
        const std::int32_t round = (1 << (h.shift - 1)) - rnd;
        for (std::int32_t r = 0; r < rows; ++r, src += s, dst += ds)
            for (int c = 0; c < W; ++c)
                dst[c] = Clamp255((Apply(h, src[c - 1], src[c], src[c + 1], src[c + 2]) + round) >> h.shift);
        return;
    }
    if (fx == 0) {
        const std::int32_t round = (1 << (v.shift - 1)) - 1 + rnd;
        for (std::int32_t r = 0; r < rows; ++r, src += s, dst += ds)
            for (int c = 0; c < W; ++c)
                dst[c] = Clamp255((Apply(v, src[c - s], src[c], src[c + s], src[c + 2 * s]) + round) >> v.shift);
        return;
    }
    // The vertical pass comes first and drops only part of the scale; the horizontal pass always
    // removes the remaining 7 bits. Two half positions give 4 + 4 - 7 = 1, two quarter positions 6
    // + 6 - 7 = 5. The intermediate values stay within a few thousand, so 16 bits hold them
    // without a clamp.
    const std::int32_t k = h.shift + v.shift - 7;
    const std::int32_t round = (1 << (k - 1)) + rnd - 1;
    for (std::int32_t r = 0; r < rows; ++r, src += s, dst += ds) {
        std::int16_t m[W + 3];
        for (int c = -1; c < W + 2; ++c)
            m[c + 1] = static_cast<std::int16_t>(
                (Apply(v, src[c - s], src[c], src[c + s], src[c + 2 * s]) + round) >> k);
        // m[0] holds column -1, so m[c] to m[c + 3] are the columns c - 1 to c + 2.
        for (int c = 0; c < W; ++c)
            dst[c] = Clamp255((Apply(h, m[c], m[c + 1], m[c + 2], m[c + 3]) + 64 - rnd) >> 7);
    }
}

void Bicubic8x8(const std::uint8_t* src, std::int32_t ss, std::uint8_t* dst, std::int32_t ds, std::int32_t fx,
                std::int32_t fy, std::int32_t rnd) {
    BicubicRows<8>(src, ss, dst, ds, fx, fy, rnd, 8);
}

// fx and fy are not masked here and must lie in 0 to 3. Nine rows of nine samples are read even at
// a whole-sample position. The weights sum to 16: between 10 and 20 at fx = 1, fy = 0 the sum is
// 200, which gives 13 with rnd 0 and 12 with rnd 1.
void Bilinear8x8(const std::uint8_t* src, std::int32_t ss, std::uint8_t* dst, std::int32_t ds, std::int32_t fx,
                 std::int32_t fy, std::int32_t rnd) {
    std::int32_t h[9][8];
    const std::ptrdiff_t s = ss;
    for (int r = 0; r < 9; ++r)
        for (int c = 0; c < 8; ++c) h[r][c] = (4 - fx) * src[r * s + c] + fx * src[r * s + c + 1];
    for (int r = 0; r < 8; ++r, dst += ds)
        for (int c = 0; c < 8; ++c) dst[c] = Clamp255((h[r][c] * (4 - fy) + h[r + 1][c] * fy - rnd + 8) >> 4);
}

void AddResidual8x8(std::uint8_t* dst, const std::uint8_t* pred, const std::int16_t* residual, std::int32_t stride) {
    // One stride serves both the prediction and the destination. Each sample is read before it is
    // written, so pred may be dst itself.
    for (int r = 0; r < 8; ++r, dst += stride, pred += stride, residual += 8)
        for (int c = 0; c < 8; ++c) dst[c] = Clamp255(pred[c] + residual[c]);
}

void AverageBlocks(const std::uint8_t* a, std::int32_t as, const std::uint8_t* b, std::int32_t bs, std::uint8_t* dst,
                   std::int32_t ds, std::int32_t width, std::int32_t height) {
    // A tie rounds up, so 10 and 11 give 11. The largest sum is 511 >> 1 = 255, so no clamp is
    // needed.
    for (std::int32_t r = 0; r < height; ++r, a += as, b += bs, dst += ds)
        for (std::int32_t c = 0; c < width; ++c) dst[c] = static_cast<std::uint8_t>((a[c] + b[c] + 1) >> 1);
}

// Rc lowers the rounding term by one: 10 and 11 average to 11 with Rc 0 and to 10 with Rc 1. A set
// flag means a whole sample on that axis, so yi alone interpolates horizontally. The residual is
// read only when Add is set.
template <int Rc, bool Add>
void Halfpel(std::uint8_t* dst, const std::int32_t* residual, const std::uint8_t* ref, std::int32_t stride,
             std::int32_t xi, std::int32_t yi, std::int32_t) {
    const std::ptrdiff_t s = stride;
    for (int r = 0; r < 8; ++r, dst += s, ref += s) {
        for (int c = 0; c < 8; ++c) {
            std::int32_t p = 0;
            if (xi && yi)
                p = ref[c];
            else if (yi)
                p = (ref[c] + ref[c + 1] + 1 - Rc) >> 1;
            else if (xi)
                p = (ref[c] + ref[c + s] + 1 - Rc) >> 1;
            else
                p = (ref[c] + ref[c + 1] + ref[c + s] + ref[c + s + 1] + 2 - Rc) >> 2;
            dst[c] = Add ? Clamp255(p + residual[8 * r + c]) : static_cast<std::uint8_t>(p);
        }
    }
}

// The clamp belongs to each pass: a second pass over these results works on values from 0 to 255,
// unlike the bicubic kernel, which keeps unclamped intermediates.
inline std::int32_t Wmv2Tap(std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t e) {
    return Clamp255((9 * (b + c) - a - e + 8) >> 4);
}

template <bool Add>
void Wmv2Qpel(std::uint8_t* dst, const std::int32_t* residual, const std::uint8_t* ref, std::int32_t stride,
              std::int32_t xi, std::int32_t yi, std::int32_t shift) {
    const std::ptrdiff_t s = stride;
    // H(., -1) .. H(., 9): the half samples right of each sample, 11 rows.
    std::int32_t hrow[11][9];
    if (!xi) {
        // hrow[r] holds source row r - 1. With a whole vertical position only rows 0 to 7 are
        // needed; otherwise the vertical taps reach from row -1 to row 9. Entries outside that
        // range stay unset and must not be read.
        const int first = yi ? 1 : 0;
        const int last = yi ? 9 : 11;
        for (int r = first; r < last; ++r) {
            const std::uint8_t* p = ref + (r - 1) * s;
            for (int c = 0; c < 9; ++c) hrow[r][c] = Wmv2Tap(p[c - 1], p[c], p[c + 1], p[c + 2]);
        }
    }
    auto vtap = [&](int r, int c) { return Wmv2Tap(ref[(r - 1) * s + c], ref[r * s + c], ref[(r + 1) * s + c], ref[(r + 2) * s + c]); };
    auto hv = [&](int r, int c) { return Wmv2Tap(hrow[r][c], hrow[r + 1][c], hrow[r + 2][c], hrow[r + 3][c]); };
    for (int r = 0; r < 8; ++r, dst += s) {
        for (int c = 0; c < 8; ++c) {
            std::int32_t p = 0;
            if (xi && yi) {
                p = ref[r * s + c];
            } else if (yi) {
                // Averaging the half sample with the whole sample to its right moves the position
                // to three quarters.
                p = shift ? (hrow[r + 1][c] + ref[r * s + c + 1] + 1) >> 1 : hrow[r + 1][c];
            } else if (xi) {
                if (shift) {
                    // (V + HV) needs the half rows, computed here for this case.
                    std::int32_t hr[4];
                    for (int k = 0; k < 4; ++k) {
                        const std::uint8_t* q = ref + (r + k - 1) * s;
                        hr[k] = Wmv2Tap(q[c - 1], q[c], q[c + 1], q[c + 2]);
                    }
                    // The vertical half sample in this column averaged with the centre one gives a
                    // quarter horizontally.
                    p = (vtap(r, c) + Wmv2Tap(hr[0], hr[1], hr[2], hr[3]) + 1) >> 1;
                } else {
                    p = vtap(r, c);
                }
            } else {
                // Here the vertical half sample comes from the next column, so the result lies at
                // three quarters horizontally and one half vertically.
                p = shift ? (vtap(r, c + 1) + hv(r, c) + 1) >> 1 : hv(r, c);
            }
            dst[c] = Add ? Clamp255(p + residual[8 * r + c]) : static_cast<std::uint8_t>(p);
        }
    }
}

void CopyMacroblock(std::uint8_t* dy, std::uint8_t* du, std::uint8_t* dv, const std::uint8_t* sy,
                    const std::uint8_t* su, const std::uint8_t* sv, std::int32_t ls, std::int32_t cs) {
    for (int r = 0; r < 16; ++r)
        for (int c = 0; c < 16; ++c) dy[r * ls + c] = sy[r * ls + c];
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 8; ++c) {
            du[r * cs + c] = su[r * cs + c];
            dv[r * cs + c] = sv[r * cs + c];
        }
}

// Residual rows are W values apart, so the four-column form expects packed rows of four, not rows
// of eight.
template <int W>
void AddResidualInPlace(const std::int16_t* residual, std::uint8_t* dst, std::int32_t stride) {
    for (int r = 0; r < 8; ++r, dst += stride, residual += W)
        for (int c = 0; c < W; ++c) dst[c] = Clamp255(dst[c] + residual[c]);
}

void AddBias128(std::int16_t* values, std::int32_t count) {
    for (std::int32_t i = 0; i < count; ++i) values[i] = static_cast<std::int16_t>(values[i] + 128);
}

// The entries are matched to the members of WmvMcKernelTable by position. Several neighbours share
// one function type, so two swapped entries would still compile.
constexpr WmvMcKernelTable kPortable{
    Bicubic8x8,
    Bilinear8x8,
    AddResidual8x8,
    AverageBlocks,
    Halfpel<1, false>,
    Halfpel<0, false>,
    Halfpel<1, true>,
    Halfpel<0, true>,
    Wmv2Qpel<false>,
    Wmv2Qpel<true>,
    CopyMacroblock,
    BicubicRows<16>,
    BicubicRows<4>,
    AddResidualInPlace<8>,
    AddResidualInPlace<4>,
    AddBias128,
};

}  // namespace

const WmvMcKernelTable* wmv_portable_mc_kernel_table() { return &kPortable; }

bool wmv_has_ssse3() {
    // The static makes the query run once. Leaf 0 returns the highest leaf, which must be at least
    // 1 before leaf 1 is asked; bit 9 of ECX there reports SSSE3.
    static const bool has = [] {
        if (!platform::CpuidAvailable()) return false;
        DWORD r[4] = {};
        platform::Cpuid(0, r);
        if (r[0] < 1) return false;
        platform::Cpuid(1, r);
        return (r[2] & (1u << 9)) != 0;
    }();
    return has;
}

const WmvMcKernelTable* wmv_ssse3_mc_kernel_table() {
    static const WmvMcKernelTable table = [] {
        // Starts from a copy, so members that wmv_fill_ssse3_mc_kernels does not replace remain
        // the SSE2 ones and the shared SSE2 table is not changed.
        WmvMcKernelTable t = *wmv_sse2_mc_kernel_table();
        wmv_fill_ssse3_mc_kernels(&t);
        return t;
    }();
    return &table;
}

const WmvMcKernelTable* wmv_mc_kernel_table(int level) {
    // The processor is asked about SSSE3 only at the SSE2 level; any other level value gets the
    // portable table.
    if (level == kSimdLevelSse2) return wmv_has_ssse3() ? wmv_ssse3_mc_kernel_table() : wmv_sse2_mc_kernel_table();
    return &kPortable;
}
