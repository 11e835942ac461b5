// The MP4 result over the MP4, 3GP and raw MPEG-4 test files: container
// kind, video type and the IEngMPEG4 records; the picture of its media
// segment against the decoder's own decode; several results at once; and
// damaged and crafted files. Figures are the files' own (the values given
// to ffmpeg, its and MediaInfo's readings in tests/data/video/EXPECTED.md)
// except where a row says which of the system's rules gives another.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>

#include "engine/media_format.h"
#include "media/frame_output.h"
#include "media/media_test_util.h"
#include "media/video/mp4_obj.h"
#include "mp4/mp4_test_support.h"
#include "mpeg4/decoded_pictures.h"
#include "mpeg4/mp4_files.h"
#include "mpeg4/stream_builder.h"
#include "support/mpeg4_stream_facts.h"

namespace {

namespace fs = std::filesystem;
using namespace mediatest;
using mpeg4test::Mp4Spec;

// Type codes as the system record and GetVdoType give them. Missing sound has two forms in the
// expectations below: an MP4 file without a sound track reads audio type 0, while a raw stream
// reads kAdoNone.
constexpr DWORD kAdoAac = 41222, kAdoNone = 45066, kVdoH263 = 95, kVdoMP4V = 159;

// The names passed in are relative to the video/mp4 folder of the test data. i720.m4v, used by the
// crafted tracks, lies in another folder and is read without this helper.
fs::path Mp4File(const std::string& name) { return testsupport::DataDir() / "video" / "mp4" / name; }

// The ratio fields hold the horizontal part in the high word and the vertical part in the low
// word: 5:4 is 5 << 16 | 4 = 327684. The shift binds before the or, so no brackets are needed; h
// must fit in 16 bits or it would spill into w.
DWORD Packed(DWORD w, DWORD h) { return w << 16 | h; }

// A result made directly and given its path, as the handler does.
EngRef<IEngMediaObj> Make(const fs::path& path) {
    // The path need not exist yet when it is set, as the file is first read by a getter; the
    // late-file and missing-file tests rely on this. A failed creation is reported by EXPECT,
    // since ASSERT cannot be used in a function that returns a value.
    EngRef<IEngMediaObj> obj;
    EXPECT_EQ(CreateEngObject<MP4FileObj>(obj.Put()), S_OK);
    obj->SetSrcLoc(path.string().c_str());
    return obj;
}

// One reading of the getters. The initial E_UNEXPECTED stays when an interface is missing, so a
// test can tell that from E_FAIL, which is what a file that does not parse gives.
struct Records {
    HRESULT hr = E_UNEXPECTED;
    DWORD kind = 0, type = 0;
    VTL_VdoInfo vdo{};
    VTL_MPEGVdoInfo mpeg{};
    VTL_AACInfo aac{};
    MPEG4SystemRecord sys;
};

// Asks for the container kind first and lets its outcome stand for the parse. If that fails the
// records stay at zero and the caller sees the code in hr; if it succeeds, the other getters must
// succeed too, and a single one failing is a test failure here.
Records ReadRecords(IEngMediaObj* obj) {
    Records r;
    EngRef<IEngVdoContainer> c = Query<IEngVdoContainer>(obj);
    EngRef<IEngVdo> v = Query<IEngVdo>(obj);
    EngRef<IEngMPEG4> m = Query<IEngMPEG4>(obj);
    if (!c || !v || !m) return r;
    r.hr = c->GetContainerKind(&r.kind);
    if (FAILED(r.hr)) return r;
    EXPECT_EQ(v->GetVdoType(&r.type, 0), S_OK);
    EXPECT_EQ(v->GetVdoInfo(&r.vdo, 0), S_OK);
    EXPECT_EQ(m->GetMPEGVdoInfo(&r.mpeg), S_OK);
    EXPECT_EQ(m->GetAACInfo(&r.aac), S_OK);
    EXPECT_EQ(m->GetMPEGSystemInfo(&r.sys), S_OK);
    return r;
}

// The segment's picture as YUY2 at the coded size, top row first.
HRESULT PictureOf(IEngMediaObj* obj, int width, int height, Bytes* out) {
    // Sets the output type on the object itself, so a later call on the same object starts from
    // this format and not from the default RGB32 one.
    EngRef<IEngMediaSeg> seg = Query<IEngMediaSeg>(obj);
    if (!seg) return E_NOINTERFACE;
    // The negative height asks for rows from the top down, the order in which the decoder's own
    // picture is compared. YUY2 takes 16 bits per pixel, so 160 x 128 gives 40960 bytes.
    HRESULT hr = seg->SetSegType(BitmapRequest(VTL_SUBMF_YUY2, width, -height, 16));
    if (FAILED(hr)) return hr;
    VTL_MEDIA_OUTPUT_DATA_BUFFER data{};
    hr = seg->GetSegData(&data);
    BYTE* bytes = nullptr;
    DWORD length = 0;
    if (SUCCEEDED(hr) && MediaBufferBytes(data.pBuffer, &bytes, &length)) out->assign(bytes, bytes + length);
    // The caller owns the returned buffer. It is released only after the copy, because bytes
    // points into it.
    if (data.pBuffer) data.pBuffer->Release();
    return hr;
}

// The bytes the decoder reads from a file: the file itself for a raw
// stream, the decoder info and the track for an MP4 or 3GP file.
Bytes DecoderInput(const fs::path& path) {
    MP4TrackSource track;
    // A file whose tracks cannot be opened falls through to its plain bytes. That covers the raw
    // streams and also fragmented.mp4, which the object reads as a raw stream as well.
    if (SUCCEEDED(track.Open(path.string().c_str()))) return mpeg4test::SourceStream(track);
    return testsupport::ReadFile(path);
}

// The first bytes of the video decoder info of an MP4 file.
Bytes VideoInfo(const fs::path& path) {
    return mp4test::FindDecoderSpecificInfo(testsupport::ReadFile(path), "vide");
}

// profile_and_level_indication of a visual object sequence header, or -1.
int ProfileIndication(const Bytes& stream) {
    // The bound is written as i + 4 < size and not i < size - 4: the size is unsigned, so for a
    // stream under 4 bytes the subtraction would wrap and the loop would run past the end. It also
    // keeps the read of the byte after the start code in range.
    for (std::size_t i = 0; i + 4 < stream.size(); ++i)
        if (stream[i] == 0 && stream[i + 1] == 0 && stream[i + 2] == 1 && stream[i + 3] == 0xB0)
            return stream[i + 4];
    // The caller turns -1 into an expected profile of 0.
    return -1;
}

// ---------------------------------------------------------------------------
// MP4 and 3GP files

struct TrackRow {
    // One file with the readings expected from it. The sound columns are kept as raw figures, so
    // the test works out the bit rate and duration itself and does not repeat the object's
    // results.
    const char* file;
    DWORD kind, type, audio;
    DWORD width, height;  // the layer's coded size
    DWORD frameAspect;
    DWORD level;  // 10 for a short header, else not written
    // Sound: the mdhd duration and timescale, the stsz total (0: no sound).
    double soundSeconds;
    std::uint32_t soundBytes;
    DWORD sampleRate;
    // Video: stsz total over ffprobe's 2 s.
    std::uint32_t videoBytes;
    // Printed as the trace of a failing row.
    const char* why;
};

// For the first row the sound lasts 89224 / 44100 = 2.0232 s, so its 8192 bytes give a rate of
// 65536 / 2.0232 = 32391 after truncation; the video's 15384 bytes over 2 s give 61536 bits per
// second. The 3GP row has 17024 / 8000 = 2.128 s and a sound rate of 16917.
const TrackRow kTrackRows[] = {
    {"mpeg4-aac.mp4", 3, kVdoMP4V, kAdoAac, 160, 128, Packed(5, 4), 0, 89224.0 / 44100, 8192, 44100, 15384,
     "coded size: 120 lines read 128; the frame aspect is the coded one"},
    {"mpeg4-aac-faststart.mp4", 3, kVdoMP4V, kAdoAac, 160, 128, Packed(5, 4), 0, 89224.0 / 44100, 8192, 44100,
     15384, "the same with the moov first"},
    {"mpeg4-180x150.mp4", 3, kVdoMP4V, kAdoAac, 192, 160, Packed(6, 5), 0, 89224.0 / 44100, 8192, 44100,
     15218, "180 x 150 is coded 192 x 160"},
    {"h263-aac.3gp", 7, kVdoH263, kAdoAac, 176, 144, Packed(11, 9), 10, 17024.0 / 8000, 4500, 8000, 14968,
     "3gp4 brand; a short header reads level 10 and aspect code 1"},
    {"one-ivop.mp4", 3, kVdoMP4V, 0, 160, 128, Packed(5, 4), 0, 0, 0, 0, 12193, "no sound track"},
};

class TrackFiles : public ::testing::TestWithParam<TrackRow> {};

// Checks the three MPEG-4 records and the plain video record against the row, then the sound
// record against the file's own AudioSpecificConfig. Fields a track file leaves unfilled are
// checked for 0, so that a value leaking into them shows up.
TEST_P(TrackFiles, RecordsFromTheTracksAndTheLayer) {
    const TrackRow& r = GetParam();
    SCOPED_TRACE(r.why);
    const fs::path path = Mp4File(r.file);
    EngRef<IEngMediaObj> obj = mediatest::Read(path);
    ASSERT_TRUE(obj);
    const Records got = ReadRecords(obj.Get());
    ASSERT_EQ(got.hr, S_OK);
    EXPECT_EQ(got.kind, r.kind);
    EXPECT_EQ(got.type, r.type);
    EXPECT_EQ(got.sys.nVideoType, r.type);
    EXPECT_EQ(got.sys.nAudioType, r.audio);
    // The system record's own duration stays 0 for a track file; the real ones are in the video
    // and sound records.
    EXPECT_EQ(got.sys.Duration, 0);
    EXPECT_EQ(got.sys.nMuxRate, 0u);
    EXPECT_EQ(got.sys.bRDI, 0u);

    // ffprobe: 50 pictures over 2 s at 25 fps.
    const VTL_MPEGVdoInfo& m = got.mpeg;
    EXPECT_EQ(m.Width, r.width);
    EXPECT_EQ(m.Height, r.height);
    // Durations count units of 100 ns: 2 s is 20000000, and one picture at 25 per second is
    // 10000000 / 25 = 400000.
    EXPECT_EQ(m.Duration, 20000000);
    EXPECT_EQ(m.dFPS, 25.0);
    EXPECT_EQ(m.AvgTimePerFrame, 400000);
    EXPECT_EQ(m.dAvgBitRate, r.videoBytes * 8.0 / 2);
    // Read from the decoder info in the file and not from the table, so the expected profile
    // follows the test file. Without a visual object sequence header the record must say 0.
    const int indication = ProfileIndication(VideoInfo(path));
    EXPECT_EQ(m.nProfile, static_cast<DWORD>(indication < 0 ? 0 : indication));
    EXPECT_EQ(m.nLevel, r.level);
    // Aspect code 1 (square pixels): the frame's aspect.
    EXPECT_EQ(m.nFrameAspectRatio, r.frameAspect);
    EXPECT_EQ(m.nAspectRatio, r.frameAspect);
    EXPECT_EQ(m.nPixelAspectRatio, Packed(1, 1));
    EXPECT_EQ(m.BitCount, 0u);
    EXPECT_EQ(m.nMaxGOP, 0u);
    EXPECT_EQ(got.vdo.Width, r.width);
    EXPECT_EQ(got.vdo.Height, r.height);
    EXPECT_EQ(got.vdo.AvgTimePerFrame, 400000);

    const VTL_AACInfo& a = got.aac;
    if (r.audio == 0) {
        // The whole record is compared with a zeroed one, so a value left in any field fails the
        // row.
        const VTL_AACInfo zero{};
        EXPECT_EQ(std::memcmp(&a, &zero, sizeof a), 0) << "no sound, no record";
        // The checks below need a sound track: the configuration would be missing and soundSeconds
        // is 0 as a divisor.
        return;
    }
    // The AudioSpecificConfig: object type, sampling frequency index and
    // channel configuration in its first 13 bits.
    const Bytes asc = mp4test::FindDecoderSpecificInfo(testsupport::ReadFile(path), "soun");
    // Must stop the test here, since the next lines index the first two bytes.
    ASSERT_GE(asc.size(), 2u);
    // The object type is the top 5 bits of byte 0. For a configuration of 0x12 0x10, 0x12 >> 3 is
    // 2.
    EXPECT_EQ(a.dwProfile, static_cast<DWORD>(asc[0] >> 3)) << "AAC LC is 2";
    EXPECT_EQ(a.dwProfile, 2u);
    // After 5 bits of object type and 4 of frequency index, the channel configuration sits in bits
    // 6 to 3 of byte 1: 0x10 >> 3 & 15 is 2 channels.
    EXPECT_EQ(a.dwChannels, static_cast<DWORD>((asc[1] >> 3) & 15));
    EXPECT_EQ(a.dwSamplesPerSec, r.sampleRate) << "the configuration's rate, not 1000 x frames per second";
    EXPECT_EQ(a.dwBitsPerSample, 16u);
    // The expected duration goes through float on purpose. Near 2 a float moves in steps of about
    // 2.4e-7, which become steps of about 2.4 units after the multiplication by 1e7, so a
    // calculation in double alone could miss the exact comparison below.
    const float seconds = static_cast<float>(r.soundSeconds);
    EXPECT_EQ(a.dwBitRate, static_cast<DWORD>(static_cast<float>(r.soundBytes * 8.0 / r.soundSeconds)));
    EXPECT_EQ(a.Duration, static_cast<LONGLONG>(static_cast<double>(seconds) * 1e7));
}

// gtest accepts only letters, digits and underscores in a parameter's name, so the file name, with
// its dots and dashes, goes through CaseName.
INSTANTIATE_TEST_SUITE_P(Files, TrackFiles, ::testing::ValuesIn(kTrackRows),
                         [](const auto& info) { return testsupport::CaseName(info.param.file); });

// The expected ratios come in fixed pairs chosen by the code, not from arithmetic on the picture
// size. 160 x 128 with 12:11 pixels would work out at 15:11, yet the row expects 4:3, and 10:11
// pixels give 4:3 too. Code 15 falls back to square pixels and the frame's own 5:4, whatever ratio
// the stream carries.
TEST(MP4Object, AspectCodesOfTheLayer) {
    // ffmpeg writes the standard's code for these pixel aspects, any other
    // as 15 with the ratio.
    const struct {
        const char* file;
        int code;
        DWORD aspect, pixel;
    } rows[] = {
        {"mpeg4-aac.mp4", 1, Packed(5, 4), Packed(1, 1)},
        {"sar-12-11.mp4", 2, Packed(4, 3), Packed(12, 11)},
        {"sar-10-11.mp4", 3, Packed(4, 3), Packed(10, 11)},
        {"sar-16-11.mp4", 4, Packed(16, 9), Packed(16, 11)},
        {"sar-40-33.mp4", 5, Packed(16, 9), Packed(40, 33)},
        {"sar-5-4.mp4", 15, Packed(5, 4), Packed(1, 1)},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.file);
        // Confirms first that the file really carries the code of its row, so a changed test file
        // is not mistaken for a wrong derivation.
        EXPECT_EQ(testsupport::ReadMpeg4StreamFacts(VideoInfo(Mp4File(r.file))).aspect, r.code);
        const Records got = ReadRecords(Make(Mp4File(r.file)).Get());
        ASSERT_EQ(got.hr, S_OK);
        EXPECT_EQ(got.mpeg.nAspectRatio, r.aspect);
        EXPECT_EQ(got.mpeg.nPixelAspectRatio, r.pixel);
        EXPECT_EQ(got.mpeg.nFrameAspectRatio, Packed(5, 4)) << "160 x 128";
    }
    // A 320 x 240 picture of code 1 shows 4:3.
    VTL_MPEGVdoInfo r{};
    r.Width = 320;
    r.Height = 240;
    // nAspectRatio is both input and output of the call: it goes in as the layer's code and comes
    // back as a packed ratio. A second call on the same record would take the ratio for a code.
    r.nAspectRatio = 1;
    // 320 and 240 share the factor 80, so the frame aspect is reduced to 4:3, and square pixels
    // make the shown aspect the same.
    DeriveMPEG4AspectRatios(&r);
    EXPECT_EQ(r.nAspectRatio, Packed(4, 3));
    EXPECT_EQ(r.nFrameAspectRatio, Packed(4, 3));
}

