// ASF files (WMV, ASF, WMA, dvr-ms) through vtlqro-probe --json and the
// public interfaces. Expected values are ffprobe's and MediaInfo's for the
// same files (tests/data/video/EXPECTED.md), the values given to ffmpeg, or
// the header values the test reads itself; where a rule of the system
// gives another figure, the row says why.
#include "asf/asf_builder.h"
#include "asf/asf_test_parse.h"
#include "public_road.h"

namespace {

using namespace publicroad;

fs::path AsfFile(const std::string& name) { return testsupport::DataDir() / "video" / "asf" / name; }

// Both lookups can come back null, and the null is passed on to Name, so an absent getter or field
// becomes text that the comparison reports instead of a crash. Because the result is always text,
// two records can be compared with each other as well as with a literal.
std::string Text(const Json& doc, const char* itf, const char* getter, const char* field) {
    const Json* g = Getter(doc, itf, getter);
    return Name(g ? g->Find(field) : nullptr);
}

// A getter that succeeded has no "error" field, so this gives Name's text for null, which the
// video test expects as "(none)". A getter that failed gives the name of its code, such as
// "E_FAIL".
std::string ErrorOf(const Json& doc, const char* itf, const char* getter) {
    const Json* g = Getter(doc, itf, getter);
    return Name(g ? g->Find("error") : nullptr);
}

// The seven texts ffmpeg was given, by the record's field names for title,
// author, copyright, rating, album, year and genre.
void ExpectGivenTexts(const Json& doc, const char* itf, const char* getter,
                      const std::vector<const char*>& fields) {
    // Entry i is compared with fields[i], so a caller must list its names in this order, whatever
    // order its own record declares them in. The year is text like the others.
    const char* const given[] = {"Title", "Author", "Copyright", "Rating", "Album", "2001", "Genre"};
    // The loop counts over fields but also indexes given, so a longer list would read past the
    // array. The ASSERT leaves only this helper; the calling test goes on after it.
    ASSERT_EQ(fields.size(), std::size(given));
    for (std::size_t i = 0; i < fields.size(); ++i)
        EXPECT_EQ(Text(doc, itf, getter, fields[i]), given[i]) << fields[i];
}

// Compared as a whole with the keys the probe prints, so the order counts as much as the set. The
// audio-only dvr-ms test expects the same list, video interfaces included.
const std::vector<std::string> kWmvInterfaces = {"IVTLFileObj",  "IVTLWMA",      "IVTLVdo",         "IVTLWMV",
                                                 "IVTLMediaSeg", "IVTLMediaObj", "IVTLVdoContainer"};

// A row holds the figures that come from outside the file. Width, height, bit count and FOURCC are
// missing here because the test reads them from the file's own header.
struct WmvRow {
    const char* file;
    const char* vdoType;
    double version;
    // ffprobe's audio figures; its bit_rate.
    double channels, rate, audioBitRate;
    // The bitrate table's entries (0: no table, the formula holds).
    double tableVideo, tableAudio;
    // 20460000 is 2046 ms, or 2.046 s. The same figure is expected in the video record and in the
    // audio record.
    double duration;  // 100 ns
    bool tags;        // the texts ffmpeg was given
    // True asks only that GetSegData reports no error; the picture itself is not compared. False
    // asks for E_FAIL.
    bool picture;     // the media segment's default picture
    const char* why;
};

const WmvRow kWmvRows[] = {
    {"wmv1-wmav2.wmv", "VTL_VDO_WMV1", 0, 2, 44100, 64000, 0, 0, 20460000, true, true,
     "ffmpeg names its codec \"wmv1\": version 0, the type from the FOURCC; 2.046 s, not the format's 2.092"},
    {"wmv2-wmav1.wmv", "VTL_VDO_WMV2", 0, 1, 22050, 32000, 0, 0, 20460000, true, true, ""},
    {"mp43-wmav2.asf", "VTL_VDO_MP43", 0, 1, 22050, 32000, 0, 0, 20460000, true, false,
     "MP43 by its row; the frame grab takes no MP43"},
    {"wmv2-named.wma", "VTL_VDO_WMV2", 0, 1, 22050, 32000, 0, 0, 10460000, true, true,
     "every audio parser refuses a file with video; the video handler's fixed order takes it"},
    {"wmv92-with-audio.wmv", "VTL_VDO_WMV3", 9, 2, 32000, 34995, 253711, 34995, 10240000, false, false,
     "the bitrate table holds overhead: ffprobe and MediaInfo show 241000 and 32000; no video packet"},
    {"exiftool-ASF.wmv", "VTL_VDO_UNKNOWN", 0, 2, 22050, 20546, 10064, 20546, 941320000, false, false,
     "WVP2 has no row and no decoder; no Data Object; MediaInfo's 94.132 s; its table's 20546 where MediaInfo "
     "shows 20008"},
};

class PublicAsfVideo : public PublicRoad, public ::testing::WithParamInterface<WmvRow> {};

TEST_P(PublicAsfVideo, AnswersTheWmvAndWmaRecords) {
    const WmvRow& r = GetParam();
    SCOPED_TRACE(r.why);
    const fs::path file = AsfFile(r.file);
    // The test's own parse of the header supplies expected values independently of the reader
    // under test. The stream pointers below point into h.streams, so h has to stay alive and
    // unchanged until the last check.
    const asftest::ParsedAsf h = asftest::ParseAsf(testsupport::ReadFile(file));
    const asftest::ParsedStream* video = nullptr;
    const asftest::ParsedStream* audio = nullptr;
    // The first stream of each kind is kept and later ones are passed over. The bit rate formula
    // below depends on this, since it takes off the first audio stream only.
    for (const asftest::ParsedStream& s : h.streams) {
        if (s.kind == 1 && !video) video = &s;
        if (s.kind == 0 && !audio) audio = &s;
    }
    // Both pointers are dereferenced from here on, so a file without one of the two streams has to
    // stop the test here.
    ASSERT_TRUE(video && audio);

    const Json doc = ProbeJson(file, "--picture");
    EXPECT_EQ(Name(doc.Find("handle")), "S_OK");
    ASSERT_TRUE(doc.Find("interfaces"));
    EXPECT_EQ(doc.Find("interfaces")->Keys(), kWmvInterfaces);
    EXPECT_EQ(Name(Getter(doc, "IVTLFileObj", "GetFileType")), "VTL_VDO_FILE");
    EXPECT_EQ(Number(Getter(doc, "IVTLVdoContainer", "GetContainerKind")), 4);
    EXPECT_EQ(Name(Getter(doc, "IVTLVdo", "GetVdoType")), r.vdoType);
    EXPECT_EQ(Field(doc, "IVTLVdo", "GetVdoInfo", "Width"), video->width);
    EXPECT_EQ(ErrorOf(doc, "IVTLMediaSeg", "GetSegData"), r.picture ? "(none)" : "E_FAIL");

    const char* w = "IVTLWMV";
    EXPECT_EQ(Field(doc, w, "GetWMVInfo", "Width"), video->width);
    EXPECT_EQ(Field(doc, w, "GetWMVInfo", "Height"), video->height);
    EXPECT_EQ(Field(doc, w, "GetWMVInfo", "BitCount"), video->bitCount);
    EXPECT_EQ(Field(doc, w, "GetWMVInfo", "Compression"), video->fourcc);
    EXPECT_EQ(Field(doc, w, "GetWMVInfo", "AvgTimePerFrame"), 0);
    EXPECT_EQ(Field(doc, w, "GetWMVInfo", "Duration"), r.duration);
    // The header counts play time in 100 ns and preroll in milliseconds, and play includes the
    // preroll. Dividing first drops anything below a millisecond: a play of 51465000 with a
    // preroll of 3100 gives 5146 - 3100 = 2046 ms, so 20460000. This ties the row's literal to the
    // file's header.
    EXPECT_EQ(Field(doc, w, "GetWMVInfo", "Duration"),
              static_cast<double>(h.play / 10000 - h.preroll) * 10000);
    EXPECT_EQ(Field(doc, w, "GetWMVInfo", "nWMVVersion"), r.version);
    EXPECT_EQ(Field(doc, w, "GetWMVInfo", "nProfile"), 0);
    EXPECT_EQ(Field(doc, w, "GetWMVInfo", "nDRM"), 0);
    // Without a bitrate table: (maximum - first audio) x 9 / 10.
    const double videoRate =
        r.tableVideo != 0 || h.bitrates.size() != 0
            ? r.tableVideo
            : std::floor((static_cast<double>(h.maxBitrate) - audio->avgBytes * 8.0) * 9 / 10);
    // Any entry in the header's bitrate table switches to the row's own figure, even when that
    // figure is 0. Otherwise, with a maximum of 100000 and audio of 4000 bytes a second, the
    // expected rate is (100000 - 32000) x 9 / 10 = 61200, rounded down to a whole number.
    EXPECT_EQ(Field(doc, w, "GetWMVInfo", "VideoBitRate"), videoRate);
    EXPECT_EQ(Text(doc, w, "GetWMVInfo", "szDescription"), "");
    if (r.tags)
        ExpectGivenTexts(doc, w, "GetWMVInfo",
                         {"szTitle", "szAuthor", "szCopyright", "szRating", "szAlbum", "szYear", "szGenre"});

    const char* a = "IVTLWMA";
    EXPECT_EQ(Field(doc, a, "GetWMAInfo", "dwChannels"), r.channels);
    EXPECT_EQ(Field(doc, a, "GetWMAInfo", "dwSamplesPerSec"), r.rate);
    EXPECT_EQ(Field(doc, a, "GetWMAInfo", "dwBitsPerSample"), 16);
    EXPECT_EQ(Field(doc, a, "GetWMAInfo", "dwBitRate"), r.audioBitRate);
    EXPECT_EQ(Field(doc, a, "GetWMAInfo", "Duration"), r.duration);
    // This holds for rows without the given texts too, since it compares the two records with each
    // other and needs no literal.
    EXPECT_EQ(Text(doc, a, "GetWMAInfo", "bstrGenre"), Text(doc, w, "GetWMVInfo", "szGenre"));
}

// GoogleTest accepts only letters, digits and underscores in a case name, and the names must
// differ within a suite. File names have dots and hyphens, so they go through CaseName first.
INSTANTIATE_TEST_SUITE_P(Files, PublicAsfVideo, ::testing::ValuesIn(kWmvRows),
                         [](const auto& info) { return CaseName(info.param.file); });

// This file's row in the video table has no given texts, so its literal genre is pinned here, in
// both records. The empty title shows that the genre does not bring other texts with it.
TEST_F(PublicRoad, ExiftoolSampleGenreComesFromItsDescriptor) {
    const Json doc = ProbeJson(AsfFile("exiftool-ASF.wmv"));
    EXPECT_EQ(Text(doc, "IVTLWMV", "GetWMVInfo", "szGenre"), "Photo Story");
    EXPECT_EQ(Text(doc, "IVTLWMA", "GetWMAInfo", "bstrGenre"), "Photo Story");
    EXPECT_EQ(Text(doc, "IVTLWMV", "GetWMVInfo", "szTitle"), "");
}

// Only the stream figures vary between the four files. Duration and texts are the same for all of
// them and stand as literals in the test.
struct WmaRow {
    const char* file;
    double channels, rate, bitRate;  // ffprobe's bit_rate
};

const WmaRow kWmaRows[] = {
    {"wmav1-22050-mono.wma", 1, 22050, 32000},
    {"wmav2-22050-mono.wma", 1, 22050, 32000},
    {"wmav1-44100-stereo.wma", 2, 44100, 64000},
    {"wmav2-44100-stereo.wma", 2, 44100, 64000},
};

class PublicWma : public PublicRoad, public ::testing::WithParamInterface<WmaRow> {};

TEST_P(PublicWma, AnswersTheWmaRecordWithItsTags) {
    const WmaRow& r = GetParam();
    const Json doc = ProbeJson(AsfFile(r.file), "--picture");
    EXPECT_EQ(Name(doc.Find("handle")), "S_OK");
    ASSERT_TRUE(doc.Find("interfaces"));
    // Unlike the list for files with video, this one has IVTLAdo and none of the video or
    // container interfaces. The extra parentheses keep the commas of the braced list from
    // splitting the macro's arguments.
    EXPECT_EQ(doc.Find("interfaces")->Keys(), (std::vector<std::string>{"IVTLFileObj", "IVTLAdo", "IVTLWMA",
                                                                        "IVTLMediaSeg", "IVTLMediaObj"}));
    EXPECT_EQ(Name(Getter(doc, "IVTLFileObj", "GetFileType")), "VTL_ADO_FILE");
    EXPECT_EQ(Name(Getter(doc, "IVTLAdo", "GetAdoType")), "VTL_ADO_WMA");
    const char* a = "IVTLWMA";
    EXPECT_EQ(Field(doc, a, "GetWMAInfo", "dwChannels"), r.channels);
    EXPECT_EQ(Field(doc, a, "GetWMAInfo", "dwSamplesPerSec"), r.rate);
    EXPECT_EQ(Field(doc, a, "GetWMAInfo", "dwBitsPerSample"), 16);
    EXPECT_EQ(Field(doc, a, "GetWMAInfo", "dwBitRate"), r.bitRate);
    EXPECT_EQ(Field(doc, a, "GetWMAInfo", "Duration"), 10210000);  // ffprobe's 1.021 s
    ExpectGivenTexts(
        doc, a, "GetWMAInfo",
        {"bstrTitle", "bstrAuthor", "bstrCopyright", "bstrRating", "bstrAlbum", "bstrYear", "bstrGenre"});
    EXPECT_EQ(Text(doc, a, "GetWMAInfo", "bstrDescription"), "");
}

INSTANTIATE_TEST_SUITE_P(Files, PublicWma, ::testing::ValuesIn(kWmaRows),
                         [](const auto& info) { return CaseName(info.param.file); });

TEST_F(PublicRoad, AudioOnlyDvrMsIsAnAsfResultOfAnAudioFile) {
    const fs::path file = AsfFile("audio-only.dvr-ms");
    const Json doc = ProbeJson(file, "--picture");
    ASSERT_TRUE(doc.Find("interfaces"));
    EXPECT_EQ(doc.Find("interfaces")->Keys(), kWmvInterfaces);
    EXPECT_EQ(Number(Getter(doc, "IVTLVdoContainer", "GetContainerKind")), 4);
    // The file type follows the content while the interfaces follow the container. A caller
    // therefore gets IVTLVdo from this file, but its getters fail because there is no video
    // stream.
    EXPECT_EQ(Name(Getter(doc, "IVTLFileObj", "GetFileType")), "VTL_ADO_FILE");
    EXPECT_EQ(ErrorOf(doc, "IVTLVdo", "GetVdoType"), "E_FAIL");
    EXPECT_EQ(ErrorOf(doc, "IVTLVdo", "GetVdoInfo"), "E_FAIL");
    EXPECT_EQ(Field(doc, "IVTLWMA", "GetWMAInfo", "dwSamplesPerSec"), 22050);
    EXPECT_EQ(Field(doc, "IVTLWMA", "GetWMAInfo", "dwBitRate"), 32000);
    EXPECT_EQ(Text(doc, "IVTLWMA", "GetWMAInfo", "bstrAlbum"), "Album");
    // The video record is still filled where the container can answer: the duration is that of the
    // audio, 1.021 s, and only the picture size is 0.
    EXPECT_EQ(Field(doc, "IVTLWMV", "GetWMVInfo", "Duration"), 10210000);
    EXPECT_EQ(Field(doc, "IVTLWMV", "GetWMVInfo", "Width"), 0);

    // The filter keeps its whole value, so ".DVR-MS" selects the file;
    // another extension's filter refuses it.
    Ref<IVTLMediaObj> result;
    // From here the file is read inside the test's own process through the interfaces, not through
    // the probe's JSON. The file name ends in lower case and the filter is in upper case, so a
    // match also shows that case does not count.
    ASSERT_EQ(Read(file.string(), &result, "-FILTER=.DVR-MS"), S_OK);
    Ref<IVTLWMA> wma = Get<IVTLWMA>(result.get(), IID_IVTLWMA);
    ASSERT_TRUE(wma);
    VTL_WMAInfo info{};
    ASSERT_EQ(wma->GetWMAInfo(&info), S_OK);
    EXPECT_EQ(info.dwChannels, 1u);
    // The strings of a filled record belong to the caller. SysFreeString ignores null, so members
    // without text need no check, but a string member added to the record must be added to this
    // list.
    for (BSTR b : {info.bstrTitle, info.bstrAuthor, info.bstrDescription, info.bstrCopyright, info.bstrRating,
                   info.bstrAlbum, info.bstrYear, info.bstrGenre})
        SysFreeString(b);
    Ref<IVTLWMV> wmv = Get<IVTLWMV>(result.get(), IID_IVTLWMV);
    VTL_WMVInfo w{};
    ASSERT_EQ(wmv->GetWMVInfo(&w), S_OK);
    // The album has to be compared before the loop below frees it.
    EXPECT_EQ(comtest::Utf8(w.szAlbum), "Album");
    for (BSTR b :
         {w.szTitle, w.szAuthor, w.szDescription, w.szCopyright, w.szRating, w.szAlbum, w.szYear, w.szGenre})
        SysFreeString(b);
    Ref<IVTLVdo> vdo = Get<IVTLVdo>(result.get(), IID_IVTLVdo);
    VTL_VdoType type = VTL_VDO_UNKNOWN;
    EXPECT_EQ(vdo->GetVdoType(&type), E_FAIL);
    Ref<IVTLMediaObj> refused;
    EXPECT_EQ(Read(file.string(), &refused, "-FILTER=.WMV"), E_FAIL);
}

// VC-1 Advanced in ASF answers by its codec name: the engine's type of
// "Windows Media Video 9 Advanced Profile" has no public value (E_FAIL);
// another name leaves the FOURCC, whose table has no WVC1 row.
TEST_F(PublicRoad, VcOneAdvancedInAsfAnswersByItsCodecName) {
    // The two rows differ in the codec name alone; the FOURCC is WVC1 in both. Any difference in
    // the answers therefore comes from the name.
    const struct {
        const char* name;
        const char* type;  // GetVdoType's value, or its error
        double version;
    } rows[] = {
        {"Windows Media Video 9 Advanced Profile", "E_FAIL", 9},
        {"VC-1", "VTL_VDO_UNKNOWN", 0},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        asftest::Picture p;
        p.fourcc = "WVC1";
        const fs::path file = testsupport::TempDir() / "advanced.wmv";
        // The file is a header with one video stream and a codec list, with no media data after
        // it, so all the answers checked here come from header objects.
        testsupport::WriteFile(file, asftest::MinimalHeader({asftest::VideoStream(1, p)}, {},
                                                            {asftest::CodecList({{1, r.name, "", {}}})}));
        const Json doc = ProbeJson(file);
        const Json* type = Getter(doc, "IVTLVdo", "GetVdoType");
        ASSERT_TRUE(type) << "no GetVdoType";
        // A successful GetVdoType is printed as a bare value, a failed one as an object with an
        // "error" field. Taking the error when there is one lets a single column hold "E_FAIL" for
        // the first row and "VTL_VDO_UNKNOWN" for the second.
        EXPECT_EQ(Name(type->Find("error") ? type->Find("error") : type), r.type);
        // The version is answered on its own: the first row still gives 9 although its type getter
        // fails.
        EXPECT_EQ(Field(doc, "IVTLWMV", "GetWMVInfo", "nWMVVersion"), r.version);
        EXPECT_EQ(Field(doc, "IVTLWMV", "GetWMVInfo", "Compression"), asftest::Fourcc("WVC1"));
    }
}

}  // namespace
