// Sprite warping: an affine resampling of a borderless 4:2:0 sprite image
// into output planes of another size. Shifts and zooms (with or without a
// fade) run in fixed point with bilinear interpolation; rotations and shears
// take a per-pixel bicubic patch in double precision. Neighbours outside the
// sprite plane are replicated from its edge.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "wmv/pictures/sprite.h"

namespace {

// A finite value into 64-bit integer range; NaN counts as 0.
std::int64_t Trunc(double v) {
    // A NaN would pass through std::clamp unchanged, and converting it to an integer is undefined,
    // so it is caught first.
    if (!(v == v)) return 0;
    // The limit lies below 2^63, about 9.2e18, so the cast is defined even for infinities, which
    // clamp to it.
    constexpr double kMax = 4.0e18;
    return static_cast<std::int64_t>(std::trunc(std::clamp(v, -kMax, kMax)));
}
// Saturates instead of wrapping: 1e12 becomes the largest 32-bit value. Trunc drops the fraction
// toward zero, so a caller that needs another rounding applies it first, as CeilInt and FloorInt
// do.
std::int32_t ToInt(double v) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(Trunc(v), std::numeric_limits<std::int32_t>::min(),
                                                             std::numeric_limits<std::int32_t>::max()));
}
std::int32_t CeilInt(double v) { return ToInt(std::ceil(v)); }
std::int32_t FloorInt(double v) { return ToInt(std::floor(v)); }

// The source and destination planes with their sizes. Chroma planes of the
// source have rows sw / 2 apart and (sh + 1) / 2 rows.
struct Warp {
    const std::uint8_t *sy, *su, *sv;
    std::uint8_t *dy, *du, *dv;
    // The planes are packed, so a width is also the distance between rows. Source chroma height
    // rounds up while output chroma height rounds down: 5 rows give 3 chroma rows in the source
    // but 2 in the output.
    std::int32_t sw, sh, ow, oh;
    std::int32_t csw() const { return sw / 2; }
    std::int32_t csh() const { return (sh + 1) / 2; }
    std::int32_t cow() const { return ow / 2; }
    std::int32_t coh() const { return oh / 2; }
};

// The initialiser is positional, so its order must follow the members of Warp. The fields must
// already hold the planes and sizes, which wmv_render_sprite and wmv_set_warp_geometry store.
Warp WarpOf(const WmvDecoder* d) {
    return {d->warp_src_y, d->warp_src_u, d->warp_src_v, d->warp_dst_y, d->warp_dst_u, d->warp_dst_v,
            d->warp_src_width, d->warp_src_height, d->warp_dst_width, d->warp_dst_height};
}

std::uint8_t Sample(const std::uint8_t* plane, std::int32_t stride, std::int32_t w, std::int32_t h, std::int64_t x,
                    std::int64_t y) {
    // An empty plane has no edge pixel to replicate, and w - 1 would put the upper clamp limit
    // below the lower one.
    if (w <= 0 || h <= 0) return 0;
    // Coordinates stay in 64 bits until they are clamped, so a far-off position still lands on the
    // nearest edge: x = -3 reads column 0.
    const std::int64_t cx = std::clamp<std::int64_t>(x, 0, w - 1);
    const std::int64_t cy = std::clamp<std::int64_t>(y, 0, h - 1);
    return plane[cy * stride + cx];
}

// Bilinear at (x, y) + (fx, fy) / 2^P.
std::int32_t Bilinear(const std::uint8_t* plane, std::int32_t stride, std::int32_t w, std::int32_t h, std::int64_t x,
                      std::int64_t y, std::int32_t fx, std::int32_t fy, int p) {
    const std::int64_t a = Sample(plane, stride, w, h, x, y);
    const std::int64_t b = Sample(plane, stride, w, h, x + 1, y);
    const std::int64_t c = Sample(plane, stride, w, h, x, y + 1);
    const std::int64_t dd = Sample(plane, stride, w, h, x + 1, y + 1);
    const std::int64_t one = std::int64_t{1} << p;
    // The cross term carries the product of two fractions, so it is shifted once on its own to
    // match the scale of the others before the final shift. With p = 7, fx = fy = 64 and a, b, c,
    // dd = 10, 20, 30, 80, the cross term is 40 * 4096 >> 7 = 1280, and (1280 + 0 + 1280 + 1920)
    // >> 7 = 35, the mean of the four. Both shifts round down.
    return static_cast<std::int32_t>(((((dd - c - b + a) * fx * fy) >> p) + (one - fx - fy) * a + fx * b + fy * c) >> p);
}

