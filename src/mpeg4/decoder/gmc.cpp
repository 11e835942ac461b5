// Global motion compensation of S-VOPs: warping parameters from the sprite
// trajectory, warped luma and chroma positions, the interpolation of the
// reference, and a macroblock's average vector.
#include <cmath>

#include "mpeg4/decoder/decoder_internal.h"

namespace {

// Division rounded half away from zero, in double precision.
inline std::int64_t RoundDiv(double num, double den) {
    // The cast truncates toward zero, so the half takes the sign of q: -5 over 2 gives -2.5, then
    // -3.0, then -3.
    double q = num / den;
    return static_cast<std::int64_t>(q >= 0 ? q + 0.5 : q - 0.5);
}

// Smallest k with 2^k >= v, and 0 for v up to 1.
inline int Log2Ceil(std::int64_t v) {
    int k = 0;
    while ((std::int64_t(1) << k) < v) ++k;
    return k;
}

inline std::int64_t PowerOfTwoAtLeast(std::int64_t v) {
    std::int64_t p = 1;
    while (p < v) p <<= 1;
    return p;
}

// (value + 2^(k-1)) >> k.
inline std::int64_t ShiftRound(std::int64_t value, int k) {
    // The test on k avoids a shift by -1. The right shift floors, so halves go toward plus
    // infinity: with k = 1, 3 gives 2 and -3 gives -1.
    return (value + (k > 0 ? std::int64_t(1) << (k - 1) : 0)) >> k;
}

// A perspective coordinate rounded as floor(x + 0.5).
inline std::int64_t Nearest(double num, double den) {
    return static_cast<std::int64_t>(std::floor(num / den + 0.5));
}

// Both enums index the same array, ip->v, so their slots overlap: kMul and kP2 are both 2. The
// kOffU set is filled for 0 or 1 warping points and this set for 2 or 3, so code that reads the
// array must branch on the same point count as the code that filled it.
enum { kP0, kP1, kP2, kP3, kP4, kP5, kLumaShift, kChromaShift, kChromaU, kChromaV };
enum { kOffU, kOffV, kMul, kCu, kCv };

}  // namespace

