// AAC parser: ADTS from ffmpeg and generated ADTS and ADIF streams.
#include <gtest/gtest.h>

#include <cmath>

#include "audio/aac_parser.h"
#include "audio/audio_test_util.h"

using namespace audiotest;

namespace {

// An ADTS frame of `length` bytes: MPEG-4 (id 0) or MPEG-2 (id 1), no CRC.
Bytes AdtsFrame(std::size_t length, std::uint32_t sfi = 4, std::uint32_t channels = 2,
                std::uint32_t profile = 1, std::uint32_t id = 0) {
    Bytes f(length, 0);
    f[0] = 0xFF;
    f[1] = static_cast<std::uint8_t>(0xF1 | (id << 3));
    f[2] = static_cast<std::uint8_t>(profile << 6 | sfi << 2 | (channels >> 2));
    f[3] = static_cast<std::uint8_t>((channels & 3) << 6 | (length >> 11));
    f[4] = static_cast<std::uint8_t>(length >> 3);
    f[5] = static_cast<std::uint8_t>((length & 7) << 5 | 0x1F);
    f[6] = 0xFC;
    return f;
}

struct AacRun {
    bool ok;
    AudioStreamInfo info;
    std::uint32_t bitRate;  // bit/s
};

AacRun InfoOf(MediaStream* s, int mode) {
    AACParser p;
    AacRun r{};
    r.ok = p.GetInfo(s, &r.info, mode);
    r.bitRate = p.GetBitRate();
    return r;
}

bool ProbeOf(MediaStream* s, int pass) {
    AACParser p;
    AudioProbeResult r{};
    return p.Probe(s, &r, pass) && r.kind == kAudioKindAac;
}

// The bit rate the file's ADTS frames give: their bytes over their time.
double FramesBitRate(const Bytes& file, std::size_t maxFrames = ~std::size_t{0}, double rate = 44100) {
    std::size_t at = 0, frames = 0;
    std::uint64_t bytes = 0;
    while (at + 7 <= file.size() && frames < maxFrames) {
        const std::size_t len =
            (std::size_t(file[at + 3] & 3) << 11) | (std::size_t(file[at + 4]) << 3) | (file[at + 5] >> 5);
        if (file[at] != 0xFF || len < 7) break;
        bytes += len;
        ++frames;
        at += len;
    }
    return static_cast<double>(bytes) / frames * (rate / 1024) * 8;
}

}  // namespace

// MediaInfo: AAC LC, MPEG-4 ("Version 4"), the rate and channels below.
TEST(AacParser, AdtsFromFfmpeg) {
    struct Row {
        const char* file;
        std::uint32_t rate, channels;
    } rows[] = {
        {"aac-adts-lc.aac", 44100, 2}, {"aac-adts-48k-mono.aac", 48000, 1}, {"aac-adts-22k.aac", 22050, 2}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.file);
        const Bytes file = Load(row.file);
        FileStream s(AudioFile(row.file));
        EXPECT_TRUE(ProbeOf(s, 0));
        AacRun r = InfoOf(s, kAudioScanWholeFile);
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(r.info.profile, 1u);
        EXPECT_EQ(r.info.formatVersion, 3u);
        EXPECT_EQ(r.info.sampleRate, row.rate);
        EXPECT_EQ(r.info.channels, row.channels);
        EXPECT_EQ(r.info.bitsPerSample, 0u);
        const double frames = FramesBitRate(file, ~std::size_t{0}, row.rate);
        EXPECT_NEAR(r.bitRate, frames, frames * 0.01);
        EXPECT_EQ(r.info.bitRate, static_cast<std::uint32_t>(r.bitRate * 0.001 + 0.5));
        EXPECT_NEAR(r.info.duration, file.size() * 8.0 / r.bitRate * 1000, 1.0);
    }
}

TEST(AacParser, GeneratedFrames) {
    struct Row {
        std::uint32_t id, sfi, channels, profile;
        std::uint32_t version, rate;
    } rows[] = {
        {0, 4, 2, 1, 3, 44100}, {1, 4, 2, 1, 1, 44100}, {0, 3, 6, 1, 3, 48000}, {1, 11, 1, 0, 1, 8000}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.sfi);
        BufferStream s(Repeat(AdtsFrame(300, r.sfi, r.channels, r.profile, r.id), 12));
        EXPECT_TRUE(ProbeOf(s, 0));
        AacRun got = InfoOf(s, 1);
        ASSERT_TRUE(got.ok);
        EXPECT_EQ(got.info.formatVersion, r.version);
        EXPECT_EQ(got.info.sampleRate, r.rate);
        EXPECT_EQ(got.info.channels, r.channels);
        EXPECT_EQ(got.info.profile, r.profile);
    }
}

// A frame length below the 7 header bytes would step the walk backwards
// for ever: such a frame is no frame, wherever it stands.
TEST(AacParser, FramesShorterThanTheirHeaderEndTheWalk) {
    const Bytes good = AdtsFrame(300);
    for (std::size_t len = 0; len < 7; ++len) {
        SCOPED_TRACE(len);
        Bytes bad = good;
        bad[3] = static_cast<std::uint8_t>((bad[3] & 0xFC) | (len >> 11));
        bad[4] = static_cast<std::uint8_t>(len >> 3);
        bad[5] = static_cast<std::uint8_t>((len & 7) << 5 | 0x1F);
        BufferStream only(Repeat(bad, 12));
        EXPECT_FALSE(ProbeOf(only, 0));
        EXPECT_FALSE(InfoOf(only, 1).ok);
        // After the first frames were found, the whole-file count stops there.
        BufferStream tail(Concat({Repeat(good, 10), bad, Repeat(good, 3)}));
        const AacRun r = InfoOf(tail, kAudioScanWholeFile);
        ASSERT_TRUE(r.ok);
        EXPECT_NEAR(r.bitRate, FramesBitRate(Repeat(good, 10)), 1.0);
    }
}

