// Video files through vtlqro-probe --json, run from outside against the
// module registered into a store of the test's own. Expected values are
// ffprobe's and MediaInfo's for the same files (tests/data/video/EXPECTED.md)
// or the values given to ffmpeg; where a rule of the system gives another
// figure, the row says why.
#include "public_road.h"
#include "support/vc1_streams.h"

#include <cmath>
#include <cstring>
#include <map>

namespace {

using namespace publicroad;

fs::path VideoFile(const std::string& folder, const std::string& name) {
    return testsupport::DataDir() / "video" / folder / name;
}

// Four characters in file order as one little-endian number.
double FourCCNumber(const char* s) {
    // The step through unsigned char stops characters from 0x80 up from being sign-extended over
    // the others, and the 32-bit type keeps the shift by 24 in range. "avih" gives 0x68697661.
    return static_cast<double>(static_cast<std::uint32_t>(static_cast<unsigned char>(s[0])) |
                               static_cast<std::uint32_t>(static_cast<unsigned char>(s[1])) << 8 |
                               static_cast<std::uint32_t>(static_cast<unsigned char>(s[2])) << 16 |
                               static_cast<std::uint32_t>(static_cast<unsigned char>(s[3])) << 24);
}

// ---------------------------------------------------------------------------
// H.264

struct H264Row {
    // Names the file and, through CaseName, the test case too, so two rows must not lead to the
    // same name.
    const char* file;
    // ffprobe: width, coded_height, profile, level, r_frame_rate.
    DWORD width, height, profile, level;
    // The exact quotient rather than a rounded 29.97, because it is compared within 1e-9.
    double fps;
    // Display, sample and frame ratio, each in the form Packed makes. By the general rule the
    // first is the product of the other two: 40:33 x 11:9 = 40:27 for sar-5. The last is width to
    // height in lowest terms, so 1920 x 1088 gives 30:17.
    DWORD aspect, pixelAspect, frameAspect;
    // Printed with a failing check of the row; it says why a figure differs from ffprobe's or
    // which rule applies.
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

// The parameter is added to the PublicRoad fixture, so every row runs with a store and an agent of
// its own.
class PublicH264 : public PublicRoad, public ::testing::WithParamInterface<H264Row> {};

TEST_P(PublicH264, AnswersSizeProfileLevelRateAndAspectRatios) {
    const H264Row& r = GetParam();
    // Adds the row's reason to each failure message of the test.
    SCOPED_TRACE(r.why);
    const fs::path file = VideoFile("h264", r.file);
    const Json doc = ProbeJson(file, "--picture");
    EXPECT_EQ(Name(doc.Find("handle")), "S_OK");
    const Json* itfs = doc.Find("interfaces");
    // Fatal, because the pointer is used on the next line.
    ASSERT_TRUE(itfs);
    // Compares the whole list in document order, so an interface too many fails just as a missing
    // one does.
    EXPECT_EQ(itfs->Keys(), (std::vector<std::string>{"IVTLFileObj", "IVTLVdo", "IVTLH264", "IVTLMediaSeg",
                                                      "IVTLMediaObj", "IVTLVdoContainer"}));
    EXPECT_EQ(Name(Getter(doc, "IVTLFileObj", "GetFileType")), "VTL_VDO_FILE");
    EXPECT_EQ(Name(Getter(doc, "IVTLVdo", "GetVdoType")), "VTL_VDO_H264");
    // The same kind is expected of the M2TS and VC-1 files below, which are also read as bare
    // video streams.
    EXPECT_EQ(Number(Getter(doc, "IVTLVdoContainer", "GetContainerKind")), 9);
    // No frames from an elementary H.264 stream.
    EXPECT_EQ(Name(Getter(doc, "IVTLMediaSeg", "GetSegData")->Find("error")), "E_FAIL");

    const char* h = "IVTLH264";
    EXPECT_EQ(Field(doc, h, "GetH264Info", "Width"), r.width);
    EXPECT_EQ(Field(doc, h, "GetH264Info", "Height"), r.height);
    EXPECT_EQ(Field(doc, h, "GetH264Info", "nProfile"), r.profile);
    EXPECT_EQ(Field(doc, h, "GetH264Info", "nLevel"), r.level);
    // A small tolerance, since 30000/1001 has no exact binary form and its last bits depend on how
    // the quotient was computed.
    EXPECT_NEAR(Field(doc, h, "GetH264Info", "dFPS"), r.fps, 1e-9);
    EXPECT_EQ(Field(doc, h, "GetH264Info", "nAspectRatio"), r.aspect);
    EXPECT_EQ(Field(doc, h, "GetH264Info", "nPixelAspectRatio"), r.pixelAspect);
    EXPECT_EQ(Field(doc, h, "GetH264Info", "nFrameAspectRatio"), r.frameAspect);
    // Both records carry 10^7 / dFPS to the nearest 100 ns (333 667 at
    // 30000/1001). The wrapper leaves the fields the probe does not give as
    // the caller had them (the probe passes a zeroed record).
    const double frameTime = std::round(1e7 / r.fps);
    // The time is a whole number of 100 ns units in both records, so it is compared exactly:
    // 400,000 at 25 frames a second.
    EXPECT_EQ(Field(doc, h, "GetH264Info", "AvgTimePerFrame"), frameTime);
    EXPECT_EQ(Field(doc, h, "GetH264Info", "dMaxBitRate"), 0);
    EXPECT_EQ(Field(doc, "IVTLVdo", "GetVdoInfo", "Width"), r.width);
    EXPECT_EQ(Field(doc, "IVTLVdo", "GetVdoInfo", "AvgTimePerFrame"), frameTime);
}

// gtest takes only letters, digits and underscores in the name of a case, so the file name can't
// be used as it stands.
INSTANTIATE_TEST_SUITE_P(Files, PublicH264, ::testing::ValuesIn(kH264Rows),
                         [](const auto& info) { return CaseName(info.param.file); });

// An M2TS file (each transport packet after a 4-byte time code; ffmpeg's
// ts-h264.mpg in that layout) has no sync byte every 188 bytes: it is read
// as a bare H.264 stream, with the H.264 result's records (the size from the
// stream, as the transport stream's) and no picture.
TEST_F(PublicRoad, M2tsFilesReadAsABareH264Stream) {
    // The name ends in .m2ts, but the result below must be that of an elementary stream.
    const fs::path file = VideoFile("mpeg", "m2ts-h264.m2ts");
    const Json doc = ProbeJson(file);
    EXPECT_EQ(Number(Getter(doc, "IVTLVdoContainer", "GetContainerKind")), 9) << "a video elementary stream";
    EXPECT_EQ(Name(Getter(doc, "IVTLVdo", "GetVdoType")), "VTL_VDO_H264");
    // Find gives null for an interface the result does not answer, and here that absence is the
    // point of the check.
    EXPECT_EQ(doc.Find("interfaces")->Find("IVTLTSSystem"), nullptr) << "not a transport stream";
    // The ordinary transport stream serves as the reference: its figures come from another
    // interface and another record, yet must be the same three.
    const Json ts = ProbeJson(VideoFile("mpeg", "ts-h264.mpg"));
    // 25 fps: 400 000 in every record that carries a time per frame.
    for (const auto& [f, value] :
         {std::pair<const char*, double>{"Width", 176}, {"Height", 144}, {"AvgTimePerFrame", 400000}}) {
        EXPECT_EQ(Field(doc, "IVTLH264", "GetH264Info", f), value) << f;
        EXPECT_EQ(Field(ts, "IVTLMPEGVdo", "GetMPEGVdoInfo", f), value) << f;
    }
    EXPECT_EQ(Field(doc, "IVTLVdo", "GetVdoInfo", "AvgTimePerFrame"), 400000);
    // Describing the file succeeds, since ProbeJson demands exit code 0, while asking for a
    // thumbnail of the same file must fail with 1 and say why.
    const ToolRun thumb = RunProbe("--thumb " + Quote((testsupport::TempDir() / "m2ts.png").string()) +
                                   " --size 32x24 " + Quote(file.string()));
    EXPECT_EQ(thumb.status, 1);
    EXPECT_NE(thumb.err.find("no picture: H.264 video: not decoded"), std::string::npos) << thumb.err;
}

TEST_F(PublicRoad, H264BitRateAndDurationFollowTheFourSecondRule) {
    // Pictures are counted from the file's start until 4 x the rounded
    // frame rate; the rate is the bytes read by then x 8 x rate / pictures
    // and the duration the file's size at that rate. Streams shorter than
    // four seconds are read whole: their figures are exact.
    const struct {
        const char* file;
        // The rounded rate, as the rule uses it: 29.97 becomes 30, so that stream would be counted
        // up to 120 pictures.
        double fps;
        int pictures;          // ffprobe's packet count
        std::uint64_t stopAt;  // ffprobe's position of packet 4 x fps (0: read whole)
    } rows[] = {
        {"baseline-25.264", 25, 10, 0},
        {"main-2997.264", 30, 10, 0},
        {"high-25-5s.264", 25, 100, 17975},
    };
    // The expected figures are worked out from the file's size on disk, so a test file can be made
    // again with another size as long as its picture count stays. The row with a stop position
    // depends on that position too.
    for (const auto& r : rows) {
        SCOPED_TRACE(r.file);
        const fs::path file = VideoFile("h264", r.file);
        const std::uint64_t size = fs::file_size(file);
        const Json doc = ProbeJson(file);
        const double rate = Field(doc, "IVTLH264", "GetH264Info", "dAvgBitRate");
        const double duration = Field(doc, "IVTLH264", "GetH264Info", "Duration");
        // Zero marks a stream that ends before the limit and is read whole; `pictures` enters the
        // calculation in this branch alone.
        if (r.stopAt == 0) {
            // Ten pictures at 25 a second last 0.4 s, so the rate is size x 8 x 25 / 10, or 20
            // times the size in bytes.
            const double want = std::floor(static_cast<double>(size) * 8 * r.fps / r.pictures);
            EXPECT_EQ(rate, want);
            // Size over rate leads back to pictures over frame rate: 10 / 25 s is 4,000,000 units
            // of 100 ns. The margin of one unit takes up the rounding of cases such as 10 / 30.
            EXPECT_NEAR(duration, 1e7 * r.pictures / r.fps, 1);
        } else {
            // The count stops once the slice header of that picture is read:
            // its start code and NAL header (5 bytes) and a few bytes more.
            const double low = static_cast<double>((r.stopAt + 5) * 8 * 25 / 100);
            // With the stop at 17,975 the rate must lie between 17,980 x 2 = 35,960 and 17,984 x 2
            // = 35,968 bits a second.
            const double high = static_cast<double>((r.stopAt + 9) * 8 * 25 / 100);
            EXPECT_GE(rate, low);
            EXPECT_LE(rate, high);
            // Uses the rate the probe reported, not the expected one, so it tests that the two
            // figures fit together wherever the count stopped exactly.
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
    // One entry for each strh, in file order; the strf that follows is stored in the same entry.
    struct Stream {
        std::string type, handler;
        std::uint32_t scale = 0, rate = 0, length = 0, suggested = 0;
        Bytes strf;
    };
    std::vector<Stream> streams;
};

// Does no range check: the caller must know that four bytes are there. The top byte is widened
// before its shift so that it can't run into the sign bit of an int.
std::uint32_t Le32At(const Bytes& b, std::size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

// Walks the chunks between two offsets and collects the headers. Of the lists, just hdrl and strl
// are entered, by recursion; others, such as the frame data, are stepped over by their size.
void WalkRiff(const Bytes& b, std::size_t from, std::size_t to, RiffHeaders* h) {
    while (from + 8 <= to && from + 8 <= b.size()) {
        const std::string id(b.begin() + static_cast<long>(from), b.begin() + static_cast<long>(from) + 4);
        const std::uint32_t size = Le32At(b, from + 4);
        const std::size_t body = from + 8;
        // A list keeps its four-character type at the start of its body, so its child chunks begin
        // four bytes further on and end with the list.
        if (id == "LIST" && body + 4 <= b.size()) {
            const std::string type(b.begin() + static_cast<long>(body),
                                   b.begin() + static_cast<long>(body) + 4);
            if (type == "hdrl" || type == "strl") WalkRiff(b, body + 4, body + size, h);
        } else if (id == "avih") {
            for (int i = 0; i < 14; ++i) h->avih.push_back(Le32At(b, body + 4 * i));
        } else if (id == "strh") {
            // The offsets are those of the AVI stream header: type at 0, handler at 4, scale at
            // 20, rate at 24, length at 32 and suggested buffer size at 36.
            RiffHeaders::Stream s;
            s.type.assign(b.begin() + static_cast<long>(body), b.begin() + static_cast<long>(body) + 4);
            s.handler.assign(b.begin() + static_cast<long>(body) + 4,
                             b.begin() + static_cast<long>(body) + 8);
            s.scale = Le32At(b, body + 20);
            s.rate = Le32At(b, body + 24);
            s.length = Le32At(b, body + 32);
            s.suggested = Le32At(b, body + 36);
            // Must come before the strf branch can store anything: a format belongs to the latest
            // stream header, and one with no header before it is ignored.
            h->streams.push_back(s);
        } else if (id == "strf" && !h->streams.empty()) {
            h->streams.back().strf.assign(b.begin() + static_cast<long>(body),
                                          b.begin() + static_cast<long>(body + size));
        }
        // The size leaves out the 8-byte chunk header and the padding that keeps chunks on even
        // offsets. A body of 5 bytes at offset 100 puts the next chunk at 106.
        from = body + size + (size & 1);
    }
}

struct AviRow {
    const char* file;
    // ffprobe: codec_tag_string, width, height, r_frame_rate, nb_frames;
    // audio codec_tag, channels, sample_rate, bit_rate / 8 (0: no audio).
    const char* fourcc;
    // The rate is a fraction, so that 30000/1001 can be given and compared without rounding.
    DWORD width, height, rateNum, rateDen, frames;
    // All four are 0 for a file without sound, which is also what the audio record must then hold.
    DWORD audioTag, channels, sampleRate, bytesPerSec;
    // Follows from the FOURCC: one the table does not know gives VTL_VDO_UNKNOWN although the rest
    // of the record is filled.
    const char* vdoType;
    const char* why;
};

// The PCM rows can be checked by hand: 22050 samples x 2 channels x 2 bytes is 88200 bytes a
// second, and one channel gives 44100.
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
    // Starts at 12, after the RIFF mark, the size and the form type, where the first chunk of the
    // file begins.
    WalkRiff(bytes, 12, bytes.size(), &riff);
    // Exactly one avih was found: none would leave 0 words and two would leave 28. Fatal, because
    // the words are indexed below.
    ASSERT_EQ(riff.avih.size(), 14u);
    const RiffHeaders::Stream* video = nullptr;
    const RiffHeaders::Stream* audio = nullptr;
    for (const auto& st : riff.streams) {
        // Picks streams by type and takes the first of each, so it does not matter which list
        // comes first. For the file without sound `audio` stays null.
        if (st.type == "vids" && !video) video = &st;
        if (st.type == "auds" && !audio) audio = &st;
    }
    ASSERT_TRUE(video);
    // Room for a whole bitmap header, whose compression field at bytes 16 to 19 is read below.
    ASSERT_GE(video->strf.size(), 40u);
    // ffprobe's figures are the file's.
    EXPECT_EQ(video->handler, r.fourcc);
    // Compares two fractions by cross-multiplying, which needs neither division nor lowest terms:
    // a scale of 1001 and a rate of 30000 give 30,030,000 on both sides.
    EXPECT_EQ(video->rate * r.rateDen, video->scale * r.rateNum);
    EXPECT_EQ(video->length, r.frames);

    const Json doc = ProbeJson(file);
    EXPECT_EQ(Name(doc.Find("handle")), "S_OK");
    EXPECT_EQ(Name(Getter(doc, "IVTLFileObj", "GetFileType")), "VTL_VDO_FILE");
    EXPECT_EQ(Number(Getter(doc, "IVTLVdoContainer", "GetContainerKind")), 6);
    EXPECT_EQ(Name(Getter(doc, "IVTLVdo", "GetVdoType")), r.vdoType);
    // The header counts microseconds for a frame and the records count units of 100 ns, hence the
    // factor of 10 below: 40,000 would become 400,000.
    const double frameTime = riff.avih[0];
    EXPECT_EQ(Field(doc, "IVTLVdo", "GetVdoInfo", "AvgTimePerFrame"), frameTime * 10);
    EXPECT_EQ(Field(doc, "IVTLVdo", "GetVdoInfo", "Width"), r.width);

    const char* a = "IVTLAVI";
    // Checked by name and not by order. The size of 56 is the 14 words of avih; the width and
    // height come from ffprobe's row rather than from the header.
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
    // Ties the header's frame count to ffprobe's; the loop above compared it with the file's own
    // word only.
    EXPECT_EQ(Number(sys->Find("dwTotalFrames")), r.frames);

    const Json* vdo = Getter(doc, a, "GetAVIVdoInfo");
    ASSERT_TRUE(vdo);
    EXPECT_EQ(Number(vdo->Find("Width")), r.width);
    EXPECT_EQ(Number(vdo->Find("Height")), r.height);
    EXPECT_EQ(Number(vdo->Find("AvgTimePerFrame")), frameTime * 10);
    // The next two codes have different sources: this one is the handler of the stream header, the
    // other the compression field of the bitmap header.
    EXPECT_EQ(Name(vdo->Find("fccDecType")), r.fourcc);
    EXPECT_EQ(Name(vdo->Find("fccBiCompression")),
              std::string(video->strf.begin() + 16, video->strf.begin() + 20));
    EXPECT_EQ(Number(vdo->Find("nScale")), video->scale);
    EXPECT_EQ(Number(vdo->Find("nRate")), video->rate);
    EXPECT_EQ(Number(vdo->Find("nLength")), video->length);
    EXPECT_EQ(Number(vdo->Find("nSuggestedBufferSize")), video->suggested);
    // Length x scale / rate is the time in seconds, here in 100 ns units rounded to the nearest:
    // 12 frames at 30000/1001 make 4,004,000.
    EXPECT_EQ(Number(vdo->Find("Duration")),
              std::floor(static_cast<double>(video->length) * video->scale * 1e7 / video->rate + 0.5));

    const Json* ado = Getter(doc, a, "GetAVIAdoInfo");
    // The record must be there for a file without sound as well; its fields are then 0, as the row
    // says.
    ASSERT_TRUE(ado);
    EXPECT_EQ(Number(ado->Find("wFormatTag")), r.audioTag);
    EXPECT_EQ(Number(ado->Find("dwChannels")), r.channels);
    EXPECT_EQ(Number(ado->Find("dwSamplesPerSec")), r.sampleRate);
    EXPECT_EQ(Number(ado->Find("dwAvgBytesPerSec")), r.bytesPerSec);
    // The sample size sits at bytes 14 and 15 of the wave format, low byte first. Without an audio
    // stream there is no format to read.
    if (audio) {
        EXPECT_EQ(Number(ado->Find("dwBitsPerSample")), audio->strf[14] | audio->strf[15] << 8);
    }
    // Kept limit: the audio record leaves the block alignment and cbSize 0.
    EXPECT_EQ(Number(ado->Find("wBlockAlign")), 0);
    EXPECT_EQ(Number(ado->Find("cbSize")), 0);
}

INSTANTIATE_TEST_SUITE_P(Files, PublicAvi, ::testing::ValuesIn(kAviRows),
                         [](const auto& info) { return CaseName(info.param.file); });

// ffmpeg stores raw BGR24 top down, biHeight -30 (ffprobe and MediaInfo:
// 40 x 30): the records give the picture's height (as designed a 32-bit
// unsigned copy, 4294967266), the segment's default block the signed value.
TEST_F(PublicRoad, ATopDownAviIsAsHighAsItsPicture) {
    const fs::path file = VideoFile("avi", "rawvideo-topdown.avi");
    RiffHeaders riff;
    const Bytes bytes = testsupport::ReadFile(file);
    WalkRiff(bytes, 12, bytes.size(), &riff);
    ASSERT_EQ(riff.streams.size(), 1u);
    ASSERT_GE(riff.streams[0].strf.size(), 40u);
    // First makes sure that the file is what the test needs: the stored 0xFFFFFFE2 is -30 when
    // read as signed.
    EXPECT_EQ(static_cast<std::int32_t>(Le32At(riff.streams[0].strf, 8)), -30);

    const Json doc = ProbeJson(file);
    // The three records must agree on 30, the height without its sign.
    EXPECT_EQ(Field(doc, "IVTLVdo", "GetVdoInfo", "Width"), 40);
    EXPECT_EQ(Field(doc, "IVTLVdo", "GetVdoInfo", "Height"), 30);
    EXPECT_EQ(Field(doc, "IVTLAVI", "GetAVIVdoInfo", "Width"), 40);
    EXPECT_EQ(Field(doc, "IVTLAVI", "GetAVIVdoInfo", "Height"), 30);
    EXPECT_EQ(Field(doc, "IVTLAVI", "GetAVISystemInfo", "dwWidth"), 40);
    EXPECT_EQ(Field(doc, "IVTLAVI", "GetAVISystemInfo", "dwHeight"), 30);

    Ref<IVTLMediaObj> result;
    // The signed height is read from the segment's format block, so here the result is taken
    // through the interfaces and not from the probe's document.
    ASSERT_EQ(Read(file.string(), &result), S_OK);
    Ref<IVTLMediaSeg> seg = Get<IVTLMediaSeg>(result.get(), IID_IVTLMediaSeg);
    ASSERT_TRUE(seg);
    VTL_MediaFormat format{};
    ASSERT_EQ(seg->GetSegType(&format, 0), S_OK);
    // Fatal, because the copies below read up to byte 12 of the block.
    ASSERT_EQ(format.cbFormat, 40u);
    LONG width = 0, height = 0;
    // Copied byte by byte, since the block is a plain byte pointer that promises no alignment for
    // a LONG.
    std::memcpy(&width, format.pbFormat + 4, 4);
    std::memcpy(&height, format.pbFormat + 8, 4);
    // The format block belongs to the caller. It is freed once both values are copied out and
    // before the checks, which no longer need it.
    CoTaskMemFree(format.pbFormat);
    EXPECT_EQ(width, 40);
    EXPECT_EQ(height, -30);
}

// ---------------------------------------------------------------------------
// QuickTime

TEST_F(PublicRoad, QuickTimeMoviesAnswerSizeAndWholeSeconds) {
    // ffmpeg was given 176 x 144 and 2.5 s (its ftyp box cut off: the system
    // reads a movie whose first atom is moov or wide); whole seconds only.
    // The shared movie's header is compressed: 192 x 144, 5.968 s.
    const struct {
        const char* file;
        DWORD width, height;
        // In 100 ns units but cut to whole seconds: 2.5 s becomes 20,000,000 and 5.968 s becomes
        // 50,000,000, not 60,000,000.
        double duration;
    } rows[] = {
        {"wide-mdat-moov.mov", 176, 144, 20000000},
        {"faststart.mov", 176, 144, 20000000},
        {"sound-first.mov", 176, 144, 20000000},
        {"tracker-mov-basic-cmov.mov", 192, 144, 50000000},
    };
    for (const auto& r : rows) {
        // Names the file in failure messages, which would otherwise look alike for the four rows.
        SCOPED_TRACE(r.file);
        const Json doc = ProbeJson(VideoFile("quicktime", r.file), "--picture");
        EXPECT_EQ(Name(doc.Find("handle")), "S_OK");
        EXPECT_EQ(Name(Getter(doc, "IVTLMediaSeg", "GetSegData")->Find("error")), "E_FAIL") << "no frames";
        EXPECT_EQ(Number(Getter(doc, "IVTLVdoContainer", "GetContainerKind")), 8);
        EXPECT_EQ(Name(Getter(doc, "IVTLVdo", "GetVdoType")), "VTL_VDO_QT");
        EXPECT_EQ(Field(doc, "IVTLMOV", "GetMOVInfo", "Width"), r.width);
        EXPECT_EQ(Field(doc, "IVTLMOV", "GetMOVInfo", "Height"), r.height);
        EXPECT_EQ(Field(doc, "IVTLMOV", "GetMOVInfo", "Duration"), r.duration);
        EXPECT_EQ(Field(doc, "IVTLVdo", "GetVdoInfo", "Width"), r.width);
    }
    // As ffmpeg writes it, ftyp first, the QuickTime class does not read it;
    // the MP4 result does, since the box library takes QuickTime brands.
    const Json ftyp = ProbeJson(VideoFile("quicktime", "with-ftyp.mov"));
    // A different container kind and video type from those in the loop show that another class
    // took the file.
    EXPECT_EQ(Number(Getter(ftyp, "IVTLVdoContainer", "GetContainerKind")), 3);
    EXPECT_EQ(Name(Getter(ftyp, "IVTLVdo", "GetVdoType")), "VTL_VDO_MP4V");
}

// ---------------------------------------------------------------------------
// RealMedia

// The test's own reading of the header chunks (big-endian).
struct RmChunks {
    // Keyed by the field names the probe prints after its "properties_" prefix, so the test can
    // loop over the map instead of naming each field again.
    std::map<std::string, std::uint32_t> prop;
    // One map for each stream in file order; mdprMime and mdprName below run parallel to it.
    std::vector<std::map<std::string, std::uint32_t>> mdpr;
    std::vector<std::string> mdprMime, mdprName;
    // Empty when the file has no RealVideo stream, otherwise exactly two numbers.
    std::vector<std::uint32_t> videoSize;  // width, height of the last RealVideo stream
    std::vector<std::string> content;
};

// Reads n bytes, highest first: 00 B0 with n = 2 gives 176. Bytes past the end count as 0, so a
// short file gives wrong figures but no access outside the buffer.
std::uint32_t Be(const Bytes& b, std::size_t at, int n) {
    std::uint32_t v = 0;
    for (int i = 0; i < n; ++i) v = v << 8 | (at + i < b.size() ? b[at + i] : 0);
    return v;
}

RmChunks ReadRmChunks(const Bytes& b) {
    RmChunks c;
    // The file header is itself a chunk, and its size at offset 4 tells where the next one starts.
    std::size_t at = Be(b, 4, 4);
    // A chunk needs at least 10 bytes: the id, the size and a 16-bit version. The limit of 16
    // rounds ends the walk even if a size of 0 keeps it in place.
    for (int k = 0; k < 16 && at + 10 <= b.size(); ++k) {
        const std::string id(b.begin() + static_cast<long>(at), b.begin() + static_cast<long>(at) + 4);
        const std::uint32_t size = Be(b, at + 4, 4);
        std::size_t p = at + 10;
        if (id == "PROP") {
            // The names stand in the order of the fields in the file, and each moves the position
            // by 4 bytes. Changing their order would put values under the wrong names.
            for (const char* f : {"max_bit_rate", "avg_bit_rate", "max_packet_size", "avg_packet_size",
                                  "num_packets", "duration", "preroll", "index_offset", "data_offset"}) {
                c.prop[f] = Be(b, p, 4);
                p += 4;
            }
            // The last two fields are 16 bits wide, so they stay out of the loop.
            c.prop["num_streams"] = Be(b, p, 2);
            c.prop["flags"] = Be(b, p + 2, 2);
        } else if (id == "MDPR") {
            std::map<std::string, std::uint32_t> m;
            m["stream_number"] = Be(b, p, 2);
            p += 2;
            for (const char* f : {"max_bit_rate", "avg_bit_rate", "max_packet_size", "avg_packet_size",
                                  "start_time", "preroll", "duration"}) {
                m[f] = Be(b, p, 4);
                p += 4;
            }
            // The stream name and the MIME type are each stored as one length byte followed by
            // that many characters.
            const std::size_t nameSize = b[p];
            c.mdprName.emplace_back(b.begin() + static_cast<long>(p + 1),
                                    b.begin() + static_cast<long>(p + 1 + nameSize));
            p += 1 + nameSize;
            const std::size_t mimeSize = b[p];
            c.mdprMime.emplace_back(b.begin() + static_cast<long>(p + 1),
                                    b.begin() + static_cast<long>(p + 1 + mimeSize));
            p += 1 + mimeSize;
            // The position is now at the 4-byte length of the type-specific data. The width
            // therefore lies 12 bytes into those data and the height right after it.
            if (c.mdprMime.back() == "video/x-pn-realvideo")
                c.videoSize = {Be(b, p + 16, 2), Be(b, p + 18, 2)};
            c.mdpr.push_back(m);
        } else if (id == "CONT") {
            // Four strings, each with a 16-bit length before it; an empty one still takes up its 2
            // bytes and gets its entry.
            for (int t = 0; t < 4; ++t) {
                const std::size_t n = Be(b, p, 2);
                c.content.emplace_back(b.begin() + static_cast<long>(p + 2),
                                       b.begin() + static_cast<long>(p + 2 + n));
                p += 2 + n;
            }
        } else {
            // The first chunk of any other kind ends the walk, so what follows it is not read.
            break;
        }
        // Here the size covers the chunk's own header, unlike in RIFF, and nothing is added for
        // padding.
        at += size;
    }
    return c;
}

struct RmRow {
    const char* file;
    // ffprobe: the audio stream's channels and sample rate.
    DWORD channels, sampleRate;
};

const RmRow kRmRows[] = {
    {"rv10-real144.rm", 1, 8000},
    {"rv20-real144.rm", 1, 8000},
    {"rv10-ac3.rm", 2, 48000},
};

class PublicRm : public PublicRoad, public ::testing::WithParamInterface<RmRow> {};

TEST_P(PublicRm, AnswersTheHeaderChunksAsTheFileHasThem) {
    const RmRow& r = GetParam();
    const fs::path file = VideoFile("real", r.file);
    const RmChunks chunks = ReadRmChunks(testsupport::ReadFile(file));
    // Video first and audio second: the checks below index both entries.
    ASSERT_EQ(chunks.mdpr.size(), 2u);
    ASSERT_EQ(chunks.videoSize.size(), 2u);
    ASSERT_EQ(chunks.content.size(), 4u);
    const Json doc = ProbeJson(file);
    EXPECT_EQ(Name(doc.Find("handle")), "S_OK");
    EXPECT_EQ(Number(Getter(doc, "IVTLVdoContainer", "GetContainerKind")), 5);
    EXPECT_EQ(Name(Getter(doc, "IVTLVdo", "GetVdoType")), "VTL_VDO_RM");
    EXPECT_EQ(Name(Getter(doc, "IVTLFileObj", "GetFileType")), "VTL_VDO_FILE");
    // ffprobe's 176 x 144.
    EXPECT_EQ(Field(doc, "IVTLVdo", "GetVdoInfo", "Width"), 176);
    EXPECT_EQ(Field(doc, "IVTLVdo", "GetVdoInfo", "Height"), 144);
    EXPECT_EQ(chunks.videoSize[0], 176u);
    // These files have sound next to the video, so the result answers the audio interface with
    // values of its own.
    EXPECT_EQ(Name(Getter(doc, "IVTLAdo", "GetAdoType")), "VTL_ADO_RM_V4")
        << "ffmpeg writes RealAudio version 4";
    EXPECT_EQ(Field(doc, "IVTLAdo", "GetAdoInfo", "dwChannels"), r.channels);
    EXPECT_EQ(Field(doc, "IVTLAdo", "GetAdoInfo", "dwSamplesPerSec"), r.sampleRate);
    EXPECT_EQ(Field(doc, "IVTLAdo", "GetAdoInfo", "dwBitsPerSample"), 16);

    const Json* rm = Getter(doc, "IVTLRM", "GetRMInfo");
    ASSERT_TRUE(rm);
    // Gives -1 for a field that is missing or not a number, so a misspelt name fails its
    // comparison.
    const auto field = [&](const std::string& name) { return Number(rm->Find(name)); };
    // The characters PROP with the first one in the highest byte, the reverse of what FourCCNumber
    // makes for AVI.
    EXPECT_EQ(field("properties_object_id"), 0x50524F50);
    for (const auto& [name, value] : chunks.prop) {
        // The file holds times in milliseconds and the record in 100 ns units, so 400 becomes
        // 4,000,000. The factor is a double because a 32-bit product would wrap from 429,497 ms
        // on.
        const bool time = name == "duration" || name == "preroll";
        EXPECT_EQ(field("properties_" + name), time ? value * 10000.0 : value) << name;
    }
    // The video stream's header numbers share the first block with the
    // version-4 audio stream's, which comes after it: the audio's are kept.
    for (const auto& [name, value] : chunks.mdpr[1]) {
        const bool time = name == "start_time" || name == "preroll" || name == "duration";
        EXPECT_EQ(field("media_properties_" + name), time ? value * 10000.0 : value) << name;
    }
    // The names are kept apart, unlike the numbers: the video stream's has a field of its own, and
    // the audio stream's is looked up among the version 4 fields further down.
    EXPECT_EQ(Name(rm->Find("media_properties_video_stream_name")), chunks.mdprName[0]);
    EXPECT_EQ(Name(rm->Find("media_properties_video_mime_type")), "video/x-pn-realvideo");
    EXPECT_EQ(field("media_properties_type_video_width"), chunks.videoSize[0]);
    EXPECT_EQ(field("media_properties_type_video_height"), chunks.videoSize[1]);
    EXPECT_EQ(Name(rm->Find("audio_v4_stream_name")), chunks.mdprName[1]);
    EXPECT_EQ(field("audio_v4_channels"), r.channels);
    EXPECT_EQ(field("audio_v4_sample_rate"), r.sampleRate);
    // Must stay in the order of the strings in the CONT chunk, because the loop pairs them by
    // index.
    const char* texts[] = {"content_title", "content_author", "content_copyright", "content_comment"};
    for (int t = 0; t < 4; ++t) {
        EXPECT_EQ(Name(rm->Find(texts[t])), chunks.content[t]);
        EXPECT_EQ(field(std::string(texts[t]) + "_len"), static_cast<double>(chunks.content[t].size()));
    }
    // A fixed text, so that the comparisons above can't pass merely because both sides read
    // nothing.
    EXPECT_EQ(chunks.content[0], "A title");
}

INSTANTIATE_TEST_SUITE_P(Files, PublicRm, ::testing::ValuesIn(kRmRows),
                         [](const auto& info) { return CaseName(info.param.file); });

TEST_F(PublicRoad, TheSharedRealAudioFileIsAnAudioFile) {
    // MediaInfo's cook, 2 channels, 44.1 kHz (ffprobe refuses the file). The
    // walk stops after the cook stream, whose type-specific data run past
    // the fields read: its logical-fileinfo and content chunks stay unread.
    const Json doc = ProbeJson(VideoFile("real", "exiftool-Real.rm"));
    EXPECT_EQ(Name(doc.Find("handle")), "S_OK");
    EXPECT_EQ(Name(Getter(doc, "IVTLFileObj", "GetFileType")), "VTL_ADO_FILE");
    // The interface is present even though the file has no video; it is the getter that fails, so
    // the document holds an error in place of a type.
    EXPECT_EQ(Name(Getter(doc, "IVTLVdo", "GetVdoType")->Find("error")), "E_FAIL");
    EXPECT_EQ(Name(Getter(doc, "IVTLAdo", "GetAdoType")), "VTL_ADO_RM_V5");
    EXPECT_EQ(Field(doc, "IVTLAdo", "GetAdoInfo", "dwChannels"), 2);
    EXPECT_EQ(Field(doc, "IVTLAdo", "GetAdoInfo", "dwSamplesPerSec"), 44100);
    EXPECT_EQ(Name(Getter(doc, "IVTLRM", "GetRMInfo")->Find("content_title")), "");
}

// ---------------------------------------------------------------------------
// VC-1

TEST_F(PublicRoad, VC1SequenceHeadersThroughTheWrapper) {
    using namespace testsupport::vc1;
    Header quarter;  // FRMRTQ 3, BITRTQ 10, 959 x 539, no display extension
    // Holds the highest values the 3-bit and 5-bit rate fields can take, where `quarter` has
    // values from the middle.
    Header top;
    top.frmrtq = 7;
    top.bitrtq = 31;
    top.hrd = {{1000, 2000}, {3000, 4000}};
    // Both streams need the same kind of name to be recognised, so they go into two directories
    // and neither overwrites the other.
    const fs::path a = testsupport::TempDir() / "a" / "clip.vc1";
    const fs::path b = testsupport::TempDir() / "b" / "clip.vc1";
    fs::create_directories(a.parent_path());
    fs::create_directories(b.parent_path());
    testsupport::WriteFile(a, Sequence(quarter));
    testsupport::WriteFile(b, Sequence(top));
    const Json da = ProbeJson(a), db = ProbeJson(b);
    EXPECT_EQ(Number(Getter(da, "IVTLVdoContainer", "GetContainerKind")), 9);
    EXPECT_EQ(Name(Getter(da, "IVTLVdo", "GetVdoType")), "VTL_VDO_VC1");
    const auto vc1 = [](const Json& d, const char* f) { return Field(d, "IVTLVC1", "GetVC1Info", f); };
    // The coded value stands for 4 x FRMRTQ + 2 frames a second: 3 gives 14, and 7 gives the 30
    // expected below.
    EXPECT_EQ(vc1(da, "nFrameRate"), 14);
    // The coded value stands for 64 x BITRTQ + 32 kbit/s: 10 gives 672, and 31 gives 2016.
    EXPECT_EQ(vc1(da, "nBitRate"), 672000);
    EXPECT_EQ(vc1(db, "nFrameRate"), 30);
    EXPECT_EQ(vc1(db, "nBitRate"), 2016000);
    // The stream codes half the size less one: (959 + 1) x 2 = 1920 and (539 + 1) x 2 = 1080.
    EXPECT_EQ(vc1(da, "nMaxFrmWidthSrc"), 1920);
    EXPECT_EQ(vc1(da, "nMaxFrmHeightSrc"), 1080);
    EXPECT_EQ(vc1(da, "nProfile"), 3);
    // The wrapper leaves nFrameRateIdx as the caller had it (the probe's 0).
    EXPECT_EQ(vc1(db, "nFrameRateIdx"), 0);
    // The index is the field as coded, next to the rate worked out from it.
    EXPECT_EQ(vc1(db, "nBitRateIdx"), 31);
    for (const char* f :
         {"nDispHorizSize", "nAspectRatio", "nFrameRateEnr", "nColorPrim", "nTransferChar", "nMatrixCoef"})
        EXPECT_EQ(vc1(da, f), 0) << f << ": no display extension";
    const Json* hrd = Getter(db, "IVTLVC1", "GetVC1Info")->Find("ptHRD");
    // The array has 32 entries however many the stream fills. Its kind and size are checked first
    // because the entries are indexed below.
    ASSERT_TRUE(hrd && hrd->kind == Json::kArray && hrd->items.size() == 32);
    EXPECT_EQ(Number(hrd->items[0].Find("ui16HrdRate")), 1000);
    EXPECT_EQ(Number(hrd->items[0].Find("ui16HrdBuffer")), 2000);
    EXPECT_EQ(Number(hrd->items[1].Find("ui16HrdRate")), 3000);
    // Just two pairs were written, so the third entry must be 0.
    EXPECT_EQ(Number(hrd->items[2].Find("ui16HrdRate")), 0);
    // Refused headers, and the same stream under another name.
    Header simple;
    simple.profile = 0;
    // Goes through Read because ProbeJson demands a successful run. Each stream replaces the good
    // one under the name that was accepted above, so the refusal comes from the content.
    for (const Bytes& bad : {Sequence(simple), Sequence(Header{}, Bytes{0, 0, 0})}) {
        testsupport::WriteFile(a, bad);
        Ref<IVTLMediaObj> none;
        EXPECT_EQ(Read(a.string(), &none), E_FAIL);
    }
    const fs::path other = testsupport::TempDir() / "clip.bin";
    // The very bytes that were accepted as clip.vc1, so nothing but the name can make the
    // difference.
    testsupport::WriteFile(other, Sequence(quarter));
    Ref<IVTLMediaObj> none;
    EXPECT_EQ(Read(other.string(), &none), E_FAIL) << "only the name leads to the VC-1 class";
}

}  // namespace
