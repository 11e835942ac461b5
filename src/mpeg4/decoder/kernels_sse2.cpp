// SSE2 kernels; each gives exactly the bytes of its portable routine
// (tests run both over random blocks at every pinned level).
#include <emmintrin.h>

#include <cstring>

#include "mpeg4/decoder/idct_tables.h"
#include "mpeg4/decoder/kernels.h"

// Builds the SSE2 kernel table by copying the portable table and replacing the entries that have a
// vector routine here; the two MPEG dequantisers keep their portable pointers. The prediction
// kernels read a reference through src and write dst, and the averaging ones also blend in what
// dst already holds. The residual path clears a block, dequantises it, transforms it in place and
// then adds it to or stores it over the pixels. Quarter-sample work runs as a row pass whose
// results feed a column pass, both built on one eight-sample filter. The routines keep no state
// between calls apart from two constant tables, each built on first use.
const MPEG4KernelTable* mpeg4_portable_kernel_table();

namespace {

// Reads exactly 8 bytes and zeroes the upper half of the register, so the 8-wide kernels touch no
// source column beyond the ones they need. Neither this load nor the other three helpers requires
// an aligned address.
inline __m128i Load64(const std::uint8_t* p) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)); }
inline __m128i Load128(const std::uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline void Store64(std::uint8_t* p, __m128i v) { _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v); }
inline void Store128(std::uint8_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }

// Widens the prediction bytes to 16 bits, adds the signed residual and lets the unsigned pack
// clamp to 0..255: 250 + 20 gives 255, and 5 - 9 gives 0.
void AddBlock(const std::int16_t* block, std::uint8_t* dst, int stride) {
    const __m128i zero = _mm_setzero_si128();
    for (int y = 0; y < 8; ++y, dst += stride) {
        __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 8 * y));
        __m128i d = _mm_unpacklo_epi8(Load64(dst), zero);
        // The saturating add matters for extreme residuals: 255 + 32767 stays at 32767 and packs
        // to 255, where a wrapping add would turn negative and pack to 0.
        Store64(dst, _mm_packus_epi16(_mm_adds_epi16(d, b), zero));
    }
}

// Overwrites the destination with the block, two rows per step, because one pack narrows sixteen
// values at once. Negative values become 0 and values above 255 become 255.
void PutBlock(const std::int16_t* block, std::uint8_t* dst, int stride) {
    for (int y = 0; y < 8; y += 2, dst += 2 * stride) {
        __m128i b0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 8 * y));
        __m128i b1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 8 * y + 8));
        __m128i p = _mm_packus_epi16(b0, b1);
        Store64(dst, p);
        // The second row sits in the upper half of the pack, and Store64 writes the lower half,
        // hence the shift by 8 bytes.
        Store64(dst + stride, _mm_srli_si128(p, 8));
    }
}

void Copy8(const std::uint8_t* src, std::uint8_t* dst, int ss, int ds, int rows) {
    for (int y = 0; y < rows; ++y, src += ss, dst += ds) Store64(dst, Load64(src));
}

void Copy16(const std::uint8_t* src, std::uint8_t* dst, int ss, int ds, int rows) {
    for (int y = 0; y < rows; ++y, src += ss, dst += ds) Store128(dst, Load128(src));
}

// (a + b + 1 - r) >> 1 on bytes.
inline __m128i Avg2(__m128i a, __m128i b, int rounding) {
    // The byte average instruction computes (a + b + 1) >> 1, which is the result for rounding 0.
    __m128i v = _mm_avg_epu8(a, b);
    // For rounding 1 the wanted value is (a + b) >> 1, which is one less exactly when a + b is
    // odd, and that is the low bit of a ^ b. With 3 and 4 the average is 4, the bit is 1 and the
    // result 3; with 3 and 5 the bit is 0 and 4 stands.
    if (rounding) v = _mm_sub_epi8(v, _mm_and_si128(_mm_xor_si128(a, b), _mm_set1_epi8(1)));
    return v;
}

