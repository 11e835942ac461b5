// The decoder's whole state: one record per decoder, made at creation and
// released by wmv_free_decoder. Per-version behaviour is chosen through the
// function slots, filled by the installers of wmv_init.cpp.
#pragma once

#include <cstdint>

#include "wmv/mb/x8_objects.h"
#include "wmv/recon/mc_kernels.h"
#include "wmv/recon/transforms.h"
#include "wmv/wmv_bitreader.h"
#include "wmv/wmv_decoder.h"
#include "wmv/wmv_memory.h"
#include "wmv/wmv_vlc.h"

inline constexpr std::int32_t kWmvMaxDimension = 4096;
inline constexpr std::int16_t WMV_MV_INTRA = 16384;

// codec_version
inline constexpr std::int32_t kWmvMsmpeg4v3 = 3;
inline constexpr std::int32_t kWmvWmv1 = 4;
inline constexpr std::int32_t kWmvWmv2 = 5;
inline constexpr std::int32_t kWmvWmv3 = 6;

// Picture types (coded_picture_type, picture_type).
inline constexpr std::int32_t kWmvPictureI = 0;
inline constexpr std::int32_t kWmvPictureP = 1;
inline constexpr std::int32_t kWmvPictureB = 2;

// mv_mode
inline constexpr std::int32_t MVMODE_MIXED = 0;
inline constexpr std::int32_t MVMODE_1MV = 1;
inline constexpr std::int32_t MVMODE_1MV_HALFPEL = 2;
inline constexpr std::int32_t MVMODE_1MV_HALFPEL_BILINEAR = 3;

// Bitplane coding modes and targets.
inline constexpr std::int32_t BITPLANE_RAW = 0;
inline constexpr std::int32_t BITPLANE_NORM2 = 1;
inline constexpr std::int32_t BITPLANE_DIFF2 = 2;
inline constexpr std::int32_t BITPLANE_NORM6 = 3;
inline constexpr std::int32_t BITPLANE_DIFF6 = 4;
inline constexpr std::int32_t BITPLANE_ROWSKIP = 5;
inline constexpr std::int32_t BITPLANE_COLSKIP = 6;
inline constexpr std::int32_t BITPLANE_NOT_DECODED = 7;
inline constexpr std::int32_t BITPLANE_SKIP = 0;
inline constexpr std::int32_t BITPLANE_MVTYPE = 1;
inline constexpr std::int32_t BITPLANE_FIELD = 2;
inline constexpr std::int32_t BITPLANE_DIRECT = 3;

// One macroblock's record for the macroblock layers.
struct WmvMbInfo {
    std::uint32_t mb_flags;  // the kWmvMb* fields below
    std::uint8_t coded_blocks;
    std::uint8_t block_transform[6];
    std::uint8_t block_intra[6];
    std::uint8_t block_pattern[6];
    std::uint8_t ac_pred;
    std::uint8_t block_pred_dir[6];
    std::uint8_t mv_type_flags;  // bit 0 four vectors, bit 1 field macroblock
    std::int32_t dequant_index;
    std::uint32_t edge_flags;    // kWmvMbEdge*
    std::uint32_t b_mode_flags;  // the B prediction type in kWmvMbBTypeMask
};

// The fields of WmvMbInfo::mb_flags, packed as the decoder's record lays
// them out (bit 4 is unused).
inline constexpr std::uint32_t kWmvMbSkipped = 1u << 0;  // each decoded bit plane lands here first
inline constexpr std::uint32_t kWmvMbNotCoded = 1u << 1;  // no coded block
inline constexpr std::uint32_t kWmvMbZeroMv = 1u << 2;
inline constexpr std::uint32_t kWmvMbBlockTransforms = 1u << 3;  // per-block transform types follow
inline constexpr std::uint32_t kWmvMbTransformShift = 5;
inline constexpr std::uint32_t kWmvMbTransformMask = 7u << kWmvMbTransformShift;
inline constexpr std::uint32_t kWmvMbAcTableShift = 8;  // coefficient-table index
inline constexpr std::uint32_t kWmvMbAcTableMask = 3u << kWmvMbAcTableShift;
inline constexpr std::uint32_t kWmvMbPatternShift = 10;  // sub-block pattern
inline constexpr std::uint32_t kWmvMbPatternMask = 3u << kWmvMbPatternShift;
inline constexpr std::uint32_t kWmvMbPredictorChoice = 1u << 12;
inline constexpr std::uint32_t kWmvMbMedianPrediction = 1u << 13;
// Bits 12 and 13 read as one value: the vector prediction mode.
inline constexpr std::uint32_t kWmvMbPredictionShift = 12;
inline constexpr std::uint32_t kWmvMbPredictionMask = 3u << kWmvMbPredictionShift;
inline constexpr std::uint32_t kWmvMbInter = 1u << 14;

