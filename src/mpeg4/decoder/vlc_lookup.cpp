/*
 * Expands the codes, written as strings of 0 and 1, into flat tables in which one index by the
 * next bits of the stream gives both value and code length. Build fills each table through FillVlc
 * or FillTcoef, which turn a string into a number and copy its entry over all indexes that begin
 * with it. The result is built once and then shared as constant data.
 */
#include "mpeg4/decoder/vlc_lookup.h"

#include <cstring>

#include "mpeg4/decoder/vlc_tables.h"

namespace {

// The length is returned apart from the value because leading zeros vanish in it: "0011" gives 3
// and length 4.
std::uint32_t Bits(const char* s, int* length) {
    std::uint32_t v = 0;
    int n = 0;
    for (; s[n]; ++n) v = (v << 1) | (s[n] == '1');
    *length = n;
    return v;
}

// Fills every entry of a peek-bit table whose leading bits are the code.
template <typename Entry>
void FillCode(Entry* table, int peek_bits, std::uint32_t code, int length, const Entry& e) {
    if (length > peek_bits) return;
    // With a 6-bit peek, code 0011 fills entries 12 to 15, one for each value of the two bits
    // behind it.
    std::uint32_t first = code << (peek_bits - length);
    std::uint32_t count = 1u << (peek_bits - length);
    for (std::uint32_t i = 0; i < count; ++i) table[first + i] = e;
}

void FillVlc(MPEG4VlcLookup* table, int peek_bits, const MPEG4VlcCode* codes) {
    // Zeroing gives unused entries length 0, which means no code. The table must have 1 <<
    // peek_bits entries, and the list must end with a null code.
    std::memset(table, 0, sizeof(MPEG4VlcLookup) << peek_bits);
    for (const MPEG4VlcCode* c = codes; c->code; ++c) {
        int len;
        std::uint32_t v = Bits(c->code, &len);
        FillCode(table, peek_bits, v, len,
                 MPEG4VlcLookup{static_cast<std::int8_t>(c->value), static_cast<std::uint8_t>(len)});
    }
}

void FillTcoef(MPEG4TcoefTables& t, const MPEG4TcoefCode* codes) {
    MPEG4TcoefLookup* full = t.code;
    std::memset(t.code, 0, sizeof t.code);
    for (int i = 0; i < kTcoefCodes; ++i) {
        int len;
        std::uint32_t v = Bits(codes[i].code, &len);
        FillCode(
            full, 12, v, len,
            MPEG4TcoefLookup{codes[i].last, codes[i].run, codes[i].level, static_cast<std::uint8_t>(len)});
    }
    int len;
    std::uint32_t esc = Bits(kTcoefEscapeCode, &len);
    // Level 0 tells the escape apart from real coefficients.
    FillCode(full, 12, esc, len, MPEG4TcoefLookup{0, 0, 0, static_cast<std::uint8_t>(len)});
    // A byte fill works because the limits are single bytes; -1 lies below any run or level, so
    // the first code always replaces it.
    std::memset(t.lmax, -1, sizeof t.lmax);
    std::memset(t.rmax, -1, sizeof t.rmax);
    for (int i = 0; i < kTcoefCodes; ++i) {
        const MPEG4TcoefCode& c = codes[i];
        if (c.level > t.lmax[c.last][c.run]) t.lmax[c.last][c.run] = static_cast<std::int8_t>(c.level);
        if (c.run > t.rmax[c.last][c.level]) t.rmax[c.last][c.level] = static_cast<std::int8_t>(c.run);
    }
}

MPEG4Lookups Build() {
    MPEG4Lookups l;
    {
        FillTcoef(l.intra, kIntraTcoefCodes);
        FillTcoef(l.inter, kInterTcoefCodes);
        FillVlc(l.mcbpc_intra, 9, kMcbpcIntraCodes);
        FillVlc(l.mcbpc_inter, 9, kMcbpcInterCodes);
        FillVlc(l.cbpy, 6, kCbpyCodes);
        FillVlc(l.dc_luma, 11, kDcSizeLumaCodes);
        FillVlc(l.dc_chroma, 12, kDcSizeChromaCodes);
        std::memset(l.motion, 0, sizeof l.motion);
        // Entry 0 is left out. A code "0010" becomes 010 plus a sign bit: 0100 gives the value,
        // 0101 its negative, both with length 4, which counts the sign but not the dropped zero.
        for (const MPEG4VlcCode* c = kMotionCodes + 1; c->code; ++c) {
            int len;
            std::uint32_t v = Bits(c->code + 1, &len);  // after the leading 0
            for (int sign = 0; sign < 2; ++sign)
                FillCode(l.motion, 12, (v << 1) | sign, len + 1,
                         MPEG4VlcLookup{static_cast<std::int8_t>(sign ? -c->value : c->value),
                                        static_cast<std::uint8_t>(len + 1)});
        }
    }
    return l;
}

}  // namespace

const MPEG4Lookups& mpeg4_build_lookups() {
    // Built on first use, not when the module is loaded: most processes
    // never decode MPEG-4.
    static const MPEG4Lookups lookups = Build();
    return lookups;
}
