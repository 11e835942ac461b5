// P pictures of MS-MPEG4 v3, WMV1 and WMV2 for the tests, and the
// test-made code lists that stand in for the tables these versions need and
// no public standard gives (the vector tables vlc_mv_0 and vlc_mv_1 with
// their value tables, the macroblock tables vlc_inter_mb_0 .. 3). The lists
// are the tests' own, shaped only to drive the machinery: they never enter
// the module, whose slots stay empty.
//
// The writer writes what the test chooses, element by element; whether a
// predictor-choice bit or a quarter-sample bit follows is the test's
// decision (its model knows the vectors).
#pragma once

#include <cstdint>
#include <vector>

#include "wmv/support/wmv3_writer.h"

namespace wmvtest {

// ---- Test-made code lists --------------------------------------------------
//
// Macroblock table k: symbol 64 (inter, nothing coded) is "1", every other
// symbol s is "0" and 7 bits of s ^ (37 k mod 128). Vector table t: symbol 0
// (difference (0, 0)) is "1", every other symbol s is "0" and 11 bits of
// s ^ (0x155 t). Symbols below 1089 stand for the differences -16..16 in
// both components, 1089..1098 for (-32 + s - 1089, 31); 1099 is the escape.
constexpr int kTestMvEscape = 1099;
void InstallTestLegacyTables(WmvDecoder* d);
// The symbol of a difference in -16..16, and the difference of a symbol.
int TestMvSymbol(int dx, int dy);
void TestMvDifference(int symbol, int* dx, int* dy);

// ---- P pictures -------------------------------------------------------------

struct LegacyPHeader {
    std::uint32_t pquant = 8;
    // Versions 3 and 4: every macroblock starts with a skip bit.
    std::uint32_t skip_bit_coded = 1;
    // WMV2: skip type 0 (none), 1 per macroblock, 2 by rows, 3 by columns;
    // the macroblocks' skip flags come from their kinds, and a row or
    // column whose macroblocks are all skipped is written as such.
    std::uint32_t skip_type = 1;
    std::uint32_t cbp_code = 0;  // WMV2: the three-value code of the CBP table
    std::uint32_t qpel = 0;      // WMV2 with qpel_enabled
    // WMV2 with variable_size_transform: one type for the picture (0..2), or
    // -1 for types per macroblock.
    int frame_transform = 0;
    std::uint32_t per_mb_ac = 0;  // when the stream carries the bit
    std::uint32_t ac_table = 0;
    std::uint32_t dc_table = 0;
    std::uint32_t mv_table = 0;
};

struct LegacyInterBlock {
    int transform = 0;    // when the macroblock's types are per block: 0 8x8, 1 8x4, 2 4x8
    int halves = 3;       // 8x4 and 4x8: bit 1 the first half, bit 0 the second
    std::vector<CoefEvent> events[2];  // 8x8 in events[0]
};

struct LegacyPMacroblock {
    enum Kind { kSkipped, kInter, kIntra } kind = kSkipped;
    std::uint32_t pattern = 0;  // bit 5 luma block 0 .. bit 0 V
    std::uint32_t table = 0;    // the per-macroblock table index
    // Inter
    int mv_symbol = 0;
    std::uint32_t escape_x = 32, escape_y = 32;  // the 6-bit fields after the escape
    int choice_bit = -1;                         // -1: not written
    int hshift_bit = -1;
    int transform = 0;  // WMV2 types per macroblock: 0..2, or -1 for types per block
    LegacyInterBlock blocks[6];
    // Intra
    std::uint32_t ac_pred = 0;
    std::uint32_t direction_code = 0;  // WMV1 inter-intra rule: 0, 10, 110, 111 as 0..3
    CodedBlock intra_blocks[6];
};

struct LegacyPPicture {
    int version = 4;  // 3, 4 or 5
    LegacyPHeader header;
    // The stream's flags the header and macroblocks depend on.
    bool transtab = false;
    bool inter_intra = false;
    bool qpel_enabled = false;
    bool variable_size_transform = false;
    std::vector<LegacyPMacroblock> mbs;  // raster order
};

// The picture's bits (header and macroblocks), one zero bit and stuffing.
Bytes WriteLegacyPPicture(const LegacyPPicture& p, int mb_width, int mb_height, const CodeTables& t);

}  // namespace wmvtest
