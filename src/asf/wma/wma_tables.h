// The code tables the decoder reads its bitstream with, as slots. The
// decoder's own set is empty: the values belong to the format and are not
// published, so until they exist every format is refused when the decoder
// is set up. Tests fill the slots with tables of their own.
#pragma once

#include <cstdint>

// A code tree of 16-bit entries (walked by wma_vlc_decode). An entry with
// bit 15 set is a leaf: bits 10-14 the code length, bits 0-9 the value; a
// value of 1020 or more says the real value is the entry (value & 3) + 1
// places after the leaf. Any other entry is the distance from itself to the
// child node. The root node is the first four entries; a node holds four
// entries (two bits) for the first 16 bits of a code, two entries after.
struct WmaCodeTable {
    const std::uint16_t* entries = nullptr;
    std::uint32_t count = 0;
    bool empty() const { return entries == nullptr || count == 0; }
};

// Run-level coding of one class and set: code values 0 (escape) and 1 (end
// of block) are fixed; value v >= 2 is run runs[v - 2], level levels[v - 2].
struct WmaRunLevelTable {
    WmaCodeTable codes;
    const std::uint16_t* runs = nullptr;
    const std::uint16_t* levels = nullptr;
    std::uint32_t symbols = 0;  // entries of runs and levels
    bool empty() const { return codes.empty() || runs == nullptr || levels == nullptr || symbols == 0; }
};

inline constexpr int kWmaLspCount = 10;
// Bits of the ten line-spectral-pair codebook indices.
inline constexpr int kWmaLspBits[kWmaLspCount] = {3, 4, 4, 4, 4, 4, 4, 4, 3, 3};

struct WmaTables {
    WmaCodeTable exponentCodes;    // band exponent differences (code - 60)
    WmaCodeTable noisePowerCodes;  // noise band power differences (code - 18)
    // [class - 1][set]: channel 0 reads set 0, channel 1 set 1 in mid/side
    // blocks and set 0 otherwise.
    WmaRunLevelTable runLevel[3][2];
    // Codebook i holds 1 << kWmaLspBits[i] line spectral pairs, each the
    // cosine of its frequency.
    const float* lspCodebooks[kWmaLspCount] = {};
};

// The decoder's own tables: every slot empty.
const WmaTables& wma_builtin_tables();
