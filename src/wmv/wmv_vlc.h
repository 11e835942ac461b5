// Multi-level lookup tables for variable-length codes, built once from a code
// list and read with the bit reader's refill rules.
//
// Code list: one word whose low 26 bits give the symbol count n, then one
// word per symbol in symbol order holding the code length in its top 6 bits
// and the code (right-aligned) in its low 26 bits. A length of 0 leaves the
// symbol out. An empty list builds a table in which every lookup fails.
#pragma once

#include <cstddef>
#include <cstdint>

#include "wmv/wmv_bitreader.h"

constexpr std::uint32_t WmvCodeWord(std::uint32_t length, std::uint32_t code) {
    return length << 26 | (code & ((1u << 26) - 1));
}
constexpr std::uint32_t WmvCodeLength(std::uint32_t word) { return word >> 26; }
constexpr std::uint32_t WmvCodeValue(std::uint32_t word) { return word & ((1u << 26) - 1); }
constexpr std::uint32_t WmvCodeCount(const std::uint32_t* list) { return list[0] & ((1u << 26) - 1); }

// build statuses
inline constexpr std::int32_t kWmvVlcOk = 0;
inline constexpr std::int32_t kWmvVlcNoMemory = 5;
inline constexpr std::int32_t kWmvVlcRefused = 7;  // too many sub-tables, or a list that cannot form a table

inline constexpr int kWmvVlcMaxLevels = 6;
inline constexpr std::uint16_t kWmvVlcUnassigned = 0x0FFF;

struct WmvVlcNode {
    std::int32_t width;      // index bits of this sub-table
    std::uint32_t first;     // index of its first entry in `entries`
};

struct WmvVlcTable {
    void* owner = nullptr;
    std::int32_t code_count = 0;
    std::int32_t max_length = 0;
    std::int32_t entry_count = 0;
    std::int32_t entry_capacity = 0;
    std::int32_t node_capacity = 0;
    std::int32_t node_count = 0;
    const std::uint32_t* codes = nullptr;
    // Entry: top 4 bits the bits consumed at this level and the low 12 the
    // symbol; with a zero top the low 12 bits name the sub-table that goes on,
    // 0x0FFF an unassigned code.
    std::uint16_t* entries = nullptr;
    WmvVlcNode* nodes = nullptr;
    std::int32_t level_starts[kWmvVlcMaxLevels] = {};
    // The first level's index width once a build has completed; 0 before,
    // and for an empty list.
    std::int32_t root_width = 0;
};

// Zeroes the table except its owner, entry count and level starts, so that a
// later free is safe.
void wmv_vlc_clear(WmvVlcTable* table);
// widths null: 3 levels of 10, 11 and longest length - 21. Returns 0, 5 or 7.
std::int32_t wmv_vlc_build(WmvVlcTable* table, void* owner, const std::uint32_t* code_list,
                           const std::int32_t* widths, std::int32_t levels);
void wmv_vlc_free(WmvVlcTable* table);
// Room for a table of up to `nodes` sub-tables and `entries` entries, so
// that building one that fits allocates nothing; false when out of memory.
bool wmv_vlc_reserve(WmvVlcTable* table, std::int32_t nodes, std::int32_t entries);
// The work area wmv_vlc_build_in needs for `codes` symbols over `levels`.
std::size_t wmv_vlc_work_bytes(std::int32_t codes, std::int32_t levels);
// wmv_vlc_build with its work area given (allocated when it is too small).
std::int32_t wmv_vlc_build_in(WmvVlcTable* table, void* owner, const std::uint32_t* code_list,
                              const std::int32_t* widths, std::int32_t levels, void* work, std::size_t work_bytes);
// The whole lookup, level by level; wmv_decode_vlc's path for codes beyond
// the first level, a cache that holds fewer bits than the longest code, and
// empty tables.
std::uint32_t wmv_decode_vlc_levels(const WmvVlcTable* table, WmvBitReader* r);

// One symbol; an unassigned code gives 0 with status 3, a code cut by the
// frame's end its symbol with status 1.
inline std::uint32_t wmv_decode_vlc(const WmvVlcTable* table, WmvBitReader* r) {
    // Most codes end in the first level, read straight from a cache that
    // holds the longest code.
    const std::uint32_t w = static_cast<std::uint32_t>(table->root_width);
    const std::uint32_t longest = static_cast<std::uint32_t>(table->max_length);
    if (w && (r->cache_bits >= longest || wmv_bitreader_top_up(r))) {
        const std::uint16_t e = table->entries[static_cast<std::uint32_t>(r->cache >> (r->cache_bits - w)) & wmv_mask(w)];
        if (e >> 12) {
            r->cache_bits -= e >> 12;
            return e & 0x0FFF;
        }
    }
    return wmv_decode_vlc_levels(table, r);
}
