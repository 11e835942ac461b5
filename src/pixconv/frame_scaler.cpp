/*
 * Turns a source picture into a fitted, centred one by working out the geometry once and then
 * replaying it for each frame. Configure checks the request, computes the fitted rectangle, picks
 * a frame routine and kernels, and builds index and weight tables; Scale then only calls the
 * stored routine. When the fitted size equals the source size, a plain row copy replaces the
 * kernels and no tables are built. The kernels read whichever table set is current, so the planar
 * routines switch from luma to chroma tables and back within a frame. Because of that shared
 * state, one scaler cannot run two frames at once.
 */
#include "pixconv/frame_scaler.h"

#include <cmath>
#include <cstddef>
#include <cstring>
#include <new>

#include "pixconv/frame_scaler_kernels.h"

namespace {

constexpr std::int32_t kUnit = 65536;

// Element bytes of the first plane.
int PixelBytes(std::int32_t format) {
    switch (format) {
        case 2:
            return 3;
        case 3:
            return 4;
        case 6:
        case 7:
        case 8:
        case 9:
            return 1;
        // Formats 0, 1, 4 and 5 land here. So would an out-of-range number, which is why
        // GetRowPadding tests the range before asking.
        default:
            return 2;
    }
}

// Quotient and remainder of k (S - 1) / (D - 1), the exact source position
// of destination sample k.
struct Position {
    // r lies in 0..D - 2 and the fraction past sample q is r / (D - 1). Keeping both as integers
    // makes the last sample land exactly on S - 1 with r = 0.
    std::int64_t q, r;
};
// Requires d > 1, since the divisor is d - 1; each fill handles d == 1 before calling. The product
// is formed in 64 bits because k times the source size can exceed 32.
Position PositionOf(std::int64_t k, std::int32_t d, std::int32_t s) {
    const std::int64_t num = k * (static_cast<std::int64_t>(s) - 1);
    const std::int64_t den = static_cast<std::int64_t>(d) - 1;
    return {num / den, num % den};
}

// The strict comparison with the truncated half is what rounds ties down. With D = 5 the half is
// 2, so r = 2 stays on q and r = 3 moves up; with D = 4 it is 1, so r = 2 (two thirds) moves up.
// The result cannot pass S - 1, because the last position has r = 0.
std::int32_t NearestOf(const Position& p, std::int32_t d) {
    return static_cast<std::int32_t>(p.q + (p.r > (static_cast<std::int64_t>(d) - 1) / 2 ? 1 : 0));
}

// The second weight is the remainder of the unit rather than a product of its own, so the pair
// adds up to exactly 65536. For r = 1 and D = 4 the first is 43690 and the second 21846.
ScaleWeight FractionWeights(const Position& p, std::int32_t d) {
    const double f = static_cast<double>(p.r) / (static_cast<double>(d) - 1);
    const auto first = static_cast<std::int32_t>((1.0 - f) * kUnit);
    return {first, kUnit - first};
}

// Null stands for an empty request as well as for exhausted memory, and the builders treat both as
// failure. They must therefore ask only for tables that have at least one entry.
template <typename T>
T* NewTable(std::int64_t entries) {
    if (entries <= 0) return nullptr;
    return new (std::nothrow) T[static_cast<std::size_t>(entries)];
}

}  // namespace

FrameScaler::FrameScaler() = default;

// Callers free the tables before deleting; a scaler deleted without that
// would otherwise leak them.
FrameScaler::~FrameScaler() { FreeTableBlocks(); }

// For D = 5 and S = 3 the positions 0, 0.5, 1, 1.5, 2 give the indexes 0, 0, 1, 1, 2.
void FrameScaler::FillNearestIndex(std::int32_t* index, std::int32_t d, std::int32_t s) {
    if (d == 1) {
        index[0] = 0;
        return;
    }
    for (std::int32_t k = 0; k < d; ++k) index[k] = NearestOf(PositionOf(k, d, s), d);
}

