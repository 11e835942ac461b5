// Planar 4:2:0 (NV12, NV21, YV12 and IYUV) to RGB555, RGB565, RGB24, RGB32.
//
// Both rows of a 2 x 2 block share its chroma terms; chroma is neither
// interpolated nor filtered. The MMX set rounds the green term once in the
// columns of its 8-pixel groups and uses the table sums elsewhere.
#include <algorithm>

#include "pixconv/kernel_common.h"

namespace pixconv {

template <int Src, int Dst, bool Mmx>
void Yuv420ToRgb(const KernelContext& c, std::uint8_t* dst, const std::uint8_t* p0, const std::uint8_t* p1,
                 const std::uint8_t* p2) {
    const int w = c.width, h = c.height;
    const int pairsX = w / 2, pairsY = h / 2;
    // A picture without a single chroma sample has nothing to convert.
    if (pairsX == 0 || pairsY == 0) return;
    const Yuv420Src s = LocateYuv420Src<Src>(c, p1, p2);
    constexpr int bpp = kBytesPerPixel<Dst>;
    const std::ptrdiff_t yStride = static_cast<std::ptrdiff_t>(w) + c.srcLumaPad;
    const std::ptrdiff_t dStride = static_cast<std::ptrdiff_t>(w) * bpp + c.dstLumaPad;
    const std::int16_t* yTab = c.tables[kY];
    const int groupCols = Mmx ? (w / 8) * 8 : 0;

    for (int row = 0; row < h; ++row) {
        // An odd last row borrows the chroma of the row pair above it and,
        // lying outside the two-row groups, takes the plain arithmetic.
        const bool extraRow = row >= 2 * pairsY;
        const int cRow = std::min(row / 2, pairsY - 1);
        const int groups = extraRow ? 0 : groupCols;
        const std::uint8_t* yRow = p0 + yStride * row;
        const std::uint8_t* uRow = s.u + s.cStride * cRow;
        const std::uint8_t* vRow = s.v + s.cStride * cRow;
        std::uint8_t* out = dst + dStride * row;
        const int rowParity = row & 1;
        for (int k = 0; k < pairsX; ++k) {
            const int u = uRow[k * s.cStep], v = vRow[k * s.cStep];
            const ChromaTerms t = 2 * k < groups ? ProductTerms(c, u, v) : TableTerms(c, u, v);
            PutYuvPixel<Dst>(out + (2 * k) * bpp, yTab[yRow[2 * k]], t, rowParity, 0, c.alpha);
            PutYuvPixel<Dst>(out + (2 * k + 1) * bpp, yTab[yRow[2 * k + 1]], t, rowParity, 1, c.alpha);
        }
        if (w & 1) {
            // An odd last column borrows the chroma of the pair to its left.
            const int u = uRow[(pairsX - 1) * s.cStep], v = vRow[(pairsX - 1) * s.cStep];
            PutYuvPixel<Dst>(out + (w - 1) * bpp, yTab[yRow[w - 1]], TableTerms(c, u, v), rowParity, 0,
                             c.alpha);
        }
    }
}

#define PIXCONV_INSTANTIATE(src, dst)                                                                    \
    template void Yuv420ToRgb<src, dst, false>(const KernelContext&, std::uint8_t*, const std::uint8_t*, \
                                               const std::uint8_t*, const std::uint8_t*);                \
    template void Yuv420ToRgb<src, dst, true>(const KernelContext&, std::uint8_t*, const std::uint8_t*,  \
                                              const std::uint8_t*, const std::uint8_t*);
#define PIXCONV_INSTANTIATE_SRC(src)  \
    PIXCONV_INSTANTIATE(src, kRGB555) \
    PIXCONV_INSTANTIATE(src, kRGB565) \
    PIXCONV_INSTANTIATE(src, kRGB24)  \
    PIXCONV_INSTANTIATE(src, kRGB32)
PIXCONV_INSTANTIATE_SRC(kNV12)
PIXCONV_INSTANTIATE_SRC(kNV21)
PIXCONV_INSTANTIATE_SRC(kYV12)

}  // namespace pixconv
