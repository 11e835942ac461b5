// Motion-vector arithmetic shared by the WMV3 P and B pictures: prediction
// from the decoded neighbours with its pull-back, the hybrid test, chroma
// vectors, direct-mode scaling and the reciprocal division of the intra
// predictors. The chroma rounding and the clamp before motion compensation
// are inline in wmv_layers.h.
#include <array>

#include "wmv/wmv_layers.h"

namespace {

// Holds 2^18 / n rounded to nearest, for example 87381 for n = 3. Entry 0 stays 0, so dividing by
// zero yields 0.
constexpr std::array<std::uint32_t, 64> MakeReciprocals() {
    std::array<std::uint32_t, 64> t{};
    for (std::uint32_t n = 1; n < 64; ++n) t[n] = ((1u << 18) + n / 2) / n;
    return t;
}
constexpr auto kReciprocal = MakeReciprocals();

inline bool IsIntra(std::int16_t x) { return x == WMV_MV_INTRA; }

}  // namespace

// Averages the two middle values by removing the largest and smallest from the sum: 1, 2, 4, 9
// give (16 - 9 - 1) / 2 = 3. The division truncates towards zero.
std::int32_t wmv_median4(std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t e) {
    std::int32_t hi = a, lo = a;
    for (std::int32_t v : {b, c, e}) {
        hi = v > hi ? v : hi;
        lo = v < lo ? v : lo;
    }
    return (a + b + c + e - hi - lo) / 2;
}

// Multiplies by the reciprocal and rounds to nearest, so 11 over 3 gives 4. The product needs 64
// bits because the reciprocals reach 2^18. A divisor outside the table returns 0.
std::int32_t wmv_scaled_divide(std::int32_t value, std::int32_t n) {
    if (n < 0 || n > 63) return 0;
    const std::int64_t p = static_cast<std::int64_t>(value) * kReciprocal[static_cast<std::size_t>(n)];
    return static_cast<std::int32_t>((p + (1 << 17)) >> 18);
}

// Takes the median of the left, top and a third neighbour, then pulls it back towards the picture.
// The returned candidates keep the neighbours with intra ones replaced by zero, which the hybrid
// test needs. Early returns for intra neighbours give a zero predictor and bypass the pull-back.
WmvMvCandidates wmv_compute_mv_predictor(const WmvDecoder* d, std::int32_t x, std::int32_t y, std::int32_t mode,
                                         std::int32_t columns, std::int32_t rows, const std::int16_t* ax,
                                         const std::int16_t* ay, std::int32_t* px, std::int32_t* py) {
    WmvMvCandidates k;
    auto at = [&](std::int32_t cx, std::int32_t cy) { return static_cast<std::ptrdiff_t>(cy) * columns + cx; };
    std::int32_t vx = 0, vy = 0;
    bool done = false;
    // The first row has only a left neighbour. At its first position there is none, and the zero
    // vector still passes through the pull-back.
    if (y == 0) {
        if (x > 0) {
            const std::ptrdiff_t i = at(x - 1, 0);
            k.left_x = ax[i];
            k.left_y = ay[i];
            if (IsIntra(ax[i])) {
                k.left_x = k.left_y = 0;
                *px = *py = 0;
                return k;
            }
            vx = ax[i];
            vy = ay[i];
        }
        done = true;
    }
    if (!done) {
        const std::ptrdiff_t ti = at(x, y - 1);
        std::int32_t tx = ax[ti], ty = ay[ti];
        std::int32_t lx = 0, ly = 0;
        bool l_intra = false;
        if (x > 0) {
            const std::ptrdiff_t li = at(x - 1, y);
            lx = ax[li];
            ly = ay[li];
            l_intra = IsIntra(ax[li]);
        } else if (d->mb_width == 1 && (mode == 1 || mode == 2)) {
            // With a single macroblock column there is no left or third neighbour, so the top
            // vector is used directly.
            if (IsIntra(ax[ti])) {
                *px = *py = 0;
                return k;
            }
            vx = tx;
            vy = ty;
            done = true;
        }
        if (!done) {
            std::ptrdiff_t ci = 0;
            // Mode 1 looks two columns to the right and mode 2 one column; at the right edge both
            // fall back to the top-left. In the other modes the side alternates with the parity of
            // x + y, apart from column 0.
            if (mode == 1)
                ci = x < columns - 2 ? at(x + 2, y - 1) : at(x - 1, y - 1);
            else if (mode == 2)
                ci = x < columns - 1 ? at(x + 1, y - 1) : at(x - 1, y - 1);
            else if (x == 0 && !d->old_bitstream)
                ci = at(1, y - 1);
            else if (((x + y) & 1) && x < columns - 1)
                ci = at(x + 1, y - 1);
            else
                // Old bitstreams take, in column 0 (an even block row, 2 or
                // more), the last block of row y - 2.
                ci = static_cast<std::ptrdiff_t>(y - 1) * columns + x - 1;
            std::int32_t cx = ax[ci], cy = ay[ci];
            const bool t_intra = IsIntra(ax[ti]);
            const bool c_intra = IsIntra(ax[ci]);
            // One intra neighbour enters the median as zero, but two or more force a zero
            // predictor. A missing left neighbour is also zero yet does not count as intra.
            const int intra = (t_intra ? 1 : 0) + (c_intra ? 1 : 0) + (l_intra ? 1 : 0);
            if (t_intra) tx = ty = 0;
            if (c_intra) cx = cy = 0;
            if (l_intra) lx = ly = 0;
            k.left_x = lx;
            k.left_y = ly;
            k.top_x = tx;
            k.top_y = ty;
            k.has_top = true;
            if (intra >= 2) {
                *px = *py = 0;
                return k;
            }
            vx = wmv_median3(tx, cx, lx);
            vy = wmv_median3(ty, cy, ly);
        }
    }
    // Pull-back: 32 per grid column, macroblock grids included.
    const std::int32_t low = mode == 1 ? -60 : -28;
    // Works on the position plus vector and moves only the excess. At x = 0 with low = -28, a
    // vector of -40 becomes -28. With 10 columns the upper limit is 316, so at x = 9 a vector of
    // 40 reaches 328 and is cut to 28.
    const std::int32_t qx = 32 * x + vx;
    const std::int32_t qy = 32 * y + vy;
    const std::int32_t hx = 32 * columns - 4;
    const std::int32_t hy = 32 * rows - 4;
    if (qx < low)
        vx += low - qx;
    else if (qx > hx)
        vx -= qx - hx;
    if (qy < low)
        vy += low - qy;
    else if (qy > hy)
        vy -= qy - hy;
    *px = vx;
    *py = vy;
    return k;
}

