// MP4, 3GP and raw MPEG-4 visual files through the public road: the
// records of vtlqro-probe --json, the picture of the media segment against
// the decoder's own decode, and vtlqro-probe --thumb against ffmpeg's RGB
// decode of the same frame (tests/data/video/mp4/ref). Expected values are
// the files' own and ffprobe's (tests/data/video/EXPECTED.md); where the
// system's rules give another figure, the row or line says why.
#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "mpeg4/decoded_pictures.h"
#include "mpeg4/mp4_track_source.h"
#include "public_road.h"
#include "support/builders.h"
#include "support/mpeg4_stream_facts.h"

namespace {

using namespace publicroad;

fs::path Mp4File(const std::string& name) { return testsupport::DataDir() / "video" / "mp4" / name; }

// The segment's picture asked as YUY2 at w x h.
HRESULT SegPicture(IVTLMediaSeg* seg, int w, int h, Bytes* out) {
    BYTE block[40];
    if (FAILED(seg->SetSegType(Yuy2Request(block, w, h)))) return E_UNEXPECTED;
    VTL_MEDIA_OUTPUT_DATA_BUFFER data{};
    const HRESULT hr = seg->GetSegData(&data);
    BYTE* p = nullptr;
    DWORD n = 0;
    if (SUCCEEDED(hr) && data.pBuffer && SUCCEEDED(data.pBuffer->GetBufferAndLength(&p, &n)) && p)
        out->assign(p, p + n);
    if (data.pBuffer) data.pBuffer->Release();
    return hr;
}

std::uint32_t Be32(const Bytes& b, std::size_t at) {
    return static_cast<std::uint32_t>(b[at]) << 24 | b[at + 1] << 16 | b[at + 2] << 8 | b[at + 3];
}

// The test's own reading of an MP4 file's tracks: per handler, the mdhd
// timescale and duration, the stsz total and the esds DecSpecificInfo.
struct TrackFacts {
    std::uint32_t timescale = 0, duration = 0;
    std::uint64_t bytes = 0;
    Bytes info;
};
struct FileFacts {
    TrackFacts video, sound;
};

void WalkTrack(const Bytes& b, std::size_t from, std::size_t to, TrackFacts* t, std::string* handler) {
    for (std::size_t at = from; at + 8 <= to && at + 8 <= b.size();) {
        const std::uint32_t size = Be32(b, at);
        if (size < 8 || at + size > b.size()) return;
        const std::string type(b.begin() + static_cast<long>(at) + 4, b.begin() + static_cast<long>(at) + 8);
        if (type == "mdia" || type == "minf" || type == "stbl") WalkTrack(b, at + 8, at + size, t, handler);
        if (type == "hdlr")
            handler->assign(b.begin() + static_cast<long>(at) + 16, b.begin() + static_cast<long>(at) + 20);
        if (type == "mdhd") {
            t->timescale = Be32(b, at + 20);
            t->duration = Be32(b, at + 24);
        }
        if (type == "stsz") {
            const std::uint32_t constant = Be32(b, at + 12), count = Be32(b, at + 16);
            t->bytes = 0;
            for (std::uint32_t i = 0; i < count; ++i)
                t->bytes += constant ? constant : Be32(b, at + 20 + 4 * i);
        }
        if (type == "stsd") {
            // The first DecSpecificInfo (tag 5) under the entry's esds.
            for (std::size_t i = at; i + 2 < at + size; ++i)
                if (b[i] == 'e' && b[i + 1] == 's' && b[i + 2] == 'd' && b[i + 3] == 's') {
                    for (std::size_t j = i + 8; j + 2 < at + size; ++j) {
                        if (b[j] != 5) continue;
                        std::size_t k = j + 1, len = 0;
                        for (int n = 0; n < 4; ++n) {
                            len = len << 7 | (b[k] & 0x7F);
                            if (!(b[k++] & 0x80)) break;
                        }
                        if (k + len <= at + size)
                            t->info.assign(b.begin() + static_cast<long>(k),
                                           b.begin() + static_cast<long>(k + len));
                        break;
                    }
                    break;
                }
        }
        at += size;
    }
}

FileFacts ReadFileFacts(const Bytes& b) {
    FileFacts f;
    for (std::size_t at = 0; at + 8 <= b.size();) {
        const std::uint32_t size = Be32(b, at);
        if (size < 8) break;
        const std::string type(b.begin() + static_cast<long>(at) + 4, b.begin() + static_cast<long>(at) + 8);
        if (type == "moov")
            for (std::size_t t = at + 8; t + 8 <= at + size;) {
                const std::uint32_t ts = Be32(b, t);
                if (ts < 8) break;
                if (std::string(b.begin() + static_cast<long>(t) + 4, b.begin() + static_cast<long>(t) + 8) ==
                    "trak") {
                    TrackFacts track;
                    std::string handler;
                    WalkTrack(b, t + 8, t + ts, &track, &handler);
                    (handler == "soun" ? f.sound : f.video) = track;
                }
                t += ts;
            }
        at += size;
    }
    return f;
}

// profile_and_level_indication of a visual object sequence header, or 0.
double ProfileIndication(const Bytes& s) {
    for (std::size_t i = 0; i + 4 < s.size(); ++i)
        if (s[i] == 0 && s[i + 1] == 0 && s[i + 2] == 1 && s[i + 3] == 0xB0) return s[i + 4];
    return 0;
}

const std::vector<std::string> kMp4Interfaces = {
    "IVTLFileObj", "IVTLVdo", "IVTLAAC", "IVTLMPEG4", "IVTLMediaSeg", "IVTLMediaObj", "IVTLVdoContainer"};

// ---------------------------------------------------------------------------
// MP4 and 3GP files

struct Mp4Row {
    const char* file;
    double kind;
    const char* vdoType;
    double systemVideo;
    DWORD width, height;  // coded
    DWORD aspect, pixel, frame;
    const char* why;
};

const Mp4Row kMp4Rows[] = {
    {"mpeg4-aac.mp4", 3, "VTL_VDO_MP4V", 159, 160, 128, Packed(5, 4), Packed(1, 1), Packed(5, 4),
     "the coded size (120 lines read 128); code 1 shows the frame's aspect"},
    {"mpeg4-aac-faststart.mp4", 3, "VTL_VDO_MP4V", 159, 160, 128, Packed(5, 4), Packed(1, 1), Packed(5, 4),
     ""},
    {"mpeg4-180x150.mp4", 3, "VTL_VDO_MP4V", 159, 192, 160, Packed(6, 5), Packed(1, 1), Packed(6, 5),
     "180 x 150 is coded 192 x 160"},
    {"sar-12-11.mp4", 3, "VTL_VDO_MP4V", 159, 160, 128, Packed(4, 3), Packed(12, 11), Packed(5, 4), "code 2"},
    {"sar-10-11.mp4", 3, "VTL_VDO_MP4V", 159, 160, 128, Packed(4, 3), Packed(10, 11), Packed(5, 4), "code 3"},
    {"sar-16-11.mp4", 3, "VTL_VDO_MP4V", 159, 160, 128, Packed(16, 9), Packed(16, 11), Packed(5, 4),
     "code 4"},
    {"sar-40-33.mp4", 3, "VTL_VDO_MP4V", 159, 160, 128, Packed(16, 9), Packed(40, 33), Packed(5, 4),
     "code 5"},
    {"sar-5-4.mp4", 3, "VTL_VDO_MP4V", 159, 160, 128, Packed(5, 4), Packed(1, 1), Packed(5, 4),
     "code 15 shows the frame's aspect (ffprobe: 5:4 pixels)"},
    {"h263-aac.3gp", 7, "VTL_VDO_H263", 95, 176, 144, Packed(11, 9), Packed(1, 1), Packed(11, 9),
     "3gp4 brand; a short header reads aspect code 1"},
};

class PublicMp4 : public PublicRoad, public ::testing::WithParamInterface<Mp4Row> {};

TEST_P(PublicMp4, RecordsOfTheTracksAndTheLayer) {
    const Mp4Row& r = GetParam();
    SCOPED_TRACE(r.why);
    const fs::path path = Mp4File(r.file);
    const Bytes bytes = testsupport::ReadFile(path);
    const FileFacts facts = ReadFileFacts(bytes);
    ASSERT_GT(facts.video.timescale, 0u);
    const Json doc = ProbeJson(path, "--picture");
    EXPECT_EQ(Name(doc.Find("handle")), "S_OK");
    ASSERT_TRUE(doc.Find("interfaces"));
    EXPECT_EQ(doc.Find("interfaces")->Keys(), kMp4Interfaces);
    EXPECT_EQ(Number(Getter(doc, "IVTLVdoContainer", "GetContainerKind")), r.kind);
    EXPECT_EQ(Name(Getter(doc, "IVTLVdo", "GetVdoType")), r.vdoType);
    EXPECT_EQ(Field(doc, "IVTLVdo", "GetVdoInfo", "Width"), r.width);
    EXPECT_EQ(Field(doc, "IVTLVdo", "GetVdoInfo", "Height"), r.height);
    EXPECT_EQ(Field(doc, "IVTLVdo", "GetVdoInfo", "AvgTimePerFrame"), 400000) << "25 fps";

    // Only the two type codes of the system record; the probe's record is
    // zeroed, so the rest reads 0.
    const bool sound = facts.sound.timescale != 0;
    ExpectFields(Getter(doc, "IVTLMPEG4", "GetMPEGSystemInfo"), {{"Duration", 0},
                                                                 {"nMuxRate", 0},
                                                                 {"nRateBound", 0},
                                                                 {"bFixedFlag", 0},
                                                                 {"nPackSize", 0},
                                                                 {"nVideoStreamNum", 0},
                                                                 {"nAudioStreamNum", 0},
                                                                 {"bSCRContinuity", 0},
                                                                 {"bRDI", 0},
                                                                 {"nVideoType", r.systemVideo},
                                                                 {"nAudioType", sound ? 41222.0 : 0.0}});

    // ffprobe: duration_ts / time_base of the video stream, 25 fps.
    const double seconds = static_cast<double>(facts.video.duration) / facts.video.timescale;
    ExpectFields(Getter(doc, "IVTLMPEG4", "GetMPEGVdoInfo"),
                 {{"Width", r.width},
                  {"Height", r.height},
                  {"AvgTimePerFrame", 0},
                  {"BitCount", 0},
                  {"Duration", std::trunc(seconds * 1e7)},
                  {"nMPEGVersion", 0},
                  {"nProfile", ProfileIndication(facts.video.info)},
                  {"nLevel", 0},
                  {"bCompressMode", 0},
                  {"dAvgBitRate", 0},
                  {"dMaxBitRate", 0},
                  {"nDisplayWidth", 0},
                  {"nDisplayHight", 0},
                  {"nAspectRatio", r.aspect},
                  {"nPixelAspectRatio", r.pixel},
                  {"nFrameAspectRatio", r.frame},
                  {"dFPS", 25},
                  {"nMaxGOP", 0},
                  {"nMaxDistRefFrame", 0},
                  {"nVideoFormat", 0}});

    // The AAC record: profile and channels from the AudioSpecificConfig,
    // the sample rate from it too (as written it would be 1000 x the AAC
    // frames per second); bit rate and duration from the sound track's
    // tables, the summaries' single-precision quotients truncated.
    std::vector<std::pair<std::string, double>> aac = {
        {"dwChannels", 0}, {"dwSamplesPerSec", 0}, {"dwBitsPerSample", 0}, {"dwBitRate", 0},
        {"dwProfile", 0},  {"dwVersion", 0},       {"Duration", 0}};
    if (sound) {
        const Bytes& asc = facts.sound.info;
        ASSERT_GE(asc.size(), 2u);
        static const double kRates[] = {96000, 88200, 64000, 48000, 44100, 32000,
                                        24000, 22050, 16000, 12000, 11025, 8000};
        const int sfi = (asc[0] & 7) << 1 | asc[1] >> 7;
        const double soundSeconds = static_cast<double>(facts.sound.duration) / facts.sound.timescale;
        const float secondsF = static_cast<float>(soundSeconds);
        aac = {{"dwChannels", (asc[1] >> 3) & 15},
               {"dwSamplesPerSec", kRates[sfi]},
               {"dwBitsPerSample", 16},
               {"dwBitRate", std::trunc(static_cast<float>(facts.sound.bytes * 8.0 / soundSeconds))},
               {"dwProfile", asc[0] >> 3},
               {"dwVersion", 0},
               {"Duration", std::trunc(static_cast<double>(secondsF) * 1e7)}};
        EXPECT_EQ(asc[0] >> 3, 2) << "AAC LC";
    }
    ExpectFields(Getter(doc, "IVTLMPEG4", "GetAACInfo"), aac);
    ExpectFields(Getter(doc, "IVTLAAC", "GetAACInfo"), aac);
    // The default RGB32 picture at the coded size, from the second I-VOP:
    // 0.2 s at -g 25 holds only one.
    const Json* seg = Getter(doc, "IVTLMediaSeg", "GetSegData");
    ASSERT_TRUE(seg);
    if (seconds < 1) {
        EXPECT_EQ(Name(seg->Find("error")), "E_FAIL");
    } else {
        ASSERT_TRUE(seg->Find("pBuffer"));
        EXPECT_EQ(Number(seg->Find("pBuffer")->Find("length")), r.width * r.height * 4.0);
    }
}

INSTANTIATE_TEST_SUITE_P(Files, PublicMp4, ::testing::ValuesIn(kMp4Rows),
                         [](const auto& info) { return CaseName(info.param.file); });

TEST_F(PublicRoad, The3gpIsKind7UnderEveryName) {
    const Bytes bytes = testsupport::ReadFile(Mp4File("h263-aac.3gp"));
    for (const char* name : {"clip.3gp", "clip.mp4", "clip.m4v"}) {
        SCOPED_TRACE(name);
        const fs::path copy = testsupport::TempDir() / name;
        testsupport::WriteFile(copy, bytes);
        const Json doc = ProbeJson(copy);
        EXPECT_EQ(Number(Getter(doc, "IVTLVdoContainer", "GetContainerKind")), 7);
        EXPECT_EQ(Name(Getter(doc, "IVTLVdo", "GetVdoType")), "VTL_VDO_H263");
        EXPECT_EQ(Field(doc, "IVTLMPEG4", "GetMPEGSystemInfo", "nVideoType"), 95);
    }
}

// AMR-NB speech (a samr entry) beside H.263 in a 3GP and MPEG-4 visual in
// a 3G2: the AAC record, the MP4 result's only audio record, says mono
// (MediaInfo and ffprobe: 1 channel, 8000 Hz); as designed only an AAC
// configuration gave channels, and AMR read 0. The 3g2a brand is no 3gp
// brand, so the 3G2 is kind 3. AMR-WB (sawb) has no row of the design's
// audio codes: type 0, and a record of its bit rate only.
TEST_F(PublicRoad, AmrSpeechIsMono) {
    const struct {
        const char* file;
        double kind, audioType, channels, rate;
    } rows[] = {
        {"h263-amrnb.3gp", 7, 310, 1, 8000},
        {"mpeg4-amrnb.3g2", 3, 310, 1, 8000},
        {"mpeg4-amrwb.3g2", 3, 0, 0, 0},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.file);
        const Json doc = ProbeJson(Mp4File(r.file));
        EXPECT_EQ(Number(Getter(doc, "IVTLVdoContainer", "GetContainerKind")), r.kind);
        EXPECT_EQ(Field(doc, "IVTLMPEG4", "GetMPEGSystemInfo", "nAudioType"), r.audioType);
        for (const char* itf : {"IVTLAAC", "IVTLMPEG4"}) {
            EXPECT_EQ(Field(doc, itf, "GetAACInfo", "dwChannels"), r.channels) << itf;
            EXPECT_EQ(Field(doc, itf, "GetAACInfo", "dwSamplesPerSec"), r.rate) << itf;
            EXPECT_EQ(Field(doc, itf, "GetAACInfo", "dwProfile"), 0) << itf;
            EXPECT_GT(Field(doc, itf, "GetAACInfo", "dwBitRate"), 0) << itf;
        }
    }
}

