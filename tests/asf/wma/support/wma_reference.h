// Double-precision references for the decoder's reconstruction: the MDCT
// pair from its definition, and the sine-window overlap-add of blocks of
// any sizes, with each block's overlap min(neighbour, own length) centred
// on its quarter points.
#pragma once

#include <vector>

namespace wmatest {

// y[n] = scale * sum_k v[k] cos(pi / L (n + 1/2 + L/2)(k + 1/2)), n < 2L.
std::vector<double> Imdct(const std::vector<double>& v, double scale);

struct BlockShape {
    int length = 0, previous = 0, next = 0;
    int leftStart() const { return (length - overlapLeft()) / 2; }
    int leftEnd() const { return (length + overlapLeft()) / 2; }
    int rightStart() const { return (length - overlapRight()) / 2 + length; }
    int rightEnd() const { return (length + overlapRight()) / 2 + length; }
    int overlapLeft() const { return previous < length ? previous : length; }
    int overlapRight() const { return next < length ? next : length; }
    // The window over the block's 2L positions: 0, rising sine, 1, falling, 0.
    double window(int n) const;
};

// v[k] = (2 / L) * sum_n window(n) s[n] cos(...) over the block's 2L samples
// of `signal` starting at `at` (samples outside the signal are 0): the
// analysis that Imdct(v, 1) and OverlapAdd invert.
std::vector<double> Mdct(const std::vector<double>& signal, long at, const BlockShape& shape);

// The samples each block hands out, in order: from its left start to its
// right start, its rising overlap added to the previous block's falling
// tail (zero before the first block).
std::vector<double> OverlapAdd(const std::vector<BlockShape>& shapes, const std::vector<std::vector<double>>& y);

// |A(e^iw)|^(-1/2) at w = pi (k + 1/2) / length for the monic order-10
// predictor A = (P + Q) / 2 whose line spectral pairs (cosines) are `lsp`:
// P = (1 + 1/z) prod over the even-numbered pairs of (1 - 2 lsp / z + 1/z^2),
// Q = (1 - 1/z) prod over the odd-numbered ones.
std::vector<double> LspEnvelope(const float* lsp, int length);

// Where block i's position 0 lies in the signal that OverlapAdd hands out.
std::vector<long> BlockOrigins(const std::vector<BlockShape>& shapes);

}  // namespace wmatest
