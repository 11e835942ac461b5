// Tables of the X8 intra coding.
#pragma once

#include <cstddef>
#include <cstdint>

// A family of code-length lists: a selector width b, then 2^b variants, each
// packing one code length - 1 per symbol in 4-bit nibbles (low nibble
// first). The eight families (AC-A to AC-D, OR-A, OR-B, DC-A, DC-B) are given
// by no public standard and are empty here: a picture that needs one cannot
// build its table.
struct WmvX8Family {
    const std::uint8_t* bytes;
    std::size_t size;
};

inline constexpr WmvX8Family kWmvX8FamilyAcA{nullptr, 0};
inline constexpr WmvX8Family kWmvX8FamilyAcB{nullptr, 0};
inline constexpr WmvX8Family kWmvX8FamilyAcC{nullptr, 0};
inline constexpr WmvX8Family kWmvX8FamilyAcD{nullptr, 0};
inline constexpr WmvX8Family kWmvX8FamilyOrA{nullptr, 0};
inline constexpr WmvX8Family kWmvX8FamilyOrB{nullptr, 0};
inline constexpr WmvX8Family kWmvX8FamilyDcA{nullptr, 0};
inline constexpr WmvX8Family kWmvX8FamilyDcB{nullptr, 0};

// Extra bits after each DC symbol (kinds 5 to 7): symbols s and s + 17.
inline constexpr std::uint8_t kWmvX8DcExtraBits[34] = {
    0, 1, 1, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7,
    0, 1, 1, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7,
};

// Extra bits after each AC symbol (kinds 0 to 3).
inline constexpr std::uint8_t kWmvX8AcExtraBits[77] = {
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 0..15
    0, 0, 0, 0, 0, 0, 0,                             // 16..22
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,  // 23..38
    0, 0, 0, 0, 0, 0, 0,                             // 39..45
    3, 3, 2, 3, 5, 4, 2, 2, 2, 3, 3, 2, 3,           // 46..58
    2, 2, 2, 2, 4, 4, 2, 3, 4, 2, 3, 4, 2, 3,        // 59..72
    5, 5, 11, 14,                                    // 73..76
};

inline constexpr std::uint8_t kWmvX8NoExtraBits[12] = {};
