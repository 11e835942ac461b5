// Every subtype pair of the selection table against the reference model,
// on colour bars of 64 x 48 and on small and odd sizes, with buffers of
// exactly the size the formats need (so ASan sees any byte read or written
// outside the pictures).
#include <gtest/gtest.h>

#include <memory>

#include "pixconv/pixel_format_converter.h"
#include "pixconv_test_util.h"

using namespace pixtest;

namespace {

struct Size {
    int w, h;
};

// Exact-size heap copies, so that a stray access lands in a redzone.
std::unique_ptr<std::uint8_t[]> Exact(const Bytes& b) {
    auto p = std::make_unique<std::uint8_t[]>(b.size());
    std::copy(b.begin(), b.end(), p.get());
    return p;
}

// Kernel sets: -1 chosen by size (vector members included), 0 plain, 1 MMX
// with the portable members only.
void CheckPair(int matrix, int src, int dst, Size s, int set) {
    pixconv_testing::ForceKernelSet(set >= 0 ? set : -1);
    pixconv_testing::EnableVectorKernels(set < 0);
    PixelFormatConverter c;
    const std::int32_t code = c.Init(matrix, dst, src, s.w, s.h);
    const bool mmx = c.UsesMmxSet();
    pixconv_testing::ForceKernelSet(-1);
    pixconv_testing::EnableVectorKernels(true);
    if (src >= IMC1 && dst >= IMC1) {
        EXPECT_EQ(code, -4);
        return;
    }
    ASSERT_EQ(code, 0);

    const Bytes in = ColourBars(src, s.w, s.h, static_cast<std::uint32_t>(src * 31 + s.w));
    const Bytes before = Noise(FrameBytes(dst, s.w, s.h), 77);
    Bytes want = before;
    ModelConvert(matrix, mmx, src, dst, s.w, s.h, in, want);

    const auto srcBuf = Exact(in);
    const auto dstBuf = Exact(before);
    c.Convert(dstBuf.get(), srcBuf.get());
    const Bytes got(dstBuf.get(), dstBuf.get() + want.size());
    EXPECT_EQ(FirstDifference(got, want), "") << FormatName(src) << " -> " << FormatName(dst) << " " << s.w
                                              << "x" << s.h << " set " << set << " matrix " << matrix;
}

TEST(ConverterModelTest, EveryPairOnColourBars) {
    for (int matrix : {0, 1})
        for (int src = 0; src < 14; ++src)
            for (int dst = 0; dst < 14; ++dst)
                for (int set : {-1, 0, 1}) CheckPair(matrix, src, dst, {64, 48}, set);
}

TEST(ConverterModelTest, EveryPairOnSmallAndOddSizes) {
    const Size sizes[] = {{1, 1}, {2, 1},  {1, 2},  {2, 2},  {3, 3},  {5, 3},  {8, 2},   {9, 3},
                          {7, 5}, {10, 5}, {13, 7}, {26, 6}, {17, 9}, {24, 4}, {31, 11}, {12, 3}};
    for (Size s : sizes)
        for (int src = 0; src < 10; ++src)
            for (int dst = 0; dst < 10; ++dst)
                for (int set : {-1, 0, 1}) CheckPair(0, src, dst, s, set);
}

}  // namespace

namespace {

// The vector members against the portable MMX-set members they replace, on
// random bytes (every clamp and rounding case) at widths around the group
// size and at frame sizes.
TEST(ConverterModelTest, VectorMembersWriteThePortableBytes) {
    const Size sizes[] = {{8, 2},  {9, 2},   {15, 3},  {16, 2},  {24, 4},   {26, 6},
                          {33, 7}, {64, 48}, {100, 5}, {720, 6}, {1920, 2}, {17, 1}};
    int compared = 0;
    for (int src = 0; src < 10; ++src)
        for (int dst = 0; dst < 10; ++dst) {
            if (!pixconv::SelectVectorKernel(src, dst)) continue;
            for (int matrix : {0, 1})
                for (Size s : sizes) {
                    const Bytes in =
                        Noise(FrameBytes(src, s.w, s.h), static_cast<std::uint32_t>(s.w * 7 + s.h));
                    Bytes outs[2];
                    for (int vector : {0, 1}) {
                        pixconv_testing::ForceKernelSet(1);
                        pixconv_testing::EnableVectorKernels(vector == 1);
                        PixelFormatConverter c;
                        ASSERT_EQ(c.Init(matrix, dst, src, s.w, s.h), 0);
                        const auto srcBuf = Exact(in);
                        const auto dstBuf = Exact(Bytes(FrameBytes(dst, s.w, s.h), 0x3C));
                        c.Convert(dstBuf.get(), srcBuf.get());
                        outs[vector].assign(dstBuf.get(), dstBuf.get() + FrameBytes(dst, s.w, s.h));
                    }
                    pixconv_testing::ForceKernelSet(-1);
                    pixconv_testing::EnableVectorKernels(true);
                    EXPECT_EQ(FirstDifference(outs[1], outs[0]), "")
                        << FormatName(src) << " -> " << FormatName(dst) << " " << s.w << "x" << s.h;
                    ++compared;
                }
        }
#if defined(__SSE2__)
    EXPECT_GT(compared, 0);
#endif
}

}  // namespace
