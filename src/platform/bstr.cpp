// OLE Automation strings. Layout: a 32-bit byte count, then the text, then
// a 16-bit zero that the count does not include. The BSTR points at the text.
#include <cstdlib>
#include <cstring>

#include <vtlqro/vtlbase.h>

namespace {

constexpr std::size_t kPrefix = sizeof(std::uint32_t);
// The byte count must fit its 32-bit prefix.
constexpr std::uint64_t kMaxBytes = 0xFFFFFFFFu - kPrefix - sizeof(OLECHAR);

BSTR AllocBytes(const void* bytes, std::uint64_t byteCount) {
    if (byteCount > kMaxBytes) return nullptr;
    const std::size_t n = static_cast<std::size_t>(byteCount);
    auto* block = static_cast<unsigned char*>(std::malloc(kPrefix + n + sizeof(OLECHAR)));
    if (!block) return nullptr;
    const std::uint32_t prefix = static_cast<std::uint32_t>(n);
    std::memcpy(block, &prefix, kPrefix);
    if (bytes)
        std::memcpy(block + kPrefix, bytes, n);
    else
        std::memset(block + kPrefix, 0, n);
    // Terminator after the text (and a padding byte for odd byte lengths).
    block[kPrefix + n] = 0;
    block[kPrefix + n + 1] = 0;
    return reinterpret_cast<BSTR>(block + kPrefix);
}

std::uint32_t Prefix(BSTR text) {
    std::uint32_t n;
    std::memcpy(&n, reinterpret_cast<const unsigned char*>(text) - kPrefix, kPrefix);
    return n;
}

}  // namespace

BSTR SysAllocString(const OLECHAR* text) {
    if (!text) return nullptr;
    std::uint64_t n = 0;
    while (text[n]) ++n;
    return AllocBytes(text, n * sizeof(OLECHAR));
}

// A null text gives a zero-filled string of the length.
BSTR SysAllocStringLen(const OLECHAR* text, UINT length) {
    return AllocBytes(text, static_cast<std::uint64_t>(length) * sizeof(OLECHAR));
}

BSTR SysAllocStringByteLen(const char* bytes, UINT length) { return AllocBytes(bytes, length); }

UINT SysStringLen(BSTR text) { return text ? Prefix(text) / sizeof(OLECHAR) : 0; }

UINT SysStringByteLen(BSTR text) { return text ? Prefix(text) : 0; }

void SysFreeString(BSTR text) {
    if (text) std::free(reinterpret_cast<unsigned char*>(text) - kPrefix);
}
