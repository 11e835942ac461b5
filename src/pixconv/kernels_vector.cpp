// Vector members of the MMX kernel set, SSE2.
//
// Only where the benchmark showed a gain: planar 4:2:0 and packed 4:2:2 to
// RGB32 and RGB24 (video frames arrive as YUY2). Each member writes exactly
// the bytes of the portable MMX-set member: the same exact products shifted
// by 14 (as multiply-adds of 16-bit halves), the same groups of 8 pixels of
// a row pair or a row, and the portable spans for what the groups leave
// over.
#include "pixconv/convert_kernels.h"

#if defined(__SSE2__)

#include <emmintrin.h>

#include <cstring>

#include "pixconv/yuv420_rgb_rows.h"
#include "pixconv/yuv422_rgb_rows.h"

namespace pixconv {

namespace {

// A coefficient as two 16-bit halves whose sum it is, for one multiply-add
// per product: the blue term of either matrix does not fit 16 bits.
bool Split(std::int32_t c, __m128i* out) {
    const std::int32_t hi = c / 2, lo = c - hi;
    if (hi < -32768 || hi > 32767 || lo < -32768 || lo > 32767) return false;
    *out = _mm_set1_epi32(static_cast<std::int32_t>((static_cast<std::uint32_t>(lo) << 16) |
                                                    (static_cast<std::uint32_t>(hi) & 0xFFFF)));
    return true;
}

struct Coefficients {
    __m128i crR, crG, cbG, cbB;  // split pairs
    __m128i yGain;               // 16-bit, for the high half of (Y - 16) x 4 x gain
};

bool Prepare(const KernelContext& c, Coefficients* k) {
    if (c.coefs[kY] < 0 || c.coefs[kY] > 32767) return false;
    k->yGain = _mm_set1_epi16(static_cast<std::int16_t>(c.coefs[kY]));
    return Split(c.coefs[kCrR], &k->crR) && Split(c.coefs[kCrG], &k->crG) && Split(c.coefs[kCbG], &k->cbG) &&
           Split(c.coefs[kCbB], &k->cbB);
}

// floor(x x c / 16384) for four samples of (x, x) pairs, as 16-bit lanes
// doubled up to one per pixel.
inline __m128i PixelTerm(__m128i pairs, __m128i split) {
    const __m128i p = _mm_srai_epi32(_mm_madd_epi16(pairs, split), 14);
    const __m128i s = _mm_packs_epi32(p, p);
    return _mm_unpacklo_epi16(s, s);
}

inline __m128i PixelTerm2(__m128i a, __m128i splitA, __m128i b, __m128i splitB) {
    const __m128i p = _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(a, splitA), _mm_madd_epi16(b, splitB)), 14);
    const __m128i s = _mm_packs_epi32(p, p);
    return _mm_unpacklo_epi16(s, s);
}

// Four chroma samples of chroma row cRow at pair k as 16-bit U and V in the
// low four lanes.
template <int Src>
inline void LoadChroma(const Yuv420RgbPlanes& p, int cRow, int k, __m128i* u, __m128i* v) {
    if constexpr (Src == kNV12 || Src == kNV21) {
        // Both pointers address the same pair row; the first byte of each
        // pair is the low byte of its 16-bit lane.
        const std::uint8_t* row = std::min(p.c.u, p.c.v) + p.c.cStride * cRow + 2 * k;
        const __m128i pairs = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(row));
        const __m128i first = _mm_and_si128(pairs, _mm_set1_epi16(0xFF));
        const __m128i second = _mm_srli_epi16(pairs, 8);
        *u = Src == kNV12 ? first : second;
        *v = Src == kNV12 ? second : first;
    } else {
        std::int32_t uw, vw;
        std::memcpy(&uw, p.c.u + p.c.cStride * cRow + k, 4);
        std::memcpy(&vw, p.c.v + p.c.cStride * cRow + k, 4);
        const __m128i zero = _mm_setzero_si128();
        *u = _mm_unpacklo_epi8(_mm_cvtsi32_si128(uw), zero);
        *v = _mm_unpacklo_epi8(_mm_cvtsi32_si128(vw), zero);
    }
}

