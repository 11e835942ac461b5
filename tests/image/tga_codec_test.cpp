/*
 * Checks TGACodec from both ends: pictures decoded from files, and files written from pictures.
 * Committed fixtures are compared with reference pixels, while Tga() assembles small files whose
 * header fields and packets the test picks itself. DecodeBytes() puts such bytes on disk and
 * decodes them, and can report whether the open succeeded apart from whether a picture came back.
 * A codec is opened before Decode or Write: with mode 0 and a path for reading, with mode 1 and a
 * stream for writing. Written files are decoded again to close the loop.
 */
#include <cstring>

#include "base/binary_stream.h"
#include "codec_fixture_util.h"
#include "image/tga_codec.h"

using namespace codectest;

namespace {

// One committed file and the header values it must report. The name has no extension because the
// .tga input and the .bgra reference share it.
struct TgaCase {
    const char* file;
    int imageType;
    int depth;
};

// Types 9, 10 and 11 are the run-length forms of 1, 2 and 3, so mapped, true-colour and grey
// pictures are covered in both storage forms.
const TgaCase kCases[] = {
    {"tga-type1", 1, 8}, {"tga-type2-24", 2, 24},   {"tga-type2-32", 2, 32},   {"tga-type3", 3, 8},
    {"tga-type9", 9, 8}, {"tga-type10-24", 10, 24}, {"tga-type10-32", 10, 32}, {"tga-type11", 11, 8},
};

class TgaFixture : public ::testing::TestWithParam<TgaCase> {};

// Each file decodes to ImageMagick's picture. A 32-bit picture gets the
// file's fourth byte from 32-bit files and keeps its own (here 0) from the
// others.
TEST_P(TgaFixture, DecodesLikeReference) {
    const TgaCase& c = GetParam();
    const auto path = Fixture(std::string(c.file) + ".tga");
    TGACodec codec;
    const auto wide = Wide(path);
    ASSERT_TRUE(codec.Open(wide.c_str(), 0, nullptr));
    EXPECT_EQ(codec.width, 37);
    EXPECT_EQ(codec.height, 29);
    EXPECT_EQ(codec.bitCount, c.depth);
    EXPECT_EQ(codec.Header().imageType, c.imageType);
    EXPECT_EQ(codec.Header().width, 37);

    const auto ref = Bytes(std::string(c.file) + ".bgra");
    auto image32 = DecodeFile<TGACodec>(path, 32);
    ASSERT_TRUE(image32);
    if (c.depth == 32) {
        EXPECT_TRUE(SamePixels(*image32, ref, 4));
    } else {
        EXPECT_TRUE(SamePixels(*image32, ref, 3));
        EXPECT_TRUE(FourthBytesAre(*image32, 0));
    }
    // A 24-bit picture has no fourth byte, so three bytes are compared even when the file has 32
    // bits.
    auto image24 = DecodeFile<TGACodec>(path, 24);
    ASSERT_TRUE(image24);
    EXPECT_TRUE(SamePixels(*image24, ref, 3));
}

INSTANTIATE_TEST_SUITE_P(Files, TgaFixture, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<TgaCase>& info) {
                             std::string n = info.param.file;
                             // GoogleTest accepts letters, digits and underscores in these names,
                             // so tga-type2-24 becomes tga_type2_24.
                             for (char& ch : n)
                                 if (ch == '-') ch = '_';
                             return n;
                         });

