// Little- and big-endian field reads of on-disc structures.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/int_ops.h"

namespace disc {

using base::Be16;
using base::Be32;
using base::Le16;
using base::Le32;
using base::Le64;

inline void PutBe32(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v >> 24);
    p[1] = static_cast<std::uint8_t>(v >> 16);
    p[2] = static_cast<std::uint8_t>(v >> 8);
    p[3] = static_cast<std::uint8_t>(v);
}

inline char UpperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

// Equal over n bytes, ignoring ASCII case.
inline bool EqualNoCase(const char* a, const char* b, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
        if (UpperAscii(a[i]) != UpperAscii(b[i])) return false;
    return true;
}

inline constexpr std::uint32_t kSectorSize = 2048;
inline constexpr std::uint32_t kNoLocation = 0xFFFFFFFFu;

}  // namespace disc