// Turns the sprite trajectory into coefficients for the two warp_point functions. Up to three
// points fill ip with integers, four points fill dp with doubles, and the other structure stays
// zero. Returns 0 for no points, 1 for one to four, and kGmcTooManyPoints above that, with both
// structures zeroed.
int mpeg4_compute_warp_params(MPEG4WarpParams* ip, MPEG4WarpParamsD* dp, const MPEG4VopHeader* vop,
                              const MPEG4VolState* vol) {
    for (auto& v : ip->v) v = 0;
    for (auto& v : dp->v) v = 0;
    int points = vol->no_of_sprite_warping_points;
    if (points > 4) return kGmcTooManyPoints;
    // Warped positions count in 1/s of a sample, and r converts them to sixteenths. Accuracy 1
    // gives s = 4 and r = 4.
    std::int64_t s = 2 << vol->sprite_warping_accuracy;
    std::int64_t r = 16 / s;
    std::int64_t w = vol->coded_width, h = vol->coded_height;
    // Gradients over a power-of-two span can later be applied with a shift instead of a division
    // per sample: a width of 352 is extended to 512.
    std::int64_t wp = PowerOfTwoAtLeast(w), hp = PowerOfTwoAtLeast(h);
    std::int64_t i[4], j[4], is[4], js[4];
    i[0] = vop->vop_horizontal_mc_spatial_ref;
    j[0] = vop->vop_vertical_mc_spatial_ref;
    i[1] = i[0] + w, j[1] = j[0];
    i[2] = i[0], j[2] = j[0] + h;
    i[3] = i[0] + w, j[3] = j[0] + h;
    for (int k = 0; k < 4; ++k) {
        // The trajectory offsets are in half samples, hence the doubled corner. With s = 4, corner
        // 0 and offset 3, the result is 6 quarter samples, or 1.5 samples.
        is[k] = (s / 2) * (2 * i[k] + vop->sprite_u[k]);
        js[k] = (s / 2) * (2 * j[k] + vop->sprite_v[k]);
    }
    if (points == 0) {
        ip->v[kMul] = static_cast<std::int32_t>(s);
        return 0;
    }
    if (points == 1) {
        ip->v[kOffU] = static_cast<std::int32_t>(is[0]);
        ip->v[kOffV] = static_cast<std::int32_t>(js[0]);
        ip->v[kMul] = static_cast<std::int32_t>(s);
        // Halves the luma offset for chroma and keeps a lost low bit by forcing the result odd: 6
        // gives 3, 5 gives 3 and 3 gives 1.
        ip->v[kCu] = static_cast<std::int32_t>((is[0] >> 1) | (is[0] & 1));
        ip->v[kCv] = static_cast<std::int32_t>((js[0] >> 1) | (js[0] & 1));
        return 1;
    }
    if (points == 4) {
        // Perspective case: u = (a x + b y + c) / (g x + hh y + D W H), and v likewise with d, e
        // and f. At the origin this reduces to I0, and at x = W, y = 0 to I1, so the corners land
        // on their trajectory points. The products of several coordinates grow large, hence
        // doubles.
        double I0 = double(is[0]), I1 = double(is[1]), I2 = double(is[2]), I3 = double(is[3]);
        double J0 = double(js[0]), J1 = double(js[1]), J2 = double(js[2]), J3 = double(js[3]);
        double W = double(w), H = double(h);
        double g = ((I0 - I1 - I2 + I3) * (J2 - J3) - (I2 - I3) * (J0 - J1 - J2 + J3)) * H;
        double hh = ((I1 - I3) * (J0 - J1 - J2 + J3) - (I0 - I1 - I2 + I3) * (J1 - J3)) * W;
        double D = (I1 - I3) * (J2 - J3) - (I2 - I3) * (J1 - J3);
        double a = D * (I1 - I0) * H + g * I1;
        double b = D * (I2 - I0) * W + hh * I2;
        double c = D * I0 * W * H;
        double d = D * (J1 - J0) * H + g * J1;
        double e = D * (J2 - J0) * W + hh * J2;
        double f = D * J0 * W * H;
        double v[10] = {a, b, c, d, e, f, g, hh, D * W * H, double(s)};
        for (int k = 0; k < 10; ++k) dp->v[k] = v[k];
        return 1;
    }
    // Extrapolates the top edge's displacement from column w to column wp, in sixteenths. With w =
    // 352, wp = 512, no displacement at the left corner and 11 at the right, the virtual corner
    // moves by 512 * 11 / 352 = 16, one whole sample.
    double i1v = 16.0 * (i[0] + wp) +
                 double(RoundDiv(double((w - wp) * (r * is[0] - 16 * i[0]) + wp * (r * is[1] - 16 * i[1])),
                                 double(w)));
    double j1v = 16.0 * j[0] +
                 double(RoundDiv(double((w - wp) * (r * js[0] - 16 * j[0]) + wp * (r * js[1] - 16 * j[0])),
                                 double(w)));
    std::int64_t I1 = static_cast<std::int64_t>(i1v), J1 = static_cast<std::int64_t>(j1v);
    std::int64_t p[10] = {};
    p[kP0] = is[0];
    p[kP3] = js[0];
    std::int64_t scale = wp;
    if (points == 2) {
        // Two points describe only rotation, zoom and shift, so the matrix has two free terms: kP5
        // repeats kP1, and kP2 is the negative of kP4.
        p[kP1] = I1 - r * is[0];
        p[kP5] = p[kP1];
        p[kP2] = r * js[0] - J1;
        p[kP4] = J1 - r * js[0];
    } else {
        std::int64_t I2 =
            16 * i[0] +
            RoundDiv(double((h - hp) * (r * is[0] - 16 * i[0]) + hp * (r * is[2] - 16 * i[0])), double(h));
        std::int64_t J2 =
            16 * (j[0] + hp) +
            RoundDiv(double((h - hp) * (r * js[0] - 16 * j[0]) + hp * (r * js[2] - 16 * (j[0] + h))),
                     double(h));
        // Both gradients need one common denominator, the larger span. With wp = 512 and hp = 1024
        // the horizontal terms double and scale becomes 1024. Both spans are powers of two, so the
        // factor is whole and the division exact.
        if (wp <= hp) {
            p[kP1] = (I1 - r * is[0]) * hp / wp;
            p[kP2] = I2 - r * is[0];
            p[kP4] = (J1 - r * js[0]) * hp / wp;
            p[kP5] = J2 - r * js[0];
            scale = hp;
        } else {
            p[kP1] = I1 - r * is[0];
            p[kP2] = (I2 - r * is[0]) * wp / hp;
            p[kP4] = J1 - r * js[0];
            p[kP5] = (J2 - r * js[0]) * wp / hp;
        }
    }
    // Dividing by scale * r takes the gradients from sixteenths per span to 1/s per sample: 512 *
    // 4 = 2048 gives a shift of 11. Chroma needs two bits more because its coordinates are
    // multiplied by 4.
    p[kLumaShift] = Log2Ceil(scale * r);
    p[kChromaShift] = Log2Ceil(4 * scale * r);
    // The 8 is half a luma sample in sixteenths, which accounts for chroma samples sitting between
    // luma samples. These offsets are prescaled and go in before the shift, unlike kP0 and kP3,
    // which are added after it.
    p[kChromaU] = 2 * scale * (r * is[0] - 8);
    p[kChromaV] = 2 * scale * (r * js[0] - 8);
    for (int k = 0; k < 10; ++k) ip->v[k] = static_cast<std::int32_t>(p[k]);
    return 1;
}

