// The MPEG-1/2 picture decoder through its own API (NextPicture,
// SetOutputScale, DecodePicture), against ffmpeg's decodes of the files
// made by tests/data/video/make.sh (tests/data/video/mpeg/ref/).
#include <gtest/gtest.h>

#include "base/simd_caps.h"
#include "mpeg/decoder_harness.h"
#include "support/test_support.h"

using namespace mpegtest;

namespace {

std::filesystem::path Mpeg(const std::string& name) { return testsupport::DataDir() / "video" / "mpeg" / name; }
std::filesystem::path Ref(const std::string& name) { return Mpeg("ref") / name; }

struct Stream {
    const char* file;
    const char* ref;
    int width, height, chromaFormat;
};

std::vector<Picture> References(const Stream& s) {
    const int cw = s.chromaFormat == 3 ? s.width : (s.width + 1) / 2;
    const int ch = s.chromaFormat == 1 ? (s.height + 1) / 2 : s.height;
    return ReadRawPictures(Ref(s.ref), s.width, s.height, cw, ch);
}

}  // namespace

// The first I picture of every kind of stream at full size: MPEG-1, 4:2:0
// and 4:2:2 MPEG-2, and each coding variant ffmpeg writes.
TEST(MpegVideoDecoder, IPictureMatchesFfmpeg) {
    const Stream streams[] = {
        {"es-mpeg1.m1v", "es-mpeg1.m1v.yuv420p", 176, 144, 1},
        {"ps-mpeg1-mp2.mpg", "ps-mpeg1-mp2.mpg.yuv420p", 176, 144, 1},
        {"es-mpeg2.m2v", "es-mpeg2.m2v.yuv420p", 176, 144, 1},
        {"vob-mpeg2-ac3-mp2.vob", "vob-mpeg2-ac3-mp2.vob.yuv420p", 720, 576, 1},
        {"v-422.m2v", "v-422.m2v.yuv422p", 128, 96, 2},
        {"v-matrices-422.m2v", "v-matrices-422.m2v.yuv422p", 128, 96, 2},
        {"v-interlaced.m2v", "v-interlaced.m2v.yuv420p", 128, 96, 1},
        {"v-alternate-scan.m2v", "v-alternate-scan.m2v.yuv420p", 128, 96, 1},
        {"v-intra-vlc.m2v", "v-intra-vlc.m2v.yuv420p", 128, 96, 1},
        {"v-non-linear-quant.m2v", "v-non-linear-quant.m2v.yuv420p", 128, 96, 1},
        {"v-dc-precision-10.m2v", "v-dc-precision-10.m2v.yuv420p", 128, 96, 1},
        {"v-escapes.m2v", "v-escapes.m2v.yuv420p", 128, 96, 1},
        {"v-size-352x288.m2v", "v-size-352x288.m2v.yuv420p", 352, 288, 1},
        {"v-size-350x286.m2v", "v-size-350x286.m2v.yuv420p", 350, 286, 1},
    };
    for (const Stream& s : streams) {
        SCOPED_TRACE(s.file);
        const DecodeRun run = DecodeFile(Mpeg(s.file), 0, true, 1);
        ASSERT_TRUE(run.opened);
        ASSERT_EQ(run.pictures.size(), 1u);
        EXPECT_EQ(run.horizontalSize, s.width);
        EXPECT_EQ(run.verticalSize, s.height);
        EXPECT_EQ(run.chromaFormat, s.chromaFormat);
        const std::vector<Picture> refs = References(s);
        ASSERT_FALSE(refs.empty());
        const PicturePsnr p = Compare(run.pictures[0], refs[0], s.width, s.height, s.chromaFormat);
        EXPECT_GE(p.Min(), 40.0) << "Y " << p.y << " Cb " << p.cb << " Cr " << p.cr;
    }
}

