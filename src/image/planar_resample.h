// Area-average reduction of planar Y/U/V pictures into a PlanarYUVImage:
// portable members in doubles, SIMD-level members in 16.16 fixed point.
#pragma once

#include "image/image_buffer.h"
#include "image/resample.h"

// Both shrink only: a destination larger than the source in either
// direction is refused (false), as is a missing plane.
bool ResamplePlanar(PlanarYUVImage* dst, PlanarYUVImage* src);
bool ResamplePlanarSimd(PlanarYUVImage* dst, PlanarYUVImage* src);
// Rows come from the callback as three rows (Y, U, V) of srcWidth bytes.
bool ResamplePlanarRows(int srcWidth, int srcHeight, PlanarYUVImage* dst, RowSourceCallback source,
                        void* context);
bool ResamplePlanarRowsSimd(int srcWidth, int srcHeight, PlanarYUVImage* dst, RowSourceCallback source,
                            void* context);

typedef bool (*ResamplePlanarFn)(PlanarYUVImage* dst, PlanarYUVImage* src);
typedef bool (*ResamplePlanarRowsFn)(int srcWidth, int srcHeight, PlanarYUVImage* dst,
                                     RowSourceCallback source, void* context);
extern const ResamplePlanarFn ResamplePlanarByLevel[3];
extern const ResamplePlanarRowsFn ResamplePlanarRowsByLevel[3];
