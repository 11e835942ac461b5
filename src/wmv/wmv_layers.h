// The decoder's internal operations, by layer. All take the decoder first.
#pragma once

#include <cstdint>
#include <cstring>

#include "wmv/wmv_context.h"

// Zero 64 coefficients of 16 bits (32 bits) in 16-byte stores. Written
// out one by one, since compilers turn a loop, a memset or one copy of this
// size into a string store that is slow to start on every block.
inline void wmv_clear_16_bytes_x8(void* p) {
    const std::uint64_t zero[2] = {};
    auto* b = static_cast<std::uint8_t*>(p);
    std::memcpy(b, zero, 16);
    std::memcpy(b + 16, zero, 16);
    std::memcpy(b + 32, zero, 16);
    std::memcpy(b + 48, zero, 16);
    std::memcpy(b + 64, zero, 16);
    std::memcpy(b + 80, zero, 16);
    std::memcpy(b + 96, zero, 16);
    std::memcpy(b + 112, zero, 16);
}
inline void wmv_clear_block16(std::int16_t* block) { wmv_clear_16_bytes_x8(block); }
inline void wmv_clear_block32(std::int32_t* block) {
    wmv_clear_16_bytes_x8(block);
    wmv_clear_16_bytes_x8(block + 32);
}

// Initialisation and release (wmv_init.cpp)
WmvStatus wmv_init_decoder(WmvDecoder* d, WmvInput* owner, std::uint32_t fourcc, float frame_rate,
                           std::uint32_t bit_rate, std::int32_t width, std::int32_t height,
                           std::int32_t postproc_level, std::int32_t interlace);
WmvStatus wmv_init_decoder_core(WmvDecoder* d, std::uint32_t fourcc, std::int32_t frame_rate, std::int32_t width,
                                std::int32_t height);
void wmv_free_decoder(WmvDecoder* d);
void wmv_set_defaults(WmvDecoder* d);
void wmv_init_table_sets(WmvDecoder* d);
void wmv_set_mv_range(WmvDecoder* d, std::int32_t index);
void wmv_install_transforms(WmvDecoder* d);
void wmv_install_decoders(WmvDecoder* d);
void wmv_init_mc_functions(WmvDecoder* d);
void wmv_init_dequant_tables(WmvDecoder* d);
void wmv_free_buffers(WmvDecoder* d);
// The codec version of a FOURCC (either letter case), 0 for any other.
std::int32_t wmv_codec_version_of(std::uint32_t fourcc);

// Frame buffers and geometry (wmv_frame.cpp)
WmvStatus wmv_alloc_picture_buffers(WmvDecoder* d, std::int32_t width, std::int32_t height);
void wmv_compute_geometry(WmvDecoder* d);
void wmv_update_geometry(WmvDecoder* d);
// Rows' worth of bytes before and after every plane, beyond its border.
inline constexpr std::int32_t kWmvGuardRows = 8;
WmvStatus wmv_alloc_frame(WmvFrame* frame, std::size_t luma_size, std::size_t chroma_size, std::size_t luma_guard,
                          std::size_t chroma_guard);
void wmv_free_frame(WmvFrame* frame);
void wmv_copy_current_to_display(WmvDecoder* d);
WmvStatus wmv_alloc_loop_filter_masks(WmvDecoder* d);
void wmv_free_loop_filter_masks(WmvDecoder* d);
WmvStatus wmv_compute_slice_geometry(WmvDecoder* d);
void wmv_pad_luma_borders(std::uint8_t* plane, std::int32_t first_row, std::int32_t end_row, std::int32_t origin,
                          std::int32_t top, std::int32_t bottom, std::int32_t width, std::int32_t right_start,
                          std::int32_t stride);
void wmv_pad_chroma_borders(std::uint8_t* u, std::uint8_t* v, std::int32_t first_row, std::int32_t end_row,
                            std::int32_t origin, std::int32_t top, std::int32_t bottom, std::int32_t width,
                            std::int32_t right_start, std::int32_t stride);
// Pads the borders of a whole frame as the frame control does.
void wmv_pad_frame_borders(WmvDecoder* d, WmvFrame* frame);
// Copies the three planes whole, borders included.
void wmv_copy_frame(const WmvDecoder* d, WmvFrame* dst, const WmvFrame* src);
void wmv_swap_reference_frames(WmvDecoder* d, std::uint32_t also_display);
void wmv_swap_display_frames(WmvDecoder* d);
void wmv_swap_current_and_future(WmvDecoder* d);
void wmv_swap_reference_and_future(WmvDecoder* d);
void wmv_swap_current_and_display(WmvDecoder* d);
void wmv_swap_display_and_resample(WmvDecoder* d);

