/*
 * Reads CPUID into a CpuInfo, turns it into feature flags and a class mask, and picks the
 * process-wide block copy from them. Detect lets Identify fill the raw leaves, then derives the
 * flags in a fixed order: the hyper-threading field before the affinity probe that depends on it,
 * the other fields next, the optional operating system check last. Two-bit fields of the CPUCHECK
 * setting steer groups of flags on the way. A BlockCopier runs Detect on a local CpuInfo and keeps
 * only its choice, published through the atomic BlockCopyRoutine.
 */
#include "base/cpu_info.h"

#include <bit>
#include <cstring>

#include "base/settings.h"
#include "platform/cpu.h"
#include "platform/system.h"

namespace {

std::atomic<base_testing::CpuidFn> g_cpuidSource{nullptr};

struct CpuidReader {
    // Loaded once per reader, so one Detect takes its leaves from the same source even if the test
    // hook changes meanwhile.
    base_testing::CpuidFn fn = g_cpuidSource.load(std::memory_order_acquire);
    bool Available() const { return fn != nullptr || platform::CpuidAvailable(); }
    // regs: EAX, EBX, ECX, EDX.
    void operator()(std::uint32_t leaf, std::uint32_t regs[4]) const {
        regs[0] = regs[1] = regs[2] = regs[3] = 0;
        if (fn) {
            fn(leaf, regs);
        } else {
            DWORD r[4];
            platform::Cpuid(leaf, r);
            for (int i = 0; i < 4; ++i) regs[i] = r[i];
        }
    }
};

constexpr std::uint32_t kClassIntel = 0x1;
constexpr std::uint32_t kClassIntelP6 = 0x2;
constexpr std::uint32_t kClassIntelP6Late = 0x8;
constexpr std::uint32_t kClassIntelP4 = 0x10;
constexpr std::uint32_t kClassTransmeta = 0x100;
constexpr std::uint32_t kClassCyrix = 0x200;
constexpr std::uint32_t kClassCentaur = 0x400;
constexpr std::uint32_t kClassAmd = 0x10000;
constexpr std::uint32_t kClassAmdK7 = 0x100000 | 0x200000;  // bits 20, 21
constexpr std::uint32_t kClassAmdK7Plus = kClassAmdK7 | 0x400000;
constexpr std::uint32_t kClassAmdK8b = 0x800000;  // bit 23

// One "CPUCHECK" field: two bits at `shift` over flags `flags`, detected
// from a CPUID bit for the classes in `classes`.
struct OverrideField {
    int shift;
    std::uint32_t flags;
    bool extended;  // leaf 0x80000001 EDX instead of leaf 1 EDX
    int bit;
    std::uint32_t classes;
};

constexpr OverrideField kHyperThreadingField = {22, kCpuHtt, false, 28, 0x10};
// Order matters where fields share a flag: kCpuSseOrMmxExt belongs to shifts 18 and 12, kCpuCmov
// to 16 and 14. With 2 at shift 18 and 0 at 12, an AMD processor that reports extended bit 22
// loses kCpuSse but gets kCpuSseOrMmxExt back. The mask 0x10701 covers the five vendors ClassOf
// knows.
constexpr OverrideField kFeatureFields[] = {
    {20, kCpuSse2, false, 26, 0x10701},
    {18, kCpuSseOrMmxExt | kCpuSse, false, 25, 0x10701},
    {16, kCpuCmov | kCpuFcmov, false, 15, 0x10701},
    {14, kCpuCmov, true, 15, 0x10000},
    {12, kCpuSseOrMmxExt, true, 22, 0x10000},
    {10, kCpu3DNowExt, true, 30, 0x10000},
    {8, kCpu3DNow, true, 31, 0x10600},
};

// Field value 2 clears the flags, 1 sets them if the CPUID bit is present whatever the class, and
// 0 or 3 also needs a matching class. No value sets a flag the processor does not report. Example:
// CPUCHECK 0x200000 shifted right by 20 gives 2, so kCpuSse2 is cleared.
void ApplyOverride(CpuInfo* info, std::uint32_t cpucheck, const OverrideField& f) {
    std::uint32_t mode = (cpucheck >> f.shift) & 3;
    std::uint32_t word = f.extended ? info->ext1Edx : info->leaf1Edx;
    bool present = ((word >> f.bit) & 1) != 0;
    if (mode == 2)
        info->flags &= ~f.flags;
    else if (mode == 1 ? present : present && (info->cpuClass & f.classes) != 0)
        info->flags |= f.flags;
}

void StoreRegs(char* out, const std::uint32_t* regs, const int* order) {
    // The test of i comes first because kBrandOrder has four entries and no -1 to stop at.
    for (int i = 0; i < 4 && order[i] >= 0; ++i) std::memcpy(out + 4 * i, &regs[order[i]], 4);
}

// Combines a vendor bit with generation bits from the signature. Leaf 1 EAX 0xF29 on GenuineIntel
// gives family 15, model 2, extended family 0, hence 0x11. An unknown vendor gives 0, which fails
// every class test.
std::uint32_t ClassOf(const CpuInfo& info) {
    std::uint32_t cls = 0;
    std::uint32_t family = (info.leaf1Eax >> 8) & 0xF;
    std::uint32_t model = (info.leaf1Eax >> 4) & 0xF;
    std::uint32_t extFamily = (info.leaf1Eax >> 20) & 0xFF;
    if (std::strcmp(info.vendor, "GenuineIntel") == 0) {
        cls |= kClassIntel;
        if (family == 6 && model >= 3 && model <= 6) cls |= kClassIntelP6;
        if (family == 6 && model >= 7) cls |= kClassIntelP6Late;
        if (family == 15 && extFamily == 0) cls |= kClassIntelP4;
    } else if (std::strcmp(info.vendor, "AuthenticAMD") == 0) {
        cls |= kClassAmd;
        // AMD numbers its generations in the extended leaf: K6 6, K7 7, K8 15.
        std::uint32_t gen = (info.ext1Eax >> 8) & 0xF;
        std::uint32_t genModel = (info.ext1Eax >> 4) & 0xF;
        if (gen == 6) {
            if (genModel == 6 || genModel == 7) cls |= 0x20000;
            if (genModel == 8) cls |= 0x40000;
            if (genModel == 9) cls |= 0x80000;
        } else if (gen == 7) {
            // Model 3 gets bit 21, the others bit 20; kClassAmdK7 holds both, so Detect's test
            // accepts either.
            cls |= genModel == 3 ? 0x200000 : 0x100000;
        } else if (gen == 15) {
            if (genModel == 0 || genModel == 4 || genModel == 8) cls |= 0x400000;
            if (genModel == 1 || genModel == 5) cls |= 0x800000;
        }
    } else if (std::strcmp(info.vendor, "GenuineTMx86") == 0) {
        cls |= kClassTransmeta;
    } else if (std::strcmp(info.vendor, "CyrixInstead") == 0) {
        cls |= kClassCyrix;
    } else if (std::strcmp(info.vendor, "CentaurHauls") == 0) {
        cls |= kClassCentaur;
    }
    return cls;
}

void Identify(CpuInfo* info, const CpuidReader& cpuid) {
    std::memset(info, 0, sizeof *info);
    // Without CPUID the structure stays all zero, so Detect finds no features and BlockCopier ends
    // at BlockCopyMmx.
    if (!cpuid.Available()) return;
    std::uint32_t r[4];
    cpuid(0, r);
    info->maxStdLeaf = r[0];
    static constexpr int kVendorOrder[] = {1, 3, 2, -1};  // EBX, EDX, ECX
    StoreRegs(info->vendor, r, kVendorOrder);
    if (info->maxStdLeaf > 0) {
        cpuid(1, r);
        info->leaf1Eax = r[0];
        info->leaf1Ebx = r[1];
        info->leaf1Ecx = r[2];
        info->leaf1Edx = r[3];
    }
    cpuid(0x80000000u, r);
    info->maxExtLeaf = r[0];
    if (info->maxExtLeaf > 0x80000000u) {
        cpuid(0x80000001u, r);
        info->ext1Eax = r[0];
        info->ext1Edx = r[3];
    }
    // The brand text takes leaves 0x80000002 to 0x80000004, 16 bytes each, so the highest leaf
    // must be at least 0x80000004.
    if (info->maxExtLeaf > 0x80000003u) {
        static constexpr int kBrandOrder[] = {0, 1, 2, 3};
        for (std::uint32_t i = 0; i < 3; ++i) {
            cpuid(0x80000002u + i, r);
            StoreRegs(info->brand + 16 * i, r, kBrandOrder);
        }
    }
    info->vendor[12] = 0;
    info->brand[48] = 0;
    // ClassOf compares vendor with strcmp and reads both signatures, so it must follow the
    // terminator and the leaf reads.
    info->cpuClass = ClassOf(*info);
}

// Read-only: the masks tell whether the process may already run on more
// than one logical processor; the host's affinity is never changed.
void ProbeHyperThreading(CpuInfo* info) {
    if (!(info->flags & kCpuHtt) || info->leaf1Ebx == 0) return;
    std::uintptr_t process = 0, system = 0;
    if (!GetProcessAffinityMask(GetCurrentProcess(), &process, &system)) return;
    if (std::popcount(process) > 1) info->flags |= kCpuMultiLogical;
}

void CheckOsSupport(CpuInfo* info) {
    int code = GetOsVersionCode();
    if (code != 10 && code != 12 && code != 14 && code != 15) return;
    constexpr std::uint32_t kSse = kCpuSseOrMmxExt | kCpuSse;
    // Both bits must be set: kCpuSseOrMmxExt alone can come from the AMD extended leaf and is left
    // as it is here.
    if ((info->flags & kSse) == kSse && !IsProcessorFeaturePresent(PF_XMMI_INSTRUCTIONS_AVAILABLE))
        info->flags &= ~kSse;
    if ((info->flags & kCpu3DNow) && !IsProcessorFeaturePresent(PF_3DNOW_INSTRUCTIONS_AVAILABLE))
        info->flags &= ~(kCpu3DNow | kCpu3DNowExt);
}

// Forward copy in chunks of `chunk` bytes after aligning the destination
// to `align`; the four routines differ only in these, the compiler picks
// the moves.
template <std::size_t chunk, std::size_t align>
void CopyChunked(void* dst, const void* src, std::size_t count) {
    auto* d = static_cast<std::uint8_t*>(dst);
    const auto* s = static_cast<const std::uint8_t*>(src);
    if (count < 64) {
        if (count) std::memcpy(d, s, count);
        return;
    }
    // Bytes up to the next align boundary; align must be a power of two for the mask to work. An
    // address ending in 5 with align 8 gives 3, and align 1 gives 0. The head is at most 15 with
    // the aligns used, so count, at least 64 here, cannot wrap below zero.
    std::size_t head = (align - (reinterpret_cast<std::uintptr_t>(d) & (align - 1))) & (align - 1);
    if (head) {
        std::memcpy(d, s, head);
        d += head;
        s += head;
        count -= head;
    }
    for (; count >= chunk; count -= chunk, d += chunk, s += chunk) std::memcpy(d, s, chunk);
    if (count) std::memcpy(d, s, count);
}

}  // namespace