template <int Dst>
inline void StorePixels(std::uint8_t* out, __m128i r, __m128i g, __m128i b, __m128i alpha) {
    const __m128i bg = _mm_unpacklo_epi8(_mm_packus_epi16(b, b), _mm_packus_epi16(g, g));
    const __m128i ra = _mm_unpacklo_epi8(_mm_packus_epi16(r, r), alpha);
    const __m128i lo = _mm_unpacklo_epi16(bg, ra), hi = _mm_unpackhi_epi16(bg, ra);
    if constexpr (Dst == kRGB32) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), lo);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), hi);
    } else {
        // Drop every fourth byte: 8 pixels into 24 bytes.
        alignas(16) std::uint8_t quad[32];
        _mm_store_si128(reinterpret_cast<__m128i*>(quad), lo);
        _mm_store_si128(reinterpret_cast<__m128i*>(quad + 16), hi);
        for (int i = 0; i < 8; ++i) std::memcpy(out + 3 * i, quad + 4 * i, 3);
    }
}

template <int Src, int Dst>
void Yuv420ToRgbSse2(const KernelContext& c, std::uint8_t* dst, const std::uint8_t* p0,
                     const std::uint8_t* p1, const std::uint8_t* p2) {
    Coefficients k;
    if (!Prepare(c, &k)) {
        Yuv420ToRgb<Src, Dst, true>(c, dst, p0, p1, p2);
        return;
    }
    const int w = c.width, h = c.height;
    if (w / 2 == 0 || h / 2 == 0) return;
    const Yuv420RgbPlanes p = LocateYuv420Rgb<Src, Dst>(c, dst, p0, p1, p2);
    constexpr int bpp = kBytesPerPixel<Dst>;
    const int groupCols = (w / 8) * 8;
    const __m128i zero = _mm_setzero_si128(), c128 = _mm_set1_epi16(128), c16 = _mm_set1_epi16(16);
    const __m128i alpha = _mm_set1_epi8(static_cast<char>(c.alpha));

    for (int j = 0; j < p.pairsY; ++j) {
        for (int x = 0; x < groupCols; x += 8) {
            __m128i u, v;
            LoadChroma<Src>(p, j, x / 2, &u, &v);
            u = _mm_sub_epi16(u, c128);
            v = _mm_sub_epi16(v, c128);
            const __m128i uu = _mm_unpacklo_epi16(u, u), vv = _mm_unpacklo_epi16(v, v);
            const __m128i dR = PixelTerm(vv, k.crR);
            const __m128i dB = PixelTerm(uu, k.cbB);
            const __m128i dG = PixelTerm2(vv, k.crG, uu, k.cbG);
            for (int row = 2 * j; row < 2 * j + 2; ++row) {
                const __m128i y8 =
                    _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p.y + p.yStride * row + x));
                const __m128i y16 = _mm_slli_epi16(_mm_sub_epi16(_mm_unpacklo_epi8(y8, zero), c16), 2);
                const __m128i y = _mm_mulhi_epi16(y16, k.yGain);
                StorePixels<Dst>(p.dst + p.dStride * row + static_cast<std::ptrdiff_t>(x) * bpp,
                                 _mm_add_epi16(y, dR), _mm_add_epi16(y, dG), _mm_add_epi16(y, dB), alpha);
            }
        }
        for (int row = 2 * j; row < 2 * j + 2; ++row) Yuv420RgbSpan<Dst>(c, p, row, groupCols, w, false);
    }
    if (h & 1) Yuv420RgbSpan<Dst>(c, p, h - 1, 0, w, false);
}