// When magnifying, the step between positions is below one, so every source sample is hit and
// exactly D - S entries repeat their predecessor. With D = 5 and S = 3 those are k = 1 and k = 3,
// each weighted 32768 and 32768, and the return value is 2.
std::int32_t FrameScaler::FillRepeatBlendIndex(std::int32_t* index, ScaleWeight* weights, std::int32_t d,
                                               std::int32_t s) {
    if (d == 1) {
        index[0] = 0;
        return 0;
    }
    std::int32_t count = 0;
    for (std::int32_t k = 0; k < d; ++k) {
        const Position p = PositionOf(k, d, s);
        index[k] = NearestOf(p, d);
        // The weights table may be null when nothing is magnified; the d > s test keeps it
        // untouched then. Pairs are packed in order of repetition, not stored at k, so a reader
        // has to step through them as it meets repeated indexes.
        if (d > s && k > 0 && index[k] == index[k - 1]) weights[count++] = FractionWeights(p, d);
    }
    return count;
}

// Differs from the nearest fill only in dropping the remainder: for D = 4 and S = 3 it yields 0,
// 0, 1, 2 where nearest yields 0, 1, 1, 2.
void FrameScaler::FillFloorIndex(std::int32_t* index, std::int32_t d, std::int32_t s) {
    if (d == 1) {
        index[0] = 0;
        return;
    }
    for (std::int32_t k = 0; k < d; ++k) index[k] = static_cast<std::int32_t>(PositionOf(k, d, s).q);
}

// Pairs sit at the same k as their index. The last entry has remainder 0 and so the weights 65536
// and 0, which leaves nothing to take from a sample beyond the end of the source.
void FrameScaler::FillBilinearIndex(std::int32_t* index, ScaleWeight* weights, std::int32_t d,
                                    std::int32_t s) {
    if (d == 1) {
        index[0] = 0;
        weights[0] = {kUnit, 0};
        return;
    }
    for (std::int32_t k = 0; k < d; ++k) {
        const Position p = PositionOf(k, d, s);
        index[k] = static_cast<std::int32_t>(p.q);
        if (d >= s) {
            weights[k] = FractionWeights(p, d);
        } else if (k == 0) {
            weights[k] = {kUnit, 0};
        } else {
            // Truncated separately, so the pair may add up to 65535.
            const double f = static_cast<double>(p.r) / (static_cast<double>(d) - 1);
            // With D = 4 and S = 6, k = 1 falls at 5 / 3, so the index is 1 and the weights are
            // 21845 and 43690, one short of the unit.
            weights[k] = {static_cast<std::int32_t>((1.0 - f) * kUnit), static_cast<std::int32_t>(f * kUnit)};
        }
    }
}

// Reads the stored format, so Configure has to store it first; with none stored the outputs keep
// their old values.
void FrameScaler::GetRowPadding(std::int32_t alignment, std::int32_t width, std::int32_t* lumaPadding,
                                std::int32_t* chromaPadding) const {
    if (format_ < 0 || format_ > 9 || alignment < 1) return;
    const std::int64_t rowBytes = static_cast<std::int64_t>(width) * PixelBytes(format_);
    // The outer remainder turns a full alignment into 0 when the row already fits. A row of 5
    // pixels at 3 bytes is 15 bytes, which at alignment 4 needs 1 more.
    const auto luma = static_cast<std::int32_t>((alignment - rowBytes % alignment) % alignment);
    *lumaPadding = luma;
    // A separate chroma row is half as long as the luma row, so it takes half the padding: 100
    // bytes at alignment 16 get 12, and the 50-byte chroma row gets 6. An interleaved chroma row
    // is as long as the luma row and takes the same padding.
    if (format_ == 6 || format_ == 7)
        *chromaPadding = luma >> 1;
    else if (format_ == 8 || format_ == 9)
        *chromaPadding = luma;
    else
        *chromaPadding = 0;
}

