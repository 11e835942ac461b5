// ffmpeg's MS-MPEG4, WMV1 and WMV2 key frames at every quantiser from 2 to
// 31 (tests/data/wmv/ff_keys_*.avi: frame i at -q:v i + 2, each coding the
// source's first frame, committed beside them as .src.yuv.gz): against
// ffmpeg's decode, and against the source picture.
//
// These settle the DC scalers of versions 3 to 5: a scaler one off moves
// each 8 x 8 block's mean by its DC level, which no IDCT difference
// explains, and takes the picture away from the source. WMV1 and WMV2
// chroma take (q + 13) / 2, as ffmpeg's encoder and decoder both do. MS-MPEG4
// keeps the design's scalers from quantiser 25 (2q - 16, q - 6): ffmpeg
// decodes as if q + 8 and (q + 13) / 2 held up to 31, but its key frames
// come nearer their source with the design's scalers than in its own decode.
#include <regex>

#include "wmv/support/avi_frames.h"
#include "wmv_test_util.h"

namespace wmvtest {
namespace {

struct Fixture {
    std::string name;  // without ff_ and extension
    std::string codec;  // msmpeg4, wmv1 or wmv2
    AviVideo video;
    std::vector<Bytes> reference;  // ffmpeg's decode, one frame a quantiser
    Bytes source;                  // the picture every frame codes
};

constexpr int kFirstQuantizer = 2;
constexpr int kQuantizers = 30;

std::vector<Fixture> Fixtures() {
    std::vector<Fixture> out;
    const std::regex pattern("ff_keys_(msmpeg4|wmv1|wmv2)_(smooth_)?([0-9]+)x([0-9]+)\\.avi");
    for (const auto& path : WmvDataFiles()) {
        std::smatch m;
        const std::string file = path.filename().string();
        if (!std::regex_match(file, m, pattern)) continue;
        Fixture f;
        const std::string stem = file.substr(0, file.size() - 4);
        f.name = stem.substr(3);
        f.codec = m[1];
        std::optional<AviVideo> v = ReadAviVideo(testsupport::ReadFile(path));
        EXPECT_TRUE(v) << file;
        if (!v) continue;
        f.video = std::move(*v);
        EXPECT_EQ(f.video.width, std::stoi(m[3])) << file;
        EXPECT_EQ(f.video.height, std::stoi(m[4])) << file;
        EXPECT_EQ(f.video.frames.size(), std::size_t{kQuantizers}) << file;
        f.reference = SplitI420(ReadGzipFile(WmvDataDir() / (stem + ".yuv.gz")), f.video.width, f.video.height);
        EXPECT_EQ(f.reference.size(), std::size_t{kQuantizers}) << file;
        const std::vector<Bytes> source =
            SplitI420(ReadGzipFile(WmvDataDir() / (stem + ".src.yuv.gz")), f.video.width, f.video.height);
        EXPECT_EQ(source.size(), 1u) << file;
        if (source.size() != 1 || f.reference.size() != kQuantizers || f.video.frames.size() != kQuantizers) continue;
        f.source = source[0];
        out.push_back(std::move(f));
    }
    // Three codecs, two sizes, two sources.
    EXPECT_EQ(out.size(), 12u);
    return out;
}

const char* FourccName(const Fixture& f) {
    return f.codec == "msmpeg4" ? "MP43" : f.codec == "wmv1" ? "WMV1" : "WMV2";
}

// Decodes every key frame of the fixture, checking the quantiser its header
// gives; the pictures in order.
std::vector<Picture> DecodeAll(const Fixture& f) {
    MemoryInput input;
    DecoderPtr d = MakeDecoder(FourccName(f), f.video.width, f.video.height, &input, f.video.private_data);
    if (f.codec == "wmv2") {
        input.SetFrame(f.video.private_data);
        EXPECT_EQ(wmv_decode_sequence_header(d.get()), WMV_OK) << f.name;
        EXPECT_EQ(d->loop_filter, 0u) << f.name;
    }
    std::vector<Picture> out;
    for (std::size_t i = 0; i < f.video.frames.size(); ++i) {
        const int q = kFirstQuantizer + static_cast<int>(i);
        EXPECT_TRUE(f.video.keys[i]) << f.name << " q " << q;
        input.SetFrame(f.video.frames[i]);
        std::uint16_t ready = 0;
        EXPECT_EQ(wmv_decode_frame(d.get(), &ready, 0), WMV_OK) << f.name << " q " << q;
        EXPECT_EQ(d->coded_picture_type, kWmvPictureI) << f.name << " q " << q;
        EXPECT_EQ(d->quantizer, q) << f.name;
        Picture p;
        EXPECT_EQ(OutputI420(d.get(), &p), WMV_OK) << f.name << " q " << q;
        out.push_back(std::move(p));
    }
    return out;
}

double Psnr(const Bytes& a, const Bytes& b, const Fixture& f, int plane) {
    if (a.size() != b.size()) return 0;
    return PlanePsnr(PlaneOf(a, f.video.width, f.video.height, plane), PlaneOf(b, f.video.width, f.video.height, plane));
}

// Every plane of every key frame within 45 dB of ffmpeg's decode; MS-MPEG4
// from quantiser 25 only once each 8 x 8 block's mean is taken out (the
// scalers above). WMV2 has ffmpeg's IDCT, so its key frames equal ffmpeg's.
TEST(FfmpegKeyFramesEveryQuantizer, MatchFfmpegsDecode) {
    for (const Fixture& f : Fixtures()) {
        const std::vector<Picture> ours = DecodeAll(f);
        ASSERT_EQ(ours.size(), f.reference.size()) << f.name;
        for (std::size_t i = 0; i < ours.size(); ++i) {
            const int q = kFirstQuantizer + static_cast<int>(i);
            const bool block_means = f.codec == "msmpeg4" && q >= 25;
            for (int plane = 0; plane < 3; ++plane) {
                const PlaneView a = PlaneOf(ours[i].i420, f.video.width, f.video.height, plane);
                const PlaneView b = PlaneOf(f.reference[i], f.video.width, f.video.height, plane);
                const double psnr = PlanePsnr(a, b, block_means);
                EXPECT_GE(psnr, 45) << f.name << " q " << q << " plane " << plane;
                if (f.codec == "wmv2") {
                    EXPECT_EQ(psnr, 99) << f.name << " q " << q << " plane " << plane;
                }
            }
        }
    }
}

// Each plane at least as near the source as ffmpeg's decode, less 0.5 dB;
// less 1 dB where it is within 50 dB of ffmpeg's decode, which only the
// IDCT's rounding explains (WMV1, whose IDCT is not ffmpeg's: the smooth
// picture's flat V blocks at 176 x 144 and quantisers 27 and 28 lose 0.7 dB
// to it, before and after the scalers' mend alike).
TEST(FfmpegKeyFramesEveryQuantizer, AsNearTheSourceAsFfmpegs) {
    for (const Fixture& f : Fixtures()) {
        const std::vector<Picture> ours = DecodeAll(f);
        ASSERT_EQ(ours.size(), f.reference.size()) << f.name;
        for (std::size_t i = 0; i < ours.size(); ++i) {
            const int q = kFirstQuantizer + static_cast<int>(i);
            for (int plane = 0; plane < 3; ++plane) {
                const double margin = Psnr(ours[i].i420, f.reference[i], f, plane) >= 50 ? 1 : 0.5;
                EXPECT_GE(Psnr(ours[i].i420, f.source, f, plane), Psnr(f.reference[i], f.source, f, plane) - margin)
                    << f.name << " q " << q << " plane " << plane;
            }
        }
    }
}

// Why MS-MPEG4 keeps the design's scalers from 25: with them the testsrc2
// key frames at 26 to 31 are nearer the source in luma than ffmpeg's own
// decode (by 0.6 to 2.2 dB); with q + 8 they would equal that decode.
TEST(FfmpegKeyFramesEveryQuantizer, MsMpeg4AtHighQuantisersNearerTheSourceThanFfmpegs) {
    int checked = 0;
    for (const Fixture& f : Fixtures()) {
        if (f.codec != "msmpeg4" || f.name.find("smooth") != std::string::npos) continue;
        const std::vector<Picture> ours = DecodeAll(f);
        ASSERT_EQ(ours.size(), f.reference.size()) << f.name;
        for (int q = 26; q <= 31; ++q, ++checked) {
            const std::size_t i = static_cast<std::size_t>(q - kFirstQuantizer);
            EXPECT_GT(Psnr(ours[i].i420, f.source, f, 0), Psnr(f.reference[i], f.source, f, 0) + 0.5)
                << f.name << " q " << q;
        }
    }
    EXPECT_EQ(checked, 12);
}

}  // namespace
}  // namespace wmvtest
