// Portable inverse transforms and block kernels: the reference routine of
// every kernel-table entry.
//
// Intermediate sums are formed in 64 bits and every pass result is kept at
// the width its member stores (32 bits, or 16 bits in the 16-bit DCT members),
// so that the out-of-range blocks of a damaged stream give defined values
// instead of overflowing. Blocks of a conforming stream never come near those
// widths, so the results are those of 32-bit arithmetic. The integer family
// keeps its first-pass results in 32 bits as well: a damaged block cannot
// wrap them at 16 bits.
#include "wmv/recon/transforms.h"

#include <cstring>

#include "base/int_ops.h"
#include "base/simd_caps.h"

namespace {

using i64 = std::int64_t;

using base::Clamp255;

// ---- DCT family -------------------------------------------------------------

// The 8-point butterfly of the first pass: y = row form of x.
inline void DctRow8(const i64 x[8], i64 y[8]) {
    const i64 s4 = 565 * (x[1] + x[7]) + 2276 * x[1];
    const i64 s5 = 565 * (x[1] + x[7]) - 3406 * x[7];
    const i64 s6 = 2408 * (x[3] + x[5]) - 799 * x[5];
    const i64 s7 = 2408 * (x[3] + x[5]) - 4017 * x[3];
    const i64 s2 = 1108 * (x[2] + x[6]) - 3784 * x[6];
    const i64 s3 = 1108 * (x[2] + x[6]) + 1568 * x[2];
    const i64 a = x[0] * 2048 + 128 + x[4] * 2048;
    const i64 b = x[0] * 2048 + 128 - x[4] * 2048;
    const i64 u1 = s4 + s6, u4 = s4 - s6, u6 = s5 + s7, u5 = s5 - s7;
    const i64 c0 = a + s3, c3 = a - s3, c1 = b + s2, c2 = b - s2;
    const i64 w2 = (181 * (u4 + u5) + 128) >> 8;
    const i64 w4 = (181 * (u4 - u5) + 128) >> 8;
    y[0] = (c0 + u1) >> 8;
    y[1] = (c1 + w2) >> 8;
    y[2] = (c2 + w4) >> 8;
    y[3] = (c3 + u6) >> 8;
    y[4] = (c3 - u6) >> 8;
    y[5] = (c2 - w4) >> 8;
    y[6] = (c1 - w2) >> 8;
    y[7] = (c0 - u1) >> 8;
}

// The 8-point butterfly of the second pass (column form): outputs >> 14.
inline void DctCol8(const i64 z[8], i64 o[8]) {
    const i64 s4 = (565 * (z[1] + z[7]) + 4 + 2276 * z[1]) >> 3;
    const i64 s5 = (565 * (z[1] + z[7]) + 4 - 3406 * z[7]) >> 3;
    const i64 s6 = (2408 * (z[3] + z[5]) + 4 - 799 * z[5]) >> 3;
    const i64 s7 = (2408 * (z[3] + z[5]) + 4 - 4017 * z[3]) >> 3;
    const i64 s2 = (1108 * (z[2] + z[6]) + 4 - 3784 * z[6]) >> 3;
    const i64 s3 = (1108 * (z[2] + z[6]) + 4 + 1568 * z[2]) >> 3;
    const i64 a = (z[0] + 32) * 256 + z[4] * 256;
    const i64 b = (z[0] + 32) * 256 - z[4] * 256;
    const i64 u1 = s4 + s6, u4 = s4 - s6, u6 = s5 + s7, u5 = s5 - s7;
    const i64 c0 = a + s3, c3 = a - s3, c1 = b + s2, c2 = b - s2;
    const i64 w2 = (181 * (u4 + u5) + 128) >> 8;
    const i64 w4 = (181 * (u4 - u5) + 128) >> 8;
    o[0] = (c0 + u1) >> 14;
    o[1] = (c1 + w2) >> 14;
    o[2] = (c2 + w4) >> 14;
    o[3] = (c3 + u6) >> 14;
    o[4] = (c3 - u6) >> 14;
    o[5] = (c2 - w4) >> 14;
    o[6] = (c1 - w2) >> 14;
    o[7] = (c0 - u1) >> 14;
}

// The 4-point butterfly with rounding R and shift S.
inline void Dct4(const i64 x[4], i64 y[4], i64 r, int s) {
    const i64 e0 = 1448 * (x[0] + x[2]);
    const i64 e1 = 1448 * (x[0] - x[2]);
    const i64 d0 = 1892 * x[1] + 784 * x[3];
    const i64 d1 = 784 * x[1] - 1892 * x[3];
    y[0] = (e0 + d0 + r) >> s;
    y[1] = (e1 + d1 + r) >> s;
    y[2] = (e1 - d1 + r) >> s;
    y[3] = (e0 - d0 + r) >> s;
}

// A pass result kept at the member's intermediate width.
template <typename Mid>
inline i64 Keep(i64 v) {
    return static_cast<Mid>(v);
}

// 8x8: first pass along the 8 stored rows, second along the 8 columns.
template <typename In, typename Mid>
void Dct8x8Passes(const In* in, i64 out[64]) {
    i64 mid[64];
    for (int r = 0; r < 8; ++r) {
        i64 x[8], y[8];
        for (int k = 0; k < 8; ++k) x[k] = in[8 * r + k];
        DctRow8(x, y);
        for (int k = 0; k < 8; ++k) mid[8 * r + k] = Keep<Mid>(y[k]);
    }
    for (int c = 0; c < 8; ++c) {
        i64 z[8], o[8];
        for (int r = 0; r < 8; ++r) z[r] = mid[8 * r + c];
        DctCol8(z, o);
        for (int r = 0; r < 8; ++r) out[8 * r + c] = o[r];
    }
}

void DctIntra8x8(std::uint8_t* dst, std::int32_t stride, const std::int32_t* coefs) {
    i64 out[64];
    Dct8x8Passes<std::int32_t, std::int32_t>(coefs, out);
    for (int r = 0; r < 8; ++r, dst += stride)
        for (int c = 0; c < 8; ++c) dst[c] = Clamp255(out[8 * r + c]);
}

template <typename T>
void DctInter8x8(const T* in, T* out, std::int32_t stride, std::uint32_t) {
    i64 o[64];
    Dct8x8Passes<T, T>(in, o);
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 8; ++c) out[r * stride + c] = static_cast<T>(o[8 * r + c]);
}