std::int32_t FrameScaler::Configure(std::int32_t format, std::int32_t mode, float aspectRatio,
                                    std::int32_t outputWidth, std::int32_t outputHeight,
                                    std::int32_t sourceWidth, std::int32_t sourceHeight) {
    if (outputHeight == 0 || sourceHeight == 0 || outputWidth == 0 || sourceWidth == 0) return -5;
    // The rejections below clear only configured_ and leave the stored parameters and tables
    // alone. Repeating the last accepted request therefore just switches the scaler on again,
    // without rebuilding.
    if (format == format_ && mode == mode_ && aspectRatio == aspectRatio_ && outputWidth == outputWidth_ &&
        outputHeight == outputHeight_ && sourceWidth == sourceWidth_ && sourceHeight == sourceHeight_) {
        configured_ = true;
        return 0;
    }
    if (format < 0 || format > 9) {
        configured_ = false;
        return -2;
    }
    if (mode < 0 || mode > 3) {
        configured_ = false;
        return -3;
    }
    if (format >= 4 && ((outputWidth & 1) || (sourceWidth & 1))) {
        configured_ = false;
        return -4;
    }
    if (format >= 6 && ((outputHeight & 1) || (sourceHeight & 1))) {
        configured_ = false;
        return -5;
    }
    // Sizes and ratios that leave no picture would give empty or negative
    // tables; they are refused before anything is stored.
    if (outputWidth < 0 || outputHeight < 0 || sourceWidth < 0 || sourceHeight < 0 ||
        !std::isfinite(aspectRatio) || !(aspectRatio > 0.0f)) {
        configured_ = false;
        return -6;
    }
    const double ow = outputWidth, oh = outputHeight, a = aspectRatio;
    std::int64_t fw, fh;
    // An output no wider than the ratio keeps its full width and gets bars above and below;
    // otherwise the height is kept and the bars go left and right.
    if (ow / oh <= a) {
        fw = outputWidth;
        const double ideal = std::trunc(std::fmin(ow / a + 0.5, oh));
        // Adding 3 and dropping the remainder rounds the bars up to a multiple of 4. A 100x100
        // output at ratio 2 has an ideal height of 50, so 50 bar rows become 52 and the height 48.
        // This keeps the parity of the output size, so halved chroma sizes stay exact, and makes
        // each single bar an even number of pixels.
        const std::int64_t bars = outputHeight - static_cast<std::int64_t>(ideal) + 3;
        fh = outputHeight - (bars - bars % 4);
    } else {
        fh = outputHeight;
        const double ideal = std::trunc(std::fmin(oh * a + 0.5, ow));
        const std::int64_t bars = outputWidth - static_cast<std::int64_t>(ideal) + 3;
        fw = outputWidth - (bars - bars % 4);
    }
    // Rounding the bars up can use up the whole picture: a 2x2 output at ratio 2 has an ideal
    // height of 1, bars of 4 and a fitted height of -2.
    if (fw < 1 || fh < 1) {
        configured_ = false;
        return -6;
    }

    // From here on the request is accepted. The format must be stored before the two GetRowPadding
    // calls, which choose their rule by it.
    format_ = format;
    mode_ = mode;
    aspectRatio_ = aspectRatio;
    outputWidth_ = outputWidth;
    outputHeight_ = outputHeight;
    sourceWidth_ = sourceWidth;
    sourceHeight_ = sourceHeight;
    GetRowPadding(sourceAlign_, sourceWidth, &sourceLumaPad_, &sourceChromaPad_);
    GetRowPadding(outputAlign_, outputWidth, &outputLumaPad_, &outputChromaPad_);
    fittedWidth_ = static_cast<std::int32_t>(fw);
    fittedHeight_ = static_cast<std::int32_t>(fh);

    // No resampling is needed, so the mode has no effect. Tables from an earlier configuration
    // stay allocated, because CopyCentred reads none of them; the next scaled configuration or the
    // destructor frees them.
    if (fittedWidth_ == sourceWidth && fittedHeight_ == sourceHeight) {
        frame_ = &FrameScaler::CopyCentred;
        configured_ = true;
        return 0;
    }

    switch (format) {
        case 6:
            frame_ = &FrameScaler::ScaleThreePlanes;
            break;
        case 7:
            frame_ = &FrameScaler::ScaleThreePlanesIYUV;
            break;
        case 8:
        case 9:
            frame_ = &FrameScaler::ScaleTwoPlanes;
            break;
        default:
            frame_ = &FrameScaler::ScaleSinglePlane;
            break;
    }
    mainKernel_ = pixconv::SelectScaleKernel(mode, format);
    // Only ScaleTwoPlanes calls the pair kernel; the three-plane routines run the main kernel on
    // each chroma plane.
    pairKernel_ = format >= 6 ? pixconv::SelectPairKernel(mode) : nullptr;

    // Must come before building: the builders overwrite the pointers, and they take a non-null
    // chroma pointer to mean that this format has that table.
    FreeTableBlocks();
    bool built = false;
    switch (mode) {
        case 0:
            built = BuildNearestTables();
            break;
        case 1:
            built = BuildRepeatBlendTables();
            break;
        case 2:
            built = BuildFloorTables();
            break;
        default:
            built = BuildBilinearTables();
            break;
    }
    if (!built) {
        // Forget the parameters too, so that repeating them builds anew.
        FreeTables();
        return -7;
    }
    // ScaleSinglePlane does not select tables itself, so for formats 0 to 5 this is the only place
    // that makes them current.
    UseLumaTables();
    configured_ = true;
    return 0;
}