// Frame control (wmv_decoder.cpp)
void wmv_set_b_fraction(WmvDecoder* d, std::int32_t code, std::uint32_t long_code);
WmvStatus wmv_mark_skipped_frame(WmvDecoder* d);
void wmv_keep_reference_for_skip(WmvDecoder* d);
void wmv_select_output_frame(WmvDecoder* d);

// Headers (headers/)
WmvStatus wmv_decode_wmv3_sequence_header(WmvDecoder* d);
WmvStatus wmv_decode_sprite_sequence_header(WmvDecoder* d);
WmvStatus wmv_decode_picture_header(WmvDecoder* d);
WmvStatus wmv_decode_wmv3_inter_header(WmvDecoder* d);
void wmv_decode_picture_dquant(WmvDecoder* d, std::int32_t flag);
WmvStatus wmv_decode_intra_extension(WmvDecoder* d);
WmvStatus wmv_setup_slices(WmvDecoder* d, std::int32_t code);
WmvStatus wmv_decode_bitplane(WmvDecoder* d, std::int32_t target);
void wmv_decode_bitplane_norm2(WmvMbInfo* records, std::int32_t count, WmvBitReader* r);
WmvStatus wmv_decode_bitplane_norm6(WmvDecoder* d);
WmvStatus wmv_decode_norm6_tile(WmvBitReader* r, std::uint32_t* value);

// Macroblock syntax shared by the layers (mb/mb_syntax.cpp)
WmvStatus wmv_decode_mb_quant(WmvDecoder* d, WmvMbInfo* mb);
std::int32_t wmv_decode_quant_diff(WmvDecoder* d, std::int32_t picture_flag);
// The vector word it fills: the differentials in bits 0..15 (x) and
// 16..27 (y, signed 12 bits), more data follows in bit 28 (the block is
// coded), intra in bit 29, and the hybrid predictor choice in bits 30..31,
// which it keeps.
void wmv_decode_mv_delta(WmvDecoder* d, const WmvVlcTable* table, std::int32_t unused, std::uint32_t* word);
inline constexpr std::uint32_t kWmvMvXMask = 0xFFFFu;
inline constexpr std::uint32_t kWmvMvYShift = 16;
inline constexpr std::uint32_t kWmvMvYField = 0xFFFu;  // the y field's width, before the shift
inline constexpr std::uint32_t kWmvMvMore = 1u << 28;
inline constexpr std::uint32_t kWmvMvIntra = 1u << 29;
inline constexpr std::uint32_t kWmvMvHybridShift = 30;
inline constexpr std::uint32_t kWmvMvHybridMask = 3u << kWmvMvHybridShift;
inline constexpr std::uint32_t kWmvMvFlagsMask = kWmvMvMore | kWmvMvIntra | kWmvMvHybridMask;
inline bool wmv_mv_intra(std::uint32_t w) { return (w & kWmvMvIntra) != 0; }
inline bool wmv_mv_more(std::uint32_t w) { return (w & kWmvMvMore) != 0; }
inline std::uint32_t wmv_mv_hybrid(std::uint32_t w) { return w >> kWmvMvHybridShift; }
WmvStatus wmv_read_row_sync_marker(WmvDecoder* d, std::int32_t row);
// Inline: the vector prediction takes it for every block.
inline std::int32_t wmv_median3(std::int32_t a, std::int32_t b, std::int32_t c) {
    if (a > b) {
        if (b > c) return b;
        return a > c ? c : a;
    }
    if (b <= c) return b;
    return a <= c ? c : a;
}

// The 4:1:1 interlaced mode's picture loops (pictures/interlace411*.cpp;
// the rest of the mode in pictures/interlace411.h): 0 or -100.
WmvStatus wmv_decode_i_picture_411(WmvDecoder* d);
WmvStatus wmv_decode_p_picture_411(WmvDecoder* d);
WmvStatus wmv_decode_b_picture_411(WmvDecoder* d);

// WMV3 B pictures (mb/b_picture.cpp); range reduction and multiresolution
// (pictures/).
WmvStatus wmv_decode_b_picture(WmvDecoder* d);
void wmv_match_reference_resolution(WmvDecoder* d);
void wmv_range_reduce_reference(WmvDecoder* d);
void wmv_range_expand_output(WmvDecoder* d);
void wmv_select_resolution(WmvDecoder* d, std::int32_t index);
void wmv_upsample_to_full_resolution(WmvDecoder* d);

