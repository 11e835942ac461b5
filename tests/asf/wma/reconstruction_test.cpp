// Blocks of mixed sizes through the transform, windows, tails, overlap-add
// and hand-out: the MDCT of a signal comes back as the signal.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>

#include "asf/wma/support/wma_reference.h"
#include "asf/wma/wma_core.h"
#include "asf/wma/wma_decoder.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// A core comes from wma_core_alloc and has to go back through wma_core_free, so the default delete
// of unique_ptr would not do.
struct CoreFree {
    void operator()(WmaCore* c) const { wma_core_free(c); }
};

// Covers equal neighbours, steps down (2048 to 256, 256 to 128) and steps up (128 to 512, 512 to
// 2048), so both window slopes meet shorter and longer neighbours. Each size must be one the
// pipeline's core is set up for, 128 to 2048.
const std::vector<int> kSizes = {2048, 2048, 256, 256, 128, 512, 2048, 1024, 2048, 2048};

// Gives each block its length and its neighbours' lengths. The first and last have a neighbour
// missing and use their own size: {2048, 512, 512, 2048} starts with {2048, 2048, 512}, then {512,
// 2048, 512}.
std::vector<wmatest::BlockShape> Shapes(const std::vector<int>& sizes) {
    std::vector<wmatest::BlockShape> shapes;
    for (std::size_t i = 0; i < sizes.size(); ++i)
        shapes.push_back({sizes[i], i ? sizes[i - 1] : sizes[i], i + 1 < sizes.size() ? sizes[i + 1] : sizes[i]});
    return shapes;
}

// Runs the core's reconstruction over `shapes`; coefficients(block, channel)
// gives each block's spectrum in PCM units (empty: the channel is not coded).
// Hands the samples out `piece` sample frames at a time.
class Pipeline {
public:
    using Spectrum = std::function<std::vector<double>(std::size_t block, int channel)>;

    Pipeline() : core_(wma_core_alloc()) {
        // Variable blocks 2048 down to 128, stereo.
        int n = wma_frame_length(44100, 16000 * 8, 2, 2);
        // Options 0x000F at 8000 bytes per second per channel allow 16 blocks a frame, so the
        // smallest is 2048 / 16 = 128.
        EXPECT_EQ(wma_core_init(core_.get(), 2, n, 44100, 2, 16000, 2230, 0x000F, 0), S_OK);
        wma_setup_channels(core_.get());
        core_->firstBlock = false;  // no discard: the test compares from the start
    }

    // Per block: store the old tail, set the new shape, load and transform the spectra, finish the
    // block, then drain it. The core keeps its tail after the last block, so a second run on the
    // same object would overlap with the first; the tests use a fresh Pipeline per run.
    std::vector<std::int16_t> Run(const std::vector<wmatest::BlockShape>& shapes, const Spectrum& spectrum,
                                  std::uint32_t piece, std::uint32_t* largestCall = nullptr) {
        WmaCore& c = *core_;
        std::vector<std::int16_t> out;
        for (std::size_t b = 0; b < shapes.size(); ++b) {
            for (int ch = 0; ch < 2; ++ch) {
                // Must come before the coefficients are loaded, because the transform works in
                // place in the same array and the new block needs the old tail for its overlap.
                wma_store_tail(&c, ch);
                c.ch[ch].pending = kWmaNothingPending;
            }
            // Sets blockLength, which the loading loop and the transform below depend on.
            EXPECT_EQ(wma_setup_block(&c, shapes[b].length, shapes[b].previous, shapes[b].next), S_OK);
            for (int ch = 0; ch < 2; ++ch) {
                std::vector<double> v = spectrum(b, ch);
                c.ch[ch].coded = !v.empty();
                // The coefficients are fixed point with 14 fraction bits: 1.5 is stored as 24576.
                // This factor and the 1/256 passed to the transform together set the output level,
                // so one cannot change without the other.
                for (int k = 0; k < c.blockLength; ++k)
                    c.ch[ch].coefs[k] = v.empty() ? 0 : static_cast<std::int32_t>(std::lround(v[k] * 16384));
                if (!v.empty()) wma_imdct(&c, c.ch[ch].coefs, c.blockLength, 1.0f / 256, nullptr);
            }
            std::uint16_t ready = 0;
            wma_block_done(&c, &ready);
            // A block completes the samples from the start of its left overlap to the start of its
            // right one; the rest waits for the next block. A 2048 block between 256 and 512 gives
            // 2816 - 896 = 1920.
            EXPECT_EQ(ready, shapes[b].rightStart() - shapes[b].leftStart());
            for (;;) {
                std::vector<std::uint8_t> buffer(piece * 4);
                // In and out: it asks for up to 4096 sample frames and comes back with the number
                // delivered, which the buffer size also limits.
                std::uint16_t count = 4096;
                wma_output_pcm_core(&c, &count, buffer.data(), static_cast<std::uint32_t>(buffer.size()));
                // Zero means the block is drained. Leaving earlier would lose samples, since the
                // next block marks the channels as having nothing pending.
                if (count == 0) break;
                if (largestCall) *largestCall = std::max<std::uint32_t>(*largestCall, count);
                std::size_t at = out.size();
                // One stereo sample frame is two values, or four bytes, which is where the factors
                // 2 and 4 come from.
                out.resize(at + 2 * count);
                std::memcpy(&out[at], buffer.data(), 4 * count);
            }
        }
        return out;
    }

private:
    std::unique_ptr<WmaCore, CoreFree> core_;
};