// Packed 4:2:2 to RGB32 and RGB24: groups of 8 pixels (four pairs) of a row
// over the MMX set's first 4 x (w/4) columns, the portable span for the
// rest.
template <int Src, int Dst>
void Yuv422ToRgbSse2(const KernelContext& c, std::uint8_t* dst, const std::uint8_t* p0,
                     const std::uint8_t* p1, const std::uint8_t* p2) {
    Coefficients k;
    if (!Prepare(c, &k)) {
        Yuv422ToRgb<Src, Dst, true>(c, dst, p0, p1, p2);
        return;
    }
    const int w = c.width, h = c.height;
    constexpr int bpp = kBytesPerPixel<Dst>;
    const std::ptrdiff_t sStride = static_cast<std::ptrdiff_t>(w) * 2 + c.srcLumaPad;
    const std::ptrdiff_t dStride = static_cast<std::ptrdiff_t>(w) * bpp + c.dstLumaPad;
    const int groupCols = (w / 4) * 4;
    const int vectorCols = (groupCols / 8) * 8;
    const __m128i low = _mm_set1_epi16(0xFF), c128 = _mm_set1_epi16(128), c16 = _mm_set1_epi16(16);
    const __m128i alpha = _mm_set1_epi8(static_cast<char>(c.alpha));
    for (int row = 0; row < h; ++row) {
        const std::uint8_t* in = p0 + sStride * row;
        std::uint8_t* out = dst + dStride * row;
        for (int x = 0; x < vectorCols; x += 8) {
            // Four macropixels: luma in one byte of each 16-bit lane, chroma
            // (U, V, U, V, ...) in the other.
            const __m128i m = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 2 * x));
            const __m128i y8 = Src == kYUY2 ? _mm_and_si128(m, low) : _mm_srli_epi16(m, 8);
            const __m128i uv =
                _mm_sub_epi16(Src == kYUY2 ? _mm_srli_epi16(m, 8) : _mm_and_si128(m, low), c128);
            const __m128i uu = _mm_shufflehi_epi16(_mm_shufflelo_epi16(uv, 0xA0), 0xA0);
            const __m128i vv = _mm_shufflehi_epi16(_mm_shufflelo_epi16(uv, 0xF5), 0xF5);
            const __m128i dR = PixelTerm(vv, k.crR);
            const __m128i dB = PixelTerm(uu, k.cbB);
            const __m128i dG = PixelTerm2(vv, k.crG, uu, k.cbG);
            const __m128i y = _mm_mulhi_epi16(_mm_slli_epi16(_mm_sub_epi16(y8, c16), 2), k.yGain);
            StorePixels<Dst>(out + static_cast<std::ptrdiff_t>(x) * bpp, _mm_add_epi16(y, dR),
                             _mm_add_epi16(y, dG), _mm_add_epi16(y, dB), alpha);
        }
        Yuv422RgbSpan<Src, Dst>(c, in, out, row & 1, vectorCols / 2, w / 2, groupCols);
    }
}

}  // namespace

ConvertKernel SelectVectorKernel(std::int32_t srcFormat, std::int32_t dstFormat) {
    if (dstFormat != kRGB32 && dstFormat != kRGB24) return nullptr;
    const bool rgb32 = dstFormat == kRGB32;
    switch (srcFormat) {
        case kYV12:
        case kIYUV:
            return rgb32 ? &Yuv420ToRgbSse2<kYV12, kRGB32> : &Yuv420ToRgbSse2<kYV12, kRGB24>;
        case kNV12:
            return rgb32 ? &Yuv420ToRgbSse2<kNV12, kRGB32> : &Yuv420ToRgbSse2<kNV12, kRGB24>;
        case kNV21:
            return rgb32 ? &Yuv420ToRgbSse2<kNV21, kRGB32> : &Yuv420ToRgbSse2<kNV21, kRGB24>;
        case kYUY2:
            return rgb32 ? &Yuv422ToRgbSse2<kYUY2, kRGB32> : &Yuv422ToRgbSse2<kYUY2, kRGB24>;
        case kUYVY:
            return rgb32 ? &Yuv422ToRgbSse2<kUYVY, kRGB32> : &Yuv422ToRgbSse2<kUYVY, kRGB24>;
        default:
            return nullptr;
    }
}

}  // namespace pixconv

#else

namespace pixconv {

ConvertKernel SelectVectorKernel(std::int32_t, std::int32_t) { return nullptr; }

}  // namespace pixconv

#endif
