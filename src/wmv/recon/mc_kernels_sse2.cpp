// The SSE2 members of the motion-compensation kernel table: the WMV3 8x8
// bicubic and bilinear predictions, the residual add and the average of two
// predictions. Each gives the bytes of its portable routine (the tests run
// both on random blocks); the other members are the portable routines.
#include <emmintrin.h>

#include <utility>

#include "wmv/recon/mc_kernels.h"

namespace {

// Motion-compensated prediction here works on whole rows of 8 or 16 pixels. Samples are widened
// from bytes to 16-bit lanes, weighted, rounded, shifted, and packed back with unsigned
// saturation, which does the clamp to 0..255. The bicubic routines branch on the two
// quarter-sample fractions: a plain copy, one filter pass, or a vertical pass whose unclamped
// results feed a horizontal one. Callers reach the routines through a table that starts as a copy
// of the portable one and has five entries replaced.
inline __m128i Load8(const std::uint8_t* p) {
    return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), _mm_setzero_si128());
}

// The saturating pack turns negative lanes into 0 and lanes above 255 into 255, so callers need no
// clamp of their own. Both halves of the packed register are equal and just the low 8 bytes are
// written.
inline void Store8(std::uint8_t* p, __m128i v16) {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_packus_epi16(v16, v16));
}

// The weights of an entry add up to 1 << shift, for example -4 + 53 + 18 - 3 = 64 = 1 << 6, so a
// flat area keeps its value.
struct Taps {
    std::int16_t t[4];
    int shift;
};
// Indexed by the quarter-sample fraction; entry 3 is entry 1 mirrored. Entry 0 has shift 0, for
// which the rounding term 1 << (shift - 1) is undefined, so the callers branch away from a zero
// fraction before forming it.
constexpr Taps kBicubic[4] = {{{0, 1, 0, 0}, 0}, {{-4, 53, 18, -3}, 6}, {{-1, 9, 9, -1}, 4}, {{-3, 18, 53, -4}, 6}};

// Four 16-bit lanes of samples at -1, 0, +1, +2 (a step apart), weighted.
inline __m128i Weigh(const Taps& k, __m128i a, __m128i b, __m128i c, __m128i d) {
    // The low halves of the products are enough: with byte samples the sum lies between -7 * 255 =
    // -1785 and 71 * 255 = 18105, which fits a signed 16-bit lane.
    __m128i s = _mm_mullo_epi16(a, _mm_set1_epi16(k.t[0]));
    s = _mm_add_epi16(s, _mm_mullo_epi16(b, _mm_set1_epi16(k.t[1])));
    s = _mm_add_epi16(s, _mm_mullo_epi16(c, _mm_set1_epi16(k.t[2])));
    return _mm_add_epi16(s, _mm_mullo_epi16(d, _mm_set1_epi16(k.t[3])));
}

