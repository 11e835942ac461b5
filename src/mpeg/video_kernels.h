// The pixel kernels of the MPEG-1/2 video decoder: the 8x8 inverse DCT,
// the two reduced transforms, the put/add of a macroblock's blocks, the
// motion-compensated prediction and the block clear, one table per kernel
// with one slot per CPU level (0 portable, 1 SSE2, 2 MMX-class; slots 3 to
// 9 stay empty). Every member computes exactly what the portable member
// computes, so no decode depends on the CPU level.
//
// The arithmetic is 32-bit with wrap-around, as the transforms are written
// for 32-bit registers: coefficients no stream could produce still give a
// defined (if meaningless) result instead of undefined behaviour.
#pragma once

#include <cstdint>

namespace mpegvideo {

inline constexpr int kKernelSlots = 10;

struct Planes {
    std::uint8_t* y = nullptr;
    std::uint8_t* cb = nullptr;
    std::uint8_t* cr = nullptr;
};

// In place on one 16-byte aligned block of 64 coefficients in raster order.
// The reduced transforms leave their n x n result packed at the start.
using IdctFn = void (*)(std::int16_t* block);

struct PutAddArgs {
    std::int16_t* const* blocks;  // block_count blocks
    const std::uint8_t* component;  // component (0 Y, 1 Cb, 2 Cr) of each block index
    Planes current;                 // current frame; a bottom field starts one row down
    int width;                      // output luminance plane width W
    int chromaWidth;                // output chroma plane width CW
    int pictureStructure;           // 1 top field, 2 bottom field, 3 frame
    int chromaFormat;               // 1 4:2:0, 2 4:2:2, 3 4:4:4
    int blockCount;
    int x, y;  // top-left luminance sample of the macroblock (field rows in field pictures)
    int dctType;
    int add;    // 0 put (intra, plus 128), 1 add
    int shift;  // output scale shift s: blocks are (8 >> s) samples square
    // Blocks to add (bit c for block c); an uncoded block is all zeros, and
    // adding it changes nothing. Put writes every block.
    int coded = -1;
};
using PutAddFn = void (*)(const PutAddArgs& a);

struct PredictionArgs {
    Planes src;
    int srcField;  // 1: start one row down (lx2 / 2)
    Planes dst;
    int dstField;
    int lx;   // distance to the row below used for interpolation (W or 2W)
    int lx2;  // step from one predicted row to the next (2W)
    int w, h;
    int x, y;    // destination position (rows in units of lx)
    int dx, dy;  // vector in half samples of the output grid
    int average;
    int chromaFormat;
    // Plane sizes: source reads are clamped to them (edge replication).
    int width, height, chromaWidth, chromaHeight;
};
using PredictionFn = void (*)(const PredictionArgs& a);

using ClearFn = void (*)(std::int16_t* const* blocks, int count);

struct MPEGVideoKernels {
    IdctFn idct8x8[kKernelSlots];
    IdctFn idct4x4[kKernelSlots];
    IdctFn idct2x2[kKernelSlots];
    PutAddFn putAdd[kKernelSlots];
    PredictionFn prediction[kKernelSlots];
    ClearFn clear[kKernelSlots];
};

const MPEGVideoKernels& VideoKernels();

// Block index to component: 0, 0, 0, 0, 1, 2, 1, 2, ...
extern const std::uint8_t kBlockComponent[12];

void IdctPortable(std::int16_t* block);
void Idct4x4Portable(std::int16_t* block);
void Idct2x2Portable(std::int16_t* block);
void PutAddBlocksPortable(const PutAddArgs& a);
void FormPredictionPortable(const PredictionArgs& a);
void ClearBlocksPortable(std::int16_t* const* blocks, int count);

void IdctSSE2(std::int16_t* block);
void PutAddBlocksSSE2(const PutAddArgs& a);
void FormPredictionSIMD(const PredictionArgs& a);
void ClearBlocksSSE2(std::int16_t* const* blocks, int count);

// Where block c of a macroblock goes: its first sample and the step from
// one of its rows to the next (shared by the put/add members).
struct BlockPlace {
    std::uint8_t* p;
    int step;
};
BlockPlace PlaceBlock(const PutAddArgs& a, int c, int n);

// One component's prediction of w x h samples (shared by the prediction
// members): s points at the source sample of the destination's first one,
// d at the destination; source rows step sstep, destination rows dstep,
// and the half steps read s + 1 and s + lx.
struct BlockPrediction {
    const std::uint8_t* s;
    std::uint8_t* d;
    int lx, sstep, dstep, w, h, xh, yh, average;
};
using PredictBlockFn = void (*)(const BlockPrediction& b);
void PredictBlockPortable(const BlockPrediction& b);
void PredictBlockSIMD(const BlockPrediction& b);

}  // namespace mpegvideo
