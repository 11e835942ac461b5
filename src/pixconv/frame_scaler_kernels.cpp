/*
 * Resamples one image plane into a centred rectangle of the output by walking precomputed index
 * and weight tables. The two selectors turn a mode into a function pointer with one common
 * signature. The nearest family copies elements straight from the indexed positions; both blending
 * families run through ScaleFiltered, which mixes two source rows into a scratch row where a
 * weight applies and then resamples horizontally. The tables are only read, but the weight cursors
 * advance as they are asked, so rows and elements have to be visited in ascending order.
 */
#include "pixconv/frame_scaler_kernels.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <new>

namespace pixconv {

namespace {

// Weights are fractions of 65536 and the shift drops the remainder, so results round down: 100 and
// 200 with weights 49152 and 16384 give 8192000 >> 16 = 125. A pair adding up to at most 65536
// keeps the result within the larger input, which lets callers narrow it without clamping.
inline std::uint32_t Mix(std::uint32_t a, std::uint32_t b, const ScaleWeight& w) {
    return (a * static_cast<std::uint32_t>(w.first) + b * static_cast<std::uint32_t>(w.second)) >> 16;
}

template <int Elem>
struct Traits;

template <int Bytes>
struct ByteElement {
    static constexpr int kBytes = Bytes;
    static void Blend(std::uint8_t* out, const std::uint8_t* a, const std::uint8_t* b, const ScaleWeight& w) {
        for (int i = 0; i < Bytes; ++i) out[i] = static_cast<std::uint8_t>(Mix(a[i], b[i], w));
    }
};

template <>
struct Traits<kElemPlane8> : ByteElement<1> {};
template <>
struct Traits<kElemPairs> : ByteElement<2> {};
template <>
struct Traits<kElemRGB24> : ByteElement<3> {};
template <>
struct Traits<kElemRGB32> : ByteElement<4> {};
// Macropixels blend byte by byte when whole rows are blended vertically.
template <>
struct Traits<kElemYUY2> : ByteElement<4> {};
template <>
struct Traits<kElemUYVY> : ByteElement<4> {};

// 16-bit pixels blend field by field; a blended RGB555 pixel has bit 15
// clear.
template <int RShift, int GBits>
struct WordElement {
    static constexpr int kBytes = 2;
    // Fields are unpacked before mixing because blending the raw bytes would carry bits from one
    // field into the next. With RGB565, 0xFFFF and 0x0000 at 32768 each give r = 15, g = 31, b =
    // 15, repacked as 0x7BEF.
    static void Blend(std::uint8_t* out, const std::uint8_t* a, const std::uint8_t* b, const ScaleWeight& w) {
        const std::uint32_t pa = a[0] | (a[1] << 8), pb = b[0] | (b[1] << 8);
        constexpr std::uint32_t gMask = (1u << GBits) - 1;
        const std::uint32_t r = Mix((pa >> RShift) & 31, (pb >> RShift) & 31, w);
        const std::uint32_t g = Mix((pa >> 5) & gMask, (pb >> 5) & gMask, w);
        const std::uint32_t bl = Mix(pa & 31, pb & 31, w);
        const std::uint32_t p = (r << RShift) | (g << 5) | bl;
        out[0] = static_cast<std::uint8_t>(p);
        out[1] = static_cast<std::uint8_t>(p >> 8);
    }
};
template <>
struct Traits<kElemRGB555> : WordElement<10, 5> {};
template <>
struct Traits<kElemRGB565> : WordElement<11, 6> {};

// For these two, kBytes is the 4-byte macropixel while widths and strides count pixels of 2 bytes;
// the kernels test this flag to choose the right unit.
template <int Elem>
inline constexpr bool kPacked = Elem == kElemYUY2 || Elem == kElemUYVY;

// Byte offsets in a macropixel, and of pixel n's Y in a row.
template <int Elem>
struct Macro {
    static constexpr int kY0 = Elem == kElemYUY2 ? 0 : 1;
    static constexpr int kU = Elem == kElemYUY2 ? 1 : 0;
    static constexpr int kY1 = Elem == kElemYUY2 ? 2 : 3;
    static constexpr int kV = Elem == kElemYUY2 ? 3 : 2;
    // Luma samples sit 2 bytes apart in both layouts, so n = 3 gives byte 6 for YUY2 and byte 7
    // for UYVY.
    static std::ptrdiff_t YAt(std::int32_t n) { return 2 * static_cast<std::ptrdiff_t>(n) + kY0; }
};

// Where a plane's picture and rows lie.
struct Geometry {
    std::uint8_t* origin;
    std::ptrdiff_t outStride;
    std::ptrdiff_t srcStride;
    std::size_t rowBytes;  // of the fitted picture
};

// Widths count elements and pads count bytes. The centring halves round down, so an odd leftover
// puts the extra row or column at the bottom or right. With 3-byte elements, wo = 100, ho = 80, wf
// = 80, hf = 60 and no padding, the stride is 300 and the origin lies at 300 * 10 + 10 * 3 = 3030.
Geometry Locate(std::uint8_t* dst, int bytes, std::int32_t wf, std::int32_t hf, std::int32_t wo,
                std::int32_t ho, std::int32_t ws, std::int32_t sPad, std::int32_t oPad) {
    const std::ptrdiff_t oStride = static_cast<std::ptrdiff_t>(wo) * bytes + oPad;
    const std::ptrdiff_t sStride = static_cast<std::ptrdiff_t>(ws) * bytes + sPad;
    std::uint8_t* origin =
        dst + oStride * ((ho - hf) / 2) + static_cast<std::ptrdiff_t>((wo - wf) / 2) * bytes;
    return {origin, oStride, sStride, static_cast<std::size_t>(wf) * bytes};
}

// Per-row weight choice of each family. Mode 1 blends only where the
// index repeats, consuming its pairs in order; mode 3 blends every inner
// element with the pair of its own entry. The first and last elements are
// never blended.
template <int Mode>
struct Weights {
    const std::int32_t* index;
    const ScaleWeight* pairs;
    std::int32_t count;
    std::int32_t next = 0;

