// Cut, damaged and random input in every stream kind: every call returns
// with a status, hands out no more than a block holds, and nothing reads or
// writes outside its buffers (the sanitizer build checks that).
#include <gtest/gtest.h>

#include <random>

#include "asf/wma/support/wma_streams.h"

namespace {

using testsupport::Bytes;

struct Outcome {
    int blocks = 0;
    int failures = 0;
};

// Runs the packets the way the reader recovers: a failure other than a
// shortage resets the decoder, and the next packet begins.
Outcome Survive(const wmatest::TestTables& tables, const wmatest::Format& format, const std::vector<Bytes>& packets,
                std::uint32_t piece) {
    Outcome out;
    wmatest::PacketInput input(piece);
    for (const Bytes& p : packets) input.add(p);
    WmaHandle h = nullptr;
    EXPECT_EQ(wmatest::Create(tables, &input, format, &h), S_OK);
    if (!h) return out;
    const int n = wmatest::Internals(h)->core->frameLength;
    std::vector<std::uint8_t> buffer(4 * 4096);
    for (std::size_t p = 0; p < packets.size() + 2; ++p) {
        HRESULT hr = wma_begin_packet(h);
        if (hr == WMA_E_MORE_INPUT) break;
        for (int steps = 0; steps < 64; ++steps) {
            std::uint16_t ready = 0;
            hr = wma_decode_step(h, &ready);
            if (FAILED(hr)) {
                ++out.failures;
                if (hr != WMA_E_MORE_INPUT) wma_reset_decoder(h);
                break;
            }
            ++out.blocks;
            EXPECT_LE(ready, 3 * n / 2);
            std::uint32_t taken = 0;
            for (;;) {
                std::uint16_t count = 4096;
                EXPECT_EQ(wma_get_pcm(h, &count, buffer.data(), static_cast<std::uint32_t>(buffer.size())), S_OK);
                if (count == 0) break;
                taken += count;
            }
            EXPECT_EQ(taken, ready);
            if (hr == WMA_S_PACKET_DONE) break;
        }
    }
    wma_destroy_decoder(&h);
    return out;
}

TEST(WmaRobustnessTest, CutAndDamagedStreams) {
    wmatest::TestTables tables;
    std::mt19937 rng(99);
    for (const wmatest::Stream& s : wmatest::Streams(tables, false)) {
        SCOPED_TRACE(s.what);
        const auto& packets = s.packets;
        std::vector<std::vector<Bytes>> variants;
        variants.emplace_back(packets.begin(), packets.begin() + packets.size() / 2);  // the second half lost
        auto shorter = packets;  // every packet cut to three quarters
        for (Bytes& p : shorter) p.resize(p.size() * 3 / 4);
        variants.push_back(shorter);
        auto gap = packets;  // a packet lost in the middle
        gap.erase(gap.begin() + static_cast<long>(gap.size() / 2));
        variants.push_back(gap);
        auto twice = packets;  // a packet delivered twice
        twice.insert(twice.begin() + 1, twice[1]);
        variants.push_back(twice);
        for (int copy = 0; copy < 12; ++copy) {
            auto damaged = packets;
            for (int i = 0; i <= copy % 8; ++i) {
                Bytes& p = damaged[rng() % damaged.size()];
                p[rng() % p.size()] = static_cast<std::uint8_t>(rng());
            }
            variants.push_back(damaged);
        }
        int blocks = 0;
        for (std::size_t v = 0; v < variants.size(); ++v)
            blocks += Survive(tables, s.format, variants[v], 5 + static_cast<std::uint32_t>(rng() % 200)).blocks;
        EXPECT_GT(blocks, 0);
    }
}

TEST(WmaRobustnessTest, RandomPackets) {
    wmatest::TestTables tables;
    std::mt19937 rng(7);
    for (const wmatest::Stream& s : wmatest::Streams(tables, false)) {
        SCOPED_TRACE(s.what);
        WmaHandle probe = nullptr;
        ASSERT_EQ(wmatest::Create(tables, nullptr, s.format, &probe), S_OK);
        const WmaCore& core = *wmatest::Internals(probe)->core;
        for (int run = 0; run < 6; ++run) {
            std::vector<Bytes> packets;
            for (int p = 0; p < 12; ++p) {
                Bytes bytes(s.format.blockAlign);
                for (auto& b : bytes) b = static_cast<std::uint8_t>(rng());
                // Half the runs with headers in sequence, so that the frames
                // themselves are random rather than the packet starts.
                if (core.reservoir && run % 2 == 0) {
                    testsupport::BitWriter payload;
                    for (std::size_t i = 0; i + 4 < bytes.size(); ++i) payload.put(bytes[i], 8);
                    bytes = wmatest::ReservoirPacket(core, p, 1 + static_cast<int>(rng() % 3), 0, payload, 0,
                                                     payload.bits(), s.format.blockAlign);
                }
                packets.push_back(bytes);
            }
            Survive(tables, s.format, packets, 5 + static_cast<std::uint32_t>(rng() % 200));
        }
        wma_destroy_decoder(&probe);
    }
}

}  // namespace
