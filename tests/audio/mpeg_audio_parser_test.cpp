// MPEG audio parser against the files made by tests/data/audio/make.sh and
// against generated streams for what no encoder here writes.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "audio/audio_test_util.h"
#include "audio/mpeg_audio_parser.h"

using namespace audiotest;

namespace {

// MPEG-1 Layer III, 44.1 kHz, 128 kbit/s, joint stereo: 417 bytes, 418 padded.
Bytes L3Frame(bool pad = false) { return MpegFrame(0xFB, pad ? 0x92 : 0x90, 0x44, pad ? 418 : 417); }

struct Info {
    bool ok;
    AudioStreamInfo info;
};

Info InfoOf(MediaStream* s, int mode) {
    MPEGAdoParser p;
    Info r{};
    r.ok = p.GetInfo(s, &r.info, mode);
    return r;
}

}  // namespace

// Version, layer, rate, channels and bit rate equal MediaInfo's; the
// duration is within one frame of it (the scan estimates from the file size,
// or counts the Xing frames plus one).
TEST(MpegAudioParser, RealFilesMatchMediaInfo) {
    struct Row {
        const char* file;
        std::uint32_t version, layer, rate, channels, kbps;
        std::uint32_t mediaInfoMs;
        double frameMs;
    } rows[] = {
        {"mp3-cbr128-44k.mp3", 1, 3, 44100, 2, 128, 3030, 1152000.0 / 44100},
        {"mp3-mpeg1-32k-96k.mp3", 1, 3, 32000, 2, 96, 1044, 1152000.0 / 32000},
        {"mp3-mpeg2-22k.mp3", 2, 3, 22050, 2, 64, 3056, 576000.0 / 22050},
        {"mp3-mpeg2-16k-24k.mp3", 2, 3, 16000, 2, 24, 1080, 576000.0 / 16000},
        {"mp3-mpeg25-8k.mp3", 3, 3, 8000, 2, 16, 3168, 576000.0 / 8000},
        {"mp3-mpeg25-12k-32k.mp3", 3, 3, 12000, 2, 32, 1104, 576000.0 / 12000},
        {"mp2-192k-48k.mp2", 1, 2, 48000, 2, 192, 2016, 1152000.0 / 48000},
        // Xing files: bytes x 8 / (1152 x (frames + 1)) x rate, from the Xing
        // counts; MediaInfo measures the stream without the Xing frame
        // (76.4 and 34.3 kbit/s).
        {"mp3-vbr-xing.mp3", 1, 3, 44100, 2, 77, 3030, 1152000.0 / 44100},
        {"mp3-vbr-mono.mp3", 1, 3, 44100, 1, 35, 3030, 1152000.0 / 44100},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.file);
        FileStream s(AudioFile(r.file));
        Info got = InfoOf(s, kAudioScanWholeFile);
        ASSERT_TRUE(got.ok);
        EXPECT_EQ(got.info.formatVersion, r.version);
        EXPECT_EQ(got.info.variantExtra, r.layer);
        EXPECT_EQ(got.info.sampleRate, r.rate);
        EXPECT_EQ(got.info.channels, r.channels);
        EXPECT_EQ(got.info.bitRate, r.kbps);
        EXPECT_EQ(got.info.bitsPerSample, 16u);
        EXPECT_LE(std::abs(static_cast<double>(got.info.duration) - r.mediaInfoMs), r.frameMs);
    }
}

TEST(MpegAudioParser, ProbeWritesVersionAsKindAndLayerAsExtra) {
    FileStream s(AudioFile("mp3-mpeg2-22k.mp3"));
    MPEGAdoParser p;
    AudioProbeResult r{};
    ASSERT_TRUE(p.Probe(s, &r, 0));
    EXPECT_EQ(r.kind, 2u);
    EXPECT_EQ(r.extra, 3u);
    EXPECT_EQ(p.GetDataOffset(), 0);
}

TEST(MpegAudioParser, SingleFrameModeReadsOneHeader) {
    BufferStream s(Bytes{0xFF, 0xFB, 0x90, 0x64});
    Info got = InfoOf(s, kAudioScanOneFrame);
    ASSERT_TRUE(got.ok);
    EXPECT_EQ(got.info.formatVersion, 1u);
    EXPECT_EQ(got.info.variantExtra, 3u);
    EXPECT_EQ(got.info.sampleRate, 44100u);
    EXPECT_EQ(got.info.bitRate, 128u);
    EXPECT_EQ(got.info.channels, 2u);
    EXPECT_EQ(got.info.bitsPerSample, 16u);
    EXPECT_EQ(got.info.duration, 0u);

    BufferStream none(Bytes(64, 0x11));
    EXPECT_FALSE(InfoOf(none, kAudioScanOneFrame).ok);
}

