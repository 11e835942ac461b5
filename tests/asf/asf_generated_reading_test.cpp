// Reading generated files in both read modes: key frames, lost fragments,
// compressed payloads, lengths that lie, bad and opaque packets, joins of
// a second stream of a kind, the selection results, and packets beyond
// 2 GiB.
#include <gtest/gtest.h>

#include <cstdio>

#include "asf_reading_support.h"
#include "asf_exercise.h"
#include "asf_stream_builder.h"

namespace {

using namespace asftest;

constexpr std::uint32_t kPreroll = 100;

// One delivery as the tests state it. A payload written at 280 with the generated files' preroll
// of 100 is expected at 180.
struct Expected {
    std::uint32_t stream;
    std::uint32_t size;
    std::int64_t time;  // the preroll removed
};

// Lets GoogleTest print a mismatch readably, for example as #2{42 @180}.
std::ostream& operator<<(std::ostream& os, const Expected& e) {
    return os << "#" << e.stream << "{" << e.size << " @" << e.time << "}";
}

std::vector<Expected> Summary(const std::vector<Sample>& samples) {
    std::vector<Expected> out;
    for (const Sample& s : samples) out.push_back({s.stream, s.object.size, s.object.time});
    return out;
}

// Comparing two vectors of Expected finds this operator through the type's own namespace, so it
// has to stay in the same namespace as Expected.
bool operator==(const Expected& a, const Expected& b) {
    return a.stream == b.stream && a.size == b.size && a.time == b.time;
}

// Opens the file in a read mode and selects every stream compressed.
struct Opened {
    // The reader must outlive the two results, as the tests go on reading through it. A select of
    // -1 means that opening failed and no selection was tried, so a test that asserts only select
    // still catches a failed open.
    ReaderOn reader;
    AsfStatus open = -1, select = -1;
    Opened(const Bytes& file, std::uint32_t mode, std::vector<std::pair<std::uint16_t, std::uint32_t>> modes = {})
        : reader(file) {
        open = asf_open(reader.handle(), kAsfOutputCompressed, 0, -1, mode);
        if (open != ASF_OK) return;
        if (modes.empty())
            for (const AsfStreamEntry& e : reader->streamList) modes.push_back({e.streamNumber, kAsfModeCompressed});
        select = Select(reader.get(), modes);
    }
};

// The parameter is the read mode, so each test body runs once queued and once with cursors; where
// the two modes differ by design, the body branches on Cursor().
class AsfGeneratedReading : public ::testing::TestWithParam<std::uint32_t> {
protected:
    std::uint32_t Mode() const { return GetParam(); }
    bool Cursor() const { return GetParam() == kAsfReadCursor; }
};

std::string ModeName(const ::testing::TestParamInfo<std::uint32_t>& info) {
    return info.param == kAsfReadCursor ? "Cursor" : "Queued";
}

// The first two frames, 40 and 41 bytes, are not key frames and come before any key frame, so both
// are dropped. From the key frame at 280 onwards everything is delivered, including the 43-byte
// frame that is no key frame itself.
TEST_P(AsfGeneratedReading, VideoBeforeTheFirstKeyFrameIsNeverDelivered) {
    GenFile f;
    f.streams = {VideoStream(2)};
    f.packets = OnePerPacket({Whole(2, 200, 40), Whole(2, 240, 41), Whole(2, 280, 42, true), Whole(2, 320, 43),
                              Whole(2, 360, 44, true)});
    Opened o(f.Build(), Mode());
    ASSERT_EQ(o.select, ASF_OK);
    const std::vector<Sample> got = ReadAll(o.reader.get());
    const std::vector<Expected> want = {{2, 42, 180}, {2, 43, 220}, {2, 44, 260}};
    EXPECT_EQ(Summary(got), want);
    ASSERT_FALSE(got.empty());
    EXPECT_TRUE(got[0].object.key);
    // A generated payload is filled with the low byte of its time: 280 is 256 + 24, so all 42
    // bytes are 24.
    EXPECT_EQ(got[0].bytes, Bytes(42, static_cast<std::uint8_t>(280)));
}

// The second object has a gap: its fragments cover bytes 0 to 149 and 200 to 299 of 300, so bytes
// 150 to 199 never arrive.
TEST_P(AsfGeneratedReading, FragmentsJoinAndALostOneDropsItsObject) {
    GenFile f;
    f.streams = {VideoStream(2)};
    f.packets = OnePerPacket({Fragment(2, 200, 300, 0, 150, true), Fragment(2, 200, 300, 150, 150, true),
                              Fragment(2, 240, 300, 0, 150), Fragment(2, 240, 300, 200, 100),
                              Whole(2, 280, 60)});
    Opened o(f.Build(), Mode());
    ASSERT_EQ(o.select, ASF_OK);
    const std::vector<Sample> got = ReadAll(o.reader.get());
    ASSERT_FALSE(got.empty());
    // The first object is its two fragments in order.
    Bytes joined(150, static_cast<std::uint8_t>(200));
    // A fragment's fill is its time plus its offset, cut to a byte: 200 + 150 = 350 gives 94. The
    // two halves therefore differ, and swapped or repeated fragments would be noticed.
    joined.insert(joined.end(), 150, static_cast<std::uint8_t>(350));
    EXPECT_EQ(got[0].bytes, joined);
    if (Cursor()) {
        // The cursor hands out what came of the broken object, then a ready
        // state with nothing to hand out.
        const std::vector<Expected> want = {{2, 300, 100}, {2, 150, 140}, {2, 0, 140}, {2, 60, 180}};
        // The 150 bytes at 140 are the part before the gap, and the entry of size 0 at the same
        // time is the empty ready state. Reading then recovers with the whole object at 180.
        EXPECT_EQ(Summary(got), want);
    } else {
        // A queue hands out complete objects only, so the object at 140 is missing altogether.
        const std::vector<Expected> want = {{2, 300, 100}, {2, 60, 180}};
        EXPECT_EQ(Summary(got), want);
        const AsfQueue& q = o.reader->video[0]->data.queue;
        EXPECT_EQ(q.readPos, q.used) << "nothing left unread";
        EXPECT_LE(q.objects, 1u) << "the last object taken, the broken one gone";
    }
}

TEST_P(AsfGeneratedReading, CompressedPayloadsGiveOneObjectPerSubPayload) {
    GenFile f;
    f.streams = {AudioStream(1), VideoStream(2)};
    // A compressed payload carries a start time, a step and several objects, each behind a
    // one-byte length. Start 300 and step 40 put the three video objects at 200, 240 and 280 once
    // the preroll is off; the audio step of 20 gives 200 and 220.
    f.packets = {{{Compressed(2, 300, 40, {10, 20, 30}, true), Compressed(1, 300, 20, {7, 9})}},
                 // A first length of 0 and a first length past the payload:
                 // both payloads are passed over.
                 {{Compressed(2, 420, 40, {0, 5}), Compressed(2, 420, 40, {5})}},
                 {{Whole(2, 500, 12)}}};
    // The last payload's only length claims more than its area holds.
    f.packets[1].payloads[1].data[0] = 50;
    Opened o(f.Build(), Mode());
    ASSERT_EQ(o.select, ASF_OK);
    const std::vector<Sample> got = ReadAll(o.reader.get());
    auto by = ByStream(got);
    // Nothing from the packet at 420 appears, not even the 5-byte object behind the zero length.
    // The 12-byte object after it shows that reading goes on.
    const std::vector<MediaObject> video = {{10, 200, true}, {20, 240, true}, {30, 280, true}, {12, 400, false}};
    const std::vector<MediaObject> audio = {{7, 200, true}, {9, 220, true}};
    EXPECT_EQ(by[2], video);
    // Sets the key flag on both sides, so that the audio comparison rests on sizes and times
    // alone.
    for (MediaObject& m : by[1]) m.key = true;
    EXPECT_EQ(by[1], audio);
    for (const Sample& s : got)
        if (s.stream == 2 && s.object.size == 20) {
            // The 20-byte object is the second in its payload and must hold nothing but its own
            // fill; a wrong boundary would let in a length byte or a neighbour's data.
            EXPECT_EQ(s.bytes, Bytes(20, 0xA1));
        }
}

// Each damaged packet carries one kind of false length, between an intact first and last object
// that must both arrive in either mode.
TEST_P(AsfGeneratedReading, LengthsThatLieAreCutOrPassedOver) {
    GenFile f;
    f.streams = {VideoStream(2)};
    GenPayload overrun = Whole(2, 240, 30);
    overrun.statedLength = 2000;  // past its packet
    GenPayload subPast = Compressed(2, 260, 10, {10, 4});
    // The payload is laid out as a length byte, 10 data bytes, then the next length byte, which
    // puts the second length at index 11. It now claims 200 where 4 bytes follow, so only the
    // 10-byte object at 160 survives.
    subPast.data[11] = 200;  // the second sub-payload would run past the payload
    GenPayload huge = Whole(2, 300, 80);
    huge.objectSize = 0x7FFFFFF0;  // larger than the file
    f.packets = {{{Whole(2, 200, 20, true)}}, {{overrun, Whole(2, 250, 5)}}, {{subPast}}, {{huge}},
                 {{Whole(2, 340, 16)}}};
    Opened o(f.Build(), Mode());
    ASSERT_EQ(o.select, ASF_OK);
    const std::vector<Sample> got = ReadAll(o.reader.get());
    std::vector<std::pair<std::uint32_t, std::int64_t>> seen;
    for (const Sample& s : got) seen.push_back({s.object.size, s.object.time});
    // The object larger than the file ends where the next one begins in
    // cursor reading and is dropped as incomplete from a queue.
    const std::vector<std::pair<std::uint32_t, std::int64_t>> cursor = {{20, 100}, {10, 160}, {80, 200}, {16, 240}};
    // The times 140 and 150 are missing in both modes: a payload that overruns its packet is lost
    // together with the payload behind it.
    const std::vector<std::pair<std::uint32_t, std::int64_t>> queued = {{20, 100}, {10, 160}, {16, 240}};
    EXPECT_EQ(seen, Cursor() ? cursor : queued);
    for (const Sample& s : got) EXPECT_LE(s.bytes.size(), 80u);
    // The limit grows with the file's real size. Reserving room for the stated object size of
    // nearly 2 GiB would exceed it by far.
    EXPECT_LE(o.reader->video[0]->data.queue.data.size(), 2 * 65536 + 8 * f.Build().size());
}

// The damaged and the opaque packet sit between intact ones, so the later objects arrive only if
// reading continues past both.
TEST_P(AsfGeneratedReading, BadPacketsAreReportedOnceAndOpaqueOnesPassedOver) {
    GenFile f;
    f.streams = {AudioStream(1), VideoStream(2)};
    GenPacket bad;
    bad.damaged = true;
    GenPacket opaque;
    opaque.opaque = true;
    f.packets = {{{Whole(2, 200, 20, true), Whole(1, 200, 30)}}, bad, opaque,
                 {{Whole(2, 240, 21), Whole(1, 240, 31)}}, {{Whole(2, 280, 22), Whole(1, 280, 32)}}};
    Opened o(f.Build(), Mode());
    ASSERT_EQ(o.select, ASF_OK);
    std::vector<Sample> got;
    std::vector<AsfStatus> failures;
    // Reads by hand because a failure must be recorded and then read past. The limit of 40 calls
    // is ample for six objects and ends the test if a reader keeps failing on the same packet.
    for (int i = 0; i < 40; ++i) {
        std::uint32_t stream = 0, info = 0;
        const AsfStatus st = asf_read_next_sample(o.reader.get(), &stream, &info, 0);
        // The end can show in two ways: as its own status, or as ASF_OK with no stream.
        if (st == ASF_END_OF_DATA || (st == ASF_OK && stream == kAsfNoStream)) break;
        if (st != ASF_OK) {
            failures.push_back(st);
            continue;
        }
        got.push_back(Take(o.reader.get(), stream, info));
    }
    for (AsfStatus st : failures) EXPECT_EQ(st, ASF_BAD_PACKET);
    // The packet loop reports it once; a cursor meets it while moving on
    // after the object before it was handed out, and passes it over.
    EXPECT_EQ(failures.size(), Cursor() ? 0u : 1u);
    auto by = ByStream(got);
    // These counts have to be asserted before the third element of each list is looked at. The
    // sizes 32 and 22 belong to the last packet.
    ASSERT_EQ(by[1].size(), 3u);
    ASSERT_EQ(by[2].size(), 3u);
    EXPECT_EQ(by[1][2].size, 32u);
    EXPECT_EQ(by[2][2].size, 22u);
}

INSTANTIATE_TEST_SUITE_P(Modes, AsfGeneratedReading, ::testing::Values(kAsfReadQueued, kAsfReadCursor), ModeName);

// Ten times from 200 to 560 give each audio stream ten objects, with stream 3 always 5 ms behind
// stream 1.
TEST(AsfQueuedReading, ASecondStreamOfAKindJoinsWithItsNextStoredPayload) {
    GenFile f;
    f.streams = {AudioStream(1), AudioStream(3)};
    std::vector<GenPayload> payloads;
    for (std::uint32_t t = 200; t < 600; t += 40) {
        payloads.push_back(Whole(1, t, 10));
        payloads.push_back(Whole(3, t + 5, 11));
    }
    f.packets = OnePerPacket(payloads);
    Opened o(f.Build(), kAsfReadQueued);
    ASSERT_EQ(o.select, ASF_OK);
    ASSERT_EQ(o.reader->active.size(), 1u) << "the second audio stream waits to join";
    EXPECT_EQ(o.reader->audio[1]->data.pendingJoin, 1u);
    const std::vector<Sample> got = ReadAll(o.reader.get());
    EXPECT_EQ(o.reader->active.size(), 2u);
    auto by = ByStream(got);
    // All ten objects of both streams must arrive: joining late must not cost stream 3 the payload
    // that lets it join.
    EXPECT_EQ(by[1].size(), 10u);
    EXPECT_EQ(by[3].size(), 10u);
}

TEST(AsfSelection, ResultsOfTheDecoderSetUp) {
    // One stream for each decoder outcome: audio that is refused decoding (1), a video type that
    // decodes (2), one without a decoder (3) and one whose decoder refuses it (4).
    const Bytes wma = [] {
        GenFile f;
        f.streams = {AudioStream(1), VideoStream(2, Pic("WMV1")), VideoStream(3, Pic("MPG4")),
                     VideoStream(4, Pic("MP4S"))};
        f.packets = OnePerPacket({Whole(2, 200, 10, true)});
        return f.Build();
    }();
    // The modes list may leave streams out, and those stay off. The active count is checked after
    // failures too, since a failed set-up can still leave streams to read.
    struct Case {
        const char* what;
        std::uint32_t format;
        std::vector<std::pair<std::uint16_t, std::uint32_t>> modes;
        AsfStatus result;
        std::size_t active;
    };
    // The counts follow from what happens to each failed stream. Audio and stream 3 fall back to
    // compressed reading and stay active, while the refused stream 4 drops out. So audio with
    // stream 3 leaves 2 active, audio with stream 4 leaves 1, and stream 4 alone leaves 0.
    const Case cases[] = {
        {"everything off", kAsfOutputYUY2, {{1, kAsfModeOff}, {2, kAsfModeOff}}, ASF_NOTHING_SELECTED, 0},
        {"a FOURCC without a decoder read compressed", kAsfOutputYUY2, {{3, kAsfModeDecoded}}, ASF_VIDEO_SETUP_FAILED, 1},
        {"a decoder that refuses the FOURCC", kAsfOutputYUY2, {{4, kAsfModeDecoded}}, ASF_VIDEO_SETUP_FAILED, 0},
        {"decoded video while the format keeps compressed data", kAsfOutputCompressed, {{2, kAsfModeDecoded}},
         ASF_VIDEO_SETUP_FAILED, 0},
        {"WMA decoded: refused, read compressed", kAsfOutputYUY2, {{1, kAsfModeDecoded}, {2, kAsfModeCompressed}},
         ASF_AUDIO_SETUP_FAILED, 2},
        {"WMA decoded and an unknown FOURCC decoded", kAsfOutputYUY2, {{1, kAsfModeDecoded}, {3, kAsfModeDecoded}},
         ASF_NO_DECODER_AT_ALL, 2},
        {"WMA decoded and a decoder refusal", kAsfOutputYUY2, {{1, kAsfModeDecoded}, {4, kAsfModeDecoded}},
         ASF_READ_FAILED, 1},
        {"WMV1 decoded, the rest off", kAsfOutputYUY2, {{2, kAsfModeDecoded}}, ASF_OK, 1},
    };
    // Every case opens its own reader, so no selection carries over from the one before.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ReaderOn r(wma);
        ASSERT_EQ(asf_open(r.handle(), c.format, 0, -1, kAsfReadCursor), ASF_OK);
        EXPECT_EQ(Select(r.get(), c.modes), c.result);
        EXPECT_EQ(r->active.size(), c.active);
        if (c.result == ASF_AUDIO_SETUP_FAILED) {
            EXPECT_EQ(r->audio[0]->decoded, 0u) << "read compressed";
            EXPECT_EQ(r->audio[0]->data.selected, 1u);
        }
    }
    // The same decoded selection twice: the decoder and the entry stay.
    ReaderOn r(wma);
    ASSERT_EQ(asf_open(r.handle(), kAsfOutputYUY2, 0, -1, kAsfReadCursor), ASF_OK);
    ASSERT_EQ(Select(r.get(), {{2, kAsfModeDecoded}}), ASF_OK);
    void* decoder = r->video[0]->wmvDecoder.Get();
    ASSERT_NE(decoder, nullptr);
    // Marked finished by hand, to show that selecting again makes the entry readable from the
    // start while the decoder object is kept.
    r->active[0].finished = 1;
    ASSERT_EQ(Select(r.get(), {{2, kAsfModeDecoded}}), ASF_OK);
    EXPECT_EQ(r->video[0]->wmvDecoder.Get(), decoder);
    ASSERT_EQ(r->active.size(), 1u);
    EXPECT_EQ(r->active[0].finished, 0u);
    // Refusals before anything is applied.
    AsfReader* handle = r.get();
    EXPECT_EQ(asf_open_decoders(&handle, nullptr), ASF_BAD_ARGUMENT);
    // The call takes no count, so the array needs one entry for each of the file's four streams.
    // Only the first is wrong: it says 9 where the file has 1.
    std::vector<AsfStreamEntry> unknown = {{9, kAsfModeCompressed}, {2, 0}, {3, 0}, {4, 0}};
    EXPECT_EQ(asf_open_decoders(&handle, unknown.data()), ASF_UNKNOWN_STREAM);
    std::uint32_t stream = 0, info = 0;
    EXPECT_EQ(asf_read_next_sample(nullptr, &stream, &info, 0), ASF_BAD_ARGUMENT);
    EXPECT_EQ(asf_read_next_sample(r.get(), nullptr, &info, 0), ASF_BAD_ARGUMENT);
}

