/*
 * Turns a pair of pixel formats, a matrix and a picture size into one kernel function, then runs
 * that kernel on whole pictures. Init checks its arguments, stores sizes and row paddings, fills
 * the lookup tables and picks the kernel; Convert splits the source buffer into planes and hands
 * everything to the kernel through a KernelContext. Init must therefore succeed before Convert
 * does any work. Two process-wide atomics, set from pixconv_testing, steer the choice of kernel
 * set and are read only during Init.
 */
#include "pixconv/pixel_format_converter.h"

#include <atomic>
#include <cstddef>
#include <new>

#include "pixconv/yuv_coefficients.h"

namespace pixconv {

namespace {

// Rows: source format; columns: destination format (0..9).
constexpr ConvertKernel kPlainKernels[kLayoutFormatCount][kLayoutFormatCount] = {
    {CopyPacked16, RGB555ToRGB565, RGB555ToRGB24, RGB555ToRGB32, RGB555ToYUY2, RGB555ToUYVY, RGB555ToYV12,
     RGB555ToIYUV, RGB555ToNV12, RGB555ToNV21},
    {RGB565ToRGB555, CopyPacked16, RGB565ToRGB24, RGB565ToRGB32, RGB565ToYUY2, RGB565ToUYVY, RGB565ToYV12,
     RGB565ToIYUV, RGB565ToNV12, RGB565ToNV21},
    {RGB24ToRGB555, RGB24ToRGB565, CopyRGB24, RGB24ToRGB32, RGB24ToYUY2, RGB24ToUYVY, RGB24ToYV12,
     RGB24ToIYUV, RGB24ToNV12, RGB24ToNV21},
    {RGB32ToRGB555, RGB32ToRGB565, RGB32ToRGB24, CopyRGB32, RGB32ToYUY2, RGB32ToUYVY, RGB32ToYV12,
     RGB32ToIYUV, RGB32ToNV12, RGB32ToNV21},
    {YUY2ToRGB555, YUY2ToRGB565, YUY2ToRGB24, YUY2ToRGB32, CopyPacked16, SwapYUY2UYVY, YUY2ToYV12, YUY2ToIYUV,
     YUY2ToNV12, YUY2ToNV21},
    {UYVYToRGB555, UYVYToRGB565, UYVYToRGB24, UYVYToRGB32, SwapYUY2UYVY, CopyPacked16, UYVYToYV12, UYVYToIYUV,
     UYVYToNV12, UYVYToNV21},
    {YV12ToRGB555, YV12ToRGB565, YV12ToRGB24, YV12ToRGB32, YV12ToYUY2, YV12ToUYVY, CopyYV12, YV12ToIYUV,
     YV12ToNV12, YV12ToNV21},
    {YV12ToRGB555, YV12ToRGB565, YV12ToRGB24, YV12ToRGB32, YV12ToYUY2, YV12ToUYVY, IYUVToYV12, CopyIYUV,
     YV12ToNV12, YV12ToNV21},
    {NV12ToRGB555, NV12ToRGB565, NV12ToRGB24, NV12ToRGB32, NV12ToYUY2, NV12ToUYVY, NV12ToYV12, NV12ToIYUV,
     CopyNV, NV12ToNV21},
    {NV21ToRGB555, NV21ToRGB565, NV21ToRGB24, NV21ToRGB32, NV21ToYUY2, NV21ToUYVY, NV21ToYV12, NV21ToIYUV,
     NV21ToNV12, CopyNV},
};

// Indexed like the table above. Equal formats share the copy kernels of the plain set. In both
// tables the IYUV row reuses YV12 kernels wherever the destination is neither planar order,
// because Convert already passes U as p1 and V as p2 for either source.
constexpr ConvertKernel kMmxKernels[kLayoutFormatCount][kLayoutFormatCount] = {
    {CopyPacked16, RGB555ToRGB565MMX, RGB555ToRGB24MMX, RGB555ToRGB32MMX, RGB555ToYUY2MMX, RGB555ToUYVYMMX,
     RGB555ToYV12MMX, RGB555ToIYUVMMX, RGB555ToNV12MMX, RGB555ToNV21MMX},
    {RGB565ToRGB555MMX, CopyPacked16, RGB565ToRGB24MMX, RGB565ToRGB32MMX, RGB565ToYUY2MMX, RGB565ToUYVYMMX,
     RGB565ToYV12MMX, RGB565ToIYUVMMX, RGB565ToNV12MMX, RGB565ToNV21MMX},
    {RGB24ToRGB555MMX, RGB24ToRGB565MMX, CopyRGB24, RGB24ToRGB32MMX, RGB24ToYUY2MMX, RGB24ToUYVYMMX,
     RGB24ToYV12MMX, RGB24ToIYUVMMX, RGB24ToNV12MMX, RGB24ToNV21MMX},
    {RGB32ToRGB555MMX, RGB32ToRGB565MMX, RGB32ToRGB24MMX, CopyRGB32, RGB32ToYUY2MMX, RGB32ToUYVYMMX,
     RGB32ToYV12MMX, RGB32ToIYUVMMX, RGB32ToNV12MMX, RGB32ToNV21MMX},
    {YUY2ToRGB555MMX, YUY2ToRGB565MMX, YUY2ToRGB24MMX, YUY2ToRGB32MMX, CopyPacked16, SwapYUY2UYVYMMX,
     YUY2ToYV12MMX, YUY2ToIYUVMMX, YUY2ToNV12MMX, YUY2ToNV21MMX},
    {UYVYToRGB555MMX, UYVYToRGB565MMX, UYVYToRGB24MMX, UYVYToRGB32MMX, SwapYUY2UYVYMMX, CopyPacked16,
     UYVYToYV12MMX, UYVYToIYUVMMX, UYVYToNV12MMX, UYVYToNV21MMX},
    {YV12ToRGB555MMX, YV12ToRGB565MMX, YV12ToRGB24MMX, YV12ToRGB32MMX, YV12ToYUY2MMX, YV12ToUYVYMMX, CopyYV12,
     YV12ToIYUVMMX, YV12ToNV12MMX, YV12ToNV21MMX},
    {YV12ToRGB555MMX, YV12ToRGB565MMX, YV12ToRGB24MMX, YV12ToRGB32MMX, YV12ToYUY2MMX, YV12ToUYVYMMX,
     IYUVToYV12MMX, CopyIYUV, YV12ToNV12MMX, YV12ToNV21MMX},
    {NV12ToRGB555MMX, NV12ToRGB565MMX, NV12ToRGB24MMX, NV12ToRGB32MMX, NV12ToYUY2MMX, NV12ToUYVYMMX,
     NV12ToYV12MMX, NV12ToIYUVMMX, CopyNV, NV12ToNV21MMX},
    {NV21ToRGB555MMX, NV21ToRGB565MMX, NV21ToRGB24MMX, NV21ToRGB32MMX, NV21ToYUY2MMX, NV21ToUYVYMMX,
     NV21ToYV12MMX, NV21ToIYUVMMX, NV21ToNV12MMX, CopyNV},
};

// -1 lets the picture size decide, 1 forces the MMX set, and 0 or any other non-negative value
// forces the plain set.
std::atomic<int> g_forcedSet{-1};
std::atomic<bool> g_vectorKernels{true};

}  // namespace

// A format number outside 0..kFormatCount-1 gives nullptr. A valid number without a memory layout
// gives NoOpKernel, so the tables are indexed only by layout formats.
ConvertKernel SelectKernel(bool mmxSet, std::int32_t srcFormat, std::int32_t dstFormat) {
    if (srcFormat < 0 || srcFormat >= kFormatCount || dstFormat < 0 || dstFormat >= kFormatCount)
        return nullptr;
    if (srcFormat >= kLayoutFormatCount || dstFormat >= kLayoutFormatCount) return NoOpKernel;
    return mmxSet ? kMmxKernels[srcFormat][dstFormat] : kPlainKernels[srcFormat][dstFormat];
}

}  // namespace pixconv

