// The decoder's input FIFO: capacity, the end pattern after the end of
// stream, wrapping, and reads and writes that can never wait for ever.
#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "mpeg4/byte_fifo.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(ByteFifo, HoldsOneByteLessThanItsCapacityAndDrainedRefusesWrites) {
    ByteFifo fifo(16);
    Bytes data(20, 7);
    fifo.SetDrained(1);
    EXPECT_EQ(fifo.Write(data.data(), 20), 0);
    fifo.SetDrained(0);
    // No reader drains it: the write stops at the free space instead of
    // polling for ever.
    EXPECT_EQ(fifo.Write(data.data(), 20), 15);
    EXPECT_EQ(fifo.Available(), 15);
    EXPECT_EQ(fifo.FreeSpace(), 0);
}

TEST(ByteFifo, EndOfStreamDeliversTheEndPatternAndContinuesIt) {
    ByteFifo empty(16);
    empty.SetEndOfStream(1);
    Bytes out(10, 0xEE);
    EXPECT_EQ(empty.Read(out.data(), 10), 0);
    EXPECT_EQ(out, (Bytes{0x00, 0x00, 0x01, 0xB1, 0x00, 0x00, 0x01, 0xB1, 0x00, 0x00}));
    EXPECT_TRUE(empty.IsDrained());

    ByteFifo fifo(32);
    Bytes six = {1, 2, 3, 4, 5, 6};
    fifo.Write(six.data(), 6);
    fifo.SetEndOfStream(1);
    Bytes eight(8);
    EXPECT_EQ(fifo.Read(eight.data(), 8), 6);
    EXPECT_EQ(eight, (Bytes{1, 2, 3, 4, 5, 6, 0x00, 0x00}));
    Bytes four(4);
    EXPECT_EQ(fifo.Read(four.data(), 4), 0);
    EXPECT_EQ(four, (Bytes{0x01, 0xB1, 0x00, 0x00}));
    // Setting the end of stream again restarts the pattern.
    fifo.SetEndOfStream(1);
    EXPECT_EQ(fifo.Read(four.data(), 4), 0);
    EXPECT_EQ(four, (Bytes{0x00, 0x00, 0x01, 0xB1}));
}

TEST(ByteFifo, ReadAcrossTheEndOfTheRingKeepsTheOrder) {
    ByteFifo fifo(8);
    Bytes a = {1, 2, 3, 4, 5}, b = {6, 7, 8, 9, 10}, out(5);
    ASSERT_EQ(fifo.Write(a.data(), 5), 5);
    ASSERT_EQ(fifo.Read(out.data(), 5), 5);
    ASSERT_EQ(fifo.Write(b.data(), 5), 5);  // wraps at 8
    ASSERT_EQ(fifo.Read(out.data(), 5), 5);
    EXPECT_EQ(out, b);
}

TEST(ByteFifo, ReadWithoutDataOrEndOfStreamReturnsTheShortCount) {
    ByteFifo fifo(64);
    Bytes three = {9, 8, 7}, out(16);
    fifo.Write(three.data(), 3);
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(fifo.Read(out.data(), 16), 3);
    EXPECT_EQ(fifo.Read(out.data(), 16), 0);
    auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
    EXPECT_LT(ms, 2000);
    EXPECT_FALSE(fifo.IsDrained());
}

TEST(ByteFifo, ResetsAndExternalCells) {
    ByteFifo fifo(16);
    Bytes d = {1, 2, 3};
    fifo.Write(d.data(), 3);
    fifo.ResetAtEnd();
    EXPECT_EQ(fifo.Available(), 0);
    EXPECT_TRUE(fifo.IsEndOfStream());
    EXPECT_TRUE(fifo.IsDrained());
    fifo.Reset();
    EXPECT_FALSE(fifo.IsEndOfStream());
    EXPECT_FALSE(fifo.IsDrained());
    EXPECT_EQ(fifo.Write(d.data(), 3), 3);

    // The owner's storage and cells are used in place.
    std::uint8_t storage[8];
    std::uint8_t* read = storage;
    std::uint8_t* write = storage;
    std::uint8_t drained = 0, eos = 0;
    ByteFifo outer(storage, storage + 8, &read, &write, &drained, &eos);
    outer.Write(d.data(), 3);
    EXPECT_EQ(write, storage + 3);
    outer.SetEndOfStream(1);
    EXPECT_EQ(eos, 1);
    EXPECT_EQ(outer.Capacity(), 8);
}

}  // namespace
