// Multiresolution pictures: the geometry of each coded size inside the
// full-size buffers, the 2:1 decimation that brings a reference down to a
// smaller coded size, the 1:2 interpolation that brings it up, and the
// upsampling of a reduced picture for output.
#include <algorithm>

#include "base/int_ops.h"
#include "wmv/wmv_layers.h"

namespace {

// Border widths on each side of a plane, in samples. They enter the strides twice and the origins
// once.
constexpr std::int32_t kLumaBorder = 32;
constexpr std::int32_t kChromaBorder = 16;

inline std::int32_t Up16(std::int32_t v) { return (v + 15) / 16 * 16; }
inline std::int32_t Up32(std::int32_t v) { return (v + 31) / 32 * 32; }
using base::Clamp255;

// Makes g the current geometry but leaves the resolution indices alone. It also derives the two
// luma origin pointers from ref_y and future_y, so it has to run again after
// wmv_refresh_plane_pointers, as the callers below do.
void Apply(WmvDecoder* d, const WmvGeometry& g) {
    d->width = g.width;
    d->height = g.height;
    d->padded_width = g.padded_width;
    d->padded_height = g.padded_height;
    d->chroma_width = g.chroma_width;
    d->chroma_height = g.chroma_height;
    d->luma_stride = g.luma_stride;
    d->chroma_stride = g.chroma_stride;
    d->luma_rows = g.luma_rows;
    d->chroma_rows = g.chroma_rows;
    d->luma_origin = g.luma_origin;
    d->chroma_origin = g.chroma_origin;
    d->mb_width = g.mb_width;
    d->mb_height = g.mb_height;
    d->mb_count = g.mb_width * g.mb_height;
    d->mb_width_minus_1 = g.mb_width - 1;
    d->luma_mb_row_step = 16 * g.luma_stride;
    d->chroma_mb_row_step = 8 * g.chroma_stride;
    d->active_width = g.padded_width;
    d->active_height = g.padded_height;
    d->active_chroma_width = g.chroma_width;
    d->active_chroma_height = g.chroma_height;
    d->padded_width_plus_32 = g.padded_width + kLumaBorder;
    d->chroma_width_plus_16 = g.chroma_width + kChromaBorder;
    d->ref_y_origin = d->ref_y + g.luma_origin;
    d->future_y_origin = d->future_y + g.luma_origin;
}

// One plane's place in a geometry.
struct Plane {
    // The origin is the offset from the start of the buffer to pixel (0, 0), past the border.
    std::int32_t width, height, stride, origin, border;
};
Plane LumaOf(const WmvGeometry& g) { return {g.padded_width, g.padded_height, g.luma_stride, g.luma_origin, kLumaBorder}; }
Plane ChromaOf(const WmvGeometry& g) {
    return {g.chroma_width, g.chroma_height, g.chroma_stride, g.chroma_origin, kChromaBorder};
}

// Factors by the sum of the two resolution indices (1 to 5).
constexpr std::int32_t kFv[5] = {1, 2, 2, 2, 1};
// Index bit 0 halves the width and bit 1 the height, so the sum tells which direction differs: 0
// and 1 differ in width, 1 and 3 (sum 4) in height, 2 and 3 (sum 5) in width. Sum 3 is 0 with 3,
// where both differ, but also 1 with 2, which wmv_match_reference_resolution has to split into two
// steps.
constexpr std::int32_t kFh[5] = {2, 1, 2, 1, 2};

// The 6-tap decimation of a line of n (even) values at the even positions,
// mirrored at the ends.
void DecimateLine(const std::int16_t* x, std::int32_t n, std::int32_t r, std::int16_t* out) {
    auto at = [&](std::int32_t i) {
        // The mirror repeats the end value: -1 reads x[0], -2 reads x[1], and n reads x[n - 1].
        if (i < 0) i = -i - 1;
        if (i >= n) i = 2 * n - 1 - i;
        return static_cast<std::int32_t>(x[i]);
    };
    for (std::int32_t k = 0; k < n; k += 2) {
        // The weights add up to 128, so a flat line of 100 gives (12800 + 64) >> 7 = 100. They are
        // symmetric about the midpoint of k and k + 1, where the new sample lies.
        const std::int32_t v = -11 * at(k - 2) + 5 * at(k - 1) + 70 * at(k) + 70 * at(k + 1) + 5 * at(k + 2) -
                               11 * at(k + 3) + r;
        // The negative outer weights can push the sum outside 0 to 255 at sharp edges, hence the
        // clamp.
        out[k] = Clamp255(v >> 7);
        // Odd positions are just filled; DecimatePlane skips them when it picks out the result.
        out[k + 1] = 0;
    }
}

// The 4-tap interpolation of L + 1 known values into 2L + 2 outputs,
// mirrored at the ends.
void InterpolateLine(const std::int16_t* s, std::int32_t known, std::int32_t r, std::int16_t* out) {
    const std::int32_t last = known - 1;
    auto at = [&](std::int32_t i) {
        if (i < 0) i = -i - 1;
        // Past the end the last value is repeated first: last + 1 reads s[last].
        if (i > last) i = 2 * last + 1 - i;
        return static_cast<std::int32_t>(s[i]);
    };
    for (std::int32_t m = 0; m < known; ++m) {
        // The two outputs lie on either side of known value m, the even one leaning towards m - 1
        // and the odd one towards m + 1, with mirrored weights that add up to 32. A flat 100 gives
        // (3200 + 15) >> 5 = 100.
        out[2 * m] = Clamp255((6 * at(m - 1) + 28 * at(m) - 3 * at(m + 1) + at(m + 2) + r) >> 5);
        out[2 * m + 1] = Clamp255((at(m - 2) - 3 * at(m - 1) + 28 * at(m) + 6 * at(m + 1) + r) >> 5);
    }
}

// The decimation of one plane from `src` (geometry p) into `dst`
// (geometry c). Reads past the rounded-up lines are clamped to the padded
// plane; `work` holds the filtered plane, `line` two lines.
void DecimatePlane(const std::uint8_t* src, const Plane& p, std::uint8_t* dst, const Plane& c, std::int32_t fh,
                   std::int32_t fv, std::uint8_t* work, std::int16_t* line) {
    // A halved direction is first rounded up to 32, so that its half is a multiple of 16 like the
    // reduced padded size: a luma width of 48 is filtered as 64 and gives 32. The other direction
    // keeps its size.
    const std::int32_t w = fh == 2 ? Up32(p.width) : p.width;
    const std::int32_t h = fv == 2 ? Up32(p.height) : p.height;
    auto sample = [&](std::int32_t x, std::int32_t y) {
        // Positions beyond the plane fall into its border, so the source's borders must have been
        // padded before this runs.
        x = std::clamp(x, -p.border, p.width + p.border - 1);
        y = std::clamp(y, -p.border, p.height + p.border - 1);
        return src[p.origin + static_cast<std::ptrdiff_t>(y) * p.stride + x];
    };
    std::int16_t* in = line;
    // The second line starts behind the longer of the two directions, as the same pair serves rows
    // and then columns.
    std::int16_t* out = line + std::max(w, h) + 8;
    for (std::int32_t y = 0; y < h; ++y) {
        for (std::int32_t x = 0; x < w; ++x) in[x] = sample(x, y);
        // The horizontal pass rounds an exact half up (64) and the vertical one rounds it down
        // (63); swapping the two would change the samples.
        if (fh == 2) DecimateLine(in, w, 64, out);
        const std::int16_t* row = fh == 2 ? out : in;
        for (std::int32_t x = 0; x < w; ++x) work[static_cast<std::ptrdiff_t>(y) * w + x] = static_cast<std::uint8_t>(row[x]);
    }
    if (fv == 2) {
        // Steps over the columns the horizontal pass left at zero. Each column is copied out
        // before it is filtered, because the result goes back into the same place in work.
        for (std::int32_t x = 0; x < w; x += fh) {
            for (std::int32_t y = 0; y < h; ++y) in[y] = work[static_cast<std::ptrdiff_t>(y) * w + x];
            DecimateLine(in, h, 63, out);
            for (std::int32_t y = 0; y < h; ++y) work[static_cast<std::ptrdiff_t>(y) * w + x] = static_cast<std::uint8_t>(out[y]);
        }
    }
    // Keeps the first sample of each fh by fv group. The destination is touched only now, after
    // the whole source has been read.
    for (std::int32_t y = 0; y < h / fv; ++y)
        for (std::int32_t x = 0; x < w / fh; ++x)
            dst[c.origin + static_cast<std::ptrdiff_t>(y) * c.stride + x] =
                work[static_cast<std::ptrdiff_t>(y * fv) * w + x * fh];
}

// The interpolation of one plane from `src` (geometry p) into `dst`
// (geometry c, the larger).
void InterpolatePlane(const std::uint8_t* src, const Plane& p, std::uint8_t* dst, const Plane& c, std::int32_t fh,
                      std::int32_t fv, std::int16_t* line) {
    std::int16_t* in = line;
    std::int16_t* out = line + std::max(c.width, c.height) + 8;
    auto d_at = [&](std::int32_t x, std::int32_t y) -> std::uint8_t& {
        return dst[c.origin + static_cast<std::ptrdiff_t>(y) * c.stride + x];
    };
    // Fills one line in fv of the destination; with fv = 2 the odd lines stay unset until the
    // vertical pass.
    for (std::int32_t y = 0; y < c.height; y += fv) {
        const std::uint8_t* s = src + p.origin + static_cast<std::ptrdiff_t>(y / fv) * p.stride;
        if (fh == 2) {
            // The count comes from the larger plane, not from the source's padded width: for 48
            // samples 24 are read, though the reduced plane is padded to 32.
            for (std::int32_t m = 0; m < c.width / 2; ++m) in[m] = s[m];
            // Here the horizontal pass rounds an exact half down (15) and the vertical one up
            // (16), the reverse of the decimation.
            InterpolateLine(in, c.width / 2, 15, out);
            for (std::int32_t x = 0; x < c.width; ++x) d_at(x, y) = static_cast<std::uint8_t>(out[x]);
        } else {
            for (std::int32_t x = 0; x < c.width; ++x) d_at(x, y) = s[x];
        }
    }
    if (fv == 2) {
        for (std::int32_t x = 0; x < c.width; ++x) {
            // The known lines are gathered from the even lines of the destination before the
            // column is overwritten.
            for (std::int32_t m = 0; m < c.height / 2; ++m) in[m] = d_at(x, 2 * m);
            InterpolateLine(in, c.height / 2, 16, out);
            for (std::int32_t y = 0; y < c.height; ++y) d_at(x, y) = static_cast<std::uint8_t>(out[y]);
        }
    }
}

// The factors do not depend on the direction of the change, so the caller decides between
// decimation and interpolation. Equal indices have no entry of their own and must not come here.
void Factors(std::int32_t a, std::int32_t b, std::int32_t* fh, std::int32_t* fv) {
    const std::int32_t sum = std::clamp(a + b, 1, 5);
    *fh = kFh[sum - 1];
    *fv = kFv[sum - 1];
}

std::int16_t* LineBuffer(WmvDecoder* d) { return reinterpret_cast<std::int16_t*>(d->resample_line); }

}  // namespace

