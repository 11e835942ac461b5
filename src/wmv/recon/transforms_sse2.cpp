// The SSE2 kernel table: vector routines where they pay, the portable ones
// elsewhere. Each gives exactly the bytes of its portable routine (the tests
// run both over random blocks at every pinned level).
//
// The vector transforms work on 16-bit inputs and 16-bit first-pass values,
// with every product and sum in 32-bit lanes, where they are exact. A block
// whose coefficients or first-pass values do not fit 16 bits (only damaged
// streams have them) goes to the portable routine.
#include <emmintrin.h>

#include "base/sse2_transpose.h"
#include "wmv/recon/transforms.h"

namespace {

// ---- Helpers -----------------------------------------------------------------

// 16-bit pairs (a, b) per lane times the constant pair (ca, cb): 32-bit
// ca a + cb b for the low four and the high four lanes.
struct Pair32 {
    __m128i lo, hi;
};

inline __m128i Pair(std::int16_t ca, std::int16_t cb) {
    return _mm_set_epi16(cb, ca, cb, ca, cb, ca, cb, ca);
}

inline Pair32 Madd(__m128i a, __m128i b, __m128i c) {
    return {_mm_madd_epi16(_mm_unpacklo_epi16(a, b), c), _mm_madd_epi16(_mm_unpackhi_epi16(a, b), c)};
}

inline Pair32 Add(Pair32 x, Pair32 y) { return {_mm_add_epi32(x.lo, y.lo), _mm_add_epi32(x.hi, y.hi)}; }
inline Pair32 Sub(Pair32 x, Pair32 y) { return {_mm_sub_epi32(x.lo, y.lo), _mm_sub_epi32(x.hi, y.hi)}; }
inline Pair32 AddK(Pair32 x, __m128i k) { return {_mm_add_epi32(x.lo, k), _mm_add_epi32(x.hi, k)}; }
inline Pair32 Sra(Pair32 x, int n) { return {_mm_srai_epi32(x.lo, n), _mm_srai_epi32(x.hi, n)}; }

// (181 u + 128) >> 8 for every 32-bit u, exact: the products are formed in
// 64 bits of u taken as unsigned, which adds 181 x 2^32 to a negative u's
// product; that is 181 x 2^24 after the shift, taken off again.
inline __m128i Rot181(__m128i u) {
    const __m128i k181 = _mm_set1_epi32(181);
    const __m128i k128 = _mm_set_epi32(0, 128, 0, 128);
    const __m128i even = _mm_srli_epi64(_mm_add_epi64(_mm_mul_epu32(u, k181), k128), 8);
    const __m128i odd = _mm_srli_epi64(_mm_add_epi64(_mm_mul_epu32(_mm_srli_epi64(u, 32), k181), k128), 8);
    const __m128i both = _mm_or_si128(_mm_and_si128(even, _mm_set_epi32(0, -1, 0, -1)), _mm_slli_epi64(odd, 32));
    return _mm_sub_epi32(both, _mm_and_si128(_mm_srai_epi32(u, 31), _mm_set1_epi32(181 << 24)));
}
inline Pair32 Rot181(Pair32 u) { return {Rot181(u.lo), Rot181(u.hi)}; }

// Whether every lane of the pairs fits 16 bits: v + 32768 has no high bits.
inline bool Fit16(const Pair32* v, int n) {
    const __m128i bias = _mm_set1_epi32(32768);
    __m128i high = _mm_setzero_si128();
    for (int i = 0; i < n; ++i)
        high = _mm_or_si128(high, _mm_or_si128(_mm_add_epi32(v[i].lo, bias), _mm_add_epi32(v[i].hi, bias)));
    return _mm_movemask_epi8(_mm_cmpeq_epi32(_mm_srli_epi32(high, 16), _mm_setzero_si128())) == 0xFFFF;
}

// The low 16 bits of each lane, as the portable routine keeps them.
inline __m128i Low16(Pair32 v) {
    return _mm_packs_epi32(_mm_srai_epi32(_mm_slli_epi32(v.lo, 16), 16), _mm_srai_epi32(_mm_slli_epi32(v.hi, 16), 16));
}

// Eight rows of 32-bit coefficients into eight 16-bit rows; false when one
// does not fit.
inline bool LoadRows32(const std::int32_t* in, __m128i r[8]) {
    Pair32 v[8];
    for (int i = 0; i < 8; ++i)
        v[i] = {_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 8 * i)),
                _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 8 * i + 4))};
    if (!Fit16(v, 8)) return false;
    for (int i = 0; i < 8; ++i) r[i] = _mm_packs_epi32(v[i].lo, v[i].hi);
    return true;
}

