// The block header from bit strings: block sizes and channel flags, gain
// and escape width, noise band flags and powers, the exponents-sent flag
// and the exponents, for the test tables.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "asf/wma/support/wma_test_tables.h"

namespace {

using testsupport::BitWriter;

using Header = wmatest::TestDecoder;

// Sets a decoder of `format` before the first block of a frame, with
// `write` giving the block's bits (in a packet of its own), and runs the
// block header.
HRESULT RunHeader(Header& h, const wmatest::Format& format,
                  const std::function<void(wmatest::StreamWriter&, const WmaCore&)>& write) {
    // EXPECT is used here because gtest's ASSERT macros return without a value, which a function
    // returning HRESULT does not allow.
    EXPECT_EQ(h.create(format), S_OK);
    const WmaCore& core = *h.d->core;
    wmatest::StreamWriter w(h.tables, core);
    write(w, core);
    // Zeros behind the block leave bits for a code lookup that peeks past the last field.
    w.put(0, 64);
    // Rounding w.size() / 8 down loses at most 7 bits, so the 8 extra bytes leave at least 57 bits
    // for the packet header and padding.
    if (core.reservoir)
        h.input.add(wmatest::ReservoirPacket(core, 0, 1, 0, w.bits(), 0, w.size(), w.size() / 8 + 8));
    else
        h.input.add(w.build());
    EXPECT_EQ(wma_begin_packet(h.handle), S_OK);
    // The frame state is set by hand after wma_begin_packet, so the header decoder starts at its
    // first field whatever that call left behind.
    h.d->core->newFrame = true;
    h.d->core->blockIndex = 0;
    h.d->frameComplete = false;
    h.d->headerState = 0;
    return wma_decode_block_header(h.d);
}

wmatest::Format Stereo(std::uint16_t options, std::uint32_t bps = 16000) {
    wmatest::Format f;
    f.options = options;
    f.bytesPerSecond = bps;
    return f;
}

// A 7-bit field of 127 says that another follows; the fields are summed and 1 is added, so 127 +
// 127 + 5 gives 260, and a closing 0 is still needed after four 127s (509). The escape width
// shrinks as the gain grows: 14 still has 13 bits, 15 has 12.
TEST(WmaBlockHeaderTest, GainFieldsAddUpAndSetTheEscapeWidth) {
    struct Case {
        std::vector<int> fields;
        int gain, width;
    } cases[] = {
        {{127, 127, 5}, 260, 9}, {{13}, 14, 13}, {{14}, 15, 12}, {{31}, 32, 11}, {{39}, 40, 10}, {{44}, 45, 9},
        {{127, 127, 127, 127, 0}, 509, 9},
    };
    for (const Case& c : cases) {
        Header h;
        ASSERT_EQ(RunHeader(h, Stereo(kWmaOptVlcExponents | kWmaOptBitReservoir),
                            [&](wmatest::StreamWriter& w, const WmaCore& core) {
                                w.put(0, 1).put(1, 1).put(0, 1);  // no mid/side, channel 0 coded
                                for (int f : c.fields) w.put(static_cast<std::uint64_t>(f), 7);
                                // One envelope only, since channel 1 is not coded.
                                w.exponents(std::vector<int>(core.bands[0].count, 36));
                            }),
                  S_OK);
        EXPECT_EQ(h.d->core->gain, c.gain);
        EXPECT_EQ(h.d->core->escapeWidth, c.width);
        EXPECT_EQ(h.d->headerState, 6);
    }
}

TEST(WmaBlockHeaderTest, VlcExponentsAreDifferencesFromTheBandBefore) {
    Header h;
    // Filled inside the lambda, because the band count is known only once RunHeader has created
    // the decoder, and compared with the decoded exponents afterwards.
    std::vector<int> sent;
    ASSERT_EQ(RunHeader(h, Stereo(kWmaOptVlcExponents | kWmaOptBitReservoir),
                        [&](wmatest::StreamWriter& w, const WmaCore& core) {
                            w.put(1, 1).put(1, 1).put(1, 1).gain(50);
                            // 36 + (60 - 60), then + (62 - 60), then falling.
                            for (int b = 0; b < core.bands[0].count; ++b) sent.push_back(b == 0 ? 36 : 38 - b / 3);
                            w.exponents(sent);
                            // A flat second envelope with a lower peak shows that each channel
                            // keeps its own maximum.
                            w.exponents(std::vector<int>(core.bands[0].count, 30));
                        }),
              S_OK);
    const WmaCore& core = *h.d->core;
    EXPECT_EQ(core.ch[0].exponents[0], 36);
    EXPECT_EQ(core.ch[0].exponents[1], 38);
    for (int b = 0; b < core.bands[0].count; ++b) EXPECT_EQ(core.ch[0].exponents[b], sent[b]) << b;
    EXPECT_EQ(core.ch[0].exponentMax, 38);
    EXPECT_EQ(core.ch[1].exponentMax, 30);
    EXPECT_EQ(core.ch[0].exponentSize, 2048);
    EXPECT_TRUE(core.midSide);
    EXPECT_EQ(core.ch[1].runLevel, &h.tables.tables()->runLevel[2][1]) << "mid/side blocks read channel 1 with set 1";
}

// Mono has no mid/side flag, so the block opens with the channel's coded flag. The five bits 00110
// are 6 and give exponent 16, an offset of 10. Code 60 is a difference of 0, so the last band must
// still hold 16.
TEST(WmaBlockHeaderTest, VersionOneSendsTheFirstExponentInFiveBits) {
    Header h;
    wmatest::Format f;
    f.version = 1;
    f.rate = 22050;
    f.channels = 1;
    f.bytesPerSecond = 4000;
    f.options = kWmaOptVlcExponents;
    ASSERT_EQ(RunHeader(h, f,
                        [&](wmatest::StreamWriter& w, const WmaCore& core) {
                            w.put(1, 1).gain(20).put(0b00110, 5);
                            for (int b = 1; b < core.bands[0].count; ++b) w.code(h.tables.exponents().code(60));
                        }),
              S_OK);
    EXPECT_EQ(h.d->core->ch[0].exponents[0], 16);
    EXPECT_EQ(h.d->core->ch[0].exponents[h.d->core->bands[0].count - 1], 16);
}

TEST(WmaBlockHeaderTest, BlockSizesOfAFrame) {
    // LSP exponents, bit reservoir, variable blocks with k = 1: B = 16 and
    // 3-bit size fields (N >> field).
    const wmatest::Format lsp = Stereo(0x000E);
    // With N = 2048 the smallest block is 128. Field 5 would give 64 and is refused; fields {0, 1,
    // 0} put a 2048 block after one of 1024, and 3072 passes N. In {1, 1, 1} the next half is
    // already counted in the slot, giving two blocks, but the frame is not complete. In {0, 0, 2}
    // the 512 block belongs to the next frame.
    struct Case {
        const char* what;
        std::vector<int> fields;  // the block before, this frame's first, the one after
        HRESULT result;
        int blocks;               // in the current frame slot after the header
        bool complete;
    } cases[] = {
        {"one block of N", {0, 0, 2}, S_OK, 1, true},
        {"two halves", {1, 1, 1}, S_OK, 2, false},
        {"N >> 5 is below N / 16", {0, 5, 0}, WMA_E_INVALID_DATA, 0, false},
        {"the block after would pass N", {0, 1, 0}, WMA_E_INVALID_DATA, 0, false},
        {"field past the sizes", {7, 0, 0}, WMA_E_INVALID_DATA, 0, false},
    };
    for (const Case& c : cases) {
        Header h;
        HRESULT hr = RunHeader(h, lsp, [&](wmatest::StreamWriter& w, const WmaCore& core) {
            // A failed ASSERT leaves only this lambda; RunHeader then still decodes the bits
            // written so far.
            ASSERT_EQ(core.maxBlocks, 16);
            ASSERT_EQ(core.sizeFieldBits, 3);
            for (int f : c.fields) w.put(static_cast<std::uint64_t>(f), 3);
            w.put(1, 1).put(1, 1).put(0, 1).gain(60);  // mid/side, channel 0 coded
            // The exponents-sent flag exists only in frames of several blocks; writing it for a
            // single block would shift the LSP fields by one bit.
            if (c.blocks >= 2) w.put(1, 1);            // exponents sent
            for (int i = 0; i < kWmaLspCount; ++i) w.put(static_cast<std::uint64_t>(i % 3), kWmaLspBits[i]);
        });
        EXPECT_EQ(hr, c.result) << c.what;
        // After a refused header the decoder's fields have no expected values.
        if (FAILED(c.result)) continue;
        const WmaCore& core = *h.d->core;
        EXPECT_EQ(core.slots[1].blocks, c.blocks) << c.what;
        EXPECT_EQ(h.d->frameComplete, c.complete) << c.what;
        EXPECT_EQ(core.slots[0].sizes[0], 2048 >> c.fields[0]) << c.what;
        EXPECT_EQ(core.blockLength, 2048 >> c.fields[1]) << c.what;
        EXPECT_EQ(core.nextLength, 2048 >> c.fields[2]) << c.what;
        // Channel 0's envelope over the frame (option bit 5 clear), channel
        // 1 flat.
        EXPECT_EQ(core.ch[0].exponentSize, 2048) << c.what;
        EXPECT_EQ(core.ch[1].exponents[0], 0x200000) << c.what;
        EXPECT_FALSE(core.ch[1].coded) << "mid/side marks both coded only after the levels";
    }
}

TEST(WmaBlockHeaderTest, NoiseBandFlagsAndPowers) {
    // 44.1 kHz stereo at 4000 bytes per second: class 1, noise from 8820 Hz.
    Header h;
    std::vector<int> flags;
    int noiseBands = 0;
    ASSERT_EQ(RunHeader(h, Stereo(kWmaOptVlcExponents | kWmaOptBitReservoir, 4000),
                        [&](wmatest::StreamWriter& w, const WmaCore& core) {
                            ASSERT_TRUE(core.noise);
                            w.put(0, 1).put(1, 1).put(1, 1).gain(70);
                            const WmaBandTable& bands = core.bands[0];
                            // First noise coefficient of a 2048 block: 4096 * 8820 / 44100 =
                            // 819.2, rounded to 819. It can fall inside a band, hence the max with
                            // the band's start below.
                            int start = static_cast<int>(std::lround(2.0 * 2048 * core.noiseStartHz / 44100));
                            int high = core.highCodedFull;
                            for (int c = 0; c < 2; ++c)
                                for (int b = core.noiseFirstBand[0]; b < bands.count; ++b) {
                                    // A band whose usable part starts at or above the coded limit
                                    // has no flag bit, so the writer must stop exactly where the
                                    // reader does.
                                    if (std::max(bands.start(b), start) >= high) break;
                                    // Two of three bands of channel 0 are noise. Channel 1 has
                                    // none but still sends its zero flags, and both channels'
                                    // flags come before the first power.
                                    int flag = c == 0 ? (b % 3 != 1) : 0;
                                    if (c == 0) flags.push_back(flag);
                                    noiseBands += c == 0 && flag;
                                    w.put(static_cast<std::uint64_t>(flag), 1);
                                }
                            // Powers of channel 0's noise bands: 40 - 19, then +3, -2, +0, ...
                            const int steps[] = {3, -2, 0, 5, -8, 1};
                            for (int i = 0; i < noiseBands; ++i) {
                                // The first power is a plain 7-bit field; later ones are codes
                                // around 18, so +3 is sent as code 21 and -2 as code 16.
                                if (i == 0)
                                    w.put(40, 7);
                                else
                                    w.code(h.tables.noisePowers().code(static_cast<std::uint32_t>(18 + steps[(i - 1) % 6])));
                            }
                            w.exponents(std::vector<int>(bands.count, 36));
                            w.exponents(std::vector<int>(bands.count, 36));
                        }),
              S_OK);
    const WmaCore& core = *h.d->core;
    const WmaChannel& ch = core.ch[0];
    // With fewer noise bands the coded power differences would hardly be tested.
    ASSERT_GT(noiseBands, 2);
    EXPECT_EQ(ch.noiseBandCount, noiseBands);
    EXPECT_EQ(core.ch[1].noiseBandCount, 0);
    int power = 21, seen = 0;
    const int steps[] = {3, -2, 0, 5, -8, 1};
    // Starts with the coefficients below the noise range, which are coded whatever the flags say.
    std::uint32_t coded = static_cast<std::uint32_t>(core.noiseStart - core.firstCoded);
    for (std::size_t i = 0; i < flags.size(); ++i) {
        int b = core.noiseFirst + static_cast<int>(i);
        EXPECT_EQ(ch.noiseFlags[b], flags[i]) << b;
        if (flags[i]) {
            // The first noise band keeps 21. At the second, seen is already 2 after the increment,
            // so the index is 0 and the power 24, then 22, 22, 27: the same order as the writer's
            // (i - 1) % 6.
            if (seen++) power += steps[(seen - 2) % 6];
            EXPECT_EQ(ch.noisePower[b], power) << b;
        } else {
            // An unflagged band adds only its part between noiseStart and highCoded, as the first
            // and last bands may reach past those limits.
            coded += static_cast<std::uint32_t>(std::min<int>(core.bands[0].edges[b], core.highCoded) -
                                                std::max(core.bands[0].start(b), core.noiseStart));
        }
    }
    EXPECT_EQ(ch.codedCount, coded) << "levels are coded outside the noise bands only";
    EXPECT_EQ(core.ch[1].codedCount, static_cast<std::uint32_t>(core.highCoded - core.firstCoded));
}

// Three clear flags end the header at once. The seven ones behind them would be taken as a gain
// field if the decoder went on, so reading them back intact shows that it stopped right after the
// flags.
TEST(WmaBlockHeaderTest, ABlockWithNoChannelCodedEndsAfterItsFlags) {
    Header h;
    ASSERT_EQ(RunHeader(h, Stereo(kWmaOptVlcExponents | kWmaOptBitReservoir),
                        [&](wmatest::StreamWriter& w, const WmaCore&) { w.put(0, 1).put(0, 1).put(0, 1).put(0x7F, 7); }),
              S_OK);
    EXPECT_EQ(h.d->headerState, 6);
    EXPECT_EQ(h.d->core->gain, 0) << "no gain is read";
    std::uint32_t next = 0;
    ASSERT_EQ(wma_read(&h.d->reader, 7, &next), S_OK);
    EXPECT_EQ(next, 0x7Fu);
}

}  // namespace