inline std::uint32_t wmv_mb_transform(std::uint32_t flags) {
    return (flags & kWmvMbTransformMask) >> kWmvMbTransformShift;
}
inline std::uint32_t wmv_mb_ac_table(std::uint32_t flags) {
    return (flags & kWmvMbAcTableMask) >> kWmvMbAcTableShift;
}
inline std::uint32_t wmv_mb_pattern(std::uint32_t flags) {
    return (flags & kWmvMbPatternMask) >> kWmvMbPatternShift;
}
inline std::uint32_t wmv_mb_prediction(std::uint32_t flags) {
    return (flags & kWmvMbPredictionMask) >> kWmvMbPredictionShift;
}

// WmvMbInfo::edge_flags: where the macroblock sits in the picture.
inline constexpr std::uint32_t kWmvMbEdgeLeft = 1u << 0;
inline constexpr std::uint32_t kWmvMbEdgeTop = 1u << 1;
inline constexpr std::uint32_t kWmvMbEdgeRight = 1u << 2;
inline constexpr std::uint32_t kWmvMbEdgeBottom = 1u << 3;
inline constexpr std::uint32_t kWmvMbEdgeAll = 15u;

// WmvMbInfo::b_mode_flags: the B macroblock's prediction type.
inline constexpr std::uint32_t kWmvMbBTypeMask = 0xFu;

// The B-picture loop's record per macroblock.
struct WmvBMbInfo {
    std::uint32_t words[16];
};

// words[0] of WmvBMbInfo: the later anchor's macroblock has a vector.
inline constexpr std::uint32_t kWmvBAnchorInter = 1u << 14;

// Five words per dequantisation index.
struct WmvDequantRecord {
    std::int32_t step;
    std::int32_t rounding;
    std::int32_t value_plus_1;
    std::int32_t value_minus_1;
    std::int32_t dc_step;
};

// One coefficient code table with what its symbols mean.
struct WmvRunLevelSet {
    const WmvVlcTable* vlc;
    std::int32_t escape_symbol;         // the number of run-level codes
    std::int32_t last_nonfinal_symbol;  // the symbols above it end the block
    const std::int8_t* max_level_by_run;
    const std::int8_t* max_level_by_run_final;
    const std::uint8_t* max_run_by_level;
    const std::uint8_t* max_run_by_level_final;
    const std::int8_t* level_of_symbol;
    const std::uint8_t* run_of_symbol;
    // Whole events by their first kWmvFastEventBits bits (code and sign):
    // length in bits 0..4 (0: not a short event), final in bit 5, run in
    // bits 6..11, the signed level in bits 16..31. Null: none.
    const std::uint32_t* fast_events = nullptr;
};
inline constexpr std::uint32_t kWmvFastEventBits = 11;

// One picture: three 32-byte-aligned planes with a replicated border of 32
// luma and 16 chroma samples.
struct WmvFrame {
    std::uint8_t* y = nullptr;
    std::uint8_t* u = nullptr;
    std::uint8_t* v = nullptr;
    WmvArray<std::uint8_t> alloc_y;
    WmvArray<std::uint8_t> alloc_u;
    WmvArray<std::uint8_t> alloc_v;
};

struct WmvDecoder;

// Function slots.
using WmvPictureFn = WmvStatus (*)(WmvDecoder*);
using WmvMbHeaderFn = WmvStatus (*)(WmvDecoder*, WmvMbInfo*, std::int32_t column, std::int32_t row);
using WmvIntraMbFn = WmvStatus (*)(WmvDecoder*, WmvMbInfo*, std::uint8_t* y, std::uint8_t* u, std::uint8_t* v,
                                   std::int16_t* records, std::int16_t** links, std::int32_t left,
                                   std::int32_t top, std::int32_t top_left, std::int32_t column);
using WmvInterMbHeaderFn = WmvStatus (*)(WmvDecoder*, WmvMbInfo*);
using WmvInterBlockFn = WmvStatus (*)(WmvDecoder*, WmvMbInfo*, std::uint8_t* y, std::uint8_t* u, std::uint8_t* v,
                                      std::int32_t luma_x, std::int32_t luma_y, std::int32_t chroma_x,
                                      std::int32_t chroma_y);
using WmvBlockCoefsFn = WmvStatus (*)(WmvDecoder*, const WmvRunLevelSet* const* set_slot, const std::uint8_t* scan,
                                      std::int32_t subblock_type, const WmvDequantRecord* record);
using WmvEdgeFilterFn = void (*)(std::uint8_t* samples, std::int32_t stride, std::int32_t quantizer,
                                 std::int32_t count);