// P pictures of MS-MPEG4 v3, WMV1 and WMV2 (mb/legacy_p_picture.cpp).
// Vectors are one (x, y) pair of signed bytes per macroblock in half
// samples, kept in mb_row_buf.
WmvStatus wmv_decode_legacy_p_picture(WmvDecoder* d);
WmvStatus wmv_decode_inter_mb_header(WmvDecoder* d, WmvMbInfo* mb);
// The picture's kernels into the four mc_kernel slots.
void wmv_select_mc_kernels(WmvDecoder* d);
// The four positions are in half samples from each plane's origin.
WmvStatus wmv_reconstruct_inter_mb(WmvDecoder* d, WmvMbInfo* mb, std::uint8_t* y, std::uint8_t* u, std::uint8_t* v,
                                   std::int32_t luma_x, std::int32_t luma_y, std::int32_t chroma_x,
                                   std::int32_t chroma_y);
void wmv_predict_mv_legacy(const WmvDecoder* d, std::int8_t* predictor, const std::int8_t* entry, const WmvMbInfo* mb,
                           std::int32_t left_unavailable, std::int32_t top_right_unavailable,
                           std::int32_t first_row);
// 0, or 4 when the vector code cannot be read.
WmvStatus wmv_decode_mv_legacy(WmvDecoder* d, std::int8_t* entry, WmvMbInfo* mb, std::int32_t left_unavailable,
                               std::int32_t top_right_unavailable, std::int32_t first_row, const WmvVlcTable* table,
                               const std::uint8_t* x_table, const std::uint8_t* y_table);
std::uint32_t wmv_mv_pred_bit_needed(const WmvDecoder* d, std::int32_t x, std::int32_t y, const std::int8_t* entry);
// A chroma vector component from a luma one (half samples of each plane).
std::int32_t wmv_legacy_chroma_mv(std::int32_t v);

// The MS-MPEG4 and WMV1 header branches and the MPEG-4-style sequence
// header (headers/legacy_picture_header.cpp)
WmvStatus wmv_decode_legacy_header(WmvDecoder* d);
void wmv_decode_legacy_inter_header(WmvDecoder* d);
WmvStatus wmv_decode_legacy_intra_extension(WmvDecoder* d);
WmvStatus wmv_decode_mpeg4_vol_header(WmvDecoder* d);

// X8 intra pictures (mb/x8_picture.cpp; the rest of the layer in mb/x8.h):
// 0, 1 for a coefficient position past the block, 2 for a table that cannot
// be built.
WmvStatus wmv_decode_x8_picture(WmvDecoder* d);

// Sprite frames (pictures/sprite.cpp; warping and post-processing in
// pictures/sprite.h): the frame after its first piece, with the caller's
// output size and the flags of wmv_decode_sprite_frame in decode_flags.
WmvStatus wmv_decode_sprite_picture(WmvDecoder* d, std::int32_t width, std::int32_t height);

// WMV2 headers (headers/wmv2_header.cpp)
WmvStatus wmv_decode_wmv2_extended_header(WmvDecoder* d);
// The branch past the picture type and quantiser.
WmvStatus wmv_decode_wmv2_header(WmvDecoder* d);
// The skip type, skip map, CBP table, quarter-pel bit and transform type of
// a P picture.
void wmv_decode_wmv2_inter_elements(WmvDecoder* d);
void wmv_decode_skip_map(WmvDecoder* d);
// The index into vlc_inter_mb of a CBP table code (0, 1, 2) at a quantiser.
int wmv_wmv2_cbp_table_choice(std::int32_t quantizer, std::uint32_t code);

// Coefficients (mb/coefficients.cpp)
struct WmvRunLevelEvent {
    std::int32_t run = 0;
    std::int32_t level = 0;
    bool final = false;
};
// One event of the set; false for an escape code inside escape mode 1 or 2
// or a table decode that failed (the reader's status says which).
bool wmv_decode_run_level_event(WmvDecoder* d, const WmvRunLevelSet* set, WmvRunLevelEvent* e);
void wmv_read_escape3_lengths(WmvDecoder* d);
WmvStatus wmv_decode_coefs_dct(WmvDecoder* d, const WmvRunLevelSet* const* set_slot, const std::uint8_t* scan,
                               std::int32_t subblock_type, const WmvDequantRecord* record);