// May return with some tables already allocated; Configure then releases them through FreeTables.
// The halved sizes are at least 1 here, because the fitted size is positive and even in each
// direction that is halved.
bool FrameScaler::AllocateIndexTables() {
    const std::int32_t wf = fittedWidth_, hf = fittedHeight_;
    xIndex_ = NewTable<std::int32_t>(wf);
    yIndex_ = NewTable<std::int32_t>(hf);
    if (!xIndex_ || !yIndex_) return false;
    if (format_ >= 4) {
        chromaXIndex_ = NewTable<std::int32_t>(wf / 2);
        if (!chromaXIndex_) return false;
    }
    if (format_ >= 6) {
        chromaYIndex_ = NewTable<std::int32_t>(hf / 2);
        if (!chromaYIndex_) return false;
    }
    return true;
}

bool FrameScaler::BuildNearestTables() {
    if (!AllocateIndexTables()) return false;
    FillNearestIndex(xIndex_, fittedWidth_, sourceWidth_);
    FillNearestIndex(yIndex_, fittedHeight_, sourceHeight_);
    if (chromaXIndex_) FillNearestIndex(chromaXIndex_, fittedWidth_ / 2, sourceWidth_ / 2);
    if (chromaYIndex_) FillNearestIndex(chromaYIndex_, fittedHeight_ / 2, sourceHeight_ / 2);
    return true;
}

bool FrameScaler::BuildFloorTables() {
    if (!AllocateIndexTables()) return false;
    FillFloorIndex(xIndex_, fittedWidth_, sourceWidth_);
    FillFloorIndex(yIndex_, fittedHeight_, sourceHeight_);
    if (chromaXIndex_) FillFloorIndex(chromaXIndex_, fittedWidth_ / 2, sourceWidth_ / 2);
    if (chromaYIndex_) FillFloorIndex(chromaYIndex_, fittedHeight_ / 2, sourceHeight_ / 2);
    return true;
}

// All allocation is done before any filling, so a failure never leaves a weight count without its
// table.
bool FrameScaler::BuildRepeatBlendTables() {
    if (!AllocateIndexTables()) return false;
    const std::int32_t wf = fittedWidth_, hf = fittedHeight_, ws = sourceWidth_, hs = sourceHeight_;
    // A weight table exists only where the mapping magnifies.
    if (wf > ws && !(xWeights_ = NewTable<ScaleWeight>(static_cast<std::int64_t>(wf) - ws))) return false;
    // D - S entries are enough because that is how many repeats the fill finds. The chroma tables
    // below are sized for every entry instead, and their counts tell how many pairs were really
    // written.
    if (hf > hs && !(yWeights_ = NewTable<ScaleWeight>(static_cast<std::int64_t>(hf) - hs))) return false;
    if (format_ >= 4 && !(chromaXWeights_ = NewTable<ScaleWeight>(wf / 2))) return false;
    if (format_ >= 6 && !(chromaYWeights_ = NewTable<ScaleWeight>(hf / 2))) return false;
    xWeightCount_ = FillRepeatBlendIndex(xIndex_, xWeights_, wf, ws);
    yWeightCount_ = FillRepeatBlendIndex(yIndex_, yWeights_, hf, hs);
    if (chromaXIndex_)
        chromaXWeightCount_ = FillRepeatBlendIndex(chromaXIndex_, chromaXWeights_, wf / 2, ws / 2);
    if (chromaYIndex_)
        chromaYWeightCount_ = FillRepeatBlendIndex(chromaYIndex_, chromaYWeights_, hf / 2, hs / 2);
    return true;
}

