// The WMV motion-compensation kernels per CPU level: 8 x 8 bicubic and
// bilinear predictions at a quarter, a half and a two-dimensional
// fraction, the 16-column bicubic (one-vector macroblocks), the residual add
// and the average of two predictions. Not a test.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "wmv/recon/mc_kernels.h"

namespace {

struct Area {
    static constexpr int kStride = 64;
    std::vector<std::uint8_t> samples = std::vector<std::uint8_t>(kStride * 40);
    std::vector<std::uint8_t> out = std::vector<std::uint8_t>(kStride * 20);
    std::vector<std::int16_t> residual = std::vector<std::int16_t>(64);
    Area() {
        std::mt19937 g(1);
        for (auto& v : samples) v = static_cast<std::uint8_t>(g());
        for (auto& v : residual) v = static_cast<std::int16_t>(static_cast<int>(g() % 101) - 50);
    }
    const std::uint8_t* src() const { return samples.data() + 8 * kStride + 8; }
};

// Level 2 is the SSSE3 table, portable where the processor lacks SSSE3.
const WmvMcKernelTable* Table(const benchmark::State& s) {
    if (s.range(0) == 2) return wmv_has_ssse3() ? wmv_ssse3_mc_kernel_table() : wmv_portable_mc_kernel_table();
    return s.range(0) ? wmv_sse2_mc_kernel_table() : wmv_portable_mc_kernel_table();
}

void Label(benchmark::State& s) {
    static const char* const kNames[] = {"portable", "sse2", "ssse3"};
    s.SetLabel(s.range(0) == 2 && !wmv_has_ssse3() ? "portable (no ssse3)" : kNames[s.range(0)]);
}

void BM_Bicubic8x8(benchmark::State& s) {
    const Area a;
    Area o;
    const WmvMcKernelTable* k = Table(s);
    const int fx = static_cast<int>(s.range(1)), fy = static_cast<int>(s.range(2));
    for (auto _ : s) {
        k->bicubic_8x8(a.src(), Area::kStride, o.out.data(), Area::kStride, fx, fy, 1);
        benchmark::DoNotOptimize(o.out.data());
    }
    Label(s);
    s.SetItemsProcessed(s.iterations() * 64);
}

void BM_Bilinear8x8(benchmark::State& s) {
    const Area a;
    Area o;
    const WmvMcKernelTable* k = Table(s);
    const int fx = static_cast<int>(s.range(1)), fy = static_cast<int>(s.range(2));
    for (auto _ : s) {
        k->bilinear_8x8(a.src(), Area::kStride, o.out.data(), Area::kStride, fx, fy, 1);
        benchmark::DoNotOptimize(o.out.data());
    }
    Label(s);
    s.SetItemsProcessed(s.iterations() * 64);
}

void BM_Bicubic16x16(benchmark::State& s) {
    const Area a;
    Area o;
    const WmvMcKernelTable* k = Table(s);
    const int fx = static_cast<int>(s.range(1)), fy = static_cast<int>(s.range(2));
    for (auto _ : s) {
        k->bicubic_16(a.src(), Area::kStride, o.out.data(), Area::kStride, fx, fy, 0, 16);
        benchmark::DoNotOptimize(o.out.data());
    }
    Label(s);
    s.SetItemsProcessed(s.iterations() * 256);
}

void BM_AddResidual8x8(benchmark::State& s) {
    Area a;
    const WmvMcKernelTable* k = Table(s);
    for (auto _ : s) {
        k->add_residual_8x8(a.out.data(), a.src(), a.residual.data(), Area::kStride);
        benchmark::DoNotOptimize(a.out.data());
    }
    Label(s);
    s.SetItemsProcessed(s.iterations() * 64);
}

void BM_Average16x16(benchmark::State& s) {
    Area a;
    const WmvMcKernelTable* k = Table(s);
    for (auto _ : s) {
        k->average_blocks(a.src(), Area::kStride, a.src() + 3, Area::kStride, a.out.data(), Area::kStride, 16, 16);
        benchmark::DoNotOptimize(a.out.data());
    }
    Label(s);
    s.SetItemsProcessed(s.iterations() * 256);
}

// Table (0 portable, 1 SSE2, 2 SSSE3), fraction x, fraction y.
BENCHMARK(BM_Bicubic8x8)->ArgsProduct({{0, 1, 2}, {1, 2}, {0}})->ArgsProduct({{0, 1, 2}, {0}, {2}})->ArgsProduct({{0, 1, 2}, {1}, {3}})->ArgsProduct({{0, 1, 2}, {2}, {2}});
BENCHMARK(BM_Bilinear8x8)->ArgsProduct({{0, 1}, {2}, {0, 2}});
// The 16-column bicubic: across at a quarter and a half, down at a quarter,
// both ways at a half and a quarter vertically.
BENCHMARK(BM_Bicubic16x16)->ArgsProduct({{0, 1, 2}, {1, 2}, {0}})->ArgsProduct({{0, 1, 2}, {0}, {1}})->ArgsProduct({{0, 1, 2}, {1}, {1, 2}});
BENCHMARK(BM_AddResidual8x8)->Arg(0)->Arg(1);
BENCHMARK(BM_Average16x16)->Arg(0)->Arg(1);

}  // namespace

BENCHMARK_MAIN();
