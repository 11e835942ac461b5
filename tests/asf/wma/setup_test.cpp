// What the core makes of a stream's format and option bits.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "asf/wma/wma_core.h"
#include "asf/wma/wma_decoder.h"

namespace {

// Lets CorePtr free the core on every way out of a test, including an ASSERT that returns early.
struct CoreFree {
    void operator()(WmaCore* c) const { wma_core_free(c); }
};
using CorePtr = std::unique_ptr<WmaCore, CoreFree>;

// Sets up a core as the decoder would, deriving the frame length first, and checks the status. The
// core is returned even when a refusal was expected, and its fields should not be read then. The
// block alignment is the same 2230 for every case.
CorePtr Init(int version, std::uint32_t rate, std::uint32_t channels, std::uint32_t bps, std::uint16_t options,
             HRESULT expected = S_OK) {
    CorePtr core(wma_core_alloc());
    // Widened before the multiplication: one test passes 0x7FFFFFFF bytes per second, whose bit
    // rate does not fit in 32 bits.
    int n = wma_frame_length(rate, std::uint64_t{bps} * 8, channels, version);
    EXPECT_EQ(wma_core_init(core.get(), version, n, rate, channels, bps, 2230, options, 0), expected)
        << "v" << version << " " << rate << " Hz " << channels << " ch " << bps << " B/s";
    return core;
}

// A length of 0 means the format is refused: here 96 kHz, a bit rate of zero and version 3. The
// version matters at 32 kHz, which gives 1024 in version 1 and 2048 in version 2.
TEST(WmaSetupTest, FrameLengths) {
    struct Case {
        std::uint32_t rate;
        std::uint64_t bitRate;
        std::uint32_t version;
        int length;
    } cases[] = {
        {8000, 32000, 2, 512},    {16000, 32000, 2, 512},   {22050, 32000, 2, 1024}, {32000, 64000, 1, 1024},
        {32000, 64000, 2, 2048},  {44100, 128000, 2, 2048}, {48000, 128000, 1, 2048}, {96000, 128000, 2, 0},
        {44100, 0, 2, 0},         {44100, 128000, 3, 0},
        // A frame carries at least one byte: 8 bit/s at 48 kHz needs 4096 samples.
        {48000, 8, 2, 4096},
    };
    for (const Case& c : cases)
        EXPECT_EQ(wma_frame_length(c.rate, c.bitRate, 2, c.version), c.length) << c.rate << " Hz " << c.bitRate;
}

// Bits per sample is bytes x 8 / (rate x channels), and stereo raises the adjusted value by 1.6:
// 16000 x 8 / 88200 = 1.451, then 2.322. Mono keeps the two equal. The class depends on the rate
// too: 16 kHz mono stays in class 3 at 0.5 bits. Noise starts at a fraction of half the rate, such
// as 0.4 x 22050 = 8820 Hz.
TEST(WmaSetupTest, BitsPerSampleTableClassAndNoise) {
    struct Case {
        int version;
        std::uint32_t rate, channels, bps;
        float b, bAdj;
        int tableClass;
        float noiseStart;  // 0: noise off
    } cases[] = {
        {2, 44100, 2, 16000, 1.451f, 2.322f, 3, 0},
        {2, 44100, 2, 4000, 0.363f, 0.580f, 1, 8820},
        {2, 44100, 2, 6000, 0.544f, 0.871f, 2, 0},
        {2, 22050, 1, 4000, 1.451f, 1.451f, 3, 0},
        {2, 22050, 1, 2000, 0.726f, 0.726f, 3, 7717.5f},
        {2, 16000, 1, 1000, 0.5f, 0.5f, 3, 2400},
        {2, 8000, 1, 1000, 1.0f, 1.0f, 3, 0},
        // Version 1 compares exact rates: 48 kHz is "any other rate".
        {1, 48000, 2, 16000, 1.333f, 2.133f, 3, 18000},
        {1, 44100, 2, 4000, 0.363f, 0.580f, 1, 8820},
    };
    for (const Case& c : cases) {
        CorePtr core = Init(c.version, c.rate, c.channels, c.bps, 0x0003);
        EXPECT_NEAR(core->bitsPerSample, c.b, 0.001) << c.rate << " " << c.bps;
        EXPECT_NEAR(core->bitsPerSampleAdj, c.bAdj, 0.001) << c.rate << " " << c.bps;
        EXPECT_EQ(core->tableClass, c.tableClass) << c.rate << " " << c.bps;
        EXPECT_EQ(core->noise, c.noiseStart > 0) << c.rate << " " << c.bps;
        // The start frequency is checked only with noise on, as 0 in the table stands for noise
        // off and not for a frequency.
        if (c.noiseStart > 0) {
            EXPECT_NEAR(core->noiseStartHz, c.noiseStart, 0.01) << c.rate << " " << c.bps;
        }
    }
}

TEST(WmaSetupTest, BlockCountsFromTheOptionBits) {
    // The three results hang together: 16 blocks allow the sizes 2048, 1024, 512, 256 and 128,
    // which makes five, and an index from 0 to 4 needs 3 bits. A single size needs no field at
    // all.
    struct Case {
        std::uint32_t rate, channels, bps;
        std::uint16_t options;
        int blocks, sizes, fieldBits;
    } cases[] = {
        // 8000 bytes per second per channel is not below 4000: 8 << 1.
        {44100, 2, 16000, 0x000E, 16, 5, 3},
        {44100, 2, 6000, 0x0006, 2, 2, 1},    // 3000 per channel: 2 << 0
        {44100, 2, 6000, 0x0016, 8, 4, 2},    // 2 << 2
        {8000, 1, 16000, 0x001E, 4, 3, 2},    // 8 << 3, at most N / 128 = 4
        {44100, 2, 16000, 0x0004, 1, 1, 0},   // variable blocks need the bit reservoir
        {44100, 2, 16000, 0x0003, 1, 1, 0},
    };
    for (const Case& c : cases) {
        CorePtr core = Init(2, c.rate, c.channels, c.bps, c.options);
        EXPECT_EQ(core->maxBlocks, c.blocks) << std::hex << c.options;
        EXPECT_EQ(core->sizeCount, c.sizes) << std::hex << c.options;
        EXPECT_EQ(core->sizeFieldBits, c.fieldBits) << std::hex << c.options;
        EXPECT_EQ(core->minBlock, core->frameLength / c.blocks);
    }
}

TEST(WmaSetupTest, BandTables) {
    // The fixed 44.1 kHz table of 1024-sample windows, rounded to multiples of 4.
    CorePtr core = Init(2, 44100, 2, 16000, 0x000F);
    ASSERT_EQ(core->frameLength, 2048);
    // The index counts halvings of the frame: 2048 >> 2 = 512 coefficients, the half of a
    // 1024-sample window. That is why the last edge is 512.
    const WmaBandTable& w1024 = core->bands[2];
    const int expected[] = {4, 12, 20, 24, 36, 48, 56, 64, 88, 104, 124, 148, 180, 220, 280, 360, 512};
    ASSERT_EQ(w1024.count, 17);
    for (int b = 0; b < 17; ++b) EXPECT_EQ(w1024.edges[b], expected[b]) << b;
    // Version 1: one table of the frame, rounded edges up to N.
    CorePtr v1 = Init(1, 44100, 2, 16000, 0x0003);
    const WmaBandTable& t = v1->bands[0];
    EXPECT_EQ(t.count, 25);
    EXPECT_EQ(t.edges[0], 9);     // 100 Hz x 4096 / 44100 = 9.29
    EXPECT_EQ(t.edges[1], 19);    // 18.58
    EXPECT_EQ(t.edges[23], 1440); // 15500 Hz: 1439.6
    EXPECT_EQ(t.edges[24], 2048);

    // Every table of every format: 1..25 bands, rising, ending at the block's coefficients.
    for (int version : {1, 2})
        for (std::uint32_t rate : {8000u, 11025u, 16000u, 22050u, 32000u, 44100u, 48000u, 1000u})
            for (std::uint32_t bps : {1000u, 16000u}) {
                // The rates include 1000 Hz, far below the usual ones, where many band frequencies
                // lie above half the rate and the edges still have to stay within the block.
                CorePtr c = Init(version, rate, 2, bps, 0x000F);
                for (int i = 0; i < c->sizeCount; ++i) {
                    const WmaBandTable& bands = c->bands[i];
                    SCOPED_TRACE(testing::Message() << "v" << version << " " << rate << " size " << i);
                    ASSERT_GE(bands.count, 1);
                    ASSERT_LE(bands.count, kWmaMaxBands);
                    // The last edge must be exactly the block's coefficient count, or coefficients
                    // at the top would belong to no band.
                    EXPECT_EQ(bands.edges[bands.count - 1], c->frameLength >> i);
                    // Equal edges are accepted, so code that walks the bands must cope with an
                    // empty one.
                    for (int b = 1; b < bands.count; ++b) EXPECT_GE(bands.edges[b], bands.edges[b - 1]);
                    // The first noise band is checked only where noise is on; it must then index
                    // an existing band for every block size.
                    if (c->noise) {
                        int first = c->noiseFirstBand[i];
                        ASSERT_GE(first, 0);
                        ASSERT_LT(first, bands.count);
                    }
                }
            }
}

TEST(WmaSetupTest, NoiseStartsInTheBandOfItsFrequency) {
    CorePtr core = Init(2, 44100, 2, 4000, 0x000F);
    ASSERT_TRUE(core->noise);
    for (int i = 0; i < core->sizeCount; ++i) {
        const WmaBandTable& bands = core->bands[i];
        int window = 2 * core->frameLength >> i;
        // The start frequency as a coefficient index, rounded to nearest: a window of 4096 gives
        // 819.2, so 819, and the shortest, 256, gives 51.2, so 51.
        int coef = static_cast<int>(window * 8820.0 / 44100 + 0.5);
        int band = core->noiseFirstBand[i];
        // A band runs from its start up to but not including its edge, so a coefficient exactly on
        // an edge belongs to the next band.
        EXPECT_LE(bands.start(band), coef) << i;
        EXPECT_LT(coef, bands.edges[band]) << i;
    }
}

TEST(WmaSetupTest, PacketHeaderOffsetWidth) {
    // 2048 x 1.451 / 8 = 371.5 bytes a frame: floor(log2 372) + 2.
    EXPECT_EQ(Init(2, 44100, 2, 16000, 0x0003)->offsetWidth, 10u);
    // Less than half a byte a frame: log2 of 0 gives width 1.
    EXPECT_EQ(Init(2, 8000, 1, 1, 0x0003)->offsetWidth, 1u);
    // A header wider than its 32-bit word is a format the decoder refuses.
    Init(2, 8000, 1, 0x7FFFFFFF, 0x0003, WMA_E_UNSUPPORTED);
    // The same rate passes once option 0x0002, the bit reservoir, is clear, because packets then
    // have no header whose width could be too large.
    Init(2, 8000, 1, 0x7FFFFFFF, 0x0001);
}

TEST(WmaSetupTest, BlockGeometry) {
    CorePtr core = Init(2, 44100, 2, 16000, 0x000F);
    wma_setup_channels(core.get());
    // Each slope is as long as the shorter of the two blocks it joins, centred at a quarter of the
    // window from its end. For 2048 after 256 and before 512: 1024 - 128 = 896 to 1152 on the
    // left, 3072 - 256 = 2816 to 3328 on the right.
    struct Case {
        int size, previous, next;
        int leftStart, leftEnd, rightStart, rightEnd;
    } cases[] = {
        {2048, 2048, 2048, 0, 2048, 2048, 4096},
        {2048, 256, 512, 896, 1152, 2816, 3328},
        {256, 2048, 128, 0, 256, 320, 448},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(wma_setup_block(core.get(), c.size, c.previous, c.next), S_OK);
        EXPECT_EQ(core->leftStart, c.leftStart);
        EXPECT_EQ(core->leftEnd, c.leftEnd);
        EXPECT_EQ(core->rightStart, c.rightStart);
        EXPECT_EQ(core->rightEnd, c.rightEnd);
        // The upper coding limit shrinks with the block: 1864 of 2048 coefficients become 233 of
        // 256.
        EXPECT_EQ(core->highCoded, 1864 * c.size / 2048);
    }
    // Sizes that are not a block size of the stream.
    EXPECT_EQ(wma_setup_block(core.get(), 64, 2048, 2048), WMA_E_INVALID_DATA);
    // Lies between the smallest and largest block, but is not the frame halved a whole number of
    // times, so a range check alone would let it through.
    EXPECT_EQ(wma_setup_block(core.get(), 1000, 2048, 2048), WMA_E_INVALID_DATA);
    EXPECT_EQ(wma_setup_block(core.get(), 4096, 2048, 2048), WMA_E_INVALID_DATA);
}

}  // namespace