// Pass 0 needs every header exactly where the previous frame ends, so it
// only succeeds when the frame length formula and tables are right.
TEST(MpegAudioParser, FrameLengthsChainInStrictPass) {
    struct Row {
        const char* what;
        Bytes frames;
        std::uint32_t version, layer, rate, kbps;
    } rows[] = {
        {"L3 128k 44.1k, 417/418",
         Concat({L3Frame(false), L3Frame(true), L3Frame(false), L3Frame(true), L3Frame(false)}), 1, 3, 44100,
         128},
        // Layer I: 4 x (12000 x 384 / 48000) = 384 bytes.
        {"L1 384k 48k", Repeat(MpegFrame(0xFF, 0xC4, 0x00, 384), 5), 1, 1, 48000, 384},
        // MPEG-2 Layer II 24 kHz 64k: 144000 x 64 / 24000 = 384.
        {"MPEG-2 L2 64k 24k", Repeat(MpegFrame(0xF5, 0x84, 0x00, 384), 5), 2, 2, 24000, 64},
        // MPEG-2.5 Layer III 11.025 kHz 8k: 72000 x 8 / 11025 = 52, + pad.
        {"MPEG-2.5 L3 8k 11k",
         Concat({MpegFrame(0xE3, 0x12, 0x00, 53), MpegFrame(0xE3, 0x10, 0x00, 52),
                 MpegFrame(0xE3, 0x12, 0x00, 53), MpegFrame(0xE3, 0x10, 0x00, 52)}),
         3, 3, 11025, 8},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        BufferStream s(r.frames);
        MPEGAdoParser p;
        AudioProbeResult pr{};
        ASSERT_TRUE(p.Probe(s, &pr, 0));
        AudioStreamInfo info{};
        ASSERT_TRUE(p.GetInfo(s, &info, kAudioScanWholeFile));
        EXPECT_EQ(info.formatVersion, r.version);
        EXPECT_EQ(info.variantExtra, r.layer);
        EXPECT_EQ(info.sampleRate, r.rate);
        EXPECT_EQ(info.bitRate, r.kbps);
    }
    // One byte short in the second frame breaks the chain.
    Bytes broken =
        Concat({L3Frame(false), MpegFrame(0xFB, 0x92, 0x44, 417), L3Frame(), L3Frame(), L3Frame()});
    BufferStream s(broken);
    MPEGAdoParser p;
    AudioProbeResult pr{};
    EXPECT_FALSE(p.Probe(s, &pr, 0));
    EXPECT_EQ(pr.kind, 0u);
}

// A Xing header counting 1000 frames: the duration of 1001 frames.
TEST(MpegAudioParser, XingHeaderGivesFramesPlusOne) {
    Bytes first = L3Frame();
    Builder x;
    x.str("Xing").be32(0x0F).be32(1000).be32(417000).zeros(100).be32(50);
    std::copy(x.data().begin(), x.data().end(), first.begin() + 36);
    BufferStream s(Concat({first, Repeat(L3Frame(), 6)}));
    Info got = InfoOf(s, kAudioScanWholeFile);
    ASSERT_TRUE(got.ok);
    EXPECT_EQ(got.info.duration, 1001u * 1152 * 1000 / 44100);
    EXPECT_EQ(got.info.bitRate,
              static_cast<std::uint32_t>(417000.0 * 8 / (1152.0 * 1001) * 44100 * 0.001 + 0.5));
}

TEST(MpegAudioParser, VbriHeaderAndItsTableBounds) {
    Bytes first = L3Frame();
    Builder v;
    v.str("VBRI").be16(1).be16(0).be16(75).be32(200000).be32(500).be16(4).be16(1).be16(2).be16(125);
    v.be16(100).be16(100).be16(100).be16(100);
    std::copy(v.data().begin(), v.data().end(), first.begin() + 36);
    BufferStream s(Concat({first, Repeat(L3Frame(), 4)}));
    Info got = InfoOf(s, kAudioScanWholeFile);
    ASSERT_TRUE(got.ok);
    EXPECT_EQ(got.info.duration, 501u * 1152 * 1000 / 44100);

    // A table larger than the bytes at hand is not copied.
    std::uint8_t buffer[1024] = {};
    std::copy(first.begin(), first.begin() + 62, buffer);
    buffer[54] = 0x7F;  // 32512 entries
    buffer[55] = 0x00;
    VbriHeader big;
    EXPECT_TRUE(big.Read(buffer, sizeof(buffer)));
    EXPECT_TRUE(big.table.empty());
    VbriHeader fits;
    EXPECT_TRUE(fits.Read(first.data(), first.size()));
    EXPECT_EQ(fits.table.size(), 8u);
}

