// Headers that claim far more pixels than their file can hold are refused
// before a picture is allocated (each of these once made the reader ask for
// hundreds of megabytes from a file of a few dozen bytes).
#include <gtest/gtest.h>
#include <zlib.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "image/image_file.h"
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

TEST(ImageFile, FileSizeRuleKeepsSmallPicturesAndScalesWithTheFile) {
    EXPECT_TRUE(PixelsFitFile(1u << 20, 1));
    EXPECT_FALSE(PixelsFitFile((1u << 20) + 1, 1));
    EXPECT_TRUE(PixelsFitFile(4000ull * 3000, 1000));
    EXPECT_FALSE(PixelsFitFile(16384ull * 12288, 543));
    EXPECT_FALSE(PixelsFitFile(1u << 21, 0));
}

}  // namespace
