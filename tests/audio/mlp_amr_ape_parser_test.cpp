// MLP/TrueHD and AMR recognition, and the APE parser over the shared
// Monkey's Audio files and generated headers.
#include <gtest/gtest.h>

#include "audio/amr_parser.h"
#include "audio/ape_parser.h"
#include "audio/audio_test_util.h"
#include "audio/mlp_parser.h"

using namespace audiotest;

// Seeding extra with 77 makes a stray write by Probe visible. Recognition does not imply stream
// details: GetInfo returns false for the same files that Probe has just accepted.
TEST(MlpParser, MajorSyncAtOffsetFour) {
    for (const char* file : {"mlp-48k.mlp", "truehd-48k.thd"}) {
        SCOPED_TRACE(file);
        FileStream s(AudioFile(file));
        MLPParser p;
        AudioProbeResult r{0, 77};
        ASSERT_TRUE(p.Probe(s, &r, 0));
        EXPECT_EQ(r.kind, kAudioKindMlp);
        EXPECT_EQ(r.extra, 77u);  // left as it was
        AudioStreamInfo info{};
        EXPECT_FALSE(p.GetInfo(s, &info, kAudioScanWholeFile));
    }
    // The sync word F8 72 6F BB sits at offset 0 here, so the four bytes at offset 4 are zeros and
    // Probe must refuse the buffer.
    BufferStream atZero(Bytes{0xF8, 0x72, 0x6F, 0xBB, 0, 0, 0, 0, 0});
    MLPParser p;
    AudioProbeResult r{};
    EXPECT_FALSE(p.Probe(atZero, &r, 0));
}

TEST(AmrParser, Magic) {
    struct Row {
        Bytes file;
        bool ok;
        std::uint32_t channels;
    } rows[] = {
        {Builder().str("#!AMR\n").zeros(32).build(), true, 1},
        {Builder().str("#!AMR-WB\n").zeros(32).build(), false, 0},
        {Builder().str("#!AMR_MC1.0\n").bytes({0, 0, 0, 6}).zeros(32).build(), true, 6},
        {Builder().str("#!AMR_MC1.0\n").build(), false, 0},  // no channel description
    };
    // GetInfo returns true even for the two rows Probe refuses; a channel count of 0 is what tells
    // them apart. The rate and sample width are the same in all four rows. In the accepted
    // multichannel row the count is the big-endian word after the magic, 00 00 00 06 giving 6.
    for (const Row& r : rows) {
        BufferStream s(r.file);
        AMRParser p;
        AudioProbeResult pr{};
        EXPECT_EQ(p.Probe(s, &pr, 0), r.ok);
        AudioStreamInfo info{};
        EXPECT_TRUE(p.GetInfo(s, &info, kAudioScanWholeFile));
        EXPECT_EQ(info.channels, r.channels);
        EXPECT_EQ(info.sampleRate, 8000u);
        EXPECT_EQ(info.bitsPerSample, 16u);
    }
}

// Durations and formats equal MediaInfo's for the shared files.
TEST(ApeParser, SharedFiles) {
    struct Row {
        const char* file;
        std::uint32_t version, ms;
    } rows[] = {{"mac-390-hdr.ape", 3900, 15629}, {"mac-396.ape", 3960, 3684}, {"mac-399.ape", 3990, 3550}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.file);
        FileStream s(AudioFile(r.file));
        APEParser p;
        AudioProbeResult pr{};
        ASSERT_TRUE(p.Probe(s, &pr, 0));
        EXPECT_EQ(pr.kind, kAudioKindApe);
        AudioStreamInfo info{};
        ASSERT_TRUE(p.GetInfo(s, &info, kAudioScanWholeFile));
        EXPECT_EQ(info.formatVersion, r.version);
        EXPECT_EQ(info.duration, r.ms);
        EXPECT_EQ(info.sampleRate, 44100u);
        EXPECT_EQ(info.channels, 2u);
        EXPECT_EQ(info.bitsPerSample, 16u);
        AudioTagInfo tags{};
        EXPECT_FALSE(p.GetTags(s, &tags));  // no tags in these files
        // A failed call leaves the genre at 0 here, whereas the MPEG parser's failed GetTags
        // leaves 255.
        EXPECT_EQ(tags.nGenre, 0u);
    }
}

