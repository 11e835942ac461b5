// SSE2 members of the YCbCr and packed-YUV row kernels.
#include <emmintrin.h>

#include <cstdint>

#include "image/pixel_kernels.h"

namespace {

// The aligned stores in YCbCrToBgrx444Sse2 fault unless the low four address bits are zero.
bool Aligned16(const void* p) { return (reinterpret_cast<std::uintptr_t>(p) & 15) == 0; }

// Eight pixels of 16-bit B, G, R (saturated to bytes by the caller).
// red = Y + v + hi(v * 26345); blue = Y + 2u - hi(u * 14942). Green takes
// its two products as one 32-bit sum floored once, so it stays within one
// unit of the exact value like the other channels.
inline void Convert8(__m128i y16, __m128i u16, __m128i v16, __m128i* b, __m128i* g, __m128i* r) {
    *r = _mm_add_epi16(_mm_add_epi16(y16, v16), _mm_mulhi_epi16(v16, _mm_set1_epi16(26345)));
    *b = _mm_sub_epi16(_mm_add_epi16(y16, _mm_add_epi16(u16, u16)),
                       _mm_mulhi_epi16(u16, _mm_set1_epi16(14942)));
    // The low half of a lane multiplies u and the high half v, matching the u, v order of the
    // unpacks below. Taking away one whole v afterwards turns the factor 18734 / 65536 = 0.286
    // into -0.714. With u = v = 127 the sum is -485140, which floors to -8, so green is Y - 127 -
    // 8.
    const __m128i k = _mm_set1_epi32(static_cast<int>((18734u << 16) | static_cast<std::uint16_t>(-22554)));
    const __m128i lo = _mm_srai_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(u16, v16), k), 16);
    const __m128i hi = _mm_srai_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(u16, v16), k), 16);
    *g = _mm_add_epi16(_mm_sub_epi16(y16, v16), _mm_packs_epi32(lo, hi));
}

// Loads 8 samples of each row and converts them; b, g, r as 8 bytes each in
// the low halves of the results.
inline void Load8(const std::uint8_t* y, const std::uint8_t* cb, const std::uint8_t* cr, __m128i* b,
                  __m128i* g, __m128i* r) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i c128 = _mm_set1_epi16(128);
    // This load takes exactly 8 bytes from any address, so a group never reads past its own
    // samples.
    const __m128i y16 = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(y)), zero);
    const __m128i u16 =
        _mm_sub_epi16(_mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(cb)), zero), c128);
    const __m128i v16 =
        _mm_sub_epi16(_mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(cr)), zero), c128);
    // The 16-bit results lie between -226 and 481, so no lane wraps before the unsigned pack
    // clamps it to 0..255.
    __m128i b16, g16, r16;
    Convert8(y16, u16, v16, &b16, &g16, &r16);
    *b = _mm_packus_epi16(b16, b16);
    *g = _mm_packus_epi16(g16, g16);
    *r = _mm_packus_epi16(r16, r16);
}

}  // namespace

void YCbCrToBgrx444Sse2(const std::uint8_t* y, const std::uint8_t* cb, const std::uint8_t* cr, int width,
                        std::uint8_t* out) {
    if (!Aligned16(y) || !Aligned16(cb) || !Aligned16(cr) || !Aligned16(out)) {
        YCbCrToBgrx444Mmx(y, cb, cr, width, out);
        return;
    }
    // Width 21 gives 16 pixels in groups and 5 for the tail.
    const int groups = width & ~7;
    const __m128i zero = _mm_setzero_si128();
    for (int i = 0; i < groups; i += 8) {
        __m128i b, g, r;
        Load8(y + i, cb + i, cr + i, &b, &g, &r);
        // Interleaving bytes gives B G and R 0 pairs; interleaving those pairs gives B G R 0, four
        // pixels to a store.
        const __m128i bg = _mm_unpacklo_epi8(b, g);
        const __m128i r0 = _mm_unpacklo_epi8(r, zero);
        _mm_store_si128(reinterpret_cast<__m128i*>(out + 4 * i), _mm_unpacklo_epi16(bg, r0));
        _mm_store_si128(reinterpret_cast<__m128i*>(out + 4 * i + 16), _mm_unpackhi_epi16(bg, r0));
    }
    // The portable tail leaves the fourth byte as it was, while the groups above write 0 there.
    if (groups < width)
        YCbCrToBgrRow(y + groups, cb + groups, cr + groups, width - groups, out + 4 * groups, 1, 1);
}

void YCbCrToBgr444Sse2(const std::uint8_t* y, const std::uint8_t* cb, const std::uint8_t* cr, int width,
                       std::uint8_t* out) {
    const int groups = width & ~7;
    // Pixels are built here as 4-byte units and copied on without the fourth byte, so a group
    // writes exactly 24 bytes to out. The alignment allows aligned stores even when out has none.
    alignas(16) std::uint8_t px[32];
    const __m128i zero = _mm_setzero_si128();
    for (int i = 0; i < groups; i += 8) {
        __m128i b, g, r;
        Load8(y + i, cb + i, cr + i, &b, &g, &r);
        const __m128i bg = _mm_unpacklo_epi8(b, g);
        const __m128i r0 = _mm_unpacklo_epi8(r, zero);
        _mm_store_si128(reinterpret_cast<__m128i*>(px), _mm_unpacklo_epi16(bg, r0));
        _mm_store_si128(reinterpret_cast<__m128i*>(px + 16), _mm_unpackhi_epi16(bg, r0));
        std::uint8_t* o = out + 3 * i;
        for (int k = 0; k < 8; ++k) {
            o[3 * k + 0] = px[4 * k + 0];
            o[3 * k + 1] = px[4 * k + 1];
            o[3 * k + 2] = px[4 * k + 2];
        }
    }
    if (groups < width)
        YCbCrToBgrRow(y + groups, cb + groups, cr + groups, width - groups, out + 3 * groups, 0, 1);
}

void PackYuy2RowSse2(const std::uint8_t* y, const std::uint8_t* cb, const std::uint8_t* cr, int width,
                     std::uint8_t* out) {
    const int groups = width & ~15;
    // The even chroma sample is the low byte of a 16-bit lane and the odd one the high byte, so a
    // mask and a shift separate them: 10 and 13 average to (10 + 13 + 1) >> 1 = 12.
    const __m128i lowBytes = _mm_set1_epi16(0x00FF);
    for (int i = 0; i < groups; i += 16) {
        const __m128i yy = _mm_loadu_si128(reinterpret_cast<const __m128i*>(y + i));
        const __m128i uu = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cb + i));
        const __m128i vv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cr + i));
        // Average each even/odd chroma pair, rounding up.
        const __m128i ua = _mm_avg_epu16(_mm_and_si128(uu, lowBytes), _mm_srli_epi16(uu, 8));
        const __m128i va = _mm_avg_epu16(_mm_and_si128(vv, lowBytes), _mm_srli_epi16(vv, 8));
        // The averages never exceed 255, so this pack clamps nothing.
        const __m128i uv = _mm_unpacklo_epi8(_mm_packus_epi16(ua, ua), _mm_packus_epi16(va, va));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * i), _mm_unpacklo_epi8(yy, uv));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 2 * i + 16), _mm_unpackhi_epi8(yy, uv));
    }
    // groups is even, so no chroma pair is split between the loop and the tail, which also deals
    // with an odd last pixel.
    if (groups < width) PackYuy2Row(y + groups, cb + groups, cr + groups, width - groups, out + 2 * groups);
}
