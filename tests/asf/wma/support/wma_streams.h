// Test streams for the decoder: frames of random levels in every exponent
// mode, with and without noise and bit reservoir, as packets; and a decode
// loop that runs packets the way the ASF reader does.
#pragma once

#include <random>
#include <vector>

#include "asf/wma/support/wma_frames.h"

namespace wmatest {

struct Decoded {
    std::vector<std::int16_t> pcm;
    std::vector<HRESULT> failures;
    std::vector<std::uint16_t> ready;  // per block
};

// Runs every packet the way the reader does: begin, then decode steps and
// hand-outs until the packet's frames are used up. A shortage is retried;
// a failure ends the packet.
Decoded DecodeAll(WmaHandle h, std::size_t packets, int channels);

// Levels clustered at the low end of the coded range (short runs), a few
// far ones (escapes), and exponents falling over the bands.
BlockSpec RandomBlock(std::mt19937& rng, const WmaCore& core, int size, int gain);

struct Stream {
    const char* what = "";
    Format format;
    std::vector<FrameSpec> frames;
    std::vector<testsupport::Bytes> packets;
    std::vector<double> reference;  // none with noise substitution
};

Format StreamFormat(std::uint16_t options, std::uint32_t bps = 16000);

// Frames of the given block layouts (0: one block of N), each block about
// as loud whatever its size, with mid/side, uncoded channels and kept
// exponents here and there.
Stream MakeStream(const TestTables& tables, const char* what, const Format& format,
                  const std::vector<std::vector<int>>& layouts, std::size_t packetBytes, unsigned seed,
                  bool withReference = true);

extern const std::vector<std::vector<int>> kFixed;
extern const std::vector<std::vector<int>> kVariable;
extern const std::vector<std::vector<int>> kVariableLong;

// One stream of each kind the decoder reads.
std::vector<Stream> Streams(const TestTables& tables, bool withReference = true);

}  // namespace wmatest
