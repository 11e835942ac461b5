// Truncated and corrupted copies of every audio test file through every
// parser: each call answers (a failure or a partial record), never crashes.
// The sanitizer build turns any out-of-bounds access or UB into a failure.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>

#include "audio/audio_probe_registry.h"
#include "audio/audio_test_util.h"
#include "audio/m4a_parser.h"

using namespace audiotest;

namespace {

constexpr std::uint32_t kKinds[] = {1, 2, 3, 5, 7, 8, 9, 11, 12, 13, 15, 17};

std::vector<std::string> AudioFiles() {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(testsupport::DataDir() / "audio")) {
        const std::string n = e.path().filename().string();
        if (n != "make.sh" && n != "EXPECTED.md") names.push_back(n);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Every operation of a fresh parser of each kind on one stream.
void RunAllParsers(const Bytes& bytes, bool viaFile) {
    for (std::uint32_t kind : kKinds) {
        for (int pass : {0, 1}) {
            std::unique_ptr<AudioParser> p(CreateAudioParser(kind));
            ASSERT_NE(p, nullptr);
            std::unique_ptr<BufferStream> mem;
            std::unique_ptr<FileStream> file;
            MediaStream* s;
            if (viaFile) {
                file = std::make_unique<FileStream>(bytes);
                s = file->get();
            } else {
                mem = std::make_unique<BufferStream>(bytes);
                s = mem->get();
            }
            AudioProbeResult r{};
            p->Probe(s, &r, pass);
            AudioStreamInfo info{};
            p->GetInfo(s, &info, pass == 0 ? kAudioScanOneFrame : kAudioScanWholeFile);
            AudioTagInfo tags{};
            p->GetTags(s, &tags);
            ReleaseAudioTagInfo(&tags);
        }
    }
    AudioProbeRegistry reg;
    AudioProbeResult r{};
    AudioStreamInfo info{};
    reg.ProbeBufferInfo(bytes.data(), static_cast<std::int64_t>(bytes.size()), &r, &info);
}

std::vector<std::size_t> CutPoints(std::size_t size) {
    std::vector<std::size_t> cuts = {0,  1,  2,  3,  4,   5,   7,   8,   10,  12,   13,
                                     16, 24, 36, 64, 100, 128, 137, 230, 417, 1024, 4096};
    for (std::size_t d : {2u, 3u, 5u}) cuts.push_back(size / d);
    for (std::size_t back : {1u, 9u, 128u, 137u, 143u, 500u}) cuts.push_back(size > back ? size - back : 0);
    cuts.erase(std::remove_if(cuts.begin(), cuts.end(), [&](std::size_t c) { return c >= size; }),
               cuts.end());
    std::sort(cuts.begin(), cuts.end());
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
    return cuts;
}

}  // namespace

TEST(AudioRobustness, TruncatedFiles) {
    for (const std::string& name : AudioFiles()) {
        SCOPED_TRACE(name);
        const Bytes file = Load(name);
        for (std::size_t cut : CutPoints(file.size())) {
            SCOPED_TRACE(cut);
            Bytes part(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(cut));
            RunAllParsers(part, false);
            if (cut < 64 || cut == file.size() / 2) RunAllParsers(part, true);
        }
        // The whole file through a file stream and the registry by name.
        RunAllParsers(file, true);
        AudioProbeRegistry reg;
        AudioProbeResult r{};
        reg.ProbeFile(AudioFile(name).c_str(), &r);
    }
}

// Random bytes over the headers (the first bytes, and the tag areas at the
// end), several seeds per file.
TEST(AudioRobustness, CorruptedHeaders) {
    for (const std::string& name : AudioFiles()) {
        SCOPED_TRACE(name);
        const Bytes file = Load(name);
        for (std::uint32_t seed = 1; seed <= 6; ++seed) {
            SCOPED_TRACE(seed);
            std::mt19937 rng(seed * 7919 + static_cast<std::uint32_t>(file.size()));
            Bytes bad = file;
            const std::size_t span = std::min<std::size_t>(bad.size(), seed % 2 ? 64 : 512);
            for (std::size_t i = 0; i < span; ++i)
                if (rng() % 4 == 0) bad[i] = static_cast<std::uint8_t>(rng());
            for (std::size_t i = bad.size() > 300 ? bad.size() - 300 : 0; i < bad.size(); ++i)
                if (rng() % 8 == 0) bad[i] = static_cast<std::uint8_t>(rng());
            RunAllParsers(bad, false);
        }
        // Every size-like byte of the first 64 forced to its extremes.
        for (std::uint8_t v : {0x00, 0xFF, 0x7F, 0x80}) {
            Bytes bad = file;
            for (std::size_t i = 4; i < std::min<std::size_t>(bad.size(), 64); i += 5) bad[i] = v;
            RunAllParsers(bad, false);
        }
    }
}

// The decoder configuration reader of the MP4 object: any bytes, any length.
TEST(AudioRobustness, AudioSpecificConfigFuzz) {
    std::mt19937 rng(42);
    M4AParser p;
    for (int i = 0; i < 2000; ++i) {
        Bytes config(rng() % 12);
        for (auto& b : config) b = static_cast<std::uint8_t>(rng());
        AudioStreamInfo info{};
        std::uint32_t type = 0;
        p.ParseAudioSpecificConfig(config.empty() ? nullptr : config.data(), config.size(), &type, &info);
    }
}
