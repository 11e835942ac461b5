// Frames described by their blocks (sizes, channel flags, gain, exponents,
// levels), written as bits for the test tables, and what a decoder must
// make of them in double precision.
#pragma once

#include <vector>

#include "asf/wma/support/wma_test_tables.h"

namespace wmatest {

struct BlockSpec {
    int size = 0;  // 0: the frame length
    bool midSide = false;
    bool coded[2] = {true, true};
    int gain = 110;
    bool exponentsSent = true;
    std::vector<int> exponents[2];  // per band (VLC exponents)
    int lsp[2][kWmaLspCount] = {};  // codebook indices (line-spectral envelope)
    // With noise substitution: every other band from the first noise band
    // is a noise band, of power 26 and then steps of -1, 0, +1.
    bool noise = true;
    std::vector<int> levels[2];     // per coded coefficient; missing ones are 0
};
using FrameSpec = std::vector<BlockSpec>;

// The block sizes of a frame as the block header reads them: the block
// before the frame and this frame's first block (when `newFrame`), then
// after each block the size of the block after it.
void WriteFrame(StreamWriter& w, const WmaCore& core, const FrameSpec& frame, bool newFrame, int previousSize,
                int nextSize);

// The interleaved PCM the frames decode to, from the first block on (what
// the decoder discards is still in it). `previousSize` is the size of the
// block before the first.
std::vector<double> ReferencePcm(const WmaCore& core, const std::vector<FrameSpec>& frames, int previousSize);

// The frames in bit-reservoir packets of `packetBytes` (header included):
// each packet counts the frames that start in it and gives the offset of
// the first; frames run on across packet ends. Sequence numbers count from
// `sequence`.
std::vector<testsupport::Bytes> ReservoirStream(const TestTables& tables, const WmaCore& core,
                                                const std::vector<FrameSpec>& frames, int previousSize,
                                                std::size_t packetBytes, int sequence = 0);
// One frame per packet of `packetBytes`, without packet headers.
std::vector<testsupport::Bytes> PlainStream(const TestTables& tables, const WmaCore& core,
                                            const std::vector<FrameSpec>& frames, std::size_t packetBytes);

// Coefficients in a block's coded range (levels coded, outside noise
// bands), and its number of bands.
int CodedCount(const WmaCore& core, int size, bool noise = false);
int BandCount(const WmaCore& core, int size);

}  // namespace wmatest