// Eight 32-bit row pairs as clamped pixels.
inline void StorePixels(std::uint8_t* dst, std::int32_t stride, const Pair32 o[8]) {
    for (int i = 0; i < 8; ++i) {
        const __m128i w = _mm_packs_epi32(o[i].lo, o[i].hi);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + static_cast<std::ptrdiff_t>(i) * stride),
                         _mm_packus_epi16(w, w));
    }
}

// ---- DCT family --------------------------------------------------------------

// The 8-point butterfly on registers x[k] (one 16-bit value per lane); the
// second pass's scaling with `column`. Outputs in 32-bit lanes.
template <bool Column>
inline void DctButterfly(const __m128i x[8], Pair32 y[8]) {
    Pair32 s4 = Madd(x[1], x[7], Pair(2841, 565));
    Pair32 s5 = Madd(x[1], x[7], Pair(565, -2841));
    Pair32 s6 = Madd(x[3], x[5], Pair(2408, 1609));
    Pair32 s7 = Madd(x[3], x[5], Pair(-1609, 2408));
    Pair32 s2 = Madd(x[2], x[6], Pair(1108, -2676));
    Pair32 s3 = Madd(x[2], x[6], Pair(2676, 1108));
    Pair32 a, b;
    if (Column) {
        const __m128i four = _mm_set1_epi32(4);
        s4 = Sra(AddK(s4, four), 3);
        s5 = Sra(AddK(s5, four), 3);
        s6 = Sra(AddK(s6, four), 3);
        s7 = Sra(AddK(s7, four), 3);
        s2 = Sra(AddK(s2, four), 3);
        s3 = Sra(AddK(s3, four), 3);
        a = AddK(Madd(x[0], x[4], Pair(256, 256)), _mm_set1_epi32(8192));
        b = AddK(Madd(x[0], x[4], Pair(256, -256)), _mm_set1_epi32(8192));
    } else {
        a = AddK(Madd(x[0], x[4], Pair(2048, 2048)), _mm_set1_epi32(128));
        b = AddK(Madd(x[0], x[4], Pair(2048, -2048)), _mm_set1_epi32(128));
    }
    const Pair32 u1 = Add(s4, s6), u4 = Sub(s4, s6), u6 = Add(s5, s7), u5 = Sub(s5, s7);
    const Pair32 c0 = Add(a, s3), c3 = Sub(a, s3), c1 = Add(b, s2), c2 = Sub(b, s2);
    const Pair32 w2 = Rot181(Add(u4, u5));
    const Pair32 w4 = Rot181(Sub(u4, u5));
    constexpr int kShift = Column ? 14 : 8;
    y[0] = Sra(Add(c0, u1), kShift);
    y[1] = Sra(Add(c1, w2), kShift);
    y[2] = Sra(Add(c2, w4), kShift);
    y[3] = Sra(Add(c3, u6), kShift);
    y[4] = Sra(Sub(c3, u6), kShift);
    y[5] = Sra(Sub(c2, w4), kShift);
    y[6] = Sra(Sub(c1, w2), kShift);
    y[7] = Sra(Sub(c0, u1), kShift);
}

void DctIntra8x8(std::uint8_t* dst, std::int32_t stride, const std::int32_t* coefs) {
    __m128i r[8];
    if (!LoadRows32(coefs, r)) {
        wmv_portable_kernel_table()->dct_intra_8x8(dst, stride, coefs);
        return;
    }
    // Rows into lanes: register k holds coefficient k of every row.
    base::Transpose8x8Epi16(r);
    Pair32 y[8];
    DctButterfly<false>(r, y);
    if (!Fit16(y, 8)) {
        wmv_portable_kernel_table()->dct_intra_8x8(dst, stride, coefs);
        return;
    }
    // z[k] holds column k of the first pass, one row per lane; register r of
    // the transpose holds row r.
    __m128i z[8];
    for (int k = 0; k < 8; ++k) z[k] = _mm_packs_epi32(y[k].lo, y[k].hi);
    base::Transpose8x8Epi16(z);
    Pair32 o[8];
    DctButterfly<true>(z, o);
    StorePixels(dst, stride, o);
}