// ---------------------------------------------------------------------------
// Raw streams

struct RawRow {
    const char* file;
    double systemVideo;
    const char* why;
};

class PublicRawMpeg4 : public PublicRoad, public ::testing::WithParamInterface<RawRow> {};

TEST_P(PublicRawMpeg4, KindTypesAndTheDerivedDurationAndRate) {
    const RawRow& r = GetParam();
    SCOPED_TRACE(r.why);
    const fs::path path = Mp4File(r.file);
    const Bytes bytes = testsupport::ReadFile(path);
    const testsupport::Mpeg4StreamFacts facts = testsupport::ReadMpeg4StreamFacts(bytes);
    const Json doc = ProbeJson(path, "--picture");
    EXPECT_EQ(doc.Find("interfaces")->Keys(), kMp4Interfaces);
    EXPECT_EQ(Number(Getter(doc, "IVTLVdoContainer", "GetContainerKind")), 9);
    EXPECT_EQ(Name(Getter(doc, "IVTLVdo", "GetVdoType")), "VTL_VDO_MP4V");
    EXPECT_EQ(Field(doc, "IVTLMPEG4", "GetMPEGSystemInfo", "nVideoType"), r.systemVideo);
    EXPECT_EQ(Field(doc, "IVTLMPEG4", "GetMPEGSystemInfo", "nAudioType"), 45066) << "VTL_ADO_NONE";
    const double duration = Field(doc, "IVTLMPEG4", "GetMPEGVdoInfo", "Duration");
    const double fps = Field(doc, "IVTLMPEG4", "GetMPEGVdoInfo", "dFPS");
    EXPECT_EQ(Field(doc, "IVTLVdo", "GetVdoInfo", "AvgTimePerFrame"), std::trunc(1e7 / fps));
    ExpectFields(Getter(doc, "IVTLAAC", "GetAACInfo"), {{"dwChannels", 0},
                                                        {"dwSamplesPerSec", 0},
                                                        {"dwBitsPerSample", 0},
                                                        {"dwBitRate", 0},
                                                        {"dwProfile", 0},
                                                        {"dwVersion", 0},
                                                        {"Duration", 0}});
    if (r.systemVideo == 95) {
        // No VOP start codes in H.263 pictures: no time codes, no count.
        EXPECT_EQ(duration, 0);
        EXPECT_EQ(fps, 29.97) << "the short header's 30000 resolution";
        return;
    }
    // The figures by the rules, from the test's own reading of the stream.
    ASSERT_EQ(facts.resolution, 25);
    const auto want = facts.Derived();
    EXPECT_EQ(duration, want.duration);
    EXPECT_DOUBLE_EQ(fps, want.fps);
}