using namespace pixconv;

PixelFormatConverter::PixelFormatConverter() = default;

PixelFormatConverter::~PixelFormatConverter() {
    for (std::int16_t* t : tables_) delete[] t;
}

// Computes the bytes that fill a row up to a multiple of alignment. With an alignment below 1 or a
// format without a layout, both outputs keep their old values.
void PixelFormatConverter::GetRowPadding(std::int32_t format, std::int32_t alignment, std::int32_t width,
                                         std::int32_t* lumaPadding, std::int32_t* chromaPadding) {
    if (alignment < 1 || format < 0 || format >= kLayoutFormatCount) return;
    // 64 bits, since four bytes per pixel overflow 32 bits from a width of 536870912 on.
    std::int64_t rowBytes;
    switch (format) {
        case kRGB24:
            rowBytes = 3 * static_cast<std::int64_t>(width);
            break;
        case kRGB32:
            rowBytes = 4 * static_cast<std::int64_t>(width);
            break;
        // Only the Y plane's row counts here; chroma padding is derived from the result below.
        case kYV12:
        case kIYUV:
        case kNV12:
        case kNV21:
            rowBytes = width;
            break;
        default:
            rowBytes = 2 * static_cast<std::int64_t>(width);
            break;
    }
    // RGB24 at width 5 and alignment 4 has 15 bytes, so 4 - 3 = 1. The outer remainder turns a
    // full alignment into 0 when the row already fits.
    const std::int32_t luma = static_cast<std::int32_t>((alignment - rowBytes % alignment) % alignment);
    *lumaPadding = luma;
    // Planar chroma rows are half as long and get half the padding: width 6 at alignment 4 gives 6
    // + 2 luma and 3 + 1 chroma bytes. Interleaved NV rows hold both samples and take the luma
    // padding.
    if (format == kYV12 || format == kIYUV)
        *chromaPadding = luma >> 1;
    else if (format == kNV12 || format == kNV21)
        *chromaPadding = luma;
    else
        *chromaPadding = 0;
}

