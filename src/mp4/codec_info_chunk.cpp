/*
 * Fills a codec-information box from little-endian chunk data in a fixed field order and writes
 * the same fields out in that order. A short chunk isn't reported: integer fields past the end of
 * the data take the failure value of their read, and Read still gives 0.
 */
#include "mp4/codec_info_chunk.h"

#include "mp4/byte_source.h"

namespace mp4 {

namespace {

// Little-endian reads with the failure values of the big-endian ones.
std::uint16_t ReadLe16(MP4ByteSource& source) {
    std::uint8_t b[2];
    // ReadBytes may deliver fewer bytes than asked, so a lone byte counts as a failure and isn't
    // combined with an unset one. Bytes 34 12 give 0x1234.
    if (source.ReadBytes(b, 2) < 2) return 0xFFFF;
    return static_cast<std::uint16_t>(b[0] | (b[1] << 8));
}

std::uint32_t ReadLe32(MP4ByteSource& source) {
    std::uint8_t b[4];
    if (source.ReadBytes(b, 4) < 4) return 0xFFFFFFFFu;
    // Each byte is widened to 32 unsigned bits before its shift; as a plain int, b[3] << 24 would
    // reach the sign bit from 0x80 up.
    return std::uint32_t{b[0]} | (std::uint32_t{b[1]} << 8) | (std::uint32_t{b[2]} << 16) |
           (std::uint32_t{b[3]} << 24);
}

}  // namespace

int CodecInfoBox::Read(MP4BoxReader& source) {
    payloadSize = size - 8;
    // Skips the 8-byte chunk header: for a chunk at offset 4 the fields start at byte 12.
    source.Seek(offset + 8);
    major = source.ReadU8();
    minor = source.ReadU8();
    source.ReadBytes(codecGuid, 16);
    codecGuid[16] = 0;
    codecVersion = ReadLe16(source);
    source.ReadBytes(codecName, 80);
    codecName[80] = 0;
    // The list follows the order of the fields in the chunk; reordering it would put values into
    // the wrong fields.
    for (std::uint16_t* v : {&averageBps, &packetSize, &blockSize, &samplingRate, &sampleSize})
        *v = ReadLe16(source);
    numRates = ReadLe32(source);
    for (int i = 0; i < 8; ++i) {
        rateSize[i] = source.ReadU8();
        rateOctet[i] = source.ReadU8();
    }
    for (int i = 0; i < 5; ++i) ReadLe32(source);  // reserved
    return 0;
}

void CodecInfoBox::PrintBody(XmlWriter& w) {
    payloadSize = size - 8;
    w.typeOrderFlag = 0;
    w.WriteU8("<major val=\"%d\"/>\n", major);
    w.WriteU8("<minor val=\"%d\"/>\n", minor);
    w.Printf("<codecguid>\n");
    for (int i = 0; i < 16; ++i) w.WriteU8(nullptr, codecGuid[i]);
    w.Printf("</codecguid>\n");
    w.WriteU16("<codecversion val=\"%d\"/>\n", codecVersion);
    w.Printf("<codecname>\n");
    for (int i = 0; i < 80; ++i) w.WriteU8(nullptr, codecName[i]);
    w.Printf("</codecname>\n");
    w.WriteU16("<averagebps val=\"%d\"/>\n", averageBps);
    w.WriteU16("<packetsize val=\"%d\"/>\n", packetSize);
    w.WriteU16("<blocksize val=\"%d\"/>\n", blockSize);
    w.WriteU16("<samplingrate val=\"%d\"/>\n", samplingRate);
    w.WriteU16("<samplingsize val=\"%d\"/>\n", sampleSize);
    w.WriteU32("<numrates val=\"%d\"/>\n", numRates);
    w.Printf("<rate_map_table>\n");
    for (int i = 0; i < 8; ++i) {
        w.WriteU8("<ratesize val=\"%d\"/>\n", rateSize[i]);
        w.WriteU8("<rateoctet val=\"%d\"/>\n", rateOctet[i]);
    }
    w.Printf("</rate_map_table>\n");
}

}  // namespace mp4
