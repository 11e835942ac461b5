// Row spans of the planar 4:2:0 to RGB conversion, shared by the portable
// kernels and the vector members (which hand them the columns and rows
// their groups leave over).
#pragma once

#include <algorithm>

#include "pixconv/kernel_common.h"

namespace pixconv {

struct Yuv420RgbPlanes {
    const std::uint8_t* y;
    Yuv420Src c;
    std::uint8_t* dst;
    std::ptrdiff_t yStride;
    std::ptrdiff_t dStride;
    int pairsX;
    int pairsY;
};

template <int Src, int Dst>
inline Yuv420RgbPlanes LocateYuv420Rgb(const KernelContext& c, std::uint8_t* dst, const std::uint8_t* p0,
                                       const std::uint8_t* p1, const std::uint8_t* p2) {
    return {p0,
            LocateYuv420Src<Src>(c, p1, p2),
            dst,
            static_cast<std::ptrdiff_t>(c.width) + c.srcLumaPad,
            static_cast<std::ptrdiff_t>(c.width) * kBytesPerPixel<Dst> + c.dstLumaPad,
            c.width / 2,
            c.height / 2};
}

// Converts columns [x0, x1) of one row (x0 even). Pixels past the last pair
// (an odd last column) borrow the chroma of the pair to their left. The
// product arithmetic is the MMX set's one-step green term.
template <int Dst>
inline void Yuv420RgbSpan(const KernelContext& c, const Yuv420RgbPlanes& p, int row, int x0, int x1,
                          bool products) {
    const int cRow = std::min(row / 2, p.pairsY - 1);
    const std::uint8_t* yRow = p.y + p.yStride * row;
    const std::uint8_t* uRow = p.c.u + p.c.cStride * cRow;
    const std::uint8_t* vRow = p.c.v + p.c.cStride * cRow;
    std::uint8_t* out = p.dst + p.dStride * row;
    constexpr int bpp = kBytesPerPixel<Dst>;
    const std::int16_t* yTab = c.tables[kY];
    const int rowParity = row & 1;
    for (int x = x0; x < x1; x += 2) {
        const int k = std::min(x / 2, p.pairsX - 1);
        const int u = uRow[k * p.c.cStep], v = vRow[k * p.c.cStep];
        const ChromaTerms t = products ? ProductTerms(c, u, v) : TableTerms(c, u, v);
        PutYuvPixel<Dst>(out + static_cast<std::ptrdiff_t>(x) * bpp, yTab[yRow[x]], t, rowParity, 0, c.alpha);
        if (x + 1 < x1)
            PutYuvPixel<Dst>(out + (static_cast<std::ptrdiff_t>(x) + 1) * bpp, yTab[yRow[x + 1]], t,
                             rowParity, 1, c.alpha);
    }
}

}  // namespace pixconv