// (a + b + c + d + k) >> 2 on the low 8 bytes, widened.
inline __m128i Avg4Lo(__m128i a, __m128i b, __m128i c, __m128i d, __m128i k) {
    const __m128i zero = _mm_setzero_si128();
    // Four bytes plus the bias reach at most 4 * 255 + 2 = 1022, so 16-bit lanes cannot overflow.
    __m128i s = _mm_add_epi16(_mm_add_epi16(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero)),
                              _mm_add_epi16(_mm_unpacklo_epi8(c, zero), _mm_unpacklo_epi8(d, zero)));
    return _mm_srli_epi16(_mm_add_epi16(s, k), 2);
}

// The same sum for the high 8 bytes; packing the low and high results together restores the sample
// order.
inline __m128i Avg4Hi(__m128i a, __m128i b, __m128i c, __m128i d, __m128i k) {
    const __m128i zero = _mm_setzero_si128();
    __m128i s = _mm_add_epi16(_mm_add_epi16(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero)),
                              _mm_add_epi16(_mm_unpackhi_epi8(c, zero), _mm_unpackhi_epi8(d, zero)));
    return _mm_srli_epi16(_mm_add_epi16(s, k), 2);
}

// Reads one column to the right of the block, 9 samples per row.
void HpelH8(const std::uint8_t* src, std::uint8_t* dst, int ss, int ds, int rows, int rounding) {
    for (int y = 0; y < rows; ++y, src += ss, dst += ds)
        Store64(dst, Avg2(Load64(src), Load64(src + 1), rounding));
}
// Reads one row below the block, rows + 1 in total.
void HpelV8(const std::uint8_t* src, std::uint8_t* dst, int ss, int ds, int rows, int rounding) {
    for (int y = 0; y < rows; ++y, src += ss, dst += ds)
        Store64(dst, Avg2(Load64(src), Load64(src + ss), rounding));
}
// The horizontal pair sums of 8 samples, widened.
inline __m128i PairSum8(const std::uint8_t* p) {
    const __m128i zero = _mm_setzero_si128();
    return _mm_add_epi16(_mm_unpacklo_epi8(Load64(p), zero), _mm_unpacklo_epi8(Load64(p + 1), zero));
}

// Each source row's pair sums are formed once and serve two output rows.
void HpelHV8(const std::uint8_t* src, std::uint8_t* dst, int ss, int ds, int rows, int rounding) {
    // The bias is 2 for rounding 0 and 1 for rounding 1. Four samples summing to 6 give (6 + 2) >>
    // 2 = 2 in the first case and (6 + 1) >> 2 = 1 in the second.
    const __m128i k = _mm_set1_epi16(static_cast<short>(2 - rounding));
    // Primes the loop with the sums of the first row, so that each pass has to load just the row
    // below.
    __m128i top = PairSum8(src);
    for (int y = 0; y < rows; ++y, src += ss, dst += ds) {
        __m128i bottom = PairSum8(src + ss);
        __m128i v = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(top, bottom), k), 2);
        Store64(dst, _mm_packus_epi16(v, v));
        // The lower row of this output is the upper row of the next; src advances by the same one
        // row, which keeps the two in step.
        top = bottom;
    }
}
void HpelH16(const std::uint8_t* src, std::uint8_t* dst, int ss, int ds, int rows, int rounding) {
    for (int y = 0; y < rows; ++y, src += ss, dst += ds)
        Store128(dst, Avg2(Load128(src), Load128(src + 1), rounding));
}
// Holds the upper row in a register and loads each source row once, rows + 1 loads in total.
void HpelV16(const std::uint8_t* src, std::uint8_t* dst, int ss, int ds, int rows, int rounding) {
    __m128i a = Load128(src);
    for (int y = 0; y < rows; ++y, src += ss, dst += ds) {
        __m128i b = Load128(src + ss);
        Store128(dst, Avg2(a, b, rounding));
        a = b;
    }
}
void HpelHV16(const std::uint8_t* src, std::uint8_t* dst, int ss, int ds, int rows, int rounding) {
    const __m128i k = _mm_set1_epi16(static_cast<short>(2 - rounding));
    const __m128i zero = _mm_setzero_si128();
    // Forms the pair sums of 16 neighbouring samples as two vectors of eight, since the sums need
    // 9 bits and no longer fit bytes.
    auto sums = [&](const std::uint8_t* p, __m128i* lo, __m128i* hi) {
        __m128i a = Load128(p), b = Load128(p + 1);
        *lo = _mm_add_epi16(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero));
        *hi = _mm_add_epi16(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero));
    };
    __m128i top_lo, top_hi;
    sums(src, &top_lo, &top_hi);
    for (int y = 0; y < rows; ++y, src += ss, dst += ds) {
        __m128i lo, hi;
        sums(src + ss, &lo, &hi);
        __m128i l = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(top_lo, lo), k), 2);
        __m128i h = _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(top_hi, hi), k), 2);
        Store128(dst, _mm_packus_epi16(l, h));
        // Both halves must be carried over together, or the next row would mix sums from different
        // source rows.
        top_lo = lo;
        top_hi = hi;
    }
}

