// The ASF result: its records from ffmpeg's files and the two shared
// samples against the tests' own parse of the headers, the stream choice,
// codec names, protection and texts over generated headers, audio-only
// files, and the way the engine reaches it; the WMA result over generated
// audio-only headers.
#include <gtest/gtest.h>

#include "asf/asf_builder.h"
#include "asf/asf_test_parse.h"
#include "engine/video_handler.h"
#include "media/audio_file_objs.h"
#include "media/fourcc_vdo_type.h"
#include "media/media_test_util.h"
#include "media/wmv_obj.h"

using namespace mediatest;
using asftest::Builder;
using asftest::Fourcc;

namespace {

std::filesystem::path AsfFile(const std::string& name) {
    return testsupport::DataDir() / "video" / "asf" / name;
}

EngRef<IEngMediaObj> MakeWMV(const std::filesystem::path& path) {
    EngRef<IEngMediaObj> obj;
    EXPECT_EQ(CreateEngObject<WMVFileObj>(obj.Put()), S_OK);
    obj->SetSrcLoc(path.string().c_str());
    return obj;
}

struct Answers {
    HRESULT kind, type, info, wmv, wma;
    DWORD containerKind = 0, vdoType = 0;
    VTL_VdoInfo vdoInfo{};
    WMVInfoRecord wmvRecord;
    WMAInfoRecord wmaRecord;
    VTL_FileType fileType = VTL_FILE_UNKNOWN;
};

Answers Ask(IEngMediaObj* obj) {
    Answers a{};
    a.kind = Query<IEngVdoContainer>(obj)->GetContainerKind(&a.containerKind);
    a.type = Query<IEngVdo>(obj)->GetVdoType(&a.vdoType, 0);
    a.info = Query<IEngVdo>(obj)->GetVdoInfo(&a.vdoInfo, 0);
    a.wmv = Query<IEngWMV>(obj)->GetWMVInfo(&a.wmvRecord);
    a.wma = Query<IEngWMA>(obj)->GetWMAInfo(&a.wmaRecord);
    Query<IEngFileObj>(obj)->GetFileType(&a.fileType);
    return a;
}

Answers AskFile(const std::filesystem::path& path) { return Ask(MakeWMV(path).Get()); }
Answers AskBytes(const Bytes& bytes) { return AskFile(asftest::WriteTemp(bytes)); }

std::string S(const EngineString& s) { return static_cast<const char*>(s); }

TEST(WmvObject, FfmpegFilesAgainstTheirHeaders) {
    struct Row {
        const char* file;
        DWORD vdoType;
    } rows[] = {
        {"wmv1-wmav2.wmv", VTL_VDO_WMV1},
        {"wmv2-wmav1.wmv", VTL_VDO_WMV2},
        {"mp43-wmav2.asf", FourCCToVdoType(MakeFourCC("MP43"))},
        {"wmv2-named.wma", VTL_VDO_WMV2},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.file);
        const asftest::ParsedAsf h = asftest::ParseAsf(testsupport::ReadFile(AsfFile(r.file)));
        const asftest::ParsedStream& video = h.streams[0];
        const asftest::ParsedStream& audio = h.streams[1];
        ASSERT_EQ(video.kind, 1);
        ASSERT_EQ(audio.kind, 0);
        const Answers a = AskFile(AsfFile(r.file));
        ASSERT_EQ(a.kind, S_OK);
        EXPECT_EQ(a.containerKind, 4u);
        EXPECT_EQ(a.fileType, VTL_VDO_FILE);
        ASSERT_EQ(a.type, S_OK);
        EXPECT_EQ(a.vdoType, r.vdoType);
        ASSERT_EQ(a.info, S_OK);
        EXPECT_EQ(a.vdoInfo.Width, 160u);
        EXPECT_EQ(a.vdoInfo.Height, 120u);
        EXPECT_EQ(a.vdoInfo.AvgTimePerFrame, 0);

        ASSERT_EQ(a.wmv, S_OK);
        const WMVInfoRecord& w = a.wmvRecord;
        EXPECT_EQ(w.Width, video.width);
        EXPECT_EQ(w.Height, video.height);
        EXPECT_EQ(w.BitCount, video.bitCount);
        EXPECT_EQ(w.Compression, video.fourcc);
        EXPECT_EQ(w.Duration, static_cast<LONGLONG>(h.play / 10000 - h.preroll) * 10000);
        // ffmpeg names its codecs "wmv1" and the like, and lists the video
        // first while the stream list puts audio first.
        EXPECT_EQ(w.nWMVVersion, 0u);
        EXPECT_EQ(w.nDRM, 0);
        EXPECT_EQ(w.VideoBitRate, (h.maxBitrate - audio.avgBytes * 8) * 9ull / 10);
        EXPECT_EQ(S(w.szTitle), "Title");
        EXPECT_EQ(S(w.szAuthor), "Author");
        EXPECT_EQ(S(w.szCopyright), "Copyright");
        EXPECT_EQ(S(w.szRating), "Rating");
        EXPECT_EQ(S(w.szDescription), "");
        EXPECT_EQ(S(w.szAlbum), "Album");
        EXPECT_EQ(S(w.szYear), "2001");
        EXPECT_EQ(S(w.szGenre), "Genre");

        ASSERT_EQ(a.wma, S_OK);
        const WMAInfoRecord& m = a.wmaRecord;
        EXPECT_EQ(m.dwChannels, audio.channels);
        EXPECT_EQ(m.dwSamplesPerSec, audio.rate);
        EXPECT_EQ(m.dwBitsPerSample, 16u);
        EXPECT_EQ(m.dwBitRate, audio.avgBytes * 8);
        EXPECT_EQ(m.Duration, w.Duration);
        EXPECT_EQ(S(m.Title), "Title");
        EXPECT_EQ(S(m.Genre), "Genre");
    }
}