TEST(MP4Object, TheBrandDecidesTheKindWhateverTheName) {
    const Bytes bytes = testsupport::ReadFile(Mp4File("h263-aac.3gp"));
    // The same bytes under three names: if the extension counted, clip.mp4 would read kind 3 and
    // not 7.
    for (const char* name : {"clip.3gp", "clip.mp4", "clip.m4v"}) {
        SCOPED_TRACE(name);
        EngRef<IEngMediaObj> obj = mediatest::Read(WriteTemp(bytes, name));
        ASSERT_TRUE(obj);
        const Records got = ReadRecords(obj.Get());
        EXPECT_EQ(got.kind, 7u);
        EXPECT_EQ(got.type, kVdoH263);
        EXPECT_EQ(got.sys.nVideoType, kVdoH263);
    }
}

// ---------------------------------------------------------------------------
// Raw streams

struct RawRow {
    const char* file;
    const char* why;
};

class RawFiles : public ::testing::TestWithParam<RawRow> {};

// Takes the expected duration and rate from the test's own walk of the stream, then checks them
// again against the fixed figures of ffprobe. The second check catches the case where the walk and
// the object are wrong in the same way.
TEST_P(RawFiles, DurationAndRateByTheTimeCodesOrTheVopCount) {
    const RawRow& r = GetParam();
    SCOPED_TRACE(r.why);
    const fs::path path = Mp4File(r.file);
    const Bytes file = testsupport::ReadFile(path);
    const testsupport::Mpeg4StreamFacts facts = testsupport::ReadMpeg4StreamFacts(file);
    // These two conditions concern the test file, not the object. They stop the test before an
    // expectation is derived from a stream other than the one described.
    ASSERT_EQ(facts.resolution, 25);
    ASSERT_EQ(facts.vops.size(), 50u) << "2 s at 25 fps";
    const auto [duration, fps] = facts.Derived();

    const Records got = ReadRecords(mediatest::Read(path).Get());
    ASSERT_EQ(got.hr, S_OK);
    EXPECT_EQ(got.kind, 9u);
    EXPECT_EQ(got.type, kVdoMP4V);
    EXPECT_EQ(got.sys.nVideoType, kVdoMP4V);
    EXPECT_EQ(got.sys.nAudioType, kAdoNone);
    EXPECT_EQ(got.mpeg.Duration, static_cast<LONGLONG>(duration));
    EXPECT_DOUBLE_EQ(got.mpeg.dFPS, fps);
    // The plain video record does carry the time per picture for a raw stream, derived from the
    // rate: 1e7 / 25 = 400000. The MPEG record checked next leaves it at 0.
    EXPECT_EQ(got.vdo.AvgTimePerFrame, static_cast<LONGLONG>(1e7 / fps));
    EXPECT_EQ(got.mpeg.AvgTimePerFrame, 0) << "the raw stream's record has none";
    EXPECT_EQ(got.mpeg.Width, 160u);
    EXPECT_EQ(got.mpeg.Height, 128u);
    const VTL_AACInfo zero{};
    EXPECT_EQ(std::memcmp(&got.aac, &zero, sizeof got.aac), 0);
    // ffprobe: 25 fps, 2 s.
    EXPECT_EQ(got.mpeg.Duration, 20000000);
    EXPECT_EQ(got.mpeg.dFPS, 25.0);
}