// Writes the reference position of luma sample (x, y) in 1/s sample units. Callers must compare
// the result with 1: on any other value u and v are left unwritten.
int mpeg4_warp_luma_point(int x, int y, std::int64_t* u, std::int64_t* v, const MPEG4WarpParams* ip,
                          const MPEG4WarpParamsD* dp, int i0, int j0, int points) {
    std::int64_t dx = x - i0, dy = y - j0;
    switch (points) {
        case 0:
            *u = std::int64_t(ip->v[kMul]) * x;
            *v = std::int64_t(ip->v[kMul]) * y;
            return 1;
        case 1:
            *u = ip->v[kMul] * dx + ip->v[kOffU];
            *v = ip->v[kMul] * dy + ip->v[kOffV];
            return 1;
        case 2:
        case 3: {
            int k = ip->v[kLumaShift];
            *u = ShiftRound(ip->v[kP1] * dx + ip->v[kP2] * dy, k) + ip->v[kP0];
            *v = ShiftRound(ip->v[kP4] * dx + ip->v[kP5] * dy, k) + ip->v[kP3];
            return 1;
        }
        case 4: {
            const double* c = dp->v;
            double den = c[6] * dx + c[7] * dy + c[8];
            // The perspective has no finite position here, so the point is reported as failed
            // instead of dividing by zero.
            if (den == 0) return 0;
            *u = Nearest(c[0] * dx + c[1] * dy + c[2], den);
            *v = Nearest(c[3] * dx + c[4] * dy + c[5], den);
            return 1;
        }
        default:
            return kGmcLumaWarpFailed;
    }
}

