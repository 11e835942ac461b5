// Frame buffers, picture geometry and border extension.
#include <algorithm>
#include <cstring>
#include <utility>

#include "wmv/wmv_layers.h"

namespace {

constexpr std::int32_t kLumaBorder = 32;
constexpr std::int32_t kChromaBorder = 16;
constexpr std::size_t kPlaneAlign = 32;

// Moves p up by at most align - 1 bytes and leaves an aligned pointer where it is: with align 32,
// an address 20 past a multiple gains 12, while one exactly on a multiple gives (32 - 0) % 32 = 0.
// The allocation needs that much slack.
std::uint8_t* AlignUp(std::uint8_t* p, std::size_t align) {
    const auto a = reinterpret_cast<std::uintptr_t>(p);
    return p + ((align - a % align) % align);
}

// An aligned area of `bytes` inside a fresh allocation.
std::uint8_t* AllocAligned(WmvArray<std::uint8_t>* alloc, std::size_t bytes, std::size_t align) {
    // The test comes before the addition so that bytes + align cannot wrap. The memory stays owned
    // by *alloc; the aligned pointer returned may lie inside the block and must not be released
    // itself.
    if (bytes > SIZE_MAX - align || !alloc->allocate(bytes + align)) return nullptr;
    return AlignUp(alloc->get(), align);
}

// The plane with `guard` bytes before and after it: the WMV2 quarter-sample
// filter reads one sample past the border at two corners for vectors of
// +-63 half samples.
bool AllocPlane(WmvArray<std::uint8_t>* alloc, std::uint8_t** plane, std::size_t size, std::size_t guard) {
    if (guard > (SIZE_MAX - size) / 2) return false;
    // An alignment of 1 moves nothing here. The plane is aligned only after the guard has been
    // skipped, so it is the first plane byte that falls on a multiple of 32, and the extra
    // kPlaneAlign bytes pay for that shift of up to 31.
    std::uint8_t* area = AllocAligned(alloc, size + 2 * guard + kPlaneAlign, 1);
    if (!area) return false;
    *plane = AlignUp(area + guard, kPlaneAlign);
    return true;
}

bool AllocCount(std::size_t* out, std::size_t a, std::size_t b) { return wmv_mul_size(a, b, out); }

}  // namespace

// All or nothing: if one plane fails, the planes already allocated are released and the frame's
// pointers are null again. The sizes exclude the guards, and y, u and v point behind the leading
// guard, so small negative offsets from them are still inside the allocation.
WmvStatus wmv_alloc_frame(WmvFrame* frame, std::size_t luma_size, std::size_t chroma_size, std::size_t luma_guard,
                          std::size_t chroma_guard) {
    if (!AllocPlane(&frame->alloc_y, &frame->y, luma_size, luma_guard) ||
        !AllocPlane(&frame->alloc_u, &frame->u, chroma_size, chroma_guard) ||
        !AllocPlane(&frame->alloc_v, &frame->v, chroma_size, chroma_guard)) {
        wmv_free_frame(frame);
        return WMV_ERR_NO_MEMORY;
    }
    return WMV_OK;
}

// Clears only the frame's own pointers. The copies that wmv_refresh_plane_pointers stored in the
// decoder keep their old values until it runs again.
void wmv_free_frame(WmvFrame* frame) {
    frame->alloc_y.reset();
    frame->alloc_u.reset();
    frame->alloc_v.reset();
    frame->y = frame->u = frame->v = nullptr;
}