const RawRow kRawRows[] = {
    {"mpeg4.m4v", "a GOV before every I-VOP, no fixed rate: the time codes, then the rate re-estimated"},
    {"xvid.m4v", "no GOV, fixed at 25/1: the duration from the VOPs over about 20 seconds"},
};

INSTANTIATE_TEST_SUITE_P(Files, RawFiles, ::testing::ValuesIn(kRawRows),
                         [](const auto& info) { return testsupport::CaseName(info.param.file); });

TEST(MP4Object, ARawShortHeaderStream) {
    // The walks see no VOPs in H.263 pictures: the duration stays 0; the
    // rate is the one of a 30000 resolution; the system code says H.263
    // and the video type stays MPEG-4 visual.
    const Records got = ReadRecords(mediatest::Read(Mp4File("h263.m4v")).Get());
    ASSERT_EQ(got.hr, S_OK);
    EXPECT_EQ(got.kind, 9u);
    // The two type fields disagree here by design of the expectations: 159 from GetVdoType, 95 in
    // the system record. In a 3GP file both say 95.
    EXPECT_EQ(got.type, kVdoMP4V);
    EXPECT_EQ(got.sys.nVideoType, kVdoH263);
    EXPECT_EQ(got.sys.nAudioType, kAdoNone);
    EXPECT_EQ(got.mpeg.Duration, 0);
    EXPECT_EQ(got.mpeg.dFPS, 29.97);
    // 1e7 / 29.97 is 333667.0003, cut to 333667.
    EXPECT_EQ(got.vdo.AvgTimePerFrame, 333667);
    EXPECT_EQ(got.mpeg.nLevel, 10u);
    EXPECT_EQ(got.mpeg.nProfile, 0u);
    EXPECT_EQ(got.mpeg.nAspectRatio, Packed(11, 9));
    EXPECT_EQ(got.mpeg.nPixelAspectRatio, Packed(1, 1));
}

