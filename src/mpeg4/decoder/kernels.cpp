// Portable kernels: the reference routines of every table entry.
#include "mpeg4/decoder/kernels.h"

#include <algorithm>
#include <cstring>

#include "base/simd_caps.h"
#include "mpeg4/decoder/idct_tables.h"

namespace {

inline std::uint8_t Clip255(int v) { return static_cast<std::uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }
inline std::int16_t Sat16(int v) {
    return static_cast<std::int16_t>(v < -32768 ? -32768 : (v > 32767 ? 32767 : v));
}
inline std::int16_t MulHi(std::int16_t a, std::int16_t b) {
    return static_cast<std::int16_t>((static_cast<std::int32_t>(a) * b) >> 16);
}
inline int Sat2048(int v) { return v < -2048 ? -2048 : (v > 2047 ? 2047 : v); }

void AddBlock(const std::int16_t* block, std::uint8_t* dst, int stride) {
    for (int y = 0; y < 8; ++y, dst += stride, block += 8)
        for (int x = 0; x < 8; ++x) dst[x] = Clip255(dst[x] + block[x]);
}

void PutBlock(const std::int16_t* block, std::uint8_t* dst, int stride) {
    for (int y = 0; y < 8; ++y, dst += stride, block += 8)
        for (int x = 0; x < 8; ++x) dst[x] = Clip255(block[x]);
}

template <int W>
void Copy(const std::uint8_t* src, std::uint8_t* dst, int ss, int ds, int rows) {
    for (int y = 0; y < rows; ++y, src += ss, dst += ds) std::memcpy(dst, src, W);
}

template <int W>
void HpelH(const std::uint8_t* src, std::uint8_t* dst, int ss, int ds, int rows, int rounding) {
    for (int y = 0; y < rows; ++y, src += ss, dst += ds)
        for (int x = 0; x < W; ++x) dst[x] = static_cast<std::uint8_t>((src[x] + src[x + 1] + 1 - rounding) >> 1);
}

template <int W>
void HpelV(const std::uint8_t* src, std::uint8_t* dst, int ss, int ds, int rows, int rounding) {
    for (int y = 0; y < rows; ++y, src += ss, dst += ds)
        for (int x = 0; x < W; ++x)
            dst[x] = static_cast<std::uint8_t>((src[x] + src[x + ss] + 1 - rounding) >> 1);
}

template <int W>
void HpelHV(const std::uint8_t* src, std::uint8_t* dst, int ss, int ds, int rows, int rounding) {
    for (int y = 0; y < rows; ++y, src += ss, dst += ds)
        for (int x = 0; x < W; ++x)
            dst[x] = static_cast<std::uint8_t>(
                (src[x] + src[x + 1] + src[x + ss] + src[x + ss + 1] + 2 - rounding) >> 2);
}

template <int W>
void Avg(const std::uint8_t* src, std::uint8_t* dst, int ss, int ds, int rows) {
    for (int y = 0; y < rows; ++y, src += ss, dst += ds)
        for (int x = 0; x < W; ++x) dst[x] = static_cast<std::uint8_t>((src[x] + dst[x] + 1) >> 1);
}

template <int W>
void AvgH(const std::uint8_t* src, std::uint8_t* dst, int ss, int ds, int rows) {
    for (int y = 0; y < rows; ++y, src += ss, dst += ds)
        for (int x = 0; x < W; ++x) {
            int p = (src[x] + src[x + 1] + 1) >> 1;
            dst[x] = static_cast<std::uint8_t>((p + dst[x] + 1) >> 1);
        }
}

template <int W>
void AvgV(const std::uint8_t* src, std::uint8_t* dst, int ss, int ds, int rows) {
    for (int y = 0; y < rows; ++y, src += ss, dst += ds)
        for (int x = 0; x < W; ++x) {
            int p = (src[x] + src[x + ss] + 1) >> 1;
            dst[x] = static_cast<std::uint8_t>((p + dst[x] + 1) >> 1);
        }
}

template <int W>
void AvgHV(const std::uint8_t* src, std::uint8_t* dst, int ss, int ds, int rows) {
    for (int y = 0; y < rows; ++y, src += ss, dst += ds)
        for (int x = 0; x < W; ++x) {
            int p = (src[x] + src[x + 1] + src[x + ss] + src[x + ss + 1] + 2) >> 2;
            dst[x] = static_cast<std::uint8_t>((p + dst[x] + 1) >> 1);
        }
}

void ClearBlock(std::int16_t* block) { std::memset(block, 0, 64 * sizeof(std::int16_t)); }

void DequantH263(const std::int16_t* src, std::int16_t* dst, int q, const std::int16_t*) {
    int k = (q & 1) ? q : q - 1;
    for (int i = 0; i < 64; ++i) {
        int c = src[i];
        int v = c == 0 ? 0 : (c > 0 ? 2 * q * c + k : 2 * q * c - k);
        dst[i] = Sat16(v);
    }
}

void DequantMpegIntra(const std::int16_t* src, std::int16_t* dst, int q, const std::int16_t* w) {
    int sum = src[0] & 1;
    dst[0] = 0;
    for (int i = 1; i < 64; ++i) {
        int c = src[i];
        int v = (c * q * w[i]) / 8;
        v = Sat2048(v);
        dst[i] = static_cast<std::int16_t>(v);
        sum += v;
    }
    if (!(sum & 1)) dst[63] = static_cast<std::int16_t>(dst[63] ^ 1);
}

void DequantMpegInter(const std::int16_t* src, std::int16_t* dst, int q, const std::int16_t* w) {
    int sum = 0;
    for (int i = 0; i < 64; ++i) {
        int c = src[i];
        int v = 0;
        if (c != 0) v = ((2 * c + (c > 0 ? 1 : -1)) * q * w[i]) / 16;
        v = Sat2048(v);
        dst[i] = static_cast<std::int16_t>(v);
        sum += v;
    }
    if (!(sum & 1)) dst[63] = static_cast<std::int16_t>(dst[63] ^ 1);
}

const MPEG4KernelTable kPortableTable = {
    AddBlock,      PutBlock,      Copy<8>,      HpelH<8>,      HpelV<8>,       HpelHV<8>,
    Copy<16>,      HpelH<16>,     HpelV<16>,    HpelHV<16>,    Avg<16>,        AvgH<16>,
    AvgV<16>,      AvgHV<16>,     Avg<8>,       AvgH<8>,       AvgV<8>,        AvgHV<8>,
    ClearBlock,    mpeg4_portable::idct,        DequantH263,   DequantMpegIntra, DequantMpegInter,
};

}  // namespace

