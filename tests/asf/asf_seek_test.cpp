// Seeking: through the simple index on ffmpeg's 4 s files against
// ffprobe's packet list, the scan path's cases, and the refusals.
#include <gtest/gtest.h>

#include <cctype>

#include "asf_reading_support.h"
#include "asf_stream_builder.h"
#include "asf_test_parse.h"
#include "wmv/support/avi_frames.h"
#include "wmv/support/wmv3_writer.h"

namespace {

using namespace asftest;

fs::path Fixture(const char* name) { return testsupport::DataDir() / "video" / "asf" / name; }

// The first object of the list at or after a time, and the last one before.
const MediaObject* FirstFrom(const std::vector<MediaObject>& list, std::int64_t time) {
    for (const MediaObject& m : list)
        if (m.time >= time) return &m;
    return nullptr;
}
std::int64_t LastBefore(const std::vector<MediaObject>& list, std::int64_t time) {
    std::int64_t last = -1;
    for (const MediaObject& m : list)
        if (m.time < time) last = m.time;
    return last;
}

Sample NextOf(AsfReader* r, std::uint32_t stream) {
    for (int i = 0; i < 1000; ++i) {
        std::uint32_t s = 0, info = 0;
        if (asf_read_next_sample(r, &s, &info, 0) != ASF_OK || s == kAsfNoStream) break;
        Sample x = Take(r, s, info);
        if (s == stream) return x;
    }
    return {};
}

struct SeekCase {
    const char* file;
    std::uint32_t time;  // ms
    std::uint32_t readMode;
    bool withAudio;
};

class AsfSeekIndexed : public ::testing::TestWithParam<SeekCase> {};

TEST_P(AsfSeekIndexed, RestartsAtTheIndexedPacketAndReachesFfprobesTimes) {
    const SeekCase c = GetParam();
    const ParsedAsf parsed = ParseAsf(testsupport::ReadFile(Fixture(c.file)));
    const auto probed = ProbeList(c.file, "ffprobe-seek-packets.csv");
    ASSERT_EQ(parsed.simpleIndexes.size(), 1u);
    const ParsedStream* video = nullptr;
    int videoIndex = -1;
    for (std::size_t i = 0; i < parsed.streams.size(); ++i)
        if (parsed.streams[i].kind == 1) {
            video = &parsed.streams[i];
            videoIndex = static_cast<int>(i);
        }
    ASSERT_NE(video, nullptr);
    const std::vector<MediaObject>& packets = probed.at(videoIndex);

    ReaderOn r(Fixture(c.file));
    ASSERT_EQ(asf_open(r.handle(), kAsfOutputCompressed, 0, -1, c.readMode), ASF_OK);
    std::vector<std::pair<std::uint16_t, std::uint32_t>> modes = {{video->number, kAsfModeCompressed}};
    if (c.withAudio)
        for (const ParsedStream& s : parsed.streams)
            if (s.kind == 0) modes.push_back({s.number, kAsfModeCompressed});
    ASSERT_EQ(Select(r.get(), modes), ASF_OK);
    std::uint64_t reached = 0;
    ASSERT_EQ(asf_seek(r.get(), c.time, &reached), ASF_OK);

    // The index entry of the time (the preroll counted) names the packet;
    // video restarts one packet earlier.
    const ParsedSimpleIndex& index = parsed.simpleIndexes[0];
    const std::uint64_t entry = (c.time + parsed.preroll) / (index.interval / 10000);
    ASSERT_LT(entry, index.entries.size());
    const std::uint64_t packet = index.entries[entry].first;
    const std::uint64_t restart = packet ? packet - 1 : 0;
    if (c.readMode == kAsfReadCursor) {
        EXPECT_EQ(r->currentPacketOffset, r->firstPacketOffset + restart * r->packetSize);
    }
    // The reached time is the last video object before the time; the next
    // one delivered is ffprobe's first at or after it.
    EXPECT_EQ(static_cast<std::int64_t>(reached), LastBefore(packets, c.time));
    const MediaObject* next = FirstFrom(packets, c.time);
    ASSERT_NE(next, nullptr);
    const Sample got = NextOf(r.get(), video->number);
    EXPECT_EQ(got.object.time, next->time);
    EXPECT_EQ(got.object.size, next->size);
    EXPECT_EQ(got.object.key, next->key);
}

INSTANTIATE_TEST_SUITE_P(
    Files, AsfSeekIndexed,
    ::testing::Values(SeekCase{"wmv1-wmav2-4s.wmv", 1500, kAsfReadCursor, false},
                      SeekCase{"wmv1-wmav2-4s.wmv", 2500, kAsfReadCursor, true},
                      SeekCase{"wmv2-wmav2-4s.wmv", 1500, kAsfReadCursor, true},
                      SeekCase{"wmv2-wmav2-4s.wmv", 2500, kAsfReadCursor, false},
                      SeekCase{"wmv1-wmav2-4s.wmv", 1450, kAsfReadCursor, true},
                      SeekCase{"wmv1-wmav2-4s.wmv", 1500, kAsfReadQueued, true},
                      SeekCase{"wmv2-wmav2-4s.wmv", 2500, kAsfReadQueued, true}),
    [](const auto& info) {
        std::string name = std::string(info.param.file).substr(0, 4) + "_" + std::to_string(info.param.time) +
                           (info.param.readMode == kAsfReadCursor ? "_cursor" : "_queued") +
                           (info.param.withAudio ? "_audio" : "");
        return name;
    });

// Decoded video through the simple index on the real files: the seek
// reaches the last video object before the time (for WMV1 and WMV2 past the
// P pictures this build does not decode), and after the resync the first
// picture is the first key frame at or after the time in ffprobe's list.
struct DecodedSeek {
    const char* folder;
    const char* csv;
    const char* file;
    std::uint32_t time;  // ms
};

class AsfSeekDecodedFiles : public ::testing::TestWithParam<DecodedSeek> {};

TEST_P(AsfSeekDecodedFiles, TheFirstPictureAfterTheResyncIsTheFirstKeyFrameAtOrAfterTheTime) {
    const DecodedSeek c = GetParam();
    const fs::path file = testsupport::DataDir() / c.folder / c.file;
    const ParsedAsf parsed = ParseAsf(testsupport::ReadFile(file));
    int videoIndex = -1;
    for (std::size_t i = 0; i < parsed.streams.size(); ++i)
        if (parsed.streams[i].kind == 1) videoIndex = static_cast<int>(i);
    ASSERT_GE(videoIndex, 0);
    const std::vector<MediaObject> packets = ProbeList(c.file, c.csv, c.folder).at(videoIndex);
    const MediaObject* key = nullptr;
    for (const MediaObject& m : packets)
        if (m.key && m.time >= c.time && !key) key = &m;
    ASSERT_NE(key, nullptr);

    ReaderOn r(file);
    ASSERT_EQ(asf_open(r.handle(), kAsfOutputYUY2, 0, -1, kAsfReadCursor), ASF_OK);
    const std::uint16_t video = r->video[0]->streamNumber;
    ASSERT_EQ(Select(r.get(), {{video, kAsfModeDecoded}}), ASF_OK);
    std::uint64_t reached = 0;
    ASSERT_EQ(asf_seek(r.get(), c.time, &reached), ASF_OK);
    EXPECT_EQ(static_cast<std::int64_t>(reached), LastBefore(packets, c.time));
    ASSERT_EQ(asf_resync_video(r.get()), ASF_OK);
    Bytes frame(176 * 144 * 2);
    for (int i = 0; i < 1000; ++i) {
        std::uint32_t s = 0, info = 0;
        ASSERT_EQ(asf_read_next_sample(r.get(), &s, &info, 0), ASF_OK) << "object " << i;
        ASSERT_EQ(s, video);
        if (info != 1) continue;
        std::uint32_t size = 0, isKey = 0;
        std::uint64_t time = 0;
        ASSERT_EQ(asf_get_video_frame(r.get(), frame.data(), static_cast<std::uint32_t>(frame.size()), &size, &time,
                                      &isKey, 0),
                  ASF_OK);
        EXPECT_EQ(size, frame.size());
        EXPECT_EQ(static_cast<std::int64_t>(time), key->time);
        EXPECT_EQ(r->video[0]->decodingKey, 1u);
        return;
    }
    ADD_FAILURE() << "no picture";
}

INSTANTIATE_TEST_SUITE_P(
    Files, AsfSeekDecodedFiles,
    ::testing::Values(DecodedSeek{"video/asf", "ffprobe-seek-packets.csv", "wmv1-wmav2-4s.wmv", 1450},
                      DecodedSeek{"video/asf", "ffprobe-seek-packets.csv", "wmv1-wmav2-4s.wmv", 1500},
                      DecodedSeek{"video/asf", "ffprobe-seek-packets.csv", "wmv2-wmav2-4s.wmv", 1450},
                      DecodedSeek{"video/asf", "ffprobe-seek-packets.csv", "wmv2-wmav2-4s.wmv", 2500},
                      DecodedSeek{"video/asf", "ffprobe-long-packets.csv", "wmv1-wmav2-30s.wmv", 3000},
                      DecodedSeek{"video/asf", "ffprobe-long-packets.csv", "wmv2-wmav2-30s.wmv", 3000},
                      DecodedSeek{"wmv", "gop_pb_176x144.packets.csv", "gop_pb_176x144.asf", 1450},
                      DecodedSeek{"wmv", "gop_pb_176x144.packets.csv", "gop_pb_176x144.asf", 1500},
                      DecodedSeek{"wmv", "gop_pb_176x144.packets.csv", "gop_pb_176x144.asf", 2500}),
    [](const auto& info) {
        std::string name = info.param.file;
        name = name.substr(0, name.find('.')) + "_" + std::to_string(info.param.time);
        for (char& ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return name;
    });

// A file without an index: audio payloads every 40 ms in packets of two.
Bytes AudioOnly() {
    GenFile f;
    f.streams = {AudioStream(1)};
    f.props.playDuration = 2100 * 10000ull;
    for (std::uint32_t t = 100; t < 2100; t += 80) f.packets.push_back({{Whole(1, t, 30), Whole(1, t + 40, 31)}});
    return f.Build();
}

TEST(AsfSeekScan, AudioReadCompressedRestartsAtThePacketBeforeTheTime) {
    const Bytes file = AudioOnly();
    for (const std::uint32_t mode : {kAsfReadCursor, kAsfReadQueued}) {
        SCOPED_TRACE(mode);
        ReaderOn r(file);
        ASSERT_EQ(asf_open(r.handle(), kAsfOutputCompressed, 0, -1, mode), ASF_OK);
        ASSERT_EQ(Select(r.get(), {{1, kAsfModeCompressed}}), ASF_OK);
        std::uint64_t reached = 0;
        ASSERT_EQ(asf_seek(r.get(), 1010, &reached), ASF_OK);
        // Payloads at 0, 40, ... ms after the preroll: 1000 is the last
        // before 1010.
        EXPECT_EQ(reached, 1000u);
        if (mode == kAsfReadCursor) {
            // The estimate (packet 12 of 25) holds payloads at 960 and 1000.
            EXPECT_EQ(r->currentPacketOffset, r->firstPacketOffset + 12ull * r->packetSize);
        }
        const Sample next = NextOf(r.get(), 1);
        EXPECT_EQ(next.object.time, 1040);
        EXPECT_EQ(next.object.size, 30u);
    }
}

TEST(AsfSeekScan, TimeZeroResetsWithoutReadingAndPastTheEndChangesNothing) {
    ReaderOn r(AudioOnly());
    ASSERT_EQ(r.Open(), ASF_OK);
    ASSERT_EQ(Select(r.get(), {{1, kAsfModeCompressed}}), ASF_OK);
    Sample first = NextOf(r.get(), 1);
    EXPECT_EQ(first.object.time, 0);
    NextOf(r.get(), 1);
    const AsfCursor before = r->audio[0]->data.cursor;
    std::uint64_t reached = 99;
    EXPECT_EQ(asf_seek(r.get(), 2001, &reached), ASF_BAD_ARGUMENT);
    EXPECT_EQ(r->audio[0]->data.cursor.current, before.current);
    EXPECT_EQ(r->audio[0]->data.cursor.state, before.state);
    EXPECT_EQ(asf_seek(r.get(), 1ull << 40, &reached), ASF_BAD_ARGUMENT);
    EXPECT_EQ(asf_seek(r.get(), 0, nullptr), ASF_BAD_ARGUMENT);
    EXPECT_EQ(asf_seek(nullptr, 0, &reached), ASF_BAD_ARGUMENT);
    ASSERT_EQ(asf_seek(r.get(), 0, &reached), ASF_OK);
    EXPECT_EQ(reached, 0u);
    EXPECT_EQ(r->packetLoopState, kAsfLoopReadPacket);
    // Nothing was read: the first object comes again.
    const Sample again = NextOf(r.get(), 1);
    EXPECT_EQ(again.object.time, 0);
    EXPECT_EQ(again.bytes, first.bytes);
}

TEST(AsfSeekScan, RefusalsBeforeAnythingIsSelected) {
    ReaderOn r(AudioOnly());
    ASSERT_EQ(r.Open(), ASF_OK);
    std::uint64_t reached = 0;
    EXPECT_EQ(asf_seek(r.get(), 100, &reached), ASF_BAD_ARGUMENT) << "no active stream";
    std::uint64_t offset = 0;
    EXPECT_EQ(asf_estimate_packet_offset(r.get(), 2101, &offset), ASF_BAD_ARGUMENT);
    ASSERT_EQ(asf_estimate_packet_offset(r.get(), 1050, &offset), ASF_OK);
    EXPECT_EQ(offset, r->firstPacketOffset + 12ull * r->packetSize);
}

// A simple index whose entries lie beyond the packets, or whose interval
// is 0, does not move reading.
TEST(AsfSeekIndex, EntriesOutOfRangeAreRefusedAndAZeroIntervalIgnored) {
    GenFile f;
    f.streams = {VideoStream(2)};
    for (std::uint32_t t = 100; t < 2100; t += 40) f.packets.push_back({{Whole(2, t, 20, (t - 100) % 480 == 0)}});
    f.props.playDuration = 2100 * 10000ull;
    struct Case {
        std::uint64_t interval;
        std::vector<std::pair<std::uint32_t, std::uint16_t>> entries;
        AsfStatus status;
    };
    const Case cases[] = {
        {10000000, {{0, 1}}, ASF_BAD_ARGUMENT},                       // the entry of 1.6 s is missing
        {10000000, {{0, 1}, {9999, 1}, {9999, 1}}, ASF_BAD_ARGUMENT},  // beyond the packet count
        {0, {{0, 1}}, ASF_OK},                                        // no interval: the scan path
    };
    for (const Case& c : cases) {
        GenFile g = f;
        g.trailing = {SimpleIndexObject(c.interval, c.entries)};
        ReaderOn r(g.Build());
        ASSERT_EQ(r.Open(), ASF_OK);
        ASSERT_EQ(r->indexCount, 1);
        ASSERT_EQ(Select(r.get(), {{2, kAsfModeCompressed}}), ASF_OK);
        std::uint64_t reached = 0;
        EXPECT_EQ(asf_seek(r.get(), 1500, &reached), c.status);
        if (c.status == ASF_OK) {
            EXPECT_EQ(reached, 1480u);
            EXPECT_EQ(NextOf(r.get(), 2).object.time, 1520);
        }
    }
}

}  // namespace

namespace {

// Decoded video with a simple index: objects every 40 ms, a key frame
// every 12, each of `fill` bytes (zeros: a picture header whose quantiser
// is out of range, the decoder's status 4; 0x55: a predicted picture
// without reference, status 3; 0x4A: a predicted picture at quantiser 5,
// which the older versions refuse, status 1, once a key frame has
// decoded). Key frames other than `refusedKey` hold `keyFrame` when given.
Bytes IndexedDecoded(const char* fourcc, std::uint8_t fill, const Bytes& keyFrame = {}, int refusedKey = -1) {
    GenFile f;
    const bool wmv3 = std::string(fourcc) == "WMV3";
    f.streams = {VideoStream(2, Pic(fourcc, wmv3 ? wmvtest::WriteSequenceHeader({}) : Bytes()))};
    f.props.playDuration = 2100 * 10000ull;
    f.props.packetSize = 4096;
    std::vector<std::pair<std::uint32_t, std::uint16_t>> entries;
    for (std::uint32_t k = 0; k < 50; ++k) {
        const bool key = k % 12 == 0;
        GenPayload p = Whole(2, 100 + 40 * k, 8, key);
        p.data.assign(8, fill);
        if (key && !keyFrame.empty() && static_cast<int>(k) != refusedKey) p.data = keyFrame;
        p.objectSize = static_cast<std::uint32_t>(p.data.size());
        f.packets.push_back({{p}});
    }
    // Entry i: the packet of the last key frame at or before i s.
    for (std::uint32_t i = 0; i <= 2; ++i) {
        std::uint32_t packet = 0;
        for (std::uint32_t k = 0; k < 50; k += 12)
            if (100 + 40 * k <= i * 1000) packet = k;
        entries.push_back({packet, 1});
    }
    f.trailing = {SimpleIndexObject(10000000, entries)};
    return f.Build();
}

TEST(AsfSeekDecoded, OlderVersionsSkipForwardPastPicturesTheyCannotDecode) {
    // A WMV1 key frame of ffmpeg's (176 x 144).
    const auto avi = wmvtest::ReadAviVideo(testsupport::ReadFile(testsupport::DataDir() / "wmv" / "ff_wmv1_q31_176x144.avi"));
    ASSERT_TRUE(avi);
    const Bytes& key = avi->frames[0];
    struct Case {
        const char* fourcc;
        std::uint8_t fill;
        int refusedKey;  // -1: every key frame is ffmpeg's; -2: none is
        AsfStatus seek;
        std::uint64_t reached;
        AsfStatus next;  // the object after the one reached
    };
    // A picture of the older versions that fails for want of its tables (a
    // header of status 4, or a predicted picture refused, 1) counts as a
    // sample taken at its time; a refused key frame (the one at 1.44 s that
    // the index gives), WMV3 and every other status end the seek.
    const Case cases[] = {{"WMV1", 0x00, -2, ASF_OK, 1480, ASF_FRAME_BAD_HEADER},
                          {"WMV2", 0x00, -2, ASF_OK, 1480, ASF_FRAME_BAD_HEADER},
                          {"MP43", 0x00, -2, ASF_OK, 1480, ASF_FRAME_BAD_HEADER},
                          {"WMV1", 0x4A, -1, ASF_OK, 1480, ASF_VIDEO_DECODER_FAILED},
                          {"WMV1", 0x4A, 36, ASF_VIDEO_DECODER_FAILED, 0, ASF_OK},
                          {"WMV3", 0x00, -2, ASF_FRAME_BAD_HEADER, 0, ASF_OK},
                          {"WMV1", 0x55, -2, ASF_FRAME_NO_REFERENCE, 0, ASF_OK}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.fourcc) + " " + std::to_string(c.fill) + " " + std::to_string(c.refusedKey));
        ReaderOn r(IndexedDecoded(c.fourcc, c.fill, c.refusedKey == -2 ? Bytes() : key, c.refusedKey));
        ASSERT_EQ(asf_open(r.handle(), kAsfOutputYUY2, 0, -1, kAsfReadCursor), ASF_OK);
        ASSERT_EQ(Select(r.get(), {{2, kAsfModeDecoded}}), ASF_OK);
        std::uint64_t reached = 0;
        EXPECT_EQ(asf_seek(r.get(), 1500, &reached), c.seek);
        if (c.seek != ASF_OK) continue;
        EXPECT_EQ(reached, c.reached);
        // Reading goes on with the object after the one reached.
        std::uint32_t stream = 0, info = 0;
        EXPECT_EQ(asf_read_next_sample(r.get(), &stream, &info, 0), c.next);
        std::uint32_t size = 0;
        std::uint64_t time = 0;
        asf_get_video_frame(r.get(), nullptr, 0, &size, &time, nullptr, 0);
        EXPECT_EQ(time, 1520u);
    }
}

}  // namespace

namespace {

// Video without a key frame gives no sample: the skip-forward ends with
// the data instead of waiting for a time that never comes.
TEST(AsfSeekScan, ASkipThatFindsNoSampleEndsWithTheData) {
    GenFile f;
    f.streams = {VideoStream(2)};
    f.props.playDuration = 2100 * 10000ull;
    for (std::uint32_t t = 100; t < 2100; t += 40) f.packets.push_back({{Whole(2, t, 20)}});
    for (const std::uint32_t mode : {kAsfReadCursor, kAsfReadQueued}) {
        SCOPED_TRACE(mode);
        ReaderOn r(f.Build());
        ASSERT_EQ(asf_open(r.handle(), kAsfOutputCompressed, 0, -1, mode), ASF_OK);
        ASSERT_EQ(Select(r.get(), {{2, kAsfModeCompressed}}), ASF_OK);
        std::uint64_t reached = 0;
        EXPECT_EQ(asf_seek(r.get(), 1000, &reached), ASF_END_OF_DATA);
    }
}

}  // namespace
