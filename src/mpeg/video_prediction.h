// The prediction members' common part: the three components of one
// prediction, each with its source block checked against its plane and
// read through a scratch block of replicated edge samples (within the
// field for field-based reads) when it reaches outside. Made with the
// block predictor as a template argument, so that each member calls its
// own directly.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "mpeg/video_kernels.h"

namespace mpegvideo {

struct ComponentPlane {
    const std::uint8_t* src;
    std::uint8_t* dst;
    int width, height;  // plane size; its row stride is its width
};

// The rare case of a source reaching outside its plane, out of line.
void PredictThroughScratch(const ComponentPlane& p, std::uint8_t* d, int rowUnit, int rowStep, int lx2, int w, int h,
                           long baseRow, long col0, int xh, int yh, int average, PredictBlockFn predict);

// One component: the source rows of destination row r are
// base + rowStep x r and, for the vertical half step, + rowUnit more, where
// rowUnit is lx in rows (1 frame-based, 2 field-based).
template <PredictBlockFn kPredict>
__attribute__((always_inline)) inline void PredictComponent(const ComponentPlane& p, int srcField, int dstField, int lx, int lx2, int w, int h, int x,
                             int y, int dx, int dy, int average) {
    if (w <= 0 || h <= 0) return;
    const int stride = p.width;
    const int xi = dx >> 1, yi = dy >> 1, xh = dx & 1, yh = dy & 1;
    // lx and lx2 are one or two rows: no division for those.
    auto rowsOf = [stride](int bytes) { return bytes == stride ? 1 : bytes == 2 * stride ? 2 : bytes / stride; };
    const int rowUnit = rowsOf(lx), rowStep = rowsOf(lx2);
    const int fieldRows = lx2 == 2 * stride ? 1 : lx2 == stride ? 0 : (lx2 / 2) / stride;
    const long baseRow = static_cast<long>(srcField) * fieldRows + static_cast<long>(rowUnit) * (y + yi);
    const long lastRow = baseRow + static_cast<long>(rowStep) * (h - 1) + rowUnit * yh;
    const long col0 = static_cast<long>(x) + xi, lastCol = col0 + w - 1 + xh;
    std::uint8_t* d = p.dst + static_cast<std::ptrdiff_t>(dstField) * fieldRows * stride +
                      static_cast<std::ptrdiff_t>(lx) * y + x;
    if (baseRow >= 0 && lastRow < p.height && col0 >= 0 && lastCol < p.width) {
        kPredict({p.src + baseRow * stride + col0, d, lx, lx2, lx2, w, h, xh, yh, average});
    } else {
        // Each sample depends only on its place and the vector, so a run of
        // macroblocks goes through the scratch block a macroblock width at a time.
        for (int c = 0; c < w; c += 16)
            PredictThroughScratch(p, d + c, rowUnit, rowStep, lx2, std::min(16, w - c), h, baseRow, col0 + c, xh, yh,
                                  average, kPredict);
    }
}

template <PredictBlockFn kPredict>
void FormPrediction(const PredictionArgs& a) {
    PredictComponent<kPredict>({a.src.y, a.dst.y, a.width, a.height}, a.srcField, a.dstField, a.lx, a.lx2, a.w, a.h,
                               a.x, a.y, a.dx, a.dy, a.average);
    int lx = a.lx, lx2 = a.lx2, w = a.w, h = a.h, x = a.x, y = a.y, dx = a.dx, dy = a.dy;
    if (a.chromaFormat != 3) {
        // Halved towards zero, as the chroma vectors of the standard are.
        lx /= 2;
        lx2 /= 2;
        w /= 2;
        x /= 2;
        dx /= 2;
        if (a.chromaFormat == 1) {
            h /= 2;
            y /= 2;
            dy /= 2;
        }
        // One-row luminance predictions at 1/8 size: the chroma row belongs
        // to the top field's call.
        if (h == 0) {
            if (a.srcField == 1) return;
            h = 1;
        }
    }
    const ComponentPlane cb{a.src.cb, a.dst.cb, a.chromaWidth, a.chromaHeight};
    const ComponentPlane cr{a.src.cr, a.dst.cr, a.chromaWidth, a.chromaHeight};
    PredictComponent<kPredict>(cb, a.srcField, a.dstField, lx, lx2, w, h, x, y, dx, dy, a.average);
    PredictComponent<kPredict>(cr, a.srcField, a.dstField, lx, lx2, w, h, x, y, dx, dy, a.average);
}

}  // namespace mpegvideo
