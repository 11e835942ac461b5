// The MPEG system stream reader over generated program and transport
// streams: detection, the packet walk, the audio PES headers, the joins of
// packet mode, the start-code search, and the program stream scans.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "base/binary_stream.h"
#include "base/exceptions.h"
#include "mpeg/stream_builder.h"
#include "mpeg/system_parser.h"

using namespace mpegtest;

namespace {

// A parser over bytes, with its first block read.
struct Source {
    explicit Source(Bytes b) : bytes(std::move(b)), stream(bytes.data(), static_cast<std::uint32_t>(bytes.size())) {
        parser = std::make_unique<MPEGSystemParser>(&stream);
        parser->Refill();
    }
    Bytes bytes;
    MemoryBinaryStream stream;
    std::unique_ptr<MPEGSystemParser> parser;
};

Bytes Concat(std::initializer_list<Bytes> parts) {
    Builder b;
    for (const Bytes& p : parts) b.bytes(p);
    return b.build();
}

Bytes Fill(std::size_t n, std::uint8_t v) { return Bytes(n, v); }

}  // namespace

TEST(MpegSystemParser, EmptyStreamEndsInFileEnd) {
    Bytes none;
    MemoryBinaryStream stream(nullptr, 0);
    MPEGSystemParser parser(&stream);
    EXPECT_THROW(parser.Refill(), EMyFileEnd);
}

// Four sync bytes 188 apart within the first 18800 + 564 bytes make a
// transport stream, whatever else the bytes are.
TEST(MpegSystemParser, DetectsTransportStreamsByFourSyncBytes) {
    struct Row {
        std::size_t lead;
        int type;
        int firstSync;
    };
    const Row rows[] = {{0, 1, 0}, {18800, 1, 0}, {18801, 2, 0}, {5, 1, 5}, {1000, 1, 1000 % 188}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.lead);
        Builder b;
        b.zeros(r.lead);
        for (int k = 0; k < 5; ++k) b.bytes(Packet({}));
        Source s(b.build());
        int type = 0;
        EXPECT_EQ(s.parser->DetectSystemType(&type), r.type == 1 ? 1 : 0);
        EXPECT_EQ(type, r.type);
        // Detection runs once.
        EXPECT_EQ(s.parser->DetectSystemType(&type), 0);
        EXPECT_EQ(type, r.type);
    }
}

// The walk stops at video payloads of at most 30720 bytes and at audio
// packets; everything else is passed by its length or skipped over.
// Without TS sync bytes the first start code of the first block decides:
// a pack header whose marker bits are all set (MPEG-1 or MPEG-2), a system
// header or a sequence header opens an MPEG stream; anything else, such as
// a PES packet without a pack or an MP4 length prefix that reads 00 00 01
// BA before an H.264 slice, does not.
TEST(MpegSystemParser, TheFirstStartCodeMustOpenAStream) {
    const Bytes mpeg1 = PackHeader(true, 1000), mpeg2 = PackHeader(false, 1000);
    struct Row {
        std::string what;
        Bytes bytes;
        bool opens;
    };
    std::vector<Row> rows = {
        {"MPEG-1 pack", mpeg1, true},
        {"MPEG-2 pack", mpeg2, true},
        {"system header", SystemHeader(1000, false), true},
        {"sequence header", Builder().be32(0x1B3).be32(0x0B009013).build(), true},
        {"bytes before the pack", Concat({Fill(100, 0xFF), mpeg2}), true},
        {"a PES packet first", Concat({Pes(0xE0, Fill(32, 0x11)), mpeg2}), false},
        {"a length prefix before a P slice", Concat({Builder().be32(0x1BA).u8(0x41).build(), Fill(20, 0x9A)}),
         false},
        {"no start code", Fill(4096, 0xFF), false},
        {"a pack past the first block", Concat({Fill(MPEGSystemParser::kBlockSize, 0xFF), mpeg2}), false},
        {"a cut MPEG-2 pack", Bytes(mpeg2.begin(), mpeg2.begin() + 12), false},
        {"a cut MPEG-1 pack", Bytes(mpeg1.begin(), mpeg1.begin() + 11), false},
    };
    // Each marker bit (and the version bits) cleared in turn; byte offsets
    // count from the start code.
    const std::vector<std::pair<int, std::uint8_t>> mpeg1Bits = {{4, 0x20}, {4, 0x01}, {6, 0x01},
                                                                 {8, 0x01}, {9, 0x80}, {11, 0x01}};
    const std::vector<std::pair<int, std::uint8_t>> mpeg2Bits = {{4, 0x40}, {4, 0x04}, {6, 0x04},
                                                                 {8, 0x04}, {9, 0x01}, {12, 0x02}, {12, 0x01}};
    for (const auto& [at, bit] : mpeg1Bits) {
        Bytes b = mpeg1;
        b[at] &= static_cast<std::uint8_t>(~bit);
        rows.push_back({"MPEG-1 pack without bit " + std::to_string(bit) + " of byte " + std::to_string(at), b, false});
    }
    for (const auto& [at, bit] : mpeg2Bits) {
        Bytes b = mpeg2;
        b[at] &= static_cast<std::uint8_t>(~bit);
        rows.push_back({"MPEG-2 pack without bit " + std::to_string(bit) + " of byte " + std::to_string(at), b, false});
    }
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        Source s(r.bytes);
        int type = 0;
        s.parser->DetectSystemType(&type);
        EXPECT_EQ(type, MPEGSystemParser::kProgramStream);
        EXPECT_EQ(s.parser->FirstStartCodeOpensAStream(), r.opens);
    }
}

