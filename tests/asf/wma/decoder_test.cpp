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
#include "asf/wma/support/wma_test_tables.h"

namespace {

using testsupport::Bytes;
using wmatest::BlockSpec;
using wmatest::FrameSpec;

struct Decoded {
    std::vector<std::int16_t> pcm;
    std::vector<HRESULT> failures;
    std::vector<std::uint16_t> ready;  // per block
};

// Runs every packet the way the reader does: begin, then decode steps and
// hand-outs until the packet's frames are used up. A shortage is retried.
Decoded DecodeAll(WmaHandle h, std::size_t packets, int channels) {
    Decoded out;
    for (std::size_t p = 0; p < packets; ++p) {
        HRESULT hr;
        int tries = 0;
        while ((hr = wma_begin_packet(h)) == WMA_E_MORE_INPUT && ++tries < 100000) {
        }
        if (FAILED(hr)) out.failures.push_back(hr);
        for (int steps = 0; steps < 1000; ++steps) {
            std::uint16_t ready = 0;
            hr = wma_decode_step(h, &ready);
            if (hr == WMA_E_MORE_INPUT && ++tries < 100000) continue;
            if (FAILED(hr)) {
                out.failures.push_back(hr);
                break;
            }
            out.ready.push_back(ready);
            std::vector<std::uint8_t> buffer(8192);
            for (;;) {
                std::uint16_t count = 4096;
                EXPECT_EQ(wma_get_pcm(h, &count, buffer.data(), static_cast<std::uint32_t>(buffer.size())), S_OK);
                if (count == 0) break;
                std::size_t at = out.pcm.size();
                out.pcm.resize(at + static_cast<std::size_t>(count) * channels);
                std::memcpy(&out.pcm[at], buffer.data(), static_cast<std::size_t>(count) * channels * 2);
            }
            if (hr == WMA_S_PACKET_DONE) break;
        }
    }
    return out;
}

// Levels clustered at the low end of the coded range (short runs), a few
// far ones (escapes), and exponents falling over the bands.
BlockSpec RandomBlock(std::mt19937& rng, const WmaCore& core, int size, int gain) {
    BlockSpec b;
    b.size = size;
    b.gain = gain;
    int count = wmatest::CodedCount(core, size ? size : core.frameLength);
    int bands = wmatest::BandCount(core, size ? size : core.frameLength);
    for (int c = 0; c < core.channels; ++c) {
        b.levels[c].assign(static_cast<std::size_t>(count), 0);
        auto level = [&] {
            int v = rng() % 12 == 0 ? 20 + static_cast<int>(rng() % 30) : 1 + static_cast<int>(rng() % 4);
            return rng() & 1 ? v : -v;
        };
        for (int i = 0; i < count / 6; ++i)
            if (rng() % 5 < 2) b.levels[c][i] = level();
        for (int i = 0; i < 3; ++i) b.levels[c][count / 2 + rng() % (count / 2)] = level();
        for (int band = 0; band < bands; ++band) b.exponents[c].push_back(40 - band / 2 - static_cast<int>(rng() % 3));
    }
    return b;
}

double Compare(const std::vector<std::int16_t>& pcm, const std::vector<double>& reference, std::size_t skip) {
    EXPECT_EQ(pcm.size() + skip, reference.size());
    double worst = 0;
    for (std::size_t i = 0; i < pcm.size() && i + skip < reference.size(); ++i)
        worst = std::max(worst, std::fabs(pcm[i] - std::clamp(reference[i + skip], -32768.0, 32767.0)));
    return worst;
}

struct Stream {
    const char* what = "";
    wmatest::Format format;
    std::vector<FrameSpec> frames;
    std::vector<Bytes> packets;
    std::vector<double> reference;  // none with noise substitution
};

wmatest::Format StreamFormat(std::uint16_t options, std::uint32_t bps = 16000) {
    wmatest::Format f;
    f.options = options;
    f.bytesPerSecond = bps;
    return f;
}

// Frames of the given block layouts (0: one block of N), each block about
// as loud whatever its size, with mid/side, uncoded channels and kept
// exponents here and there.
Stream MakeStream(const wmatest::TestTables& tables, const char* what, const wmatest::Format& format,
                  const std::vector<std::vector<int>>& layouts, std::size_t packetBytes, unsigned seed) {
    Stream s;
    s.what = what;
    s.format = format;
    std::mt19937 rng(seed);
    WmaHandle h = nullptr;
    EXPECT_EQ(wmatest::Create(tables, nullptr, format, &h), S_OK) << what;
    const WmaCore& core = *wmatest::Internals(h)->core;
    for (const auto& layout : layouts) {
        FrameSpec f;
        for (int size : layout) {
            int length = size ? size : core.frameLength;
            int gain = 84 + 6 * (31 - __builtin_clz(static_cast<unsigned>(length / 128))) + static_cast<int>(rng() % 4);
            // Version 1 scales by sqrt(2 / N), not 2 / L: 27 dB less for the same loudness.
            if (core.version == 1) gain -= 27;
            BlockSpec b = RandomBlock(rng, core, size, gain);
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < kWmaLspCount; ++i) b.lsp[c][i] = static_cast<int>(rng() % (1u << kWmaLspBits[i]));
            f.push_back(b);
        }
        s.frames.push_back(f);
    }
    if (core.channels == 2 && s.frames.size() > 4) {
        s.frames[1].back().midSide = true;
        s.frames[2][0].coded[1] = false;
        s.frames[3][0].midSide = true;
        s.frames[3][0].coded[0] = false;
    }
    // A later block of a frame that keeps the exponents of the block before.
    for (FrameSpec& f : s.frames)
        if (f.size() >= 2 && f[0].size == f[1].size && f[0].coded[0] && f[0].coded[1] && f[1].coded[0] && f[1].coded[1]) {
            f[1].exponentsSent = false;
            break;
        }
    s.packets = core.reservoir ? wmatest::ReservoirStream(tables, core, s.frames, core.frameLength, packetBytes)
                               : wmatest::PlainStream(tables, core, s.frames, packetBytes);
    if (!core.noise) s.reference = wmatest::ReferencePcm(core, s.frames, core.frameLength);
    wma_destroy_decoder(&h);
    return s;
}

