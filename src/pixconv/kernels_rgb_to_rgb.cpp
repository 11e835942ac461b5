// Conversions between RGB555, RGB565, RGB24 and RGB32.
//
// Widening shifts the fields left without replicating bits; narrowing 8-bit
// channels to 16-bit pixels adds a 2 x 2 ordered dither, saturating at 255,
// except on the last pixel of an odd row, which is packed undithered. Both
// kernel sets write the same bytes.
#include "pixconv/kernel_common.h"

namespace pixconv {

namespace {

template <int Src, int Dst>
inline void ConvertPixel(std::uint8_t* out, const std::uint8_t* in, std::uint8_t alpha) {
    if constexpr (Src == kRGB555 && Dst == kRGB565) {
        const std::uint32_t p = Le16(in);
        Store16(out, (((p >> 10) & 31) << 11) | (((p >> 5) & 31) << 6) | (p & 31));
    } else if constexpr (Src == kRGB565 && Dst == kRGB555) {
        const std::uint32_t p = Le16(in);
        Store16(out, ((p >> 11) << 10) | (((p >> 6) & 31) << 5) | (p & 31));
    } else {
        // Widening from 16 bits and the byte regroupings.
        const Rgb v = ReadRgb<Src>(in);
        WriteRgb<Dst>(out, v.r, v.g, v.b, alpha);
    }
}

}  // namespace

template <int Src, int Dst, bool Mmx>
void RgbToRgb(const KernelContext& c, std::uint8_t* dst, const std::uint8_t* p0, const std::uint8_t*,
              const std::uint8_t*) {
    constexpr int sBpp = kBytesPerPixel<Src>, dBpp = kBytesPerPixel<Dst>;
    const int w = c.width, h = c.height;
    const std::ptrdiff_t sStride = static_cast<std::ptrdiff_t>(w) * sBpp + c.srcLumaPad;
    const std::ptrdiff_t dStride = static_cast<std::ptrdiff_t>(w) * dBpp + c.dstLumaPad;
    constexpr bool kDithered = (Src == kRGB24 || Src == kRGB32) && (Dst == kRGB555 || Dst == kRGB565);
    for (int row = 0; row < h; ++row) {
        const std::uint8_t* in = p0 + sStride * row;
        std::uint8_t* out = dst + dStride * row;
        if constexpr (kDithered) {
            // Rows go in pairs; an odd last row is the first row of a pair.
            const int rowParity = row & 1;
            const int dithered = w & ~1;
            for (int x = 0; x < w; ++x, in += sBpp, out += dBpp) {
                const Rgb v = ReadRgb<Src>(in);
                if (x < dithered) {
                    const std::uint8_t* d = kDither[rowParity][x & 1];
                    const int r = v.r + d[0], g = v.g + d[1], b = v.b + d[2];
                    WriteRgb<Dst>(out, r > 255 ? 255 : r, g > 255 ? 255 : g, b > 255 ? 255 : b, 0);
                } else {
                    WriteRgb<Dst>(out, v.r, v.g, v.b, 0);
                }
            }
        } else {
            for (int x = 0; x < w; ++x, in += sBpp, out += dBpp) ConvertPixel<Src, Dst>(out, in, c.alpha);
        }
    }
}

#define PIXCONV_INSTANTIATE(src, dst)                                                                 \
    template void RgbToRgb<src, dst, false>(const KernelContext&, std::uint8_t*, const std::uint8_t*, \
                                            const std::uint8_t*, const std::uint8_t*);                \
    template void RgbToRgb<src, dst, true>(const KernelContext&, std::uint8_t*, const std::uint8_t*,  \
                                           const std::uint8_t*, const std::uint8_t*);
PIXCONV_INSTANTIATE(kRGB555, kRGB565)
PIXCONV_INSTANTIATE(kRGB555, kRGB24)
PIXCONV_INSTANTIATE(kRGB555, kRGB32)
PIXCONV_INSTANTIATE(kRGB565, kRGB555)
PIXCONV_INSTANTIATE(kRGB565, kRGB24)
PIXCONV_INSTANTIATE(kRGB565, kRGB32)
PIXCONV_INSTANTIATE(kRGB24, kRGB555)
PIXCONV_INSTANTIATE(kRGB24, kRGB565)
PIXCONV_INSTANTIATE(kRGB24, kRGB32)
PIXCONV_INSTANTIATE(kRGB32, kRGB555)
PIXCONV_INSTANTIATE(kRGB32, kRGB565)
PIXCONV_INSTANTIATE(kRGB32, kRGB24)

}  // namespace pixconv