TEST(WmvObject, TheSharedSamples) {
    const Answers w9 = AskFile(AsfFile("wmv92-with-audio.wmv"));
    ASSERT_EQ(w9.wmv, S_OK);
    EXPECT_EQ(w9.vdoType, VTL_VDO_WMV3);
    EXPECT_EQ(w9.wmvRecord.nWMVVersion, 9u);
    EXPECT_EQ(w9.wmvRecord.Width, 320u);
    EXPECT_EQ(w9.wmvRecord.Height, 240u);
    EXPECT_EQ(w9.wmvRecord.Duration, 10240000);
    // The bitrate table's figures, overhead included (the tools: 241000, 32000).
    EXPECT_EQ(w9.wmvRecord.VideoBitRate, 253711u);
    EXPECT_EQ(w9.wmaRecord.dwBitRate, 34995u);
    EXPECT_EQ(w9.wmaRecord.dwSamplesPerSec, 32000u);
    EXPECT_EQ(w9.wmaRecord.dwChannels, 2u);

    // No Data Object, and opened all the same; "WVP2" has no table row.
    const Answers x = AskFile(AsfFile("exiftool-ASF.wmv"));
    ASSERT_EQ(x.kind, S_OK);
    EXPECT_EQ(x.containerKind, 4u);
    ASSERT_EQ(x.type, S_OK);
    EXPECT_EQ(x.vdoType, 0u);
    EXPECT_EQ(x.wmvRecord.nWMVVersion, 0u);
    EXPECT_EQ(x.wmvRecord.Width, 160u);
    EXPECT_EQ(x.wmvRecord.Height, 120u);
    EXPECT_EQ(x.wmvRecord.Compression, Fourcc("WVP2"));
    EXPECT_EQ(x.wmvRecord.Duration, 941320000);  // MediaInfo's 94.132 s
    EXPECT_EQ(S(x.wmvRecord.szGenre), "Photo Story");
    EXPECT_EQ(x.wmaRecord.dwSamplesPerSec, 22050u);
    EXPECT_EQ(x.wmaRecord.dwChannels, 2u);
}

