// M4A parser: the atom walk over ffmpeg's files and generated trees, and
// the AudioSpecificConfig decoder.
#include <gtest/gtest.h>

#include "audio/audio_test_util.h"
#include "audio/m4a_parser.h"

using namespace audiotest;

namespace {

Bytes Atom(const std::string& type, const Bytes& body) {
    return Builder().be32(static_cast<std::uint32_t>(8 + body.size())).str(type).bytes(body).build();
}
Bytes Atom(const std::string& type, std::initializer_list<Bytes> children) {
    return Atom(type, Concat(children));
}
Bytes Full(const std::string& type, const Bytes& body) { return Atom(type, Concat({Bytes(4, 0), body})); }

Bytes Esds(const Bytes& dsi, std::uint32_t avgBitRate = 128000, std::uint8_t oti = 0x40,
           std::uint8_t configLength = 0) {
    Bytes config = Builder()
                       .u8(oti)
                       .u8(0x15)
                       .be24(0)
                       .be32(160000)
                       .be32(avgBitRate)
                       .u8(5)
                       .u8(dsi.size())
                       .bytes(dsi)
                       .build();
    Bytes dcd = Builder().u8(4).u8(configLength ? configLength : config.size()).bytes(config).build();
    Bytes sl = Builder().u8(6).u8(1).u8(2).build();
    Bytes es = Builder().be16(1).u8(0).bytes(dcd).bytes(sl).build();
    return Full("esds", Builder().u8(3).u8(es.size()).bytes(es).build());
}

Bytes SampleEntry(const std::string& type, std::uint16_t channels, const Bytes& children) {
    Bytes body = Builder()
                     .zeros(6)
                     .be16(1)
                     .be16(0)
                     .be16(0)
                     .be32(0)
                     .be16(channels)
                     .be16(16)
                     .be32(0)
                     .be32(44100u << 16)
                     .bytes(children)
                     .build();
    return Atom(type, body);
}

Bytes Mdhd(std::uint32_t timescale, std::uint64_t duration, bool version1 = false) {
    if (version1)
        return Atom(
            "mdhd",
            Builder().u8(1).be24(0).be64(0).be64(0).be32(timescale).be64(duration).be16(0).be16(0).build());
    return Atom("mdhd", Builder()
                            .be32(0)
                            .be32(0)
                            .be32(0)
                            .be32(timescale)
                            .be32(static_cast<std::uint32_t>(duration))
                            .be16(0)
                            .be16(0)
                            .build());
}

Bytes Track(const Bytes& mdhd, const Bytes& entry) {
    Bytes stsd = Full("stsd", Concat({Builder().be32(1).build(), entry}));
    return Atom("trak", {Atom("tkhd", Bytes(84, 0)),
                         Atom("mdia", {mdhd, Atom("hdlr", Bytes(25, 0)),
                                       Atom("minf", {Atom("smhd", Bytes(8, 0)),
                                                     Atom("stbl", {stsd, Atom("stts", Bytes(8, 0))})})})});
}

Bytes M4a(const Bytes& moovChildren, bool withFtyp = true) {
    Bytes moov = Atom("moov", moovChildren);
    Bytes ftyp = Atom("ftyp", Builder().str("M4A ").be32(0).str("M4A mp42").build());
    return Concat({withFtyp ? ftyp : Bytes{}, moov, Atom("mdat", Bytes(64, 0x5A))});
}

const Bytes kLc{0x12, 0x10};  // LC, 44.1 kHz, 2 channels

Bytes SimpleM4a(const std::string& entry = "mp4a", std::uint32_t timescale = 44100,
                std::uint64_t duration = 441000, const Bytes& dsi = kLc) {
    return M4a(Track(Mdhd(timescale, duration), SampleEntry(entry, 2, Esds(dsi))));
}

struct Walk {
    bool ok;
    AudioStreamInfo info;
};

Walk WalkOf(const Bytes& file) {
    BufferStream s(file);
    M4AParser p;
    AudioProbeResult r{};
    Walk w{};
    w.ok = p.Probe(s, &r, 0) && r.kind == kAudioKindM4a;
    if (w.ok) p.GetInfo(s, &w.info, kAudioScanWholeFile);
    return w;
}

}  // namespace

