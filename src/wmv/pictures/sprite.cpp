// Sprite frames: a new sprite image now and then (a WMV3 intra picture,
// post-processed), and per frame one or two transforms that place the
// newest and the previous image on the output, blended when there are two.
#include <algorithm>
#include <cstring>

#include "wmv/pictures/sprite.h"
#include "wmv/wmv_layers.h"

namespace {

std::uint32_t Bits(WmvDecoder* d, std::uint32_t n) { return wmv_read_bits(d->bit_reader, n); }

float Field(WmvDecoder* d) {
    // The 30 bits arrive as two 15-bit halves, high half first. They are read in separate
    // statements because C++ leaves the evaluation order of the operands of + open, and one
    // combined expression could exchange the halves.
    const std::uint32_t high = Bits(d, 15);
    const std::uint32_t low = Bits(d, 15);
    return wmv_sprite_field_value(high * 32768u + low);
}

// The transform's uncoded values are already those of its type. The
// renderer's own refusal leaves the previous rendering in place.
void Render(WmvDecoder* d, const WmvFrame* src, WmvFrame* dst, const WmvSpriteTransform& t) {
    wmv_render_sprite(d, src->y, src->u, src->v, dst->y, dst->u, dst->v, t.a, t.b, t.c, t.d, t.e, t.f, t.fade);
}

// Rows of the rendered planes from their first byte.
void Blend(WmvDecoder* d) {
    // The rendered rows lie back to back with no gap between them, so one sample count covers a
    // whole plane and no stride is needed.
    const std::size_t n = static_cast<std::size_t>(d->warp_dst_width) * static_cast<std::size_t>(d->warp_dst_height);
    std::uint8_t* y = d->display_frame->y;
    const std::uint8_t* py = d->display_frame_prev->y;
    // The sum saturates: 200 and 100 give 255, where a plain byte sum would wrap to 44. The result
    // replaces the newest image's plane; the previous image's plane is only read.
    for (std::size_t i = 0; i < n; ++i) y[i] = static_cast<std::uint8_t>(std::min(y[i] + py[i], 255));
    for (int k = 0; k < 2; ++k) {
        std::uint8_t* c = k ? d->display_frame->v : d->display_frame->u;
        const std::uint8_t* pc = k ? d->display_frame_prev->v : d->display_frame_prev->u;
        // Chroma is centred on 128 and both inputs carry that bias, so one bias is taken off
        // again: 140 and 120 give 132, and two neutral 128s stay 128.
        for (std::size_t i = 0; i < n / 4; ++i) c[i] = static_cast<std::uint8_t>(std::clamp(c[i] + pc[i] - 128, 0, 255));
    }
}

// Makes the planes start at their first byte, with rows exactly as wide as the padded picture. For
// a padded size of 320x240 this gives 20x15 macroblocks, a luma macroblock row step of 5120, and a
// luma_block_row_back of 2552, which is eight rows down and eight samples left. CopyPlanes relies
// on this layout, since it counts from the first byte of each plane.
void BorderlessGeometry(WmvDecoder* d) {
    d->luma_stride = d->padded_width;
    d->chroma_stride = d->chroma_width;
    d->luma_origin = 0;
    d->chroma_origin = 0;
    d->luma_rows = d->padded_height;
    d->chroma_rows = d->chroma_height;
    d->mb_width = d->padded_width / 16;
    d->mb_height = d->padded_height / 16;
    d->luma_mb_row_step = 16 * d->padded_width;
    d->chroma_mb_row_step = 8 * d->chroma_width;
    d->luma_block_row_back = 8 * d->padded_width - 8;
    wmv_refresh_plane_pointers(d);
}

// The picture as the frame buffers hold it (whole rows of the stride),
// copied from one frame to another.
void CopyPlanes(const WmvDecoder* d, WmvFrame* dst, const WmvFrame* src) {
    std::memcpy(dst->y, src->y, static_cast<std::size_t>(d->padded_height) * static_cast<std::size_t>(d->luma_stride));
    const std::size_t c = static_cast<std::size_t>(d->chroma_height) * static_cast<std::size_t>(d->chroma_stride);
    std::memcpy(dst->u, src->u, c);
    std::memcpy(dst->v, src->v, c);
}

// The order of the steps matters. The size check comes before any state changes, the geometry is
// set before anything is decoded, and the frames are swapped before the new picture is decoded,
// since the second transform of a frame reads the older image from ref_frame. A picture that is
// not plain intra is refused after its header but before wmv_decode_i_picture runs.
WmvStatus NewImage(WmvDecoder* d, std::int32_t width, std::int32_t height, std::uint32_t flags) {
    // Planes larger than the frame buffers cannot be rendered.
    if (!wmv_sprite_output_fits(d, width, height)) return WMV_ERR_BITSTREAM;
    BorderlessGeometry(d);
    d->frame_decoded = 1;
    d->escape3_lengths_pending = 1;
    wmv_set_warp_geometry(d, d->padded_width, d->height, width, height);
    d->sprite_out_width = width;
    d->sprite_out_height = height;
    // Rounds up to whole macroblocks: 322 becomes 336, while 320 stays 320.
    d->sprite_out_padded_width = (width + 15) / 16 * 16;
    d->sprite_out_padded_height = (height + 15) / 16 * 16;
    d->slices_per_picture = 1;
    wmv_compute_slice_geometry(d);
    d->ac_table_sets[0] = &d->rl_sets[2];
    d->intra_ac_table_sets[0] = &d->rl_sets[3];
    d->skip_bitplane_mode = BITPLANE_NOT_DECODED;
    d->mvtype_bitplane_mode = BITPLANE_NOT_DECODED;
    d->direct_bitplane_mode = BITPLANE_NOT_DECODED;
    d->skip_copy_done = 0;
    wmv_swap_reference_frames(d, d->max_b_frames == 0 ? 1 : 0);
    WmvStatus s = wmv_decode_picture_header(d);
    if (s != WMV_OK) return s;
    // A sprite image is an ordinary intra picture.
    if (d->picture_type != kWmvPictureI || d->coded_picture_type != kWmvPictureI || d->x8_picture)
        return WMV_ERR_BITSTREAM;
    d->cell_quantizer = d->quantizer;
    d->cell_intra_picture = 1;
    s = wmv_decode_i_picture(d);
    d->output_in_display = 1;
    if (s != WMV_OK) return s;
    // Only zero flags select level 2 and so the post-processing below; with other flags cur_frame
    // keeps the samples as decoded.
    d->postproc_level_applied = flags == 0 ? 2 : 0;
    wmv_set_postproc_level(d);
    d->deblock_enabled = 1;
    if (d->postproc_level_applied == 2) {
        // The filtered picture has to go back into cur_frame, because Render reads its source
        // there and writes into display_frame. Later frames without a new image render from
        // cur_frame again, so they also start from the filtered samples.
        wmv_postprocess_to_display(d, 0, d->slice_mb_rows);
        CopyPlanes(d, d->cur_frame, d->display_frame);
    }
    return WMV_OK;
}

}  // namespace

