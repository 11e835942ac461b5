// The reader over the committed ASF files (ffmpeg's muxer and the two
// shared samples): every getter against the tests' own parse of the same
// bytes, and the figures ffprobe and MediaInfo give (EXPECTED.md).
#include <gtest/gtest.h>

#include <cstring>

#include "asf/asf_text.h"
#include "asf_builder.h"
#include "asf_test_parse.h"

namespace {

using namespace asftest;

fs::path AsfFile(const std::string& name) { return testsupport::DataDir() / "video" / "asf" / name; }

// Each name serves both as the file to open and, with its punctuation replaced, as the test's
// name, so two entries must differ in more than punctuation.
const char* const kFiles[] = {
    "wmv1-wmav2.wmv",       "wmv2-wmav1.wmv",       "mp43-wmav2.asf",         "wmv2-named.wma",
    "wmav1-22050-mono.wma", "wmav2-22050-mono.wma", "wmav1-44100-stereo.wma", "wmav2-44100-stereo.wma",
    "audio-only.dvr-ms",    "wmv92-with-audio.wmv", "exiftool-ASF.wmv",
};

class AsfFixture : public ::testing::TestWithParam<const char*> {};

// ParseAsf works on the bytes in memory while the reader opens the same path itself, so a mistake
// in one parse shows up as a difference from the other.
TEST_P(AsfFixture, GettersEqualTheTestsOwnParse) {
    const fs::path path = AsfFile(GetParam());
    const Bytes bytes = testsupport::ReadFile(path);
    const ParsedAsf want = ParseAsf(bytes);
    ReaderOn r(path);
    ASSERT_EQ(r.Open(), ASF_OK);

    AsfFileProperties props{};
    ASSERT_EQ(asf_get_file_properties(r.get(), &props), ASF_OK);
    // The file counts durations in units of 100 ns and the reader gives milliseconds, hence the
    // division by 10000. The preroll is already in milliseconds and is compared unchanged.
    EXPECT_EQ(props.playDuration, want.play / 10000);
    EXPECT_EQ(props.sendDuration, want.send / 10000);
    EXPECT_EQ(props.preroll, want.preroll);
    EXPECT_EQ(props.maxBitrate, want.maxBitrate);
    EXPECT_EQ(props.packetSize, want.packetSize);
    // The packets start behind the Data Object's heading: 16 bytes of GUID, 8 of size, 16 of file
    // ID, 8 of packet count and 2 reserved make 50.
    EXPECT_EQ(props.firstPacketOffset, want.headerSize + 50);
    EXPECT_EQ(props.protectedContent, 0);

    // The stream list: audio streams in header order, then video.
    std::vector<AsfStreamEntry> listed;
    // Going over the kinds in the outer loop groups the streams by kind and keeps header order
    // within each. A file with video as stream 1 and audio as stream 2 is thus listed as 2, 1.
    for (int kind : {0, 1, 2})
        for (const ParsedStream& s : want.streams)
            if (s.kind == kind) listed.push_back({s.number, static_cast<std::uint32_t>(kind)});
    std::uint32_t count = 0;
    const AsfStreamEntry* list = nullptr;
    ASSERT_EQ(asf_get_stream_list(r.get(), &count, &list), ASF_OK);
    // Must stop the test on a mismatch, since the loop below indexes both lists by the reader's
    // count.
    ASSERT_EQ(count, listed.size());
    for (std::uint32_t i = 0; i < count; ++i) {
        EXPECT_EQ(list[i].streamNumber, listed[i].streamNumber);
        EXPECT_EQ(list[i].kind, listed[i].kind);
    }

    // Gives the first table entry for a stream, or nullopt when there is none, so that a missing
    // entry stays distinct from a stored rate of 0.
    auto tableRate = [&](std::uint16_t number) -> std::optional<std::uint32_t> {
        for (const auto& [flags, rate] : want.bitrates)
            if (flags == number) return rate;
        return std::nullopt;
    };
    // Bits per second of the first audio stream in header order, needed for the video rate
    // estimate further down. A separate flag marks it as found, because a stored rate of 0 would
    // otherwise let a second stream replace it.
    std::uint32_t firstAudioBits = 0;
    bool audioSeen = false;
    for (const ParsedStream& s : want.streams) {
        if (s.kind != 0) continue;
        if (!audioSeen) firstAudioBits = s.avgBytes * 8;
        audioSeen = true;
        AsfAudioStreamInfo a{};
        ASSERT_EQ(asf_get_audio_stream_info(r.get(), s.number, &a), ASF_OK);
        EXPECT_EQ(a.formatTag, s.tag);
        EXPECT_EQ(a.channels, s.channels);
        EXPECT_EQ(a.samplesPerSecond, s.rate);
        EXPECT_EQ(a.bitsPerSample, s.bits);
        EXPECT_EQ(a.blockAlign, s.blockAlign);
        EXPECT_EQ(a.outputBitsPerSample, 16);
        // Speaker bits: stereo is front left and front right, 1 + 2 = 3, mono is front centre, 4,
        // and other channel counts get no mask.
        EXPECT_EQ(a.channelMask, s.channels == 2 ? 3u : s.channels == 1 ? 4u : 0u);
        EXPECT_EQ(a.streamNumber, s.number);
        // The bitrate table wins over the format's own bytes per second; that figure times 8 is
        // used only where the table has no entry for the stream.
        EXPECT_EQ(a.bitRate, tableRate(s.number).value_or(s.avgBytes * 8));
    }
    for (const ParsedStream& s : want.streams) {
        if (s.kind != 1) continue;
        AsfVideoStreamInfo v{};
        ASSERT_EQ(asf_get_video_stream_info(r.get(), s.number, &v), ASF_OK);
        EXPECT_EQ(v.fourcc, s.fourcc);
        EXPECT_EQ(v.width, s.width);
        EXPECT_EQ(v.height, s.height);
        EXPECT_EQ(v.outputBitCount, s.bitCount);
        EXPECT_EQ(v.outputCompression, s.fourcc);
        EXPECT_EQ(v.streamNumber, s.number);
        // The estimate applies only when the file has no bitrate table at all: nine tenths of what
        // the first audio stream leaves of the maximum. With 500000 and 64000 that is 436000 * 9 /
        // 10 = 392400. If a table exists but lacks this stream, the rate is 0 instead.
        const std::uint32_t rate =
            want.bitrates.empty() ? static_cast<std::uint32_t>((want.maxBitrate - firstAudioBits) * 9ull / 10)
                                  : tableRate(s.number).value_or(0);
        EXPECT_EQ(v.bitRate, rate);
    }

    // Runs one step past the last entry on purpose, so the first invalid index is tested too; for
    // a file without codec entries that is index 0.
    for (std::size_t i = 0; i <= want.codecs.size(); ++i) {
        AsfCodecEntry e{};
        const AsfStatus st = asf_get_codec_entry(r.get(), static_cast<std::uint16_t>(i), &e);
        if (i == want.codecs.size()) {
            EXPECT_EQ(st, ASF_BAD_CODEC_INDEX);
            continue;
        }
        ASSERT_EQ(st, ASF_OK);
        const ParsedCodec& c = want.codecs[i];
        // The file numbers video 1 and audio 2, while the reader uses its stream kinds: audio 0,
        // video 1, anything else 2.
        EXPECT_EQ(e.kind, c.type == 2 ? 0u : c.type == 1 ? 1u : 2u);
        EXPECT_EQ(std::u16string(e.name, e.nameLength), c.name);
        EXPECT_EQ(std::u16string(e.description, e.descriptionLength), c.description);
        // Has to be an assertion, because std::equal below takes its length from the expected
        // bytes alone and would read past a shorter e.information.
        ASSERT_EQ(e.informationLength, c.information.size());
        EXPECT_TRUE(std::equal(c.information.begin(), c.information.end(), e.information));
    }

    const AsfContentDescription* cd = nullptr;
    ASSERT_EQ(asf_get_content_description(r.get(), &cd), ASF_OK);
    // A file without a content description is no error: the getter still returns ASF_OK and leaves
    // a null pointer.
    ASSERT_EQ(cd != nullptr, want.content.has_value());
    if (cd) {
        // Both arrays must keep the order of the parsed texts, since they are matched by position
        // only.
        const std::uint16_t lengths[5] = {cd->titleLength, cd->authorLength, cd->rightsLength,
                                          cd->descriptionLength, cd->ratingLength};
        const char16_t* texts[5] = {cd->title, cd->author, cd->rights, cd->description, cd->rating};
        for (int i = 0; i < 5; ++i) {
            const std::u16string& t = (*want.content)[static_cast<std::size_t>(i)];
            EXPECT_EQ(lengths[i], t.size());
            // A null text counts as empty, so it passes only where the file's text is empty as
            // well.
            EXPECT_EQ(texts[i] ? std::u16string(texts[i], lengths[i]) : std::u16string(), t);
        }
    }
    const AsfExtContentDescription* ecd = nullptr;
    ASSERT_EQ(asf_get_extended_content_description(r.get(), &ecd), ASF_OK);
    // Null is expected exactly when the parse found no descriptors.
    ASSERT_EQ(ecd != nullptr, !want.descriptors.empty());
    if (ecd) {
        ASSERT_EQ(ecd->count, want.descriptors.size());
        for (std::size_t i = 0; i < want.descriptors.size(); ++i) {
            const AsfContentDescriptor& d = ecd->descriptors[i];
            // Descriptor names are measured in bytes, unlike the codec and content texts above, so
            // a nameLength of 16 means 8 characters.
            EXPECT_EQ(std::u16string(d.name, d.nameLength / 2u), want.descriptors[i].name);
            EXPECT_EQ(d.valueType, want.descriptors[i].type);
            ASSERT_EQ(d.valueLength, want.descriptors[i].value.size());
            EXPECT_TRUE(
                std::equal(want.descriptors[i].value.begin(), want.descriptors[i].value.end(), d.value));
        }
    }

    // Simple index slots: one per video stream, none for audio-only files.
    const std::size_t videos =
        listed.size() - static_cast<std::size_t>(
                            std::count_if(listed.begin(), listed.end(), [](auto& e) { return e.kind != 1; }));
    // Indexes are paired with video streams in file order. One video stream and two index objects
    // give one slot, and a video stream without an index object adds none.
    const std::size_t slots = std::min(videos, want.simpleIndexes.size());
    EXPECT_EQ(r->indexCount, slots);
    for (std::size_t i = 0; i < slots; ++i) {
        const AsfSimpleIndex& got = r->simpleIndex[i];
        const ParsedSimpleIndex& s = want.simpleIndexes[i];
        EXPECT_EQ(got.interval, s.interval / 10000);
        EXPECT_EQ(got.maxPacketCount, s.maxPackets);
        ASSERT_EQ(got.entryCount, s.entries.size());
        for (std::size_t k = 0; k < s.entries.size(); ++k) {
            EXPECT_EQ(got.entries[k].packetNumber, s.entries[k].first);
            EXPECT_EQ(got.entries[k].packetCount, s.entries[k].second);
        }
    }
}

// GoogleTest accepts only letters, digits and underscores here, so "audio-only.dvr-ms" becomes
// "audio_only_dvr_ms".
INSTANTIATE_TEST_SUITE_P(Files, AsfFixture, ::testing::ValuesIn(kFiles), [](const auto& info) {
    std::string name = info.param;
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
});

// What ffprobe and MediaInfo give for the same files (EXPECTED.md).
struct ToolRow {
    const char* file;
    std::uint16_t audioNumber;
    std::uint32_t channels, rate, bitRate;  // ffprobe's bit_rate
    std::uint16_t videoNumber;              // 0: none
    std::uint32_t width, height, fourcc;
    std::uint32_t durationMs;  // ffprobe's stream duration, MediaInfo's audio duration
};

const ToolRow kToolRows[] = {
    {"wmv1-wmav2.wmv", 2, 2, 44100, 64000, 1, 160, 120, Fourcc("WMV1"), 2046},
    {"wmv2-wmav1.wmv", 2, 1, 22050, 32000, 1, 160, 120, Fourcc("WMV2"), 2046},
    {"mp43-wmav2.asf", 2, 1, 22050, 32000, 1, 160, 120, Fourcc("MP43"), 2046},
    {"wmav1-22050-mono.wma", 1, 1, 22050, 32000, 0, 0, 0, 0, 1021},
    {"wmav2-44100-stereo.wma", 1, 2, 44100, 64000, 0, 0, 0, 0, 1021},
    {"audio-only.dvr-ms", 1, 1, 22050, 32000, 0, 0, 0, 0, 1021},
    // The bitrate table holds overhead: 34995 where the tools give 32000.
    {"wmv92-with-audio.wmv", 1, 2, 32000, 34995, 2, 320, 240, Fourcc("WMV3"), 1024},
    // ffprobe refuses the file; MediaInfo reads 94.132 s, and 20008 bit/s
    // (the format's bytes per second) where the bitrate table holds 20546.
    {"exiftool-ASF.wmv", 1, 2, 22050, 20546, 2, 160, 120, Fourcc("WVP2"), 94132},
};

TEST(AsfFixtureTools, StreamsAndDurationsAreTheToolsFigures) {
    for (const ToolRow& row : kToolRows) {
        SCOPED_TRACE(row.file);
        ReaderOn r(AsfFile(row.file));
        ASSERT_EQ(r.Open(), ASF_OK);
        AsfFileProperties p{};
        ASSERT_EQ(asf_get_file_properties(r.get(), &p), ASF_OK);
        // The stored play duration includes the preroll and the tools' figure does not. With a
        // preroll of 3100 ms, a play duration of 5146 ms would give 2046.
        EXPECT_EQ(p.playDuration - p.preroll, row.durationMs);
        AsfAudioStreamInfo a{};
        ASSERT_EQ(asf_get_audio_stream_info(r.get(), row.audioNumber, &a), ASF_OK);
        EXPECT_EQ(a.channels, row.channels);
        EXPECT_EQ(a.samplesPerSecond, row.rate);
        EXPECT_EQ(a.bitRate, row.bitRate);
        AsfVideoStreamInfo v{};
        if (row.videoNumber == 0) {
            // Stream 1 does exist in these rows, but as the audio stream, so the getter has to
            // refuse it by kind and not merely by number.
            EXPECT_EQ(asf_get_video_stream_info(r.get(), 1, &v), ASF_NO_SUCH_STREAM);
            // Audio-only: the indexes are not read at all.
            EXPECT_EQ(r->indexCount, 0);
            continue;
        }
        ASSERT_EQ(asf_get_video_stream_info(r.get(), row.videoNumber, &v), ASF_OK);
        EXPECT_EQ(v.width, row.width);
        EXPECT_EQ(v.height, row.height);
        EXPECT_EQ(v.fourcc, row.fourcc);
    }
}

TEST(AsfFixtureTools, CodecNamesAndTextsConvert) {
    // The WMV 9 sample names its codecs; the list puts audio first, so the
    // video's position in the stream list (1) is its codec entry.
    ReaderOn r(AsfFile("wmv92-with-audio.wmv"));
    ASSERT_EQ(r.Open(), ASF_OK);
    AsfCodecEntry e{};
    ASSERT_EQ(asf_get_codec_entry(r.get(), 1, &e), ASF_OK);
    EXPECT_TRUE(asf_text_equals(e.name, e.nameLength, "Windows Media Video 9"));
    EXPECT_EQ(asf_text_to_ansi(e.name, e.nameLength), "Windows Media Video 9");

    ReaderOn x(AsfFile("exiftool-ASF.wmv"));
    ASSERT_EQ(x.Open(), ASF_OK);
    const AsfExtContentDescription* ecd = nullptr;
    ASSERT_EQ(asf_get_extended_content_description(x.get(), &ecd), ASF_OK);
    ASSERT_NE(ecd, nullptr);
    std::string genre;
    for (std::uint16_t i = 0; i < ecd->count; ++i) {
        const AsfContentDescriptor& d = ecd->descriptors[i];
        // The type is checked first so that a number or binary value is never converted as text.
        // Should the name occur twice, the last value wins.
        if (d.valueType == kAsfValueString && asf_text_equals(d.name, d.nameLength / 2u, "WM/Genre"))
            genre = asf_bytes_to_ansi(d.value, d.valueLength / 2u);
    }
    EXPECT_EQ(genre, "Photo Story");
}

}  // namespace
