/*
 * Turns lists of variable length codes, written as text, into arrays indexed by the upcoming bits
 * of a stream. Both constructors parse their list and hand it to Build, which lays out a first
 * level indexed by the leading bits, followed by a second-level table for each prefix that longer
 * codes share. The DCT constructor then reads those levels back to fill a further table that
 * resolves a short code and its sign in one step. VideoVlc holds the shared set of tables, built
 * at its first call.
 */
#include "mpeg/video_vlc.h"

#include <algorithm>

namespace mpegvideo {

namespace {

// Parses "0000 0101 11" into bits and length.
void ParseBits(const char* text, std::uint32_t* bits, int* length) {
    *bits = 0;
    *length = 0;
    for (const char* p = text; *p; ++p) {
        if (*p != '0' && *p != '1') continue;
        *bits = (*bits << 1) | static_cast<std::uint32_t>(*p - '0');
        // Leading zeros show only in the length: "0000 0101 11" gives bits 23 and length 10.
        ++*length;
    }
}

}  // namespace

VlcTable::VlcTable(const VlcCode* codes, std::size_t count, int firstBits) {
    std::vector<Code> list;
    for (std::size_t i = 0; i < count; ++i) {
        Code c{};
        ParseBits(codes[i].bits, &c.bits, &c.length);
        c.value = codes[i].value;
        list.push_back(c);
    }
    Build(list, firstBits);
}

VlcTable::VlcTable(const DctCode* codes, std::size_t count, int firstBits) {
    std::vector<Code> list;
    for (std::size_t i = 0; i < count; ++i) {
        Code c{};
        ParseBits(codes[i].bits, &c.bits, &c.length);
        // Run takes the low 7 bits, enough for the markers 64 and 65 too; the 16-bit entry leaves
        // room for levels up to 255.
        c.value = codes[i].run | (codes[i].level << 7);
        list.push_back(c);
    }
    // LookupDct, used below, needs a first level of exactly kDctFirstBits and no code longer than
    // 16 bits.
    Build(list, firstBits);
    // The one-read table, from the two-level one so that both agree.
    fast_.assign(std::size_t{1} << kDctFastBits, DctFastEntry{kDctSlow, 0, 0, 0});
    for (std::uint32_t index = 0; index < fast_.size(); ++index) {
        // The five bits below the index read as zero, which does no harm: a run and level is kept
        // only if code and sign fit within the index.
        const std::uint32_t peek16 = index << (16 - kDctFastBits);
        // Only index 0 falls under 16, as index 1 already gives 32; it keeps kDctSlow.
        if (peek16 < 16) continue;
        const VlcEntry& e = LookupDct(peek16);
        const int run = DctRun(e.value);
        if (!e.length || run == kDctEscape) continue;
        if (run == kDctEob) {
            fast_[index] = DctFastEntry{static_cast<std::uint8_t>(kDctEob), e.length, 0, 0};
        } else if (e.length + 1 <= kDctFastBits) {
            // The sign is the bit right after the code: for a 2-bit code, bit 8 of the 11-bit
            // index.
            const int negative = (index >> (kDctFastBits - 1 - e.length)) & 1;
            fast_[index] = DctFastEntry{static_cast<std::uint8_t>(run), static_cast<std::uint8_t>(e.length + 1),
                                        static_cast<std::uint8_t>(DctLevel(e.value)),
                                        static_cast<std::uint8_t>(negative)};
        }
    }
}

void VlcTable::Build(const std::vector<Code>& codes, int firstBits) {
    maxLength_ = 0;
    for (const Code& c : codes) maxLength_ = std::max(maxLength_, c.length);
    // The cap keeps the shift by maxLength_ - firstBits_ in Lookup from going negative when all
    // codes are short.
    firstBits_ = std::min(firstBits, maxLength_);
    const int first = firstBits_;
    entries_.assign(std::size_t{1} << first, VlcEntry{0, 0, 0});
    // Second-level widths per first-level prefix.
    std::vector<int> subBits(std::size_t{1} << first, 0);
    // The longest code behind a prefix sets the width of that prefix's table.
    for (const Code& c : codes) {
        if (c.length > first) {
            const std::uint32_t prefix = c.bits >> (c.length - first);
            subBits[prefix] = std::max(subBits[prefix], c.length - first);
        }
    }
    for (std::uint32_t prefix = 0; prefix < subBits.size(); ++prefix) {
        if (!subBits[prefix]) continue;
        // The offset is the size before the resize, so the new table starts right there; it has to
        // fit the 16-bit value.
        entries_[prefix] = VlcEntry{static_cast<std::int16_t>(entries_.size()), 0,
                                    static_cast<std::uint8_t>(subBits[prefix])};
        entries_.resize(entries_.size() + (std::size_t{1} << subBits[prefix]), VlcEntry{0, 0, 0});
    }
    for (const Code& c : codes) {
        if (c.length <= first) {
            // A short code owns every index that begins with it: in a 6-bit level, "10" fills
            // entries 32 to 47.
            const int free = first - c.length;
            const std::uint32_t base = c.bits << free;
            for (std::uint32_t i = 0; i < (1u << free); ++i)
                entries_[base + i] = VlcEntry{static_cast<std::int16_t>(c.value), static_cast<std::uint8_t>(c.length), 0};
        } else {
            const std::uint32_t prefix = c.bits >> (c.length - first);
            const int sub = subBits[prefix];
            const int rest = c.length - first;
            const std::uint32_t low = c.bits & ((1u << rest) - 1);
            // The same filling one level down: an 8-bit code after a 6-bit prefix has rest 2, so
            // in a table 4 bits wide it fills 4 entries, each storing the whole length 8.
            const int free = sub - rest;
            const std::size_t base = static_cast<std::size_t>(entries_[prefix].value) + (low << free);
            for (std::uint32_t i = 0; i < (1u << free); ++i)
                entries_[base + i] = VlcEntry{static_cast<std::int16_t>(c.value), static_cast<std::uint8_t>(c.length), 0};
        }
    }
}

const VideoVlcTables& VideoVlc() {
    static const VideoVlcTables tables = [] {
        auto vlc = [](Table<VlcCode> t, int first) { return VlcTable(t.rows, t.count, first); };
        auto dct = [](Table<DctCode> t, int first) { return VlcTable(t.rows, t.count, first); };
        // The order must follow the members of VideoVlcTables: they share one type, so a swapped
        // pair would still compile.
        return VideoVlcTables{
            vlc(MacroblockAddressIncrementCodes(), 6), vlc(MacroblockTypeICodes(), 6),
            vlc(MacroblockTypePCodes(), 6),            vlc(MacroblockTypeBCodes(), 6),
            vlc(CodedBlockPatternCodes(), 6),          vlc(MotionCodeCodes(), 6),
            vlc(DmvectorCodes(), 2),                   vlc(DctDcSizeLuminanceCodes(), 5),
            vlc(DctDcSizeChrominanceCodes(), 5),
            dct(DctCoefficientsTableZero(), VlcTable::kDctFirstBits),
            dct(DctCoefficientsTableOne(), VlcTable::kDctFirstBits),
        };
    }();
    return tables;
}

}  // namespace mpegvideo
