// The X8 in-loop filter: each block's top and left edge, smoothed where the
// neighbourhood is flat and corrected where one step crosses the edge; and
// the flatness tests shared with the post-processing filters.
#include <algorithm>
#include <cstdlib>

#include "wmv/mb/x8.h"

namespace {

// One line of ten samples across an edge (between p[4] and p[5]), `step`
// apart.
void FilterLine(std::uint8_t* at, std::ptrdiff_t step, std::int32_t q) {
    // All ten samples are copied first, so no formula below sees a sample already changed. At most
    // two on each side are rewritten.
    std::int32_t p[10];
    for (int i = 0; i < 10; ++i) p[i] = at[(i - 5) * step];
    const std::int32_t ql = (q + 10) >> 3;
    auto flat_pair = [ql](std::int32_t a, std::int32_t b) {
        // One unsigned compare tests |a - b| <= ql: with ql = 2, differences -2..2 map to 0..4,
        // while -3 wraps to a huge value.
        return static_cast<std::uint32_t>(a - b + ql) <= static_cast<std::uint32_t>(2 * ql);
    };
    std::int32_t count = 0;
    for (int i = 1; i <= 4; ++i) count += flat_pair(p[i], p[i + 1]);
    // The other five pairs alone cannot reach the 6 needed below, so they are skipped when none of
    // the first four is flat.
    if (count != 0)
        for (int i : {0, 5, 6, 7, 8}) count += flat_pair(p[i], p[i + 1]);
    if (count >= 6 && wmv_is_flat8(p[1], p[2], p[3], p[4], p[5], p[6], p[7], p[8], 2 * q)) {
        // Each output's weights sum to 8, so it stays within 0..255 unclamped. Samples 10 up to
        // the edge and 18 after it become 11, 12, 16, 17.
        const std::int32_t m = p[2] + p[7];
        at[-2 * step] = static_cast<std::uint8_t>((m + 3 * (p[2] + p[3]) + 4) >> 3);
        at[-1 * step] = static_cast<std::uint8_t>((2 * m + p[2] + 3 * p[4] + 4) >> 3);
        at[0] = static_cast<std::uint8_t>((2 * m + p[7] + 3 * p[5] + 4) >> 3);
        at[step] = static_cast<std::uint8_t>((m + 3 * (p[6] + p[7]) + 4) >> 3);
        return;
    }
    const std::int32_t a0 = (2 * (p[3] - p[6]) - 5 * (p[4] - p[5]) + 4) >> 3;
    if (std::abs(a0) >= q) return;
    const std::int32_t a1 = (5 * (p[3] - p[2]) + 2 * (p[1] - p[4]) + 4) >> 3;
    const std::int32_t a2 = (5 * (p[7] - p[6]) + 2 * (p[5] - p[8]) + 4) >> 3;
    std::int32_t d = std::abs(a0) - std::min(std::abs(a1), std::abs(a2));
    // Goes on only if the edge is rougher than its smoother side and a0 opposes the step's sign.
    if (d <= 0 || (a0 ^ (p[4] - p[5])) >= 0) return;
    // Half the step is the limit, so the two samples never cross. With q = 4, the same 10/18 edge
    // gives a0 = 3, a1 = a2 = 0, d = 1: 11 and 17.
    d = std::min((5 * d) >> 3, std::abs(p[4] - p[5]) >> 1);
    const std::int32_t delta = p[4] >= p[5] ? d : -d;
    at[-step] = static_cast<std::uint8_t>(p[4] - delta);
    at[0] = static_cast<std::uint8_t>(p[5] + delta);
}

}  // namespace

std::int32_t wmv_is_flat8(std::int32_t e0, std::int32_t e1, std::int32_t e2, std::int32_t e3, std::int32_t e4,
                          std::int32_t e5, std::int32_t e6, std::int32_t e7, std::int32_t threshold) {
    const auto [lo, hi] = std::minmax({e0, e1, e2, e3, e4, e5, e6, e7});
    // The comparison is strict, so a threshold of 0 rejects even equal samples.
    return hi - lo < threshold ? 1 : 0;
}

std::int32_t wmv_is_flat6(std::int32_t e0, std::int32_t e1, std::int32_t e2, std::int32_t e3, std::int32_t e4,
                          std::int32_t e5, std::int32_t threshold) {
    const auto [lo, hi] = std::minmax({e0, e1, e2, e3, e4, e5});
    return hi - lo < threshold ? 1 : 0;
}

void wmv_x8_filter_horizontal_edge(std::uint8_t* pixels, std::int32_t stride, std::int32_t q) {
    for (int c = 0; c < 8; ++c) FilterLine(pixels + c, stride, q);
}

void wmv_x8_filter_vertical_edge(std::uint8_t* pixels, std::int32_t stride, std::int32_t q) {
    for (int r = 0; r < 8; ++r) FilterLine(pixels + static_cast<std::ptrdiff_t>(r) * stride, 1, q);
}

void wmv_x8_loop_filter_block(std::uint8_t* pixels, std::int32_t stride, std::int32_t q, std::int32_t x,
                              std::int32_t y, std::int32_t residual, std::int32_t orientation) {
    // Without a residual, orientation 0 skips both edges, 4 only the top and 8 only the left. The
    // left edge is filtered second and reads the top edge's results, so the order affects the
    // output.
    if (y > 0 && (residual != 0 || (orientation != 0 && orientation != 4)))
        wmv_x8_filter_horizontal_edge(pixels, stride, q);
    if (x > 0 && (residual != 0 || (orientation != 0 && orientation != 8)))
        wmv_x8_filter_vertical_edge(pixels, stride, q);
}
