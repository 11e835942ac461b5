// Every allocation of the decoder goes through here: zero-filled, made only
// while a decoder is created, and countable by tests that fail each one in
// turn.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>

// Null on failure or for a size whose bytes do not fit size_t.
void* wmv_alloc(std::size_t count, std::size_t element_size);
void wmv_free(void* p);
// Zero-filled `bytes` at an address that is a multiple of `align` (a power of
// two); released with wmv_free_aligned.
void* wmv_alloc_aligned(std::size_t bytes, std::size_t align);
void wmv_free_aligned(void* p);

// a * b, false when it does not fit.
inline bool wmv_mul_size(std::size_t a, std::size_t b, std::size_t* out) {
    if (a != 0 && b > SIZE_MAX / a) return false;
    *out = a * b;
    return true;
}

// An owned, zero-filled array of trivially copyable elements.
template <typename T>
class WmvArray {
public:
    WmvArray() = default;
    WmvArray(const WmvArray&) = delete;
    WmvArray& operator=(const WmvArray&) = delete;
    WmvArray(WmvArray&& o) noexcept : p_(std::exchange(o.p_, nullptr)), n_(std::exchange(o.n_, 0)) {}
    WmvArray& operator=(WmvArray&& o) noexcept {
        if (this != &o) {
            reset();
            p_ = std::exchange(o.p_, nullptr);
            n_ = std::exchange(o.n_, 0);
        }
        return *this;
    }
    ~WmvArray() { reset(); }

    // False (and empty) when the allocation fails.
    bool allocate(std::size_t count) {
        reset();
        if (count == 0) return true;
        p_ = static_cast<T*>(wmv_alloc(count, sizeof(T)));
        if (!p_) return false;
        n_ = count;
        return true;
    }
    void reset() {
        wmv_free(p_);
        p_ = nullptr;
        n_ = 0;
    }
    T* get() const { return p_; }
    std::size_t size() const { return n_; }
    T& operator[](std::size_t i) const { return p_[i]; }
    explicit operator bool() const { return p_ != nullptr; }

private:
    T* p_ = nullptr;
    std::size_t n_ = 0;
};

namespace wmv_testing {
// Test-only: the allocation after `n` more successful ones fails (-1: none
// fails). Returns the number of allocations made since the last call.
std::int64_t FailAllocationAfter(std::int64_t n);
}  // namespace wmv_testing
