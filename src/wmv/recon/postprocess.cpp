// Post-processing of sprite images: the deblocking of every macroblock's
// edges on a copy in display_frame, smoothing flat lines and correcting
// steps elsewhere.
#include <algorithm>
#include <cstdlib>

#include "wmv/mb/x8.h"
#include "wmv/pictures/sprite.h"
#include "wmv/wmv_layers.h"

namespace {

// Ten samples across the edge: p[0..4] before it, p[5..9] after.
struct Line {
    // Held as 32-bit integers so that differences can be negative and weighted sums do not wrap.
    std::int32_t p[10];
};

// p5 is the first sample after the edge, so five samples before it and four beyond it must be
// readable.
Line Read(const std::uint8_t* p5, std::ptrdiff_t step) {
    Line l;
    for (int i = 0; i < 10; ++i) l.p[i] = p5[(i - 5) * step];
    return l;
}

bool SmoothingMode(const std::uint8_t* p5, std::ptrdiff_t step) {
    const Line l = Read(p5, step);
    int count = 0;
    // Counts the neighbouring pairs, nine in all, that differ by at most 2. Two flat halves with a
    // step of 20 between them score 8 and choose smoothing.
    for (int k = 0; k < 9; ++k) count += std::abs(l.p[k] - l.p[k + 1]) <= 2;
    return count >= 6;
}

// One edge of `lines` lines, `across` apart along the edge, samples `step`
// apart across it; the mode is decided on each group of four lines' first.
void FilterEdge(std::uint8_t* p5, std::ptrdiff_t across, std::ptrdiff_t step, int lines, std::int32_t qp,
                const std::uint8_t* clip) {
    bool smooth = false;
    for (int i = 0; i < lines; ++i) {
        std::uint8_t* at = p5 + i * across;
        // The mode is read before this line is filtered and then holds for the next three.
        if (i % 4 == 0) smooth = SmoothingMode(at, step);
        wmv_postproc_filter_line(at, step, qp, smooth, clip);
    }
}

}  // namespace

void wmv_postproc_filter_line(std::uint8_t* p5, std::ptrdiff_t step, std::int32_t qp, bool smooth,
                              const std::uint8_t* clip) {
    // The samples are copied first, so the outputs written below do not feed into later sums.
    const Line l = Read(p5, step);
    const std::int32_t* p = l.p;
    // The index may be negative, so clip must point inside its table, with 384 entries before it
    // and 640 from it on.
    auto put = [&](int i, std::int32_t v) { p5[(i - 5) * step] = clip[std::clamp(v, -384, 639)]; };
    if (smooth) {
        // A line failing this test stays unchanged; it does not fall back to the step correction.
        if (!wmv_is_flat8(p[1], p[2], p[3], p[4], p[5], p[6], p[7], p[8], 2 * qp)) return;
        // The outermost sample stands in for those beyond the line only if it is within qp of its
        // neighbour; otherwise the neighbour is repeated, keeping outside detail from bleeding in.
        const std::int32_t q0 = std::abs(p[0] - p[1]) < qp ? p[0] : p[1];
        const std::int32_t q9 = std::abs(p[8] - p[9]) < qp ? p[9] : p[8];
        // The weights of each output add up to 16, so flat lines keep their value.
        put(1, (6 * q0 + 4 * p[1] + 2 * p[2] + 2 * p[3] + p[4] + p[5] + 8) >> 4);
        put(2, (4 * q0 + 2 * p[1] + 4 * p[2] + 2 * p[3] + 2 * p[4] + p[5] + p[6] + 8) >> 4);
        put(3, (2 * q0 + 2 * p[1] + 2 * p[2] + 4 * p[3] + 2 * p[4] + 2 * p[5] + p[6] + p[7] + 8) >> 4);
        put(4, (q0 + p[1] + 2 * p[2] + 2 * p[3] + 4 * p[4] + 2 * p[5] + 2 * p[6] + p[7] + p[8] + 8) >> 4);
        put(5, (p[1] + p[2] + 2 * p[3] + 2 * p[4] + 4 * p[5] + 2 * p[6] + 2 * p[7] + p[8] + q9 + 8) >> 4);
        put(6, (p[2] + p[3] + 2 * p[4] + 2 * p[5] + 4 * p[6] + 2 * p[7] + 2 * p[8] + 2 * q9 + 8) >> 4);
        put(7, (p[3] + p[4] + 2 * p[5] + 2 * p[6] + 4 * p[7] + 2 * p[8] + 4 * q9 + 8) >> 4);
        put(8, (p[4] + p[5] + 2 * p[6] + 2 * p[7] + 4 * p[8] + 6 * q9 + 8) >> 4);
        return;
    }
    // Five samples of 100, then five of 110, with qp 5: a0 = (-20 + 50 + 4) / 8 = 4, a1 and a2 are
    // 0, d = -20 / 8 = -2, and the edge samples become 102 and 108.
    const std::int32_t a0 = (2 * (p[3] - p[6]) - 5 * (p[4] - p[5]) + 4) / 8;
    // A step measure of qp or more counts as picture content and is kept; qp 0 thus corrects
    // nothing.
    if (!(std::abs(a0) < qp)) return;
    const std::int32_t a1 = (2 * (p[1] - p[4]) - 5 * (p[2] - p[3]) + 4) / 8;
    const std::int32_t a2 = (2 * (p[5] - p[8]) - 5 * (p[6] - p[7]) + 4) / 8;
    const std::int32_t m = std::min(std::abs(a1), std::abs(a2));
    if (!(m < std::abs(a0))) return;
    const std::int32_t s = a0 >= 0 ? 1 : -1;
    std::int32_t d = (5 * (s * m - a0)) / 8;
    const std::int32_t c = (p[4] - p[5]) / 2;
    // Limits the correction to half the step and to its direction, so the two samples cannot
    // cross.
    d = c > 0 ? std::clamp(d, 0, c) : std::clamp(d, c, 0);
    put(4, p[4] - d);
    put(5, p[5] + d);
}

