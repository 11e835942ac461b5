// The process-wide CPU level that picks vector kernels: 0 portable,
// 1 SSE2, 2 MMX-class. Detected once; kernel tables have one entry per level.
#pragma once

#include <cstdint>

struct SimdCaps {
    std::int32_t mmx;   // MMX or the extended MMX instructions
    std::int32_t sse2;
    std::int32_t level;
    SimdCaps();
};

inline constexpr int kSimdLevelPortable = 0;
inline constexpr int kSimdLevelSse2 = 1;
inline constexpr int kSimdLevelMmx = 2;

// Runs the CPUID probe; returns the level and writes both flags.
int DetectSimdCaps(std::int32_t* mmx, std::int32_t* sse2);
// The level rule alone, from the CPUID words (for tests of the rule).
int SimdLevelFromCpuid(std::uint32_t maxLeaf, std::uint32_t stdEdx, std::uint32_t extEdx, std::int32_t* mmx,
                       std::int32_t* sse2);

namespace base_testing {
// Test-only: pin the level every later SimdCaps reports (-1 restores the
// detected level).
void SetSimdLevelOverride(int level);
}  // namespace base_testing