int mpeg4_warp_chroma_point(int x, int y, std::int64_t* u, std::int64_t* v, const MPEG4WarpParams* ip,
                            const MPEG4WarpParamsD* dp, int i0, int j0, int points) {
    // With a zero origin, I / 2 = 2x + 0.5 is the chroma sample's place on the luma grid; the
    // factor 4 keeps it an integer.
    std::int64_t I = 4 * std::int64_t(x) - 2 * i0 + 1, J = 4 * std::int64_t(y) - 2 * j0 + 1;
    switch (points) {
        case 0:
            *u = std::int64_t(ip->v[kMul]) * x + ip->v[kCu];
            *v = std::int64_t(ip->v[kMul]) * y + ip->v[kCv];
            return 1;
        case 1:
            *u = ip->v[kMul] * (x - i0 / 2) + ip->v[kCu];
            *v = ip->v[kMul] * (y - j0 / 2) + ip->v[kCv];
            return 1;
        case 2:
        case 3: {
            int k = ip->v[kChromaShift];
            *u = ShiftRound(ip->v[kP1] * I + ip->v[kP2] * J + ip->v[kChromaU], k);
            *v = ShiftRound(ip->v[kP4] * I + ip->v[kP5] * J + ip->v[kChromaV], k);
            return 1;
        }
        case 4: {
            const double* c = dp->v;
            // Numerator and denominator are both scaled by 8 to clear the fractions from I / 2.
            // Dividing base by den gives s / 4, the half luma sample of siting expressed in chroma
            // units.
            double den = 8 * c[8] + 4 * (c[6] * I + c[7] * J);
            if (den == 0) return 0;
            double base = (2 * c[8] + c[6] * I + c[7] * J) * c[9];
            *u = Nearest(4 * c[2] + 2 * (c[0] * I + c[1] * J) - base, den);
            *v = Nearest(4 * c[5] + 2 * (c[3] * I + c[4] * J) - base, den);
            return 1;
        }
        default:
            return kGmcChromaWarpFailed;
    }
}

namespace {

// Bilinear sample at (u, v), given in 1/s units. Coordinates are clamped to the picture, so
// positions outside it repeat the edge samples and need no padding around ref.
inline int Sample(const std::uint8_t* ref, int stride, int w, int h, std::int64_t u, std::int64_t v, int acc,
                  int rounding) {
    int s = 2 << acc;
    // The shift floors and the mask stays non-negative, so they agree left of the picture too:
    // with s = 4, u = -3 splits into column -1 and fraction 1.
    std::int64_t xi = u >> (acc + 1), yi = v >> (acc + 1);
    int fx = static_cast<int>(u & (s - 1)), fy = static_cast<int>(v & (s - 1));
    // Clamping happens in 64 bits, before the narrowing, so a far-off position cannot wrap back
    // into the picture.
    auto cx = [&](std::int64_t c) { return static_cast<int>(c < 0 ? 0 : (c > w - 1 ? w - 1 : c)); };
    auto cy = [&](std::int64_t c) { return static_cast<int>(c < 0 ? 0 : (c > h - 1 ? h - 1 : c)); };
    int x0 = cx(xi), x1 = cx(xi + 1), y0 = cy(yi), y1 = cy(yi + 1);
    int p00 = ref[y0 * stride + x0], p01 = ref[y0 * stride + x1];
    int p10 = ref[y1 * stride + x0], p11 = ref[y1 * stride + x1];
    // The weights sum to s * s, which the shift divides out. With s = 4, halfway between 10 and 11
    // in a row gives (168 + 8) >> 4 = 11, or 10 when rounding is 1.
    int val =
        ((s - fy) * ((s - fx) * p00 + fx * p01) + fy * ((s - fx) * p10 + fx * p11) + s * s / 2 - rounding) >>
        (2 * (acc + 1));
    return val < 0 ? 0 : (val > 255 ? 255 : val);
}

inline std::int64_t RoundHalfAway(std::int64_t num, std::int64_t den) {
    if (num == 0) return 0;
    std::int64_t a = num < 0 ? -num : num;
    std::int64_t q = (a + den / 2) / den;
    return num < 0 ? -q : q;
}

}  // namespace

