// The "typical" Huffman tables of the JPEG standard.
#pragma once

#include <cstdint>

struct JpegStdHuffmanTable {
    // Code-length counts in the library's layout: index 0 unused (0), then
    // the number of codes of lengths 1 to 16.
    std::uint8_t bits[17];
    const std::uint8_t* values;
    int valueCount;
};

extern const JpegStdHuffmanTable kJpegStdDcLuminance;
extern const JpegStdHuffmanTable kJpegStdAcLuminance;
extern const JpegStdHuffmanTable kJpegStdDcChrominance;
extern const JpegStdHuffmanTable kJpegStdAcChrominance;
