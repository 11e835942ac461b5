// The inverse MDCT through a fixed-point complex FFT of half its size, and
// the window seeds. Twiddles and windows advance by Q30 rotations; the
// starting vectors of the common sizes 64..2048 are kept in tables, other
// sizes compute theirs.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>

#include "asf/wma/wma_core.h"
#include "asf/wma/wma_decoder.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kSeedFirst = 6;   // 64
constexpr int kSeedLast = 11;   // 2048

// The starting vectors and steps a transform (or overlap) of L needs.
struct Seeds {
    WmaRotation window;        // pi / (4L), step pi / (2L): the window over an overlap of L
    WmaRotation preForward;    // -pi / (4L), step -pi / L
    WmaRotation preBackward;   // -pi / 2 + 3 pi / (4L), step pi / L
    WmaRotation postForward;   // 0, step -pi / L (also an FFT stage of half-span L)
    WmaRotation postBackward;  // -pi / 2 + pi / L, step pi / L
};

Seeds ComputeSeeds(int length) {
    double l = length;
    return {WmaRotation::make(kPi / (4 * l), kPi / (2 * l)), WmaRotation::make(-kPi / (4 * l), -kPi / l),
            WmaRotation::make(-kPi / 2 + 3 * kPi / (4 * l), kPi / l), WmaRotation::make(0, -kPi / l),
            WmaRotation::make(-kPi / 2 + kPi / l, kPi / l)};
}

const Seeds& SeedsFor(int length, Seeds* scratch) {
    static const auto table = [] {
        std::array<Seeds, kSeedLast - kSeedFirst + 1> t{};
        for (int i = kSeedFirst; i <= kSeedLast; ++i) t[i - kSeedFirst] = ComputeSeeds(1 << i);
        return t;
    }();
    for (int i = kSeedFirst; i <= kSeedLast; ++i)
        if (length == 1 << i) return table[i - kSeedFirst];
    *scratch = ComputeSeeds(length);
    return *scratch;
}

// The rotation's vector times `magnitude` (at most 1).
WmaRotation Scaled(WmaRotation r, double magnitude) {
    auto times = [&](std::int64_t v) { return static_cast<std::int64_t>(std::llround(static_cast<long double>(v) * magnitude)); };
    r.c = times(r.c);
    r.s = times(r.s);
    return r;
}

std::int32_t Saturate32(std::int64_t v) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, -2147483647, 2147483647));
}

// (re, im) times the rotation's vector, in Q30.
void Rotate(std::int32_t re, std::int32_t im, const WmaRotation& t, std::int32_t* outRe, std::int32_t* outIm) {
    std::int64_t c = t.c30(), s = t.s30();
    std::int64_t r = static_cast<std::int64_t>(re) * c - static_cast<std::int64_t>(im) * s;
    std::int64_t i = static_cast<std::int64_t>(re) * s + static_cast<std::int64_t>(im) * c;
    *outRe = Saturate32((r + (1 << 29)) >> 30);
    *outIm = Saturate32((i + (1 << 29)) >> 30);
}

int Log2(int v) {
    int n = 0;
    while ((1 << (n + 1)) <= v) ++n;
    return n;
}

}  // namespace

WmaRotation wma_window_seed(int overlap) {
    Seeds scratch;
    return SeedsFor(overlap, &scratch).window;
}

HRESULT wma_fft(std::int32_t* data, int log2Size, int direction) {
    if (log2Size < 1 || log2Size > 16) return E_INVALIDARG;
    const int size = 1 << log2Size;
    for (int half = size / 2; half >= 1; half /= 2) {
        // Each stage turns by pi / half per butterfly index, its step taken
        // from the seeds: a double-angle chain from pi / size loses too
        // much for the larger transforms.
        Seeds scratch;
        WmaRotation tw = SeedsFor(half, &scratch).postForward;
        if (direction == 1) tw.stepS = -tw.stepS;
        for (int k = 0; k < half; ++k) {
            for (int group = 0; group < size; group += 2 * half) {
                std::int32_t* a = data + 2 * (group + k);
                std::int32_t* b = data + 2 * (group + k + half);
                std::int32_t ar = a[0] >> 1, ai = a[1] >> 1, br = b[0] >> 1, bi = b[1] >> 1;
                a[0] = ar + br;
                a[1] = ai + bi;
                Rotate(ar - br, ai - bi, tw, &b[0], &b[1]);
            }
            tw.advance();
        }
    }
    for (int i = 0, j = 0; i < size; ++i) {
        if (i < j) {
            std::swap(data[2 * i], data[2 * j]);
            std::swap(data[2 * i + 1], data[2 * j + 1]);
        }
        int bit = size >> 1;
        while (bit > 0 && (j & bit)) {
            j ^= bit;
            bit >>= 1;
        }
        j |= bit;
    }
    return S_OK;
}