namespace mpeg4_portable {

void idct(std::int16_t* block) {
    using namespace mpeg4_idct;
    std::int16_t r[64];
    for (int row = 0; row < 8; ++row) {
        const std::int16_t* x = block + row * 8;
        const std::int16_t(*w)[8] = kRowMatrix[kRowGroup[row]];
        for (int n = 0; n < 8; ++n) {
            // Sums wrap modulo 2^32 as the vector routine's do (coefficients
            // within -2048..2047 never come near that).
            std::uint32_t s = static_cast<std::uint32_t>(kRowRounding[row]);
            for (int k = 0; k < 8; ++k) s += static_cast<std::uint32_t>(static_cast<std::int32_t>(x[k]) * w[n][k]);
            r[row * 8 + n] = Sat16(static_cast<std::int32_t>(s) >> 11);
        }
    }
    for (int n = 0; n < 8; ++n) {
        std::int16_t x[8];
        for (int i = 0; i < 8; ++i) x[i] = r[i * 8 + n];
        std::int16_t tp04 = Sat16(x[0] + x[4]), tm04 = Sat16(x[0] - x[4]);
        std::int16_t tp26 = Sat16(x[2] + MulHi(x[6], kTan2)), tm26 = Sat16(MulHi(x[2], kTan2) - x[6]);
        std::int16_t a0 = Sat16(tp04 + tp26), a3 = Sat16(tp04 - tp26);
        std::int16_t a1 = Sat16(tm04 + tm26), a2 = Sat16(tm04 - tm26);
        std::int16_t tp17 = Sat16(x[1] + MulHi(x[7], kTan1)), tm17 = Sat16(MulHi(x[1], kTan1) - x[7]);
        std::int16_t t3 = Sat16(x[3] + MulHi(x[3], kTan3m1)), t5 = Sat16(x[5] + MulHi(x[5], kTan3m1));
        std::int16_t tp35 = Sat16(x[3] + t5), tm35 = Sat16(t3 - x[5]);
        std::int16_t b0 = Sat16(tp17 + tp35), b3 = Sat16(tm17 - tm35);
        std::int16_t u = Sat16(tp17 - tp35), v = Sat16(tm17 + tm35);
        std::int16_t p = Sat16(u + v), q = Sat16(u - v);
        std::int16_t b1 = Sat16(p + MulHi(p, kCos4m1)), b2 = Sat16(q + MulHi(q, kCos4m1));
        block[0 * 8 + n] = static_cast<std::int16_t>(Sat16(a0 + b0) >> 6);
        block[1 * 8 + n] = static_cast<std::int16_t>(Sat16(a1 + b1) >> 6);
        block[2 * 8 + n] = static_cast<std::int16_t>(Sat16(a2 + b2) >> 6);
        block[3 * 8 + n] = static_cast<std::int16_t>(Sat16(a3 + b3) >> 6);
        block[4 * 8 + n] = static_cast<std::int16_t>(Sat16(a3 - b3) >> 6);
        block[5 * 8 + n] = static_cast<std::int16_t>(Sat16(a2 - b2) >> 6);
        block[6 * 8 + n] = static_cast<std::int16_t>(Sat16(a1 - b1) >> 6);
        block[7 * 8 + n] = static_cast<std::int16_t>(Sat16(a0 - b0) >> 6);
    }
}

}  // namespace mpeg4_portable

