// The edge filters that smooth block edges before a picture serves as a
// reference: the in-loop deblocking filter of MS-MPEG4, WMV1 and WMV2 and
// the overlap smoothing of WMV3 intra blocks.
#include "base/int_ops.h"
#include "wmv/wmv_layers.h"

namespace {

inline std::int32_t Abs(std::int32_t v) { return v < 0 ? -v : v; }

using base::Clamp255;

// One position across an edge: p[0] .. p[7] are P1 .. P8 at `step` apart,
// the edge between P4 and P5.
inline void FilterPosition(std::uint8_t* p, std::ptrdiff_t step, std::int32_t quantizer) {
    // All eight samples are loaded before anything is written, so the measures below see
    // unfiltered values.
    const std::int32_t p1 = p[0], p2 = p[step], p3 = p[2 * step], p4 = p[3 * step];
    const std::int32_t p5 = p[4 * step], p6 = p[5 * step], p7 = p[6 * step], p8 = p[7 * step];
    const std::int32_t d0 = p4 - p5;
    // Half the step across the edge, rounded toward zero, is the most either side may move. A step
    // of 0 or 1 gives 0 and leaves the samples alone.
    const std::int32_t clip = d0 / 2;
    if (clip == 0) return;
    const std::int32_t a0 = (2 * (p3 - p6) - 5 * d0 + 4) >> 3;
    // The correction must point against the step, and its size must stay below the quantizer, so a
    // strong edge is taken for picture content and kept. With a quantizer of 1 nothing passes,
    // since a0 would have to be 0 and fails the sign test.
    if (!((a0 < 0 && clip > 0) || (a0 > 0 && clip < 0)) || Abs(a0) >= quantizer) return;
    // a1 and a2 measure the same kind of activity inside the block on either side. The smaller one
    // is used, and the edge is filtered only when it stands out more than that calmer side.
    const std::int32_t a1 = (2 * (p1 - p4) - 5 * (p2 - p3) + 4) >> 3;
    const std::int32_t a2 = (2 * (p5 - p8) - 5 * (p6 - p7) + 4) >> 3;
    const std::int32_t a3 = Abs(a1) < Abs(a2) ? Abs(a1) : Abs(a2);
    if (a3 >= Abs(a0)) return;
    std::int32_t d = 0;
    if (clip > 0) {
        // Four samples of 110 followed by four of 100, with a quantizer above 4: clip is 5, a0 is
        // -4, a3 is 0 and d is 20 >> 3 = 2, so P4 and P5 become 108 and 102.
        d = (5 * (Abs(a0) - a3)) >> 3;
        if (d > clip) d = clip;
    } else {
        // The 7 makes the shift round toward zero, mirroring the other branch. With 100 before the
        // edge and 110 after it, (-20 + 7) >> 3 = -2, which gives 102 and 108.
        d = (5 * (a3 - Abs(a0)) + 7) >> 3;
        if (d < clip) d = clip;
    }
    // The results stay between the unfiltered P4 and P5.
    p[3 * step] = static_cast<std::uint8_t>(p4 - d);
    p[4 * step] = static_cast<std::uint8_t>(p5 + d);
}

}  // namespace

void wmv_loop_filter_h_edge(std::uint8_t* below, std::int32_t stride, std::int32_t quantizer, std::int32_t count) {
    // `below` is the first row under the edge, so P1 lies four rows above it. Three rows beneath
    // it are read as well.
    for (std::int32_t x = 0; x < count; ++x) FilterPosition(below + x - 4 * static_cast<std::ptrdiff_t>(stride), stride, quantizer);
}

void wmv_loop_filter_v_edge(std::uint8_t* p, std::int32_t stride, std::int32_t quantizer, std::int32_t count) {
    // Here the pointer is one sample before P1, that is, five to the left of the edge; hence the +
    // 1, which matches the col - 5 that FilterPlane passes.
    for (std::int32_t y = 0; y < count; ++y) FilterPosition(p + static_cast<std::ptrdiff_t>(y) * stride + 1, 1, quantizer);
}

namespace {

// Every horizontal block edge inside the plane over its width, then every
// vertical one over its height: the result of the design's banded order.
void FilterPlane(WmvDecoder* d, std::uint8_t* plane, std::int32_t width, std::int32_t height, std::int32_t stride) {
    // The loops start at 8 because the plane's own border is no block edge. The order of the
    // passes matters: the vertical edges are filtered on samples that the horizontal edges have
    // already changed.
    for (std::int32_t row = 8; row < height; row += 8)
        d->loop_filter_h_edge(plane + static_cast<std::ptrdiff_t>(row) * stride, stride, d->quantizer, width);
    for (std::int32_t col = 8; col < width; col += 8)
        d->loop_filter_v_edge(plane + col - 5, stride, d->quantizer, height);
}

}  // namespace

