// PNG files over libpng: the header (size, bit count, colour type) and
// decoding into 24- and 32-bit pictures with the display gamma applied;
// 24- and 32-bit pictures are written as RGB and RGBA files.
#pragma once

#include <cstdint>

#include "image/image_codec.h"

class PNGCodec : public ImageCodec {
public:
    // The path in the ANSI code page, as the file was named.
    char ansiPath[260] = {};
    std::int32_t pngWidth = 0;
    std::int32_t pngHeight = 0;
    std::int32_t colourType = 0;
    // The IHDR bit depth, then the bits per pixel computed from it.
    std::int32_t pixelBits = 0;
    std::int32_t interlace = 0;
    std::int32_t filter = 0;
    std::int32_t compression = 0;
    // Interlace passes the last decode read.
    std::int32_t passes = 0;
    // The file's palette as red, green, blue, 0.
    std::uint8_t palette[256 * 4] = {};
    // The IHDR colour type: 0 grey, 2 true colour, 3 palette, 4 grey with
    // alpha, 6 true colour with alpha.
    std::int32_t reportedColourType = 0;

    PNGCodec();
    ~PNGCodec() override;
    // Mode 0 reads the header; 1-bit grey and palette files are refused.
    bool Open(const OLECHAR* path, int mode, BinaryStream* given) override;
    // Into a 24- or 32-bit picture of the file's size: blue, green, red (and
    // the file's alpha, 255 where it has none). False for other pictures and
    // for any error libpng reports.
    bool Decode(ImageBuffer* image) override;
    // An RGB (24-bit) or RGBA (32-bit, alpha 255) file to the stream of a
    // mode-1 open; 1 on success, 0 otherwise.
    int Write(ImageBuffer* image, int argument) override;
    // Compressed bytes enough for the filtered rows (see the rule in the
    // source).
    bool DescribesPicture() const override;

    bool ReadHeader();

private:
    // Bits per pixel as the rows are stored: depth x channels.
    std::int32_t storedBits_ = 0;
};

// Bits per pixel from the IHDR colour type and depth. The header rule counts
// grey files at their own depth; the decode rule counts them as RGB, which
// is what the decoder expands them to.
int PngBitsPerPixel(int colourType, int bitDepth, bool decodeRule);
