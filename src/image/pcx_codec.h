// ZSoft PCX files: 8-bit palette pictures (one plane) and 24-bit pictures
// (three planes of 8 bits), run-length encoded; writes 24-bit files.
#pragma once

#include <cstdint>

#include "image/image_codec.h"

class PCXCodec : public ImageCodec {
public:
    // The 128-byte file header as it stands in the file.
    std::uint8_t header[128] = {};
    // 256 entries of red, green, blue and a fourth byte.
    std::uint8_t palette[256 * 4] = {};

    PCXCodec();
    ~PCXCodec() override;
    // Mode 0 reads the header: width Xmax - Xmin + 1, height Ymax - Ymin + 1
    // (each at least 2), bit count planes x bits per pixel (at least 8).
    bool Open(const OLECHAR* path, int mode, BinaryStream* given) override;
    // Into a 24- or 32-bit picture of the file's size; false for other
    // pictures, bit counts other than 8 and 24, and data that end early.
    bool Decode(ImageBuffer* image) override;
    // A 24-bit run-length file of a 24- or 32-bit picture; 1 on success.
    int Write(ImageBuffer* image, int argument) override;
    // Bytes enough for the scan lines (see the rule in the source).
    bool DescribesPicture() const override;

    const std::uint8_t* Header() const { return header; }

private:
    bool LoadPalette();
    bool DecodeRows(ImageBuffer* image, std::uint8_t* bits);
};

// The palette used for version-3 files, which carry none and were shown in
// the display's palette: red, green, blue, 0 for each of 256 entries.
const std::uint8_t* PcxFixedPalette();

// Run-length encodes `count` bytes as the PCX writer does; returns the
// number of bytes put into `out`, which holds at least 2 x count bytes.
std::size_t PcxEncodeRun(const std::uint8_t* data, std::size_t count, std::uint8_t* out);
