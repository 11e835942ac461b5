/*
 * Scales spectrum values with numbers kept as a 32-bit mantissa times 2^-shift, which cover a far
 * wider range than plain fixed point. Products, conversions from double and inverse fourth roots
 * all end in wma_ff_normalise, which fills the mantissa so that the next multiplication loses
 * little. Gains, powers of ten and roots come from tables built on first use and only read
 * afterwards. wma_ff_apply leaves the format again, giving a rounded integer held within
 * kWmaCoefLimit. The noise generator keeps its state in the caller's WmaNoise.
 */
#include "asf/wma/wma_fixed_float.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>

namespace {

// The lowest 64-bit value must not come in, as its negation does not fit.
std::int64_t Magnitude(std::int64_t v) { return v < 0 ? -v : v; }

// Gains 18..145: mantissas at the shift 24 - gain / 8, so that neighbouring
// gains differ by their mantissas alone.
constexpr int kStepTableFirst = 18;
constexpr int kStepTableLast = 145;

// Gain 40 is a factor of 100 at shift 19, so its mantissa is 100 * 2^19 = 52428800. These entries
// are not normalised.
const std::array<std::int32_t, kStepTableLast - kStepTableFirst + 1>& StepMantissas() {
    static const auto table = [] {
        std::array<std::int32_t, kStepTableLast - kStepTableFirst + 1> t{};
        for (int g = kStepTableFirst; g <= kStepTableLast; ++g)
            t[g - kStepTableFirst] =
                static_cast<std::int32_t>(std::llround(std::pow(10.0, g / 20.0) * std::ldexp(1.0, 24 - g / 8)));
        return t;
    }();
    return table;
}

const std::array<WmaFixedFloat, kWmaExp16Max - kWmaExp16Min + 1>& Exp16Table() {
    static const auto table = [] {
        std::array<WmaFixedFloat, kWmaExp16Max - kWmaExp16Min + 1> t{};
        for (int d = kWmaExp16Min; d <= kWmaExp16Max; ++d)
            t[d - kWmaExp16Min] = wma_ff_from_double(std::pow(10.0, d / 16.0));
        return t;
    }();
    return table;
}

// (1 + i / 256)^(-1/4) in Q30 for i = 0..256, and 2^(r / 4) in Q30.
constexpr int kQuarterSteps = 256;
// The extra entry at 256 lets the interpolation read index + 1 from the last step.
const std::array<std::int32_t, kQuarterSteps + 1>& QuarterTable() {
    static const auto table = [] {
        std::array<std::int32_t, kQuarterSteps + 1> t{};
        for (int i = 0; i <= kQuarterSteps; ++i)
            t[i] = wma_fixed(std::pow(1.0 + static_cast<double>(i) / kQuarterSteps, -0.25), 30);
        return t;
    }();
    return table;
}
const std::array<std::int32_t, 4>& QuarterRoots() {
    static const auto table = [] {
        std::array<std::int32_t, 4> t{};
        for (int r = 0; r < 4; ++r) t[r] = static_cast<std::int32_t>(std::llround(std::ldexp(std::pow(2.0, r / 4.0), 30)));
        return t;
    }();
    return table;
}

}  // namespace

WmaRotation WmaRotation::make(double start, double step, double magnitude) {
    auto q62 = [](double v) { return static_cast<std::int64_t>(std::llround(std::ldexp(std::clamp(v, -1.0, 1.0), 62))); };
    WmaRotation r;
    r.c = q62(magnitude * std::cos(start));
    r.s = q62(magnitude * std::sin(start));
    r.stepC = q62(std::cos(step));
    r.stepS = q62(std::sin(step));
    return r;
}

// Saturates at plus and minus 2147483647, so a result can always be negated: 2.0 with 30 bits
// would be 2^31 and is cut.
std::int32_t wma_fixed(double x, int bits) {
    double v = std::ldexp(x, bits);
    if (v >= 2147483647.0) return 2147483647;
    if (v <= -2147483647.0) return -2147483647;
    return static_cast<std::int32_t>(std::llround(v));
}

// Each change of the mantissa is matched in the shift, so the value stays: 5 at shift 0 is
// multiplied by 4 fourteen times and ends as 1342177280 at shift 28.
WmaFixedFloat wma_ff_normalise(std::int64_t mantissa, std::int32_t shift) {
    if (mantissa == 0) return {};
    // Too large for 32 bits: drop low bits first.
    while (Magnitude(mantissa) >= (std::int64_t{1} << 31)) {
        mantissa /= 2;
        --shift;
    }
    while (Magnitude(mantissa) < 0x1FFFFFFF) {
        mantissa *= 4;
        shift += 2;
    }
    if (Magnitude(mantissa) < 0x3FFFFFFF) {
        mantissa *= 2;
        shift += 1;
    }
    return {shift, static_cast<std::int32_t>(mantissa)};
}