TEST(AsfSelection, NothingActiveReadsNothingAndResyncWithoutVideoChangesNothing) {
    GenFile f;
    f.streams = {AudioStream(1)};
    f.packets = OnePerPacket({Whole(1, 200, 10)});
    ReaderOn r(f.Build());
    ASSERT_EQ(r.Open(), ASF_OK);
    std::uint32_t stream = 0, info = 0;
    // Having no selection looks like the end of the data but does not last: the same reader
    // delivers its one object after the selection below.
    EXPECT_EQ(asf_read_next_sample(r.get(), &stream, &info, 0), ASF_END_OF_DATA);
    EXPECT_EQ(stream, kAsfNoStream);
    ASSERT_EQ(Select(r.get(), {{1, kAsfModeCompressed}}), ASF_OK);
    EXPECT_EQ(asf_resync_video(r.get()), ASF_OK);
    EXPECT_EQ(asf_resync_video(nullptr), ASF_BAD_ARGUMENT);
    const std::vector<Sample> got = ReadAll(r.get());
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].object.size, 10u);
}

// The objects lie at 100 and 140 ms, so a target of 1000 finds nothing. The cursor is copied
// beforehand to show that the failed call moved neither its position nor its state.
TEST(AsfCursorReading, PlacingPastTheLastPayloadLeavesTheCursor) {
    GenFile f;
    f.streams = {VideoStream(2)};
    f.packets = OnePerPacket({Whole(2, 200, 10, true), Whole(2, 240, 10)});
    Opened o(f.Build(), kAsfReadCursor);
    ASSERT_EQ(o.select, ASF_OK);
    const AsfCursor before = o.reader->video[0]->data.cursor;
    std::uint64_t reached = 7;
    EXPECT_EQ(asf_position_stream_cursor(o.reader.get(), 2, 1000, &reached), ASF_END_OF_DATA);
    EXPECT_EQ(o.reader->video[0]->data.cursor.current, before.current);
    EXPECT_EQ(o.reader->video[0]->data.cursor.state, before.state);
    EXPECT_EQ(asf_position_stream_cursor(o.reader.get(), 9, 0, &reached), ASF_BAD_ARGUMENT);
    // At 120 ms the second payload is found; the one before it is reached.
    EXPECT_EQ(asf_position_stream_cursor(o.reader.get(), 2, 120, &reached), ASF_OK);
    EXPECT_EQ(reached, 100u);
}

