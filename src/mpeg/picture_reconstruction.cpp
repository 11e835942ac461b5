// Pictures from macroblocks: the output scale, the three frame buffers and
// their rotation, motion-compensated prediction, the inverse transform of
// the output scale and the put/add of the blocks. At a reduced scale every
// plane, macroblock and vector is scaled down by 2^shift, so the full-size
// picture is never formed.
#include <algorithm>
#include <cstring>
#include <iterator>
#include <utility>

#include "base/aligned_memory.h"
#include "mpeg/video_decoder.h"
#include "mpeg/video_tables.h"

using namespace mpegvideo;

namespace {

// Towards zero, as reduced-size vectors are scaled.
inline int Sc(int v, int k) { return v >= 0 ? v >> k : -((-v) >> k); }

}  // namespace

void MPEGVideoDecoder::FreePlanes() {
    for (Planes& p : buffers_) {
        AlignedFree(p.y);
        AlignedFree(p.cb);
        AlignedFree(p.cr);
        p = Planes{};
    }
    currentPlanes_ = Planes{};
}

std::uint64_t MPEGVideoDecoder::PlaneBytes(int shift) const {
    if (shift < 0 || shift > 3 || codedWidth_ <= 0 || codedHeight_ <= 0) return 0;
    const std::uint64_t luma = static_cast<std::uint64_t>(codedWidth_ >> shift) * (codedHeight_ >> shift);
    const std::uint64_t chroma = static_cast<std::uint64_t>(chromaWidth_ >> shift) * (chromaHeight_ >> shift);
    return std::size(buffers_) * (luma + 2 * chroma);
}

int MPEGVideoDecoder::SetOutputScale(int shift) {
    if (shift < 0 || shift > 3 || codedWidth_ <= 0 || codedHeight_ <= 0) return 0;
    FreePlanes();
    shift_ = shift;
    mbSize_ = 16 >> shift;
    outWidth_ = codedWidth_ >> shift;
    outHeight_ = codedHeight_ >> shift;
    outChromaWidth_ = chromaWidth_ >> shift;
    outChromaHeight_ = chromaHeight_ >> shift;
    const std::size_t luma = static_cast<std::size_t>(outWidth_) * outHeight_;
    const std::size_t chroma = static_cast<std::size_t>(outChromaWidth_) * outChromaHeight_;
    for (Planes& p : buffers_) {
        p.y = static_cast<std::uint8_t*>(AlignedMalloc(luma, 1));
        p.cb = static_cast<std::uint8_t*>(AlignedMalloc(chroma, 1));
        p.cr = static_cast<std::uint8_t*>(AlignedMalloc(chroma, 1));
        if (!p.y || !p.cb || !p.cr) {
            FreePlanes();
            return 0;
        }
    }
    // Each buffer is made black when a picture first uses it (ReadyBuffer),
    // so that one never decoded (after a seek) shows no stale memory; a
    // buffer no picture uses is never touched.
    for (int& b : black_) b = 0;
    backward_ = 0;
    forward_ = 1;
    current_ = 0;
    return 1;
}

int MPEGVideoDecoder::DecodePicture(std::uint8_t** y, std::uint8_t** cb, std::uint8_t** cr) {
    if (!buffers_[0].y || geometryMismatch_) return 0;
    DecodeCurrentPicture();
    if (y) *y = buffers_[current_].y;
    if (cb) *cb = buffers_[current_].cb;
    if (cr) *cr = buffers_[current_].cr;
    return 1;
}

void MPEGVideoDecoder::DecodeCurrentPicture() {
    secondField_ = 0;
    UpdateFramePointers();
    DecodeSlices();
    if (pictureStructure_ != 3) {
        // The second field, only when the next picture is the other field.
        const int first = pictureStructure_;
        const int firstType = pictureCodingType_;
        if (NextPicture(kAnyPicture) && pictureStructure_ != 3 && pictureStructure_ != first &&
            (pictureCodingType_ == 3) == (firstType == 3)) {
            secondField_ = 1;
            UpdateFramePointers();
            DecodeSlices();
        }
    }
}

