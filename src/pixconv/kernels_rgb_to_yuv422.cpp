// RGB555, RGB565, RGB24 and RGB32 to packed 4:2:2 (YUY2, UYVY).
//
// A pixel pair takes its chroma from its first pixel, unaveraged. The
// multiply-high arithmetic of the MMX set equals the table entries, so both
// sets write the same bytes. An odd last pixel fills the half macropixel
// that its two bytes of the row hold: its own Y and U.
#include "pixconv/kernel_common.h"

namespace pixconv {

template <int Src, int Dst, bool Mmx>
void RgbToYuv422(const KernelContext& c, std::uint8_t* dst, const std::uint8_t* p0, const std::uint8_t*,
                 const std::uint8_t*) {
    using L = Packed422<Dst>;
    const int w = c.width, h = c.height;
    const int pairs = w / 2;
    constexpr int bpp = kBytesPerPixel<Src>;
    const std::ptrdiff_t sStride = static_cast<std::ptrdiff_t>(w) * bpp + c.srcLumaPad;
    const std::ptrdiff_t dStride = static_cast<std::ptrdiff_t>(w) * 2 + c.dstLumaPad;
    for (int row = 0; row < h; ++row) {
        const std::uint8_t* in = p0 + sStride * row;
        std::uint8_t* out = dst + dStride * row;
        for (int k = 0; k < pairs; ++k, in += 2 * bpp, out += 4) {
            const Rgb a = ReadRgb<Src>(in);
            const Rgb b = ReadRgb<Src>(in + bpp);
            out[L::kY0] = LumaOf(c, a);
            out[L::kU] = UOf(c, a);
            out[L::kY1] = LumaOf(c, b);
            out[L::kV] = VOf(c, a);
        }
        if (w & 1) {
            const Rgb a = ReadRgb<Src>(in);
            out[L::kY0] = LumaOf(c, a);
            out[L::kU] = UOf(c, a);
        }
    }
}

#define PIXCONV_INSTANTIATE(src, dst)                                                                    \
    template void RgbToYuv422<src, dst, false>(const KernelContext&, std::uint8_t*, const std::uint8_t*, \
                                               const std::uint8_t*, const std::uint8_t*);                \
    template void RgbToYuv422<src, dst, true>(const KernelContext&, std::uint8_t*, const std::uint8_t*,  \
                                              const std::uint8_t*, const std::uint8_t*);
PIXCONV_INSTANTIATE(kRGB555, kYUY2)
PIXCONV_INSTANTIATE(kRGB555, kUYVY)
PIXCONV_INSTANTIATE(kRGB565, kYUY2)
PIXCONV_INSTANTIATE(kRGB565, kUYVY)
PIXCONV_INSTANTIATE(kRGB24, kYUY2)
PIXCONV_INSTANTIATE(kRGB24, kUYVY)
PIXCONV_INSTANTIATE(kRGB32, kYUY2)
PIXCONV_INSTANTIATE(kRGB32, kUYVY)

}  // namespace pixconv
