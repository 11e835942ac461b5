// Reading samples from ffmpeg's files in both read modes against ffprobe's
// packet list, and the selection rules of the decoder set-up.
#include <gtest/gtest.h>

#include "asf_reading_support.h"
#include "asf_test_parse.h"

namespace {

using namespace asftest;

// Runs the reader over real ASF files and compares what it delivers, stream by stream, with the
// packets ffprobe lists. ParseAsf supplies the stream numbers and kinds, Select turns streams on,
// ReadAll drains the reader and ByStream groups the samples for comparison. Cursor reading takes
// one stream per reader, while queued reading takes all streams at once. The last test asks for
// decoded WMA and checks that compressed objects still arrive.
constexpr const char* kProbedFiles[] = {"wmv1-wmav2.wmv",       "wmv2-wmav1.wmv",       "mp43-wmav2.asf",
                                        "wmv2-named.wma",       "wmav1-22050-mono.wma", "wmav2-22050-mono.wma",
                                        "wmav1-44100-stereo.wma", "wmav2-44100-stereo.wma", "audio-only.dvr-ms"};

std::string TestName(const ::testing::TestParamInfo<const char*>& info) {
    std::string name = info.param;
    // GoogleTest accepts only letters, digits and underscores here, so "wmv2-named.wma" becomes
    // "wmv2_named_wma". Names must still differ after the replacement.
    for (char& c : name)
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    return name;
}

// ffprobe marks every audio packet key: only video keys are compared.
void CompareStream(const ParsedStream& s, std::vector<MediaObject> got, std::vector<MediaObject> want) {
    SCOPED_TRACE(s.number);
    // Kind 1 is video and keeps its flags. Both lists are copies, so overwriting them leaves the
    // caller's data alone.
    if (s.kind != 1) {
        for (MediaObject& m : got) m.key = true;
        for (MediaObject& m : want) m.key = true;
    }
    EXPECT_EQ(got, want);
}

class AsfReadingProbed : public ::testing::TestWithParam<const char*> {
protected:
    fs::path Path() const { return testsupport::DataDir() / "video" / "asf" / GetParam(); }
};

TEST_P(AsfReadingProbed, CursorReadingOfEachStreamGivesFfprobesPackets) {
    const ParsedAsf parsed = ParseAsf(testsupport::ReadFile(Path()));
    const auto probed = ProbeList(GetParam());
    ASSERT_EQ(probed.size(), parsed.streams.size());
    for (const auto& [index, packets] : probed) {
        // The probe's index is a position in the parsed stream list; the reader is addressed by
        // the stream number found there.
        const ParsedStream& s = parsed.streams.at(static_cast<std::size_t>(index));
        // A new reader for each stream starts at the beginning with no earlier selection.
        ReaderOn r(Path());
        ASSERT_EQ(r.Open(kAsfOutputCompressed, 0), ASF_OK);
        ASSERT_EQ(Select(r.get(), {{s.number, kAsfModeCompressed}}), ASF_OK);
        AsfStatus end = -1;
        const std::vector<Sample> samples = ReadAll(r.get(), &end);
        EXPECT_EQ(end, ASF_OK) << "cursor reading ends with stream 255";
        for (const Sample& x : samples) {
            // The comparison below looks only at this stream's group, so a sample from another
            // stream has to be caught here.
            ASSERT_EQ(x.stream, s.number);
            EXPECT_EQ(x.info, x.object.size) << "the delivery names the object's size";
        }
        CompareStream(s, ByStream(samples)[s.number], packets);
        // Past the end the reader keeps saying so.
        std::uint32_t stream = 0, info = 0;
        // The status stays ASF_OK at the end in cursor mode, so a caller has to test the stream
        // number to stop.
        EXPECT_EQ(asf_read_next_sample(r.get(), &stream, &info, 0), ASF_OK);
        EXPECT_EQ(stream, kAsfNoStream);
    }
}

TEST_P(AsfReadingProbed, QueuedReadingOfAllStreamsGivesThemInTimeOrder) {
    const ParsedAsf parsed = ParseAsf(testsupport::ReadFile(Path()));
    ReaderOn r(Path());
    ASSERT_EQ(asf_open(r.handle(), kAsfOutputCompressed, 0, -1, kAsfReadQueued), ASF_OK);
    std::vector<std::pair<std::uint16_t, std::uint32_t>> all;
    for (const ParsedStream& s : parsed.streams) all.push_back({s.number, kAsfModeCompressed});
    ASSERT_EQ(Select(r.get(), all), ASF_OK);
    AsfStatus end = -1;
    const std::vector<Sample> samples = ReadAll(r.get(), &end);
    // Unlike cursor reading, queued reading reports the end through the status.
    EXPECT_EQ(end, ASF_END_OF_DATA);
    const auto probed = ProbeList(GetParam());
    // Not const, because operator[] inserts an empty list for a stream that delivered nothing,
    // which then fails against a non-empty probe list.
    auto got = ByStream(samples);
    for (const auto& [index, packets] : probed) {
        const ParsedStream& s = parsed.streams.at(static_cast<std::size_t>(index));
        CompareStream(s, got[s.number], packets);
    }
    for (const Sample& x : samples) EXPECT_EQ(x.info, x.object.size) << x;
    // Each delivery is the earliest queued object: times never go back by
    // more than what the queues hold ahead of another stream.
    std::map<std::uint32_t, std::int64_t> last;
    for (const Sample& x : samples) {
        // The order is checked within each stream: times 0 and 20 on one stream pass even with 40
        // from another between them. A new map entry starts at 0, so a negative first time fails.
        EXPECT_GE(x.object.time, last[x.stream]) << x;
        last[x.stream] = x.object.time;
    }
}

INSTANTIATE_TEST_SUITE_P(Files, AsfReadingProbed, ::testing::ValuesIn(kProbedFiles), TestName);

}  // namespace

