// The ASF result: its records from ffmpeg's files and the two shared
// samples against the tests' own parse of the headers, the stream choice,
// codec names, protection and texts over generated headers, audio-only
// files, and the way the engine reaches it; its media segment (formats,
// times, pictures against the decoder's own decode, refusals); the WMA
// result over generated audio-only headers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "asf/asf_builder.h"
#include "asf/asf_picture_files.h"
#include "asf/asf_test_parse.h"
#include "asf/asf_wmv_reference.h"
#include "engine/video_handler.h"
#include "media/audio/audio_file_objs.h"
#include "media/audio_classes.h"
#include "media/video/fourcc_vdo_type.h"
#include "media/media_test_util.h"
#include "media/video/wmv_obj.h"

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
        // ffmpeg names its codecs "wmv1" and the like.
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
    // The video's entry is the codec list's entry of kind video, whatever
    // its position: (a) the list names the video first while the stream
    // list puts the audio first; (b) two audio streams before the video,
    // and a list of one audio and one video entry, so that the video's
    // position holds none; (c) the second video stream takes the second
    // video entry when the first names no known codec, and an audio entry's
    // name is never read for a video.
    const struct {
        const char* what;
        std::vector<Bytes> streams;
        std::vector<asftest::Codec> codecs;
        DWORD type, version;
    } orders[] = {
        {"video entry first",
         {asftest::AudioStream(1), asftest::VideoStream(2)},
         {{1, "Windows Media Video V8", "", {}}, {2, "Audio", "", {}}},
         VTL_VDO_WMV2,
         8},
        {"two audio streams first",
         {asftest::AudioStream(1), asftest::AudioStream(3), asftest::VideoStream(2)},
         {{2, "Audio", "", {}}, {1, "Windows Media Video 9", "", {}}},
         VTL_VDO_WMV3,
         9},
        {"the second video entry",
         {asftest::VideoStream(1), asftest::VideoStream(2), asftest::AudioStream(3)},
         {{1, "Screen", "", {}}, {2, "Windows Media Video V8", "", {}}, {1, "Windows Media Video V7", "", {}}},
         VTL_VDO_WMV1,
         7},
    };
    for (const auto& o : orders) {
        SCOPED_TRACE(o.what);
        const Answers a = AskBytes(asftest::MinimalHeader(o.streams, {}, {asftest::CodecList(o.codecs)}));
        ASSERT_EQ(a.type, S_OK);
        EXPECT_EQ(a.vdoType, o.type);
        EXPECT_EQ(a.wmvRecord.nWMVVersion, o.version);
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
        EXPECT_EQ(AudioResultClasses().wma(obj.Put()), S_OK);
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

namespace {

// ---------------------------------------------------------------------------
// The media segment.

// The picture of the segment at a time (none: no SetSegTS) in a format.
struct Grab {
    HRESULT hr = E_UNEXPECTED;
    Bytes bytes;
    VTL_MEDIA_OUTPUT_DATA_BUFFER record{};
};

Grab GrabAt(IEngMediaObj* obj, const MediaFormat& format, const LONGLONG* time = nullptr) {
    Grab g;
    EngRef<IEngMediaSeg> seg = Query<IEngMediaSeg>(obj);
    if (!seg) return g;
    // The time is taken once a getter has parsed the file.
    DWORD kind = 0;
    Query<IEngVdoContainer>(obj)->GetContainerKind(&kind);
    if (time) EXPECT_EQ(seg->SetSegTS(*time, 0), S_OK);
    EXPECT_EQ(seg->SetSegType(format), S_OK);
    g.record.dwStatus = 7;
    g.hr = seg->GetSegData(&g.record);
    BYTE* bytes = nullptr;
    DWORD length = 0;
    if (SUCCEEDED(g.hr) && MediaBufferBytes(g.record.pBuffer, &bytes, &length)) g.bytes.assign(bytes, bytes + length);
    if (g.record.pBuffer) g.record.pBuffer->Release();
    g.record.pBuffer = reinterpret_cast<IVTLMediaBuf*>(g.record.pBuffer != nullptr);
    return g;
}

TEST(WmvSegment, FormatsAndTimes) {
    EngRef<IEngMediaObj> obj = MakeWMV(AsfFile("wmv1-wmav2-4s.wmv"));
    EngRef<IEngMediaSeg> seg = Query<IEngMediaSeg>(obj.Get());
    ASSERT_TRUE(seg);
    // The default: RGB24 160 x 120, top row first; no parse needed.
    VTL_MediaFormat def{};
    ASSERT_EQ(seg->GetSegType(&def, 0), S_OK);
    EXPECT_EQ(def.majortype, VTL_MF_IMG);
    EXPECT_EQ(def.subtype, VTL_SUBMF_RGB24);
    EXPECT_EQ(def.formattype, VTL_TYPEMF_BITMAP);
    ASSERT_EQ(def.cbFormat, 40u);
    const BitmapBlockView view = BitmapBlockView::Read(def);
    EXPECT_EQ(view.width, 160);
    EXPECT_EQ(view.height, -120);
    EXPECT_EQ(view.bitCount, 24);
    std::int32_t image = 0;
    std::memcpy(&image, def.pbFormat + 20, 4);
    EXPECT_EQ(image, 57600);
    FreeMediaFormat(&def);
    EXPECT_EQ(seg->GetSegType(&def, 1), E_FAIL);
    EXPECT_EQ(seg->GetSegType(nullptr, 0), E_POINTER);

    // Refused requests leave the stored format: another major type, no
    // block, a biSize under 40, an IMC layout, a zero side, under 16 bits.
    std::vector<MediaFormat> bad(7, BitmapRequest(VTL_SUBMF_RGB24, 64, 48, 24));
    bad[0].SetType(VTL_MF_ADO);
    bad[1] = MediaFormat();
    bad[1].SetType(VTL_MF_IMG);
    bad[1].SetSubtype(VTL_SUBMF_RGB24);
    bad[1].SetFormatType(VTL_TYPEMF_BITMAP);
    bad[2].pbFormat[0] = 39;
    bad[3] = BitmapRequest(VTL_SUBMF_IMC1, 64, 48, 16);
    bad[4] = BitmapRequest(VTL_SUBMF_RGB24, 0, 48, 24);
    bad[5] = BitmapRequest(VTL_SUBMF_RGB24, 64, 0, 24);
    bad[6] = BitmapRequest(VTL_SUBMF_NV12, 64, 48, 12);
    for (const MediaFormat& f : bad) EXPECT_EQ(seg->SetSegType(f), E_FAIL);
    ASSERT_EQ(seg->GetSegType(&def, 0), S_OK);
    EXPECT_EQ(def.subtype, VTL_SUBMF_RGB24);
    FreeMediaFormat(&def);
    ASSERT_EQ(seg->SetSegType(BitmapRequest(VTL_SUBMF_YUY2, 176, -144, 16)), S_OK);
    ASSERT_EQ(seg->GetSegType(&def, 0), S_OK);
    EXPECT_EQ(def.subtype, VTL_SUBMF_YUY2);
    FreeMediaFormat(&def);

    // No time before a getter has parsed the file (the Duration is 0).
    EXPECT_EQ(seg->SetSegTS(0, 0), E_FAIL);
    WMVInfoRecord info;
    ASSERT_EQ(Query<IEngWMV>(obj.Get())->GetWMVInfo(&info), S_OK);
    ASSERT_GT(info.Duration, 0);
    EXPECT_EQ(seg->SetSegTS(info.Duration, 0), E_FAIL);
    EXPECT_EQ(seg->SetSegTS(15000000, 1), E_FAIL);
    ASSERT_EQ(seg->SetSegTS(info.Duration - 1, 0), S_OK);
    ASSERT_EQ(seg->SetSegTS(15000000, 0), S_OK);
    LONGLONG ts = 0, tl = 7;
    ASSERT_EQ(seg->GetSegTS(&ts, &tl), S_OK);
    EXPECT_EQ(ts, 15000000);
    EXPECT_EQ(tl, 0);
    EXPECT_EQ(seg->GetSegTS(nullptr, &tl), E_POINTER);
    EXPECT_EQ(seg->GetSegTS(&ts, nullptr), E_POINTER);

    // SetSegData keeps the caller's record.
    VTL_MEDIA_OUTPUT_DATA_BUFFER data{};
    EXPECT_EQ(seg->SetSegData(data), E_POINTER);
    IVTLMediaBuf* buffer = nullptr;
    BYTE* bytes = nullptr;
    ASSERT_EQ(CreateOutputBuffer(16, &buffer, &bytes), 16u);
    data.pBuffer = buffer;
    data.rtTimestamp = 20000000;
    ASSERT_EQ(seg->SetSegData(data), S_OK);
    buffer->Release();
    ASSERT_EQ(seg->GetSegTS(&ts, &tl), S_OK);
    EXPECT_EQ(ts, 20000000);
    EXPECT_EQ(seg->GetSegData(nullptr), E_POINTER);
}

// The picture of a time is the key frame that the seek and the resync
// reach: the first at or after the time in ffprobe's list, decoded by the
// WMV decoder alone from its object (read compressed), byte for byte.
struct SegmentCase {
    const char* folder;
    const char* file;
    double seconds;
};

void PrintTo(const SegmentCase& c, std::ostream* os) { *os << c.file << " @" << c.seconds; }

class WmvSegmentPictures : public ::testing::TestWithParam<SegmentCase> {};

TEST_P(WmvSegmentPictures, Yuy2AtTheCodedSizeIsTheDecodersPictureOfTheKeyFrame) {
    const SegmentCase c = GetParam();
    const std::filesystem::path file = testsupport::DataDir() / c.folder / c.file;
    const asftest::VideoObjects v = asftest::ReadVideoObjects(file);
    ASSERT_FALSE(v.objects.empty());
    std::size_t key = v.objects.size();
    for (std::size_t i = 0; i < v.objects.size() && key == v.objects.size(); ++i)
        if (v.objects[i].object.key && v.objects[i].object.time >= std::llround(c.seconds * 1000)) key = i;
    ASSERT_LT(key, v.objects.size());
    const std::optional<Bytes> want = asftest::KeyFrameAlone(v, key);
    ASSERT_TRUE(want);
    const int w = static_cast<int>(v.width), h = static_cast<int>(v.height);
    ASSERT_EQ(want->size(), static_cast<std::size_t>(w) * h * 2);

    EngRef<IEngMediaObj> obj = MakeWMV(file);
    const LONGLONG time = std::llround(c.seconds * 1e7);
    const Grab g = GrabAt(obj.Get(), BitmapRequest(VTL_SUBMF_YUY2, w, -h, 16), c.seconds > 0 ? &time : nullptr);
    ASSERT_EQ(g.hr, S_OK);
    EXPECT_TRUE(g.bytes == *want) << "object " << key;
    // Every call decodes again, and gives the same picture.
    const Grab again = GrabAt(obj.Get(), BitmapRequest(VTL_SUBMF_YUY2, w, -h, 16));
    ASSERT_EQ(again.hr, S_OK);
    EXPECT_TRUE(again.bytes == *want);
}

INSTANTIATE_TEST_SUITE_P(Files, WmvSegmentPictures,
                         ::testing::Values(SegmentCase{"video/asf", "wmv1-wmav2-4s.wmv", 0},
                                           SegmentCase{"video/asf", "wmv1-wmav2-4s.wmv", 1.5},
                                           SegmentCase{"video/asf", "wmv2-wmav2-4s.wmv", 1.45},
                                           SegmentCase{"video/asf", "wmv2-wmav1.wmv", 0},
                                           SegmentCase{"video/asf", "wmv1-wmav2-30s.wmv", 3},
                                           SegmentCase{"wmv", "gop_pb_176x144.asf", 0},
                                           SegmentCase{"wmv", "gop_pb_176x144.asf", 1.5},
                                           SegmentCase{"wmv", "ff_wmv2_loop_q5_170x100.asf", 0}),
                         [](const auto& info) {
                             return testsupport::CaseName(std::string(info.param.file) + "_" +
                                                          std::to_string(static_cast<int>(info.param.seconds * 100)));
                         });

TEST(WmvSegment, FilesWithoutAPictureStillAnswerTheirRecords) {
    // MP43 (the frame grab takes none), a protected file, an X8 key frame,
    // a header without video packets, an audio-only file, and the WMV1
    // file the protected one copies, which gives its picture.
    const struct {
        std::filesystem::path file;
        HRESULT picture;
    } rows[] = {
        {AsfFile("mp43-wmav2.asf"), E_FAIL},
        {asftest::WriteTemp(asftest::ProtectedWmvFile()), E_FAIL},
        {asftest::WriteTemp(asftest::X8KeyFrameFile()), E_FAIL},
        {AsfFile("wmv92-with-audio.wmv"), E_FAIL},
        {AsfFile("audio-only.dvr-ms"), E_FAIL},
        {asftest::WriteTemp(asftest::Wmv1KeyFrameFile().Build()), S_OK},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.file);
        EngRef<IEngMediaObj> obj = MakeWMV(r.file);
        const Grab g = GrabAt(obj.Get(), BitmapRequest(VTL_SUBMF_RGB32, 64, -48, 32));
        EXPECT_EQ(g.hr, r.picture);
        if (FAILED(g.hr)) {
            EXPECT_EQ(g.record.pBuffer, nullptr) << "the caller's record untouched";
            EXPECT_EQ(g.record.dwStatus, 7u);
        } else {
            EXPECT_EQ(g.bytes.size(), 64u * 48 * 4);
        }
        WMVInfoRecord info;
        EXPECT_EQ(Query<IEngWMV>(obj.Get())->GetWMVInfo(&info), S_OK);
    }
    // The protected file says so in its record.
    EngRef<IEngMediaObj> drm = MakeWMV(asftest::WriteTemp(asftest::ProtectedWmvFile()));
    WMVInfoRecord info;
    ASSERT_EQ(Query<IEngWMV>(drm.Get())->GetWMVInfo(&info), S_OK);
    EXPECT_EQ(info.nDRM, 1);
    // A file gone since its parse gives no picture.
    const std::filesystem::path gone = asftest::WriteTemp(testsupport::ReadFile(AsfFile("wmv1-wmav2.wmv")));
    EngRef<IEngMediaObj> obj = MakeWMV(gone);
    ASSERT_EQ(Query<IEngWMV>(obj.Get())->GetWMVInfo(&info), S_OK);
    std::filesystem::remove(gone);
    EXPECT_EQ(GrabAt(obj.Get(), BitmapRequest(VTL_SUBMF_RGB32, 64, -48, 32)).hr, E_FAIL);
}

// A result whose buffers cannot be had.
class RefusingWmv final : public WMVFileObj {
public:
    using WMVFileObj::WMVFileObj;
    DWORD CreateOutputBuffer(DWORD, IVTLMediaBuf** buffer, BYTE** data) override {
        *buffer = nullptr;
        *data = nullptr;
        return 0;
    }
};

TEST(WmvSegment, ABufferThatCannotBeHadGivesOutOfMemory) {
    EngRef<IEngMediaObj> obj;
    ASSERT_EQ(CreateEngObject<RefusingWmv>(obj.Put()), S_OK);
    obj->SetSrcLoc(AsfFile("wmv1-wmav2.wmv").string().c_str());
    const Grab g = GrabAt(obj.Get(), BitmapRequest(VTL_SUBMF_RGB32, 64, -48, 32));
    EXPECT_EQ(g.hr, E_OUTOFMEMORY);
    EXPECT_EQ(g.record.pBuffer, nullptr);
}

}  // namespace