// Blends the source into a prediction already in dst, rounding halves up. The averaging kernels
// take no rounding argument, so dst has to be filled before any of them runs.
void Avg16(const std::uint8_t* src, std::uint8_t* dst, int ss, int ds, int rows) {
    for (int y = 0; y < rows; ++y, src += ss, dst += ds) Store128(dst, _mm_avg_epu8(Load128(src), Load128(dst)));
}
// Interpolates first, then averages with dst, and each step rounds up on its own. Source samples 0
// and 1 give 1, and with 0 in dst the result is 1, although the exact mean is 0.25. Merging the
// steps into one sum would change the output bytes.
void AvgH16(const std::uint8_t* src, std::uint8_t* dst, int ss, int ds, int rows) {
    for (int y = 0; y < rows; ++y, src += ss, dst += ds)
        Store128(dst, _mm_avg_epu8(_mm_avg_epu8(Load128(src), Load128(src + 1)), Load128(dst)));
}
void AvgV16(const std::uint8_t* src, std::uint8_t* dst, int ss, int ds, int rows) {
    for (int y = 0; y < rows; ++y, src += ss, dst += ds)
        Store128(dst, _mm_avg_epu8(_mm_avg_epu8(Load128(src), Load128(src + ss)), Load128(dst)));
}
void AvgHV16(const std::uint8_t* src, std::uint8_t* dst, int ss, int ds, int rows) {
    // The bias is fixed at 2 because this family has no rounding control.
    const __m128i k = _mm_set1_epi16(2);
    for (int y = 0; y < rows; ++y, src += ss, dst += ds) {
        // Reads 17 columns and rows + 1 rows of the source.
        __m128i a = Load128(src), b = Load128(src + 1), c = Load128(src + ss), d = Load128(src + ss + 1);
        __m128i p = _mm_packus_epi16(Avg4Lo(a, b, c, d, k), Avg4Hi(a, b, c, d, k));
        Store128(dst, _mm_avg_epu8(p, Load128(dst)));
    }
}
void Avg8(const std::uint8_t* src, std::uint8_t* dst, int ss, int ds, int rows) {
    for (int y = 0; y < rows; ++y, src += ss, dst += ds) Store64(dst, _mm_avg_epu8(Load64(src), Load64(dst)));
}
void AvgH8(const std::uint8_t* src, std::uint8_t* dst, int ss, int ds, int rows) {
    for (int y = 0; y < rows; ++y, src += ss, dst += ds)
        Store64(dst, _mm_avg_epu8(_mm_avg_epu8(Load64(src), Load64(src + 1)), Load64(dst)));
}
void AvgV8(const std::uint8_t* src, std::uint8_t* dst, int ss, int ds, int rows) {
    for (int y = 0; y < rows; ++y, src += ss, dst += ds)
        Store64(dst, _mm_avg_epu8(_mm_avg_epu8(Load64(src), Load64(src + ss)), Load64(dst)));
}
void AvgHV8(const std::uint8_t* src, std::uint8_t* dst, int ss, int ds, int rows) {
    const __m128i k = _mm_set1_epi16(2);
    for (int y = 0; y < rows; ++y, src += ss, dst += ds) {
        // The four-way sum is formed and rounded before dst is blended in, as in the 16-wide
        // version.
        __m128i v = Avg4Lo(Load64(src), Load64(src + 1), Load64(src + ss), Load64(src + ss + 1), k);
        Store64(dst, _mm_avg_epu8(_mm_packus_epi16(v, v), Load64(dst)));
    }
}

