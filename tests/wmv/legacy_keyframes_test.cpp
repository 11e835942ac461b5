// ffmpeg's MS-MPEG4 and WMV1 key frames (tests/data/wmv/ff_*.avi, cut by
// the tests' AVI chunk reader): their headers, and their pictures against
// ffmpeg's decode.
//
// The smooth fixtures (a slow ramp) keep their DC differences small; the
// testsrc2 ones reach far into the DC tables.
#include <regex>

#include "wmv/support/avi_frames.h"
#include "wmv_test_util.h"

namespace wmvtest {
namespace {

struct Fixture {
    std::string name;  // without ff_ and extension
    std::string codec;  // msmpeg4 or wmv1
    bool smooth = false;
    int quantizer = 0;  // -q:v, or 0
    int kbps = 0;       // -b:v, or 0
    AviVideo video;
    std::vector<Bytes> reference;  // ffmpeg's decode of the key frames
};

std::vector<Fixture> Fixtures(bool smooth) {
    std::vector<Fixture> out;
    const std::regex pattern("ff_(msmpeg4|wmv1)_(smooth_)?(q|b)([0-9]+)k?_([0-9]+)x([0-9]+)\\.avi");
    for (const auto& path : WmvDataFiles()) {
        std::smatch m;
        const std::string file = path.filename().string();
        if (!std::regex_match(file, m, pattern) || (m[2].matched != smooth)) continue;
        Fixture f;
        f.name = file.substr(3, file.size() - 7);
        f.codec = m[1];
        f.smooth = smooth;
        (m[3] == "q" ? f.quantizer : f.kbps) = std::stoi(m[4]);
        std::optional<AviVideo> v = ReadAviVideo(testsupport::ReadFile(path));
        EXPECT_TRUE(v) << file;
        if (!v) continue;
        f.video = std::move(*v);
        EXPECT_EQ(f.video.width, std::stoi(m[5])) << file;
        EXPECT_EQ(f.video.height, std::stoi(m[6])) << file;
        f.reference = SplitI420(ReadGzipFile(WmvDataDir() / (file.substr(0, file.size() - 4) + ".yuv.gz")),
                                f.video.width, f.video.height);
        out.push_back(std::move(f));
    }
    EXPECT_EQ(out.size(), 16u);
    return out;
}

const char* FourccName(const Fixture& f) { return f.codec == "msmpeg4" ? "MP43" : "WMV1"; }

std::vector<std::size_t> KeyFrames(const Fixture& f) {
    std::vector<std::size_t> keys;
    for (std::size_t i = 0; i < f.video.frames.size(); ++i)
        if (f.video.keys[i]) keys.push_back(i);
    return keys;
}

// The key frames' headers: type, quantiser, slice code, the table
// selections, and for WMV1 the extension inside the header.
TEST(FfmpegKeyFrames, HeadersReadWhatTheEncoderWrote) {
    for (bool smooth : {false, true}) {
        for (const Fixture& f : Fixtures(smooth)) {
            MemoryInput input;
            DecoderPtr d = MakeDecoder(FourccName(f), f.video.width, f.video.height, &input);
            const std::vector<std::size_t> keys = KeyFrames(f);
            ASSERT_EQ(keys, (std::vector<std::size_t>{0, 12})) << f.name;
            for (std::size_t k : keys) {
                StartReader(d.get(), input, f.video.frames[k]);
                ASSERT_EQ(wmv_decode_picture_header(d.get()), WMV_OK) << f.name;
                EXPECT_EQ(d->coded_picture_type, kWmvPictureI);
                if (f.quantizer) {
                    EXPECT_EQ(d->quantizer, f.quantizer) << f.name;
                }
                EXPECT_EQ(d->slice_code, 23) << f.name;
                EXPECT_EQ(d->mb_rows_per_slice, d->mb_height) << f.name;
                // Chroma index 1, luma index 2, DC table index 1.
                EXPECT_EQ(d->per_mb_ac_table, 0u) << f.name;
                EXPECT_EQ(d->ac_table_index, 1u) << f.name;
                EXPECT_EQ(d->intra_ac_table_index[0], 2u) << f.name;
                EXPECT_EQ(d->dc_table_index, 1u) << f.name;
                if (f.codec == "wmv1") {
                    // The encoder's bit rate / 1024: 195 at its default 200k.
                    const int kbps = f.kbps == 100 ? 97 : f.kbps == 40 ? 39 : 195;
                    EXPECT_EQ(d->frame_rate_int, 25) << f.name;
                    EXPECT_EQ(d->bit_rate_kbps, kbps) << f.name;
                    EXPECT_EQ(d->mc_rounding_enabled, 1u) << f.name;
                    EXPECT_EQ(d->transtab_flag, kbps > 50 ? 1u : 0u) << f.name;
                    EXPECT_EQ(d->inter_intra_pred, kbps <= 128 && f.video.width * f.video.height < 76800 ? 1u : 0u)
                        << f.name;
                } else {
                    EXPECT_EQ(d->transtab_flag, 0u);
                }
            }
        }
    }
}

// Planes that differ from ffmpeg's by more than its IDCT explains: MS-MPEG4
// keeps the design's DC scalers from quantiser 25 (2q - 16 and q - 6), and
// ffmpeg's decode acts as if q + 8 and (q + 13) / 2 held up to 31 (why they
// are kept: keyframe_quantizers_test.cpp). Every 8 x 8 block's mean is then
// off by its DC level times the scalers' difference; what the scalers do
// not touch still matches within 45 dB (the DC-offset-free comparison, for
// every fixture). Each floor below is the figure measured less 0.5 dB.
bool ScalerRuleApplies(const std::string& codec, int quantizer) { return codec == "msmpeg4" && quantizer >= 25; }

struct Floor {
    const char* fixture;
    int plane;
    double psnr;
};
constexpr Floor kDcScalerFloors[] = {
    {"msmpeg4_q31_176x144", 0, 29.2},        {"msmpeg4_q31_176x144", 1, 29.8}, {"msmpeg4_q31_176x144", 2, 29.6},
    {"msmpeg4_smooth_q31_176x144", 0, 36.5}, {"msmpeg4_smooth_q31_176x144", 2, 43.9},
};

double FloorOf(const Fixture& f, int plane) {
    for (const Floor& x : kDcScalerFloors)
        if (f.name == x.fixture && plane == x.plane) {
            EXPECT_TRUE(ScalerRuleApplies(f.codec, f.quantizer)) << f.name << " plane " << plane;
            return x.psnr;
        }
    return 45;
}

// Decodes the fixture's key frames and compares each plane with ffmpeg's.
void CheckKeyFrames(const Fixture& f) {
    MemoryInput input;
    DecoderPtr d = MakeDecoder(FourccName(f), f.video.width, f.video.height, &input);
    const std::vector<std::size_t> keys = KeyFrames(f);
    ASSERT_EQ(keys.size(), f.reference.size()) << f.name;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        input.SetFrame(f.video.frames[keys[i]]);
        std::uint16_t ready = 0;
        ASSERT_EQ(wmv_decode_frame(d.get(), &ready, 0), WMV_OK) << f.name << " key frame " << i;
        if (f.codec == "msmpeg4") {
            // Version 3 sends the extension after the picture's data.
            EXPECT_EQ(d->frame_rate_int, 25) << f.name;
            EXPECT_EQ(d->bit_rate_kbps, 195) << f.name;
            EXPECT_EQ(d->mc_rounding_enabled, 1u) << f.name;
        }
        Picture p;
        ASSERT_EQ(OutputI420(d.get(), &p), WMV_OK);
        for (int plane = 0; plane < 3; ++plane) {
            const PlaneView ours = PlaneOf(p.i420, f.video.width, f.video.height, plane);
            const PlaneView ref = PlaneOf(f.reference[i], f.video.width, f.video.height, plane);
            EXPECT_GE(PlanePsnr(ours, ref), FloorOf(f, plane)) << f.name << " key frame " << i << " plane " << plane;
            EXPECT_GE(PlanePsnr(ours, ref, true), 45) << f.name << " key frame " << i << " plane " << plane;
        }
    }
}

// Every key frame of every fixture: these confirm vlc_dc_2 and vlc_dc_3,
// the pair of DC table index 1 that ffmpeg's encoders code, in versions 3
// and 4.
TEST(FfmpegKeyFrames, PicturesMatchFfmpeg) {
    for (const bool smooth : {false, true})
        for (const Fixture& f : Fixtures(smooth)) CheckKeyFrames(f);
}

// The choices these key frames settle: MS-MPEG4 version 3 decodes its
// chroma blocks with the picture's chroma set, and its escape mode 2 adds no
// 1 to the run. Either way round, the key frames do not decode.
TEST(FfmpegKeyFrames, Version3ChromaSetAndEscapeRun) {
    std::vector<Fixture> all = Fixtures(true);
    for (Fixture& f : Fixtures(false)) all.push_back(std::move(f));
    std::vector<const Fixture*> chosen;
    for (const Fixture& f : all)
        if (f.codec == "msmpeg4" && (f.quantizer == 2 || f.quantizer == 5) && f.video.width == 176) chosen.push_back(&f);
    ASSERT_EQ(chosen.size(), 4u);
    struct Variant {
        const char* what;
        void (*change)(WmvDecoder*);
    };
    const Variant variants[] = {
        {"luma set for chroma", [](WmvDecoder* d) { d->ac_table_sets[1] = d->intra_ac_table_sets[2]; }},
        {"escape run + 1", [](WmvDecoder* d) { d->escape_run_bias = 1; }},
    };
    for (const Variant& v : variants) {
        bool spoiled = false;
        for (const Fixture* f : chosen) {
            MemoryInput input;
            DecoderPtr d = MakeDecoder("MP43", f->video.width, f->video.height, &input);
            v.change(d.get());
            input.SetFrame(f->video.frames[0]);
            std::uint16_t ready = 0;
            if (wmv_decode_frame(d.get(), &ready, 0) != WMV_OK) {
                spoiled = true;
                continue;
            }
            Picture p;
            ASSERT_EQ(OutputI420(d.get(), &p), WMV_OK);
            for (int plane = 0; plane < 3; ++plane)
                if (PlanePsnr(PlaneOf(p.i420, 176, 144, plane), PlaneOf(f->reference[0], 176, 144, plane)) < 40)
                    spoiled = true;
        }
        EXPECT_TRUE(spoiled) << v.what;
    }
}

}  // namespace
}  // namespace wmvtest