// The covered part of the output with even edges; starts are inclusive and ends exclusive. Bands
// stops the main band two rows before y1e.
struct Bounds {
    std::int32_t x0e, x1e, y0e, y1e;
};

// Starts round up and ends round down, so that a chroma sample belongs to a whole 2 x 2 luma block
// inside the covered area: 3..9 becomes 4..8.
Bounds EvenBounds(std::int32_t x0, std::int32_t x1, std::int32_t y0, std::int32_t y1) {
    Bounds b;
    b.x0e = x0 + (x0 & 1);
    b.x1e = x1 - (x1 & 1);
    b.y0e = y0 + (y0 & 1);
    // The minimum of 2 keeps y1e - 2 from going negative, so an empty range simply yields no main
    // band.
    b.y1e = std::max(y1 - (y1 & 1), 2);
    return b;
}

// Luma values for the uncovered output only; Bands fills uncovered chroma with the neutral 128 in
// every mode.
struct Margins {
    std::uint8_t top, left, right, bottom;
};

// The band structure: the top band, the main band's rows (each through
// `luma_row` and, per row pair, `chroma_row`), the bottom band.
template <typename LumaRow, typename ChromaRow>
void Bands(const Warp& w, const Bounds& b, const Margins& m, LumaRow luma_row, ChromaRow chroma_row) {
    const std::int32_t ow = w.ow, oh = w.oh, cow = w.cow(), coh = w.coh();
    // These clamps give 0 <= x0e <= x1e <= ow, which keeps all memset lengths below from going
    // negative. With ow = 5 a start of 5 was rounded up to 6 and comes back to 5 here. A range
    // whose end precedes its start becomes empty, and the row is then all margin.
    const std::int32_t x0e = std::min(b.x0e, ow);
    const std::int32_t x1e = std::clamp(b.x1e, x0e, ow);
    const std::int32_t cx0 = std::min(b.x0e / 2, cow);
    const std::int32_t cx1 = std::clamp(b.x1e / 2, cx0, cow);
    auto fill_luma_row = [&](std::int32_t y, std::uint8_t v) { std::memset(w.dy + static_cast<std::ptrdiff_t>(y) * ow, v, static_cast<std::size_t>(ow)); };
    auto fill_chroma_row = [&](std::int32_t cy) {
        // An odd output height leaves its last luma row without a chroma row: for oh = 5, row 4
        // maps to chroma row 2, but coh is 2.
        if (cy >= coh) return;
        std::memset(w.du + static_cast<std::ptrdiff_t>(cy) * cow, 128, static_cast<std::size_t>(cow));
        std::memset(w.dv + static_cast<std::ptrdiff_t>(cy) * cow, 128, static_cast<std::size_t>(cow));
    };
    const std::int32_t top_end = std::min(b.y0e, oh);
    for (std::int32_t y = 0; y < top_end; ++y) {
        fill_luma_row(y, m.top);
        if (y % 2 == 0) fill_chroma_row(y / 2);
    }
    // y0e is even and the steps are 2, so y / 2 is the chroma row of the pair. A start past the
    // output skips the loop.
    std::int32_t y = b.y0e;
    // The pair just before y1e is left to the bottom band: with y0e = 0 and y1e = oh = 240, rows 0
    // to 237 are warped and rows 238 and 239 take the bottom margin.
    for (; y < b.y1e - 2 && y < oh; y += 2) {
        for (std::int32_t r = y; r < y + 2 && r < oh; ++r) {
            std::uint8_t* row = w.dy + static_cast<std::ptrdiff_t>(r) * ow;
            std::memset(row, m.left, static_cast<std::size_t>(x0e));
            luma_row(row, r, x0e, x1e);
            std::memset(row + x1e, m.right, static_cast<std::size_t>(ow - x1e));
        }
        const std::int32_t cy = y / 2;
        if (cy < coh) {
            std::uint8_t* u = w.du + static_cast<std::ptrdiff_t>(cy) * cow;
            std::uint8_t* v = w.dv + static_cast<std::ptrdiff_t>(cy) * cow;
            std::memset(u, 128, static_cast<std::size_t>(cx0));
            std::memset(v, 128, static_cast<std::size_t>(cx0));
            chroma_row(u, v, y, cx0, cx1);
            std::memset(u + cx1, 128, static_cast<std::size_t>(cow - cx1));
            std::memset(v + cx1, 128, static_cast<std::size_t>(cow - cx1));
        }
    }
    // Picks up where the main band ended, or right after the top band if no row was warped, so
    // each output row is written exactly once.
    for (std::int32_t r = std::max(y, top_end); r < oh; ++r) {
        fill_luma_row(r, m.bottom);
        if (r % 2 == 0) fill_chroma_row(r / 2);
    }
}