// Eight columns from src, `rows` rows.
void Bicubic8Columns(const std::uint8_t* src, std::int32_t ss, std::uint8_t* dst, std::int32_t ds, std::int32_t fx,
                     std::int32_t fy, std::int32_t rnd, std::int32_t rows) {
    // The stride is widened once so that src - s and src + 2 * s are computed at pointer width.
    const std::ptrdiff_t s = ss;
    if (fx == 0 && fy == 0) {
        for (int r = 0; r < rows; ++r, src += s, dst += ds)
            _mm_storel_epi64(reinterpret_cast<__m128i*>(dst), _mm_loadl_epi64(reinterpret_cast<const __m128i*>(src)));
        return;
    }
    const Taps& h = kBicubic[fx];
    const Taps& v = kBicubic[fy];
    if (fy == 0) {
        // rnd lowers the rounding here but raises it in the vertical case below. With shift 6 this
        // gives 32 or 31 for rnd 0 or 1, the vertical case 31 or 32.
        const __m128i round = _mm_set1_epi16(static_cast<std::int16_t>((1 << (h.shift - 1)) - rnd));
        for (int r = 0; r < rows; ++r, src += s, dst += ds) {
            // The last of the four loads ends at src + 9, so a row needs one readable sample
            // before the block and two after it.
            const __m128i sum = Weigh(h, Load8(src - 1), Load8(src), Load8(src + 1), Load8(src + 2));
            Store8(dst, _mm_srai_epi16(_mm_add_epi16(sum, round), h.shift));
        }
        return;
    }
    if (fx == 0) {
        const __m128i round = _mm_set1_epi16(static_cast<std::int16_t>((1 << (v.shift - 1)) - 1 + rnd));
        for (int r = 0; r < rows; ++r, src += s, dst += ds) {
            // The taps run down the column, so the block needs one readable row above it and two
            // below.
            const __m128i sum = Weigh(v, Load8(src - s), Load8(src), Load8(src + s), Load8(src + 2 * s));
            Store8(dst, _mm_srai_epi16(_mm_add_epi16(sum, round), v.shift));
        }
        return;
    }
    // The two passes together must shift by h.shift + v.shift. The second takes 7 and the first
    // the rest: 5 for two quarter positions, 3 for a quarter and a half, 1 for two halves. It is
    // thus at least 1, which keeps 1 << (k - 1) defined.
    const int k = h.shift + v.shift - 7;
    const __m128i round1 = _mm_set1_epi16(static_cast<std::int16_t>((1 << (k - 1)) + rnd - 1));
    const __m128i round2 = _mm_set1_epi32(64 - rnd);
    // _mm_set_epi16 takes the highest lane first, so t[0] lands in the even lanes and t[1] in the
    // odd ones, matching the order in which the unpacks below interleave the columns.
    const __m128i t01 = _mm_set_epi16(h.t[1], h.t[0], h.t[1], h.t[0], h.t[1], h.t[0], h.t[1], h.t[0]);
    const __m128i t23 = _mm_set_epi16(h.t[3], h.t[2], h.t[3], h.t[2], h.t[3], h.t[2], h.t[3], h.t[2]);
    const __m128i zero = _mm_setzero_si128();
    for (int r = 0; r < rows; ++r, src += s, dst += ds) {
        // The vertical pass over columns -1 .. 14 (the first 11 are used).
        const std::uint8_t* p = src - 1;
        // Each load takes 16 bytes from src - 1, so memory up to src + 14 must be readable in all
        // four rows although fewer columns count.
        const __m128i r0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p - s));
        const __m128i r1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i r2 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + s));
        const __m128i r3 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 2 * s));
        // The first pass stays signed and unclamped, since clamping here would change the final
        // result. Lanes of lo are columns -1 .. 6.
        const __m128i lo = _mm_srai_epi16(
            _mm_add_epi16(Weigh(v, _mm_unpacklo_epi8(r0, zero), _mm_unpacklo_epi8(r1, zero),
                                _mm_unpacklo_epi8(r2, zero), _mm_unpacklo_epi8(r3, zero)),
                          round1),
            k);
        // Lanes of hi are columns 7 .. 14.
        const __m128i hi = _mm_srai_epi16(
            _mm_add_epi16(Weigh(v, _mm_unpackhi_epi8(r0, zero), _mm_unpackhi_epi8(r1, zero),
                                _mm_unpackhi_epi8(r2, zero), _mm_unpackhi_epi8(r3, zero)),
                          round1),
            k);
        // Columns c - 1, c, c + 1 and c + 2 for c = 0 .. 7.
        const __m128i m0 = lo;
        // Shifts lo down one lane and fills the freed top lane with the first lane of hi, giving
        // columns 0 .. 7. The next two lines do the same for two and three lanes.
        const __m128i m1 = _mm_or_si128(_mm_srli_si128(lo, 2), _mm_slli_si128(hi, 14));
        const __m128i m2 = _mm_or_si128(_mm_srli_si128(lo, 4), _mm_slli_si128(hi, 12));
        const __m128i m3 = _mm_or_si128(_mm_srli_si128(lo, 6), _mm_slli_si128(hi, 10));
        // The sums need 32 bits: with half positions both ways they reach 41820, beyond a signed
        // 16-bit lane. Each multiply-add yields t[0] * m0 + t[1] * m1 or the matching pair for the
        // other two taps; a holds outputs 0 .. 3 and b outputs 4 .. 7.
        __m128i a = _mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(m0, m1), t01),
                                  _mm_madd_epi16(_mm_unpacklo_epi16(m2, m3), t23));
        __m128i b = _mm_add_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(m0, m1), t01),
                                  _mm_madd_epi16(_mm_unpackhi_epi16(m2, m3), t23));
        a = _mm_srai_epi32(_mm_add_epi32(a, round2), 7);
        b = _mm_srai_epi32(_mm_add_epi32(b, round2), 7);
        // After the shift the values lie within about -72 .. 327, so the signed pack loses nothing
        // and the clamp to bytes happens in Store8.
        Store8(dst, _mm_packs_epi32(a, b));
    }
}

// Just the low two bits of fx and fy select the filter, which keeps the index into kBicubic within
// 0 .. 3.
void Bicubic8x8(const std::uint8_t* src, std::int32_t ss, std::uint8_t* dst, std::int32_t ds, std::int32_t fx,
                std::int32_t fy, std::int32_t rnd) {
    Bicubic8Columns(src, ss, dst, ds, fx & 3, fy & 3, rnd, 8);
}

