// The codec-information chunk that a QCELP elementary stream carries in its
// decoder-specific info: the 'fmt ' chunk of the QCP file format, with
// codec identity, sizes, sampling parameters and the rate map. Its integers
// are little-endian, unlike everything else in the library.
#pragma once

#include <cstdint>

#include "mp4/xml_node.h"

namespace mp4 {

class CodecInfoBox : public ChunkBox {
public:
    // Offset and size within the decoder-specific info (offset 4, its length
    // less 4).
    CodecInfoBox(std::uint32_t code, std::int64_t off, std::int32_t sz) : ChunkBox(code, off, sz, sz - 8) {}
    int Read(MP4BoxReader& source) override;
    void PrintBody(XmlWriter& w) override;

    std::uint8_t major = 0;
    std::uint8_t minor = 0;
    std::uint8_t codecGuid[17] = {};  // 16 bytes and a zero
    std::uint16_t codecVersion = 0;
    std::uint8_t codecName[81] = {};  // 80 bytes and a zero
    std::uint16_t averageBps = 0;
    std::uint16_t packetSize = 0;
    std::uint16_t blockSize = 0;
    std::uint16_t samplingRate = 0;
    std::uint16_t sampleSize = 0;
    std::uint32_t numRates = 0;
    std::uint8_t rateSize[8] = {};
    std::uint8_t rateOctet[8] = {};
};

}  // namespace mp4