TEST(MP4Object, FilesOutsideWhatTheTracksCarry) {
    // libx264 in mp4: no video track of the box library, and nothing for
    // the raw reading either: no layer or picture start code anywhere.
    const Bytes x264 = testsupport::ReadFile(Mp4File("x264-aac.mp4"));
    // Proves the premise before the outcome is tested: if the file held one of these codes by
    // chance, the raw reading could find something and E_FAIL would no longer be the right answer.
    for (std::size_t i = 0; i + 3 < x264.size(); ++i) {
        // A video object layer start code is 00 00 01 followed by 20 to 2F.
        ASSERT_FALSE(x264[i] == 0 && x264[i + 1] == 0 && x264[i + 2] == 1 && x264[i + 3] >= 0x20 &&
                     x264[i + 3] <= 0x2F)
            << "a VOL start code at " << i;
        // An H.263 picture start code is 22 bits long: two zero bytes, then 100000 in the top six
        // bits of the third. The mask FC drops the two bits that already belong to the next field,
        // so 80 to 83 all match.
        ASSERT_FALSE(x264[i] == 0 && x264[i + 1] == 0 && (x264[i + 2] & 0xFC) == 0x80)
            << "a picture start at " << i;
    }
    EngRef<IEngMediaObj> none;
    EXPECT_EQ(ReadThroughEngine(Mp4File("x264-aac.mp4").string(), &none), E_FAIL);
    // Asked directly, without the engine choosing a handler, the object must refuse the file as
    // well.
    EXPECT_EQ(ReadRecords(Make(Mp4File("x264-aac.mp4")).Get()).hr, E_FAIL);

    // The fragmented file does not parse (its second moof); its VOL in the
    // moov's esds comes before any picture start or end code, so it reads
    // as a raw stream.
    const Bytes frag = testsupport::ReadFile(Mp4File("fragmented.mp4"));
    // The file size stands for "not found", so the std::min calls below keep the first position of
    // each kind.
    std::size_t vol = frag.size(), other = frag.size();
    for (std::size_t i = 0; i + 3 < frag.size(); ++i) {
        // Both patterns begin with two zero bytes, so other positions are passed over.
        if (frag[i] != 0 || frag[i + 1] != 0) continue;
        if (frag[i + 2] == 1 && frag[i + 3] >= 0x20 && frag[i + 3] <= 0x2F) vol = std::min(vol, i);
        if ((frag[i + 2] == 1 && frag[i + 3] == 0xB1) || (frag[i + 2] & 0xFC) == 0x80)
            other = std::min(other, i);
    }
    // Strictly less also proves that a layer was found: if none were, vol would equal the file
    // size and could not lie below other.
    ASSERT_LT(vol, other);
    const Records got = ReadRecords(mediatest::Read(Mp4File("fragmented.mp4")).Get());
    ASSERT_EQ(got.hr, S_OK);
    EXPECT_EQ(got.kind, 9u);
    EXPECT_EQ(got.type, kVdoMP4V);
    EXPECT_EQ(got.sys.nAudioType, kAdoNone);
    EXPECT_EQ(got.mpeg.Width, 160u);
}

