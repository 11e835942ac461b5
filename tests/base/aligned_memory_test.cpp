/*
 * Tests the aligned allocator, the row arrays, the fast copy and fill routines and the SIMD level
 * that picks their kernel. The allocation tests look behind the returned pointer, at a 16-byte
 * header that holds the requested size and then the heap's address. The copy and fill test pins
 * each level in turn and compares whole buffers, guards included, with what memcpy and memset
 * produce. The last tests check the level itself: how an override replaces it and how it follows
 * from CPUID words.
 */
#include "base/aligned_memory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <vector>

#include "base/simd_caps.h"
#include "support/test_support.h"

namespace {

// Counts 8-byte words backwards from the block: 1 is the address the heap returned, 2 the size the
// caller asked for.
std::uint64_t HeaderWord(const void* block, int wordsBefore) {
    std::uint64_t v;
    std::memcpy(&v, static_cast<const std::uint8_t*>(block) - 8 * wordsBefore, 8);
    return v;
}

std::uintptr_t Addr(const void* p) { return reinterpret_cast<std::uintptr_t>(p); }

// Pins the level FastMemcpy sees for the life of the object.
using testsupport::LevelGuard;

TEST(AlignedMalloc, HonoursFlagAndKeepsHeader) {
    // The sizes lie on both sides of a 16-byte boundary. Size 0 must still give a block that can
    // be freed, not null.
    for (std::size_t size : {0u, 1u, 15u, 16u, 17u, 100u, 4096u, 100000u}) {
        for (int flag : {0, 1}) {
            SCOPED_TRACE(testing::Message() << "size " << size << " flag " << flag);
            void* block = AlignedMalloc(size, flag);
            ASSERT_NE(block, nullptr);
            std::uint64_t raw = HeaderWord(block, 1);
            EXPECT_EQ(HeaderWord(block, 2), size);
            if (flag) {
                EXPECT_EQ(Addr(block) % 16, 0u);
                // The header takes 16 bytes and rounding up adds at most 15. If raw ends in hex 8,
                // raw + 16 does too, so the block starts at raw + 24.
                EXPECT_GE(Addr(block), raw + 16);
                EXPECT_LT(Addr(block), raw + 32);
            } else {
                EXPECT_EQ(Addr(block), raw + 16);  // one header past the heap's block
            }
            std::memset(block, 0x5A, size);  // the whole block is usable (ASan checks)
            AlignedFree(block);
        }
    }
}

TEST(AlignedMalloc, OverflowingSizeFails) {
    constexpr std::size_t kMax = std::numeric_limits<std::size_t>::max();
    // Room for the header must not wrap the sum: kMax - 31 plus 32 is 0, and an unchecked request
    // would get a tiny block.
    for (std::size_t size : {kMax, kMax - 1, kMax - 31, kMax - 16}) {
        EXPECT_EQ(AlignedMalloc(size, 1), nullptr);
        EXPECT_EQ(AlignedMalloc(size, 0), nullptr);
        EXPECT_EQ(AlignedCalloc(size, 1), nullptr);
        EXPECT_EQ(AlignedRealloc(nullptr, size), nullptr);
    }
    // Rounding kMax up to a multiple of 16 would wrap to 0. In the next call each factor fits, but
    // 2^20 times nearly 2^54 does not fit in 64 bits.
    EXPECT_EQ(AllocRowArray(kMax, 2), nullptr);
    EXPECT_EQ(AllocRowArray(1 << 20, kMax / 1024), nullptr);
}

TEST(AlignedMalloc, CallocZeroes) {
    for (int flag : {0, 1}) {
        auto* p = static_cast<std::uint8_t*>(AlignedCalloc(333, flag));
        ASSERT_NE(p, nullptr);
        for (int i = 0; i < 333; ++i) ASSERT_EQ(p[i], 0) << i;
        AlignedFree(p);
    }
    AlignedFree(nullptr);
}

TEST(AlignedRealloc, KeepsMinOfOldAndNewSize) {
    struct Case {
        std::size_t from, to;
    } cases[] = {{100, 40}, {100, 400}, {100, 100}, {0, 10}, {10, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << " -> " << c.to);
        for (int flag : {0, 1}) {
            auto* old = static_cast<std::uint8_t*>(AlignedMalloc(c.from, flag));
            // 7 is odd, so the pattern repeats only after 256 bytes and a shifted copy shows up.
            for (std::size_t i = 0; i < c.from; ++i) old[i] = static_cast<std::uint8_t>(i * 7 + 1);
            auto* fresh = static_cast<std::uint8_t*>(AlignedRealloc(old, c.to));
            ASSERT_NE(fresh, nullptr);
            // AlignedRealloc takes no flag: its result is aligned even when the old block was made
            // with flag 0. It also takes over the old block, so only the fresh one is freed here.
            EXPECT_EQ(Addr(fresh) % 16, 0u);
            EXPECT_EQ(HeaderWord(fresh, 2), c.to);
            for (std::size_t i = 0; i < std::min(c.from, c.to); ++i)
                ASSERT_EQ(fresh[i], static_cast<std::uint8_t>(i * 7 + 1)) << i;
            std::memset(fresh, 0, c.to);
            AlignedFree(fresh);
        }
    }
    // A null old block turns the call into a plain aligned allocation.
    void* plain = AlignedRealloc(nullptr, 64);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(Addr(plain) % 16, 0u);
    EXPECT_EQ(HeaderWord(plain, 2), 64u);
    AlignedFree(plain);
}

TEST(AllocRowArray, RowsAreAlignedAndStrideRounded) {
    struct Case {
        // The stride is rowBytes rounded up to 16, so 17 gives 32 and 1000 gives 1008. Rows of 0
        // bytes have stride 0 and all share one address.
        std::size_t rowBytes, rows, stride;
    } cases[] = {{10, 3, 16}, {16, 4, 16}, {17, 2, 32}, {1, 1, 16}, {0, 3, 0}, {1000, 7, 1008}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rowBytes << "x" << c.rows);
        std::uint8_t** rows = AllocRowArray(c.rowBytes, c.rows);
        ASSERT_NE(rows, nullptr);
        for (std::size_t i = 0; i < c.rows; ++i) {
            EXPECT_EQ(Addr(rows[i]) % 16, 0u);
            // The rows lie one after another at a fixed stride, so callers may step from row to
            // row without the pointer table.
            EXPECT_EQ(rows[i], rows[0] + i * c.stride);
            std::memset(rows[i], 0xEE, c.rowBytes);
        }
        FreeRowArray(rows);
    }
    // No rows gives null, unlike rows of no bytes, which still give a table.
    EXPECT_EQ(AllocRowArray(10, 0), nullptr);
    FreeRowArray(nullptr);
}

