// AC-3 parser over ffmpeg's files and generated frames; E-AC-3 parser and
// its frame-parser kit.
#include <gtest/gtest.h>

#include "audio/ac3_parser.h"
#include "audio/audio_test_util.h"
#include "audio/ec3_parser.h"
#include "platform/eac3_kit.h"

using namespace audiotest;

namespace {

// An AC-3 sync frame: fscod, frmsizecod, bsid 8, acmod; 2 x the table words.
Bytes Ac3Frame(std::uint32_t fscod, std::uint32_t frmsizecod, std::size_t bytes, std::uint32_t acmod = 2,
               bool lfe = false) {
    Bytes f(bytes, 0);
    f[0] = 0x0B;
    f[1] = 0x77;
    f[4] = static_cast<std::uint8_t>(fscod << 6 | frmsizecod);
    f[5] = 8 << 3;
    BitWriter w;
    w.put(acmod, 3);
    if ((acmod & 1) && acmod != 1) w.put(0, 2);
    if (acmod & 4) w.put(0, 2);
    if (acmod == 2) w.put(0, 2);
    w.put(lfe ? 1 : 0, 1);
    Bytes bsi = w.build();
    std::copy(bsi.begin(), bsi.end(), f.begin() + 6);
    SealA52Frame(f);
    return f;
}

// An E-AC-3 independent frame of (frmsiz + 1) words.
Bytes Eac3Frame(std::uint32_t words, std::uint32_t fscod, std::uint32_t numblkscod, std::uint32_t acmod,
                bool lfe, std::uint32_t fscod2 = 0) {
    BitWriter w;
    w.put(0x0B77, 16).put(0, 2).put(0, 3).put(words - 1, 11).put(fscod, 2);
    w.put(fscod == 3 ? fscod2 : numblkscod, 2).put(acmod, 3).put(lfe ? 1 : 0, 1).put(16, 5);
    Bytes f = w.build();
    f.resize(words * 2, 0);
    SealA52Frame(f);
    return f;
}

struct Ac3Run {
    bool ok;
    AudioStreamInfo info;
};

Ac3Run Ac3Info(MediaStream* s, int mode) {
    AC3Parser p;
    Ac3Run r{};
    r.ok = p.GetInfo(s, &r.info, mode);
    return r;
}

bool Ac3Probe(MediaStream* s, int pass) {
    AC3Parser p;
    AudioProbeResult r{};
    return p.Probe(s, &r, pass) && r.kind == kAudioKindAc3;
}

}  // namespace

// Rate, bit rate, duration and acmod as MediaInfo reports them. Channels
// are A/52's nfchans: the 5.1 file counts 5 where MediaInfo adds the LFE.
TEST(Ac3Parser, FfmpegFilesMatchMediaInfo) {
    struct Row {
        const char* file;
        std::uint32_t rate, channels, kbps, ms, acmod;
    } rows[] = {
        {"ac3-192k-stereo.ac3", 48000, 2, 192, 2016, 2},
        {"ac3-448k-51.ac3", 48000, 5, 448, 2016, 7},
        {"ac3-128k-44k.ac3", 44100, 2, 128, 1010, 2},
        {"ac3-96k-32k.ac3", 32000, 2, 96, 1008, 2},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.file);
        FileStream s(AudioFile(r.file));
        EXPECT_TRUE(Ac3Probe(s, 0));  // frames chain exactly: the frame-size table holds
        AC3Parser p;
        VTL_AC3Info rec{};
        ASSERT_TRUE(p.GetAC3Record(s, &rec, kAudioScanWholeFile));
        EXPECT_EQ(rec.dwSamplesPerSec, r.rate);
        EXPECT_EQ(rec.dwChannels, r.channels);
        EXPECT_EQ(rec.dwBitRate, r.kbps);
        EXPECT_EQ(rec.Duration, static_cast<LONGLONG>(r.ms));
        EXPECT_EQ(rec.dwModeIndex, r.acmod);
        EXPECT_EQ(rec.dwBitsPerSample, 16u);
        EXPECT_EQ(rec.dwEmphasis, 0u);
    }
}