// ---------------------------------------------------------------------------
// The media segment

TEST(MP4Object, SegmentFormatsAndTimes) {
    EngRef<IEngMediaObj> obj = Make(Mp4File("mpeg4-aac.mp4"));
    EngRef<IEngMediaSeg> seg = Query<IEngMediaSeg>(obj.Get());
    ASSERT_TRUE(seg);
    MediaFormat def;
    // Asked before a type has been set, so this is the default derived from the file: RGB32 at the
    // coded size.
    ASSERT_EQ(seg->GetSegType(&def, 0), S_OK);
    EXPECT_EQ(def.majortype, VTL_MF_IMG);
    EXPECT_EQ(def.subtype, VTL_SUBMF_RGB32);
    EXPECT_EQ(def.formattype, VTL_TYPEMF_BITMAP);
    ASSERT_EQ(def.cbFormat, 40u);
    const BitmapBlockView v = BitmapBlockView::Read(def);
    EXPECT_EQ(v.width, 160);
    EXPECT_EQ(v.height, 128) << "positive: the default is bottom-up";
    EXPECT_EQ(v.bitCount, 32);
    std::uint32_t image = 0;
    // Offset 20 of a BITMAPINFOHEADER is the image size: 160 x 128 x 4 = 81920 bytes.
    std::memcpy(&image, def.pbFormat + 20, 4);
    EXPECT_EQ(image, 160u * 128 * 4);
    EXPECT_EQ(seg->GetSegType(&def, 1), E_FAIL);
    EXPECT_EQ(seg->GetSegType(nullptr, 0), E_POINTER);

    // Five requests to refuse. This one is a good format cut to 39 bytes, one short of the 40-byte
    // header.
    MediaFormat shortBlock = def;
    shortBlock.SetFormat(def.pbFormat, 39);
    MediaFormat smallSize = BitmapRequest(VTL_SUBMF_RGB24, 64, 48, 24);
    // The opposite case: the block is long enough, but its first field, the header's own size,
    // claims 39.
    PutBlockField32(smallSize.pbFormat, 39);
    MediaFormat imc = BitmapRequest(VTL_SUBMF_IMC1, 64, 48, 12);
    MediaFormat audio = BitmapRequest(VTL_SUBMF_RGB24, 64, 48, 24);
    audio.SetType(VTL_MF_ADO);
    // Has the right types but no format block at all, so the block must be checked before it is
    // read.
    MediaFormat none;
    none.SetType(VTL_MF_IMG);
    none.SetSubtype(VTL_SUBMF_RGB24);
    none.SetFormatType(VTL_TYPEMF_BITMAP);
    for (const MediaFormat* bad : {&shortBlock, &smallSize, &imc, &audio, &none})
        EXPECT_EQ(seg->SetSegType(*bad), E_FAIL);
    // A good request must still be accepted after the refused ones, and GetSegType must then
    // report it in place of the default.
    ASSERT_EQ(seg->SetSegType(BitmapRequest(VTL_SUBMF_RGB24, 64, 48, 24)), S_OK);
    MediaFormat got;
    ASSERT_EQ(seg->GetSegType(&got, 0), S_OK);
    EXPECT_EQ(got.subtype, VTL_SUBMF_RGB24);

    // No segment time: the picture is always the second I-VOP.
    EXPECT_EQ(seg->SetSegTS(10000000, 0), E_NOTIMPL);
    // Start at 5 so that the zeros checked below prove the call wrote both values.
    LONGLONG ts = 5, tl = 5;
    EXPECT_EQ(seg->GetSegTS(&ts, &tl), S_OK);
    EXPECT_EQ(ts, 0);
    EXPECT_EQ(tl, 0);
    EXPECT_EQ(seg->GetSegTS(nullptr, &tl), E_POINTER);
    VTL_MEDIA_OUTPUT_DATA_BUFFER data{};
    EXPECT_EQ(seg->SetSegData(data), E_NOTIMPL);
    data.rtTimelength = 1;
    EXPECT_EQ(seg->GetSegData(&data), E_FAIL) << "a time length above 0";
    data.rtTimelength = 0;
    // The duration is 20000000, so this is one unit too far, while 20000000 itself is accepted a
    // few lines down: the end is inclusive.
    data.rtTimestamp = 20000001;
    EXPECT_EQ(seg->GetSegData(&data), E_FAIL) << "past the 2 s duration";
    EXPECT_EQ(data.pBuffer, nullptr);
    data.rtTimestamp = 20000000;
    ASSERT_EQ(seg->GetSegData(&data), S_OK);
    // The requested time is replaced by 0, since the picture does not depend on it.
    EXPECT_EQ(data.rtTimestamp, 0);
    BYTE* bytes = nullptr;
    DWORD length = 0;
    ASSERT_TRUE(MediaBufferBytes(data.pBuffer, &bytes, &length));
    // 64 pixels of 3 bytes make rows of 192 bytes, already a multiple of 4, so no padding enters
    // the length of 9216.
    EXPECT_EQ(length, 64u * 48 * 3);
    data.pBuffer->Release();
    EXPECT_EQ(seg->GetSegData(nullptr), E_POINTER);
}

struct PictureRow {
    const char* file;
    int width, height;  // coded
};

class Pictures : public ::testing::TestWithParam<PictureRow> {};

TEST_P(Pictures, TheSecondIntraPictureAsTheDecoderGivesIt) {
    const PictureRow& r = GetParam();
    const fs::path path = Mp4File(r.file);
    int type = -1;
    const Bytes expected = mpeg4test::DecoderPicture(DecoderInput(path), 25, &type);
    ASSERT_EQ(type, 0) << "frame 25 is the second I picture at -g 25";
    EngRef<IEngMediaObj> obj = mediatest::Read(path);
    Bytes picture;
    ASSERT_EQ(PictureOf(obj.Get(), r.width, r.height, &picture), S_OK);
    EXPECT_TRUE(picture == expected);
    // The picture is kept: a second request converts it again.
    Bytes again;
    ASSERT_EQ(PictureOf(obj.Get(), r.width, r.height, &again), S_OK);
    EXPECT_TRUE(again == expected);
}