// Derives everything from the padded and chroma sizes, which must be set first. For a 320x240
// picture with 160x120 chroma, the luma stride is 384 over 304 rows, the chroma stride is 192 over
// 152 rows, and there are 20 x 15 = 300 macroblocks.
void wmv_compute_geometry(WmvDecoder* d) {
    d->luma_stride = d->padded_width + 2 * kLumaBorder;
    d->luma_rows = d->padded_height + 2 * kLumaBorder;
    d->chroma_stride = d->chroma_width + 2 * kChromaBorder;
    d->chroma_rows = d->chroma_height + 2 * kChromaBorder;
    // Offset from the start of a plane to the picture's first pixel, past 32 border rows and 32
    // border columns: with a stride of 384, 32 * 384 + 32 = 12320.
    d->luma_origin = kLumaBorder * d->luma_stride + kLumaBorder;
    d->chroma_origin = kChromaBorder * d->chroma_stride + kChromaBorder;
    d->luma_mb_row_step = 16 * d->luma_stride;
    d->chroma_mb_row_step = 8 * d->chroma_stride;
    // Added to a pixel address, this goes eight rows down and eight pixels left, from a
    // macroblock's upper right 8x8 block to its lower left one.
    d->luma_block_row_back = 8 * d->luma_stride - 8;
    d->mb_width = d->padded_width / 16;
    d->mb_height = d->padded_height / 16;
    d->mb_count = d->mb_width * d->mb_height;
    d->mb_width_minus_1 = d->mb_width - 1;
    d->active_width = d->padded_width;
    d->active_height = d->padded_height;
    d->active_chroma_width = d->chroma_width;
    d->active_chroma_height = d->chroma_height;
    // Counted from the left end of a line's border, not from the picture, this is where the right
    // border starts. The padding functions take it as right_start.
    d->padded_width_plus_32 = d->padded_width + kLumaBorder;
    d->chroma_width_plus_16 = d->chroma_width + kChromaBorder;
    d->slices_per_picture = 1;
    // Copied last because it records the values computed above. wmv_copy_frame takes its plane
    // sizes from this record, not from the live fields.
    d->res_geometry[0] = WmvGeometry{d->width,         d->height,        d->padded_width, d->padded_height,
                                     d->chroma_width,  d->chroma_height, d->luma_stride,  d->chroma_stride,
                                     d->luma_rows,     d->chroma_rows,   d->luma_origin,  d->chroma_origin,
                                     d->mb_width,      d->mb_height};
}

// One slice covers the whole picture. wmv_compute_geometry does not set these fields, and
// wmv_alloc_loop_filter_masks reads slice_mb_rows, so this has to run before the masks are
// allocated.
WmvStatus wmv_compute_slice_geometry(WmvDecoder* d) {
    d->slice_first_mb_row = 0;
    d->slice_end_mb_row = d->mb_height;
    d->slice_first_luma_row = 0;
    d->slice_end_luma_row = d->padded_height;
    d->slice_end_chroma_row = d->chroma_height;
    d->slice_mb_rows = d->mb_height;
    return WMV_OK;
}

void wmv_update_geometry(WmvDecoder* d) {
    d->size_mb_aligned = (d->width % 16 == 0 && d->height % 16 == 0) ? 1 : 0;
    d->luma_block_row_back = 8 * d->luma_stride - 8;
    if (d->x8_rows) {
        d->x8_rows->columns = 2 * d->mb_width;
        // Two columns per macroblock, so the count is below 3 only for a picture one macroblock
        // wide, which gets a single row; two macroblocks give 4 columns and two rows.
        d->x8_rows->row_count = d->x8_rows->columns < 3 ? 1 : 2;
    }
    wmv_compute_slice_geometry(d);
}

// The decoder keeps direct copies of the plane pointers of all six frame roles. Any change of a
// role must be followed by this call, or work through the copies would still reach the old
// buffers. All six roles must be set, and luma_origin must be computed beforehand.
void wmv_refresh_plane_pointers(WmvDecoder* d) {
    d->cur_y = d->cur_frame->y;
    d->cur_u = d->cur_frame->u;
    d->cur_v = d->cur_frame->v;
    d->ref_y = d->ref_frame->y;
    d->ref_u = d->ref_frame->u;
    d->ref_v = d->ref_frame->v;
    d->ref_y_origin = d->ref_y + d->luma_origin;
    d->future_y = d->future_frame->y;
    d->future_u = d->future_frame->u;
    d->future_v = d->future_frame->v;
    d->future_y_origin = d->future_y + d->luma_origin;
    d->display_y = d->display_frame->y;
    d->display_u = d->display_frame->u;
    d->display_v = d->display_frame->v;
    d->display_prev_y = d->display_frame_prev->y;
    d->display_prev_u = d->display_frame_prev->u;
    d->display_prev_v = d->display_frame_prev->v;
    d->resample_y = d->resample_frame->y;
    d->resample_u = d->resample_frame->u;
    d->resample_v = d->resample_frame->v;
}

