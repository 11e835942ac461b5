// SSE2 members of the MPEG-1/2 video kernels. Each computes exactly the
// portable member's arithmetic (the kernel test compares them byte for
// byte), eight or sixteen samples at a time.
#include <emmintrin.h>

#include <algorithm>
#include <cstring>

#include "base/sse2_transpose.h"
#include "mpeg/video_kernels.h"
#include "mpeg/video_prediction.h"

namespace mpegvideo {

namespace {

inline __m128i Pair(int a, int b) {
    return _mm_set1_epi32(static_cast<int>((static_cast<std::uint32_t>(b) << 16) | static_cast<std::uint16_t>(a)));
}

// 181 x v in 32-bit lanes with wrap-around: 128 + 32 + 16 + 4 + 1.
inline __m128i Times181(__m128i v) {
    __m128i r = _mm_add_epi32(_mm_slli_epi32(v, 7), _mm_slli_epi32(v, 5));
    r = _mm_add_epi32(r, _mm_slli_epi32(v, 4));
    r = _mm_add_epi32(r, _mm_slli_epi32(v, 2));
    return _mm_add_epi32(r, v);
}

// The low 16 bits of each 32-bit lane, as the portable store into the
// block keeps them.
inline __m128i PackLow16(__m128i lo, __m128i hi) {
    lo = _mm_srai_epi32(_mm_slli_epi32(lo, 16), 16);
    hi = _mm_srai_epi32(_mm_slli_epi32(hi, 16), 16);
    return _mm_packs_epi32(lo, hi);
}

// One pass of the Chen-Wang transform over four lines at once. c[k] holds
// input k of the eight lines interleaved as 16-bit values; half selects
// lines 0-3 (unpacklo) or 4-7 (unpackhi). The first stage's products are
// sums of two 16 x 16-bit products, which never overflow, so pmaddwd gives
// the portable values; the rest is 32-bit arithmetic with wrap-around.
template <bool Column>
__attribute__((always_inline)) inline void Pass4(const __m128i c[8], bool high, __m128i out[8]) {
    auto inter = [high](__m128i a, __m128i b) { return high ? _mm_unpackhi_epi16(a, b) : _mm_unpacklo_epi16(a, b); };
    const __m128i p17 = inter(c[1], c[7]), p53 = inter(c[5], c[3]), p26 = inter(c[2], c[6]), p04 = inter(c[0], c[4]);
    const __m128i round1 = _mm_set1_epi32(Column ? 4 : 0);
    auto stage1 = [&](__m128i v) { return Column ? _mm_srai_epi32(_mm_add_epi32(v, round1), 3) : v; };
    __m128i x4 = stage1(_mm_madd_epi16(p17, Pair(2841, 565)));
    __m128i x5 = stage1(_mm_madd_epi16(p17, Pair(565, -2841)));
    __m128i x6 = stage1(_mm_madd_epi16(p53, Pair(1609, 2408)));
    __m128i x7 = stage1(_mm_madd_epi16(p53, Pair(2408, -1609)));
    __m128i x2 = stage1(_mm_madd_epi16(p26, Pair(1108, -2676)));
    __m128i x3 = stage1(_mm_madd_epi16(p26, Pair(2676, 1108)));
    const int scale = Column ? 256 : 2048;
    const __m128i dc = _mm_set1_epi32(Column ? 8192 : 128);
    __m128i x8 = _mm_add_epi32(_mm_madd_epi16(p04, Pair(scale, scale)), dc);
    __m128i x0 = _mm_add_epi32(_mm_madd_epi16(p04, Pair(scale, -scale)), dc);
    __m128i x1 = _mm_add_epi32(x4, x6);
    x4 = _mm_sub_epi32(x4, x6);
    x6 = _mm_add_epi32(x5, x7);
    x5 = _mm_sub_epi32(x5, x7);
    x7 = _mm_add_epi32(x8, x3);
    x8 = _mm_sub_epi32(x8, x3);
    x3 = _mm_add_epi32(x0, x2);
    x0 = _mm_sub_epi32(x0, x2);
    const __m128i r128 = _mm_set1_epi32(128);
    x2 = _mm_srai_epi32(_mm_add_epi32(Times181(_mm_add_epi32(x4, x5)), r128), 8);
    x4 = _mm_srai_epi32(_mm_add_epi32(Times181(_mm_sub_epi32(x4, x5)), r128), 8);
    const int shift = Column ? 14 : 8;
    out[0] = _mm_srai_epi32(_mm_add_epi32(x7, x1), shift);
    out[1] = _mm_srai_epi32(_mm_add_epi32(x3, x2), shift);
    out[2] = _mm_srai_epi32(_mm_add_epi32(x0, x4), shift);
    out[3] = _mm_srai_epi32(_mm_add_epi32(x8, x6), shift);
    out[4] = _mm_srai_epi32(_mm_sub_epi32(x8, x6), shift);
    out[5] = _mm_srai_epi32(_mm_sub_epi32(x0, x4), shift);
    out[6] = _mm_srai_epi32(_mm_sub_epi32(x3, x2), shift);
    out[7] = _mm_srai_epi32(_mm_sub_epi32(x7, x1), shift);
}

}  // namespace

void IdctSSE2(std::int16_t* block) {
    __m128i* b = reinterpret_cast<__m128i*>(block);
    __m128i v[8];
    for (int i = 0; i < 8; ++i) v[i] = _mm_load_si128(b + i);
    // A block of its DC coefficient alone (common in inter blocks) is one
    // value throughout, the one both passes' zero shortcuts give.
    __m128i ac = _mm_or_si128(_mm_or_si128(_mm_or_si128(v[1], v[2]), _mm_or_si128(v[3], v[4])),
                              _mm_or_si128(_mm_or_si128(v[5], v[6]), v[7]));
    ac = _mm_or_si128(ac, _mm_slli_si128(_mm_srli_si128(v[0], 2), 2));
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(ac, _mm_setzero_si128())) == 0xFFFF) {
        const int dc = static_cast<std::int16_t>(block[0] * 8);
        const __m128i all = _mm_set1_epi16(static_cast<short>(std::clamp((dc + 32) >> 6, -256, 255)));
        for (int i = 0; i < 8; ++i) _mm_store_si128(b + i, all);
        return;
    }
    // Rows: v[k] becomes coefficient k of the eight rows.
    base::Transpose8x8Epi16(v);
    __m128i lo[8], hi[8];
    Pass4<false>(v, false, lo);
    Pass4<false>(v, true, hi);
    for (int k = 0; k < 8; ++k) v[k] = PackLow16(lo[k], hi[k]);  // output k of each row
    // Columns: v[i] becomes row i of the eight columns.
    base::Transpose8x8Epi16(v);
    Pass4<true>(v, false, lo);
    Pass4<true>(v, true, hi);
    const __m128i low = _mm_set1_epi16(-256), top = _mm_set1_epi16(255);
    for (int i = 0; i < 8; ++i) {
        const __m128i r = _mm_packs_epi32(lo[i], hi[i]);
        _mm_store_si128(b + i, _mm_min_epi16(_mm_max_epi16(r, low), top));
    }
}