// Turns the fade into a factor of 0 to 256 for a later shift by 8: 0.5 gives 128, and 256 leaves a
// value unchanged. The negated comparison sends NaN to 0 along with zero and negative input.
std::int32_t FadeFactor(double fade) {
    const double f = !(fade > 0) ? 0.0 : fade > 1 ? 1.0 : fade;
    return static_cast<std::int32_t>(std::trunc(256 * f));
}

// The six fixed-point warpers: translation when `translate`, else scales
// sx and sy; faded when `fade` >= 0.
WmvStatus FixedPoint(WmvDecoder* d, bool translate, double sx, double tx, double sy, double ty, std::int32_t fade) {
    const Warp w = WarpOf(d);
    // A factor of 0 is a real fade to black, so only a negative value can stand for no fade.
    const bool faded = fade >= 0;
    std::int32_t x0 = 0, x1 = 0, y0 = 0, y1 = 0;
    if (translate) {
        // The transform maps output to source, so column x reads x + tx, and the covered columns
        // run from -tx to sw - tx. With tx = 10.5 and both widths 320 that is 0 to floor(309.5) =
        // 309, which EvenBounds trims to 308.
        x0 = std::min(CeilInt(std::max(-tx, 0.0)), w.ow);
        x1 = std::max(FloorInt(std::min(w.sw - tx, static_cast<double>(w.ow))), 0);
        y0 = std::min(CeilInt(std::max(-ty, 0.0)), w.oh);
        y1 = std::max(FloorInt(std::min(w.sh - ty, static_cast<double>(w.oh))), 0);
    } else if (sx != 0 && sy != 0) {
        auto limits = [](double a, double b, std::int32_t size, std::int32_t* lo_out, std::int32_t* hi_out) {
            // A negative scale mirrors the image and swaps the two edges, hence the sorting.
            const double lo = std::min(a, b), hi = std::max(a, b);
            *lo_out = std::min(CeilInt(std::max(lo, 0.0)), size);
            *hi_out = std::max(FloorInt(std::min(hi, static_cast<double>(size))), 0);
        };
        // Inverts source = scale * x + offset at both source edges. With sw = 160, sx = 0.5 and tx
        // = 0 the right edge lies at 320, so a scale below 1 enlarges.
        limits(-tx / sx, (w.sw - tx) / sx, w.ow, &x0, &x1);
        // The vertical end is one higher before clamping. This shows when the limit is odd: 241
        // becomes 242 and stays, where 241 would drop to 240 in EvenBounds.
        limits(-ty / sy, (w.sh - ty) / sy + 1, w.oh, &y0, &y1);
    }
    const Bounds b = EvenBounds(x0, x1, y0, y1);
    // Order is top, left, right, bottom. The values differ between plain shifts, plain zooms and
    // fades, so the three sets can't be merged without changing the picture.
    Margins m{0, 16, 16, 16};
    if (faded) m = {0, 0, 0, 0};
    else if (!translate) m = {0, 0, 16, 16};
    auto fade_luma = [&](std::int32_t v) { return faded ? (v * fade) >> 8 : v; };
    // Chroma fades toward 128, its neutral value, so the picture loses colour along with
    // brightness. At factor 128 a sample of 200 becomes 100 as luma but 128 + (72 * 128 >> 8) =
    // 164 as chroma.
    auto fade_chroma = [&](std::int32_t v) { return faded ? 128 + (((v - 128) * fade) >> 8) : v; };
    // The number of fraction bits: 7 for a plain shift, 11 for a faded one. It changes the
    // rounding of the interpolated values.
    const std::int32_t p = translate && !faded ? 7 : 11;
    const std::int64_t one = std::int64_t{1} << p;
    if (translate) {
        // Source position of the first covered pixel. A shift advances by whole pixels, so one
        // fraction serves the entire plane. Masking and the arithmetic right shift agree for
        // negative positions too.
        const std::int64_t px0 = one * b.x0e + Trunc(static_cast<double>(one) * tx);
        const std::int64_t py0 = one * b.y0e + Trunc(static_cast<double>(one) * ty);
        const std::int32_t fx = static_cast<std::int32_t>(px0 & (one - 1));
        const std::int32_t fy = static_cast<std::int32_t>(py0 & (one - 1));
        // Chroma sits at half the luma position, so one more bit is shifted out. For tx = 2.25, p
        // = 7 and x0e = 0, px0 is 288: luma column 2 with fraction 32, chroma column 288 >> 8 = 1
        // with fraction 144 & 127 = 16, which is 1.125.
        const std::int32_t cfx = static_cast<std::int32_t>((px0 >> 1) & (one - 1));
        const std::int32_t cfy = static_cast<std::int32_t>((py0 >> 1) & (one - 1));
        Bands(
            w, b, m,
            [&](std::uint8_t* row, std::int32_t y, std::int32_t from, std::int32_t to) {
                const std::int64_t sy_row = (py0 >> p) + (y - b.y0e);
                for (std::int32_t x = from; x < to; ++x) {
                    const std::int64_t sx_col = (px0 >> p) + (x - b.x0e);
                    std::int32_t v = 0;
                    // An unfaded shift copies the last two covered columns from their whole-pixel
                    // position without interpolation; a faded one interpolates right to the end.
                    if (!faded && x >= b.x1e - 2)
                        v = Sample(w.sy, w.sw, w.sw, w.sh, sx_col, sy_row);
                    else
                        v = fade_luma(Bilinear(w.sy, w.sw, w.sw, w.sh, sx_col, sy_row, fx, fy, p));
                    row[x] = static_cast<std::uint8_t>(std::clamp(v, 0, 255));
                }
            },
            [&](std::uint8_t* u, std::uint8_t* v, std::int32_t y, std::int32_t from, std::int32_t to) {
                const std::int64_t cy = (py0 >> (p + 1)) + (y - b.y0e) / 2;
                for (std::int32_t cx = from; cx < to; ++cx) {
                    const std::int64_t ccol = (px0 >> (p + 1)) + (cx - from);
                    for (int k = 0; k < 2; ++k) {
                        const std::uint8_t* plane = k ? w.sv : w.su;
                        std::int32_t s = 0;
                        // The single chroma column lying under those two luma columns is copied in
                        // the same way.
                        if (!faded && cx == b.x1e / 2 - 1)
                            s = Sample(plane, w.csw(), w.csw(), w.csh(), ccol, cy);
                        else
                            s = fade_chroma(Bilinear(plane, w.csw(), w.csw(), w.csh(), ccol, cy, cfx, cfy, p));
                        (k ? v : u)[cx] = static_cast<std::uint8_t>(std::clamp(s, 0, 255));
                    }
                }
            });
        return WMV_OK;
    }
    const std::int64_t step_x = Trunc(2048 * sx);
    const std::int64_t step_y = Trunc(2048 * sy);
    // A chroma column spans two luma columns. Its step is truncated separately, not taken as twice
    // step_x: for sx = 0.3333 they are 1365 and 682, and doubling would lose 1.
    const std::int64_t step_c = Trunc(4096 * sx);
    // Truncating the step can pull the start below the source edge. With sx = 0.3333, tx = -333.2
    // and x0e = 1000 it is 682000 - 682393 = -393, which is raised to 0.
    const std::int64_t sx0 = std::max<std::int64_t>(step_x * b.x0e + Trunc(2048 * tx), 0);
    const std::int64_t sy0 = std::max<std::int64_t>(step_y * b.y0e + Trunc(2048 * ty), 0);
    Bands(
        w, b, m,
        [&](std::uint8_t* row, std::int32_t y, std::int32_t from, std::int32_t to) {
            const std::int64_t py = sy0 + step_y * (y - b.y0e);
            const std::int32_t fy = static_cast<std::int32_t>(py & 2047);
            for (std::int32_t x = from; x < to; ++x) {
                const std::int64_t px = sx0 + step_x * (x - b.x0e);
                const std::int32_t v =
                    fade_luma(Bilinear(w.sy, w.sw, w.sw, w.sh, px >> 11, py >> 11, static_cast<std::int32_t>(px & 2047), fy, 11));
                row[x] = static_cast<std::uint8_t>(std::clamp(v, 0, 255));
            }
        },
        [&](std::uint8_t* u, std::uint8_t* v, std::int32_t y, std::int32_t from, std::int32_t to) {
            const std::int64_t py = sy0 + step_y * (y - b.y0e);
            // Position py counts 1/2048 luma rows, so halving it gives chroma rows. For py =
            // 10240, luma row 5, the chroma row is 10240 >> 12 = 2 with fraction 1024, that is
            // 2.5.
            const std::int32_t fy = static_cast<std::int32_t>((py >> 1) & 2047);
            for (std::int32_t cx = from; cx < to; ++cx) {
                // Counting starts at `from`, the chroma column belonging to sx0, and each step
                // covers two luma columns.
                const std::int64_t pc = sx0 + step_c * (cx - from);
                const std::int32_t fx = static_cast<std::int32_t>((pc >> 1) & 2047);
                for (int k = 0; k < 2; ++k) {
                    const std::uint8_t* plane = k ? w.sv : w.su;
                    const std::int32_t s =
                        fade_chroma(Bilinear(plane, w.csw(), w.csw(), w.csh(), pc >> 12, py >> 12, fx, fy, 11));
                    (k ? v : u)[cx] = static_cast<std::uint8_t>(std::clamp(s, 0, 255));
                }
            }
        });
    return WMV_OK;
}

}  // namespace