// A sparse file whose packets lie beyond 2 GiB: holes of zeros before
// them, a simple index that points at them.
TEST(AsfLargeFile, PacketsBeyondTwoGigabytesReadAndSeek) {
    constexpr std::uint32_t kPacket = 65536;
    // 2 GiB is 32768 packets of 65536 bytes. The 16 more add 1 MiB, so that the real packets begin
    // clearly above the limit of a signed 32-bit offset.
    constexpr std::uint64_t kHole = (2ull << 30) / kPacket + 16;  // packets of zeros
    GenFile f;
    f.streams = {VideoStream(2)};
    f.props.packetSize = kPacket;
    f.props.playDuration = 4000 * 10000ull;
    const std::vector<GenPacket> tail = OnePerPacket({Whole(2, 3000, 100, true), Whole(2, 3040, 101)});
    // The header and data heading with the real packet count, then the hole.
    FileProps p = f.props;
    p.packetCount = static_cast<std::uint32_t>(kHole + tail.size());
    Builder head;
    head.bytes(MinimalHeader(f.streams, p));
    // The object's size includes its own 50-byte heading as well as the hole and the two real
    // packets, 32786 packets in all.
    head.bytes(DataObjectHeading(50 + static_cast<std::uint64_t>(p.packetCount) * kPacket, p.packetCount));
    const Bytes start = head.build();
    const fs::path path = testsupport::TempDir() / "sparse-beyond-2GiB.asf";
    std::FILE* out = std::fopen(path.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    std::fwrite(start.data(), 1, start.size(), out);
    const std::uint64_t first = start.size();
    // The packet before the real ones is read by the index's restart.
    GenPacket opaque;
    opaque.opaque = true;
    // Writing after a seek past the end leaves the skipped range as zeros. The target is the last
    // packet of the hole, which becomes a parsable opaque packet, and the real packets then follow
    // it directly.
    ASSERT_EQ(std::fseek(out, static_cast<long>(first + (kHole - 1) * kPacket), SEEK_SET), 0);
    const Bytes before = PacketBytes(opaque, kPacket);
    std::fwrite(before.data(), 1, before.size(), out);
    for (const GenPacket& g : tail) {
        const Bytes b = PacketBytes(g, kPacket);
        std::fwrite(b.data(), 1, b.size(), out);
    }
    // One entry per second: every second but the third points at the
    // first real packet.
    std::vector<std::pair<std::uint32_t, std::uint16_t>> entries;
    // Five entries, for seconds 0 to 4, all name packet 32784 with a count of 1.
    for (int s = 0; s <= 4; ++s) entries.push_back({static_cast<std::uint32_t>(kHole), 1});
    const Bytes index = SimpleIndexObject(10000000, entries);
    std::fwrite(index.data(), 1, index.size(), out);
    std::fclose(out);
    ASSERT_GT(fs::file_size(path), 2ull << 30);

    ReaderOn r(path);
    ASSERT_EQ(asf_open(r.handle(), kAsfOutputCompressed, 0, -1, kAsfReadCursor), ASF_OK);
    ASSERT_EQ(r->indexCount, 1);
    ASSERT_EQ(Select(r.get(), {{2, kAsfModeCompressed}}), ASF_OK);
    // Placed at the start time through the index: the first real packet.
    EXPECT_EQ(r->video[0]->data.cursor.current, first + kHole * kPacket);
    std::uint64_t reached = 0;
    ASSERT_EQ(asf_seek(r.get(), 2900, &reached), ASF_OK);
    EXPECT_EQ(reached, 2900u);
    const std::vector<Sample> got = ReadAll(r.get());
    // The seek reports the 100-byte object at 2900 as reached, and the reading after it is
    // expected to deliver only the next one, written at 3040 and filled with 224.
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].object.size, 101u);
    EXPECT_EQ(got[0].bytes, Bytes(101, static_cast<std::uint8_t>(3040)));
    fs::remove(path);
}

}  // namespace