std::atomic<BlockCopyFn> BlockCopyRoutine{&BlockCopyMmx};

void BlockCopyMmxNt(void* dst, const void* src, std::size_t count) { CopyChunked<64, 8>(dst, src, count); }
void BlockCopy3DNow(void* dst, const void* src, std::size_t count) { CopyChunked<64, 4>(dst, src, count); }
void BlockCopyMmx(void* dst, const void* src, std::size_t count) { CopyChunked<64, 1>(dst, src, count); }
void BlockCopySse2(void* dst, const void* src, std::size_t count) {
    // Large copies take 16-byte chunks, smaller ones the 8-byte path.
    if (count >= 0x20000)
        CopyChunked<128, 16>(dst, src, count);
    else
        CopyChunked<64, 8>(dst, src, count);
}

CpuInfo* CpuInfo::Detect(CpuInfo* info) {
    if (!info) return info;
    std::uint32_t cpucheck = ReadRegistrySetting("CPUCHECK", 0, 0);
    CpuidReader cpuid;
    Identify(info, cpuid);
    info->flags = 0;
    if ((info->leaf1Edx >> 23) & 1) info->flags |= kCpuMmx;
    if ((info->leaf1Edx >> 4) & 1) info->flags |= kCpuTsc;
    ApplyOverride(info, cpucheck, kHyperThreadingField);
    ProbeHyperThreading(info);
    if ((info->cpuClass & (kClassIntel | kClassAmd)) && (info->leaf1Ecx & 1)) info->flags |= kCpuSse3;
    for (const OverrideField& f : kFeatureFields) ApplyOverride(info, cpucheck, f);
    if ((info->cpuClass & kClassAmd) && (info->cpuClass & kClassAmdK7)) info->flags |= kCpuAmdK7;
    // Bit 30 lies outside the two-bit fields and is clear by default, so the system check runs
    // only on request.
    if (cpucheck & 0x40000000u) CheckOsSupport(info);
    // No instruction probe: a fault handler would change the host's signal
    // handling, and on x86-64 every feature kept so far is one the processor
    // reports and the kernel enables.
    return info;
}

BlockCopier::BlockCopier(bool sse2Allowed) {
    CpuInfo info;
    CpuInfo::Detect(&info);
    BlockCopyFn fn;
    // The class is tested before the flags, so sse2Allowed matters only for this class. An AMD
    // processor with kCpuSse2 takes BlockCopyMmxNt; with the flag cleared by CPUCHECK, bit 23 of
    // its class leads to BlockCopy3DNow.
    if (info.cpuClass & kClassIntelP4)
        fn = sse2Allowed ? &BlockCopySse2 : &BlockCopyMmxNt;
    else if (info.flags & kCpuSse2)
        fn = &BlockCopyMmxNt;
    else if (info.cpuClass & kClassIntelP6Late)
        fn = &BlockCopyMmxNt;
    else if (info.cpuClass & (kClassAmdK7Plus | kClassAmdK8b))
        fn = &BlockCopy3DNow;
    else
        fn = &BlockCopyMmx;
    BlockCopyRoutine.store(fn, std::memory_order_release);
}

namespace base_testing {
void SetCpuidSourceForTesting(CpuidFn fn) { g_cpuidSource.store(fn, std::memory_order_release); }
}  // namespace base_testing