using WmvPadLumaFn = void (*)(std::uint8_t* plane, std::int32_t first_row, std::int32_t end_row,
                              std::int32_t origin, std::int32_t top, std::int32_t bottom, std::int32_t width,
                              std::int32_t right_start, std::int32_t stride);
using WmvPadChromaFn = void (*)(std::uint8_t* u, std::uint8_t* v, std::int32_t first_row, std::int32_t end_row,
                                std::int32_t origin, std::int32_t top, std::int32_t bottom, std::int32_t width,
                                std::int32_t right_start, std::int32_t stride);
using WmvBlockPixelDcFn = std::int32_t (*)(const std::uint8_t* block, std::int32_t stride, std::int32_t step);
using WmvOverlapHFn = void (*)(std::int16_t* values, std::int32_t stride);
using WmvOverlapVFn = void (*)(const std::int16_t* upper, const std::int16_t* lower, std::int32_t stride,
                               std::uint8_t* dst, std::int32_t dst_stride, std::int32_t upper_intra,
                               std::int32_t lower_intra);
// Output converters: a macroblock (or, for the whole-picture formats, the
// picture) into the caller's buffer.
using WmvConvertBlockFn = void (*)(WmvDecoder* d, std::uint8_t* dst, const std::uint8_t* y, const std::uint8_t* u,
                                   const std::uint8_t* v, std::int32_t luma_stride, std::int32_t chroma_stride,
                                   std::int32_t dst_row_step);
using WmvConvertEdgeFn = void (*)(WmvDecoder* d, std::uint8_t* dst, const std::uint8_t* y, const std::uint8_t* u,
                                  const std::uint8_t* v, std::int32_t luma_stride, std::int32_t chroma_stride,
                                  std::int32_t valid_width, std::int32_t valid_height);
using WmvPlanarBlockFn = void (*)(WmvDecoder* d, std::uint8_t* dst_y, std::uint8_t* dst_u, std::uint8_t* dst_v,
                                  const std::uint8_t* y, const std::uint8_t* u, const std::uint8_t* v,
                                  std::int32_t luma_stride, std::int32_t chroma_stride, std::int32_t dst_row_step,
                                  std::int32_t dst_chroma_row_step);
using WmvPlanarEdgeFn = void (*)(WmvDecoder* d, std::uint8_t* dst_y, std::uint8_t* dst_u, std::uint8_t* dst_v,
                                 const std::uint8_t* y, const std::uint8_t* u, const std::uint8_t* v,
                                 std::int32_t luma_stride, std::int32_t chroma_stride, std::int32_t dst_row_step,
                                 std::int32_t dst_chroma_row_step, std::int32_t valid_width,
                                 std::int32_t valid_height);

// Sizes of the geometry that depends on the coded size.
struct WmvGeometry {
    std::int32_t width, height, padded_width, padded_height, chroma_width, chroma_height;
    std::int32_t luma_stride, chroma_stride, luma_rows, chroma_rows, luma_origin, chroma_origin;
    std::int32_t mb_width, mb_height;
};

struct WmvDecoder {
    // Caller and set-up
    WmvInput* owner = nullptr;
    WmvBitReader bit_reader_owned;
    WmvBitReader* bit_reader = nullptr;
    std::uint32_t fourcc = 0;
    std::int32_t codec_version = 0;
    std::uint32_t wmv3_mode = 0;
    std::uint32_t mode_411 = 0;
    float frame_rate = 0;
    std::uint32_t bit_rate = 0;
    std::int32_t frame_rate_int = 0;
    std::int32_t bit_rate_kbps = 0;
    std::int32_t postproc_level = 0;
    std::int32_t create_flag = 0;
    std::uint32_t decode_flags = 0;

    // Sequence parameters
    std::int32_t profile = 0;
    std::uint32_t sprite_mode = 0;
    std::uint32_t y411_flag = 0;
    std::uint32_t x8_intra = 0;
    std::uint32_t multires = 0;
    std::uint32_t integer_transform = 0;
    std::uint32_t fast_uv_mc = 0;
    std::uint32_t extended_mv = 0;
    std::int32_t dquant = 0;
    std::uint32_t variable_size_transform = 0;
    std::uint32_t transtab_flag = 0;
    std::uint32_t overlap = 0;
    std::uint32_t sync_marker = 0;
    std::uint32_t range_reduction = 0;
    std::int32_t max_b_frames = 0;
    std::uint32_t quantizer_fixed = 0;
    std::uint32_t quantizer_uniform = 0;
    std::uint32_t quantizer_explicit_bit = 0;
    std::uint32_t quantizer_explicit = 0;
    std::uint32_t frame_interp = 0;
    std::uint32_t loop_filter = 0;
    std::uint32_t loop_filter_wmv3 = 0;
    std::uint32_t mc_rounding_enabled = 0;
    std::uint32_t old_bitstream = 0;
    std::uint32_t rtm_flag = 0;
    std::int32_t slice_code = 0;
    std::int32_t b_fraction_inv = 0;
    std::uint32_t qpel_enabled = 0;
    std::uint32_t wmv3_dc_rule = 0;
    std::uint32_t top_left_mv_flag = 0;
    std::uint32_t skip_map_coded = 0;
    std::uint32_t cbp_choice_coded = 0;