TEST(Ac3Parser, SearchAndFrameTargets) {
    const Bytes frame = Ac3Frame(0, 30, 1792);  // 448 kbit/s at 48 kHz
    {
        BufferStream s(Concat({Bytes{0x00}, Repeat(frame, 6)}));
        EXPECT_FALSE(Ac3Probe(s, 0));  // pass 0: a frame must start at 0
        EXPECT_TRUE(Ac3Probe(s, 1));
    }
    {
        // Fewer than 10 frames: mode 9 misses its target, mode 8 takes one.
        BufferStream s(Repeat(frame, 6));
        EXPECT_FALSE(Ac3Info(s, kAudioScanWholeFile).ok);
        Ac3Run one = Ac3Info(s, kAudioScanOneFrame);
        ASSERT_TRUE(one.ok);
        EXPECT_EQ(one.info.bitRate, 448u);
    }
    {
        // 1000 frames of 1792 bytes at 448 kbit/s: 32000 ms.
        BufferStream s(Repeat(frame, 1000));
        Ac3Run r = Ac3Info(s, kAudioScanWholeFile);
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(r.info.duration, 32000u);
        EXPECT_EQ(r.info.bitRate, 448u);
    }
    {
        // A change of sample rate restarts the count; the later frames count.
        BufferStream s(Concat({Repeat(frame, 3), Repeat(Ac3Frame(1, 30, 1950), 7)}));
        AC3Parser p;
        AudioProbeResult r{};
        ASSERT_TRUE(p.Probe(s, &r, 1));
        AudioStreamInfo info{};
        ASSERT_TRUE(p.GetInfo(s, &info, kAudioScanOneFrame));
        BufferStream strict(Concat({Repeat(frame, 3), Repeat(Ac3Frame(1, 30, 1950), 7)}));
        EXPECT_FALSE(Ac3Probe(strict, 0));
    }
    BufferStream nothing(Bytes(20000, 0x0B));
    EXPECT_FALSE(Ac3Probe(nothing, 1));
    EXPECT_FALSE(Ac3Info(nothing, kAudioScanWholeFile).ok);
}

TEST(Eac3Parser, FfmpegFile) {
    FileStream s(AudioFile("eac3-192k-stereo.ec3"));
    EC3Parser p;
    AudioProbeResult r{};
    ASSERT_TRUE(p.Probe(s, &r, 0));
    EXPECT_EQ(r.kind, kAudioKindEac3);
    AudioStreamInfo info{};
    ASSERT_TRUE(p.GetInfo(s, &info, kAudioScanWholeFile));
    // MediaInfo: E-AC-3, 48 kHz, 2 channels, 192 kbit/s, acmod 2.
    EXPECT_EQ(info.sampleRate, 48000u);
    EXPECT_EQ(info.channels, 2u);
    EXPECT_EQ(info.bitRate, 192u);
    EXPECT_EQ(info.codingMode, 2u);
    EXPECT_EQ(info.frameBytes, 768u);
    EXPECT_EQ(info.samplesPerFrame, 1536u);
    AudioTagInfo tags{};
    EXPECT_TRUE(p.GetTags(s, &tags));
    EXPECT_EQ(tags.wFormatWord, 0u);  // the stand-in kit defines no tag word
}

TEST(Eac3Parser, GeneratedFrames) {
    struct Row {
        const char* what;
        Bytes frame;
        std::uint32_t rate, channels, kbps, spf, bytes;
    } rows[] = {
        {"6 blocks, 1792 bytes", Eac3Frame(896, 0, 3, 2, false), 48000, 2, 448, 1536, 1792},
        {"acmod 7 + LFE", Eac3Frame(384, 0, 3, 7, true), 48000, 6, 192, 1536, 768},
        {"acmod 0 (1+1)", Eac3Frame(384, 0, 3, 0, false), 48000, 2, 192, 1536, 768},
        {"1 block", Eac3Frame(64, 0, 0, 1, false), 48000, 1, 192, 256, 128},
        {"reduced rate 24 kHz", Eac3Frame(384, 3, 0, 2, false, 0), 24000, 2, 96, 1536, 768},
        // An AC-3 frame: the table rate of its frame-size code.
        {"AC-3 frame", Ac3Frame(1, 20, 834), 44100, 2, 192, 1536, 834},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        BufferStream s(Repeat(r.frame, 3));
        EC3Parser p;
        AudioStreamInfo info{};
        ASSERT_TRUE(p.GetInfo(s, &info, kAudioScanWholeFile));
        EXPECT_EQ(info.sampleRate, r.rate);
        EXPECT_EQ(info.channels, r.channels);
        EXPECT_EQ(info.bitRate, r.kbps);
        EXPECT_EQ(info.samplesPerFrame, r.spf);
        EXPECT_EQ(info.frameBytes, r.bytes);
    }
}

