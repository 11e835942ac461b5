// The MPEG-1/2 pixel kernels: the portable members' contracts, and every
// member of every table equal to the portable one byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "base/aligned_memory.h"
#include "mpeg/video_kernels.h"

using namespace mpegvideo;

namespace {

struct AlignedBlock {
    std::int16_t* p = static_cast<std::int16_t*>(AlignedMalloc(128, 1));
    AlignedBlock() { std::memset(p, 0, 128); }
    ~AlignedBlock() { AlignedFree(p); }
    AlignedBlock(const AlignedBlock&) = delete;
    AlignedBlock& operator=(const AlignedBlock&) = delete;
};

// Coefficients of four kinds: what a stream gives (12-bit, mostly low
// frequencies), anything a 12-bit dequantiser allows, any 16-bit value
// (which no stream produces, where the arithmetic wraps), and a DC alone or
// with a coefficient or two of the first row or column (the sparse blocks
// the transforms take shortcuts for).
void RandomBlock(std::mt19937& rng, int kind, std::int16_t* b) {
    std::uniform_int_distribution<int> any(-32768, 32767), wide(-2048, 2047), small(-300, 300), coin(0, 3);
    if (kind == 3) {
        std::memset(b, 0, 128);
        b[0] = static_cast<std::int16_t>(coin(rng) == 0 ? any(rng) : wide(rng));
        static const int kFirst[] = {1, 8, 2, 16, 9};
        for (int i = coin(rng); i < 3; ++i) b[kFirst[(i + coin(rng)) % 5]] = static_cast<std::int16_t>(small(rng));
        return;
    }
    for (int i = 0; i < 64; ++i) {
        if (kind == 0)
            b[i] = static_cast<std::int16_t>((i < 10 || coin(rng) == 0) ? small(rng) : 0);
        else if (kind == 1)
            b[i] = static_cast<std::int16_t>(wide(rng));
        else
            b[i] = static_cast<std::int16_t>(any(rng));
    }
}

}  // namespace

TEST(MpegVideoKernels, TransformsOfOneDcCoefficient) {
    struct Row {
        IdctFn fn;
        int samples;
    };
    const Row rows[] = {{IdctPortable, 64}, {Idct4x4Portable, 16}, {Idct2x2Portable, 4}};
    AlignedBlock b;
    for (const Row& r : rows) {
        std::memset(b.p, 0, 128);
        b.p[0] = 64;
        r.fn(b.p);
        for (int i = 0; i < r.samples; ++i) EXPECT_EQ(b.p[i], 8) << i;
    }
    // The smallest DC gives the lowest sample; an intra put writes 0.
    std::memset(b.p, 0, 128);
    b.p[0] = -2048;
    IdctPortable(b.p);
    for (int i = 0; i < 64; ++i) ASSERT_EQ(b.p[i], -256);
}

// Put and add limit every sample to 0..255, and blocks land where the
// picture structure, dct_type and scale say.
TEST(MpegVideoKernels, PutAddLimitsAndPlacesSamples) {
    std::vector<std::uint8_t> y(64 * 64, 0), cb(32 * 32, 0), cr(32 * 32, 0);
    AlignedBlock blocks[6];
    std::int16_t* ptrs[6];
    for (int i = 0; i < 6; ++i) ptrs[i] = blocks[i].p;
    PutAddArgs a{};
    a.blocks = ptrs;
    a.component = kBlockComponent;
    a.current = {y.data(), cb.data(), cr.data()};
    a.width = 64;
    a.chromaWidth = 32;
    a.pictureStructure = 3;
    a.chromaFormat = 1;
    a.blockCount = 6;
    for (int i = 0; i < 64; ++i) blocks[0].p[i] = 200;
    PutAddBlocksPortable(a);
    EXPECT_EQ(y[0], 255);
    std::fill(y.begin(), y.end(), 40);
    for (int i = 0; i < 64; ++i) blocks[0].p[i] = -300;
    a.add = 1;
    PutAddBlocksPortable(a);
    EXPECT_EQ(y[0], 0);
    EXPECT_EQ(y[8], 40);

    // At 1/2 size, luminance block 3 of the macroblock at (8, 8) starts at
    // row 12, column 12 (frame picture, dct_type 0).
    std::fill(y.begin(), y.end(), 0);
    for (auto& b : blocks) std::memset(b.p, 0, 128);
    for (int i = 0; i < 16; ++i) blocks[3].p[i] = 1;
    a.add = 1;
    a.shift = 1;
    a.x = a.y = 8;
    PutAddBlocksPortable(a);
    for (int r = 0; r < 64; ++r)
        for (int c = 0; c < 64; ++c)
            ASSERT_EQ(y[r * 64 + c], (r >= 12 && r < 16 && c >= 12 && c < 16) ? 1 : 0) << r << "," << c;

    // dct_type 1: block 2 takes the odd rows of the top half... of the
    // macroblock's rows: rows y+1, y+3, ... (field DCT).
    std::fill(y.begin(), y.end(), 0);
    for (auto& b : blocks) std::memset(b.p, 0, 128);
    for (int i = 0; i < 64; ++i) blocks[2].p[i] = 1;
    a.shift = 0;
    a.x = a.y = 0;
    a.dctType = 1;
    PutAddBlocksPortable(a);
    for (int r = 0; r < 16; ++r) EXPECT_EQ(y[r * 64], (r & 1) ? 1 : 0) << r;
}