// Returns 1 when the predictor lies more than 32 from the left or the top candidate, adding the x
// and y distances. It works on the grid of 8x8 blocks, and the distance is taken after the
// pull-back.
std::uint32_t wmv_predict_mv_hybrid(WmvDecoder* d, std::int32_t x, std::int32_t y, std::int32_t mode,
                                    std::int32_t* px, std::int32_t* py) {
    const WmvMvCandidates k = wmv_compute_mv_predictor(d, x, y, mode, 2 * d->mb_width, 2 * d->mb_height,
                                                       d->block_mv_x.get(), d->block_mv_y.get(), px, py);
    if (x == 0 || y == 0 || !k.has_top) return 0;
    auto distance = [&](std::int32_t ox, std::int32_t oy) {
        const std::int32_t a = *px - ox, b = *py - oy;
        return (a < 0 ? -a : a) + (b < 0 ? -b : b);
    };
    if (distance(k.left_x, k.left_y) > 32) return 1;
    return distance(k.top_x, k.top_y) > 32 ? 1 : 0;
}

// Reduces a macroblock's block vectors to one, then stores its chroma form in mb_mv and, when B
// pictures are possible, its luma form as the co-located vector. Returns 1 for intra. The block
// vectors must already be stored.
std::uint32_t wmv_derive_chroma_mv(WmvDecoder* d, std::int32_t mx, std::int32_t my, std::int32_t one_vector) {
    const std::ptrdiff_t w2 = 2 * static_cast<std::ptrdiff_t>(d->mb_width);
    const std::ptrdiff_t b0 = 2 * static_cast<std::ptrdiff_t>(my) * w2 + 2 * mx;
    const std::ptrdiff_t blocks[4] = {b0, b0 + 1, b0 + w2, b0 + w2 + 1};
    const std::ptrdiff_t m = static_cast<std::ptrdiff_t>(my) * d->mb_width + mx;
    const std::int16_t* bx = d->block_mv_x.get();
    const std::int16_t* by = d->block_mv_y.get();
    std::int32_t lx = 0, ly = 0;
    bool intra = false;
    if (one_vector) {
        // With one vector the bottom-right block speaks for the whole macroblock, so that block
        // must have been filled in.
        intra = IsIntra(bx[blocks[3]]);
        lx = bx[blocks[3]];
        ly = by[blocks[3]];
    } else {
        std::int32_t xs[4], ys[4];
        int n = 0;
        for (std::ptrdiff_t b : blocks) {
            // Intra blocks are left out and the reduction follows the number that remain: four or
            // three give a median and two an average. A single inter block is not enough, and the
            // macroblock then counts as intra.
            if (IsIntra(bx[b])) continue;
            xs[n] = bx[b];
            ys[n] = by[b];
            ++n;
        }
        if (n == 4) {
            lx = wmv_median4(xs[0], xs[1], xs[2], xs[3]);
            ly = wmv_median4(ys[0], ys[1], ys[2], ys[3]);
        } else if (n == 3) {
            lx = wmv_median3(xs[0], xs[1], xs[2]);
            ly = wmv_median3(ys[0], ys[1], ys[2]);
        } else if (n == 2) {
            lx = (xs[0] + xs[1]) / 2;
            ly = (ys[0] + ys[1]) / 2;
        } else {
            intra = true;
        }
    }
    std::int16_t* co = reinterpret_cast<std::int16_t*>(d->colocated_mv.get());
    if (intra) {
        d->mb_mv_x[static_cast<std::size_t>(m)] = WMV_MV_INTRA;
        d->mb_mv_y[static_cast<std::size_t>(m)] = WMV_MV_INTRA;
        // An intra macroblock offers direct mode a zero vector, since the intra marker is not a
        // usable displacement.
        if (d->max_b_frames >= 1 && d->coded_picture_type == kWmvPictureP && co) co[2 * m] = co[2 * m + 1] = 0;
        return 1;
    }
    // Pulled back in units of 8 samples per macroblock, the chroma size,
    // although the vector is a luma vector.
    auto pull = [](std::int32_t v, std::int32_t pos, std::int32_t limit) {
        // Corrects by multiples of 4, which keeps the fraction. At position 0, -50 gives p = -13,
        // five below the limit, so the result is -50 + 20 = -30.
        const std::int32_t p = (v >> 2) + 8 * pos;
        if (p < -8) return v - 4 * (p + 8);
        if (p > 8 * limit) return v + 4 * (8 * limit - p);
        return v;
    };
    if (d->max_b_frames > 0 && co) {
        co[2 * m] = static_cast<std::int16_t>(pull(lx, mx, d->mb_width));
        co[2 * m + 1] = static_cast<std::int16_t>(pull(ly, my, d->mb_height));
    }
    const std::int32_t cx = pull(wmv_chroma_mv_component(d, lx), mx, d->mb_width);
    const std::int32_t cy = pull(wmv_chroma_mv_component(d, ly), my, d->mb_height);
    d->mb_mv_x[static_cast<std::size_t>(m)] = static_cast<std::int16_t>(cx);
    d->mb_mv_y[static_cast<std::size_t>(m)] = static_cast<std::int16_t>(cy);
    return 0;
}

