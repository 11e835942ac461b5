// Planar 4:2:0 (NV12, NV21, YV12 and IYUV) to RGB555, RGB565, RGB24, RGB32.
//
// Both rows of a 2 x 2 block share its chroma terms; chroma is neither
// interpolated nor filtered. The MMX set rounds the green term once in the
// columns of its 8-pixel groups and uses the table sums elsewhere. Odd
// sizes: an odd last row or column borrows the chroma of the block next to
// it and, lying outside the groups, takes the table sums.
#include "pixconv/yuv420_rgb_rows.h"

namespace pixconv {

template <int Src, int Dst, bool Mmx>
void Yuv420ToRgb(const KernelContext& c, std::uint8_t* dst, const std::uint8_t* p0, const std::uint8_t* p1,
                 const std::uint8_t* p2) {
    const int w = c.width, h = c.height;
    // A picture without a single chroma sample has nothing to convert.
    if (w / 2 == 0 || h / 2 == 0) return;
    const Yuv420RgbPlanes p = LocateYuv420Rgb<Src, Dst>(c, dst, p0, p1, p2);
    const int groupCols = Mmx ? (w / 8) * 8 : 0;
    for (int row = 0; row < h; ++row) {
        const int groups = row < 2 * p.pairsY ? groupCols : 0;
        Yuv420RgbSpan<Dst>(c, p, row, 0, groups, true);
        Yuv420RgbSpan<Dst>(c, p, row, groups, w, false);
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