// Evaluates a Hermite patch over the cell whose top-left corner is (ix, iy), with fx and fy from 0
// to 1. Each of the four corners contributes its value, two slopes and a cross derivative, all
// estimated from the 4 x 4 pixels around the cell. The result can overshoot 0..255, so the caller
// must clamp it.
double wmv_sprite_bicubic(const std::uint8_t* plane, std::int32_t stride, std::int32_t w, std::int32_t h,
                          std::int32_t ix, std::int32_t iy, double fx, double fy) {
    auto p = [&](std::int32_t i, std::int32_t j) { return static_cast<double>(Sample(plane, stride, w, h, ix + i, iy + j)); };
    auto h0 = [](double t) { return 1 - 3 * t * t + 2 * t * t * t; };
    auto h1 = [](double t) { return 3 * t * t - 2 * t * t * t; };
    auto g0 = [](double t) { return t - 2 * t * t + t * t * t; };
    auto g1 = [](double t) { return t * t * t - t * t; };
    // The h weights blend corner values and sum to 1; the g weights blend slopes. At 0.5 they are
    // 0.5 and 0.5, and 0.125 and -0.125. A flat area has zero slopes and so keeps its value.
    const double hx[2] = {h0(fx), h1(fx)}, gx[2] = {g0(fx), g1(fx)};
    const double hy[2] = {h0(fy), h1(fy)}, gy[2] = {g0(fy), g1(fy)};
    double value = 0;
    for (std::int32_t j = 0; j < 2; ++j) {
        for (std::int32_t i = 0; i < 2; ++i) {
            const double pv = p(i, j);
            const double dx = (p(i + 1, j) - p(i - 1, j)) / 2;
            const double dy = (p(i, j + 1) - p(i, j - 1)) / 2;
            // The 2 x 2 square diagonally outside the cell at this corner.
            const std::int32_t si = i ? 1 : -1, sj = j ? 1 : -1;
            // The sign product turns the outward difference into one along increasing x and y, so
            // all four corners agree in direction.
            const double dxy = si * sj * (p(i + si, j + sj) - p(i + si, j) - p(i, j + sj) + pv);
            value += pv * hx[i] * hy[j] + dx * gx[i] * hy[j] + dy * hx[i] * gy[j] + dxy * gx[i] * gy[j];
        }
    }
    return value;
}

