// The SSSE3 members of the motion-compensation kernel table, taken on
// processors that have SSSE3 at the SSE2 level: the WMV3 bicubic
// predictions with byte multiply-adds (a tap pair per instruction, on two
// rows or two columns interleaved). Each gives the bytes of its portable
// routine (the tests run both on random and extreme areas); the other
// members are the SSE2 table's, the bilinear one among them (a byte form
// was no faster).
//
// This file alone is built with SSSE3 code, so it includes nothing that
// other files could take an SSSE3 copy of.
#include <tmmintrin.h>

#include "wmv/recon/mc_kernels.h"

namespace {

// Tap pairs (t0, t1) and (t2, t3) as signed bytes, and the shift, per
// quarter position. Every sum of four products of samples lies in
// -1785 .. 18105, and each pair's in range too, so the saturating
// multiply-adds are exact.
struct PairTaps {
    __m128i t01, t23;
    int shift;
};

inline PairTaps TapsOf(std::int32_t f) {
    static constexpr std::int8_t kTaps[4][4] = {{0, 1, 0, 0}, {-4, 53, 18, -3}, {-1, 9, 9, -1}, {-3, 18, 53, -4}};
    static constexpr int kShift[4] = {0, 6, 4, 6};
    const std::int8_t* t = kTaps[f];
    return {_mm_set1_epi16(static_cast<std::int16_t>((t[1] << 8) | (t[0] & 0xFF))),
            _mm_set1_epi16(static_cast<std::int16_t>((t[3] << 8) | (t[2] & 0xFF))), kShift[f]};
}

inline __m128i LoadU(const std::uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline __m128i LoadL(const std::uint8_t* p) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)); }

// The four-tap sums of the low eight byte lanes of a, b, c, e (the samples
// at -1, 0, +1, +2), and of the high eight.
inline __m128i SumLo(const PairTaps& k, __m128i a, __m128i b, __m128i c, __m128i e) {
    return _mm_add_epi16(_mm_maddubs_epi16(_mm_unpacklo_epi8(a, b), k.t01),
                         _mm_maddubs_epi16(_mm_unpacklo_epi8(c, e), k.t23));
}
inline __m128i SumHi(const PairTaps& k, __m128i a, __m128i b, __m128i c, __m128i e) {
    return _mm_add_epi16(_mm_maddubs_epi16(_mm_unpackhi_epi8(a, b), k.t01),
                         _mm_maddubs_epi16(_mm_unpackhi_epi8(c, e), k.t23));
}

inline __m128i Round(__m128i sum, __m128i round, int shift) {
    return _mm_srai_epi16(_mm_add_epi16(sum, round), shift);
}

// The taps of the second (horizontal) pass on 16-bit values.
struct WordTaps {
    __m128i t[4];
};

inline WordTaps WordTapsOf(std::int32_t f) {
    static constexpr std::int16_t kTaps[4][4] = {{0, 1, 0, 0}, {-4, 53, 18, -3}, {-1, 9, 9, -1}, {-3, 18, 53, -4}};
    return {{_mm_set1_epi16(kTaps[f][0]), _mm_set1_epi16(kTaps[f][1]), _mm_set1_epi16(kTaps[f][2]),
             _mm_set1_epi16(kTaps[f][3])}};
}

// Eight horizontal outputs from the vertical pass's columns c - 1 .. c + 10
// (lo holds c - 1 .. c + 6, hi the eight after). Every sum of the two
// passes lies in -9180 .. 41820, so with the rounding and a bias of
// 72 * 128 it fits unsigned 16 bits: the wrapped products and sums give it
// exactly, and the logical shift less 72 is the arithmetic shift.
template <bool Half>
inline __m128i Horizontal8(const WordTaps& h, __m128i lo, __m128i hi, __m128i round2) {
    const __m128i m1 = _mm_alignr_epi8(hi, lo, 2);
    const __m128i m2 = _mm_alignr_epi8(hi, lo, 4);
    const __m128i m3 = _mm_alignr_epi8(hi, lo, 6);
    __m128i sum;
    if constexpr (Half) {
        const __m128i s = _mm_add_epi16(m1, m2);
        sum = _mm_sub_epi16(_mm_add_epi16(_mm_slli_epi16(s, 3), s), _mm_add_epi16(lo, m3));
    } else {
        sum = _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(lo, h.t[0]), _mm_mullo_epi16(m1, h.t[1])),
                            _mm_add_epi16(_mm_mullo_epi16(m2, h.t[2]), _mm_mullo_epi16(m3, h.t[3])));
    }
    return _mm_sub_epi16(_mm_srli_epi16(_mm_add_epi16(sum, round2), 7), _mm_set1_epi16(72));
}