// 8x4 (8 wide, 4 high, stored p = 8r + c): rows 4h.. of the output.
template <typename T>
void Dct8x4(T* out, std::int32_t stride, const T* in, std::int32_t half) {
    i64 mid[32];
    for (int r = 0; r < 4; ++r) {
        i64 x[8], y[8];
        for (int k = 0; k < 8; ++k) x[k] = in[8 * r + k];
        DctRow8(x, y);
        for (int k = 0; k < 8; ++k) mid[8 * r + k] = Keep<T>(y[k]);
    }
    T* base = out + 4 * (half & 1) * stride;
    for (int c = 0; c < 8; ++c) {
        i64 z[4], o[4];
        for (int r = 0; r < 4; ++r) z[r] = mid[8 * r + c];
        Dct4(z, o, 32768, 16);
        for (int r = 0; r < 4; ++r) base[r * stride + c] = static_cast<T>(o[r]);
    }
}

// 4x8 (4 wide, 8 high, stored p = 4r + c): columns 4h.. of the output.
template <typename T>
void Dct4x8(T* out, std::int32_t stride, const T* in, std::int32_t half) {
    i64 mid[32];
    for (int r = 0; r < 8; ++r) {
        i64 x[4], y[4];
        for (int k = 0; k < 4; ++k) x[k] = in[4 * r + k];
        Dct4(x, y, 64, 7);
        for (int k = 0; k < 4; ++k) mid[4 * r + k] = Keep<T>(y[k]);
    }
    T* base = out + 4 * (half & 1);
    for (int c = 0; c < 4; ++c) {
        i64 z[8], o[8];
        for (int r = 0; r < 8; ++r) z[r] = mid[4 * r + c];
        DctCol8(z, o);
        for (int r = 0; r < 8; ++r) base[r * stride + c] = static_cast<T>(o[r]);
    }
}