float wmv_sprite_field_value(std::uint32_t v) {
    // The division is done in double because a 30-bit integer does not fit a float's 24-bit
    // significand; rounding happens once, at the end. The range runs from -16384 to just under
    // 16384, and 1.0 is coded as 16385 * 32768 = 536903680.
    return static_cast<float>(static_cast<double>(v) / 32768.0 - 16384.0);
}

bool wmv_sprite_output_fits(const WmvDecoder* d, std::int32_t width, std::int32_t height) {
    // Also makes the conversions to unsigned below valid; the 64-bit products then cannot
    // overflow.
    if (width < 1 || height < 1) return false;
    // The limit is the sample count of geometry 0, not its width and height separately: rendered
    // rows are packed, so a wide, low output can fit although it is wider than the stride. Chroma
    // sizes round up, so 5x3 needs 3 * 2 = 6 samples per chroma plane.
    const WmvGeometry& g = d->res_geometry[0];
    const std::uint64_t luma = static_cast<std::uint64_t>(g.luma_stride) * static_cast<std::uint64_t>(g.luma_rows);
    const std::uint64_t chroma = static_cast<std::uint64_t>(g.chroma_stride) * static_cast<std::uint64_t>(g.chroma_rows);
    const std::uint64_t w = static_cast<std::uint64_t>(width), h = static_cast<std::uint64_t>(height);
    // The output converters read chroma up to the half-pixel past an odd
    // size.
    return w * h <= luma && ((w + 1) / 2) * ((h + 1) / 2) <= chroma;
}

