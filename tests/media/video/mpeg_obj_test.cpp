// The MPEG result at engine level, where the public wrapper's copy rules do
// not hide fields: the aspect ratios the video record derives from the
// sequence header's code, the records per transport stream program, the
// interfaces a container kind answers, the file type of a program stream
// without video, and the media segment's times and default format and the
// memory bound of its picture requests.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <chrono>
#include <cstring>

#include "engine/eng_mpeg_records.h"
#include "media/media_test_util.h"
#include "media/video/mpeg_obj.h"
#include "support/oversized_pictures.h"

using namespace mediatest;

namespace {

DWORD Packed(DWORD w, DWORD h) { return w << 16 | h; }

std::filesystem::path Mpeg(const std::string& name) { return testsupport::DataDir() / "video" / "mpeg" / name; }

EngRef<IEngMediaObj> MakeMpeg(const std::filesystem::path& path) {
    EngRef<IEngMediaObj> obj;
    EXPECT_EQ(CreateEngObject<MPEGFileObj>(obj.Put()), S_OK);
    obj->SetSrcLoc(path.string().c_str());
    return obj;
}

// Every sequence header of the file with another aspect_ratio_information.
Bytes WithAspectCode(Bytes b, int code) {
    for (std::size_t i = 0; i + 8 < b.size(); ++i)
        if (!b[i] && !b[i + 1] && b[i + 2] == 1 && b[i + 3] == 0xB3)
            b[i + 7] = static_cast<std::uint8_t>(code << 4 | (b[i + 7] & 0x0F));
    return b;
}

// Every sequence header of the file with another frame_rate_code.
Bytes WithFrameRateCode(Bytes b, int code) {
    for (std::size_t i = 0; i + 8 < b.size(); ++i)
        if (!b[i] && !b[i + 1] && b[i + 2] == 1 && b[i + 3] == 0xB3)
            b[i + 7] = static_cast<std::uint8_t>((b[i + 7] & 0xF0) | code);
    return b;
}

// The segment's picture in the format asked for (none: the default).
Bytes SegmentPicture(IEngMediaObj* obj, const VTL_MediaFormat* format = nullptr, HRESULT* result = nullptr) {
    EngRef<IEngMediaSeg> seg = Query<IEngMediaSeg>(obj);
    if (format) {
        EXPECT_EQ(seg->SetSegType(MediaFormat(*format)), S_OK);
    }
    VTL_MEDIA_OUTPUT_DATA_BUFFER data{};
    const HRESULT hr = seg->GetSegData(&data);
    if (result) *result = hr;
    Bytes bytes;
    if (data.pBuffer) {
        BYTE* p = nullptr;
        DWORD length = 0;
        data.pBuffer->GetBufferAndLength(&p, &length);
        bytes.assign(p, p + length);
        data.pBuffer->Release();
    }
    return bytes;
}

}  // namespace

// Frame aspect = the coded size reduced; display and pixel aspect by the
// code: 1 square pixels, 2 4:3, 3 16:9, 4 2.21:1, reserved codes as 4:3,
// 0 no record at all.
TEST(MpegObject, AspectRatiosByTheCode) {
    struct Case {
        const char* file;
        int code;
        DWORD frame, pixel, display;
    };
    const Case cases[] = {
        {"vob-mpeg2-ac3-mp2.vob", 2, Packed(5, 4), Packed(16, 15), Packed(4, 3)},
        {"vob-mpeg2-ac3-mp2.vob", 3, Packed(5, 4), Packed(64, 45), Packed(16, 9)},
        {"vob-mpeg2-ac3-mp2.vob", 1, Packed(5, 4), Packed(1, 1), Packed(5, 4)},
        {"vob-mpeg2-ac3-mp2.vob", 4, Packed(5, 4), Packed(221, 125), Packed(221, 100)},
        {"vob-mpeg2-ac3-mp2.vob", 9, Packed(5, 4), Packed(16, 15), Packed(4, 3)},
        {"es-mpeg2.m2v", 2, Packed(11, 9), Packed(12, 11), Packed(4, 3)},
        {"es-mpeg1.m1v", 3, Packed(11, 9), Packed(16, 11), Packed(16, 9)},
        {"vob-mpeg2-ac3-mp2.vob", 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " code " + std::to_string(c.code));
        const std::string ext = std::filesystem::path(c.file).extension().string();
        EngRef<IEngMediaObj> obj = MakeMpeg(WriteTemp(WithAspectCode(testsupport::ReadFile(Mpeg(c.file)), c.code),
                                                      "aspect" + ext));
        VTL_MPEGVdoInfo r{};
        const HRESULT hr = Query<IEngMPEGVdo>(obj.Get())->GetMPEGVdoInfo(&r, 0, 0);
        if (c.code == 0) {
            EXPECT_EQ(hr, E_FAIL);
            continue;
        }
        ASSERT_EQ(hr, S_OK);
        EXPECT_EQ(r.nFrameAspectRatio, c.frame);
        EXPECT_EQ(r.nPixelAspectRatio, c.pixel);
        EXPECT_EQ(r.nAspectRatio, c.display);
    }
}