const RawRow kRawRows[] = {
    {"mpeg4.m4v", 159,
     "a GOV before every I-VOP, no fixed rate: the time codes, then the rate from the VOP count"},
    {"xvid.m4v", 159, "no GOV, a fixed 25/1: the duration from the VOP count"},
    {"h263.m4v", 95, "an H.263 stream: system code H.263, video type MPEG-4 visual"},
    {"fragmented.mp4", 159, "three fragments do not parse; the VOL of the moov comes first: a raw stream"},
};

INSTANTIATE_TEST_SUITE_P(Files, PublicRawMpeg4, ::testing::ValuesIn(kRawRows),
                         [](const auto& info) { return CaseName(info.param.file); });

// ffmpeg writes no compressed movie header: the movie with its top-level
// moov atom recompressed as moov { cmov { dcom "zlib", cmvd (the moov's
// size, its zlib data) } }.
Bytes WithCompressedHeader(const Bytes& movie) {
    for (std::size_t at = 0; at + 8 <= movie.size();) {
        const std::uint32_t size = Be32(movie, at);
        if (size < 8 || at + size > movie.size()) break;
        if (std::memcmp(movie.data() + at + 4, "moov", 4) != 0) {
            at += size;
            continue;
        }
        uLongf n = compressBound(size);
        Bytes z(n);
        if (compress(z.data(), &n, movie.data() + at, size) != Z_OK) break;
        z.resize(n);
        auto atom = [](const char* type, const Bytes& body) {
            return testsupport::Builder()
                .be32(static_cast<std::uint32_t>(body.size() + 8))
                .str(type)
                .bytes(body)
                .build();
        };
        const Bytes dcom = atom("dcom", testsupport::Builder().str("zlib").build());
        const Bytes cmvd = atom("cmvd", testsupport::Builder().be32(size).bytes(z).build());
        const Bytes moov = atom("moov", atom("cmov", testsupport::Builder().bytes(dcom).bytes(cmvd).build()));
        Bytes out(movie.begin(), movie.begin() + static_cast<long>(at));
        out.insert(out.end(), moov.begin(), moov.end());
        out.insert(out.end(), movie.begin() + static_cast<long>(at + size), movie.end());
        return out;
    }
    return {};
}

