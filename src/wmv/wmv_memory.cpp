/*
 * Wraps calloc and free behind one counted entry point that a test can make fail. Aligned blocks
 * take their memory from the same entry point, so they are counted and failed alike.
 */
#include "wmv/wmv_memory.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>

namespace {
std::atomic<std::int64_t> g_fail_after{-1};
std::atomic<std::int64_t> g_count{0};
}  // namespace

void* wmv_alloc(std::size_t count, std::size_t element_size) {
    std::size_t bytes = 0;
    // A zero-byte or overflowing request returns null uncounted.
    if (!wmv_mul_size(count, element_size, &bytes) || bytes == 0) return nullptr;
    g_count.fetch_add(1, std::memory_order_relaxed);
    std::int64_t left = g_fail_after.load(std::memory_order_relaxed);
    if (left >= 0) {
        // The countdown stays at 0, so later requests fail too until it is set again.
        if (left == 0) return nullptr;
        g_fail_after.store(left - 1, std::memory_order_relaxed);
    }
    return std::calloc(count, element_size);
}

void wmv_free(void* p) { std::free(p); }

void* wmv_alloc_aligned(std::size_t bytes, std::size_t align) {
    if (align < alignof(void*) || (align & (align - 1)) != 0 || bytes > SIZE_MAX - align - sizeof(void*)) return nullptr;
    auto* raw = static_cast<unsigned char*>(wmv_alloc(bytes + align + sizeof(void*), 1));
    if (!raw) return nullptr;
    const auto base = reinterpret_cast<std::uintptr_t>(raw + sizeof(void*));
    // With 8-byte pointers and align 16, raw 0x1000 gives base 0x1008 and aligned 0x1010; raw is
    // stored at 0x1008 for wmv_free_aligned.
    auto* aligned = reinterpret_cast<unsigned char*>((base + align - 1) & ~(static_cast<std::uintptr_t>(align) - 1));
    reinterpret_cast<void**>(aligned)[-1] = raw;
    return aligned;
}

void wmv_free_aligned(void* p) {
    if (p) std::free(static_cast<void**>(p)[-1]);
}

namespace wmv_testing {
std::int64_t FailAllocationAfter(std::int64_t n) {
    g_fail_after.store(n, std::memory_order_relaxed);
    // The count includes requests that were made to fail.
    return g_count.exchange(0, std::memory_order_relaxed);
}
}  // namespace wmv_testing