// Exchanges roles without moving pixels: the picture just held as current becomes the reference,
// and the old reference buffer becomes the current one, its old contents still in it. also_display
// makes the same exchange between the two display roles.
void wmv_swap_reference_frames(WmvDecoder* d, std::uint32_t also_display) {
    std::swap(d->cur_frame, d->ref_frame);
    wmv_refresh_plane_pointers(d);
    if (also_display) wmv_swap_display_frames(d);
}

// Afterwards display_frame names the buffer that was display_frame_prev, still with its older
// picture, until something is written or swapped into it.
void wmv_swap_display_frames(WmvDecoder* d) {
    std::swap(d->display_frame, d->display_frame_prev);
    wmv_refresh_plane_pointers(d);
}

void wmv_swap_current_and_future(WmvDecoder* d) {
    std::swap(d->cur_frame, d->future_frame);
    wmv_refresh_plane_pointers(d);
}

void wmv_swap_reference_and_future(WmvDecoder* d) {
    std::swap(d->ref_frame, d->future_frame);
    wmv_refresh_plane_pointers(d);
}

void wmv_swap_current_and_display(WmvDecoder* d) {
    std::swap(d->cur_frame, d->display_frame);
    wmv_refresh_plane_pointers(d);
}

void wmv_swap_display_and_resample(WmvDecoder* d) {
    std::swap(d->display_frame, d->resample_frame);
    wmv_refresh_plane_pointers(d);
}

namespace {

void PadPlane(std::uint8_t* plane, std::int32_t first_row, std::int32_t end_row, std::int32_t origin,
              std::int32_t top, std::int32_t bottom, std::int32_t width, std::int32_t right_start,
              std::int32_t stride, std::int32_t border, std::int32_t bottom_rows) {
    // With no width, line[width - 1] would read in front of the row; with no rows, there would be
    // no last row to repeat downwards.
    if (width <= 0 || end_row <= first_row) return;
    std::uint8_t* picture = plane + origin;
    for (std::int32_t row = first_row; row < end_row; ++row) {
        std::uint8_t* line = picture + static_cast<std::ptrdiff_t>(row) * stride;
        std::memset(line - border, line[0], static_cast<std::size_t>(border));
        // right_start is independent of width: for width 320, border 32 and right_start 352 the
        // fill begins at line + 320, directly after the last pixel. With a smaller width, the
        // columns between it and the right border keep their contents.
        std::memset(line - border + right_start, line[width - 1], static_cast<std::size_t>(border));
    }
    const std::size_t line_bytes = static_cast<std::size_t>(stride);
    // The guard rows beyond the border are padded like it.
    if (top) {
        // The source is row 0 including its side borders, whatever first_row is, so those must
        // already be filled. Because the sides are done first, copying whole strides also fills
        // the corners.
        const std::uint8_t* src = picture - border;
        // Row -(border + kWmvGuardRows) begins exactly at the first guard byte that
        // wmv_alloc_picture_buffers reserves, so a larger count would write in front of the
        // allocation's guard.
        for (std::int32_t i = 1; i <= border + kWmvGuardRows; ++i)
            std::memcpy(picture - border - static_cast<std::ptrdiff_t>(i) * stride, src, line_bytes);
    }
    if (bottom) {
        // Repeats row end_row - 1, so bottom should be set only when end_row is the end of the
        // picture; otherwise the rows below it would be overwritten.
        std::uint8_t* src = picture - border + static_cast<std::ptrdiff_t>(end_row - 1) * stride;
        for (std::int32_t i = 1; i <= bottom_rows + kWmvGuardRows; ++i)
            std::memcpy(src + static_cast<std::ptrdiff_t>(i) * stride, src, line_bytes);
    }
}

}  // namespace