TEST(WmvObject, CodecNamesGiveTheVersionAndType) {
    struct Case {
        const char* name;
        DWORD type, version;
    } cases[] = {
        {"Windows Media Video V7", VTL_VDO_WMV1, 7}, {"Windows Media Video V8", VTL_VDO_WMV2, 8},
        {"Windows Media Video 9", VTL_VDO_WMV3, 9},  {"Windows Media Video 9 Advanced Profile", 276, 9},
        {"Windows Media Video 9 Screen", 0, 0},      {"windows media video 9", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The audio stream comes first in the stream list: the codec entry
        // at the video's position is the second one. The video's FOURCC is
        // MP43, whose row answers when the name does not.
        asftest::Picture p;
        p.fourcc = "MP43";
        const Bytes h =
            asftest::MinimalHeader({asftest::VideoStream(2, p), asftest::AudioStream(1)}, {},
                                   {asftest::CodecList({{2, "Audio", "", {}}, {1, c.name, "", {}}})});
        const Answers a = AskBytes(h);
        ASSERT_EQ(a.type, S_OK);
        EXPECT_EQ(a.vdoType, c.version ? c.type : FourCCToVdoType(MakeFourCC("MP43")));
        EXPECT_EQ(a.wmvRecord.nWMVVersion, c.version);
    }
    // The name stops at its first NUL, whatever its length says.
    const char16_t padded[] = u"Windows Media Video V8\0junk";
    DWORD type = 0;
    EXPECT_EQ(WMVFileObj::CodecNameVersion(padded, std::size(padded), &type), 8u);
    EXPECT_EQ(type, static_cast<DWORD>(VTL_VDO_WMV2));
    EXPECT_EQ(WMVFileObj::CodecNameVersion(padded, 10, &type), 0u);
}

TEST(WmvObject, TheStreamOfTheHighestBitRateLaterOnTies) {
    asftest::Picture small, large;
    small.width = 176;
    large.width = 352;
    asftest::Wave low, high;
    low.rate = 22050;
    low.avgBytes = 4000;
    high.rate = 44100;
    high.avgBytes = 8000;
    const auto table = [](std::uint32_t a, std::uint32_t b) {
        return asftest::BitrateProperties({{1, a}, {2, b}, {3, 32000}, {4, 64000}});
    };
    const std::vector<Bytes> streams = {asftest::VideoStream(1, large), asftest::VideoStream(2, small),
                                        asftest::AudioStream(3, low), asftest::AudioStream(4, high)};
    const Answers a = AskBytes(asftest::MinimalHeader(streams, {}, {table(500000, 300000)}));
    EXPECT_EQ(a.wmvRecord.Width, 352u);
    EXPECT_EQ(a.wmvRecord.VideoBitRate, 500000u);
    EXPECT_EQ(a.vdoInfo.Width, 352u);
    const Answers b = AskBytes(asftest::MinimalHeader(streams, {}, {table(300000, 500000)}));
    EXPECT_EQ(b.wmvRecord.Width, 176u);
    const Answers tie = AskBytes(asftest::MinimalHeader(streams, {}, {table(400000, 400000)}));
    EXPECT_EQ(tie.wmvRecord.Width, 176u);
    // Audio: the later of the higher rate.
    EXPECT_EQ(a.wmaRecord.dwSamplesPerSec, 44100u);
    EXPECT_EQ(a.wmaRecord.dwBitRate, 64000u);
}

TEST(WmvObject, ProtectionAndDescriptorTypes) {
    const Bytes drm = asftest::MinimalHeader({asftest::VideoStream(1), asftest::AudioStream(2)}, {},
                                             {asftest::ContentEncryption("DRM")});
    EXPECT_EQ(AskBytes(drm).wmvRecord.nDRM, 1);
    // "WM/Year" as a number is not a text; a text year is.
    const Bytes years = asftest::MinimalHeader(
        {asftest::VideoStream(1)}, {},
        {asftest::ExtContentDescription({{"WM/Year", kAsfValueDword, Builder().le32(2001).build()},
                                         asftest::TextDescriptor("WM/Genre", "Jazz")})});
    const Answers y = AskBytes(years);
    ASSERT_EQ(y.wmv, S_OK);
    EXPECT_EQ(S(y.wmvRecord.szYear), "");
    EXPECT_EQ(S(y.wmvRecord.szGenre), "Jazz");
    // No audio stream: the WMA record fails, the WMV record answers.
    EXPECT_EQ(y.wma, E_FAIL);
}

TEST(WmvObject, AudioOnlyFilesAreAudioFilesOfKindFour) {
    const Answers a = AskFile(AsfFile("audio-only.dvr-ms"));
    ASSERT_EQ(a.kind, S_OK);
    EXPECT_EQ(a.containerKind, 4u);
    EXPECT_EQ(a.fileType, VTL_ADO_FILE);
    EXPECT_EQ(a.type, E_FAIL);
    EXPECT_EQ(a.info, E_FAIL);
    ASSERT_EQ(a.wmv, S_OK);
    EXPECT_EQ(a.wmvRecord.Duration, 10210000);
    ASSERT_EQ(a.wma, S_OK);
    EXPECT_EQ(a.wmaRecord.dwSamplesPerSec, 22050u);
    EXPECT_EQ(S(a.wmaRecord.Album), "Album");
    // A header without streams is no result of any kind.
    const Answers none = AskBytes(asftest::MinimalHeader({}));
    EXPECT_EQ(none.kind, S_OK);
    EXPECT_EQ(none.containerKind, 0u);
}

TEST(WmvObject, FailuresAndAnotherPath) {
    // Not ASF, missing, damaged: every getter fails, and keeps failing.
    for (const std::filesystem::path& p :
         {AudioFile("pcm-44k-stereo.wav"), testsupport::TempDir() / "gone.wmv",
          asftest::WriteTemp(Bytes(200, 0))}) {
        SCOPED_TRACE(p);
        EngRef<IEngMediaObj> obj = MakeWMV(p);
        for (int round = 0; round < 2; ++round) {
            const Answers a = Ask(obj.Get());
            EXPECT_EQ(a.kind, E_FAIL);
            EXPECT_EQ(a.type, E_FAIL);
            EXPECT_EQ(a.info, E_FAIL);
            EXPECT_EQ(a.wmv, E_FAIL);
            EXPECT_EQ(a.wma, E_FAIL);
        }
        // A new path parses anew.
        ASSERT_EQ(obj->SetSrcLoc(AsfFile("wmv2-wmav1.wmv").string().c_str()), S_OK);
        EXPECT_EQ(Ask(obj.Get()).vdoType, static_cast<DWORD>(VTL_VDO_WMV2));
        ASSERT_EQ(obj->SetSrcLoc(AsfFile("audio-only.dvr-ms").string().c_str()), S_OK);
        const Answers audio = Ask(obj.Get());
        EXPECT_EQ(audio.type, E_FAIL);
        EXPECT_EQ(S(audio.wmvRecord.szTitle), "Title");
        ASSERT_EQ(obj->SetSrcLoc(AsfFile("wmv1-wmav2.wmv").string().c_str()), S_OK);
        EXPECT_EQ(Ask(obj.Get()).fileType, VTL_VDO_FILE);
    }
    EngRef<IEngMediaObj> obj = MakeWMV(AsfFile("wmv1-wmav2.wmv"));
    EXPECT_EQ(Query<IEngWMV>(obj.Get())->GetWMVInfo(nullptr), E_POINTER);
    EXPECT_EQ(Query<IEngWMA>(obj.Get())->GetWMAInfo(nullptr), E_POINTER);
    EXPECT_EQ(Query<IEngVdoContainer>(obj.Get())->GetContainerKind(nullptr), E_POINTER);
    EXPECT_EQ(Query<IEngWMV>(obj.Get())->SetWMVInfo(WMVInfoRecord{}), E_NOTIMPL);
    // Frames come with the data path: no media segment yet.
    EXPECT_FALSE(Query<IEngMediaSeg>(obj.Get()));
}

TEST(WmvObject, TheEngineReachesIt) {
    // A WMV named .wma: every audio parser refuses it, the video handler's
    // fixed order makes it an ASF result.
    EngRef<IEngMediaObj> named = Read(AsfFile("wmv2-named.wma"));
    ASSERT_TRUE(named);
    EXPECT_TRUE(Query<IEngWMV>(named.Get()));
    DWORD kind = 0;
    ASSERT_EQ(Query<IEngVdoContainer>(named.Get())->GetContainerKind(&kind), S_OK);
    EXPECT_EQ(kind, 4u);
    // Audio-only ASF named .wma is a WMA result, named .dvr-ms an ASF one.
    EngRef<IEngMediaObj> wma = Read(AsfFile("wmav2-22050-mono.wma"));
    ASSERT_TRUE(wma);
    EXPECT_FALSE(Query<IEngWMV>(wma.Get()));
    EXPECT_EQ(AdoType(wma.Get()), VTL_ADO_WMA);
    EngRef<IEngMediaObj> dvr = Read(AsfFile("audio-only.dvr-ms"));
    ASSERT_TRUE(dvr);
    EXPECT_TRUE(Query<IEngWMV>(dvr.Get()));
}

// The WMA result: its record from the parser's stream choice, the
// protection flag, and texts left empty (still S_OK) when the header has
// neither description.
TEST(WmaObject, RecordFromGeneratedHeaders) {
    const auto ask = [](const Bytes& header, WMAInfoRecord* out) {
        EngRef<IEngMediaObj> obj;
        EXPECT_EQ(CreateAudioObj(VTL_ADO_WMA, obj.Put()), S_OK);
        obj->SetSrcLoc(asftest::WriteTemp(header).string().c_str());
        EXPECT_EQ(AdoType(obj.Get()), VTL_ADO_WMA);
        // A null record still loads it.
        EXPECT_EQ(Query<IEngWMA>(obj.Get())->GetWMAInfo(nullptr), S_OK);
        return Query<IEngWMA>(obj.Get())->GetWMAInfo(out);
    };
    asftest::Wave low, high, later;
    low.rate = 22050;
    low.avgBytes = 4000;
    high.rate = 48000;
    high.avgBytes = 8000;
    later.rate = 32000;
    later.avgBytes = 8000;
    WMAInfoRecord r;
    ASSERT_EQ(ask(asftest::MinimalHeader({asftest::AudioStream(1, high), asftest::AudioStream(2, low),
                                          asftest::AudioStream(3, later)},
                                         {}, {asftest::ContentEncryption("DRM")}),
                  &r),
              S_OK);
    EXPECT_EQ(r.dwSamplesPerSec, 32000u);  // the later of the two at 64 kbit/s
    EXPECT_EQ(r.dwBitRate, 64000u);
    EXPECT_EQ(r.dwFlags, 1u);
    for (const EngineString* t : {&r.Title, &r.Author, &r.Description, &r.Copyright, &r.Rating, &r.Album,
                                  &r.Year, &r.Genre})
        EXPECT_EQ(S(*t), "");
    // A numeric year is no text; the content description's texts are.
    const Bytes tagged = asftest::MinimalHeader(
        {asftest::AudioStream(1)}, {},
        {asftest::ContentDescription({"T", "", "", "", "R"}),
         asftest::ExtContentDescription({{"WM/Year", kAsfValueDword, Builder().le32(2001).build()}})});
    ASSERT_EQ(ask(tagged, &r), S_OK);
    EXPECT_EQ(r.dwFlags, 0u);
    EXPECT_EQ(S(r.Title), "T");
    EXPECT_EQ(S(r.Rating), "R");
    EXPECT_EQ(S(r.Year), "");
}

}  // namespace