// Must run before wmv_render_sprite, which checks and uses these sizes. Negative sizes are stored
// as their magnitude.
WmvStatus wmv_set_warp_geometry(WmvDecoder* d, std::int32_t src_width, std::int32_t src_height,
                                std::int32_t dst_width, std::int32_t dst_height) {
    if (!d) return WMV_ERR_BAD_ARGUMENT;
    // The magnitude of the smallest 32-bit integer doesn't fit in the type, so it becomes the
    // largest one.
    auto abs32 = [](std::int32_t v) { return v == std::numeric_limits<std::int32_t>::min() ? std::numeric_limits<std::int32_t>::max() : std::abs(v); };
    d->warp_src_width = abs32(src_width);
    d->warp_src_height = abs32(src_height);
    d->warp_dst_width = abs32(dst_width);
    d->warp_dst_height = abs32(dst_height);
    return WMV_OK;
}

// Output pixel (x, y) reads source column t0 * x + t1 * y + t2 and row t3 * x + t4 * y + t5; t6 is
// the fade, with 1.0 for none. The affine path takes no fade argument, so t6 has no effect there.
WmvStatus wmv_render_sprite(WmvDecoder* d, const std::uint8_t* src_y, const std::uint8_t* src_u,
                            const std::uint8_t* src_v, std::uint8_t* dst_y, std::uint8_t* dst_u, std::uint8_t* dst_v,
                            double t0, double t1, double t2, double t3, double t4, double t5, double t6) {
    if (!d) return WMV_ERR_BAD_ARGUMENT;
    // The planes are frame buffers of the decoder: every size is compared
    // with theirs before anything is drawn.
    const WmvGeometry& g = d->res_geometry[0];
    const std::uint64_t luma = static_cast<std::uint64_t>(g.luma_stride) * static_cast<std::uint64_t>(g.luma_rows);
    const std::uint64_t chroma = static_cast<std::uint64_t>(g.chroma_stride) * static_cast<std::uint64_t>(g.chroma_rows);
    const std::uint64_t sw = static_cast<std::uint64_t>(d->warp_src_width), sh = static_cast<std::uint64_t>(d->warp_src_height);
    const std::uint64_t ow = static_cast<std::uint64_t>(d->warp_dst_width), oh = static_cast<std::uint64_t>(d->warp_dst_height);
    if (!src_y || sw * sh > luma) return WMV_ERR_BAD_ARGUMENT;
    // These halvings must stay in step with the chroma size methods of Warp, which the warpers use
    // to address the planes.
    if (!src_u || !src_v || (sw / 2) * ((sh + 1) / 2) > chroma) return WMV_ERR_BAD_ARGUMENT;
    if (!dst_y || ow * oh > luma) return WMV_ERR_BAD_ARGUMENT;
    if (!dst_u || !dst_v || (ow / 2) * (oh / 2) > chroma) return WMV_ERR_BAD_ARGUMENT;
    // The warpers take no plane arguments and fetch these fields through WarpOf. They are stored
    // only after all checks, so a rejected call leaves the previous planes in place.
    d->warp_src_y = src_y;
    d->warp_src_u = src_u;
    d->warp_src_v = src_v;
    d->warp_dst_y = dst_y;
    d->warp_dst_u = dst_u;
    d->warp_dst_v = dst_v;
    const bool fade = t6 != 1.0;
    // The tests run from the general case to the special ones: any cross term needs the affine
    // path, unequal scales the two-axis zoom, an equal scale other than 1 the plain zoom, and what
    // is left is a shift.
    if (t1 != 0.0 || t3 != 0.0)
        wmv_warp_affine(d, t0, t1, t2, t3, t4, t5);
    else if (t0 != t4)
        fade ? wmv_warp_scale_xy_fade(d, t0, t2, t4, t5, t6) : wmv_warp_scale_xy(d, t0, t2, t4, t5);
    else if (t0 != 1.0)
        fade ? wmv_warp_scale_fade(d, t0, t2, t5, t6) : wmv_warp_scale(d, t0, t2, t5);
    else
        fade ? wmv_warp_translate_fade(d, t2, t5, t6) : wmv_warp_translate(d, t2, t5);
    return WMV_OK;
}