// Derives a size from entry 0 of res_geometry, which must be filled in first. Index 0 returns the
// full size, 3 halves both directions.
WmvGeometry wmv_resolution_geometry(const WmvDecoder* d, std::int32_t index) {
    const WmvGeometry& f = d->res_geometry[0];
    WmvGeometry g = f;
    if (index & 1) {
        // The padded width is rounded up to whole macroblocks while the visible width is simply
        // halved: 176 gives a padded 96, or 6 macroblocks, and a visible 88.
        g.padded_width = Up16(f.padded_width / 2);
        // 4:1:1 chroma has a quarter of the luma width but its full height, hence the different
        // divisors here and in the height case.
        g.chroma_width = d->mode_411 ? g.padded_width / 4 : g.padded_width / 2;
        g.width = f.width / 2;
        g.luma_stride = g.padded_width + 2 * kLumaBorder;
        g.chroma_stride = g.chroma_width + 2 * kChromaBorder;
    }
    if (index & 2) {
        g.padded_height = Up16(f.padded_height / 2);
        g.chroma_height = d->mode_411 ? g.padded_height : g.padded_height / 2;
        g.height = f.height / 2;
        g.luma_rows = g.padded_height + 2 * kLumaBorder;
        g.chroma_rows = g.chroma_height + 2 * kChromaBorder;
    }
    // The origins depend on the strides, so they are recomputed after either change.
    g.luma_origin = kLumaBorder * g.luma_stride + kLumaBorder;
    g.chroma_origin = kChromaBorder * g.chroma_stride + kChromaBorder;
    g.mb_width = g.padded_width / 16;
    g.mb_height = g.padded_height / 16;
    return g;
}

