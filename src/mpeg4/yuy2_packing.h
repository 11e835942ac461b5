// Packs a decoded 4:2:0 picture (MPEG4Planes) into YUY2 at a given size:
// each pair of luma rows shares one chroma row, every pair of pixels
// becomes Y0 U Y1 V, rows follow each other without gaps. The AVI frame
// path and the MP4 video session share it.
#pragma once

#include <cstdint>

struct MPEG4Planes;

// Writes height rows of width * 2 bytes: an odd last row packs with chroma
// row (height - 1) / 2 alone, an odd last column is its Y and U.
// width and height must not exceed the planes' coded size.
void PackMPEG4PlanesYUY2(std::uint8_t* dst, const MPEG4Planes& planes, int width, int height);
