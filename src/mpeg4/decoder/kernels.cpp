// Portable kernels: the reference routines of every table entry.
#include "mpeg4/decoder/kernels.h"

#include <algorithm>
#include <cstring>

#include "base/int_ops.h"
#include "base/simd_caps.h"
#include "mpeg4/decoder/idct_tables.h"

namespace {

// Clamps to the 16-bit range instead of wrapping.
inline std::int16_t Sat16(int v) {
    return static_cast<std::int16_t>(v < -32768 ? -32768 : (v > 32767 ? 32767 : v));
}
inline std::int16_t MulHi(std::int16_t a, std::int16_t b) {
    return static_cast<std::int16_t>((static_cast<std::int32_t>(a) * b) >> 16);
}
using base::Clamp255;
using base::Sat2048;

// dst must already hold the prediction; the residual is added in place and clamped. PutBlock is
// the counterpart that overwrites dst.
void AddBlock(const std::int16_t* block, std::uint8_t* dst, int stride) {
    for (int y = 0; y < 8; ++y, dst += stride, block += 8)
        for (int x = 0; x < 8; ++x) dst[x] = Clamp255(dst[x] + block[x]);
}

void PutBlock(const std::int16_t* block, std::uint8_t* dst, int stride) {
    for (int y = 0; y < 8; ++y, dst += stride, block += 8)
        for (int x = 0; x < 8; ++x) dst[x] = Clamp255(block[x]);
}

template <int W>
void Copy(const std::uint8_t* src, std::uint8_t* dst, int ss, int ds, int rows) {
    for (int y = 0; y < rows; ++y, src += ss, dst += ds) std::memcpy(dst, src, W);
}

// Averages horizontal neighbours, so W + 1 columns of src are read. Rounding 1 sends halves down:
// 10 and 11 give 11 with rounding 0 and 10 with rounding 1.
template <int W>
void HpelH(const std::uint8_t* src, std::uint8_t* dst, int ss, int ds, int rows, int rounding) {
    for (int y = 0; y < rows; ++y, src += ss, dst += ds)
        for (int x = 0; x < W; ++x)
            dst[x] = static_cast<std::uint8_t>((src[x] + src[x + 1] + 1 - rounding) >> 1);
}

// Reads one row of src beyond the requested rows.
template <int W>
void HpelV(const std::uint8_t* src, std::uint8_t* dst, int ss, int ds, int rows, int rounding) {
    for (int y = 0; y < rows; ++y, src += ss, dst += ds)
        for (int x = 0; x < W; ++x)
            dst[x] = static_cast<std::uint8_t>((src[x] + src[x + ss] + 1 - rounding) >> 1);
}

// Needs one extra column and one extra row of src. The sum 42 of 10, 10, 11 and 11 gives 11 with
// rounding 0 and 10 with rounding 1.
template <int W>
void HpelHV(const std::uint8_t* src, std::uint8_t* dst, int ss, int ds, int rows, int rounding) {
    for (int y = 0; y < rows; ++y, src += ss, dst += ds)
        for (int x = 0; x < W; ++x)
            dst[x] = static_cast<std::uint8_t>(
                (src[x] + src[x + 1] + src[x + ss] + src[x + ss + 1] + 2 - rounding) >> 2);
}

// Blends src into a prediction that dst must already hold. The Avg family takes no rounding
// argument, and its halves go up.
template <int W>
void Avg(const std::uint8_t* src, std::uint8_t* dst, int ss, int ds, int rows) {
    for (int y = 0; y < rows; ++y, src += ss, dst += ds)
        for (int x = 0; x < W; ++x) dst[x] = static_cast<std::uint8_t>((src[x] + dst[x] + 1) >> 1);
}

// Interpolates first and blends second, and the two roundings must stay separate: src samples 0
// and 1 over dst 0 give p = 1 and then 1, though a single weighted average would be 0.25.
template <int W>
void AvgH(const std::uint8_t* src, std::uint8_t* dst, int ss, int ds, int rows) {
    for (int y = 0; y < rows; ++y, src += ss, dst += ds)
        for (int x = 0; x < W; ++x) {
            int p = (src[x] + src[x + 1] + 1) >> 1;
            dst[x] = static_cast<std::uint8_t>((p + dst[x] + 1) >> 1);
        }
}

template <int W>
void AvgV(const std::uint8_t* src, std::uint8_t* dst, int ss, int ds, int rows) {
    for (int y = 0; y < rows; ++y, src += ss, dst += ds)
        for (int x = 0; x < W; ++x) {
            int p = (src[x] + src[x + ss] + 1) >> 1;
            dst[x] = static_cast<std::uint8_t>((p + dst[x] + 1) >> 1);
        }
}

template <int W>
void AvgHV(const std::uint8_t* src, std::uint8_t* dst, int ss, int ds, int rows) {
    for (int y = 0; y < rows; ++y, src += ss, dst += ds)
        for (int x = 0; x < W; ++x) {
            int p = (src[x] + src[x + 1] + src[x + ss] + src[x + ss + 1] + 2) >> 2;
            dst[x] = static_cast<std::uint8_t>((p + dst[x] + 1) >> 1);
        }
}

void ClearBlock(std::int16_t* block) { std::memset(block, 0, 64 * sizeof(std::int16_t)); }

// Rebuilds a level as sign * (q * (2|c| + 1)), less 1 in magnitude when q is even, so nonzero
// levels become odd before saturation. Level 3 with q = 4 gives 24 + 3 = 27, and -3 gives -27.
// Index 0 gets no special treatment, and the unnamed matrix argument just keeps the signature
// shared with the other dequantizers.
void DequantH263(const std::int16_t* src, std::int16_t* dst, int q, const std::int16_t*) {
    int k = (q & 1) ? q : q - 1;
    for (int i = 0; i < 64; ++i) {
        int c = src[i];
        int v = c == 0 ? 0 : (c > 0 ? 2 * q * c + k : 2 * q * c - k);
        dst[i] = Sat16(v);
    }
}

// The DC is not dequantized: dst[0] is cleared, and src[0] contributes just its parity to the sum.
// The caller has to supply the DC itself.
void DequantMpegIntra(const std::int16_t* src, std::int16_t* dst, int q, const std::int16_t* w) {
    int sum = src[0] & 1;
    dst[0] = 0;
    for (int i = 1; i < 64; ++i) {
        int c = src[i];
        int v = (c * q * w[i]) / 8;
        // Saturation comes before the sum, so the parity test sees the values actually stored.
        v = Sat2048(v);
        dst[i] = static_cast<std::int16_t>(v);
        sum += v;
    }
    // An even sum flips the lowest bit of the last coefficient, which makes the total odd: 0
    // becomes 1 and 1 becomes 0. So dst[63] can be nonzero even when src[63] is zero.
    if (!(sum & 1)) dst[63] = static_cast<std::int16_t>(dst[63] ^ 1);
}

// Unlike the intra version, this covers index 0 too. Level 1 with q = 2 and weight 16 gives 3 * 2
// * 16 / 16 = 6, and -1 gives -6. An all-zero block has an even sum, so it comes out with dst[63]
// = 1.
void DequantMpegInter(const std::int16_t* src, std::int16_t* dst, int q, const std::int16_t* w) {
    int sum = 0;
    for (int i = 0; i < 64; ++i) {
        int c = src[i];
        int v = 0;
        if (c != 0) v = ((2 * c + (c > 0 ? 1 : -1)) * q * w[i]) / 16;
        v = Sat2048(v);
        dst[i] = static_cast<std::int16_t>(v);
        sum += v;
    }
    if (!(sum & 1)) dst[63] = static_cast<std::int16_t>(dst[63] ^ 1);
}

// Declared ahead because the table below needs their addresses before their definitions.
void QpelRow(const std::uint8_t* e, std::uint8_t* out, int n, int frac, int rounding);
void QpelCol(const std::uint8_t* const* rows, std::uint8_t* out, int out_stride, int n, int height, int frac,
             int rounding);

// The initializers are positional and must follow the field order of MPEG4KernelTable. Many
// entries share a signature, so two swapped ones would still compile.
const MPEG4KernelTable kPortableTable = {
    AddBlock,    PutBlock,         Copy<8>,          HpelH<8>,   HpelV<8>,
    HpelHV<8>,   Copy<16>,         HpelH<16>,        HpelV<16>,  HpelHV<16>,
    Avg<16>,     AvgH<16>,         AvgV<16>,         AvgHV<16>,  Avg<8>,
    AvgH<8>,     AvgV<8>,          AvgHV<8>,         ClearBlock, mpeg4_portable::idct,
    DequantH263, DequantMpegIntra, DequantMpegInter, QpelRow,    QpelCol,
};

}  // namespace