// Needs weights in every direction, even when shrinking, so the counts are simply the table
// lengths.
bool FrameScaler::BuildBilinearTables() {
    if (!AllocateIndexTables()) return false;
    const std::int32_t wf = fittedWidth_, hf = fittedHeight_, ws = sourceWidth_, hs = sourceHeight_;
    if (!(xWeights_ = NewTable<ScaleWeight>(wf)) || !(yWeights_ = NewTable<ScaleWeight>(hf))) return false;
    if (format_ >= 4 && !(chromaXWeights_ = NewTable<ScaleWeight>(wf / 2))) return false;
    if (format_ >= 6 && !(chromaYWeights_ = NewTable<ScaleWeight>(hf / 2))) return false;
    FillBilinearIndex(xIndex_, xWeights_, wf, ws);
    FillBilinearIndex(yIndex_, yWeights_, hf, hs);
    xWeightCount_ = wf;
    yWeightCount_ = hf;
    if (chromaXIndex_) {
        FillBilinearIndex(chromaXIndex_, chromaXWeights_, wf / 2, ws / 2);
        chromaXWeightCount_ = wf / 2;
    }
    if (chromaYIndex_) {
        FillBilinearIndex(chromaYIndex_, chromaYWeights_, hf / 2, hs / 2);
        chromaYWeightCount_ = hf / 2;
    }
    return true;
}

// Can be called repeatedly, since deleting null does nothing. The cur pointers only borrow from
// the owned tables and have to be cleared along with them, or they would dangle.
void FrameScaler::FreeTableBlocks() {
    delete[] xIndex_;
    delete[] yIndex_;
    delete[] chromaXIndex_;
    delete[] chromaYIndex_;
    delete[] xWeights_;
    delete[] yWeights_;
    delete[] chromaXWeights_;
    delete[] chromaYWeights_;
    xIndex_ = yIndex_ = chromaXIndex_ = chromaYIndex_ = nullptr;
    xWeights_ = yWeights_ = chromaXWeights_ = chromaYWeights_ = nullptr;
    xWeightCount_ = yWeightCount_ = chromaXWeightCount_ = chromaYWeightCount_ = 0;
    curXIndex_ = curYIndex_ = nullptr;
    curXWeights_ = curYWeights_ = nullptr;
    curXWeightCount_ = curYWeightCount_ = 0;
}

// Setting the format to -1 keeps the next valid request from matching the stored parameters, which
// would otherwise skip building the tables just freed.
void FrameScaler::FreeTables() {
    configured_ = false;
    FreeTableBlocks();
    format_ = -1;
    frame_ = nullptr;
    mainKernel_ = pairKernel_ = nullptr;
}

void FrameScaler::UseLumaTables() {
    curXIndex_ = xIndex_;
    curYIndex_ = yIndex_;
    curXWeights_ = xWeights_;
    curYWeights_ = yWeights_;
    curXWeightCount_ = xWeightCount_;
    curYWeightCount_ = yWeightCount_;
}

void FrameScaler::UseChromaTables() {
    curXIndex_ = chromaXIndex_;
    curYIndex_ = chromaYIndex_;
    curXWeights_ = chromaXWeights_;
    curYWeights_ = chromaYWeights_;
    curXWeightCount_ = chromaXWeightCount_;
    curYWeightCount_ = chromaYWeightCount_;
}

// The chroma x tables go along in every pass, whichever set is current, because a packed 4:2:2
// kernel needs luma and chroma columns in the same pass.
ScalePassTables FrameScaler::PassTables() const {
    return {curXIndex_,       curYIndex_,    curXWeights_,    curYWeights_,       curXWeightCount_,
            curYWeightCount_, chromaXIndex_, chromaXWeights_, chromaXWeightCount_};
}