// The first search may skip 5 x 1000 bytes; pass 0 allows none.
TEST(AacParser, LeadingBytes) {
    Bytes frames = Repeat(AdtsFrame(300), 6);
    BufferStream some(Concat({Bytes(4000, 0), frames}));
    EXPECT_FALSE(ProbeOf(some, 0));
    EXPECT_TRUE(ProbeOf(some, 1));
    BufferStream many(Concat({Bytes(6000, 0), frames}));
    EXPECT_FALSE(ProbeOf(many, 1));
}

// A frame whose fixed header differs restarts the count; the frames after it
// then make the five.
TEST(AacParser, ChangedHeaderRestartsCount) {
    BufferStream s(Concat({Repeat(AdtsFrame(300, 4), 2), Repeat(AdtsFrame(300, 3), 13)}));
    AACParser p;
    AudioProbeResult r{};
    ASSERT_TRUE(p.Probe(s, &r, 1));
    AudioStreamInfo info{};
    ASSERT_TRUE(p.GetInfo(s, &info, 1));
    EXPECT_EQ(info.sampleRate, 48000u);
    BufferStream strict(Concat({Repeat(AdtsFrame(300, 4), 2), Repeat(AdtsFrame(300, 3), 13)}));
    EXPECT_FALSE(ProbeOf(strict, 0));
}

TEST(AacParser, SingleFrameMode) {
    BufferStream one(AdtsFrame(200, 6, 2, 1));
    AacRun r = InfoOf(one, kAudioScanOneFrame);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.info.sampleRate, 24000u);
    EXPECT_EQ(r.info.channels, 2u);
    BufferStream none(Bytes(500, 0x42));
    EXPECT_FALSE(InfoOf(none, kAudioScanOneFrame).ok);
}

// Reserved sampling-frequency indexes: rate 0, and the second pass of mode 9
// stops after its first frame.
TEST(AacParser, ReservedRateIndex) {
    BufferStream s(Repeat(AdtsFrame(100, 13), 40));
    AacRun r = InfoOf(s, kAudioScanWholeFile);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(r.info.sampleRate, 0u);
    EXPECT_EQ(r.bitRate, 0u);
}

// A memory stream answers a seek with the new position, which ends the
// second pass after one frame: the rate is the average of the first eleven
// frames, not of all of them as from a file.
TEST(AacParser, SecondPassOnMemoryStream) {
    Bytes file;
    for (int i = 0; i < 60; ++i) file = Concat({file, AdtsFrame(i < 11 ? 200 : 600)});
    BufferStream mem(file);
    AacRun m = InfoOf(mem, kAudioScanWholeFile);
    ASSERT_TRUE(m.ok);
    EXPECT_NEAR(m.bitRate, FramesBitRate(file, 11), 1.0);
    FileStream disk(file);
    AacRun f = InfoOf(disk, kAudioScanWholeFile);
    ASSERT_TRUE(f.ok);
    EXPECT_NEAR(f.bitRate, FramesBitRate(file), 1.0);
}

namespace {

// An ADIF header: one program config element with a channel pair and an
// LFE, LC, 44.1 kHz, followed by `payload` raw bytes.
Bytes Adif(std::uint32_t bitRate, std::size_t comment, std::size_t payload,
           std::size_t* headerBytes = nullptr) {
    BitWriter w;
    w.put(0, 1).put(0, 1).put(0, 1);         // copyright_id_present, original_copy, home
    w.put(0, 1).put(bitRate, 23).put(0, 4);  // constant rate, bitrate, one element
    w.put(0, 20);                            // adif_buffer_fullness
    w.put(0, 4).put(1, 2).put(4, 4);         // tag, object type LC, 44.1 kHz
    w.put(1, 4).put(0, 4).put(0, 4).put(1, 2).put(0, 3).put(0, 4);
    w.put(0, 1).put(0, 1).put(0, 1);
    w.put(1, 1).put(0, 4);  // front channel pair
    w.put(0, 4);            // LFE
    w.align().put(comment, 8);
    for (std::size_t i = 0; i < comment; ++i) w.put('c', 8);
    Bytes header = w.build();
    if (headerBytes) *headerBytes = header.size();
    return Concat({Builder().str("ADIF").build(), header, Bytes(payload, 0)});
}

}  // namespace

TEST(AacParser, Adif) {
    for (std::size_t comment : {0u, 200u}) {
        SCOPED_TRACE(comment);
        std::size_t header = 0;
        Bytes file = Adif(128000, comment, 40000, &header);
        BufferStream s(file);
        EXPECT_TRUE(ProbeOf(s, 0));  // the magic alone answers pass 0
        AacRun r = InfoOf(s, kAudioScanWholeFile);
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(r.info.channels, 3u);
        EXPECT_EQ(r.info.sampleRate, 44100u);
        EXPECT_EQ(r.info.profile, 1u);
        EXPECT_EQ(r.info.bitRate, 128u);
        EXPECT_EQ(r.info.duration,
                  static_cast<std::uint32_t>((file.size() - header - 4) * 8.0 / 128000 * 1000));
    }
    BufferStream zero(Adif(0, 0, 1000));
    AacRun z = InfoOf(zero, kAudioScanWholeFile);
    EXPECT_TRUE(z.ok);
    EXPECT_EQ(z.info.duration, 0u);
    BufferStream tiny(Builder().str("ADIF").zeros(20).build());
    EXPECT_FALSE(InfoOf(tiny, kAudioScanWholeFile).ok);
}