// AvgTimePerFrame is 10^7 over the exact rate of ITU-T H.262 Table 6-4,
// to the nearest 100 ns, in both video records (10^7 over the whole frames
// per second gave 29.97 fps as 344 827); dFPS keeps the table's rate x 1024.
TEST(MpegObject, TimePerFrameByTheFrameRateCode) {
    const std::pair<int, LONGLONG> codes[] = {{1, 417083}, {2, 416667}, {3, 400000}, {4, 333667},
                                              {5, 333333}, {6, 200000}, {7, 166833}, {8, 166667}};
    for (const char* file : {"es-mpeg2.m2v", "vob-mpeg2-ac3-mp2.vob"}) {
        for (const auto& [code, frameTime] : codes) {
            SCOPED_TRACE(std::string(file) + " code " + std::to_string(code));
            const std::string ext = std::filesystem::path(file).extension().string();
            EngRef<IEngMediaObj> obj =
                MakeMpeg(WriteTemp(WithFrameRateCode(testsupport::ReadFile(Mpeg(file)), code), "rate" + ext));
            VTL_VdoInfo v{};
            ASSERT_EQ(Query<IEngVdo>(obj.Get())->GetVdoInfo(&v, 0), S_OK);
            EXPECT_EQ(v.AvgTimePerFrame, frameTime);
            VTL_MPEGVdoInfo r{};
            ASSERT_EQ(Query<IEngMPEGVdo>(obj.Get())->GetMPEGVdoInfo(&r, 0, 0), S_OK);
            EXPECT_EQ(r.AvgTimePerFrame, frameTime);
            const std::int32_t x1024[] = {24551, 24576, 25600, 30689, 30720, 51200, 61379, 61440};
            EXPECT_DOUBLE_EQ(r.dFPS, x1024[code - 1] / 1024.0);
        }
    }
}

// Each program of a transport stream has its own video record, whatever
// order they are asked in; the record of a program or index past the
// counts fails, and so does an audio slot past the program's streams.
TEST(MpegObject, TransportStreamProgramsAndBounds) {
    EngRef<IEngMediaObj> obj = MakeMpeg(Mpeg("ts-two-programs.mpg"));
    EngRef<IEngMPEGVdo> vdo = Query<IEngMPEGVdo>(obj.Get());
    struct Ask {
        UINT program;
        DWORD width, height;
    };
    for (const Ask a : {Ask{0, 176, 144}, Ask{1, 128, 96}, Ask{0, 176, 144}}) {
        VTL_MPEGVdoInfo r{};
        ASSERT_EQ(vdo->GetMPEGVdoInfo(&r, a.program, 0), S_OK) << a.program;
        EXPECT_EQ(r.Width, a.width) << a.program;
        EXPECT_EQ(r.Height, a.height) << a.program;
        EXPECT_EQ(r.nFrameAspectRatio, Packed(a.width == 176 ? 11 : 4, a.width == 176 ? 9 : 3)) << a.program;
        EXPECT_EQ(r.Duration, 0);
    }
    VTL_MPEGVdoInfo r{};
    EXPECT_EQ(vdo->GetMPEGVdoInfo(&r, 0, 1), E_FAIL);
    EXPECT_EQ(vdo->GetMPEGVdoInfo(&r, 2, 0), E_FAIL);
    EXPECT_EQ(vdo->GetMPEGVdoInfo(nullptr, 0, 0), E_POINTER);
    EngRef<IEngAdo> ado = Query<IEngAdo>(obj.Get());
    VTL_AdoType type{};
    EXPECT_EQ(ado->GetAdoType(&type, 1, 0), S_OK);
    EXPECT_EQ(type, VTL_ADO_MPEGA);
    EXPECT_EQ(ado->GetAdoType(&type, 1, 1), E_FAIL);
    EXPECT_EQ(ado->GetAdoType(&type, 2, 0), E_FAIL);
    TSSystemRecord ts;
    ASSERT_EQ(Query<IEngTSSystem>(obj.Get())->GetTSSystemInfo(&ts), S_OK);
    EXPECT_EQ(ts.nPrgmNum, 2u);
}