namespace mpeg4_portable {

// Transforms the block in place: a matrix multiplication per row into r, then a butterfly per
// column back into block.
void idct(std::int16_t* block) {
    using namespace mpeg4_idct;
    std::int16_t r[64];
    for (int row = 0; row < 8; ++row) {
        const std::int16_t* x = block + row * 8;
        // The matrix and the rounding term are both chosen by row number, so a row's data cannot
        // be moved to another row without changing the result.
        const std::int16_t(*w)[8] = kRowMatrix[kRowGroup[row]];
        for (int n = 0; n < 8; ++n) {
            // Sums wrap modulo 2^32 as the vector routine's do (coefficients
            // within -2048..2047 never come near that).
            std::uint32_t s = static_cast<std::uint32_t>(kRowRounding[row]);
            for (int k = 0; k < 8; ++k)
                s += static_cast<std::uint32_t>(static_cast<std::int32_t>(x[k]) * w[n][k]);
            r[row * 8 + n] = Sat16(static_cast<std::int32_t>(s) >> 11);
        }
    }
    for (int n = 0; n < 8; ++n) {
        std::int16_t x[8];
        for (int i = 0; i < 8; ++i) x[i] = r[i * 8 + n];
        // Inputs 0, 2, 4 and 6 form the even part a0 to a3, and the odd inputs form b0 to b3.
        // Intermediate sums saturate at 16 bits, so regrouping the additions can change the output
        // for large coefficients.
        std::int16_t tp04 = Sat16(x[0] + x[4]), tm04 = Sat16(x[0] - x[4]);
        std::int16_t tp26 = Sat16(x[2] + MulHi(x[6], kTan2)), tm26 = Sat16(MulHi(x[2], kTan2) - x[6]);
        std::int16_t a0 = Sat16(tp04 + tp26), a3 = Sat16(tp04 - tp26);
        std::int16_t a1 = Sat16(tm04 + tm26), a2 = Sat16(tm04 - tm26);
        std::int16_t tp17 = Sat16(x[1] + MulHi(x[7], kTan1)), tm17 = Sat16(MulHi(x[1], kTan1) - x[7]);
        std::int16_t t3 = Sat16(x[3] + MulHi(x[3], kTan3m1)), t5 = Sat16(x[5] + MulHi(x[5], kTan3m1));
        std::int16_t tp35 = Sat16(x[3] + t5), tm35 = Sat16(t3 - x[5]);
        std::int16_t b0 = Sat16(tp17 + tp35), b3 = Sat16(tm17 - tm35);
        std::int16_t u = Sat16(tp17 - tp35), v = Sat16(tm17 + tm35);
        std::int16_t p = Sat16(u + v), q = Sat16(u - v);
        // Scales p and q by 1 + kCos4m1 / 65536, adding the operand back because MulHi cannot
        // express a factor that large.
        std::int16_t b1 = Sat16(p + MulHi(p, kCos4m1)), b2 = Sat16(q + MulHi(q, kCos4m1));
        // Row i takes the sum and row 7 - i the difference of the same pair. Saturating before the
        // shift confines results to -512..511.
        block[0 * 8 + n] = static_cast<std::int16_t>(Sat16(a0 + b0) >> 6);
        block[1 * 8 + n] = static_cast<std::int16_t>(Sat16(a1 + b1) >> 6);
        block[2 * 8 + n] = static_cast<std::int16_t>(Sat16(a2 + b2) >> 6);
        block[3 * 8 + n] = static_cast<std::int16_t>(Sat16(a3 + b3) >> 6);
        block[4 * 8 + n] = static_cast<std::int16_t>(Sat16(a3 - b3) >> 6);
        block[5 * 8 + n] = static_cast<std::int16_t>(Sat16(a2 - b2) >> 6);
        block[6 * 8 + n] = static_cast<std::int16_t>(Sat16(a1 - b1) >> 6);
        block[7 * 8 + n] = static_cast<std::int16_t>(Sat16(a0 - b0) >> 6);
    }
}

}  // namespace mpeg4_portable