// Two sines with frequencies in Hz at 44.1 kHz. The weights add up to 1, so the amplitude is also
// the upper bound of the signal.
std::vector<double> Signal(std::size_t length, double amplitude, double f1, double f2) {
    std::vector<double> s(length);
    for (std::size_t t = 0; t < length; ++t)
        s[t] = amplitude * (0.7 * std::sin(2 * kPi * f1 * t / 44100) + 0.3 * std::sin(2 * kPi * f2 * t / 44100 + 1));
    return s;
}

TEST(WmaReconstructionTest, TheMdctOfASignalComesBackAsTheSignal) {
    auto shapes = Shapes(kSizes);
    auto origins = wmatest::BlockOrigins(shapes);
    std::size_t total = static_cast<std::size_t>(origins.back() + 2 * kSizes.back());
    // The channels differ, so a swap or a leak between them would show as error, and both
    // amplitudes stay below 32767, so nothing clips.
    std::vector<double> signal[2] = {Signal(total, 25000, 440, 3100), Signal(total, 12000, 97, 9000)};
    Pipeline p;
    auto out = p.Run(
        shapes, [&](std::size_t b, int ch) { return wmatest::Mdct(signal[ch], origins[b], shapes[b]); }, 4096);
    ASSERT_EQ(out.size(), 2 * static_cast<std::size_t>(origins.back() + shapes.back().rightStart()));
    // The first block's rising overlap has no tail before it.
    std::size_t from = static_cast<std::size_t>(shapes[0].overlapLeft());
    double worst = 0, sum = 0;
    // The output is interleaved: i % 2 is the channel and i / 2 the time.
    for (std::size_t i = 2 * from; i < out.size(); ++i) {
        double e = std::fabs(out[i] - signal[i % 2][i / 2]);
        worst = std::max(worst, e);
        sum += e;
    }
    EXPECT_LE(worst, 2.0);
    // Rounding to whole samples alone costs about 0.25 on average, so 0.7 leaves little room for a
    // systematic error that the limit of 2 would let through.
    EXPECT_LT(sum / (out.size() - 2 * from), 0.7);
}

