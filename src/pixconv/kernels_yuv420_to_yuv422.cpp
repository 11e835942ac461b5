// Planar 4:2:0 (NV12, NV21, YV12 and IYUV) to packed 4:2:2 (YUY2, UYVY).
//
// Bytes only move: each chroma sample of a 2 x 2 block goes into both of
// the block's output rows, unfiltered. Both kernel sets write the same bytes.
// Odd sizes: an odd last row takes the chroma row above it, and an odd last
// pixel is written as the half macropixel its two bytes hold (Y and U).
#include <algorithm>

#include "pixconv/kernel_common.h"

namespace pixconv {

template <int Src, int Dst, bool Mmx>
void Yuv420ToYuv422(const KernelContext& c, std::uint8_t* dst, const std::uint8_t* p0, const std::uint8_t* p1,
                    const std::uint8_t* p2) {
    using L = Packed422<Dst>;
    const int w = c.width, h = c.height;
    const int pairsX = w / 2, pairsY = h / 2;
    if (pairsX == 0 || pairsY == 0) return;
    const Yuv420Src s = LocateYuv420Src<Src>(c, p1, p2);
    const std::ptrdiff_t yStride = static_cast<std::ptrdiff_t>(w) + c.srcLumaPad;
    const std::ptrdiff_t dStride = static_cast<std::ptrdiff_t>(w) * 2 + c.dstLumaPad;

    for (int row = 0; row < h; ++row) {
        const int cRow = std::min(row / 2, pairsY - 1);
        const std::uint8_t* yRow = p0 + yStride * row;
        const std::uint8_t* uRow = s.u + s.cStride * cRow;
        const std::uint8_t* vRow = s.v + s.cStride * cRow;
        std::uint8_t* out = dst + dStride * row;
        for (int k = 0; k < pairsX; ++k, out += 4) {
            out[L::kY0] = yRow[2 * k];
            out[L::kU] = uRow[k * s.cStep];
            out[L::kY1] = yRow[2 * k + 1];
            out[L::kV] = vRow[k * s.cStep];
        }
        if (w & 1) {
            out[L::kY0] = yRow[w - 1];
            out[L::kU] = uRow[(pairsX - 1) * s.cStep];
        }
    }
}

#define PIXCONV_INSTANTIATE(src, dst)                                                                       \
    template void Yuv420ToYuv422<src, dst, false>(const KernelContext&, std::uint8_t*, const std::uint8_t*, \
                                                  const std::uint8_t*, const std::uint8_t*);                \
    template void Yuv420ToYuv422<src, dst, true>(const KernelContext&, std::uint8_t*, const std::uint8_t*,  \
                                                 const std::uint8_t*, const std::uint8_t*);
PIXCONV_INSTANTIATE(kNV12, kYUY2)
PIXCONV_INSTANTIATE(kNV12, kUYVY)
PIXCONV_INSTANTIATE(kNV21, kYUY2)
PIXCONV_INSTANTIATE(kNV21, kUYVY)
PIXCONV_INSTANTIATE(kYV12, kYUY2)
PIXCONV_INSTANTIATE(kYV12, kUYVY)

}  // namespace pixconv