// The fields come in the order a to f, and the type decides which are present: type 0 has c and f,
// type 1 adds a, type 2 has a, c, e and f, and type 3 has all six. The reset at the start matters
// because the caller reuses one struct for both transforms, so an uncoded b or fade must not keep
// its earlier value.
WmvStatus wmv_decode_sprite_transform(WmvDecoder* d, WmvSpriteTransform* t) {
    *t = WmvSpriteTransform{};
    d->sprite_xform_type = static_cast<std::int32_t>(Bits(d, 2));
    const std::int32_t type = d->sprite_xform_type;
    if (type >= 1) t->a = Field(d);
    if (type == 3) t->b = Field(d);
    t->c = Field(d);
    if (type == 3) t->d = Field(d);
    if (type >= 2) t->e = Field(d);
    // Type 1 codes a single scale, which serves both axes.
    if (type == 1) t->e = t->a;
    t->f = Field(d);
    t->fade = Bits(d, 1) ? Field(d) : 1.0f;
    return (t->a < 0 || t->e < 0) ? WMV_ERR_BITSTREAM : WMV_OK;
}

void wmv_set_sprite_output_geometry(WmvDecoder* d) {
    d->out_width = d->sprite_out_width;
    d->out_height = d->sprite_out_height;
    d->out_luma_stride = d->sprite_out_width;
    d->out_chroma_stride = d->sprite_out_width / 2;
    d->out_luma_mb_row_step = 16 * d->out_luma_stride;
    d->out_chroma_block_row_step = 8 * d->out_chroma_stride;
    d->out_luma_rows = d->sprite_out_height;
    d->out_chroma_rows = d->sprite_out_height / 2;
    d->out_is_unpadded = 1;
    // The macroblock counts come from the padded size while the strides above use the exact one: a
    // width of 322 gives 21 macroblocks over rows of 322 samples.
    d->out_mb_width = d->sprite_out_padded_width / 16;
    d->out_mb_height = d->sprite_out_padded_height / 16;
    d->out_mb_count = d->out_mb_width * d->out_mb_height;
}

// Width and height matter only when a new image is coded; otherwise the sizes stored with the last
// image stay in force. The transforms follow the image data in the bitstream, so they can be read
// only after NewImage has consumed its picture.
WmvStatus wmv_decode_sprite_picture(WmvDecoder* d, std::int32_t width, std::int32_t height) {
    const std::uint32_t flags = d->decode_flags;
    ++d->frame_count;
    d->output_in_display = 1;
    d->picture_type = static_cast<std::int32_t>(Bits(d, 1));
    d->sprite_count = static_cast<std::int32_t>(Bits(d, 1)) + 1;
    if (d->picture_type == kWmvPictureI) {
        const WmvStatus s = NewImage(d, width, height, flags);
        if (s != WMV_OK) return s;
    } else {
        // Without an earlier image there is nothing for the transforms to place.
        if (!d->frame_decoded) return WMV_ERR_BITSTREAM;
        d->coded_picture_type = kWmvPictureP;
        // With flags set, a frame without a new image ends here: its transforms stay unread and
        // output_frame is left as it was.
        if (flags) {
            d->frames_pending = 1;
            return WMV_OK;
        }
    }
    WmvSpriteTransform t;
    WmvStatus s = wmv_decode_sprite_transform(d, &t);
    if (s != WMV_OK) return s;
    Render(d, d->cur_frame, d->display_frame, t);
    if (d->sprite_count == 2) {
        // The second transform belongs to the older image in ref_frame. It is rendered into a
        // frame of its own, because Blend needs both results complete before adding them.
        s = wmv_decode_sprite_transform(d, &t);
        if (s != WMV_OK) return s;
        Render(d, d->ref_frame, d->display_frame_prev, t);
        Blend(d);
    }
    d->output_frame = d->display_frame;
    d->frames_pending = 1;
    return WMV_OK;
}
