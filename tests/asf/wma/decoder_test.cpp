// Streams written for the test tables, decoded through the API: the PCM of
// fixed and variable block frames against double precision, resumption
// after every shortage, the discard after set-up and after a lost packet,
// and the packet sequence.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>

#include "asf/wma/support/wma_frames.h"
#include "asf/wma/support/wma_streams.h"
#include "asf/wma/support/wma_test_tables.h"

namespace {

using testsupport::Bytes;
using wmatest::BlockSpec;
using wmatest::Decoded;
using wmatest::DecodeAll;
using wmatest::FrameSpec;
using wmatest::MakeStream;
using wmatest::RandomBlock;
using wmatest::Stream;
using wmatest::StreamFormat;
using wmatest::Streams;
using wmatest::kFixed;

double Compare(const std::vector<std::int16_t>& pcm, const std::vector<double>& reference, std::size_t skip) {
    EXPECT_EQ(pcm.size() + skip, reference.size());
    double worst = 0;
    for (std::size_t i = 0; i < pcm.size() && i + skip < reference.size(); ++i)
        worst = std::max(worst, std::fabs(pcm[i] - std::clamp(reference[i + skip], -32768.0, 32767.0)));
    return worst;
}

TEST(WmaDecoderTest, FramesDecodeToTheDoubleReference) {
    wmatest::TestTables tables;
    for (const Stream& s : Streams(tables)) {
        SCOPED_TRACE(s.what);
        wmatest::PacketInput input;
        for (const Bytes& p : s.packets) input.add(p);
        WmaHandle h = nullptr;
        ASSERT_EQ(wmatest::Create(tables, &input, s.format, &h), S_OK);
        Decoded d = DecodeAll(h, s.packets.size(), s.format.channels);
        EXPECT_TRUE(d.failures.empty()) << std::hex << (d.failures.empty() ? 0 : d.failures[0]);
        // The first block's left overlap (all of it: the block before is
        // as long) is discarded: 512 of a first block of N before N / 2.
        EXPECT_LE(d.ready.front(), 512);
        if (!s.reference.empty()) {
            EXPECT_LE(Compare(d.pcm, s.reference, static_cast<std::size_t>(s.format.channels) * (s.format.version == 1 ? 1024 : 2048)), 2.0);
        } else {
            double energy = 0;
            for (std::int16_t v : d.pcm) energy += static_cast<double>(v) * v;
            EXPECT_GT(energy / d.pcm.size(), 1e4);
        }
        wma_destroy_decoder(&h);
    }
}

// Input that arrives in small pieces, with nothing on every other call:
// every state resumes where it stopped and the PCM is the same.
TEST(WmaDecoderTest, EveryStateResumesAfterAShortage) {
    wmatest::TestTables tables;
    for (const Stream& s : Streams(tables)) {
        SCOPED_TRACE(s.what);
        Decoded whole, trickled;
        for (bool trickle : {false, true}) {
            // Pieces of 5 bytes: a packet's first piece still holds its header.
            wmatest::PacketInput input(trickle ? 5 : 128);
            input.starve = trickle;
            for (const Bytes& p : s.packets) input.add(p);
            WmaHandle h = nullptr;
            ASSERT_EQ(wmatest::Create(tables, &input, s.format, &h), S_OK);
            (trickle ? trickled : whole) = DecodeAll(h, s.packets.size(), s.format.channels);
            wma_destroy_decoder(&h);
        }
        EXPECT_TRUE(trickled.failures.empty());
        EXPECT_EQ(trickled.ready, whole.ready);
        EXPECT_FALSE(whole.pcm.empty());
        EXPECT_EQ(trickled.pcm, whole.pcm);
    }
}

TEST(WmaDecoderTest, TheFirstFrameAfterSetUpOrAResetLosesItsHead) {
    wmatest::TestTables tables;
    wmatest::Format format;
    format.options = kWmaOptVlcExponents | kWmaOptBitReservoir | kWmaOptVariableBlocks | 0x0008;
    WmaHandle probe = nullptr;
    ASSERT_EQ(wmatest::Create(tables, nullptr, format, &probe), S_OK);
    const WmaCore& core = *wmatest::Internals(probe)->core;
    std::mt19937 rng(3);
    // A silent first frame (every channel coded, every level 0): 2N are dropped.
    BlockSpec silent = RandomBlock(rng, core, 0, 100);
    silent.levels[0].assign(silent.levels[0].size(), 0);
    silent.levels[1].assign(silent.levels[1].size(), 0);
    std::vector<FrameSpec> frames = {{silent}, {RandomBlock(rng, core, 0, 100)}, {RandomBlock(rng, core, 0, 100)}};
    auto packets = wmatest::ReservoirStream(tables, core, frames, 2048, 2230);
    {
        wmatest::PacketInput input;
        for (const Bytes& p : packets) input.add(p);
        WmaHandle h = nullptr;
        ASSERT_EQ(wmatest::Create(tables, &input, format, &h), S_OK);
        Decoded d = DecodeAll(h, packets.size(), 2);
        ASSERT_GE(d.ready.size(), 3u);
        EXPECT_EQ(d.ready[0], 0);
        EXPECT_EQ(d.ready[1], 0);
        EXPECT_EQ(d.ready[2], 2048);
        wma_destroy_decoder(&h);
    }
    // After a reset, a 2048 block that follows a 256 block: of its 1152
    // samples (896 to 2048) the 256 of its left overlap are dropped.
    std::vector<FrameSpec> more = {{RandomBlock(rng, core, 0, 100)}, {RandomBlock(rng, core, 0, 100)}};
    auto first = wmatest::ReservoirStream(tables, core, frames, 2048, 2230);
    auto after = wmatest::ReservoirStream(tables, core, more, 256, 2230, 9);
    wmatest::PacketInput input;
    for (const Bytes& p : first) input.add(p);
    WmaHandle h = nullptr;
    ASSERT_EQ(wmatest::Create(tables, &input, format, &h), S_OK);
    DecodeAll(h, first.size(), 2);
    EXPECT_EQ(wma_reset_decoder(h), S_OK);
    for (const Bytes& p : after) input.add(p);
    Decoded d = DecodeAll(h, after.size(), 2);
    EXPECT_TRUE(d.failures.empty());
    ASSERT_FALSE(d.ready.empty());
    EXPECT_EQ(d.ready[0], 1152 - 256);
    wma_destroy_decoder(&h);
    wma_destroy_decoder(&probe);
}

TEST(WmaDecoderTest, PacketSequenceNumbers) {
    wmatest::TestTables tables;
    wmatest::Format format;
    struct Case {
        std::vector<int> sequence;
        std::vector<bool> discontinuity;
    } cases[] = {
        {{14, 15, 0}, {true, false, false}},  // the first packet after set-up is always one
        {{14, 0}, {true, true}},
        {{3, 4, 9, 10}, {true, false, true, false}},
    };
    for (const Case& c : cases) {
        wmatest::PacketInput input;
        WmaHandle h = nullptr;
        ASSERT_EQ(wmatest::Create(tables, &input, format, &h), S_OK);
        const WmaCore& core = *wmatest::Internals(h)->core;
        for (int seq : c.sequence)
            input.add(wmatest::ReservoirPacket(core, seq, 0, 0, testsupport::BitWriter(), 0, 0, 64));
        for (std::size_t i = 0; i < c.sequence.size(); ++i) {
            EXPECT_EQ(wma_begin_packet(h), S_OK);
            EXPECT_EQ(wmatest::Internals(h)->discontinuity, c.discontinuity[i]) << c.sequence[i];
            std::uint16_t ready = 9;
            EXPECT_EQ(wma_decode_step(h, &ready), WMA_S_PACKET_DONE);  // no frame starts in it
            EXPECT_EQ(ready, 0);
        }
        wma_destroy_decoder(&h);
    }
}

// A block's samples must all be taken before the next block; a reset
// forgets them. With bit reservoir the next packet after a reset is a
// discontinuity anyway; without it nothing else would clear them, and every
// block after the reset would fail.
TEST(WmaDecoderTest, BlockSamplesMustBeTakenBeforeTheNextBlockUnlessReset) {
    wmatest::TestTables tables;
    for (const Stream& s : Streams(tables, false)) {
        if (s.format.channels != 2 && s.format.version != 1) continue;
        SCOPED_TRACE(s.what);
        wmatest::PacketInput input;
        for (const Bytes& p : s.packets) input.add(p);
        WmaHandle h = nullptr;
        ASSERT_EQ(wmatest::Create(tables, &input, s.format, &h), S_OK);
        const bool reservoir = wmatest::Internals(h)->core->reservoir;
        // Decode until a block has samples, take none, decode on.
        std::uint16_t ready = 0;
        HRESULT hr = S_OK;
        int packets = 0;
        while (ready == 0) {
            if (packets == 0 || hr == WMA_S_PACKET_DONE) {
                ASSERT_EQ(wma_begin_packet(h), S_OK);
                ++packets;
            }
            hr = wma_decode_step(h, &ready);
            ASSERT_TRUE(SUCCEEDED(hr)) << std::hex << hr;
        }
        if (hr == WMA_S_PACKET_DONE || !reservoir) {
            ASSERT_EQ(wma_begin_packet(h), S_OK);
            ++packets;
        }
        EXPECT_EQ(wma_decode_step(h, &ready), WMA_E_INVALID_DATA);
        ASSERT_EQ(wma_reset_decoder(h), S_OK);
        Decoded d = DecodeAll(h, s.packets.size() - static_cast<std::size_t>(packets), s.format.channels);
        EXPECT_TRUE(d.failures.empty()) << std::hex << (d.failures.empty() ? 0 : d.failures[0]);
        EXPECT_FALSE(d.pcm.empty());
        wma_destroy_decoder(&h);
    }
}

}  // namespace