namespace {

// The blocks of one macroblock, N samples square (8 or 4): fixed-size row
// loads and stores, no per-row length.
template <int N, bool kAdd>
void PutAddBlocksOfSize(const PutAddArgs& a) {
    const __m128i zero = _mm_setzero_si128(), c128 = _mm_set1_epi16(128);
    for (int c = 0; c < a.blockCount; ++c) {
        if (kAdd && !((a.coded >> c) & 1)) continue;
        const BlockPlace place = PlaceBlock(a, c, N);
        const std::int16_t* coef = a.blocks[c];
        std::uint8_t* row = place.p;
        for (int r = 0; r < N; ++r, row += place.step, coef += N) {
            __m128i k, s;
            if constexpr (N == 8)
                k = _mm_load_si128(reinterpret_cast<const __m128i*>(coef));
            else
                k = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(coef));
            if constexpr (kAdd) {
                __m128i p;
                if constexpr (N == 8) {
                    p = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(row));
                } else {
                    std::int32_t four;
                    std::memcpy(&four, row, 4);
                    p = _mm_cvtsi32_si128(four);
                }
                s = _mm_adds_epi16(_mm_unpacklo_epi8(p, zero), k);
            } else {
                // Intra macroblocks have no prediction that brought their rows in.
                _mm_prefetch(reinterpret_cast<const char*>(row) + 64, _MM_HINT_T0);
                s = _mm_adds_epi16(k, c128);
            }
            const __m128i out = _mm_packus_epi16(s, s);
            if constexpr (N == 8) {
                _mm_storel_epi64(reinterpret_cast<__m128i*>(row), out);
            } else {
                const std::int32_t four = _mm_cvtsi128_si32(out);
                std::memcpy(row, &four, 4);
            }
        }
    }
}

}  // namespace

void PutAddBlocksSSE2(const PutAddArgs& a) {
    switch (a.shift) {
        case 0:
            a.add ? PutAddBlocksOfSize<8, true>(a) : PutAddBlocksOfSize<8, false>(a);
            break;
        case 1:
            a.add ? PutAddBlocksOfSize<4, true>(a) : PutAddBlocksOfSize<4, false>(a);
            break;
        default:
            PutAddBlocksPortable(a);
            break;
    }
}

