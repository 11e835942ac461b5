// The decoder's own bit reader over callback pieces, against the toolkit's
// whole-buffer BitReader; packet headers, sequence checks and shortages.
#include <gtest/gtest.h>

#include <random>

#include "asf/wma/support/wma_test_tables.h"
#include "asf/wma/wma_bit_reader.h"
#include "audio/bit_reader.h"

namespace {

using testsupport::BitWriter;
using testsupport::Bytes;

HRESULT Pull(const std::uint8_t** data, std::uint32_t* length, void* context) {
    return static_cast<WmaInput*>(context)->SupplyAudioData(data, length);
}

Bytes RandomBytes(std::size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    Bytes b(n);
    for (auto& v : b) v = static_cast<std::uint8_t>(rng());
    return b;
}

TEST(WmaBitReaderTest, ReadsLikeTheReferenceAcrossPieces) {
    const Bytes data = RandomBytes(400, 7);
    for (std::uint32_t piece : {1u, 3u, 7u, 128u}) {
        wmatest::PacketInput input(piece);
        input.add(data);
        WmaBitReader r;
        wma_reader_init(&r, false, 0, Pull, &input);
        BitReader reference(data.data(), data.size());
        std::mt19937 rng(piece);
        while (reference.Position() + 64 < data.size() * 8) {
            std::uint32_t n = 1 + rng() % 24;
            if (rng() % 8 == 0 && reference.Position() + 200 < data.size() * 8) {
                std::uint32_t skip = rng() % 100;
                ASSERT_EQ(wma_skip_bits(&r, skip), S_OK);
                reference.SkipBits(skip);
                continue;
            }
            std::uint32_t v = 0;
            ASSERT_EQ(wma_read(&r, n, &v), S_OK);
            ASSERT_EQ(v, reference.ReadBits24(static_cast<int>(n))) << "piece " << piece << " at " << reference.Position();
            ASSERT_EQ(wma_bits_to_byte_boundary(&r), (8 - reference.Position() % 8) % 8);
        }
    }
}

TEST(WmaBitReaderTest, ReservoirHeadersAreTakenAsideAndTheDataJoined) {
    // 21 header bits (offset width 10): the data starts inside the third byte.
    const std::uint32_t headerBits = 21;
    BitWriter p1, p2, joined;
    p1.put(0x3, 4).put(2, 4).put(0, 13);
    p2.put(0x4, 4).put(1, 4).put(77, 13);
    std::mt19937 rng(3);
    for (int i = 0; i < 300; ++i) {
        std::uint32_t bit = rng() & 1;
        (i < 150 ? p1 : p2).put(bit, 1);
        joined.put(bit, 1);
    }
    p1.align();
    p2.align();
    // The last bits of the first packet up to its byte boundary are padding.
    std::size_t pad = (headerBits + 150 + 7) / 8 * 8 - (headerBits + 150);
    wmatest::PacketInput input(5);
    input.add(p1.build());
    input.add(p2.build());
    WmaBitReader r;
    wma_reader_init(&r, true, headerBits, Pull, &input);
    Bytes expected = joined.build();
    BitReader reference(expected.data(), expected.size());
    for (int i = 0; i < 150; ++i) {
        std::uint32_t v = 0;
        ASSERT_EQ(wma_read(&r, 1, &v), S_OK);
        ASSERT_EQ(v, reference.ReadBit()) << i;
    }
    EXPECT_EQ(r.packetHeader >> 28, 0x3u);
    ASSERT_EQ(wma_skip_bits(&r, static_cast<std::uint32_t>(pad)), S_OK);
    for (int i = 150; i < 300; ++i) {
        std::uint32_t v = 0;
        ASSERT_EQ(wma_read(&r, 1, &v), S_OK);
        ASSERT_EQ(v, reference.ReadBit()) << i;
    }
    EXPECT_TRUE(r.headerTaken);
    // The header word is the packet's first 32 bits: 21 of header, 11 of data.
    EXPECT_EQ(r.packetHeader >> 11, (0x4u << 17) | (1u << 13) | 77u);
}

TEST(WmaBitReaderTest, ABrokenSequenceRestartsAtThePacketData) {
    BitWriter p1, p2;
    p1.put(14, 4).put(1, 4).put(0, 13).put(0xAAAA, 16);
    p2.put(0, 4).put(1, 4).put(0, 13).put(0x5, 3).put(0xFFFF, 16);
    wmatest::PacketInput input;
    input.add(p1.build());
    input.add(p2.build());
    WmaBitReader r;
    wma_reader_init(&r, true, 21, Pull, &input);
    std::uint32_t v = 0;
    ASSERT_EQ(wma_read(&r, 16, &v), S_OK);
    EXPECT_EQ(v, 0xAAAAu);
    // 14 followed by 0: the cached bits of the first packet are dropped and
    // the reader stands at the second packet's first data bit.
    EXPECT_EQ(wma_read(&r, 8, &v), WMA_E_SEQUENCE);
    ASSERT_EQ(wma_read(&r, 3, &v), S_OK);
    EXPECT_EQ(v, 0x5u);
}

TEST(WmaBitReaderTest, ShortagesInStrictAndLenientMode) {
    for (bool strict : {true, false}) {
        SCOPED_TRACE(strict ? "strict" : "lenient");
        wmatest::PacketInput input;
        BitWriter p;
        if (strict)
            p.put(0, 4).put(0, 4).put(0, 13).put(0xAB, 8).put(0x5, 3);  // 32 bits, no padding
        else
            p.put(0xABC, 12);
        input.add(p.build());
        WmaBitReader r;
        wma_reader_init(&r, strict, strict ? 21 : 0, Pull, &input);
        std::uint32_t v = 0;
        ASSERT_EQ(wma_read(&r, 8, &v), S_OK);
        EXPECT_EQ(v, 0xABu);
        if (strict) {
            // Nothing is consumed: once more input comes the read continues there.
            EXPECT_EQ(wma_read(&r, 12, &v), WMA_E_MORE_INPUT);
            EXPECT_TRUE(r.inputExhausted);
            BitWriter more;
            more.put(1, 4).put(0, 4).put(0, 13).put(0x1FF, 9).put(0, 6);
            input.add(more.build());
            ASSERT_EQ(wma_read(&r, 12, &v), S_OK);
            EXPECT_EQ(v, 0xBFFu);
            EXPECT_FALSE(r.inputExhausted);
        } else {
            // A look past the end sees zeros; a read still needs the bits.
            ASSERT_EQ(wma_peek(&r, 12, &v), S_OK);
            EXPECT_EQ(v, 0xC00u);
            EXPECT_TRUE(r.inputExhausted);
            EXPECT_EQ(wma_read(&r, 12, &v), WMA_E_MORE_INPUT);
            ASSERT_EQ(wma_read(&r, 8, &v), S_OK);
            EXPECT_EQ(v, 0xC0u);
        }
    }
}

TEST(WmaBitReaderTest, InputErrorsAndShortPacketsPassUp) {
    wmatest::PacketInput input;
    input.failures.push_back(MakeHresult(0x8004000Au));
    input.add(Bytes{0x10, 0x00});  // a reservoir packet too short for its header
    WmaBitReader r;
    wma_reader_init(&r, true, 21, Pull, &input);
    std::uint32_t v = 0;
    EXPECT_EQ(wma_read(&r, 4, &v), MakeHresult(0x8004000Au));
    EXPECT_EQ(wma_read(&r, 4, &v), WMA_E_INVALID_DATA);
    EXPECT_EQ(wma_read(&r, 4, &v), WMA_E_MORE_INPUT);
}

}  // namespace