// Eight stores written out: as a loop the compiler turns them into a
// string store, whose start-up costs more than the block.
void ClearBlock(std::int16_t* block) {
    // Eight stores of 16 bytes cover the 128 bytes of 64 coefficients.
    const __m128i z = _mm_setzero_si128();
    __m128i* p = reinterpret_cast<__m128i*>(block);
    _mm_storeu_si128(p + 0, z);
    _mm_storeu_si128(p + 1, z);
    _mm_storeu_si128(p + 2, z);
    _mm_storeu_si128(p + 3, z);
    _mm_storeu_si128(p + 4, z);
    _mm_storeu_si128(p + 5, z);
    _mm_storeu_si128(p + 6, z);
    _mm_storeu_si128(p + 7, z);
}

// Row pass of one row: the even and odd halves by pmaddwd of coefficient
// pairs, out[n] = E[n] + O[n], out[7 - n] = E[n] - O[n].
struct RowTable {
    alignas(16) std::int16_t even02[8];  // (W[n][0], W[n][2]) for n = 0..3
    // Holds (W[n][4], W[n][6]) and the odd arrays hold (W[n][1], W[n][3]) and (W[n][5], W[n][7]).
    // The 16-byte alignment is required, because RowPass reads these arrays with aligned loads
    // that fault otherwise.
    alignas(16) std::int16_t even46[8];
    alignas(16) std::int16_t odd13[8];
    alignas(16) std::int16_t odd57[8];
};

// The row matrices regrouped for RowPass. There are four of them for eight rows; Idct picks one
// per row through kRowGroup.
struct IdctTables {
    RowTable rows[4];
    IdctTables() {
        for (int g = 0; g < 4; ++g) {
            const auto& w = mpeg4_idct::kRowMatrix[g];
            // n is the output position and the second index of w is the input coefficient. Two
            // coefficients side by side let one multiply-add produce the partial sum of one output
            // in a 32-bit lane.
            for (int n = 0; n < 4; ++n) {
                rows[g].even02[2 * n] = w[n][0];
                rows[g].even02[2 * n + 1] = w[n][2];
                rows[g].even46[2 * n] = w[n][4];
                rows[g].even46[2 * n + 1] = w[n][6];
                rows[g].odd13[2 * n] = w[n][1];
                rows[g].odd13[2 * n + 1] = w[n][3];
                rows[g].odd57[2 * n] = w[n][5];
                rows[g].odd57[2 * n + 1] = w[n][7];
            }
        }
    }
};

const IdctTables& Tables() {
    // Built on the first call, with initialisation that the language makes safe against concurrent
    // callers, and constant from then on.
    static const IdctTables t;
    return t;
}

inline __m128i RowPass(const std::int16_t* x, const RowTable& t, std::int32_t rounding) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(x));
    // (x0, x2, x4, x6, x1, x3, x5, x7)
    __m128i lo = _mm_shufflelo_epi16(v, _MM_SHUFFLE(3, 1, 2, 0));  // x0 x2 x1 x3
    __m128i hi = _mm_shufflehi_epi16(v, _MM_SHUFFLE(3, 1, 2, 0));  // x4 x6 x5 x7 in the high half
    // Each shuffle copies one input pair into all four lanes, so that it meets the coefficients of
    // outputs 0 to 3 in a single multiply-add.
    __m128i p02 = _mm_shuffle_epi32(lo, _MM_SHUFFLE(0, 0, 0, 0));
    __m128i p13 = _mm_shuffle_epi32(lo, _MM_SHUFFLE(1, 1, 1, 1));
    __m128i p46 = _mm_shuffle_epi32(hi, _MM_SHUFFLE(2, 2, 2, 2));
    __m128i p57 = _mm_shuffle_epi32(hi, _MM_SHUFFLE(3, 3, 3, 3));
    __m128i e =
        _mm_add_epi32(_mm_madd_epi16(p02, _mm_load_si128(reinterpret_cast<const __m128i*>(t.even02))),
                      _mm_madd_epi16(p46, _mm_load_si128(reinterpret_cast<const __m128i*>(t.even46))));
    __m128i o = _mm_add_epi32(_mm_madd_epi16(p13, _mm_load_si128(reinterpret_cast<const __m128i*>(t.odd13))),
                              _mm_madd_epi16(p57, _mm_load_si128(reinterpret_cast<const __m128i*>(t.odd57))));
    __m128i r = _mm_set1_epi32(rounding);
    // Adding the rounding to the even half alone puts it once into both e + o and e - o.
    e = _mm_add_epi32(e, r);
    __m128i a = _mm_srai_epi32(_mm_add_epi32(e, o), 11);  // out 0..3
    // The differences come out in the order 7, 6, 5, 4, so the next shuffle reverses them before
    // the pack narrows to 16 bits with saturation.
    __m128i b = _mm_srai_epi32(_mm_sub_epi32(e, o), 11);  // out 7..4
    b = _mm_shuffle_epi32(b, _MM_SHUFFLE(0, 1, 2, 3));    // out 4..7
    return _mm_packs_epi32(a, b);
}

