// The WMV decoder's input over the reader: pieces of at most 512 bytes
// behind the kept bytes that concatenate to the object or to the
// codec-private data, in both read modes, and the input's refusals.
#include <gtest/gtest.h>

#include "asf_reading_support.h"
#include "asf_stream_builder.h"

namespace {

using namespace asftest;

struct Pulled {
    Bytes bytes;  // the new bytes of every piece, in order
    std::vector<std::uint32_t> fresh;
    std::vector<AsfStatus> results;
    std::uint32_t lastMore = 1;
};

// Pulls one object as the decoder does, keeping `kept` bytes each time,
// until a piece says it is the last (or nothing comes).
Pulled Pull(AsfReader* r, std::uint32_t kept) {
    Pulled p;
    for (int i = 0; i < 1000; ++i) {
        std::uint8_t* data = nullptr;
        std::uint32_t length = 0, more = 0;
        const AsfStatus st = asf_supply_video_data(r, kept, &data, 4, &length, &more);
        p.results.push_back(st);
        p.lastMore = more;
        if (!data) break;
        EXPECT_GE(length, kept);
        p.fresh.push_back(length - kept);
        p.bytes.insert(p.bytes.end(), data + kept, data + length);
        if (more == 0) break;
    }
    return p;
}

// A video stream of objects: 512 bytes, 1300 bytes in two fragments, 5
// bytes, 1 byte.
Bytes Objects() {
    GenFile f;
    f.streams = {VideoStream(2)};
    f.props.packetSize = 1024;
    GenPayload a = Whole(2, 200, 512, true);
    GenPayload b1 = Fragment(2, 240, 1300, 0, 700), b2 = Fragment(2, 240, 1300, 700, 600);
    f.packets = OnePerPacket({a, b1, b2, Whole(2, 280, 5), Whole(2, 320, 1)});
    return f.Build();
}

Bytes ObjectBytes(std::size_t i) {
    switch (i) {
    case 0: return Bytes(512, static_cast<std::uint8_t>(200));
    case 1: {
        Bytes b(700, static_cast<std::uint8_t>(240));
        b.insert(b.end(), 600, static_cast<std::uint8_t>(240 + 700));
        return b;
    }
    case 2: return Bytes(5, static_cast<std::uint8_t>(280));
    default: return Bytes(1, static_cast<std::uint8_t>(320));
    }
}

class AsfSupply : public ::testing::TestWithParam<std::uint32_t> {};

TEST_P(AsfSupply, PiecesOfAtMost512BytesConcatenateToEachObject) {
    ReaderOn r(Objects());
    ASSERT_EQ(asf_open(r.handle(), kAsfOutputCompressed, 0, -1, GetParam()), ASF_OK);
    ASSERT_EQ(Select(r.get(), {{2, kAsfModeCompressed}}), ASF_OK);
    for (std::size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        std::uint32_t stream = 0, info = 0;
        ASSERT_EQ(asf_read_next_sample(r.get(), &stream, &info, 0), ASF_OK);
        ASSERT_EQ(stream, 2u);
        const Pulled p = Pull(r.get(), static_cast<std::uint32_t>(i * 2));
        EXPECT_EQ(p.bytes, ObjectBytes(i));
        EXPECT_EQ(p.lastMore, 0u);
        for (std::uint32_t n : p.fresh) EXPECT_LE(n, 512u);
        // Every piece but the last says more follow (0); the last says 10.
        ASSERT_FALSE(p.results.empty());
        EXPECT_EQ(p.results.back(), ASF_LAST_PIECE);
        for (std::size_t k = 0; k + 1 < p.results.size(); ++k) EXPECT_EQ(p.results[k], ASF_OK);
        if (i == 0) {
            EXPECT_EQ(p.fresh.size(), 1u) << "512 bytes are one piece";
        }
        // The object went to the decoder: nothing is left to copy out.
        r->video[0]->data.pending = 0;
    }
    // The end of the data: nothing, with more announced.
    std::uint32_t stream = 0, info = 0;
    asf_read_next_sample(r.get(), &stream, &info, 0);
    const Pulled after = Pull(r.get(), 0);
    EXPECT_TRUE(after.bytes.empty());
    EXPECT_EQ(after.lastMore, 1u);
    EXPECT_EQ(after.results.back(), ASF_LAST_PIECE);
}

TEST_P(AsfSupply, CodecPrivateDataComesThroughTheSameInput) {
    for (const std::size_t size : {0u, 5u, 512u, 700u}) {
        SCOPED_TRACE(size);
        GenFile f;
        Bytes data(size);
        for (std::size_t i = 0; i < size; ++i) data[i] = static_cast<std::uint8_t>(i * 7);
        f.streams = {VideoStream(2, Pic("WMV1", data))};
        f.packets = OnePerPacket({Whole(2, 200, 10, true)});
        ReaderOn r(f.Build());
        ASSERT_EQ(asf_open(r.handle(), kAsfOutputCompressed, 0, -1, GetParam()), ASF_OK);
        AsfVideoStream& v = *r->video[0];
        // As the decoder set-up runs it, in queued reading from a copy at
        // the queue's start.
        v.codecPrivateMode = 1;
        if (GetParam() == kAsfReadQueued) {
            v.data.queue.data = data;
            v.data.queue.used = static_cast<std::uint32_t>(size);
        }
        const Pulled p = Pull(r.get(), 4);
        EXPECT_EQ(p.bytes, data);
        EXPECT_EQ(p.lastMore, 0u);
        EXPECT_EQ(p.results.back(), ASF_LAST_PIECE);
        EXPECT_EQ(p.fresh.size(), size <= 512 ? 1u : 2u);
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, AsfSupply, ::testing::Values(kAsfReadQueued, kAsfReadCursor),
                         [](const auto& info) { return info.param == kAsfReadCursor ? "Cursor" : "Queued"; });

TEST(AsfSupplyCursor, SubPayloadObjectsWithoutADeltaAre33MillisecondsApart) {
    GenFile f;
    f.streams = {VideoStream(2)};
    f.packets = OnePerPacket({Compressed(2, 200, 0, {10, 20, 30}, true)});
    ReaderOn r(f.Build());
    ASSERT_EQ(r.Open(), ASF_OK);
    ASSERT_EQ(Select(r.get(), {{2, kAsfModeCompressed}}), ASF_OK);
    std::vector<std::uint64_t> times;
    std::vector<std::size_t> sizes;
    for (int i = 0; i < 3; ++i) {
        std::uint32_t stream = 0, info = 0;
        ASSERT_EQ(asf_read_next_sample(r.get(), &stream, &info, 0), ASF_OK);
        ASSERT_EQ(stream, 2u);
        EXPECT_EQ(info, static_cast<std::uint32_t>(10 * (i + 1)));
        sizes.push_back(Pull(r.get(), 0).bytes.size());
        r->video[0]->data.pending = 0;
        std::uint32_t size = 0;
        std::uint64_t time = 0;
        asf_get_video_frame(r.get(), nullptr, 0, &size, &time, nullptr, 0);
        times.push_back(time);
    }
    EXPECT_EQ(sizes, (std::vector<std::size_t>{10, 20, 30}));
    EXPECT_EQ(times, (std::vector<std::uint64_t>{100, 133, 166}));
}

TEST(AsfSupplyCursor, RefusalsClearWhatTheyCan) {
    ReaderOn r(Objects());
    ASSERT_EQ(r.Open(), ASF_OK);
    std::uint8_t byte = 0;
    std::uint8_t* data = &byte;
    std::uint32_t length = 9, more = 9;
    EXPECT_EQ(asf_supply_video_data(nullptr, 0, &data, 4, &length, &more), ASF_NOTHING_SELECTED);
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(asf_supply_video_data(r.get(), 0, &data, 4, nullptr, &more), ASF_NOTHING_SELECTED);
    // A decoder keeps at most 6 bytes.
    EXPECT_EQ(asf_supply_video_data(r.get(), 7, &data, 4, &length, &more), ASF_NOTHING_SELECTED);
    EXPECT_EQ(data, nullptr);
    // Before any delivery the cursor has nothing to give.
    EXPECT_EQ(asf_supply_video_data(r.get(), 0, &data, 4, &length, &more), ASF_LAST_PIECE);
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(more, 1u);
}

// A file cut inside the second object's first fragment: the piece that the
// file's end cuts short gives nothing and ends the cursor, so that reading
// ends instead of delivering the stream again and again.
TEST(AsfSupplyCursor, AShortReadAtTheFilesEndEndsTheCursor) {
    Bytes bytes = Objects();
    bytes.resize(bytes.size() - 4 * 1024 + 400);
    ReaderOn r(bytes);
    ASSERT_EQ(r.Open(), ASF_OK);
    ASSERT_EQ(Select(r.get(), {{2, kAsfModeCompressed}}), ASF_OK);
    std::uint32_t stream = 0, info = 0;
    ASSERT_EQ(asf_read_next_sample(r.get(), &stream, &info, 0), ASF_OK);
    ASSERT_EQ(stream, 2u);
    EXPECT_TRUE(Pull(r.get(), 0).bytes == ObjectBytes(0));
    r->video[0]->data.pending = 0;
    ASSERT_EQ(asf_read_next_sample(r.get(), &stream, &info, 0), ASF_OK);
    ASSERT_EQ(stream, 2u);
    const Pulled cut = Pull(r.get(), 0);
    EXPECT_TRUE(cut.bytes.empty());
    EXPECT_EQ(cut.results, std::vector<AsfStatus>{ASF_LAST_PIECE});
    EXPECT_EQ(r->video[0]->data.cursor.state, kAsfCursorEnded);
    int deliveries = 0;
    for (; deliveries < 10; ++deliveries) {
        const AsfStatus st = asf_read_next_sample(r.get(), &stream, &info, 0);
        if (st == ASF_END_OF_DATA || (st == ASF_OK && stream == kAsfNoStream)) break;
    }
    EXPECT_EQ(deliveries, 0);
}

}  // namespace

namespace {

// An audio object of 3 blocks of 100 bytes and one of 150 (its last block
// 50): pieces of at most 128 bytes within a block, the first of each
// block marked as the start of a WMA packet (3).
TEST(AsfSupplyAudio, BlocksComeInPiecesAndEachStartIsMarked) {
    for (const std::uint32_t mode : {kAsfReadQueued, kAsfReadCursor}) {
        SCOPED_TRACE(mode);
        Wave w;
        w.blockAlign = 100;
        GenFile f;
        f.streams = {AudioStream(1, w)};
        f.packets = OnePerPacket({Whole(1, 200, 300), Whole(1, 240, 150)});
        ReaderOn r(f.Build());
        ASSERT_EQ(asf_open(r.handle(), kAsfOutputCompressed, 0, -1, mode), ASF_OK);
        ASSERT_EQ(Select(r.get(), {{1, kAsfModeCompressed}}), ASF_OK);
        std::uint32_t stream = 0, info = 0;
        ASSERT_EQ(asf_read_next_sample(r.get(), &stream, &info, 0), ASF_OK);
        std::vector<std::pair<std::int32_t, std::uint32_t>> pieces;
        for (int i = 0; i < 6; ++i) {
            const std::uint8_t* data = nullptr;
            std::uint32_t length = 0;
            const std::int32_t st = asf_supply_audio_data(&data, &length, r.get());
            pieces.push_back({st, length});
        }
        // Past the stream's last payload the cursor has nothing (0, no bytes).
        const std::vector<std::pair<std::int32_t, std::uint32_t>> want = {
            {3, 100}, {3, 100}, {3, 100}, {3, 100}, {3, 50}, {0, 0}};
        if (mode == kAsfReadCursor) {
            EXPECT_EQ(pieces, want);
        } else {
            // The queue holds only what was read so far: the first object,
            // whose blocks are the same.
            EXPECT_EQ(std::vector(pieces.begin(), pieces.begin() + 3), std::vector(want.begin(), want.begin() + 3));
        }
        const std::uint8_t* data = nullptr;
        std::uint32_t length = 0;
        EXPECT_EQ(asf_supply_audio_data(nullptr, &length, r.get()), static_cast<std::int32_t>(0x80070057u));
        EXPECT_EQ(asf_supply_audio_data(&data, &length, nullptr), static_cast<std::int32_t>(0x80070057u));
    }
}

}  // namespace

namespace {

// The audio input's short read at the file's end keeps its code and ends
// the cursor: the next call has nothing (0, no bytes), not the same read.
TEST(AsfSupplyAudio, AShortReadAtTheFilesEndEndsTheCursor) {
    Wave w;
    w.blockAlign = 100;
    GenFile f;
    f.streams = {AudioStream(1, w)};
    f.packets = OnePerPacket({Whole(1, 200, 300), Whole(1, 240, 150)});
    Bytes bytes = f.Build();
    bytes.resize(bytes.size() - 512 + 60);
    ReaderOn r(bytes);
    ASSERT_EQ(asf_open(r.handle(), kAsfOutputCompressed, 0, -1, kAsfReadCursor), ASF_OK);
    ASSERT_EQ(Select(r.get(), {{1, kAsfModeCompressed}}), ASF_OK);
    std::uint32_t stream = 0, info = 0;
    ASSERT_EQ(asf_read_next_sample(r.get(), &stream, &info, 0), ASF_OK);
    std::vector<std::pair<std::int32_t, std::uint32_t>> pieces;
    for (int i = 0; i < 5; ++i) {
        const std::uint8_t* data = nullptr;
        std::uint32_t length = 0;
        const std::int32_t st = asf_supply_audio_data(&data, &length, r.get());
        pieces.push_back({st, length});
    }
    const std::vector<std::pair<std::int32_t, std::uint32_t>> want = {
        {3, 100}, {3, 100}, {3, 100}, {static_cast<std::int32_t>(0x8004000Au), 0}, {0, 0}};
    EXPECT_EQ(pieces, want);
    EXPECT_EQ(r->audio[0]->data.cursor.state, kAsfCursorEnded);
}

}  // namespace