// This and the five wrappers below differ only in what they hand to FixedPoint; -1 selects its
// unfaded form.
WmvStatus wmv_warp_translate(WmvDecoder* d, double tx, double ty) {
    return d ? FixedPoint(d, true, 1, tx, 1, ty, -1) : WMV_ERR_BAD_ARGUMENT;
}
WmvStatus wmv_warp_translate_fade(WmvDecoder* d, double tx, double ty, double fade) {
    return d ? FixedPoint(d, true, 1, tx, 1, ty, FadeFactor(fade)) : WMV_ERR_BAD_ARGUMENT;
}
WmvStatus wmv_warp_scale(WmvDecoder* d, double s, double tx, double ty) {
    return d ? FixedPoint(d, false, s, tx, s, ty, -1) : WMV_ERR_BAD_ARGUMENT;
}
WmvStatus wmv_warp_scale_fade(WmvDecoder* d, double s, double tx, double ty, double fade) {
    return d ? FixedPoint(d, false, s, tx, s, ty, FadeFactor(fade)) : WMV_ERR_BAD_ARGUMENT;
}
WmvStatus wmv_warp_scale_xy(WmvDecoder* d, double sx, double tx, double sy, double ty) {
    return d ? FixedPoint(d, false, sx, tx, sy, ty, -1) : WMV_ERR_BAD_ARGUMENT;
}
WmvStatus wmv_warp_scale_xy_fade(WmvDecoder* d, double sx, double tx, double sy, double ty, double fade) {
    return d ? FixedPoint(d, false, sx, tx, sy, ty, FadeFactor(fade)) : WMV_ERR_BAD_ARGUMENT;
}

