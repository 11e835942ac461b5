// Converts one uncompressed picture between the media subtypes 0 to 13
// (RGB555, RGB565, RGB24, RGB32, YUY2, UYVY, YV12, IYUV, NV12, NV21 and the
// never-converted IMC1 to IMC4). Pictures are top-down with packed rows;
// the destination must hold the whole picture in its format (the converter
// checks no sizes). Halved sizes of the 4:2:0 layouts round down.
#pragma once

#include <cstdint>

#include "pixconv/convert_kernels.h"

class PixelFormatConverterBase {
public:
    virtual ~PixelFormatConverterBase() = default;
};

class PixelFormatConverter : public PixelFormatConverterBase {
public:
    PixelFormatConverter();
    ~PixelFormatConverter() override;
    PixelFormatConverter(const PixelFormatConverter&) = delete;
    PixelFormatConverter& operator=(const PixelFormatConverter&) = delete;

    // 0, or -1 bad matrix (0 BT.601, 1 BT.709), -2 bad destination, -3 bad
    // source (formats 0..13), -4 both formats IMC, -5 width or height not
    // positive, -6 no memory for the tables. A failure never leaves a kernel
    // that a later Convert would run on the new formats.
    std::int32_t Init(std::int32_t matrix, std::int32_t dstFormat, std::int32_t srcFormat, std::int32_t width,
                      std::int32_t height);
    // Runs the chosen kernel; 0 and nothing touched when no Init succeeded.
    std::int32_t Convert(std::uint8_t* dst, const std::uint8_t* src);

    // Bytes that bring a row of the format and width to a multiple of the
    // alignment; writes nothing for an alignment below 1 or a format
    // outside 0..9.
    static void GetRowPadding(std::int32_t format, std::int32_t alignment, std::int32_t width,
                              std::int32_t* lumaPadding, std::int32_t* chromaPadding);

    // Inspection: a lookup table (null before the first Init), a
    // fixed-point coefficient (filled by an Init that chose the MMX set, 0
    // before) and whether the last successful Init chose the MMX set.
    const std::int16_t* LookupTable(pixconv::Table id) const { return tables_[id]; }
    std::int32_t Coefficient(pixconv::Table id) const { return coefs_[id]; }
    bool UsesMmxSet() const { return mmxSet_; }

private:
    pixconv::ConvertKernel kernel_ = nullptr;
    std::int16_t* tables_[pixconv::kTableCount] = {};
    std::int32_t coefs_[pixconv::kTableCount] = {};
    std::int32_t matrix_ = -1;
    std::int32_t dstFormat_ = -1;
    std::int32_t srcFormat_ = -1;
    std::uint8_t alpha_ = 0xFF;
    std::int32_t width_ = 0, height_ = 0;
    std::int32_t srcPlaneWidth_ = 0, srcPlaneHeight_ = 0;
    std::int32_t dstPlaneWidth_ = 0, dstPlaneHeight_ = 0;
    std::int32_t srcAlign_ = 1, dstAlign_ = 1;
    std::int32_t srcLumaPad_ = 0, srcChromaPad_ = 0, dstLumaPad_ = 0, dstChromaPad_ = 0;
    bool mmxSet_ = false;
};

namespace pixconv_testing {
// Test-only: -1 chooses the kernel set by picture size, 0 forces the plain
// set, 1 the MMX set (affects later Init calls).
void ForceKernelSet(int set);
// Test-only: whether the MMX set may use its vector members (default on).
void EnableVectorKernels(bool enabled);
}  // namespace pixconv_testing
