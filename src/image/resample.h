// Geometry and whole-picture operations: aspect fits, the JPEG DCT-scale
// choice, the BMP info header of a buffer, bit-count conversion, and the
// resamplers (nearest at the portable level, filtered at the SIMD levels).
#pragma once

#include <cstdint>

#include <vtlqro/vtl_records.h>

#include "image/image_buffer.h"

// The picture fitted inside the box, keeping its aspect ratio, centred;
// never enlarged. Sides below 1 become 1.
void FitInsideRect(int srcWidth, int srcHeight, int boxWidth, int boxHeight, ImageRect* out);
// The same fit, but a smaller picture is enlarged to fill the box.
void FitToRect(int srcWidth, int srcHeight, int boxWidth, int boxHeight, ImageRect* out);
// Fits the picture into the box in (width, height), picks the largest DCT
// reduction (code 3: 1/8, 2: 1/4, 1: 1/2, 0: none) whose decoded size still
// covers the fit, and returns that decoded size in (width, height).
int ChooseDctScale(int srcWidth, int srcHeight, int* width, int* height);

// Describes a buffer for a BMP file (top-down: negative height).
void FillBitmapInfoHeader(const ImageBuffer* buffer, VTL_BMPInfoHeader* out);

// Converts over the area both pictures share, from the top-left corner:
// equal bit counts, 24 to 32, 32 to 24, and 8 (palette or grey) to 24/32.
// False for other pairs or when a buffer gives no pixels.
bool ConvertImage(ImageBuffer* dst, ImageBuffer* src);

bool ResampleNearest(ImageBuffer* dst, ImageBuffer* src);
// Area average when shrinking, linear when enlarging, 16-bit fractions.
bool ResampleFiltered(ImageBuffer* dst, ImageBuffer* src);

// Fills rows[0] (and rows[1], rows[2] for planar rows) with source row
// `row`. May throw; the resamplers release what they hold first.
typedef void (*RowSourceCallback)(void* context, int row, std::uint8_t** rows);

// Source rows arrive in the destination's pixel format.
bool ResampleRowsNearest(int srcWidth, int srcHeight, ImageBuffer* dst, RowSourceCallback source,
                         void* context);
// Needs a 4-byte-pixel destination; others go through ResampleRowsNearest.
bool ResampleRowsFiltered(int srcWidth, int srcHeight, ImageBuffer* dst, RowSourceCallback source,
                          void* context);

typedef bool (*ResampleImageFn)(ImageBuffer* dst, ImageBuffer* src);
typedef bool (*ResampleRowsFn)(int srcWidth, int srcHeight, ImageBuffer* dst, RowSourceCallback source,
                               void* context);
extern const ResampleImageFn ResampleImageByLevel[3];
extern const ResampleRowsFn ResampleRowsByLevel[3];

// The process CPU level (0, 1 or 2) as the image library reads it.
int ImageSimdLevel();
