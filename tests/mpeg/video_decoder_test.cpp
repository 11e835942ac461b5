// The MPEG-1/2 picture decoder through its own API (NextPicture,
// SetOutputScale, DecodePicture), against ffmpeg's decodes of the files
// made by tests/data/video/make.sh (tests/data/video/mpeg/ref/).
#include <gtest/gtest.h>

#include <cstdio>

#include "base/simd_caps.h"
#include "mpeg/decoder_harness.h"
#include "support/test_support.h"

using namespace mpegtest;

namespace {

std::filesystem::path Mpeg(const std::string& name) {
    return testsupport::DataDir() / "video" / "mpeg" / name;
}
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
            DecodeRun portable;
            {
                testsupport::LevelGuard pin(0);
                portable = DecodeFile(Mpeg(file), shift);
            }
            for (int level = 1; level <= 2; ++level) {
                SCOPED_TRACE(std::string(file) + " shift " + std::to_string(shift) + " level " +
                             std::to_string(level));
                testsupport::LevelGuard pin(level);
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
}

// Every MPEG-1/2 fixture at every scale and CPU level, pinned by a digest
// of its pictures in display order: work on the decoder's speed must leave
// each output byte as it was. A digest is changed only with a change of
// what the decoder computes, shown right against ffmpeg's references above.
TEST(MpegVideoDecoder, FixturesDecodeAsPinned) {
    struct Row {
        const char* file;
        std::uint64_t digest[4];  // shift 0 to 3
    };
    const Row rows[] = {
        {"es-mpeg1.m1v", {0xd6286ba7b9c2dbda, 0xc6a05a2d4bda6fd7, 0x018a4bfdc9d2ef2d, 0xf7363166f1b43b39}},
        {"es-mpeg2.m2v", {0xb9e2fc8c4072e412, 0x4be03a5927bb30d7, 0x352516fce2337a1f, 0x67ea537377fc2d41}},
        {"ps-mpeg1-mp2.mpg",
         {0x3e109bbf87674f91, 0xb6db8c3b90c22d3e, 0x46f5d7166653eb8d, 0xe8c802d21ea0fe4b}},
        {"ts-audio-first.mpg",
         {0x191058aad3c53969, 0x5b9223777e4a84a7, 0x18496e8d74a451d1, 0x4c0864becec916c7}},
        {"ts-mpeg1.mpg", {0xc871d84608fa0286, 0xd04f0195db2ff37c, 0xe9d401a673f89523, 0x6bbe8b9cf5be71f3}},
        {"ts-mpeg2-mp2-ac3-aac.mpg",
         {0x191058aad3c53969, 0x5b9223777e4a84a7, 0x18496e8d74a451d1, 0x4c0864becec916c7}},
        {"ts-two-programs.mpg",
         {0x191058aad3c53969, 0x5b9223777e4a84a7, 0x18496e8d74a451d1, 0x4c0864becec916c7}},
        {"v-422.m2v", {0x49d22837bc833265, 0xd1fd575406f1fc31, 0x2c774b0acd8bf8b2, 0x838038025044cd6b}},
        {"v-alternate-scan.m2v",
         {0xb416e03b66986e9e, 0xfcf9cfb1cabf0e5d, 0x2e6c270cc0635085, 0x0243ece50db05b11}},
        {"v-dc-precision-10.m2v",
         {0xd36cee5fd139c5cd, 0x873ee1bee36f9541, 0xf5faa7a56a9bc774, 0x0ce4320e1b5e86ce}},
        {"v-escapes.m2v", {0xed5cab94de56f406, 0xd20f8e3f21eb8c92, 0xb6d1cc46a7682566, 0xcf9ffb9c9b480fdd}},
        {"v-gop.m2v", {0x2ce76f4935179856, 0x5d5a53eb9306c1df, 0xfea9549e7955a21c, 0xd7b3314b82a093c5}},
        {"v-interlaced.m2v",
         {0xb416e03b66986e9e, 0xfcf9cfb1cabf0e5d, 0x2e6c270cc0635085, 0x0243ece50db05b11}},
        {"v-intra-vlc.m2v", {0xb416e03b66986e9e, 0xfcf9cfb1cabf0e5d, 0x2e6c270cc0635085, 0x0243ece50db05b11}},
        {"v-matrices-422.m2v",
         {0xdcc5334a237e319a, 0xd76a65f548af93e2, 0xfd0e1ba1aa43f358, 0x63849353d79c31c9}},
        {"v-non-linear-quant.m2v",
         {0x054908441efa14ec, 0x40975ec31aa5633b, 0x94a6efe23f8d6a08, 0xbcf87eb1afa77f9f}},
        {"v-size-350x286.m2v",
         {0x999dc68df3141598, 0xa962531b0ddbecc1, 0x04d2eb11ae950b73, 0x2bd14d7aff9a7570}},
        {"v-size-352x288.m2v",
         {0xdcb42edba5b0d5f1, 0xb5b68505b169fedf, 0x4a93ffb562450c7b, 0xf264dcd5a603c55a}},
        {"v-smooth.m2v", {0xce203b3b041df5b0, 0xfb45bdadf00c8b45, 0xe58fbc0c87e86163, 0x1f6980d4aabc7789}},
        {"vob-mpeg2-ac3-mp2.vob",
         {0x7f991bb5053db6df, 0x4db5e9f375a0814a, 0x574fefbbb81ca628, 0x8d95844af2e0293c}},
        {"vob-mpeg2-lpcm.vob",
         {0xee97dc7ade7603b8, 0x21229cf5cabbcfd1, 0x06d23c0c21aee0aa, 0xb670b6de08b29231}},
    };
    auto digestOf = [](const DecodeRun& run) {
        std::uint64_t h = 14695981039346656037ull;  // FNV-1a
        auto add = [&h](const std::vector<std::uint8_t>& v) {
            for (std::uint8_t b : v) h = (h ^ b) * 1099511628211ull;
        };
        for (const Picture& p : run.pictures) {
            add(p.y);
            add(p.cb);
            add(p.cr);
        }
        return h ^ run.pictures.size();
    };
    for (const Row& r : rows) {
        for (int shift = 0; shift <= 3; ++shift) {
            for (int level : {0, -1}) {
                testsupport::LevelGuard pin(level);
                const DecodeRun run = DecodeFile(Mpeg(r.file), shift);
                char text[17];
                std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(digestOf(run)));
                EXPECT_EQ(digestOf(run), r.digest[shift])
                    << r.file << " shift " << shift << " level " << level << ": 0x" << text;
            }
        }
    }
}