// Transforms the block in place: eight row passes with 32-bit sums, then one column pass in
// saturating 16-bit arithmetic. Each vector holds a whole row, so the column pass handles eight
// columns at once without a transpose.
void Idct(std::int16_t* block) {
    using namespace mpeg4_idct;
    const IdctTables& t = Tables();
    __m128i x[8];
    // An all-zero row passes as its rounding alone (rounding >> 11 in every
    // output), so it is not computed: most residual blocks are sparse.
    // Unrolled, so that each row's matrix and rounding are constants.
    const __m128i zero = _mm_setzero_si128();
#pragma GCC unroll 8
    for (int r = 0; r < 8; ++r) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 8 * r));
        // The mask is 0xFFFF when all eight coefficients compare equal to zero. The shortcut
        // equals what RowPass would return, so it must keep the rounding term; plain zeros could
        // shift the final pixels.
        x[r] = _mm_movemask_epi8(_mm_cmpeq_epi16(v, zero)) == 0xFFFF
                   ? _mm_set1_epi16(static_cast<short>(kRowRounding[r] >> 11))
                   : RowPass(block + 8 * r, t.rows[kRowGroup[r]], kRowRounding[r]);
    }
    // The high-half multiply yields (x * t) >> 16, so each constant acts as a signed fraction of
    // 65536 and stays below one half in magnitude.
    const __m128i tg1 = _mm_set1_epi16(kTan1), tg2 = _mm_set1_epi16(kTan2);
    const __m128i tg3 = _mm_set1_epi16(kTan3m1), c4 = _mm_set1_epi16(kCos4m1);
    // The saturating adds and subtracts are part of the exact result: with wrapping ones, large
    // coefficients would give different bytes.
    __m128i tp04 = _mm_adds_epi16(x[0], x[4]), tm04 = _mm_subs_epi16(x[0], x[4]);
    __m128i tp26 = _mm_adds_epi16(x[2], _mm_mulhi_epi16(x[6], tg2));
    __m128i tm26 = _mm_subs_epi16(_mm_mulhi_epi16(x[2], tg2), x[6]);
    // Rows 0, 2, 4 and 6 form the even half a0..a3; the odd rows form b0..b3 below.
    __m128i a0 = _mm_adds_epi16(tp04, tp26), a3 = _mm_subs_epi16(tp04, tp26);
    __m128i a1 = _mm_adds_epi16(tm04, tm26), a2 = _mm_subs_epi16(tm04, tm26);
    __m128i tp17 = _mm_adds_epi16(x[1], _mm_mulhi_epi16(x[7], tg1));
    __m128i tm17 = _mm_subs_epi16(_mm_mulhi_epi16(x[1], tg1), x[7]);
    // The multiply supplies just the fractional part, so x is added back and the effective factor
    // is 1 + tg3 / 65536. The same is done for t5 and, with c4, for b1 and b2.
    __m128i t3 = _mm_adds_epi16(x[3], _mm_mulhi_epi16(x[3], tg3));
    __m128i t5 = _mm_adds_epi16(x[5], _mm_mulhi_epi16(x[5], tg3));
    __m128i tp35 = _mm_adds_epi16(x[3], t5), tm35 = _mm_subs_epi16(t3, x[5]);
    __m128i b0 = _mm_adds_epi16(tp17, tp35), b3 = _mm_subs_epi16(tm17, tm35);
    __m128i u = _mm_subs_epi16(tp17, tp35), v = _mm_adds_epi16(tm17, tm35);
    __m128i p = _mm_adds_epi16(u, v), q = _mm_subs_epi16(u, v);
    __m128i b1 = _mm_adds_epi16(p, _mm_mulhi_epi16(p, c4)), b2 = _mm_adds_epi16(q, _mm_mulhi_epi16(q, c4));
    __m128i* out = reinterpret_cast<__m128i*>(block);
    // Output row n is a + b and row 7 - n is a - b. The shift adds no rounding of its own and
    // rounds down, so -1 becomes -1, not 0. Overwriting the block is possible here because x
    // already holds every row.
    _mm_storeu_si128(out + 0, _mm_srai_epi16(_mm_adds_epi16(a0, b0), 6));
    _mm_storeu_si128(out + 1, _mm_srai_epi16(_mm_adds_epi16(a1, b1), 6));
    _mm_storeu_si128(out + 2, _mm_srai_epi16(_mm_adds_epi16(a2, b2), 6));
    _mm_storeu_si128(out + 3, _mm_srai_epi16(_mm_adds_epi16(a3, b3), 6));
    _mm_storeu_si128(out + 4, _mm_srai_epi16(_mm_subs_epi16(a3, b3), 6));
    _mm_storeu_si128(out + 5, _mm_srai_epi16(_mm_subs_epi16(a2, b2), 6));
    _mm_storeu_si128(out + 6, _mm_srai_epi16(_mm_subs_epi16(a1, b1), 6));
    _mm_storeu_si128(out + 7, _mm_srai_epi16(_mm_subs_epi16(a0, b0), 6));
}

