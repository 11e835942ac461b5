/*
 * Tests three byte streams with the same typed, little-endian reads and writes: over memory, over
 * a C runtime descriptor and over a Win32 handle, along with the path and OS version helpers they
 * use. The streams differ in how they report trouble, and most cases pin that down: bytes missing
 * from an integer read as 0 in the memory and Win32 streams but as all ones in the C runtime
 * stream. File tests keep a writing stream in its own block, so that it is gone before the file is
 * read back.
 */
#include "base/binary_stream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <numeric>
#include <string>
#include <vector>

#include "platform/files.h"
#include "store_fixture.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;

constexpr std::int64_t kBig = (std::int64_t{5} << 30) + 3;  // past every 32-bit limit

// Each byte equals its index modulo 256, so a value found later tells which source byte it came
// from.
std::vector<std::uint8_t> Bytes(std::size_t n) {
    std::vector<std::uint8_t> v(n);
    std::iota(v.begin(), v.end(), std::uint8_t{0});
    return v;
}

// A sparse file of kBig bytes whose last two bytes are AA BB.
fs::path MakeBigFile() {
    const auto path = testsupport::TempDir() / "sparse.bin";
    testsupport::WriteFile(path, std::vector<std::uint8_t>{1});
    // Growing the file this way writes no data, so where the file system supports holes the 5 GB
    // take almost no disk space. Append mode then puts AA at kBig - 2 and BB at kBig - 1.
    fs::resize_file(path, kBig - 2);
    std::FILE* f = std::fopen(path.c_str(), "ab");
    std::fputc(0xAA, f);
    std::fputc(0xBB, f);
    std::fclose(f);
    return path;
}

// ---------------------------------------------------------------------------
// MemoryBinaryStream

TEST(MemoryBinaryStream, GrowthStepIsThreeQuartersOfTheSizeAtMostEight) {
    // Writing a whole capacity at position 0 grows to capacity + step + count.
    struct Case {
        // The division drops the fraction: 10 * 3 / 4 is 7, 11 * 3 / 4 is 8 and 1 * 3 / 4 is 0.
        // For 40960 the result is cut to 8.
        std::uint32_t size, step;
    } cases[] = {{40960, 8}, {8, 6}, {4, 3}, {10, 7}, {11, 8}, {1, 0}, {0, 0}};
    for (const Case& c : cases) {
        MemoryBinaryStream s(nullptr, c.size);
        EXPECT_EQ(s.GetSize(), c.size);
        std::vector<std::uint8_t> data(c.size + 1, 0x42);
        EXPECT_EQ(s.Write(data.data(), static_cast<int>(c.size + 1)), static_cast<int>(c.size + 1));
        // The count is added to the old size, not to the position. Size 10 takes 11 bytes at
        // position 0 and becomes 10 + 7 + 11 = 28.
        EXPECT_EQ(s.GetSize(), 2 * c.size + 1 + c.step) << c.size;
    }
    MemoryBinaryStream four(nullptr, 4);
    const std::uint8_t five[5] = {1, 2, 3, 4, 5};
    EXPECT_EQ(four.Write(five, 5), 5);
    EXPECT_EQ(four.GetSize(), 12);  // 4 + 3 + 5
    void* block = nullptr;
    // GetBuffer answers the 5 bytes in use, while GetSize answers the capacity of 12.
    EXPECT_EQ(four.GetBuffer(&block), 5u);
    EXPECT_EQ(std::memcmp(block, five, 5), 0);
}

TEST(MemoryBinaryStream, TypedWritesAreLittleEndianAndGrowForEightBytes) {
    MemoryBinaryStream s(nullptr, 0);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(s.WriteByte(static_cast<std::uint8_t>(i)), 1);
    EXPECT_EQ(s.GetBuffer(nullptr), 10u);
    // A typed write wants 8 free bytes whatever its width. The block grows to 8 at position 0, to
    // 16 at position 1 and to 24 at position 9, where 9 + 8 passes 16.
    EXPECT_EQ(s.GetSize(), 24);  // grown 8 at a time, each time 8 bytes were short
    EXPECT_EQ(s.WriteWord(0x0180), 2);
    EXPECT_EQ(s.WriteDword(0x7FFFFFFF), 4);
    // This starts at 16 and ends exactly at 24, so no further growth is needed.
    EXPECT_EQ(s.WriteDouble(-2.5), 8);
    void* block = nullptr;
    ASSERT_EQ(s.GetBuffer(&block), 24u);
    const auto* b = static_cast<const std::uint8_t*>(block);
    EXPECT_EQ(b[10], 0x80);
    EXPECT_EQ(b[11], 0x01);
    EXPECT_EQ(b[12], 0xFF);
    EXPECT_EQ(b[15], 0x7F);
    EXPECT_EQ(b[23], 0xC0);  // -2.5 = C004000000000000
    ASSERT_EQ(s.Seek(10, 0), 10);
    EXPECT_EQ(s.ReadWord(), 0x0180);
    EXPECT_EQ(s.ReadDword(), 0x7FFFFFFFu);
    EXPECT_EQ(s.ReadDouble(), -2.5);
}

