// Thumbnail road of a decoded video frame: a YV12 picture converted to
// RGB32 and fitted into 160 x 120, as the image and video results do it
// (a converter and a scaler per picture), at 720 x 576 and 1920 x 1080.
// Frames per second are the "fps" counter.
//
//   bench_pixconv [--frame720=FILE] [--frame1080=FILE] [benchmark flags]
//
// FILE is one raw yuv420p frame (bench/pixconv_vs_ffmpeg.sh makes them);
// without one a synthetic frame is used.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "pixconv/frame_scaler.h"
#include "pixconv/pixel_format_converter.h"

namespace {

constexpr int kYV12 = 6, kYUY2 = 4, kRGB32 = 3, kOutW = 160, kOutH = 120;

std::string g_frame720, g_frame1080;

std::vector<std::uint8_t> Frame(int w, int h) {
    const std::size_t bytes = static_cast<std::size_t>(w) * h * 3 / 2;
    const std::string& path = w == 720 ? g_frame720 : g_frame1080;
    if (!path.empty()) {
        std::ifstream f(path, std::ios::binary);
        std::vector<std::uint8_t> v{std::istreambuf_iterator<char>(f), {}};
        if (v.size() >= bytes) {
            v.resize(bytes);
            return v;
        }
    }
    std::vector<std::uint8_t> v(bytes);
    std::uint32_t s = 1;
    for (std::size_t i = 0; i < bytes; ++i) {
        s = s * 1664525u + 1013904223u;
        // Smooth luma with some noise, chroma in bands.
        v[i] = i < static_cast<std::size_t>(w) * h
                   ? static_cast<std::uint8_t>((i % w) * 200 / w + 16 + (s >> 29))
                   : static_cast<std::uint8_t>(64 + (i / 97) % 128);
    }
    return v;
}

void SetFps(benchmark::State& state) {
    state.counters["fps"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// The callers' order: the whole frame is converted, then scaled.
void BM_ConvertThenScale(benchmark::State& state) {
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    const auto src = Frame(w, h);
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(w) * h * 4), thumb(kOutW * kOutH * 4);
    for (auto _ : state) {
        PixelFormatConverter conv;
        conv.Init(0, kRGB32, kYV12, w, h);
        conv.Convert(rgb.data(), src.data());
        FrameScaler scaler;
        scaler.Configure(kRGB32, 0, static_cast<float>(kOutW) / kOutH, kOutW, kOutH, w, h);
        scaler.Scale(thumb.data(), rgb.data());
        scaler.FreeTables();
        benchmark::DoNotOptimize(thumb.data());
    }
    SetFps(state);
}

// The other order: the YV12 frame is scaled first, then converted.
void BM_ScaleThenConvert(benchmark::State& state) {
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    const auto src = Frame(w, h);
    std::vector<std::uint8_t> small(kOutW * kOutH * 3 / 2), thumb(kOutW * kOutH * 4);
    for (auto _ : state) {
        FrameScaler scaler;
        scaler.Configure(kYV12, 0, static_cast<float>(kOutW) / kOutH, kOutW, kOutH, w, h);
        scaler.Scale(small.data(), src.data());
        scaler.FreeTables();
        PixelFormatConverter conv;
        conv.Init(0, kRGB32, kYV12, kOutW, kOutH);
        conv.Convert(thumb.data(), small.data());
        benchmark::DoNotOptimize(thumb.data());
    }
    SetFps(state);
}

// The two steps alone, with the kernel sets (0 plain, 1 MMX set in its
// portable form, 2 MMX set with its vector members); the fourth argument
// is the source, YV12 (the picture of a frame) or YUY2 (the frame that
// video sources deliver, its planes packed).
void BM_Convert(benchmark::State& state) {
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    const int set = static_cast<int>(state.range(2));
    const int from = state.range(3) ? kYUY2 : kYV12;
    auto src = Frame(w, h);
    if (from == kYUY2) {
        // Y U Y V from the planes, as a frame source packs them.
        std::vector<std::uint8_t> packed(static_cast<std::size_t>(w) * h * 2);
        const std::uint8_t *y = src.data(), *v = y + static_cast<std::size_t>(w) * h,
                           *u = v + w / 2 * (h / 2);
        for (int r = 0; r < h; ++r)
            for (int x = 0; x < w; ++x) {
                const std::size_t c = static_cast<std::size_t>(r / 2) * (w / 2) + x / 2;
                packed[(static_cast<std::size_t>(r) * w + x) * 2] = y[static_cast<std::size_t>(r) * w + x];
                packed[(static_cast<std::size_t>(r) * w + x) * 2 + 1] = (x & 1) ? v[c] : u[c];
            }
        src.swap(packed);
    }
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(w) * h * 4);
    pixconv_testing::ForceKernelSet(set == 0 ? 0 : 1);
    pixconv_testing::EnableVectorKernels(set == 2);
    PixelFormatConverter conv;
    conv.Init(0, kRGB32, from, w, h);
    pixconv_testing::ForceKernelSet(-1);
    pixconv_testing::EnableVectorKernels(true);
    for (auto _ : state) {
        conv.Convert(rgb.data(), src.data());
        benchmark::DoNotOptimize(rgb.data());
    }
    SetFps(state);
}

void BM_ScaleRgb32(benchmark::State& state) {
    const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(w) * h * 4, 0x80), thumb(kOutW * kOutH * 4);
    FrameScaler scaler;
    scaler.Configure(kRGB32, static_cast<int>(state.range(2)), static_cast<float>(kOutW) / kOutH, kOutW,
                     kOutH, w, h);
    for (auto _ : state) {
        scaler.Scale(thumb.data(), rgb.data());
        benchmark::DoNotOptimize(thumb.data());
    }
    scaler.FreeTables();
    SetFps(state);
}

}  // namespace

BENCHMARK(BM_ConvertThenScale)->Args({720, 576})->Args({1920, 1080})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ScaleThenConvert)->Args({720, 576})->Args({1920, 1080})->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Convert)
    ->ArgsProduct({{720}, {576}, {0, 1, 2}, {0, 1}})
    ->ArgsProduct({{1920}, {1080}, {0, 1, 2}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ScaleRgb32)->ArgsProduct({{720}, {576}, {0, 3}})->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
    std::vector<char*> rest;
    for (int i = 0; i < argc; ++i) {
        if (std::strncmp(argv[i], "--frame720=", 11) == 0)
            g_frame720 = argv[i] + 11;
        else if (std::strncmp(argv[i], "--frame1080=", 12) == 0)
            g_frame1080 = argv[i] + 12;
        else
            rest.push_back(argv[i]);
    }
    int n = static_cast<int>(rest.size());
    benchmark::Initialize(&n, rest.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