// ---- Integer family ----------------------------------------------------------

// The 8-point transform on registers t[i] (one line per lane): first pass
// (rounding 4, >> 3) or second (64, >> 7, + 1 in the lower half).
template <bool Second>
inline void Int8Lanes(const __m128i t[8], Pair32 y[8]) {
    const __m128i round = _mm_set1_epi32(Second ? 64 : 4);
    const Pair32 p04 = Madd(t[0], t[4], Pair(12, 12));
    const Pair32 m04 = Madd(t[0], t[4], Pair(12, -12));
    const Pair32 e26a = Madd(t[2], t[6], Pair(16, 6));
    const Pair32 e26b = Madd(t[2], t[6], Pair(6, -16));
    const Pair32 e0 = Add(AddK(p04, round), e26a), e3 = Sub(AddK(p04, round), e26a);
    const Pair32 e1 = Add(AddK(m04, round), e26b), e2 = Sub(AddK(m04, round), e26b);
    const Pair32 o0 = Add(Madd(t[1], t[3], Pair(16, 15)), Madd(t[5], t[7], Pair(9, 4)));
    const Pair32 o1 = Add(Madd(t[1], t[3], Pair(15, -4)), Madd(t[5], t[7], Pair(-16, -9)));
    const Pair32 o2 = Add(Madd(t[1], t[3], Pair(9, -16)), Madd(t[5], t[7], Pair(4, 15)));
    const Pair32 o3 = Add(Madd(t[1], t[3], Pair(4, -9)), Madd(t[5], t[7], Pair(15, -16)));
    constexpr int kShift = Second ? 7 : 3;
    const __m128i one = _mm_set1_epi32(Second ? 1 : 0);
    y[0] = Sra(Add(e0, o0), kShift);
    y[1] = Sra(Add(e1, o1), kShift);
    y[2] = Sra(Add(e2, o2), kShift);
    y[3] = Sra(Add(e3, o3), kShift);
    y[4] = Sra(AddK(Sub(e3, o3), one), kShift);
    y[5] = Sra(AddK(Sub(e2, o2), one), kShift);
    y[6] = Sra(AddK(Sub(e1, o1), one), kShift);
    y[7] = Sra(AddK(Sub(e0, o0), one), kShift);
}

// Both passes of the 8x8 integer transform on 16-bit stored rows (register
// i = stored row i, the horizontal frequency i of every vertical frequency);
// false when a first-pass value does not fit 16 bits.
inline bool IntPasses(const __m128i rows[8], Pair32 out[8]) {
    Pair32 y[8];
    Int8Lanes<false>(rows, y);
    // y[x]: pixel column x of every vertical frequency (lanes).
    if (!Fit16(y, 8)) return false;
    __m128i m[8];
    for (int x = 0; x < 8; ++x) m[x] = _mm_packs_epi32(y[x].lo, y[x].hi);
    // Register k: vertical frequency k of every pixel column.
    base::Transpose8x8Epi16(m);
    Int8Lanes<true>(m, out);
    return true;
}

void IntIntra8x8(std::uint8_t* dst, std::int32_t stride, const std::int32_t* coefs) {
    __m128i r[8];
    Pair32 o[8];
    if (!LoadRows32(coefs, r) || !IntPasses(r, o)) {
        wmv_portable_kernel_table()->int_intra_8x8(dst, stride, coefs);
        return;
    }
    StorePixels(dst, stride, o);
}

void IntInter8x8(const std::int16_t* in, std::int16_t* out, std::int32_t stride, std::uint32_t mask) {
    __m128i r[8];
    for (int i = 0; i < 8; ++i) r[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 8 * i));
    Pair32 o[8];
    if (!IntPasses(r, o)) {
        wmv_portable_kernel_table()->int_inter_8x8(in, out, stride, mask);
        return;
    }
    for (int i = 0; i < 8; ++i)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + static_cast<std::ptrdiff_t>(i) * stride), Low16(o[i]));
}

