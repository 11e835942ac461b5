/*
 * Turns transform coefficients and motion-compensated source samples into picture samples, and
 * supplies the table through which a kernel is chosen. A block is transformed in place, at full
 * size or reduced to 4x4 or 2x2, and the put/add step then finds its place in the frame and stores
 * it there as bytes. Adding reads the samples already in the frame, so the prediction must be
 * written first. A prediction whose source leaves the plane can go through a clamped scratch copy,
 * which spares the row loops any bounds checks. Apart from the constant table, nothing is kept
 * between calls.
 */
#include "mpeg/video_kernels.h"

#include "base/int_ops.h"
#include "mpeg/video_prediction.h"

#include <algorithm>
#include <cstring>

namespace mpegvideo {

namespace {

// A 32-bit value whose arithmetic wraps, as the transforms' registers do.
struct I32 {
    // Held unsigned because unsigned overflow is defined in C++ while signed overflow is not; s()
    // gives the signed view.
    std::uint32_t v;
    constexpr I32(std::int32_t x = 0) : v(static_cast<std::uint32_t>(x)) {}
    static constexpr I32 Raw(std::uint32_t u) {
        I32 r;
        r.v = u;
        return r;
    }
    constexpr std::int32_t s() const { return static_cast<std::int32_t>(v); }
};
constexpr I32 operator+(I32 a, I32 b) { return I32::Raw(a.v + b.v); }
constexpr I32 operator-(I32 a, I32 b) { return I32::Raw(a.v - b.v); }
// A negative factor works too, since the product modulo 2^32 has the same bits whether signed or
// unsigned.
constexpr I32 operator*(std::int32_t k, I32 a) { return I32::Raw(static_cast<std::uint32_t>(k) * a.v); }
constexpr I32 operator<<(I32 a, int n) { return I32::Raw(a.v << n); }
// Shifts the signed view so that the sign is kept. The result is a plain integer and must be
// wrapped in I32 again before further arithmetic that may overflow.
constexpr std::int32_t operator>>(I32 a, int n) { return a.s() >> n; }

// Drops the high bits without saturating: 40000 becomes -25536.
constexpr std::int16_t Low16(std::int32_t v) { return static_cast<std::int16_t>(v); }
constexpr std::int16_t Clip256(std::int32_t v) { return static_cast<std::int16_t>(std::clamp(v, -256, 255)); }
using base::Clamp255;

// Chen-Wang constants: 2048 x sqrt(2) x cos(k pi / 16) and their sums.
constexpr int W1 = 2841, W2 = 2676, W3 = 2408, W5 = 1609, W6 = 1108, W7 = 565;

// The last stages of both passes, from the even part's x8 (sum), x0
// (difference), x2 and x3 and the odd part's x4 to x7: the eight outputs
// before their final shift.
inline void IdctOutputs(I32 x0, I32 x2, I32 x3, I32 x4, I32 x5, I32 x6, I32 x7, I32 x8, I32 out[8]) {
    // The inputs are reused as temporaries, so the order of these statements matters: x4 must give
    // its sum to x1 before it takes the difference, and likewise for x5, x7, x8 and x0.
    const I32 x1 = x4 + x6;
    x4 = x4 - x6;
    x6 = x5 + x7;
    x5 = x5 - x7;
    x7 = x8 + x3;
    x8 = x8 - x3;
    x3 = x0 + x2;
    x0 = x0 - x2;
    // 181/256 approximates 1/sqrt(2), and 128 rounds the shift by 8. x2 has to be computed first,
    // because the next line overwrites x4.
    x2 = I32((181 * (x4 + x5) + 128) >> 8);
    x4 = I32((181 * (x4 - x5) + 128) >> 8);
    out[0] = x7 + x1;
    out[1] = x3 + x2;
    out[2] = x0 + x4;
    out[3] = x8 + x6;
    out[4] = x8 - x6;
    out[5] = x0 - x4;
    out[6] = x3 - x2;
    out[7] = x7 - x1;
}

// Transforms one row in place, leaving results scaled up by 8 for the column pass to remove. The
// shortcut equals the full path: with b[0] = 5 alone, (5 * 2048 + 128) >> 8 is 40, the same as 5 *
// 8.
void IdctRow(std::int16_t* b) {
    if (!(b[1] | b[2] | b[3] | b[4] | b[5] | b[6] | b[7])) {
        const std::int16_t dc = Low16(b[0] * 8);
        for (int i = 0; i < 8; ++i) b[i] = dc;
        return;
    }
    I32 x0 = (I32(b[0]) << 11) + 128, x1 = I32(b[4]) << 11;
    I32 x2 = b[6], x3 = b[2], x4 = b[1], x5 = b[7], x6 = b[5], x7 = b[3], x8;
    // Each rotation takes three multiplications instead of four by sharing one product: x4 becomes
    // W1 * x4 + W7 * x5, and x5 becomes W7 * x4 - W1 * x5, both in terms of the old values.
    x8 = W7 * (x4 + x5);
    x4 = x8 + (W1 - W7) * x4;
    x5 = x8 - (W1 + W7) * x5;
    x8 = W3 * (x6 + x7);
    x6 = x8 - (W3 - W5) * x6;
    x7 = x8 - (W3 + W5) * x7;
    x8 = x0 + x1;
    x0 = x0 - x1;
    x1 = W6 * (x3 + x2);
    x2 = x1 - (W2 + W6) * x2;
    x3 = x1 + (W2 - W6) * x3;
    I32 out[8];
    IdctOutputs(x0, x2, x3, x4, x5, x6, x7, x8, out);
    for (int k = 0; k < 8; ++k) b[k] = Low16(out[k] >> 8);
}

// Transforms one column in place, stepping 8 values between rows. It expects the row pass's
// output, so a lone value of 40 gives (40 + 32) >> 6 = 1 in all eight rows.
void IdctColumn(std::int16_t* b) {
    if (!(b[8] | b[16] | b[24] | b[32] | b[40] | b[48] | b[56])) {
        const std::int16_t dc = Clip256((b[0] + 32) >> 6);
        for (int i = 0; i < 8; ++i) b[8 * i] = dc;
        return;
    }
    // 8192 is half of 2^14 and rounds the final shift by 14. The factor 256 matches the odd and
    // even products below, whose 2048 scale loses 3 bits.
    I32 x0 = (I32(b[0]) << 8) + 8192, x1 = I32(b[32]) << 8;
    I32 x2 = b[48], x3 = b[16], x4 = b[8], x5 = b[56], x6 = b[40], x7 = b[24], x8;
    // The 4 rounds the shift by 3 and is added once to the shared product, so both results derived
    // from it carry it.
    x8 = W7 * (x4 + x5) + 4;
    x4 = I32((x8 + (W1 - W7) * x4) >> 3);
    x5 = I32((x8 - (W1 + W7) * x5) >> 3);
    x8 = W3 * (x6 + x7) + 4;
    x6 = I32((x8 - (W3 - W5) * x6) >> 3);
    x7 = I32((x8 - (W3 + W5) * x7) >> 3);
    x8 = x0 + x1;
    x0 = x0 - x1;
    x1 = W6 * (x3 + x2) + 4;
    x2 = I32((x1 - (W2 + W6) * x2) >> 3);
    x3 = I32((x1 + (W2 - W6) * x3) >> 3);
    I32 out[8];
    IdctOutputs(x0, x2, x3, x4, x5, x6, x7, x8, out);
    for (int k = 0; k < 8; ++k) b[8 * k] = Clip256(out[k] >> 14);
}

// One step of the 4x4 transform: pair averages of the 8-point inverse DCT
// (input 4 contributes nothing to them).
inline void Step4(I32 r0, I32 r1, I32 r2, I32 r3, I32 r5, I32 r6, I32 r7, int q, std::int32_t* out) {
    // The even part is e combined with r0. Outputs 0 and 3, and 1 and 2, differ only in the sign
    // of the odd part, so two odd sums serve four outputs.
    const I32 e = 15137 * r2 - 6270 * r6;
    const I32 a = (r0 << 14) + e, b = (r0 << 14) - e;
    const I32 o1 = 20995 * r1 + 7373 * r3 - 4926 * r5 - 4176 * r7;
    const I32 o2 = 8697 * r1 - 17799 * r3 + 11893 * r5 - 1730 * r7;
    out[0] = (a + o1) >> q;
    out[1] = (b + o2) >> q;
    out[2] = (b - o2) >> q;
    out[3] = (a - o1) >> q;
}

// One step of the 2x2 transform: averages of four (inputs 2, 4, 6 add
// nothing).
inline void Step2(I32 r0, I32 r1, I32 r3, I32 r5, I32 r7, int q, std::int32_t* out) {
    const I32 o = 29692 * r1 - 10426 * r3 + 6967 * r5 - 5906 * r7;
    out[0] = ((r0 << 15) + o) >> q;
    out[1] = ((r0 << 15) - o) >> q;
}

}  // namespace

// Finds the first sample and row step of block c, whose side n is already scaled; x and y are
// added unscaled, so they must be in output samples. Bit 0 of c selects the right half for
// luminance and bit 1 the lower half.
BlockPlace PlaceBlock(const PutAddArgs& a, int c, int n) {
    const bool field = a.pictureStructure != 3;
    if (a.component[c] == 0) {
        std::uint8_t* base = a.current.y + a.x + ((c & 1) ? n : 0);
        if (field) return {base + static_cast<std::ptrdiff_t>(a.y + ((c & 2) ? n : 0)) * 2 * a.width, 2 * a.width};
        // The two fields' lines are interleaved, so the lower blocks start one row down instead of
        // n. With n = 8, block 3 covers rows y + 1, y + 3 up to y + 15.
        if (a.dctType) return {base + static_cast<std::ptrdiff_t>(a.y + ((c >> 1) & 1)) * a.width, 2 * a.width};
        return {base + static_cast<std::ptrdiff_t>(a.y + ((c & 2) ? n : 0)) * a.width, a.width};
    }
    // Chroma is halved across except in 4:4:4, and halved down only in 4:2:0.
    const int cx = a.chromaFormat == 3 ? a.x : a.x >> 1;
    const int cy = a.chromaFormat == 1 ? a.y >> 1 : a.y;
    std::uint8_t* plane = a.component[c] == 1 ? a.current.cb : a.current.cr;
    // Chroma blocks 8 to 11 form the right-hand column, hence bit 3 here where luminance uses bit
    // 0.
    std::uint8_t* base = plane + cx + ((c & 8) ? n : 0);
    const int cw = a.chromaWidth;
    if (field) return {base + static_cast<std::ptrdiff_t>(cy + ((c & 2) ? n : 0)) * 2 * cw, 2 * cw};
    // In 4:2:0 a single block per component covers the macroblock's whole chroma height, so there
    // is no lower block to interleave with and dctType is ignored.
    if (a.dctType && a.chromaFormat != 1)
        return {base + static_cast<std::ptrdiff_t>(cy + ((c >> 1) & 1)) * cw, 2 * cw};
    return {base + static_cast<std::ptrdiff_t>(cy + ((c & 2) ? n : 0)) * cw, cw};
}


const std::uint8_t kBlockComponent[12] = {0, 0, 0, 0, 1, 2, 1, 2, 1, 2, 1, 2};

void IdctPortable(std::int16_t* block) {
    // A block of its DC coefficient alone (common in inter blocks) is one
    // value throughout, the one both passes' zero shortcuts give.
    std::uint64_t words[16];
    // Copying into 64-bit words lets 16 ORs test all 64 coefficients. The first word is rebuilt
    // with the DC value zeroed, which works for either byte order.
    std::memcpy(words, block, sizeof words);
    const std::int16_t head[4] = {0, block[1], block[2], block[3]};
    std::memcpy(&words[0], head, sizeof head);
    std::uint64_t ac = 0;
    for (const std::uint64_t w : words) ac |= w;
    if (!ac) {
        // Low16 repeats the wrap of the row shortcut. A DC of 4096 becomes -32768 and ends as
        // -256, as the two passes would give; without it the result would be 255.
        const std::int16_t v = Clip256((Low16(block[0] * 8) + 32) >> 6);
        for (int i = 0; i < 64; ++i) block[i] = v;
        return;
    }
    for (int r = 0; r < 8; ++r) IdctRow(block + 8 * r);
    for (int c = 0; c < 8; ++c) IdctColumn(block + c);
}

// The columns go to t before anything is written back, because the packed 4x4 result overwrites
// coefficients that later columns still need. Shifts of 12 and 19 remove both passes' 2^14 gains
// and divide by 8: a lone DC of 40 becomes 160, then 5.
void Idct4x4Portable(std::int16_t* block) {
    std::int32_t t[4][8] = {};
    for (int c = 0; c < 8; ++c) {
        if (c == 4) continue;
        const std::int16_t* b = block + c;
        std::int32_t out[4];
        // b[32] is left out of the test since Step4 takes no input 4; a column holding only that
        // value still gets the right result.
        if (!(b[8] | b[16] | b[24] | b[40] | b[48] | b[56])) {
            out[0] = out[1] = out[2] = out[3] = (I32(b[0]) << 2).s();
        } else {
            Step4(b[0], b[8], b[16], b[24], b[40], b[48], b[56], 12, out);
        }
        for (int k = 0; k < 4; ++k) t[k][c] = out[k];
    }
    for (int k = 0; k < 4; ++k) {
        std::int32_t out[4];
        const std::int32_t* r = t[k];
        Step4(r[0], r[1], r[2], r[3], r[5], r[6], r[7], 19, out);
        for (int i = 0; i < 4; ++i) block[4 * k + i] = Low16(out[i]);
    }
}

// Works as the 4x4 transform does, with a gain of 2^15 per pass and shifts of 13 and 20. Columns
// 2, 4 and 6 are skipped because the second pass never reads them.
void Idct2x2Portable(std::int16_t* block) {
    static constexpr int kColumns[5] = {0, 1, 3, 5, 7};
    std::int32_t t[2][8] = {};
    for (int c : kColumns) {
        const std::int16_t* b = block + c;
        std::int32_t out[2];
        if (!(b[8] | b[24] | b[40] | b[56])) {
            out[0] = out[1] = (I32(b[0]) << 2).s();
        } else {
            Step2(b[0], b[8], b[24], b[40], b[56], 13, out);
        }
        t[0][c] = out[0];
        t[1][c] = out[1];
    }
    for (int k = 0; k < 2; ++k) {
        std::int32_t out[2];
        const std::int32_t* r = t[k];
        Step2(r[0], r[1], r[3], r[5], r[7], 20, out);
        block[2 * k] = Low16(out[0]);
        block[2 * k + 1] = Low16(out[1]);
    }
}

namespace {

// The blocks of one macroblock, N samples square: the row length fixed, so
// that the compiler makes whole-row operations of the common sizes.
template <int N, bool kAdd>
void PutAddBlocksOfSize(const PutAddArgs& a) {
    for (int c = 0; c < a.blockCount; ++c) {
        // The default mask of -1 has every bit set, so all blocks are added.
        if (kAdd && !((a.coded >> c) & 1)) continue;
        const BlockPlace place = PlaceBlock(a, c, N);
        const std::int16_t* coef = a.blocks[c];
        std::uint8_t* row = place.p;
        for (int r = 0; r < N; ++r, row += place.step, coef += N) {
#if defined(__GNUC__)
            // Intra macroblocks have no prediction that brought their rows in.
            if (!kAdd) __builtin_prefetch(row + 64);
#endif
            // The sum is formed as an int before clamping, so 200 + 100 is stored as 255 instead
            // of wrapping to 44.
            for (int i = 0; i < N; ++i) row[i] = Clamp255((kAdd ? row[i] : 128) + coef[i]);
        }
    }
}

template <int N>
void PutAddBlocksOfSize(const PutAddArgs& a) {
    a.add ? PutAddBlocksOfSize<N, true>(a) : PutAddBlocksOfSize<N, false>(a);
}

}  // namespace

// The block side is 8 >> shift, and coefficients are read packed at that side, so the shift must
// match the transform that was run. The last case reads only the first value of each block.
void PutAddBlocksPortable(const PutAddArgs& a) {
    switch (a.shift) {
        case 0:
            return PutAddBlocksOfSize<8>(a);
        case 1:
            return PutAddBlocksOfSize<4>(a);
        case 2:
            return PutAddBlocksOfSize<2>(a);
        default:
            return PutAddBlocksOfSize<1>(a);
    }
}

// Wipes all 64 values even after a reduced transform, which overwrites only the start of the block
// and leaves old coefficients behind it.
void ClearBlocksPortable(std::int16_t* const* blocks, int count) {
    for (int i = 0; i < count; ++i) std::memset(blocks[i], 0, 64 * sizeof(std::int16_t));
}

namespace {

// One row of one prediction case.
template <bool XH, bool YH, bool AVG>
inline void PredictRow(const std::uint8_t* s, std::uint8_t* d, int lx, int w) {
#if defined(__GNUC__)
    // The macroblocks to the right read and write the next cache lines of
    // the rows: asked for now, they are there when they come.
    __builtin_prefetch(s + 64);
    // A prefetch is a hint that cannot fault, so these addresses may lie past the end of a plane.
    __builtin_prefetch(d + 64);
#endif
    if constexpr (!XH && !YH && !AVG) {
        std::memcpy(d, s, static_cast<std::size_t>(w));
        return;
    }
    for (int i = 0; i < w; ++i) {
        int p;
        if constexpr (!XH && !YH)
            p = s[i];
        else if constexpr (!YH)
            p = (s[i] + s[i + 1] + 1) >> 1;
        else if constexpr (!XH)
            p = (s[i] + s[i + lx] + 1) >> 1;
        else
            p = (s[i] + s[i + 1] + s[i + lx] + s[i + lx + 1] + 2) >> 2;
        // The half-sample value is already rounded, and this rounds again. Source 10 and 11 give
        // 11, which with 12 in the destination gives 12; a single rounding of the exact mean 11.25
        // would give 11.
        if constexpr (AVG) p = (d[i] + p + 1) >> 1;
        d[i] = static_cast<std::uint8_t>(p);
    }
}

// One case of the prediction, the half-sample steps and averaging fixed so
// that the loop has no branches; the common widths fixed too, so that their
// rows compile to whole-row moves.
template <bool XH, bool YH, bool AVG>
void PredictRows(const BlockPrediction& b) {
    // Locals: the stores below could otherwise alias the arguments.
    const std::uint8_t* s = b.s;
    std::uint8_t* d = b.d;
    const int lx = b.lx, sstep = b.sstep, dstep = b.dstep, w = b.w, h = b.h;
    if (w == 16) {
        for (int r = 0; r < h; ++r, s += sstep, d += dstep) PredictRow<XH, YH, AVG>(s, d, lx, 16);
    } else if (w == 8) {
        for (int r = 0; r < h; ++r, s += sstep, d += dstep) PredictRow<XH, YH, AVG>(s, d, lx, 8);
    } else {
        for (int r = 0; r < h; ++r, s += sstep, d += dstep) PredictRow<XH, YH, AVG>(s, d, lx, w);
    }
}

}  // namespace

void PredictBlockPortable(const BlockPrediction& b) {
    // The order follows the index built below: bit 0 is xh, bit 1 yh, bit 2 average. Setting xh
    // and average selects entry 5, the case <true, false, true>.
    static constexpr PredictBlockFn kCases[8] = {
        PredictRows<false, false, false>, PredictRows<true, false, false>, PredictRows<false, true, false>,
        PredictRows<true, true, false>,   PredictRows<false, false, true>, PredictRows<true, false, true>,
        PredictRows<false, true, true>,   PredictRows<true, true, true>,
    };
    kCases[(b.xh ? 1 : 0) | (b.yh ? 2 : 0) | (b.average ? 4 : 0)](b);
}

// Copies the needed source samples into scratch with coordinates clamped to the plane, then runs
// the ordinary predictor on that copy and writes straight to d. The plane must be at least one
// sample wide and high for the clamps to have a valid range.
void PredictThroughScratch(const ComponentPlane& p, std::uint8_t* d, int rowUnit, int rowStep, int lx2, int w, int h,
                           long baseRow, long col0, int xh, int yh, int average, PredictBlockFn predict) {
    const int stride = p.width;
    // Scratch: destination row r reads scratch row 2r and, below it, 2r + 1.
    constexpr int kScratchStride = 32;
    alignas(16) std::uint8_t scratch[2 * 16 * kScratchStride];
    // The added 2 keeps the parity right above the plane, where % gives a negative remainder: row
    // -3 yields 1.
    const int parity = static_cast<int>(((baseRow % 2) + 2) % 2);
    auto clampRow = [&](long row) -> long {
        if (rowUnit == 2) {
            // Stay on rows of the source field's parity.
            const long first = parity, last = ((p.height - 1) % 2 == parity) ? p.height - 1 : p.height - 2;
            // A plane one row high has no row of parity 1 (first is 1, last is -1), so any row
            // inside the plane is accepted.
            if (last < first) return std::clamp<long>(row, 0, p.height - 1);
            if (row < first) return first;
            if (row > last) return last;
            return row;
        }
        return std::clamp<long>(row, 0, p.height - 1);
    };
    // These caps keep the copy inside scratch. The extra column read for a horizontal half step
    // counts towards cols but not towards the predicted width: w = 16 with xh = 1 copies 17 and
    // predicts 16. Larger areas have to come in pieces.
    const int rows = std::min(h, 16), cols = std::min(w + xh, kScratchStride), width = cols - xh;
    for (int r = 0; r < rows; ++r) {
        for (int k = 0; k < 1 + yh; ++k) {
            // Both rows of a vertical half step are clamped separately, so at the bottom edge they
            // can be the same row. Without yh the odd scratch rows stay unset, and predict must
            // not read them.
            const long row = clampRow(baseRow + static_cast<long>(rowStep) * r + rowUnit * k);
            const std::uint8_t* srow = p.src + row * stride;
            std::uint8_t* out = scratch + (2 * r + k) * kScratchStride;
            // Columns outside the plane repeat the edge sample: col0 = -3 reads columns 0, 0, 0,
            // 0, 1 and so on.
            for (int i = 0; i < cols; ++i) out[i] = srow[std::clamp<long>(col0 + i, 0, p.width - 1)];
        }
    }
    predict({scratch, d, kScratchStride, 2 * kScratchStride, lx2, width, rows, xh, yh, average});
}

// The SIMD member instantiates the same template, so the two differ only in the block predictor
// passed in.
void FormPredictionPortable(const PredictionArgs& a) { FormPrediction<PredictBlockPortable>(a); }

const MPEGVideoKernels& VideoKernels() {
    // Built once, on the first call, and valid until the program ends. The rows must follow the
    // member order of MPEGVideoKernels. Slots not listed are null, so a caller must pick only 0 to
    // 2.
    static const MPEGVideoKernels kernels = {
        {IdctPortable, IdctSSE2, IdctPortable},
        {Idct4x4Portable, Idct4x4Portable, Idct4x4Portable},
        {Idct2x2Portable, Idct2x2Portable, Idct2x2Portable},
        {PutAddBlocksPortable, PutAddBlocksSSE2, PutAddBlocksPortable},
        {FormPredictionPortable, FormPredictionSIMD, FormPredictionSIMD},
        {ClearBlocksPortable, ClearBlocksSSE2, ClearBlocksPortable},
    };
    return kernels;
}

}  // namespace mpegvideo
