// The 4:1:1 interlaced mode of WMV3: chroma planes of full height and a
// quarter of the width, frame macroblocks (16 lines) or field macroblocks
// (two fields of 8 lines), one vector per frame macroblock or per field.
// The pieces the mode's picture loops share.
#pragma once

#include <cstdint>

#include "wmv/wmv_layers.h"

// Prediction types of B macroblocks (the low four bits of b_mode_flags).
inline constexpr std::uint32_t kBmbDirect = 1;
inline constexpr std::uint32_t kBmbInterpolated = 2;
inline constexpr std::uint32_t kBmbBackward = 3;
inline constexpr std::uint32_t kBmbForward = 4;

// Which part of a macroblock a routine works on.
enum class Part411 { kFrame, kTop, kBottom };

// The macroblock's residuals or intra samples as 16-bit values: luma block
// k at 64 k (8 x 8), the U halves at 256 and 288, the V halves at 320 and
// 352 (8 rows of 4 each).
inline std::int16_t* BlockBuffer411(WmvDecoder* d) { return reinterpret_cast<std::int16_t*>(d->aligned_block_buf); }
void wmv_clear_block_buffer_411(std::int16_t* buffer);

// Blocks (interlace411_blocks.cpp). Each returns 0 or -100.
WmvStatus wmv_decode_intra_luma_block_411(WmvDecoder* d, std::int32_t row, std::int32_t column, std::int32_t block,
                                          WmvMbInfo* mb, const WmvRunLevelSet* const* set,
                                          const WmvDequantRecord* record, std::uint32_t ac_pred);
WmvStatus wmv_decode_intra_chroma_half_411(WmvDecoder* d, std::int32_t row, std::int32_t column, std::int32_t block,
                                           std::int32_t half, WmvMbInfo* mb, const WmvRunLevelSet* const* set,
                                           const WmvDequantRecord* record, std::uint32_t ac_pred);
WmvStatus wmv_decode_inter_luma_block_411(WmvDecoder* d, std::int32_t block, WmvMbInfo* mb,
                                          const WmvRunLevelSet* const* set, const WmvDequantRecord* record);
WmvStatus wmv_decode_inter_4x8_411(WmvDecoder* d, const WmvRunLevelSet* const* set, const WmvDequantRecord* record,
                                   std::int16_t* destination, std::int32_t stride);
WmvStatus wmv_decode_dc_diff_411(WmvDecoder* d, std::int16_t* coefficients, const WmvVlcTable* table,
                                 std::uint32_t escape_symbol, std::int32_t dc_step);

// Vectors and motion compensation (interlace411_mv.cpp). The set functions
// return 1 for an intra vector, 0 otherwise.
std::uint32_t wmv_predict_mv_411(const WmvDecoder* d, Part411 part, std::int32_t column, std::int32_t row,
                                 const std::int16_t* xs, const std::int16_t* ys, std::int32_t* px,
                                 std::int32_t* py);
std::uint32_t wmv_set_mv_411(WmvDecoder* d, Part411 part, std::int32_t column, std::int32_t row, std::uint32_t word);
std::uint32_t wmv_set_b_mv_411(WmvDecoder* d, Part411 part, std::int32_t column, std::int32_t row, std::uint32_t word,
                               std::int16_t* target_x, std::int16_t* target_y, const std::int16_t* pred_x,
                               const std::int16_t* pred_y);
void wmv_derive_chroma_mv_411(const WmvDecoder* d, std::int32_t column, std::int32_t row, std::int32_t x,
                              std::int32_t y, std::int32_t* cx, std::int32_t* cy);
// The prediction of the part from the reference planes (their pixel (0, 0)
// given) into the picture at the macroblock's destination.
void wmv_mc_p_411(WmvDecoder* d, Part411 part, std::int32_t column, std::int32_t row, const std::uint8_t* ref_y,
                  const std::uint8_t* ref_u, const std::uint8_t* ref_v, std::uint8_t* y, std::uint8_t* u,
                  std::uint8_t* v);
void wmv_mc_b_411(WmvDecoder* d, Part411 part, std::int32_t column, std::int32_t row, std::uint32_t type,
                  std::uint8_t* y, std::uint8_t* u, std::uint8_t* v);
// The slot of block 0 of macroblock (c, r) in the block-vector grids.
inline std::size_t BlockSlot411(const WmvDecoder* d, std::int32_t column, std::int32_t row) {
    return static_cast<std::size_t>(4 * d->mb_width * row + 2 * column);
}
// Two vectors into slots b0, b0 + 1 and b0 + 2W, b0 + 2W + 1 of a pair.
void wmv_store_b_field_mvs(const WmvDecoder* d, std::int16_t* xs, std::int16_t* ys, std::int32_t column,
                           std::int32_t row, std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1);

// Macroblocks (interlace411.cpp).
void wmv_setup_picture_411(WmvDecoder* d, bool intra);
void wmv_read_field_flag_411(WmvDecoder* d, WmvMbInfo* mb);
// A chroma half pattern: 0 both halves (3), 10 the second (1), 11 the first (2).
std::uint32_t wmv_read_chroma_halves_411(WmvDecoder* d);
// The part's intra reconstruction into the picture; 0 or -100.
WmvStatus wmv_reconstruct_intra_411(WmvDecoder* d, Part411 part, std::int32_t row, std::int32_t column,
                                    WmvMbInfo* mb, std::uint8_t* y, std::uint8_t* u, std::uint8_t* v);
// The part's residual blocks into the block buffer; 0 or -100.
WmvStatus wmv_decode_inter_blocks_411(WmvDecoder* d, Part411 part, WmvMbInfo* mb);
void wmv_add_residual_411(WmvDecoder* d, Part411 part, std::uint8_t* y, std::uint8_t* u, std::uint8_t* v);
// The intra branch of a P or B frame macroblock header after its vector
// data (bit 28 of the word: blocks coded); 0 or -100.
WmvStatus wmv_decode_intra_mb_tail_411(WmvDecoder* d, WmvMbInfo* mb, std::uint32_t word);
// The coded-block pattern of a P or B header into block_pattern, with the
// chroma half patterns.
void wmv_read_pattern_411(WmvDecoder* d, WmvMbInfo* mb);
void wmv_read_chroma_patterns_411(WmvDecoder* d, WmvMbInfo* mb);
WmvStatus wmv_read_field_mb_tail_411(WmvDecoder* d, WmvMbInfo* mb, std::uint32_t top_word, std::uint32_t bottom_word);