void MPEGVideoDecoder::ReadyBuffer(int i) {
    if (black_[i]) return;
    const std::size_t luma = static_cast<std::size_t>(outWidth_) * outHeight_;
    const std::size_t chroma = static_cast<std::size_t>(outChromaWidth_) * outChromaHeight_;
    std::memset(buffers_[i].y, 16, luma);
    std::memset(buffers_[i].cb, 128, chroma);
    std::memset(buffers_[i].cr, 128, chroma);
    black_[i] = 1;
}

void MPEGVideoDecoder::UpdateFramePointers() {
    if (pictureCodingType_ == 3) {
        current_ = 2;
    } else {
        // The previous reference becomes the forward one; the picture being
        // decoded overwrites the older.
        if (!secondField_) std::swap(forward_, backward_);
        current_ = backward_;
    }
    // What the picture writes, and what P and B pictures predict from.
    ReadyBuffer(current_);
    if (pictureCodingType_ == 2 || pictureCodingType_ == 3) {
        ReadyBuffer(forward_);
        ReadyBuffer(backward_);
    }
    currentPlanes_ = buffers_[current_];
    if (pictureStructure_ == 2) {
        currentPlanes_.y += outWidth_;
        currentPlanes_.cb += outChromaWidth_;
        currentPlanes_.cr += outChromaWidth_;
    }
}

void MPEGVideoDecoder::ReconstructMacroblock(int address, const SliceState& s) {
    const int column = address % mbWidth_, row = address / mbWidth_;
    const int x = column * mbSize_, y = row * mbSize_;
    const bool intra = s.mbType & kMbIntra;
    if (!intra) FormPredictions(x, y, s);
    if (!s.coded) return;  // nothing to add to the prediction
    const int level = level_;
    for (int c = 0; c < blockCount_; ++c) {
        if (!((s.coded >> c) & 1)) continue;  // a cleared block transforms to zeros
        switch (mbSize_) {
            case 16:
                kernels_->idct8x8[level](blocks_[c]);
                break;
            case 8:
                kernels_->idct4x4[level](blocks_[c]);
                break;
            case 4:
                kernels_->idct2x2[level](blocks_[c]);
                break;
            default:
                blocks_[c][0] = static_cast<std::int16_t>(blocks_[c][0] >> 3);
                break;
        }
    }
    const PutAddArgs a{blocks_, kBlockComponent, currentPlanes_,  outWidth_, outChromaWidth_, pictureStructure_,
                       chromaFormat_, blockCount_, x, y, s.dctType, intra ? 0 : 1, shift_, s.coded};
    kernels_->putAdd[level](a);
}

void MPEGVideoDecoder::CopySkippedMacroblocks(int address, int count) {
    // Each is the forward reference's macroblock at its place (a zero
    // vector), so the run is a rectangle of rows copied.
    const int column = address % mbWidth_, row = address / mbWidth_, m = mbSize_;
    const Planes& from = buffers_[forward_];
    auto copy = [](const std::uint8_t* src, std::uint8_t* dst, int stride, int x, int y, int w, int h) {
        for (int r = 0; r < h; ++r) {
            const std::ptrdiff_t at = static_cast<std::ptrdiff_t>(y + r) * stride + x;
            std::memcpy(dst + at, src + at, static_cast<std::size_t>(w));
        }
    };
    const int x = column * m, y = row * m, w = count * m;
    copy(from.y, currentPlanes_.y, outWidth_, x, y, w, m);
    const int cx = chromaFormat_ == 3 ? x : x / 2, cw = chromaFormat_ == 3 ? w : w / 2;
    const int cy = chromaFormat_ == 1 ? y / 2 : y, ch = chromaFormat_ == 1 ? m / 2 : m;
    copy(from.cb, currentPlanes_.cb, outChromaWidth_, cx, cy, cw, ch);
    copy(from.cr, currentPlanes_.cr, outChromaWidth_, cx, cy, cw, ch);
}