// sign(c) (2q |c| + k), 0 for 0, saturated to 16 bits: pmaddwd of
// (c, sign(c)) pairs with (2q, k).
void DequantH263(const std::int16_t* src, std::int16_t* dst, int q, const std::int16_t*) {
    // k is q for an odd q and q - 1 for an even one. With q = 4 the factors are 8 and 3, so a
    // coefficient of -5 gives -40 - 3 = -43. Position 0 is scaled like the rest, and the matrix
    // argument is ignored.
    int k = (q & 1) ? q : q - 1;
    const __m128i zero = _mm_setzero_si128();
    const __m128i factors = _mm_set_epi16(
        static_cast<short>(k), static_cast<short>(2 * q), static_cast<short>(k), static_cast<short>(2 * q),
        static_cast<short>(k), static_cast<short>(2 * q), static_cast<short>(k), static_cast<short>(2 * q));
    for (int i = 0; i < 64; i += 8) {
        __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
        // A true compare is -1, so the difference yields -1 for a negative coefficient, 1 for a
        // positive one and 0 for zero, which keeps k out of zero coefficients.
        __m128i sign = _mm_sub_epi16(_mm_cmpgt_epi16(zero, c), _mm_cmpgt_epi16(c, zero));
        __m128i lo = _mm_madd_epi16(_mm_unpacklo_epi16(c, sign), factors);
        __m128i hi = _mm_madd_epi16(_mm_unpackhi_epi16(c, sign), factors);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), _mm_packs_epi32(lo, hi));
    }
}

// The half-sample tap on 8 samples widened to 16 bits:
// (20 (a + b) - 6 (c + d) + 3 (e + f) - (g + h) + 16 - r) >> 5, clipped.
inline __m128i HalfTap8(__m128i a, __m128i b, __m128i c, __m128i d, __m128i e, __m128i f, __m128i g,
                        __m128i h, __m128i bias) {
    // The weights add up to 32, so a flat area of 100 gives (3200 + 16) >> 5 = 100. For byte
    // inputs the sum lies between -3570 and 11730 before the bias, which fits 16 bits. The result
    // can still lie outside 0..255 and is clamped by the pack in Quarter8.
    __m128i s = _mm_mullo_epi16(_mm_add_epi16(a, b), _mm_set1_epi16(20));
    s = _mm_sub_epi16(s, _mm_mullo_epi16(_mm_add_epi16(c, d), _mm_set1_epi16(6)));
    s = _mm_add_epi16(s, _mm_mullo_epi16(_mm_add_epi16(e, f), _mm_set1_epi16(3)));
    s = _mm_sub_epi16(s, _mm_add_epi16(g, h));
    return _mm_srai_epi16(_mm_add_epi16(s, bias), 5);
}

inline __m128i Widen(const std::uint8_t* p) { return _mm_unpacklo_epi8(Load64(p), _mm_setzero_si128()); }

