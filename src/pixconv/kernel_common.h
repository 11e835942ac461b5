// Pixel helpers shared by the conversion kernels: byte order of 16-bit
// words, RGB packing and unpacking, the ordered dither and the colour terms.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/int_ops.h"
#include "pixconv/convert_kernels.h"

namespace pixconv {

using base::Le16;
inline void Store16(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}

using base::Clamp255;

template <int Fmt>
inline constexpr int kBytesPerPixel = Fmt == kRGB24 ? 3 : (Fmt == kRGB32 ? 4 : 2);

// 2 x 2 ordered dither for narrowing to 5- and 6-bit fields, by row parity,
// column parity; red, green, blue.
inline constexpr std::uint8_t kDither[2][2][3] = {{{4, 3, 2}, {0, 1, 6}}, {{2, 0, 4}, {6, 2, 0}}};

struct Rgb {
    int r, g, b;
};

// Reads one source pixel as 8-bit channels; 5- and 6-bit fields are widened
// by a plain shift and bit 15 of RGB555 is ignored.
template <int Fmt>
inline Rgb ReadRgb(const std::uint8_t* p) {
    if constexpr (Fmt == kRGB555) {
        const std::uint32_t v = Le16(p);
        return {static_cast<int>(((v >> 10) & 31) << 3), static_cast<int>(((v >> 5) & 31) << 3),
                static_cast<int>((v & 31) << 3)};
    } else if constexpr (Fmt == kRGB565) {
        const std::uint32_t v = Le16(p);
        return {static_cast<int>((v >> 11) << 3), static_cast<int>(((v >> 5) & 63) << 2),
                static_cast<int>((v & 31) << 3)};
    } else {
        return {p[2], p[1], p[0]};
    }
}

// Stores channels already limited to 0..255.
template <int Fmt>
inline void WriteRgb(std::uint8_t* p, int r, int g, int b, std::uint8_t alpha) {
    if constexpr (Fmt == kRGB555) {
        Store16(p, static_cast<std::uint32_t>(((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3)));
    } else if constexpr (Fmt == kRGB565) {
        Store16(p, static_cast<std::uint32_t>(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3)));
    } else {
        p[0] = static_cast<std::uint8_t>(b);
        p[1] = static_cast<std::uint8_t>(g);
        p[2] = static_cast<std::uint8_t>(r);
        if constexpr (Fmt == kRGB32) p[3] = alpha;
    }
}

// Chroma terms of a YUV sample pair added to the luma term of each pixel.
struct ChromaTerms {
    int r, g, b;
};

// Plain arithmetic: three table reads; green is the sum of two entries that
// were each rounded down.
inline ChromaTerms TableTerms(const KernelContext& c, int u, int v) {
    return {c.tables[kCrR][v], c.tables[kCrG][v] + c.tables[kCbG][u], c.tables[kCbB][u]};
}

// MMX-set arithmetic: exact products of the fixed-point coefficients, green
// rounded once after the sum (so it can exceed the table sum by one).
inline ChromaTerms ProductTerms(const KernelContext& c, int u, int v) {
    const int up = u - 128, vp = v - 128;
    return {(vp * c.coefs[kCrR]) >> 14, (vp * c.coefs[kCrG] + up * c.coefs[kCbG]) >> 14,
            (up * c.coefs[kCbB]) >> 14};
}

// One YUV pixel to RGB. The 16-bit formats get the dither of the pixel's
// row and column parity before the clamp; adding it after the clamp with
// saturation, as the vector code does, gives the same packed word.
template <int Dst>
inline void PutYuvPixel(std::uint8_t* out, int y, const ChromaTerms& t, int rowParity, int colParity,
                        std::uint8_t alpha) {
    int r = y + t.r, g = y + t.g, b = y + t.b;
    if constexpr (Dst == kRGB555 || Dst == kRGB565) {
        const std::uint8_t* d = kDither[rowParity][colParity];
        r += d[0];
        g += d[1];
        b += d[2];
    }
    WriteRgb<Dst>(out, Clamp255(r), Clamp255(g), Clamp255(b), alpha);
}

// RGB to YUV sums; with the converter's tables they stay within 0..255.
inline std::uint8_t LumaOf(const KernelContext& c, const Rgb& p) {
    return static_cast<std::uint8_t>(16 + c.tables[kYR][p.r] + c.tables[kYG][p.g] + c.tables[kYB][p.b]);
}
inline std::uint8_t UOf(const KernelContext& c, const Rgb& p) {
    return static_cast<std::uint8_t>(128 + c.tables[kUR][p.r] + c.tables[kUG][p.g] + c.tables[kUB][p.b]);
}
inline std::uint8_t VOf(const KernelContext& c, const Rgb& p) {
    return static_cast<std::uint8_t>(128 + c.tables[kVR][p.r] + c.tables[kVG][p.g] + c.tables[kVB][p.b]);
}

// Byte positions of a packed 4:2:2 macropixel.
template <int Fmt>
struct Packed422 {
    static constexpr int kY0 = Fmt == kYUY2 ? 0 : 1;
    static constexpr int kU = Fmt == kYUY2 ? 1 : 0;
    static constexpr int kY1 = Fmt == kYUY2 ? 2 : 3;
    static constexpr int kV = Fmt == kYUY2 ? 3 : 2;
};

// Where a planar 4:2:0 destination keeps its chroma. YV12 and IYUV have two
// planes of half-width rows; NV12 and NV21 one plane of full-width rows of
// pairs.
struct Yuv420Dst {
    std::uint8_t* y;
    std::uint8_t* u;  // for NV formats: the byte of the first pair holding U
    std::uint8_t* v;
    std::ptrdiff_t yStride;
    std::ptrdiff_t cStride;
    int cStep;  // 1 for planes, 2 for pairs
};

template <int Dst>
inline Yuv420Dst LocateYuv420Dst(const KernelContext& c, std::uint8_t* dst) {
    const std::ptrdiff_t w = c.width;
    const std::ptrdiff_t yStride = w + c.dstLumaPad;
    std::uint8_t* first = dst + yStride * c.dstPlaneHeight;
    if constexpr (Dst == kYV12 || Dst == kIYUV) {
        const std::ptrdiff_t cStride = w / 2 + c.dstChromaPad;
        std::uint8_t* second = first + cStride * (c.dstPlaneHeight / 2);
        if constexpr (Dst == kYV12)
            return {dst, second, first, yStride, cStride, 1};
        else
            return {dst, first, second, yStride, cStride, 1};
    } else {
        const std::ptrdiff_t cStride = w + c.dstChromaPad;
        if constexpr (Dst == kNV12)
            return {dst, first, first + 1, yStride, cStride, 2};
        else
            return {dst, first + 1, first, yStride, cStride, 2};
    }
}

// Where a planar 4:2:0 source keeps U and V. Planar sources arrive as
// Y (p0), U (p1), V (p2); NV sources as Y (p0) and the pair plane (p1).
struct Yuv420Src {
    const std::uint8_t* u;
    const std::uint8_t* v;
    std::ptrdiff_t cStride;
    int cStep;
};

template <int Src>
inline Yuv420Src LocateYuv420Src(const KernelContext& c, const std::uint8_t* p1, const std::uint8_t* p2) {
    const std::ptrdiff_t w = c.width;
    if constexpr (Src == kYV12 || Src == kIYUV) {
        return {p1, p2, w / 2 + c.srcChromaPad, 1};
    } else if constexpr (Src == kNV12) {
        return {p1, p1 + 1, w + c.srcChromaPad, 2};
    } else {
        return {p1 + 1, p1, w + c.srcChromaPad, 2};
    }
}

}  // namespace pixconv
