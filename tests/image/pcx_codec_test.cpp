/*
 * Checks PCX reading and writing on fixtures with known pixels, on small files built byte by byte,
 * and on pictures encoded and then read back. Pcx assembles header, coded data and trailing
 * palette; DecodeBytes stores such bytes as a file and decodes it at the asked depth. The opened
 * flag tells a refusal at open from a failure while decoding, as both give a null image.
 */
#include <cstring>

#include "base/binary_stream.h"
#include "codec_fixture_util.h"
#include "image/pcx_codec.h"

using namespace codectest;

namespace {

std::unique_ptr<MemoryImage> DecodeBytes(const std::vector<std::uint8_t>& bytes, int bits,
                                         bool* opened = nullptr) {
    return DecodeFile<PCXCodec>(Written("p.pcx", bytes), bits, opened);
}

// A PCX file from its parts; the data are taken as coded already.
std::vector<std::uint8_t> Pcx(int version, int bitsPerPixel, int planes, int w, int h, int perLine,
                              int paletteInfo, const std::vector<std::uint8_t>& data,
                              const std::vector<std::uint8_t>& tail = {}) {
    // The header starts as 128 zero bytes, so fields not set below, such as the picture's top left
    // corner, are zero.
    std::vector<std::uint8_t> f(128, 0);
    f[0] = 10;
    f[1] = static_cast<std::uint8_t>(version);
    f[2] = 1;
    f[3] = static_cast<std::uint8_t>(bitsPerPixel);
    // The header holds the last column and row, not the size: a width of 8 is stored as 7, with
    // the first column at 0.
    PutLe16(f, 8, static_cast<unsigned>(w - 1));
    PutLe16(f, 10, static_cast<unsigned>(h - 1));
    f[65] = static_cast<std::uint8_t>(planes);
    PutLe16(f, 66, static_cast<unsigned>(perLine));
    PutLe16(f, 68, static_cast<unsigned>(paletteInfo));
    f.insert(f.end(), data.begin(), data.end());
    f.insert(f.end(), tail.begin(), tail.end());
    return f;
}

TEST(PcxCodec, FixturesDecodeLikeReference) {
    for (const char* name : {"pcx-8bit", "pcx-24bit"}) {
        const auto path = Fixture(std::string(name) + ".pcx");
        PCXCodec codec;
        const auto wide = Wide(path);
        ASSERT_TRUE(codec.Open(wide.c_str(), 0, nullptr)) << name;
        EXPECT_EQ(codec.width, 37);
        EXPECT_EQ(codec.height, 29);
        EXPECT_EQ(codec.bitCount, std::string(name) == "pcx-8bit" ? 8 : 24);
        EXPECT_EQ(0, std::memcmp(codec.Header(), Bytes(std::string(name) + ".pcx").data(), 128));

        const auto ref = Bytes(std::string(name) + ".bgra");
        auto image32 = DecodeFile<PCXCodec>(path, 32);
        ASSERT_TRUE(image32) << name;
        EXPECT_TRUE(SamePixels(*image32, ref, 3)) << name;
        EXPECT_TRUE(FourthBytesAre(*image32, 0)) << "the fourth byte is left as it was";
        auto image24 = DecodeFile<PCXCodec>(path, 24);
        ASSERT_TRUE(image24);
        EXPECT_TRUE(SamePixels(*image24, ref, 3)) << name;
    }
}

TEST(PcxCodec, Palettes) {
    // 225 and up are 0xC0 or more and so need the run form below; 9, 10, 225 and 255 are also
    // entries of the fixed palette whose colours are spelled out further down.
    const std::vector<std::uint8_t> indices = {0, 9, 10, 100, 225, 226, 246, 255};
    std::vector<std::uint8_t> coded;
    for (std::uint8_t i : indices) {
        // A byte with both top bits set reads as a run length, so 225 (0xE1) must be written as a
        // run of one: C1 E1.
        if (i >= 0xC0) coded.push_back(0xC1);
        coded.push_back(i);
    }
    // Pictures are at least two rows high: the second row repeats the first.
    coded.insert(coded.end(), coded.begin(), coded.end());
    std::vector<std::uint8_t> tail(769, 0);
    tail[0] = 0x0C;
    for (int i = 0; i < 256; ++i) {
        // Red rises, green falls and blue stands still, so that swapped channels or a shifted
        // index show up: entry 100 is 100, 155, 7.
        tail[1 + 3 * i] = static_cast<std::uint8_t>(i);
        tail[2 + 3 * i] = static_cast<std::uint8_t>(255 - i);
        tail[3 + 3 * i] = 7;
    }
    // Version 5 with a trailing palette of red, green, blue triples.
    auto withPalette = DecodeBytes(Pcx(5, 8, 1, 8, 2, 8, 1, coded, tail), 24);
    ASSERT_TRUE(withPalette);
    for (int x = 0; x < 8; ++x) {
        const std::uint8_t* p = PixelAt(*withPalette, x, 0);
        EXPECT_EQ(p[2], indices[x]);
        EXPECT_EQ(p[1], 255 - indices[x]);
        EXPECT_EQ(p[0], 7);
    }
    // Greyscale palette information: the trailing palette is not read.
    auto grey = DecodeBytes(Pcx(5, 8, 1, 8, 2, 8, 2, coded, tail), 32);
    ASSERT_TRUE(grey);
    // Grey takes the index itself for each channel: 100 gives 100, 100, 100, where the palette in
    // the tail would give 100, 155, 7.
    for (int x = 0; x < 8; ++x)
        EXPECT_EQ(0, std::memcmp(PixelAt(*grey, x, 0), std::vector<std::uint8_t>(3, indices[x]).data(), 3));
    // Version 3 carries no palette: the fixed one stands in.
    auto v3 = DecodeBytes(Pcx(3, 8, 1, 8, 2, 8, 0, coded, tail), 24);
    ASSERT_TRUE(v3);
    const std::uint8_t* fixed = PcxFixedPalette();
    for (int x = 0; x < 8; ++x) {
        const std::uint8_t* p = PixelAt(*v3, x, 0);
        // Fixed entries are four bytes with red first, while pixels have blue first, hence the
        // crossed indices below.
        const std::uint8_t* e = fixed + 4 * indices[x];
        EXPECT_EQ(p[0], e[2]);
        EXPECT_EQ(p[1], e[1]);
        EXPECT_EQ(p[2], e[0]);
    }
    // The loop above compares the decoder with its own table; these literals pin the table itself.
    EXPECT_EQ(0, std::memcmp(fixed + 4 * 9, "\xA6\xCA\xF0", 3));
    EXPECT_EQ(0, std::memcmp(fixed + 4 * 10, "\x00\x00\x00", 3));
    EXPECT_EQ(0, std::memcmp(fixed + 4 * 225, "\xFF\xFF\xFF", 3));
    EXPECT_EQ(0, std::memcmp(fixed + 4 * 255, "\xFF\xFF\xFF", 3));
    // Palette information above 2 fails.
    EXPECT_FALSE(DecodeBytes(Pcx(5, 8, 1, 8, 2, 8, 3, coded, tail), 24));
    // A file too short to hold the trailing palette fails.
    EXPECT_FALSE(DecodeBytes(Pcx(5, 8, 1, 8, 2, 8, 0, coded), 24));
}

TEST(PcxCodec, TwentyFourBitRunsCrossPlanes) {
    // 3 x 2 (both rows alike), bytes per line 4: red plane 10 10 10 0, green
    // 0 20 20 20 (the run of two zeros crosses from the red plane's padding
    // into green), blue 30 x4.
    const std::vector<std::uint8_t> coded = {0xC3, 10, 0xC2, 0, 0xC3, 20, 0xC4, 30,
                                             0xC3, 10, 0xC2, 0, 0xC3, 20, 0xC4, 30};
    auto image = DecodeBytes(Pcx(5, 8, 3, 3, 2, 4, 1, coded), 24);
    ASSERT_TRUE(image);
    // Blue 30, green 0, red 10: the green zero is the second byte of the run that began in red's
    // padding.
    EXPECT_EQ(0, std::memcmp(PixelAt(*image, 0, 0), "\x1E\x00\x0A", 3));
    EXPECT_EQ(0, std::memcmp(PixelAt(*image, 1, 0), "\x1E\x14\x0A", 3));
    EXPECT_EQ(0, std::memcmp(PixelAt(*image, 2, 0), "\x1E\x14\x0A", 3));
    // A run past the line's end is cut there; the next line starts afresh.
    const std::vector<std::uint8_t> cut = {0xFF, 5, 0xC8, 6};
    // Palette information 2 makes the picture grey, so a pixel equals its index and the file needs
    // no trailing palette.
    auto two = DecodeBytes(Pcx(5, 8, 1, 8, 2, 8, 2, cut), 24);
    ASSERT_TRUE(two);
    EXPECT_EQ(PixelAt(*two, 7, 0)[0], 5);
    EXPECT_EQ(PixelAt(*two, 0, 1)[0], 6);
    // Data that end inside a line, or between a run byte and its value.
    EXPECT_FALSE(DecodeBytes(Pcx(5, 8, 1, 8, 2, 8, 2, {0xC8, 6}), 24));
    EXPECT_FALSE(DecodeBytes(Pcx(5, 8, 1, 8, 2, 8, 2, {0xC8, 6, 1, 2, 0xC6}), 24));
}

TEST(PcxCodec, OpenAndDecodeRefusals) {
    // Starts as true, so that the first check can pass only if the helper has cleared it.
    bool opened = true;
    // Below 8 bits, one pixel wide or high, not ZSoft: refused at open.
    for (auto bad : {Pcx(5, 1, 1, 8, 8, 2, 1, {}), Pcx(5, 4, 1, 8, 8, 4, 1, {}), Pcx(5, 8, 1, 1, 8, 2, 1, {}),
                     Pcx(5, 8, 1, 8, 1, 8, 1, {})}) {
        DecodeBytes(bad, 24, &opened);
        EXPECT_FALSE(opened);
    }
    auto notZsoft = Pcx(5, 8, 1, 8, 8, 8, 1, {});
    notZsoft[0] = 11;
    DecodeBytes(notZsoft, 24, &opened);
    EXPECT_FALSE(opened);
    EXPECT_FALSE(DecodeBytes({}, 24, &opened));
    EXPECT_FALSE(opened);
    // 32 bits (four planes) opens but does not decode.
    const auto four = Pcx(5, 8, 4, 2, 2, 2, 1, std::vector<std::uint8_t>(16, 1));
    // 2 rows x 4 planes x 2 bytes make up the 16 data bytes, so the failure does not come from
    // missing data.
    EXPECT_FALSE(DecodeBytes(four, 32, &opened));
    EXPECT_TRUE(opened);
    // A scan line shorter than the picture is refused.
    EXPECT_FALSE(DecodeBytes(Pcx(5, 8, 3, 4, 2, 2, 1, std::vector<std::uint8_t>(12, 1)), 24, &opened));
    EXPECT_TRUE(opened);

    PCXCodec codec;
    const auto wide = Wide(Fixture("pcx-24bit.pcx"));
    ASSERT_TRUE(codec.Open(wide.c_str(), 0, nullptr));
    MemoryImage sixteen(37, 29, 16, 0);
    EXPECT_FALSE(codec.Decode(&sixteen));
    EXPECT_FALSE(codec.Decode(nullptr));
}

TEST(PcxCodec, TruncatedAndCorruptedFiles) {
    for (const char* name : {"pcx-8bit.pcx", "pcx-24bit.pcx"}) {
        const auto good = Bytes(name);
        // The cut runs from the empty file up to at least two bytes short of the whole; no such
        // prefix may decode.
        for (std::size_t cut = 0; cut + 1 < good.size(); cut += 61) {
            const std::vector<std::uint8_t> bytes(good.begin(),
                                                  good.begin() + static_cast<std::ptrdiff_t>(cut));
            EXPECT_FALSE(DecodeBytes(bytes, 32)) << name << " cut at " << cut;
        }
        for (std::size_t at = 0; at < good.size(); at += 37) {
            auto bytes = good;
            // 0xC7 flips the two bits that mark a run and three low bits of its length. The result
            // is not checked, since a damaged file may still decode; the test is that decoding
            // returns.
            bytes[at] = static_cast<std::uint8_t>(bytes[at] ^ 0xC7);
            DecodeBytes(bytes, 24);
        }
    }
}

TEST(PcxCodec, RunLengthEncoder) {
    std::uint8_t out[256];
    const std::uint8_t single[] = {0xC5};
    ASSERT_EQ(PcxEncodeRun(single, 1, out), 2u);
    EXPECT_EQ(0, std::memcmp(out, "\xC1\xC5", 2));
    const std::vector<std::uint8_t> seventy(70, 9);
    // A run length has six bits, so 70 splits into 63 + 7: FF 09, C7 09.
    ASSERT_EQ(PcxEncodeRun(seventy.data(), seventy.size(), out), 4u);
    EXPECT_EQ(0, std::memcmp(out, "\xFF\x09\xC7\x09", 4));
    const std::uint8_t mixed[] = {1, 2, 2, 0xBF};
    ASSERT_EQ(PcxEncodeRun(mixed, 4, out), 4u);
    EXPECT_EQ(0, std::memcmp(out, "\x01\xC2\x02\xBF", 4));
}

TEST(PcxCodec, WritesTwentyFourBitFiles) {
    for (int bits : {24, 32}) {
        MemoryImage picture(5, 3, bits, 0);
        for (std::uint32_t i = 0; i < picture.size; ++i)
            picture.pixels[i] = static_cast<std::uint8_t>((i * 37) % 251);
        MemoryBinaryStream out(nullptr, 0);
        PCXCodec writer;
        ASSERT_TRUE(writer.Open(nullptr, 1, &out));
        ASSERT_EQ(writer.Write(&picture, 0), 1);
        void* block = nullptr;
        const std::uint32_t n = out.GetBuffer(&block);
        const auto* p = static_cast<const std::uint8_t*>(block);
        const std::vector<std::uint8_t> file(p, p + n);
        EXPECT_EQ(file[1], 5);
        // A 32-bit picture is written with three planes too; its fourth byte is dropped, which is
        // why the comparison below covers three bytes.
        EXPECT_EQ(file[65], 3);
        EXPECT_EQ(file[66], 6) << "bytes per line: the width rounded up to even";
        auto back = DecodeBytes(file, 24);
        ASSERT_TRUE(back);
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 5; ++x)
                EXPECT_EQ(0, std::memcmp(PixelAt(*back, x, y), PixelAt(picture, x, y), 3));
    }
}

}  // namespace
