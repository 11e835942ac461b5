// Drives the MPEG-1/2 video decoder through its own API over a file (an
// elementary stream, a program stream, or a transport stream's first
// program), as a client of the decoder would: every picture in display order, at a chosen output scale, and the
// PSNR against reference pictures.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace mpegtest {

struct Picture {
    int type = 0;  // picture_coding_type
    int width = 0, height = 0, chromaWidth = 0, chromaHeight = 0;
    std::vector<std::uint8_t> y, cb, cr;
};

struct DecodeRun {
    bool opened = false;
    int chromaFormat = 0;
    int horizontalSize = 0, verticalSize = 0;
    std::vector<Picture> pictures;  // display order
};

// shift 0..3; iOnly: only I pictures (in stream order); maxPictures bounds
// the pictures decoded.
DecodeRun DecodeFile(const std::filesystem::path& path, int shift = 0, bool iOnly = false, int maxPictures = 1000);

// Reference pictures of ffmpeg's rawvideo output (planar, 8 bits).
std::vector<Picture> ReadRawPictures(const std::filesystem::path& path, int width, int height, int chromaWidth,
                                     int chromaHeight);

// PSNR of the visible area (width x height luminance, the matching chroma
// area) of two planes with their own strides; 99 for equal planes.
double Psnr(const std::uint8_t* a, int strideA, const std::uint8_t* b, int strideB, int width, int height);

// The reference picture averaged over 2^shift x 2^shift boxes (the reduced
// size a decoder at that shift aims for).
Picture BoxAverage(const Picture& full, int shift);

struct PicturePsnr {
    double y = 0, cb = 0, cr = 0;
    double Min() const { return std::min(y, std::min(cb, cr)); }
};
// Compares the visible area of a decoded picture (coded planes) with a
// reference of visibleWidth x visibleHeight.
PicturePsnr Compare(const Picture& decoded, const Picture& reference, int visibleWidth, int visibleHeight,
                    int chromaFormat);

}  // namespace mpegtest