void Dct4x4(std::int32_t* out, std::int32_t stride, const std::int32_t* in, std::int32_t quadrant) {
    i64 mid[16];
    for (int r = 0; r < 4; ++r) {
        i64 x[4], y[4];
        for (int k = 0; k < 4; ++k) x[k] = in[4 * r + k];
        Dct4(x, y, 64, 7);
        for (int k = 0; k < 4; ++k) mid[4 * r + k] = Keep<std::int32_t>(y[k]);
    }
    std::int32_t* base = out + 4 * ((quadrant >> 1) & 1) * stride + 4 * (quadrant & 1);
    for (int c = 0; c < 4; ++c) {
        i64 z[4], o[4];
        for (int r = 0; r < 4; ++r) z[r] = mid[4 * r + c];
        Dct4(z, o, 32768, 16);
        for (int r = 0; r < 4; ++r) base[r * stride + c] = static_cast<std::int32_t>(o[r]);
    }
}

// ---- Integer family (SMPTE 421M) --------------------------------------------

// 8-point transform of t; rounding 4 (first pass, >> 3) or 64 with the + 1 of
// the lower half (second pass, >> 7).
template <bool Second>
inline void Int8(const i64 t[8], i64 y[8]) {
    constexpr i64 kRound = Second ? 64 : 4;
    constexpr int kShift = Second ? 7 : 3;
    constexpr i64 kLower = Second ? 1 : 0;
    const i64 e0 = 12 * (t[0] + t[4]) + kRound + (16 * t[2] + 6 * t[6]);
    const i64 e1 = 12 * (t[0] - t[4]) + kRound + (6 * t[2] - 16 * t[6]);
    const i64 e2 = 12 * (t[0] - t[4]) + kRound - (6 * t[2] - 16 * t[6]);
    const i64 e3 = 12 * (t[0] + t[4]) + kRound - (16 * t[2] + 6 * t[6]);
    const i64 o0 = 16 * t[1] + 15 * t[3] + 9 * t[5] + 4 * t[7];
    const i64 o1 = 15 * t[1] - 4 * t[3] - 16 * t[5] - 9 * t[7];
    const i64 o2 = 9 * t[1] - 16 * t[3] + 4 * t[5] + 15 * t[7];
    const i64 o3 = 4 * t[1] - 9 * t[3] + 15 * t[5] - 16 * t[7];
    y[0] = (e0 + o0) >> kShift;
    y[1] = (e1 + o1) >> kShift;
    y[2] = (e2 + o2) >> kShift;
    y[3] = (e3 + o3) >> kShift;
    y[4] = (e3 - o3 + kLower) >> kShift;
    y[5] = (e2 - o2 + kLower) >> kShift;
    y[6] = (e1 - o1 + kLower) >> kShift;
    y[7] = (e0 - o0 + kLower) >> kShift;
}

template <bool Second>
inline void Int4(const i64 t[4], i64 y[4]) {
    constexpr i64 kRound = Second ? 64 : 4;
    constexpr int kShift = Second ? 7 : 3;
    const i64 e0 = 17 * (t[0] + t[2]) + kRound;
    const i64 e1 = 17 * (t[0] - t[2]) + kRound;
    const i64 o0 = 22 * t[1] + 10 * t[3];
    const i64 o1 = 10 * t[1] - 22 * t[3];
    y[0] = (e0 + o0) >> kShift;
    y[1] = (e1 + o1) >> kShift;
    y[2] = (e1 - o1) >> kShift;
    y[3] = (e0 - o0) >> kShift;
}

// A W x H block stored transposed: W rows (horizontal frequency) of H values
// (vertical frequency). The first pass runs along each stored column (one
// vertical frequency), giving W pixel columns; the second along each pixel
// column. out[row * W + column].
template <int W, int H, typename In>
void IntPasses(const In* in, i64* out) {
    i64 mid[64];  // mid[x * H + k]: pixel column x, vertical frequency k
    for (int k = 0; k < H; ++k) {
        i64 t[8], y[8];
        for (int i = 0; i < W; ++i) t[i] = in[H * i + k];
        if constexpr (W == 8)
            Int8<false>(t, y);
        else
            Int4<false>(t, y);
        for (int x = 0; x < W; ++x) mid[x * H + k] = static_cast<std::int32_t>(y[x]);
    }
    for (int x = 0; x < W; ++x) {
        i64 t[8], y[8];
        for (int k = 0; k < H; ++k) t[k] = mid[x * H + k];
        if constexpr (H == 8)
            Int8<true>(t, y);
        else
            Int4<true>(t, y);
        for (int r = 0; r < H; ++r) out[r * W + x] = y[r];
    }
}