TEST(MemoryBinaryStream, TypedReadsOverACallersBlock) {
    std::uint8_t data[] = {0x80, 0x01, 0xFF, 0xFF, 0xFF, 0x7F, 0x9A};
    MemoryBinaryStream s(data, sizeof data);
    EXPECT_EQ(s.GetHandle(), 0);
    EXPECT_EQ(s.ReadWord(), 0x0180);
    EXPECT_EQ(s.ReadDword(), 0x7FFFFFFFu);
    EXPECT_EQ(s.ReadByte(), 0x9A);
    EXPECT_EQ(s.Tell(), 7);
    // At the end: nothing read; a short typed read takes what is left.
    std::uint8_t buf[4];
    EXPECT_EQ(s.Read(buf, 4), 0);
    EXPECT_EQ(s.ReadDword(), 0u);
    EXPECT_EQ(s.Seek(5, 0), 5);
    // Only 7F and 9A are left; they become the low bytes and the upper half stays 0.
    EXPECT_EQ(s.ReadDword(), 0x9A7Fu);
    EXPECT_EQ(s.Tell(), 7);
    EXPECT_EQ(s.Seek(4, 0), 4);
    // Unlike the dword, a short double is not pieced together: the three bytes left would make a
    // tiny number other than 0.
    EXPECT_EQ(s.ReadDouble(), 0.0);
    EXPECT_EQ(s.Seek(2, 0), 2);
    EXPECT_EQ(s.Read(buf, 4), 4);
    // The read above ended at 6 of 7 bytes, so a short block read returns the count it got.
    EXPECT_EQ(s.Read(buf, 4), 1);
}

TEST(MemoryBinaryStream, SeeksOutsideTheBlockAreRefused) {
    MemoryBinaryStream s(nullptr, 100);
    // With origin 2 the offset counts backwards from the end, so 4 gives 96 and -1 is refused; the
    // file streams take a negative offset there. The end itself, 100, is a valid position. Cut to
    // 32 bits, 1 << 32 would pass as 0, and INT64_MIN cannot be negated.
    struct Case {
        std::int64_t offset;
        int origin;
        std::int64_t result;
    } cases[] = {
        {4, 2, 96},  {0, 2, 100},   {100, 2, 0},  {-1, 2, -1}, {101, 2, -1},
        {50, 0, 50}, {100, 0, 100}, {101, 0, -1}, {-1, 0, -1}, {std::int64_t{1} << 32, 0, -1},
        {10, 1, 60}, {-60, 1, -1},  {50, 1, 100}, {51, 1, -1}, {INT64_MIN, 2, -1},
        {0, 3, -1},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(s.Seek(50, 0), 50);
        EXPECT_EQ(s.Seek(c.offset, c.origin), c.result) << c.offset << "/" << c.origin;
        // A refused seek leaves the position where it was.
        EXPECT_EQ(s.Tell(), c.result < 0 ? 50 : c.result) << c.offset << "/" << c.origin;
    }
}