namespace {

// Builds the layout without a descriptor: 32 bytes of fields, then 32 zero bytes of padding. The
// channel count is fixed at 2.
Bytes OldHeader(std::uint16_t version, std::uint16_t compression, std::uint16_t flags, std::uint32_t frames,
                std::uint32_t finalBlocks, std::uint32_t rate = 44100) {
    return Builder()
        .str("MAC ")
        .le16(version)
        .le16(compression)
        .le16(flags)
        .le16(2)
        .le32(rate)
        .le32(0)
        .le32(0)
        .le32(frames)
        .le32(finalBlocks)
        .zeros(32)
        .build();
}

// Builds the descriptor layout. descriptorBytes must be at least 52, since the unsigned
// subtraction below would wrap. The final block count is stored before the frame count, the
// reverse of OldHeader, although both helpers take frames first.
Bytes NewHeader(std::uint32_t blocksPerFrame, std::uint32_t frames, std::uint32_t finalBlocks,
                std::uint32_t descriptorBytes = 52) {
    Builder b;
    // These fields add up to 52 bytes: 4 + 2 + 2 + 4 + 4 + 20 + 16. The 24 is the length of the
    // header that follows the descriptor.
    b.str("MAC ").le16(3990).le16(0).le32(descriptorBytes).le32(24).zeros(4 * 5).zeros(16);
    b.zeros(descriptorBytes - 52);
    b.le16(2000).le16(0).le32(blocksPerFrame).le32(finalBlocks).le32(frames).le16(24).le16(6).le32(48000);
    return b.zeros(16).build();
}

struct ApeRun {
    bool ok;
    AudioStreamInfo info;
};

// Runs GetInfo on a new parser with no Probe before it, so the parser has to find the signature
// itself. The result starts zeroed.
ApeRun Info(const Bytes& file, int mode = kAudioScanWholeFile) {
    BufferStream s(file);
    APEParser p;
    ApeRun r{};
    r.ok = p.GetInfo(s, &r.info, mode);
    return r;
}

}  // namespace

// With two frames and no final blocks, the duration exposes the blocks per frame chosen from
// version and level: 73728 x 1000 / 44100 = 1671 ms, against 208 ms for 9216. Flags 9 sets bits 1
// and 8 together and yields 8 bits, so bit 1 takes precedence over bit 8.
TEST(ApeParser, BlocksPerFrameAndSampleWidth) {
    struct Row {
        const char* what;
        Bytes file;
        std::uint32_t bits;
        std::uint64_t blocksPerFrame;
    } rows[] = {
        {"3970", OldHeader(3970, 2000, 0, 2, 0), 16, 294912},
        {"3930", OldHeader(3930, 2000, 0, 2, 0), 16, 73728},
        {"3810, level 4000", OldHeader(3810, 4000, 0, 2, 0), 16, 73728},
        {"3810, level 3000", OldHeader(3810, 3000, 0, 2, 0), 16, 9216},
        {"flag 8", OldHeader(3930, 2000, 8, 2, 0), 24, 73728},
        {"flags 9", OldHeader(3930, 2000, 9, 2, 0), 8, 73728},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        ApeRun got = Info(r.file);
        ASSERT_TRUE(got.ok);
        EXPECT_EQ(got.info.bitsPerSample, r.bits);
        // Two frames, the second empty: one frame's blocks.
        EXPECT_EQ(got.info.duration, r.blocksPerFrame * 1000 / 44100);
    }
    // The descriptor layout: blocks per frame, width, channels and rate from
    // its header, also when the descriptor is longer than 52 bytes.
    for (std::uint32_t descriptor : {52u, 60u}) {
        ApeRun d = Info(NewHeader(73728, 10, 1000, descriptor));
        ASSERT_TRUE(d.ok);
        EXPECT_EQ(d.info.formatVersion, 3990u);
        EXPECT_EQ(d.info.bitsPerSample, 24u);
        EXPECT_EQ(d.info.channels, 6u);
        EXPECT_EQ(d.info.sampleRate, 48000u);
        EXPECT_EQ(d.info.duration, (9u * 73728 + 1000) * 1000 / 48000);
    }
}