void wmv_select_resolution(WmvDecoder* d, std::int32_t index) {
    // An index out of range falls back to the full size.
    if (index < 0 || index > 3) index = 0;
    // The three reduced sizes are rebuilt from entry 0 on each call, so a new full size takes
    // effect here.
    for (std::int32_t k = 1; k < 4; ++k) d->res_geometry[k] = wmv_resolution_geometry(d, k);
    Apply(d, d->res_geometry[index]);
    const WmvGeometry& g = d->res_geometry[index];
    d->size_mb_aligned = (g.padded_width == g.width && g.padded_height == g.height) ? 1 : 0;
}

// The direction comes from the decoder's two resolution indices, not from arguments, so callers
// set them to match src and dst first. The planes are done one after another, since they share the
// work buffer and the line buffer.
void wmv_resample_reference(WmvDecoder* d, const WmvFrame* src, WmvFrame* dst) {
    const WmvGeometry& p = d->res_geometry[d->prev_resolution_index];
    const WmvGeometry& c = d->res_geometry[d->resolution_index];
    std::int32_t fh = 1, fv = 1;
    Factors(d->prev_resolution_index, d->resolution_index, &fh, &fv);
    DecimatePlane(src->y, LumaOf(p), dst->y, LumaOf(c), fh, fv, d->resample_y, LineBuffer(d));
    DecimatePlane(src->u, ChromaOf(p), dst->u, ChromaOf(c), fh, fv, d->resample_y, LineBuffer(d));
    DecimatePlane(src->v, ChromaOf(p), dst->v, ChromaOf(c), fh, fv, d->resample_y, LineBuffer(d));
}

