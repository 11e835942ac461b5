// The H.264 result: aspect ratios derived from the probe's record, the time
// per frame, the retried parse, and the way the video handler reaches it.
#include <gtest/gtest.h>

#include "engine/video_handler.h"
#include "media/video/h264_obj.h"
#include "media/media_test_util.h"
#include "support/h264_streams.h"

using namespace mediatest;
using namespace testsupport::h264;

namespace {

// Width or numerator goes in the high 16 bits, height or denominator in the low 16, so 16:9 is
// 0x00100009. Both parts must stay below 65536, since a larger second value would spill into the
// first.
DWORD Packed(DWORD w, DWORD h) { return w << 16 | h; }

// Only the parameter set varies between tests; the two slices after it are built the same way each
// time.
Bytes StreamOf(const Sps& s) {
    testsupport::Builder b;
    b.bytes(SpsNal(s)).bytes(SliceNal()).bytes(SliceNal());
    return b.build();
}

// Setting the path does not yet read the file: the parse runs at the first getter, which the retry
// test below relies on. EXPECT is used because ASSERT cannot stand in a function that returns a
// value.
EngRef<IEngMediaObj> MakeH264(const std::filesystem::path& path) {
    EngRef<IEngMediaObj> obj;
    EXPECT_EQ(CreateEngObject<H264FileObj>(obj.Put()), S_OK);
    obj->SetSrcLoc(path.string().c_str());
    return obj;
}

}  // namespace

// Calls the derivation directly on a filled record, so no stream or file is involved.
TEST(H264Object, AspectRatiosByTheSampleAspectIndicator) {
    struct Case {
        DWORD width, height, idc;
        DWORD frame, pixel, display;
    };
    // The general rule multiplies the frame size by the sample aspect and reduces: 544x576 with
    // 12:11 gives 6528:6336, which is 34:33. Some broadcast sizes are expected to give a fixed
    // ratio instead: 720x576 with 12:11 would reduce to 15:11, but the row wants 4:3. Rows with
    // indicator 0, 14 or 255 expect square pixels, so display and frame ratio agree.
    const Case cases[] = {
        {1920, 1080, 1, Packed(16, 9), Packed(1, 1), Packed(16, 9)},
        {1280, 720, 1, Packed(16, 9), Packed(1, 1), Packed(16, 9)},
        {640, 480, 1, Packed(4, 3), Packed(1, 1), Packed(4, 3)},
        {856, 480, 1, Packed(107, 60), Packed(1, 1), Packed(107, 60)},
        {720, 576, 2, Packed(5, 4), Packed(12, 11), Packed(4, 3)},
        {352, 288, 2, Packed(11, 9), Packed(12, 11), Packed(4, 3)},
        {704, 576, 2, Packed(11, 9), Packed(12, 11), Packed(4, 3)},     // 132:99 reduced
        {544, 576, 2, Packed(17, 18), Packed(12, 11), Packed(34, 33)},  // 204:198 reduced
        {720, 480, 3, Packed(3, 2), Packed(10, 11), Packed(4, 3)},
        {704, 480, 3, Packed(22, 15), Packed(10, 11), Packed(4, 3)},  // 220:165
        {720, 576, 4, Packed(5, 4), Packed(16, 11), Packed(16, 9)},
        {540, 576, 4, Packed(15, 16), Packed(16, 11), Packed(4, 3)},
        {704, 576, 4, Packed(11, 9), Packed(16, 11), Packed(16, 9)},  // 176:99
        // 5 to 8: Table E-1's sample aspect and the general rule.
        {352, 288, 5, Packed(11, 9), Packed(40, 33), Packed(40, 27)},
        {352, 288, 6, Packed(11, 9), Packed(24, 11), Packed(8, 3)},
        {352, 288, 7, Packed(11, 9), Packed(20, 11), Packed(20, 9)},
        {352, 288, 8, Packed(11, 9), Packed(32, 11), Packed(32, 9)},
        {352, 576, 9, Packed(11, 18), Packed(80, 33), Packed(16, 9)},
        {480, 576, 9, Packed(5, 6), Packed(80, 33), Packed(200, 99)},
        {480, 576, 10, Packed(5, 6), Packed(18, 11), Packed(4, 3)},
        {480, 576, 11, Packed(5, 6), Packed(15, 11), Packed(4, 3)},
        {540, 576, 12, Packed(15, 16), Packed(64, 33), Packed(16, 9)},
        {540, 576, 13, Packed(15, 16), Packed(160, 99), Packed(16, 9)},
        {1440, 1080, 14, Packed(4, 3), Packed(1, 1), Packed(4, 3)},
        {1440, 1080, 255, Packed(4, 3), Packed(1, 1), Packed(4, 3)},
        {640, 480, 0, Packed(4, 3), Packed(1, 1), Packed(4, 3)},
    };
    for (const Case& c : cases) {
        VTL_MPEGVdoInfo r{};
        r.Width = c.width;
        r.Height = c.height;
        // This field is both input and output: the indicator goes in and the packed display ratio
        // comes out. A record can therefore not be derived twice, and each case starts from a
        // fresh one.
        r.nAspectRatio = c.idc;
        DeriveH264AspectRatios(&r);
        EXPECT_EQ(r.nFrameAspectRatio, c.frame) << c.width << "x" << c.height << " idc " << c.idc;
        EXPECT_EQ(r.nPixelAspectRatio, c.pixel) << c.width << "x" << c.height << " idc " << c.idc;
        EXPECT_EQ(r.nAspectRatio, c.display) << c.width << "x" << c.height << " idc " << c.idc;
    }
    // A zero second argument ends the calculation and returns the first. 1920 is 30 x 64 and 1088
    // is 17 x 64, hence 64.
    EXPECT_EQ(GreatestCommonDivisor(12, 0), 12);
    EXPECT_EQ(GreatestCommonDivisor(1920, 1088), 64);
}