TEST(MemoryBinaryStream, CallersBlockIsCopiedBeforeGrowing) {
    std::uint8_t caller[8] = {9, 9, 9, 9, 9, 9, 9, 9};
    {
        MemoryBinaryStream s(caller, sizeof caller);
        const std::uint8_t head[3] = {1, 2, 3};
        EXPECT_EQ(s.Write(head, 3), 3);  // fits: written in place
        EXPECT_EQ(caller[2], 3);
        const auto tail = Bytes(20);
        EXPECT_EQ(s.Write(tail.data(), 20), 20);  // needs room: moves to a block of its own
        void* block = nullptr;
        EXPECT_EQ(s.GetBuffer(&block), 23u);
        EXPECT_NE(block, static_cast<void*>(caller));
        const auto* b = static_cast<const std::uint8_t*>(block);
        EXPECT_EQ(b[0], 1);
        EXPECT_EQ(b[2], 3);
        EXPECT_EQ(b[3], 0);
        EXPECT_EQ(b[22], 19);
        // Old size 8, step 6 and count 20 make 34. The dword below starts at 23 and wants 8 bytes,
        // up to 31, so it stays in the stream's own block.
        EXPECT_EQ(s.GetSize(), 8 + 6 + 20);
        EXPECT_EQ(s.WriteDword(0x01020304), 4);
    }
    // Compared after the stream is destroyed: the caller's block keeps the three bytes written in
    // place, gets none of the later ones, and still belongs to the caller.
    const std::uint8_t expected[8] = {1, 2, 3, 9, 9, 9, 9, 9};
    EXPECT_EQ(std::memcmp(caller, expected, 8), 0);
    // Typed writes that need room do the same.
    std::uint8_t small[4] = {};
    MemoryBinaryStream t(small, sizeof small);
    // Two bytes would fit into the four, but a typed write asks for eight, so even this one moves
    // to a new block.
    EXPECT_EQ(t.WriteWord(0xBEEF), 2);
    void* block = nullptr;
    t.GetBuffer(&block);
    EXPECT_NE(block, static_cast<void*>(small));
    EXPECT_EQ(small[0], 0);
}

TEST(MemoryBinaryStream, RefusesInvalidWrites) {
    MemoryBinaryStream s(nullptr, 16);
    // At the very end any accepted write would have to grow the block, so the unchanged size shows
    // that nothing was done.
    ASSERT_EQ(s.Seek(16, 0), 16);
    std::uint8_t byte = 1;
    EXPECT_EQ(s.Write(&byte, 0), 0);
    EXPECT_EQ(s.Write(&byte, -1), 0);
    EXPECT_EQ(s.Write(nullptr, 1), 0);
    EXPECT_EQ(s.Tell(), 16);
    EXPECT_EQ(s.GetSize(), 16);
}

// ---------------------------------------------------------------------------
// File functions and the C runtime stream

class CrtFileTest : public StoreTest {
protected:
    // The OS version level is cached beyond a single test. It is recomputed last, so that a level
    // from a pretended version does not stay behind for later tests.
    void TearDown() override {
        StoreTest::TearDown();
        base_testing::RecomputeOsVersionLevel();
    }
};

// Mode 0 needs an existing file. Mode 1 creates or empties the file and only writes, mode 2 reads
// and writes and creates the file if needed, and mode 3 only writes but keeps the content. Other
// modes, like a null path, give handle 0.
TEST_F(CrtFileTest, OpenModes) {
    const auto dir = testsupport::TempDir();
    const std::string path = (dir / "f.bin").string();
    EXPECT_EQ(CrtOpenAnsi(path.c_str(), 0), 0);  // must exist
    EXPECT_EQ(CrtOpenAnsi(path.c_str(), 4), 0);
    EXPECT_EQ(CrtOpenAnsi(nullptr, 1), 0);
    {
        CrtFileStream w(path.c_str(), 1);
        ASSERT_GT(w.GetHandle(), 0);
        EXPECT_EQ(w.Write("abcdef", 6), 6);
        std::uint8_t c;
        EXPECT_EQ(w.Read(&c, 1), -1);  // write only
    }
    {
        CrtFileStream rw(path.c_str(), 2);  // not truncated
        ASSERT_GT(rw.GetHandle(), 0);
        EXPECT_EQ(rw.GetSize(), 6);
        EXPECT_EQ(rw.Seek(2, 0), 2);
        EXPECT_EQ(rw.Write("XY", 2), 2);
        EXPECT_EQ(rw.Seek(0, 0), 0);
        char buf[6];
        EXPECT_EQ(rw.Read(buf, 6), 6);
        EXPECT_EQ(std::string(buf, 6), "abXYef");
    }
    {
        CrtFileStream w3(path.c_str(), 3);  // write only, not truncated
        ASSERT_GT(w3.GetHandle(), 0);
        EXPECT_EQ(w3.GetSize(), 6);
        EXPECT_EQ(w3.Write("Q", 1), 1);
    }
    EXPECT_EQ(testsupport::ReadFile(path).size(), 6u);
    EXPECT_EQ(testsupport::ReadFile(path)[0], 'Q');
    {
        CrtFileStream w1(path.c_str(), 1);  // truncated
        EXPECT_EQ(w1.GetSize(), 0);
    }
    const std::string created = (dir / "new2.bin").string();
    {
        CrtFileStream c2(created.c_str(), 2);
        EXPECT_GT(c2.GetHandle(), 0);
    }
    EXPECT_TRUE(fs::exists(created));
}

