// The WMA parser (probe kind 6): ffmpeg's WMA files and their tags, the
// files it refuses (any video stream, not ASF, not a file), and generated
// headers for the stream choice and the text rules.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "asf/asf_builder.h"
#include "audio/audio_probe_registry.h"
#include "audio/wma_parser.h"

namespace {

using namespace asftest;

fs::path AsfFile(const std::string& name) { return testsupport::DataDir() / "video" / "asf" / name; }

// A parser that probed a file: the stream outlives the parser's reader.
struct Probed {
    explicit Probed(const fs::path& path) {
        EXPECT_EQ(stream.Open(path.c_str(), "rb"), 0) << path;
        ok = parser.Probe(&stream, &result, 1);
    }
    explicit Probed(const Bytes& bytes) : Probed(WriteTemp(bytes)) {}
    AudioStreamInfo Info() {
        AudioStreamInfo info{};
        EXPECT_TRUE(parser.GetInfo(&stream, &info, kAudioScanWholeFile));
        return info;
    }
    StdioMediaStream stream;
    WMAParser parser;
    AudioProbeResult result{};
    bool ok = false;
};

std::string Text(const char* s) { return s ? s : "(null)"; }

TEST(WmaParser, FfmpegFilesAnswerTheirStreamAndTags) {
    struct Row {
        const char* file;
        std::uint32_t rate, channels, bitRate, durationMs;
    } rows[] = {
        {"wmav1-22050-mono.wma", 22050, 1, 32000, 1021},   {"wmav2-22050-mono.wma", 22050, 1, 32000, 1021},
        {"wmav1-44100-stereo.wma", 44100, 2, 64000, 1021}, {"wmav2-44100-stereo.wma", 44100, 2, 64000, 1021},
        {"audio-only.dvr-ms", 22050, 1, 32000, 1021},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.file);
        Probed p(AsfFile(r.file));
        ASSERT_TRUE(p.ok);
        EXPECT_EQ(p.result.kind, kAudioKindWma);
        EXPECT_EQ(p.result.extra, 0u);
        const AudioStreamInfo info = p.Info();
        EXPECT_EQ(info.sampleRate, r.rate);
        EXPECT_EQ(info.channels, r.channels);
        EXPECT_EQ(info.bitRate, r.bitRate);  // ffprobe's bit_rate
        EXPECT_EQ(info.bitsPerSample, 16u);
        EXPECT_EQ(info.duration, r.durationMs);
        EXPECT_EQ(info.flag, 0u);

        AudioTagInfo tags{};
        ASSERT_TRUE(p.parser.GetTags(&p.stream, &tags));
        EXPECT_EQ(Text(tags.szTitle), "Title");
        EXPECT_EQ(Text(tags.szWMAAuthor), "Author");
        EXPECT_EQ(Text(tags.szWMARights), "Copyright");
        EXPECT_EQ(Text(tags.szWMARating), "Rating");
        EXPECT_EQ(Text(tags.szAlbum), "Album");
        EXPECT_EQ(Text(tags.szYear), "2001");
        EXPECT_EQ(Text(tags.szWMAGenre), "Genre");
        // ffmpeg writes a comment only as a "Description" descriptor.
        EXPECT_EQ(tags.szComment, nullptr);
        ReleaseAudioTagInfo(&tags);
    }
}

TEST(WmaParser, AnyVideoStreamMakesItNoWma) {
    for (const char* file :
         {"wmv1-wmav2.wmv", "wmv2-named.wma", "wmv92-with-audio.wmv", "exiftool-ASF.wmv"}) {
        SCOPED_TRACE(file);
        Probed p(AsfFile(file));
        EXPECT_FALSE(p.ok);
        EXPECT_EQ(p.result.kind, 0u);
    }
    // Video before and after the audio streams in the header.
    for (const Bytes& h :
         {MinimalHeader({VideoStream(1), AudioStream(2)}),
          MinimalHeader({AudioStream(1), AudioStream(2), VideoStream(3)}), MinimalHeader({OtherStream(1)})}) {
        Probed p(h);
        EXPECT_FALSE(p.ok);
    }
    // Other streams beside the audio do not count.
    Probed withOther(MinimalHeader({OtherStream(1), AudioStream(2)}));
    EXPECT_TRUE(withOther.ok);
}

TEST(WmaParser, TheLastAudioStreamOfTheHighestBitRate) {
    Wave low, high, second;
    low.avgBytes = 4000;
    low.rate = 22050;
    high.avgBytes = 8000;
    high.rate = 44100;
    second.avgBytes = 8000;
    second.rate = 48000;
    Probed later(MinimalHeader({AudioStream(1, low), AudioStream(2, high)}));
    ASSERT_TRUE(later.ok);
    EXPECT_EQ(later.Info().sampleRate, 44100u);
    Probed first(MinimalHeader({AudioStream(1, high), AudioStream(2, low)}));
    ASSERT_TRUE(first.ok);
    EXPECT_EQ(first.Info().sampleRate, 44100u);
    Probed equal(MinimalHeader({AudioStream(1, high), AudioStream(2, second)}));
    ASSERT_TRUE(equal.ok);
    EXPECT_EQ(equal.Info().sampleRate, 48000u);
    EXPECT_EQ(equal.Info().bitRate, 64000u);
}

