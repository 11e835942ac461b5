// Packed 4:2:2 (YUY2, UYVY) to the other packed order and to planar 4:2:0,
// and the empty kernel.
//
// Bytes only move. The 4:2:0 chroma of a 2 x 2 block is picked, not
// averaged: V from the upper pair, U from the lower pair. Both kernel sets
// write the same bytes. An odd last pixel of a row (and, for 4:2:0
// destinations, an odd last row) has no place in the layout's pairs and
// blocks and is left unwritten.
#include "pixconv/kernel_common.h"

namespace pixconv {

template <bool Mmx>
void SwapPacked422(const KernelContext& c, std::uint8_t* dst, const std::uint8_t* p0, const std::uint8_t*,
                   const std::uint8_t*) {
    const int w = c.width, h = c.height;
    const int pairs = w / 2;
    const std::ptrdiff_t sStride = static_cast<std::ptrdiff_t>(w) * 2 + c.srcLumaPad;
    const std::ptrdiff_t dStride = static_cast<std::ptrdiff_t>(w) * 2 + c.dstLumaPad;
    for (int row = 0; row < h; ++row) {
        const std::uint8_t* in = p0 + sStride * row;
        std::uint8_t* out = dst + dStride * row;
        for (int k = 0; k < pairs; ++k, in += 4, out += 4) {
            out[0] = in[1];
            out[1] = in[0];
            out[2] = in[3];
            out[3] = in[2];
        }
    }
}

template <int Src, int Dst, bool Mmx>
void Yuv422ToYuv420(const KernelContext& c, std::uint8_t* dst, const std::uint8_t* p0, const std::uint8_t*,
                    const std::uint8_t*) {
    using L = Packed422<Src>;
    const int w = c.width, h = c.height;
    const int pairsX = w / 2, pairsY = h / 2;
    if (pairsX == 0 || pairsY == 0) return;
    const std::ptrdiff_t sStride = static_cast<std::ptrdiff_t>(w) * 2 + c.srcLumaPad;
    const Yuv420Dst d = LocateYuv420Dst<Dst>(c, dst);
    for (int j = 0; j < pairsY; ++j) {
        const std::uint8_t* upper = p0 + sStride * (2 * j);
        const std::uint8_t* lower = upper + sStride;
        std::uint8_t* yUpper = d.y + d.yStride * (2 * j);
        std::uint8_t* yLower = yUpper + d.yStride;
        std::uint8_t* du = d.u + d.cStride * j;
        std::uint8_t* dv = d.v + d.cStride * j;
        for (int k = 0; k < pairsX; ++k, upper += 4, lower += 4) {
            yUpper[2 * k] = upper[L::kY0];
            yUpper[2 * k + 1] = upper[L::kY1];
            yLower[2 * k] = lower[L::kY0];
            yLower[2 * k + 1] = lower[L::kY1];
            dv[k * d.cStep] = upper[L::kV];
            du[k * d.cStep] = lower[L::kU];
        }
    }
}

void NoOpKernel(const KernelContext&, std::uint8_t*, const std::uint8_t*, const std::uint8_t*,
                const std::uint8_t*) {}

template void SwapPacked422<false>(const KernelContext&, std::uint8_t*, const std::uint8_t*,
                                   const std::uint8_t*, const std::uint8_t*);
template void SwapPacked422<true>(const KernelContext&, std::uint8_t*, const std::uint8_t*,
                                  const std::uint8_t*, const std::uint8_t*);

#define PIXCONV_INSTANTIATE(src, dst)                                                                       \
    template void Yuv422ToYuv420<src, dst, false>(const KernelContext&, std::uint8_t*, const std::uint8_t*, \
                                                  const std::uint8_t*, const std::uint8_t*);                \
    template void Yuv422ToYuv420<src, dst, true>(const KernelContext&, std::uint8_t*, const std::uint8_t*,  \
                                                 const std::uint8_t*, const std::uint8_t*);
PIXCONV_INSTANTIATE(kYUY2, kYV12)
PIXCONV_INSTANTIATE(kYUY2, kIYUV)
PIXCONV_INSTANTIATE(kYUY2, kNV12)
PIXCONV_INSTANTIATE(kYUY2, kNV21)
PIXCONV_INSTANTIATE(kUYVY, kYV12)
PIXCONV_INSTANTIATE(kUYVY, kIYUV)
PIXCONV_INSTANTIATE(kUYVY, kNV12)
PIXCONV_INSTANTIATE(kUYVY, kNV21)

}  // namespace pixconv