void wmv_pad_luma_borders(std::uint8_t* plane, std::int32_t first_row, std::int32_t end_row, std::int32_t origin,
                          std::int32_t top, std::int32_t bottom, std::int32_t width, std::int32_t right_start,
                          std::int32_t stride) {
    // Rows below the last: up to the next multiple of 16, then the border.
    const std::int32_t h = end_row;
    // For end_row 232 the rounded height is 240, giving 8 + 32 = 40 rows; for 240 it is just the
    // 32 border rows. Both end at the same row of the plane.
    const std::int32_t rows = ((h + 15) / 16 * 16) - h + kLumaBorder;
    PadPlane(plane, first_row, end_row, origin, top, bottom, width, right_start, stride, kLumaBorder, rows);
}

void wmv_pad_chroma_borders(std::uint8_t* u, std::uint8_t* v, std::int32_t first_row, std::int32_t end_row,
                            std::int32_t origin, std::int32_t top, std::int32_t bottom, std::int32_t width,
                            std::int32_t right_start, std::int32_t stride) {
    const std::int32_t h = end_row;
    // Chroma rows are rounded to a multiple of 8 by doubling, rounding to 16 and halving: 116 rows
    // give 120 - 116 + 16 = 20. A 4:1:1 height is already a multiple of 16 and gets 16.
    const std::int32_t rows = ((2 * h + 15) / 16 * 16) / 2 - h + kChromaBorder;
    PadPlane(u, first_row, end_row, origin, top, bottom, width, right_start, stride, kChromaBorder, rows);
    PadPlane(v, first_row, end_row, origin, top, bottom, width, right_start, stride, kChromaBorder, rows);
}

// Pads all four sides of the three planes through the decoder's function pointers, which must be
// set by then. Rows and columns come from the active size, but the right border's position comes
// from the padded size.
void wmv_pad_frame_borders(WmvDecoder* d, WmvFrame* frame) {
    d->pad_luma_borders(frame->y, 0, d->active_height, d->luma_origin, 1, 1, d->active_width,
                        d->padded_width_plus_32, d->luma_stride);
    d->pad_chroma_borders(frame->u, frame->v, 0, d->active_chroma_height, d->chroma_origin, 1, 1,
                          d->active_chroma_width, d->chroma_width_plus_16, d->chroma_stride);
}

// Copies whole planes with their borders but not the guard rows around them. memcpy requires dst
// and src to be different frames.
void wmv_copy_frame(const WmvDecoder* d, WmvFrame* dst, const WmvFrame* src) {
    const WmvGeometry& g = d->res_geometry[0];
    const std::size_t luma = static_cast<std::size_t>(g.luma_rows) * static_cast<std::size_t>(g.luma_stride);
    const std::size_t chroma = static_cast<std::size_t>(g.chroma_rows) * static_cast<std::size_t>(g.chroma_stride);
    std::memcpy(dst->y, src->y, luma);
    std::memcpy(dst->u, src->u, chroma);
    std::memcpy(dst->v, src->v, chroma);
}

void wmv_copy_current_to_display(WmvDecoder* d) {
    // Whole strides from each row's first pixel; the borders outside the
    // copied rows are left as they are.
    const std::size_t luma_line = static_cast<std::size_t>(d->luma_stride);
    const std::size_t chroma_line = static_cast<std::size_t>(d->chroma_stride);
    for (std::int32_t row = 0; row < d->padded_height; ++row) {
        // A stride from the first pixel covers the picture, the right border and the next row's
        // left border: 320 + 32 + 32 = 384. The last row's copy runs into the first border row
        // below, which is still inside the plane.
        const std::ptrdiff_t at = d->luma_origin + static_cast<std::ptrdiff_t>(row) * d->luma_stride;
        std::memcpy(d->display_y + at, d->cur_y + at, luma_line);
    }
    for (std::int32_t row = 0; row < d->chroma_height; ++row) {
        const std::ptrdiff_t at = d->chroma_origin + static_cast<std::ptrdiff_t>(row) * d->chroma_stride;
        std::memcpy(d->display_u + at, d->cur_u + at, chroma_line);
        std::memcpy(d->display_v + at, d->cur_v + at, chroma_line);
    }
}