TEST(WmaParser, TagRules) {
    // A numeric genre is ignored, a later album replaces an earlier one, an
    // empty title stays null, and texts convert to UTF-8 up to their NUL.
    Builder accent;
    accent.le16('C').le16('a').le16('f').le16(0xE9).le16(0).le16('x');
    const Bytes header =
        MinimalHeader({AudioStream(1)}, {},
                      {ContentDescription({"", "Au", "", "D", ""}),
                       ExtContentDescription({{"WM/Genre", kAsfValueDword, Builder().le32(5).build()},
                                              TextDescriptor("WM/AlbumTitle", "First"),
                                              {"WM/AlbumTitle", kAsfValueString, accent.build()},
                                              TextDescriptor("WM/Yearly", "1999")})});
    Probed p(header);
    ASSERT_TRUE(p.ok);
    AudioTagInfo tags{};
    ASSERT_TRUE(p.parser.GetTags(&p.stream, &tags));
    EXPECT_EQ(tags.szTitle, nullptr);
    EXPECT_EQ(Text(tags.szWMAAuthor), "Au");
    EXPECT_EQ(Text(tags.szComment), "D");
    EXPECT_EQ(tags.szWMAGenre, nullptr);
    EXPECT_EQ(Text(tags.szAlbum), "Caf\xC3\xA9");
    EXPECT_EQ(tags.szYear, nullptr);
    ReleaseAudioTagInfo(&tags);

    // Without either description: nothing found.
    Probed bare(MinimalHeader({AudioStream(1)}));
    ASSERT_TRUE(bare.ok);
    EXPECT_FALSE(bare.parser.GetTags(&bare.stream, &tags));
    ReleaseAudioTagInfo(&tags);

    EXPECT_EQ(WMAParser::WideTextToAnsi(nullptr, 4), nullptr);
    EXPECT_EQ(WMAParser::WideTextToAnsi(u"abc", 0), nullptr);
    char* jp = WMAParser::WideTextToAnsi(u"\u65E5\u672C", 2);
    EXPECT_EQ(Text(jp), "\xE6\x97\xA5\xE6\x9C\xAC");
    std::free(jp);
}

TEST(WmaParser, ProtectedFilesSetTheFlag) {
    Probed p(MinimalHeader({AudioStream(1)}, {}, {ContentEncryption("DRM")}));
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(p.Info().flag, 1u);
}

TEST(WmaParser, APrerollLongerThanThePlayTimeGivesZero) {
    FileProps props;
    props.playDuration = 20000000;  // 2000 ms
    props.preroll = 3100;
    Probed p(MinimalHeader({AudioStream(1)}, props));
    ASSERT_TRUE(p.ok);
    EXPECT_EQ(p.Info().duration, 0u);
    props.preroll = 500;
    Probed q(MinimalHeader({AudioStream(1)}, props));
    EXPECT_EQ(q.Info().duration, 1500u);
}

TEST(WmaParser, RefusesWhatIsNotAnAsfFile) {
    // Not ASF: refused on the first 30 bytes; a memory stream is no file.
    Probed text(Bytes(64, 'a'));
    EXPECT_FALSE(text.ok);
    Bytes header = MinimalHeader({AudioStream(1)});
    Probed cut(Bytes(header.begin(), header.begin() + 29));
    EXPECT_FALSE(cut.ok);
    MemoryMediaStream memory;
    ASSERT_EQ(memory.Attach(header.data(), static_cast<std::int64_t>(header.size())), 0);
    WMAParser parser;
    AudioProbeResult result{7, 7};
    EXPECT_FALSE(parser.Probe(&memory, &result, 0));
    AudioTagInfo tags{};
    EXPECT_FALSE(parser.GetTags(&memory, &tags));
    // A damaged header: the reader refuses it and the probe fails.
    header[30 + 16] = 1;
    Probed damaged(header);
    EXPECT_FALSE(damaged.ok);
}

TEST(WmaParser, TheRegistryProbesKindSixThird) {
    AudioProbeRegistry reg;
    AudioProbeResult res{};
    // By its extension.
    ASSERT_TRUE(reg.ProbeFile(AsfFile("wmav2-44100-stereo.wma").string().c_str(), &res));
    EXPECT_EQ(res.kind, kAudioKindWma);
    // By content, under a name of no audio kind.
    const Bytes file = testsupport::ReadFile(AsfFile("wmav1-22050-mono.wma"));
    AudioProbeRegistry byContent;
    ASSERT_TRUE(byContent.ProbeFile(WriteTemp(file).string().c_str(), &res));
    EXPECT_EQ(res.kind, kAudioKindWma);
    // A WMV named .wma is refused by every audio parser.
    AudioProbeRegistry video;
    EXPECT_FALSE(video.ProbeFile(AsfFile("wmv2-named.wma").string().c_str(), &res));
}

}  // namespace