WmvStatus wmv_decode_coefs_integer(WmvDecoder* d, const WmvRunLevelSet* const* set_slot, const std::uint8_t* scan,
                                   std::int32_t subblock_type, const WmvDequantRecord* record);
WmvStatus wmv_decode_intra_ac(WmvDecoder* d, const WmvRunLevelSet* const* set_slot, std::uint32_t coded,
                              std::int16_t* pred, const std::uint8_t* scan);

// Blocks (mb/blocks.cpp)
void wmv_decode_intra_dc(WmvDecoder* d, WmvStatus* status, const WmvVlcTable* table, std::uint32_t escape_symbol,
                         std::int32_t dc_step);
std::int16_t* wmv_choose_dc_predictor(const WmvDecoder* d, std::int16_t** links, std::int32_t left, std::int32_t top,
                                      std::int32_t top_left, std::int32_t* direction);
std::int16_t* wmv_direction_predictor(std::int16_t** links, std::int32_t left, std::int32_t top,
                                      std::int32_t top_left, std::int32_t direction);
std::int32_t wmv_block_pixel_dc(const std::uint8_t* block, std::int32_t stride, std::int32_t step);
std::int16_t* wmv_pixel_dc_predictor(WmvDecoder* d, const std::uint8_t* pixels, std::int16_t** links,
                                     std::int32_t left_available, std::int32_t top_available,
                                     std::int32_t top_left_available, std::int32_t left_inter,
                                     std::int32_t top_inter, std::int32_t top_left_inter, std::int32_t direction,
                                     std::int32_t stride, std::int32_t dc_step);
WmvStatus wmv_decode_intra_block(WmvDecoder* d, const WmvRunLevelSet* const* set_slot, WmvMbInfo* mb,
                                 std::uint8_t* pixels, std::int32_t stride, std::int32_t k, std::int16_t* own,
                                 const std::int16_t* neighbour, std::int32_t direction, std::int32_t column);
WmvStatus wmv_decode_intra_mb(WmvDecoder* d, WmvMbInfo* mb, std::uint8_t* y, std::uint8_t* u, std::uint8_t* v,
                              std::int16_t* records, std::int16_t** links, std::int32_t left, std::int32_t top,
                              std::int32_t top_left, std::int32_t column);
WmvStatus wmv_decode_intra_mb_mp43(WmvDecoder* d, WmvMbInfo* mb, std::uint8_t* y, std::uint8_t* u, std::uint8_t* v,
                                   std::int16_t* records, std::int16_t** links, std::int32_t left, std::int32_t top,
                                   std::int32_t top_left, std::int32_t column);
WmvStatus wmv_decode_intra_mb_inter_intra(WmvDecoder* d, WmvMbInfo* mb, std::uint8_t* y, std::uint8_t* u,
                                          std::uint8_t* v, std::int16_t* records, std::int16_t** links,
                                          std::int32_t left, std::int32_t top, std::int32_t top_left);
// Leaves 16-bit dequantised coefficients in coef_block16; 4 when the DC
// difference failed, 1 when the AC levels did.
WmvStatus wmv_decode_pb_intra_block(WmvDecoder* d, const WmvRunLevelSet* const* set_slot, std::int32_t k,
                                    const std::uint8_t* scan, std::uint32_t coded, const std::int16_t* neighbour,
                                    std::uint32_t from_top, std::int32_t shift, std::int16_t* own,
                                    std::int32_t unused, const WmvDequantRecord* record);

// Intra pictures (mb/intra_picture.cpp)
WmvStatus wmv_decode_i_picture(WmvDecoder* d);
void wmv_set_quantizer(WmvDecoder* d, std::int32_t q);
WmvStatus wmv_decode_intra_mb_header(WmvDecoder* d, WmvMbInfo* mb, std::int32_t column, std::int32_t row);
void wmv_init_intra_pred_links(WmvDecoder* d);

// Edge filters (recon/loop_filter.cpp)
void wmv_loop_filter_h_edge(std::uint8_t* below, std::int32_t stride, std::int32_t quantizer, std::int32_t count);
void wmv_loop_filter_v_edge(std::uint8_t* p, std::int32_t stride, std::int32_t quantizer, std::int32_t count);
// The deblocking pass over the whole picture (the planes' pixel (0, 0)).
void wmv_loop_filter_rows(WmvDecoder* d, std::uint8_t* y, std::uint8_t* u, std::uint8_t* v);
void wmv_overlap_filter_h(std::int16_t* values, std::int32_t stride);
void wmv_overlap_filter_v(const std::int16_t* upper, const std::int16_t* lower, std::int32_t stride,
                          std::uint8_t* dst, std::int32_t dst_stride, std::int32_t upper_intra,
                          std::int32_t lower_intra);