// Returns 0 on success or a negative code naming the failed check. Codes -1 to -4 come before any
// member changes, so an earlier setup stays usable; after -5 or -6 Convert does nothing until a
// later Init succeeds.
std::int32_t PixelFormatConverter::Init(std::int32_t matrix, std::int32_t dstFormat, std::int32_t srcFormat,
                                        std::int32_t width, std::int32_t height) {
    if (matrix < 0 || matrix >= kMatrixCount) return -1;
    if (dstFormat < 0 || dstFormat >= kFormatCount) return -2;
    if (srcFormat < 0 || srcFormat >= kFormatCount) return -3;
    if (dstFormat >= kLayoutFormatCount && srcFormat >= kLayoutFormatCount) return -4;
    matrix_ = matrix;
    dstFormat_ = dstFormat;
    srcFormat_ = srcFormat;
    // The stored formats no longer match an earlier kernel's planes: a
    // failure from here on leaves no kernel to run.
    kernel_ = nullptr;
    if (width <= 0 || height <= 0) return -5;

    width_ = srcPlaneWidth_ = dstPlaneWidth_ = width;
    height_ = srcPlaneHeight_ = dstPlaneHeight_ = height;
    GetRowPadding(srcFormat, srcAlign_, width, &srcLumaPad_, &srcChromaPad_);
    GetRowPadding(dstFormat, dstAlign_, dstPlaneWidth_, &dstLumaPad_, &dstChromaPad_);

    const int forced = g_forcedSet.load(std::memory_order_relaxed);
    // The automatic choice needs room for at least one group of 8 pixels in a row pair.
    const bool mmx = forced >= 0 ? forced == 1 : (width >= 8 && height >= 2);

    // Tables are allocated once and reused by later calls. If one allocation fails, those already
    // made stay in tables_ for the next Init or the destructor.
    for (std::int16_t*& t : tables_) {
        if (!t) t = new (std::nothrow) std::int16_t[256];
        if (!t) return -6;
    }
    const float* row = kYuvMatrices[matrix];
    for (int id = 0; id < kTableCount; ++id) {
        const std::int32_t fixed = FixedCoefficient(row[id]);
        // Chroma is centred on 128, luma has its black level at 16, the
        // RGB-to-YUV tables take the 8-bit channel itself.
        const int offset = id <= kCbB ? 128 : (id == kY ? 16 : 0);
        // The shift rounds down, also below zero: for a chroma table with fixed = 20000, i = 127
        // gives -20000 >> 14 = -2, not -1. The vector kernels shift the same way, which keeps
        // their bytes equal to the portable ones.
        for (int i = 0; i < 256; ++i)
            tables_[id][i] = static_cast<std::int16_t>(((i - offset) * fixed) >> 14);
    }
    // Filled for the MMX set only, so a plain kernel must not rely on coefs_. The tables are
    // needed by both sets, as MMX members use them for leftover columns.
    if (mmx)
        for (int id = 0; id < kTableCount; ++id) coefs_[id] = FixedCoefficient(row[id]);

    ConvertKernel k = SelectKernel(mmx, srcFormat, dstFormat);
    if (mmx && g_vectorKernels.load(std::memory_order_relaxed)) {
        // Format pairs without a vector member return nullptr and keep the portable kernel.
        if (ConvertKernel v = SelectVectorKernel(srcFormat, dstFormat)) k = v;
    }
    mmxSet_ = mmx;
    // Set last, once tables and coefficients are ready.
    kernel_ = k;
    return 0;
}