void FrameScaler::Scale(std::uint8_t* destination, const std::uint8_t* source) {
    if (!configured_ || !frame_) return;
    (this->*frame_)(destination, source);
}

// Uses the tables that are current, so the luma set must be selected on entry.
void FrameScaler::ScaleSinglePlane(std::uint8_t* dst, const std::uint8_t* src) {
    mainKernel_(PassTables(), dst, src, fittedWidth_, fittedHeight_, outputWidth_, outputHeight_,
                sourceWidth_, sourceHeight_, sourceLumaPad_, outputLumaPad_);
}

namespace {

// Start of the second plane, and of the third of a three-plane picture.
std::ptrdiff_t SecondPlane(std::int32_t w, std::int32_t h, std::int32_t lumaPad) {
    // Counts one byte per luma sample, so it holds for formats 6 to 9 only. A 640x480 picture
    // without padding gives 307200.
    return (static_cast<std::ptrdiff_t>(w) + lumaPad) * h;
}
// Halves both sizes before multiplying: 640x480 without padding gives 320 * 240 = 76800.
std::ptrdiff_t ChromaPlaneBytes(std::int32_t w, std::int32_t h, std::int32_t chromaPad) {
    return (static_cast<std::ptrdiff_t>(w / 2) + chromaPad) * (h / 2);
}

}  // namespace

// Both planes have the same geometry, so one set of tables serves them. The luma set is put back
// at the end, leaving the scaler as Configure left it.
void FrameScaler::ScaleChromaPlanes(std::uint8_t* dstU, std::uint8_t* dstV, const std::uint8_t* srcU,
                                    const std::uint8_t* srcV) {
    UseChromaTables();
    // Taken after the switch, because PassTables copies the current pointers at the time of the
    // call.
    const ScalePassTables t = PassTables();
    mainKernel_(t, dstU, srcU, fittedWidth_ / 2, fittedHeight_ / 2, outputWidth_ / 2, outputHeight_ / 2,
                sourceWidth_ / 2, sourceHeight_ / 2, sourceChromaPad_, outputChromaPad_);
    mainKernel_(t, dstV, srcV, fittedWidth_ / 2, fittedHeight_ / 2, outputWidth_ / 2, outputHeight_ / 2,
                sourceWidth_ / 2, sourceHeight_ / 2, sourceChromaPad_, outputChromaPad_);
    UseLumaTables();
}

void FrameScaler::ScaleThreePlanes(std::uint8_t* dst, const std::uint8_t* src) {
    UseLumaTables();
    ScaleSinglePlane(dst, src);
    // YV12: V plane second, U plane third.
    const std::uint8_t* srcV = src + SecondPlane(sourceWidth_, sourceHeight_, sourceLumaPad_);
    // The third plane is found from the second, so source and destination each need their own
    // sizes and paddings. Both pictures share the plane order, and each chroma plane lands in the
    // slot it came from.
    const std::uint8_t* srcU = srcV + ChromaPlaneBytes(sourceWidth_, sourceHeight_, sourceChromaPad_);
    std::uint8_t* dstV = dst + SecondPlane(outputWidth_, outputHeight_, outputLumaPad_);
    std::uint8_t* dstU = dstV + ChromaPlaneBytes(outputWidth_, outputHeight_, outputChromaPad_);
    ScaleChromaPlanes(dstU, dstV, srcU, srcV);
}

void FrameScaler::ScaleThreePlanesIYUV(std::uint8_t* dst, const std::uint8_t* src) {
    UseLumaTables();
    ScaleSinglePlane(dst, src);
    // IYUV: U plane second, V plane third.
    const std::uint8_t* srcU = src + SecondPlane(sourceWidth_, sourceHeight_, sourceLumaPad_);
    const std::uint8_t* srcV = srcU + ChromaPlaneBytes(sourceWidth_, sourceHeight_, sourceChromaPad_);
    std::uint8_t* dstU = dst + SecondPlane(outputWidth_, outputHeight_, outputLumaPad_);
    std::uint8_t* dstV = dstU + ChromaPlaneBytes(outputWidth_, outputHeight_, outputChromaPad_);
    ScaleChromaPlanes(dstU, dstV, srcU, srcV);
}

