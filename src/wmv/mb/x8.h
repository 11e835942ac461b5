// The X8 intra coding: the picture loop, the per-block context, the
// coefficient model's symbols and tables, the spatial prediction and the
// in-loop filter of X8 blocks. wmv_decode_x8_picture (wmv_layers.h) is the
// entry; the rest is here for the tests.
#pragma once

#include <cstdint>

#include "wmv/wmv_context.h"

// Symbols (x8_picture.cpp). Each selects its sub-model's table on first use
// in a picture; `error` receives 2 when that table cannot be built.
std::int32_t wmv_x8_decode_dc(WmvX8SubModel* sub, WmvBitReader* r, std::int32_t* error);
void wmv_x8_decode_ac(WmvX8SubModel* sub, WmvBitReader* r, std::int32_t* run, std::int32_t* level,
                      std::int32_t* last, std::int32_t* error);
std::int32_t wmv_x8_decode_orientation(WmvX8SubModel* sub, WmvBitReader* r, std::int32_t* error);
std::int32_t wmv_x8_select_table(WmvX8SubModel* sub, WmvBitReader* r);
// Codes for the lengths in the top 6 bits of each of the list's n words.
void wmv_x8_assign_codes(std::uint32_t* codes, std::int32_t n);
// The DC and AC symbol meanings once the extra bits `e` are read.
std::int32_t wmv_x8_dc_value(std::int32_t symbol, std::uint32_t e);
void wmv_x8_ac_value(std::int32_t symbol, std::uint32_t e, std::int32_t* run, std::int32_t* level,
                     std::int32_t* last);

// Block context
void wmv_x8_luma_context(const WmvX8Rows* rows, std::int32_t x, std::int32_t y, std::int32_t quantizer,
                         std::int32_t* cls, std::int32_t* count_estimate);
std::int32_t wmv_x8_chroma_class(const WmvX8Rows* rows, std::int32_t x, std::int32_t y);
void wmv_x8_store_block_context(WmvX8Rows* rows, std::int32_t x, std::int32_t y, std::int32_t orientation,
                                std::int32_t count);
std::uint8_t wmv_min3_u8(std::uint8_t a, std::uint8_t b, std::uint8_t c);
std::int32_t wmv_x8_orientation_class(std::int32_t orientation);

// Reconstruction
void wmv_x8_inverse_transform(const WmvDecoder* d, std::int16_t* coefs, std::int32_t orientation,
                              std::int32_t has_ac);
void wmv_x8_dc_gradient_correct(std::int16_t* c, std::int32_t mode, std::int32_t dc);
void wmv_x8_fill_flat_block(std::int32_t value, std::uint8_t* pixels, std::int32_t stride, std::int32_t dc,
                            std::int32_t step, std::int32_t reciprocal);
// 0, or 1 when the block fails (`error` then holds a status when one is set).
std::int32_t wmv_decode_x8_block(WmvDecoder* d, WmvBitReader* r, std::int16_t* coefs, std::int32_t stride,
                                 std::int32_t dc_step, std::int32_t x, std::int32_t y, std::uint8_t* pixels,
                                 std::int32_t count_estimate, std::int32_t symbol, std::int32_t orientation,
                                 std::int32_t reciprocal, std::int32_t chroma, std::int32_t* error);

// Spatial prediction (x8_predict.cpp). The edge buffer: L[7..0], C, T[0..23].
inline constexpr int kWmvX8EdgeCorner = 8;
std::int32_t wmv_x8_gather_edges(WmvX8Decoder* x8, const std::uint8_t* pixels, std::int32_t stride,
                                 std::int32_t x, std::int32_t y, std::int32_t blocks_per_row,
                                 std::int32_t* orientation, const std::uint8_t** remap, std::int32_t dc_step,
                                 std::int32_t chroma);
void wmv_x8_predict_block(WmvX8Decoder* x8, std::int32_t orientation, std::uint8_t* pixels, std::int32_t stride,
                          std::int16_t* residual, std::int32_t clear);
void wmv_x8_smooth_weights(WmvX8Decoder* x8);

// In-loop filter (recon/x8_loop_filter.cpp)
void wmv_x8_loop_filter_block(std::uint8_t* pixels, std::int32_t stride, std::int32_t q, std::int32_t x,
                              std::int32_t y, std::int32_t residual, std::int32_t orientation);
void wmv_x8_filter_horizontal_edge(std::uint8_t* pixels, std::int32_t stride, std::int32_t q);
void wmv_x8_filter_vertical_edge(std::uint8_t* pixels, std::int32_t stride, std::int32_t q);
std::int32_t wmv_is_flat8(std::int32_t e0, std::int32_t e1, std::int32_t e2, std::int32_t e3, std::int32_t e4,
                          std::int32_t e5, std::int32_t e6, std::int32_t e7, std::int32_t threshold);
std::int32_t wmv_is_flat6(std::int32_t e0, std::int32_t e1, std::int32_t e2, std::int32_t e3, std::int32_t e4,
                          std::int32_t e5, std::int32_t threshold);