void IntIntra8x8(std::uint8_t* dst, std::int32_t stride, const std::int32_t* coefs) {
    i64 out[64];
    IntPasses<8, 8>(coefs, out);
    for (int r = 0; r < 8; ++r, dst += stride)
        for (int c = 0; c < 8; ++c) dst[c] = Clamp255(out[8 * r + c]);
}

void IntInter8x8(const std::int16_t* in, std::int16_t* out, std::int32_t stride, std::uint32_t) {
    i64 o[64];
    IntPasses<8, 8>(in, o);
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 8; ++c) out[r * stride + c] = static_cast<std::int16_t>(o[8 * r + c]);
}

template <int W, int H>
void IntSub(std::int16_t* out, std::int32_t stride, const std::int16_t* in, std::int32_t part) {
    i64 o[64];
    IntPasses<W, H>(in, o);
    std::int16_t* base = wmv_sub_block_origin<W, H>(out, stride, part);
    for (int r = 0; r < H; ++r)
        for (int c = 0; c < W; ++c) base[r * stride + c] = static_cast<std::int16_t>(o[r * W + c]);
}

// ---- Block kernels -----------------------------------------------------------

void AddBlock8x8(std::uint8_t* dst, std::int32_t stride, const std::int16_t* residual) {
    for (int r = 0; r < 8; ++r, dst += stride, residual += 8)
        for (int c = 0; c < 8; ++c) dst[c] = Clamp255(dst[c] + residual[c]);
}

void StoreBlock8x8(std::uint8_t* dst, std::int32_t stride, const std::int16_t* values, std::int32_t values_stride) {
    for (int r = 0; r < 8; ++r, dst += stride, values += values_stride)
        for (int c = 0; c < 8; ++c) dst[c] = Clamp255(values[c] + 128);
}

// DC-only intra blocks. With every other coefficient 0 the first pass gives
// one value in every position of the first row (0 elsewhere), and the second
// pass one value per row; these are those values, kept at the widths the
// full routines keep.
void FillRows(std::uint8_t* dst, std::int32_t stride, std::uint8_t top, std::uint8_t bottom) {
    const std::uint64_t t = top * 0x0101010101010101ull, b = bottom * 0x0101010101010101ull;
    for (int r = 0; r < 4; ++r) std::memcpy(dst + static_cast<std::ptrdiff_t>(r) * stride, &t, 8);
    for (int r = 4; r < 8; ++r) std::memcpy(dst + static_cast<std::ptrdiff_t>(r) * stride, &b, 8);
}

void DctIntraDc(std::uint8_t* dst, std::int32_t stride, std::int32_t dc) {
    const i64 first = Keep<std::int32_t>((static_cast<i64>(dc) * 2048 + 128) >> 8);
    const std::uint8_t v = Clamp255(((first + 32) * 256) >> 14);
    FillRows(dst, stride, v, v);
}

void IntIntraDc(std::uint8_t* dst, std::int32_t stride, std::int32_t dc) {
    const i64 first = static_cast<std::int32_t>((12 * static_cast<i64>(dc) + 4) >> 3);
    // The lower four rows of the second pass round with one more.
    FillRows(dst, stride, Clamp255((12 * first + 64) >> 7), Clamp255((12 * first + 65) >> 7));
}

constexpr WmvKernelTable kPortable{
    DctIntra8x8,           DctInter8x8<std::int32_t>, DctInter8x8<std::int16_t>, Dct8x4<std::int32_t>,
    Dct8x4<std::int16_t>,  Dct4x8<std::int32_t>,      Dct4x8<std::int16_t>,      Dct4x4,
    IntIntra8x8,           IntInter8x8,               IntSub<8, 4>,              IntSub<4, 8>,
    IntSub<4, 4>,          AddBlock8x8,               StoreBlock8x8,             DctIntraDc,
    IntIntraDc,
};

}  // namespace

const WmvKernelTable* wmv_portable_kernel_table() { return &kPortable; }

const WmvKernelTable* wmv_kernel_table(int level) {
    if (level == kSimdLevelSse2) return wmv_sse2_kernel_table();
    return &kPortable;
}
