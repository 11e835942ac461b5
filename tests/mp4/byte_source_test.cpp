// The byte readers: typed reads and their failure values, the bit reader
// and start-code search, descriptor lengths, and the buffered reader's
// window over a file.
#include <gtest/gtest.h>

#include <numeric>

#include "mp4/byte_source.h"
#include "mp4_test_support.h"
#include "support/test_support.h"

namespace {

using mp4::MemoryReader;
using mp4test::Bytes;

MemoryReader Over(const Bytes& b) { return MemoryReader(b.data(), static_cast<std::int32_t>(b.size())); }

TEST(ByteReads, BigEndianValuesAndTheirShortReadValues) {
    const Bytes b = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09};
    MemoryReader r = Over(b);
    EXPECT_EQ(r.ReadU8(), 0x01);
    EXPECT_EQ(r.ReadU16(), 0x0203);
    EXPECT_EQ(r.ReadU24(), 0x040506u);
    EXPECT_EQ(r.Tell(), 6);
    // Three bytes left: a 32-bit read fails and takes them.
    EXPECT_EQ(r.ReadU32(), 0xFFFFFFFFu);
    EXPECT_EQ(r.Tell(), 9);
    EXPECT_EQ(r.ReadU8(), 0);
    EXPECT_EQ(r.error, mp4::kNoMoreData);
    EXPECT_EQ(r.ReadU16(), 0xFFFF);
    EXPECT_EQ(r.ReadU24(), 0xFFFFFFFFu);
    EXPECT_EQ(r.ReadU64(), ~std::uint64_t{0});

    const Bytes wideBytes = {1, 2, 3, 4, 5, 6, 7, 8};
    MemoryReader wide = Over(wideBytes);
    EXPECT_EQ(wide.ReadU64(), 0x0102030405060708ull);
}

TEST(ByteReads, ReadBytesStopsAtTheEnd) {
    const Bytes b = {1, 2, 3, 4, 5};
    MemoryReader r = Over(b);
    std::uint8_t out[8] = {};
    EXPECT_EQ(r.Seek(3), 0);
    EXPECT_EQ(r.ReadBytes(out, 8), 2);
    EXPECT_EQ(out[0], 4);
    EXPECT_EQ(out[1], 5);
    EXPECT_EQ(r.ReadBytes(out, 8), 0);
    EXPECT_EQ(r.Seek(6), -1);
    EXPECT_EQ(r.Seek(-1), -1);
    EXPECT_EQ(r.Seek(5), 0);
}

TEST(ByteReads, BitsPeeksAndTheByteAfterThem) {
    const Bytes rBytes = {0xAB, 0xCD, 0xEF, 0x12};
    MemoryReader r = Over(rBytes);
    EXPECT_EQ(r.ReadBits(12), 0xABC);
    EXPECT_EQ(r.bitsLeft, 4);
    // Byte reads ignore the bit state: the byte after 0xCD.
    EXPECT_EQ(r.ReadU8(), 0xEF);

    const Bytes pBytes = {0x5A, 0xF0};
    MemoryReader p = Over(pBytes);
    EXPECT_EQ(p.ReadBits(3), 0x2);
    EXPECT_EQ(p.PeekBits(8), 0xD7);
    EXPECT_EQ(p.PeekBits(8), 0xD7);
    EXPECT_EQ(p.Tell(), 1);
    EXPECT_EQ(p.ReadBits(8), 0xD7);
    EXPECT_EQ(p.ReadBits(5), 0x10);
    EXPECT_EQ(p.ReadBits(1), -1);

    const Bytes wholeBytes = {0xFF, 0xFF, 0xFF, 0xFE};
    MemoryReader whole = Over(wholeBytes);
    EXPECT_EQ(static_cast<std::uint32_t>(whole.ReadBits(32)), 0xFFFFFFFEu);
}

TEST(ByteReads, StartCodes) {
    struct Case {
        Bytes bytes;
        std::int32_t code;
        std::int64_t after;
    };
    const Case cases[] = {
        {{0x00, 0x00, 0x01, 0xB0}, 0xB0, 4},
        {{0x00, 0x00, 0x00, 0x01, 0xB5}, 0xB5, 5},
        {{0x12, 0x00, 0x00, 0x01, 0x20, 0x00}, 0x20, 5},
        {{0x00, 0x00, 0x02, 0x00}, -1, 4},
        {{0x00, 0x00}, -1, 2},
    };
    for (const Case& c : cases) {
        MemoryReader r = Over(c.bytes);
        EXPECT_EQ(r.NextStartCode(), c.code);
        EXPECT_EQ(r.Tell(), c.after);
    }
    // A partly read byte is dropped first; the plain search would take its
    // remaining bits as the start of the window.
    const Bytes partBytes = {0xFF, 0x00, 0x00, 0x01, 0xB6};
    MemoryReader part = Over(partBytes);
    part.ReadBits(3);
    EXPECT_EQ(part.AlignedNextStartCode(), 0xB6);
    const Bytes unalignedBytes = {0xE0, 0x00, 0x00, 0x20, 0x00};
    MemoryReader unaligned = Over(unalignedBytes);
    unaligned.ReadBits(3);
    EXPECT_EQ(unaligned.NextStartCode(), 0x00);
}

