// The inverse transforms and block kernels of the WMV decoder, reached through
// one read-only table per CPU level: the portable routines first, and at the
// SSE2 level vector routines that give the same bytes.
//
// Two families. The fixed-point DCT family of MS-MPEG4, WMV1 and WMV2 (and of
// WMV3 streams without the integer transform) reads blocks in the natural
// orientation (stored row = vertical frequency). The integer transforms of
// SMPTE 421M read them transposed (stored row = horizontal frequency), so that
// an 8x4 block is stored as 8 rows of 4 and a 4x8 block as 4 rows of 8. Intra
// forms write clamped pixels; inter forms write residuals, unclamped.
#pragma once

#include <cstdint>

// Intra 8x8: pixels (clamped to 0..255) from 64 coefficients.
using WmvIdctIntraFn = void (*)(std::uint8_t* dst, std::int32_t stride, const std::int32_t* coefs);
// The same for a block whose coefficients are all 0 but the DC: the pixels
// the 8x8 transform gives, without running it.
using WmvIdctIntraDcFn = void (*)(std::uint8_t* dst, std::int32_t stride, std::int32_t dc);
// Inter 8x8: residual rows `stride` elements apart. The row mask (bit r: stored
// row r holds a coefficient outside column 0) may speed a transform up; the
// result is the same without it.
using WmvIdctInter32Fn = void (*)(const std::int32_t* in, std::int32_t* out, std::int32_t stride,
                                  std::uint32_t row_mask);
using WmvIdctInter16Fn = void (*)(const std::int16_t* in, std::int16_t* out, std::int32_t stride,
                                  std::uint32_t row_mask);
// Sub-block forms: `part` is the half (8x4: 0 top, 1 bottom; 4x8: 0 left,
// 1 right) or the quadrant (4x4: 0..3 in raster order) of the 8-wide output.
using WmvIdctSub32Fn = void (*)(std::int32_t* out, std::int32_t stride, const std::int32_t* in, std::int32_t part);
using WmvIdctSub16Fn = void (*)(std::int16_t* out, std::int32_t stride, const std::int16_t* in, std::int32_t part);
// Where a W x H integer sub-block's output starts in the 8-wide block.
template <int W, int H>
inline std::int16_t* wmv_sub_block_origin(std::int16_t* out, std::int32_t stride, std::int32_t part) {
    if constexpr (W == 8)
        return out + 4 * (part & 1) * stride;  // 8x4: rows 4h..
    else if constexpr (H == 8)
        return out + 4 * (part & 1);  // 4x8: columns 4h..
    else
        return out + 4 * ((part >> 1) & 1) * stride + 4 * (part & 1);
}

// Adds an 8x8 residual (rows 8 values apart) to the pixels, clamped.
using WmvAddBlockFn = void (*)(std::uint8_t* dst, std::int32_t stride, const std::int16_t* residual);
// Stores 8x8 values plus 128, clamped (the level shift of overlapped blocks).
using WmvStoreBlockFn = void (*)(std::uint8_t* dst, std::int32_t stride, const std::int16_t* values,
                                 std::int32_t values_stride);

struct WmvKernelTable {
    // DCT family
    WmvIdctIntraFn dct_intra_8x8;
    WmvIdctInter32Fn dct_inter_8x8;
    WmvIdctInter16Fn dct_inter_8x8_16;
    WmvIdctSub32Fn dct_8x4;
    WmvIdctSub16Fn dct_8x4_16;
    WmvIdctSub32Fn dct_4x8;
    WmvIdctSub16Fn dct_4x8_16;
    WmvIdctSub32Fn dct_4x4;
    // Integer family
    WmvIdctIntraFn int_intra_8x8;
    WmvIdctInter16Fn int_inter_8x8;
    WmvIdctSub16Fn int_8x4;
    WmvIdctSub16Fn int_4x8;
    WmvIdctSub16Fn int_4x4;
    // Block kernels
    WmvAddBlockFn add_block_8x8;
    WmvStoreBlockFn store_block_8x8;
    // DC-only intra blocks of the two families
    WmvIdctIntraDcFn dct_intra_dc;
    WmvIdctIntraDcFn int_intra_dc;
};

// The table of a SimdCaps level (0 portable, 1 SSE2, 2 MMX-class: portable).
const WmvKernelTable* wmv_kernel_table(int level);
const WmvKernelTable* wmv_portable_kernel_table();
const WmvKernelTable* wmv_sse2_kernel_table();
