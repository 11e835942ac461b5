/*
 * Tests two stream classes with similar calls but different conventions. MemoryMediaStream serves
 * a block of memory, is read-only, and returns the new position from Seek; StdioMediaStream wraps
 * a C file and returns 0 from a good Seek. A failed Seek gives -1 in both. Attach or Open must
 * succeed before reads and seeks can work. The last test writes and reads near the end of a file
 * larger than 4 GB to show that offsets keep 64 bits.
 */
#include "base/media_stream.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <numeric>
#include <vector>

#include "support/test_support.h"

namespace {

constexpr std::int64_t kBig = (std::int64_t{5} << 30) + 3;  // past every 32-bit limit

// Byte i holds i modulo 256, so in blocks as small as 100 bytes a value read equals its position.
std::vector<std::uint8_t> Bytes(std::size_t n) {
    std::vector<std::uint8_t> v(n);
    std::iota(v.begin(), v.end(), std::uint8_t{0});
    return v;
}

// Offsets from the start or the current position must land in 0 to 99, while an offset from the
// end may also land on 100. A refused seek can still move the position: from 5, offset 95 with
// origin 1 returns -1 and leaves Tell at 100. An unknown origin changes nothing.
TEST(MemoryMediaStream, SeekRules) {
    const auto data = Bytes(100);
    // {origin, offset, start position, result, position after}
    struct Case {
        int origin;
        std::int64_t offset, start, result, after;
    } cases[] = {
        {0, 0, 50, 0, 0},    {0, 99, 0, 99, 99},  {0, 100, 0, -1, 100}, {0, -1, 0, -1, -1},
        {1, 10, 5, 15, 15},  {1, -10, 5, -1, -5}, {1, 95, 5, -1, 100},  {1, -5, 5, 0, 0},
        {2, 0, 5, 100, 100}, {2, -100, 5, 0, 0},  {2, -101, 5, -1, -1}, {2, 1, 5, -1, 101},
        {2, -1, 5, 99, 99},  {3, 0, 5, -1, 5},    {-1, 0, 5, -1, 5},
    };
    for (const Case& c : cases) {
        MemoryMediaStream s;
        ASSERT_EQ(s.Attach(data.data(), 100), 0);
        ASSERT_EQ(s.Seek(c.start, 0), c.start);
        EXPECT_EQ(s.Seek(c.offset, c.origin), c.result) << c.origin << "/" << c.offset << " from " << c.start;
        EXPECT_EQ(s.Tell(), c.after) << c.origin << "/" << c.offset << " from " << c.start;
    }
    // Offsets near the 64-bit limits are refused without moving.
    MemoryMediaStream s;
    ASSERT_EQ(s.Attach(data.data(), 100), 0);
    s.Seek(50, 0);
    // 50 + INT64_MAX would overflow, and so would the size plus INT64_MAX, so the position must
    // stay at 50.
    EXPECT_EQ(s.Seek(INT64_MAX, 1), -1);
    EXPECT_EQ(s.Seek(INT64_MAX, 2), -1);
    EXPECT_EQ(s.Tell(), 50);
    EXPECT_EQ(s.Seek(INT64_MIN, 2), -1);
}

TEST(MemoryMediaStream, ReadsStayInsideTheBlock) {
    const auto data = Bytes(100);
    MemoryMediaStream s;
    EXPECT_EQ(s.GetStreamType(), 1);
    std::uint8_t buf[64] = {};
    EXPECT_EQ(s.Read(buf, 10), -1);  // nothing attached
    ASSERT_EQ(s.Attach(data.data(), 100), 0);
    EXPECT_EQ(s.Attach(data.data(), 100), -1);  // attached once
    EXPECT_EQ(s.GetSize(), 100);
    EXPECT_EQ(s.Read(buf, 0), -1);
    EXPECT_EQ(s.Read(buf, -5), -1);
    EXPECT_EQ(s.Read(buf, 10), 10);
    EXPECT_EQ(buf[9], 9);
    EXPECT_EQ(s.Seek(95, 0), 95);
    EXPECT_FALSE(s.IsEof());
    EXPECT_EQ(s.Read(buf, 10), 5);
    EXPECT_EQ(buf[4], 99);
    EXPECT_TRUE(s.IsEof());
    // At the end a read gives -1, not 0; the short count of 5 came from the read before.
    EXPECT_EQ(s.Read(buf, 10), -1);
    EXPECT_EQ(s.Seek(0, 2), 100);
    EXPECT_TRUE(s.IsEof());
    // A refused seek leaves the position outside: the next read fails.
    s.Seek(5, 0);
    EXPECT_EQ(s.Seek(-10, 1), -1);
    EXPECT_EQ(s.Read(buf, 10), -1);
    EXPECT_EQ(s.Write(buf, 10), -1);  // read-only

    MemoryMediaStream bad;
    EXPECT_EQ(bad.Attach(nullptr, 10), -1);
    EXPECT_EQ(bad.Attach(data.data(), -1), -1);
    MemoryMediaStream empty;
    EXPECT_EQ(empty.Attach(nullptr, 0), 0);
    EXPECT_EQ(empty.Read(buf, 1), -1);
    EXPECT_TRUE(empty.IsEof());
    // Attaching an empty block counts as the one permitted attach.
    EXPECT_EQ(empty.Attach(data.data(), 100), -1);
}

TEST(StdioMediaStream, WithoutAFileEverythingFails) {
    StdioMediaStream s;
    EXPECT_EQ(s.GetStreamType(), 0);
    std::uint8_t buf[4];
    EXPECT_EQ(s.Read(buf, 4), -1);
    EXPECT_EQ(s.Write(buf, 4), -1);
    EXPECT_EQ(s.Seek(0, 0), -1);
    EXPECT_EQ(s.Tell(), -1);
    EXPECT_EQ(s.GetSize(), -1);
    // Unlike an empty memory stream, one without a file is not at its end.
    EXPECT_FALSE(s.IsEof());
    EXPECT_EQ(s.GetFile(), nullptr);
    EXPECT_EQ(s.Open((testsupport::TempDir() / "missing.bin").c_str(), "rb"), -1);
    EXPECT_EQ(s.Read(buf, 4), -1);
}

TEST(StdioMediaStream, ReadSeekAndSize) {
    const auto path = testsupport::TempDir() / "data.bin";
    testsupport::WriteFile(path, Bytes(100));
    StdioMediaStream s;
    ASSERT_EQ(s.Open(path.c_str(), "rb"), 0);
    ASSERT_NE(s.GetFile(), nullptr);
    std::uint8_t buf[16];
    EXPECT_EQ(s.Read(buf, 10), 10);
    EXPECT_EQ(s.Tell(), 10);
    EXPECT_EQ(s.GetSize(), 100);
    EXPECT_EQ(s.Tell(), 10);      // GetSize leaves the position
    EXPECT_EQ(s.Seek(90, 0), 0);  // 0 on success, not the position
    EXPECT_EQ(s.Tell(), 90);
    EXPECT_EQ(s.Seek(-5, 1), 0);
    EXPECT_EQ(s.Tell(), 85);
    EXPECT_EQ(s.Seek(-1, 2), 0);
    // Position 99 leaves one byte of the 16 asked for.
    EXPECT_EQ(s.Read(buf, 16), 1);
    EXPECT_EQ(buf[0], 99);
    EXPECT_TRUE(s.IsEof());
    EXPECT_EQ(s.Seek(-1, 0), -1);
    EXPECT_EQ(s.Seek(0, 5), -1);
    // The result is 0 written, not -1: a file is open, and only its mode forbids writing.
    EXPECT_EQ(s.Write(buf, 1), 0);  // opened for reading
    // Opening again replaces the file.
    const auto other = testsupport::TempDir() / "other.bin";
    testsupport::WriteFile(other, Bytes(7));
    ASSERT_EQ(s.Open(other.c_str(), "rb"), 0);
    EXPECT_EQ(s.GetSize(), 7);
}

TEST(StdioMediaStream, PositionsPastFourGigabytes) {
    const auto path = testsupport::TempDir() / "sparse.bin";
    testsupport::WriteFile(path, std::vector<std::uint8_t>{1});
    std::filesystem::resize_file(path, kBig);
    {
        // The inner scope destroys the writer before the reader opens the file, and "r+b" keeps
        // the existing length.
        StdioMediaStream w;
        ASSERT_EQ(w.Open(path.c_str(), "r+b"), 0);
        ASSERT_EQ(w.Seek(kBig - 2, 0), 0);
        const std::uint8_t tail[2] = {0xAA, 0xBB};
        EXPECT_EQ(w.Write(tail, 2), 2);
    }
    StdioMediaStream s;
    ASSERT_EQ(s.Open(path.c_str(), "rb"), 0);
    EXPECT_EQ(s.GetSize(), kBig);
    EXPECT_EQ(s.Seek(-2, 2), 0);
    EXPECT_EQ(s.Tell(), kBig - 2);
    std::uint8_t buf[2] = {};
    EXPECT_EQ(s.Read(buf, 2), 2);
    EXPECT_EQ(buf[0], 0xAA);
    EXPECT_EQ(buf[1], 0xBB);
    // Cut to 32 bits, this offset would be 0.
    EXPECT_EQ(s.Seek(std::int64_t{1} << 32, 0), 0);
    EXPECT_EQ(s.Tell(), std::int64_t{1} << 32);
}

}  // namespace