const std::vector<std::vector<int>> kFixed = {{0}, {0}, {0}, {0}, {0}, {0}};
const std::vector<std::vector<int>> kVariable = {
    {2048}, {1024, 1024}, {512, 512, 1024}, {256, 256, 128, 128, 256, 1024}, {2048}, {1024, 512, 512}, {2048},
};
// At 2000 bytes per second a channel: B = 4, blocks down to 512.
const std::vector<std::vector<int>> kVariableLong = {
    {2048}, {1024, 1024}, {512, 512, 1024}, {2048}, {1024, 512, 512}, {512, 512, 512, 512}, {2048},
};

std::vector<Stream> Streams(const wmatest::TestTables& tables) {
    const std::uint16_t vlc = kWmaOptVlcExponents | kWmaOptBitReservoir;
    const std::uint16_t variable = kWmaOptBitReservoir | kWmaOptVariableBlocks | 0x0008;  // B = 16
    wmatest::Format v1;
    v1.version = 1;
    v1.rate = 22050;
    v1.channels = 1;
    v1.bytesPerSecond = 4000;
    v1.blockAlign = 400;
    v1.options = kWmaOptVlcExponents;
    std::vector<Stream> s;
    s.push_back(MakeStream(tables, "fixed blocks, VLC exponents", StreamFormat(vlc), kFixed, 2230, 21));
    s.push_back(MakeStream(tables, "variable blocks, VLC exponents", StreamFormat(variable | 1), kVariable, 2230, 8));
    // Frames of about 850 bytes run across the ends of packets of 1000 (an
    // encoder never makes a frame longer than its packet).
    s.push_back(MakeStream(tables, "frames across packets", StreamFormat(variable | 1), kVariable, 1000, 8));
    s.push_back(MakeStream(tables, "line-spectral envelope over the frame", StreamFormat(variable), kVariable, 2230, 4));
    s.push_back(MakeStream(tables, "line-spectral envelope over the block", StreamFormat(variable | kWmaOptLspOverBlock),
                           kVariable, 2230, 5));
    s.push_back(MakeStream(tables, "version 1 without bit reservoir", v1, kFixed, 400, 5));
    // 4000 bytes per second: class 1 with noise substitution.
    s.push_back(MakeStream(tables, "VLC exponents with noise", StreamFormat(variable | 1, 4000), kVariableLong, 1500, 6));
    s.push_back(MakeStream(tables, "line-spectral envelope with noise", StreamFormat(variable, 4000), kVariableLong, 1500, 7));
    return s;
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

TEST(WmaDecoderTest, BlockSamplesMustBeTakenBeforeTheNextBlock) {
    wmatest::TestTables tables;
    Stream s = MakeStream(tables, "fixed", StreamFormat(kWmaOptVlcExponents | kWmaOptBitReservoir), kFixed, 2230, 30);
    wmatest::PacketInput input;
    for (const Bytes& p : s.packets) input.add(p);
    WmaHandle h = nullptr;
    ASSERT_EQ(wmatest::Create(tables, &input, s.format, &h), S_OK);
    std::uint16_t ready = 0;
    // Two frames decoded (the first one's samples are all discarded); the
    // second one's are not taken.
    ASSERT_EQ(wma_begin_packet(h), S_OK);
    ASSERT_GE(wmatest::Internals(h)->framesLeft, 3);
    ASSERT_EQ(wma_decode_step(h, &ready), S_OK);
    EXPECT_EQ(ready, 0);
    ASSERT_EQ(wma_decode_step(h, &ready), S_OK);
    EXPECT_EQ(ready, 2048);
    EXPECT_EQ(wma_decode_step(h, &ready), WMA_E_INVALID_DATA);
    // A reset forgets them, so the stream goes on from the next packet.
    ASSERT_EQ(wma_reset_decoder(h), S_OK);
    Decoded d = DecodeAll(h, s.packets.size() - 1, 2);
    EXPECT_TRUE(d.failures.empty()) << std::hex << (d.failures.empty() ? 0 : d.failures[0]);
    EXPECT_FALSE(d.pcm.empty());
    wma_destroy_decoder(&h);
}

}  // namespace
