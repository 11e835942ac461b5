// The decoder against ffmpeg's decode of real WMA files
// (tests/data/video/wma, EXPECTED.md there), through the ASF reader's
// audio path. Until the code tables exist the files' formats are refused at
// set-up; the PCM comparison is written and skipped while any is empty.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <memory>
#include <optional>

#include "asf/asf_reader.h"
#include "asf/wma/wma_core.h"
#include "asf/wma/wma_decoder.h"
#include "asf/wma/wma_tables.h"
#include "support/test_support.h"

namespace {

// One real file: the format values handed to the decoder, then what set-up must derive from them.
// tableClass and noise are expected results, not inputs, so changing a rate or channel count means
// working them out again.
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

// The name is a file stem shared by the compressed file (.wma) and ffmpeg's decode of it (.s16).
std::string DataPath(const Fixture& f, const char* extension) {
    return (testsupport::DataDir() / "video" / "wma" / (std::string(f.name) + extension)).string();
}

// Reads headerless 16-bit samples in the host's byte order, channels interleaved. A file that
// cannot be opened gives an empty vector, not an error, so it shows up only in the callers' size
// checks. An odd last byte is dropped.
std::vector<std::int16_t> ReadSamples(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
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
        // A refused creation must leave the handle null, so there is nothing to destroy here.
        EXPECT_EQ(h, nullptr);
        // What the tables would have to serve.
        std::unique_ptr<WmaCore, void (*)(WmaCore*)> core(wma_core_alloc(), wma_core_free);
        // The file stores bytes per second and the function takes bits, so the value is widened to
        // 64 bits before the multiplication, which then cannot overflow.
        int n = wma_frame_length(f.rate, std::uint64_t{f.bytesPerSecond} * 8, f.channels, f.version);
        ASSERT_EQ(wma_core_init(core.get(), f.version, n, f.rate, f.channels, f.bytesPerSecond, f.blockAlign,
                                f.options, 0),
                  S_OK);
        // Worked for the 32k file: 4000 x 8 / (2 x 44100) = 0.363 bits per sample, which gives
        // class 1 with noise substitution; the 128k file has 1.451 and gets class 3 without it.
        EXPECT_EQ(core->tableClass, f.tableClass);
        EXPECT_EQ(core->noise, f.noise);
        EXPECT_FALSE(core->reservoir);
        // ffmpeg's decode: ten frames of N.
        EXPECT_EQ(ReadSamples(DataPath(f, ".s16")).size(), 10u * n * f.channels);
    }
}

// The decoder's PCM of a file, read through the ASF reader's audio path:
// the file's audio stream selected decoded, every sample taken.
std::optional<std::vector<std::int16_t>> DecodeThroughReader(const std::string& path) {
    // Declared before the buffer, the source and the closer: locals are destroyed in reverse
    // order, so the reader is closed while the file and buffer it was given still exist.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), std::fclose);
    if (!file) return std::nullopt;
    std::uint8_t buffer[kAsfSourceBufferSize];
    AsfSource source{file.get(), buffer};
    AsfReader* reader = asf_create(&source);
    // Holds the address of the reader variable, not its value, because asf_open and
    // asf_open_decoders take that address too and may change the pointer. Whatever it holds at
    // return is what gets closed.
    std::unique_ptr<AsfReader*, void (*)(AsfReader**)> closer(&reader, [](AsfReader** r) { asf_close(r); });
    std::uint32_t count = 0;
    const AsfStreamEntry* list = nullptr;
    if (!reader || asf_open(&reader, kAsfOutputCompressed, 0, -1, kAsfReadCursor) != ASF_OK ||
        asf_get_stream_list(reader, &count, &list) != ASF_OK)
        return std::nullopt;
    // A copy, because the list is const and the next step overwrites the kind fields.
    std::vector<AsfStreamEntry> selection(list, list + count);
    // The kind field changes meaning here: in the list it says what the stream is, in the
    // selection how it is to be delivered.
    for (AsfStreamEntry& e : selection) e.kind = e.kind == kAsfKindAudio ? kAsfModeDecoded : kAsfModeOff;
    if (asf_open_decoders(&reader, selection.data()) != ASF_OK) return std::nullopt;
    std::vector<std::int16_t> pcm;
    std::vector<std::uint8_t> samples(4096 * 4);
    // The bound makes the test end even if the reader never reports the end of data.
    for (int i = 0; i < 100000; ++i) {
        std::uint32_t stream = 0, info = 0;
        const AsfStatus st = asf_read_next_sample(reader, &stream, &info, 0);
        // Tested before the general status check, so that the normal end returns the collected PCM
        // and not nullopt.
        if (st == ASF_END_OF_DATA || stream == kAsfNoStream) break;
        if (st != ASF_OK) return std::nullopt;
        AsfAudioStreamInfo a{};
        asf_get_audio_stream_info(reader, static_cast<std::uint16_t>(stream), &a);
        // Starts at 1 only to enter the loop. One compressed sample may need several calls, so it
        // asks until a call yields nothing, at most 64 times.
        for (std::uint32_t got = 1, guard = 0; got && guard < 64; ++guard) {
            got = 0;
            if (asf_get_audio_samples(reader, samples.data(), nullptr, 4096, &got, nullptr) != ASF_OK)
                return std::nullopt;
            const std::size_t at = pcm.size();
            // The count is in sample frames: 1024 stereo frames grow the vector by 2048 values,
            // and the copy below takes 4096 bytes.
            pcm.resize(at + std::size_t{got} * a.channels);
            std::memcpy(pcm.data() + at, samples.data(), (pcm.size() - at) * 2);
        }
    }
    return pcm;
}