// A vector of (3, -1) half samples uses xi 1, yi -1 and both half steps;
// a vector far outside the plane reads its edge samples.
TEST(MpegVideoKernels, PredictionHalfStepsAndEdges) {
    const int w = 32, h = 32;
    std::vector<std::uint8_t> src(w * h), dst(w * h, 0), cb(16 * 16, 128), cr(16 * 16, 128), dcb(16 * 16),
        dcr(16 * 16);
    for (int i = 0; i < w * h; ++i) src[i] = static_cast<std::uint8_t>((i * 7) & 255);
    PredictionArgs a{};
    a.src = {src.data(), cb.data(), cr.data()};
    a.dst = {dst.data(), dcb.data(), dcr.data()};
    a.lx = w;
    a.lx2 = 2 * w;
    a.w = 16;
    a.h = 8;
    a.x = 8;
    a.y = 8;
    a.dx = 3;
    a.dy = -1;
    a.chromaFormat = 1;
    a.width = w;
    a.height = h;
    a.chromaWidth = 16;
    a.chromaHeight = 16;
    FormPredictionPortable(a);
    auto s = [&](int row, int col) { return static_cast<int>(src[row * w + col]); };
    // Destination row y + 2r reads source rows y - 1 + 2r and y + 2r.
    for (int r = 0; r < 8; ++r) {
        for (int i = 0; i < 16; ++i) {
            const int row = 8 - 1 + 2 * r, col = 8 + 1 + i;
            const int p = (s(row, col) + s(row, col + 1) + s(row + 1, col) + s(row + 1, col + 1) + 2) >> 2;
            ASSERT_EQ(dst[(8 + 2 * r) * w + 8 + i], p) << r << "," << i;
        }
    }
    a.dx = -1000;
    a.dy = 4000;
    FormPredictionPortable(a);
    for (int r = 0; r < 8; ++r)
        for (int i = 0; i < 16; ++i) {
            // The first column of the last row, replicated.
            ASSERT_EQ(dst[(8 + 2 * r) * w + 8 + i], s(h - 1, 0)) << r << "," << i;
        }
}