void wmv_overlap_smooth_row(WmvDecoder* d, std::int32_t row, std::uint8_t* y, std::uint8_t* u, std::uint8_t* v,
                            std::int32_t height);

// Output conversion (output/color_convert.cpp)
WmvStatus wmv_init_color_tables(WmvDecoder* d);
void wmv_free_color_tables(WmvDecoder* d);
WmvStatus wmv_select_output_converter(WmvDecoder* d);
WmvStatus wmv_convert_output_frame(WmvDecoder* d, std::uint8_t* buffer);

// Motion-vector arithmetic (mb/mv_predict.cpp). The neighbours a predictor
// used, intra ones as (0, 0): the hybrid test compares against them.
struct WmvMvCandidates {
    std::int32_t left_x = 0, left_y = 0, top_x = 0, top_y = 0;
    bool has_top = false;
};
WmvMvCandidates wmv_compute_mv_predictor(const WmvDecoder* d, std::int32_t x, std::int32_t y, std::int32_t mode,
                                         std::int32_t columns, std::int32_t rows, const std::int16_t* ax,
                                         const std::int16_t* ay, std::int32_t* px, std::int32_t* py);
std::uint32_t wmv_predict_mv_hybrid(WmvDecoder* d, std::int32_t x, std::int32_t y, std::int32_t mode,
                                    std::int32_t* px, std::int32_t* py);
std::int32_t wmv_median4(std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t e);
std::uint32_t wmv_derive_chroma_mv(WmvDecoder* d, std::int32_t mx, std::int32_t my, std::int32_t one_vector);
// A chroma vector component from a luma one, then fast_uv_mc's step toward
// zero for odd values.
inline std::int32_t wmv_chroma_mv_component(const WmvDecoder* d, std::int32_t v) {
    std::int32_t c = (v + ((v & 3) == 3 ? 1 : 0)) >> 1;
    if (d->fast_uv_mc && (c & 1)) c += c > 0 ? -1 : 1;
    return c;
}
// The two below inline, as every predicted macroblock takes them.
inline void wmv_round_chroma_mv(const WmvDecoder* d, std::int32_t* x, std::int32_t* y) {
    *x = wmv_chroma_mv_component(d, *x);
    *y = wmv_chroma_mv_component(d, *y);
}
inline std::uint32_t wmv_clamp_mv_to_picture(const WmvDecoder* d, std::int32_t* x, std::int32_t* y, std::int32_t mx,
                                             std::int32_t my) {
    const std::int32_t px = (*x >> 2) + 16 * mx;
    const std::int32_t py = (*y >> 2) + 16 * my;
    const std::int32_t cx = px < -16 ? -16 : (px > 16 * d->mb_width ? 16 * d->mb_width : px);
    const std::int32_t cy = py < -16 ? -16 : (py > 16 * d->mb_height ? 16 * d->mb_height : py);
    if (cx == px && cy == py) return 0;
    *x = (*x & 3) + 4 * (cx - 16 * mx);
    *y = (*y & 3) + 4 * (cy - 16 * my);
    return 1;
}
void wmv_scale_direct_mvs(const WmvDecoder* d, std::int32_t cx, std::int32_t cy, std::int32_t half_sample,
                          std::int32_t mx, std::int32_t my, std::int32_t* fx, std::int32_t* fy, std::int32_t* bx,
                          std::int32_t* by);
std::int32_t wmv_scaled_divide(std::int32_t value, std::int32_t n);
void wmv_reset_dquant(WmvDecoder* d);

// WMV3 P pictures (mb/p_picture.cpp)
WmvStatus wmv_decode_p_picture(WmvDecoder* d);
void wmv_select_transform_vlcs(WmvDecoder* d, std::int32_t quantizer);
WmvStatus wmv_decode_p_mb_header(WmvDecoder* d, WmvMbInfo* m, std::int32_t mx, std::int32_t my);
std::uint32_t wmv_reconstruct_block_mv(WmvDecoder* d, std::int32_t x, std::int32_t y, std::uint32_t* word,
                                       std::int32_t one_vector);
