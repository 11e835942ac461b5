// Builders for MPEG inputs no encoder here writes: program stream packs and
// PES packets, transport stream packets with PAT and PMT sections, and
// small MPEG-1/2 video elementary streams (field pictures, huge vectors,
// headers with chosen fields), from the layouts of ISO/IEC 13818-1 and
// ITU-T H.262.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/builders.h"

namespace mpegtest {

using testsupport::Builder;
using testsupport::Bytes;

// Program streams.
Bytes PackHeader(bool mpeg1, std::uint32_t muxRateUnits);
Bytes SystemHeader(std::uint32_t rateBoundUnits, bool fixed);
// A PES packet with the MPEG-2 header form; pts < 0 writes none.
Bytes Pes(int streamId, const Bytes& payload, std::int64_t pts = -1);
// The MPEG-1 header form: stuffing bytes, then the time stamp or 0x0F.
Bytes PesMpeg1(int streamId, const Bytes& payload, std::int64_t pts = -1, int stuffing = 0);
// A DVD private stream 1 packet: sub-stream id, then the payload (after
// the frame count and first access unit pointer for AC-3 and LPCM ids).
Bytes PrivateStream1(int subStreamId, const Bytes& payload, std::int64_t pts = -1);
void AppendPts(Builder& b, int prefix, std::int64_t pts);

// Transport streams.
struct TsPacket {
    int pid = 0;
    bool unitStart = false;
    bool error = false;
    int adaptationLength = -1;  // -1 none
    Bytes payload;              // padded with 0xFF to the packet's end
};
Bytes Packet(const TsPacket& p);
// PAT section: program number and PMT PID pairs (pointer_field first).
Bytes PatSection(const std::vector<std::pair<int, int>>& programs, int sectionLengthDelta = 0);
struct PmtStream {
    int type;
    int pid;
    int esInfoLength = 0;
};
Bytes PmtSection(int programNumber, const std::vector<PmtStream>& streams, int programInfoLength = 0,
                 int sectionLengthDelta = 0);

// MPEG-1/2 video.
class VideoWriter {
public:
    VideoWriter& Bits(std::uint32_t value, int n) {
        w_.put(value, n);
        return *this;
    }
    VideoWriter& Code(const std::string& bits);  // "0010 1" style
    VideoWriter& StartCode(int code);
    // MPEG-2 4:2:0 Main@Main unless told otherwise.
    VideoWriter& SequenceHeader(int width, int height, int frameRateCode = 3, int aspect = 1,
                                std::uint32_t bitRate = 0x3FFFF);
    VideoWriter& SequenceExtension(int chromaFormat = 1, int progressive = 1, int horizontalExt = 0,
                                   int verticalExt = 0);
    VideoWriter& Gop();
    VideoWriter& PictureHeader(int type, int extraBytes = 0, int fCode = 7);
    // frame_pred_frame_dct 1 and the f_codes given.
    VideoWriter& PictureCodingExtension(int structure = 3, int fCode = 15, int topFieldFirst = 1);
    VideoWriter& Slice(int row, int quantiserCode = 8);
    // An intra macroblock of DC values only (increment 1; 4:2:0 MPEG-2,
    // intra_dc_precision 0, Table B.14 end of block).
    VideoWriter& IntraDcMacroblock(const int dcDifferential[6]);
    // A P macroblock with a forward frame vector and no coefficients, in a
    // frame picture with frame_pred_frame_dct 1 (increment 1); residuals of
    // residualBits zero bits (f_code - 1).
    VideoWriter& ForwardMacroblock(int motionCodeH, int motionCodeV, int residualBits = 6);
    Bytes Build();

private:
    testsupport::BitWriter w_;
};

}  // namespace mpegtest
