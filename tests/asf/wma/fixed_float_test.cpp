// The number formats and the computed tables, against double precision.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "asf/wma/wma_fixed_float.h"

namespace {

double Value(WmaFixedFloat f) { return wma_ff_to_double(f); }

// Zero must have shift 0. Other mantissas lie between 2^30, with a slack of 2 below it, and 2^31;
// llabs works in 64 bits, so -2^31 is refused without overflow.
bool Normalised(WmaFixedFloat f) {
    std::int64_t m = std::llabs(f.mantissa);
    return f.mantissa == 0 ? f.shift == 0 : m >= 0x3FFFFFFE && m < (std::int64_t{1} << 31);
}

TEST(WmaFixedFloatTest, MultiplicationKeepsThirtyBitsAndNormalises) {
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> mantissa(-1, 1);
    std::uniform_int_distribution<int> exponent(-60, 60);
    for (int i = 0; i < 5000; ++i) {
        double a = std::ldexp(mantissa(rng), exponent(rng)), b = std::ldexp(mantissa(rng), exponent(rng));
        WmaFixedFloat fa = wma_ff_from_double(a), fb = wma_ff_from_double(b);
        ASSERT_TRUE(Normalised(fa));
        WmaFixedFloat p = wma_ff_multiply(fa, fb);
        ASSERT_TRUE(Normalised(p)) << a << " x " << b;
        // The relative bound is a little under 2^-27; the tiny constant keeps the tolerance above
        // zero for a zero product.
        ASSERT_NEAR(Value(p), a * b, std::fabs(a * b) * 6e-9 + 1e-300) << a << " x " << b;
    }
    EXPECT_EQ(wma_ff_multiply(wma_ff_from_double(3.0), WmaFixedFloat{}).mantissa, 0);
}

// From 18 on the step is 10^(gain / 20). Below that gain / 8 is an integer division: gains 1 to 7
// give about 1.739, 8 to 15 twice that, 16 and 17 four times.
TEST(WmaFixedFloatTest, QuantiserSteps) {
    EXPECT_EQ(Value(wma_gain_to_step(20)), 10.0);
    EXPECT_EQ(Value(wma_gain_to_step(40)), 100.0);
    for (int gain = 18; gain <= 300; ++gain) {
        double expected = std::pow(10.0, gain / 20.0);
        EXPECT_NEAR(Value(wma_gain_to_step(gain)), expected, expected * 2e-8) << gain;
    }
    // Below 18 one mantissa, its shift stepping every 8 gains.
    for (int gain = 1; gain < 18; ++gain)
        EXPECT_EQ(Value(wma_gain_to_step(gain)), std::ldexp(233388465.0, -(27 - gain / 8))) << gain;
    EXPECT_TRUE(Normalised(wma_gain_to_step(146)));
    // 10^(2^20 / 20) is far beyond a double, so a finite result means that huge gains are bounded.
    EXPECT_TRUE(std::isfinite(Value(wma_gain_to_step(1 << 20))));
}

TEST(WmaFixedFloatTest, PowersOfTenInSixteenths) {
    for (int d = kWmaExp16Min; d <= kWmaExp16Max; ++d) {
        double expected = std::pow(10.0, d / 16.0);
        EXPECT_NEAR(Value(wma_exp16(d)), expected, expected * 1e-9) << d;
    }
    // Differences past the table take its ends.
    EXPECT_EQ(Value(wma_exp16(-100000)), Value(wma_exp16(kWmaExp16Min)));
    EXPECT_EQ(Value(wma_exp16(100000)), Value(wma_exp16(kWmaExp16Max)));
}

TEST(WmaFixedFloatTest, InverseQuarterPower) {
    std::mt19937 rng(2);
    // Drawing the logarithm evenly tests small and large values alike, with results from about
    // e^-10 to e^10.
    std::uniform_real_distribution<double> log(-40, 40);
    for (int i = 0; i < 5000; ++i) {
        double v = std::exp(log(rng));
        double got = Value(wma_inverse_quarter_power(wma_ff_from_double(v)));
        ASSERT_NEAR(got, std::pow(v, -0.25), std::pow(v, -0.25) * 2e-6) << v;
    }
    // Zero has no inverse power; it gives 2^16, above every result in the loop.
    EXPECT_EQ(Value(wma_inverse_quarter_power(WmaFixedFloat{})), 65536.0);
}

// The result is value * factor / 2^shift, rounded to nearest with halves going up, and limited to
// kWmaCoefLimit on both sides. In the last case 2^50 times a 30-bit mantissa no longer fits 64
// bits, yet 3 * 2^50 / 2^52 must still round to 1.
TEST(WmaFixedFloatTest, ApplyRoundsAndSaturates) {
    WmaFixedFloat three = wma_ff_from_double(3.0);
    EXPECT_EQ(wma_ff_apply(5, 0, three), 15);
    EXPECT_EQ(wma_ff_apply(-5, 1, three), -7);  // -7.5 rounds up
    EXPECT_EQ(wma_ff_apply(1, 0, wma_ff_from_double(1e-30)), 0);
    EXPECT_EQ(wma_ff_apply(3, 0, wma_ff_from_double(1e30)), kWmaCoefLimit);
    EXPECT_EQ(wma_ff_apply(-3, 0, wma_ff_from_double(1e12)), -kWmaCoefLimit);
    EXPECT_EQ(wma_ff_apply(std::int64_t{1} << 50, 52, three), 1);  // 0.75
}

TEST(WmaFixedFloatTest, NoiseGenerator) {
    WmaNoise noise;
    // 316845068 is 1013904223 >> 2 plus 1013904223 >> 4, that is 253476055 + 63369013.
    EXPECT_EQ(wma_noise_next(&noise), 316845068);
    // The state wraps at 32 bits and the value is signed.
    std::uint32_t state = 1013904223u * 1664525u + 1013904223u;
    // The cast comes before the shifts so that they keep the sign; the second output is this sum
    // less the first one.
    std::int32_t s = static_cast<std::int32_t>(state);
    EXPECT_EQ(wma_noise_next(&noise), ((s >> 2) + (s >> 4)) - 316845068);
}

}  // namespace