TEST(WmaReconstructionTest, OverlapSumsSaturate) {
    auto shapes = Shapes({2048, 2048, 512, 2048});
    auto origins = wmatest::BlockOrigins(shapes);
    std::size_t total = static_cast<std::size_t>(origins.back() + 4096);
    // The peaks go well beyond the 16-bit range, so the overlap sums must be clamped and not wrap
    // to the other sign.
    std::vector<double> loud = Signal(total, 46000, 300, 1200);
    Pipeline p;
    auto out = p.Run(shapes, [&](std::size_t b, int) { return wmatest::Mdct(loud, origins[b], shapes[b]); }, 4096);
    int clipped = 0;
    for (std::size_t i = 2 * 2048; i < out.size(); ++i) {
        double s = loud[i / 2];
        // The thresholds sit 2 beyond the sample range's low end and 2 beyond its high end at
        // 32767, matching the tolerance of the last branch: a sum near a limit may come out
        // clamped or not and still pass.
        if (s > 32769) {
            EXPECT_EQ(out[i], 32767) << i;
            ++clipped;
        } else if (s < -32770) {
            EXPECT_EQ(out[i], -32768) << i;
            ++clipped;
        } else {
            EXPECT_NEAR(out[i], s, 2.0) << i;
        }
    }
    // Makes sure the signal really clipped, or the two saturation branches would prove nothing.
    EXPECT_GT(clipped, 1000);
}

TEST(WmaReconstructionTest, AChannelNotCodedFadesItsTailThenFallsSilent) {
    auto shapes = Shapes({2048, 2048, 1024, 2048});
    auto origins = wmatest::BlockOrigins(shapes);
    std::vector<double> signal = Signal(static_cast<std::size_t>(origins.back() + 4096), 20000, 700, 2000);
    std::vector<std::vector<double>> y;  // what the blocks carry, for the reference
    auto spectrum = [&](std::size_t b, int ch) {
        if (ch == 1 && b == 2) return std::vector<double>{};
        return wmatest::Mdct(signal, origins[b], shapes[b]);
    };
    // The reference follows channel 1 alone. Its missing block contributes zeros of full window
    // length, so the overlap-add still places the neighbours' halves correctly.
    for (std::size_t b = 0; b < shapes.size(); ++b) {
        auto v = spectrum(b, 1);
        y.push_back(v.empty() ? std::vector<double>(2 * shapes[b].length, 0.0) : wmatest::Imdct(v, 1.0));
    }
    auto reference = wmatest::OverlapAdd(shapes, y);
    Pipeline p;
    auto out = p.Run(shapes, spectrum, 4096);
    const wmatest::BlockShape& quiet = shapes[2];
    long start = origins[2] + quiet.leftStart();
    for (long t = start; t < origins[2] + quiet.rightStart(); ++t) {
        double got = out[2 * t + 1];
        if (t < origins[2] + quiet.leftEnd())
            EXPECT_NEAR(got, reference[t], 2.0) << t;  // the previous block's tail, faded
        else
            EXPECT_EQ(got, 0) << t;
    }
    // The faded tail must be loud near its start; otherwise plain silence would pass the
    // comparison above.
    EXPECT_GT(std::fabs(reference[start + 10]), 1000);
}

TEST(WmaReconstructionTest, SmallBuffersHandOutTheSameSamplesInPieces) {
    auto shapes = Shapes({2048, 512, 512, 2048});
    auto origins = wmatest::BlockOrigins(shapes);
    std::vector<double> signal = Signal(static_cast<std::size_t>(origins.back() + 4096), 15000, 1000, 5000);
    auto spectrum = [&](std::size_t b, int) { return wmatest::Mdct(signal, origins[b], shapes[b]); };
    // Three separate pipelines, because each keeps the state of its last block.
    Pipeline whole, ones, twos;
    auto all = whole.Run(shapes, spectrum, 4096);
    std::uint32_t largest = 0;
    // A 4-byte buffer holds one stereo sample frame, an 8-byte one two.
    EXPECT_EQ(ones.Run(shapes, spectrum, 1, &largest), all);
    EXPECT_EQ(largest, 1u);
    // Run only ever raises this value, so it has to be cleared between runs.
    largest = 0;
    EXPECT_EQ(twos.Run(shapes, spectrum, 2, &largest), all);
    EXPECT_EQ(largest, 2u);
}

}  // namespace
