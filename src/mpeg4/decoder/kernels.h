// The pixel and coefficient kernels of the MPEG-4 visual decoder, reached
// through one read-only table per CPU level: the portable routines and,
// at the SSE2 level, vector routines that give the same bytes.
#pragma once

#include <cstdint>

using MPEG4BlockKernel = void (*)(const std::int16_t* block, std::uint8_t* dst, int stride);
using MPEG4CopyKernel = void (*)(const std::uint8_t* src, std::uint8_t* dst, int src_stride, int dst_stride,
                                 int rows);
using MPEG4HpelKernel = void (*)(const std::uint8_t* src, std::uint8_t* dst, int src_stride, int dst_stride,
                                 int rows, int rounding);
using MPEG4DequantKernel = void (*)(const std::int16_t* src, std::int16_t* dst, int quant,
                                    const std::int16_t* matrix);

struct MPEG4KernelTable {
    MPEG4BlockKernel k_add_block;
    MPEG4BlockKernel k_put_block;
    MPEG4CopyKernel k_copy8;
    MPEG4HpelKernel k_hpel_h8;
    MPEG4HpelKernel k_hpel_v8;
    MPEG4HpelKernel k_hpel_hv8;
    MPEG4CopyKernel k_copy16;
    MPEG4HpelKernel k_hpel_h16;
    MPEG4HpelKernel k_hpel_v16;
    MPEG4HpelKernel k_hpel_hv16;
    MPEG4CopyKernel k_avg16;
    MPEG4CopyKernel k_avg_h16;
    MPEG4CopyKernel k_avg_v16;
    MPEG4CopyKernel k_avg_hv16;
    MPEG4CopyKernel k_avg8;
    MPEG4CopyKernel k_avg_h8;
    MPEG4CopyKernel k_avg_v8;
    MPEG4CopyKernel k_avg_hv8;
    void (*k_clear_block)(std::int16_t* block);
    void (*k_idct)(std::int16_t* block);
    // The H.263 method ignores the matrix; results are not saturated.
    MPEG4DequantKernel k_dequant_h263;
    // The MPEG methods saturate to -2048..2047 and apply mismatch control;
    // the intra one leaves position 0 at 0 (the caller sets the DC).
    MPEG4DequantKernel k_dequant_mpeg_intra;
    MPEG4DequantKernel k_dequant_mpeg_inter;
    // The two passes of the quarter-sample interpolation (mpeg4_qpel_predict).
    // Row pass: n outputs of a row whose samples e[-3] .. e[n + 4] are
    // readable (mirrored at the block's edges). Column pass: rows[i] is row
    // i - 3 of the row-pass result (i = 0 .. height + 6); n outputs per row.
    void (*k_qpel_row)(const std::uint8_t* e, std::uint8_t* out, int n, int frac, int rounding);
    void (*k_qpel_col)(const std::uint8_t* const* rows, std::uint8_t* out, int out_stride, int n, int height,
                       int frac, int rounding);
};

// The table of a SimdCaps level (0 portable, 1 SSE2, 2 MMX-class: portable).
const MPEG4KernelTable* mpeg4_kernel_table(int level);
// The table of the running processor's level.
const MPEG4KernelTable* mpeg4_kernel_table_for_cpu();

// Quarter-sample prediction of one block (size 8, 16, or 0 for a 16x8
// field block read at twice the stride with the vertical vector halved;
// destination rows are size bytes apart, 16 for fields). The work areas
// hold at least 24 x 24 bytes each.
void mpeg4_qpel_predict(const std::uint8_t* ref, int vx, int vy, std::uint8_t* dst, int ref_stride, int size,
                        int rounding, std::uint8_t* work, std::uint8_t* pass, const MPEG4KernelTable* k);

namespace mpeg4_portable {
void idct(std::int16_t* block);
}
