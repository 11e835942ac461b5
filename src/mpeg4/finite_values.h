// Conversions of computed rates and durations to the records' integers:
// infinite and not-a-number values become 0, and values beyond the target
// range stop at its ends, so no conversion is undefined. Truncation is
// toward zero.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>

inline std::int64_t TruncateToInt64(double v) {
    if (!std::isfinite(v)) return 0;
    // 2^63 is the first double past the range.
    if (v >= 9223372036854775808.0) return std::numeric_limits<std::int64_t>::max();
    if (v <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(v);
}

inline std::uint32_t TruncateToUint32(double v) {
    if (!std::isfinite(v) || v <= 0) return 0;
    if (v >= 4294967295.0) return std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(v);
}

inline double FiniteOrZero(double v) { return std::isfinite(v) ? v : 0.0; }