WmaFixedFloat wma_ff_multiply(WmaFixedFloat a, WmaFixedFloat b) {
    std::int64_t product = static_cast<std::int64_t>(a.mantissa) * b.mantissa;
    // The high word times two: the product in 31 fraction bits, lowest bit clear.
    std::int64_t high = (product >> 32) * 2;
    if (high == 0) return {};
    // 1.0 times 1.0, each 2^30 at shift 30, arrives here as 2^29 at shift 29 and is doubled back
    // to 2^30.
    return wma_ff_normalise(high, a.shift + b.shift - 31);
}

WmaFixedFloat wma_ff_from_double(double value) {
    // Infinities and NaN become zero, since frexp gives no usable exponent for them.
    if (value == 0.0 || !std::isfinite(value)) return {};
    int exponent = 0;
    double fraction = std::frexp(value, &exponent);  // |fraction| in [0.5, 1)
    std::int64_t mantissa = std::llround(std::ldexp(fraction, 31));
    return wma_ff_normalise(mantissa, 31 - exponent);
}

double wma_ff_to_double(WmaFixedFloat f) { return std::ldexp(static_cast<double>(f.mantissa), -f.shift); }

// Here a has `fraction` fraction bits: 3 with one such bit is 1.5, and times 1.0 it rounds to 2.
std::int32_t wma_ff_apply(std::int64_t a, int fraction, WmaFixedFloat f) {
    if (a == 0 || f.mantissa == 0) return 0;
    while (Magnitude(a) >= (std::int64_t{1} << 31)) {
        a /= 2;
        --fraction;
    }
    std::int64_t product = a * f.mantissa;  // below 2^62
    std::int64_t shift = static_cast<std::int64_t>(f.shift) + fraction;
    std::int64_t result;
    if (shift <= 0) {
        // Tests against the limit shifted down, because shifting the product up first could
        // overflow 64 bits.
        if (shift < -32 || Magnitude(product) > (std::int64_t{kWmaCoefLimit} >> -shift))
            return product < 0 ? -kWmaCoefLimit : kWmaCoefLimit;
        result = product * (std::int64_t{1} << -shift);
    } else if (shift >= 63) {
        return 0;
    } else {
        result = (product + (std::int64_t{1} << (shift - 1))) >> shift;
    }
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(result, -kWmaCoefLimit, kWmaCoefLimit));
}

WmaFixedFloat wma_gain_to_step(std::int32_t gain) {
    if (gain < kStepTableFirst) return {27 - gain / 8, 233388465};
    if (gain <= kStepTableLast) return {24 - gain / 8, StepMantissas()[gain - kStepTableFirst]};
    // Far past any coded level; the coefficients saturate long before.
    return wma_ff_from_double(std::pow(10.0, std::min(gain, 1000) * 0.05));
}

WmaFixedFloat wma_exp16(std::int32_t d) {
    return Exp16Table()[std::clamp(d, kWmaExp16Min, kWmaExp16Max) - kWmaExp16Min];
}

WmaFixedFloat wma_inverse_quarter_power(WmaFixedFloat v) {
    if (v.mantissa <= 0) return wma_ff_from_double(65536.0);
    // v = (1 + f) * 2^(30 - shift) with the mantissa in [2^30, 2^31).
    WmaFixedFloat n = wma_ff_normalise(v.mantissa, v.shift);
    std::int64_t m = n.mantissa;
    if (m < (std::int64_t{1} << 30)) {  // normalised to just below 2^30
        m *= 2;
        n.shift += 1;
    }
    std::int64_t f = m - (std::int64_t{1} << 30);          // f * 2^30, below 2^30
    std::int64_t index = f >> 22;                           // 256 steps
    std::int64_t within = f & ((std::int64_t{1} << 22) - 1);
    const auto& t = QuarterTable();
    std::int64_t root = t[index] + (((t[index + 1] - t[index]) * within) >> 22);
    // v^(-1/4) = root * 2^((shift - 30) / 4)
    std::int32_t e = n.shift - 30;
    // Division rounding down, also for negative e, keeps r in 0..3 for the root table: v = 2 has e
    // = -1, so q = -1 and r = 3, giving 2^(3/4) / 2 = 2^(-1/4).
    std::int32_t q = e >= 0 ? e / 4 : -((-e + 3) / 4);
    std::int32_t r = e - 4 * q;
    std::int64_t mantissa = (root * QuarterRoots()[r]) >> 30;
    return wma_ff_normalise(mantissa, 30 - q);
}

std::int32_t wma_noise_next(WmaNoise* noise) {
    noise->state = noise->state * 1664525u + 1013904223u;
    std::int32_t s = static_cast<std::int32_t>(noise->state);
    // About 5/16 of the state, so the difference of two successive values still fits 32 bits.
    // Returning that difference weakens the low frequencies of the noise.
    std::int32_t value = (s >> 2) + (s >> 4);
    std::int32_t sample = static_cast<std::int32_t>(static_cast<std::int64_t>(value) - noise->previous);
    noise->previous = value;
    return sample;
}