// Returns 0 when there is no kernel and 1 after running one, even if that is NoOpKernel, which
// writes nothing.
std::int32_t PixelFormatConverter::Convert(std::uint8_t* dst, const std::uint8_t* src) {
    if (!kernel_) return 0;
    const std::ptrdiff_t W = srcPlaneWidth_, H = srcPlaneHeight_;
    const std::uint8_t* p0 = src;
    const std::uint8_t* p1 = nullptr;
    const std::uint8_t* p2 = nullptr;
    const std::ptrdiff_t lumaBytes = (W + srcLumaPad_) * H;
    const std::ptrdiff_t chromaBytes = (W / 2 + srcChromaPad_) * (H / 2);
    // p1 is U and p2 is V for both planar orders. A 6 x 4 YV12 picture with paddings 2 and 1 has
    // 32 luma and 8 bytes per chroma plane, so V starts at 32 and U at 40.
    switch (srcFormat_) {
        case kYV12:
            p2 = src + lumaBytes;
            p1 = p2 + chromaBytes;
            break;
        case kIYUV:
            p1 = src + lumaBytes;
            p2 = p1 + chromaBytes;
            break;
        case kNV12:
        case kNV21:
            p1 = src + lumaBytes;
            break;
        default:
            // The second plane pointer of the other formats is never read.
            break;
    }
    // Initialised by position, so this order must follow the fields of KernelContext.
    const KernelContext c{width_,          height_,     srcPlaneWidth_, dstPlaneWidth_,
                          dstPlaneHeight_, srcLumaPad_, srcChromaPad_,  dstLumaPad_,
                          dstChromaPad_,   tables_,     coefs_,         alpha_};
    kernel_(c, dst, p0, p1, p2);
    return 1;
}

namespace pixconv_testing {
// Affects later Init calls only; a converter already set up keeps its kernel.
void ForceKernelSet(int set) { g_forcedSet.store(set, std::memory_order_relaxed); }
void EnableVectorKernels(bool enabled) { g_vectorKernels.store(enabled, std::memory_order_relaxed); }
}  // namespace pixconv_testing