void MPEGVideoDecoder::PredictSkippedMacroblocks(int address, int count, const SliceState& s) {
    // Each has the frame prediction of the macroblock before, so the
    // run's rows are predicted as one block of count macroblocks' width.
    const int x = address % mbWidth_ * mbSize_, y = address / mbWidth_ * mbSize_, w = count * mbSize_, k = shift_;
    const auto& pmv = s.pmv;
    const bool forward = s.mbType & kMbForward;
    if (forward)
        PredictWithStep(buffers_[forward_], 0, 0, outWidth_, outWidth_, w, mbSize_, x, y, Sc(pmv[0][0][0], k),
                        Sc(pmv[0][0][1], k), 0);
    if (s.mbType & kMbBackward)
        PredictWithStep(buffers_[backward_], 0, 0, outWidth_, outWidth_, w, mbSize_, x, y, Sc(pmv[0][1][0], k),
                        Sc(pmv[0][1][1], k), forward ? 1 : 0);
}

void MPEGVideoDecoder::Predict(const Planes& source, int srcField, int dstField, int lx, int w, int h, int x, int y,
                               int dx, int dy, int average) {
    PredictWithStep(source, srcField, dstField, lx, 2 * outWidth_, w, h, x, y, dx, dy, average);
}

void MPEGVideoDecoder::PredictWithStep(const Planes& source, int srcField, int dstField, int lx, int lx2, int w, int h,
                                       int x, int y, int dx, int dy, int average) {
    // Every member given, so nothing is cleared first.
    const PredictionArgs a{source, srcField, currentPlanes_,  dstField,     lx,         lx2,
                           w,      h,        x,               y,            dx,         dy,
                           average, chromaFormat_, outWidth_, outHeight_, outChromaWidth_, outChromaHeight_};
    kernels_->prediction[level_](a);
}

void MPEGVideoDecoder::FramePrediction(const Planes& source, int x, int y, int dx, int dy, int average) {
    // The even and the odd rows of the macroblock with the one frame vector
    // (source and destination field 0, then 1, at lx W and row step 2W),
    // made as one prediction of consecutive rows: the same samples, half
    // the calls. At 1/8 size the chroma row is the even rows' one, as the
    // two calls make it.
    PredictWithStep(source, 0, 0, outWidth_, outWidth_, mbSize_, mbSize_, x, y, dx, dy, average);
}

void MPEGVideoDecoder::DualPrimeArithmetic(int dmv[2][2], const int* dmvector, int mvx, int mvy) {
    auto h = [](int v) { return (v + (v > 0)) >> 1; };
    auto h3 = [](int v) { return (3 * v + (v > 0)) >> 1; };
    if (pictureStructure_ == 3) {
        if (topFieldFirst_) {
            dmv[0][0] = h(mvx) + dmvector[0];
            dmv[0][1] = h(mvy) + dmvector[1] - 1;
            dmv[1][0] = h3(mvx) + dmvector[0];
            dmv[1][1] = h3(mvy) + dmvector[1] + 1;
        } else {
            dmv[0][0] = h3(mvx) + dmvector[0];
            dmv[0][1] = h3(mvy) + dmvector[1] - 1;
            dmv[1][0] = h(mvx) + dmvector[0];
            dmv[1][1] = h(mvy) + dmvector[1] + 1;
        }
    } else {
        dmv[0][0] = h(mvx) + dmvector[0];
        dmv[0][1] = h(mvy) + dmvector[1] + (pictureStructure_ == 2 ? 1 : -1);
    }
}