// Every size 0..300 at every source and destination offset in a 16-byte
// period, at every level; guard bytes around the target catch overruns.
TEST(FastCopyAndFill, EqualMemcpyAndMemsetAtEveryLevel) {
    constexpr std::size_t kMaxSize = 300, kGuard = 32;
    auto* srcBase = static_cast<std::uint8_t*>(AlignedMalloc(kMaxSize + 64, 1));
    auto* dstBase = static_cast<std::uint8_t*>(AlignedMalloc(kMaxSize + 64 + 2 * kGuard, 1));
    auto* refBase = static_cast<std::uint8_t*>(AlignedMalloc(kMaxSize + 64 + 2 * kGuard, 1));
    // Neighbouring bytes differ, so a copy from a wrong source offset cannot pass.
    for (std::size_t i = 0; i < kMaxSize + 64; ++i) srcBase[i] = static_cast<std::uint8_t>(i * 131 + 17);
    const std::size_t span = kMaxSize + 64 + 2 * kGuard;
    for (int level : {kSimdLevelPortable, kSimdLevelSse2, kSimdLevelMmx}) {
        LevelGuard pin(level);
        // Without this check a pin that failed would test the same kernel three times and still
        // pass.
        ASSERT_EQ(SimdCaps().level, level);
        for (std::size_t size = 0; size <= kMaxSize; ++size) {
            for (std::size_t so = 0; so < 16; ++so) {
                for (std::size_t d = 0; d < 16; ++d) {
                    std::uint8_t* dst = dstBase + kGuard + d;
                    std::uint8_t* ref = refBase + kGuard + d;
                    // Both buffers are reset for each case; bytes left by an earlier copy could
                    // hide one that is now missing.
                    std::memset(dstBase, 0xC3, span);
                    std::memset(refBase, 0xC3, span);
                    FastMemcpy(dst, srcBase + so, size);
                    std::memcpy(ref, srcBase + so, size);
                    ASSERT_EQ(std::memcmp(dstBase, refBase, span), 0)
                        << "copy level " << level << " size " << size << " src+" << so << " dst+" << d;
                }
            }
            for (std::size_t d = 0; d < 16; ++d) {
                std::uint8_t* dst = dstBase + kGuard + d;
                std::uint8_t* ref = refBase + kGuard + d;
                std::memset(dstBase, 0xC3, span);
                std::memset(refBase, 0xC3, span);
                FillBytes(dst, 0xAB, size);
                std::memset(ref, 0xAB, size);
                ASSERT_EQ(std::memcmp(dstBase, refBase, span), 0) << "fill size " << size << " dst+" << d;
                // There is no reset before this call: both buffers hold the same filled range, so
                // a byte that is not zeroed keeps 0xAB and differs.
                ZeroBytes(dst, size);
                std::memset(ref, 0, size);
                ASSERT_EQ(std::memcmp(dstBase, refBase, span), 0) << "zero size " << size << " dst+" << d;
                // Here size counts dwords, so it stops at 83, or 332 bytes. The furthest write
                // ends at 32 + 15 + 332 = 379 of the 428 bytes compared.
                if (size * 4 <= kMaxSize + 32) {
                    FillDwords(dst, 0x11223344u, size);
                    // The target may be unaligned, so the reference is stored through memcpy and
                    // not through a dword pointer.
                    for (std::size_t w = 0; w < size; ++w) {
                        std::uint32_t v = 0x11223344u;
                        std::memcpy(ref + 4 * w, &v, 4);
                    }
                    ASSERT_EQ(std::memcmp(dstBase, refBase, span), 0) << "dwords " << size << " dst+" << d;
                }
            }
        }
    }
    AlignedFree(srcBase);
    AlignedFree(dstBase);
    AlignedFree(refBase);
}

