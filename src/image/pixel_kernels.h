// Row kernels of the image library: planar Y/Cb/Cr rows to packed pixels,
// RGB and YCbCr colours, 4:4:4 to 4:2:0 chroma, rectangle fills. Tables
// have one slot per CPU level (0 portable, 1 SSE2, 2 MMX-class); an empty
// slot means the caller's own portable path.
#pragma once

#include <cstdint>

#include "image/image_buffer.h"

// Full-range YCbCr (chroma centred on 128) to B, G, R. Each member rounds
// in its own fixed-point form; members agree within one unit.
typedef void (*YCbCrRowFn)(const std::uint8_t* y, const std::uint8_t* cb, const std::uint8_t* cr, int width,
                           std::uint8_t* out);

// Portable; 8 fraction bits, rounding down. fourBytes: 4-byte pixels whose
// fourth byte is left alone. fullChroma: one chroma sample per pixel,
// otherwise one per two pixels (ceil(width / 2) samples are read).
void YCbCrToBgrRow(const std::uint8_t* y, const std::uint8_t* cb, const std::uint8_t* cr, int width,
                   std::uint8_t* out, int fourBytes, int fullChroma);
// 4:4:4 rows to 4-byte pixels (fourth byte 0 in whole groups): 13 fraction
// bits rounding to nearest, in groups of 4.
void YCbCrToBgrx444Mmx(const std::uint8_t* y, const std::uint8_t* cb, const std::uint8_t* cr, int width,
                       std::uint8_t* out);
// Groups of 8 in 16-bit lanes; rows not 16-byte aligned go to the MMX-class
// member.
void YCbCrToBgrx444Sse2(const std::uint8_t* y, const std::uint8_t* cb, const std::uint8_t* cr, int width,
                        std::uint8_t* out);
// The same arithmetic packed to 3-byte pixels; no alignment demand.
void YCbCrToBgr444Sse2(const std::uint8_t* y, const std::uint8_t* cb, const std::uint8_t* cr, int width,
                       std::uint8_t* out);

// 4:4:4 rows to packed Y0 U Y1 V, halving the chroma. ceil(width / 2) pairs
// are written; an odd last pixel is paired with itself.
void PackYuy2Row(const std::uint8_t* y, const std::uint8_t* cb, const std::uint8_t* cr, int width,
                 std::uint8_t* out);
void PackYuy2RowMmx(const std::uint8_t* y, const std::uint8_t* cb, const std::uint8_t* cr, int width,
                    std::uint8_t* out);
void PackYuy2RowSse2(const std::uint8_t* y, const std::uint8_t* cb, const std::uint8_t* cr, int width,
                     std::uint8_t* out);

extern const YCbCrRowFn YCbCrToBgrxByLevel[3];
extern const YCbCrRowFn YCbCrToBgrByLevel[3];
extern const YCbCrRowFn PackYuy2RowByLevel[3];

// Studio-range RGB to YCbCr with two-decimal coefficients.
void RgbToYCbCr(int r, int g, int b, std::uint8_t* y, std::uint8_t* cb, std::uint8_t* cr);
// Colour table (B, G, R, reserved) to entries Y, Cr, Cb (fourth byte kept).
void PaletteToYCrCb(const std::uint8_t* in, std::uint8_t* out, int count);

// Each 2 x 2 block of the 4:4:4 chroma planes (rows width apart) becomes one
// sample, rounding down; destination rows hold ceil(width / 2) samples and
// there are ceil(height / 2) of them. An odd last column or row is
// replicated, so nothing past the planes is read.
void Downsample444To420(const std::uint8_t* srcCb, const std::uint8_t* srcCr, std::uint8_t* dstCb,
                        std::uint8_t* dstCr, int width, int height);
// Luma copied, chroma downsampled. False when the pictures do not fit the
// operation (formats, sizes, missing planes).
bool Planar444To420(PlanarYUVImage* dst, PlanarYUVImage* src);

// No bounds are known here: the caller passes a rectangle inside the rows.
void FillRect(std::uint8_t* pixels, int pitch, int bytesPerPixel, int x, int y, int width, int height,
              std::uint32_t colour);
// The rectangle is clipped to the buffer.
void FillImageRect(ImageBuffer* buffer, int x, int y, int width, int height, std::uint32_t colour);
void FillBorders(ImageBuffer* buffer, int x, int y, int width, int height, std::uint32_t colour);
