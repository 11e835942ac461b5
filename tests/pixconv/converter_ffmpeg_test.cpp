// YUV frames made by ffmpeg convert to RGB within 2 per channel of ffmpeg's
// own conversion of the same frame (BT.601, studio range, chroma repeated
// over each block; tests/data/pixconv/make.sh). A matrix without the luma
// gain on its chroma terms misses saturated colours by far more.
#include <gtest/gtest.h>

#include <cstdlib>

#include "pixconv/pixel_format_converter.h"
#include "pixconv_test_util.h"
#include "support/test_support.h"

using namespace pixtest;

namespace {

constexpr int kW = 64, kH = 48;

Bytes Load(const std::string& name) {
    return testsupport::ReadFile(testsupport::DataDir() / "pixconv" / name);
}

// The same frame in a layout that ffmpeg's file does not have directly:
// YV12 from yuv420p by exchanging the chroma planes, NV21 from NV12 by
// exchanging the bytes of every pair.
Bytes Relabel(const Bytes& in, int format) {
    Bytes out = in;
    const std::size_t luma = kW * kH, plane = luma / 4;
    if (format == YV12) {
        std::copy(in.begin() + luma, in.begin() + luma + plane, out.begin() + luma + plane);
        std::copy(in.begin() + luma + plane, in.end(), out.begin() + luma);
    } else if (format == NV21) {
        for (std::size_t i = luma; i + 1 < out.size(); i += 2) std::swap(out[i], out[i + 1]);
    }
    return out;
}

TEST(ConverterFfmpegTest, YuvFramesMatchFfmpegRgb) {
    struct Case {
        const char* file;
        int format;
    };
    const Case cases[] = {{"yuv420p", IYUV}, {"yuv420p", YV12}, {"nv12", NV12},
                          {"nv12", NV21},    {"yuyv422", YUY2}, {"uyvy422", UYVY}};
    for (const Case& k : cases) {
        const Bytes src = Relabel(Load(std::string("frame.") + k.file), k.format);
        ASSERT_EQ(src.size(), FrameBytes(k.format, kW, kH)) << k.file;
        for (int dst : {RGB32, RGB24}) {
            const Bytes ref = Load(std::string("frame.") + k.file + (dst == RGB32 ? ".bgra" : ".bgr24"));
            ASSERT_EQ(ref.size(), FrameBytes(dst, kW, kH));
            for (int set : {0, 1}) {
                pixconv_testing::ForceKernelSet(set);
                PixelFormatConverter c;
                ASSERT_EQ(c.Init(0, dst, k.format, kW, kH), 0);
                pixconv_testing::ForceKernelSet(-1);
                Bytes out(ref.size());
                c.Convert(out.data(), src.data());
                int worst = 0;
                for (std::size_t i = 0; i < out.size(); ++i)
                    worst = std::max(worst, std::abs(out[i] - ref[i]));
                EXPECT_LE(worst, 2) << k.file << " as " << FormatName(k.format) << " to " << FormatName(dst)
                                    << (set ? " (MMX set)" : " (plain set)");
            }
        }
    }
}

}  // namespace
