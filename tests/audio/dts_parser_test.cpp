// DTS parser: ffmpeg's core stream, the shared DTS-HD sample and generated
// core frames and extension substreams.
#include <gtest/gtest.h>

#include "audio/audio_test_util.h"
#include "audio/dts_parser.h"

using namespace audiotest;

namespace {

struct Core {
    std::uint32_t nblks = 15, fsize = 2047, amode = 9, sfreq = 13, rate = 24;
    std::uint32_t extId = 0, ext = 0, lff = 1, pcmr = 0, cpf = 0;
};

// Sync word and core header bits (ETSI TS 102 114 order).
BitWriter CoreBits(const Core& c) {
    BitWriter w;
    w.put(0x7FFE8001, 32).put(1, 1).put(31, 5).put(c.cpf, 1).put(c.nblks, 7).put(c.fsize, 14).put(c.amode, 6);
    w.put(c.sfreq, 4)
        .put(c.rate, 5)
        .put(0, 5)
        .put(c.extId, 3)
        .put(c.ext, 1)
        .put(1, 1)
        .put(c.lff, 2)
        .put(0, 1);
    if (c.cpf) w.put(0xABCD, 16);
    w.put(0, 1).put(7, 4).put(0, 2).put(c.pcmr, 3).put(0, 6);
    return w;
}

Bytes CoreFrame(const Core& c = Core()) {
    Bytes f = CoreBits(c).build();
    f.resize(c.fsize + 1, 0);
    return f;
}

Bytes Swapped(Bytes b) {
    DTSParser::SwapBytePairs(b.data(), b.size());
    return b;
}

// The same bits in 14-bit words (two sign bits above each 14).
Bytes Packed14(const Core& c, std::size_t bytes) {
    Bytes bits = CoreBits(c).build();
    Bytes out;
    std::size_t pos = 0;
    auto bit = [&](std::size_t i) { return i / 8 < bits.size() ? (bits[i / 8] >> (7 - i % 8)) & 1 : 0; };
    while (out.size() < bytes) {
        std::uint32_t v = 0;
        for (int i = 0; i < 14; ++i) v = v << 1 | bit(pos++);
        if (v & 0x2000) v |= 0xC000;
        out.push_back(static_cast<std::uint8_t>(v >> 8));
        out.push_back(static_cast<std::uint8_t>(v));
    }
    return out;
}

// An extension substream of `size` bytes whose first asset is `asset`.
Bytes Substream(std::uint32_t asset, std::size_t size, const Bytes& assetBody = {}) {
    const std::size_t header = 16;
    BitWriter w;
    w.put(0x64582025, 32).put(0, 8).put(0, 2).put(0, 1).put(header - 1, 8).put(size - 1, 16);
    Bytes s = w.build();
    s.resize(header, 0);
    s = Concat({s, Builder().be32(asset).build(), assetBody});
    s.resize(size, 0);
    return s;
}

// A lossless asset body (after its sync word) with channel sets of the
// given channel counts, each at the given rate index.
Bytes XllBody(std::initializer_list<std::uint32_t> sets, std::uint32_t rateIndex) {
    const std::uint32_t headerSize = 16;
    BitWriter h;
    h.put(0, 4)
        .put(headerSize - 1, 8)
        .put(16 - 1, 5)
        .put(999, 16)
        .put(sets.size() - 1, 4)
        .put(3, 4)
        .put(6, 4);
    Bytes head = h.build();
    head.resize(headerSize - 4, 0);
    Bytes out = head;
    for (std::uint32_t n : sets) {
        const std::uint32_t setSize = 12;
        BitWriter s;
        s.put(setSize - 1, 10).put(n - 1, 4).put(0, n).put(23, 5).put(23, 5).put(rateIndex, 4);
        Bytes set = s.build();
        set.resize(setSize, 0);
        out = Concat({out, set});
    }
    return out;
}

struct DtsRun {
    bool probe, info;
    AudioProbeResult r;
    AudioStreamInfo i;
    AudioTagInfo t;
};

DtsRun Parse(const Bytes& file, int pass = 0) {
    BufferStream s(file);
    DTSParser p;
    DtsRun r{};
    r.probe = p.Probe(s, &r.r, pass);
    r.info = p.GetInfo(s, &r.i, pass == 1 ? kAudioScanWholeFile : 0);
    p.GetTags(s, &r.t);
    return r;
}

}  // namespace

// ffmpeg's core: MediaInfo reports 48 kHz, 2 channels, 1413000 bit/s.
TEST(DtsParser, FfmpegCore) {
    FileStream s(AudioFile("dts-core-48k.dts"));
    DTSParser p;
    AudioProbeResult r{};
    ASSERT_TRUE(p.Probe(s, &r, 0));
    EXPECT_EQ(r.kind, kAudioKindDts);
    EXPECT_EQ(r.extra, 4u);
    AudioStreamInfo info{};
    ASSERT_TRUE(p.GetInfo(s, &info, kAudioScanWholeFile));
    EXPECT_EQ(info.sampleRate, 48000u);
    EXPECT_EQ(info.channels, 2u);
    EXPECT_EQ(info.bitRate, 1413000u);
    EXPECT_EQ(info.bitsPerSample, 16u);
    EXPECT_EQ(info.samplesPerFrame, 512u);
    EXPECT_EQ(info.frameBytes, 1884u);
    EXPECT_EQ(info.lfe, 0u);
}

