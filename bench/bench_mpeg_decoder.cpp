// The MPEG-1/2 picture decoder through its own API: every picture of a
// stream (or its I pictures only) at full, half, quarter and eighth size,
// with the portable and the SSE2 kernels. Pictures per second are the
// "fps" counter.
//
//   bench_mpeg_decoder --file720=FILE --file1080=FILE [benchmark flags]
//
// FILE is an MPEG-2 elementary stream (bench/mpeg_decoder_vs_ffmpeg.sh
// makes them); a size without a file is skipped.
//
//   bench_mpeg_decoder --digest FILE...
//
// prints, per file, shift and CPU level, a digest of every decoded picture
// (and of the I-picture-only decode), so that a change meant for speed can
// be shown to leave the pictures as they were.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "base/binary_stream.h"
#include "base/exceptions.h"
#include "base/simd_caps.h"
#include "mpeg/system_parser.h"
#include "mpeg/video_decoder.h"

namespace {

std::string g_file720, g_file1080;

const std::vector<std::uint8_t>& Stream(int height) {
    static std::vector<std::uint8_t> s720, s1080;
    std::vector<std::uint8_t>& s = height == 576 ? s720 : s1080;
    if (s.empty()) {
        std::ifstream f(height == 576 ? g_file720 : g_file1080, std::ios::binary);
        s.assign(std::istreambuf_iterator<char>(f), {});
    }
    return s;
}

// FNV-1a over every output plane of every picture.
struct Digest {
    std::uint64_t h = 14695981039346656037ull;
    void Add(const std::uint8_t* p, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 1099511628211ull;
    }
};

// Decodes the stream once; the number of pictures decoded.
int DecodeAll(std::vector<std::uint8_t>& bytes, int shift, bool iOnly, Digest* digest = nullptr) {
    MemoryBinaryStream stream(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    MPEGSystemParser parser(&stream);
    MPEGVideoDecoder decoder;
    int pictures = 0;
    try {
        parser.Refill();
        int type = 0;
        parser.DetectSystemType(&type);
        if (!decoder.Init(&parser) || !decoder.SetOutputScale(shift)) return 0;
        while (decoder.NextPicture(iOnly ? MPEGVideoDecoder::kIPicture : MPEGVideoDecoder::kAnyPicture)) {
            std::uint8_t *y = nullptr, *cb = nullptr, *cr = nullptr;
            if (!decoder.DecodePicture(&y, &cb, &cr)) break;
            benchmark::DoNotOptimize(y[0]);
            if (digest) {
                const std::size_t luma =
                    static_cast<std::size_t>(decoder.OutputWidth()) * decoder.OutputHeight();
                const std::size_t chroma =
                    static_cast<std::size_t>(decoder.OutputChromaWidth()) * decoder.OutputChromaHeight();
                digest->Add(y, luma);
                digest->Add(cb, chroma);
                digest->Add(cr, chroma);
            }
            ++pictures;
        }
    } catch (const EMyError&) {
    }
    return pictures;
}

// Arguments: picture height (576 or 1080), CPU level, shift, I only.
void BM_Decode(benchmark::State& state) {
    std::vector<std::uint8_t> bytes = Stream(static_cast<int>(state.range(0)));
    if (bytes.empty()) {
        state.SkipWithError("no stream file");
        return;
    }
    base_testing::SetSimdLevelOverride(static_cast<int>(state.range(1)));
    std::int64_t pictures = 0;
    for (auto _ : state) pictures += DecodeAll(bytes, static_cast<int>(state.range(2)), state.range(3) != 0);
    base_testing::SetSimdLevelOverride(-1);
    state.counters["fps"] = benchmark::Counter(static_cast<double>(pictures), benchmark::Counter::kIsRate);
}

void Arguments(benchmark::internal::Benchmark* b) {
    for (int height : {576, 1080}) {
        for (int level : {0, 1}) b->Args({height, level, 0, 0});
        for (int shift = 1; shift <= 3; ++shift) b->Args({height, 1, shift, 0});
        b->Args({height, 1, 0, 1});
    }
    b->ArgNames({"height", "level", "shift", "ionly"});
    b->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_Decode)->Apply(Arguments);

}  // namespace

int PrintDigests(int count, char** files) {
    for (int f = 0; f < count; ++f) {
        std::ifstream in(files[f], std::ios::binary);
        std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
        for (int iOnly = 0; iOnly <= 1; ++iOnly) {
            for (int shift = 0; shift <= 3; ++shift) {
                for (int level = 0; level <= 2; ++level) {
                    base_testing::SetSimdLevelOverride(level);
                    Digest d;
                    const int pictures = DecodeAll(bytes, shift, iOnly != 0, &d);
                    std::printf("%s ionly %d shift %d level %d pictures %d digest %016llx\n", files[f], iOnly,
                                shift, level, pictures, static_cast<unsigned long long>(d.h));
                }
            }
        }
    }
    base_testing::SetSimdLevelOverride(-1);
    return 0;
}

int main(int argc, char** argv) {
    if (argc > 1 && std::strcmp(argv[1], "--digest") == 0) return PrintDigests(argc - 2, argv + 2);
    std::vector<char*> rest;
    for (int i = 0; i < argc; ++i) {
        if (std::strncmp(argv[i], "--file720=", 10) == 0)
            g_file720 = argv[i] + 10;
        else if (std::strncmp(argv[i], "--file1080=", 11) == 0)
            g_file1080 = argv[i] + 11;
        else
            rest.push_back(argv[i]);
    }
    int n = static_cast<int>(rest.size());
    benchmark::Initialize(&n, rest.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
