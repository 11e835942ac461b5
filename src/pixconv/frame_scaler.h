// Fits one uncompressed picture of subtype 0..9 (RGB555 to NV21) into an
// output rectangle, keeping a display aspect ratio: the picture fills the
// largest centred rectangle of that ratio, shrunk so that the bars come to a
// multiple of 4 pixels; the bars are left unwritten. Four filter modes:
// 0 nearest, 1 nearest with a blend where a sample repeats, 2 none,
// 3 bilinear. Pictures are top-down with packed rows.
#pragma once

#include <cstdint>

struct ScaleWeight {
    std::int32_t first;   // weight of the indexed sample, 16.16
    std::int32_t second;  // weight of the sample after it
};

// The tables one kernel pass reads: the current (luma or chroma) x and y
// tables, and for the packed 4:2:2 kernels the chroma x tables. Weight
// counts bound what a pass may consume.
struct ScalePassTables {
    const std::int32_t* xIndex;
    const std::int32_t* yIndex;
    const ScaleWeight* xWeights;
    const ScaleWeight* yWeights;
    std::int32_t xWeightCount;
    std::int32_t yWeightCount;
    const std::int32_t* chromaXIndex;
    const ScaleWeight* chromaXWeights;
    std::int32_t chromaXWeightCount;
};

// Writes the fitted rectangle of one plane at the centred origin. Widths
// count the plane's elements.
using ScaleKernel = void (*)(const ScalePassTables& t, std::uint8_t* dst, const std::uint8_t* src,
                             std::int32_t fittedWidth, std::int32_t fittedHeight, std::int32_t outputWidth,
                             std::int32_t outputHeight, std::int32_t sourceWidth, std::int32_t sourceHeight,
                             std::int32_t sourcePadding, std::int32_t outputPadding);

class FrameScaler {
public:
    FrameScaler();
    ~FrameScaler();
    FrameScaler(const FrameScaler&) = delete;
    FrameScaler& operator=(const FrameScaler&) = delete;

    // 0 configured; -2 format outside 0..9; -3 mode outside 0..3; -4 odd
    // width for subtypes 4 to 9; -5 a zero size (state unchanged) or an odd
    // height for subtypes 6 to 9; -6 a negative size, an aspect ratio that
    // is not a positive finite number, or an output too small to hold any
    // picture at that ratio; -7 no memory for the tables. Every failure but
    // the zero size leaves the scaler unconfigured.
    std::int32_t Configure(std::int32_t format, std::int32_t mode, float aspectRatio,
                           std::int32_t outputWidth, std::int32_t outputHeight, std::int32_t sourceWidth,
                           std::int32_t sourceHeight);
    // Both pictures whole, in the configured subtype, the source of the
    // source size, the destination of the output size. Nothing happens
    // while unconfigured.
    void Scale(std::uint8_t* destination, const std::uint8_t* source);
    // Back to the constructed state (sizes and paddings aside).
    void FreeTables();
    // The padding rule for the configured subtype; writes nothing for a
    // subtype outside 0..9.
    void GetRowPadding(std::int32_t alignment, std::int32_t width, std::int32_t* lumaPadding,
                       std::int32_t* chromaPadding) const;

    bool IsConfigured() const { return configured_; }
    std::int32_t FittedWidth() const { return fittedWidth_; }
    std::int32_t FittedHeight() const { return fittedHeight_; }
    // Tables of the last full configuration (null where the mode has none).
    const std::int32_t* XIndex() const { return xIndex_; }
    const std::int32_t* YIndex() const { return yIndex_; }
    const std::int32_t* ChromaXIndex() const { return chromaXIndex_; }
    const std::int32_t* ChromaYIndex() const { return chromaYIndex_; }
    const ScaleWeight* XWeights() const { return xWeights_; }
    const ScaleWeight* YWeights() const { return yWeights_; }
    const ScaleWeight* ChromaXWeights() const { return chromaXWeights_; }
    const ScaleWeight* ChromaYWeights() const { return chromaYWeights_; }

    // Index rules: D destination samples onto S source samples, the first
    // on source sample 0 and the last on S - 1. Nearest rounds half down;
    // floor truncates. The repeat-blend fill appends one weight pair per
    // repeated index (D - S of them when D > S) and returns how many; the
    // bilinear fill writes one pair per entry.
    static void FillNearestIndex(std::int32_t* index, std::int32_t d, std::int32_t s);
    static std::int32_t FillRepeatBlendIndex(std::int32_t* index, ScaleWeight* weights, std::int32_t d,
                                             std::int32_t s);
    static void FillFloorIndex(std::int32_t* index, std::int32_t d, std::int32_t s);
    static void FillBilinearIndex(std::int32_t* index, ScaleWeight* weights, std::int32_t d, std::int32_t s);

private:
    using FrameRoutine = void (FrameScaler::*)(std::uint8_t*, const std::uint8_t*);

    void ScaleSinglePlane(std::uint8_t* dst, const std::uint8_t* src);
    void ScaleThreePlanes(std::uint8_t* dst, const std::uint8_t* src);
    void ScaleThreePlanesIYUV(std::uint8_t* dst, const std::uint8_t* src);
    void ScaleChromaPlanes(std::uint8_t* dstU, std::uint8_t* dstV, const std::uint8_t* srcU,
                           const std::uint8_t* srcV);
    void ScaleTwoPlanes(std::uint8_t* dst, const std::uint8_t* src);
    void CopyCentred(std::uint8_t* dst, const std::uint8_t* src);

    bool BuildNearestTables();
    bool BuildRepeatBlendTables();
    bool BuildFloorTables();
    bool BuildBilinearTables();
    bool AllocateIndexTables();
    void FreeTableBlocks();
    void UseLumaTables();
    void UseChromaTables();
    ScalePassTables PassTables() const;

    FrameRoutine frame_ = nullptr;
    ScaleKernel mainKernel_ = nullptr;
    ScaleKernel pairKernel_ = nullptr;
    bool configured_ = false;
    std::int32_t format_ = -1;
    std::int32_t mode_ = 0;
    float aspectRatio_ = 0.0f;
    std::int32_t outputWidth_ = 0, outputHeight_ = 0;
    std::int32_t sourceWidth_ = 0, sourceHeight_ = 0;
    std::int32_t fittedWidth_ = 0, fittedHeight_ = 0;

    std::int32_t* xIndex_ = nullptr;
    std::int32_t* yIndex_ = nullptr;
    std::int32_t* chromaXIndex_ = nullptr;
    std::int32_t* chromaYIndex_ = nullptr;
    ScaleWeight* xWeights_ = nullptr;
    ScaleWeight* yWeights_ = nullptr;
    ScaleWeight* chromaXWeights_ = nullptr;
    ScaleWeight* chromaYWeights_ = nullptr;
    std::int32_t xWeightCount_ = 0, yWeightCount_ = 0;
    std::int32_t chromaXWeightCount_ = 0, chromaYWeightCount_ = 0;

    const std::int32_t* curXIndex_ = nullptr;
    const std::int32_t* curYIndex_ = nullptr;
    const ScaleWeight* curXWeights_ = nullptr;
    const ScaleWeight* curYWeights_ = nullptr;
    std::int32_t curXWeightCount_ = 0, curYWeightCount_ = 0;

    std::int32_t sourceAlign_ = 1, outputAlign_ = 1;
    std::int32_t sourceLumaPad_ = 0, sourceChromaPad_ = 0;
    std::int32_t outputLumaPad_ = 0, outputChromaPad_ = 0;
};