// H.264 in a transport or program stream: both video records carry
// 10^7 / dFPS to the nearest 100 ns beside the probe's dFPS (both files
// 25 fps, ffprobe).
TEST(MpegObject, H264TimePerFrameInBothRecords) {
    for (const char* file : {"ts-h264.mpg", "vob-h264.vob"}) {
        SCOPED_TRACE(file);
        EngRef<IEngMediaObj> obj = MakeMpeg(Mpeg(file));
        VTL_VdoInfo v{};
        ASSERT_EQ(Query<IEngVdo>(obj.Get())->GetVdoInfo(&v, 0), S_OK);
        VTL_MPEGVdoInfo r{};
        ASSERT_EQ(Query<IEngMPEGVdo>(obj.Get())->GetMPEGVdoInfo(&r, 0, 0), S_OK);
        EXPECT_EQ(r.dFPS, 25.0);
        EXPECT_EQ(r.AvgTimePerFrame, 400000);
        EXPECT_EQ(v.AvgTimePerFrame, 400000);
        EXPECT_EQ(v.Width, 176u);
    }
}

// The system interfaces follow the container kind: a program stream (and a
// bare video file, container kind 1) answers the program stream record, a
// transport stream the transport stream one.
TEST(MpegObject, SystemInterfacesByContainerKind) {
    struct Case {
        const char* file;
        DWORD kind;
    };
    for (const Case c : {Case{"vob-mpeg2-ac3-mp2.vob", 1}, Case{"es-mpeg2.m2v", 1}, Case{"ts-mpeg1.mpg", 2}}) {
        SCOPED_TRACE(c.file);
        EngRef<IEngMediaObj> obj = MakeMpeg(Mpeg(c.file));
        DWORD kind = 0;
        ASSERT_EQ(Query<IEngVdoContainer>(obj.Get())->GetContainerKind(&kind), S_OK);
        EXPECT_EQ(kind, c.kind);
        EXPECT_EQ(static_cast<bool>(Query<IEngPSSystem>(obj.Get())), c.kind == 1);
        EXPECT_EQ(static_cast<bool>(Query<IEngTSSystem>(obj.Get())), c.kind == 2);
    }
}

// A program stream without video packets: no video record, and the file
// type becomes the audio file type once the system record has been read.
TEST(MpegObject, ProgramStreamOfAudioOnly) {
    Bytes b = testsupport::ReadFile(Mpeg("vob-mpeg2-ac3-mp2.vob"));
    // Every video PES packet becomes a padding stream packet.
    for (std::size_t i = 0; i + 4 < b.size(); ++i)
        if (!b[i] && !b[i + 1] && b[i + 2] == 1 && b[i + 3] == 0xE0) b[i + 3] = 0xBE;
    EngRef<IEngMediaObj> obj = MakeMpeg(WriteTemp(b, "audio-only.vob"));
    DWORD kind = 0;
    ASSERT_EQ(Query<IEngVdoContainer>(obj.Get())->GetContainerKind(&kind), S_OK);
    PSSystemRecord ps{};
    ASSERT_EQ(Query<IEngPSSystem>(obj.Get())->GetPSSystemInfo(&ps), S_OK);
    EXPECT_EQ(ps.nVideoStreamNum, 0u);
    EXPECT_EQ(ps.nAudioStreamNum, 2u);
    VTL_FileType type = VTL_FILE_UNKNOWN;
    ASSERT_EQ(Query<IEngFileObj>(obj.Get())->GetFileType(&type), S_OK);
    EXPECT_EQ(type, VTL_ADO_FILE);
    VTL_MPEGVdoInfo r{};
    EXPECT_EQ(Query<IEngMPEGVdo>(obj.Get())->GetMPEGVdoInfo(&r, 0, 0), E_FAIL);
    VTL_AdoType ado{};
    EXPECT_EQ(Query<IEngAdo>(obj.Get())->GetAdoType(&ado, 0, 0), S_OK);
    EXPECT_EQ(ado, VTL_ADO_AC3);
}