namespace {

// The half-sample filter of the quarter-sample interpolation, in its exact
// 1/32 form: (160 (a + b) - 48 (c + d) + 24 (e + f) - 8 (g + h) + 128 - r) / 256
// equals (20 (a + b) - 6 (c + d) + 3 (e + f) - (g + h) + 16 - r) >> 5 (the
// eightfold numerator cannot cross a multiple of 256 by the 7 it lacks).
inline int HalfTap(int a, int b, int c, int d, int e, int f, int g, int h, int rounding) {
    // The weights sum to 32, so a flat area keeps its value: 100 gives 3216 >> 5 = 100. The
    // negative taps can overshoot, hence the clamp: a = b = 255 with the rest 0 gives 319, stored
    // as 255.
    int v = (20 * (a + b) - 6 * (c + d) + 3 * (e + f) - (g + h) + 16 - rounding) >> 5;
    return v < 0 ? 0 : (v > 255 ? 255 : v);
}

// A frac of 2 is the half-sample value itself. For 1 and 3 it is averaged with the nearer full
// sample, which the caller picks: the left or upper one for 1, the next one for 3.
inline std::uint8_t QuarterOf(int sample, int half, int frac, int rounding) {
    if (frac == 2) return static_cast<std::uint8_t>(half);
    return static_cast<std::uint8_t>((sample + half + 1 - rounding) >> 1);
}

// Produces n samples, but for a nonzero frac it reads e[-3] through e[n + 3], so the caller must
// have extended the row on both sides.
void QpelRow(const std::uint8_t* e, std::uint8_t* out, int n, int frac, int rounding) {
    if (frac == 0) {
        std::memcpy(out, e, static_cast<std::size_t>(n));
        return;
    }
    for (int x = 0; x < n; ++x) {
        int h = HalfTap(e[x], e[x + 1], e[x - 1], e[x + 2], e[x - 2], e[x + 3], e[x - 3], e[x + 4], rounding);
        out[x] = QuarterOf(frac == 3 ? e[x + 1] : e[x], h, frac, rounding);
    }
}

// rows holds height + 7 pointers, the first being row -3. Working through pointers lets the caller
// mirror rows without copying them.
void QpelCol(const std::uint8_t* const* rows, std::uint8_t* out, int out_stride, int n, int height, int frac,
             int rounding) {
    for (int y = 0; y < height; ++y, out += out_stride) {
        const std::uint8_t* const* r = rows + y + 3;  // r[0] is row y
        if (frac == 0) {
            std::memcpy(out, r[0], static_cast<std::size_t>(n));
            continue;
        }
        for (int x = 0; x < n; ++x) {
            int h =
                HalfTap(r[0][x], r[1][x], r[-1][x], r[2][x], r[-2][x], r[3][x], r[-3][x], r[4][x], rounding);
            out[x] = QuarterOf(frac == 3 ? r[1][x] : r[0][x], h, frac, rounding);
        }
    }
}

}  // namespace