namespace {

// Audio is stored behind the first video object but has the same time, 100, and is expected to
// come out first. The file's first packet is also its last, so all three objects must be delivered
// without another packet to follow.
TEST(AsfQueuedReading, AOnePacketFileIsRead) {
    GenFile f;
    f.streams = {AudioStream(1), VideoStream(2)};
    f.packets = {{{Whole(2, 200, 20, true), Whole(1, 200, 30), Whole(2, 240, 21)}}};
    Opened o(f.Build(), kAsfReadQueued);
    ASSERT_EQ(o.select, ASF_OK);
    const std::vector<Expected> want = {{1, 30, 100}, {2, 20, 100}, {2, 21, 140}};
    EXPECT_EQ(Summary(ReadAll(o.reader.get())), want);
}

// A queue of 300 bytes that grows once to 600: the third object finds no
// room, and its later fragment must not join the object before it.
TEST(AsfQueuedReading, AnObjectWithoutRoomLeavesNoFragmentBehind) {
    GenFile f;
    f.streams = {VideoStream(2)};
    f.props.maxBitrate = 800;
    // By whole objects, 250 + 200 = 450 exceeds 300 and triggers the single growth, and 450 + 200
    // = 650 then exceeds 600. The third object is refused at its first fragment, so its second
    // one, of 50 bytes, has nothing to attach to.
    f.packets = OnePerPacket({Whole(2, 200, 250, true), Fragment(2, 240, 200, 0, 100), Fragment(2, 240, 200, 100, 100),
                              Fragment(2, 280, 200, 0, 150), Fragment(2, 280, 200, 150, 50)});
    Opened o(f.Build(), kAsfReadQueued);
    ASSERT_EQ(o.select, ASF_OK);
    ASSERT_EQ(o.reader->video[0]->data.queue.capacity, 300u);
    const std::vector<Sample> got = ReadAll(o.reader.get());
    const std::vector<Expected> want = {{2, 250, 100}, {2, 200, 140}};
    EXPECT_EQ(Summary(got), want);
    ASSERT_EQ(got.size(), 2u);
    // The two halves are filled with 240 and, from 240 + 100 = 340, with 84, so bytes of the
    // refused object in this one would show.
    Bytes second(100, static_cast<std::uint8_t>(240));
    second.insert(second.end(), 100, static_cast<std::uint8_t>(340));
    EXPECT_EQ(got[1].bytes, second);
    EXPECT_EQ(o.reader->video[0]->data.queue.grown, 1u);
}

TEST(AsfCursorReading, AFailedReadWhilePlacingAStreamIsPassedUp) {
    GenFile f;
    f.streams = {VideoStream(2)};
    f.packets = OnePerPacket({Whole(2, 200, 10, true), Whole(2, 240, 10)});
    Bytes cut = f.Build();
    // Removes both packets except for the first 3 bytes. The header stays whole, so opening
    // succeeds, and the short read appears only when the selection places the stream on its first
    // packet.
    cut.resize(cut.size() - 2 * f.props.packetSize + 3);  // inside the first packet's header
    ReaderOn r(cut);
    ASSERT_EQ(r.Open(), ASF_OK);
    EXPECT_EQ(Select(r.get(), {{2, kAsfModeCompressed}}), ASF_SHORT_READ);
}

}  // namespace

