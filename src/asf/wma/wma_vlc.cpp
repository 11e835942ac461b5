// The code-tree walker every variable-length code of the bitstream goes
// through: four-way nodes for the first 16 bits, two-way nodes after.
#include "asf/wma/wma_decoder.h"
#include "asf/wma/wma_front.h"

namespace {

constexpr std::uint32_t kPeekBits = 23;
constexpr int kWideSteps = 8;
constexpr int kNarrowSteps = 6;
constexpr std::uint16_t kLeaf = 0x8000;
constexpr std::uint32_t kEscapeValue = 1020;

}  // namespace

namespace {

// One walk over the peeked bits: S_OK with the leaf, or E_FAIL.
HRESULT Walk(const WmaCodeTable& table, std::uint32_t bits, std::uint32_t* length, std::uint32_t* value) {
    std::uint32_t node = 0;
    std::uint32_t used = 0;
    for (int step = 0; step < kWideSteps + kNarrowSteps; ++step) {
        std::uint32_t width = step < kWideSteps ? 2 : 1;
        std::uint32_t index = node + ((bits >> (kPeekBits - used - width)) & ((1u << width) - 1));
        if (index >= table.count) return E_FAIL;
        std::uint16_t entry = table.entries[index];
        used += width;
        if (entry & kLeaf) {
            std::uint32_t codeLength = (entry >> 10) & 31;
            std::uint32_t v = entry & 1023;
            if (v >= kEscapeValue) {
                std::uint32_t at = index + (v & 3) + 1;
                if (at >= table.count) return E_FAIL;
                v = table.entries[at];
            }
            if (codeLength == 0 || codeLength > kPeekBits - 1) return E_FAIL;
            *length = codeLength;
            *value = v;
            return S_OK;
        }
        if (entry == 0) return E_FAIL;  // a node pointing at itself
        node = index + entry;
    }
    return E_FAIL;
}

}  // namespace

HRESULT wma_vlc_decode(const WmaCodeTable& table, WmaBitReader* r, std::uint32_t* length, std::uint32_t* value,
                       std::uint32_t* rest) {
    if (table.empty()) return E_FAIL;
    // A lenient peek past the end of the input reads zeros: a code that runs
    // into them is walked again once its bits are really there.
    for (int attempt = 0; attempt <= static_cast<int>(kPeekBits); ++attempt) {
        std::uint32_t bits = 0;
        HRESULT hr = wma_peek(r, kPeekBits, &bits);
        if (FAILED(hr)) return hr;
        hr = Walk(table, bits, length, value);
        if (SUCCEEDED(hr) && *length <= r->cacheBits) {
            if (rest) *rest = (bits << *length) & ((1u << kPeekBits) - 1);
            return S_OK;
        }
        if (r->cacheBits >= kPeekBits) return hr;  // no leaf on real bits
        hr = wma_fill(r, SUCCEEDED(hr) ? *length : r->cacheBits + 1);
        if (FAILED(hr)) return hr;
    }
    return WMA_E_MORE_INPUT;
}

HRESULT wma_vlc_read(const WmaCodeTable& table, WmaBitReader* r, std::uint32_t* value) {
    std::uint32_t length = 0;
    HRESULT hr = wma_vlc_decode(table, r, &length, value, nullptr);
    if (SUCCEEDED(hr)) hr = wma_fill(r, length);
    if (SUCCEEDED(hr)) wma_skip_cached(r, length);
    return hr;
}
