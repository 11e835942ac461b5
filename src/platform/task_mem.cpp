// The task allocator is the C heap, so a block from either side of the
// module boundary can be freed on the other.
#include <cstdlib>

#include <vtlqro/vtlbase.h>

// A zero-byte request still gives a distinct block, as COM's allocator does.
void* CoTaskMemAlloc(std::size_t size) { return std::malloc(size ? size : 1); }

void* CoTaskMemRealloc(void* block, std::size_t size) {
    if (!block) return CoTaskMemAlloc(size);
    if (size == 0) {
        std::free(block);
        return nullptr;
    }
    return std::realloc(block, size);
}

void CoTaskMemFree(void* block) { std::free(block); }