TEST(Eac3Parser, FailuresAndOneRunPerObject) {
    Bytes frame = Eac3Frame(896, 0, 3, 2, false);
    // Shorter than one frame, a broken CRC, not a sync frame.
    Bytes cut(frame.begin(), frame.begin() + 1000);
    Bytes broken = frame;
    broken[100] ^= 0x40;
    for (const Bytes& b : {cut, broken, Bytes(4096, 0x55)}) {
        BufferStream s(b);
        EC3Parser p;
        AudioStreamInfo info{};
        info.sampleRate = 7;
        EXPECT_FALSE(p.GetInfo(s, &info, kAudioScanWholeFile));
        EXPECT_EQ(info.sampleRate, 0u);  // the record is cleared
        AudioProbeResult r{9, 9};
        EXPECT_FALSE(p.Probe(s, &r, 1));
        EXPECT_EQ(r.kind, 0u);
    }
    // A second stream on the same object answers as the first did.
    EC3Parser p;
    BufferStream good(frame), bad(Bytes(4096, 0));
    AudioProbeResult r{};
    EXPECT_TRUE(p.Probe(good, &r, 0));
    EXPECT_TRUE(p.Probe(bad, &r, 0));
}

TEST(Eac3Kit, Calls) {
    FrameParserQueryInfo q{};
    EXPECT_EQ(FrameParserQuery(&q), 0);
    EXPECT_EQ(q.instanceBytes, 185416u);
    EXPECT_EQ(q.constant, 13u);
    std::vector<std::uint8_t> instance(q.instanceBytes);
    Bytes frame = Eac3Frame(384, 0, 3, 7, true);
    FrameParserInput in{frame.data(), static_cast<std::uint16_t>(frame.size() / 2), 63};
    FrameParserOutput out{};
    out.bitRateCode = -1;
    EXPECT_EQ(FrameParserParse(instance.data(), &in, 0, &out), kFrameParserNotOpen);
    ASSERT_EQ(FrameParserOpen(instance.data()), 0);
    std::int32_t v = 0;
    EXPECT_NE(FrameParserGetParam(instance.data(), kFrameParamFrameSize, &v), 0);  // nothing parsed yet
    in.count = 62;
    EXPECT_EQ(FrameParserParse(instance.data(), &in, 0, &out), kFrameParserBadInput);
    in.count = 63;
    ASSERT_EQ(FrameParserParse(instance.data(), &in, 0, &out), kFrameParserOk);
    EXPECT_EQ(out.frameSize, 768u);
    EXPECT_EQ(out.acmod, 7u);
    EXPECT_EQ(out.lfe, 1u);
    EXPECT_EQ(out.blocks, 6u);
    EXPECT_EQ(out.bitRateCode, -1);
    EXPECT_EQ(out.tagWord, 0u);
    EXPECT_EQ(FrameParserGetParam(instance.data(), kFrameParamBsid, &v), 0);
    EXPECT_EQ(v, 16);
    EXPECT_EQ(FrameParserGetParam(instance.data(), 99, &v), 2);
    in.lengthWords = 100;  // the frame does not fit the input
    EXPECT_EQ(FrameParserParse(instance.data(), &in, 0, &out), kFrameParserNoFrame);
    EXPECT_EQ(FrameParserClose(instance.data()), 0);
}