// A TGA file from its parts.
std::vector<std::uint8_t> Tga(int type, int depth, int w, int h, int descriptor,
                              const std::vector<std::uint8_t>& data, int mapFirst = 0, int mapLength = 0,
                              int entryBits = 0, const std::vector<std::uint8_t>& map = {},
                              int idLength = 0) {
    // The header starts as 18 zero bytes, so fields without a parameter, such as the origin in
    // bytes 8 to 11, stay 0.
    std::vector<std::uint8_t> f(18, 0);
    f[0] = static_cast<std::uint8_t>(idLength);
    // The map flag follows mapLength alone: map bytes passed with a length of 0 would be appended
    // without being announced.
    f[1] = mapLength ? 1 : 0;
    f[2] = static_cast<std::uint8_t>(type);
    PutLe16(f, 3, static_cast<unsigned>(mapFirst));
    PutLe16(f, 5, static_cast<unsigned>(mapLength));
    f[7] = static_cast<std::uint8_t>(entryBits);
    PutLe16(f, 12, static_cast<unsigned>(w));
    PutLe16(f, 14, static_cast<unsigned>(h));
    f[16] = static_cast<std::uint8_t>(depth);
    f[17] = static_cast<std::uint8_t>(descriptor);
    // The format fixes this order: id, map, pixels. With a 5-byte id and one 4-byte map entry the
    // pixels start at 18 + 5 + 4 = 27.
    f.insert(f.end(), static_cast<std::size_t>(idLength), 'i');
    f.insert(f.end(), map.begin(), map.end());
    f.insert(f.end(), data.begin(), data.end());
    return f;
}

// A null result means that the open or the decode failed; pass opened to learn which of the two it
// was.
std::unique_ptr<MemoryImage> DecodeBytes(const std::vector<std::uint8_t>& bytes, int bits,
                                         bool* opened = nullptr) {
    return DecodeFile<TGACodec>(Written("t.tga", bytes), bits, opened);
}

TEST(TgaCodec, RowOrderFollowsTheDescriptor) {
    // 2 x 3, 24 bits: file rows carry their row number in every byte.
    std::vector<std::uint8_t> data;
    for (int row = 0; row < 3; ++row)
        for (int x = 0; x < 2; ++x)
            for (int c = 0; c < 3; ++c) data.push_back(static_cast<std::uint8_t>(16 * row + 4 * x + c));
    // Bit 0x20 means the top row comes first and bit 0x10 means rows run right to left, so the
    // four values cover each combination.
    struct Case {
        int descriptor;
        bool topDown, mirrored;
    } cases[] = {{0x00, false, false}, {0x20, true, false}, {0x10, false, true}, {0x30, true, true}};
    for (const Case& c : cases) {
        auto image = DecodeBytes(Tga(2, 24, 2, 3, c.descriptor, data), 24);
        ASSERT_TRUE(image) << c.descriptor;
        for (int fileRow = 0; fileRow < 3; ++fileRow)
            for (int x = 0; x < 2; ++x) {
                // PixelAt counts y from the top. With descriptor 0x10, the first pixel of file row
                // 0 lands at y = 2 - 0 = 2 and col = 1 - 0 = 1.
                const int y = c.topDown ? fileRow : 2 - fileRow;
                const int col = c.mirrored ? 1 - x : x;
                EXPECT_EQ(PixelAt(*image, col, y)[0], 16 * fileRow + 4 * x) << c.descriptor;
            }
    }
}

// The fixture rewritten top-down and mirrored decodes to the same picture.
TEST(TgaCodec, TopDownAndMirroredFixtureMatchesReference) {
    const auto file = Bytes("tga-type2-24.tga");
    const auto ref = Bytes("tga-type2-24.bgra");
    const int w = 37, h = 29, bpp = 3;
    // The copy relies on the fixture having no id and no map, so that its pixels start right after
    // the 18 header bytes.
    std::vector<std::uint8_t> flipped(18 + static_cast<std::size_t>(w * h * bpp));
    std::memcpy(flipped.data(), file.data(), 18);
    flipped[17] = 0x30;
    // Reversing rows and columns together sends the first pixel to slot 28 * 37 + 36 = 1072, the
    // last of 1073. Descriptor 0x30 undoes both, so the unchanged reference still applies.
    for (int row = 0; row < h; ++row)
        for (int x = 0; x < w; ++x)
            std::memcpy(&flipped[18 + static_cast<std::size_t>(((h - 1 - row) * w + (w - 1 - x)) * bpp)],
                        &file[18 + static_cast<std::size_t>((row * w + x) * bpp)], bpp);
    auto image = DecodeBytes(flipped, 32);
    ASSERT_TRUE(image);
    EXPECT_TRUE(SamePixels(*image, ref, 3));
}

