// Flat lookup tables indexed by peeked bits, built once from the code
// tables of vlc_tables.h (read-only afterwards, shared by every decoder).
#pragma once

#include <cstdint>

// A DCT coefficient code: (last, run, |level|) and the code length without
// the sign bit; length 0 marks no code, level 0 the escape code.
struct MPEG4TcoefLookup {
    std::uint8_t last;
    std::uint8_t run;
    std::uint8_t level;
    std::uint8_t length;
};

// Indexed by a 12-bit peek (the longest code); entries below 8 hold no
// code. One flat table: a lookup costs no branch on the code's length.
struct MPEG4TcoefTables {
    MPEG4TcoefLookup code[4096];
    // Escape-mode limits: the largest level of (last, run) and the largest
    // run of (last, level); -1 where the table has no code.
    std::int8_t lmax[2][64];
    std::int8_t rmax[2][32];
};

inline const MPEG4TcoefLookup* mpeg4_tcoef_entry(const MPEG4TcoefTables& t, std::uint32_t peek12) {
    return &t.code[peek12 & 4095];
}

struct MPEG4VlcLookup {
    std::int8_t value;
    std::uint8_t length;  // 0: no code
};

struct MPEG4Lookups {
    MPEG4TcoefTables intra;
    MPEG4TcoefTables inter;
    MPEG4VlcLookup mcbpc_intra[512];  // 9-bit peek
    MPEG4VlcLookup mcbpc_inter[512];  // 9-bit peek
    MPEG4VlcLookup cbpy[64];          // 6-bit peek
    MPEG4VlcLookup motion[4096];      // 12-bit peek after the leading 0, sign included
    MPEG4VlcLookup dc_luma[2048];     // 11-bit peek
    MPEG4VlcLookup dc_chroma[4096];   // 12-bit peek
};

// Built on first use; read-only afterwards.
const MPEG4Lookups& mpeg4_build_lookups();
inline const MPEG4Lookups& mpeg4_lookups() {
    static const MPEG4Lookups& lookups = mpeg4_build_lookups();
    return lookups;
}