TEST(H264Object, TimePerFrameAndRecords) {
    struct Case {
        const char* what;
        std::uint32_t tick, scale;
        bool timing;
        LONGLONG avg;
        double fps;
    };
    // The rate is the time scale divided by twice the tick count: 50 / (2 x 1) is 25 fps, and
    // 60000 / (2 x 1001) is 30000/1001. In the third row the same tick and scale are present in
    // the struct but timing is off, so the default of 15 fps must win over 25.
    const Case cases[] = {
        {"25 fps", 1, 50, true, 400000, 25.0},
        // 10^7 / dFPS to the nearest 100 ns (truncated they read 333666 and 666666).
        {"30000/1001", 1001, 60000, true, 333667, 30000.0 / 1001},
        {"no timing: 15 fps", 1, 50, false, 666667, 15.0},
        {"a time scale of 0: no rate, no time per frame", 1, 0, true, 0, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Sps s;
        s.numUnitsInTick = c.tick;
        s.timeScale = c.scale;
        s.timing = c.timing;
        // Square samples, so the 640x480 picture must report a display ratio of 4:3 below.
        s.aspectIdc = 1;
        EngRef<IEngMediaObj> obj = MakeH264(WriteTemp(StreamOf(s), "clip.264"));
        EngRef<IEngVdo> vdo = Query<IEngVdo>(obj.Get());
        VTL_VdoInfo info{};
        // The first getter on this object, so this is the call that parses the file; the later
        // ones read the same result.
        ASSERT_EQ(vdo->GetVdoInfo(&info, 0), S_OK);
        EXPECT_EQ(info.Width, 640u);
        EXPECT_EQ(info.Height, 480u);
        EXPECT_EQ(info.AvgTimePerFrame, c.avg);
        VTL_MPEGVdoInfo rec{};
        ASSERT_EQ(Query<IEngH264>(obj.Get())->GetH264Info(&rec), S_OK);
        EXPECT_DOUBLE_EQ(rec.dFPS, c.fps);
        EXPECT_EQ(rec.nAspectRatio, Packed(4, 3));
        // The H.264 record carries the same time per frame; its other fields
        // are not the parse's.
        EXPECT_EQ(rec.AvgTimePerFrame, c.avg);
        EXPECT_EQ(rec.nDisplayWidth, 0u);
        DWORD type = 0, kind = 0;
        EXPECT_EQ(vdo->GetVdoType(&type, 0), S_OK);
        EXPECT_EQ(type, 96u);
        EXPECT_EQ(Query<IEngVdoContainer>(obj.Get())->GetContainerKind(&kind), S_OK);
        EXPECT_EQ(kind, 9u);
        // The record can be read but not written through this interface.
        EXPECT_EQ(Query<IEngH264>(obj.Get())->SetH264Info(rec), E_NOTIMPL);
    }
}

TEST(H264Object, AFailedParseIsTriedAgainAndANewPathParsesAnew) {
    // Sixty-four bytes of 0x11 contain no 00 00 01 start code, so the parse finds no unit at all.
    const auto path = WriteTemp(Bytes(64, 0x11), "later.264");
    EngRef<IEngMediaObj> obj = MakeH264(path);
    EngRef<IEngVdoContainer> container = Query<IEngVdoContainer>(obj.Get());
    // A marker value: after the failed call it must still be 77, which shows that the output is
    // left alone on failure.
    DWORD kind = 77;
    EXPECT_EQ(container->GetContainerKind(&kind), E_FAIL);
    EXPECT_EQ(kind, 77u);
    // The file is still unreadable here, so E_POINTER instead of E_FAIL shows that the null
    // argument is reported ahead of the parse failure.
    EXPECT_EQ(container->GetContainerKind(nullptr), E_POINTER);
    VTL_MPEGVdoInfo rec{};
    EXPECT_EQ(Query<IEngH264>(obj.Get())->GetH264Info(&rec), E_FAIL);
    // The same path, now a stream: the next call parses it.
    Sps s;
    // (21 + 1) macroblocks of 16 pixels give a width of 352, different from the default 640, so
    // the width tells which stream was parsed.
    s.widthMbsMinus1 = 21;
    s.heightUnitsMinus1 = 17;
    testsupport::WriteFile(path, StreamOf(s));
    ASSERT_EQ(container->GetContainerKind(&kind), S_OK);
    EXPECT_EQ(kind, 9u);
    // Delivered once: a change of the file is not seen on the same path...
    testsupport::WriteFile(path, Bytes(64, 0x11));
    // The file now holds junk again, so success can only come from the result kept by the earlier
    // parse.
    ASSERT_EQ(Query<IEngH264>(obj.Get())->GetH264Info(&rec), S_OK);
    EXPECT_EQ(rec.Width, 352u);
    // ...but a new path parses again.
    Sps big;
    const auto other = WriteTemp(StreamOf(big), "other.264");
    // Setting a path drops the kept result, even though the last parse succeeded.
    ASSERT_EQ(obj->SetSrcLoc(other.string().c_str()), S_OK);
    ASSERT_EQ(Query<IEngH264>(obj.Get())->GetH264Info(&rec), S_OK);
    EXPECT_EQ(rec.Width, 640u);
    // The comparison is exact, in content and order: an interface added to or removed from the
    // class must be changed here too.
    EXPECT_EQ(
        mediatest::AnsweredIds(obj.Get()),
        (std::vector<std::string>{"IEngMediaObj", "IEngFileObj", "IEngVdo", "IEngVdoContainer", "IEngH264"}));
}

TEST(H264Object, TheVideoHandlerReachesItByTheFixedOrder) {
    // No name gives H.264: any name of a stream that no other class takes
    // ends at the H.264 class, and a file that is no stream is refused.
    const auto stream = WriteTemp(StreamOf(Sps{}), "clip.avc");
    EngRef<IEngMediaObj> result;
    ASSERT_EQ(ReadThroughEngine(stream.string(), &result), S_OK);
    // Answering this interface is the proof that the H.264 class, and no other, took the file.
    EXPECT_TRUE(Query<IEngH264>(result.Get()));
    VTL_FileType type = VTL_FILE_UNKNOWN;
    EXPECT_EQ(Query<IEngFileObj>(result.Get())->GetFileType(&type), S_OK);
    EXPECT_EQ(type, VTL_VDO_FILE);
    EngRef<IEngMediaObj> none;
    // All zeros never complete a start code, because the closing 01 is missing; the .264 name does
    // not help.
    const auto junk = WriteTemp(Bytes(5000, 0), "junk.264");
    EXPECT_EQ(ReadThroughEngine(junk.string(), &none), E_FAIL);
    // After a failed read the caller's reference must stay empty.
    EXPECT_FALSE(none);
}
