/*
 * Checks how CpuInfo::Detect turns CPUID registers and the CPUCHECK setting into class bits and
 * feature flags, and how BlockCopier picks a copy routine. Tests fill a FakeCpu and pass it to
 * Detect or Choose, which point g_cpu at it and install FakeCpuid, so the code under test reads
 * invented registers. CPUCHECK stays in force for later Detect calls in the same test, so
 * automatic results must be taken before it is written. RealProcessor runs without the fake, and
 * the BlockCopy test compares the routines with memcpy.
 */
#include "base/cpu_info.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "store_fixture.h"

namespace {

// Leaf 1 and 0x80000001 EDX bits.
constexpr std::uint32_t kTsc = 1u << 4, kCmov = 1u << 15, kMmx = 1u << 23, kSse = 1u << 25, kSse2 = 1u << 26,
                        kHtt = 1u << 28;
constexpr std::uint32_t kExtCmov = 1u << 15, kExtMmx = 1u << 22, kExt3DNowExt = 1u << 30,
                        kExt3DNow = 1u << 31;

struct FakeCpu {
    std::string vendor = "GenuineIntel";
    std::uint32_t leaf1Eax = 0, leaf1Ebx = 0, leaf1Ecx = 0, leaf1Edx = 0;
    std::uint32_t ext1Eax = 0, ext1Edx = 0;
    std::uint32_t maxExt = 0x80000004u;
    std::string brand = "Made-up processor";
};

// Global because the CPUID source is a bare function pointer with no room for context. It does not
// own the object, so the FakeCpu must outlive the detection that reads it.
const FakeCpu* g_cpu = nullptr;

// Must not run before g_cpu is set. A leaf it does not answer leaves r as the caller passed it,
// and leaf 0x80000000 writes r[0] alone.
void FakeCpuid(std::uint32_t leaf, std::uint32_t r[4]) {
    const FakeCpu& c = *g_cpu;
    char vendor[12] = {};
    std::memcpy(vendor, c.vendor.data(), std::min<std::size_t>(12, c.vendor.size()));
    char brand[48] = {};
    std::memcpy(brand, c.brand.data(), std::min<std::size_t>(48, c.brand.size()));
    if (leaf == 0) {
        r[0] = 1;
        std::memcpy(&r[1], vendor, 4);      // EBX
        std::memcpy(&r[3], vendor + 4, 4);  // EDX
        std::memcpy(&r[2], vendor + 8, 4);  // ECX
    } else if (leaf == 1) {
        r[0] = c.leaf1Eax, r[1] = c.leaf1Ebx, r[2] = c.leaf1Ecx, r[3] = c.leaf1Edx;
    } else if (leaf == 0x80000000u) {
        r[0] = c.maxExt;
    } else if (leaf == 0x80000001u && c.maxExt >= leaf) {
        r[0] = c.ext1Eax, r[3] = c.ext1Edx;
    } else if (leaf >= 0x80000002u && leaf <= 0x80000004u && c.maxExt >= leaf) {
        // Sixteen brand bytes per leaf: leaf 0x80000003 gives offset 16, so bytes 16 to 31.
        std::memcpy(r, brand + 16 * (leaf - 0x80000002u), 16);
    }
}

// Packs a CPUID signature: Signature(6, 8) is 0x680 and Signature(15, 2, 1) is 0x100F20. The model
// must stay below 16 or it spills into the family bits.
std::uint32_t Signature(std::uint32_t family, std::uint32_t model, std::uint32_t extFamily = 0) {
    return extFamily << 20 | family << 8 | model << 4;
}

FakeCpu IntelP4() {
    FakeCpu c;
    c.leaf1Eax = Signature(15, 2);
    c.leaf1Edx = kTsc | kCmov | kMmx | kSse | kSse2 | kHtt;
    c.leaf1Ecx = 1;  // SSE3
    return c;
}

// Leaf 1 says family 6 while the extended leaf says family 7 for the same model. The difference
// matters, because the AMD class follows the extended signature.
FakeCpu AmdK7(std::uint32_t model = 2) {
    FakeCpu c;
    c.vendor = "AuthenticAMD";
    c.leaf1Eax = Signature(6, model);
    c.leaf1Edx = kTsc | kCmov | kMmx | kSse;
    c.ext1Eax = Signature(7, model);
    c.ext1Edx = kExtCmov | kExtMmx | kExt3DNowExt | kExt3DNow;
    return c;
}

class CpuInfoTest : public StoreTest {
protected:
    // Withdraws the fake source before clearing g_cpu, because FakeCpuid dereferences that
    // pointer.
    void TearDown() override {
        base_testing::SetCpuidSourceForTesting(nullptr);
        g_cpu = nullptr;
        StoreTest::TearDown();
    }
    // Fills the result with 0xCD first, so a field that detection does not write shows up as
    // garbage rather than as a lucky zero. g_cpu keeps pointing at the argument after the return,
    // until the next call or TearDown.
    CpuInfo Detect(const FakeCpu& cpu) {
        g_cpu = &cpu;
        base_testing::SetCpuidSourceForTesting(&FakeCpuid);
        CpuInfo info;
        std::memset(&info, 0xCD, sizeof info);
        EXPECT_EQ(CpuInfo::Detect(&info), &info);
        return info;
    }
    // Constructing a BlockCopier is what stores the choice in the global BlockCopyRoutine; it is
    // read back while the copier is still alive.
    BlockCopyFn Choose(const FakeCpu& cpu, bool sse2Allowed) {
        g_cpu = &cpu;
        base_testing::SetCpuidSourceForTesting(&FakeCpuid);
        BlockCopier copier(sse2Allowed);
        return BlockCopyRoutine.load();
    }
    void SetCpuCheck(DWORD v) { SetDword(HKEY_CURRENT_USER, "CPUCHECK", v); }
};

TEST_F(CpuInfoTest, IdentifiesVendorBrandAndWords) {
    FakeCpu c = IntelP4();
    c.leaf1Ebx = 0x00020800;
    c.brand = std::string(48, 'B');  // no terminator of its own
    CpuInfo info = Detect(c);
    EXPECT_STREQ(info.vendor, "GenuineIntel");
    // Building a std::string relies on a terminator after the 48th character, which Detect has to
    // add itself.
    EXPECT_EQ(std::string(info.brand), std::string(48, 'B'));
    EXPECT_EQ(info.maxStdLeaf, 1u);
    EXPECT_EQ(info.leaf1Eax, c.leaf1Eax);
    EXPECT_EQ(info.leaf1Ebx, c.leaf1Ebx);
    EXPECT_EQ(info.leaf1Ecx, c.leaf1Ecx);
    EXPECT_EQ(info.leaf1Edx, c.leaf1Edx);
    EXPECT_EQ(info.maxExtLeaf, 0x80000004u);
    EXPECT_EQ(info.intelSubclass, 0u);

    c.maxExt = 0x80000001u;  // no brand leaves
    info = Detect(c);
    EXPECT_STREQ(info.brand, "");
}

// Each expected value is a vendor bit plus at most one family or model bit. Intel family 6 model 8
// gives 0x1 | 0x8 = 0x9, and AMD with extended family 7 model 3 gives 0x10000 | 0x200000 =
// 0x210000. A signature outside the known groups keeps the vendor bit alone.
TEST_F(CpuInfoTest, ClassBits) {
    struct Case {
        const char* vendor;
        std::uint32_t leaf1Eax, ext1Eax, cls;
    } cases[] = {
        {"GenuineIntel", Signature(6, 5), 0, 0x3},
        {"GenuineIntel", Signature(6, 3), 0, 0x3},
        {"GenuineIntel", Signature(6, 2), 0, 0x1},
        {"GenuineIntel", Signature(6, 8), 0, 0x9},
        {"GenuineIntel", Signature(15, 2), 0, 0x11},
        {"GenuineIntel", Signature(15, 2, 1), 0, 0x1},  // extended family set
        {"AuthenticAMD", Signature(5, 6), Signature(6, 6), 0x30000},
        {"AuthenticAMD", Signature(5, 7), Signature(6, 7), 0x30000},
        {"AuthenticAMD", Signature(5, 8), Signature(6, 8), 0x50000},
        {"AuthenticAMD", Signature(5, 9), Signature(6, 9), 0x90000},
        {"AuthenticAMD", Signature(6, 2), Signature(7, 2), 0x110000},
        {"AuthenticAMD", Signature(6, 3), Signature(7, 3), 0x210000},
        {"AuthenticAMD", Signature(15, 4), Signature(15, 4), 0x410000},
        {"AuthenticAMD", Signature(15, 5), Signature(15, 5), 0x810000},
        {"AuthenticAMD", Signature(15, 2), Signature(15, 2), 0x10000},
        {"GenuineTMx86", Signature(5, 4), 0, 0x100},
        {"CyrixInstead", Signature(6, 0), 0, 0x200},
        {"CentaurHauls", Signature(6, 7), 0, 0x400},
        {"SiS SiS SiS ", Signature(6, 7), 0, 0},
    };
    for (const Case& k : cases) {
        FakeCpu c;
        c.vendor = k.vendor;
        c.leaf1Eax = k.leaf1Eax;
        c.ext1Eax = k.ext1Eax;
        EXPECT_EQ(Detect(c).cpuClass, k.cls) << k.vendor << " " << std::hex << k.leaf1Eax;
    }
}

TEST_F(CpuInfoTest, AutomaticFlags) {
    // Intel family 15: every leaf-1 feature; the extended fields are AMD's.
    FakeCpu p4 = IntelP4();
    // If the extended register were honoured for this vendor, kCpu3DNow would appear in the
    // result. The extended MMX bit could not show by itself, because SSE already sets
    // kCpuSseOrMmxExt.
    p4.ext1Edx = kExt3DNow | kExtMmx;
    EXPECT_EQ(Detect(p4).flags, kCpuMmx | kCpuSseOrMmxExt | kCpuSse | kCpuSse2 | kCpuHtt | kCpuSse3 |
                                    kCpuTsc | kCpuCmov | kCpuFcmov);
    // AMD K7: the extended features and the seventh-generation flag, no
    // hyper-threading (that field is for Intel family 15 only).
    FakeCpu k7 = AmdK7();
    k7.leaf1Edx |= kHtt;
    EXPECT_EQ(Detect(k7).flags, kCpuMmx | kCpuSseOrMmxExt | kCpuSse | kCpuTsc | kCpuCmov | kCpuFcmov |
                                    kCpu3DNow | kCpu3DNowExt | kCpuAmdK7);
    // An unknown vendor: only what needs no class.
    FakeCpu other = IntelP4();
    other.vendor = "SiS SiS SiS ";
    EXPECT_EQ(Detect(other).flags, kCpuMmx | kCpuTsc);
    // Cyrix: leaf-1 features and 3DNow!, but not the AMD-only fields.
    FakeCpu cyrix = AmdK7();
    cyrix.vendor = "CyrixInstead";
    EXPECT_EQ(Detect(cyrix).flags,
              kCpuMmx | kCpuSseOrMmxExt | kCpuSse | kCpuTsc | kCpuCmov | kCpuFcmov | kCpu3DNow);
}

// CPUCHECK is a row of two-bit modes: 0 and 3 are automatic, 1 forces, 2 turns off. Bits 8-9 hold
// 3DNow!, 16-17 CMOV, 18-19 SSE, 20-21 SSE2 and 22-23 hyper-threading, so 0x00150000 is mode 1 for
// CMOV, SSE and SSE2. Forcing skips the class test but still needs the processor's own feature
// bit.
TEST_F(CpuInfoTest, CpuCheckOverridesEachField) {
    FakeCpu p4 = IntelP4();
    FakeCpu other = IntelP4();
    other.vendor = "SiS SiS SiS ";
    other.ext1Edx = kExt3DNow;
    const std::uint32_t p4Auto = Detect(p4).flags;
    struct Case {
        const char* what;
        DWORD cpucheck;
        const FakeCpu* cpu;
        std::uint32_t set, cleared;
    } cases[] = {
        {"SSE2 off", 0x00200000, &p4, 0, kCpuSse2},
        {"SSE off", 0x00080000, &p4, 0, kCpuSse | kCpuSseOrMmxExt},
        {"CMOV off", 0x00020000, &p4, 0, kCpuCmov | kCpuFcmov},
        {"hyper-threading off", 0x00800000, &p4, 0, kCpuHtt},
        {"mode 3 is automatic", 0x00F00000, &p4, 0, 0},
        {"3DNow! forced, bit absent", 0x00000100, &p4, 0, 0},
        {"3DNow! forced, bit present", 0x00000100, &other, kCpu3DNow, 0},
        {"leaf-1 fields forced", 0x00150000, &other,
         kCpuSse2 | kCpuSse | kCpuSseOrMmxExt | kCpuCmov | kCpuFcmov, 0},
        {"hyper-threading forced", 0x00400000, &other, kCpuHtt, 0},
    };
    for (const Case& c : cases) {
        SetCpuCheck(c.cpucheck);
        const std::uint32_t base = c.cpu == &p4 ? p4Auto : (kCpuMmx | kCpuTsc);
        EXPECT_EQ(Detect(*c.cpu).flags, (base | c.set) & ~c.cleared) << c.what;
    }
    // The AMD extended-MMX field runs after the SSE field: off clears 0x2
    // even where SSE set it, and leaves 0x4.
    SetCpuCheck(0x00002000);
    // 0x2000 is mode 2 in bits 12-13, the field for AMD extended MMX.
    std::uint32_t k7 = Detect(AmdK7()).flags;
    EXPECT_EQ(k7 & (kCpuSse | kCpuSseOrMmxExt), kCpuSse);
}

TEST_F(CpuInfoTest, CpuCheckReadThroughKeyPathOverride) {
    SetDword(HKEY_CURRENT_USER, "CPUCHECK", 0x00200000, "Software\\Elsewhere");
    FakeCpu p4 = IntelP4();
    EXPECT_NE(Detect(p4).flags & kCpuSse2, 0u);  // nothing under the default key
    ::setenv(kKeyPathVariable, "Software\\Elsewhere", 1);
    // The first Detect has already fixed the key path for the process, so without this reset the
    // new variable would go unread.
    base_testing::ResetSettingsKeyPath();
    EXPECT_EQ(Detect(p4).flags & kCpuSse2, 0u);
}

TEST_F(CpuInfoTest, CpuCheckCurrentUserBeforeLocalMachine) {
    SetDword(HKEY_LOCAL_MACHINE, "CPUCHECK", 0x00200000);
    FakeCpu p4 = IntelP4();
    EXPECT_EQ(Detect(p4).flags & kCpuSse2, 0u);
    // A stored 0 still counts as found: it hides the machine's value and restores automatic mode.
    SetDword(HKEY_CURRENT_USER, "CPUCHECK", 0);
    EXPECT_NE(Detect(p4).flags & kCpuSse2, 0u);
    PretendVersion(VER_PLATFORM_WIN32_WINDOWS, 4, 10);  // 98: the machine's key only
    EXPECT_EQ(Detect(p4).flags & kCpuSse2, 0u);
}

TEST_F(CpuInfoTest, HyperThreadingProbeReadsButNeverWidensAffinity) {
    std::uintptr_t processBefore = 0, systemBefore = 0;
    ASSERT_TRUE(GetProcessAffinityMask(GetCurrentProcess(), &processBefore, &systemBefore));
    FakeCpu p4 = IntelP4();
    p4.leaf1Ebx = 0x00020800;  // two logical processors per package
    CpuInfo info = Detect(p4);
    EXPECT_NE(info.flags & kCpuHtt, 0u);
    // The flag depends on the host as well as on the fake, since it needs at least two processors
    // in the process mask. A mask of 0xF expects the flag; a mask of 1 expects it clear.
    EXPECT_EQ((info.flags & kCpuMultiLogical) != 0, std::popcount(processBefore) > 1);
    std::uintptr_t processAfter = 0, systemAfter = 0;
    ASSERT_TRUE(GetProcessAffinityMask(GetCurrentProcess(), &processAfter, &systemAfter));
    EXPECT_EQ(processAfter, processBefore);

    p4.leaf1Ebx = 0;  // no logical-processor count: no probe
    EXPECT_EQ(Detect(p4).flags & kCpuMultiLogical, 0u);
    SetCpuCheck(0x00800000);  // hyper-threading off: no probe either
    p4.leaf1Ebx = 0x00020800;
    EXPECT_EQ(Detect(p4).flags & (kCpuHtt | kCpuMultiLogical), 0u);
}

TEST_F(CpuInfoTest, OsCheckClearsWhatTheSystemDoesNotSupport) {
    const FakeCpu k7 = AmdK7();
    const std::uint32_t plain = Detect(k7).flags;
    SetCpuCheck(0x40000000);
    std::uint32_t expected = plain;
    // The expected value comes from the host's own answers, so the test holds with or without the
    // support. Missing SSE support takes kCpuSseOrMmxExt with it, even though the K7 also reports
    // extended MMX.
    if (!IsProcessorFeaturePresent(PF_XMMI_INSTRUCTIONS_AVAILABLE)) expected &= ~(kCpuSse | kCpuSseOrMmxExt);
    if (!IsProcessorFeaturePresent(PF_3DNOW_INSTRUCTIONS_AVAILABLE)) expected &= ~(kCpu3DNow | kCpu3DNowExt);
    EXPECT_EQ(Detect(k7).flags, expected);
    PretendVersion(VER_PLATFORM_WIN32_NT, 5, 0);  // 2000: the check does not run
    // CPUCHECK still holds 0x40000000 and is still read under this version, so the version alone
    // makes the difference.
    EXPECT_EQ(Detect(k7).flags, plain);
}

TEST_F(CpuInfoTest, RealProcessor) {
    CpuInfo info;
    CpuInfo::Detect(&info);
    if (std::strcmp(info.vendor, "GenuineIntel") == 0 || std::strcmp(info.vendor, "AuthenticAMD") == 0) {
        // The x86-64 baseline.
        EXPECT_EQ(info.flags & (kCpuMmx | kCpuSse2 | kCpuTsc | kCpuCmov),
                  kCpuMmx | kCpuSse2 | kCpuTsc | kCpuCmov);
    }
}

TEST_F(CpuInfoTest, BlockCopierChoice) {
    FakeCpu p6late;
    p6late.leaf1Eax = Signature(6, 8);
    p6late.leaf1Edx = kMmx | kSse;
    FakeCpu p6;
    p6.leaf1Eax = Signature(6, 5);
    p6.leaf1Edx = kMmx;
    FakeCpu k6;
    k6.vendor = "AuthenticAMD";
    k6.leaf1Eax = Signature(5, 8);
    k6.ext1Eax = Signature(6, 8);
    k6.leaf1Edx = kMmx;
    // The K8 entries copy the K6 and change only the extended signature. Their move from
    // BlockCopyMmx to BlockCopy3DNow shows that the class decides, since neither sets a 3DNow!
    // feature bit.
    FakeCpu k8a = k6, k8b = k6, k7duron = AmdK7(3), k7 = AmdK7();
    k8a.ext1Eax = Signature(15, 4);
    k8b.ext1Eax = Signature(15, 5);
    FakeCpu amdSse2 = k6;
    amdSse2.leaf1Edx |= kSse2;
    struct Case {
        const char* what;
        const FakeCpu* cpu;
        bool sse2Allowed;
        BlockCopyFn expected;
    } cases[] = {
        {"family 15, SSE2 allowed", nullptr, true, &BlockCopySse2},
        {"family 15, SSE2 not allowed", nullptr, false, &BlockCopyMmxNt},
        {"SSE2 flag", &amdSse2, true, &BlockCopyMmxNt},
        {"family 6 model 8", &p6late, true, &BlockCopyMmxNt},
        {"family 6 model 5", &p6, true, &BlockCopyMmx},
        {"K6", &k6, true, &BlockCopyMmx},
        {"K7", &k7, true, &BlockCopy3DNow},
        {"K7 model 3", &k7duron, true, &BlockCopy3DNow},
        {"K8 class bit 22", &k8a, true, &BlockCopy3DNow},
        {"K8 class bit 23", &k8b, true, &BlockCopy3DNow},
    };
    const FakeCpu p4 = IntelP4();
    for (const Case& c : cases) EXPECT_EQ(Choose(c.cpu ? *c.cpu : p4, c.sse2Allowed), c.expected) << c.what;
    // "CPUCHECK" turns SSE2 off, yet family 15 still picks by its class.
    SetCpuCheck(0x00200000);
    EXPECT_EQ(Detect(p4).flags & kCpuSse2, 0u);
    EXPECT_EQ(Choose(p4, true), &BlockCopySse2);
    EXPECT_EQ(Choose(p4, false), &BlockCopyMmxNt);
}

// Compares the whole destination with a memcpy reference, so stray writes around the target show
// up as well as wrong bytes inside it. At least 16 bytes of 0x77 lie in front of the target and 64
// behind: for size 300000 at offset 16, 300096 - 16 - 16 - 300000 = 64.
TEST(BlockCopy, EveryRoutineCopiesExactly) {
    const std::size_t sizes[] = {
        0,   1,   7,    63,    64,         65,          127,     128,           567,
        568, 569, 4096, 65535, 65536 + 77, 0x20000 - 1, 0x20000, 0x20000 + 129, 300000};
    const BlockCopyFn routines[] = {&BlockCopyMmxNt, &BlockCopy3DNow, &BlockCopyMmx, &BlockCopySse2,
                                    BlockCopyRoutine.load()};
    std::vector<std::uint8_t> src(300000 + 64), dst(300000 + 64 + 32), ref(dst.size());
    // Adding i >> 8 makes neighbouring 256-byte blocks differ by one, so a block copied from 256
    // bytes away is noticed; i * 13 alone would repeat exactly.
    for (std::size_t i = 0; i < src.size(); ++i) src[i] = static_cast<std::uint8_t>(i * 13 + (i >> 8));
    for (BlockCopyFn fn : routines) {
        for (std::size_t size : sizes) {
            for (std::size_t so : {0u, 3u, 8u}) {
                for (std::size_t d : {0u, 5u, 16u}) {
                    std::fill(dst.begin(), dst.end(), 0x77);
                    std::fill(ref.begin(), ref.end(), 0x77);
                    fn(dst.data() + 16 + d, src.data() + so, size);
                    std::memcpy(ref.data() + 16 + d, src.data() + so, size);
                    ASSERT_EQ(dst, ref) << "size " << size << " src+" << so << " dst+" << d;
                }
            }
        }
    }
}

}  // namespace