// Every picture of a -bf 2 -g 12 GOP in display order, the P and B
// pictures of the interlaced variant (field prediction and field DCT) and
// of the stream with matrices of its own (non-intra weights in 4:2:2).
// Without mismatch control P and B pictures may drift a little.
TEST(MpegVideoDecoder, GopInDisplayOrderMatchesFfmpeg) {
    const Stream streams[] = {
        {"v-gop.m2v", "v-gop.m2v.yuv420p", 128, 96, 1},
        {"v-interlaced.m2v", "v-interlaced.m2v.yuv420p", 128, 96, 1},
        {"v-matrices-422.m2v", "v-matrices-422.m2v.yuv422p", 128, 96, 2},
    };
    for (const Stream& s : streams) {
        SCOPED_TRACE(s.file);
        const DecodeRun run = DecodeFile(Mpeg(s.file));
        const std::vector<Picture> refs = References(s);
        ASSERT_EQ(run.pictures.size(), refs.size());
        for (std::size_t i = 0; i < refs.size(); ++i) {
            const PicturePsnr p = Compare(run.pictures[i], refs[i], s.width, s.height, s.chromaFormat);
            EXPECT_GE(p.Min(), 35.0) << "picture " << i << " type " << run.pictures[i].type;
        }
        // The display order of the GOP: I B B P B B P B B P B B I.
        if (refs.size() == 13) {
            std::string types;
            for (const Picture& p : run.pictures) types += "?IPBD"[p.type];
            EXPECT_EQ(types, "IBBPBBPBBPBBI");
        }
    }
}

// Every picture of a system stream, the last one included (ffprobe's
// frame counts): after the last video payload the decoder still reads to
// the end of the last picture.
TEST(MpegVideoDecoder, DecodesEveryPictureOfASystemStream) {
    struct Row {
        const char* file;
        std::size_t pictures;
    };
    for (const Row r : {Row{"ps-mpeg1-mp2.mpg", 33}, Row{"vob-mpeg2-ac3-mp2.vob", 25},
                        Row{"ts-mpeg2-mp2-ac3-aac.mpg", 15}, Row{"ts-mpeg1.mpg", 15}}) {
        EXPECT_EQ(DecodeFile(Mpeg(r.file)).pictures.size(), r.pictures) << r.file;
    }
}

// Reduced sizes decode straight into smaller planes; on a smooth picture
// they come close to ffmpeg's picture averaged over the same boxes.
TEST(MpegVideoDecoder, ReducedSizesMatchBoxAverages) {
    const Stream s{"v-smooth.m2v", "v-smooth.m2v.yuv420p", 176, 144, 1};
    const std::vector<Picture> refs = References(s);
    ASSERT_EQ(refs.size(), 1u);
    for (int shift = 1; shift <= 3; ++shift) {
        SCOPED_TRACE(shift);
        const DecodeRun run = DecodeFile(Mpeg(s.file), shift, true, 1);
        ASSERT_EQ(run.pictures.size(), 1u);
        const Picture& p = run.pictures[0];
        EXPECT_EQ(p.width, 176 >> shift);
        EXPECT_EQ(p.height, 144 >> shift);
        EXPECT_EQ(p.chromaWidth, 88 >> shift);
        EXPECT_EQ(p.chromaHeight, 72 >> shift);
        const PicturePsnr q = Compare(p, BoxAverage(refs[0], shift), 176 >> shift, 144 >> shift, 1);
        EXPECT_GE(q.Min(), 30.0) << "Y " << q.y << " Cb " << q.cb << " Cr " << q.cr;
    }
}

// The kernels of every CPU level compute the portable arithmetic, so a
// whole decode (intra, predicted, interpolated, every scale) is the same
// byte for byte at every level.
TEST(MpegVideoDecoder, DecodeIsTheSameAtEveryCpuLevel) {
    for (const char* file : {"v-gop.m2v", "v-interlaced.m2v", "v-422.m2v"}) {
        for (int shift = 0; shift <= 3; ++shift) {
            base_testing::SetSimdLevelOverride(0);
            const DecodeRun portable = DecodeFile(Mpeg(file), shift);
            for (int level = 1; level <= 2; ++level) {
                SCOPED_TRACE(std::string(file) + " shift " + std::to_string(shift) + " level " + std::to_string(level));
                base_testing::SetSimdLevelOverride(level);
                const DecodeRun simd = DecodeFile(Mpeg(file), shift);
                ASSERT_EQ(simd.pictures.size(), portable.pictures.size());
                for (std::size_t i = 0; i < simd.pictures.size(); ++i) {
                    EXPECT_EQ(simd.pictures[i].y, portable.pictures[i].y) << i;
                    EXPECT_EQ(simd.pictures[i].cb, portable.pictures[i].cb) << i;
                    EXPECT_EQ(simd.pictures[i].cr, portable.pictures[i].cr) << i;
                }
            }
        }
    }
    base_testing::SetSimdLevelOverride(-1);
}
