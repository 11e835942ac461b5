// The fixed-point FFT, inverse MDCT and window recurrences against double
// precision.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <random>

#include "asf/wma/support/wma_reference.h"
#include "asf/wma/wma_core.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// Compares against a directly summed DFT. Direction 0 uses the negative exponent and direction 1
// the positive one, and both divide by the size.
TEST(WmaTransformTest, FftMatchesTheDftScaledByItsSize) {
    std::mt19937 rng(1);
    // Parts up to 2^29 keep each complex magnitude below 2^30, and dividing by the size means the
    // exact result cannot grow beyond that.
    std::uniform_int_distribution<std::int32_t> value(-(1 << 29), 1 << 29);
    for (int log2 = 1; log2 <= 11; ++log2) {
        const int size = 1 << log2;
        for (int direction : {0, 1}) {
            std::vector<std::int32_t> data(2 * size);
            for (auto& v : data) v = value(rng);
            std::vector<std::complex<double>> in(size);
            for (int i = 0; i < size; ++i) in[i] = {static_cast<double>(data[2 * i]), static_cast<double>(data[2 * i + 1])};
            ASSERT_EQ(wma_fft(data.data(), log2, direction), S_OK);
            std::vector<std::complex<double>> turn(size);
            for (int i = 0; i < size; ++i) turn[i] = std::polar(1.0, (direction ? 2 : -2) * kPi * i / size);
            double worst = 0;
            for (int q = 0; q < size; ++q) {
                std::complex<double> sum;
                for (int p = 0; p < size; ++p) sum += in[p] * turn[(static_cast<long>(p) * q) % size];
                sum /= size;
                worst = std::max({worst, std::fabs(sum.real() - data[2 * q]), std::fabs(sum.imag() - data[2 * q + 1])});
            }
            EXPECT_LT(worst, 64) << "size " << size << " direction " << direction;
        }
    }
    std::int32_t two[4] = {};
    EXPECT_EQ(wma_fft(two, 0, 0), E_INVALIDARG);
}

// The transform's input is PCM x 2^14 per coefficient, its output PCM x 32.
TEST(WmaTransformTest, InverseMdctOfEveryBlockSizeWithinSixteenBitPrecision) {
    std::mt19937 rng(4);
    std::normal_distribution<double> normal(0, 1);
    for (int length = 64; length <= 4096; length *= 2) {
        // Outputs up to about full scale.
        double rms = 8000 * 16384 / std::sqrt(length / 2.0);
        std::vector<std::int32_t> x(length);
        std::vector<double> v(length);
        for (int k = 0; k < length; ++k) {
            // The clamp keeps rare outliers within 32 bits. The reference then takes the rounded
            // integer, so rounding the input does not count as transform error.
            x[k] = static_cast<std::int32_t>(std::clamp(normal(rng) * rms, -1e9, 1e9));
            v[k] = x[k];
        }
        std::vector<double> y = wmatest::Imdct(v, 1.0 / 16384);
        std::uint32_t peak = 0;
        ASSERT_EQ(wma_imdct(nullptr, x.data(), length, 1.0f / 256, &peak), S_OK);
        double worst = 0, largest = 0;
        std::uint32_t magnitude = 0;
        for (int n = 0; n < 2 * length; ++n) {
            // The transform leaves L values in place, and symmetry gives the 2L outputs: the first
            // half is odd about its middle, the second even. For L = 64, outputs 0 to 31 are minus
            // x[32] to x[63], outputs 32 to 95 run from x[63] down to x[0], and outputs 96 to 127
            // are x[0] to x[31].
            double got = n < length / 2         ? -x[length / 2 + n]
                         : n < 3 * length / 2 ? x[3 * length / 2 - 1 - n]
                                              : x[n - 3 * length / 2];
            // A quarter of a PCM step is 8 units of the transform's output.
            worst = std::max(worst, std::fabs(got / 32 - y[n]));
            largest = std::max(largest, std::fabs(y[n]));
        }
        for (std::int32_t s : x) magnitude = std::max<std::uint32_t>(magnitude, static_cast<std::uint32_t>(std::abs(s)));
        EXPECT_LT(worst, 0.25) << "L = " << length << " (output up to " << largest << ")";
        // The reported peak may overstate the largest output but must not fall below it, and must
        // stay under twice its size.
        EXPECT_GE(peak, magnitude);
        EXPECT_LT(peak, 2 * magnitude);
    }
    std::int32_t odd[6] = {};
    EXPECT_EQ(wma_imdct(nullptr, odd, 6, 1.0f / 256, nullptr), E_INVALIDARG);
}

TEST(WmaTransformTest, WindowRecurrencesFollowTheSine) {
    for (int overlap : {32, 64, 128, 256, 512, 1024, 2048, 4096}) {
        WmaRotation w = wma_window_seed(overlap);
        double worst = 0;
        for (int t = 0; t < overlap; ++t) {
            // Samples sit at half steps over a quarter wave, so the seed already stands for t = 0
            // and is checked before the first advance.
            double angle = (t + 0.5) * kPi / (2 * overlap);
            worst = std::max({worst, std::fabs(w.s30() / 1073741824.0 - std::sin(angle)),
                              std::fabs(w.c30() / 1073741824.0 - std::cos(angle))});
            w.advance();
        }
        // About 1.6 units of 2^-30. The same bound holds for 32 and 4096 steps, so error that
        // builds up along the recurrence would fail here.
        EXPECT_LT(worst, 1.5e-9) << overlap;  // the Q30 rounding alone
    }
}

}  // namespace