// Predicts a block displaced by (vx, vy) quarter samples into dst, packed at the block width. Size
// 16 or 8 is a square block; size 0 is a 16x8 field block. The work and pass buffers need 24 bytes
// for each of h + 1 rows.
void mpeg4_qpel_predict(const std::uint8_t* ref, int vx, int vy, std::uint8_t* dst, int ref_stride, int size,
                        int rounding, std::uint8_t* work, std::uint8_t* pass, const MPEG4KernelTable* k) {
    int w = size == 0 ? 16 : size;
    int h = size == 0 ? 8 : size;
    // Doubling the stride steps through lines of one field, so the vertical vector is halved to
    // match.
    int stride = size == 0 ? ref_stride * 2 : ref_stride;
    if (size == 0) vy >>= 1;
    // The shift floors and the mask gives 0..3, so negative vectors split correctly: -5 becomes -2
    // whole samples plus 3 quarters.
    int ix = vx >> 2, iy = vy >> 2;
    int fx = vx & 3, fy = vy & 3;
    const std::uint8_t* src = ref + iy * stride + ix;
    if (fx == 0 && fy == 0) {
        for (int y = 0; y < h; ++y) std::memcpy(dst + y * w, src + y * stride, static_cast<std::size_t>(w));
        return;
    }
    // Row pass over the h + 1 rows, each extended by mirroring three
    // samples on each side of its w + 1 samples (work rows of 24 bytes).
    for (int y = 0; y <= h; ++y) {
        std::uint8_t* e = work + y * 24 + 3;
        const std::uint8_t* s = src + y * stride;
        std::memcpy(e, s, static_cast<std::size_t>(w + 1));
        // The edge sample itself is repeated: e[-1] = s[0] and e[-2] = s[1], while e[w + 1] =
        // s[w]. The filter therefore needs no reference samples beyond the (w + 1) by (h + 1)
        // block.
        for (int m = 0; m < 3; ++m) {
            e[-1 - m] = s[m];
            e[w + 1 + m] = s[w - m];
        }
        k->k_qpel_row(e, pass + y * 24, w, fx, rounding);
    }
    // Column pass with the rows mirrored three above and below.
    const std::uint8_t* rows[16 + 7];
    for (int i = -3; i <= h + 3; ++i) {
        // Mirrors row numbers the same way: with h = 8, -1 maps to 0, -3 to 2, 9 to 8 and 11 to 6.
        int r = i < 0 ? -1 - i : (i > h ? 2 * h + 1 - i : i);
        rows[i + 3] = pass + r * 24;
    }
    k->k_qpel_col(rows, dst, w, w, h, fy, rounding);
}

const MPEG4KernelTable* mpeg4_portable_kernel_table() { return &kPortableTable; }

const MPEG4KernelTable* mpeg4_sse2_kernel_table();

// The level is compared for equality, so any value other than kSimdLevelSse2 selects the portable
// table.
const MPEG4KernelTable* mpeg4_kernel_table(int level) {
    if (level == kSimdLevelSse2) return mpeg4_sse2_kernel_table();
    return &kPortableTable;
}

const MPEG4KernelTable* mpeg4_kernel_table_for_cpu() { return mpeg4_kernel_table(SimdCaps().level); }
