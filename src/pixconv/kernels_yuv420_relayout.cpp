// Re-layout between the planar 4:2:0 formats NV12, NV21, YV12 and IYUV.
//
// No sample changes: the Y plane is copied and every chroma sample moves to
// its place in the destination layout. Both kernel sets write the same
// bytes. Halved sizes round down, so odd sizes need nothing special: every
// luma byte and every chroma sample of the layout is moved.
#include <cstring>

#include "pixconv/kernel_common.h"

namespace pixconv {

template <int Src, int Dst, bool Mmx>
void Yuv420Relayout(const KernelContext& c, std::uint8_t* dst, const std::uint8_t* p0, const std::uint8_t* p1,
                    const std::uint8_t* p2) {
    const int w = c.width, h = c.height;
    const std::ptrdiff_t sStride = static_cast<std::ptrdiff_t>(w) + c.srcLumaPad;
    const std::ptrdiff_t dStride = static_cast<std::ptrdiff_t>(w) + c.dstLumaPad;
    for (int row = 0; row < h; ++row) std::memcpy(dst + dStride * row, p0 + sStride * row, w);

    const int pairsX = w / 2, pairsY = h / 2;
    if (pairsX == 0 || pairsY == 0) return;
    const Yuv420Src s = LocateYuv420Src<Src>(c, p1, p2);
    const Yuv420Dst d = LocateYuv420Dst<Dst>(c, dst);
    for (int r = 0; r < pairsY; ++r) {
        const std::uint8_t* su = s.u + s.cStride * r;
        const std::uint8_t* sv = s.v + s.cStride * r;
        std::uint8_t* du = d.u + d.cStride * r;
        std::uint8_t* dv = d.v + d.cStride * r;
        for (int k = 0; k < pairsX; ++k) {
            du[k * d.cStep] = su[k * s.cStep];
            dv[k * d.cStep] = sv[k * s.cStep];
        }
    }
}

#define PIXCONV_INSTANTIATE(src, dst)                                                                       \
    template void Yuv420Relayout<src, dst, false>(const KernelContext&, std::uint8_t*, const std::uint8_t*, \
                                                  const std::uint8_t*, const std::uint8_t*);                \
    template void Yuv420Relayout<src, dst, true>(const KernelContext&, std::uint8_t*, const std::uint8_t*,  \
                                                 const std::uint8_t*, const std::uint8_t*);
PIXCONV_INSTANTIATE(kNV12, kYV12)
PIXCONV_INSTANTIATE(kNV12, kIYUV)
PIXCONV_INSTANTIATE(kNV12, kNV21)
PIXCONV_INSTANTIATE(kNV21, kYV12)
PIXCONV_INSTANTIATE(kNV21, kIYUV)
PIXCONV_INSTANTIATE(kNV21, kNV12)
PIXCONV_INSTANTIATE(kYV12, kIYUV)
PIXCONV_INSTANTIATE(kYV12, kNV12)
PIXCONV_INSTANTIATE(kYV12, kNV21)
PIXCONV_INSTANTIATE(kYV12, kYV12)

}  // namespace pixconv