void FrameScaler::ScaleTwoPlanes(std::uint8_t* dst, const std::uint8_t* src) {
    UseLumaTables();
    ScaleSinglePlane(dst, src);
    UseChromaTables();
    // Widths are halved because the elements here are two-byte chroma pairs. The paddings remain
    // in bytes and equal the luma paddings for these formats.
    pairKernel_(PassTables(), dst + SecondPlane(outputWidth_, outputHeight_, outputLumaPad_),
                src + SecondPlane(sourceWidth_, sourceHeight_, sourceLumaPad_), fittedWidth_ / 2,
                fittedHeight_ / 2, outputWidth_ / 2, outputHeight_ / 2, sourceWidth_ / 2, sourceHeight_ / 2,
                sourceChromaPad_, outputChromaPad_);
    UseLumaTables();
}

namespace {

// Strides and rowBytes are in bytes. Only rowBytes of each row are written, so bars and padding in
// the destination keep their contents; the two pictures must not overlap, as memcpy requires.
void CopyRows(std::uint8_t* dst, std::ptrdiff_t dstStride, const std::uint8_t* src, std::ptrdiff_t srcStride,
              std::size_t rowBytes, std::int32_t rows) {
    for (std::int32_t r = 0; r < rows; ++r) std::memcpy(dst + dstStride * r, src + srcStride * r, rowBytes);
}

}  // namespace

void FrameScaler::CopyCentred(std::uint8_t* dst, const std::uint8_t* src) {
    const std::int32_t wf = fittedWidth_, hf = fittedHeight_;
    // Both offsets are even because the bars total a multiple of 4. Halving them for the chroma
    // planes is therefore exact: a 100x48 picture in a 100x100 output starts at luma row 26 and
    // chroma row 13.
    const std::int32_t x0 = (outputWidth_ - wf) / 2, y0 = (outputHeight_ - hf) / 2;
    const int bpp = PixelBytes(format_);
    const std::ptrdiff_t sStride = static_cast<std::ptrdiff_t>(sourceWidth_) * bpp + sourceLumaPad_;
    const std::ptrdiff_t oStride = static_cast<std::ptrdiff_t>(outputWidth_) * bpp + outputLumaPad_;
    CopyRows(dst + oStride * y0 + static_cast<std::ptrdiff_t>(x0) * bpp, oStride, src, sStride,
             static_cast<std::size_t>(wf) * bpp, hf);
    // Formats below 6 hold everything in one plane, which has been copied by now.
    if (format_ < 6) return;

    const std::uint8_t* s2 = src + SecondPlane(sourceWidth_, sourceHeight_, sourceLumaPad_);
    std::uint8_t* o2 = dst + SecondPlane(outputWidth_, outputHeight_, outputLumaPad_);
    if (format_ == 6 || format_ == 7) {
        const std::ptrdiff_t cs = sourceWidth_ / 2 + sourceChromaPad_;
        const std::ptrdiff_t co = outputWidth_ / 2 + outputChromaPad_;
        const std::uint8_t* s3 = s2 + ChromaPlaneBytes(sourceWidth_, sourceHeight_, sourceChromaPad_);
        std::uint8_t* o3 = o2 + ChromaPlaneBytes(outputWidth_, outputHeight_, outputChromaPad_);
        const std::ptrdiff_t at = co * (y0 / 2) + x0 / 2;
        CopyRows(o2 + at, co, s2, cs, wf / 2, hf / 2);
        CopyRows(o3 + at, co, s3, cs, wf / 2, hf / 2);
    } else {
        // An interleaved row holds width / 2 pairs of two bytes. The column offset is likewise
        // counted in whole pairs, so the copy starts on the first byte of a pair.
        const std::ptrdiff_t cs = static_cast<std::ptrdiff_t>(sourceWidth_ / 2) * 2 + sourceChromaPad_;
        const std::ptrdiff_t co = static_cast<std::ptrdiff_t>(outputWidth_ / 2) * 2 + outputChromaPad_;
        CopyRows(o2 + co * (y0 / 2) + (x0 / 2) * 2, co, s2, cs, static_cast<std::size_t>(wf / 2) * 2, hf / 2);
    }
}