// Every entry of every table at every CPU level equals the portable entry,
// over random blocks, planes and vectors.
TEST(MpegVideoKernels, EveryLevelEqualsPortable) {
    const MPEGVideoKernels& k = VideoKernels();
    std::mt19937 rng(1234);
    for (int level = 0; level < kKernelSlots; ++level) {
        if (level > 2) {
            // Levels the CPU detection never gives stay empty.
            EXPECT_EQ(k.idct8x8[level], nullptr);
            EXPECT_EQ(k.prediction[level], nullptr);
            continue;
        }
        SCOPED_TRACE(level);
        ASSERT_TRUE(k.idct8x8[level] && k.idct4x4[level] && k.idct2x2[level] && k.putAdd[level] &&
                    k.prediction[level] && k.clear[level]);
        // Transforms.
        const IdctFn portable[3] = {k.idct8x8[0], k.idct4x4[0], k.idct2x2[0]};
        const IdctFn member[3] = {k.idct8x8[level], k.idct4x4[level], k.idct2x2[level]};
        for (int t = 0; t < 3; ++t) {
            for (int n = 0; n < 1000; ++n) {
                AlignedBlock x, y;
                RandomBlock(rng, n % 4, x.p);
                std::memcpy(y.p, x.p, 128);
                portable[t](x.p);
                member[t](y.p);
                ASSERT_EQ(std::memcmp(x.p, y.p, 128), 0) << "transform " << t << " block " << n;
            }
        }
        // Put/add at every scale, structure, format and dct_type.
        for (int n = 0; n < 600; ++n) {
            const int shift = n % 4, format = 1 + (n / 4) % 3, structure = 1 + (n / 12) % 3, dct = (n / 36) % 2;
            const int count = format == 1 ? 6 : format == 2 ? 8 : 12;
            const int W = 64 >> shift, H = 64 >> shift, CW = format == 3 ? W : W / 2,
                      CH = format == 1 ? H / 2 : H;
            std::uniform_int_distribution<int> byte(0, 255);
            std::vector<std::uint8_t> planes[2][3];
            for (auto& set : planes) {
                set[0].resize(W * H);
                set[1].resize(CW * CH);
                set[2].resize(CW * CH);
            }
            for (int c = 0; c < 3; ++c) {
                for (auto& v : planes[0][c]) v = static_cast<std::uint8_t>(byte(rng));
                planes[1][c] = planes[0][c];
            }
            AlignedBlock blocks[12];
            std::int16_t* ptrs[12];
            std::uniform_int_distribution<int> coef(-700, 700);
            for (int i = 0; i < 12; ++i) {
                ptrs[i] = blocks[i].p;
                for (int j = 0; j < 64; ++j) blocks[i].p[j] = static_cast<std::int16_t>(coef(rng));
            }
            PutAddArgs a{};
            a.blocks = ptrs;
            a.component = kBlockComponent;
            a.width = W;
            a.chromaWidth = CW;
            a.pictureStructure = structure;
            a.chromaFormat = format;
            a.blockCount = count;
            a.x = 16 >> shift;
            a.y = 0;
            a.dctType = dct;
            a.add = n % 2;
            a.shift = shift;
            a.coded = static_cast<int>(rng() & 0xFFF);
            for (int s = 0; s < 2; ++s) {
                a.current = {planes[s][0].data(), planes[s][1].data(), planes[s][2].data()};
                (s == 0 ? k.putAdd[0] : k.putAdd[level])(a);
            }
            for (int c = 0; c < 3; ++c) ASSERT_EQ(planes[0][c], planes[1][c]) << "put/add case " << n;
        }
        // Prediction: every width of every scale, half steps, averaging,
        // vectors inside and outside the planes, both field parities.
        for (int n = 0; n < 1500; ++n) {
            const int W = 48, H = 48;
            std::uniform_int_distribution<int> byte(0, 255), vec(-40, 40), pick(0, 4), coin(0, 1);
            static const int kWidths[5] = {16, 8, 4, 2, 1};
            const int format = 1 + n % 3;
            const int CW = format == 3 ? W : W / 2, CH = format == 1 ? H / 2 : H;
            std::vector<std::uint8_t> src[3], dst[2][3];
            src[0].resize(W * H);
            src[1].resize(CW * CH);
            src[2].resize(CW * CH);
            for (auto& p : src)
                for (auto& v : p) v = static_cast<std::uint8_t>(byte(rng));
            for (int c = 0; c < 3; ++c) {
                dst[0][c] = src[c];
                std::reverse(dst[0][c].begin(), dst[0][c].end());
                dst[1][c] = dst[0][c];
            }
            const int w = kWidths[pick(rng)];
            const bool fieldBased = coin(rng);
            PredictionArgs a{};
            a.srcField = fieldBased ? coin(rng) : 0;
            a.dstField = fieldBased ? coin(rng) : 0;
            a.lx = fieldBased ? 2 * W : W;
            // Row step 2W (one field's rows), or W for a frame prediction made
            // in one call.
            a.lx2 = (!fieldBased && coin(rng)) ? W : 2 * W;
            a.w = w;
            a.h = std::max(1, w / (coin(rng) ? 1 : 2));
            a.x = (w * 2) % W;
            a.y = fieldBased ? 8 : 16;
            a.dx = vec(rng);
            a.dy = vec(rng);
            a.average = coin(rng);
            a.chromaFormat = format;
            a.width = W;
            a.height = H;
            a.chromaWidth = CW;
            a.chromaHeight = CH;
            a.src = {src[0].data(), src[1].data(), src[2].data()};
            for (int s = 0; s < 2; ++s) {
                a.dst = {dst[s][0].data(), dst[s][1].data(), dst[s][2].data()};
                (s == 0 ? k.prediction[0] : k.prediction[level])(a);
            }
            for (int c = 0; c < 3; ++c) ASSERT_EQ(dst[0][c], dst[1][c]) << "prediction case " << n << " plane " << c;
        }
        // Clear.
        AlignedBlock blocks[12];
        std::int16_t* ptrs[12];
        for (int i = 0; i < 12; ++i) {
            ptrs[i] = blocks[i].p;
            RandomBlock(rng, 2, blocks[i].p);
        }
        k.clear[level](ptrs, 11);
        for (int i = 0; i < 11; ++i)
            for (int j = 0; j < 64; ++j) ASSERT_EQ(blocks[i].p[j], 0);
        EXPECT_NE(blocks[11].p[0] | blocks[11].p[1] | blocks[11].p[2], 0);
    }
}