// Movies that no result reads: H.264 or MJPEG video as ffmpeg lays it out
// (plain, fast-start, fragmented, M4V, MOV), a MOV with a compressed
// header, and an MP4 whose first start code is an H.264 length prefix
// reading 00 00 01 BA. Every class the request reaches refuses it, so the
// request ends in E_FAIL and the probe in status 1. As designed the MPEG
// class took any file without TS sync bytes as a program stream (x264's
// 320 x 240 MP4s came back S_OK with zeros), and the M4A class answered a
// movie without a sound track with an empty record (the fast-start and
// fragmented ones).
TEST_F(PublicRoad, Mp4FilesTheResultsDoNotRead) {
    std::vector<fs::path> files;
    // With AAC audio and its moov at the end, as before.
    for (const char* name : {"x264-aac.mp4", "x264-baseline.mp4", "x264-high-bframes.mp4", "x264-faststart.mp4",
                             "x264-fragmented.mp4", "x264.m4v", "x264.mov", "mjpeg.mov", "x264-pack-prefix.mp4"})
        files.push_back(Mp4File(name));

    // The compressed header is a real one: without the ftyp box ffmpeg
    // puts first (the QuickTime class reads a movie that starts with wide
    // or moov), the movie reads 160 x 120 from it.
    const Bytes mov = testsupport::ReadFile(Mp4File("x264.mov"));
    const Bytes packed = WithCompressedHeader(mov);
    ASSERT_FALSE(packed.empty());
    ASSERT_NE(std::search(packed.begin(), packed.end(), std::begin("cmvd"), std::end("cmvd") - 1), packed.end());
    files.push_back(testsupport::TempDir() / "x264-cmov.mov");
    testsupport::WriteFile(files.back(), packed);
    const fs::path unwrapped = testsupport::TempDir() / "x264-cmov-no-ftyp.mov";
    testsupport::WriteFile(unwrapped, Bytes(packed.begin() + Be32(packed, 0), packed.end()));
    const Json quicktime = ProbeJson(unwrapped);
    EXPECT_EQ(Number(Getter(quicktime, "IVTLVdoContainer", "GetContainerKind")), 8);
    EXPECT_EQ(Field(quicktime, "IVTLMOV", "GetMOVInfo", "Width"), 160);
    EXPECT_EQ(Field(quicktime, "IVTLMOV", "GetMOVInfo", "Height"), 120);

    // The length prefix of a 442-byte P slice (nal_unit_type 1, nal_ref_idc
    // 2: 0x41, which no pack header's marker bits allow) is the first start
    // code of the first 40960-byte block.
    const Bytes prefix = testsupport::ReadFile(Mp4File("x264-pack-prefix.mp4"));
    std::size_t first = 0;
    while (first + 4 < std::min<std::size_t>(prefix.size(), 40960) &&
           !(prefix[first] == 0 && prefix[first + 1] == 0 && prefix[first + 2] == 1))
        ++first;
    ASSERT_LT(first + 4, prefix.size());
    EXPECT_EQ(prefix[first + 3], 0xBA);
    EXPECT_EQ(prefix[first + 4], 0x41);

    for (const fs::path& file : files) {
        SCOPED_TRACE(file.filename().string());
        const ToolRun run = RunProbe("--json " + Quote(file.string()));
        EXPECT_EQ(run.status, 1) << run.out;
        Json doc;
        ASSERT_TRUE(JsonReader(run.out).ReadAll(&doc)) << run.out;
        EXPECT_EQ(Name(doc.Find("handle")), "E_FAIL");
        const Json* interfaces = doc.Find("interfaces");
        EXPECT_TRUE(!interfaces || interfaces->Keys().empty());
        // The reason names the family and the limit it falls under, so a
        // batch consumer tells "not supported" from "not there".
        const std::string reason = Name(doc.Find("reason"));
        const std::string family = file.extension() == ".mov" ? "MOV" : file.extension() == ".m4v" ? "M4V" : "MP4";
        EXPECT_EQ(reason.rfind("a damaged or unsupported " + family + " file: ", 0), 0u) << reason;
        EXPECT_NE(reason.find("MP4, M4V and MOV files are read only with MPEG-4 visual or H.263 video"),
                  std::string::npos)
            << reason;
        Ref<IVTLMediaObj> result;
        EXPECT_EQ(Read(file.string(), &result), E_FAIL);
        EXPECT_FALSE(result);
    }
}

