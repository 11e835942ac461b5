// The decoder's number formats: a normalised mantissa with a shift for every
// scale factor, the quantiser step and band scales built from it, the
// x^(-1/4) evaluation of the line-spectral envelope, and the noise
// generator. The tables behind them are computed once from their formulas.
#pragma once

#include <cstdint>

// value = mantissa * 2^-shift; |mantissa| in [0x3FFFFFFF, 2^31) except for
// zero (shift 0) and the quantiser steps below gain 146, which keep the
// table's scale.
struct WmaFixedFloat {
    std::int32_t shift = 0;
    std::int32_t mantissa = 0;
};

WmaFixedFloat wma_ff_normalise(std::int64_t mantissa, std::int32_t shift);
WmaFixedFloat wma_ff_multiply(WmaFixedFloat a, WmaFixedFloat b);
WmaFixedFloat wma_ff_from_double(double value);
double wma_ff_to_double(WmaFixedFloat f);

// Coefficients never pass this magnitude, so that the transform's complex
// products stay inside 32 bits.
inline constexpr std::int32_t kWmaCoefLimit = 1 << 30;
// round(a * 2^-fraction * f), limited to +-kWmaCoefLimit.
std::int32_t wma_ff_apply(std::int64_t a, int fraction, WmaFixedFloat f);

// 10^(gain / 20).
WmaFixedFloat wma_gain_to_step(std::int32_t gain);
// 10^(d / 16) for d in kWmaExp16Min..kWmaExp16Max; other d take the nearest end.
inline constexpr int kWmaExp16Min = -127;
inline constexpr int kWmaExp16Max = 62;
WmaFixedFloat wma_exp16(std::int32_t d);
// v^(-1/4) for v > 0 from a table with linear interpolation; v <= 0 gives 2^16.
WmaFixedFloat wma_inverse_quarter_power(WmaFixedFloat v);

// A first difference of a scaled linear congruential sequence.
struct WmaNoise {
    std::int32_t previous = 0;
    std::uint32_t state = 0;
};
std::int32_t wma_noise_next(WmaNoise* noise);

// A rotation, the recurrence behind every window and twiddle: the vector
// (c, s) turned by the angle of (stepC, stepS) per sample. State and step
// are kept in Q62 with 128-bit products, so that a few thousand steps drift
// by far less than the Q30 values they give out.
struct WmaRotation {
    std::int64_t c = 0, s = 0;
    std::int64_t stepC = 0, stepS = 0;
    // From angles in radians; `magnitude` at most 1.
    static WmaRotation make(double start, double step, double magnitude = 1.0);
    std::int32_t c30() const { return static_cast<std::int32_t>((c + (std::int64_t{1} << 31)) >> 32); }
    std::int32_t s30() const { return static_cast<std::int32_t>((s + (std::int64_t{1} << 31)) >> 32); }
    void advance() {
        __int128 nc = static_cast<__int128>(c) * stepC - static_cast<__int128>(s) * stepS;
        __int128 ns = static_cast<__int128>(s) * stepC + static_cast<__int128>(c) * stepS;
        const __int128 half = static_cast<__int128>(1) << 61;
        c = static_cast<std::int64_t>((nc + half) >> 62);
        s = static_cast<std::int64_t>((ns + half) >> 62);
    }
};
// round(x * 2^bits) for |x| <= 1, limited to the 32-bit range.
std::int32_t wma_fixed(double x, int bits);
