// The writer's P and B pictures: every macroblock's syntax as the test
// chooses it (modes, vector differentials, coded-block patterns, transform
// types, sub-block patterns, coefficients, intra blocks), written with the
// code tables a decoder was given. The writer keeps the vectors it has
// written so that it knows where a hybrid-prediction bit follows; it does
// no motion search and no transform.
#pragma once

#include <cstdint>
#include <vector>

#include "wmv/support/wmv3_writer.h"

namespace wmvtest {

// One coded vector differential (MVDATA), in the picture's units (half
// samples in the half-sample modes).
struct MvData {
    int dx = 0;
    int dy = 0;
    bool intra = false;
    bool more = false;     // bit 28: coefficients (or, in an interpolated B macroblock, a second MVDATA) follow
    bool escape = false;   // written with the escape (index 35) and raw fields
    int hybrid = 0;        // the hybrid-prediction bit, written where the decoder reads one
};

// The residual syntax of one coded block: the TTBLK symbol (written where the
// decoder reads one), the sub-block pattern (8x4 and 4x8: 3 both halves, 1
// the second, 2 the first; 4x4: 1..15; written where it is read), and the
// events of each coded part in decoding order. Intra blocks use `intra`.
struct ResidualBlock {
    int ttblk = 0;
    int subblkpat = 3;
    std::vector<std::vector<CoefEvent>> parts;
    CodedBlock intra;
};

struct InterMacroblock {
    bool skipped = false;
    bool four = false;       // P: four vectors
    MvData mv[4];            // P: one per luma block of a four-vector macroblock; B: [0] first, [1] second MVDATA
    std::uint32_t cbpcy = 0;  // the CBPCY symbol, where one is read
    std::uint32_t ac_pred = 0;
    // Macroblock quantiser, where one is read: the bilevel bit, or PQDIFF
    // (7 with an absolute 5-bit value).
    std::uint32_t mq_alt = 0;
    std::uint32_t mq_diff = 0;
    std::uint32_t mq_abs = 0;
    int ttmb = 0;            // TTMB symbol 0..15, where one is read
    // B pictures: the kind (1 direct, 2 interpolated, 3 backward, 4 forward);
    // an intra B macroblock has kind 3 with an intra first MVDATA.
    int kind = 1;
    ResidualBlock blocks[6];
};

struct InterPicture {
    PictureHeader header;
    int escape3_level_bits = 11;
    int escape3_run_bits = 6;
    // P pictures: when not 0, the writer changes each differential so that
    // no vector component leaves -max_vector .. max_vector.
    int max_vector = 0;
    std::vector<InterMacroblock> mbs;  // raster order
};

// The MVDATA symbol of a differential (index i as the decoder reads it
// before adding 37 for `more`), or the escape.
int MvDataSymbol(const MvData& m, bool halfpel = false);

// Writes the picture. The decoder tables come from TablesOf and, for the
// P-picture codes, PbTablesOf.
struct PbTables {
    const WmvVlcTable* mvdiff[4] = {};
    const WmvVlcTable* cbpcy[4] = {};
    const WmvVlcTable* ttmb[3] = {};
    const WmvVlcTable* ttblk[3] = {};
    const WmvVlcTable* subblkpat[3] = {};  // by the decoder's slots (0 for quantisers from 13)
};
PbTables PbTablesOf(const WmvDecoder& d);
Bytes WriteInterPicture(const SequenceHeader& s, const InterPicture& p, int width, int height, const CodeTables& t,
                        const PbTables& pt);

// Where the transform type of a quantiser class takes its codes: 0 below 5,
// 1 for 5 to 12, 2 from 13.
int TransformClass(int quantizer);

}  // namespace wmvtest

namespace wmvtest {

// Random macroblocks for `p` (its header chosen): the mix of skipped, four-
// vector and intra macroblocks, vector differentials up to `max_mv`
// (escapes among them), coded-block patterns, transform types, sub-block
// patterns and coefficients in every escape mode the tables allow.
struct RandomInterOptions {
    double skip_share = 0.15;
    double four_share = 0.3;      // mixed MV mode only
    double intra_share = 0.08;
    double coded_share = 0.6;     // a block's share of the coded-block pattern
    double escape_mv_share = 0.05;
    int max_mv = 40;
    int max_events = 6;
    int max_level = 20;
    bool b_picture = false;
    // Cycle through the symbols instead of drawing them: TTMB, TTBLK and
    // the sub-block patterns of the blocks that read them, and (with
    // cycle_mvdata) the MVDATA symbol of every non-skipped one-vector P
    // macroblock.
    bool cycle_symbols = false;
    bool cycle_mvdata = false;
};
void FillRandomInterMacroblocks(InterPicture& p, const SequenceHeader& s, int width, int height, const CodeTables& t,
                                std::uint32_t seed, const RandomInterOptions& o = {});

}  // namespace wmvtest