// The 4-point transform on registers t[i], as Int8Lanes does the 8-point one.
template <bool Second>
inline void Int4Lanes(const __m128i t[4], Pair32 y[4]) {
    const __m128i round = _mm_set1_epi32(Second ? 64 : 4);
    const Pair32 e0 = AddK(Madd(t[0], t[2], Pair(17, 17)), round);
    const Pair32 e1 = AddK(Madd(t[0], t[2], Pair(17, -17)), round);
    const Pair32 o0 = Madd(t[1], t[3], Pair(22, 10));
    const Pair32 o1 = Madd(t[1], t[3], Pair(10, -22));
    constexpr int kShift = Second ? 7 : 3;
    y[0] = Sra(Add(e0, o0), kShift);
    y[1] = Sra(Add(e1, o1), kShift);
    y[2] = Sra(Sub(e1, o1), kShift);
    y[3] = Sra(Sub(e0, o0), kShift);
}

// A W x H sub-block of the integer family: W stored rows of H values, the
// first pass along the vertical frequencies (lanes), a transpose, the second
// along the pixel columns. Unused lanes hold zeros, which stay zeros. The
// portable routine takes the blocks whose first pass leaves 16 bits.
template <int W, int H>
void IntSub(std::int16_t* out, std::int32_t stride, const std::int16_t* in, std::int32_t part) {
    __m128i t[8];
    for (int i = 0; i < W; ++i)
        t[i] = H == 8 ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 8 * i))
                      : _mm_loadl_epi64(reinterpret_cast<const __m128i*>(in + 4 * i));
    Pair32 y[8];
    if constexpr (W == 8)
        Int8Lanes<false>(t, y);
    else
        Int4Lanes<false>(t, y);
    if (!Fit16(y, W)) {
        const WmvKernelTable* p = wmv_portable_kernel_table();
        (W == 8 ? p->int_8x4 : H == 8 ? p->int_4x8 : p->int_4x4)(out, stride, in, part);
        return;
    }
    // Register x: pixel column x of every vertical frequency; after the
    // transpose register k: vertical frequency k of every pixel column.
    __m128i m[8];
    for (int x = 0; x < 8; ++x) m[x] = x < W ? _mm_packs_epi32(y[x].lo, y[x].hi) : _mm_setzero_si128();
    base::Transpose8x8Epi16(m);
    Pair32 o[8];
    if constexpr (H == 8)
        Int8Lanes<true>(m, o);
    else
        Int4Lanes<true>(m, o);
    std::int16_t* base = wmv_sub_block_origin<W, H>(out, stride, part);
    for (int r = 0; r < H; ++r) {
        std::int16_t* row = base + static_cast<std::ptrdiff_t>(r) * stride;
        if constexpr (W == 8)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(row), Low16(o[r]));
        else
            _mm_storel_epi64(reinterpret_cast<__m128i*>(row), Low16(o[r]));
    }
}

// ---- Block kernels -----------------------------------------------------------

void AddBlock8x8(std::uint8_t* dst, std::int32_t stride, const std::int16_t* residual) {
    const __m128i zero = _mm_setzero_si128();
    for (int r = 0; r < 8; ++r, dst += stride, residual += 8) {
        const __m128i p = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(dst)), zero);
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(residual));
        // The sum of a pixel and a 16-bit residual, clamped: saturating
        // adds keep its sign right for every residual.
        _mm_storel_epi64(reinterpret_cast<__m128i*>(dst), _mm_packus_epi16(_mm_adds_epi16(p, v), zero));
    }
}

void StoreBlock8x8(std::uint8_t* dst, std::int32_t stride, const std::int16_t* values, std::int32_t values_stride) {
    const __m128i bias = _mm_set1_epi16(128);
    for (int r = 0; r < 8; ++r, dst += stride, values += values_stride) {
        const __m128i v = _mm_adds_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(values)), bias);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(dst), _mm_packus_epi16(v, v));
    }
}

WmvKernelTable MakeSse2Table() {
    WmvKernelTable t = *wmv_portable_kernel_table();
    t.dct_intra_8x8 = DctIntra8x8;
    t.int_intra_8x8 = IntIntra8x8;
    t.int_inter_8x8 = IntInter8x8;
    t.int_8x4 = IntSub<8, 4>;
    t.int_4x8 = IntSub<4, 8>;
    t.int_4x4 = IntSub<4, 4>;
    t.add_block_8x8 = AddBlock8x8;
    t.store_block_8x8 = StoreBlock8x8;
    return t;
}

}  // namespace

const WmvKernelTable* wmv_sse2_kernel_table() {
    static const WmvKernelTable table = MakeSse2Table();
    return &table;
}