// The half-sample taps -1, 9, 9, -1 as shifts and adds: the same 16-bit
// values as the products.
template <bool Half>
inline __m128i WeighT(const Taps& k, __m128i a, __m128i b, __m128i c, __m128i d) {
    // Forms 9 * (b + c) - (a + d), with 9 * s as 8 * s + s. Samples 0, 10, 10, 0 give 160 + 20 - 0
    // = 180. The taps in k are ignored in this branch, so the caller must pass Half just for
    // position 2.
    if constexpr (Half) {
        const __m128i s = _mm_add_epi16(b, c);
        return _mm_sub_epi16(_mm_add_epi16(_mm_slli_epi16(s, 3), s), _mm_add_epi16(a, d));
    } else {
        return Weigh(k, a, b, c, d);
    }
}

// One direction: the four taps on 16 samples a step apart.
template <bool Half>
void Bicubic16OneWay(const std::uint8_t* src, std::ptrdiff_t s, std::uint8_t* dst, std::int32_t ds, const Taps& k,
                     std::ptrdiff_t step, __m128i round, std::int32_t rows) {
    const __m128i zero = _mm_setzero_si128();
    for (int r = 0; r < rows; ++r, src += s, dst += ds) {
        // step is 1 for horizontal filtering and the row stride for vertical. In the horizontal
        // case the last load reaches src + 17.
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src - step));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + step));
        const __m128i e = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 2 * step));
        const __m128i lo = _mm_srai_epi16(
            _mm_add_epi16(WeighT<Half>(k, _mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero),
                                       _mm_unpacklo_epi8(c, zero), _mm_unpacklo_epi8(e, zero)),
                          round),
            k.shift);
        const __m128i hi = _mm_srai_epi16(
            _mm_add_epi16(WeighT<Half>(k, _mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero),
                                       _mm_unpackhi_epi8(c, zero), _mm_unpackhi_epi8(e, zero)),
                          round),
            k.shift);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm_packus_epi16(lo, hi));
    }
}

// The horizontal pass of 8 outputs in 16-bit lanes. Every sum of the two
// passes lies in -9180 .. 41820, so with the rounding and a bias of 72 * 128
// it fits unsigned 16 bits: the wrapped products and sums give it exactly,
// and the logical shift less 72 is the arithmetic shift of the 32-bit form.
template <bool HalfH>
inline __m128i Horizontal8Narrow(const Taps& h, __m128i lo, __m128i hi, __m128i round2) {
    const __m128i m1 = _mm_or_si128(_mm_srli_si128(lo, 2), _mm_slli_si128(hi, 14));
    const __m128i m2 = _mm_or_si128(_mm_srli_si128(lo, 4), _mm_slli_si128(hi, 12));
    const __m128i m3 = _mm_or_si128(_mm_srli_si128(lo, 6), _mm_slli_si128(hi, 10));
    // round2 already carries the bias, which keeps the lanes non-negative as unsigned values. A
    // raw sum of -100 with rnd 0 becomes -100 + 64 + 9216 = 9180; shifted by 7 that is 71, and
    // less 72 it is -1, the same as -36 >> 7.
    const __m128i sum = _mm_add_epi16(WeighT<HalfH>(h, lo, m1, m2, m3), round2);
    return _mm_sub_epi16(_mm_srli_epi16(sum, 7), _mm_set1_epi16(72));
}

