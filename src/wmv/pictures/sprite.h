// Sprite (image-mode) frames of WMV3, their warpers, and the post-processing
// of sprite images. wmv_decode_sprite_picture (wmv_layers.h) is the frame
// layer behind wmv_decode_sprite_frame; the rest is here for the tests.
#pragma once

#include <cstdint>

#include "wmv/wmv_context.h"

struct WmvSpriteTransform {
    float a = 1, b = 0, c = 0, d = 0, e = 1, f = 0, fade = 1;
};

// One transform of the frame (pictures/sprite.cpp): 0, or -100 when a or e
// is negative (the values are written either way).
WmvStatus wmv_decode_sprite_transform(WmvDecoder* d, WmvSpriteTransform* t);
// The 30-bit field's value: v / 32768 - 16384 as the nearest float.
float wmv_sprite_field_value(std::uint32_t v);
// Whether planes of an output size fit the decoder's frame buffers.
bool wmv_sprite_output_fits(const WmvDecoder* d, std::int32_t width, std::int32_t height);
// The output geometry of the rendered planes (rows of the sprite output
// width, pixel (0, 0) first), for the output converters.
void wmv_set_sprite_output_geometry(WmvDecoder* d);

// Warping (output/sprite_warp.cpp)
WmvStatus wmv_set_warp_geometry(WmvDecoder* d, std::int32_t src_width, std::int32_t src_height,
                                std::int32_t dst_width, std::int32_t dst_height);
WmvStatus wmv_render_sprite(WmvDecoder* d, const std::uint8_t* src_y, const std::uint8_t* src_u,
                            const std::uint8_t* src_v, std::uint8_t* dst_y, std::uint8_t* dst_u, std::uint8_t* dst_v,
                            double t0, double t1, double t2, double t3, double t4, double t5, double t6);
// The warpers, on the planes and geometry wmv_render_sprite stored.
WmvStatus wmv_warp_translate(WmvDecoder* d, double tx, double ty);
WmvStatus wmv_warp_translate_fade(WmvDecoder* d, double tx, double ty, double fade);
WmvStatus wmv_warp_scale(WmvDecoder* d, double s, double tx, double ty);
WmvStatus wmv_warp_scale_fade(WmvDecoder* d, double s, double tx, double ty, double fade);
WmvStatus wmv_warp_scale_xy(WmvDecoder* d, double sx, double tx, double sy, double ty);
WmvStatus wmv_warp_scale_xy_fade(WmvDecoder* d, double sx, double tx, double sy, double ty, double fade);
WmvStatus wmv_warp_affine(WmvDecoder* d, double t0, double t1, double t2, double t3, double t4, double t5);
// The Hermite patch over the cell at (ix, iy) of a plane `w` x `h` with rows
// `stride` apart (neighbours clamped to the plane).
double wmv_sprite_bicubic(const std::uint8_t* plane, std::int32_t stride, std::int32_t w, std::int32_t h,
                          std::int32_t ix, std::int32_t iy, double fx, double fy);

// Post-processing (recon/postprocess.cpp)
void wmv_set_postproc_level(WmvDecoder* d);
void wmv_select_postproc_filters(WmvDecoder* d, std::int32_t variant, std::uint32_t mode_411);
void wmv_postproc_deblock_mb(WmvDecoder* d, std::uint8_t* y, std::uint8_t* u, std::uint8_t* v, std::int32_t left,
                             std::int32_t top, std::int32_t qp, std::int32_t luma_stride, std::int32_t chroma_stride);
// The deblocking of ten samples `step` apart across an edge between p[4]
// and p[5]: smoothing when `smooth`, else the correction.
void wmv_postproc_filter_line(std::uint8_t* p5, std::ptrdiff_t step, std::int32_t qp, bool smooth,
                              const std::uint8_t* clip);
void wmv_postprocess_to_display(WmvDecoder* d, std::int32_t first_row, std::int32_t end_row);