TEST(ByteReads, DescriptorLengthsTakeAtMostFourBytes) {
    struct Case {
        Bytes bytes;
        std::uint32_t length;
        int count;
    };
    const Case cases[] = {
        {{0x11}, 17, 1},
        {{0x80, 0x80, 0x80, 0x11}, 17, 4},
        {{0x81, 0x00}, 128, 2},
        {{0xFF, 0xFF, 0xFF, 0x7F}, 0x0FFFFFFF, 4},
        // A fifth continued byte is not taken: it is the next field.
        {{0x80, 0x80, 0x80, 0x80, 0x05}, 0, 4},
        // The data ends: a failed read counts as a last byte of 0.
        {{0x81}, 128, 2},
    };
    for (const Case& c : cases) {
        MemoryReader r = Over(c.bytes);
        int n = 0;
        EXPECT_EQ(mp4::ReadDescriptorLength(r, &n), c.length);
        EXPECT_EQ(n, c.count);
    }
}

class BufferedReader : public ::testing::Test {
protected:
    void SetUp() override {
        bytes.resize(10000);
        for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 256);
        path = testsupport::TempDir() / "data.bin";
        testsupport::WriteFile(path, bytes);
    }
    Bytes bytes;
    std::filesystem::path path;
};

TEST_F(BufferedReader, ReadsAcrossWindowsAndSeeksInsideThem) {
    mp4::BufferedFileReader r(path.c_str());
    EXPECT_EQ(r.GetSize(), 10000);
    EXPECT_EQ(r.fetched, mp4::kWindowSize);
    // Across the first window's end.
    ASSERT_EQ(r.Seek(4090), 0);
    Bytes out(20);
    EXPECT_EQ(r.ReadBytes(out.data(), 20), 20);
    EXPECT_EQ(out, Bytes(bytes.begin() + 4090, bytes.begin() + 4110));
    EXPECT_EQ(r.Tell(), 4110);

    // Back and forth inside the window only moves the pointer.
    const std::int64_t fetched = r.fetched;
    ASSERT_EQ(r.Seek(4100), 0);
    EXPECT_EQ(r.ReadU8(), bytes[4100]);
    ASSERT_EQ(r.Seek(4200), 0);
    EXPECT_EQ(r.ReadU8(), bytes[4200]);
    EXPECT_EQ(r.fetched, fetched);

    // Back to the window's first byte: the window is refilled from there.
    const std::int64_t first = r.fetched - (r.end - r.buffer);
    ASSERT_EQ(r.Seek(first), 0);
    EXPECT_EQ(r.fetched, first + mp4::kWindowSize);
    EXPECT_EQ(r.ReadU32(), (std::uint32_t{bytes[first]} << 24) | (std::uint32_t{bytes[first + 1]} << 16) |
                               (std::uint32_t{bytes[first + 2]} << 8) | bytes[first + 3]);

    // The last bytes, then nothing.
    ASSERT_EQ(r.Seek(9998), 0);
    EXPECT_EQ(r.ReadBytes(out.data(), 20), 2);
    EXPECT_EQ(r.ReadU8(), 0);
    EXPECT_EQ(r.error, mp4::kNoMoreData);
    // Past the end: the seek is taken, reads give nothing.
    EXPECT_EQ(r.Seek(20000), 0);
    EXPECT_EQ(r.ReadBytes(out.data(), 4), 0);
    EXPECT_EQ(r.Seek(-5), -1);
    ASSERT_EQ(r.Seek(0), 0);
    EXPECT_EQ(r.ReadU8(), bytes[0]);
}

TEST_F(BufferedReader, AFileThatCannotBeOpenedReadsNothing) {
    mp4::BufferedFileReader r((path.string() + ".missing").c_str());
    EXPECT_EQ(r.GetSize(), -1);
    EXPECT_EQ(r.error, mp4::kWindowFault);
    EXPECT_EQ(r.ReadU32(), 0xFFFFFFFFu);
    EXPECT_EQ(r.ReadU8(), 0);
    mp4::BufferedFileReader none(nullptr);
    EXPECT_EQ(none.ReadU8(), 0);
    EXPECT_EQ(none.Seek(0), -1);
}

TEST_F(BufferedReader, StdioFile) {
    mp4::MP4StdioFile f;
    char c;
    EXPECT_EQ(f.Read(&c, 1), -1);
    EXPECT_EQ(f.Seek(0), -1);
    EXPECT_EQ(f.Tell(), -1);
    EXPECT_EQ(f.GetSize(), -1);
    EXPECT_EQ(f.Open((path.string() + ".missing").c_str(), 1), 0);
    EXPECT_FALSE(f.IsOpen());
    ASSERT_EQ(f.Open(path.c_str(), 1), 0);
    ASSERT_TRUE(f.IsOpen());
    EXPECT_EQ(f.GetSize(), 10000);
    EXPECT_EQ(f.Seek(-1), -1);
    EXPECT_EQ(f.Seek(9999), 0);
    EXPECT_EQ(f.Read(&c, 0), -1);
    EXPECT_EQ(f.Read(nullptr, 1), -1);
    EXPECT_EQ(f.Read(&c, 1), 1);
    EXPECT_EQ(static_cast<std::uint8_t>(c), bytes[9999]);
    EXPECT_EQ(f.Tell(), 10000);

    const auto out = testsupport::TempDir() / "out.bin";
    ASSERT_EQ(f.Open(out.c_str(), 2), 0);
    EXPECT_EQ(f.Write("abc", 3), 3);
    EXPECT_EQ(f.Close(), 0);
    EXPECT_EQ(testsupport::ReadFile(out), (Bytes{'a', 'b', 'c'}));
}

}  // namespace