// The M4A class reads a movie whose moov follows its ftyp directly, and
// takes the AAC track of a fast-start H.264 MP4: an audio result with true
// figures (MediaInfo: mono, 44100 Hz, 32626 bit/s) and no video record. The
// same encode with its moov at the end is refused above.
TEST_F(PublicRoad, AFastStartH264Mp4WithSoundReadsAsItsAudio) {
    const Json doc = ProbeJson(Mp4File("x264-aac-faststart.mp4"));
    EXPECT_EQ(Name(Getter(doc, "IVTLFileObj", "GetFileType")), "VTL_ADO_FILE");
    EXPECT_EQ(Name(Getter(doc, "IVTLAdo", "GetAdoType")), "VTL_ADO_M4A");
    EXPECT_EQ(Field(doc, "IVTLM4A", "GetM4AInfo", "dwChannels"), 1);
    EXPECT_EQ(Field(doc, "IVTLM4A", "GetM4AInfo", "dwSamplesPerSec"), 44100);
    EXPECT_EQ(Field(doc, "IVTLM4A", "GetM4AInfo", "dwBitRate"), 32626);
    EXPECT_EQ(Getter(doc, "IVTLVdo", "GetVdoType"), nullptr);
}

// Fragmented movies read their duration from the fragment headers: the
// H.264 and AAC one (ffprobe and MediaInfo: 3080 ms), its copy cut inside
// the last mdat (the two whole fragments: 88520 of 44100 units) and the
// audio-only one (3023 ms). As designed they read 0 with S_OK.
TEST_F(PublicRoad, FragmentedMoviesReadTheDurationOfTheirFragments) {
    const struct {
        fs::path file;
        long long ms;
    } rows[] = {
        {Mp4File("x264-aac-fragmented.mp4"), 3080},
        {Mp4File("x264-aac-fragmented-cut.mp4"), 88520 * 1000 / 44100},
        {testsupport::DataDir() / "audio" / "m4a-fragmented.m4a", 3023},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.file.filename().string());
        const Json doc = ProbeJson(row.file);
        EXPECT_EQ(Name(Getter(doc, "IVTLAdo", "GetAdoType")), "VTL_ADO_M4A");
        EXPECT_EQ(Field(doc, "IVTLM4A", "GetM4AInfo", "Duration"), row.ms * 10000);
        EXPECT_EQ(Field(doc, "IVTLM4A", "GetM4AInfo", "dwChannels"), 1);
        EXPECT_EQ(Field(doc, "IVTLM4A", "GetM4AInfo", "dwSamplesPerSec"), 44100);
        EXPECT_EQ(Getter(doc, "IVTLVdo", "GetVdoType"), nullptr);
    }
}

