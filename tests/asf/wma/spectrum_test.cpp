// Run-level symbols into a channel's levels, the line-spectral envelope,
// and the reconstruction with substituted noise.
#include <gtest/gtest.h>

#include <cmath>

#include "asf/wma/support/wma_reference.h"
#include "asf/wma/support/wma_test_tables.h"

namespace {

using testsupport::BitWriter;

// A decoder without bit reservoir (its bits are the packet's bits), set to
// read `count` levels of channel 0 with escape width 9.
struct Levels : wmatest::TestDecoder {
    // Starts a packet holding just the given bits, then fills in by hand the state that
    // wma_runlevel_channel reads. The tests can call it directly, without a block header in front
    // of the symbols.
    explicit Levels(const BitWriter& bits, std::uint32_t count = 16) {
        wmatest::Format f;
        f.options = kWmaOptVlcExponents;
        EXPECT_EQ(create(f), S_OK);
        testsupport::Bytes bytes = bits.build();
        // The zero bytes keep the packet from running out right behind the last code, so a test
        // sees the result of its symbols and not a shortage of input.
        bytes.resize(bytes.size() + 8, 0);
        input.add(bytes);
        EXPECT_EQ(wma_begin_packet(handle), S_OK);
        WmaCore& c = *d->core;
        c.escapeWidth = 9;
        c.runLevelIndex = 0;
        c.ch[0].codedCount = count;
        // tableClass counts from 1 and the array from 0. The tests write their bits with the codes
        // of class 3, set 0, so the default format has to lead to that class.
        c.ch[0].runLevel = &tables.tables()->runLevel[c.tableClass - 1][0];
        // Cleared so that a position the decoder leaves alone compares as 0.
        std::fill(c.ch[0].levels.begin(), c.ch[0].levels.end(), 0);
    }
    std::vector<int> got(std::size_t n = 16) const {
        return std::vector<int>(d->core->ch[0].levels.begin(), d->core->ch[0].levels.begin() + n);
    }
};

// The expected levels: zero everywhere except at the given index and level pairs.
std::vector<int> Placed(std::initializer_list<std::pair<int, int>> at, std::size_t n = 16) {
    std::vector<int> v(n, 0);
    for (auto [i, level] : at) v[i] = level;
    return v;
}

TEST(WmaRunLevelTest, EscapesSymbolsAndEndOfBlock) {
    wmatest::TestTables t;
    const wmatest::CodeSet& codes = t.runLevel(3, 0);
    // Code 0 is the escape and code 1 the end of block; table symbols start at 2. After an escape
    // come 9 bits of level, 11 of run (N = 2048) and a sign, where 1 means positive: 000000101
    // 00000000011 1 is level 5 after three zeros, so +5 at index 3.
    struct Case {
        const char* what;
        std::function<void(BitWriter&)> bits;
        HRESULT result;
        std::vector<int> levels;
    } cases[] = {
        // N = 2048, width 9: 21 bits, level 5, run 3, sign 1.
        {"escape", [&](BitWriter& w) { w.put(codes.code(0).bits, codes.code(0).length).put(0b000000101000000000111, 21).put(codes.code(1).bits, codes.code(1).length); },
         S_OK, Placed({{3, 5}})},
        {"end of block first", [&](BitWriter& w) { w.put(codes.code(1).bits, codes.code(1).length); }, S_OK, Placed({})},
        {"table symbols and signs",
         [&](BitWriter& w) {
             auto put = [&](int run, int level, int sign) {
                 wmatest::Code c = codes.code(t.symbol(3, 0, run, level));
                 w.put(c.bits, c.length).put(static_cast<std::uint64_t>(sign), 1);
             };
             // A run counts zeros from the current position, which then moves one past the level.
             // Run 0 puts 21 at index 0, run 2 from index 1 puts -22 at 3, and run 7 from index 4
             // puts 9 at 11.
             put(0, 21, 1);  // class 3, set 0: symbol i has run i % 4, level 21 + i / 4
             put(2, 22, 0);
             put(7, 9, 1);   // the symbol stored as 1030
             w.put(codes.code(1).bits, codes.code(1).length);
         },
         S_OK, Placed({{0, 21}, {3, -22}, {11, 9}})},
        {"a run past the coded count", [&](BitWriter& w) { w.put(codes.code(0).bits, codes.code(0).length).put(1u << 12 | 16u << 1 | 1, 21); },
         WMA_E_INVALID_DATA, Placed({})},
        {"the last coefficient", [&](BitWriter& w) { w.put(codes.code(0).bits, codes.code(0).length).put(7u << 12 | 15u << 1 | 0, 21); },
         S_OK, Placed({{15, -7}})},
    };
    for (const Case& c : cases) {
        BitWriter w;
        c.bits(w);
        Levels l(w);
        EXPECT_EQ(wma_runlevel_channel(l.d, 0), c.result) << c.what;
        EXPECT_EQ(l.got(), c.levels) << c.what;
        // On success the position always ends at the coded count, whether an end code cut the
        // block short or the last coefficient was filled, in which case no end code follows.
        if (SUCCEEDED(c.result)) {
            EXPECT_EQ(l.d->core->runLevelIndex, 16u) << c.what;
        }
    }
}

TEST(WmaRunLevelTest, ASymbolBeyondTheRunAndLevelTablesIsInvalid) {
    wmatest::TestTables t;
    BitWriter w;
    wmatest::Code c = t.runLevel(3, 0).code(5);
    w.put(c.bits, c.length).put(1, 1);
    Levels l(w);
    // A copy, so that shortening it leaves the tables themselves as they are. It must outlive the
    // call below, which reads it through a pointer.
    WmaRunLevelTable shortTable = *l.d->core->ch[0].runLevel;
    shortTable.symbols = 3;  // symbols 2..4 only
    l.d->core->ch[0].runLevel = &shortTable;
    EXPECT_EQ(wma_runlevel_channel(l.d, 0), WMA_E_INVALID_DATA);
}

TEST(WmaLspTest, EnvelopeFollowsThePredictorsMagnitudeResponse) {
    wmatest::TestTables t;
    for (int set = 0; set < 4; ++set) {
        float lsp[kWmaLspCount];
        // Takes a different entry from each codebook; the remainder keeps the index inside
        // codebooks of different sizes. With 3 bits, 18 becomes 2.
        for (int i = 0; i < kWmaLspCount; ++i) lsp[i] = t.lsp(i, (set * 3 + i) % (1 << kWmaLspBits[i]));
        for (int length : {128, 2048}) {
            std::vector<std::int32_t> got(length);
            wma_lsp_envelope(lsp, length, got.data());
            std::vector<double> expected = wmatest::LspEnvelope(lsp, length);
            // The envelope is fixed point with 21 fraction bits (2097152 = 2^21). The relative
            // part of the tolerance covers large values; the constant 1e-6, about two steps,
            // covers those near zero.
            for (int k = 0; k < length; ++k)
                ASSERT_NEAR(got[k] / 2097152.0, expected[k], expected[k] * 2e-5 + 1e-6) << set << " " << length << " " << k;
        }
    }
}

TEST(WmaLspTest, EnvelopesResampleToTheBlock) {
    // Only the first four values are the envelope. Resampling works in place, so the buffer
    // already has room for the eight that the growth needs.
    std::vector<std::int32_t> e = {1, 2, 3, 4, 0, 0, 0, 0};
    wma_resample_envelope(e.data(), 4, 8);
    EXPECT_EQ(e, (std::vector<std::int32_t>{1, 1, 2, 2, 3, 3, 4, 4}));
    // Shrinking picks values instead of averaging: from 8 to 2 it takes every fourth, indices 0
    // and 4, which hold 1 and 3.
    wma_resample_envelope(e.data(), 8, 2);
    EXPECT_EQ(std::vector<std::int32_t>(e.begin(), e.begin() + 2), (std::vector<std::int32_t>{1, 3}));
}

// Noise substitution with flat exponents: coded positions are their level
// plus a little dither, noise bands carry noise at 10^(power / 20).
TEST(WmaNoiseTest, NoiseBandsFollowTheirPowerAndCodedPositionsTheirLevel) {
    wmatest::TestTables tables;
    wmatest::Format f;
    // The low rate is what switches noise substitution on, as the check on c.noise confirms.
    f.bytesPerSecond = 4000;
    WmaHandle h = nullptr;
    ASSERT_EQ(wmatest::Create(tables, nullptr, f, &h), S_OK);
    WmaDecoder* d = wmatest::Internals(h);
    WmaCore& c = *d->core;
    ASSERT_TRUE(c.noise);
    ASSERT_EQ(wma_setup_block(&c, 2048, 2048, 2048), S_OK);
    WmaChannel& ch = c.ch[0];
    ch.coded = true;
    ch.exponentSize = 2048;
    // With a flat envelope, only the levels and noise powers shape the result. exponentMax has to
    // agree with the array's largest value.
    std::fill(ch.exponents.begin(), ch.exponents.end(), 40);
    ch.exponentMax = 40;
    const WmaBandTable& bands = c.bands[0];
    // Leaves a coded band before and between the two noise bands, so the switch from coded to
    // noise and back is exercised in both directions.
    const int a = c.noiseFirst + 1, b = c.noiseFirst + 3;
    std::fill(std::begin(ch.noiseFlags), std::end(ch.noiseFlags), 0);
    ch.noiseFlags[a] = ch.noiseFlags[b] = 1;
    ch.noisePower[a] = 30;
    ch.noisePower[b] = 50;
    auto inNoise = [&](int k) {
        bool in = (k >= bands.start(a) && k < bands.edges[a]) || (k >= bands.start(b) && k < bands.edges[b]);
        return in && k >= c.noiseStart && k < c.highCoded;
    };
    ch.codedCount = 0;
    // Levels are stored without gaps: positions in a noise band have none, so only the others
    // between the coding limits are counted.
    for (int k = c.firstCoded; k < c.highCoded; ++k) ch.codedCount += !inNoise(k);
    for (std::uint32_t i = 0; i < ch.codedCount; ++i) ch.levels[i] = static_cast<std::int16_t>(i % 7 - 3);
    c.gain = 60;
    c.step = wma_gain_to_step(60);
    // Normally derived for each block, here set by hand: 2 / 2048 x 16384 = 16 times the step.
    // Dividing by it below brings the coefficients back to the units of the levels.
    c.coefScale = wma_ff_multiply(c.step, wma_ff_from_double(2.0 / 2048 * 16384));
    ASSERT_EQ(wma_reconstruct_vlc_noise(d, 0), S_OK);
    const double scale = wma_ff_to_double(c.coefScale);
    auto rms = [&](int band) {
        double sum = 0;
        int n = 0;
        for (int k = bands.start(band); k < bands.edges[band]; ++k)
            if (inNoise(k)) sum += std::pow(ch.coefs[k] / scale, 2), ++n;
        return std::sqrt(sum / n);
    };
    // The generator's samples have an rms of about 0.255 of full scale.
    EXPECT_NEAR(rms(a), 0.255 * std::pow(10.0, 30 / 20.0), 0.15 * 0.255 * std::pow(10.0, 30 / 20.0));
    // The powers 50 and 30 are 20 dB apart, a factor of 10 in amplitude. The ratio does not depend
    // on the generator's own rms.
    EXPECT_NEAR(rms(b) / rms(a), 10.0, 1.5);
    std::uint32_t level = 0;
    int dithered = 0;
    for (int k = 0; k < c.blockLength; ++k) {
        if (inNoise(k)) continue;
        // Takes the levels in the order the reconstruction must use them, one for each position
        // outside noise. A position wrongly skipped or filled shifts all later ones, and the count
        // is compared after the loop.
        double expected = k < c.highCoded ? ch.levels[level++] : 0;
        EXPECT_NEAR(ch.coefs[k] / scale, expected, 0.11) << k;
        dithered += ch.coefs[k] / scale != expected;
    }
    EXPECT_EQ(level, ch.codedCount);
    // The tolerance above would also accept exact levels, so this proves that the dither was
    // really added.
    EXPECT_GT(dithered, 1000);
    wma_destroy_decoder(&h);
}

}  // namespace