    // Motion-vector range
    std::int32_t mv_range_index = 0;
    std::int32_t mv_range_bits_x = 0;
    std::int32_t mv_range_bits_y = 0;
    std::int32_t mv_range_x = 0;
    std::int32_t mv_range_y = 0;
    std::int32_t mv_mask_x = 0;
    std::int32_t mv_mask_y = 0;

    // Geometry
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::int32_t padded_width = 0;
    std::int32_t padded_height = 0;
    std::int32_t chroma_width = 0;
    std::int32_t chroma_height = 0;
    std::int32_t luma_stride = 0;
    std::int32_t chroma_stride = 0;
    std::int32_t luma_rows = 0;
    std::int32_t chroma_rows = 0;
    std::int32_t luma_origin = 0;
    std::int32_t chroma_origin = 0;
    std::int32_t luma_mb_row_step = 0;
    std::int32_t chroma_mb_row_step = 0;
    std::int32_t luma_block_row_back = 0;
    std::int32_t slice_mb_rows = 0;
    std::int32_t mb_width = 0;
    std::int32_t mb_height = 0;
    std::int32_t mb_count = 0;
    std::int32_t mb_width_minus_1 = 0;
    std::uint32_t size_mb_aligned = 0;
    std::int32_t active_width = 0;
    std::int32_t active_height = 0;
    std::int32_t active_chroma_width = 0;
    std::int32_t active_chroma_height = 0;
    std::int32_t padded_width_plus_32 = 0;
    std::int32_t chroma_width_plus_16 = 0;
    std::int32_t mv_wrap_min = 0;
    std::int32_t mv_wrap_max = 0;
    // Slice geometry (one slice per picture)
    std::int32_t slice_first_mb_row = 0;
    std::int32_t slice_end_mb_row = 0;
    std::int32_t slice_first_luma_row = 0;
    std::int32_t slice_end_luma_row = 0;
    std::int32_t slice_end_chroma_row = 0;
    // Output geometry
    std::int32_t out_width = 0;
    std::int32_t out_height = 0;
    std::int32_t out_luma_stride = 0;
    std::int32_t out_luma_mb_row_step = 0;
    std::int32_t out_luma_rows = 0;
    std::int32_t out_chroma_stride = 0;
    std::int32_t out_chroma_block_row_step = 0;
    std::int32_t out_chroma_rows = 0;
    std::uint32_t out_is_unpadded = 0;
    std::int32_t out_mb_width = 0;
    std::int32_t out_mb_height = 0;
    std::int32_t out_mb_count = 0;
    // Output size of sprite frames (set by the sprite layer)
    std::int32_t sprite_out_width = 0;
    std::int32_t sprite_out_height = 0;
    std::int32_t sprite_out_padded_width = 0;
    std::int32_t sprite_out_padded_height = 0;
    // Sprite frames: sprites in the frame (1 or 2), the last transform's
    // type, and the warp's sizes and planes.
    std::int32_t sprite_count = 0;
    std::int32_t sprite_xform_type = 0;
    std::int32_t warp_src_width = 0;
    std::int32_t warp_src_height = 0;
    std::int32_t warp_dst_width = 0;
    std::int32_t warp_dst_height = 0;
    const std::uint8_t *warp_src_y = nullptr, *warp_src_u = nullptr, *warp_src_v = nullptr;
    std::uint8_t *warp_dst_y = nullptr, *warp_dst_u = nullptr, *warp_dst_v = nullptr;
    // Post-processing of sprite images: the level (0 or 2), whether the
    // deblocking runs, and the filter chosen (per decoder).
    std::int32_t postproc_level_applied = 0;
    std::uint32_t deblock_enabled = 0;
    void (*postproc_deblock)(WmvDecoder* d, std::uint8_t* y, std::uint8_t* u, std::uint8_t* v, std::int32_t left,
                             std::int32_t top, std::int32_t qp, std::int32_t luma_stride,
                             std::int32_t chroma_stride) = nullptr;
    // Multiresolution: entry 0 is the full-resolution geometry.
    WmvGeometry res_geometry[4] = {};
    std::int32_t resolution_index = 0;
    std::int32_t prev_resolution_index = 0;