void wmv_loop_filter_rows(WmvDecoder* d, std::uint8_t* y, std::uint8_t* u, std::uint8_t* v) {
    FilterPlane(d, y, d->padded_width, d->padded_height, d->luma_stride);
    FilterPlane(d, u, d->chroma_width, d->chroma_height, d->chroma_stride);
    FilterPlane(d, v, d->chroma_width, d->chroma_height, d->chroma_stride);
}

void wmv_overlap_filter_h(std::int16_t* v, std::int32_t stride) {
    // The rounding alternates from line to line, so its error does not lean one way across the
    // block. The vertical filter alternates by column in the same way.
    std::int32_t rnd = 1;
    for (int r = 0; r < 8; ++r, v += stride, rnd ^= 1) {
        const std::int32_t x0 = v[-2], x1 = v[-1], x2 = v[0], x3 = v[1];
        v[-2] = static_cast<std::int16_t>((7 * x0 + x3 + 3 + rnd) >> 3);
        v[-1] = static_cast<std::int16_t>((-x0 + 7 * x1 + x2 + x3 + 4 - rnd) >> 3);
        v[0] = static_cast<std::int16_t>((x0 + x1 + 7 * x2 - x3 + 3 + rnd) >> 3);
        v[1] = static_cast<std::int16_t>((x0 + 7 * x3 + 4 - rnd) >> 3);
    }
}

// Each call writes the last two rows of the upper block and the first six of the lower one, at dst
// - 2 rows to dst + 5 rows. The lower block's rows 6 and 7 wait for the next call, where it is the
// upper block. A side that is not intra is not written, so its samples in the picture survive.
void wmv_overlap_filter_v(const std::int16_t* upper, const std::int16_t* lower, std::int32_t stride, std::uint8_t* dst,
                          std::int32_t dst_stride, std::int32_t upper_intra, std::int32_t lower_intra) {
    const std::ptrdiff_t ds = dst_stride;
    if (upper_intra && lower_intra) {
        std::int32_t rnd = 1;
        for (int c = 0; c < 8; ++c, rnd ^= 1) {
            // Rows 6 and 7 of the upper block and 0 and 1 of the lower one form the four taps. The
            // inputs are centred on zero, so 128 is added and the clamp comes last.
            const std::int32_t x0 = upper[6 * stride + c], x1 = upper[7 * stride + c];
            const std::int32_t x2 = lower[c], x3 = lower[stride + c];
            dst[-2 * ds + c] = Clamp255(((7 * x0 + x3 + 3 + rnd) >> 3) + 128);
            dst[-ds + c] = Clamp255(((-x0 + 7 * x1 + x2 + x3 + 4 - rnd) >> 3) + 128);
            dst[c] = Clamp255(((x0 + x1 + 7 * x2 - x3 + 3 + rnd) >> 3) + 128);
            dst[ds + c] = Clamp255(((x0 + 7 * x3 + 4 - rnd) >> 3) + 128);
        }
        for (int r = 2; r < 6; ++r)
            for (int c = 0; c < 8; ++c) dst[r * ds + c] = Clamp255(lower[r * stride + c] + 128);
    } else if (upper_intra) {
        // With no intra neighbour below, the two rows held back by the previous call are written
        // unfiltered.
        for (int r = 6; r < 8; ++r)
            for (int c = 0; c < 8; ++c) dst[(r - 8) * ds + c] = Clamp255(upper[r * stride + c] + 128);
    } else if (lower_intra) {
        // With no intra neighbour above, rows 0 and 1 go out unfiltered together with the four
        // rows that are never filtered here.
        for (int r = 0; r < 6; ++r)
            for (int c = 0; c < 8; ++c) dst[r * ds + c] = Clamp255(lower[r * stride + c] + 128);
    }
}