WmvStatus wmv_alloc_loop_filter_masks(WmvDecoder* d) {
    const std::size_t a = static_cast<std::size_t>(d->padded_width + 31) / 32;
    const std::size_t c = static_cast<std::size_t>(d->chroma_width + 31) / 32;
    const std::size_t r = static_cast<std::size_t>(d->slice_mb_rows);
    const std::size_t w = static_cast<std::size_t>(d->mb_width);
    const std::size_t h = (16 * r + 31) / 32;
    const std::size_t k = (8 * r + 31) / 32;
    // For 320x240 in 4:2:0, a is 10 and r is 15, so the first two sizes are 290 and 300. (2 * r -
    // 1) / 2 is r - 1 in integer division, hence 0 for one macroblock row. r must be at least 1,
    // since 2 * r - 1 is unsigned and would wrap.
    const std::size_t sizes[12] = {a * (2 * r - 1), 2 * a * r, c * ((2 * r - 1) / 2), c * r,
                                   c * ((2 * r - 1) / 2), c * r,  h * (2 * w - 1),     2 * h * w,
                                   k * ((2 * w - 1) / 2), k * w,  k * ((2 * w - 1) / 2), k * w};
    for (int i = 0; i < 12; ++i) {
        // A size of 0 (one macroblock row or column) still gets its byte.
        if (!d->loop_filter_masks[i].allocate(std::max<std::size_t>(sizes[i], 1))) return WMV_ERR_NO_MEMORY;
    }
    return WMV_OK;
}

void wmv_free_loop_filter_masks(WmvDecoder* d) {
    for (auto& m : d->loop_filter_masks) m.reset();
}

namespace {

// Needs the macroblock counts, padded size and mode_411 already set. A failure returns at once and
// leaves the earlier arrays with the decoder.
WmvStatus AllocWmv3Buffers(WmvDecoder* d) {
    const std::size_t mbs = static_cast<std::size_t>(d->mb_count);
    const std::size_t mbw = static_cast<std::size_t>(d->mb_width);
    std::size_t n = 0;
    if (!AllocCount(&n, mbs, 4) || !d->block_mv_x.allocate(n) || !d->block_mv_y.allocate(n)) return WMV_ERR_NO_MEMORY;
    if (!d->mb_mv_x.allocate(mbs) || !d->mb_mv_y.allocate(mbs)) return WMV_ERR_NO_MEMORY;
    if (!d->wmv3_mb_scratch.allocate(4)) return WMV_ERR_NO_MEMORY;
    d->aligned_block_buf = AllocAligned(&d->aligned_block_alloc, 800, 32);
    if (!d->aligned_block_buf) return WMV_ERR_NO_MEMORY;
    // Seven overlap rows in one allocation.
    if (!AllocCount(&n, mbw, 1280) || n > SIZE_MAX - 16 || !d->overlap_alloc.allocate(n + 16)) return WMV_ERR_NO_MEMORY;
    std::uint8_t* base = AlignUp(d->overlap_alloc.get(), 8);
    // Offsets are bytes per macroblock column: three luma rows of 256, then four chroma rows of
    // 128, ending at 1280. For 20 columns, overlap_u_cur starts at byte 15360. Each offset is a
    // multiple of 8, so the rows keep the alignment of base.
    auto at = [&](std::size_t bytes) { return reinterpret_cast<std::int16_t*>(base + bytes * mbw); };
    d->overlap_luma_upper = at(0);
    d->overlap_luma_prev = at(256);
    d->overlap_luma_lower = at(512);
    d->overlap_u_cur = at(768);
    d->overlap_u_prev = at(896);
    d->overlap_v_cur = at(1024);
    d->overlap_v_prev = at(1152);
    // Luma records on a block grid, then the two chroma planes' records.
    const std::size_t per_mb = d->mode_411 ? 224 / 2 : 384 / 2;  // 16-bit values
    if (!AllocCount(&n, mbs, per_mb) || !d->wmv3_intra_pred.allocate(n)) return WMV_ERR_NO_MEMORY;
    d->wmv3_intra_pred_y = d->wmv3_intra_pred.get();
    d->wmv3_intra_pred_u = d->wmv3_intra_pred.get() + mbs * 64;
    // In 4:1:1 the parts are 64 + 24 + 24 = 112 values per macroblock and fill the array exactly.
    // Otherwise V starts at 80 values per macroblock, within the 192 allocated.
    d->wmv3_intra_pred_v = d->wmv3_intra_pred_u + (d->mode_411 ? mbs * 24 : mbs * 16);
    std::int16_t** halves[4][2] = {{&d->colocated_mv_x_411, &d->colocated_mv_y_411},
                                   {&d->b411_fwd_mv_x, &d->b411_fwd_mv_y},
                                   {&d->b411_bwd_mv_x, &d->b411_bwd_mv_y},
                                   {&d->b411_interp_bwd_mv_x, &d->b411_interp_bwd_mv_y}};
    // Each array holds x components in its first half and y components in its second, four of each
    // per macroblock: with 300 macroblocks, y starts at value 1200.
    for (int i = 0; i < 4; ++i) {
        if (!AllocCount(&n, mbs, 8) || !d->mv_411[i].allocate(n)) return WMV_ERR_NO_MEMORY;
        *halves[i][0] = d->mv_411[i].get();
        *halves[i][1] = d->mv_411[i].get() + mbs * 4;
    }
    if (!AllocCount(&n, mbs, 40) || !d->colocated_mv.allocate(n)) return WMV_ERR_NO_MEMORY;
    std::uint8_t* work = AllocAligned(&d->b411_work_alloc, 960, 32);
    if (!work) return WMV_ERR_NO_MEMORY;
    // Two areas of 288 bytes and four of 96 make up the 960. Every offset is a multiple of 32, so
    // each area is aligned like the block itself.
    d->b411_pred_fwd_y = work;
    d->b411_pred_bwd_y = work + 288;
    d->b411_pred_fwd_u = work + 576;
    d->b411_pred_bwd_u = work + 672;
    d->b411_pred_fwd_v = work + 768;
    d->b411_pred_bwd_v = work + 864;
    // One buffer serves whichever need is larger: 320x240 takes 6 * 320 + 160 = 2080 bytes rather
    // than 4 * 240 + 288 = 1248.
    const std::size_t line = std::max<std::size_t>(6 * static_cast<std::size_t>(d->padded_width) + 160,
                                                   4 * static_cast<std::size_t>(d->padded_height) + 288);
    d->resample_line = AllocAligned(&d->resample_line_alloc, line, 32);
    if (!d->resample_line) return WMV_ERR_NO_MEMORY;
    return WMV_OK;
}

}  // namespace