    // Frames: the six buffers never move, their roles are exchanged.
    WmvFrame frames[6];
    WmvFrame* cur_frame = nullptr;
    WmvFrame* ref_frame = nullptr;
    WmvFrame* future_frame = nullptr;
    WmvFrame* display_frame = nullptr;
    WmvFrame* display_frame_prev = nullptr;
    WmvFrame* resample_frame = nullptr;
    WmvFrame* output_frame = nullptr;
    std::uint8_t *cur_y = nullptr, *cur_u = nullptr, *cur_v = nullptr;
    std::uint8_t *ref_y = nullptr, *ref_u = nullptr, *ref_v = nullptr, *ref_y_origin = nullptr;
    std::uint8_t *future_y = nullptr, *future_u = nullptr, *future_v = nullptr, *future_y_origin = nullptr;
    std::uint8_t *display_y = nullptr, *display_u = nullptr, *display_v = nullptr;
    std::uint8_t *display_prev_y = nullptr, *display_prev_u = nullptr, *display_prev_v = nullptr;
    std::uint8_t *resample_y = nullptr, *resample_u = nullptr, *resample_v = nullptr;

    // Frame control
    std::uint32_t frame_decoded = 0;
    std::uint16_t frames_pending = 0;
    std::uint64_t frame_count = 0;
    std::int32_t anchor_state = -3;
    std::uint32_t anchor_in_cur = 0;
    std::uint32_t future_anchor_intra = 0;
    std::uint32_t last_frame_skipped = 0;
    std::uint32_t skip_output = 0;
    std::uint32_t skip_copy_done = 0;
    std::uint32_t b_frame_not_decoded = 0;
    std::uint32_t output_in_display = 0;
    std::uint32_t prev_output_in_display = 0;
    std::uint32_t output_in_display_changed = 0;
    std::uint32_t b_frames_possible = 0;
    std::uint32_t out_fourcc = 0;
    std::uint16_t out_bit_count = 0;
    std::int32_t out_stride = 0;
    std::int32_t out_interlace = 0;
    // The output buffer's layout, derived from the request
    std::uint32_t out_planar = 0;
    std::uint32_t out_is_yuv = 0;
    std::int32_t out_row_step = 0;
    std::int32_t out_start_offset = 0;
    std::int32_t out_mb_col_step = 0;
    std::int32_t out_mb_row_step = 0;
    std::int32_t out_chroma_row_step = 0;
    std::int32_t out_chroma_mb_row_step = 0;
    std::int32_t out_u_offset = 0;
    std::int32_t out_v_offset = 0;
    // Bytes the conversion writes from the buffer's start
    std::uint64_t out_bytes_needed = 0;
    WmvConvertBlockFn convert_block = nullptr;
    WmvConvertEdgeFn convert_edge_block = nullptr;
    WmvPlanarBlockFn convert_planar_block = nullptr;
    WmvPlanarEdgeFn convert_planar_edge_block = nullptr;
    // Dither state of the two low-colour 16-bit outputs
    WmvArray<std::uint8_t> gray_level_alloc;  // 64 bytes; the table is its indices -32..31
    const std::uint8_t* gray_level_table = nullptr;
    WmvArray<std::uint32_t> dither_noise;  // 3 phases of 8 words
    std::int32_t dither_phase = 3;
    // Read by the reconstruction kernels: the picture's quantiser and whether
    // it is an intra picture (one pair per decoder).
    std::int32_t cell_quantizer = 0;
    std::uint32_t cell_intra_picture = 0;