// ---------------------------------------------------------------------------
// Pictures

struct PictureRow {
    const char* file;
    int width, height;      // coded
    const char* reference;  // ffmpeg's frame 25, RGB
    int refWidth, refHeight;
};

const PictureRow kPictureRows[] = {
    {"mpeg4-aac.mp4", 160, 128, "mpeg4-aac.mp4", 160, 120},
    {"mpeg4-aac-faststart.mp4", 160, 128, "mpeg4-aac.mp4", 160, 120},
    {"mpeg4-180x150.mp4", 192, 160, "mpeg4-180x150.mp4", 180, 150},
    {"h263-aac.3gp", 176, 144, "h263-aac.3gp", 176, 144},
    // The same encodes as the video of the files above.
    {"mpeg4.m4v", 160, 128, "mpeg4-aac.mp4", 160, 120},
    {"h263.m4v", 176, 144, "h263-aac.3gp", 176, 144},
    {"xvid.m4v", 160, 128, "xvid.m4v", 160, 120},
};

class PublicMp4Pictures : public PublicRoad, public ::testing::WithParamInterface<PictureRow> {};

TEST_P(PublicMp4Pictures, TheSecondIntraPicture) {
    const PictureRow& r = GetParam();
    const fs::path path = Mp4File(r.file);

    // YUY2 at the coded size through the public media segment: the
    // decoder's own decode of picture 25 (the second I picture at -g 25).
    Bytes input;
    {
        MP4TrackSource track;
        input = SUCCEEDED(track.Open(path.string().c_str())) ? mpeg4test::SourceStream(track)
                                                             : testsupport::ReadFile(path);
    }
    const Bytes expected = mpeg4test::DecoderPicture(input, 25);
    ASSERT_EQ(expected.size(), static_cast<std::size_t>(r.width) * r.height * 2);
    Ref<IVTLMediaObj> result;
    ASSERT_EQ(Read(path.string(), &result), S_OK);
    Ref<IVTLMediaSeg> seg = Get<IVTLMediaSeg>(result.get(), IID_IVTLMediaSeg);
    ASSERT_TRUE(seg);
    Bytes picture;
    ASSERT_EQ(SegPicture(seg.get(), r.width, r.height, &picture), S_OK);
    EXPECT_TRUE(picture == expected);

    // The probe's thumbnail at the coded size, within 30 dB of ffmpeg's RGB
    // decode over the picture's own area (top left).
    const Bytes ref = Gunzip(testsupport::DataDir() / "video" / "mp4" / "ref" /
                             (std::string(r.reference) + ".frame25.rgb24.gz"));
    ASSERT_EQ(ref.size(), static_cast<std::size_t>(r.refWidth) * r.refHeight * 3);
    const fs::path png = testsupport::TempDir() / "thumb.png";
    const std::string size = std::to_string(r.width) + "x" + std::to_string(r.height);
    const ToolRun thumb =
        RunProbe("--thumb " + Quote(png.string()) + " --size " + size + " " + Quote(path.string()));
    ASSERT_EQ(thumb.status, 0) << thumb.err;
    int w = 0, h = 0;
    Bytes rgb;
    ASSERT_TRUE(ReadPng(png, &w, &h, &rgb));
    ASSERT_EQ(w, r.width);
    ASSERT_EQ(h, r.height);
    Bytes area;
    for (int y = 0; y < r.refHeight; ++y)
        area.insert(area.end(), rgb.begin() + static_cast<long>(y) * w * 3,
                    rgb.begin() + static_cast<long>(y) * w * 3 + r.refWidth * 3);
    EXPECT_GE(Psnr(area.data(), ref.data(), ref.size()), 30.0);

    // A time is refused with a warning, and the picture stays the same.
    const fs::path timed = testsupport::TempDir() / "timed.png";
    const ToolRun later = RunProbe("--thumb " + Quote(timed.string()) + " --size " + size + " --time 1.5 " +
                                   Quote(path.string()));
    ASSERT_EQ(later.status, 0) << later.err;
    EXPECT_NE(later.err.find("the time was not taken (E_NOTIMPL)"), std::string::npos) << later.err;
    Bytes timedRgb;
    ASSERT_TRUE(ReadPng(timed, &w, &h, &timedRgb));
    EXPECT_TRUE(timedRgb == rgb);

    // Any other size: a picture of that size.
    const ToolRun small =
        RunProbe("--thumb " + Quote(png.string()) + " --size 64x48 " + Quote(path.string()));
    ASSERT_EQ(small.status, 0) << small.err;
    ASSERT_TRUE(ReadPng(png, &w, &h, &rgb));
    EXPECT_EQ(w, 64);
    EXPECT_EQ(h, 48);
}