// The media segment: GetSegData with no format asked for builds the
// default (RGB32 at the picture size); a new time decodes again (the old
// picture is not kept across times), and going back gives the first
// picture again; a time past the Duration reads as a tenth of it; a
// non-zero length decodes nothing.
TEST(MpegObject, SegmentTimesAndDefaultFormat) {
    EngRef<IEngMediaObj> obj = MakeMpeg(Mpeg("vob-mpeg2-ac3-mp2.vob"));
    EngRef<IEngMediaSeg> seg = Query<IEngMediaSeg>(obj.Get());
    HRESULT hr = E_FAIL;
    const Bytes first = SegmentPicture(obj.Get(), nullptr, &hr);
    ASSERT_EQ(hr, S_OK);
    EXPECT_EQ(first.size(), 720u * 576 * 4);
    VTL_MediaFormat f{};
    ASSERT_EQ(seg->GetSegType(&f, 0), S_OK);
    EXPECT_EQ(f.subtype, VTL_SUBMF_RGB32);
    ASSERT_GE(f.cbFormat, 40u);
    LONG width = 0, height = 0;
    std::memcpy(&width, f.pbFormat + 4, 4);
    std::memcpy(&height, f.pbFormat + 8, 4);
    EXPECT_EQ(width, 720);
    EXPECT_EQ(height, -576);
    FreeMediaFormat(&f);
    EXPECT_EQ(seg->GetSegType(&f, 1), E_FAIL);

    VTL_MPEGVdoInfo v{};
    ASSERT_EQ(Query<IEngMPEGVdo>(obj.Get())->GetMPEGVdoInfo(&v, 0, 0), S_OK);
    ASSERT_GT(v.Duration, 9000000);
    ASSERT_EQ(seg->SetSegTS(9000000, 0), S_OK);
    const Bytes later = SegmentPicture(obj.Get());
    EXPECT_EQ(later.size(), first.size());
    EXPECT_NE(later, first);
    ASSERT_EQ(seg->SetSegTS(0, 0), S_OK);
    EXPECT_EQ(SegmentPicture(obj.Get()), first);
    // Past the end: a tenth of the Duration, within the first second here.
    ASSERT_EQ(seg->SetSegTS(v.Duration + 1, 0), S_OK);
    EXPECT_EQ(SegmentPicture(obj.Get()), first);
    LONGLONG stamp = 1, length = 1;
    EXPECT_EQ(seg->GetSegTS(&stamp, &length), S_OK);
    EXPECT_EQ(stamp, 0);
    EXPECT_EQ(length, 0);

    EngRef<IEngMediaObj> other = MakeMpeg(Mpeg("vob-mpeg2-ac3-mp2.vob"));
    EngRef<IEngMediaSeg> otherSeg = Query<IEngMediaSeg>(other.Get());
    ASSERT_EQ(Query<IEngMPEGVdo>(other.Get())->GetMPEGVdoInfo(&v, 0, 0), S_OK);
    ASSERT_EQ(otherSeg->SetSegTS(0, 1000), S_OK);
    SegmentPicture(other.Get(), nullptr, &hr);
    EXPECT_EQ(hr, E_FAIL);
}

// A picture request whose decode and copies at the picture's size would hold
// more than 256 MiB is refused with E_OUTOFMEMORY before any of it is made,
// at every call; 1920 x 1088 still decodes at any requested size. The sizes
// are patched into a 176 x 144 MPEG-2 stream (4:2:0).
TEST(MpegObject, PictureRequestsOverTheMemoryBoundAreRefused) {
    struct Case {
        std::uint32_t width, height;
        HRESULT result;
    };
    const Case cases[] = {
        {1920, 1088, S_OK},
        {4080, 4080, E_OUTOFMEMORY},  // 275 MB: 75 in the frame buffers, 200 in the copies
        {4816, 12864, E_OUTOFMEMORY},
        {16383, 16383, E_OUTOFMEMORY},
    };
    const Bytes stream = testsupport::ReadFile(Mpeg("es-mpeg2.m2v"));
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
        const auto path = WriteTemp(testsupport::MpegWithPictureSize(stream, c.width, c.height), "sized.m2v");
        EngRef<IEngMediaObj> obj = MakeMpeg(path);
        VTL_VdoInfo info{};
        ASSERT_EQ(Query<IEngVdo>(obj.Get())->GetVdoInfo(&info, 0), S_OK);
        ASSERT_EQ(info.Width, c.width);
        ASSERT_EQ(info.Height, c.height);
        const auto start = std::chrono::steady_clock::now();
        VTL_MediaFormat f{};
        EXPECT_EQ(Query<IEngMediaSeg>(obj.Get())->GetSegType(&f, 0), c.result);
        FreeMediaFormat(&f);
        for (const auto& [w, h] : {std::pair{64, 48}, std::pair{1920, 1080}, std::pair{16, 16}}) {
            const MediaFormat asked = BitmapRequest(VTL_SUBMF_RGB32, w, -h, 32);
            HRESULT hr = E_FAIL;
            const Bytes picture = SegmentPicture(obj.Get(), &asked, &hr);
            EXPECT_EQ(hr, c.result) << w << " x " << h;
            EXPECT_EQ(picture.size(), c.result == S_OK ? static_cast<std::size_t>(w) * h * 4 : 0u);
        }
        if (c.result != S_OK && !testsupport::kSanitized) {
            EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), 0.1);
        }
    }
    // The 1920 x 1088 decode is the largest thing this process made.
    rusage usage{};
    ASSERT_EQ(getrusage(RUSAGE_SELF, &usage), 0);
    if (!testsupport::kSanitized) {
        EXPECT_LT(usage.ru_maxrss, 128 * 1024);
    }
}