// Splits the co-located vector by the B picture's position, in units of 1/256: s for the forward
// part and s - 256 for the backward one. For s = 128 and a component of 10 the results are 5 and
// -5.
void wmv_scale_direct_mvs(const WmvDecoder* d, std::int32_t cx, std::int32_t cy, std::int32_t half_sample,
                          std::int32_t mx, std::int32_t my, std::int32_t* fx, std::int32_t* fy, std::int32_t* bx,
                          std::int32_t* by) {
    const std::int32_t s = d->b_fraction_num * d->b_fraction_inv;
    auto scale = [&](std::int32_t f, std::int32_t v) {
        // Half-sample mode scales to half the size and doubles, so the result is even: the forward
        // 10 above gives 4 instead of 5.
        if (half_sample) return ((f * v + 255) >> 9) * 2;
        return (f * v + 128) >> 8;
    };
    *fx = scale(s, cx);
    *fy = scale(s, cy);
    *bx = scale(s - 256, cx);
    *by = scale(s - 256, cy);
    auto pull = [](std::int32_t v, std::int32_t pos, std::int32_t count) {
        // Macroblocks are 64 units apart here. With 10 columns the limit is 636, so at column 9 a
        // vector of 100 reaches 676 and is cut to 60.
        const std::int32_t q = 64 * pos + v;
        if (q < -60) return -60 - 64 * pos;
        const std::int32_t high = 64 * count - 4;
        if (q > high) return high - 64 * pos;
        return v;
    };
    *fx = pull(*fx, mx, d->mb_width);
    *bx = pull(*bx, mx, d->mb_width);
    *fy = pull(*fy, my, d->mb_height);
    *by = pull(*by, my, d->mb_height);
}

// Call this once the picture quantiser is known, because the alternative one is copied from it.
void wmv_reset_dquant(WmvDecoder* d) {
    d->dquant_frame = 0;
    d->dquant_bilevel = 0;
    d->dquant_edges = 0;
    d->alt_quantizer = d->quantizer;
}