    // Returns null when the element is to be copied unblended. In mode 1 call it once per k in
    // ascending order, since each hit uses up a pair: index 0 0 1 1 2 with last = 4 yields null,
    // pairs[0], null, pairs[1], null. Running out of pairs also yields null.
    const ScaleWeight* For(std::int32_t k, std::int32_t last) {
        if (k == 0 || k == last) return nullptr;
        if constexpr (Mode == 3) {
            return k < count ? &pairs[k] : nullptr;
        } else {
            if (index[k] != index[k - 1] || next >= count) return nullptr;
            return &pairs[next++];
        }
    }
};

// One fitted row from a row of ws elements (the source or the vertical
// blend). The sample after the last one is the last one itself: a
// magnified mapping may point a blend there.
template <int Elem, int Mode>
void ScaleRow(const ScalePassTables& t, std::uint8_t* out, const std::uint8_t* row, std::int32_t wf,
              std::int32_t ws) {
    using E = Traits<Elem>;
    constexpr int B = E::kBytes;
    // Built afresh on each call, so every row starts again at the first pair.
    Weights<Mode> wx{t.xIndex, t.xWeights, t.xWeightCount};
    for (std::int32_t x = 0; x < wf; ++x) {
        const std::int32_t i = t.xIndex[x];
        const std::uint8_t* a = row + static_cast<std::ptrdiff_t>(i) * B;
        if (const ScaleWeight* w = wx.For(x, wf - 1))
            E::Blend(out + static_cast<std::ptrdiff_t>(x) * B, a,
                     row + static_cast<std::ptrdiff_t>(std::min(i + 1, ws - 1)) * B, *w);
        else
            std::memcpy(out + static_cast<std::ptrdiff_t>(x) * B, a, B);
    }
}

// The packed 4:2:2 form: luma by pixel through the x tables, chroma by
// macropixel through the chroma x tables.
template <int Elem, int Mode>
void ScalePackedRow(const ScalePassTables& t, std::uint8_t* out, const std::uint8_t* row, std::int32_t wf,
                    std::int32_t ws) {
    using M = Macro<Elem>;
    const std::int32_t macros = wf / 2, srcMacros = ws / 2;
    Weights<Mode> wx{t.xIndex, t.xWeights, t.xWeightCount};
    Weights<Mode> wc{t.chromaXIndex, t.chromaXWeights, t.chromaXWeightCount};
    // Advances wx as a side effect, so it has to run once per pixel from left to right; the loop's
    // two separate statements, 2 * j then 2 * j + 1, guarantee that order.
    auto luma = [&](std::int32_t x) -> std::uint8_t {
        const std::int32_t i = t.xIndex[x];
        const std::uint8_t a = row[M::YAt(i)];
        if (const ScaleWeight* w = wx.For(x, wf - 1))
            return static_cast<std::uint8_t>(Mix(a, row[M::YAt(std::min(i + 1, ws - 1))], *w));
        return a;
    };
    for (std::int32_t j = 0; j < macros; ++j) {
        std::uint8_t* o = out + 4 * static_cast<std::ptrdiff_t>(j);
        o[M::kY0] = luma(2 * j);
        o[M::kY1] = luma(2 * j + 1);
        const std::int32_t m = t.chromaXIndex[j];
        const std::uint8_t* a = row + 4 * static_cast<std::ptrdiff_t>(m);
        // One lookup serves both U and V; a second call would use up another pair in mode 1 and
        // shift the chroma weights that follow.
        if (const ScaleWeight* w = wc.For(j, macros - 1)) {
            const std::uint8_t* b = row + 4 * static_cast<std::ptrdiff_t>(std::min(m + 1, srcMacros - 1));
            o[M::kU] = static_cast<std::uint8_t>(Mix(a[M::kU], b[M::kU], *w));
            o[M::kV] = static_cast<std::uint8_t>(Mix(a[M::kV], b[M::kV], *w));
        } else {
            o[M::kU] = a[M::kU];
            o[M::kV] = a[M::kV];
        }
    }
}

template <int Elem, int Mode>
void ScaleFiltered(const ScalePassTables& t, std::uint8_t* dst, const std::uint8_t* src, std::int32_t wf,
                   std::int32_t hf, std::int32_t wo, std::int32_t ho, std::int32_t ws, std::int32_t hs,
                   std::int32_t sPad, std::int32_t oPad) {
    using E = Traits<Elem>;
    // Packed rows hold ws / 2 macropixels of 4 bytes: 2 bytes per pixel.
    constexpr int B = kPacked<Elem> ? 2 : E::kBytes;
    const Geometry g = Locate(dst, B, wf, hf, wo, ho, ws, sPad, oPad);
    const std::size_t srcRowBytes = static_cast<std::size_t>(ws) * B;
    // Holds one row of source width. If the allocation fails, the function returns with the
    // destination untouched.
    std::unique_ptr<std::uint8_t[]> temp(new (std::nothrow) std::uint8_t[srcRowBytes]);
    if (!temp) return;
    auto row = [&](std::uint8_t* out, const std::uint8_t* in) {
        if constexpr (kPacked<Elem>)
            ScalePackedRow<Elem, Mode>(t, out, in, wf, ws);
        else
            ScaleRow<Elem, Mode>(t, out, in, wf, ws);
    };
    // Lives across the whole row loop, unlike the horizontal cursors, because in mode 1 the pairs
    // are handed out down the picture.
    Weights<Mode> wy{t.yIndex, t.yWeights, t.yWeightCount};
    for (std::int32_t r = 0; r < hf; ++r) {
        std::uint8_t* out = g.origin + g.outStride * r;
        const std::int32_t i = t.yIndex[r];
        const std::uint8_t* a = src + g.srcStride * i;
        if (const ScaleWeight* w = wy.For(r, hf - 1)) {
            const std::uint8_t* b = src + g.srcStride * std::min(i + 1, hs - 1);
            // The whole source row is mixed before any horizontal step. Each pass rounds down
            // separately, so swapping the passes could change output bytes. Packed rows advance by
            // a full 4-byte macropixel, which meets the row end exactly when ws is even.
            for (std::size_t n = 0; n < srcRowBytes; n += E::kBytes) E::Blend(&temp[n], a + n, b + n, *w);
            row(out, temp.get());
        } else {
            row(out, a);
        }
    }
}

}  // namespace

// Whole elements move unchanged, including bit 15 of RGB555, which a blend would clear. Table
// indices are used without clamping, so they must lie inside the source.
template <int Elem>
void NearestKernel(const ScalePassTables& t, std::uint8_t* dst, const std::uint8_t* src, std::int32_t wf,
                   std::int32_t hf, std::int32_t wo, std::int32_t ho, std::int32_t ws, std::int32_t,
                   std::int32_t sPad, std::int32_t oPad) {
    constexpr int B = kPacked<Elem> ? 2 : Traits<Elem>::kBytes;
    const Geometry g = Locate(dst, B, wf, hf, wo, ho, ws, sPad, oPad);
    for (std::int32_t r = 0; r < hf; ++r) {
        std::uint8_t* out = g.origin + g.outStride * r;
        // A repeated source row is a copy of the picture row above.
        if (r > 0 && t.yIndex[r] == t.yIndex[r - 1]) {
            // Reads back the destination, so the row above must already be finished; for yIndex 0
            // 0 1, row 1 is copied from row 0 and row 2 is resampled.
            std::memcpy(out, out - g.outStride, g.rowBytes);
            continue;
        }
        const std::uint8_t* in = src + g.srcStride * t.yIndex[r];
        if constexpr (kPacked<Elem>) {
            using M = Macro<Elem>;
            for (std::int32_t j = 0; j < wf / 2; ++j) {
                std::uint8_t* o = out + 4 * static_cast<std::ptrdiff_t>(j);
                const std::uint8_t* m = in + 4 * static_cast<std::ptrdiff_t>(t.chromaXIndex[j]);
                // Luma and chroma follow separate tables, so the two Y bytes of one output
                // macropixel may come from different source macropixels, while U and V share one.
                o[M::kY0] = in[M::YAt(t.xIndex[2 * j])];
                o[M::kY1] = in[M::YAt(t.xIndex[2 * j + 1])];
                o[M::kU] = m[M::kU];
                o[M::kV] = m[M::kV];
            }
        } else {
            for (std::int32_t x = 0; x < wf; ++x)
                std::memcpy(out + static_cast<std::ptrdiff_t>(x) * B,
                            in + static_cast<std::ptrdiff_t>(t.xIndex[x]) * B, B);
        }
    }
}

// Where no index repeats the one before it, nothing is blended and the output equals a nearest
// pick.
template <int Elem>
void RepeatBlendKernel(const ScalePassTables& t, std::uint8_t* dst, const std::uint8_t* src, std::int32_t wf,
                       std::int32_t hf, std::int32_t wo, std::int32_t ho, std::int32_t ws, std::int32_t hs,
                       std::int32_t sPad, std::int32_t oPad) {
    ScaleFiltered<Elem, 1>(t, dst, src, wf, hf, wo, ho, ws, hs, sPad, oPad);
}

// Weights are looked up by position, so inner rows and elements are blended even where the index
// does not repeat.
template <int Elem>
void BilinearKernel(const ScalePassTables& t, std::uint8_t* dst, const std::uint8_t* src, std::int32_t wf,
                    std::int32_t hf, std::int32_t wo, std::int32_t ho, std::int32_t ws, std::int32_t hs,
                    std::int32_t sPad, std::int32_t oPad) {
    ScaleFiltered<Elem, 3>(t, dst, src, wf, hf, wo, ho, ws, hs, sPad, oPad);
}

// Fills the mode 2 slots, so callers get a callable pointer that leaves the destination untouched
// rather than null.
void ScaleNothing(const ScalePassTables&, std::uint8_t*, const std::uint8_t*, std::int32_t, std::int32_t,
                  std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t) {}

ScaleKernel SelectScaleKernel(std::int32_t mode, std::int32_t format) {
    // Columns: RGB555, RGB565, RGB24, RGB32, YUY2, UYVY, then the planar
    // subtypes 6 to 9 (whose main kernel works on 8-bit planes).
    static constexpr ScaleKernel kMain[4][7] = {
        {NearestPixel16, NearestPixel16, NearestRGB24, NearestRGB32, NearestYUY2, NearestUYVY, NearestPlane8},
        {RepeatBlendRGB555, RepeatBlendRGB565, RepeatBlendRGB24, RepeatBlendRGB32, RepeatBlendYUY2,
         RepeatBlendUYVY, RepeatBlendPlane8},
        {ScaleNothing, ScaleNothing, ScaleNothing, ScaleNothing, ScaleNothing, ScaleNothing, ScaleNothing},
        {BilinearRGB555, BilinearRGB565, BilinearRGB24, BilinearRGB32, BilinearYUY2, BilinearUYVY,
         BilinearPlane8},
    };
    if (mode < 0 || mode > 3 || format < 0 || format > 9) return nullptr;
    // Formats 6 to 9 share the last column: mode 3 with format 8 reads kMain[3][6],
    // BilinearPlane8.
    return kMain[mode][std::min(format, 6)];
}

// Nearest reuses the 2-byte copy that also serves 16-bit pixels. A mode outside 0 to 3 gives null.
ScaleKernel SelectPairKernel(std::int32_t mode) {
    static constexpr ScaleKernel kPair[4] = {NearestPixel16, RepeatBlendPairs, ScaleNothing, BilinearPairs};
    return mode >= 0 && mode <= 3 ? kPair[mode] : nullptr;
}

// The header only declares these templates, so the bodies have to be instantiated here for its
// kernel constants to link. A new element needs its own line below as well as a Traits
// specialisation.
#define PIXCONV_INSTANTIATE(elem)                                                                            \
    template void NearestKernel<elem>(const ScalePassTables&, std::uint8_t*, const std::uint8_t*,            \
                                      std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t,  \
                                      std::int32_t, std::int32_t, std::int32_t);                             \
    template void RepeatBlendKernel<elem>(const ScalePassTables&, std::uint8_t*, const std::uint8_t*,        \
                                          std::int32_t, std::int32_t, std::int32_t, std::int32_t,            \
                                          std::int32_t, std::int32_t, std::int32_t, std::int32_t);           \
    template void BilinearKernel<elem>(const ScalePassTables&, std::uint8_t*, const std::uint8_t*,           \
                                       std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t, \
                                       std::int32_t, std::int32_t, std::int32_t);
PIXCONV_INSTANTIATE(kElemPlane8)
PIXCONV_INSTANTIATE(kElemPairs)
PIXCONV_INSTANTIATE(kElemRGB555)
PIXCONV_INSTANTIATE(kElemRGB565)
PIXCONV_INSTANTIATE(kElemRGB24)
PIXCONV_INSTANTIATE(kElemRGB32)
PIXCONV_INSTANTIATE(kElemYUY2)
PIXCONV_INSTANTIATE(kElemUYVY)

}  // namespace pixconv