// Output x[j] = y[3L/2 - 1 - j] for j < L, y the block's 2L samples: the
// negated DCT-IV of the coefficients times scale / 2.
HRESULT wma_imdct(const WmaCore* /*core*/, std::int32_t* coefs, int length, float scale, std::uint32_t* peak) {
    if (length < 4 || (length & (length - 1)) != 0) return E_INVALIDARG;
    const int half = length / 2;
    // The pre-rotation's magnitude s / 2^31, at most 1; halved k times
    // when the scale asks for more, and the output shifted back.
    double s = length * static_cast<double>(scale) * 536870911.75;
    int k = 0;
    while (std::fabs(s) > 2147483647.0) {
        s /= 2;
        ++k;
    }
    Seeds scratch;
    const Seeds& seeds = SeedsFor(length, &scratch);
    // Forward from p = 0, backward from p = L/2 - 1.
    WmaRotation t1 = Scaled(seeds.preForward, s / 2147483648.0);
    WmaRotation t2 = Scaled(seeds.preBackward, s / 2147483648.0);
    for (int p = 0; p < half / 2; ++p) {
        std::int32_t a = coefs[2 * p], b = coefs[length - 1 - 2 * p];
        std::int32_t c = coefs[length - 2 - 2 * p], d = coefs[2 * p + 1];
        Rotate(a, b, t1, &coefs[2 * p], &coefs[2 * p + 1]);
        Rotate(c, d, t2, &coefs[length - 2 - 2 * p], &coefs[length - 1 - 2 * p]);
        t1.advance();
        t2.advance();
    }
    // Block floating point: the FFT halves at every stage, so it runs on
    // the rotated values shifted up to just below 2^30 and the result is
    // shifted back with rounding (with the k halvings of s undone).
    std::int64_t largest = 0;
    for (int i = 0; i < length; ++i) largest = std::max<std::int64_t>(largest, std::abs(static_cast<std::int64_t>(coefs[i])));
    int headroom = 0;
    while (largest != 0 && headroom < 24 && (largest << (headroom + 1)) < (std::int64_t{1} << 30)) ++headroom;
    for (int i = 0; i < length; ++i) coefs[i] = static_cast<std::int32_t>(static_cast<std::int64_t>(coefs[i]) * (1LL << headroom));
    wma_fft(coefs, Log2(half), 0);
    const int shift = k - headroom;
    auto back = [shift](std::int32_t v) {
        if (shift >= 0) return Saturate32(static_cast<std::int64_t>(v) * (1LL << shift));
        return static_cast<std::int32_t>((static_cast<std::int64_t>(v) + (1LL << (-shift - 1))) >> -shift);
    };
    WmaRotation w1 = seeds.postForward;
    WmaRotation w2 = seeds.postBackward;
    std::uint32_t bits = 0;
    for (int q = 0; q < half / 2; ++q) {
        int q2 = half - 1 - q;
        std::int32_t ar, ai, br, bi;
        Rotate(coefs[2 * q], coefs[2 * q + 1], w1, &ar, &ai);
        Rotate(coefs[2 * q2], coefs[2 * q2 + 1], w2, &br, &bi);
        std::int32_t out[4] = {back(-ar), back(bi), back(-br), back(ai)};
        coefs[2 * q] = out[0];
        coefs[2 * q + 1] = out[1];
        coefs[length - 2 - 2 * q] = out[2];
        coefs[length - 1 - 2 * q] = out[3];
        for (std::int32_t v : out) bits |= static_cast<std::uint32_t>(std::abs(static_cast<std::int64_t>(v)));
        w1.advance();
        w2.advance();
    }
    if (peak) *peak = bits;
    return S_OK;
}