// 15- and 16-bit pixels are 5-5-5 words whose top bit is ignored; the bit
// count of a 15-bit file is reported as 16.
TEST(TgaCodec, FifteenAndSixteenBitPixels) {
    // Pure red, green and blue, then all bits set, the top bit alone (black), and 0x4210, whose
    // three fields are each 16 and so give 128.
    const unsigned words[] = {0x7C00, 0x03E0, 0x001F, 0xFFFF, 0x8000, 0x4210};
    std::vector<std::uint8_t> data;
    for (unsigned w : words) {
        data.push_back(static_cast<std::uint8_t>(w));
        data.push_back(static_cast<std::uint8_t>(w >> 8));
    }
    for (int depth : {15, 16}) {
        bool opened = false;
        auto image = DecodeBytes(Tga(2, depth, 6, 1, 0, data), 24, &opened);
        ASSERT_TRUE(image);
        // DecodeBytes hands back the picture but not the codec, so a second one is opened to read
        // bitCount.
        TGACodec codec;
        const auto wide = Wide(Written("b.tga", Tga(2, depth, 6, 1, 0, data)));
        ASSERT_TRUE(codec.Open(wide.c_str(), 0, nullptr));
        EXPECT_EQ(codec.bitCount, 16);
        for (int x = 0; x < 6; ++x) {
            const unsigned w = words[x];
            const std::uint8_t* p = PixelAt(*image, x, 0);
            // Five bits are widened by a plain shift: a full field of 31 becomes 248, not 255.
            EXPECT_EQ(p[0], (w & 0x1F) << 3);
            EXPECT_EQ(p[1], ((w >> 5) & 0x1F) << 3);
            EXPECT_EQ(p[2], ((w >> 10) & 0x1F) << 3);
        }
    }
    // The same pixels run-length coded: a run of 2 then 4 literals.
    std::vector<std::uint8_t> rle = {0x81, data[0], data[1], 0x03};
    // Skipping four data bytes drops the first two words, because the run already stands for both
    // pixels. Pixel 1 therefore repeats the red of word 0 instead of showing the green of word 1.
    rle.insert(rle.end(), data.begin() + 4, data.end());
    auto image = DecodeBytes(Tga(10, 16, 6, 1, 0, rle), 32);
    ASSERT_TRUE(image);
    EXPECT_EQ(PixelAt(*image, 1, 0)[2], 0xF8);
    EXPECT_EQ(PixelAt(*image, 5, 0)[0], (0x4210 & 0x1F) << 3);
}

TEST(TgaCodec, ColourMaps) {
    // A grey picture takes the ramp and needs no map.
    auto grey = DecodeBytes(Tga(3, 8, 3, 1, 0, {0, 128, 255}), 32);
    ASSERT_TRUE(grey);
    EXPECT_EQ(PixelAt(*grey, 1, 0)[0], 128);
    EXPECT_EQ(PixelAt(*grey, 1, 0)[2], 128);
    EXPECT_EQ(PixelAt(*grey, 2, 0)[1], 255);

    // 16-bit map entries from index 10; an index the map does not supply
    // is black.
    const std::vector<std::uint8_t> map16 = {0x00, 0x7C, 0x1F, 0x00};
    // Index 10 is the first entry, 0x7C00 (red), and 11 the second, 0x001F (blue). Index 3 lies
    // below the first entry.
    auto mapped = DecodeBytes(Tga(1, 8, 3, 1, 0, {10, 11, 3}, 10, 2, 16, map16), 24);
    ASSERT_TRUE(mapped);
    EXPECT_EQ(PixelAt(*mapped, 0, 0)[2], 0xF8);
    EXPECT_EQ(PixelAt(*mapped, 1, 0)[0], 0xF8);
    EXPECT_EQ(PixelAt(*mapped, 2, 0)[0] | PixelAt(*mapped, 2, 0)[1] | PixelAt(*mapped, 2, 0)[2], 0);

    // 32-bit entries after an image id: the first three bytes count.
    const std::vector<std::uint8_t> map32 = {1, 2, 3, 4};
    auto withId = DecodeBytes(Tga(1, 8, 1, 1, 0, {0}, 0, 1, 32, map32, 5), 32);
    ASSERT_TRUE(withId);
    // The picture's fourth byte must be 0, not the 4 stored in the entry.
    EXPECT_EQ(0, std::memcmp(PixelAt(*withId, 0, 0), "\x01\x02\x03\x00", 4));

    // A map reaching index 256 and an unknown entry size fail.
    EXPECT_FALSE(DecodeBytes(Tga(1, 8, 1, 1, 0, {0}, 200, 100, 24, std::vector<std::uint8_t>(300, 0)), 24));
    // Both files carry all the bytes their maps need: 100 * 3 = 300 above, and two for a 12-bit
    // entry here. Missing data therefore cannot explain the failures.
    EXPECT_FALSE(DecodeBytes(Tga(1, 8, 1, 1, 0, {0}, 0, 1, 12, {0, 0}), 24));
}

