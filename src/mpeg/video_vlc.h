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

private:
    struct Code {
        std::uint32_t bits;
        int length;
        int value;
    };
    void Build(const std::vector<Code>& codes, int firstBits);
    std::vector<VlcEntry> entries_;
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
