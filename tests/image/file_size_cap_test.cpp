// Each codec bounds the picture it allocates by what its format can expand
// the bytes present to: headers that claim far more pixels than their file
// can hold are refused before a picture is allocated (each of these once
// made the reader ask for hundreds of megabytes from a few dozen bytes),
// while the most compact files real encoders write still decode.
#include <gtest/gtest.h>
#include <zlib.h>

#include <chrono>
#include <memory>
#include <cstdint>
#include <string>
#include <vector>

#include "image/image_codec.h"
#include "image/image_file.h"
#include "image/pcx_codec.h"
#include "support/test_support.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

void Le16(Bytes& b, unsigned v) {
    b.push_back(v & 0xFF);
    b.push_back((v >> 8) & 0xFF);
}
void Le32(Bytes& b, std::uint32_t v) {
    Le16(b, v & 0xFFFF);
    Le16(b, v >> 16);
}
void Be32(Bytes& b, std::uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) b.push_back((v >> s) & 0xFF);
}

Bytes Bmp(std::uint32_t w, std::uint32_t h) {
    Bytes b = {'B', 'M'};
    Le32(b, 54 + 64);
    Le32(b, 0);
    Le32(b, 54);
    Le32(b, 40);
    Le32(b, w);
    Le32(b, h);
    Le16(b, 1);
    Le16(b, 24);
    for (int i = 0; i < 6; ++i) Le32(b, 0);
    b.resize(b.size() + 64, 0x55);
    return b;
}

Bytes Tga(unsigned w, unsigned h) {
    Bytes b = {0, 0, 2, 0, 0, 0, 0, 0};
    Le16(b, 0);
    Le16(b, 0);
    Le16(b, w);
    Le16(b, h);
    b.push_back(32);
    b.push_back(0x28);
    b.resize(b.size() + 64, 0x33);
    return b;
}

Bytes Pcx(unsigned w, unsigned h) {
    Bytes b(128, 0);
    b[0] = 10;
    b[1] = 5;
    b[2] = 1;
    b[3] = 8;
    b[8] = (w - 1) & 0xFF;
    b[9] = (w - 1) >> 8;
    b[10] = (h - 1) & 0xFF;
    b[11] = (h - 1) >> 8;
    b[65] = 3;
    b[66] = w & 0xFF;
    b[67] = w >> 8;
    b[68] = 1;
    b.resize(b.size() + 64, 0xC1);
    return b;
}

Bytes Gif(unsigned w, unsigned h) {
    Bytes b = {'G', 'I', 'F', '8', '9', 'a'};
    Le16(b, w);
    Le16(b, h);
    b.insert(b.end(), {0x80, 0, 0, 0, 0, 0, 255, 255, 255});
    b.push_back(0x2C);
    Le16(b, 0);
    Le16(b, 0);
    Le16(b, w);
    Le16(b, h);
    b.insert(b.end(), {0, 2, 2, 0x4C, 0x01, 0, 0x3B});
    return b;
}

Bytes Png(std::uint32_t w, std::uint32_t h) {
    Bytes b = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Bytes ihdr = {'I', 'H', 'D', 'R'};
    Be32(ihdr, w);
    Be32(ihdr, h);
    ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0});
    Be32(b, 13);
    b.insert(b.end(), ihdr.begin(), ihdr.end());
    Be32(b, static_cast<std::uint32_t>(crc32(0, ihdr.data(), static_cast<uInt>(ihdr.size()))));
    const Bytes iend = {'I', 'E', 'N', 'D'};
    Be32(b, 0);
    b.insert(b.end(), iend.begin(), iend.end());
    Be32(b, static_cast<std::uint32_t>(crc32(0, iend.data(), 4)));
    return b;
}

Bytes Jpeg(unsigned w, unsigned h) {
    Bytes b = {0xFF, 0xD8, 0xFF, 0xC0, 0, 11, 8};
    b.push_back(h >> 8);
    b.push_back(h & 0xFF);
    b.push_back(w >> 8);
    b.push_back(w & 0xFF);
    b.insert(b.end(), {1, 1, 0x11, 0, 0xFF, 0xD9});
    return b;
}

