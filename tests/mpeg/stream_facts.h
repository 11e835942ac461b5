// Facts the tests read from a file themselves, independently of the
// system under test: the first pack and system header values, the pack
// size, the PAT packets of a transport stream, where the I pictures start,
// and a decoded picture packed as YUY2.
#pragma once

#include <cstdint>
#include <vector>

#include "mpeg/decoder_harness.h"

namespace mpegtest {

struct PackValues {
    std::uint32_t muxRate = 0, rateBound = 0, packSize = 0;
};
PackValues ReadPackValues(const std::vector<std::uint8_t>& file);

// Indexes of the 188-byte packets of PID 0 (the first sync byte at 0).
std::vector<std::int64_t> PatPackets(const std::vector<std::uint8_t>& file);

// The bit_rate of the first sequence header in 400 bit/s units, with the
// 12 bits of a sequence extension before the first picture above its 18.
std::uint32_t SequenceBitRateUnits(const std::vector<std::uint8_t>& file);

// File offsets of the picture start codes of I pictures.
std::vector<std::int64_t> IPictureOffsets(const std::vector<std::uint8_t>& file);

// The visible width x height of a decoded picture as Y0 U Y1 V.
std::vector<std::uint8_t> PackYuy2(const Picture& p, int width, int height, int chromaFormat);

}  // namespace mpegtest
