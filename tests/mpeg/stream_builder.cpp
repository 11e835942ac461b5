/*
 * Assembles MPEG test streams bit by bit. Free functions return finished system-layer pieces as
 * Bytes for the caller to concatenate or put into transport packets, while VideoWriter methods
 * append to one shared bit writer and return the object for chaining. Video calls must follow
 * bitstream order, since headers decide how later macroblock bits are read. Delta arguments make a
 * section's length field disagree with its content.
 */
#include "mpeg/stream_builder.h"

#include <cstdlib>

namespace mpegtest {

namespace {

Bytes StartCodeBytes(int code) { return Builder().be24(1).u8(static_cast<std::uint32_t>(code)).build(); }

}  // namespace

// Clock fields stay zero. Field widths add up to 64 bits for MPEG-1 and 80 for MPEG-2, so the
// header ends on a byte boundary.
Bytes PackHeader(bool mpeg1, std::uint32_t muxRateUnits) {
    testsupport::BitWriter w;
    if (mpeg1) {
        w.put(2, 4).put(0, 3).put(1, 1).put(0, 15).put(1, 1).put(0, 15).put(1, 1);
        w.put(1, 1).put(muxRateUnits, 22).put(1, 1);
    } else {
        w.put(1, 2).put(0, 3).put(1, 1).put(0, 15).put(1, 1).put(0, 15).put(1, 1).put(0, 9).put(1, 1);
        w.put(muxRateUnits, 22).put(3, 2).put(0x1F, 5).put(0, 3);
    }
    Builder b;
    b.bytes(StartCodeBytes(0xBA)).bytes(w.build());
    return b.build();
}

// The two rows hold 32 and 16 bits, which is the 6 in the length field; adding stream entries
// would mean raising it.
Bytes SystemHeader(std::uint32_t rateBoundUnits, bool fixed) {
    testsupport::BitWriter w;
    w.put(1, 1).put(rateBoundUnits, 22).put(1, 1).put(1, 6).put(fixed ? 1 : 0, 1).put(0, 1);
    w.put(1, 1).put(1, 1).put(1, 1).put(1, 5).put(0, 1).put(0x7F, 7);
    Builder b;
    b.bytes(StartCodeBytes(0xBB)).be16(6).bytes(w.build());
    return b.build();
}

// Splits the 33-bit time into 3, 15 and 15 bits, with a marker 1 after each part. With prefix 2,
// pts 90000 gives 21 00 05 BF 21.
void AppendPts(Builder& b, int prefix, std::int64_t pts) {
    b.u8(static_cast<std::uint32_t>((prefix << 4) | ((pts >> 29) & 0x0E) | 1));
    b.u8(static_cast<std::uint32_t>((pts >> 22) & 0xFF));
    b.u8(static_cast<std::uint32_t>(((pts >> 14) & 0xFE) | 1));
    b.u8(static_cast<std::uint32_t>((pts >> 7) & 0xFF));
    b.u8(static_cast<std::uint32_t>(((pts << 1) & 0xFE) | 1));
}

Bytes Pes(int streamId, const Bytes& payload, std::int64_t pts) {
    Builder b;
    // A negative pts means no timestamp. The packet length covers the 3 bytes after it, this
    // header data and the payload, so with a pts the payload must not exceed 65527 bytes to fit 16
    // bits.
    const int headerData = pts >= 0 ? 5 : 0;
    b.bytes(StartCodeBytes(streamId)).be16(static_cast<std::uint32_t>(3 + headerData + payload.size()));
    b.u8(0x80).u8(pts >= 0 ? 0x80 : 0x00).u8(static_cast<std::uint32_t>(headerData));
    if (pts >= 0) AppendPts(b, 2, pts);
    b.bytes(payload);
    return b.build();
}

Bytes PesMpeg1(int streamId, const Bytes& payload, std::int64_t pts, int stuffing) {
    // Built first because its size, stuffing included, goes into the packet length.
    Builder header;
    header.fill(static_cast<std::size_t>(stuffing), 0xFF);
    if (pts >= 0)
        AppendPts(header, 2, pts);
    else
        header.u8(0x0F);
    Builder b;
    b.bytes(StartCodeBytes(streamId)).be16(static_cast<std::uint32_t>(header.size() + payload.size()));
    b.bytes(header.build()).bytes(payload);
    return b.build();
}

Bytes PrivateStream1(int subStreamId, const Bytes& payload, std::int64_t pts) {
    Builder body;
    // The substream id travels as the first payload byte, so Pes counts it in the length.
    body.u8(static_cast<std::uint32_t>(subStreamId)).bytes(payload);
    return Pes(0xBD, body.build(), pts);
}

Bytes Packet(const TsPacket& p) {
    Builder b;
    b.u8(0x47).be16(static_cast<std::uint32_t>((p.error ? 0x8000 : 0) | (p.unitStart ? 0x4000 : 0) | (p.pid & 0x1FFF)));
    b.u8(static_cast<std::uint32_t>(0x10 | (p.adaptationLength >= 0 ? 0x20 : 0)));
    if (p.adaptationLength >= 0) {
        b.u8(static_cast<std::uint32_t>(p.adaptationLength));
        // An oversized length is written as given, but the body stops at the packet end: 200
        // yields 183 body bytes and leaves no room for payload.
        for (int i = 0; i < p.adaptationLength && b.size() < 188; ++i) b.u8(i == 0 ? 0 : 0xFF);
    }
    for (std::uint8_t v : p.payload) {
        // Payload that doesn't fit is dropped, not carried into another packet.
        if (b.size() >= 188) break;
        b.u8(v);
    }
    while (b.size() < 188) b.u8(0xFF);
    return b.build();
}

Bytes PatSection(const std::vector<std::pair<int, int>>& programs, int sectionLengthDelta) {
    Builder b;
    // 5 bytes after the length field plus 4 of CRC make 9; one program gives 13. The leading
    // pointer byte isn't counted.
    const int length = 9 + 4 * static_cast<int>(programs.size()) + sectionLengthDelta;
    b.u8(0).u8(0).be16(static_cast<std::uint32_t>(0xB000 | (length & 0xFFF))).be16(1).u8(0xC1).u8(0).u8(0);
    for (const auto& [number, pid] : programs)
        b.be16(static_cast<std::uint32_t>(number)).be16(static_cast<std::uint32_t>(0xE000 | pid));
    // The CRC is written as zero, not computed.
    b.be32(0);
    return b.build();
}

Bytes PmtSection(int programNumber, const std::vector<PmtStream>& streams, int programInfoLength,
                 int sectionLengthDelta) {
    // 13 is 9 fixed bytes after the length field plus 4 of CRC; a stream adds 5 plus its
    // descriptor bytes.
    int length = 13 + programInfoLength;
    for (const PmtStream& s : streams) length += 5 + s.esInfoLength;
    length += sectionLengthDelta;
    Builder b;
    b.u8(0).u8(2).be16(static_cast<std::uint32_t>(0xB000 | (length & 0xFFF)));
    b.be16(static_cast<std::uint32_t>(programNumber)).u8(0xC1).u8(0).u8(0);
    b.be16(0xE000 | 0x100).be16(static_cast<std::uint32_t>(0xF000 | (programInfoLength & 0xFFF)));
    b.fill(static_cast<std::size_t>(programInfoLength), 0xFF);
    for (const PmtStream& s : streams) {
        b.u8(static_cast<std::uint32_t>(s.type)).be16(static_cast<std::uint32_t>(0xE000 | s.pid));
        b.be16(static_cast<std::uint32_t>(0xF000 | (s.esInfoLength & 0xFFF))).fill(static_cast<std::size_t>(s.esInfoLength), 0xFF);
    }
    b.be32(0);
    return b.build();
}

VideoWriter& VideoWriter::Code(const std::string& bits) {
    for (char c : bits)
        if (c == '0' || c == '1') w_.put(c == '1' ? 1 : 0, 1);
    return *this;
}

VideoWriter& VideoWriter::StartCode(int code) {
    // Start codes must begin on a byte boundary, and the preceding syntax may end mid-byte.
    w_.align();
    w_.put(1, 24).put(static_cast<std::uint32_t>(code), 8);
    return *this;
}

VideoWriter& VideoWriter::SequenceHeader(int width, int height, int frameRateCode, int aspect,
                                         std::uint32_t bitRate) {
    StartCode(0xB3);
    // Only the low 12 bits fit here; width 4100 is written as 4 and needs horizontalExt 1 in
    // SequenceExtension.
    Bits(width & 0xFFF, 12).Bits(height & 0xFFF, 12).Bits(aspect, 4).Bits(frameRateCode, 4);
    Bits(bitRate, 18).Bits(1, 1).Bits(112, 10).Bits(0, 1).Bits(0, 1).Bits(0, 1);
    return *this;
}

VideoWriter& VideoWriter::SequenceExtension(int chromaFormat, int progressive, int horizontalExt, int verticalExt) {
    StartCode(0xB5);
    Bits(1, 4).Bits(0x48, 8).Bits(progressive, 1).Bits(chromaFormat, 2).Bits(horizontalExt, 2).Bits(verticalExt, 2);
    Bits(0, 12).Bits(1, 1).Bits(0, 8).Bits(0, 1).Bits(0, 2).Bits(0, 5);
    return *this;
}

VideoWriter& VideoWriter::Gop() {
    StartCode(0xB8);
    Bits(0, 12).Bits(1, 1).Bits(0, 12).Bits(1, 1).Bits(0, 1);
    return *this;
}

VideoWriter& VideoWriter::PictureHeader(int type, int extraBytes, int fCode) {
    StartCode(0x00);
    Bits(0, 10).Bits(type, 3).Bits(0xFFFF, 16);
    if (type == 2 || type == 3) Bits(0, 1).Bits(fCode & 7, 3);
    if (type == 3) Bits(0, 1).Bits(fCode & 7, 3);
    // A 1 bit announces another extra byte; the 0 below ends the list.
    for (int i = 0; i < extraBytes; ++i) Bits(1, 1).Bits(0x5A, 8);
    Bits(0, 1);
    return *this;
}

VideoWriter& VideoWriter::PictureCodingExtension(int structure, int fCode, int topFieldFirst) {
    StartCode(0xB5);
    Bits(8, 4);
    for (int i = 0; i < 4; ++i) Bits(fCode, 4);
    // For frame pictures (structure 3) the last bit fixes frame prediction and frame DCT, so
    // macroblocks carry no motion or DCT type bits.
    Bits(0, 2).Bits(structure, 2).Bits(topFieldFirst, 1).Bits(structure == 3 ? 1 : 0, 1);
    Bits(0, 1).Bits(0, 1).Bits(0, 1).Bits(0, 1).Bits(0, 1).Bits(1, 1).Bits(structure == 3 ? 1 : 0, 1).Bits(0, 1);
    return *this;
}

VideoWriter& VideoWriter::Slice(int row, int quantiserCode) {
    // Rows count from 0, slice codes from 1 to 0xAF, so row must stay within 0 to 174.
    StartCode(row + 1);
    Bits(quantiserCode, 5).Bits(0, 1);
    return *this;
}

namespace {

// ITU-T H.262 Tables B.12 and B.13, sizes 0 to 8.
const char* const kLumaDcSize[9] = {"100", "00", "01", "101", "110", "1110", "11110", "111110", "1111110"};
const char* const kChromaDcSize[9] = {"00", "01", "10", "110", "1110", "11110", "111110", "1111110", "11111110"};

}  // namespace

// Takes DC differences, not levels, for four luma and then two chroma blocks. They must lie within
// -255 to 255, because 256 needs size 9, past the tables.
VideoWriter& VideoWriter::IntraDcMacroblock(const int dc[6]) {
    Code("1");  // macroblock_address_increment 1
    Code("1");  // intra (I picture)
    for (int c = 0; c < 6; ++c) {
        const int v = dc[c];
        int size = 0;
        while ((1 << size) <= std::abs(v)) ++size;
        Code(c < 4 ? kLumaDcSize[size] : kChromaDcSize[size]);
        // Negative values are offset so their top bit is 0: 5 has size 3 and bits 101, while -5
        // becomes 2, bits 010. Zero writes no bits.
        if (size) Bits(static_cast<std::uint32_t>(v > 0 ? v : v + (1 << size) - 1), size);
        Code("10");  // end of block
    }
    return *this;
}

VideoWriter& VideoWriter::ForwardMacroblock(int motionCodeH, int motionCodeV, int residualBits) {
    Code("1");    // macroblock_address_increment 1
    Code("001");  // motion compensated, not coded (P picture)
    for (int code : {motionCodeH, motionCodeV}) {
        if (code == 0) {
            Code("1");
        } else {
            // Table B.10 codes of the magnitudes used here.
            Code(std::abs(code) == 1 ? "01" : "0000 0011 00");
            Bits(code < 0 ? 1 : 0, 1);
            // residualBits must be the picture's f_code minus 1, or the decoder loses its place.
            if (residualBits > 0) Bits(0, residualBits);
        }
    }
    return *this;
}

Bytes VideoWriter::Build() {
    // Appends the sequence end code to the shared writer, so call this last.
    StartCode(0xB7);
    return w_.build();
}

}  // namespace mpegtest
