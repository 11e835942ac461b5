// Same-format copies, shared by both kernel sets.
#include <cstring>

#include "pixconv/kernel_common.h"

namespace pixconv {

// Row lengths are given in pixels plus a byte pad, apart from the width copied, so destination
// bytes past the width are left alone. With width 4, dstRowPixels 6, 3 bytes per pixel and dstPad
// 2, each row copies 12 bytes and advances 20.
void RowCopy(std::uint8_t* dst, const std::uint8_t* src, std::int32_t width, std::int32_t rows,
             std::int32_t dstRowPixels, std::int32_t srcRowPixels, std::int32_t dstPad, std::int32_t srcPad,
             std::int32_t bytesPerPixel) {
    // Without this test a negative width would turn into a huge size_t byte count.
    if (rows < 1 || width < 1) return;
    const std::size_t rowBytes = static_cast<std::size_t>(width) * bytesPerPixel;
    const std::ptrdiff_t dStride = static_cast<std::ptrdiff_t>(dstRowPixels) * bytesPerPixel + dstPad;
    const std::ptrdiff_t sStride = static_cast<std::ptrdiff_t>(srcRowPixels) * bytesPerPixel + srcPad;
    for (std::int32_t r = 0; r < rows; ++r) std::memcpy(dst + dStride * r, src + sStride * r, rowBytes);
}

namespace {

// Also carries whole packed pictures, whose single plane uses the luma pads.
void CopyLuma(const KernelContext& c, std::uint8_t* dst, const std::uint8_t* p0, int bytesPerPixel) {
    RowCopy(dst, p0, c.width, c.height, c.dstPlaneWidth, c.srcPlaneWidth, c.dstLumaPad, c.srcLumaPad,
            bytesPerPixel);
}

// The two chroma planes of a YV12 or IYUV destination, in memory order.
void ChromaPlanes(const KernelContext& c, std::uint8_t* dst, std::uint8_t** first, std::uint8_t** second) {
    *first = dst + (static_cast<std::ptrdiff_t>(c.dstPlaneWidth) + c.dstLumaPad) * c.dstPlaneHeight;
    *second =
        *first + (static_cast<std::ptrdiff_t>(c.dstPlaneWidth / 2) + c.dstChromaPad) * (c.dstPlaneHeight / 2);
}

// Halves round down, so an odd width or height drops the last chroma column or row: a 7 x 5
// picture copies 3 x 2 samples.
void CopyChromaPlane(const KernelContext& c, std::uint8_t* dst, const std::uint8_t* src) {
    RowCopy(dst, src, c.width / 2, c.height / 2, c.dstPlaneWidth / 2, c.srcPlaneWidth / 2, c.dstChromaPad,
            c.srcChromaPad, 1);
}

}  // namespace

// Bytes move uninterpreted, so the copy depends only on the 2-byte pixel size, and bit 15 of
// RGB555 survives.
void CopyPacked16(const KernelContext& c, std::uint8_t* dst, const std::uint8_t* p0, const std::uint8_t*,
                  const std::uint8_t*) {
    CopyLuma(c, dst, p0, 2);
}

void CopyRGB24(const KernelContext& c, std::uint8_t* dst, const std::uint8_t* p0, const std::uint8_t*,
               const std::uint8_t*) {
    CopyLuma(c, dst, p0, 3);
}

void CopyRGB32(const KernelContext& c, std::uint8_t* dst, const std::uint8_t* p0, const std::uint8_t*,
               const std::uint8_t*) {
    CopyLuma(c, dst, p0, 4);
}

void CopyYV12(const KernelContext& c, std::uint8_t* dst, const std::uint8_t* p0, const std::uint8_t* p1,
              const std::uint8_t* p2) {
    CopyLuma(c, dst, p0, 1);
    std::uint8_t *first, *second;
    ChromaPlanes(c, dst, &first, &second);
    // Sources arrive as U then V, but this layout stores V first in memory, so the pointers cross
    // over.
    CopyChromaPlane(c, second, p1);  // U
    CopyChromaPlane(c, first, p2);   // V
}

void CopyIYUV(const KernelContext& c, std::uint8_t* dst, const std::uint8_t* p0, const std::uint8_t* p1,
              const std::uint8_t* p2) {
    CopyLuma(c, dst, p0, 1);
    std::uint8_t *first, *second;
    ChromaPlanes(c, dst, &first, &second);
    // Memory order matches argument order here, so nothing crosses.
    CopyChromaPlane(c, first, p1);   // U
    CopyChromaPlane(c, second, p2);  // V
}

// The order of U and V inside a pair is kept, so source and destination must be the same NV
// format. A width of 5 copies 4 chroma bytes a row.
void CopyNV(const KernelContext& c, std::uint8_t* dst, const std::uint8_t* p0, const std::uint8_t* p1,
            const std::uint8_t*) {
    CopyLuma(c, dst, p0, 1);
    std::uint8_t* chroma =
        dst + (static_cast<std::ptrdiff_t>(c.dstPlaneWidth) + c.dstLumaPad) * c.dstPlaneHeight;
    // Pair rows are as long as luma rows (an odd width leaves one spare
    // byte), so the rows advance by the plane width, not by the pairs.
    RowCopy(chroma, p1, (c.width / 2) * 2, c.height / 2, c.dstPlaneWidth, c.srcPlaneWidth, c.dstChromaPad,
            c.srcChromaPad, 1);
}

}  // namespace pixconv