void MPEGVideoDecoder::FormPredictions(int x, int y, const SliceState& s) {
    const int m = mbSize_, k = shift_, W2 = 2 * outWidth_;
    const Planes forward = buffers_[forward_], backward = buffers_[backward_];
    const auto& pmv = s.pmv;
    const auto& sel = s.fieldSelect;
    const bool frame = pictureStructure_ == 3;
    bool forwardDone = false;
    if ((s.mbType & kMbForward) || pictureCodingType_ == 2) {
        forwardDone = true;
        if (frame) {
            if (s.motionType == 2 || !(s.mbType & kMbForward)) {
                FramePrediction(forward, x, y, Sc(pmv[0][0][0], k), Sc(pmv[0][0][1], k), 0);
            } else if (s.motionType == 1) {
                Predict(forward, sel[0][0], 0, W2, m, m / 2, x, y / 2, Sc(pmv[0][0][0], k), Sc(pmv[0][0][1], k + 1),
                        0);
                Predict(forward, sel[1][0], 1, W2, m, m / 2, x, y / 2, Sc(pmv[1][0][0], k), Sc(pmv[1][0][1], k + 1),
                        0);
            } else if (s.motionType == 3) {
                int dmv[2][2] = {};
                DualPrimeArithmetic(dmv, s.dmvector, pmv[0][0][0], pmv[0][0][1] >> 1);
                Predict(forward, 0, 0, W2, m, m / 2, x, y / 2, Sc(pmv[0][0][0], k), Sc(pmv[0][0][1], k + 1), 0);
                Predict(forward, 1, 0, W2, m, m / 2, x, y / 2, Sc(dmv[0][0], k), Sc(dmv[0][1], k), 1);
                Predict(forward, 1, 1, W2, m, m / 2, x, y / 2, Sc(pmv[0][0][0], k), Sc(pmv[0][0][1], k + 1), 0);
                Predict(forward, 0, 1, W2, m, m / 2, x, y / 2, Sc(dmv[1][0], k), Sc(dmv[1][1], k), 1);
            } else {
                fault_ = 5;
            }
        } else {
            const int f = pictureStructure_ == 2 ? 1 : 0;
            // The second field of a P frame may predict from the first field,
            // which the backward reference holds.
            auto frameFor = [&](int select) {
                return (pictureCodingType_ == 2 && secondField_ && f != select) ? backward : forward;
            };
            if (s.motionType == 1 || !(s.mbType & kMbForward)) {
                Predict(frameFor(sel[0][0]), sel[0][0], 0, W2, m, m, x, y, Sc(pmv[0][0][0], k), Sc(pmv[0][0][1], k),
                        0);
            } else if (s.motionType == 2) {
                Predict(frameFor(sel[0][0]), sel[0][0], 0, W2, m, m / 2, x, y, Sc(pmv[0][0][0], k),
                        Sc(pmv[0][0][1], k), 0);
                Predict(frameFor(sel[1][0]), sel[1][0], 0, W2, m, m / 2, x, y + m / 2, Sc(pmv[1][0][0], k),
                        Sc(pmv[1][0][1], k), 0);
            } else if (s.motionType == 3) {
                int dmv[2][2] = {};
                DualPrimeArithmetic(dmv, s.dmvector, pmv[0][0][0], pmv[0][0][1]);
                Predict(forward, f, 0, W2, m, m, x, y, Sc(pmv[0][0][0], k), Sc(pmv[0][0][1], k), 0);
                Predict(secondField_ ? backward : forward, 1 - f, 0, W2, m, m, x, y, Sc(dmv[0][0], k),
                        Sc(dmv[0][1], k), 1);
            } else {
                fault_ = 5;
            }
        }
    }
    if (s.mbType & kMbBackward) {
        const int avg = forwardDone ? 1 : 0;
        if (frame) {
            if (s.motionType == 2) {
                FramePrediction(backward, x, y, Sc(pmv[0][1][0], k), Sc(pmv[0][1][1], k), avg);
            } else {
                Predict(backward, sel[0][1], 0, W2, m, m / 2, x, y / 2, Sc(pmv[0][1][0], k), Sc(pmv[0][1][1], k + 1),
                        avg);
                Predict(backward, sel[1][1], 1, W2, m, m / 2, x, y / 2, Sc(pmv[1][1][0], k), Sc(pmv[1][1][1], k + 1),
                        avg);
            }
        } else {
            if (s.motionType == 1) {
                Predict(backward, sel[0][1], 0, W2, m, m, x, y, Sc(pmv[0][1][0], k), Sc(pmv[0][1][1], k), avg);
            } else if (s.motionType == 2) {
                Predict(backward, sel[0][1], 0, W2, m, m / 2, x, y, Sc(pmv[0][1][0], k), Sc(pmv[0][1][1], k), avg);
                Predict(backward, sel[1][1], 0, W2, m, m / 2, x, y + m / 2, Sc(pmv[1][1][0], k), Sc(pmv[1][1][1], k),
                        avg);
            } else {
                fault_ = 5;
            }
        }
    }
}