void wmv_upsample_frame(WmvDecoder* d, const WmvFrame* src, WmvFrame* dst) {
    const WmvGeometry& p = d->res_geometry[d->prev_resolution_index];
    const WmvGeometry& c = d->res_geometry[d->resolution_index];
    std::int32_t fh = 1, fv = 1;
    Factors(d->prev_resolution_index, d->resolution_index, &fh, &fv);
    InterpolatePlane(src->y, LumaOf(p), dst->y, LumaOf(c), fh, fv, LineBuffer(d));
    InterpolatePlane(src->u, ChromaOf(p), dst->u, ChromaOf(c), fh, fv, LineBuffer(d));
    InterpolatePlane(src->v, ChromaOf(p), dst->v, ChromaOf(c), fh, fv, LineBuffer(d));
}

void wmv_match_reference_resolution(WmvDecoder* d) {
    const std::int32_t prev = d->prev_resolution_index;
    const std::int32_t cur = d->resolution_index;
    // With equal sizes the reference is usable as it stands.
    if (cur == prev) return;
    if (d->max_b_frames != 0 && prev == 0) wmv_keep_reference_for_skip(d);
    // Without B frames, a picture that is not P leaves the reference at its old size, and only the
    // index is updated at the end.
    if (d->max_b_frames != 0 || d->picture_type == kWmvPictureP) {
        // The reference's borders with its own geometry first.
        Apply(d, d->res_geometry[prev]);
        // The padding has to run under the old geometry, as the decimation reads into these
        // borders.
        wmv_pad_frame_borders(d, d->ref_frame);
        Apply(d, d->res_geometry[cur]);
        if (prev * cur == 2) {
            // Between half width and half height: the direction that grows
            // is interpolated (through the full size) and the other
            // decimated, where the factors of the sum would halve or double
            // both.
            d->resolution_index = 0;
            Apply(d, d->res_geometry[0]);
            // The indices are set for each step in turn. Going from 1 to 2, the sum is first 1,
            // which doubles the width, and then 2, which halves the height.
            wmv_upsample_frame(d, d->ref_frame, d->cur_frame);
            wmv_pad_frame_borders(d, d->cur_frame);
            d->prev_resolution_index = 0;
            d->resolution_index = cur;
            wmv_resample_reference(d, d->cur_frame, d->ref_frame);
            d->prev_resolution_index = prev;
            // The second step left its result in ref_frame. This swap moves it to cur_frame, where
            // the other two branches leave theirs, so that the common swap below fits all three.
            std::swap(d->cur_frame, d->ref_frame);
            wmv_refresh_plane_pointers(d);
            Apply(d, d->res_geometry[cur]);
        } else if (prev < cur) {
            wmv_resample_reference(d, d->ref_frame, d->cur_frame);
        } else {
            wmv_upsample_frame(d, d->ref_frame, d->cur_frame);
        }
        // The skip bits are cleared for the full-size macroblock count, which covers whatever size
        // was in use before.
        for (std::int32_t i = 0; i < d->res_geometry[0].mb_width * d->res_geometry[0].mb_height; ++i)
            d->mb_skip_bits[static_cast<std::size_t>(i)] = 0;
        // The resampled picture becomes the reference and the old reference lands in cur_frame.
        std::swap(d->cur_frame, d->ref_frame);
        wmv_refresh_plane_pointers(d);
        Apply(d, d->res_geometry[cur]);
        wmv_pad_frame_borders(d, d->ref_frame);
        // When leaving full size, cur_frame now holds the former full-size reference. If the
        // display frame does not have the output yet, that picture is moved there before decoding
        // can overwrite it, and the flag records it.
        if (!d->output_in_display && prev == 0) {
            std::swap(d->cur_frame, d->display_frame);
            wmv_refresh_plane_pointers(d);
            Apply(d, d->res_geometry[cur]);
            d->output_in_display = 1;
        }
    }
    d->prev_resolution_index = cur;
}

// Produces the full-size output in display_frame and leaves the reference as it is. At full size
// there is nothing to do.
void wmv_upsample_to_full_resolution(WmvDecoder* d) {
    const std::int32_t reduced = d->resolution_index;
    const std::int32_t former_prev = d->prev_resolution_index;
    if (reduced == 0) return;
    Apply(d, d->res_geometry[0]);
    // The indices are changed only for the call to wmv_upsample_frame, which reads its source and
    // target sizes from them, and are put back at the end.
    d->prev_resolution_index = reduced;
    d->resolution_index = 0;
    if (!d->output_in_display) {
        wmv_upsample_frame(d, d->cur_frame, d->display_frame);
    } else {
        // The output is already in display_frame, which cannot be source and target at once, so
        // the result goes to a spare frame and the two are exchanged.
        wmv_upsample_frame(d, d->display_frame, d->resample_frame);
        std::swap(d->display_frame, d->resample_frame);
        wmv_refresh_plane_pointers(d);
        Apply(d, d->res_geometry[0]);
    }
    // The indices return to the reduced size, but the fields set by Apply still describe the full
    // one.
    d->resolution_index = reduced;
    d->prev_resolution_index = former_prev;
}
