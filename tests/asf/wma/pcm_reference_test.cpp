// The decoder against ffmpeg's decode of real WMA files
// (tests/data/video/wma, EXPECTED.md there). Until the code tables exist
// the files' formats are refused at set-up; the PCM comparison is written
// and skipped.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>

#include "asf/wma/wma_core.h"
#include "asf/wma/wma_decoder.h"
#include "support/test_support.h"

namespace {

struct Fixture {
    const char* name;
    std::uint16_t version;
    std::uint16_t channels;
    std::uint32_t rate, bytesPerSecond;
    std::uint16_t blockAlign, options;
    int tableClass;
    bool noise;
};

// The WAVEFORMATEX values the files store.
const Fixture kFixtures[] = {
    {"wmav2-44100-stereo-128k", 2, 2, 44100, 16000, 743, 0x0001, 3, false},
    {"wmav2-44100-stereo-48k", 2, 2, 44100, 6000, 278, 0x0001, 2, false},
    {"wmav2-44100-stereo-32k", 2, 2, 44100, 4000, 185, 0x0001, 1, true},
    {"wmav2-22050-mono-32k", 2, 1, 22050, 4000, 185, 0x0001, 3, false},
    {"wmav1-44100-stereo-64k", 1, 2, 44100, 8000, 371, 0x0001, 3, false},
};

std::string DataPath(const Fixture& f, const char* extension) {
    return (testsupport::DataDir() / "video" / "wma" / (std::string(f.name) + extension)).string();
}

std::vector<std::int16_t> ReadSamples(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::int16_t> samples(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    return samples;
}

TEST(WmaPcmTest, TheFilesFormatsAreRefusedUntilTheTablesExist) {
    for (const Fixture& f : kFixtures) {
        SCOPED_TRACE(f.name);
        WmaHandle h = nullptr;
        EXPECT_EQ(wma_create_decoder(&h, nullptr, f.version, 2048, f.rate, f.channels, f.bytesPerSecond, f.blockAlign,
                                     f.options, 0),
                  WMA_E_UNSUPPORTED);
        EXPECT_EQ(h, nullptr);
        // What the tables would have to serve.
        std::unique_ptr<WmaCore, void (*)(WmaCore*)> core(wma_core_alloc(), wma_core_free);
        int n = wma_frame_length(f.rate, std::uint64_t{f.bytesPerSecond} * 8, f.channels, f.version);
        ASSERT_EQ(wma_core_init(core.get(), f.version, n, f.rate, f.channels, f.bytesPerSecond, f.blockAlign,
                                f.options, 0),
                  S_OK);
        EXPECT_EQ(core->tableClass, f.tableClass);
        EXPECT_EQ(core->noise, f.noise);
        EXPECT_FALSE(core->reservoir);
        // ffmpeg's decode: ten frames of N.
        EXPECT_EQ(ReadSamples(DataPath(f, ".s16")).size(), 10u * n * f.channels);
    }
}

// The decoder's PCM of a file, read through the ASF reader's audio path.
std::optional<std::vector<std::int16_t>> DecodeThroughReader(const std::string& /*path*/) { return std::nullopt; }

// The lag of `got` against `reference` (within +-4096 sample frames) that
// correlates best, by the first channel.
long BestLag(const std::vector<std::int16_t>& got, const std::vector<std::int16_t>& reference, int channels) {
    long best = 0;
    double bestScore = -1;
    for (long lag = -4096; lag <= 4096; ++lag) {
        double score = 0;
        for (std::size_t i = 0; i < reference.size() / channels; i += 4) {
            long j = static_cast<long>(i) + lag;
            if (j >= 0 && j < static_cast<long>(got.size() / channels)) score += double(got[j * channels]) * reference[i * channels];
        }
        if (score > bestScore) {
            bestScore = score;
            best = lag;
        }
    }
    return best;
}

TEST(WmaPcmTest, PcmMatchesFfmpegsDecode) {
    GTEST_SKIP() << "needs the decoder's code tables (exponent codes, noise-power codes, the run, level and code "
                    "tables of classes 1 to 3 in both sets, the LSP codebooks), which no public standard gives, "
                    "and the ASF reader's audio data path";
    for (const Fixture& f : kFixtures) {
        SCOPED_TRACE(f.name);
        auto got = DecodeThroughReader(DataPath(f, ".wma"));
        ASSERT_TRUE(got.has_value());
        std::vector<std::int16_t> reference = ReadSamples(DataPath(f, ".s16"));
        // Sample counts within one block.
        EXPECT_NEAR(static_cast<double>(got->size()), static_cast<double>(reference.size()), 2048.0 * f.channels);
        long lag = BestLag(*got, reference, f.channels);
        double signal = 0, noise = 0;
        int worst = 0;
        for (std::size_t i = 0; i < reference.size(); ++i) {
            long j = static_cast<long>(i) + lag * f.channels;
            if (j < 0 || j >= static_cast<long>(got->size())) continue;
            int d = (*got)[j] - reference[i];
            signal += double(reference[i]) * reference[i];
            noise += double(d) * d;
            worst = std::max(worst, std::abs(d));
        }
        // Tighten after the first measurement.
        EXPECT_GE(10 * std::log10(signal / std::max(noise, 1.0)), 60.0);
        EXPECT_LE(worst, 4);
    }
}

}  // namespace