// Both directions, the vertical pass first.
template <bool HalfV, bool HalfH>
void Bicubic16TwoWays(const std::uint8_t* src, std::ptrdiff_t s, std::uint8_t* dst, std::int32_t ds, const Taps& h,
                      const Taps& v, std::int32_t rnd, std::int32_t rows) {
    const __m128i zero = _mm_setzero_si128();
    const int k = h.shift + v.shift - 7;
    const __m128i round1 = _mm_set1_epi16(static_cast<std::int16_t>((1 << (k - 1)) + rnd - 1));
    // The bias 72 * 128 is a multiple of 128, so it adds exactly 72 after the shift by 7 and does
    // not disturb the rounding.
    const __m128i round2 = _mm_set1_epi16(static_cast<std::int16_t>(64 - rnd + 72 * 128));
    for (int r = 0; r < rows; ++r, src += s, dst += ds) {
        // The vertical pass over columns -1 .. 22 (the first 19 are used).
        const std::uint8_t* p = src - 1;
        // Fetches 24 bytes as 16 plus 8, so nothing beyond src + 22 is read.
        auto rowv = [&](const std::uint8_t* q) {
            return std::make_pair(_mm_loadu_si128(reinterpret_cast<const __m128i*>(q)),
                                  _mm_loadl_epi64(reinterpret_cast<const __m128i*>(q + 16)));
        };
        const auto r0 = rowv(p - s), r1 = rowv(p), r2 = rowv(p + s), r3 = rowv(p + 2 * s);
        auto pass = [&](__m128i a, __m128i b, __m128i c, __m128i e) {
            return _mm_srai_epi16(_mm_add_epi16(WeighT<HalfV>(v, a, b, c, e), round1), k);
        };
        // va, vb and vc hold columns -1 .. 6, 7 .. 14 and 15 .. 22.
        const __m128i va = pass(_mm_unpacklo_epi8(r0.first, zero), _mm_unpacklo_epi8(r1.first, zero),
                                _mm_unpacklo_epi8(r2.first, zero), _mm_unpacklo_epi8(r3.first, zero));
        const __m128i vb = pass(_mm_unpackhi_epi8(r0.first, zero), _mm_unpackhi_epi8(r1.first, zero),
                                _mm_unpackhi_epi8(r2.first, zero), _mm_unpackhi_epi8(r3.first, zero));
        const __m128i vc = pass(_mm_unpacklo_epi8(r0.second, zero), _mm_unpacklo_epi8(r1.second, zero),
                                _mm_unpacklo_epi8(r2.second, zero), _mm_unpacklo_epi8(r3.second, zero));
        const __m128i left = Horizontal8Narrow<HalfH>(h, va, vb, round2);
        // vb serves twice: its first lanes complete the left outputs, and it starts the right
        // ones, as output 8 needs column 7 as its first tap.
        const __m128i right = Horizontal8Narrow<HalfH>(h, vb, vc, round2);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm_packus_epi16(left, right));
    }
}

void Bicubic16(const std::uint8_t* src, std::int32_t ss, std::uint8_t* dst, std::int32_t ds, std::int32_t vx,
               std::int32_t vy, std::int32_t rnd, std::int32_t rows) {
    // Whole-sample bits in vx and vy are dropped, so src must already point at the whole-sample
    // position.
    const std::int32_t fx = vx & 3, fy = vy & 3;
    const std::ptrdiff_t s = ss;
    if (fx == 0 || fy == 0) {
        if (fx == 0 && fy == 0) {
            for (int r = 0; r < rows; ++r, src += s, dst += ds)
                _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), _mm_loadu_si128(reinterpret_cast<const __m128i*>(src)));
            return;
        }
        // Exactly one fraction is nonzero here, and it picks both the taps and the direction.
        const std::int32_t f = fx ? fx : fy;
        const Taps& k = kBicubic[f];
        const std::ptrdiff_t step = fx ? 1 : s;
        // The rounding depends on the direction: for the half position it is 8 - rnd horizontally
        // and 7 + rnd vertically.
        const __m128i round = _mm_set1_epi16(
            static_cast<std::int16_t>(fx ? (1 << (k.shift - 1)) - rnd : (1 << (k.shift - 1)) - 1 + rnd));
        if (f == 2)
            Bicubic16OneWay<true>(src, s, dst, ds, k, step, round, rows);
        else
            Bicubic16OneWay<false>(src, s, dst, ds, k, step, round, rows);
        return;
    }
    const Taps& h = kBicubic[fx];
    const Taps& v = kBicubic[fy];
    // The half-sample choice is made once per block and compiled into each variant, so the row
    // loop carries no such test.
    if (fy == 2)
        fx == 2 ? Bicubic16TwoWays<true, true>(src, s, dst, ds, h, v, rnd, rows)
                : Bicubic16TwoWays<true, false>(src, s, dst, ds, h, v, rnd, rows);
    else
        fx == 2 ? Bicubic16TwoWays<false, true>(src, s, dst, ds, h, v, rnd, rows)
                : Bicubic16TwoWays<false, false>(src, s, dst, ds, h, v, rnd, rows);
}