INSTANTIATE_TEST_SUITE_P(Files, PublicMp4Pictures, ::testing::ValuesIn(kPictureRows),
                         [](const auto& info) { return CaseName(info.param.file); });

// Each result has a decoder of its own: two MP4 results alive at once, with
// an AVI picture decoded between their first pictures, give the pictures
// each gives alone.
TEST_F(PublicRoad, Mp4ResultsAliveTogetherKeepTheirOwnPictures) {
    struct Source {
        fs::path file;
        int width, height;
        double seconds;  // asked of the AVI only: the MP4 results take no time
    };
    const Source mp4{Mp4File("mpeg4-aac.mp4"), 160, 128, -1};
    const Source gp3{Mp4File("h263-aac.3gp"), 176, 144, -1};
    const Source avi{testsupport::DataDir() / "video" / "avi" / "mpeg4-xvid-176x144.avi", 176, 144, 0.3};
    auto open = [&](const Source& s, Ref<IVTLMediaObj>* result) -> Ref<IVTLMediaSeg> {
        EXPECT_EQ(Read(s.file.string(), result), S_OK) << s.file;
        Ref<IVTLMediaSeg> seg;
        if (*result) seg = Get<IVTLMediaSeg>(result->get(), IID_IVTLMediaSeg);
        if (seg && s.seconds >= 0) {
            EXPECT_EQ(seg->SetSegTS(static_cast<LONGLONG>(s.seconds * 1e7), 0), S_OK);
        }
        return seg;
    };
    auto alone = [&](const Source& s) {
        Ref<IVTLMediaObj> result;
        Ref<IVTLMediaSeg> seg = open(s, &result);
        Bytes picture;
        EXPECT_TRUE(seg && SegPicture(seg.get(), s.width, s.height, &picture) == S_OK) << s.file;
        return picture;
    };
    const Bytes mp4Alone = alone(mp4), gp3Alone = alone(gp3), aviAlone = alone(avi);
    ASSERT_EQ(mp4Alone.size(), 160u * 128 * 2);
    ASSERT_EQ(gp3Alone.size(), 176u * 144 * 2);
    ASSERT_EQ(aviAlone.size(), 176u * 144 * 2);

    Ref<IVTLMediaObj> mp4Result, gp3Result;
    Ref<IVTLMediaSeg> mp4Seg = open(mp4, &mp4Result), gp3Seg = open(gp3, &gp3Result);
    ASSERT_TRUE(mp4Seg && gp3Seg);
    Bytes first, between, second, again;
    ASSERT_EQ(SegPicture(mp4Seg.get(), mp4.width, mp4.height, &first), S_OK);
    {
        Ref<IVTLMediaObj> aviResult;
        Ref<IVTLMediaSeg> aviSeg = open(avi, &aviResult);
        ASSERT_TRUE(aviSeg);
        ASSERT_EQ(SegPicture(aviSeg.get(), avi.width, avi.height, &between), S_OK);
    }
    ASSERT_EQ(SegPicture(gp3Seg.get(), gp3.width, gp3.height, &second), S_OK);
    ASSERT_EQ(SegPicture(mp4Seg.get(), mp4.width, mp4.height, &again), S_OK);
    EXPECT_TRUE(first == mp4Alone);
    EXPECT_TRUE(between == aviAlone);
    EXPECT_TRUE(second == gp3Alone);
    EXPECT_TRUE(again == mp4Alone);
}

TEST_F(PublicRoad, OneIntraVopGivesNoThumbnail) {
    const fs::path path = Mp4File("one-ivop.mp4");
    const Json doc = ProbeJson(path, "--picture");
    EXPECT_EQ(Name(Getter(doc, "IVTLMediaSeg", "GetSegData")->Find("error")), "E_FAIL");
    EXPECT_EQ(Field(doc, "IVTLMPEG4", "GetMPEGVdoInfo", "Duration"), 20000000) << "the records stay";
    const ToolRun thumb = RunProbe("--thumb " + Quote((testsupport::TempDir() / "none.png").string()) +
                                   " --size 160x128 " + Quote(path.string()));
    EXPECT_EQ(thumb.status, 1);
    EXPECT_FALSE(fs::exists(testsupport::TempDir() / "none.png"));
}

}  // namespace
