// The H.264 probe over hand-made streams (sequence parameter sets, SEI
// messages and slice headers written bit by bit from ITU-T H.264 7.3) and
// over libx264's streams of tests/data/video/h264 against ffprobe's values.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "mpeg/h264_probe.h"
#include "support/builders.h"
#include "support/h264_streams.h"
#include "support/test_support.h"

using namespace testsupport::h264;
using testsupport::BitWriter;
using testsupport::Builder;
using testsupport::Bytes;

namespace {

struct Probe {
    H264ProbeContext ctx;
    VTL_MPEGVdoInfo info{};
    int opened = -9;
    Probe() { h264_probe_init(&ctx); }
    ~Probe() { h264_probe_close(&ctx); }
};

std::filesystem::path Write(const Bytes& bytes) {
    static int count = 0;
    const auto p = testsupport::TempDir() / ("stream" + std::to_string(++count) + ".264");
    testsupport::WriteFile(p, bytes);
    return p;
}

// Opens the bytes and, when that works, fills info.
void Probed(Probe& p, const Bytes& bytes) {
    p.opened = h264_probe_open(&p.ctx, Write(bytes).c_str());
    if (p.opened == 0) h264_probe_get_info(&p.ctx, &p.info);
}

Bytes Stream(const Sps& s, const std::vector<Bytes>& more = {}) {
    Builder b;
    b.bytes(SpsNal(s));
    for (const Bytes& m : more) b.bytes(m);
    return b.build();
}

}  // namespace

TEST(H264Probe, SequenceParameterSetsThatAreRefused) {
    // Each refused set alone: no stream. Followed by a good one: the search
    // goes on and finds it.
    Sps p67;
    p67.profile = 67;
    Sps chroma4;
    chroma4.chromaFormat = 4;
    Sps reserved;
    reserved.reserved = 1;
    Sps interlacedNoDirect;
    interlacedNoDirect.frameMbsOnly = false;
    interlacedNoDirect.direct8x8 = false;
    Sps longCode;  // a ue(v) of 40 leading zeros has no 32-bit value
    longCode.widthLeadingZeros = 40;
    Sps fixedLowDelay;
    fixedLowDelay.nalHrd = true;
    fixedLowDelay.lowDelay = true;
    Sps frameNum;
    frameNum.log2MaxFrameNumMinus4 = 13;
    for (const Sps& bad : {p67, chroma4, reserved, interlacedNoDirect, longCode, fixedLowDelay, frameNum}) {
        SCOPED_TRACE(bad.profile);
        Probe alone;
        Probed(alone, Stream(bad, {SliceNal()}));
        EXPECT_EQ(alone.opened, -1);
        Sps good;
        good.widthMbsMinus1 = 21;
        Probe then;
        Probed(then, Stream(bad, {SpsNal(good), SliceNal()}));
        ASSERT_EQ(then.opened, 0);
        EXPECT_EQ(then.info.Width, 352u);
    }
    // A start code and nothing else, a set cut short, no file.
    Probe none;
    Probed(none, {0, 0, 1});
    EXPECT_EQ(none.opened, -1);
    Probe truncated;
    Bytes cut = SpsNal(Sps{});
    cut.resize(cut.size() - 3);
    Probed(truncated, cut);
    EXPECT_EQ(truncated.opened, -1);
    Probe missing;
    EXPECT_EQ(h264_probe_open(&missing.ctx, (testsupport::TempDir() / "none.264").c_str()), -1);
}

TEST(H264Probe, SizeProfileLevelAndAspectCode) {
    const struct {
        std::uint32_t widthMbs, heightUnits;
        bool frameMbsOnly;
        std::uint32_t aspect, profile, level;
        DWORD width, height, idc;
    } cases[] = {
        {40, 30, true, 1, 66, 30, 640, 480, 1},
        {120, 68, true, 0, 77, 40, 1920, 1088, 0},  // coded height: no cropping
        {45, 18, false, 2, 100, 30, 720, 576, 2},   // field map units count twice
        {22, 18, true, 255, 100, 21, 352, 288, 255},
    };
    for (const auto& c : cases) {
        Sps s;
        s.widthMbsMinus1 = c.widthMbs - 1;
        s.heightUnitsMinus1 = c.heightUnits - 1;
        s.frameMbsOnly = c.frameMbsOnly;
        s.aspectIdc = c.aspect;
        s.profile = c.profile;
        s.level = c.level;
        Probe p;
        Probed(p, Stream(s, {SliceNal(0, c.frameMbsOnly ? -1 : 0)}));
        ASSERT_EQ(p.opened, 0);
        EXPECT_EQ(p.info.Width, c.width);
        EXPECT_EQ(p.info.Height, c.height);
        EXPECT_EQ(p.info.nProfile, c.profile);
        EXPECT_EQ(p.info.nLevel, c.level);
        EXPECT_EQ(p.info.nAspectRatio, c.idc);
    }
}

