/*
 * Builds seeded random streams and runs packets through the decoder. Streams lists the cases;
 * MakeStream opens a decoder for each format to learn its WmaCore, fills the layouts with
 * RandomBlock, edits a few blocks into special cases, and then writes packets and, if wanted, the
 * reference from the same frames. DecodeAll drives a handle packet by packet and gathers PCM,
 * ready counts and failures. The random draws share one generator per stream, so an added or moved
 * draw changes all that follow.
 */
#include "asf/wma/support/wma_streams.h"

#include <cstring>

#include <gtest/gtest.h>

namespace wmatest {

Decoded DecodeAll(WmaHandle h, std::size_t packets, int channels) {
    Decoded out;
    for (std::size_t p = 0; p < packets; ++p) {
        HRESULT hr;
        int tries = 0;
        while ((hr = wma_begin_packet(h)) == WMA_E_MORE_INPUT && ++tries < 100000) {
        }
        if (FAILED(hr)) out.failures.push_back(hr);
        // Both limits only end a decoder that makes no progress. `tries` runs on from the loop
        // above, and a retry for more input uses up one of the 1000 steps too.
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
                // Goes in as the most samples per channel wanted and comes back as the number
                // delivered. The loop drains the decoder until it gets 0, and leaves before `at`
                // could index past the end. `channels` must match the stream, as it sets the bytes
                // copied.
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

BlockSpec RandomBlock(std::mt19937& rng, const WmaCore& core, int size, int gain) {
    BlockSpec b;
    b.size = size;
    b.gain = gain;
    int count = CodedCount(core, size ? size : core.frameLength);
    int bands = BandCount(core, size ? size : core.frameLength);
    for (int c = 0; c < core.channels; ++c) {
        b.levels[c].assign(static_cast<std::size_t>(count), 0);
        auto level = [&] {
            // One level in twelve is large, 20 to 49, and the rest 1 to 4, so a level drawn here
            // is never 0.
            int v = rng() % 12 == 0 ? 20 + static_cast<int>(rng() % 30) : 1 + static_cast<int>(rng() % 4);
            return rng() & 1 ? v : -v;
        };
        for (int i = 0; i < count / 6; ++i)
            if (rng() % 5 < 2) b.levels[c][i] = level();
        // Three lone levels in the upper half leave long runs of zeros before them. `count` must
        // be at least 2 for the remainder.
        for (int i = 0; i < 3; ++i) b.levels[c][count / 2 + rng() % (count / 2)] = level();
        // Falls by one every two bands with a jitter of 0 to 2: band 10 gets 33 to 35.
        for (int band = 0; band < bands; ++band) b.exponents[c].push_back(40 - band / 2 - static_cast<int>(rng() % 3));
    }
    return b;
}

Format StreamFormat(std::uint16_t options, std::uint32_t bps) {
    Format f;
    f.options = options;
    f.bytesPerSecond = bps;
    return f;
}

Stream MakeStream(const TestTables& tables, const char* what, const Format& format,
                  const std::vector<std::vector<int>>& layouts, std::size_t packetBytes, unsigned seed,
                  bool withReference) {
    Stream s;
    s.what = what;
    s.format = format;
    std::mt19937 rng(seed);
    WmaHandle h = nullptr;
    EXPECT_EQ(Create(tables, nullptr, format, &h), S_OK) << what;
    const WmaCore& core = *Internals(h)->core;
    for (const auto& layout : layouts) {
        FrameSpec f;
        for (int size : layout) {
            int length = size ? size : core.frameLength;
            // Adds 6 dB per doubling to offset the 2 / L scale: 128 gives 84, 512 gives 96 and
            // 2048 gives 108, plus 0 to 3. The length must be at least 128, since __builtin_clz is
            // undefined for 0.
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
    // Mid-side with both channels, a missing second channel, and mid-side with the side alone.
    // These edits come before the search below, which passes over blocks with an uncoded channel.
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
    // The packets are written only now, so that the bits and the reference both see the edited
    // blocks.
    s.packets = core.reservoir ? ReservoirStream(tables, core, s.frames, core.frameLength, packetBytes)
                               : PlainStream(tables, core, s.frames, packetBytes);
    if (withReference && !core.noise) s.reference = ReferencePcm(core, s.frames, core.frameLength);
    // `core` is reached through this handle, so it is closed only after the last use.
    wma_destroy_decoder(&h);
    return s;
}

const std::vector<std::vector<int>> kFixed = {{0}, {0}, {0}, {0}, {0}, {0}};
// Each row adds up to a frame of 2048, as WriteFrame requires, and the smallest block is 2048 / 16
// = 128.
const std::vector<std::vector<int>> kVariable = {
    {2048}, {1024, 1024}, {512, 512, 1024}, {256, 256, 128, 128, 256, 1024}, {2048}, {1024, 512, 512}, {2048},
};
// At 2000 bytes per second a channel: B = 4, blocks down to 512.
const std::vector<std::vector<int>> kVariableLong = {
    {2048}, {1024, 1024}, {512, 512, 1024}, {2048}, {1024, 512, 512}, {512, 512, 512, 512}, {2048},
};

std::vector<Stream> Streams(const TestTables& tables, bool withReference) {
    const std::uint16_t vlc = kWmaOptVlcExponents | kWmaOptBitReservoir;
    const std::uint16_t variable = kWmaOptBitReservoir | kWmaOptVariableBlocks | 0x0008;  // B = 16
    Format v1;
    v1.version = 1;
    v1.rate = 22050;
    v1.channels = 1;
    v1.bytesPerSecond = 4000;
    v1.blockAlign = 400;
    v1.options = kWmaOptVlcExponents;
    std::vector<Stream> s;
    s.push_back(MakeStream(tables, "fixed blocks, VLC exponents", StreamFormat(vlc), kFixed, 2230, 21, withReference));
    // Same format, layouts and seed as the next stream, so both hold the same frames and differ
    // only in packet size.
    s.push_back(MakeStream(tables, "variable blocks, VLC exponents", StreamFormat(variable | 1), kVariable, 2230, 8, withReference));
    // Frames of about 850 bytes run across the ends of packets of 1000 (an
    // encoder never makes a frame longer than its packet).
    s.push_back(MakeStream(tables, "frames across packets", StreamFormat(variable | 1), kVariable, 1000, 8, withReference));
    s.push_back(MakeStream(tables, "line-spectral envelope over the frame", StreamFormat(variable), kVariable, 2230, 4, withReference));
    s.push_back(MakeStream(tables, "line-spectral envelope over the block", StreamFormat(variable | kWmaOptLspOverBlock),
                           kVariable, 2230, 5, withReference));
    // Without the reservoir option this goes through PlainStream; the packet size equals the
    // format's blockAlign of 400.
    s.push_back(MakeStream(tables, "version 1 without bit reservoir", v1, kFixed, 400, 5, withReference));
    // 4000 bytes per second: class 1 with noise substitution.
    s.push_back(MakeStream(tables, "VLC exponents with noise", StreamFormat(variable | 1, 4000), kVariableLong, 1500, 6, withReference));
    // Streams with noise substitution get no reference even when one is asked for.
    s.push_back(MakeStream(tables, "line-spectral envelope with noise", StreamFormat(variable, 4000), kVariableLong, 1500, 7, withReference));
    return s;
}


}  // namespace wmatest