// The decoder's table slots that are still empty, by name.
std::vector<std::string> EmptyTables() {
    const WmaTables& t = wma_builtin_tables();
    std::vector<std::string> empty;
    if (t.exponentCodes.empty()) empty.push_back("the exponent codes");
    if (t.noisePowerCodes.empty()) empty.push_back("the noise-power codes");
    // Classes are indexed from 0 but named from 1, as in tableClass: runLevel[0][1] is reported as
    // class 1, set 1.
    for (int c = 0; c < 3; ++c)
        for (int set = 0; set < 2; ++set)
            if (t.runLevel[c][set].empty())
                empty.push_back("the run-level table of class " + std::to_string(c + 1) + ", set " + std::to_string(set));
    for (int i = 0; i < kWmaLspCount; ++i)
        if (!t.lspCodebooks[i]) empty.push_back("LSP codebook " + std::to_string(i));
    return empty;
}

// The lag of `got` against `reference` (within +-4096 sample frames) that
// correlates best, by the first channel.
long BestLag(const std::vector<std::int16_t>& got, const std::vector<std::int16_t>& reference, int channels) {
    long best = 0;
    double bestScore = -1;
    // A positive lag means the decoder's output runs later than the reference. Only a strictly
    // greater score replaces the best, so among equal scores the lowest lag stays.
    for (long lag = -4096; lag <= 4096; ++lag) {
        double score = 0;
        // Every fourth frame is enough to find the peak and keeps the search affordable: ten
        // frames of 2048 make 5120 products for each of 8193 lags.
        for (std::size_t i = 0; i < reference.size() / channels; i += 4) {
            long j = static_cast<long>(i) + lag;
            // Frames that fall outside the output add nothing. The sum is kept in double because a
            // few full-scale products already exceed 32 bits.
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
    const std::vector<std::string> empty = EmptyTables();
    if (!empty.empty()) {
        std::string names;
        for (const std::string& n : empty) names += (names.empty() ? "" : ", ") + n;
        GTEST_SKIP() << "the WMA decoder's code tables, which no public standard gives, are empty: " << names;
    }
    for (const Fixture& f : kFixtures) {
        SCOPED_TRACE(f.name);
        auto got = DecodeThroughReader(DataPath(f, ".wma"));
        ASSERT_TRUE(got.has_value());
        std::vector<std::int16_t> reference = ReadSamples(DataPath(f, ".s16"));
        // Sample counts within one block.
        EXPECT_NEAR(static_cast<double>(got->size()), static_cast<double>(reference.size()), 2048.0 * f.channels);
        long lag = BestLag(*got, reference, f.channels);
        // Energies over the samples present on both sides. The 60 dB limit below allows the error
        // a millionth of the signal's energy: with a reference rms of 10000, an error rms of 10.
        // Flooring the noise at 1 avoids dividing by zero on an exact match.
        double signal = 0, noise = 0;
        int worst = 0;
        for (std::size_t i = 0; i < reference.size(); ++i) {
            // The lag counts sample frames but the index counts interleaved values, hence the
            // factor. With lag 2 in stereo, value 5 (right, frame 2) meets value 9 (right, frame
            // 4).
            long j = static_cast<long>(i) + lag * f.channels;
            if (j < 0 || j >= static_cast<long>(got->size())) continue;
            int d = (*got)[j] - reference[i];
            signal += double(reference[i]) * reference[i];
            noise += double(d) * d;
            worst = std::max(worst, std::abs(d));
        }
        // Tighten after the first measurement.
        EXPECT_GE(10 * std::log10(signal / std::max(noise, 1.0)), 60.0);
        // The energy ratio averages over the file and could hide one bad sample, so the largest
        // single difference is limited as well.
        EXPECT_LE(worst, 4);
    }
}

}  // namespace