TEST(SimdCaps, OverrideOutsideTheTableRestoresDetectedLevel) {
    const int detected = SimdCaps().level;
    base_testing::SetSimdLevelOverride(7);  // would index past a kernel table
    EXPECT_EQ(SimdCaps().level, detected);
    base_testing::SetSimdLevelOverride(1);
    EXPECT_EQ(SimdCaps().level, 1);
    // -1 removes the override; the detected level applies again.
    base_testing::SetSimdLevelOverride(-1);
    EXPECT_EQ(SimdCaps().level, detected);
    // Detection is the rule applied to the processor's own words.
    std::int32_t mmx = -1, sse2 = -1;
    EXPECT_EQ(DetectSimdCaps(&mmx, &sse2), detected);
    SimdCaps caps;
    EXPECT_EQ(caps.mmx, mmx);
    EXPECT_EQ(caps.sse2, sse2);
}

TEST(SimdCaps, LevelRuleFromCpuidWords) {
    // These are the EDX feature bits of CPUID leaf 1, except kExtMmx, which belongs to the
    // extended leaf.
    constexpr std::uint32_t kMmx = 1u << 23, kSse = 1u << 25, kSse2 = 1u << 26, kExtMmx = 1u << 22;
    struct Case {
        const char* what;
        std::uint32_t maxLeaf, stdEdx, extEdx;
        int level, mmx, sse2;
    } cases[] = {
        {"no standard leaves", 0, kMmx | kSse2, 0, 0, 0, 0},
        {"nothing", 1, 0, 0, 0, 0, 0},
        {"MMX only", 1, kMmx, 0, 0, 1, 0},
        {"MMX and an extended feature", 1, kMmx, 1u << 31, 2, 1, 0},
        {"MMX and SSE", 1, kMmx | kSse, 0, 2, 1, 0},
        {"AMD extended MMX alone", 1, 0, kExtMmx, 2, 1, 0},
        {"SSE2", 1, kMmx | kSse | kSse2, 0, 1, 1, 1},
        {"SSE2 without MMX", 1, kSse2, 0, 1, 0, 1},
    };
    // The level is a table index, not a rank. SSE2 gives 1 and wins over the rest; MMX gives 2
    // only with SSE or an extended feature beside it, and alone stays at 0. With a maximum leaf of
    // 0 the feature words are ignored.
    for (const Case& c : cases) {
        // Starting at -1 shows that both outputs are written even when the feature is absent.
        std::int32_t mmx = -1, sse2 = -1;
        EXPECT_EQ(SimdLevelFromCpuid(c.maxLeaf, c.stdEdx, c.extEdx, &mmx, &sse2), c.level) << c.what;
        EXPECT_EQ(mmx, c.mmx) << c.what;
        EXPECT_EQ(sse2, c.sse2) << c.what;
    }
}

}  // namespace