// One direction, 16 or 8 columns: the four taps on samples a step apart.
template <int W>
void OneWay(const std::uint8_t* src, std::ptrdiff_t s, std::uint8_t* dst, std::ptrdiff_t ds, std::int32_t f,
            std::ptrdiff_t step, std::int32_t round_value, std::int32_t rows) {
    const PairTaps k = TapsOf(f);
    const __m128i round = _mm_set1_epi16(static_cast<std::int16_t>(round_value));
    for (std::int32_t r = 0; r < rows; ++r, src += s, dst += ds) {
        if constexpr (W == 16) {
            const __m128i a = LoadU(src - step), b = LoadU(src), c = LoadU(src + step), e = LoadU(src + 2 * step);
            const __m128i lo = Round(SumLo(k, a, b, c, e), round, k.shift);
            const __m128i hi = Round(SumHi(k, a, b, c, e), round, k.shift);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm_packus_epi16(lo, hi));
        } else {
            const __m128i a = LoadL(src - step), b = LoadL(src), c = LoadL(src + step), e = LoadL(src + 2 * step);
            const __m128i lo = Round(SumLo(k, a, b, c, e), round, k.shift);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(dst), _mm_packus_epi16(lo, lo));
        }
    }
}

// Both directions, the vertical pass first, over the columns from -1.
template <int W, bool HalfH>
void TwoWays(const std::uint8_t* src, std::ptrdiff_t s, std::uint8_t* dst, std::ptrdiff_t ds, std::int32_t fx,
             std::int32_t fy, std::int32_t rnd, std::int32_t rows) {
    const PairTaps v = TapsOf(fy);
    const WordTaps h = WordTapsOf(fx);
    const int k = TapsOf(fx).shift + v.shift - 7;
    const __m128i round1 = _mm_set1_epi16(static_cast<std::int16_t>((1 << (k - 1)) + rnd - 1));
    const __m128i round2 = _mm_set1_epi16(static_cast<std::int16_t>(64 - rnd + 72 * 128));
    for (std::int32_t r = 0; r < rows; ++r, src += s, dst += ds) {
        const std::uint8_t* p = src - 1;
        const __m128i r0 = LoadU(p - s), r1 = LoadU(p), r2 = LoadU(p + s), r3 = LoadU(p + 2 * s);
        // Columns -1 .. 6 and 7 .. 14; for 16 columns also 15 .. 22.
        const __m128i va = Round(SumLo(v, r0, r1, r2, r3), round1, k);
        const __m128i vb = Round(SumHi(v, r0, r1, r2, r3), round1, k);
        if constexpr (W == 16) {
            const __m128i t0 = LoadL(p + 16 - s), t1 = LoadL(p + 16), t2 = LoadL(p + 16 + s), t3 = LoadL(p + 16 + 2 * s);
            const __m128i vc = Round(SumLo(v, t0, t1, t2, t3), round1, k);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst),
                             _mm_packus_epi16(Horizontal8<HalfH>(h, va, vb, round2),
                                              Horizontal8<HalfH>(h, vb, vc, round2)));
        } else {
            const __m128i out = Horizontal8<HalfH>(h, va, vb, round2);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(dst), _mm_packus_epi16(out, out));
        }
    }
}

template <int W>
void Bicubic(const std::uint8_t* src, std::int32_t ss, std::uint8_t* dst, std::int32_t dst_stride, std::int32_t vx,
             std::int32_t vy, std::int32_t rnd, std::int32_t rows) {
    const std::int32_t fx = vx & 3, fy = vy & 3;
    const std::ptrdiff_t s = ss, ds = dst_stride;
    if (fx == 0 && fy == 0) {
        for (std::int32_t r = 0; r < rows; ++r, src += s, dst += ds) {
            if constexpr (W == 16)
                _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), LoadU(src));
            else
                _mm_storel_epi64(reinterpret_cast<__m128i*>(dst), LoadL(src));
        }
        return;
    }
    if (fy == 0) {
        OneWay<W>(src, s, dst, ds, fx, 1, (1 << (TapsOf(fx).shift - 1)) - rnd, rows);
        return;
    }
    if (fx == 0) {
        OneWay<W>(src, s, dst, ds, fy, s, (1 << (TapsOf(fy).shift - 1)) - 1 + rnd, rows);
        return;
    }
    if (fx == 2)
        TwoWays<W, true>(src, s, dst, ds, fx, fy, rnd, rows);
    else
        TwoWays<W, false>(src, s, dst, ds, fx, fy, rnd, rows);
}

void Bicubic8x8(const std::uint8_t* src, std::int32_t ss, std::uint8_t* dst, std::int32_t ds, std::int32_t fx,
                std::int32_t fy, std::int32_t rnd) {
    Bicubic<8>(src, ss, dst, ds, fx, fy, rnd, 8);
}

}  // namespace

void wmv_fill_ssse3_mc_kernels(WmvMcKernelTable* t) {
    t->bicubic_8x8 = Bicubic8x8;
    t->bicubic_16 = Bicubic<16>;
}
