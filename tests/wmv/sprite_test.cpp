// Sprite frames: the transform syntax, the writer's sprite streams
// (tests/data/wmv/*.spr) rendered against a reference written here from the
// rules (exact for the fixed-point warpers, within 1 for the affine one),
// post-processing of sprite images against a model here, and the refusals.
#include <cmath>

#include "wmv/pictures/sprite.h"
#include "wmv/support/sprite_writer.h"
#include "wmv_test_util.h"

namespace wmvtest {
namespace {

// 4:2:0 planes without borders: luma w x h, chroma (w / 2) x (h / 2) (or the
// given chroma size).
struct Planes {
    // Rows lie exactly w (luma) or cw (chroma) samples apart, so the width is also the stride
    // throughout this file.
    int w = 0, h = 0, cw = 0, ch = 0;
    Bytes y, u, v;
    Planes() = default;
    // The planes start zeroed. The chroma size is passed in because a decoder's padded chroma need
    // not be derived from the luma size here.
    Planes(int width, int height, int cwidth, int cheight)
        : w(width), h(height), cw(cwidth), ch(cheight), y(static_cast<std::size_t>(width * height)),
          u(static_cast<std::size_t>(cwidth * cheight)), v(static_cast<std::size_t>(cwidth * cheight)) {}
};

// The sprite image a decoder holds in cur_frame (rows of padded_width).
Planes SpriteImage(const WmvDecoder* d, const WmvFrame* f) {
    Planes p(d->padded_width, d->padded_height, d->chroma_width, d->chroma_height);
    // Copied rather than referenced, because the comparison needs the image after later frames
    // have replaced the decoder's own.
    std::copy_n(f->y, p.y.size(), p.y.begin());
    std::copy_n(f->u, p.u.size(), p.u.begin());
    std::copy_n(f->v, p.v.size(), p.v.begin());
    return p;
}

int Clamp(int v, int lo, int hi) { return std::min(std::max(v, lo), hi); }

// Sample with the edge replicated; the source chroma planes count
// (sh + 1) / 2 rows and sw / 2 columns.
int At(const Bytes& plane, int stride, int w, int h, long long x, long long y) {
    // The position is clamped while still 64 bits wide and only then narrowed. h may be less than
    // the rows stored, so padding rows below the coded height are never sampled; the last coded
    // row is repeated instead.
    return plane[static_cast<std::size_t>(Clamp(static_cast<int>(std::clamp<long long>(y, 0, h - 1)), 0, h - 1) * stride +
                                          static_cast<int>(std::clamp<long long>(x, 0, w - 1)))];
}

int Bilinear(const Bytes& plane, int stride, int w, int h, long long x, long long y, long long fx, long long fy, int p) {
    // fx and fy are fractions with p bits. With p = 7, a = 20, b = 22, fx = 64 and fy = 0 the
    // result is (64 * 20 + 64 * 22) >> 7 = 21.
    const long long a = At(plane, stride, w, h, x, y), b = At(plane, stride, w, h, x + 1, y);
    const long long c = At(plane, stride, w, h, x, y + 1), d = At(plane, stride, w, h, x + 1, y + 1);
    const long long one = 1LL << p;
    // The cross term is shifted down on its own before the sum is. Folding both shifts into one
    // would round differently and break the exact comparison with the decoder.
    return static_cast<int>(((((d - c - b + a) * fx * fy) >> p) + (one - fx - fy) * a + fx * b + fy * c) >> p);
}

// The Hermite patch, corner by corner as the rules give it.
double Patch(const Bytes& plane, int stride, int w, int h, int ix, int iy, double fx, double fy) {
    // Offsets are relative to the cell's top left sample and run from -1 to 2, so cells at the
    // border rely on the edge replication in At.
    auto p = [&](int i, int j) { return double(At(plane, stride, w, h, ix + i, iy + j)); };
    // H0 and H1 weigh the two end values and add up to 1; G0 and G1 weigh the slopes at the two
    // ends and vanish at t = 0 and t = 1.
    auto H0 = [](double t) { return 1 - 3 * t * t + 2 * t * t * t; };
    auto H1 = [](double t) { return 3 * t * t - 2 * t * t * t; };
    auto G0 = [](double t) { return t - 2 * t * t + t * t * t; };
    auto G1 = [](double t) { return t * t * t - t * t; };
    // The mixed derivatives are one-sided differences that point away from the cell: backwards at
    // index 0, forwards at index 1. The plain slopes below are central differences, so the two
    // must not be unified.
    const double dxy00 = p(0, 0) - p(-1, 0) - p(0, -1) + p(-1, -1);
    const double dxy10 = p(2, 0) - p(1, 0) - p(2, -1) + p(1, -1);
    const double dxy01 = p(0, 2) - p(0, 1) - p(-1, 2) + p(-1, 1);
    const double dxy11 = p(2, 2) - p(2, 1) - p(1, 2) + p(1, 1);
    auto dx = [&](int i, int j) { return (p(i + 1, j) - p(i - 1, j)) / 2; };
    auto dy = [&](int i, int j) { return (p(i, j + 1) - p(i, j - 1)) / 2; };
    // On a ramp of slope 10 the value and slope terms along x add up to 10 * fx exactly, since H1
    // + G0 + G1 = t. The affine case in SpriteWarp.RuleCases depends on this.
    return p(0, 0) * H0(fx) * H0(fy) + dx(0, 0) * G0(fx) * H0(fy) + dy(0, 0) * H0(fx) * G0(fy) + dxy00 * G0(fx) * G0(fy) +
           p(1, 0) * H1(fx) * H0(fy) + dx(1, 0) * G1(fx) * H0(fy) + dy(1, 0) * H1(fx) * G0(fy) + dxy10 * G1(fx) * G0(fy) +
           p(0, 1) * H0(fx) * H1(fy) + dx(0, 1) * G0(fx) * H1(fy) + dy(0, 1) * H0(fx) * G1(fy) + dxy01 * G0(fx) * G1(fy) +
           p(1, 1) * H1(fx) * H1(fy) + dx(1, 1) * G1(fx) * H1(fy) + dy(1, 1) * H1(fx) * G1(fy) + dxy11 * G1(fx) * G1(fy);
}

// The reference rendering of sprite image `s` (coded width sw = its padded
// width, height sh) by transform t into ow x oh.
Planes Reference(const Planes& s, int sh, const SpriteTransformPlan& t, int ow, int oh) {
    const int sw = s.w;
    // csw serves as the chroma stride too, so it has to equal s.cw.
    const int csw = sw / 2, csh = (sh + 1) / 2;
    Planes o(ow, oh, ow / 2, oh / 2);
    // The path follows from the coefficients, not from the coded type: a type 3 transform with b =
    // d = 0 takes the fixed-point path below.
    if (t.b != 0 || t.d != 0) {
        for (int y = 0; y < oh; ++y) {
            for (int x = 0; x < ow; ++x) {
                const double u = t.a * x + t.b * y + t.c, v = t.d * x + t.e * y + t.f;
                // All four bounds are strict, so a position of exactly 0 is not covered. It also
                // makes the truncation to int below equal to floor.
                const bool covered = u > 0 && u < sw - 1 && v > 0 && v < sh - 1;
                // Uncovered samples are black with neutral chroma, and the fade value has no part
                // in this branch.
                int luma = 0, cu = 128, cv = 128;
                if (covered) {
                    const int ix = int(u), iy = int(v);
                    // The patch can overshoot its samples, so it is limited before the conversion.
                    // The fraction is then dropped, not rounded.
                    luma = int(std::clamp(Patch(s.y, sw, sw, sh, ix, iy, u - ix, v - iy), 0.0, 255.0));
                    const int cx = ix / 2, cy = iy / 2;
                    // The chroma position is half the luma one: u = 5.5 gives ix = 5, cx = 2 and a
                    // fraction of 2.75 - 2 = 0.75.
                    cu = int(std::clamp(Patch(s.u, csw, csw, csh, cx, cy, 0.5 * u - cx, 0.5 * v - cy), 0.0, 255.0));
                    cv = int(std::clamp(Patch(s.v, csw, csw, csh, cx, cy, 0.5 * u - cx, 0.5 * v - cy), 0.0, 255.0));
                }
                o.y[static_cast<std::size_t>(y * ow + x)] = static_cast<std::uint8_t>(luma);
                // Chroma is taken at even luma positions. The two size checks drop the leftover
                // column or row of an odd output; with ow = 1 nothing is written, as ow / 2 is 0.
                if (y % 2 == 0 && x % 2 == 0 && x / 2 < ow / 2 && y / 2 < oh / 2) {
                    o.u[static_cast<std::size_t>(y / 2 * (ow / 2) + x / 2)] = static_cast<std::uint8_t>(cu);
                    o.v[static_cast<std::size_t>(y / 2 * (ow / 2) + x / 2)] = static_cast<std::uint8_t>(cv);
                }
            }
        }
        return o;
    }
    const bool translate = t.a == 1 && t.e == 1;
    // Decided before the clamp: a fade of 1.5 ends up with factor 256, which changes no sample,
    // but still gets the margins and precision of a faded picture.
    const bool faded = t.fade_value != 1;
    const double f = faded ? std::clamp(t.fade_value, 0.0, 1.0) : 1;
    const int fade = int(256 * f);
    // If either scale is 0 the bounds stay 0. Then bottom is 0 as well, and every row falls into
    // the bottom margin.
    double x0 = 0, x1 = 0, y0 = 0, y1 = 0;
    if (translate) {
        // The output range whose source position lies within the sprite. For t.c = 10.5 and both
        // widths 64, x0 = 0 and x1 = floor(53.5) = 53.
        x0 = std::min(std::ceil(std::max(-t.c, 0.0)), double(ow));
        x1 = std::max(std::floor(std::min(sw - t.c, double(ow))), 0.0);
        y0 = std::min(std::ceil(std::max(-t.f, 0.0)), double(oh));
        y1 = std::max(std::floor(std::min(sh - t.f, double(oh))), 0.0);
    } else if (t.a != 0 && t.e != 0) {
        // Source positions 0 and sw (or sh) mapped back to the output; min and max below allow for
        // a negative scale, which swaps them. The vertical end gets one row more: scale 2 on 48
        // rows gives 25, not 24.
        const double hx[2] = {-t.c / t.a, (sw - t.c) / t.a}, vy[2] = {-t.f / t.e, (sh - t.f) / t.e + 1};
        x0 = std::min(std::ceil(std::max(std::min(hx[0], hx[1]), 0.0)), double(ow));
        x1 = std::max(std::floor(std::min(std::max(hx[0], hx[1]), double(ow))), 0.0);
        y0 = std::min(std::ceil(std::max(std::min(vy[0], vy[1]), 0.0)), double(oh));
        y1 = std::max(std::floor(std::min(std::max(vy[0], vy[1]), double(oh))), 0.0);
    }
    // The start is rounded up to even and the end down, so that luma and chroma cover the same
    // area. A start of 3 becomes 4 and an end of 53 becomes 52.
    const int X0 = int(x0) + (int(x0) & 1), X1 = int(x1) - (int(x1) & 1);
    const int Y0 = int(y0) + (int(y0) & 1), Y1 = std::max(int(y1) - (int(y1) & 1), 2);
    // The last two covered rows are given up to the bottom margin: with 48 rows, 46 and 47 are
    // margin. The maximum keeps the band from starting above Y0 when the range is empty.
    const int bottom = std::max(Y1 - 2, Y0);
    // The top margin is 0 in each mode. The others are 16 for a plain shift and 0 under a fade; an
    // unfaded scale has 0 on the left only.
    int top_m = 0, left_m = 16, right_m = 16, bottom_m = 16;
    if (faded) left_m = right_m = bottom_m = 0;
    else if (!translate) left_m = 0;
    // Only an unfaded shift uses 7 fractional bits. The precision shows in the rounding, so it
    // must match the path taken.
    const int P = translate && !faded ? 7 : 11;
    const long long one = 1LL << P;
    auto luma = [&](int x, int y) -> int {
        // The order settles the corners: rows are tested before columns, so a corner takes the top
        // or bottom value, not the side's.
        if (y < Y0) return top_m;
        if (y >= bottom) return bottom_m;
        if (x < X0) return left_m;
        if (x >= X1) return right_m;
        int v = 0;
        if (translate) {
            // The step is one whole sample, so the fraction is the same for the whole picture.
            // With t.c = -3 and X0 = 4, SX = 512 - 384 = 128, which is source column 1.
            const long long SX = one * X0 + (long long)std::trunc(one * t.c), SY = one * Y0 + (long long)std::trunc(one * t.f);
            const long long col = (SX >> P) + (x - X0), row = (SY >> P) + (y - Y0);
            // The last two columns are copied, not interpolated. Shifted by 10.5, column 51 of the
            // 2 * x ramp gives 2 * 61 = 122, where interpolation would give 123.
            if (!faded && x >= X1 - 2) return At(s.y, sw, sw, sh, col, row);
            v = Bilinear(s.y, sw, sw, sh, col, row, SX & (one - 1), SY & (one - 1), P);
        } else {
            // The scale is truncated to 11 fractional bits once and then multiplied up, so its
            // error grows with the distance from X0. Computing each position directly from t.a
            // would not match.
            const long long stx = (long long)std::trunc(2048 * t.a), sty = (long long)std::trunc(2048 * t.e);
            // A start before the sprite is moved to 0, which shifts the whole row and not just its
            // first samples.
            const long long SX = std::max(stx * X0 + (long long)std::trunc(2048 * t.c), 0LL);
            const long long SY = std::max(sty * Y0 + (long long)std::trunc(2048 * t.f), 0LL);
            const long long PX = SX + stx * (x - X0), PY = SY + sty * (y - Y0);
            v = Bilinear(s.y, sw, sw, sh, PX >> 11, PY >> 11, PX & 2047, PY & 2047, 11);
        }
        return faded ? (v * fade) >> 8 : v;
    };
    auto chroma = [&](const Bytes& plane, int cx, int cy) -> int {
        const int y = 2 * cy;
        // A chroma row follows luma row 2 * cy. With bottom = 46, chroma row 23 is margin and row
        // 22 still shows the sprite.
        if (y < Y0 || y >= bottom || cx < X0 / 2 || cx >= X1 / 2) return 128;
        int v = 0;
        if (translate) {
            const long long SX = one * X0 + (long long)std::trunc(one * t.c), SY = one * Y0 + (long long)std::trunc(one * t.f);
            // One more shift halves the luma position. SX = 1344, which is 10.5 at 7 bits, gives
            // column 1344 >> 8 = 5 and fraction 672 & 127 = 32, so 5.25.
            const long long col = (SX >> (P + 1)) + (cx - X0 / 2), row = (SY >> (P + 1)) + (y - Y0) / 2;
            if (!faded && cx == X1 / 2 - 1) return At(plane, csw, csw, csh, col, row);
            v = Bilinear(plane, csw, csw, csh, col, row, (SX >> 1) & (one - 1), (SY >> 1) & (one - 1), P);
        } else {
            const long long stx = (long long)std::trunc(2048 * t.a), sty = (long long)std::trunc(2048 * t.e);
            // One chroma sample spans two luma samples. The step is truncated from 4096 * a, which
            // can be one more than twice the truncated luma step, so stx cannot stand in for it.
            const long long stc = (long long)std::trunc(4096 * t.a);
            const long long SX = std::max(stx * X0 + (long long)std::trunc(2048 * t.c), 0LL);
            const long long SY = std::max(sty * Y0 + (long long)std::trunc(2048 * t.f), 0LL);
            const long long PY = SY + sty * (y - Y0), PC = SX + stc * (cx - X0 / 2);
            v = Bilinear(plane, csw, csw, csh, PC >> 12, PY >> 12, (PC >> 1) & 2047, (PY >> 1) & 2047, 11);
        }
        // Chroma fades towards the neutral 128: at half fade 200 becomes 128 + ((72 * 128) >> 8) =
        // 164.
        return faded ? 128 + (((v - 128) * fade) >> 8) : v;
    };
    for (int y = 0; y < oh; ++y)
        for (int x = 0; x < ow; ++x) o.y[static_cast<std::size_t>(y * ow + x)] = static_cast<std::uint8_t>(Clamp(luma(x, y), 0, 255));
    for (int cy = 0; cy < oh / 2; ++cy)
        for (int cx = 0; cx < ow / 2; ++cx) {
            o.u[static_cast<std::size_t>(cy * (ow / 2) + cx)] = static_cast<std::uint8_t>(Clamp(chroma(s.u, cx, cy), 0, 255));
            o.v[static_cast<std::size_t>(cy * (ow / 2) + cx)] = static_cast<std::uint8_t>(Clamp(chroma(s.v, cx, cy), 0, 255));
        }
    return o;
}

// Adds the second sprite onto the first, both rendered at the same output size. Luma adds up and
// stops at 255; chroma adds its offsets from 128, so neutral chroma changes nothing.
void BlendInto(Planes& a, const Planes& b) {
    for (std::size_t i = 0; i < a.y.size(); ++i) a.y[i] = static_cast<std::uint8_t>(std::min(a.y[i] + b.y[i], 255));
    for (Bytes* p : {&a.u, &a.v}) {
        const Bytes& q = p == &a.u ? b.u : b.v;
        for (std::size_t i = 0; i < p->size(); ++i) (*p)[i] = static_cast<std::uint8_t>(Clamp((*p)[i] + q[i] - 128, 0, 255));
    }
}

// The post-processing of a sprite image, macroblock by macroblock, as the
// rules give it.
void PostProcess(Planes& p, int qp) {
    auto line = [&](Bytes& plane, int stride, int at, int step, bool smooth) {
        // All ten samples are read before any is written. v[4] and v[5] lie on either side of the
        // edge, and at is the index of v[5].
        int v[10];
        for (int i = 0; i < 10; ++i) v[i] = plane[static_cast<std::size_t>(at + (i - 5) * step)];
        auto set = [&](int i, int x) { plane[static_cast<std::size_t>(at + (i - 5) * step)] = static_cast<std::uint8_t>(Clamp(x, 0, 255)); };
        (void)stride;
        if (smooth) {
            int lo = 255, hi = 0;
            for (int i = 1; i <= 8; ++i) lo = std::min(lo, v[i]), hi = std::max(hi, v[i]);
            // A range of 2 * qp or more counts as real detail and is left alone: with qp 6 a step
            // of 4 is smoothed and a step of 40 is not.
            if (hi - lo >= 2 * qp) return;
            // The outermost sample extends the line only if it is close to its neighbour;
            // otherwise the neighbour is repeated, so that a new edge outside does not bleed in.
            const int q0 = std::abs(v[0] - v[1]) < qp ? v[0] : v[1];
            const int q9 = std::abs(v[8] - v[9]) < qp ? v[9] : v[8];
            int e[17];  // positions -3..13 as e[i + 3]
            for (int i = -3; i <= 0; ++i) e[i + 3] = q0;
            for (int i = 1; i <= 8; ++i) e[i + 3] = v[i];
            for (int i = 9; i <= 13; ++i) e[i + 3] = q9;
            // The weights add up to 16, hence the rounding term of 8 and the shift by 4.
            const int w[9] = {1, 1, 2, 2, 4, 2, 2, 1, 1};
            for (int n = 1; n <= 8; ++n) {
                int sum = 8;
                // Sums read the saved copy, never a sample already filtered. For five samples of
                // 100 and then five of 104, n = 4 gives weights 2 + 2 + 1 + 1 on the 104s, so 100
                // + (24 + 8) / 16 = 102.
                for (int k = 0; k < 9; ++k) sum += w[k] * e[n - 4 + k + 3];
                set(n, sum >> 4);
            }
            return;
        }
        // a0 measures the activity across the edge; a1 and a2 measure the same within each side.
        // Only an edge more active than both its sides, yet below qp, is corrected. The divisions
        // truncate towards zero.
        const int a0 = (2 * (v[3] - v[6]) - 5 * (v[4] - v[5]) + 4) / 8;
        if (std::abs(a0) >= qp) return;
        const int a1 = (2 * (v[1] - v[4]) - 5 * (v[2] - v[3]) + 4) / 8, a2 = (2 * (v[5] - v[8]) - 5 * (v[6] - v[7]) + 4) / 8;
        const int m = std::min(std::abs(a1), std::abs(a2));
        if (m >= std::abs(a0)) return;
        int d = (5 * ((a0 >= 0 ? m : -m) - a0)) / 8;
        const int c = (v[4] - v[5]) / 2;
        // The correction only moves the two samples towards each other, and at most by half their
        // difference, so they can never cross.
        d = c > 0 ? Clamp(d, 0, c) : Clamp(d, c, 0);
        set(4, v[4] - d);
        set(5, v[5] + d);
    };
    auto edge = [&](Bytes& plane, int stride, int first, int across, int step, int lines) {
        bool smooth = false;
        for (int i = 0; i < lines; ++i) {
            const int at = first + i * across;
            // The mode is chosen on the first line of each group of four, from its current
            // samples, and the other three lines keep it whatever they hold. Six of nine
            // neighbouring differences of at most 2 select the smoothing mode.
            if (i % 4 == 0) {
                int count = 0;
                for (int k = 0; k < 9; ++k)
                    count += std::abs(plane[static_cast<std::size_t>(at + (k - 5) * step)] - plane[static_cast<std::size_t>(at + (k - 4) * step)]) <= 2;
                smooth = count >= 6;
            }
            line(plane, stride, at, step, smooth);
        }
    };
    // Filtering is in place, so the order is part of the result: macroblocks in raster order, and
    // within each the horizontal edges before the vertical ones. Later edges read samples that
    // earlier ones changed.
    for (int r = 0; r < p.h / 16; ++r) {
        for (int c = 0; c < p.w / 16; ++c) {
            const int y = 16 * r * p.w + 16 * c, ch = 8 * r * p.cw + 8 * c;
            // The top edge needs samples from the macroblock above, so the first row has none to
            // filter; the first column is treated alike below.
            if (r) {
                edge(p.y, p.w, y, 1, p.w, 16);
                edge(p.u, p.cw, ch, 1, p.cw, 8);
                edge(p.v, p.cw, ch, 1, p.cw, 8);
            }
            // The inner edges at row and column 8 are luma only, because a macroblock's chroma is
            // a single 8 x 8 block with no edge inside.
            edge(p.y, p.w, y + 8 * p.w, 1, p.w, 16);
            edge(p.y, p.w, y + 8, p.w, 1, 16);
            if (c) {
                edge(p.y, p.w, y, p.w, 1, 16);
                edge(p.u, p.cw, ch, p.cw, 1, 8);
                edge(p.v, p.cw, ch, p.cw, 1, 8);
            }
        }
    }
}

// The decoder's output as tight I420 planes of w x h.
Planes Output(WmvDecoder* d, int w, int h, WmvStatus* status) {
    // Output rows are padded to a multiple of 4 bytes: a width of 30 gives rows of 32, with chroma
    // rows of 16 of which 15 are used.
    const std::size_t step = static_cast<std::size_t>((w + 3) / 4 * 4);
    Bytes buffer(step * static_cast<std::size_t>(h) * 3 / 2, 0);
    *status = wmv_get_output_frame(d, WmvFourcc("I420"), 12, 0, 0, buffer.data(), buffer.size());
    Planes p(w, h, w / 2, h / 2);
    for (int r = 0; r < h; ++r) std::copy_n(&buffer[static_cast<std::size_t>(r) * step], w, &p.y[static_cast<std::size_t>(r * w)]);
    const std::size_t base = step * static_cast<std::size_t>(h);
    // V follows U after h / 2 rows of step / 2 bytes. The loop strips the row padding from both.
    for (int k = 0; k < 2; ++k)
        for (int r = 0; r < h / 2; ++r)
            std::copy_n(&buffer[base + static_cast<std::size_t>(k) * (step / 2) * static_cast<std::size_t>(h / 2) + static_cast<std::size_t>(r) * (step / 2)],
                        w / 2, &(k ? p.v : p.u)[static_cast<std::size_t>(r * (w / 2))]);
    return p;
}

int MaxDifference(const Bytes& a, const Bytes& b) {
    int m = 0;
    for (std::size_t i = 0; i < a.size(); ++i) m = std::max(m, std::abs(int(a[i]) - int(b[i])));
    return m;
}

// A sprite decoder as the ASF reader makes one: a first decoder reads the
// sequence header, says it is in sprite mode and gives the sprite's size;
// the decoder of that size reads the header again.
DecoderPtr SpriteDecoder(MemoryInput& input, const Bytes& sequence_header, int width, int height) {
    DecoderPtr first = MakeDecoder("WMV3", 320, 240, &input, sequence_header);
    input.SetFrame(sequence_header);
    // EXPECT and not ASSERT, because ASSERT returns without a value and cannot be used in a
    // function that returns one.
    EXPECT_EQ(wmv_decode_sequence_header(first.get()), WMV_OK);
    EXPECT_EQ(wmv_is_sprite_mode(first.get()), 1u);
    EXPECT_EQ(wmv_get_width(first.get()), width);
    EXPECT_EQ(wmv_get_height(first.get()), height);
    DecoderPtr d = MakeDecoder("WMV3", wmv_get_width(first.get()), wmv_get_height(first.get()), &input, sequence_header);
    // The first decoder has already read the header from the shared input, so it is supplied
    // afresh for the second.
    input.SetFrame(sequence_header);
    EXPECT_EQ(wmv_decode_sequence_header(d.get()), WMV_OK);
    EXPECT_EQ(d->padded_width, (width + 15) / 16 * 16);
    return d;
}

TEST(SpriteStreams, CommittedFilesAreTheWritersStreams) {
    for (const NamedSpriteStream& s : SpriteFixtureStreams()) {
        // Compared byte for byte, so a change in the writer shows up here and not as a puzzling
        // rendering failure.
        EXPECT_EQ(testsupport::ReadFile(WmvDataDir() / (s.name + ".spr")), s.bytes) << s.name;
        const std::optional<SpriteStream> parsed = ParseSpriteStream(s.bytes);
        ASSERT_TRUE(parsed);
        EXPECT_EQ(parsed->frames.size(), s.frames.size());
    }
}

// Every frame of every writer stream against the reference; new images
// (whose post-processing the flags allow) against the intra decode of a
// second decoder that skips it, post-processed by the model here.
TEST(SpriteStreams, RenderingsEqualTheReference) {
    for (const NamedSpriteStream& s : SpriteFixtureStreams()) {
        const std::optional<SpriteStream> stream = ParseSpriteStream(s.bytes);
        ASSERT_TRUE(stream);
        MemoryInput input, plain_input;
        DecoderPtr d = SpriteDecoder(input, stream->sequence_header, stream->width, stream->height);
        DecoderPtr plain = SpriteDecoder(plain_input, stream->sequence_header, stream->width, stream->height);
        // image is the latest sprite image, previous the one before it, and shown the picture that
        // the output is expected to hold. All three carry over from frame to frame.
        Planes image, previous, shown;
        int ow = 0, oh = 0;
        for (std::size_t i = 0; i < stream->frames.size(); ++i) {
            const SpriteStream::Frame& f = stream->frames[i];
            const SpriteFramePlan& plan = s.frames[i];
            const std::string what = s.name + " frame " + std::to_string(i);
            // The decoder under test gets the frame in uneven pieces while the second one gets it
            // by default, so comparing their images also checks reading across pieces.
            input.SetFrame(f.data, {37, 512});
            ASSERT_EQ(wmv_decode_sprite_frame(d.get(), f.out_width, f.out_height, f.flags), WMV_OK) << what;
            if (plan.new_image) {
                plain_input.SetFrame(f.data);
                // Non-zero flags skip the post-processing, which leaves the plain decoded image
                // for the model to filter.
                ASSERT_EQ(wmv_decode_sprite_frame(plain.get(), f.out_width, f.out_height, 1), WMV_OK) << what;
                // Saved before image is overwritten: the second sprite of a frame is drawn from
                // the previous image.
                previous = image;
                image = SpriteImage(plain.get(), plain->cur_frame);
                // d has already decoded this frame, so its quantizer is the one that belongs to
                // this image.
                if (f.flags == 0) PostProcess(image, d->quantizer);
                // The images are compared before the renderings, so a decoding or filtering error
                // is not mistaken for a warping one.
                const Planes ours = SpriteImage(d.get(), d->cur_frame);
                ASSERT_EQ(ours.y, image.y) << what;
                ASSERT_EQ(ours.u, image.u) << what;
                ASSERT_EQ(ours.v, image.v) << what;
                // The expected output size changes only with a new image; a frame without one is
                // fetched at the size given with the last image.
                ow = f.out_width;
                oh = f.out_height;
            }
            WmvStatus status = WMV_OK;
            const Planes out = Output(d.get(), ow, oh, &status);
            ASSERT_EQ(status, WMV_OK) << what;
            // With non-zero flags and no new image nothing is rendered, so shown is left alone and
            // the last picture is expected again.
            if (plan.new_image || f.flags == 0) {
                const SpriteTransformPlan t1 = CodedTransform(plan.sprites[0]);
                shown = Reference(image, stream->height, t1, ow, oh);
                if (plan.sprites.size() == 2) BlendInto(shown, Reference(previous, stream->height, CodedTransform(plan.sprites[1]), ow, oh));
            }
            const bool affine = plan.sprites[0].type == 3;
            // The affine path is computed here in doubles and then truncated, so a tiny difference
            // near a whole number can move a sample by 1. The fixed-point paths must agree
            // exactly.
            const int tolerance = affine ? 1 : 0;
            EXPECT_LE(MaxDifference(out.y, shown.y), tolerance) << what;
            EXPECT_LE(MaxDifference(out.u, shown.u), tolerance) << what;
            EXPECT_LE(MaxDifference(out.v, shown.v), tolerance) << what;
        }
    }
}

// The sprite image decodes as the same intra picture does in an ordinary
// WMV3 stream (whose decode the intra tests hold to ffmpeg's).
TEST(SpriteStreams, ImagesDecodeAsOrdinaryIntraPictures) {
    for (const NamedSpriteStream& s : SpriteFixtureStreams()) {
        const std::optional<SpriteStream> stream = ParseSpriteStream(s.bytes);
        MemoryInput input;
        DecoderPtr d = SpriteDecoder(input, stream->sequence_header, stream->width, stream->height);
        SequenceHeader ordinary = s.sequence;
        // Everything but the sprite bit stays equal, so any difference in the images would come
        // from the sprite path.
        ordinary.sprite = 0;
        MemoryInput plain_input;
        DecoderPtr plain = MakeWmv3(plain_input, WriteSequenceHeader(ordinary), stream->width, stream->height);
        for (std::size_t i = 0; i < s.frames.size(); ++i) {
            if (!s.frames[i].new_image) continue;
            input.SetFrame(stream->frames[i].data);
            // Flag 1 leaves out the post-processing, which would otherwise make the two images
            // differ.
            ASSERT_EQ(wmv_decode_sprite_frame(d.get(), stream->frames[i].out_width, stream->frames[i].out_height, 1), WMV_OK);
            plain_input.SetFrame(WriteIntraPicture(ordinary, s.frames[i].image, stream->width, stream->height, TablesOf(*plain)));
            std::uint16_t ready = 0;
            ASSERT_EQ(wmv_decode_frame(plain.get(), &ready, 0), WMV_OK);
            Picture p;
            ASSERT_EQ(OutputI420(plain.get(), &p), WMV_OK);
            const Planes img = SpriteImage(d.get(), d->cur_frame);
            // Only the coded area is compared. The two pictures have different row lengths, the
            // padded width on one side and the stream's own on the other.
            for (int y = 0; y < stream->height; ++y)
                for (int x = 0; x < stream->width; ++x)
                    ASSERT_EQ(img.y[static_cast<std::size_t>(y * img.w + x)], p.i420[static_cast<std::size_t>(y * stream->width + x)])
                        << s.name << " frame " << i << " at " << x << "," << y;
        }
    }
}

// Transform bit strings: each 30-bit field as two 15-bit halves.
Bytes TransformBits(std::uint32_t type, std::vector<std::uint32_t> fields, bool fade = false, std::uint32_t fade_code = 0) {
    BitWriter w;
    w.put(type, 2);
    // 1.0 is 16385 << 15, so it is written as the halves 16385 and 0.
    for (std::uint32_t f : fields) w.put(f >> 15, 15).put(f & 0x7FFF, 15);
    w.put(fade, 1);
    if (fade) w.put(fade_code >> 15, 15).put(fade_code & 0x7FFF, 15);
    w.put(0, 8);
    return w.build();
}

TEST(SpriteTransforms, FieldsTypesAndRefusals) {
    // A field is code / 32768 - 16384: the upper 15 bits are the whole part with 16384 added, the
    // lower 15 the fraction. A low half of 16384 therefore adds 0.5, and code 0 is the lowest
    // value, -16384.
    EXPECT_EQ(wmv_sprite_field_value(16384u << 15), 0.0f);
    EXPECT_EQ(wmv_sprite_field_value(16385u << 15), 1.0f);
    EXPECT_EQ(wmv_sprite_field_value((16384u << 15) + 16384u), 0.5f);
    EXPECT_EQ(wmv_sprite_field_value(0), -16384.0f);
    MemoryInput input;
    SequenceHeader s;
    s.sprite = 1;
    s.sprite_width = 32;
    s.sprite_height = 32;
    DecoderPtr d = SpriteDecoder(input, WriteSequenceHeader(s), 32, 32);
    const std::uint32_t one = 16385u << 15, two = 16386u << 15, zero = 16384u << 15, minus_one = 16383u << 15;
    struct Case {
        std::uint32_t type;
        std::vector<std::uint32_t> fields;
        bool fade;
        WmvSpriteTransform expected;
        WmvStatus status;
    };
    // The type decides which fields are coded: 0 has c and f, 1 has one scale for both a and e and
    // then c and f, 2 has a, c, e, f, and 3 has all six. Fields not coded take the identity's
    // values.
    for (const Case& c : {Case{0, {two, one}, false, {1, 0, 2, 0, 1, 1, 1}, WMV_OK},
                          Case{1, {two, zero, one}, true, {2, 0, 0, 0, 2, 1, 0.5f}, WMV_OK},
                          Case{2, {one, two, two, zero}, false, {1, 0, 2, 0, 2, 0, 1}, WMV_OK},
                          Case{3, {one, two, zero, one, two, one}, false, {1, 2, 0, 1, 2, 1, 1}, WMV_OK},
                          Case{2, {one, zero, minus_one, zero}, false, {1, 0, 0, 0, -1, 0, 1}, WMV_ERR_BITSTREAM},
                          Case{1, {minus_one, zero, zero}, false, {-1, 0, 0, 0, -1, 0, 1}, WMV_ERR_BITSTREAM}}) {
        // The fade code for 0.5 is passed in every case but written only where fade is set;
        // otherwise the expected fade is 1.
        StartReader(d.get(), input, TransformBits(c.type, c.fields, c.fade, (16384u << 15) + 16384u));
        WmvSpriteTransform t;
        // A negative scale is refused for types 1 and 2, but only after the transform has been
        // filled in, which is why the refused cases compare their fields as well.
        EXPECT_EQ(wmv_decode_sprite_transform(d.get(), &t), c.status) << c.type;
        EXPECT_EQ(d->sprite_xform_type, static_cast<std::int32_t>(c.type));
        EXPECT_EQ(t.a, c.expected.a) << c.type;
        EXPECT_EQ(t.b, c.expected.b) << c.type;
        EXPECT_EQ(t.c, c.expected.c) << c.type;
        EXPECT_EQ(t.d, c.expected.d) << c.type;
        EXPECT_EQ(t.e, c.expected.e) << c.type;
        EXPECT_EQ(t.f, c.expected.f) << c.type;
        EXPECT_EQ(t.fade, c.expected.fade) << c.type;
    }
}

// The warpers on a 64 x 48 ramp, for the rules' own cases.
struct WarpSetup {
    // Declared before the decoder, whose initialiser takes its address, and so destroyed after it.
    MemoryInput input;
    DecoderPtr d = MakeDecoder("WMV3", 64, 48, &input);
    Bytes sy = Bytes(64 * 48), su = Bytes(32 * 24, 200), sv = Bytes(32 * 24, 60);
    // Filled with 1, which is none of the margin values 0, 16 and 128, so a sample that was never
    // written can be recognised.
    Bytes oy = Bytes(64 * 48, 1), ou = Bytes(32 * 24, 1), ov = Bytes(32 * 24, 1);
    WarpSetup() {
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 64; ++x) sy[static_cast<std::size_t>(y * 64 + x)] = static_cast<std::uint8_t>(2 * x + y);
        // The geometry has to be in place before Render, which passes no sizes of its own. The
        // tests change it by calling this again.
        wmv_set_warp_geometry(d.get(), 64, 48, 64, 48);
    }
    // The arguments are a, b, c, d, e, f and the fade, in that order, so t2 and t5 are the shifts.
    WmvStatus Render(double t0, double t1, double t2, double t3, double t4, double t5, double t6) {
        return wmv_render_sprite(d.get(), sy.data(), su.data(), sv.data(), oy.data(), ou.data(), ov.data(), t0, t1, t2,
                                 t3, t4, t5, t6);
    }
    int Y(int x, int y) const { return oy[static_cast<std::size_t>(y * 64 + x)]; }
    int U(int x, int y) const { return ou[static_cast<std::size_t>(y * 32 + x)]; }
};

TEST(SpriteWarp, RuleCases) {
    {
        WarpSetup w;
        ASSERT_EQ(w.Render(1, 0, 0, 0, 1, 0, 1), WMV_OK);
        EXPECT_EQ(w.Y(10, 10), 30);
        EXPECT_EQ(w.Y(63, 45), 2 * 63 + 45);  // the last columns copied
        EXPECT_EQ(w.Y(5, 46), 16);             // the bottom band
        EXPECT_EQ(w.Y(5, 47), 16);
        EXPECT_EQ(w.U(3, 23), 128);
        EXPECT_EQ(w.U(3, 22), 200);
    }
    {
        // (10.5, 0): columns 52..63 are margin; half a pixel of the ramp.
        WarpSetup w;
        ASSERT_EQ(w.Render(1, 0, 10.5, 0, 1, 0, 1), WMV_OK);
        EXPECT_EQ(w.Y(0, 0), (2 * 10 + 2 * 11) / 2);
        EXPECT_EQ(w.Y(51, 0), 2 * 61);  // copied: sample a
        EXPECT_EQ(w.Y(52, 0), 16);
        EXPECT_EQ(w.Y(63, 0), 16);
    }
    {
        // (-3, -3): left margin 0..3 (16), top rows 0..3 (0).
        WarpSetup w;
        ASSERT_EQ(w.Render(1, 0, -3, 0, 1, -3, 1), WMV_OK);
        // The left bound of 3 is rounded up to 4, so column 3 is margin although the sprite would
        // reach it. Column 4 then shows source (1, 7) in row 10.
        EXPECT_EQ(w.Y(3, 10), 16);
        EXPECT_EQ(w.Y(4, 10), 2 * 1 + 7);
        EXPECT_EQ(w.Y(10, 3), 0);
    }
    {
        // Fade 0.5: luma halved, chroma 200 to 164, margins 0; 1.5 clamps.
        WarpSetup w;
        ASSERT_EQ(w.Render(1, 0, 0, 0, 1, 0, 0.5), WMV_OK);
        EXPECT_EQ(w.Y(10, 10), 15);
        EXPECT_EQ(w.U(3, 3), 164);
        EXPECT_EQ(w.Y(10, 47), 0);
        ASSERT_EQ(w.Render(1, 0, 0, 0, 1, 0, 1.5), WMV_OK);
        EXPECT_EQ(w.Y(10, 10), 30);
        // The clamped fade leaves the samples alone, yet the margins are still those of a faded
        // picture, not 16.
        EXPECT_EQ(w.Y(10, 47), 0);
    }
    {
        // One scale 2.0: columns 32..63 and rows 22..47 margin.
        WarpSetup w;
        ASSERT_EQ(w.Render(2, 0, 0, 0, 2, 0, 1), WMV_OK);
        EXPECT_EQ(w.Y(10, 10), 2 * 20 + 20);
        // Output (31, 21) is the last sample before both margins and reads source (62, 42).
        EXPECT_EQ(w.Y(31, 21), 2 * 62 + 42);
        EXPECT_EQ(w.Y(32, 10), 16);
        EXPECT_EQ(w.Y(10, 22), 16);
        EXPECT_EQ(w.Y(0, 0), 0);
    }
    {
        // Affine with t1 non-zero on a ramp p = 10 x: row 0 reproduces it,
        // 10 x + 2.5 truncated; the fade is ignored.
        WarpSetup w;
        for (int y = 0; y < 48; ++y)
            for (int x = 0; x < 64; ++x) w.sy[static_cast<std::size_t>(y * 64 + x)] = static_cast<std::uint8_t>(std::min(10 * x, 255));
        // In row 0 the source position is x + 0.25. Column 0 is not checked because its patch
        // needs the replicated column -1, which flattens the slope; the upper end of the loop
        // stays clear of where the ramp saturates at 255.
        ASSERT_EQ(w.Render(1, 0.5, 0.25, 0, 1, 0.5, 0.5), WMV_OK);
        for (int x = 1; x < 22; ++x) EXPECT_EQ(w.Y(x, 0), 10 * x + 2) << x;
    }
    {
        // An output of width 1 in the affine warper: no chroma.
        WarpSetup w;
        wmv_set_warp_geometry(w.d.get(), 64, 48, 1, 48);
        ASSERT_EQ(w.Render(1, 0.5, 3, 0, 1, 0, 1), WMV_OK);
        // Still the fill value: half of a width of 1 is 0 chroma columns.
        EXPECT_EQ(w.ou[0], 1);
    }
}

TEST(SpriteWarp, PlanesLargerThanTheFramesAreRefused) {
    WarpSetup w;
    // The frame buffers of a 64 x 48 decoder hold (64 + 64) x (48 + 64)
    // luma samples.
    wmv_set_warp_geometry(w.d.get(), 64, 48, 128, 113);
    // 128 x 113 = 14464 samples, just over the 128 x 112 = 14336 that fit.
    EXPECT_EQ(w.Render(1, 0, 0, 0, 1, 0, 1), WMV_ERR_BAD_ARGUMENT);
    // The refusal comes before any output is written.
    EXPECT_EQ(w.oy[0], 1);
    wmv_set_warp_geometry(w.d.get(), 200, 100, 64, 48);
    EXPECT_EQ(w.Render(1, 0, 0, 0, 1, 0, 1), WMV_ERR_BAD_ARGUMENT);
    // A valid geometry again, so the missing plane is the only reason left for the next refusal.
    wmv_set_warp_geometry(w.d.get(), 64, 48, 64, 48);
    EXPECT_EQ(wmv_render_sprite(w.d.get(), w.sy.data(), nullptr, w.sv.data(), w.oy.data(), w.ou.data(), w.ov.data(), 1,
                                0, 0, 0, 1, 0, 1),
              WMV_ERR_BAD_ARGUMENT);
    EXPECT_EQ(wmv_render_sprite(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 1, 0, 0, 0, 1, 0, 1),
              WMV_ERR_BAD_ARGUMENT);
    EXPECT_EQ(wmv_set_warp_geometry(nullptr, 1, 1, 1, 1), WMV_ERR_BAD_ARGUMENT);
    // A scale of 0 makes the whole output margin.
    EXPECT_EQ(w.Render(0, 0, 0, 0, 0, 0, 1), WMV_OK);
    // 16 and not the top margin's 0, because an empty range puts every row in the bottom band.
    EXPECT_EQ(w.Y(0, 0), 16);
    EXPECT_EQ(w.Y(10, 40), 16);
    EXPECT_EQ(w.U(5, 5), 128);
}

TEST(SpriteFrames, RefusalsAndRepeats) {
    const std::vector<NamedSpriteStream> streams = SpriteFixtureStreams();
    const NamedSpriteStream& s = streams[0];  // 64 x 48 shifts
    const std::optional<SpriteStream> stream = ParseSpriteStream(s.bytes);
    MemoryInput input;
    DecoderPtr d = SpriteDecoder(input, stream->sequence_header, 64, 48);
    // A frame without an image before any image.
    input.SetFrame(stream->frames[1].data);
    EXPECT_EQ(wmv_decode_sprite_frame(d.get(), 64, 48, 0), WMV_ERR_BITSTREAM);
    WmvStatus status = WMV_OK;
    // Fetching the output fails as well while no image has been decoded; the pixels returned are
    // of no interest.
    Output(d.get(), 64, 48, &status);
    EXPECT_EQ(status, WMV_ERR_BITSTREAM);
    // Output sizes the frame buffers cannot hold, or none, are refused
    // before anything changes.
    for (const auto& [w, h] : {std::pair{129, 112}, {128, 113}, {0, 48}, {64, -48}}) {
        // Supplied afresh for each size, so that a refusal cannot be put down to an input already
        // used up.
        input.SetFrame(stream->frames[0].data);
        EXPECT_EQ(wmv_decode_sprite_frame(d.get(), w, h, 1), WMV_ERR_BITSTREAM) << w << "x" << h;
        EXPECT_EQ(d->frame_decoded, 0u);
    }
    input.SetFrame(stream->frames[0].data);
    // 128 x 112 fills the frame buffers exactly, the largest size accepted for this decoder.
    ASSERT_EQ(wmv_decode_sprite_frame(d.get(), 128, 112, 1), WMV_OK);
    input.SetFrame(stream->frames[0].data);
    ASSERT_EQ(wmv_decode_sprite_frame(d.get(), 64, 48, 1), WMV_OK);
    Output(d.get(), 64, 48, &status);
    ASSERT_EQ(status, WMV_OK);
    // flags non-zero: a frame without an image reads nothing more and shows
    // the last rendering again, also when its output was not fetched.
    Bytes no_image{0x80, 0xFF, 0xFF, 0xFF};
    input.SetFrame(stream->frames[2].data);
    ASSERT_EQ(wmv_decode_sprite_frame(d.get(), 64, 48, 0), WMV_OK);
    const Planes shifted = Output(d.get(), 64, 48, &status);
    // This rendering is deliberately not fetched. The output after the two repeats must be this
    // one and not the earlier one kept in shifted.
    input.SetFrame(stream->frames[3].data);
    ASSERT_EQ(wmv_decode_sprite_frame(d.get(), 64, 48, 0), WMV_OK);
    input.SetFrame(no_image);
    ASSERT_EQ(wmv_decode_sprite_frame(d.get(), 64, 48, 1), WMV_OK);
    input.SetFrame(no_image);
    ASSERT_EQ(wmv_decode_sprite_frame(d.get(), 64, 48, 1), WMV_OK);
    const Planes again = Output(d.get(), 64, 48, &status);
    ASSERT_EQ(status, WMV_OK);
    EXPECT_NE(again.y, shifted.y);
    input.SetFrame(stream->frames[3].data);
    ASSERT_EQ(wmv_decode_sprite_frame(d.get(), 64, 48, 0), WMV_OK);
    // Decoding frame 3 again with flags 0 renders the same picture, which proves that the repeats
    // had shown frame 3.
    EXPECT_EQ(Output(d.get(), 64, 48, &status).y, again.y);
    // A sprite image whose header is not intra, or that claims X8, is
    // refused.
    BitWriter p;
    p.put(0, 1).put(0, 1);
    PictureHeader inter;
    inter.kind = PictureKind::P;
    // 4 x 3 macroblocks, which is 64 x 48.
    WritePictureHeader(p, s.sequence, inter, 4, 3);
    // Plenty of bits follow the header, so the refusal comes from the picture type and not from
    // running out of data.
    p.put(0, 64);
    input.SetFrame(p.build());
    EXPECT_EQ(wmv_decode_sprite_frame(d.get(), 64, 48, 1), WMV_ERR_BITSTREAM);
    // Set directly on the decoder and cleared again below; the frame itself is one that was
    // accepted earlier.
    d->x8_picture = 1;
    input.SetFrame(stream->frames[0].data);
    EXPECT_EQ(wmv_decode_sprite_frame(d.get(), 64, 48, 1), WMV_ERR_BITSTREAM);
    d->x8_picture = 0;
    // Not in sprite mode.
    MemoryInput other;
    DecoderPtr plain = MakeDecoder("WMV3", 64, 48, &other);
    other.SetFrame(stream->frames[0].data);
    EXPECT_EQ(wmv_decode_sprite_frame(plain.get(), 64, 48, 0), WMV_ERR_BITSTREAM);
}

TEST(PostProcessing, RuleCases) {
    MemoryInput input;
    DecoderPtr d = MakeDecoder("WMV3", 16, 16, &input);
    auto line = [&](std::vector<int> v, int qp, bool smooth) {
        std::uint8_t b[10];
        for (int i = 0; i < 10; ++i) b[i] = static_cast<std::uint8_t>(v[static_cast<std::size_t>(i)]);
        // The pointer is to the first sample after the edge, so the filter reaches five samples
        // back and four forward.
        wmv_postproc_filter_line(b + 5, 1, qp, smooth, d->identity_table);
        return std::vector<int>(b, b + 10);
    };
    EXPECT_EQ(line({100, 100, 100, 100, 100, 104, 104, 104, 104, 104}, 6, true),
              (std::vector<int>{100, 100, 101, 101, 102, 103, 103, 104, 104, 104}));
    EXPECT_EQ(line({100, 100, 100, 100, 100, 140, 140, 140, 140, 140}, 6, true),
              (std::vector<int>{100, 100, 100, 100, 100, 140, 140, 140, 140, 140}));
    const std::vector<int> ramp{90, 100, 110, 120, 130, 170, 180, 190, 200, 210};
    // a0 = (2 * (120 - 180) - 5 * (130 - 170) + 4) / 8 = 10, while both sides give 0. The
    // correction is -50 / 8 = -6, so 130 becomes 136 and 170 becomes 164.
    EXPECT_EQ(line(ramp, 11, false), (std::vector<int>{90, 100, 110, 120, 136, 164, 180, 190, 200, 210}));
    // The same line with qp 10 stays as it is, because an activity of 10 is no longer below qp.
    EXPECT_EQ(line(ramp, 10, false), ramp);

    // A 32 x 32 picture: the first macroblock filters only its internal
    // edges, chroma only along macroblock edges; a group of four lines
    // takes the mode of its first.
    Planes p(32, 32, 16, 16);
    // Bands of eight columns alternate between 100 and 104, so every vertical luma edge is a small
    // step that the smoothing mode accepts. The chroma planes have one such step, on the
    // macroblock edge at column 8.
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) p.y[static_cast<std::size_t>(y * 32 + x)] = static_cast<std::uint8_t>(((x / 8) % 2) * 4 + 100);
    for (std::size_t i = 0; i < p.u.size(); ++i) p.u[i] = static_cast<std::uint8_t>((i % 16) < 8 ? 100 : 104);
    p.v = p.u;
    // Column 1 of the picture breaks the flatness of line 1 of the first
    // group only.
    p.y[1 * 32 + 4] = 200;
    Planes expected = p;
    PostProcess(expected, 6);
    std::uint8_t y[32 * 32], u[16 * 16], v[16 * 16];
    std::copy(p.y.begin(), p.y.end(), y);
    std::copy(p.u.begin(), p.u.end(), u);
    std::copy(p.v.begin(), p.v.end(), v);
    // Raster order, as in the model: each call changes samples that the next macroblocks read. The
    // column and row passed along let the filter leave out the picture's outer edges.
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 2; ++c)
            wmv_postproc_deblock_mb(d.get(), y + 16 * r * 32 + 16 * c, u + 8 * r * 16 + 8 * c, v + 8 * r * 16 + 8 * c, c, r, 6,
                                    32, 16);
    EXPECT_EQ(Bytes(y, y + 32 * 32), expected.y);
    EXPECT_EQ(Bytes(u, u + 16 * 16), expected.u);
    // The first macroblock's internal vertical edge was smoothed; chroma
    // inside it was not touched.
    EXPECT_NE(y[5 * 32 + 7], 100);
    EXPECT_EQ(u[3 * 16 + 0], 100);
    // Column 8 is the left edge of the second macroblock, where the step from 100 to 104 is
    // smoothed.
    EXPECT_NE(u[3 * 16 + 8], 104);
}

}  // namespace
}  // namespace wmvtest
