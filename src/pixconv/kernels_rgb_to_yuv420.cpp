// RGB555, RGB565, RGB24 and RGB32 to planar 4:2:0 (YV12, IYUV, NV12, NV21).
//
// Every pixel gets its own luma; a 2 x 2 block takes V from its upper-left
// pixel and U from its lower-left one, unaveraged. The multiply-high
// arithmetic of the MMX set equals the table entries, so both sets write
// the same bytes. An odd last row or column lies outside every block and is
// left unwritten.
#include "pixconv/kernel_common.h"

namespace pixconv {

template <int Src, int Dst, bool Mmx>
void RgbToYuv420(const KernelContext& c, std::uint8_t* dst, const std::uint8_t* p0, const std::uint8_t*,
                 const std::uint8_t*) {
    const int w = c.width, h = c.height;
    const int pairsX = w / 2, pairsY = h / 2;
    if (pairsX == 0 || pairsY == 0) return;
    constexpr int bpp = kBytesPerPixel<Src>;
    const std::ptrdiff_t sStride = static_cast<std::ptrdiff_t>(w) * bpp + c.srcLumaPad;
    const Yuv420Dst d = LocateYuv420Dst<Dst>(c, dst);
    for (int j = 0; j < pairsY; ++j) {
        const std::uint8_t* upper = p0 + sStride * (2 * j);
        const std::uint8_t* lower = upper + sStride;
        std::uint8_t* yUpper = d.y + d.yStride * (2 * j);
        std::uint8_t* yLower = yUpper + d.yStride;
        std::uint8_t* du = d.u + d.cStride * j;
        std::uint8_t* dv = d.v + d.cStride * j;
        for (int k = 0; k < pairsX; ++k) {
            const Rgb a = ReadRgb<Src>(upper + (2 * static_cast<std::ptrdiff_t>(k)) * bpp);
            const Rgb b = ReadRgb<Src>(upper + (2 * static_cast<std::ptrdiff_t>(k) + 1) * bpp);
            const Rgb cc = ReadRgb<Src>(lower + (2 * static_cast<std::ptrdiff_t>(k)) * bpp);
            const Rgb dd = ReadRgb<Src>(lower + (2 * static_cast<std::ptrdiff_t>(k) + 1) * bpp);
            yUpper[2 * k] = LumaOf(c, a);
            yUpper[2 * k + 1] = LumaOf(c, b);
            yLower[2 * k] = LumaOf(c, cc);
            yLower[2 * k + 1] = LumaOf(c, dd);
            dv[k * d.cStep] = VOf(c, a);
            du[k * d.cStep] = UOf(c, cc);
        }
    }
}

#define PIXCONV_INSTANTIATE(src, dst)                                                                    \
    template void RgbToYuv420<src, dst, false>(const KernelContext&, std::uint8_t*, const std::uint8_t*, \
                                               const std::uint8_t*, const std::uint8_t*);                \
    template void RgbToYuv420<src, dst, true>(const KernelContext&, std::uint8_t*, const std::uint8_t*,  \
                                              const std::uint8_t*, const std::uint8_t*);
#define PIXCONV_INSTANTIATE_SRC(src) \
    PIXCONV_INSTANTIATE(src, kYV12)  \
    PIXCONV_INSTANTIATE(src, kIYUV)  \
    PIXCONV_INSTANTIATE(src, kNV12)  \
    PIXCONV_INSTANTIATE(src, kNV21)
PIXCONV_INSTANTIATE_SRC(kRGB555)
PIXCONV_INSTANTIATE_SRC(kRGB565)
PIXCONV_INSTANTIATE_SRC(kRGB24)
PIXCONV_INSTANTIATE_SRC(kRGB32)

}  // namespace pixconv