const PictureRow kPictureRows[] = {
    {"mpeg4-aac.mp4", 160, 128},     {"mpeg4-aac-faststart.mp4", 160, 128},
    {"mpeg4-180x150.mp4", 192, 160}, {"h263-aac.3gp", 176, 144},
    {"mpeg4.m4v", 160, 128},         {"xvid.m4v", 160, 128},
    {"h263.m4v", 176, 144},          {"fragmented.mp4", 160, 128},
};

INSTANTIATE_TEST_SUITE_P(Files, Pictures, ::testing::ValuesIn(kPictureRows),
                         [](const auto& info) { return testsupport::CaseName(info.param.file); });

TEST(MP4Object, OneIntraVopGivesNoPictureAtEveryTry) {
    EngRef<IEngMediaObj> obj = Make(Mp4File("one-ivop.mp4"));
    EngRef<IEngMediaSeg> seg = Query<IEngMediaSeg>(obj.Get());
    ASSERT_TRUE(seg);
    for (int attempt = 0; attempt < 2; ++attempt) {
        VTL_MEDIA_OUTPUT_DATA_BUFFER data{};
        // A marker value: the failing call must not touch the record, so 7 has to survive.
        data.dwStatus = 7;
        EXPECT_EQ(seg->GetSegData(&data), E_FAIL);
        EXPECT_EQ(data.pBuffer, nullptr);
        EXPECT_EQ(data.dwStatus, 7u) << "the record is left alone";
    }
    EXPECT_EQ(ReadRecords(obj.Get()).hr, S_OK) << "the records stay";
}

TEST(MP4Object, AFailedPictureIsTriedAgainFromTheStart) {
    // A stream still being written: at the first request the second I-VOP
    // is not there yet; once it is, the next request decodes it.
    const Bytes whole = testsupport::ReadFile(Mp4File("mpeg4.m4v"));
    std::size_t secondGov = 0;
    // Starts at 4 to keep the cut away from the very start of the file. The count goes up only
    // where all four bytes of a group of VOP start code, 00 00 01 B3, match, because ++seen comes
    // last in the condition. In this file a group header stands before each I-VOP, so cutting at
    // the second one leaves a single I-VOP.
    for (std::size_t i = 4, seen = 0; i + 3 < whole.size(); ++i)
        if (whole[i] == 0 && whole[i + 1] == 0 && whole[i + 2] == 1 && whole[i + 3] == 0xB3 && ++seen == 2) {
            secondGov = i;
            break;
        }
    ASSERT_GT(secondGov, 0u);
    const fs::path path =
        WriteTemp(Bytes(whole.begin(), whole.begin() + static_cast<long>(secondGov)), "growing.m4v");
    EngRef<IEngMediaObj> obj = mediatest::Read(path);
    ASSERT_TRUE(obj);
    Bytes picture;
    EXPECT_EQ(PictureOf(obj.Get(), 160, 128, &picture), E_FAIL);
    // Completes the file under the same path without telling the object. The next request can
    // succeed only if the failure was not kept and the stream is read again from its beginning.
    testsupport::WriteFile(path, whole);
    ASSERT_EQ(PictureOf(obj.Get(), 160, 128, &picture), S_OK);
    EXPECT_TRUE(picture == mpeg4test::DecoderPicture(whole, 25));
}

TEST(MP4Object, SeveralResultsAtOnceGiveThePicturesOfEachAlone) {
    const char* files[] = {"mpeg4-aac.mp4", "h263-aac.3gp", "mpeg4.m4v"};
    const int sizes[][2] = {{160, 128}, {176, 144}, {160, 128}};
    // The pictures of objects that live one at a time, as the reference for the part below.
    Bytes alone[3];
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(PictureOf(Make(Mp4File(files[i])).Get(), sizes[i][0], sizes[i][1], &alone[i]), S_OK);
    // All parsed first, the pictures taken afterwards in another order.
    EngRef<IEngMediaObj> objs[3];
    for (int i = 0; i < 3; ++i) {
        objs[i] = Make(Mp4File(files[i]));
        // Forces the parse of all three files before the first picture is taken, so state shared
        // between the objects would be overwritten by the last file and show as a wrong picture.
        ASSERT_EQ(ReadRecords(objs[i].Get()).hr, S_OK);
    }
    for (int i : {2, 0, 1}) {
        Bytes picture;
        ASSERT_EQ(PictureOf(objs[i].Get(), sizes[i][0], sizes[i][1], &picture), S_OK);
        EXPECT_TRUE(picture == alone[i]) << files[i];
    }
}

TEST(MP4Object, ANewPathReadsTheNewFile) {
    EngRef<IEngMediaObj> obj = Make(Mp4File("mpeg4-aac.mp4"));
    Bytes first;
    ASSERT_EQ(PictureOf(obj.Get(), 160, 128, &first), S_OK);
    // A new path on an object already in use must drop the old records as well as the kept
    // picture; the checks below look for leftovers of either.
    obj->SetSrcLoc(Mp4File("h263-aac.3gp").string().c_str());
    const Records got = ReadRecords(obj.Get());
    EXPECT_EQ(got.kind, 7u);
    EXPECT_EQ(got.mpeg.Width, 176u);
    Bytes second;
    ASSERT_EQ(PictureOf(obj.Get(), 176, 144, &second), S_OK);
    EXPECT_TRUE(second == mpeg4test::DecoderPicture(DecoderInput(Mp4File("h263-aac.3gp")), 25));
    // A raw stream after a track file: its rate follows its own layer (a
    // record kept from the earlier file would keep 25).
    obj->SetSrcLoc(Mp4File("h263.m4v").string().c_str());
    EXPECT_EQ(ReadRecords(obj.Get()).mpeg.dFPS, 29.97);
    obj->SetSrcLoc(Mp4File("one-ivop.mp4").string().c_str());
    EXPECT_EQ(PictureOf(obj.Get(), 160, 128, &second), E_FAIL) << "no picture of the earlier file";
    // A missing file after good ones: the records of the earlier files must not answer for it.
    obj->SetSrcLoc((testsupport::TempDir() / "missing.mp4").string().c_str());
    EXPECT_EQ(ReadRecords(obj.Get()).hr, E_FAIL);
    EXPECT_EQ(ReadRecords(obj.Get()).hr, E_FAIL) << "tried again, failing again";
}