// The sync search may skip 5 x its budget (1000 bytes before any frame).
TEST(MpegAudioParser, LeadingBytesAndSearchBudget) {
    {
        BufferStream s(Concat({Bytes(3000, 0), Repeat(L3Frame(), 6)}));
        MPEGAdoParser strict;
        AudioProbeResult r{};
        EXPECT_FALSE(strict.Probe(s, &r, 0));
        MPEGAdoParser search;
        EXPECT_TRUE(search.Probe(s, &r, 1));
        EXPECT_EQ(search.GetDataOffset(), 3000);
    }
    {
        BufferStream s(Concat({Bytes(6000, 0), Repeat(L3Frame(), 6)}));
        MPEGAdoParser strict, search;
        AudioProbeResult r{};
        EXPECT_FALSE(strict.Probe(s, &r, 0));
        EXPECT_FALSE(search.Probe(s, &r, 1));
    }
    {
        BufferStream s(Concat({Bytes(417, 0), Repeat(L3Frame(), 6)}));
        MPEGAdoParser p;
        AudioProbeResult r{};
        EXPECT_TRUE(p.Probe(s, &r, 1));
        EXPECT_EQ(p.GetDataOffset(), 417);
    }
}

TEST(MpegAudioParser, FrameCountRules) {
    AudioProbeResult r{};
    BufferStream two(Repeat(L3Frame(), 2));
    MPEGAdoParser p2;
    EXPECT_FALSE(p2.Probe(two, &r, 0));
    BufferStream three(Repeat(L3Frame(), 3));
    MPEGAdoParser p3;
    EXPECT_TRUE(p3.Probe(three, &r, 0));
    EXPECT_EQ(r.kind, 1u);
    EXPECT_EQ(r.extra, 3u);
}

// A gap resets the count in pass 1; the frames after it are found again and
// the data offset stays at the first header that passed.
TEST(MpegAudioParser, GapResetsCountInSearchPass) {
    BufferStream s(Concat({Repeat(L3Frame(), 2), Bytes(10, 0), Repeat(L3Frame(), 6)}));
    MPEGAdoParser p;
    AudioProbeResult r{};
    ASSERT_TRUE(p.Probe(s, &r, 1));
    EXPECT_EQ(p.GetDataOffset(), 0);
    MPEGAdoParser strict;
    EXPECT_FALSE(strict.Probe(s, &r, 0));
}

// TLEN (2500 in the ffmpeg file) wins after a probe pass; GetInfo running
// the first scan itself in mode 9 reports the computed duration.
TEST(MpegAudioParser, TagDurationRule) {
    FileStream s(AudioFile("tag-id3v23.mp3"));
    MPEGAdoParser probed;
    AudioProbeResult r{};
    ASSERT_TRUE(probed.Probe(s, &r, 1));
    EXPECT_EQ(probed.GetDataOffset(), 0);
    AudioStreamInfo a{};
    ASSERT_TRUE(probed.GetInfo(s, &a, kAudioScanWholeFile));
    EXPECT_EQ(a.duration, 2500u);

    Info fresh = InfoOf(s, kAudioScanWholeFile);
    ASSERT_TRUE(fresh.ok);
    EXPECT_NEAR(fresh.info.duration, 3030, 1152000.0 / 44100);
}

TEST(MpegAudioParser, NotMpegAudio) {
    for (const char* file : {"pcm-44k-stereo.wav", "ac3-192k-stereo.ac3", "m4a-faststart.m4a"}) {
        SCOPED_TRACE(file);
        FileStream s(AudioFile(file));
        MPEGAdoParser p;
        AudioProbeResult r{};
        EXPECT_FALSE(p.Probe(s, &r, 0));
        EXPECT_EQ(r.kind, 0u);
    }
    BufferStream s(Bytes(20000, 0x55));
    AudioStreamInfo info{};
    MPEGAdoParser q;
    EXPECT_FALSE(q.GetInfo(s, &info, kAudioScanWholeFile));
    EXPECT_EQ(info.sampleRate, 0u);
    AudioTagInfo tags{};
    MPEGAdoParser t;
    EXPECT_FALSE(t.GetTags(s, &tags));
    EXPECT_EQ(tags.nGenre, 255u);
    EXPECT_EQ(tags.nVersion, 0u);
}