    // Picture state
    std::int32_t coded_picture_type = 0;
    std::int32_t picture_type = 0;
    std::int32_t quantizer = 0;
    std::int32_t pq_index = 0;
    std::uint32_t intra_only_flag = 0;
    std::uint32_t x8_picture = 0;
    std::int32_t x8_weighting_mask = 0;  // 63 when the X8 picture weights its coefficients
    std::uint32_t interp_frame_bit = 0;
    std::uint32_t escape3_lengths_pending = 0;
    std::int32_t escape3_level_bits = 0;
    std::int32_t escape3_run_bits = 0;
    std::int32_t b_fraction_num = 0;
    std::int32_t b_fraction_den = 0;
    std::uint32_t range_reduced_picture = 0;
    std::uint32_t range_reduced_prev = 0;
    std::uint32_t rounding_control = 0;
    std::uint32_t qpel_picture = 0;
    std::uint32_t mv_hshift = 0;
    std::uint32_t inter_intra_pred = 0;
    std::uint32_t per_mb_ac_table = 0;
    std::uint32_t ac_table_index = 0;
    std::uint32_t intra_ac_table_index[3] = {};
    std::uint32_t dc_table_index = 0;
    const WmvVlcTable* dc_vlc_luma = nullptr;
    const WmvVlcTable* dc_vlc_chroma = nullptr;
    std::uint32_t mv_table_index = 0;
    const WmvVlcTable* mv_table = nullptr;
    const WmvVlcTable* cbp_table = nullptr;
    std::uint32_t transform_type_per_mb = 0;
    std::int32_t frame_transform_type = 0;
    std::int32_t mv_mode = 0;
    std::uint32_t intensity_comp = 0;
    std::int32_t lum_scale = 0;
    std::int32_t lum_shift = 0;
    std::int32_t skip_bitplane_mode = BITPLANE_NOT_DECODED;
    std::int32_t mvtype_bitplane_mode = BITPLANE_NOT_DECODED;
    std::int32_t direct_bitplane_mode = BITPLANE_NOT_DECODED;
    std::uint32_t field_bitplane_coded = 0;
    std::uint32_t dquant_frame = 0;
    std::uint32_t dquant_bilevel = 0;
    std::uint32_t dquant_edges = 0;  // kWmvMbEdge* of the macroblocks on the alternative quantiser
    std::int32_t alt_quantizer = 0;
    std::uint32_t half_step = 0;
    const WmvDequantRecord* dequant_tables = nullptr;
    std::int32_t dequant_step = 0;
    std::int32_t dequant_round = 0;
    std::uint32_t quantizer_even = 0;
    std::int32_t dc_step_luma = 0;
    std::int32_t dc_step_chroma = 0;
    std::uint32_t overlap_picture = 0;
    std::uint32_t coef_row_mask = 0;
    // 1 when the intra block just decoded has a coefficient besides its DC.
    std::uint32_t intra_block_ac = 0;
    std::uint32_t skip_bit_coded = 0;
    std::uint32_t skip_map_type = 0;  // WMV2: 0 per macroblock, 1 by rows, 2 by columns
    // Slices
    std::int32_t mb_rows_per_slice = 0;
    std::int32_t slices_per_picture = 0;
    std::uint32_t slice_setup_done = 0;

    // Per-macroblock and per-block storage
    WmvArray<WmvMbInfo> mb_info;
    WmvArray<std::uint8_t> mb_skip_bits;
    WmvArray<std::int8_t> mb_row_buf;      // two rows of (x, y) vectors
    // Older versions' P pictures: the step back from a macroblock's entry
    // in mb_row_buf to the one above (negated every row), whether the WMV2
    // predictor-choice bit follows, and the picture's vector table.
    std::int32_t mv_row_offset = 0;
    std::uint32_t mv_pred_bit_present = 0;
    const WmvVlcTable* mv_vlc = nullptr;
    WmvMbInfo block_state = {};            // stands in for neighbours outside the picture
    WmvArray<std::uint8_t> mb_edge_masks;  // 6 per macroblock
    WmvArray<WmvBMbInfo> mb_b_info;
    WmvArray<std::int32_t> mb_row_mv;      // two words per macroblock column
    WmvArray<std::int16_t> intra_pred_blocks;  // two rows of 6 records of 16 per macroblock
    WmvArray<std::int16_t*> intra_pred_links;  // two rows of 36 per macroblock
    std::int16_t intra_pred_default_luma[16] = {};
    std::int16_t intra_pred_default_chroma[16] = {};
    std::int16_t pixel_dc_pred_left[16] = {};
    std::int16_t pixel_dc_pred_top[16] = {};
    const WmvRunLevelSet* picture_ac_sets[3] = {};
    const WmvRunLevelSet* picture_intra_ac_sets[3] = {};
    // WMV3 only
    WmvArray<std::int16_t> block_mv_x;  // 4 per macroblock
    WmvArray<std::int16_t> block_mv_y;
    WmvArray<std::int16_t> mb_mv_x;     // 1 per macroblock
    WmvArray<std::int16_t> mb_mv_y;
    WmvArray<std::uint32_t> wmv3_mb_scratch;  // four vector data words
    WmvArray<std::uint8_t> aligned_block_alloc;
    std::uint8_t* aligned_block_buf = nullptr;
    WmvArray<std::uint8_t> overlap_alloc;
    // Overlap row buffers of 16-bit values, in one allocation.
    std::int16_t *overlap_luma_upper = nullptr, *overlap_luma_prev = nullptr, *overlap_luma_lower = nullptr;
    std::int16_t *overlap_u_cur = nullptr, *overlap_u_prev = nullptr, *overlap_v_cur = nullptr,
                 *overlap_v_prev = nullptr;
    WmvArray<std::int16_t> wmv3_intra_pred;
    std::int16_t *wmv3_intra_pred_y = nullptr, *wmv3_intra_pred_u = nullptr, *wmv3_intra_pred_v = nullptr;
    WmvArray<std::int16_t> mv_411[4];  // co-located, B forward, B backward, B interpolated backward
    std::int16_t *colocated_mv_x_411 = nullptr, *colocated_mv_y_411 = nullptr;
    std::int16_t *b411_fwd_mv_x = nullptr, *b411_fwd_mv_y = nullptr;
    std::int16_t *b411_bwd_mv_x = nullptr, *b411_bwd_mv_y = nullptr;
    std::int16_t *b411_interp_bwd_mv_x = nullptr, *b411_interp_bwd_mv_y = nullptr;
    WmvArray<std::uint8_t> colocated_mv;
    WmvArray<std::uint8_t> b411_work_alloc;
    std::uint8_t *b411_pred_fwd_y = nullptr, *b411_pred_bwd_y = nullptr, *b411_pred_fwd_u = nullptr,
                 *b411_pred_bwd_u = nullptr, *b411_pred_fwd_v = nullptr, *b411_pred_bwd_v = nullptr;
    WmvArray<std::uint8_t> resample_line_alloc;
    std::uint8_t* resample_line = nullptr;
    WmvArray<std::uint8_t> loop_filter_masks[12];