std::uint32_t wmv_luma_neighbor_is_intra(const WmvDecoder* d, std::int32_t x, std::int32_t y);
std::uint32_t wmv_chroma_neighbor_is_intra(const WmvDecoder* d, std::int32_t c, std::int32_t r);
std::uint32_t wmv_intra_pred_luma(WmvDecoder* d, const WmvMbInfo* m, std::int16_t* e, std::int32_t b,
                                  std::int32_t bx, std::int32_t by, std::int32_t* dir, std::uint32_t* from_top,
                                  std::int16_t* v);
std::uint32_t wmv_intra_pred_chroma(WmvDecoder* d, const WmvMbInfo* m, std::int16_t* e, std::int32_t c,
                                    std::int32_t r, std::int32_t* dir, std::uint32_t* from_top, std::int16_t* v);
WmvStatus wmv_reconstruct_1mv_macroblock(WmvDecoder* d, WmvMbInfo* m, std::uint8_t* y, std::uint8_t* u,
                                         std::uint8_t* v, std::int32_t c, std::int32_t r);
WmvStatus wmv_reconstruct_4mv_macroblock(WmvDecoder* d, WmvMbInfo* m, std::uint8_t* y, std::uint8_t* u,
                                         std::uint8_t* v, std::int32_t c, std::int32_t r);
void wmv_predict_1mv_macroblock(WmvDecoder* d, std::uint8_t* y, std::uint8_t* u, std::uint8_t* v, std::int32_t c,
                                std::int32_t r);
void wmv_mc_luma_block(WmvDecoder* d, std::uint8_t* dst, const std::int16_t* residual, std::int32_t bx,
                       std::int32_t by);
void wmv_mc_chroma_block(WmvDecoder* d, std::uint8_t* dst, const std::int16_t* residual, std::int32_t m,
                         const std::uint8_t* origin);
// What one macroblock's inter blocks share while they are read: the
// transform type and sub-block pattern in force, whether the first coded
// block is still to come, the coefficient sets and the dequantisation.
struct WmvInterState {
    std::int32_t transform;
    std::int32_t pattern;
    bool first;
    const WmvRunLevelSet* const* inter_set;
    const WmvRunLevelSet* const* intra_set;
    const WmvDequantRecord* q;
};
WmvInterState wmv_start_inter_macroblock(const WmvDecoder* d, const WmvMbInfo* m);
// Reads and transforms the residual of coded inter block b into r (64
// values in rows of 8); the coefficient decoder's status of the 8 x 8 V
// block, 0 otherwise.
WmvStatus wmv_decode_inter_residual(WmvDecoder* d, WmvMbInfo* m, WmvInterState* s, std::int32_t b,
                                    std::int16_t* r);
// Motion-compensation dispatch: an 8x8 or 16x16 prediction at a quarter-
// sample vector from the block's own position in the reference.
void wmv_mc_block8(const WmvDecoder* d, const std::uint8_t* origin, std::int32_t stride, std::uint8_t* dst,
                   std::int32_t dst_stride, std::int32_t vx, std::int32_t vy, std::uint32_t bicubic);
void wmv_mc_block16(const WmvDecoder* d, const std::uint8_t* origin, std::int32_t stride, std::uint8_t* dst,
                    std::int32_t dst_stride, std::int32_t vx, std::int32_t vy, std::uint32_t bicubic);
void wmv_intensity_compensate(WmvDecoder* d);

// WMV3 B pictures (mb/b_picture.cpp)
WmvStatus wmv_decode_b_mb_header(WmvDecoder* d, WmvMbInfo* m, std::int32_t mx, std::int32_t my);
// first: the forward (or only) vector, second: the backward one; a direct
// macroblock's pair comes scaled from the co-located vector.
WmvStatus wmv_reconstruct_b_mb(WmvDecoder* d, std::int32_t mx, std::int32_t my, WmvMbInfo* m, std::uint8_t* y,
                               std::uint8_t* u, std::uint8_t* v, std::int32_t first_x, std::int32_t first_y,
                               std::int32_t second_x, std::int32_t second_y);

// Multiresolution (pictures/multires.cpp): the geometry of resolution index
// 0..3 (full, half width, half height, both) from the full-size one; the
// decimation and the interpolation between the geometries of
// prev_resolution_index and resolution_index.
WmvGeometry wmv_resolution_geometry(const WmvDecoder* d, std::int32_t index);
void wmv_resample_reference(WmvDecoder* d, const WmvFrame* src, WmvFrame* dst);
void wmv_upsample_frame(WmvDecoder* d, const WmvFrame* src, WmvFrame* dst);