WmvStatus wmv_warp_affine(WmvDecoder* d, double t0, double t1, double t2, double t3, double t4, double t5) {
    if (!d) return WMV_ERR_BAD_ARGUMENT;
    const Warp w = WarpOf(d);
    // With u below sw - 1, ix is at most sw - 2, so the right-hand corner of the cell is still a
    // real source column; the same holds for rows.
    const double sw1 = w.sw - 1.0, sh1 = w.sh - 1.0;
    for (std::int32_t y = 0; y < w.oh; y += 2) {
        for (std::int32_t r = y; r < y + 2 && r < w.oh; ++r) {
            // Starts one column early because the loop adds t0 and t3 before using the position.
            double u = t1 * r + t2 - t0;
            double v = t4 * r + t5 - t3;
            std::uint8_t* row = w.dy + static_cast<std::ptrdiff_t>(r) * w.ow;
            std::uint8_t* cu = w.du + static_cast<std::ptrdiff_t>(r / 2) * w.cow();
            std::uint8_t* cv = w.dv + static_cast<std::ptrdiff_t>(r / 2) * w.cow();
            for (std::int32_t x = 0; x < w.ow; ++x) {
                u += t0;
                v += t3;
                // The comparisons are strict, so a position exactly on the first source row or
                // column counts as uncovered and gets luma 0 and chroma 128.
                const bool covered = u > 0 && u < sw1 && v > 0 && v < sh1;
                std::int32_t ix = 0, iy = 0;
                if (covered) {
                    // Positions are positive here, so the cast rounds down and the remainders
                    // passed on lie in 0 up to 1.
                    ix = static_cast<std::int32_t>(u);
                    iy = static_cast<std::int32_t>(v);
                    const double value = wmv_sprite_bicubic(w.sy, w.sw, w.sw, w.sh, ix, iy, u - ix, v - iy);
                    row[x] = static_cast<std::uint8_t>(std::clamp(value, 0.0, 255.0));
                } else {
                    row[x] = 0;
                }
                // Chroma is taken at the top-left pixel of each 2 x 2 block. With an odd width the
                // last column has no chroma sample: for ow = 5, x = 4 gives index 2, while cow is
                // 2.
                if (r != y || x % 2 || x / 2 >= w.cow()) continue;
                if (!covered) {
                    cu[x / 2] = 128;
                    cv[x / 2] = 128;
                    continue;
                }
                const std::int32_t cx = ix / 2, cy = iy / 2;
                // Halves the exact position, not the truncated one: u = 7.5 gives cx = 7 / 2 = 3
                // and fx = 3.75 - 3 = 0.75.
                const double fx = 0.5 * u - cx, fy = 0.5 * v - cy;
                const double vu = wmv_sprite_bicubic(w.su, w.csw(), w.csw(), w.csh(), cx, cy, fx, fy);
                const double vv = wmv_sprite_bicubic(w.sv, w.csw(), w.csw(), w.csh(), cx, cy, fx, fy);
                cu[x / 2] = static_cast<std::uint8_t>(std::clamp(vu, 0.0, 255.0));
                cv[x / 2] = static_cast<std::uint8_t>(std::clamp(vv, 0.0, 255.0));
            }
        }
    }
    return WMV_OK;
}