TEST(MP4Object, OneOutcomeServesEveryGetter) {
    // A file that appears after a failed parse: whichever getter parses it
    // then, every getter answers it (as designed each getter kept its own
    // outcome, and one that had failed went on failing).
    const fs::path path = testsupport::TempDir() / "late.mp4";
    // The test depends on late.mp4 not being there yet; a copy already present would make the
    // first getter succeed.
    EngRef<IEngMediaObj> obj = Make(path);
    EngRef<IEngVdo> v = Query<IEngVdo>(obj.Get());
    EngRef<IEngVdoContainer> c = Query<IEngVdoContainer>(obj.Get());
    VTL_VdoInfo info{};
    DWORD kind = 0;
    // This getter fails first, then a different one parses the file successfully. When the first
    // is asked again it must answer from that shared success.
    ASSERT_EQ(v->GetVdoInfo(&info, 0), E_FAIL);
    testsupport::WriteFile(path, testsupport::ReadFile(Mp4File("mpeg4-aac.mp4")));
    ASSERT_EQ(c->GetContainerKind(&kind), S_OK);
    EXPECT_EQ(kind, 3u);
    ASSERT_EQ(v->GetVdoInfo(&info, 0), S_OK);
    EXPECT_EQ(info.Width, 160u);
}

TEST(MP4Object, NullOutputsAndRecordsOfAFailure) {
    EngRef<IEngMediaObj> obj = Make(Mp4File("alaw.mov"));
    EngRef<IEngMPEG4> m = Query<IEngMPEG4>(obj.Get());
    EngRef<IEngVdo> v = Query<IEngVdo>(obj.Get());
    ASSERT_TRUE(m && v);
    // Null pointers give E_POINTER even though this file fails to parse, so the argument is
    // checked before the outcome of the parse is reported.
    EXPECT_EQ(m->GetAACInfo(nullptr), E_POINTER);
    EXPECT_EQ(m->GetMPEGVdoInfo(nullptr), E_POINTER);
    EXPECT_EQ(m->GetMPEGSystemInfo(nullptr), E_POINTER);
    EXPECT_EQ(v->GetVdoType(nullptr, 0), E_POINTER);
    VTL_MPEGVdoInfo kept{};
    // A marker value: a failing getter must leave the caller's record as it was.
    kept.Width = 77;
    EXPECT_EQ(m->GetMPEGVdoInfo(&kept), E_FAIL) << "sound only: neither a track file nor a raw stream";
    EXPECT_EQ(kept.Width, 77u);
    EXPECT_EQ(m->SetMPEGVdoInfo(kept), E_NOTIMPL);
    EXPECT_EQ(m->SetAACInfo(VTL_AACInfo{}), E_NOTIMPL);
    EXPECT_EQ(m->SetMPEGSystemInfo(MPEG4SystemRecord{}), E_NOTIMPL);
    // IEngMPEG4, then the segment, then the video base.
    const std::vector<std::string> ids = AnsweredIds(obj.Get());
    for (const char* id : {"IEngMPEG4", "IEngMediaSeg", "IEngVdo", "IEngVdoContainer", "IEngFileObj"})
        EXPECT_NE(std::find(ids.begin(), ids.end(), id), ids.end()) << id;
}

// ---------------------------------------------------------------------------
// Crafted and damaged files

TEST(MP4Object, CraftedTracks) {
    // i720.m4v's headers and I-VOP, the headers in the decoder info.
    const Bytes i720 = testsupport::ReadFile(testsupport::DataDir() / "mpeg4" / "i720.m4v");
    std::size_t vop = 0;
    // Finds the first 00 00 01 B6, the VOP start code. Everything before it is headers and
    // everything from it on is the picture, which lets the crafted files place the two parts
    // separately.
    for (std::size_t i = 0; i + 3 < i720.size(); ++i)
        if (i720[i] == 0 && i720[i + 1] == 0 && i720[i + 2] == 1 && i720[i + 3] == 0xB6) {
            vop = i;
            break;
        }
    ASSERT_GT(vop, 0u);
    const Bytes headers(i720.begin(), i720.begin() + static_cast<long>(vop));
    const Bytes picture(i720.begin() + static_cast<long>(vop), i720.end());
    Mp4Spec base;
    base.width = 720;
    base.height = 576;
    base.videoInfo = headers;
    // The same I-VOP twice: a picture needs a second intra picture, and this way it is known to
    // equal frame 0 of i720.m4v.
    base.videoSamples = {picture, picture};
    base.sound = true;
    // Each row changes a fresh copy of the base. The fps of the failing row is not compared, since
    // the loop moves on before that check.
    const struct {
        const char* name;
        std::function<void(Mp4Spec&)> change;
        HRESULT hr;
        double fps;
    } rows[] = {
        {"as made", [](Mp4Spec&) {}, S_OK, 25.0},
        {"a 5000-byte decoder info is not fed: no layer, no result",
         [](Mp4Spec& s) { s.videoInfo = Bytes(5000, 0x11); }, E_FAIL, 0},
        {"a 5000-byte decoder info, the layer in the first sample",
         [&](Mp4Spec& s) {
             // A block of 0x11 bytes contains no start code, so the headers in the first sample
             // are the only place where the layer can be found.
             s.videoInfo = Bytes(5000, 0x11);
             s.videoSamples[0] = mp4test::Cat({headers, picture});
         },
         S_OK, 25.0},
        {"a zero timescale: the quotients are not a number",
         [](Mp4Spec& s) {
             s.videoTimescale = 0;
             s.soundTimescale = 0;
         },
         S_OK, 15.0},
        {"a zero duration", [](Mp4Spec& s) { s.videoDuration = 0; }, S_OK, 15.0},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        Mp4Spec spec = base;
        r.change(spec);
        EngRef<IEngMediaObj> obj = Make(WriteTemp(mpeg4test::BuildMp4(spec), "crafted.mp4"));
        const Records got = ReadRecords(obj.Get());
        ASSERT_EQ(got.hr, r.hr);
        if (FAILED(r.hr)) continue;
        // Two samples of one tick at 25 ticks per second; a rate of 0 becomes
        // the layer's (15 without a fixed rate) and the time per frame 0.
        EXPECT_EQ(got.mpeg.dFPS, r.fps);
        // Rows that fall back to 15 expect 0 although 1e7 / 15 is not 0; the others expect 1e7 /
        // 25 = 400000.
        EXPECT_EQ(got.vdo.AvgTimePerFrame, r.fps == 15.0 ? 0 : static_cast<LONGLONG>(1e7 / r.fps));
        EXPECT_EQ(got.aac.dwSamplesPerSec, 44100u)
            << "the sample entry's rate when the configuration gives none";
        Bytes yuy2;
        EXPECT_EQ(PictureOf(obj.Get(), 720, 576, &yuy2), S_OK);
        // The picture must also come out right when the timing fields are unusable, as decoding
        // goes by the samples.
        EXPECT_TRUE(yuy2 == mpeg4test::DecoderPicture(i720, 0));
    }
}

