// The fuller processor description with the "CPUCHECK" overrides, and the
// process-wide block copy chosen from it.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

struct CpuInfo {
    std::uint32_t flags;
    std::uint32_t cpuClass;
    std::uint32_t intelSubclass;
    std::uint32_t maxStdLeaf;
    std::uint32_t leaf1Eax, leaf1Ebx, leaf1Edx, leaf1Ecx;
    std::uint32_t maxExtLeaf;
    std::uint32_t ext1Eax, ext1Edx;
    char vendor[13];
    char brand[49];

    static CpuInfo* Detect(CpuInfo* info);
};

inline constexpr std::uint32_t kCpuMmx = 0x1;
inline constexpr std::uint32_t kCpuSse = 0x4;
inline constexpr std::uint32_t kCpuSseOrMmxExt = 0x2;
inline constexpr std::uint32_t kCpuSse2 = 0x8;
inline constexpr std::uint32_t kCpuHtt = 0x10;
inline constexpr std::uint32_t kCpuMultiLogical = 0x20;
inline constexpr std::uint32_t kCpuSse3 = 0x40;
inline constexpr std::uint32_t kCpu3DNow = 0x100;
inline constexpr std::uint32_t kCpu3DNowExt = 0x200;
inline constexpr std::uint32_t kCpuTsc = 0x1000;
inline constexpr std::uint32_t kCpuCmov = 0x2000;
inline constexpr std::uint32_t kCpuFcmov = 0x4000;
inline constexpr std::uint32_t kCpuAmdK7 = 0x10000;

typedef void (*BlockCopyFn)(void* dst, const void* src, std::size_t count);
// Called as BlockCopyRoutine(dst, src, count). Atomic because every
// BlockCopier writes it; it starts as a plain forward copy, never null.
extern std::atomic<BlockCopyFn> BlockCopyRoutine;

// The routines a BlockCopier chooses from; each copies count bytes forward
// between non-overlapping ranges.
void BlockCopyMmxNt(void* dst, const void* src, std::size_t count);
void BlockCopy3DNow(void* dst, const void* src, std::size_t count);
void BlockCopyMmx(void* dst, const void* src, std::size_t count);
void BlockCopySse2(void* dst, const void* src, std::size_t count);

class BlockCopier {
public:
    explicit BlockCopier(bool sse2Allowed);
};

namespace base_testing {
// Test-only: answer CPUID from fn instead of the processor (null restores).
// regs: EAX, EBX, ECX, EDX.
typedef void (*CpuidFn)(std::uint32_t leaf, std::uint32_t regs[4]);
void SetCpuidSourceForTesting(CpuidFn fn);
}  // namespace base_testing