TEST(TgaCodec, RunLengthPackets) {
    // 3 x 2, 24 bits: a run of 3, then 1 literal and a run of 2.
    const std::vector<std::uint8_t> good = {0x82, 1, 2, 3, 0x00, 4, 5, 6, 0x81, 7, 8, 9};
    // The descriptor makes the file top-down, so the run of 3 fills picture row 0, and the literal
    // and the run of 2 fill row 1.
    auto image = DecodeBytes(Tga(10, 24, 3, 2, 0x20, good), 24);
    ASSERT_TRUE(image);
    EXPECT_EQ(PixelAt(*image, 2, 0)[0], 1);
    EXPECT_EQ(PixelAt(*image, 0, 1)[0], 4);
    EXPECT_EQ(PixelAt(*image, 2, 1)[2], 9);
    // A run may not cross into the next row.
    EXPECT_FALSE(DecodeBytes(Tga(10, 24, 3, 2, 0, {0x83, 1, 2, 3, 0x81, 7, 8, 9}), 24));
    // Packets that need bytes the file does not have.
    EXPECT_FALSE(DecodeBytes(Tga(10, 24, 3, 2, 0, {0x82, 1, 2, 3, 0x02, 4, 5}), 24));
    // This data ends cleanly after the first row, so the second row has no packet at all.
    EXPECT_FALSE(DecodeBytes(Tga(10, 24, 3, 2, 0, {0x82, 1, 2, 3}), 24));
}

TEST(TgaCodec, OpenChecksHeaderAndSize) {
    // Type 2, 24 bits, 10 x 10, no id and no map: 318 bytes are needed.
    const auto full = Tga(2, 24, 10, 10, 0, std::vector<std::uint8_t>(300, 7));
    bool opened = false;
    DecodeBytes(full, 24, &opened);
    EXPECT_TRUE(opened);
    // One byte short, 317 of 318, is enough for the open to be refused.
    DecodeBytes(std::vector<std::uint8_t>(full.begin(), full.end() - 1), 24, &opened);
    EXPECT_FALSE(opened);
    // Run-length files need only the header at open.
    DecodeBytes(Tga(10, 24, 10, 10, 0, {}), 24, &opened);
    EXPECT_TRUE(opened);
    // The same file that opened has no packets, so the lack of data shows up at decode.
    EXPECT_FALSE(DecodeBytes(Tga(10, 24, 10, 10, 0, {}), 24));
    // In turn: an unsupported depth, zero width, zero height, an unknown type, and a file one byte
    // shorter than the header. The first four carry enough pixel data, so the header value alone
    // has to cause the refusal.
    for (auto bad : {Tga(2, 12, 1, 1, 0, {0, 0}), Tga(2, 24, 0, 1, 0, {}), Tga(2, 24, 1, 0, 0, {}),
                     Tga(4, 24, 1, 1, 0, {1, 2, 3}), std::vector<std::uint8_t>(17, 0)}) {
        DecodeBytes(bad, 24, &opened);
        EXPECT_FALSE(opened);
    }
}

