// Conversion kernels of the pixel-format converter.
//
// Every kernel has one calling convention: the converter's read-only state,
// the destination picture and the source planes p0, p1, p2 as the converter
// locates them (planar 4:2:0 sources always arrive as Y, U, V, so IYUV
// sources run the YV12 kernels). Each (source, destination) pair has a
// "plain" member and an MMX-set member; the MMX-set members here are
// portable code that reproduces that set's arithmetic exactly. Families
// whose two members write the same bytes share one routine.
#pragma once

#include <vtlqro/vtl_enums.h>

#include <cstddef>
#include <cstdint>

namespace pixconv {

// The converter's format numbers are the media subtype values 0 to 13.
enum Format : std::int32_t {
    kRGB555 = VTL_SUBMF_RGB555,
    kRGB565 = VTL_SUBMF_RGB565,
    kRGB24 = VTL_SUBMF_RGB24,
    kRGB32 = VTL_SUBMF_RGB32,
    kYUY2 = VTL_SUBMF_YUY2,
    kUYVY = VTL_SUBMF_UYVY,
    kYV12 = VTL_SUBMF_YV12,
    kIYUV = VTL_SUBMF_IYUV,
    kNV12 = VTL_SUBMF_NV12,
    kNV21 = VTL_SUBMF_NV21,
    kIMC1 = VTL_SUBMF_IMC1,
    kIMC2 = VTL_SUBMF_IMC2,
    kIMC3 = VTL_SUBMF_IMC3,
    kIMC4 = VTL_SUBMF_IMC4,
};
inline constexpr std::int32_t kFormatCount = 14;
// The selection tables index by these values.
static_assert(kRGB555 == 0 && kNV21 == 9 && kIMC4 == kFormatCount - 1);
// Formats with a pixel layout (IMC1 to IMC4 have none).
inline constexpr std::int32_t kLayoutFormatCount = 10;

// Lookup tables and fixed-point coefficients share this order.
enum Table : int { kCrR = 0, kCrG, kCbG, kCbB, kY, kYR, kYG, kYB, kUR, kUG, kUB, kVR, kVG, kVB, kTableCount };

struct KernelContext {
    std::int32_t width;  // converted area
    std::int32_t height;
    std::int32_t srcPlaneWidth;  // row lengths of the same-format copies
    std::int32_t dstPlaneWidth;
    std::int32_t dstPlaneHeight;  // locates planar destination chroma
    std::int32_t srcLumaPad;
    std::int32_t srcChromaPad;
    std::int32_t dstLumaPad;
    std::int32_t dstChromaPad;
    const std::int16_t* const* tables;  // kTableCount tables of 256 entries
    const std::int32_t* coefs;          // kTableCount coefficients, 14-bit fixed point
    std::uint8_t alpha;                 // fourth byte of RGB32 output
};

using ConvertKernel = void (*)(const KernelContext& c, std::uint8_t* dst, const std::uint8_t* p0,
                               const std::uint8_t* p1, const std::uint8_t* p2);

// Families (Src, Dst are Format values; Mmx picks the kernel set).
template <int Src, int Dst, bool Mmx>
void Yuv420ToYuv422(const KernelContext&, std::uint8_t*, const std::uint8_t*, const std::uint8_t*,
                    const std::uint8_t*);
template <int Src, int Dst, bool Mmx>
void Yuv420Relayout(const KernelContext&, std::uint8_t*, const std::uint8_t*, const std::uint8_t*,
                    const std::uint8_t*);
template <int Src, int Dst, bool Mmx>
void Yuv420ToRgb(const KernelContext&, std::uint8_t*, const std::uint8_t*, const std::uint8_t*,
                 const std::uint8_t*);
template <int Src, int Dst, bool Mmx>
void Yuv422ToRgb(const KernelContext&, std::uint8_t*, const std::uint8_t*, const std::uint8_t*,
                 const std::uint8_t*);
template <bool Mmx>
void SwapPacked422(const KernelContext&, std::uint8_t*, const std::uint8_t*, const std::uint8_t*,
                   const std::uint8_t*);
template <int Src, int Dst, bool Mmx>
void Yuv422ToYuv420(const KernelContext&, std::uint8_t*, const std::uint8_t*, const std::uint8_t*,
                    const std::uint8_t*);
template <int Src, int Dst, bool Mmx>
void RgbToYuv420(const KernelContext&, std::uint8_t*, const std::uint8_t*, const std::uint8_t*,
                 const std::uint8_t*);
template <int Src, int Dst, bool Mmx>
void RgbToYuv422(const KernelContext&, std::uint8_t*, const std::uint8_t*, const std::uint8_t*,
                 const std::uint8_t*);
template <int Src, int Dst, bool Mmx>
void RgbToRgb(const KernelContext&, std::uint8_t*, const std::uint8_t*, const std::uint8_t*,
              const std::uint8_t*);

// Same-format copies (both sets) and the empty kernel.
void RowCopy(std::uint8_t* dst, const std::uint8_t* src, std::int32_t width, std::int32_t rows,
             std::int32_t dstRowPixels, std::int32_t srcRowPixels, std::int32_t dstPad, std::int32_t srcPad,
             std::int32_t bytesPerPixel);
void CopyPacked16(const KernelContext&, std::uint8_t*, const std::uint8_t*, const std::uint8_t*,
                  const std::uint8_t*);
void CopyRGB24(const KernelContext&, std::uint8_t*, const std::uint8_t*, const std::uint8_t*,
               const std::uint8_t*);
void CopyRGB32(const KernelContext&, std::uint8_t*, const std::uint8_t*, const std::uint8_t*,
               const std::uint8_t*);
void CopyYV12(const KernelContext&, std::uint8_t*, const std::uint8_t*, const std::uint8_t*,
              const std::uint8_t*);
void CopyIYUV(const KernelContext&, std::uint8_t*, const std::uint8_t*, const std::uint8_t*,
              const std::uint8_t*);
void CopyNV(const KernelContext&, std::uint8_t*, const std::uint8_t*, const std::uint8_t*,
            const std::uint8_t*);
void NoOpKernel(const KernelContext&, std::uint8_t*, const std::uint8_t*, const std::uint8_t*,
                const std::uint8_t*);

// The named members: NAME is the plain kernel, NAME##MMX the MMX-set one.
#define PIXCONV_KERNEL_PAIR(name, family, ...)                                       \
    inline constexpr ConvertKernel name = &family<__VA_ARGS__ __VA_OPT__(, ) false>; \
    inline constexpr ConvertKernel name##MMX = &family<__VA_ARGS__ __VA_OPT__(, ) true>;

// Planar 4:2:0 to packed 4:2:2.
PIXCONV_KERNEL_PAIR(NV12ToYUY2, Yuv420ToYuv422, kNV12, kYUY2)
PIXCONV_KERNEL_PAIR(NV12ToUYVY, Yuv420ToYuv422, kNV12, kUYVY)
PIXCONV_KERNEL_PAIR(NV21ToYUY2, Yuv420ToYuv422, kNV21, kYUY2)
PIXCONV_KERNEL_PAIR(NV21ToUYVY, Yuv420ToYuv422, kNV21, kUYVY)
PIXCONV_KERNEL_PAIR(YV12ToYUY2, Yuv420ToYuv422, kYV12, kYUY2)
PIXCONV_KERNEL_PAIR(YV12ToUYVY, Yuv420ToYuv422, kYV12, kUYVY)

// Between planar 4:2:0 layouts.
PIXCONV_KERNEL_PAIR(NV12ToYV12, Yuv420Relayout, kNV12, kYV12)
PIXCONV_KERNEL_PAIR(NV12ToIYUV, Yuv420Relayout, kNV12, kIYUV)
PIXCONV_KERNEL_PAIR(NV12ToNV21, Yuv420Relayout, kNV12, kNV21)
PIXCONV_KERNEL_PAIR(NV21ToYV12, Yuv420Relayout, kNV21, kYV12)
PIXCONV_KERNEL_PAIR(NV21ToIYUV, Yuv420Relayout, kNV21, kIYUV)
PIXCONV_KERNEL_PAIR(NV21ToNV12, Yuv420Relayout, kNV21, kNV12)
PIXCONV_KERNEL_PAIR(YV12ToIYUV, Yuv420Relayout, kYV12, kIYUV)
PIXCONV_KERNEL_PAIR(YV12ToNV12, Yuv420Relayout, kYV12, kNV12)
PIXCONV_KERNEL_PAIR(YV12ToNV21, Yuv420Relayout, kYV12, kNV21)
PIXCONV_KERNEL_PAIR(IYUVToYV12, Yuv420Relayout, kYV12, kYV12)

// Planar 4:2:0 to RGB.
PIXCONV_KERNEL_PAIR(NV12ToRGB555, Yuv420ToRgb, kNV12, kRGB555)
PIXCONV_KERNEL_PAIR(NV12ToRGB565, Yuv420ToRgb, kNV12, kRGB565)
PIXCONV_KERNEL_PAIR(NV12ToRGB24, Yuv420ToRgb, kNV12, kRGB24)
PIXCONV_KERNEL_PAIR(NV12ToRGB32, Yuv420ToRgb, kNV12, kRGB32)
PIXCONV_KERNEL_PAIR(NV21ToRGB555, Yuv420ToRgb, kNV21, kRGB555)
PIXCONV_KERNEL_PAIR(NV21ToRGB565, Yuv420ToRgb, kNV21, kRGB565)
PIXCONV_KERNEL_PAIR(NV21ToRGB24, Yuv420ToRgb, kNV21, kRGB24)
PIXCONV_KERNEL_PAIR(NV21ToRGB32, Yuv420ToRgb, kNV21, kRGB32)
PIXCONV_KERNEL_PAIR(YV12ToRGB555, Yuv420ToRgb, kYV12, kRGB555)
PIXCONV_KERNEL_PAIR(YV12ToRGB565, Yuv420ToRgb, kYV12, kRGB565)
PIXCONV_KERNEL_PAIR(YV12ToRGB24, Yuv420ToRgb, kYV12, kRGB24)
PIXCONV_KERNEL_PAIR(YV12ToRGB32, Yuv420ToRgb, kYV12, kRGB32)

// Packed 4:2:2 to RGB.
PIXCONV_KERNEL_PAIR(YUY2ToRGB555, Yuv422ToRgb, kYUY2, kRGB555)
PIXCONV_KERNEL_PAIR(YUY2ToRGB565, Yuv422ToRgb, kYUY2, kRGB565)
PIXCONV_KERNEL_PAIR(YUY2ToRGB24, Yuv422ToRgb, kYUY2, kRGB24)
PIXCONV_KERNEL_PAIR(YUY2ToRGB32, Yuv422ToRgb, kYUY2, kRGB32)
PIXCONV_KERNEL_PAIR(UYVYToRGB555, Yuv422ToRgb, kUYVY, kRGB555)
PIXCONV_KERNEL_PAIR(UYVYToRGB565, Yuv422ToRgb, kUYVY, kRGB565)
PIXCONV_KERNEL_PAIR(UYVYToRGB24, Yuv422ToRgb, kUYVY, kRGB24)
PIXCONV_KERNEL_PAIR(UYVYToRGB32, Yuv422ToRgb, kUYVY, kRGB32)

// Packed 4:2:2 to packed 4:2:2 and to planar 4:2:0.
PIXCONV_KERNEL_PAIR(SwapYUY2UYVY, SwapPacked422)
PIXCONV_KERNEL_PAIR(YUY2ToYV12, Yuv422ToYuv420, kYUY2, kYV12)
PIXCONV_KERNEL_PAIR(YUY2ToIYUV, Yuv422ToYuv420, kYUY2, kIYUV)
PIXCONV_KERNEL_PAIR(YUY2ToNV12, Yuv422ToYuv420, kYUY2, kNV12)
PIXCONV_KERNEL_PAIR(YUY2ToNV21, Yuv422ToYuv420, kYUY2, kNV21)
PIXCONV_KERNEL_PAIR(UYVYToYV12, Yuv422ToYuv420, kUYVY, kYV12)
PIXCONV_KERNEL_PAIR(UYVYToIYUV, Yuv422ToYuv420, kUYVY, kIYUV)
PIXCONV_KERNEL_PAIR(UYVYToNV12, Yuv422ToYuv420, kUYVY, kNV12)
PIXCONV_KERNEL_PAIR(UYVYToNV21, Yuv422ToYuv420, kUYVY, kNV21)

// RGB to planar 4:2:0.
PIXCONV_KERNEL_PAIR(RGB555ToYV12, RgbToYuv420, kRGB555, kYV12)
PIXCONV_KERNEL_PAIR(RGB555ToIYUV, RgbToYuv420, kRGB555, kIYUV)
PIXCONV_KERNEL_PAIR(RGB555ToNV12, RgbToYuv420, kRGB555, kNV12)
PIXCONV_KERNEL_PAIR(RGB555ToNV21, RgbToYuv420, kRGB555, kNV21)
PIXCONV_KERNEL_PAIR(RGB565ToYV12, RgbToYuv420, kRGB565, kYV12)
PIXCONV_KERNEL_PAIR(RGB565ToIYUV, RgbToYuv420, kRGB565, kIYUV)
PIXCONV_KERNEL_PAIR(RGB565ToNV12, RgbToYuv420, kRGB565, kNV12)
PIXCONV_KERNEL_PAIR(RGB565ToNV21, RgbToYuv420, kRGB565, kNV21)
PIXCONV_KERNEL_PAIR(RGB24ToYV12, RgbToYuv420, kRGB24, kYV12)
PIXCONV_KERNEL_PAIR(RGB24ToIYUV, RgbToYuv420, kRGB24, kIYUV)
PIXCONV_KERNEL_PAIR(RGB24ToNV12, RgbToYuv420, kRGB24, kNV12)
PIXCONV_KERNEL_PAIR(RGB24ToNV21, RgbToYuv420, kRGB24, kNV21)
PIXCONV_KERNEL_PAIR(RGB32ToYV12, RgbToYuv420, kRGB32, kYV12)
PIXCONV_KERNEL_PAIR(RGB32ToIYUV, RgbToYuv420, kRGB32, kIYUV)
PIXCONV_KERNEL_PAIR(RGB32ToNV12, RgbToYuv420, kRGB32, kNV12)
PIXCONV_KERNEL_PAIR(RGB32ToNV21, RgbToYuv420, kRGB32, kNV21)

// RGB to packed 4:2:2.
PIXCONV_KERNEL_PAIR(RGB555ToYUY2, RgbToYuv422, kRGB555, kYUY2)
PIXCONV_KERNEL_PAIR(RGB555ToUYVY, RgbToYuv422, kRGB555, kUYVY)
PIXCONV_KERNEL_PAIR(RGB565ToYUY2, RgbToYuv422, kRGB565, kYUY2)
PIXCONV_KERNEL_PAIR(RGB565ToUYVY, RgbToYuv422, kRGB565, kUYVY)
PIXCONV_KERNEL_PAIR(RGB24ToYUY2, RgbToYuv422, kRGB24, kYUY2)
PIXCONV_KERNEL_PAIR(RGB24ToUYVY, RgbToYuv422, kRGB24, kUYVY)
PIXCONV_KERNEL_PAIR(RGB32ToYUY2, RgbToYuv422, kRGB32, kYUY2)
PIXCONV_KERNEL_PAIR(RGB32ToUYVY, RgbToYuv422, kRGB32, kUYVY)

// RGB to RGB.
PIXCONV_KERNEL_PAIR(RGB555ToRGB565, RgbToRgb, kRGB555, kRGB565)
PIXCONV_KERNEL_PAIR(RGB555ToRGB24, RgbToRgb, kRGB555, kRGB24)
PIXCONV_KERNEL_PAIR(RGB555ToRGB32, RgbToRgb, kRGB555, kRGB32)
PIXCONV_KERNEL_PAIR(RGB565ToRGB555, RgbToRgb, kRGB565, kRGB555)
PIXCONV_KERNEL_PAIR(RGB565ToRGB24, RgbToRgb, kRGB565, kRGB24)
PIXCONV_KERNEL_PAIR(RGB565ToRGB32, RgbToRgb, kRGB565, kRGB32)
PIXCONV_KERNEL_PAIR(RGB24ToRGB555, RgbToRgb, kRGB24, kRGB555)
PIXCONV_KERNEL_PAIR(RGB24ToRGB565, RgbToRgb, kRGB24, kRGB565)
PIXCONV_KERNEL_PAIR(RGB24ToRGB32, RgbToRgb, kRGB24, kRGB32)
PIXCONV_KERNEL_PAIR(RGB32ToRGB555, RgbToRgb, kRGB32, kRGB555)
PIXCONV_KERNEL_PAIR(RGB32ToRGB565, RgbToRgb, kRGB32, kRGB565)
PIXCONV_KERNEL_PAIR(RGB32ToRGB24, RgbToRgb, kRGB32, kRGB24)

#undef PIXCONV_KERNEL_PAIR

// Selection by (source, destination) format for a kernel set (false plain,
// true MMX set); NoOpKernel for any pair with IMC1 to IMC4, null for a
// format outside 0..13.
ConvertKernel SelectKernel(bool mmxSet, std::int32_t srcFormat, std::int32_t dstFormat);

// The vector member that replaces an MMX-set kernel, or null. Each one
// writes exactly the bytes of the portable member it replaces.
ConvertKernel SelectVectorKernel(std::int32_t srcFormat, std::int32_t dstFormat);

}  // namespace pixconv