// Predicts a 16x16 luma block into dst, packed at 16 bytes per row, and derives the macroblock's
// average vector. Returns 0 if a point cannot be warped; dst may then be partly written, and both
// averages are 0.
int mpeg4_gmc_luma_mb(MPEG4DecoderContext* dc, std::uint8_t* dst, int x, int y, const std::uint8_t* ref,
                      int ref_stride, int* avg_x, int* avg_y) {
    const MPEG4VolState* vol = dc->vol;
    const MPEG4VopHeader* vop = vol->time_base->vop;
    const MPEG4Picture* pic = dc->picture;
    MPEG4WarpParams ip;
    MPEG4WarpParamsD dp;
    // The result can be ignored because more than four points make the first mpeg4_warp_luma_point
    // call fail.
    mpeg4_compute_warp_params(&ip, &dp, vop, vol);
    int points = vol->no_of_sprite_warping_points;
    int acc = vol->sprite_warping_accuracy;
    int s = 2 << acc;
    std::int64_t sum_u = 0, sum_v = 0;
    *avg_x = *avg_y = 0;
    for (int r = 0; r < 16; ++r) {
        for (int c = 0; c < 16; ++c) {
            std::int64_t u, v;
            if (mpeg4_warp_luma_point(x + c, y + r, &u, &v, &ip, &dp, 0, 0, points) != 1) return 0;
            dst[r * 16 + c] = static_cast<std::uint8_t>(
                Sample(ref, ref_stride, pic->width, pic->height, u, v, acc, vop->vop_rounding_type));
            // Subtracting the unwarped position leaves the displacement, still in 1/s units.
            sum_u += u - std::int64_t(s) * (x + c);
            sum_v += v - std::int64_t(s) * (y + r);
        }
    }
    // 256 * s would give whole samples, so 128 * s gives half samples and 64 * s quarter samples.
    // If all 256 samples move by 6 with s = 4, the sum 1536 becomes 3 half samples or 6 quarter
    // samples.
    std::int64_t den = (pic->quarter_sample ? 64 : 128) * std::int64_t(s);
    *avg_x = static_cast<int>(RoundHalfAway(sum_u, den));
    *avg_y = static_cast<int>(RoundHalfAway(sum_v, den));
    return 1;
}

// Takes x and y in luma samples and halves them. Both chroma planes share one warped position per
// sample, and a failed warp returns kGmcBlockWarpFailed with the destinations possibly partly
// written.
int mpeg4_gmc_chroma_mb(MPEG4DecoderContext* dc, std::uint8_t* dst_u, std::uint8_t* dst_v, int dst_stride,
                        int x, int y, const std::uint8_t* ref_u, const std::uint8_t* ref_v, int ref_stride) {
    const MPEG4VolState* vol = dc->vol;
    const MPEG4VopHeader* vop = vol->time_base->vop;
    const MPEG4Picture* pic = dc->picture;
    MPEG4WarpParams ip;
    MPEG4WarpParamsD dp;
    mpeg4_compute_warp_params(&ip, &dp, vop, vol);
    int points = vol->no_of_sprite_warping_points;
    int acc = vol->sprite_warping_accuracy;
    int cx = x / 2, cy = y / 2;
    for (int r = 0; r < 8; ++r) {
        for (int c = 0; c < 8; ++c) {
            std::int64_t u, v;
            if (mpeg4_warp_chroma_point(cx + c, cy + r, &u, &v, &ip, &dp, 0, 0, points) != 1) return kGmcBlockWarpFailed;
            dst_u[r * dst_stride + c] = static_cast<std::uint8_t>(Sample(
                ref_u, ref_stride, pic->chroma_width, pic->chroma_height, u, v, acc, vop->vop_rounding_type));
            dst_v[r * dst_stride + c] = static_cast<std::uint8_t>(Sample(
                ref_v, ref_stride, pic->chroma_width, pic->chroma_height, u, v, acc, vop->vop_rounding_type));
        }
    }
    return 1;
}