namespace {

// The WMA decoder refuses every format while its code tables are missing:
// a WMA stream asked decoded is read compressed, and the set-up says 39.
TEST(AsfReadingWma, AStreamAskedDecodedIsReadCompressed) {
    const fs::path path = testsupport::DataDir() / "video" / "asf" / "wmv1-wmav2.wmv";
    const ParsedAsf parsed = ParseAsf(testsupport::ReadFile(path));
    ReaderOn r(path);
    ASSERT_EQ(r.Open(kAsfOutputYUY2), ASF_OK);
    std::uint16_t audio = 0, video = 0;
    // The probe list is keyed by position and the reader by stream number, so both are kept.
    int audioIndex = 0;
    for (std::size_t i = 0; i < parsed.streams.size(); ++i) {
        if (parsed.streams[i].kind == 0) {
            audio = parsed.streams[i].number;
            audioIndex = static_cast<int>(i);
        }
        if (parsed.streams[i].kind == 1) video = parsed.streams[i].number;
    }
    // The failure status does not end the test: the selection still stands and the audio is read
    // below.
    ASSERT_EQ(Select(r.get(), {{audio, kAsfModeDecoded}, {video, kAsfModeOff}}), ASF_AUDIO_SETUP_FAILED);
    EXPECT_EQ(r->audio[0]->wmaDecoder.Get(), nullptr);
    EXPECT_EQ(r->audio[0]->decoded, 0u);
    const auto got = ByStream(ReadAll(r.get()));
    std::vector<MediaObject> want = ProbeList("wmv1-wmav2.wmv").at(audioIndex);
    // With no audio delivered, the empty list fails the comparison instead of at() throwing.
    std::vector<MediaObject> have = got.count(audio) ? got.at(audio) : std::vector<MediaObject>{};
    // Only the delivered side needs this, since ffprobe's audio packets are already marked key.
    for (MediaObject& m : have) m.key = true;
    EXPECT_EQ(have, want);
}

}  // namespace