TEST(H264Probe, FrameRateRules) {
    // time_scale / num_units_in_tick, halved for frames; by the field
    // count of pic_struct when it is present; 15 without timing.
    struct Case {
        const char* what;
        Sps sps;
        std::vector<Bytes> after;
        double fps;
    };
    Sps progressive;  // 50 / 1
    Sps noVui;
    noVui.vui = false;
    Sps noTiming;
    noTiming.timing = false;
    Sps zeroTick;  // a tick of 0 counts as no timing
    zeroTick.numUnitsInTick = 0;
    Sps emulated;  // 00 00 00 01 and 00 00 00 32 need emulation prevention
    emulated.numUnitsInTick = 1;
    emulated.timeScale = 0x32;
    Sps fields;
    fields.frameMbsOnly = false;
    Sps withPicStruct;
    withPicStruct.picStructPresent = true;
    Sps hrdPicStruct = withPicStruct;
    hrdPicStruct.nalHrd = true;
    hrdPicStruct.fixedFrameRate = false;
    hrdPicStruct.hrd.cpbRemovalDelayLengthMinus1 = 9;
    hrdPicStruct.hrd.dpbOutputDelayLengthMinus1 = 4;
    const Bytes bufferingPeriod = {0x80, 0x00, 0x00, 0x00};
    const Case cases[] = {
        {"progressive 50/1", progressive, {SliceNal()}, 25.0},
        {"no VUI", noVui, {SliceNal()}, 15.0},
        {"no timing", noTiming, {SliceNal()}, 15.0},
        {"tick 0", zeroTick, {SliceNal()}, 15.0},
        {"emulation prevention", emulated, {SliceNal()}, 25.0},
        {"field pictures", fields, {SliceNal(0, 1)}, 50.0},
        {"frame pictures of a field-capable stream", fields, {SliceNal(0, 0)}, 25.0},
        {"field coding unknown: counts as fields", fields, {}, 50.0},
        {"pic_struct 0", withPicStruct, {SeiNal({{1, PicTiming(0, 0)}})}, 25.0},
        {"pic_struct 3", withPicStruct, {SeiNal({{1, PicTiming(0, 3)}})}, 25.0},
        {"pic_struct 8", withPicStruct, {SeiNal({{1, PicTiming(0, 8)}})}, 50.0 / 6},
        {"pic_struct 1", withPicStruct, {SeiNal({{1, PicTiming(0, 1)}})}, 50.0},
        {"pic_struct 9 divides by nothing", withPicStruct, {SeiNal({{1, PicTiming(0, 9)}})}, 50.0},
        {"no pic_timing found", withPicStruct, {SliceNal()}, 50.0},
        {"buffering period, then pic_timing",
         withPicStruct,
         {SeiNal({{0, bufferingPeriod}, {1, PicTiming(0, 5)}})},
         50.0 / 3},
        {"a second SEI NAL",
         withPicStruct,
         {SeiNal({{0, bufferingPeriod}}), SeiNal({{1, PicTiming(0, 7)}})},
         12.5},
        {"HRD delays passed first",
         hrdPicStruct,
         {SeiNal({{1,
                   [] {
                       BitWriter w;
                       w.put(0, 10).put(0, 5).put(4, 4).put(1, 1).align();
                       return w.build();
                   }()}})},
         25.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Probe p;
        Probed(p, Stream(c.sps, c.after));
        ASSERT_EQ(p.opened, 0);
        EXPECT_DOUBLE_EQ(p.info.dFPS, c.fps);
    }
}

TEST(H264Probe, HrdMaximumRateIn64Bits) {
    // The last entry counts: (value + 1) x 2^(6 + scale), beyond 32 bits.
    Sps s;
    s.nalHrd = true;
    s.fixedFrameRate = false;
    s.hrd.bitRateScale = 15;
    s.hrd.bitRateValueMinus1 = {1000, 0xFFFFFFFE};
    Probe p;
    Probed(p, Stream(s, {SliceNal()}));
    ASSERT_EQ(p.opened, 0);
    EXPECT_EQ(p.info.dMaxBitRate, 4294967295.0 * 2097152.0);
    Sps none;
    Probe q;
    Probed(q, Stream(none, {SliceNal()}));
    EXPECT_EQ(q.info.dMaxBitRate, 0.0);
    // More than 32 entries refuses the set.
    Sps many = s;
    many.hrd.bitRateValueMinus1.assign(33, 1);
    Probe r;
    Probed(r, Stream(many, {SliceNal()}));
    EXPECT_EQ(r.opened, -1);
}

TEST(H264Probe, ScalingListsEndWhereTheirDeltasSaySo) {
    // delta_scale is signed: 8 + (-8) = 0 ends list 0 after its first
    // entry, and the set's remaining fields read as written.
    Sps s;
    s.scalingMatrix = true;
    s.scalingDeltas = {-8};
    s.widthMbsMinus1 = 21;
    Probe p;
    Probed(p, Stream(s, {SliceNal()}));
    ASSERT_EQ(p.opened, 0);
    EXPECT_EQ(p.info.Width, 352u);
    Sps full = s;
    full.scalingDeltas.assign(16, 1);
    Probe q;
    Probed(q, Stream(full, {SliceNal()}));
    ASSERT_EQ(q.opened, 0);
    EXPECT_EQ(q.info.Width, 352u);
}

TEST(H264Probe, TheSearchGivesUpAfter10240Bytes) {
    for (const std::size_t junk : {10000u, 10300u}) {
        Builder b;
        b.fill(junk, 0xAB).bytes(SpsNal(Sps{})).bytes(SliceNal());
        Probe p;
        Probed(p, b.build());
        EXPECT_EQ(p.opened, junk < 10240 ? 0 : -1) << junk;
    }
}

TEST(H264Probe, BitRateOverTheFirstFourSeconds) {
    // 1 000 000 bytes at 25 fps whose 100th picture's slice header ends at
    // byte 400 000: 400000 x 8 x 25 / 100 = 800 000 bit/s, and 10 s.
    Builder b;
    b.bytes(SpsNal(Sps{}));
    for (int k = 1; k <= 120; ++k) {
        // The header is read with the payload's first byte: start code 4,
        // NAL header 1, one byte.
        const std::size_t at = 4000u * k - 6;
        b.fill(at - b.size(), 0xFF).bytes(SliceNal(0, -1, 0));
    }
    b.fill(1000000 - b.size(), 0xFF);
    Probe p;
    Probed(p, b.build());
    ASSERT_EQ(p.opened, 0);
    EXPECT_EQ(p.info.dAvgBitRate, 800000.0);
    EXPECT_EQ(p.info.Duration, 100000000);
    // Only slices that start a picture count: with a second slice per
    // picture the figure stays.
    Builder two;
    two.bytes(SpsNal(Sps{}));
    for (int k = 1; k <= 120; ++k) {
        const std::size_t at = 4000u * k - 6;
        two.fill(at - two.size(), 0xFF).bytes(SliceNal(0, -1, 0)).fill(100, 0xFF).bytes(SliceNal(20, -1, 0));
    }
    two.fill(1000000 - two.size(), 0xFF);
    Probe q;
    Probed(q, two.build());
    EXPECT_EQ(q.info.dAvgBitRate, 800000.0);
    // A second call scans again and gives the same.
    h264_probe_get_info(&q.ctx, &q.info);
    EXPECT_EQ(q.info.dAvgBitRate, 800000.0);
    // Without pictures: no rate, no duration.
    Probe r;
    Probed(r, Stream(Sps{}));
    ASSERT_EQ(r.opened, 0);
    EXPECT_EQ(r.info.dAvgBitRate, 0.0);
    EXPECT_EQ(r.info.Duration, 0);
}

TEST(H264Probe, DamagedStreamsEndCleanly) {
    // Every prefix and a run of byte changes of a stream with SEI and
    // slices: the probe opens or refuses, and never reads past the file.
    Sps s;
    s.picStructPresent = true;
    const Bytes good = Stream(s, {SeiNal({{0, {0x80, 0, 0}}, {1, PicTiming(0, 3)}}), SliceNal(), SliceNal()});
    for (std::size_t n = 0; n <= good.size(); ++n) {
        Probe p;
        Probed(p, Bytes(good.begin(), good.begin() + static_cast<long>(n)));
        if (p.opened == 0) {
            EXPECT_GT(p.info.Width, 0u);
        }
    }
    for (std::size_t i = 4; i < good.size(); ++i) {
        for (const std::uint8_t v : {0x00, 0xFF, 0x01}) {
            Bytes bad = good;
            bad[i] = v;
            Probe p;
            Probed(p, bad);
        }
    }
    // An SEI of nothing but 0xFF bytes to the end of the file.
    Builder ff;
    ff.bytes(SpsNal(s)).bytes({0, 0, 1, 6}).fill(5000, 0xFF);
    Probe p;
    Probed(p, ff.build());
    EXPECT_EQ(p.opened, 0);
    EXPECT_DOUBLE_EQ(p.info.dFPS, 50.0);
}

namespace {

struct X264 {
    const char* file;
    DWORD width, height, profile, level;
    double fps;
    DWORD idc;
};

// ffprobe's width, coded_height, profile, level and r_frame_rate (EXPECTED.md).
const X264 kX264[] = {
    {"baseline-25.264", 640, 480, 66, 30, 25.0, 1},
    {"main-2997.264", 640, 480, 77, 30, 30000.0 / 1001, 1},
    {"high-25-5s.264", 640, 480, 100, 30, 25.0, 1},
    {"high-2997.264", 640, 480, 100, 30, 30000.0 / 1001, 1},
    {"picstruct-hrd.264", 640, 480, 100, 30, 25.0, 1},
    {"sar-1-1280.264", 1280, 720, 100, 31, 25.0, 1},
    // Coded height: 1080 lines read 1088 (no cropping).
    {"sar-1-1920x1080.264", 1920, 1088, 100, 40, 25.0, 1},
    {"sar-2-720x576.264", 720, 576, 100, 30, 25.0, 2},
    {"sar-4-720x576.264", 720, 576, 100, 30, 25.0, 4},
    {"sar-5-352x288.264", 352, 288, 100, 13, 25.0, 5},
    {"sar-8-352x288.264", 352, 288, 100, 13, 25.0, 8},
    {"sar-15-640x480.264", 640, 480, 100, 30, 25.0, 15},
    {"sar-255-640x480.264", 640, 480, 100, 30, 25.0, 255},
};

}  // namespace

TEST(H264Probe, LibX264StreamsAsFFprobeReadsThem) {
    for (const X264& x : kX264) {
        SCOPED_TRACE(x.file);
        Probe p;
        p.opened = h264_probe_open(&p.ctx, (testsupport::DataDir() / "video" / "h264" / x.file).c_str());
        ASSERT_EQ(p.opened, 0);
        h264_probe_get_info(&p.ctx, &p.info);
        EXPECT_EQ(p.info.Width, x.width);
        EXPECT_EQ(p.info.Height, x.height);
        EXPECT_EQ(p.info.nProfile, x.profile);
        EXPECT_EQ(p.info.nLevel, x.level);
        EXPECT_NEAR(p.info.dFPS, x.fps, 1e-9);
        EXPECT_EQ(p.info.nAspectRatio, x.idc);
        // The stream made with pic_struct and a NAL HRD (-maxrate 200k): the
        // first pic_timing's frame structure divides by its 2 fields.
        const bool hrd = std::string(x.file) == "picstruct-hrd.264";
        EXPECT_EQ(p.info.dMaxBitRate, hrd ? 200000.0 : 0.0);
        EXPECT_EQ(p.ctx.pic_struct, hrd ? 0 : -1);
    }
}