TEST(ApeParser, DurationArithmetic) {
    // (9 x 73728 + 1000) x 1000 / 44100 = 15069 ms.
    EXPECT_EQ(Info(OldHeader(3930, 2000, 0, 10, 1000)).info.duration, 15069u);
    // With no frames the 1000 final blocks are ignored; counting frames - 1 full frames would wrap
    // below zero.
    EXPECT_EQ(Info(OldHeader(3930, 2000, 0, 0, 1000)).info.duration, 0u);
    // 40000 frames of 73728 blocks: the products pass 32 bits.
    EXPECT_EQ(Info(OldHeader(3930, 2000, 0, 40000, 73728)).info.duration, 40000ull * 73728 * 1000 / 44100);
    // Sample rate 0: a success without a duration.
    ApeRun zero = Info(OldHeader(3930, 2000, 0, 10, 1000, 0));
    // The rate is the divisor of the duration, so zero has to be handled before dividing.
    EXPECT_TRUE(zero.ok);
    EXPECT_EQ(zero.info.duration, 0u);
}

// The signature lies at byte 130 in the tagged file: a 10-byte tag header, 20 bytes of body and
// 100 zeros.
TEST(ApeParser, SignatureSearch) {
    Bytes header = OldHeader(3930, 2000, 0, 10, 1000);
    // After an ID3v2 tag of 20 bytes and 100 zero bytes.
    Bytes tagged =
        Concat({Builder().str("ID3").u8(3).u8(0).u8(0).be32(20).zeros(20).build(), Bytes(100, 0), header});
    EXPECT_TRUE(Info(tagged, 0).ok);
    // 1500 bytes in: outside pass 0's 1024-byte window, inside pass 1's.
    Bytes late = Concat({Bytes(1500, 0x11), header});
    APEParser p;
    AudioProbeResult r{};
    BufferStream s(late);
    // Both passes use the same parser and stream, so a failed pass 0 must not spoil the pass 1
    // that follows.
    EXPECT_FALSE(p.Probe(s, &r, 0));
    EXPECT_TRUE(p.Probe(s, &r, 1));
    EXPECT_TRUE(Info(late, kAudioScanWholeFile).ok);
    EXPECT_FALSE(Info(Bytes(3000, 0x11)).ok);
}

// The APE form of the tag reader: true only with an ID3 tag, genre 0 when
// none is given.
TEST(ApeParser, Tags) {
    Builder v1;
    // The fields fill exactly the 128 bytes of an ID3v1 tag: 3 + 30 + 30 + 30 + 4 + 30 + 1. The
    // tag is read from the end of the file, so it must come last in the concatenation.
    v1.str("TAG").str("Title").zeros(25).str("Artist").zeros(24).zeros(30).str("2001").zeros(30).u8(9);
    Bytes file = Concat({OldHeader(3930, 2000, 0, 10, 1000), Bytes(500, 0), v1.build()});
    BufferStream s(file);
    APEParser p;
    AudioTagInfo tags{};
    ASSERT_TRUE(p.GetTags(s, &tags));
    EXPECT_EQ(tags.nVersion, 1u);
    EXPECT_STREQ(tags.szTitle, "Title");
    EXPECT_EQ(tags.nGenre, 9u);
    // Must stay after the last use of the tag strings, such as szTitle above.
    ReleaseAudioTagInfo(&tags);
}
