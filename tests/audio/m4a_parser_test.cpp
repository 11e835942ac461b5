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

Bytes Track(const Bytes& mdhd, const Bytes& entry, std::uint32_t trackId = 0) {
    Bytes stsd = Full("stsd", Concat({Builder().be32(1).build(), entry}));
    Bytes tkhd = Full("tkhd", Builder().be32(0).be32(0).be32(trackId).zeros(68).build());
    return Atom("trak",
                {tkhd, Atom("mdia", {mdhd, Atom("hdlr", Bytes(25, 0)),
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

// Fragments: the audio track is 2, a video track 1 beside it.
constexpr std::uint32_t kAudio = 2, kVideo = 1;

// tfhd with default-base-is-moof, and a default duration when not 0.
Bytes Tfhd(std::uint32_t track, std::uint32_t defaultDuration = 0) {
    Builder b;
    b.u8(0).be24(0x020000 | (defaultDuration ? 0x8 : 0)).be32(track);
    if (defaultDuration) b.be32(defaultDuration);
    return Atom("tfhd", b.build());
}
// trun with a data offset, and per sample its duration and size.
Bytes Trun(std::initializer_list<std::uint32_t> durations) {
    Builder b;
    b.u8(0).be24(0x301).be32(static_cast<std::uint32_t>(durations.size())).be32(0);
    for (std::uint32_t d : durations) b.be32(d).be32(100);
    return Atom("trun", b.build());
}
// trun whose samples take the default duration (sizes only).
Bytes TrunOfDefaults(std::uint32_t count) {
    Builder b;
    b.u8(0).be24(0x201).be32(count).be32(0);
    for (std::uint32_t i = 0; i < count; ++i) b.be32(100);
    return Atom("trun", b.build());
}
Bytes Traf(std::uint32_t track, std::initializer_list<Bytes> runs, std::uint32_t defaultDuration = 0) {
    return Atom("traf", Concat({Tfhd(track, defaultDuration), Full("tfdt", Bytes(4, 0)), Concat(runs)}));
}
Bytes Moof(std::initializer_list<Bytes> trafs) {
    return Atom("moof", Concat({Full("mfhd", Builder().be32(1).build()), Concat(trafs)}));
}
Bytes Mdat(std::size_t bytes = 300) { return Atom("mdat", Bytes(bytes, 0x5A)); }
Bytes Mehd(std::uint64_t duration, bool version1 = false) {
    if (version1) return Atom("mehd", Builder().u8(1).be24(0).be64(duration).build());
    return Full("mehd", Builder().be32(static_cast<std::uint32_t>(duration)).build());
}
Bytes Trex(std::uint32_t track, std::uint32_t defaultDuration) {
    return Full("trex", Builder().be32(track).be32(1).be32(defaultDuration).be32(0).be32(0).build());
}

struct Movie {
    bool mvex = true;
    Bytes mehd;  // none when empty
    std::uint32_t movieTimescale = 1000;
    std::uint32_t timescale = 1000;  // the audio mdhd's: track units are ms
    std::uint32_t mdhdDuration = 0;  // the samples in the moov
    std::string entry = "mp4a";
};

// ftyp, an empty moov (video and audio tracks, trex defaults 999 and 250),
// then the fragments.
Bytes Fragmented(const Movie& m, const Bytes& fragments) {
    Bytes mvhd = Full("mvhd", Builder().be32(0).be32(0).be32(m.movieTimescale).be32(0).zeros(80).build());
    Bytes video = Track(Mdhd(12800, 0), SampleEntry("avc1", 0, Bytes{}), kVideo);
    Bytes audio = Track(Mdhd(m.timescale, m.mdhdDuration), SampleEntry(m.entry, 2, Esds(kLc)), kAudio);
    Bytes mvex = Atom("mvex", {m.mehd, Trex(kVideo, 999), Trex(kAudio, 250)});
    Bytes moov = Atom("moov", {mvhd, video, audio, m.mvex ? mvex : Bytes{}});
    Bytes ftyp = Atom("ftyp", Builder().str("iso5").be32(512).str("iso5iso6mp41").build());
    return Concat({ftyp, moov, fragments});
}

}  // namespace

// ffmpeg's fragmented files: an empty moov, then moof and mdat pairs whose
// trun gives per-sample durations in some fragments and takes tfhd's
// default in the others. MediaInfo and ffprobe: 3023 ms (133324 of 44100)
// and 3080 ms (135828). The copy cut inside its third mdat holds two whole
// fragments, 88520 units; both tools read 3080 ms from its intact moof.
TEST(M4aParser, FfmpegFragmentedFiles) {
    const std::filesystem::path mp4 = testsupport::DataDir() / "video" / "mp4";
    struct Row {
        std::filesystem::path file;
        std::uint32_t ms, channels;
    } rows[] = {
        {AudioFile("m4a-fragmented.m4a"), 3023, 1},
        {mp4 / "x264-aac-fragmented.mp4", 3080, 1},
        {mp4 / "x264-aac-fragmented-cut.mp4", 88520 * 1000 / 44100, 1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.file.filename().string());
        FileStream f(r.file);
        M4AParser p;
        AudioProbeResult res{};
        ASSERT_TRUE(p.Probe(f, &res, 1));
        AudioStreamInfo info{};
        ASSERT_TRUE(p.GetInfo(f, &info, kAudioScanWholeFile));
        EXPECT_EQ(info.duration, r.ms);
        EXPECT_EQ(info.sampleRate, 44100u);
        EXPECT_EQ(info.channels, r.channels);
        EXPECT_EQ(info.profile, 2u);
    }
}

// The audio file cut anywhere after its moov: the fragments whose mdat is
// whole (ending at these bytes) count, the cut one does not. (A memory
// stream refuses a seek to its very end, so the walk of a file that ends
// with its moov fails there; the sweep starts one byte later.)
TEST(M4aParser, CutFragmentedFilesCountTheirWholeFragments) {
    const Bytes file = Load("m4a-fragmented.m4a");
    ASSERT_EQ(file.size(), 28495u);
    const std::pair<std::size_t, std::uint32_t> whole[] = {{5479, 510},   {10126, 1021}, {14739, 1532},
                                                           {19347, 2043}, {23968, 2554}, {28333, 3023}};
    for (std::size_t cut = 734; cut <= file.size(); cut += cut < 1400 ? 1 : 37) {
        SCOPED_TRACE(cut);
        std::uint32_t ms = 0;
        for (const auto& [end, total] : whole)
            if (end <= cut) ms = total;
        Walk w = WalkOf(Bytes(file.begin(), file.begin() + static_cast<long>(cut)));
        ASSERT_TRUE(w.ok);
        EXPECT_EQ(w.info.duration, ms);
    }
    // Cut inside the moov, the walk fails as before.
    EXPECT_FALSE(WalkOf(Bytes(file.begin(), file.begin() + 700)).ok);
}

// Generated fragmented movies (track units are milliseconds unless said).
TEST(M4aParser, FragmentDurations) {
    const Bytes a = Moof({Traf(kAudio, {Trun({400, 600})}), Traf(kVideo, {Trun({7777})})});
    const Bytes b = Moof({Traf(kAudio, {Trun({500})})});
    auto movie = [](auto edit) {
        Movie m;
        edit(m);
        return m;
    };
    const Movie plain;
    struct Row {
        const char* what;
        Movie movie;
        Bytes fragments;
        std::uint32_t ms;
    } rows[] = {
        {"trun durations, the video traf left out", plain, Concat({a, Mdat(), b, Mdat()}), 1500},
        {"tfhd's default", plain, Concat({Moof({Traf(kAudio, {TrunOfDefaults(3)}, 200)}), Mdat(), b, Mdat()}),
         1100},
        {"trex's default, of the audio track", plain,
         Concat({Moof({Traf(kAudio, {TrunOfDefaults(4)})}), Mdat()}), 1000},
        {"several runs and trafs in one moof", plain,
         Concat({Moof({Traf(kAudio, {Trun({100}), Trun({200, 300})}), Traf(kVideo, {Trun({9})}),
                       Traf(kAudio, {Trun({400})})}),
                 Mdat()}),
         1000},
        {"the moov's own samples first", movie([](Movie& m) { m.mdhdDuration = 300; }),
         Concat({a, Mdat(), b, Mdat()}), 1800},
        // mehd counts in the movie's timescale: 1500 of 600 is 2500 ms.
        {"mehd", movie([](Movie& m) {
             m.mehd = Mehd(1500);
             m.movieTimescale = 600;
         }),
         Concat({a, Mdat(), b, Mdat()}), 2500},
        {"mehd version 1, 30 hours at 90 kHz", movie([](Movie& m) {
             m.mehd = Mehd(90000ull * 3600 * 30, true);
             m.movieTimescale = 90000;
         }),
         Concat({a, Mdat()}), 108000000},
        {"mehd of a cut file", movie([](Movie& m) { m.mehd = Mehd(2000); }), Concat({a, Mdat(), b}), 2000},
        {"mvex and no fragment", plain, Atom("mfra", Bytes(8, 0)), 0},
        {"no mvex: moofs are not read", movie([](Movie& m) {
             m.mvex = false;
             m.mdhdDuration = 300;
         }),
         Concat({a, Mdat()}), 300},
        {"a moof without its mdat", plain, Concat({a, Mdat(), b}), 1000},
        {"a moof whose data follows another moof", plain, Concat({a, b, Mdat()}), 1500},
        {"a free atom between moof and mdat", plain, Concat({a, Atom("free", Bytes(5, 0)), Mdat()}), 1000},
        {"a 64-bit mdat size", plain,
         Concat({a, Builder().be32(1).str("mdat").be64(16 + 40).zeros(40).build(), b, Mdat()}), 1500},
        {"an mdat to the end of the file", plain,
         Concat({a, Builder().be32(0).str("mdat").zeros(40).build()}), 1000},
        // The protected entry's integer rule: 220500 of 22050 is 10022 ms.
        {"drms", movie([](Movie& m) {
             m.entry = "drms";
             m.timescale = 22050;
         }),
         Concat({Moof({Traf(kAudio, {Trun({110250, 110250})})}), Mdat()}), 10022},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        Walk w = WalkOf(Fragmented(r.movie, r.fragments));
        ASSERT_TRUE(w.ok);
        EXPECT_EQ(w.info.duration, r.ms);
        EXPECT_EQ(w.info.channels, 2u);
    }
}

// Damaged fragments end the fragment walk: the whole fragments before them
// count, and the file is still read.
TEST(M4aParser, DamagedFragmentsEndTheirWalk) {
    const Bytes a = Moof({Traf(kAudio, {Trun({400, 600})})});
    const Bytes tail = Mdat();
    auto moofOf = [](const Bytes& trafBody) { return Moof({Atom("traf", trafBody)}); };
    const Bytes tfhd = Tfhd(kAudio);
    // A trun of 0x40000000 samples of 8 bytes in 20 bytes.
    const Bytes longCount =
        Atom("trun", Builder().u8(0).be24(0x301).be32(0x40000000).be32(0).be32(1).be32(1).build());
    // A tfhd whose flags announce a base offset and a default it lacks.
    const Bytes shortTfhd = Atom("tfhd", Builder().u8(0).be24(0x9).be32(kAudio).be32(0).build());
    Bytes trafPast = Atom("traf", Concat({tfhd, Trun({100})}));
    trafPast[3] += 40;  // past the moof
    struct Row {
        const char* what;
        Bytes bad;
    } rows[] = {
        {"a trun count beyond its bytes", moofOf(Concat({tfhd, longCount}))},
        {"a short tfhd", moofOf(Concat({shortTfhd, Trun({100})}))},
        {"a trun before any tfhd", moofOf(Trun({100}))},
        {"a short trun", moofOf(Concat({tfhd, Atom("trun", Bytes(7, 0))}))},
        {"a traf past its moof", Moof({trafPast})},
        {"a child of 4 bytes", Moof({Builder().be32(4).str("traf").build()})},
        {"a moof past the end", Builder().be32(0x7FFFFFF0).str("moof").zeros(64).build()},
        {"an atom of 7 bytes", Builder().be32(7).str("free").zeros(64).build()},
        {"a 64-bit size below its header", Builder().be32(1).str("moof").be64(12).zeros(64).build()},
        {"a 64-bit size past the end", Builder().be32(1).str("mdat").be64(~0ull).zeros(64).build()},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        Walk w = WalkOf(Fragmented(Movie{}, Concat({a, tail, r.bad, Mdat(), a, Mdat()})));
        ASSERT_TRUE(w.ok);
        EXPECT_EQ(w.info.duration, 1000u);
    }
    // Sums past 64 bits saturate: 2^32 - 1 samples of 2^32 - 1 units, six
    // times over, reads the longest duration the record holds.
    const Bytes huge = Moof({Traf(kAudio, {Atom("trun", Builder().u8(0).be24(0).be32(~0u).build())}, ~0u)});
    Bytes many;
    for (int i = 0; i < 6; ++i) many = Concat({many, huge, Mdat()});
    Walk w = WalkOf(Fragmented(Movie{}, many));
    ASSERT_TRUE(w.ok);
    EXPECT_EQ(w.info.duration, 0xFFFFFFFFu);

    // Every byte of the real file's first fragment and its mvex, forced to
    // each extreme: the walk stands on the moov, and no read leaves the file.
    const Bytes file = Load("m4a-fragmented.m4a");
    for (std::size_t at : {std::size_t{595}, std::size_t{733}}) {
        for (std::size_t i = at; i < at + 200; ++i) {
            for (std::uint8_t v : {0x00, 0xFF, 0x01}) {
                Bytes bad = file;
                bad[i] = v;
                Walk damaged = WalkOf(bad);
                if (at == 733) EXPECT_TRUE(damaged.ok) << i;
            }
        }
    }
}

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
