// The writer's pictures of the WMV3 4:1:1 interlaced mode: frame and field
// macroblocks of intra, P and B pictures, element by element as the test
// chooses them, with the code tables a decoder was given. Intra pictures of
// DC differences alone, P pictures of zero vectors and B pictures of direct
// macroblocks are the plainest cases; every element can be set.
#pragma once

#include <cstdint>
#include <vector>

#include "wmv/support/pb_writer.h"
#include "wmv/support/wmv3_writer.h"

namespace wmvtest {

// One vector data word (MVDATA) of quarter-sample differentials.
struct Mv411 {
    int dx = 0, dy = 0;
    bool intra = false;
    bool more = false;    // bit 28: blocks coded (B interpolated: a second word follows)
    bool escape = false;  // written with the escape and raw fields
};

// An intra block or chroma half (DC difference and AC events from position
// 1), or an inter block's residual: the 8x8 events, or for 8x4 and 4x8 the
// halves' events (parts[0] the first, parts[1] the second).
struct Block411 {
    int dc = 0;
    bool dc_escape = false;
    std::vector<CoefEvent> events;
    int transform = 0;  // inter luma blocks reading their own type: 0 8x8, 1 8x4, 2 4x8
    std::vector<CoefEvent> parts[2];
    bool coded() const { return !events.empty() || !parts[0].empty() || !parts[1].empty(); }
};

struct Mb411 {
    bool field = false;    // written where the field bitplane is raw
    bool skipped = false;  // P and B, written where the skip bitplane is raw
    int b_type = 3;        // B: 1 direct (the direct bit where raw), 2 interpolated, 3 backward, 4 forward
    // Vector data words: frame macroblocks 0 (and 1, the second of an
    // interpolated one); field macroblocks 0, 1 for the top field and 2, 3
    // for the bottom, a field's words written when `has_mv` says.
    Mv411 mv[4];
    bool has_mv[2] = {true, true};  // field macroblocks: top, bottom
    std::uint32_t ac_pred = 0;      // frame 1 bit; field: bit 1 top, bit 0 bottom
    std::uint32_t table = 0;        // where the per-macroblock table index is read
    std::uint32_t ttmb = 0;         // where the 2-bit transform type is read
    std::uint32_t mq_diff = 0, mq_abs = 0, mq_alt = 0;  // where the macroblock quantiser is read
    Block411 luma[4];
    Block411 chroma[2][2];  // [U, V][first half, second half]
    // Inter luma blocks read their own types (ttmb 3), or the 8x4 and 4x8
    // blocks of a macroblock or picture type: the sub-block halves are the
    // non-empty parts.
};

struct Picture411 {
    PictureHeader header;
    int escape3_level_bits = 11;
    int escape3_run_bits = 6;
    std::vector<Mb411> mbs;  // raster order
};

Bytes WritePicture411(const SequenceHeader& s, const Picture411& p, int width, int height, const CodeTables& t,
                      const PbTables& pt);

// The coefficient set index (rl_sets) of a block: intra luma, or chroma and
// inter blocks, of a macroblock's table index (or the picture's).
int SetIndex411(const SequenceHeader& s, const Picture411& p, const Mb411& mb, bool intra_luma);

}  // namespace wmvtest

namespace wmvtest {

// A stream of the mode for robustness checks and fuzz seeds: an intra
// picture, P pictures and B pictures of random frame and field macroblocks
// (skipped, inter and intra parts, vectors with escapes, coded blocks with
// AC events), in the RCV layout; odd seeds use the integer transforms. `extended_mv` adds the widest vector range
// with escapes at its extremes; `loop_filter` sets the sequence's LOOPFILTER.
Bytes WriteRandomStream411(int width, int height, std::uint32_t seed, bool extended_mv = false,
                           bool loop_filter = false);

// The 4:1:1 streams committed under tests/data/wmv/ (seeds of the decoder's
// fuzz target; no other decoder reads them).
std::vector<NamedStream> Interlace411FixtureStreams();

}  // namespace wmvtest
