// Program association and program map tables of generated transport
// streams: what they list, where they are found, and the tables whose
// lengths do not fit their packet.
#include <gtest/gtest.h>

#include <memory>

#include "base/binary_stream.h"
#include "mpeg/stream_builder.h"
#include "mpeg/system_parser.h"

using namespace mpegtest;

namespace {

TsPacket Section(int pid, const Bytes& section) {
    TsPacket p;
    p.pid = pid;
    p.unitStart = true;
    p.payload = section;
    return p;
}

TsPacket Null() {
    TsPacket p;
    p.pid = 0x1FFF;
    return p;
}

struct Ts {
    explicit Ts(const std::vector<TsPacket>& packets) {
        Builder b;
        for (const TsPacket& p : packets) b.bytes(Packet(p));
        bytes = b.build();
        stream = std::make_unique<MemoryBinaryStream>(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
        parser = std::make_unique<MPEGSystemParser>(stream.get());
        parser->Refill();
        int type = 0;
        parser->DetectSystemType(&type);
    }
    Bytes bytes;
    std::unique_ptr<MemoryBinaryStream> stream;
    std::unique_ptr<MPEGSystemParser> parser;
};

const Bytes kPat = PatSection({{0, 0x10}, {1, 0x1000}});
const Bytes kPmt = PmtSection(1, {{2, 0x100}, {0x81, 0x101}, {6, 0x102}});

}  // namespace

// Entries of program_number 0 are listed like the others; a PMT of MPEG-2
// video, AC-3 audio and a private stream counts three streams, one video
// and one audio; the later PAT position is the third repetition.
TEST(MpegTsTables, ListsProgramsAndStreams) {
    Ts ts({Null(), Section(0, kPat), Section(0x1000, kPmt), Null(), Section(0, kPat), Section(0, kPat),
           Section(0, kPat), Section(0, kPat), Null(), Null()});
    std::int64_t first = 0, later = 0;
    ASSERT_EQ(ts.parser->GetPATPositions(&first, &later), S_OK);
    EXPECT_EQ(first, 1);
    EXPECT_EQ(later, 6);
    int count = 0;
    ASSERT_EQ(ts.parser->GetProgramCount(&count), S_OK);
    ASSERT_EQ(count, 2);
    int number = -1, pid = -1;
    ts.parser->GetProgram(&number, &pid, 0);
    EXPECT_EQ(number, 0);
    EXPECT_EQ(pid, 0x10);
    ts.parser->GetProgram(&number, &pid, 1);
    EXPECT_EQ(number, 1);
    EXPECT_EQ(pid, 0x1000);
    // An index past the table leaves the outputs as they were.
    number = pid = -7;
    EXPECT_EQ(ts.parser->GetProgram(&number, &pid, 2), S_OK);
    EXPECT_EQ(number, -7);
    int streams = 0, video = 0, audio = 0;
    std::int64_t pmtPacket = 0;
    ASSERT_EQ(ts.parser->GetProgramInfo(&streams, &pmtPacket, &video, &audio, 0x1000), S_OK);
    EXPECT_EQ(streams, 3);
    EXPECT_EQ(pmtPacket, 2);
    EXPECT_EQ(video, 1);
    EXPECT_EQ(audio, 1);
    const int expected[3][2] = {{0x100, 2}, {0x101, 0x81}, {0x102, 6}};
    for (int k = 0; k < 3; ++k) {
        int epid = 0, type = 0;
        ASSERT_EQ(ts.parser->GetPMTStream(&epid, &type, k, 0x1000), S_OK);
        EXPECT_EQ(epid, expected[k][0]);
        EXPECT_EQ(type, expected[k][1]);
    }
    EXPECT_EQ(ts.parser->GetPMTStream(nullptr, nullptr, 3, 0x1000), E_FAIL);
    // The network PID has no PMT here.
    EXPECT_EQ(ts.parser->GetProgramInfo(&streams, nullptr, nullptr, nullptr, 0x10), E_FAIL);
}

// The PMT is looked for between the first PAT and the later one: a single
// PAT finds none, nor does a PMT sent after the third repetition.
TEST(MpegTsTables, PmtMustFollowThePatBeforeItsRepetition) {
    Ts single({Section(0, kPat), Section(0x1000, kPmt), Null(), Null(), Null()});
    std::int64_t first = -1, later = -1;
    single.parser->GetPATPositions(&first, &later);
    EXPECT_EQ(later, 0);
    EXPECT_EQ(single.parser->GetProgramInfo(nullptr, nullptr, nullptr, nullptr, 0x1000), E_FAIL);

    Ts late({Section(0, kPat), Section(0, kPat), Section(0, kPat), Section(0, kPat), Section(0x1000, kPmt), Null(),
             Null(), Null()});
    EXPECT_EQ(late.parser->GetProgramInfo(nullptr, nullptr, nullptr, nullptr, 0x1000), E_FAIL);
}

// section_length 13 is one program; 12 is no multiple of four past the
// fixed part, so no table is made.
TEST(MpegTsTables, PatSectionLengths) {
    struct Row {
        int delta;
        int programs;
    };
    for (const Row r : {Row{0, 1}, Row{-1, 0}}) {
        Ts ts({Section(0, PatSection({{1, 0x1000}}, r.delta)), Null(), Null(), Null(), Null()});
        int count = -1;
        ASSERT_EQ(ts.parser->GetProgramCount(&count), S_OK);
        EXPECT_EQ(count, r.programs);
    }
}

// A packet with the transport_error_indicator is never taken as the PAT.
TEST(MpegTsTables, DamagedPacketIsNotThePat) {
    TsPacket broken = Section(0, PatSection({{9, 0x1009}}));
    broken.error = true;
    Ts ts({broken, Section(0, kPat), Section(0x1000, kPmt), Section(0, kPat), Null(), Null()});
    std::int64_t first = 0;
    ts.parser->GetPATPositions(&first, nullptr);
    EXPECT_EQ(first, 1);
    int number = 0, pid = 0;
    ts.parser->GetProgram(&number, &pid, 1);
    EXPECT_EQ(pid, 0x1000);
}

// Tables whose lengths do not fit the packet, or go negative, are refused
// instead of read past the packet or the block.
TEST(MpegTsTables, TablesThatDoNotFitTheirPacket) {
    // The PAT.
    {
        Ts longPat({Section(0, PatSection({{1, 0x1000}}, 300)), Null(), Null(), Null(), Null()});
        EXPECT_EQ(longPat.parser->ParsePAT(), E_FAIL);
        TsPacket adaptation = Section(0, kPat);
        adaptation.adaptationLength = 200;
        Ts badField({adaptation, Null(), Null(), Null(), Null()});
        EXPECT_EQ(badField.parser->ParsePAT(), E_FAIL);
    }
    // The PMT: a section spanning packets, a program_info_length beyond the
    // section, an ES_info_length beyond it, another table_id.
    Bytes otherTable = kPmt;
    otherTable[1] = 0x42;
    std::vector<PmtStream> many;
    for (int k = 0; k < 40; ++k) many.push_back({3, 0x200 + k});
    const Bytes pmts[] = {
        PmtSection(1, many),
        PmtSection(1, {{2, 0x100}}, 100, -105),
        PmtSection(1, {{2, 0x100, 100}}, 0, -100),
        otherTable,
    };
    for (const Bytes& pmt : pmts) {
        Ts ts({Section(0, kPat), Section(0x1000, pmt), Section(0, kPat), Null(), Null()});
        EXPECT_EQ(ts.parser->GetProgramInfo(nullptr, nullptr, nullptr, nullptr, 0x1000), E_FAIL);
    }
}
