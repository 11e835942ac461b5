// The WMV decoder's output conversion of one 720x576 picture (random
// planes) into YUY2, I420 and 32-bit RGB, through wmv_get_output_frame as
// the ASF reader calls it. The "pixels" counter is per second.
//
//   bench_wmv_output [benchmark flags]
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "wmv/wmv_context.h"
#include "wmv/wmv_decoder.h"

namespace {

// No frame is ever read: the converters only read the decoder's planes.
struct NoInput final : WmvInput {
    std::int32_t SupplyVideoData(std::uint32_t, std::uint8_t**, std::uint32_t*, std::uint32_t*) override { return 1; }
};

constexpr int kWidth = 720;
constexpr int kHeight = 576;

void Convert(benchmark::State& state, std::uint32_t code, std::uint16_t bits, std::size_t bytes_per_picture) {
    NoInput input;
    WmvDecoder* d = nullptr;
    if (wmv_create_decoder(&d, &input, WmvFourcc("WMV1"), 0, 0, kWidth, kHeight, 0, nullptr, 0, 0) != WMV_OK) {
        state.SkipWithError("no decoder");
        return;
    }
    std::mt19937 rng(1);
    WmvFrame* f = d->cur_frame;
    for (int y = 0; y < d->padded_height; ++y)
        for (int x = 0; x < d->padded_width; ++x)
            f->y[d->luma_origin + y * d->luma_stride + x] = static_cast<std::uint8_t>(rng());
    for (int y = 0; y < d->chroma_height; ++y)
        for (int x = 0; x < d->chroma_width; ++x) {
            f->u[d->chroma_origin + y * d->chroma_stride + x] = static_cast<std::uint8_t>(rng());
            f->v[d->chroma_origin + y * d->chroma_stride + x] = static_cast<std::uint8_t>(rng());
        }
    std::vector<std::uint8_t> out(bytes_per_picture);
    d->frame_decoded = 1;
    for (auto _ : state) {
        d->frames_pending = 1;
        if (wmv_get_output_frame(d, code, bits, 0, 0, out.data(), out.size()) != WMV_OK) {
            state.SkipWithError("conversion refused");
            break;
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["pixels"] =
        benchmark::Counter(static_cast<double>(state.iterations()) * kWidth * kHeight, benchmark::Counter::kIsRate);
    wmv_destroy_decoder(d);
}

void BM_Yuy2(benchmark::State& s) { Convert(s, WmvFourcc("YUY2"), 16, kWidth * kHeight * 2); }
void BM_I420(benchmark::State& s) { Convert(s, WmvFourcc("I420"), 12, kWidth * kHeight * 3 / 2); }
void BM_Rgb32(benchmark::State& s) { Convert(s, 0, 32, kWidth * kHeight * 4); }
BENCHMARK(BM_Yuy2);
BENCHMARK(BM_I420);
BENCHMARK(BM_Rgb32);

}  // namespace

BENCHMARK_MAIN();