namespace {

inline bool LumaIntra(const WmvDecoder* d, std::int32_t column, std::int32_t block_row) {
    // The luma map has two entries per macroblock across and two rows per macroblock row. An index
    // past its end counts as not intra.
    const std::size_t i = static_cast<std::size_t>(block_row) * 2 * static_cast<std::size_t>(d->mb_width) +
                          static_cast<std::size_t>(column);
    return i < d->block_mv_x.size() && d->block_mv_x[i] == WMV_MV_INTRA;
}

inline bool ChromaIntra(const WmvDecoder* d, std::int32_t column, std::int32_t row) {
    const std::size_t i = static_cast<std::size_t>(row) * static_cast<std::size_t>(d->mb_width) +
                          static_cast<std::size_t>(column);
    return i < d->mb_mv_x.size() && d->mb_mv_x[i] == WMV_MV_INTRA;
}

}  // namespace

// Handles one macroblock row in two steps: the vertical edges in the value buffers, then the
// horizontal edges on the way into the picture. The last two rows of each macroblock row are
// written only by the call for the next one, so a final call with row equal to height is needed to
// write those of the last row.
void wmv_overlap_smooth_row(WmvDecoder* d, std::int32_t row, std::uint8_t* y, std::uint8_t* u, std::uint8_t* v,
                            std::int32_t height) {
    const std::int32_t w = d->mb_width;
    const std::int32_t luma_values = 16 * w;
    const std::int32_t chroma_values = 8 * w;
    const bool inside = row < height;
    if (inside) {
        // Starts at 1 because the left picture border has no neighbour. An edge is smoothed only
        // when the blocks on both sides are intra. Neighbouring edges are eight values apart and
        // each changes two on either side, so they do not disturb each other.
        for (std::int32_t k = 1; k < 2 * w; ++k) {
            if (LumaIntra(d, k - 1, 2 * row) && LumaIntra(d, k, 2 * row))
                d->overlap_filter_h(d->overlap_luma_upper + 8 * k, luma_values);
            if (LumaIntra(d, k - 1, 2 * row + 1) && LumaIntra(d, k, 2 * row + 1))
                d->overlap_filter_h(d->overlap_luma_lower + 8 * k, luma_values);
        }
        for (std::int32_t k = 1; k < w; ++k) {
            if (ChromaIntra(d, k - 1, row) && ChromaIntra(d, k, row)) {
                d->overlap_filter_h(d->overlap_u_cur + 8 * k, chroma_values);
                d->overlap_filter_h(d->overlap_v_cur + 8 * k, chroma_values);
            }
        }
    }
    const std::ptrdiff_t ls = d->luma_stride;
    for (std::int32_t c = 0; c < 2 * w; ++c) {
        // In the first row nothing lies above, and in the final call past the picture `upper` and
        // `lower` are 0, so only the rows held back from the previous macroblock row are written.
        const std::int32_t above = row > 0 && LumaIntra(d, c, 2 * row - 1);
        const std::int32_t upper = inside && LumaIntra(d, c, 2 * row);
        const std::int32_t lower = inside && LumaIntra(d, c, 2 * row + 1);
        if (above || upper)
            d->overlap_filter_v(d->overlap_luma_prev + 8 * c, d->overlap_luma_upper + 8 * c, luma_values, y + 8 * c,
                                d->luma_stride, above, upper);
        // The edge in the middle of the macroblock row, eight picture rows further down.
        if (upper || lower)
            d->overlap_filter_v(d->overlap_luma_upper + 8 * c, d->overlap_luma_lower + 8 * c, luma_values,
                                y + 8 * ls + 8 * c, d->luma_stride, upper, lower);
    }
    for (std::int32_t c = 0; c < w; ++c) {
        const std::int32_t above = row > 0 && ChromaIntra(d, c, row - 1);
        const std::int32_t current = inside && ChromaIntra(d, c, row);
        if (above || current) {
            d->overlap_filter_v(d->overlap_u_prev + 8 * c, d->overlap_u_cur + 8 * c, chroma_values, u + 8 * c,
                                d->chroma_stride, above, current);
            d->overlap_filter_v(d->overlap_v_prev + 8 * c, d->overlap_v_cur + 8 * c, chroma_values, v + 8 * c,
                                d->chroma_stride, above, current);
        }
    }
    // The lower luma blocks and the current chroma, already smoothed horizontally, become the
    // upper neighbours of the next call. Swapping pointers saves the copy and leaves the old
    // buffers to be refilled, so rows must be handled in order.
    std::swap(d->overlap_luma_prev, d->overlap_luma_lower);
    std::swap(d->overlap_u_cur, d->overlap_u_prev);
    std::swap(d->overlap_v_cur, d->overlap_v_prev);
}