// ffmpeg's faststart file: LC (object type 2), 44.1 kHz, stereo. The mdhd
// duration holds the encoder's 1024 priming samples as well (3023 ms);
// MediaInfo's 3000 ms follows the edit list. The bit rate is the esds
// average. With moov at the end, "free" and "mdat" stand between "ftyp" and
// "moov", and the walk refuses the file.
TEST(M4aParser, FfmpegFiles) {
    FileStream fast(AudioFile("m4a-faststart.m4a"));
    M4AParser p;
    AudioProbeResult r{};
    ASSERT_TRUE(p.Probe(fast, &r, 1));
    EXPECT_EQ(r.kind, kAudioKindM4a);
    AudioStreamInfo info{};
    ASSERT_TRUE(p.GetInfo(fast, &info, kAudioScanWholeFile));
    EXPECT_EQ(info.profile, 2u);
    EXPECT_EQ(info.sampleRate, 44100u);
    EXPECT_EQ(info.channels, 2u);
    EXPECT_EQ(info.duration, (3u * 44100 + 1024) * 1000 / 44100);
    EXPECT_EQ(info.bitRate, 95728u);

    FileStream end(AudioFile("m4a-moov-end.m4a"));
    M4AParser q;
    EXPECT_FALSE(q.Probe(end, &r, 1));
}

TEST(M4aParser, AudioSpecificConfig) {
    struct Row {
        const char* what;
        Bytes config;
        bool accepted;
        std::uint32_t objectType, rate, channels;
    } rows[] = {
        {"LC 44.1k stereo", kLc, true, 2, 44100, 2},
        // HE-AAC: the core rate (22050), whatever the extension rate.
        {"HE-AAC", BitWriter().put(5, 5).put(7, 4).put(2, 4).put(4, 4).put(2, 5).put(0, 3).build(), true, 5,
         22050, 2},
        {"explicit rate", BitWriter().put(2, 5).put(15, 4).put(11000, 24).put(1, 4).put(0, 3).build(), true,
         2, 11000, 1},
        {"reserved index", BitWriter().put(2, 5).put(13, 4).put(2, 4).put(0, 3).build(), true, 2, 0, 2},
        // Channel configuration 0: the program config element counts them
        // (one channel pair and one single element).
        {"PCE",
         BitWriter()
             .put(2, 5)
             .put(4, 4)
             .put(0, 4)
             .put(0, 3)
             .put(0, 4)
             .put(1, 2)
             .put(4, 4)
             .put(2, 4)
             .put(0, 4)
             .put(0, 4)
             .put(0, 2)
             .put(0, 3)
             .put(0, 4)
             .put(0, 3)
             .put(1, 1)
             .put(0, 4)
             .put(0, 1)
             .put(1, 4)
             .align()
             .put(0, 8)
             .build(),
         true, 2, 44100, 3},
        {"unsupported type", BitWriter().put(8, 5).put(4, 4).put(2, 4).build(), false, 8, 44100, 2},
        {"one byte", Bytes{0x12}, true, 2, 44100, 0},  // the rest reads as zero bits
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        M4AParser p;
        AudioStreamInfo info{};
        std::uint32_t type = 99;
        EXPECT_EQ(p.ParseAudioSpecificConfig(r.config.data(), r.config.size(), &type, &info), r.accepted);
        EXPECT_EQ(type, r.objectType);
        EXPECT_EQ(info.sampleRate, r.rate);
        EXPECT_EQ(info.channels, r.channels);
    }
}

// mp4a divides by timescale x 0.01; drms by timescale / 100 in integers.
TEST(M4aParser, Durations) {
    struct Row {
        const char* entry;
        std::uint32_t timescale;
        std::uint64_t duration;
        std::uint32_t ms;
    } rows[] = {
        {"mp4a", 44100, 441000, 10000},
        {"mp4a", 22050, 220500, 10000},
        {"drms", 22050, 220500, 10022},
        {"drms", 50, 500, 0},
        {"mp4a", 0, 500, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.entry) + " " + std::to_string(r.timescale));
        Walk w = WalkOf(SimpleM4a(r.entry, r.timescale, r.duration));
        ASSERT_TRUE(w.ok);
        EXPECT_EQ(w.info.duration, r.ms);
        EXPECT_EQ(w.info.sampleRate, 44100u);  // the config's rate replaces the timescale
        EXPECT_EQ(w.info.bitRate, 128000u);
    }
    // Ten hours at 48 kHz (the product with 10 passes 32 bits), and thirty
    // hours in a version 1 mdhd (the duration itself passes 32 bits).
    for (const auto& [hours, v1] : {std::pair{10u, false}, std::pair{30u, true}}) {
        for (const char* entry : {"mp4a", "drms"}) {
            SCOPED_TRACE(entry);
            Walk big = WalkOf(
                M4a(Track(Mdhd(48000, 48000ull * 3600 * hours, v1), SampleEntry(entry, 2, Esds(kLc)))));
            ASSERT_TRUE(big.ok);
            EXPECT_EQ(big.info.duration, hours * 3600000u);
        }
    }
}