void wmv_postproc_deblock_mb(WmvDecoder* d, std::uint8_t* y, std::uint8_t* u, std::uint8_t* v, std::int32_t left,
                             std::int32_t top, std::int32_t qp, std::int32_t luma_stride,
                             std::int32_t chroma_stride) {
    const std::uint8_t* clip = d->identity_table;
    const std::ptrdiff_t ls = luma_stride;
    const std::ptrdiff_t cs = chroma_stride;
    // left and top are tested just for zero: at the picture border there are no samples across the
    // edge to read.
    if (top) {
        FilterEdge(y, 1, ls, 16, qp, clip);
        FilterEdge(u, 1, cs, 8, qp, clip);
        FilterEdge(v, 1, cs, 8, qp, clip);
    }
    // Filters run in place, so the vertical edges below read what the horizontal ones wrote.
    // Changing the order changes the output.
    FilterEdge(y + 8 * ls, 1, ls, 16, qp, clip);
    FilterEdge(y + 8, ls, 1, 16, qp, clip);
    if (left) {
        FilterEdge(y, ls, 1, 16, qp, clip);
        FilterEdge(u, cs, 1, 8, qp, clip);
        FilterEdge(v, cs, 1, 8, qp, clip);
    }
}

void wmv_select_postproc_filters(WmvDecoder* d, std::int32_t variant, std::uint32_t mode_411) {
    // Other combinations leave the current filter pointer as it is.
    if (variant == 0 && !mode_411) d->postproc_deblock = wmv_postproc_deblock_mb;
}

void wmv_set_postproc_level(WmvDecoder* d) {
    if (d->postproc_level_applied == 2) {
        d->deblock_enabled = 1;
        wmv_select_postproc_filters(d, 0, d->mode_411);
    } else {
        // The pointer may stay set; clearing the flag is enough to stop the filtering.
        d->deblock_enabled = 0;
    }
}

void wmv_postprocess_to_display(WmvDecoder* d, std::int32_t first_row, std::int32_t end_row) {
    // The copy comes first and happens even with deblocking off, since the filters work in place
    // on the display planes.
    wmv_copy_current_to_display(d);
    if (!d->deblock_enabled || !d->postproc_deblock) return;
    // Limits the rows to the picture; an empty range filters nothing.
    first_row = std::max(first_row, 0);
    end_row = std::min(end_row, d->mb_height);
    for (std::int32_t r = first_row; r < end_row; ++r) {
        for (std::int32_t c = 0; c < d->mb_width; ++c) {
            std::uint8_t* y = d->display_y + d->luma_origin + static_cast<std::ptrdiff_t>(16 * r) * d->luma_stride + 16 * c;
            const std::ptrdiff_t chroma = d->chroma_origin + static_cast<std::ptrdiff_t>(8 * r) * d->chroma_stride + 8 * c;
            // Column and row double as the left and top flags, being zero exactly at the picture's
            // border.
            d->postproc_deblock(d, y, d->display_u + chroma, d->display_v + chroma, c, r, d->quantizer, d->luma_stride,
                                d->chroma_stride);
        }
    }
}
