// Row kernels of the JPEG codec around the library: grey expansion, plane
// copies and splits, and the chroma duplication of the encoder.
#pragma once

#include <cstdint>

// Luma to bytes 0..2 of each 3- or 4-byte pixel; a fourth byte is not
// written.
void JpegGreyToPixels(const std::uint8_t* luma, std::uint8_t* out, int width, int fourBytes);
// Three row copies of width bytes.
void JpegCopyPlanes(const std::uint8_t* y, const std::uint8_t* cb, const std::uint8_t* cr, std::uint8_t* outY,
                    std::uint8_t* outCb, std::uint8_t* outCr, int width);
// Interleaved Y, Cb, Cr samples to three rows.
void JpegSplitYCbCr(const std::uint8_t* ycc, std::uint8_t* y, std::uint8_t* cb, std::uint8_t* cr, int width);

// Each of ceil(width / 2) input samples i goes to outputs 2i and 2i + 1, for
// U and V (an odd width writes one byte past it).
typedef void (*DuplicateChromaFn)(const std::uint8_t* u, const std::uint8_t* v, std::uint8_t* outU,
                                  std::uint8_t* outV, int width);
void DuplicateChromaRow(const std::uint8_t* u, const std::uint8_t* v, std::uint8_t* outU, std::uint8_t* outV,
                        int width);
void DuplicateChromaRowMMX(const std::uint8_t* u, const std::uint8_t* v, std::uint8_t* outU,
                           std::uint8_t* outV, int width);
void DuplicateChromaRowSSE2(const std::uint8_t* u, const std::uint8_t* v, std::uint8_t* outU,
                            std::uint8_t* outV, int width);
extern const DuplicateChromaFn DuplicateChromaByLevel[3];