namespace {

// One pass of the quarter-sample filter over n samples of a line whose
// samples are step apart, mirrored at both ends of the n + 1 samples.
inline void QpelLine(const std::uint8_t* p, int step, int n, int frac, int rounding, std::uint8_t* out,
                     int out_step) {
    auto at = [&](int i) -> int {
        if (i < 0) i = -1 - i;
        if (i > n) i = 2 * n + 1 - i;
        return p[i * step];
    };
    for (int x = 0; x < n; ++x) {
        int v;
        if (frac == 0) {
            v = at(x);
        } else {
            int h = (160 * (at(x) + at(x + 1)) - 48 * (at(x - 1) + at(x + 2)) + 24 * (at(x - 2) + at(x + 3)) -
                     8 * (at(x - 3) + at(x + 4)) + 128 - rounding) >> 8;
            h = h < 0 ? 0 : (h > 255 ? 255 : h);
            if (frac == 2)
                v = h;
            else if (frac == 1)
                v = (at(x) + h + 1 - rounding) >> 1;
            else
                v = (at(x + 1) + h + 1 - rounding) >> 1;
        }
        out[x * out_step] = static_cast<std::uint8_t>(v);
    }
}

}  // namespace

void mpeg4_qpel_predict(const std::uint8_t* ref, int vx, int vy, std::uint8_t* dst, int ref_stride, int size,
                        int rounding, std::uint8_t* work, std::uint8_t* pass) {
    int w = size == 0 ? 16 : size;
    int h = size == 0 ? 8 : size;
    int stride = size == 0 ? ref_stride * 2 : ref_stride;
    if (size == 0) vy >>= 1;
    int ix = vx >> 2, iy = vy >> 2;
    int fx = vx & 3, fy = vy & 3;
    const std::uint8_t* src = ref + iy * stride + ix;
    // Horizontal pass over h + 1 rows into pass (row stride 24).
    for (int y = 0; y <= h; ++y) {
        std::memcpy(work + y * 24, src + y * stride, static_cast<std::size_t>(w + 1));
        QpelLine(work + y * 24, 1, w, fx, rounding, pass + y * 24, 1);
    }
    // Vertical pass by column.
    for (int x = 0; x < w; ++x) QpelLine(pass + x, 24, h, fy, rounding, dst + x, w);
}

const MPEG4KernelTable* mpeg4_portable_kernel_table() { return &kPortableTable; }

const MPEG4KernelTable* mpeg4_sse2_kernel_table();

const MPEG4KernelTable* mpeg4_kernel_table(int level) {
    if (level == kSimdLevelSse2) return mpeg4_sse2_kernel_table();
    return &kPortableTable;
}

const MPEG4KernelTable* mpeg4_kernel_table_for_cpu() { return mpeg4_kernel_table(SimdCaps().level); }