TEST(M4aParser, TopLevelLayout) {
    Bytes track = Track(Mdhd(44100, 44100), SampleEntry("mp4a", 2, Esds(kLc)));
    EXPECT_TRUE(WalkOf(M4a(track, false)).ok);  // moov first, no ftyp
    Bytes ftyp = Atom("ftyp", Builder().str("M4A ").be32(0).build());
    EXPECT_FALSE(WalkOf(Concat({ftyp, Atom("free", Bytes{}), Atom("moov", track)})).ok);
    EXPECT_FALSE(WalkOf(Concat({Atom("free", Bytes{}), Atom("moov", track)})).ok);
    // A movie without an audio sample entry (no track, or a video track
    // only) is refused rather than answered with zeros.
    EXPECT_FALSE(WalkOf(M4a(Atom("mvhd", Bytes(100, 0)))).ok);
    EXPECT_FALSE(WalkOf(M4a(Track(Mdhd(25, 50), SampleEntry("avc1", 0, Bytes{})))).ok);
    EXPECT_TRUE(WalkOf(M4a(Concat({Track(Mdhd(25, 50), SampleEntry("avc1", 0, Bytes{})), track}))).ok);
}

// Sizes below the header (0, 1) or past the parent end the walk instead of
// looping or reading backwards.
TEST(M4aParser, BadAtomSizes) {
    for (std::uint32_t size : {0u, 1u, 7u, 0x7FFFFFF0u}) {
        SCOPED_TRACE(size);
        Bytes bad = Builder().be32(size).str("skip").zeros(8).build();
        Bytes file = M4a(Concat({bad, Track(Mdhd(44100, 44100), SampleEntry("mp4a", 2, Esds(kLc)))}));
        EXPECT_FALSE(WalkOf(file).ok);
    }
    // The same inside a sample entry ends its child loop; the entry stands.
    Bytes entry = SampleEntry("mp4a", 2, Concat({Esds(kLc), Builder().be32(0).str("wave").build()}));
    Walk w = WalkOf(M4a(Track(Mdhd(44100, 44100), entry)));
    ASSERT_TRUE(w.ok);
    EXPECT_EQ(w.info.channels, 2u);
}

TEST(M4aParser, EsdsFaults) {
    Bytes goodEntry = SampleEntry("mp4a", 2, Esds(kLc));
    ASSERT_TRUE(WalkOf(M4a(Track(Mdhd(44100, 44100), goodEntry))).ok);
    // A DecoderConfigDescriptor shorter than 13 bytes, another object type,
    // a DecoderSpecificInfo longer than the atom.
    Bytes shortConfig = SampleEntry("mp4a", 2, Esds(kLc, 128000, 0x40, 12));
    Bytes otherType = SampleEntry("mp4a", 2, Esds(kLc, 128000, 0x6B));
    Bytes longInfo = Esds(kLc);
    longInfo[8 + 4 + 2 + 3 + 2 + 13 + 1] = 0x7F;  // tag 5's length
    for (const Bytes& entry : {shortConfig, otherType, SampleEntry("mp4a", 2, longInfo)})
        EXPECT_FALSE(WalkOf(M4a(Track(Mdhd(44100, 44100), entry))).ok);
}

TEST(M4aParser, ItemList) {
    Bytes bigText = Atom("\xA9nam", {Atom("data", Concat({Bytes(8, 0), Bytes(100000, 'n')}))});
    Bytes freeform = Atom("----", {Full("mean", Builder().str("com.apple.iTunes").build()),
                                   Full("name", Builder().str("tool").build()),
                                   Atom("data", Concat({Bytes(8, 0), Builder().str("value").build()}))});
    Bytes trkn = Atom("trkn", {Atom("data", Bytes(16, 0))});
    Bytes other = Atom("\xA9wrt", {Atom("data", Bytes(12, 0))});
    Bytes meta =
        Full("meta", Concat({Atom("hdlr", Bytes(25, 0)), Atom("ilst", {bigText, freeform, trkn, other})}));
    Bytes file =
        M4a(Concat({Track(Mdhd(44100, 44100), SampleEntry("mp4a", 2, Esds(kLc))), Atom("udta", {meta})}));
    Walk w = WalkOf(file);
    ASSERT_TRUE(w.ok);
    EXPECT_EQ(w.info.sampleRate, 44100u);
    // A text item whose first child is smaller than its own header fails.
    Bytes broken = Atom("\xA9nam", Builder().be32(4).str("data").build());
    Bytes meta2 = Full("meta", Concat({Atom("hdlr", Bytes(25, 0)), Atom("ilst", {broken})}));
    EXPECT_FALSE(WalkOf(M4a(Concat({Track(Mdhd(44100, 44100), SampleEntry("mp4a", 2, Esds(kLc))),
                                    Atom("udta", {meta2})})))
                     .ok);
}