TEST_F(CrtFileTest, TypedReadsStartAllOnes) {
    const auto path = (testsupport::TempDir() / "t.bin").string();
    testsupport::WriteFile(path, std::vector<std::uint8_t>{0x34, 0x12, 0x78, 0x56, 0x34, 0x12, 0x99});
    CrtFileStream s(path.c_str(), 0);
    ASSERT_GT(s.GetHandle(), 0);
    EXPECT_EQ(s.ReadWord(), 0x1234);
    EXPECT_EQ(s.ReadDword(), 0x12345678u);
    EXPECT_EQ(s.ReadByte(), 0x99);
    // The same answer could come from real FF bytes, so a caller that must know the end has to
    // compare Tell with GetSize.
    EXPECT_EQ(s.ReadWord(), 0xFFFF);  // at the end
    EXPECT_EQ(s.ReadByte(), 0xFF);
    EXPECT_EQ(s.ReadDword(), 0xFFFFFFFFu);
    // All ones would be a NaN as a double, so a failed read answers -1.0 here.
    EXPECT_EQ(s.ReadDouble(), -1.0);
    EXPECT_EQ(s.Seek(6, 0), 6);
    EXPECT_EQ(s.ReadWord(), 0xFF99);  // one byte left: it replaces the low byte
    EXPECT_EQ(s.Seek(5, 0), 5);
    // 12 and 99 are left and fill the two low bytes; the upper two keep their ones.
    EXPECT_EQ(s.ReadDword(), 0xFFFF9912u);
    EXPECT_EQ(s.Seek(0, 0), 0);
    EXPECT_EQ(s.ReadByte(), 0x34);
    // A read-only descriptor: the write helpers say nothing was written.
    EXPECT_LT(s.WriteByte(1), 1);
    EXPECT_LT(s.WriteWord(1), 1);
    EXPECT_LT(s.WriteDword(1), 1);
    EXPECT_LT(s.WriteDouble(1.0), 1);
}

TEST_F(CrtFileTest, StreamThatIsNotOpen) {
    CrtFileStream s((testsupport::TempDir() / "missing.bin").c_str(), 0);
    EXPECT_EQ(s.GetHandle(), 0);
    std::uint8_t buf[4];
    EXPECT_EQ(s.Read(buf, 4), -1);
    EXPECT_EQ(s.Write(buf, 4), -1);
    EXPECT_EQ(s.Seek(0, 0), -1);
    EXPECT_EQ(s.Tell(), -1);
    EXPECT_EQ(s.GetSize(), -1);
    EXPECT_EQ(s.ReadWord(), 0xFFFF);  // never reads descriptor 0
    EXPECT_EQ(s.ReadDouble(), -1.0);
    EXPECT_LT(s.WriteDword(7), 1);
    // The plain functions also treat 0 as not open, although descriptor 0 is standard input to the
    // C runtime.
    EXPECT_EQ(CrtReadDword(0), 0xFFFFFFFFu);
    EXPECT_EQ(CrtSeek64(0, 0, 0), -1);
    CrtClose(0);
    CrtClose(-1);
}

TEST_F(CrtFileTest, WritesThenReadsLittleEndian) {
    const auto path = (testsupport::TempDir() / "le.bin").string();
    {
        CrtFileStream w(path.c_str(), 1);
        EXPECT_EQ(w.WriteByte(0xAB), 1);
        EXPECT_EQ(w.WriteWord(0x0180), 2);
        EXPECT_EQ(w.WriteDword(0x7FFFFFFF), 4);
        EXPECT_EQ(w.WriteDouble(3.25), 8);
        // 1 + 2 + 4 + 8 bytes: the values are stored without padding, so the word lies at 1, the
        // dword at 3 and the double at 7.
        EXPECT_EQ(w.Tell(), 15);
    }
    const auto bytes = testsupport::ReadFile(path);
    ASSERT_EQ(bytes.size(), 15u);
    EXPECT_EQ(bytes[1], 0x80);
    EXPECT_EQ(bytes[2], 0x01);
    EXPECT_EQ(bytes[6], 0x7F);
    CrtFileStream r(path.c_str(), 0);
    EXPECT_EQ(r.ReadByte(), 0xAB);
    EXPECT_EQ(r.ReadWord(), 0x0180);
    EXPECT_EQ(r.ReadDword(), 0x7FFFFFFFu);
    EXPECT_EQ(r.ReadDouble(), 3.25);
}