TEST(ImageFile, HeadersClaimingMoreThanTheFileHoldsAreRefused) {
    const struct {
        const char* name;
        Bytes bytes;
        LONG w, h;
    } cases[] = {
        {"tall.bmp", Bmp(21, 10800000), 21, 10800000}, {"big.tga", Tga(16000, 16000), 16000, 16000},
        {"big.pcx", Pcx(16407, 12267), 16407, 12267},  {"big.gif", Gif(16384, 12288), 16384, 12288},
        {"big.png", Png(20000, 20000), 20000, 20000},  {"big.jpg", Jpeg(16000, 16000), 16000, 16000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = testsupport::TempDir() / c.name;
        testsupport::WriteFile(path, c.bytes);
        const auto start = std::chrono::steady_clock::now();
        ImageReader r;
        ASSERT_EQ(r.Open(path.string().c_str()), S_OK);
        ImageDecodeRequest dec;
        dec.width = c.w;
        dec.height = c.h;
        dec.bitCount = 32;
        EXPECT_EQ(r.CreateImage(&dec), E_FAIL);
        EXPECT_EQ(dec.image, nullptr);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    }
}

// Flat one-colour pictures just over the small-picture allowance, coded as
// compactly as their formats allow: the JPEG, PNG and GIF files come from
// ImageMagick's encoders (tests/data/image/bounds/make.sh), the run-length
// BMP, TGA and PCX files are built here with the longest run each packet
// can hold. Every one must still decode; the same header over an eighth of
// its data is refused before any picture is allocated.
constexpr unsigned kFlatW = 1025, kFlatH = 1024;

Bytes FlatBmpRle8() {
    Bytes b = {'B', 'M'};
    Le32(b, 0);
    Le32(b, 0);
    Le32(b, 14 + 40 + 8);
    Le32(b, 40);
    Le32(b, kFlatW);
    Le32(b, kFlatH);
    Le16(b, 1);
    Le16(b, 8);
    Le32(b, 1);
    for (int i = 0; i < 3; ++i) Le32(b, 0);
    Le32(b, 2);
    Le32(b, 0);
    b.insert(b.end(), {0, 0, 0, 0, 0x99, 0x66, 0x33, 0});
    for (unsigned y = 0; y < kFlatH; ++y) {
        for (unsigned left = kFlatW; left > 0;) {
            const unsigned n = left < 255 ? left : 255;
            b.insert(b.end(), {static_cast<std::uint8_t>(n), 1});
            left -= n;
        }
        b.insert(b.end(), {0, 0});
    }
    b.insert(b.end(), {0, 1});
    return b;
}

Bytes FlatTgaRle() {
    Bytes b = {0, 1, 9, 0, 0};
    Le16(b, 2);
    b.push_back(24);
    Le16(b, 0);
    Le16(b, 0);
    Le16(b, kFlatW);
    Le16(b, kFlatH);
    b.push_back(8);
    b.push_back(0);
    b.insert(b.end(), {0, 0, 0, 0x99, 0x66, 0x33});
    for (unsigned y = 0; y < kFlatH; ++y)
        for (unsigned left = kFlatW; left > 0;) {
            const unsigned n = left < 128 ? left : 128;
            b.insert(b.end(), {static_cast<std::uint8_t>(0x80 | (n - 1)), 1});
            left -= n;
        }
    return b;
}

Bytes FlatPcx() {
    Bytes b = Pcx(kFlatW, kFlatH);
    b.resize(128);
    b[65] = 1;                    // one plane of palette indices
    b[66] = (kFlatW + 1) & 0xFF;  // an even count of bytes per line
    b[67] = (kFlatW + 1) >> 8;
    const Bytes line(kFlatW + 1, 7);
    Bytes coded(2 * line.size());
    for (unsigned y = 0; y < kFlatH; ++y) {
        const std::size_t n = PcxEncodeRun(line.data(), line.size(), coded.data());
        b.insert(b.end(), coded.begin(), coded.begin() + static_cast<std::ptrdiff_t>(n));
    }
    b.push_back(12);
    for (int i = 0; i < 256; ++i) b.insert(b.end(), {0x33, 0x66, 0x99});
    return b;
}

TEST(ImageFile, EachFormatsMostCompactFilesDecodeAndLessDataIsRefused) {
    const struct {
        const char* name;
        Bytes bytes;
    } cases[] = {
        {"flat.jpg", testsupport::ReadFile(testsupport::DataDir() / "image/bounds/flat.jpg")},
        {"flat-progressive.jpg", testsupport::ReadFile(testsupport::DataDir() / "image/bounds/flat-progressive.jpg")},
        {"flat.png", testsupport::ReadFile(testsupport::DataDir() / "image/bounds/flat.png")},
        {"flat.gif", testsupport::ReadFile(testsupport::DataDir() / "image/bounds/flat.gif")},
        {"flat-rle8.bmp", FlatBmpRle8()},
        {"flat-rle.tga", FlatTgaRle()},
        {"flat.pcx", FlatPcx()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = testsupport::TempDir() / c.name;
        testsupport::WriteFile(path, c.bytes);
        ImageReader r;
        ASSERT_EQ(r.Open(path.string().c_str()), S_OK);
        ImageDecodeRequest dec;
        dec.width = kFlatW;
        dec.height = kFlatH;
        dec.bitCount = 32;
        ASSERT_EQ(r.CreateImage(&dec), S_OK);
        std::uint8_t* bits = nullptr;
        dec.image->Lock(&bits);
        const std::uint8_t* centre = bits + 512 * dec.image->pitch + 4 * 512;
        EXPECT_NEAR(centre[0], 0x99, 2);
        EXPECT_NEAR(centre[1], 0x66, 2);
        EXPECT_NEAR(centre[2], 0x33, 2);
        dec.image->Unlock();
        dec.image->AsInterface()->Release();

        // Refused before any picture is allocated: at the bound, or for GIF
        // (which decompresses its frames at open) by the open itself.
        const Bytes eighth(c.bytes.begin(), c.bytes.begin() + static_cast<std::ptrdiff_t>(c.bytes.size() / 8));
        const auto cutPath = testsupport::TempDir() / (std::string("cut-") + c.name);
        testsupport::WriteFile(cutPath, eighth);
        const std::string cut = cutPath.string();
        std::unique_ptr<ImageCodec> codec(CreateImageCodec(ImageFile(cut.c_str()).Format()));
        ASSERT_TRUE(codec);
        const std::u16string wide(cut.begin(), cut.end());
        const bool opened = codec->Open(wide.c_str(), 0, nullptr);
        EXPECT_EQ(opened, std::string(c.name) != "flat.gif");
        EXPECT_FALSE(opened && codec->DescribesPicture());
    }
}

// Only the compressions a bitmap may name are decoded; the record of a file
// with another value still reads.
TEST(ImageFile, BitmapCompressionsOutsideTheDefinedSetAreRefused) {
    const struct {
        std::uint32_t compression;
        unsigned bits;
        bool decodes;
    } cases[] = {{0, 24, true}, {1, 8, true}, {2, 4, true}, {3, 16, true},
                 {4, 24, false}, {5, 24, false}, {6, 16, false}, {0x01000000, 4, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.compression);
        Bytes b = {'B', 'M'};
        Le32(b, 0);
        Le32(b, 0);
        Le32(b, 0);
        Le32(b, 40);
        Le32(b, 4);
        Le32(b, 2);
        Le16(b, 1);
        Le16(b, c.bits);
        Le32(b, c.compression);
        for (int i = 0; i < 5; ++i) Le32(b, 0);
        b.resize(b.size() + 256, 0);  // palette, masks and rows, all zero
        const auto path = testsupport::TempDir() / "c.bmp";
        testsupport::WriteFile(path, b);
        ImageReader r;
        ASSERT_EQ(r.Open(path.string().c_str()), S_OK);
        BMPImageInfo info{};
        ImgInfoRequest req{VTL_IMG_UNKNOWN, sizeof info, &info};
        ASSERT_EQ(r.GetImgInfo(&req), S_OK);
        EXPECT_EQ(info.bmp.InfoHeader.biCompression, c.compression);
        ImageDecodeRequest dec;
        dec.width = 4;
        dec.height = 2;
        dec.bitCount = 32;
        EXPECT_EQ(r.CreateImage(&dec) == S_OK, c.decodes);
        if (dec.image) dec.image->AsInterface()->Release();
    }
}

}  // namespace