    // Coefficient block work areas, aligned inside the record: 32-bit
    // coefficients for the DCT-family paths and intra pictures, 16-bit ones
    // for the integer-transform paths (a block of its own rather than the
    // 32-bit block read as 16-bit values).
    alignas(32) std::int32_t coef_block_base[128] = {};
    std::int32_t* coef_block = nullptr;
    alignas(32) std::int16_t coef_block16[64] = {};
    // The coefficients of the intra block being decoded (its DC comes from
    // coef_block[0]). Only the intra block decoder uses it, and between
    // blocks it is zero but for the DC and the positions of
    // intra_block_mask, which the next block clears first.
    alignas(32) std::int32_t intra_block[64] = {};
    std::uint64_t intra_block_mask = 0;
    alignas(32) std::int16_t overlap_block[64] = {};
    alignas(32) std::uint8_t aligned_block_buf1[256] = {};
    alignas(32) std::uint8_t aligned_block_buf2[256] = {};

    // X8 objects (WMV2 and WMV3)
    WmvX8Model* x8_state = nullptr;
    WmvX8Decoder* x8_decoder = nullptr;
    WmvX8Rows* x8_rows = nullptr;

    // Code tables
    WmvVlcTable vlc_mv_0, vlc_mv_1;
    WmvVlcTable vlc_intra_cbp;
    WmvVlcTable vlc_inter_mb[4];
    WmvVlcTable vlc_dc[4];
    WmvVlcTable vlc_rl[8];
    WmvVlcTable vlc_cbpcy[4];
    WmvVlcTable vlc_mvdiff[4];
    WmvVlcTable vlc_subblkpat[3];
    WmvVlcTable vlc_ttmb[3];
    WmvVlcTable vlc_ttblk[3];
    WmvRunLevelSet rl_sets[8] = {};
    const WmvRunLevelSet* ac_table_sets[3] = {};
    const WmvRunLevelSet* intra_ac_table_sets[3] = {};
    const WmvVlcTable* vlc_mv_tables[2] = {};
    const WmvVlcTable* vlc_dc_tables[4] = {};
    const WmvVlcTable* cbp_tables[4] = {};
    const WmvVlcTable* mv_tables[4] = {};
    const WmvVlcTable* subblkpat_vlc = nullptr;
    const WmvVlcTable* ttmb_vlc = nullptr;
    const WmvVlcTable* ttblk_vlc = nullptr;
    const std::uint8_t* mv_symbol_x = nullptr;
    const std::uint8_t* mv_symbol_y = nullptr;
    // The byte tables of each of vlc_mv_0 and vlc_mv_1; null while those
    // tables are missing.
    const std::uint8_t* mv_symbol_tables_x[2] = {};
    const std::uint8_t* mv_symbol_tables_y[2] = {};
    WmvDequantRecord dequant_uniform[63] = {};
    WmvDequantRecord dequant_nonuniform[63] = {};

