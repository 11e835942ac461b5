// Lookup tables for the variable length codes of video_tables.h: one read
// of the next maxLength bits gives a code's value and length through at
// most two table entries.
#pragma once

#include <cstdint>
#include <vector>

#include "mpeg/video_tables.h"

namespace mpegvideo {

struct VlcEntry {
    std::int16_t value;   // a second-level entry: offset of its table
    std::uint8_t length;  // whole code length; 0 for a code the table lacks
    std::uint8_t sub;     // bits indexing the second-level table, 0 for a final entry
};

// A DCT coefficient code of up to kDctFastBits bits with its sign bit:
// run and level, or run kDctEob with the end of block's length, or run
// kDctSlow for what the two-level lookup reads (longer codes, escapes,
// codes the table lacks).
struct DctFastEntry {
    std::uint8_t run;
    std::uint8_t length;  // code and sign bit
    std::uint8_t level;
    std::uint8_t negative;
};
inline constexpr int kDctFastBits = 11;
inline constexpr int kDctSlow = 255;

class VlcTable {
public:
    VlcTable(const VlcCode* codes, std::size_t count, int firstBits);
    // DCT coefficient codes: value = run | level << 7.
    VlcTable(const DctCode* codes, std::size_t count, int firstBits);
    int MaxLength() const { return maxLength_; }
    // peek holds the next MaxLength() bits.
    const VlcEntry& Lookup(std::uint32_t peek) const {
        const VlcEntry& e = entries_[peek >> (maxLength_ - firstBits_)];
        if (!e.sub) return e;
        return entries_[e.value + ((peek >> (maxLength_ - firstBits_ - e.sub)) & ((1u << e.sub) - 1))];
    }
    // The DCT coefficient tables' Lookup with their sizes as constants:
    // codes of up to 16 bits, a first level of kDctFirstBits.
    static constexpr int kDctFirstBits = 10;
    const VlcEntry& LookupDct(std::uint32_t peek16) const {
        const VlcEntry* t = entries_.data();
        const VlcEntry& e = t[peek16 >> (16 - kDctFirstBits)];
        if (!e.sub) return e;
        return t[e.value + ((peek16 >> (16 - kDctFirstBits - e.sub)) & ((1u << e.sub) - 1))];
    }

    // Of the DCT coefficient tables: 2^kDctFastBits entries, indexed by the
    // next kDctFastBits bits.
    const DctFastEntry* Fast() const { return fast_.data(); }

private:
    struct Code {
        std::uint32_t bits;
        int length;
        int value;
    };
    void Build(const std::vector<Code>& codes, int firstBits);
    std::vector<VlcEntry> entries_;
    std::vector<DctFastEntry> fast_;
    int firstBits_ = 0;
    int maxLength_ = 0;
};

inline constexpr int DctRun(int value) { return value & 127; }
inline constexpr int DctLevel(int value) { return value >> 7; }

struct VideoVlcTables {
    VlcTable mba, mbTypeI, mbTypeP, mbTypeB, cbp, motion, dmv, dcLum, dcChrom, dctZero, dctOne;
};
const VideoVlcTables& VideoVlc();

}  // namespace mpegvideo