// Finishes one group of eight: fraction 2 is the filtered value itself, while 1 and 3 average it
// with the full sample the caller names, under the same rounding flag. Fraction 0 must be handled
// before this point.
inline void Quarter8(std::uint8_t* out, __m128i half16, const std::uint8_t* sample, int frac, int rounding) {
    __m128i h = _mm_packus_epi16(half16, half16);
    if (frac != 2) h = Avg2(Load64(sample), h, rounding);
    Store64(out, h);
}

void QpelRow(const std::uint8_t* e, std::uint8_t* out, int n, int frac, int rounding) {
    if (frac == 0) {
        std::memcpy(out, e, static_cast<std::size_t>(n));
        return;
    }
    const __m128i bias = _mm_set1_epi16(static_cast<short>(16 - rounding));
    // Each step writes 8 bytes, so out needs room for n rounded up to a multiple of 8.
    for (int x = 0; x < n; x += 8) {
        const std::uint8_t* p = e + x;
        // The pairs go outwards from the midpoint between p[0] and p[1]: first the two nearest
        // samples, last p[-3] and p[4].
        __m128i h = HalfTap8(Widen(p), Widen(p + 1), Widen(p - 1), Widen(p + 2), Widen(p - 2), Widen(p + 3),
                             Widen(p - 3), Widen(p + 4), bias);
        // Position 3/4 lies closer to the next sample, so the average takes p + 1 there and p for
        // 1/4.
        Quarter8(out + x, h, frac == 3 ? p + 1 : p, frac, rounding);
    }
}

void QpelCol(const std::uint8_t* const* rows, std::uint8_t* out, int out_stride, int n, int height, int frac,
             int rounding) {
    const __m128i bias = _mm_set1_epi16(static_cast<short>(16 - rounding));
    for (int y = 0; y < height; ++y, out += out_stride) {
        // Entry 3 is the row of the first output, so the filter's r[-3] .. r[4] are rows[y] ..
        // rows[y + 7]. With a height of 8 the last output row reaches rows[14].
        const std::uint8_t* const* r = rows + y + 3;
        // With no vertical fraction the row-pass result is already final and is copied unchanged.
        if (frac == 0) {
            std::memcpy(out, r[0], static_cast<std::size_t>(n));
            continue;
        }
        for (int x = 0; x < n; x += 8) {
            __m128i h = HalfTap8(Widen(r[0] + x), Widen(r[1] + x), Widen(r[-1] + x), Widen(r[2] + x),
                                 Widen(r[-2] + x), Widen(r[3] + x), Widen(r[-3] + x), Widen(r[4] + x), bias);
            // As in the row pass, 3/4 averages with the nearer row below.
            Quarter8(out + x, h, (frac == 3 ? r[1] : r[0]) + x, frac, rounding);
        }
    }
}

MPEG4KernelTable MakeTable() {
    // Starting from a full copy means that an entry not replaced below still points to a working
    // portable routine.
    MPEG4KernelTable t = *mpeg4_portable_kernel_table();
    t.k_add_block = AddBlock;
    t.k_put_block = PutBlock;
    t.k_copy8 = Copy8;
    t.k_hpel_h8 = HpelH8;
    t.k_hpel_v8 = HpelV8;
    t.k_hpel_hv8 = HpelHV8;
    t.k_copy16 = Copy16;
    t.k_hpel_h16 = HpelH16;
    t.k_hpel_v16 = HpelV16;
    t.k_hpel_hv16 = HpelHV16;
    t.k_avg16 = Avg16;
    t.k_avg_h16 = AvgH16;
    t.k_avg_v16 = AvgV16;
    t.k_avg_hv16 = AvgHV16;
    t.k_avg8 = Avg8;
    t.k_avg_h8 = AvgH8;
    t.k_avg_v8 = AvgV8;
    t.k_avg_hv8 = AvgHV8;
    t.k_clear_block = ClearBlock;
    t.k_idct = Idct;
    t.k_dequant_h263 = DequantH263;
    t.k_qpel_row = QpelRow;
    t.k_qpel_col = QpelCol;
    return t;
}

}  // namespace

// The table is built on the first call and lives until the program ends, so callers can keep the
// pointer.
const MPEG4KernelTable* mpeg4_sse2_kernel_table() {
    static const MPEG4KernelTable t = MakeTable();
    return &t;
}
