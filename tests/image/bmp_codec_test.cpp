#include "image/bmp_codec.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "image/resample.h"
#include "image_test_util.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Opens a codec over bytes held by the test.
struct OpenedBmp {
    explicit OpenedBmp(Bytes b)
        : bytes(std::move(b)), stream(bytes.data(), static_cast<std::uint32_t>(bytes.size())) {
        opened = codec.Open(nullptr, 0, &stream);
    }
    Bytes bytes;
    MemoryBinaryStream stream;
    BMPCodec codec;
    bool opened = false;
};

Bytes FileBytes(const char* rel) { return testsupport::ReadFile(imgtest::Data(rel)); }

void Put16(Bytes& b, std::size_t at, unsigned v) {
    b[at] = static_cast<std::uint8_t>(v);
    b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
void Put32(Bytes& b, std::size_t at, std::uint32_t v) {
    Put16(b, at, v & 0xFFFF);
    Put16(b, at + 2, v >> 16);
}

// A Windows bitmap with a 40-byte header around the given palette and data.
Bytes MakeBmp(int w, int h, int bits, std::uint32_t compression, const Bytes& palette, const Bytes& data,
              std::uint32_t clrUsed = 0) {
    Bytes b(54, 0);
    b[0] = 'B';
    b[1] = 'M';
    Put32(b, 2, static_cast<std::uint32_t>(54 + palette.size() + data.size()));
    Put32(b, 10, static_cast<std::uint32_t>(54 + palette.size()));
    Put32(b, 14, 40);
    Put32(b, 18, static_cast<std::uint32_t>(w));
    Put32(b, 22, static_cast<std::uint32_t>(h));
    Put16(b, 26, 1);
    Put16(b, 28, static_cast<unsigned>(bits));
    Put32(b, 30, compression);
    Put32(b, 46, clrUsed);
    b.insert(b.end(), palette.begin(), palette.end());
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

Bytes GreyPalette(int n) {
    Bytes p;
    for (int i = 0; i < n; ++i)
        p.insert(p.end(), {static_cast<std::uint8_t>(i * 10), static_cast<std::uint8_t>(i * 10),
                           static_cast<std::uint8_t>(i * 10), 0});
    return p;
}

TEST(BMPCodec, FixturesEqualImageMagick) {
    // 1-bit pictures go through their palette: ImageMagick writes white as
    // index 0, which an "ignore the palette" rule would turn black.
    struct Case {
        const char* file;
        const char* ref;
        int bits;
    };
    // 16-bit words widen by a shift (w << 3 & 0xF8 and so on), where
    // ImageMagick replicates the top bits into the low ones: the top five
    // bits of every channel agree.
    const Case cases[] = {
        {"bmp/b1.bmp", "bmp/b1.bgra", 1},
        {"bmp/b4.bmp", "bmp/b4.bgra", 4},
        {"bmp/b8.bmp", "bmp/b8.bgra", 8},
        {"bmp/b8rle.bmp", "bmp/b8rle.bgra", 8},
        {"bmp/b4rle.bmp", "bmp/b4rle.bgra", 4},
        {"bmp/b24.bmp", "bmp/b24.bgra", 24},
        {"bmp/b32.bmp", "bmp/b32.bgra", 32},
        {"bmp/b16_555.bmp", "bmp/b16_555.bgra", 16},
        {"bmp/b16_565.bmp", "bmp/b16_565.bgra", 16},
        {"bmp/b16_555bf.bmp", "bmp/b16_555bf.bgra", 16},
        {"bmp/b56.bmp", "bmp/b56.bgra", 16},
        {"bmp/os2_8.bmp", "bmp/os2_8.bgra", 8},
        {"bmp/os2_array.bmp", "bmp/b32.bgra", 24},  // same pixels as the 32-bit file
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const Bytes ref = FileBytes(c.ref);
        for (int outBits : {32, 24, 8}) {
            if (outBits == 8 && c.bits > 8) continue;
            OpenedBmp bmp(FileBytes(c.file));
            ASSERT_TRUE(bmp.opened);
            EXPECT_EQ(bmp.codec.width, 21);
            EXPECT_EQ(bmp.codec.height, 13);
            EXPECT_EQ(bmp.codec.bitCount, c.bits);
            EXPECT_EQ(bmp.codec.colourClass, 0);
            MemoryImage img(21, 13, outBits, 0);
            ASSERT_TRUE(bmp.codec.Decode(&img)) << outBits;
            MemoryImage rgb(21, 13, 24, 0);
            ImageBuffer* check = &img;
            if (outBits == 8) {
                ASSERT_TRUE(ConvertImage(&rgb, &img));
                check = &rgb;
            }
            for (int y = 0; y < 13; ++y)
                for (int x = 0; x < 21; ++x) {
                    const std::uint8_t* p = imgtest::PixelAt(check, x, y);
                    const std::uint8_t* r = &ref[(y * 21 + x) * 4];
                    const int mask = c.bits == 16 ? 0xF8 : 0xFF;
                    ASSERT_EQ(p[0], r[0] & mask) << outBits << " at " << x << "," << y;
                    ASSERT_EQ(p[1], r[1] & mask) << outBits << " at " << x << "," << y;
                    ASSERT_EQ(p[2], r[2] & mask) << outBits << " at " << x << "," << y;
                    if (outBits == 32) {
                        ASSERT_EQ(p[3], 0) << "fourth byte";
                    }
                }
        }
    }
}

TEST(BMPCodec, HeadersTheCodecRefuses) {
    Bytes good = FileBytes("bmp/b24.bmp");
    struct Case {
        const char* what;
        std::size_t at;
        std::uint32_t value;
        int width;  // 16 or 32 bits
    };
    const Case cases[] = {
        {"108-byte header", 14, 108, 32},
        {"124-byte header", 14, 124, 32},
        {"top-down (negative height)", 22, 0xFFFFFFF3u, 32},
        {"zero width", 18, 0, 32},
        {"unknown type word", 0, 0x5050, 16},
    };
    for (const Case& c : cases) {
        Bytes b = good;
        if (c.width == 32)
            Put32(b, c.at, c.value);
        else
            Put16(b, c.at, c.value);
        OpenedBmp bmp(b);
        EXPECT_FALSE(bmp.opened) << c.what;
    }
    // Every cut of the headers fails to open instead of reading past them.
    for (std::size_t n = 0; n < 54; ++n) {
        OpenedBmp bmp(Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(n)));
        EXPECT_FALSE(bmp.opened) << n;
    }
    OpenedBmp ok(good);
    ASSERT_TRUE(ok.opened);
    VTL_BMPFileHeader fh;
    VTL_BMPInfoHeader ih;
    EXPECT_EQ(ok.codec.GetHeaders(&fh, &ih), 1);
    EXPECT_EQ(fh.bfType, 0x4D42);
    EXPECT_EQ(ih.biSize, 40u);
    EXPECT_EQ(ih.biBitCount, 24);
    // A 12-byte core header keeps the later fields 0.
    OpenedBmp core(FileBytes("bmp/os2_8.bmp"));
    ASSERT_TRUE(core.opened);
    core.codec.GetHeaders(&fh, &ih);
    EXPECT_EQ(ih.biSize, 12u);
    EXPECT_EQ(ih.biCompression, 0u);
    EXPECT_EQ(ih.biClrUsed, 0u);
}

TEST(BMPCodec, PalettesAndDepthsItCannotRead) {
    // More than 256 palette entries: a clean failure.
    OpenedBmp big(MakeBmp(4, 1, 8, 0, GreyPalette(256), Bytes(4, 1), 300));
    ASSERT_TRUE(big.opened);
    MemoryImage img(4, 1, 32, 0);
    EXPECT_FALSE(big.codec.Decode(&img));
    // A 2-bit file opens, but its decode reports failure (no pixels read).
    OpenedBmp two(MakeBmp(4, 1, 2, 0, GreyPalette(4), Bytes(4, 0x1B)));
    ASSERT_TRUE(two.opened);
    EXPECT_FALSE(two.codec.Decode(&img));
    // Colour files into an 8-bit buffer, a buffer of the wrong size, a
    // 16-bit buffer: refused.
    OpenedBmp rgb(FileBytes("bmp/b24.bmp"));
    MemoryImage i8(21, 13, 8, 0), wrong(20, 13, 32, 0), i16(21, 13, 16, 0);
    EXPECT_FALSE(rgb.codec.Decode(&i8));
    EXPECT_FALSE(rgb.codec.Decode(&wrong));
    EXPECT_FALSE(rgb.codec.Decode(&i16));
}

TEST(BMPCodec, FourBitOddWidthIntoIndices) {
    // Width 5: three bytes per row; the fifth pixel is the high nibble of
    // the third byte.
    OpenedBmp bmp(MakeBmp(5, 1, 4, 0, GreyPalette(16), {0x12, 0x34, 0x5F, 0x00}));
    ASSERT_TRUE(bmp.opened);
    MemoryImage img(5, 1, 8, 0);
    ASSERT_TRUE(bmp.codec.Decode(&img));
    const std::uint8_t want[5] = {1, 2, 3, 4, 5};
    EXPECT_EQ(std::memcmp(img.pixels, want, 5), 0);
    EXPECT_EQ(img.palette[4 * 5], 50);  // the file's palette copied in
}

TEST(BMPCodec, RunLengthEdges) {
    // Row 0 (bottom): a run of 6 asked in a 4-pixel row is cut, a later run
    // adds nothing until the end of line. Row 1: absolute run of 3 (padded).
    // Then a delta ends the picture: row 2 keeps the buffer's contents.
    const Bytes rle = {6, 7, 2, 9, 0, 0, 0, 3, 1, 2, 3, 0, 0, 0, 0, 2, 1, 1, 5, 5};
    OpenedBmp bmp(MakeBmp(4, 3, 8, 1, GreyPalette(16), rle, 16));
    ASSERT_TRUE(bmp.opened);
    MemoryImage img(4, 3, 8, 0);
    std::memset(img.pixels, 0xEE, img.size);
    ASSERT_TRUE(bmp.codec.Decode(&img));
    const std::uint8_t bottom[4] = {7, 7, 7, 7};
    EXPECT_EQ(std::memcmp(img.pixels + 2 * img.pitch, bottom, 4), 0);
    const std::uint8_t middle[4] = {1, 2, 3, 0xEE};
    EXPECT_EQ(std::memcmp(img.pixels + img.pitch, middle, 4), 0);
    EXPECT_EQ(img.pixels[0], 0xEE) << "rows above the delta keep what they held";

    // RLE4: encoded run of 5 alternating nibbles, absolute run of 3.
    const Bytes rle4 = {5, 0x12, 0, 3, 0x34, 0x50, 0, 0, 0, 1};
    OpenedBmp b4(MakeBmp(8, 1, 4, 2, GreyPalette(16), rle4));
    ASSERT_TRUE(b4.opened);
    MemoryImage i4(8, 1, 8, 0);
    ASSERT_TRUE(b4.codec.Decode(&i4));
    const std::uint8_t want4[8] = {1, 2, 1, 2, 1, 3, 4, 5};
    EXPECT_EQ(std::memcmp(i4.pixels, want4, 8), 0);

    // Data that simply stop: what arrived is kept, the decode succeeds.
    const Bytes cut = {2, 9, 0};
    OpenedBmp c(MakeBmp(4, 2, 8, 1, GreyPalette(16), cut, 16));
    MemoryImage ic(4, 2, 32, 0);
    EXPECT_TRUE(c.codec.Decode(&ic));
    EXPECT_EQ(ic.pixels[ic.pitch], 90);
}

TEST(BMPCodec, BitFieldMasksAndTruncation) {
    // 0x7C00/0x03E0/0x001F masks read as 5-5-5, 0xF800/0x07E0/0x001F as 5-6-5.
    const std::uint16_t word = 0x7FFF;
    for (const bool is565 : {false, true}) {
        Bytes masks(12, 0);
        Put32(masks, 0, is565 ? 0xF800 : 0x7C00);
        Put32(masks, 4, is565 ? 0x07E0 : 0x03E0);
        Put32(masks, 8, 0x001F);
        Bytes data = masks;
        data.insert(data.end(),
                    {static_cast<std::uint8_t>(word), static_cast<std::uint8_t>(word >> 8), 0, 0});
        Bytes b = MakeBmp(1, 1, 16, 3, {}, data);
        OpenedBmp bmp(b);
        MemoryImage img(1, 1, 24, 0);
        ASSERT_TRUE(bmp.codec.Decode(&img));
        EXPECT_EQ(img.pixels[0], 0xF8);                 // blue
        EXPECT_EQ(img.pixels[1], is565 ? 0xF8 : 0xF8);  // green
        EXPECT_EQ(img.pixels[2], is565 ? 0x78 : 0xF8);  // red: bit 15 is 0
    }
    // A truncated 24-bit file fails; a truncated 8-bit one keeps the rows
    // that did not arrive as the buffer held them.
    Bytes b24 = FileBytes("bmp/b24.bmp");
    b24.resize(b24.size() - 100);
    OpenedBmp t24(b24);
    MemoryImage i24(21, 13, 24, 0);
    EXPECT_FALSE(t24.codec.Decode(&i24));
    Bytes b8 = FileBytes("bmp/b8.bmp");
    b8.resize(b8.size() - 30);
    OpenedBmp t8(b8);
    MemoryImage i8(21, 13, 8, 0);
    std::memset(i8.pixels, 0xEE, i8.size);
    EXPECT_TRUE(t8.codec.Decode(&i8));
    EXPECT_EQ(i8.pixels[5], 0xEE) << "top row never arrived";
    EXPECT_NE(i8.pixels[12 * i8.pitch], 0xEE);
}

TEST(BMPCodec, WritesWhatItReads) {
    MemoryImage src(5, 3, 24, 0);
    for (std::uint32_t i = 0; i < src.size; ++i) src.pixels[i] = static_cast<std::uint8_t>(i * 7);
    MemoryBinaryStream out(nullptr, 0);
    BMPCodec writer;
    ASSERT_TRUE(writer.Open(nullptr, 1, &out));
    ASSERT_EQ(writer.Write(&src, 0), 1);
    void* block = nullptr;
    const std::uint32_t n = out.GetBuffer(&block);
    const Bytes file(static_cast<std::uint8_t*>(block), static_cast<std::uint8_t*>(block) + n);
    EXPECT_EQ(n, 54u + src.size);
    OpenedBmp back(file);
    ASSERT_TRUE(back.opened);
    MemoryImage img(5, 3, 24, 0);
    ASSERT_TRUE(back.codec.Decode(&img));
    for (int y = 0; y < 3; ++y)
        EXPECT_EQ(std::memcmp(img.pixels + y * img.pitch, src.pixels + y * src.pitch, 15), 0);
}

}  // namespace