// Every getter and a small picture; any outcome but a fault is allowed,
// and what answers must hold together.
void Exercise(const fs::path& path) {
    // A new object for each file, so a case cannot answer with something kept from the one before.
    EngRef<IEngMediaObj> obj = Make(path);
    const Records got = ReadRecords(obj.Get());
    if (SUCCEEDED(got.hr)) {
        // 3 is an MP4 file, 7 a 3GP file and 9 a raw stream. ReadRecords adds its own demand: once
        // the kind is answered, the remaining getters must succeed as well.
        EXPECT_TRUE(got.kind == 3 || got.kind == 7 || got.kind == 9) << got.kind;
        EXPECT_GT(got.mpeg.Width, 0u);
        EXPECT_EQ(got.vdo.Width, got.mpeg.Width);
    }
    EngRef<IEngMediaSeg> seg = Query<IEngMediaSeg>(obj.Get());
    if (!seg || FAILED(seg->SetSegType(BitmapRequest(VTL_SUBMF_RGB32, 64, -48, 32)))) return;
    // The second request takes another path than the first: after a failure the decode is tried
    // again, after a success the kept picture is converted once more.
    for (int i = 0; i < 2; ++i) {
        VTL_MEDIA_OUTPUT_DATA_BUFFER data{};
        const HRESULT hr = seg->GetSegData(&data);
        if (SUCCEEDED(hr)) {
            BYTE* bytes = nullptr;
            DWORD length = 0;
            EXPECT_TRUE(MediaBufferBytes(data.pBuffer, &bytes, &length));
            // 64 x 48 x 4 = 12288 bytes, whatever size the damaged file claims, because the
            // requested format decides the output.
            EXPECT_EQ(length, 64u * 48 * 4);
        }
        if (data.pBuffer) data.pBuffer->Release();
    }
}

class Damaged : public ::testing::TestWithParam<const char*> {};

TEST_P(Damaged, CutAndOverwrittenCopiesEndInRecordsOrFailures) {
    const std::string name = GetParam();
    const Bytes file = testsupport::ReadFile(Mp4File(name));
    // Keeps the extension with its dot, so the damaged copy has the same kind of name as the
    // source.
    const std::string ext = name.substr(name.rfind('.'));
    // Lengths around the start of the file, from nothing to just past the first 8-byte box header,
    // and the whole file less one byte.
    std::vector<std::size_t> cuts = {0, 1, 7, 8, 12, 20, 100, file.size() - 1};
    for (int e = 1; e < 8; ++e) cuts.push_back(file.size() * e / 8);
    // Inside the boxes the parse and the sources depend on, and the first
    // samples of the media data.
    for (const mp4test::WalkedBox& b : mp4test::WalkBoxes(file)) {
        if (b.type == "moov" || b.type == "stsz" || b.type == "esds" || b.type == "stco" ||
            b.type == "mdat") {
            // A box begins with 4 bytes of size and 4 of type. The cuts fall between the two, one
            // byte into the content, in the middle, and one byte before the end.
            for (std::int64_t at : {b.offset + 4, b.offset + 9, b.offset + b.size / 2, b.offset + b.size - 1})
                cuts.push_back(static_cast<std::size_t>(at));
            if (b.type == "mdat")
                for (std::int64_t at : {b.offset + 60, b.offset + 400, b.offset + 2000})
                    cuts.push_back(static_cast<std::size_t>(at));
        }
    }
    for (std::size_t cut : cuts) {
        // Some positions, such as 2000 bytes into a short mdat, can lie at or beyond the end of
        // the file and would cut nothing.
        if (cut >= file.size()) continue;
        SCOPED_TRACE("cut at " + std::to_string(cut));
        Exercise(WriteTemp(Bytes(file.begin(), file.begin() + static_cast<long>(cut)), "cut" + ext));
    }
    // Damage spread over the whole file: 1 to 8 bytes anywhere.
    std::mt19937 prng(static_cast<std::uint32_t>(file.size()));
    for (int copy = 0; copy < 24; ++copy) {
        Bytes damaged = file;
        // 24 copies go three times through the counts 1 to 8.
        const int n = 1 + copy % 8;
        // Two draws per byte, the new value before the position, as C++17 evaluates the right side
        // of an assignment first. A position can come up twice and a value can equal the old byte,
        // so n is an upper limit on the bytes changed.
        for (int k = 0; k < n; ++k) damaged[prng() % damaged.size()] = static_cast<std::uint8_t>(prng());
        SCOPED_TRACE("damaged copy " + std::to_string(copy));
        Exercise(WriteTemp(damaged, "damaged" + ext));
    }
}

INSTANTIATE_TEST_SUITE_P(Files, Damaged,
                         ::testing::Values("mpeg4-aac.mp4", "mpeg4-aac-faststart.mp4", "mpeg4-180x150.mp4",
                                           "h263-aac.3gp", "one-ivop.mp4", "sar-12-11.mp4", "fragmented.mp4",
                                           "x264-aac.mp4", "mpeg4.m4v", "xvid.m4v", "h263.m4v"),
                         [](const auto& info) { return testsupport::CaseName(info.param); });

}  // namespace
