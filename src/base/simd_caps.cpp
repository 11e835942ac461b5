#include "base/simd_caps.h"

#include <atomic>
#include <mutex>

#include "platform/cpu.h"

namespace {

// Constant-initialised, so static initialisers of other files may build a
// SimdCaps before this file's own initialisers have run.
std::once_flag g_detectOnce;
std::int32_t g_mmx = 0;
std::int32_t g_sse2 = 0;
std::int32_t g_level = -1;
std::atomic<int> g_levelOverride{-1};

}  // namespace

int SimdLevelFromCpuid(std::uint32_t maxLeaf, std::uint32_t stdEdx, std::uint32_t extEdx, std::int32_t* mmx,
                       std::int32_t* sse2) {
    std::int32_t m = 0, s = 0;
    int level = kSimdLevelPortable;
    if (maxLeaf != 0) {
        m = ((stdEdx >> 23) & 1) | ((extEdx >> 22) & 1);
        s = (stdEdx >> 26) & 1;
        if (s)
            level = kSimdLevelSse2;
        else if (m)
            level = kSimdLevelMmx;
        // Plain MMX without SSE or any extended feature: the portable
        // kernels are faster there.
        if (m && extEdx == 0 && !((stdEdx >> 25) & 1)) level = kSimdLevelPortable;
    }
    if (mmx) *mmx = m;
    if (sse2) *sse2 = s;
    return level;
}

int DetectSimdCaps(std::int32_t* mmx, std::int32_t* sse2) {
    std::uint32_t maxLeaf = 0, stdEdx = 0, extEdx = 0;
    if (platform::CpuidAvailable()) {
        DWORD r[4];
        platform::Cpuid(0, r);
        maxLeaf = r[0];
        if (maxLeaf != 0) {
            platform::Cpuid(1, r);
            stdEdx = r[3];
            platform::Cpuid(0x80000000u, r);
            if (r[0] >= 0x80000001u) {
                platform::Cpuid(0x80000001u, r);
                extEdx = r[3];
            }
        }
    }
    return SimdLevelFromCpuid(maxLeaf, stdEdx, extEdx, mmx, sse2);
}

SimdCaps::SimdCaps() {
    std::call_once(g_detectOnce, [] { g_level = DetectSimdCaps(&g_mmx, &g_sse2); });
    mmx = g_mmx;
    sse2 = g_sse2;
    level = g_level;
    int pinned = g_levelOverride.load(std::memory_order_relaxed);
    if (pinned >= 0) level = pinned;
}

namespace base_testing {
void SetSimdLevelOverride(int level) {
    // Kernel tables are indexed by the level: only 0..2 may be pinned.
    g_levelOverride.store(level >= kSimdLevelPortable && level <= kSimdLevelMmx ? level : -1,
                          std::memory_order_relaxed);
}
}  // namespace base_testing
