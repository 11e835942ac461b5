// Motion-compensation kernels of the WMV decoder, one read-only table per CPU
// level as the transforms have: the portable routines first, and at the SSE2
// level vector members only where they pay, giving the same bytes.
//
// WMV3 progressive pictures predict 8x8 blocks at quarter-sample fractions
// (bicubic or bilinear), add 16-bit residuals and average two predictions;
// the older versions' half-sample bilinear and WMV2 quarter-sample kernels
// work on 8x8 blocks with 32-bit residuals; the 4:1:1 mode's bicubic kernels
// take 16 or 4 columns and any number of rows.
#pragma once

#include <cstdint>

// An 8x8 prediction at fraction (fx, fy) in quarter samples, from the
// source's whole-sample position; rnd is the rounding-control bit.
using WmvInterp8x8Fn = void (*)(const std::uint8_t* src, std::int32_t src_stride, std::uint8_t* dst,
                                std::int32_t dst_stride, std::int32_t fx, std::int32_t fy, std::int32_t rnd);
// dst = clamp(pred + residual) for 8 rows of 8 (residual rows 8 apart).
using WmvAddResidualFn = void (*)(std::uint8_t* dst, const std::uint8_t* pred, const std::int16_t* residual,
                                  std::int32_t stride);
// dst = (a + b + 1) >> 1 over width x height samples.
using WmvAverageFn = void (*)(const std::uint8_t* a, std::int32_t a_stride, const std::uint8_t* b,
                              std::int32_t b_stride, std::uint8_t* dst, std::int32_t dst_stride, std::int32_t width,
                              std::int32_t height);
// The older versions' 8x8 kernels: the x and y flags are 1 on a whole
// sample; `shift` is the WMV2 quarter-sample bit (ignored by the half-sample
// ones). The residual, when given, is 64 32-bit values.
using WmvHalfpelFn = void (*)(std::uint8_t* dst, const std::int32_t* residual, const std::uint8_t* ref,
                              std::int32_t stride, std::int32_t x_integer, std::int32_t y_integer,
                              std::int32_t shift);
// 16x16 luma and two 8x8 chroma blocks copied.
using WmvCopyMacroblockFn = void (*)(std::uint8_t* dst_y, std::uint8_t* dst_u, std::uint8_t* dst_v,
                                     const std::uint8_t* src_y, const std::uint8_t* src_u, const std::uint8_t* src_v,
                                     std::int32_t luma_stride, std::int32_t chroma_stride);
// Bicubic over 16 or 4 columns and `rows` rows (vector's two low bits only).
using WmvBicubicRowsFn = void (*)(const std::uint8_t* src, std::int32_t src_stride, std::uint8_t* dst,
                                  std::int32_t dst_stride, std::int32_t vx, std::int32_t vy, std::int32_t rnd,
                                  std::int32_t rows);
// In-place residual add of 16-bit values, clamped: 8 or 4 columns, 8 rows.
using WmvAddResidualInPlaceFn = void (*)(const std::int16_t* residual, std::uint8_t* dst, std::int32_t stride);
using WmvAddBiasFn = void (*)(std::int16_t* values, std::int32_t count);

struct WmvMcKernelTable {
    WmvInterp8x8Fn bicubic_8x8;
    WmvInterp8x8Fn bilinear_8x8;
    WmvAddResidualFn add_residual_8x8;
    WmvAverageFn average_blocks;
    WmvHalfpelFn halfpel_rc1;
    WmvHalfpelFn halfpel_rc0;
    WmvHalfpelFn halfpel_add_rc1;
    WmvHalfpelFn halfpel_add_rc0;
    WmvHalfpelFn qpel_wmv2;
    WmvHalfpelFn qpel_wmv2_add;
    WmvCopyMacroblockFn copy_macroblock;
    WmvBicubicRowsFn bicubic_16;
    WmvBicubicRowsFn bicubic_4;
    WmvAddResidualInPlaceFn add_residual_in_place_8x8;
    WmvAddResidualInPlaceFn add_residual_in_place_4x8;
    WmvAddBiasFn add_bias_128;
};

// The table of a SimdCaps level (0 portable, 1 SSE2, 2 MMX-class: portable).
// At the SSE2 level a processor with SSSE3 gets the SSSE3 table.
const WmvMcKernelTable* wmv_mc_kernel_table(int level);
const WmvMcKernelTable* wmv_portable_mc_kernel_table();
const WmvMcKernelTable* wmv_sse2_mc_kernel_table();
// The SSE2 table with its bicubic predictions in SSSE3; only
// for processors where wmv_has_ssse3() holds.
const WmvMcKernelTable* wmv_ssse3_mc_kernel_table();
bool wmv_has_ssse3();
// Puts the SSSE3 members into a table.
void wmv_fill_ssse3_mc_kernels(WmvMcKernelTable* t);
