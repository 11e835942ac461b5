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

template <std::size_t A, std::size_t B>
constexpr WmvRunLevelShape WmvShapeFromCounts(const std::uint8_t (&levels)[A], const std::uint8_t (&final_levels)[B]) {
    WmvRunLevelShape s{};
    int k = 0;
    for (std::size_t r = 0; r < A; ++r) {
        for (int l = 1; l <= levels[r]; ++l) {
            s.level_of_symbol[k] = static_cast<std::int8_t>(l);
            s.run_of_symbol[k] = static_cast<std::uint8_t>(r);
            ++k;
        }
        s.max_level_by_run[r] = static_cast<std::int8_t>(levels[r]);
        for (int l = 1; l <= levels[r]; ++l) s.max_run_by_level[l] = static_cast<std::uint8_t>(r);
    }
    s.last_nonfinal_symbol = k - 1;
    for (std::size_t r = 0; r < B; ++r) {
        for (int l = 1; l <= final_levels[r]; ++l) {
            s.level_of_symbol[k] = static_cast<std::int8_t>(l);
            s.run_of_symbol[k] = static_cast<std::uint8_t>(r);
            ++k;
        }
        s.max_level_by_run_final[r] = static_cast<std::int8_t>(final_levels[r]);
        for (int l = 1; l <= final_levels[r]; ++l) s.max_run_by_level_final[l] = static_cast<std::uint8_t>(r);
    }
    s.max_run_by_level[0] = 255;
    s.max_run_by_level_final[0] = 255;
    s.symbols = k;
    return s;
}
