/*
 * Computes transforms, windows and envelopes straight from their formulas, slowly but with little
 * to go wrong in between. Imdct yields 2L unwindowed values per block; OverlapAdd windows them and
 * joins neighbours, which cancels the aliasing. Mdct goes the other way, with BlockOrigins telling
 * where in the signal each block starts. The shapes given to these must agree: a block's `next` is
 * the length of the following block, whose `previous` is this one's.
 */
#include "asf/wma/support/wma_reference.h"

#include <cmath>
#include <cstdint>

namespace wmatest {

namespace {
constexpr double kPi = 3.14159265358979323846;

// cos(pi / L (n + 1/2 + L/2)(k + 1/2)) = cos(pi (2n + 1 + L)(2k + 1) / 4L),
// looked up by the product modulo 8L.
class Kernel {
public:
    // One period of the cosine: for L = 2048 the table has 16384 entries and the phase steps by pi
    // / 8192.
    explicit Kernel(int length) : length_(length), cos_(8 * static_cast<std::size_t>(length)) {
        for (std::size_t i = 0; i < cos_.size(); ++i) cos_[i] = std::cos(kPi * static_cast<double>(i) / (4.0 * length));
    }
    double operator()(int n, int k) const {
        std::uint64_t phase = static_cast<std::uint64_t>(2 * n + 1 + length_) * static_cast<std::uint64_t>(2 * k + 1);
        return cos_[phase % cos_.size()];
    }

private:
    int length_;
    std::vector<double> cos_;
};
}  // namespace

std::vector<double> Imdct(const std::vector<double>& v, double scale) {
    const int length = static_cast<int>(v.size());
    Kernel kernel(length);
    std::vector<double> y(2 * length);
    for (int n = 0; n < 2 * length; ++n) {
        double sum = 0;
        for (int k = 0; k < length; ++k) sum += v[k] * kernel(n, k);
        y[n] = scale * sum;
    }
    return y;
}

double BlockShape::window(int n) const {
    if (n < leftStart() || n >= rightEnd()) return 0;
    // The half-sample offset makes the squares of a falling edge and the next block's rising edge
    // add up to 1. For length 2048 after a block of 512 the rise runs from 768 to 1280. An overlap
    // of 0 leaves this branch empty, so nothing is divided by 0.
    if (n < leftEnd()) return std::sin((n - leftStart() + 0.5) * kPi / (2 * overlapLeft()));
    if (n < rightStart()) return 1;
    return std::cos((n - rightStart() + 0.5) * kPi / (2 * overlapRight()));
}

std::vector<double> Mdct(const std::vector<double>& signal, long at, const BlockShape& shape) {
    const int length = shape.length;
    std::vector<double> windowed(2 * length);
    for (int n = 0; n < 2 * length; ++n) {
        // Negative for a first block whose origin lies before the signal.
        long t = at + n;
        double s = t >= 0 && t < static_cast<long>(signal.size()) ? signal[t] : 0;
        windowed[n] = shape.window(n) * s;
    }
    Kernel kernel(length);
    std::vector<double> v(length);
    for (int k = 0; k < length; ++k) {
        double sum = 0;
        for (int n = 0; n < 2 * length; ++n) sum += windowed[n] * kernel(n, k);
        v[k] = 2.0 / length * sum;
    }
    return v;
}

// Each y[b] needs twice the block's length. A block of 2048 between 512 and 2048 hands out 2048 -
// 768 = 1280 samples.
std::vector<double> OverlapAdd(const std::vector<BlockShape>& shapes, const std::vector<std::vector<double>>& y) {
    std::vector<double> out;
    std::vector<double> tail;
    for (std::size_t b = 0; b < shapes.size(); ++b) {
        const BlockShape& s = shapes[b];
        for (int n = s.leftStart(); n < s.rightStart(); ++n) {
            double v = s.window(n) * y[b][n];
            if (n < s.leftEnd()) {
                std::size_t t = static_cast<std::size_t>(n - s.leftStart());
                v += t < tail.size() ? tail[t] : 0;
            }
            out.push_back(v);
        }
        tail.clear();
        // Stored already windowed, and as long as the next block's rise when the shapes agree.
        for (int n = s.rightStart(); n < s.rightEnd(); ++n) tail.push_back(s.window(n) * y[b][n]);
    }
    return out;
}

std::vector<double> LspEnvelope(const float* lsp, int length) {
    // Polynomial coefficients in 1/z, from the sections.
    auto times = [](std::vector<double> a, const std::vector<double>& b) {
        std::vector<double> r(a.size() + b.size() - 1, 0.0);
        for (std::size_t i = 0; i < a.size(); ++i)
            for (std::size_t j = 0; j < b.size(); ++j) r[i + j] += a[i] * b[j];
        return r;
    };
    std::vector<double> p = {1, 1}, q = {1, -1};
    for (int i = 0; i < 10; ++i) (i % 2 == 0 ? p : q) = times(i % 2 == 0 ? p : q, {1, -2.0 * lsp[i], 1});
    std::vector<double> a(p.size());
    // Both products have 12 coefficients ending in 1 and -1, so the last one cancels here and
    // order 10 remains.
    for (std::size_t i = 0; i < a.size(); ++i) a[i] = (p[i] + q[i]) / 2;
    std::vector<double> envelope(length);
    for (int k = 0; k < length; ++k) {
        double w = kPi * (k + 0.5) / length;
        double re = 0, im = 0;
        for (std::size_t i = 0; i < a.size(); ++i) {
            re += a[i] * std::cos(w * i);
            im -= a[i] * std::sin(w * i);
        }
        // The sum is the squared magnitude, so -1/4 gives the power -1/2 of the magnitude.
        envelope[k] = std::pow(re * re + im * im, -0.25);
    }
    return envelope;
}

std::vector<long> BlockOrigins(const std::vector<BlockShape>& shapes) {
    std::vector<long> origins;
    long handedOut = 0;
    for (const BlockShape& s : shapes) {
        // A block's position 0 lies leftStart() before its first sample handed out, so the first
        // origin is 0 or negative.
        origins.push_back(handedOut - s.leftStart());
        handedOut += s.rightStart() - s.leftStart();
    }
    return origins;
}

}  // namespace wmatest