TEST(MpegSystemParser, ProgramStreamWalkStopsAtVideoAndAudio) {
    const Bytes big = Pes(0xE0, Fill(30721 - 3, 0x11));  // PES_packet_length 30721
    const Bytes fits = Pes(0xE1, Fill(30720 - 3, 0x22));
    const Bytes before = Concat({PackHeader(true, 1000), SystemHeader(2000, true), Pes(0xC8, Fill(40, 0xC0)), big});
    Source s(Concat({before, fits, Pes(0xC0, Fill(10, 0x33)), Pes(0xBE, Fill(12, 0)),
                     PrivateStream1(0x80, Fill(9, 0x44))}));
    int type = 0;
    s.parser->DetectSystemType(&type);
    ASSERT_EQ(type, 2);
    ASSERT_EQ(s.parser->NextPacket(), 0);
    // Inside the 30721-byte packet the scan went on to the next one.
    EXPECT_EQ(s.parser->Tell(), static_cast<std::int64_t>(before.size()) + 9);
    EXPECT_EQ(s.parser->NextPacket(), 1);
    int kind = 0;
    EXPECT_EQ(s.parser->GetPacketKind(&kind), S_OK);
    EXPECT_EQ(kind, 2);
    EXPECT_EQ(s.parser->CurrentStreamId(), 0xC0);
    EXPECT_EQ(s.parser->ParseAudioPESHeader(kind, nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(s.parser->NextPacket(), 1);
    EXPECT_EQ(s.parser->GetPacketKind(&kind), S_OK);
    EXPECT_EQ(kind, 1);
    EXPECT_EQ(s.parser->ParseAudioPESHeader(kind, nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(s.parser->CurrentStreamId(), 0x80);
    EXPECT_THROW(s.parser->NextPacket(), EMyFileEnd);
    std::uint32_t mux = 0, bound = 0;
    s.parser->GetMuxRateAndRateBound(&mux, &bound);
    EXPECT_EQ(mux, 1000u * 400);
    EXPECT_EQ(bound, 2000u * 400);
}

TEST(MpegSystemParser, WalkGivesUpAfter900000Bytes) {
    Source s(Fill(1000000, 0xFF));
    EXPECT_EQ(s.parser->NextPacket(), -1);
    Source small(Fill(1000, 0xFF));
    EXPECT_THROW(small.parser->NextPacket(), EMyFileEnd);
}

// The walk finds a pack whose start code lies across the end of the first
// block at every split, and one that ends the block exactly.
TEST(MpegSystemParser, WalkFindsStartCodesAtEveryPlaceOfTheBlockEnd) {
    for (int before = 0; before <= 6; ++before) {
        SCOPED_TRACE(before);
        const std::size_t fill = MPEGSystemParser::kBlockSize - static_cast<std::size_t>(before);
        Source s(Concat({Fill(fill, 0xFF), PackHeader(true, 1000 + static_cast<std::uint32_t>(before)),
                         Pes(0xE0, Fill(20, 0x11))}));
        ASSERT_EQ(s.parser->NextPacket(), 0);
        EXPECT_EQ(s.parser->CurrentStreamId(), 0xE0);
        // Pack header 12 bytes, then the video PES header of 9.
        EXPECT_EQ(s.parser->Tell(), static_cast<std::int64_t>(fill) + 12 + 9);
        std::uint32_t mux = 0, bound = 0;
        s.parser->GetMuxRateAndRateBound(&mux, &bound);
        EXPECT_EQ(mux, (1000u + static_cast<std::uint32_t>(before)) * 400);
    }
}

// Past a file's last bytes the block is padded with sequence end codes:
// a walk whose 900000 bytes end inside that padding gives up there, at the
// first code at or past its limit; one whose limit lies past the block
// reaches the end of the file.
TEST(MpegSystemParser, WalkGivesUpInsideThePaddingOfTheLastBlock) {
    const std::int64_t lastBlock = 21 * std::int64_t{MPEGSystemParser::kBlockSize};  // 860160
    for (std::int64_t tail : {100, 101, 39000, 39841}) {
        SCOPED_TRACE(tail);
        Source s(Fill(static_cast<std::size_t>(lastBlock + tail), 0xFF));
        EXPECT_EQ(s.parser->NextPacket(), -1);
        // Codes every four bytes from the file's end rounded up to four.
        const std::int64_t firstAfter = lastBlock + (tail + 3) / 4 * 4 + 4;
        const std::int64_t expected = firstAfter + std::max<std::int64_t>(0, (900000 - firstAfter + 3) / 4 * 4);
        EXPECT_EQ(s.parser->Tell(), expected);
        EXPECT_EQ(s.parser->CurrentStreamId(), 0xB7);
    }
    // Walked from 40960 on, the limit lies past the end of the padding.
    Source t(Fill(static_cast<std::size_t>(lastBlock + 100), 0xFF));
    ASSERT_TRUE(t.parser->SeekTo(MPEGSystemParser::kBlockSize));
    EXPECT_THROW(t.parser->NextPacket(), EMyFileEnd);
}

// A malformed MPEG-1 video PES header ends the walk with a format error;
// a header longer than its packet is passed over.
TEST(MpegSystemParser, MalformedVideoHeaders) {
    Bytes bad = PesMpeg1(0xE0, Fill(8, 0));
    bad[6] = 0xC5;  // neither the MPEG-2 form, stuffing, STD fields, a time stamp nor 0x0F
    Source s(Concat({PackHeader(true, 1), bad}));
    EXPECT_THROW(s.parser->NextPacket(), EMyFileFormatError);

    Bytes longHeader = Pes(0xE0, Fill(8, 0));
    longHeader[8] = 40;  // PES_header_data_length beyond PES_packet_length
    Source t(Concat({PackHeader(false, 1), longHeader, Pes(0xE0, Fill(8, 0x77))}));
    ASSERT_EQ(t.parser->NextPacket(), 0);
    EXPECT_EQ(t.parser->ReadByte(), 0x77);
}

// In packet mode a 32-bit read joins the end of one video payload with the
// start of the next, the audio between them left out; after the last
// payload the reader sees sequence end codes, then the end of the data.
TEST(MpegSystemParser, PacketModeJoinsVideoPayloads) {
    Source s(Concat({PackHeader(false, 1), Pes(0xE0, {0xAA, 0xBB}, 9000), Pes(0xC0, Fill(30, 0xEE)),
                     PesMpeg1(0xE0, {0xCC, 0xDD, 0xEE}, -1, 3)}));
    s.parser->SetSkipAudio(1);
    s.parser->SetPacketMode();
    s.parser->SeekToFileOffset(0);
    EXPECT_EQ(s.parser->Read32(), 0xAABBCCDDu);
    EXPECT_EQ(s.parser->Read32(), 0xEEFFFFFFu);
    EXPECT_EQ(s.parser->Read32(), 0x000001B7u);
    for (int i = 0; i < 14; ++i) s.parser->Read32();
    EXPECT_THROW(s.parser->Read32(), EMyFileEnd);
}

// Bytes of an audio payload that read as system start codes are no
// packets: a walk that stopped at an audio packet goes on after it, whether
// its header was read or not, so a false length passes no real packet and a
// false video or audio start is not taken. Packet mode joins the video
// payloads across such a packet with the skip-audio flag clear, and a last
// audio packet cut short ends the data.
TEST(MpegSystemParser, AudioPayloadsAreNotWalked) {
    struct Lure {
        const char* what;
        Bytes bytes;
    };
    const Lure lures[] = {
        {"padding of 31993 bytes", {0x00, 0x00, 0x01, 0xBE, 0x7C, 0xF9, 0x12}},
        {"stream 0xDE of 13745 bytes", {0x00, 0x00, 0x01, 0xDE, 0x35, 0xB1, 0x9A}},
        {"video PES with a bad header byte", {0x00, 0x00, 0x01, 0xE3, 0x00, 0x10, 0x46, 0x47, 0x8A, 0x92}},
        {"MPEG audio stream 0xC1", {0x00, 0x00, 0x01, 0xC1, 0x00, 0x04, 0x0F, 0xFF, 0xFB, 0x50}},
    };
    auto payload = [](const Bytes& lure) { return Concat({Fill(5, 0x0B), lure, Fill(7, 0x55)}); };
    // The next packet's result, or -9 for an exception.
    auto next = [](MPEGSystemParser& p) {
        try {
            return p.NextPacket();
        } catch (const EMyError&) {
            return -9;
        }
    };
    for (const Lure& l : lures) {
        SCOPED_TRACE(l.what);
        // AC-3, LPCM, a sub-picture (no audio stream to count) and MPEG audio.
        const std::pair<Bytes, int> carriers[] = {{PrivateStream1(0x80, payload(l.bytes)), 1},
                                                  {PrivateStream1(0xA0, payload(l.bytes)), 1},
                                                  {PrivateStream1(0x20, payload(l.bytes)), 0},
                                                  {Pes(0xC0, payload(l.bytes)), 1}};
        for (const auto& [audio, streams] : carriers) {
            for (const bool readHeader : {true, false}) {
                Source s(Concat({PackHeader(false, 1), audio, Pes(0xE0, {0x77, 0x66}), Pes(0xC0, Fill(4, 0xFF))}));
                ASSERT_EQ(s.parser->NextPacket(), 1);
                int kind = 0;
                ASSERT_EQ(s.parser->GetPacketKind(&kind), S_OK);
                if (readHeader) s.parser->ParseAudioPESHeader(kind, nullptr, nullptr, nullptr);
                const int found = next(*s.parser);
                EXPECT_EQ(found, 0) << readHeader;
                if (found == 0) EXPECT_EQ(s.parser->ReadByte(), 0x77);
            }
            // The lure is no stream of its own.
            Source counted(Concat({PackHeader(false, 1), audio, Pes(0xE0, Fill(4, 0))}));
            int count = -1;
            counted.parser->CountAudioStreams(&count);
            EXPECT_EQ(count, streams);

            Source joined(Concat({PackHeader(false, 1), Pes(0xE0, {0xAA, 0xBB}), audio, Pes(0xE0, {0xCC, 0xDD})}));
            joined.parser->SetPacketMode();
            joined.parser->SeekToFileOffset(0);
            ASSERT_EQ(joined.parser->SkipAudio(), 0);
            std::uint32_t word = 0;
            EXPECT_NO_THROW(word = joined.parser->Read32());
            EXPECT_EQ(word, 0xAABBCCDDu);

            Bytes cut = Concat({PackHeader(false, 1), audio});
            cut.pop_back();
            Source last(cut);
            ASSERT_EQ(last.parser->NextPacket(), 1);
            EXPECT_EQ(next(*last.parser), -9);
        }
    }
}

// A start code split 2 + 2 across two blocks is found, and one split
// between the bytes carried in from the caller and the new ones.
TEST(MpegSystemParser, FindStartCodeAcrossBlocks) {
    const std::uint32_t pattern = 0xB3010000;  // 00 00 01 B3 as a little-endian word
    Builder b;
    b.fill(MPEGSystemParser::kBlockSize - 2, 0x55).bytes({0x00, 0x00, 0x01, 0xB3, 0x99});
    Source s(b.build());
    ASSERT_EQ(s.parser->FindStartCode(pattern, 0xFFFFFF), 1);
    EXPECT_EQ(s.parser->Tell(), MPEGSystemParser::kBlockSize + 2);
    EXPECT_EQ(s.parser->ReadByte(), 0x99);

    Source t(Bytes{0x01, 0xB3, 0x42, 0x00});
    // Carried: ... 0x00 0x00 (the last three bytes held by the caller).
    ASSERT_EQ(t.parser->FindStartCode(pattern, 0x000055), 1);
    EXPECT_EQ(t.parser->ReadByte(), 0x42);
}

// DVD private stream 1 sub-streams: AC-3 hands out the payload after the
// frame count and pointer, LPCM from its 6-byte header, others nothing; a
// header longer than its packet hands out nothing either.
TEST(MpegSystemParser, AudioPesHeaders) {
    struct Row {
        Bytes packet;
        int result;
        int audioKind;
        int firstPayloadByte;
    };
    const Bytes lpcmHeader = {0x01, 0x00, 0x04, 0x80, 0x11, 0x80, 0x12, 0x34};
    Bytes tooLong = Pes(0xC0, Fill(4, 0));
    tooLong[8] = 60;
    const Row rows[] = {
        {PrivateStream1(0x80, {0x01, 0x00, 0x01, 0x0B, 0x77}, 900), 1, 1, 0x0B},
        {PrivateStream1(0xA0, lpcmHeader), 1, 3, 0x01},
        {PrivateStream1(0x20, Fill(6, 0x12)), 0, 1, 0x20},
        {Pes(0xC0, {0xFF, 0xFD}, 1800), 1, 2, 0xFF},
        {PesMpeg1(0xC0, {0xFF, 0xFB}, 1800, 4), 1, 2, 0xFF},
        {tooLong, 0, 2, -1},
    };
    for (const Row& r : rows) {
        Source s(Concat({PackHeader(false, 1), r.packet}));
        ASSERT_EQ(s.parser->NextPacket(), 1);
        int kind = 0;
        ASSERT_EQ(s.parser->GetPacketKind(&kind), S_OK);
        s.parser->SetPayloadOut(1);
        const std::uint8_t* payload = nullptr;
        int size = -1, audioKind = 0;
        EXPECT_EQ(s.parser->ParseAudioPESHeader(kind, &payload, &size, &audioKind), r.result);
        EXPECT_EQ(audioKind, r.audioKind);
        if (r.firstPayloadByte >= 0) {
            ASSERT_NE(payload, nullptr);
            ASSERT_GT(size, 0);
            EXPECT_EQ(payload[0], r.firstPayloadByte);
        } else {
            EXPECT_EQ(size, 0);
        }
    }
}

// The first 30 packets: ids 0xC0, 0xBD/0x80 and 0xC0 again count two
// streams; more than eight ids count eight.
TEST(MpegSystemParser, CountsAudioStreamsOfTheFirstPackets) {
    Source two(Concat({PackHeader(false, 1), Pes(0xC0, Fill(4, 0xFF)), PrivateStream1(0x80, Fill(4, 0)),
                       Pes(0xC0, Fill(4, 0xFF)), Pes(0xE0, Fill(4, 0))}));
    int count = -1;
    EXPECT_EQ(two.parser->CountAudioStreams(&count), E_FAIL);  // the data ended before 30 packets
    EXPECT_EQ(count, 2);

    Builder many;
    many.bytes(PackHeader(false, 1));
    for (int id = 0; id < 10; ++id) many.bytes(Pes(0xC0 + id % 8, Fill(4, 0xFF)));
    for (int id = 0; id < 4; ++id) many.bytes(Pes(0xD0 + id, Fill(4, 0xFF)));
    for (int k = 0; k < 20; ++k) many.bytes(Pes(0xE0, Fill(4, 0)));
    Source s(many.build());
    EXPECT_EQ(s.parser->CountAudioStreams(&count), S_OK);
    EXPECT_EQ(count, 8);
}

// Pack size is the distance between the first two pack headers, 0 with a
// single one; rate bound 0 without a system header, mux rate 0 without a
// pack header; a private stream 2 packet starting with 0x50 sets the RDI
// flag.
TEST(MpegSystemParser, PackInfoAndRates) {
    const Bytes pack = PackHeader(false, 500);
    const Bytes privateStream2 = Builder().be24(1).u8(0xBF).be16(4).bytes({0x50, 0, 0, 0}).build();
    Source s(Concat({pack, privateStream2, Pes(0xE0, Fill(100, 0)), pack, Pes(0xE0, Fill(10, 0))}));
    std::uint8_t fixed = 9, scr = 9, rdi = 9;
    std::uint32_t size = 0;
    s.parser->NextPacket();  // the walk passes the private stream 2 packet
    EXPECT_EQ(s.parser->GetPackInfo(&fixed, &size, &scr, &rdi), S_OK);
    EXPECT_EQ(size, pack.size() + 10 + 109);
    EXPECT_EQ(scr, 1);
    EXPECT_EQ(rdi, 1);
    std::uint32_t mux = 1, bound = 1;
    s.parser->GetMuxRateAndRateBound(&mux, &bound);
    EXPECT_EQ(mux, 500u * 400);
    EXPECT_EQ(bound, 0u);

    Source one(Concat({Pes(0xE0, Fill(10, 0)), pack, Pes(0xE0, Fill(10, 0))}));
    EXPECT_EQ(one.parser->GetPackInfo(nullptr, &size, nullptr, nullptr), S_OK);
    EXPECT_EQ(size, 0u);
    Source none(Concat({Pes(0xE0, Fill(10, 0))}));
    none.parser->GetMuxRateAndRateBound(&mux, &bound);
    EXPECT_EQ(mux, 0u);
}

// First and last time stamps in both header forms. The last is the largest
// of the last window, so B pictures (smaller stamps after larger ones) do
// not end the scan early, and a wrap past 2^33 keeps the value before it.
TEST(MpegSystemParser, FirstAndLastTimestamps) {
    struct Row {
        std::vector<std::int64_t> stamps;
        bool mpeg1;
        std::int64_t first, last;
    };
    const std::int64_t top = (std::int64_t{1} << 33) - 900;
    const Row rows[] = {
        {{3600, 7200, 14400, 10800, 12600, 21600, 18000}, false, 3600, 21600},
        {{3600, 7200, 14400, 10800}, true, 3600, 14400},
        {{top - 3600, top, 1800, 5400}, false, top - 3600, top},
    };
    for (const Row& r : rows) {
        Builder b;
        b.bytes(PackHeader(r.mpeg1, 1));
        for (std::int64_t t : r.stamps) b.bytes(r.mpeg1 ? PesMpeg1(0xE0, Fill(20, 0), t, 2) : Pes(0xE0, Fill(20, 0), t));
        Source s(b.build());
        EXPECT_EQ(s.parser->GetFirstTimestamp(), r.first);
        EXPECT_EQ(s.parser->GetLastTimestamp(), r.last);
    }
    // No stamp in the last 450 KB: 0.
    Builder b;
    b.bytes(Pes(0xE0, Fill(20, 0), 9000));
    for (int k = 0; k < 30; ++k) b.bytes(Pes(0xE0, Fill(16000, 0)));
    Source s(b.build());
    EXPECT_EQ(s.parser->GetLastTimestamp(), 0);
}

// Transport packets: an adaptation_field_length above 183 marks the packet
// damaged and the walk goes on at the next one; a chosen video stream of
// type 1 starts at a PES id 0xE1; the file's last packet is walked too.
TEST(MpegSystemParser, TransportWalkOverDamagedAndLastPackets) {
    Builder b;
    TsPacket damaged;
    damaged.pid = 0x100;
    damaged.adaptationLength = 200;
    damaged.payload = {0, 0, 1, 0xE1};
    b.bytes(Packet(damaged));
    TsPacket null;
    null.pid = 0x1FFF;
    for (int k = 0; k < 3; ++k) b.bytes(Packet(null));
    TsPacket video;
    video.pid = 0x100;
    video.unitStart = true;
    video.payload = {0, 0, 1, 0xE1, 0, 0, 0x80, 0, 0, 0xAB};
    b.bytes(Packet(video));
    Source s(b.build());
    int type = 0;
    s.parser->DetectSystemType(&type);
    ASSERT_EQ(type, 1);
    s.parser->SetChosenStream(0, 0x100, 1);
    ASSERT_EQ(s.parser->NextPacket(), 0);
    EXPECT_EQ(s.parser->Tell(), 4 * 188 + 4);
    EXPECT_THROW(s.parser->NextPacket(), EMyFileEnd);
}