// The shared DTS-HD sample: a 5.1 core of 2012 bytes (1536 kbit/s coded,
// 24-bit source) and a 68-byte extension substream, cut at 2 KiB.
TEST(DtsParser, SharedDtsHdSample) {
    DtsRun r = Parse(Load("smi-test.dtshd"));
    ASSERT_TRUE(r.probe);
    ASSERT_TRUE(r.info);
    EXPECT_EQ(r.r.extra, 8u);  // the last sync word matched was the substream's
    EXPECT_EQ(r.i.channels, 5u);
    EXPECT_EQ(r.i.lfe, 1u);
    EXPECT_EQ(r.i.sampleRate, 48000u);
    EXPECT_EQ(r.i.bitsPerSample, 24u);
    EXPECT_EQ(r.i.bitRate, 2012u * 8 * 48000 / 512);
    EXPECT_EQ(r.i.frameBytes, 2012u + 68);
    EXPECT_EQ(r.t.wCoreBytes, 2012u);
    EXPECT_EQ(r.t.wExtBytes, 68u);
}

TEST(DtsParser, CorePackings) {
    // 48 kHz, AMODE 9, LFF 1, 2048-byte frames of 512 samples: 5 channels
    // (LFE not counted), 1536000 bit/s.
    Bytes be = CoreFrame();
    Bytes fourteen = Packed14(Core(), 2048);
    struct Row {
        const char* what;
        Bytes file;
        std::uint32_t extra;
    } rows[] = {{"16-bit big-endian", be, 4},
                {"16-bit little-endian", Swapped(be), 4},
                {"14-bit big-endian", fourteen, 5},
                {"14-bit little-endian", Swapped(fourteen), 5}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        DtsRun got = Parse(Concat({r.file, Bytes(300, 0)}));
        ASSERT_TRUE(got.probe);
        EXPECT_EQ(got.r.extra, r.extra);
        EXPECT_EQ(got.i.channels, 5u);
        EXPECT_EQ(got.i.lfe, 1u);
        EXPECT_EQ(got.i.sampleRate, 48000u);
        EXPECT_EQ(got.i.samplesPerFrame, 512u);
        EXPECT_EQ(got.i.bitRate, 1536000u);  // 14-bit: from the RATE table
    }
    // The header CRC moves PCMR in both packings.
    Core crc;
    crc.cpf = 1;
    crc.pcmr = 4;
    EXPECT_EQ(Parse(CoreFrame(crc)).i.bitsPerSample, 24u);
    EXPECT_EQ(Parse(Packed14(crc, 2048)).i.bitsPerSample, 24u);
}

TEST(DtsParser, CoreExtensionsAndLimits) {
    Core xch;
    xch.ext = 1;
    EXPECT_EQ(Parse(CoreFrame(xch)).i.channels, 6u);
    Core x96;
    x96.ext = 1;
    x96.extId = 2;
    EXPECT_EQ(Parse(CoreFrame(x96)).i.sampleRate, 96000u);
    Core es;
    es.pcmr = 1;  // extended-surround mastering without an extension
    EXPECT_EQ(Parse(CoreFrame(es)).i.extendedSurround, 1u);
    Core tiny;
    tiny.fsize = 50;  // below 96 bytes
    EXPECT_FALSE(Parse(CoreFrame(tiny)).probe);
}

TEST(DtsParser, ExtensionSubstreams) {
    // XLL with channel sets of 2 and 4 and LFE in the core: 5 channels, the
    // rate of the last set (index 13: 96 kHz), its frame of 8 x 64 samples.
    Bytes xll = Substream(0x41A29547, 120, XllBody({2, 4}, 13));
    DtsRun l = Parse(Concat({CoreFrame(), xll}));
    ASSERT_TRUE(l.probe);
    EXPECT_EQ(l.i.channels, 5u);
    EXPECT_EQ(l.i.sampleRate, 96000u);
    EXPECT_EQ(l.i.samplesPerFrame, 512u);
    EXPECT_EQ(l.i.frameBytes, 2048u + 120);
    EXPECT_EQ(l.t.wExtBytes, 120u);

    // X96: its share of the bit rate at 48 kHz, then the rate doubles.
    DtsRun x = Parse(Concat({CoreFrame(), Substream(0x1D95F262, 256)}));
    EXPECT_EQ(x.i.bitRate, 1536000u + 256u * 8 * 48000 / 512);
    EXPECT_EQ(x.i.sampleRate, 96000u);
    DtsRun xxch = Parse(Concat({CoreFrame(), Substream(0x47004A03, 64)}));
    EXPECT_EQ(xxch.i.channels, 7u);

    // Substreams without a core are not this parser's format; a second core
    // ends the walk.
    EXPECT_FALSE(Parse(Repeat(Substream(0x655E315E, 64), 3)).probe);
    DtsRun two =
        Parse(Concat({CoreFrame(), Substream(0x655E315E, 64), CoreFrame(), Substream(0x655E315E, 64)}));
    EXPECT_EQ(two.i.frameBytes, 2048u + 64);
}

TEST(DtsParser, SyncSearchWindows) {
    DtsRun near = Parse(Concat({Bytes(200, 0), CoreFrame()}), 0);
    EXPECT_TRUE(near.probe);
    EXPECT_EQ(near.t.wCoreBytes, 2048u + 200);  // the bytes before the sync count
    EXPECT_FALSE(Parse(Concat({Bytes(3000, 0), CoreFrame()}), 0).probe);
    EXPECT_TRUE(Parse(Concat({Bytes(3000, 0), CoreFrame()}), 1).probe);
    EXPECT_FALSE(Parse(Concat({Bytes(230 * 18, 0), CoreFrame()}), 1).probe);
}
