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

// Four characters in file order as one little-endian number.
double FourCCNumber(const char* s) {
    return static_cast<double>(static_cast<std::uint32_t>(static_cast<unsigned char>(s[0])) |
                               static_cast<std::uint32_t>(static_cast<unsigned char>(s[1])) << 8 |
                               static_cast<std::uint32_t>(static_cast<unsigned char>(s[2])) << 16 |
                               static_cast<std::uint32_t>(static_cast<unsigned char>(s[3])) << 24);
}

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

// ---------------------------------------------------------------------------
// AVI

// The test's own reading of a file's RIFF headers: avih, and the strh and
// strf of each stream list, in file order.
struct RiffHeaders {
    std::vector<std::uint32_t> avih;  // the 14 words
    struct Stream {
        std::string type, handler;
        std::uint32_t scale = 0, rate = 0, length = 0, suggested = 0;
        Bytes strf;
    };
    std::vector<Stream> streams;
};

std::uint32_t Le32At(const Bytes& b, std::size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

void WalkRiff(const Bytes& b, std::size_t from, std::size_t to, RiffHeaders* h) {
    while (from + 8 <= to && from + 8 <= b.size()) {
        const std::string id(b.begin() + static_cast<long>(from), b.begin() + static_cast<long>(from) + 4);
        const std::uint32_t size = Le32At(b, from + 4);
        const std::size_t body = from + 8;
        if (id == "LIST" && body + 4 <= b.size()) {
            const std::string type(b.begin() + static_cast<long>(body),
                                   b.begin() + static_cast<long>(body) + 4);
            if (type == "hdrl" || type == "strl") WalkRiff(b, body + 4, body + size, h);
        } else if (id == "avih") {
            for (int i = 0; i < 14; ++i) h->avih.push_back(Le32At(b, body + 4 * i));
        } else if (id == "strh") {
            RiffHeaders::Stream s;
            s.type.assign(b.begin() + static_cast<long>(body), b.begin() + static_cast<long>(body) + 4);
            s.handler.assign(b.begin() + static_cast<long>(body) + 4,
                             b.begin() + static_cast<long>(body) + 8);
            s.scale = Le32At(b, body + 20);
            s.rate = Le32At(b, body + 24);
            s.length = Le32At(b, body + 32);
            s.suggested = Le32At(b, body + 36);
            h->streams.push_back(s);
        } else if (id == "strf" && !h->streams.empty()) {
            h->streams.back().strf.assign(b.begin() + static_cast<long>(body),
                                          b.begin() + static_cast<long>(body + size));
        }
        from = body + size + (size & 1);
    }
}

struct AviRow {
    const char* file;
    // ffprobe: codec_tag_string, width, height, r_frame_rate, nb_frames;
    // audio codec_tag, channels, sample_rate, bit_rate / 8 (0: no audio).
    const char* fourcc;
    DWORD width, height, rateNum, rateDen, frames;
    DWORD audioTag, channels, sampleRate, bytesPerSec;
    const char* vdoType;
    const char* why;
};

const AviRow kAviRows[] = {
    {"xvid-pcm.avi", "XVID", 160, 120, 25, 1, 10, 1, 2, 22050, 88200, "VTL_VDO_UNKNOWN",
     "the FOURCC table has no XVID row"},
    {"dx50-mp2.avi", "DX50", 160, 120, 25, 1, 10, 0x50, 1, 22050, 8000, "VTL_VDO_UNKNOWN",
     "the FOURCC table has no DX50 row"},
    {"divx-ac3.avi", "DIVX", 160, 120, 25, 1, 10, 0x2000, 1, 48000, 8000, "VTL_VDO_DIVX", ""},
    {"div3-pcm.avi", "DIV3", 160, 120, 25, 1, 10, 1, 1, 22050, 44100, "VTL_VDO_DIV3", ""},
    {"audio-first.avi", "XVID", 160, 120, 25, 1, 10, 1, 2, 22050, 88200, "VTL_VDO_UNKNOWN",
     "the audio stream list comes first; no XVID row"},
    {"video-only.avi", "DIVX", 160, 120, 30000, 1001, 12, 0, 0, 0, 0, "VTL_VDO_DIVX", ""},
};

class PublicAvi : public PublicRoad, public ::testing::WithParamInterface<AviRow> {};

TEST_P(PublicAvi, AnswersTheHeaderValuesAsTheFileAndFFprobeHaveThem) {
    const AviRow& r = GetParam();
    SCOPED_TRACE(r.why);
    const fs::path file = VideoFile("avi", r.file);
    RiffHeaders riff;
    const Bytes bytes = testsupport::ReadFile(file);
    WalkRiff(bytes, 12, bytes.size(), &riff);
    ASSERT_EQ(riff.avih.size(), 14u);
    const RiffHeaders::Stream* video = nullptr;
    const RiffHeaders::Stream* audio = nullptr;
    for (const auto& st : riff.streams) {
        if (st.type == "vids" && !video) video = &st;
        if (st.type == "auds" && !audio) audio = &st;
    }
    ASSERT_TRUE(video);
    ASSERT_GE(video->strf.size(), 40u);
    // ffprobe's figures are the file's.
    EXPECT_EQ(video->handler, r.fourcc);
    EXPECT_EQ(video->rate * r.rateDen, video->scale * r.rateNum);
    EXPECT_EQ(video->length, r.frames);

    const Json doc = ProbeJson(file);
    EXPECT_EQ(Name(doc.Find("handle")), "S_OK");
    EXPECT_EQ(Name(Getter(doc, "IVTLFileObj", "GetFileType")), "VTL_VDO_FILE");
    EXPECT_EQ(Number(Getter(doc, "IVTLVdoContainer", "GetContainerKind")), 6);
    EXPECT_EQ(Name(Getter(doc, "IVTLVdo", "GetVdoType")), r.vdoType);
    const double frameTime = riff.avih[0];
    EXPECT_EQ(Field(doc, "IVTLVdo", "GetVdoInfo", "AvgTimePerFrame"), frameTime * 10);
    EXPECT_EQ(Field(doc, "IVTLVdo", "GetVdoInfo", "Width"), r.width);

    const char* a = "IVTLAVI";
    const std::vector<std::pair<std::string, double>> system = {{"fcc", FourCCNumber("avih")},
                                                                {"dwSize", 56},
                                                                {"dwMicroSecPerFrame", riff.avih[0]},
                                                                {"dwMaxBytesPerSec", riff.avih[1]},
                                                                {"dwPaddingGranularity", riff.avih[2]},
                                                                {"dwFlags", riff.avih[3]},
                                                                {"dwTotalFrames", riff.avih[4]},
                                                                {"dwInitialFrames", riff.avih[5]},
                                                                {"dwStreams", riff.avih[6]},
                                                                {"dwSuggestedBufferSize", riff.avih[7]},
                                                                {"dwWidth", r.width},
                                                                {"dwHeight", r.height}};
    const Json* sys = Getter(doc, a, "GetAVISystemInfo");
    ASSERT_TRUE(sys);
    for (const auto& [name, value] : system) EXPECT_EQ(Number(sys->Find(name)), value) << name;
    EXPECT_EQ(Number(sys->Find("dwTotalFrames")), r.frames);

    const Json* vdo = Getter(doc, a, "GetAVIVdoInfo");
    ASSERT_TRUE(vdo);
    EXPECT_EQ(Number(vdo->Find("Width")), r.width);
    EXPECT_EQ(Number(vdo->Find("Height")), r.height);
    EXPECT_EQ(Number(vdo->Find("AvgTimePerFrame")), frameTime * 10);
    EXPECT_EQ(Name(vdo->Find("fccDecType")), r.fourcc);
    EXPECT_EQ(Name(vdo->Find("fccBiCompression")),
              std::string(video->strf.begin() + 16, video->strf.begin() + 20));
    EXPECT_EQ(Number(vdo->Find("nScale")), video->scale);
    EXPECT_EQ(Number(vdo->Find("nRate")), video->rate);
    EXPECT_EQ(Number(vdo->Find("nLength")), video->length);
    EXPECT_EQ(Number(vdo->Find("nSuggestedBufferSize")), video->suggested);
    EXPECT_EQ(Number(vdo->Find("Duration")),
              std::floor(static_cast<double>(video->length) * video->scale * 1e7 / video->rate + 0.5));

    const Json* ado = Getter(doc, a, "GetAVIAdoInfo");
    ASSERT_TRUE(ado);
    EXPECT_EQ(Number(ado->Find("wFormatTag")), r.audioTag);
    EXPECT_EQ(Number(ado->Find("dwChannels")), r.channels);
    EXPECT_EQ(Number(ado->Find("dwSamplesPerSec")), r.sampleRate);
    EXPECT_EQ(Number(ado->Find("dwAvgBytesPerSec")), r.bytesPerSec);
    if (audio) EXPECT_EQ(Number(ado->Find("dwBitsPerSample")), audio->strf[14] | audio->strf[15] << 8);
    // Kept limit: the audio record leaves the block alignment and cbSize 0.
    EXPECT_EQ(Number(ado->Find("wBlockAlign")), 0);
    EXPECT_EQ(Number(ado->Find("cbSize")), 0);
}

INSTANTIATE_TEST_SUITE_P(Files, PublicAvi, ::testing::ValuesIn(kAviRows),
                         [](const auto& info) { return CaseName(info.param.file); });

}  // namespace
