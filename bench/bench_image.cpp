// Image library kernels and the JPEG thumbnail road, per CPU level.
// The JPEG case reads the file named by VTLQRO_BENCH_JPEG (bench_image.sh
// makes a 24-megapixel one) and is skipped without it.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "base/aligned_memory.h"
#include "base/simd_caps.h"
#include "image/image_file.h"
#include "image/pixel_kernels.h"
#include "image/resample.h"

namespace {

// Owns the three source planes and the output row of one kernel run; all four are allocated in the
// constructor and freed in the destructor.
struct Rows {
    explicit Rows(int w) : width(w) {
        for (auto*& p : plane) {
            p = static_cast<std::uint8_t*>(AlignedMalloc(static_cast<std::size_t>(w) + 16, 1));
            // Writes a wrapping ramp: byte 40 is 280 mod 256 = 24 in the first plane and 370 mod
            // 256 = 114 in the other two. The 16 spare bytes behind it stay unset.
            for (int i = 0; i < w; ++i) p[i] = static_cast<std::uint8_t>(i * 7 + (p == plane[0] ? 0 : 90));
        }
        // Four bytes a pixel, enough for the BGRx kernels; the YUY2 packers run into the same
        // buffer.
        out = static_cast<std::uint8_t*>(AlignedMalloc(static_cast<std::size_t>(w) * 4 + 16, 1));
    }
    ~Rows() {
        for (auto* p : plane) AlignedFree(p);
        AlignedFree(out);
    }
    int width;
    std::uint8_t* plane[3];
    std::uint8_t* out;
};

// Fixes the two trailing arguments at 1, which gives the portable converter the YCbCrRowFn
// signature that BM_YCbCrRow needs.
void Portable4(const std::uint8_t* y, const std::uint8_t* cb, const std::uint8_t* cr, int w,
               std::uint8_t* out) {
    YCbCrToBgrRow(y, cb, cr, w, out, 1, 1);
}

// The kernel is a template argument, so each registration gets its own instance with the call
// bound at compile time.
template <YCbCrRowFn Fn>
void BM_YCbCrRow(benchmark::State& state) {
    Rows r(1920);
    for (auto _ : state) {
        Fn(r.plane[0], r.plane[1], r.plane[2], r.width, r.out);
        benchmark::DoNotOptimize(r.out[100]);
    }
    // Items are pixels, 1920 for each pass, so kernels with different output sizes compare
    // directly.
    state.SetItemsProcessed(state.iterations() * r.width);
}
BENCHMARK(BM_YCbCrRow<Portable4>)->Name("YCbCrToBgrRow");
BENCHMARK(BM_YCbCrRow<YCbCrToBgrx444Mmx>)->Name("YCbCrToBgrx444Mmx");
BENCHMARK(BM_YCbCrRow<YCbCrToBgrx444Sse2>)->Name("YCbCrToBgrx444Sse2");
BENCHMARK(BM_YCbCrRow<PackYuy2Row>)->Name("PackYuy2Row");
BENCHMARK(BM_YCbCrRow<PackYuy2RowSse2>)->Name("PackYuy2RowSse2");

void BM_Resample(benchmark::State& state) {
    // Used directly as an index into ResampleImageByLevel; only 0 and 1 are registered.
    const int level = static_cast<int>(state.range(0));
    MemoryImage src(750, 500, 32, 0), dst(160, 120, 32, 0);
    for (std::uint32_t i = 0; i < src.size; ++i) src.pixels[i] = static_cast<std::uint8_t>(i * 13);
    for (auto _ : state) benchmark::DoNotOptimize(ResampleImageByLevel[level](&dst, &src));
}
BENCHMARK(BM_Resample)->Arg(0)->Arg(1)->Name("Resample750x500To160x120/level");

void BM_JpegThumbnail(benchmark::State& state) {
    const char* path = std::getenv("VTLQRO_BENCH_JPEG");
    if (!path) {
        state.SkipWithError("VTLQRO_BENCH_JPEG not set");
        return;
    }
    // The override outlives this function, so it goes back to -1 after the loop; the break on a
    // failed decode reaches that line too.
    base_testing::SetSimdLevelOverride(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        // A fresh reader for each pass keeps opening the file inside the measured time.
        ImageReader reader;
        reader.Open(path);
        ImageDecodeRequest req;
        req.width = 160;
        req.height = 120;
        req.bitCount = 24;
        req.keepAspect = 1;
        if (reader.CreateImage(&req) != S_OK) {
            state.SkipWithError("decode failed");
            break;
        }
        // A successful CreateImage leaves the picture to the caller, so it is released here before
        // the next pass.
        req.image->AsInterface()->Release();
    }
    base_testing::SetSimdLevelOverride(-1);
}
BENCHMARK(BM_JpegThumbnail)
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Unit(benchmark::kMillisecond)
    ->Name("JpegThumbnail160x120/level");

}  // namespace

BENCHMARK_MAIN();
