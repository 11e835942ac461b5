// Small files whose headers claim pictures far larger than their bytes can
// describe: each once made a thumbnail request take close to 2 GB and 2 s.
// The bytes are fixed (a seeded generator), so the copies kept under
// tests/data/regress/ can be compared with what these functions make.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "support/builders.h"

namespace testsupport {

// Deterministic filler bytes (a 32-bit linear congruential generator).
inline Bytes FillerBytes(std::size_t n, std::uint32_t seed) {
    Bytes out(n);
    std::uint32_t x = seed;
    for (auto& b : out) {
        x = x * 1664525u + 1013904223u;
        b = static_cast<std::uint8_t>(x >> 24);
    }
    return out;
}

// Data sub-blocks of filler up to `total` bytes of the file, then the
// zero-size terminator and the trailer.
inline void FillerSubBlocks(Builder& b, std::size_t total, std::uint32_t seed) {
    const Bytes data = FillerBytes(total, seed);
    std::size_t at = 0;
    while (b.size() + 2 < total) {
        const std::size_t n = std::min<std::size_t>(255, total - b.size() - 3);
        b.u8(static_cast<std::uint32_t>(n)).bytes(Bytes(data.begin() + at, data.begin() + at + n));
        at += n;
    }
    b.u8(0).u8(0x3B);
}

// GIF87a, 15360 bytes: a logical screen of 13328 x 18759 with a global
// colour table, one long comment extension and no image block at all.
inline Bytes GifScreenWithoutImage() {
    Builder b;
    b.str("GIF87a").le16(13328).le16(18759).u8(0xF7).u8(0).u8(0);
    for (int i = 0; i < 256; ++i) b.u8(i).u8(255 - i).u8(i / 2);
    b.u8(0x21).u8(0xFE);
    FillerSubBlocks(b, 15360, 0x61F);
    return b.build();
}

// GIF89a, 11700 bytes: a 37 x 29 screen and one frame of 19778 x 9662 whose
// LZW data are filler.
inline Bytes GifFrameBeyondScreen() {
    Builder b;
    b.str("GIF89a").le16(37).le16(29).u8(0xF7).u8(0).u8(0);
    for (int i = 0; i < 256; ++i) b.u8(i).u8(i).u8(255 - i);
    b.bytes({0x21, 0xF9, 4, 0, 0, 0, 0, 0});
    b.u8(0x2C).le16(0).le16(0).le16(19778).le16(9662).u8(0).u8(8);
    FillerSubBlocks(b, 11700, 0x9F1);
    return b.build();
}

// Baseline JPEG, 12500 bytes: four components (1x1 each), an Adobe APP14
// segment with transform 2 (YCCK), 10755 x 18761, and entropy data that end
// without an end marker.
inline Bytes JpegYcckCutShort() {
    Builder b;
    b.bytes({0xFF, 0xD8});
    b.bytes({0xFF, 0xEE}).be16(14).str("Adobe").be16(100).be16(0).be16(0).u8(2);
    b.bytes({0xFF, 0xDB}).be16(67).u8(0);
    for (int i = 0; i < 64; ++i) b.u8(1 + i % 16);
    b.bytes({0xFF, 0xC0}).be16(8 + 3 * 4).u8(8).be16(18761).be16(10755).u8(4);
    for (int c = 1; c <= 4; ++c) b.u8(c).u8(0x11).u8(0);
    // The typical luminance DC and AC tables (ITU-T T.81 Annex K.3).
    static const std::uint8_t kDcBits[16] = {0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0};
    static const std::uint8_t kAcBits[16] = {0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7D};
    static const std::uint8_t kAcValues[162] = {
        0x01, 0x02, 0x03, 0x00, 0x04, 0x11, 0x05, 0x12, 0x21, 0x31, 0x41, 0x06, 0x13, 0x51, 0x61, 0x07, 0x22,
        0x71, 0x14, 0x32, 0x81, 0x91, 0xA1, 0x08, 0x23, 0x42, 0xB1, 0xC1, 0x15, 0x52, 0xD1, 0xF0, 0x24, 0x33,
        0x62, 0x72, 0x82, 0x09, 0x0A, 0x16, 0x17, 0x18, 0x19, 0x1A, 0x25, 0x26, 0x27, 0x28, 0x29, 0x2A, 0x34,
        0x35, 0x36, 0x37, 0x38, 0x39, 0x3A, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4A, 0x53, 0x54, 0x55,
        0x56, 0x57, 0x58, 0x59, 0x5A, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6A, 0x73, 0x74, 0x75, 0x76,
        0x77, 0x78, 0x79, 0x7A, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8A, 0x92, 0x93, 0x94, 0x95, 0x96,
        0x97, 0x98, 0x99, 0x9A, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9, 0xAA, 0xB2, 0xB3, 0xB4, 0xB5,
        0xB6, 0xB7, 0xB8, 0xB9, 0xBA, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7, 0xC8, 0xC9, 0xCA, 0xD2, 0xD3, 0xD4,
        0xD5, 0xD6, 0xD7, 0xD8, 0xD9, 0xDA, 0xE1, 0xE2, 0xE3, 0xE4, 0xE5, 0xE6, 0xE7, 0xE8, 0xE9, 0xEA, 0xF1,
        0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7, 0xF8, 0xF9, 0xFA};
    b.bytes({0xFF, 0xC4}).be16(2 + 1 + 16 + 12).u8(0x00);
    for (std::uint8_t v : kDcBits) b.u8(v);
    for (int i = 0; i < 12; ++i) b.u8(i);
    b.bytes({0xFF, 0xC4}).be16(2 + 1 + 16 + 162).u8(0x10);
    for (std::uint8_t v : kAcBits) b.u8(v);
    for (std::uint8_t v : kAcValues) b.u8(v);
    b.bytes({0xFF, 0xDA}).be16(6 + 2 * 4).u8(4);
    for (int c = 1; c <= 4; ++c) b.u8(c).u8(0x00);
    b.u8(0).u8(63).u8(0);
    // Entropy-coded filler; no 0xFF byte, so no marker ends it early.
    Bytes data = FillerBytes(12500 - b.size(), 0x3C3);
    for (auto& v : data)
        if (v == 0xFF) v = 0x7F;
    b.bytes(data);
    return b.build();
}

// 4-bit BMP, 15360 bytes: 16515093 x 13 with the compression field
// 0x01000000 (no defined compression), a 16-entry palette and filler.
inline Bytes BmpUnknownCompression() {
    Builder b;
    const std::uint32_t offBits = 14 + 40 + 16 * 4;
    b.str("BM").le32(15360).le32(0).le32(offBits);
    b.le32(40).le32(16515093).le32(13).le16(1).le16(4).le32(0x01000000).le32(0).le32(2835).le32(2835).le32(16).le32(0);
    for (int i = 0; i < 16; ++i) b.u8(i * 16).u8(255 - i * 16).u8(i * 8).u8(0);
    b.bytes(FillerBytes(15360 - b.size(), 0xB4B));
    return b.build();
}

struct OversizedPicture {
    const char* name;  // the file name under tests/data/regress/
    Bytes (*make)();
};

inline const std::vector<OversizedPicture>& OversizedPictures() {
    static const std::vector<OversizedPicture> all = {
        {"gif87a-screen-without-image.gif", GifScreenWithoutImage},
        {"gif89a-frame-beyond-screen.gif", GifFrameBeyondScreen},
        {"jpeg-ycck-cut-short.jpg", JpegYcckCutShort},
        {"bmp-4bit-unknown-compression.bmp", BmpUnknownCompression},
    };
    return all;
}

}  // namespace testsupport
