#include "base/aligned_memory.h"

#include <cstdlib>
#include <cstring>
#include <limits>

#include "base/simd_caps.h"

namespace {

// Two 64-bit words sit just before every block: the requested size, then
// the address the heap returned. The extra room holds them and the largest
// gap that 16-byte alignment can need.
constexpr std::size_t kHeaderBytes = 2 * sizeof(std::uint64_t);
constexpr std::size_t kExtraBytes = kHeaderBytes + 16;

struct BlockHeader {
    std::uint64_t size;
    std::uint64_t raw;
};

BlockHeader ReadHeader(const void* block) {
    BlockHeader h;
    std::memcpy(&h, static_cast<const std::uint8_t*>(block) - kHeaderBytes, sizeof h);
    return h;
}

void* RawOf(const void* block) {
    return reinterpret_cast<void*>(static_cast<std::uintptr_t>(ReadHeader(block).raw));
}

bool Aligned(const void* p, std::uintptr_t n) { return (reinterpret_cast<std::uintptr_t>(p) & (n - 1)) == 0; }

// The block inside the heap's `raw`, with its header in front.
void* Place(void* raw, std::size_t size, int align16) {
    std::uintptr_t start = reinterpret_cast<std::uintptr_t>(raw);
    std::uintptr_t at =
        align16 ? (start + kHeaderBytes + 15) & ~static_cast<std::uintptr_t>(15) : start + kHeaderBytes;
    std::uint8_t* block = static_cast<std::uint8_t*>(raw) + (at - start);
    BlockHeader h{static_cast<std::uint64_t>(size), static_cast<std::uint64_t>(start)};
    std::memcpy(block - kHeaderBytes, &h, sizeof h);
    return block;
}

}  // namespace

void* AlignedMalloc(std::size_t size, int align16) {
    if (size > std::numeric_limits<std::size_t>::max() - kExtraBytes) return nullptr;
    void* raw = std::malloc(size + kExtraBytes);
    return raw ? Place(raw, size, align16) : nullptr;
}

void* AlignedCalloc(std::size_t size, int align16) {
    // calloc, not a clear after malloc: fresh pages of a large block come
    // zeroed and stay untouched until a caller writes them.
    if (size > std::numeric_limits<std::size_t>::max() - kExtraBytes) return nullptr;
    void* raw = std::calloc(1, size + kExtraBytes);
    return raw ? Place(raw, size, align16) : nullptr;
}

void* AlignedRealloc(void* block, std::size_t size) {
    void* fresh = AlignedMalloc(size, 1);
    if (!fresh || !block) return fresh;
    std::uint64_t old = ReadHeader(block).size;
    std::memcpy(fresh, block, old < size ? static_cast<std::size_t>(old) : size);
    AlignedFree(block);
    return fresh;
}

void AlignedFree(void* block) {
    if (block) std::free(RawOf(block));
}

std::uint8_t** AllocRowArray(std::size_t rowBytes, std::size_t rows) {
    // FreeRowArray finds the data block through row 0, so an array needs one.
    if (rows == 0) return nullptr;
    if (rowBytes > std::numeric_limits<std::size_t>::max() - 15) return nullptr;
    std::size_t stride = (rowBytes + 15) & ~static_cast<std::size_t>(15);
    if (stride != 0 && rows > std::numeric_limits<std::size_t>::max() / stride) return nullptr;
    if (rows > std::numeric_limits<std::size_t>::max() / sizeof(std::uint8_t*)) return nullptr;
    auto** array = static_cast<std::uint8_t**>(AlignedMalloc(rows * sizeof(std::uint8_t*), 1));
    if (!array) return nullptr;
    auto* data = static_cast<std::uint8_t*>(AlignedMalloc(stride * rows, 1));
    if (!data) {
        AlignedFree(array);
        return nullptr;
    }
    for (std::size_t i = 0; i < rows; ++i) array[i] = data + i * stride;
    return array;
}

void FreeRowArray(std::uint8_t** rows) {
    if (!rows) return;
    AlignedFree(rows[0]);
    AlignedFree(rows);
}

// The block paths keep the chunking that the vector versions use (128-byte
// blocks at the SSE2 level, 64-byte blocks at the MMX level); the compiler
// turns each fixed-size chunk into wide moves.
void FastMemcpy(void* dst, const void* src, std::size_t count) {
    if (count == 0) return;
    auto* d = static_cast<std::uint8_t*>(dst);
    const auto* s = static_cast<const std::uint8_t*>(src);
    SimdCaps caps;
    std::size_t block = 0;
    if (caps.level == kSimdLevelSse2 && count >= 128 && Aligned(d, 16) && Aligned(s, 16))
        block = 128;
    else if (caps.level == kSimdLevelMmx && count >= 64 && Aligned(d, 8) && Aligned(s, 8))
        block = 64;
    if (block == 128) {
        for (; count >= 128; count -= 128, d += 128, s += 128) std::memcpy(d, s, 128);
    } else if (block == 64) {
        for (; count >= 64; count -= 64, d += 64, s += 64) std::memcpy(d, s, 64);
    } else {
        for (; count >= 4; count -= 4, d += 4, s += 4) std::memcpy(d, s, 4);
    }
    for (; count > 0; --count) *d++ = *s++;
}

void FillBytes(void* dst, std::uint8_t value, std::size_t count) {
    auto* d = static_cast<std::uint8_t*>(dst);
    std::uint32_t word = value * 0x01010101u;
    for (; count >= 4; count -= 4, d += 4) std::memcpy(d, &word, 4);
    for (; count > 0; --count) *d++ = value;
}

void FillDwords(void* dst, std::uint32_t value, std::size_t count) {
    auto* d = static_cast<std::uint8_t*>(dst);
    for (; count > 0; --count, d += 4) std::memcpy(d, &value, 4);
}

void ZeroBytes(void* dst, std::size_t count) { FillBytes(dst, 0, count); }
