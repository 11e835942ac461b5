// Small files whose headers claim pictures far larger than their bytes can
// describe: each once made a thumbnail request take close to 2 GB and 2 s.
// The bytes are fixed (a seeded generator), so the copies kept under
// tests/data/regress/ can be compared with what these functions make.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "image/jpeg_std_huffman.h"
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
    // The typical luminance DC and AC tables.
    for (const JpegStdHuffmanTable* t : {&kJpegStdDcLuminance, &kJpegStdAcLuminance}) {
        b.bytes({0xFF, 0xC4}).be16(2 + 1 + 16 + t->valueCount).u8(t == &kJpegStdDcLuminance ? 0x00 : 0x10);
        for (int i = 1; i <= 16; ++i) b.u8(t->bits[i]);
        for (int i = 0; i < t->valueCount; ++i) b.u8(t->values[i]);
    }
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

// An MPEG-2 video file with every sequence header and sequence extension
// claiming width x height (up to 14 bits each), then zero stuffing up to two
// bytes per macroblock, the least a file claiming more than 1920 x 1088 must
// hold to be read.
inline Bytes MpegWithPictureSize(Bytes b, std::uint32_t width, std::uint32_t height) {
    const std::size_t n = b.size();
    for (std::size_t i = 0; i + 7 < n; ++i) {
        if (b[i] || b[i + 1] || b[i + 2] != 1) continue;
        if (b[i + 3] == 0xB3) {
            b[i + 4] = static_cast<std::uint8_t>(width >> 4);
            b[i + 5] = static_cast<std::uint8_t>((width & 0x0F) << 4 | (height >> 8 & 0x0F));
            b[i + 6] = static_cast<std::uint8_t>(height);
        } else if (b[i + 3] == 0xB5 && (b[i + 4] >> 4) == 1) {
            // horizontal_size_extension and vertical_size_extension.
            const std::uint32_t hx = width >> 12 & 3, vx = height >> 12 & 3;
            b[i + 5] = static_cast<std::uint8_t>((b[i + 5] & 0xFE) | hx >> 1);
            b[i + 6] = static_cast<std::uint8_t>((b[i + 6] & 0x1F) | (hx & 1) << 7 | vx << 5);
        }
    }
    const std::size_t macroblocks = static_cast<std::size_t>((width + 15) / 16) * (2 * ((height + 31) / 32));
    if (b.size() < 2 * macroblocks + 2) b.resize(2 * macroblocks + 2, 0);
    return b;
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