namespace {

// Rows of w samples (8 or 16) of one prediction case.
template <int W, bool XH, bool YH, bool AVG>
inline void PredictRowsSse2(const BlockPrediction& b) {
    // Locals: the stores below could otherwise alias the arguments.
    const std::uint8_t* s = b.s;
    std::uint8_t* d = b.d;
    const int lx = b.lx, sstep = b.sstep, dstep = b.dstep, h = b.h;
    const __m128i zero = _mm_setzero_si128(), two = _mm_set1_epi16(2);
    auto load = [](const std::uint8_t* p) {
        if constexpr (W == 16)
            return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        else
            return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
    };
    for (int r = 0; r < h; ++r, s += sstep, d += dstep) {
        // The macroblocks to the right read and write the next cache lines
        // of the rows: asked for now, they are there when they come.
        _mm_prefetch(reinterpret_cast<const char*>(s) + 64, _MM_HINT_T0);
        _mm_prefetch(reinterpret_cast<const char*>(d) + 64, _MM_HINT_T0);
        __m128i p;
        if constexpr (!XH && !YH) {
            p = load(s);
        } else if constexpr (!YH) {
            p = _mm_avg_epu8(load(s), load(s + 1));
        } else if constexpr (!XH) {
            p = _mm_avg_epu8(load(s), load(s + lx));
        } else {
            // (a + b + c + d + 2) >> 2 in 16-bit lanes.
            const __m128i a0 = load(s), a1 = load(s + 1), b0 = load(s + lx), b1 = load(s + lx + 1);
            auto sum = [&](auto unpack) {
                __m128i t = _mm_add_epi16(unpack(a0, zero), unpack(a1, zero));
                t = _mm_add_epi16(t, _mm_add_epi16(unpack(b0, zero), unpack(b1, zero)));
                return _mm_srli_epi16(_mm_add_epi16(t, two), 2);
            };
            const __m128i lo = sum([](__m128i x, __m128i z) { return _mm_unpacklo_epi8(x, z); });
            const __m128i hi = W == 16 ? sum([](__m128i x, __m128i z) { return _mm_unpackhi_epi8(x, z); }) : lo;
            p = _mm_packus_epi16(lo, hi);
        }
        if constexpr (AVG) p = _mm_avg_epu8(load(d), p);
        if constexpr (W == 16)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d), p);
        else
            _mm_storel_epi64(reinterpret_cast<__m128i*>(d), p);
    }
}

template <int W>
inline void PredictWidthSse2(const BlockPrediction& b) {
    switch ((b.xh ? 1 : 0) | (b.yh ? 2 : 0) | (b.average ? 4 : 0)) {
        case 0: return PredictRowsSse2<W, false, false, false>(b);
        case 1: return PredictRowsSse2<W, true, false, false>(b);
        case 2: return PredictRowsSse2<W, false, true, false>(b);
        case 3: return PredictRowsSse2<W, true, true, false>(b);
        case 4: return PredictRowsSse2<W, false, false, true>(b);
        case 5: return PredictRowsSse2<W, true, false, true>(b);
        case 6: return PredictRowsSse2<W, false, true, true>(b);
        default: return PredictRowsSse2<W, true, true, true>(b);
    }
}

// A run of macroblocks predicted at once: strips of 16, then 8, then the
// rest, each as its own block.
void PredictWideSse2(const BlockPrediction& b) {
    BlockPrediction strip = b;
    int c = 0;
    for (; c + 16 <= b.w; c += 16) {
        strip.s = b.s + c;
        strip.d = b.d + c;
        strip.w = 16;
        PredictWidthSse2<16>(strip);
    }
    if (c + 8 <= b.w) {
        strip.s = b.s + c;
        strip.d = b.d + c;
        strip.w = 8;
        PredictWidthSse2<8>(strip);
        c += 8;
    }
    if (c < b.w) {
        strip.s = b.s + c;
        strip.d = b.d + c;
        strip.w = b.w - c;
        PredictBlockPortable(strip);
    }
}

}  // namespace

void PredictBlockSIMD(const BlockPrediction& b) {
    if (b.w == 16)
        PredictWidthSse2<16>(b);
    else if (b.w == 8)
        PredictWidthSse2<8>(b);
    else if (b.w < 16)
        PredictBlockPortable(b);
    else
        PredictWideSse2(b);
}

void FormPredictionSIMD(const PredictionArgs& a) { FormPrediction<PredictBlockSIMD>(a); }

void ClearBlocksSSE2(std::int16_t* const* blocks, int count) {
    const __m128i zero = _mm_setzero_si128();
    for (int i = 0; i < count; ++i) {
        __m128i* b = reinterpret_cast<__m128i*>(blocks[i]);
        for (int k = 0; k < 8; ++k) _mm_store_si128(b + k, zero);
    }
}

}  // namespace mpegvideo