// mode_411 and codec_version must be set before the call, as they choose the chroma size and the
// extra WMV3 buffers. On failure, what was already allocated stays with the decoder. The loop
// filter masks are allocated separately.
WmvStatus wmv_alloc_picture_buffers(WmvDecoder* d, std::int32_t width, std::int32_t height) {
    d->width = width;
    d->height = height;
    d->padded_width = (width + 15) / 16 * 16;
    // Rounds up to whole macroblocks: a height of 1080 becomes 1088, while 240 stays 240.
    d->padded_height = (height + 15) / 16 * 16;
    // 4:1:1 has a quarter of the width at full height, 4:2:0 half of both: a 320x240 picture gets
    // 80x240 or 160x120 chroma.
    d->chroma_width = d->mode_411 ? d->padded_width / 4 : d->padded_width / 2;
    d->chroma_height = d->mode_411 ? d->padded_height : d->padded_height / 2;
    d->size_mb_aligned = (width % 16 == 0 && height % 16 == 0) ? 1 : 0;
    d->mv_wrap_min = -63;
    d->mv_wrap_max = 63;
    wmv_compute_geometry(d);

    std::size_t luma = 0;
    std::size_t chroma = 0;
    if (!AllocCount(&luma, static_cast<std::size_t>(d->luma_stride), static_cast<std::size_t>(d->luma_rows)) ||
        !AllocCount(&chroma, static_cast<std::size_t>(d->chroma_stride), static_cast<std::size_t>(d->chroma_rows)))
        return WMV_ERR_NO_MEMORY;
    const std::size_t luma_guard = static_cast<std::size_t>(kWmvGuardRows) * static_cast<std::size_t>(d->luma_stride);
    const std::size_t chroma_guard = static_cast<std::size_t>(kWmvGuardRows) * static_cast<std::size_t>(d->chroma_stride);
    // Each role starts with a buffer of its own. The swap functions only permute these pointers,
    // so d->frames keeps owning the memory and no two roles come to share a buffer through them.
    WmvFrame** roles[6] = {&d->cur_frame,     &d->ref_frame,          &d->display_frame,
                           &d->display_frame_prev, &d->resample_frame, &d->future_frame};
    for (int i = 0; i < 6; ++i) {
        if (wmv_alloc_frame(&d->frames[i], luma, chroma, luma_guard, chroma_guard) != WMV_OK) return WMV_ERR_NO_MEMORY;
        *roles[i] = &d->frames[i];
    }
    // Must follow the loop, which sets the last role, and precede the fills below, which write
    // through cur_y, cur_u and cur_v.
    wmv_refresh_plane_pointers(d);
    // The current frame starts black, with zero luma and neutral chroma of 128, borders and guard
    // rows included. The other five frames are not filled here.
    std::memset(d->cur_y - luma_guard, 0, luma + 2 * luma_guard);
    std::memset(d->cur_u - chroma_guard, 128, chroma + 2 * chroma_guard);
    std::memset(d->cur_v - chroma_guard, 128, chroma + 2 * chroma_guard);

    const std::size_t mbs = static_cast<std::size_t>(d->mb_count);
    const std::size_t mbw = static_cast<std::size_t>(d->mb_width);
    std::size_t n = 0;
    if (!d->mb_info.allocate(mbs) || !d->mb_skip_bits.allocate(mbs)) return WMV_ERR_NO_MEMORY;
    for (std::int32_t r = 0; r < d->mb_height; ++r) {
        for (std::int32_t c = 0; c < d->mb_width; ++c) {
            WmvMbInfo& mb = d->mb_info[static_cast<std::size_t>(r) * mbw + static_cast<std::size_t>(c)];
            // The flags combine: a corner macroblock has two, and the only macroblock of a 16x16
            // picture has all four.
            mb.edge_flags = (c == 0 ? kWmvMbEdgeLeft : 0u) | (r == 0 ? kWmvMbEdgeTop : 0u) |
                            (c == d->mb_width - 1 ? kWmvMbEdgeRight : 0u) |
                            (r == d->mb_height - 1 ? kWmvMbEdgeBottom : 0u);
            mb.mb_flags &= ~kWmvMbBlockTransforms;
        }
    }
    if (!AllocCount(&n, mbw, 4) || !d->mb_row_buf.allocate(n)) return WMV_ERR_NO_MEMORY;
    if (!AllocCount(&n, mbs, 6) || !d->mb_edge_masks.allocate(n)) return WMV_ERR_NO_MEMORY;
    if (!d->mb_b_info.allocate(mbs)) return WMV_ERR_NO_MEMORY;
    if (!AllocCount(&n, mbw, 2) || !d->mb_row_mv.allocate(n)) return WMV_ERR_NO_MEMORY;
    if (!AllocCount(&n, mbw, 2 * 6 * 16) || !d->intra_pred_blocks.allocate(n)) return WMV_ERR_NO_MEMORY;
    if (!AllocCount(&n, mbw, 2 * 36) || !d->intra_pred_links.allocate(n)) return WMV_ERR_NO_MEMORY;
    d->block_state = WmvMbInfo{};
    if (d->codec_version == kWmvWmv3) {
        const WmvStatus s = AllocWmv3Buffers(d);
        if (s != WMV_OK) return s;
    }
    d->mc_rounding_enabled = 0;
    // Both records become 128, seven zeros, 128, seven zeros.
    for (std::int16_t* rec : {d->intra_pred_default_luma, d->intra_pred_default_chroma}) {
        for (int i = 0; i < 16; ++i) rec[i] = 0;
        rec[0] = 128;
        rec[8] = 128;
    }
    d->b_frames_possible = 1;
    d->anchor_state = -3;
    return WMV_OK;
}