    // Scan-order slots
    const std::uint8_t* scan_intra[6] = {};
    const std::uint8_t* scan_8x8 = nullptr;
    const std::uint8_t* scan_8x8_integer = nullptr;
    const std::uint8_t* scan_inter_8x8 = nullptr;
    const std::uint8_t* scan_8x4_dct = nullptr;
    const std::uint8_t* scan_4x8_dct = nullptr;
    const std::uint8_t* scan_8x4_integer = nullptr;
    const std::uint8_t* scan_4x8_integer = nullptr;
    const std::uint8_t* scan_8x4 = nullptr;
    const std::uint8_t* scan_4x8 = nullptr;
    const std::uint8_t* scan_4x4_dct = nullptr;
    const std::uint8_t* scan_4x4_integer = nullptr;
    const std::uint8_t* scan_4x4 = nullptr;
    std::uint32_t transform_integer_scan = 0;
    std::int32_t ac_pred_offset_left = 0;
    std::int32_t ac_pred_offset_top = 0;
    std::int32_t ac_pred_shift_left = 0;
    std::int32_t ac_pred_shift_top = 0;
    std::uint32_t dc_pred_bias = 0;
    std::uint32_t escape_run_bias = 0;

    // Function slots
    WmvPictureFn decode_p_picture = nullptr;
    WmvMbHeaderFn decode_intra_mb_header = nullptr;
    WmvIntraMbFn decode_intra_mb = nullptr;
    WmvInterMbHeaderFn decode_inter_mb_header = nullptr;
    WmvInterBlockFn decode_inter_block = nullptr;
    WmvBlockCoefsFn decode_block_coefs = nullptr;
    WmvEdgeFilterFn loop_filter_h_edge = nullptr;
    WmvEdgeFilterFn loop_filter_v_edge = nullptr;
    WmvPadLumaFn pad_luma_borders = nullptr;
    WmvPadChromaFn pad_chroma_borders = nullptr;
    WmvBlockPixelDcFn block_pixel_dc = nullptr;
    WmvOverlapHFn overlap_filter_h = nullptr;
    WmvOverlapVFn overlap_filter_v = nullptr;
    // Inverse transforms of the installed family (transforms.h). The 32-bit
    // members serve the DCT family; with the integer transforms, and in the
    // 4:1:1 mode, the 16-bit members serve the inter blocks and
    // coefs_16bit is 1.
    const WmvKernelTable* kernels = nullptr;
    WmvIdctIntraFn idct_intra_8x8 = nullptr;
    // The same transform for a block whose only coefficient is its DC.
    WmvIdctIntraDcFn idct_intra_dc = nullptr;
    WmvIdctInter32Fn idct_inter_8x8 = nullptr;
    WmvIdctInter16Fn idct_inter_8x8_16 = nullptr;
    WmvIdctInter16Fn idct_inter_8x8_x8 = nullptr;
    WmvIdctSub32Fn idct_8x4 = nullptr;
    WmvIdctSub32Fn idct_4x8 = nullptr;
    WmvIdctSub32Fn idct_4x4 = nullptr;
    WmvIdctSub16Fn idct_8x4_16 = nullptr;
    WmvIdctSub16Fn idct_4x8_16 = nullptr;
    WmvIdctSub16Fn idct_4x4_16 = nullptr;
    std::uint32_t coefs_16bit = 0;
    // Motion-compensation kernels of the CPU's level, and whether WMV3
    // luma predictions interpolate bicubically (else bilinearly).
    const WmvMcKernelTable* mc = nullptr;
    std::uint32_t mc_filter_bicubic = 1;
    // The older versions' 8x8 kernels in effect for the picture: luma with
    // a residual and prediction alone, chroma prediction alone and with a
    // residual; the candidates they are chosen from; the skip copy.
    WmvHalfpelFn mc_kernel_luma = nullptr;
    WmvHalfpelFn mc_kernel_luma_b = nullptr;
    WmvHalfpelFn mc_kernel_chroma = nullptr;
    WmvHalfpelFn mc_kernel_chroma_b = nullptr;
    WmvHalfpelFn mc_halfpel_1 = nullptr, mc_halfpel_2 = nullptr, mc_halfpel_3 = nullptr, mc_halfpel_4 = nullptr;
    WmvHalfpelFn mc_qpel_wmv2_a = nullptr, mc_qpel_wmv2_b = nullptr;
    WmvCopyMacroblockFn mc_block_add = nullptr;
    // B pictures: the kinds that the BMVTYPE codes 0 and 10 select.
    std::int32_t bmv_type_code0 = 0;
    std::int32_t bmv_type_code10 = 0;
    // Clamp to 0..255 through tables centred on index 0, shared by every
    // decoder of the process: clip_table for -5120..5119, identity_table for
    // -384..639.
    const std::uint8_t* clip_table = nullptr;
    const std::uint8_t* identity_table = nullptr;
};

// The frame buffers of a role, refreshed with every exchange.
void wmv_refresh_plane_pointers(WmvDecoder* d);
