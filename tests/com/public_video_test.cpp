// Video files through vtlqro-probe --json, run from outside against the
// module registered into a store of the test's own. Expected values are
// ffprobe's and MediaInfo's for the same files (tests/data/video/EXPECTED.md)
// or the values given to ffmpeg; where a rule of the system gives another
// figure, the row says why.
#include "public_road.h"

namespace {

using namespace publicroad;

fs::path VideoFile(const std::string& folder, const std::string& name) {
    return testsupport::DataDir() / "video" / folder / name;
}

// The probe's document of one file, read strictly.
Json ProbeJson(const fs::path& file) {
    const ToolRun run = RunProbe("--json " + Quote(file.string()));
    EXPECT_EQ(run.status, 0) << run.err;
    Json doc;
    EXPECT_TRUE(JsonReader(run.out).ReadAll(&doc)) << run.out;
    return doc;
}

const Json* Interface(const Json& doc, const char* name) {
    const Json* itfs = doc.Find("interfaces");
    return itfs ? itfs->Find(name) : nullptr;
}

// A getter's record (or value) of an interface; null when either is missing.
const Json* Getter(const Json& doc, const char* itf, const char* getter) {
    const Json* i = Interface(doc, itf);
    return i ? i->Find(getter) : nullptr;
}

double Field(const Json& doc, const char* itf, const char* getter, const char* field) {
    const Json* g = Getter(doc, itf, getter);
    return Number(g ? g->Find(field) : nullptr);
}

DWORD Packed(DWORD w, DWORD h) { return w << 16 | h; }

// ---------------------------------------------------------------------------
// H.264

struct H264Row {
    const char* file;
    // ffprobe: width, coded_height, profile, level, r_frame_rate.
    DWORD width, height, profile, level;
    double fps;
    DWORD aspect, pixelAspect, frameAspect;
    const char* why;
};

const H264Row kH264Rows[] = {
    {"baseline-25.264", 640, 480, 66, 30, 25.0, Packed(4, 3), Packed(1, 1), Packed(4, 3), "idc 1 at 640"},
    {"main-2997.264", 640, 480, 77, 30, 30000.0 / 1001, Packed(4, 3), Packed(1, 1), Packed(4, 3), ""},
    {"high-2997.264", 640, 480, 100, 30, 30000.0 / 1001, Packed(4, 3), Packed(1, 1), Packed(4, 3), ""},
    {"high-25-5s.264", 640, 480, 100, 30, 25.0, Packed(4, 3), Packed(1, 1), Packed(4, 3), ""},
    {"sar-1-1280.264", 1280, 720, 100, 31, 25.0, Packed(16, 9), Packed(1, 1), Packed(16, 9), "idc 1 at 1280"},
    {"sar-1-1920x1080.264", 1920, 1088, 100, 40, 25.0, Packed(16, 9), Packed(1, 1), Packed(30, 17),
     "coded height: 1080 lines read 1088 (no cropping); idc 1 at 1920 is 16:9"},
    {"sar-2-720x576.264", 720, 576, 100, 30, 25.0, Packed(4, 3), Packed(12, 11), Packed(5, 4),
     "idc 2 at 720 is 4:3 (ffprobe: 15:11)"},
    {"sar-4-720x576.264", 720, 576, 100, 30, 25.0, Packed(16, 9), Packed(16, 11), Packed(5, 4),
     "idc 4 at 720 is 16:9 (ffprobe: 20:11)"},
    // Table E-1 sample aspects, display ratio by the general rule (as ffprobe's).
    {"sar-5-352x288.264", 352, 288, 100, 13, 25.0, Packed(40, 27), Packed(40, 33), Packed(11, 9), ""},
    {"sar-6-352x288.264", 352, 288, 100, 13, 25.0, Packed(8, 3), Packed(24, 11), Packed(11, 9), ""},
    {"sar-7-352x288.264", 352, 288, 100, 13, 25.0, Packed(20, 9), Packed(20, 11), Packed(11, 9), ""},
    {"sar-8-352x288.264", 352, 288, 100, 13, 25.0, Packed(32, 9), Packed(32, 11), Packed(11, 9), ""},
    {"sar-15-640x480.264", 640, 480, 100, 30, 25.0, Packed(4, 3), Packed(1, 1), Packed(4, 3),
     "idc 14 and above is the frame's aspect (ffprobe: 3:2 sample, 2:1 display)"},
    {"sar-255-640x480.264", 640, 480, 100, 30, 25.0, Packed(4, 3), Packed(1, 1), Packed(4, 3),
     "an explicit sample aspect (255) is the frame's aspect (ffprobe: 5:4 sample, 5:3 display)"},
    {"picstruct-hrd.264", 640, 480, 100, 30, 25.0, Packed(4, 3), Packed(1, 1), Packed(4, 3),
     "pic_struct 0 divides time_scale / num_units_in_tick by its 2 fields"},
};

class PublicH264 : public PublicRoad, public ::testing::WithParamInterface<H264Row> {};

TEST_P(PublicH264, AnswersSizeProfileLevelRateAndAspectRatios) {
    const H264Row& r = GetParam();
    SCOPED_TRACE(r.why);
    const fs::path file = VideoFile("h264", r.file);
    const Json doc = ProbeJson(file);
    EXPECT_EQ(Name(doc.Find("handle")), "S_OK");
    const Json* itfs = doc.Find("interfaces");
    ASSERT_TRUE(itfs);
    EXPECT_EQ(itfs->Keys(), (std::vector<std::string>{"IVTLFileObj", "IVTLVdo", "IVTLH264", "IVTLMediaSeg",
                                                      "IVTLMediaObj", "IVTLVdoContainer"}));
    EXPECT_EQ(Name(Getter(doc, "IVTLFileObj", "GetFileType")), "VTL_VDO_FILE");
    EXPECT_EQ(Name(Getter(doc, "IVTLVdo", "GetVdoType")), "VTL_VDO_H264");
    EXPECT_EQ(Number(Getter(doc, "IVTLVdoContainer", "GetContainerKind")), 9);
    // No frames from an elementary H.264 stream.
    EXPECT_EQ(Name(Getter(doc, "IVTLMediaSeg", "GetSegData")->Find("error")), "E_FAIL");

    const char* h = "IVTLH264";
    EXPECT_EQ(Field(doc, h, "GetH264Info", "Width"), r.width);
    EXPECT_EQ(Field(doc, h, "GetH264Info", "Height"), r.height);
    EXPECT_EQ(Field(doc, h, "GetH264Info", "nProfile"), r.profile);
    EXPECT_EQ(Field(doc, h, "GetH264Info", "nLevel"), r.level);
    EXPECT_NEAR(Field(doc, h, "GetH264Info", "dFPS"), r.fps, 1e-9);
    EXPECT_EQ(Field(doc, h, "GetH264Info", "nAspectRatio"), r.aspect);
    EXPECT_EQ(Field(doc, h, "GetH264Info", "nPixelAspectRatio"), r.pixelAspect);
    EXPECT_EQ(Field(doc, h, "GetH264Info", "nFrameAspectRatio"), r.frameAspect);
    // The wrapper leaves the fields the probe does not give as the caller
    // had them (the probe passes a zeroed record).
    EXPECT_EQ(Field(doc, h, "GetH264Info", "AvgTimePerFrame"), 0);
    EXPECT_EQ(Field(doc, h, "GetH264Info", "dMaxBitRate"), 0);
    EXPECT_EQ(Field(doc, "IVTLVdo", "GetVdoInfo", "Width"), r.width);
    EXPECT_EQ(Field(doc, "IVTLVdo", "GetVdoInfo", "AvgTimePerFrame"),
              static_cast<double>(static_cast<LONGLONG>(1e7 / r.fps)));
}

INSTANTIATE_TEST_SUITE_P(Files, PublicH264, ::testing::ValuesIn(kH264Rows),
                         [](const auto& info) { return CaseName(info.param.file); });

TEST_F(PublicRoad, H264BitRateAndDurationFollowTheFourSecondRule) {
    // Pictures are counted from the file's start until 4 x the rounded
    // frame rate; the rate is the bytes read by then x 8 x rate / pictures
    // and the duration the file's size at that rate. Streams shorter than
    // four seconds are read whole: their figures are exact.
    const struct {
        const char* file;
        double fps;
        int pictures;          // ffprobe's packet count
        std::uint64_t stopAt;  // ffprobe's position of packet 4 x fps (0: read whole)
    } rows[] = {
        {"baseline-25.264", 25, 10, 0},
        {"main-2997.264", 30, 10, 0},
        {"high-25-5s.264", 25, 100, 17975},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.file);
        const fs::path file = VideoFile("h264", r.file);
        const std::uint64_t size = fs::file_size(file);
        const Json doc = ProbeJson(file);
        const double rate = Field(doc, "IVTLH264", "GetH264Info", "dAvgBitRate");
        const double duration = Field(doc, "IVTLH264", "GetH264Info", "Duration");
        if (r.stopAt == 0) {
            const double want = std::floor(static_cast<double>(size) * 8 * r.fps / r.pictures);
            EXPECT_EQ(rate, want);
            EXPECT_NEAR(duration, 1e7 * r.pictures / r.fps, 1);
        } else {
            // The count stops once the slice header of that picture is read:
            // its start code and NAL header (5 bytes) and a few bytes more.
            const double low = static_cast<double>((r.stopAt + 5) * 8 * 25 / 100);
            const double high = static_cast<double>((r.stopAt + 9) * 8 * 25 / 100);
            EXPECT_GE(rate, low);
            EXPECT_LE(rate, high);
            EXPECT_NEAR(duration, std::floor(1e7 * size * 8 / rate), 1);
            // ffprobe's 5 s: the first four seconds are the smaller pictures.
            EXPECT_LT(duration, 5e7);
        }
    }
}

}  // namespace
