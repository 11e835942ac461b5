// What each symbol of a run-level table means, derived from the table's
// level counts per run: its run and level, and the limits the escape modes
// add (the largest level coded with a run, the largest run coded with a
// level), for the non-final and the final events.
#pragma once

#include <cstddef>
#include <cstdint>

struct WmvRunLevelShape {
    std::int32_t symbols = 0;                // run-level codes, the escape excluded
    std::int32_t last_nonfinal_symbol = -1;  // symbols above it end the block
    std::int8_t level_of_symbol[192] = {};
    std::uint8_t run_of_symbol[192] = {};
    std::int8_t max_level_by_run[64] = {};
    std::int8_t max_level_by_run_final[64] = {};
    std::uint8_t max_run_by_level[64] = {};
    std::uint8_t max_run_by_level_final[64] = {};
};

namespace wmv_detail {
// Appends the symbols of one part (non-final or final) from its level
// counts per run and fills that part's limits.
template <std::size_t N>
constexpr void AddPart(WmvRunLevelShape& s, int& k, const std::uint8_t (&levels)[N], std::int8_t* max_level_by_run,
                       std::uint8_t* max_run_by_level) {
    for (std::size_t r = 0; r < N; ++r) {
        for (int l = 1; l <= levels[r]; ++l) {
            s.level_of_symbol[k] = static_cast<std::int8_t>(l);
            s.run_of_symbol[k] = static_cast<std::uint8_t>(r);
            max_run_by_level[l] = static_cast<std::uint8_t>(r);
            ++k;
        }
        max_level_by_run[r] = static_cast<std::int8_t>(levels[r]);
    }
    max_run_by_level[0] = 255;
}
}  // namespace wmv_detail

template <std::size_t A, std::size_t B>
constexpr WmvRunLevelShape WmvShapeFromCounts(const std::uint8_t (&levels)[A], const std::uint8_t (&final_levels)[B]) {
    WmvRunLevelShape s{};
    int k = 0;
    wmv_detail::AddPart(s, k, levels, s.max_level_by_run, s.max_run_by_level);
    s.last_nonfinal_symbol = k - 1;
    wmv_detail::AddPart(s, k, final_levels, s.max_level_by_run_final, s.max_run_by_level_final);
    s.symbols = k;
    return s;
}