// The fractions are used unmasked as weights out of 4, so they must lie in 0 .. 3. Nine rows of
// nine samples are read even when a fraction is 0.
void Bilinear8x8(const std::uint8_t* src, std::int32_t ss, std::uint8_t* dst, std::int32_t ds, std::int32_t fx,
                 std::int32_t fy, std::int32_t rnd) {
    const std::ptrdiff_t s = ss;
    const __m128i wa = _mm_set1_epi16(static_cast<std::int16_t>(4 - fx));
    const __m128i wb = _mm_set1_epi16(static_cast<std::int16_t>(fx));
    const __m128i va = _mm_set1_epi16(static_cast<std::int16_t>(4 - fy));
    const __m128i vb = _mm_set1_epi16(static_cast<std::int16_t>(fy));
    // The weights of both directions multiply to 16. Samples 10 and 20 with fx 1 and fy 0 give (30
    // + 20) * 4 = 200; adding 8 and shifting by 4 gives 13, while rnd 1 adds 7 and gives 12.
    const __m128i round = _mm_set1_epi16(static_cast<std::int16_t>(8 - rnd));
    auto row = [&](const std::uint8_t* p) {
        return _mm_add_epi16(_mm_mullo_epi16(Load8(p), wa), _mm_mullo_epi16(Load8(p + 1), wb));
    };
    // Each row is weighted horizontally once and carried over as the upper row of the next output.
    __m128i prev = row(src);
    for (int r = 0; r < 8; ++r, dst += ds) {
        src += s;
        const __m128i next = row(src);
        const __m128i sum = _mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(prev, va), _mm_mullo_epi16(next, vb)), round);
        // The sum is at most 16 * 255 + 8 = 4088 and not negative, so a logical shift will do.
        Store8(dst, _mm_srli_epi16(sum, 4));
        prev = next;
    }
}

// dst and pred share one stride, while the residual is packed at 8 values per row.
void AddResidual8x8(std::uint8_t* dst, const std::uint8_t* pred, const std::int16_t* residual, std::int32_t stride) {
    for (int r = 0; r < 8; ++r, dst += stride, pred += stride, residual += 8) {
        // The saturating add matters for extreme residuals: 32767 + 255 stays 32767 and is stored
        // as 255, where a wrapping add would turn negative and store 0.
        const __m128i v = _mm_adds_epi16(Load8(pred), _mm_loadu_si128(reinterpret_cast<const __m128i*>(residual)));
        Store8(dst, v);
    }
}

void AverageBlocks(const std::uint8_t* a, std::int32_t as, const std::uint8_t* b, std::int32_t bs, std::uint8_t* dst,
                   std::int32_t ds, std::int32_t width, std::int32_t height) {
    // The macroblock's widths without the column loops.
    if (width == 16) {
        // _mm_avg_epu8 rounds halves up, so 10 and 13 give 12.
        for (std::int32_t r = 0; r < height; ++r, a += as, b += bs, dst += ds)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst),
                             _mm_avg_epu8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a)),
                                          _mm_loadu_si128(reinterpret_cast<const __m128i*>(b))));
        return;
    }
    if (width == 8) {
        for (std::int32_t r = 0; r < height; ++r, a += as, b += bs, dst += ds)
            _mm_storel_epi64(reinterpret_cast<__m128i*>(dst),
                             _mm_avg_epu8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(a)),
                                          _mm_loadl_epi64(reinterpret_cast<const __m128i*>(b))));
        return;
    }
    // Other widths are cut into steps of 16, then 8, then single samples: width 12 takes one step
    // of 8 and four singles. No byte past width is touched.
    for (std::int32_t r = 0; r < height; ++r, a += as, b += bs, dst += ds) {
        std::int32_t c = 0;
        for (; c + 16 <= width; c += 16)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + c),
                             _mm_avg_epu8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(a + c)),
                                          _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + c))));
        for (; c + 8 <= width; c += 8)
            _mm_storel_epi64(reinterpret_cast<__m128i*>(dst + c),
                             _mm_avg_epu8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(a + c)),
                                          _mm_loadl_epi64(reinterpret_cast<const __m128i*>(b + c))));
        // The + 1 matches the rounding of the vector average, so columns agree whichever loop
        // handles them.
        for (; c < width; ++c) dst[c] = static_cast<std::uint8_t>((a[c] + b[c] + 1) >> 1);
    }
}

const WmvMcKernelTable kSse2 = [] {
    // The copy has to come first, as it would otherwise overwrite the members set below; those not
    // set keep their portable routine.
    WmvMcKernelTable t = *wmv_portable_mc_kernel_table();
    t.bicubic_8x8 = Bicubic8x8;
    t.bicubic_16 = Bicubic16;
    t.bilinear_8x8 = Bilinear8x8;
    t.add_residual_8x8 = AddResidual8x8;
    t.average_blocks = AverageBlocks;
    return t;
}();

}  // namespace

// The table has static storage and stays owned here.
const WmvMcKernelTable* wmv_sse2_mc_kernel_table() { return &kSse2; }
