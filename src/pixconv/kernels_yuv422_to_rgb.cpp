// Packed 4:2:2 (YUY2, UYVY) to RGB555, RGB565, RGB24, RGB32.
//
// Each pixel pair shares its chroma terms. The MMX set rounds the green
// term once over the first 4 x (w/4) columns of every row; a pair left over
// past them takes the table sums. An odd last pixel has no pair of its own
// and is left as it was.
#include "pixconv/yuv422_rgb_rows.h"

namespace pixconv {

template <int Src, int Dst, bool Mmx>
void Yuv422ToRgb(const KernelContext& c, std::uint8_t* dst, const std::uint8_t* p0, const std::uint8_t*,
                 const std::uint8_t*) {
    const int w = c.width, h = c.height;
    constexpr int bpp = kBytesPerPixel<Dst>;
    const std::ptrdiff_t sStride = static_cast<std::ptrdiff_t>(w) * 2 + c.srcLumaPad;
    const std::ptrdiff_t dStride = static_cast<std::ptrdiff_t>(w) * bpp + c.dstLumaPad;
    const int groupCols = Mmx ? (w / 4) * 4 : 0;
    for (int row = 0; row < h; ++row)
        Yuv422RgbSpan<Src, Dst>(c, p0 + sStride * row, dst + dStride * row, row & 1, 0, w / 2, groupCols);
}

#define PIXCONV_INSTANTIATE(src, dst)                                                                    \
    template void Yuv422ToRgb<src, dst, false>(const KernelContext&, std::uint8_t*, const std::uint8_t*, \
                                               const std::uint8_t*, const std::uint8_t*);                \
    template void Yuv422ToRgb<src, dst, true>(const KernelContext&, std::uint8_t*, const std::uint8_t*,  \
                                              const std::uint8_t*, const std::uint8_t*);
#define PIXCONV_INSTANTIATE_SRC(src)  \
    PIXCONV_INSTANTIATE(src, kRGB555) \
    PIXCONV_INSTANTIATE(src, kRGB565) \
    PIXCONV_INSTANTIATE(src, kRGB24)  \
    PIXCONV_INSTANTIATE(src, kRGB32)
PIXCONV_INSTANTIATE_SRC(kYUY2)
PIXCONV_INSTANTIATE_SRC(kUYVY)

}  // namespace pixconv