namespace {

// A packet count far beyond the packets the file holds: every walk ends
// with the file, in both modes, with and without a seek.
TEST(AsfPacketCount, ACountBeyondTheFileEndsWithTheFile) {
    GenFile f;
    f.streams = {VideoStream(2, Pic("WMV1"))};
    f.packets = OnePerPacket({Whole(2, 200, 10, true), Whole(2, 240, 10)});
    Bytes file = f.Build();
    // The File Properties Object's data packet count, 56 bytes into it.
    const std::size_t props = 30;
    // Writes the 64-bit count in little-endian order: FE FF FF FF and four zeros, which is
    // 4294967294. The 56 bytes before it are the object's GUID and size (24), the file ID (16),
    // the file size (8) and the creation date (8).
    for (int i = 0; i < 8; ++i) file[props + 24 + 16 + 8 + 8 + static_cast<std::size_t>(i)] = i < 4 ? (i ? 0xFF : 0xFE) : 0;
    ReaderOn check(file);
    ASSERT_EQ(check.Open(), ASF_OK);
    // Confirms that the bytes written above hit the count. If the header layout changed, the test
    // would stop here instead of passing on a file with an ordinary count.
    ASSERT_EQ(check->packetCount, 0xFFFFFFFEu);
    const fs::path path = WriteTemp(file);
    for (const std::uint32_t mode : {kAsfReadQueued, kAsfReadCursor}) {
        for (const bool decoded : {false, true}) {
            // Each run gets a fresh file handle, which stays with the test: ExerciseReader closes
            // its reader before it returns, and the handle is closed afterwards.
            std::FILE* in = std::fopen(path.c_str(), "rb");
            ASSERT_NE(in, nullptr);
            ExerciseOptions o;
            o.readMode = mode;
            o.decodeVideo = decoded;
            // All four runs seek, to a time well past the last object at 140 ms, so the search
            // itself meets the end of the file.
            o.seekMs = 1000;
            // Null means that no rule was broken, but ExerciseReader also gives null when the file
            // does not open; the check of Open() above covers the header.
            EXPECT_EQ(ExerciseReader(in, o), nullptr);
            std::fclose(in);
        }
    }
}

}  // namespace