TEST_F(CrtFileTest, PositionsPastFourGigabytes) {
    const auto path = MakeBigFile();
    CrtFileStream s(path.c_str(), 0);
    ASSERT_GT(s.GetHandle(), 0);
    EXPECT_EQ(s.GetSize(), kBig);
    // From the end a negative offset moves back, as in the C runtime and unlike the memory stream.
    EXPECT_EQ(s.Seek(-2, 2), kBig - 2);
    EXPECT_EQ(s.Tell(), kBig - 2);
    EXPECT_EQ(s.ReadWord(), 0xBBAA);
    // The low 32 bits of this position are 0, so a seek that dropped the high half would answer 0.
    EXPECT_EQ(s.Seek(std::int64_t{1} << 32, 0), std::int64_t{1} << 32);
    EXPECT_EQ(s.Seek(-1, 0), -1);
}

TEST_F(CrtFileTest, WidePathsOnBothOsClasses) {
    const fs::path path = testsupport::TempDir() / u8"d\u00e4t\u00e4-\u20ac-\U0001F600.bin";
    testsupport::WriteFile(path, std::vector<std::uint8_t>{0x11, 0x22});
    const std::u16string wide = path.u16string();
    // With the level at 6 the wide path opens as it is. The emoji is two units in UTF-16 and four
    // bytes once converted, which the second open below has to survive.
    EXPECT_EQ(GetOsVersionLevel(), 6);
    {
        CrtFileStream s(wide.c_str(), 0);
        ASSERT_GT(s.GetHandle(), 0);
        EXPECT_EQ(s.ReadWord(), 0x2211);
    }
    PretendVersion(VER_PLATFORM_WIN32_WINDOWS, 4, 10);
    // PretendVersion alone changes nothing here, because the level is cached until it is
    // recomputed.
    base_testing::RecomputeOsVersionLevel();
    EXPECT_EQ(GetOsVersionLevel(), 2);
    {
        CrtFileStream s(wide.c_str(), 0);  // converted to the ANSI code page first
        ASSERT_GT(s.GetHandle(), 0);
        EXPECT_EQ(s.ReadWord(), 0x2211);
    }
    EXPECT_EQ(CrtOpenWide(nullptr, 0), 0);
}

TEST_F(CrtFileTest, OsVersionLevels) {
    // Levels 1 to 3 are Windows 95, 98 and ME. NT up to 4.0 is 4, 5.0 is 5, and 5.1 and later are
    // 6. Win32s falls outside both families and gives 0.
    struct Case {
        DWORD platformId, major, minor;
        int level;
    } cases[] = {
        {VER_PLATFORM_WIN32_WINDOWS, 4, 0, 1},  {VER_PLATFORM_WIN32_WINDOWS, 4, 10, 2},
        {VER_PLATFORM_WIN32_WINDOWS, 4, 90, 3}, {VER_PLATFORM_WIN32_NT, 4, 0, 4},
        {VER_PLATFORM_WIN32_NT, 3, 51, 4},      {VER_PLATFORM_WIN32_NT, 5, 0, 5},
        {VER_PLATFORM_WIN32_NT, 5, 1, 6},       {VER_PLATFORM_WIN32_NT, 10, 0, 6},
        {VER_PLATFORM_WIN32s, 3, 1, 0},
    };
    for (const Case& c : cases) {
        PretendVersion(c.platformId, c.major, c.minor);
        base_testing::RecomputeOsVersionLevel();
        EXPECT_EQ(GetOsVersionLevel(), c.level) << c.platformId << " " << c.major << "." << c.minor;
    }
    // Cached: a later change of the answer is not seen.
    PretendVersion(VER_PLATFORM_WIN32_NT, 5, 0);
    // 0 is left from the last case, Win32s; a fresh query would give 5.
    EXPECT_EQ(GetOsVersionLevel(), 0);
}

TEST(GetFileExtension, FromTheLastDotOfTheLastComponent) {
    struct Case {
        const char* path;
        const char* ext;
    } cases[] = {
        {"clip.MPG", ".MPG"},
        {"a.tar.gz", ".gz"},
        {"dir.d\\name", ""},
        {"dir.d/name", ""},
        {"C:\\x.y\\z.jpeg", ".jpeg"},
        {"noext", ""},
        {"", ""},
        {"trailing.", "."},
    };
    for (const Case& c : cases) {
        const char* ext = GetFileExtension(c.path);
        ASSERT_NE(ext, nullptr) << c.path;
        EXPECT_STREQ(ext, c.ext) << c.path;
        // The result points into the path itself, at its terminator when there is no extension. It
        // is never null, needs no freeing and lives only as long as the path.
        EXPECT_GE(ext, c.path);
        EXPECT_LE(ext, c.path + std::strlen(c.path));
    }
}