TEST(TgaCodec, RefusesPicturesItCannotFill) {
    const auto wide = Wide(Fixture("tga-type2-24.tga"));
    TGACodec codec;
    ASSERT_TRUE(codec.Open(wide.c_str(), 0, nullptr));
    EXPECT_FALSE(codec.Decode(nullptr));
    // The size is right here, so the 16-bit depth is the one mismatch.
    MemoryImage sixteen(37, 29, 16, 0);
    EXPECT_FALSE(codec.Decode(&sixteen));
    // Swapped sides keep the pixel count at 1073, which shows that width and height are compared
    // separately.
    MemoryImage other(29, 37, 24, 0);
    EXPECT_FALSE(codec.Decode(&other));
}

// Every cut and a run of damaged bytes: no decode reads or writes outside
// its buffers, and cut files fail.
TEST(TgaCodec, TruncatedAndCorruptedFiles) {
    for (const char* name : {"tga-type1.tga", "tga-type10-24.tga", "tga-type10-32.tga", "tga-type11.tga"}) {
        const auto good = Bytes(name);
        // Cuts start with the empty file and stay below the full size. Run-length files may pass
        // the open with a whole header and must then fail in the decode.
        for (std::size_t cut = 0; cut < good.size(); cut += 97) {
            const std::vector<std::uint8_t> bytes(good.begin(),
                                                  good.begin() + static_cast<std::ptrdiff_t>(cut));
            EXPECT_FALSE(DecodeBytes(bytes, 32)) << name << " cut at " << cut;
        }
        for (std::size_t at = 0; at < good.size(); at += 53) {
            auto bytes = good;
            // XOR with a nonzero value changes the byte whatever it was.
            bytes[at] = static_cast<std::uint8_t>(bytes[at] ^ 0xA5);
            // The result is not checked, because a damaged colour byte can still leave a valid
            // picture.
            DecodeBytes(bytes, 32);
        }
    }
}

TEST(TgaCodec, WritesBottomUpTrueColour) {
    for (int bits : {24, 32}) {
        MemoryImage picture(3, 2, bits, 0);
        // Numbering the bytes makes a swapped row, pixel or channel visible in the comparison
        // below.
        for (std::uint32_t i = 0; i < picture.size; ++i) picture.pixels[i] = static_cast<std::uint8_t>(i + 1);
        MemoryBinaryStream out(nullptr, 0);
        TGACodec writer;
        ASSERT_TRUE(writer.Open(nullptr, 1, &out));
        ASSERT_EQ(writer.Write(&picture, 0), 1);
        void* block = nullptr;
        const std::uint32_t n = out.GetBuffer(&block);
        const auto* p = static_cast<const std::uint8_t*>(block);
        const std::vector<std::uint8_t> file(p, p + n);
        // The exact size shows that rows are written without padding: 18 + 18 = 36 bytes at 24
        // bits and 18 + 24 = 42 at 32 bits.
        ASSERT_EQ(n, 18u + 3 * 2 * static_cast<unsigned>(bits / 8));
        EXPECT_EQ(file[2], 2);
        EXPECT_EQ(file[16], bits);
        EXPECT_EQ(file[17], 0);
        auto back = DecodeBytes(file, bits);
        ASSERT_TRUE(back);
        // Rows are compared by their pixel bytes alone, so padding in the picture does not matter.
        for (int y = 0; y < 2; ++y)
            EXPECT_EQ(0, std::memcmp(PixelAt(*back, 0, y), PixelAt(picture, 0, y), 3 * (bits / 8)));
    }
    // The open cannot know the picture's depth, so an 8-bit picture is refused by Write, which
    // returns 0.
    MemoryImage eight(2, 2, 8, 0);
    MemoryBinaryStream out(nullptr, 0);
    TGACodec writer;
    ASSERT_TRUE(writer.Open(nullptr, 1, &out));
    EXPECT_EQ(writer.Write(&eight, 0), 0);
}

}  // namespace