// A run of skipped macroblocks is predicted as one block of the run's width:
// at every level it gives the samples of its macroblocks predicted one by
// one, for every scale's width and format, with the vector inside the planes
// or reaching past an edge (the run then goes through the scratch block).
TEST(MpegVideoKernels, RunPredictedAtOnceEqualsItsMacroblocks) {
    const MPEGVideoKernels& k = VideoKernels();
    std::mt19937 rng(77);
    std::uniform_int_distribution<int> byte(0, 255), vec(-12, 12), far(-90, 90), coin(0, 1);
    const int W = 96, H = 32;
    for (int level = 0; level < 3; ++level) {
        SCOPED_TRACE(level);
        for (int n = 0; n < 360; ++n) {
            const int m = 16 >> (n % 4), format = 1 + (n / 4) % 3, count = 2 + (n / 12) % 3;
            const int CW = format == 3 ? W : W / 2, CH = format == 1 ? H / 2 : H;
            std::vector<std::uint8_t> src[3], dst[2][3];
            src[0].resize(W * H);
            src[1].resize(CW * CH);
            src[2].resize(CW * CH);
            for (auto& p : src)
                for (auto& v : p) v = static_cast<std::uint8_t>(byte(rng));
            for (int c = 0; c < 3; ++c) dst[0][c] = dst[1][c] = std::vector<std::uint8_t>(src[c].rbegin(), src[c].rend());
            PredictionArgs a{};
            a.lx = a.lx2 = W;
            a.h = m;
            a.x = m * (n % 3);
            a.y = m;
            const bool inside = coin(rng);
            a.dx = inside ? vec(rng) : far(rng);
            a.dy = inside ? vec(rng) : far(rng);
            a.average = coin(rng);
            a.chromaFormat = format;
            a.width = W;
            a.height = H;
            a.chromaWidth = CW;
            a.chromaHeight = CH;
            a.src = {src[0].data(), src[1].data(), src[2].data()};
            a.dst = {dst[0][0].data(), dst[0][1].data(), dst[0][2].data()};
            a.w = count * m;
            k.prediction[level](a);
            a.dst = {dst[1][0].data(), dst[1][1].data(), dst[1][2].data()};
            a.w = m;
            for (int i = 0; i < count; ++i, a.x += m) k.prediction[0](a);
            for (int c = 0; c < 3; ++c) ASSERT_EQ(dst[0][c], dst[1][c]) << "run case " << n << " plane " << c;
        }
    }
}