// ---------------------------------------------------------------------------
// Win32FileStream

TEST(Win32FileStream, MissingFileGivesInvalidHandle) {
    Win32FileStream s((testsupport::TempDir() / "missing.bin").c_str(), 0);
    // A failed open shows as INVALID_HANDLE_VALUE here, not as 0. Reads and writes then answer 0
    // bytes, while the position calls answer -1.
    EXPECT_EQ(s.GetHandle(), reinterpret_cast<std::intptr_t>(INVALID_HANDLE_VALUE));
    std::uint8_t buf[4];
    EXPECT_EQ(s.Read(buf, 4), 0);
    EXPECT_EQ(s.Write(buf, 4), 0);
    EXPECT_EQ(s.Seek(0, 0), -1);
    EXPECT_EQ(s.Tell(), -1);
    EXPECT_EQ(s.GetSize(), -1);
    EXPECT_EQ(s.ReadDouble(), 0.0);
    EXPECT_EQ(s.WriteDword(1), 0);
}

TEST(Win32FileStream, WriteThenRead) {
    const auto path = (testsupport::TempDir() / "w.bin").string();
    {
        Win32FileStream w(path.c_str(), 1);
        ASSERT_NE(w.GetHandle(), reinterpret_cast<std::intptr_t>(INVALID_HANDLE_VALUE));
        EXPECT_EQ(w.WriteByte(0xAB), 1);
        EXPECT_EQ(w.WriteWord(0x0180), 2);
        EXPECT_EQ(w.WriteDword(0x7FFFFFFF), 4);
        EXPECT_EQ(w.WriteDouble(-0.5), 8);
        EXPECT_EQ(w.Tell(), 15);
        EXPECT_EQ(w.GetSize(), 15);
        std::uint8_t c;
        EXPECT_EQ(w.Read(&c, 1), 0);  // opened for writing
    }
    Win32FileStream r(path.c_str(), 0);
    EXPECT_EQ(r.ReadByte(), 0xAB);
    EXPECT_EQ(r.ReadWord(), 0x0180);
    EXPECT_EQ(r.ReadDword(), 0x7FFFFFFFu);
    EXPECT_EQ(r.ReadDouble(), -0.5);
    EXPECT_EQ(r.ReadWord(), 0);  // at the end: the missing bytes read as 0
    EXPECT_EQ(r.ReadDouble(), 0.0);
    EXPECT_EQ(r.Write("x", 1), 0);  // opened for reading
    EXPECT_EQ(r.Seek(1, 0), 1);
    EXPECT_EQ(r.Seek(2, 1), 3);
    // 15 - 8 = 7 is where the double starts, after the byte, the word and the dword.
    EXPECT_EQ(r.Seek(-8, 2), 7);
    EXPECT_EQ(r.ReadDouble(), -0.5);
    EXPECT_EQ(r.Seek(0, 7), -1);
    // Mode 1 always creates afresh.
    Win32FileStream again(path.c_str(), 1);
    // Creating afresh empties the 15-byte file even though r still has it open.
    EXPECT_EQ(again.GetSize(), 0);
}

TEST(Win32FileStream, PositionsPastFourGigabytes) {
    const auto path = MakeBigFile();
    Win32FileStream s(path.c_str(), 0);
    ASSERT_NE(s.GetHandle(), reinterpret_cast<std::intptr_t>(INVALID_HANDLE_VALUE));
    EXPECT_EQ(s.GetSize(), kBig);
    EXPECT_EQ(s.Seek(-2, 2), kBig - 2);
    EXPECT_EQ(s.Tell(), kBig - 2);
    EXPECT_EQ(s.ReadWord(), 0xBBAA);
    // A position whose low half is all ones is a position, not a failure.
    const std::int64_t allOnes = (std::int64_t{1} << 32) + 0xFFFFFFFF;
    // SetFilePointer returns a low half of all ones both for this position and on failure, so that
    // value alone must not count as an error. The position also lies past the end of the file,
    // which a seek allows.
    EXPECT_EQ(s.Seek(allOnes, 0), allOnes);
    EXPECT_EQ(s.Tell(), allOnes);
    EXPECT_EQ(s.Seek(-1, 0), -1);
}

}  // namespace
