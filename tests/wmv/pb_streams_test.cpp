// The writer's P and B streams against ffmpeg's decodes, picture by picture
// in display order, exactly (LOOPFILTER 0).
#include "wmv/support/pb_fixtures.h"
#include "wmv_test_util.h"

#include <algorithm>
#include <cstdio>

namespace wmvtest {
namespace {

// The first differing sample of two I420 frames, as "plane (x, y): a b".
std::string FirstDifference(const Bytes& a, const Bytes& b, int w, int h) {
    for (int plane = 0; plane < 3; ++plane) {
        const PlaneView pa = PlaneOf(a, w, h, plane), pb = PlaneOf(b, w, h, plane);
        for (int y = 0; y < pa.height; ++y)
            for (int x = 0; x < pa.width; ++x)
                if (pa.data[y * pa.width + x] != pb.data[y * pb.width + x])
                    return "plane " + std::to_string(plane) + " (" + std::to_string(x) + ", " + std::to_string(y) +
                           "): " + std::to_string(pa.data[y * pa.width + x]) + " against " +
                           std::to_string(pb.data[y * pb.width + x]);
    }
    return "";
}

// clip(2v - 128), the expansion of a range-reduced sample.
Bytes Expanded(const Bytes& frame) {
    Bytes out(frame);
    for (std::uint8_t& v : out) v = static_cast<std::uint8_t>(std::clamp(2 * v - 128, 0, 255));
    return out;
}

TEST(WriterPbStreams, EqualFfmpeg) {
    for (const NamedStream& ns : PbFixtureStreams()) {
        SCOPED_TRACE(ns.name);
        if (ns.name.rfind("p_loopfilter", 0) == 0) continue;  // LoopFilterDrift
        const bool range = ns.name.rfind("p_range_reduced", 0) == 0;
        const std::optional<RcvStream> r = ParseRcv(testsupport::ReadFile(WmvDataDir() / (ns.name + ".rcv")));
        ASSERT_TRUE(r);
        std::vector<WmvStatus> statuses;
        const std::vector<Picture> pics = DecodeRcv(*r, [](WmvDecoder*) {}, &statuses);
        for (std::size_t i = 0; i < statuses.size(); ++i) EXPECT_EQ(statuses[i], WMV_OK) << "frame " << i;
        const std::vector<Bytes> ref = ReadYuvFrames(WmvDataDir() / (ns.name + ".yuv"), r->width, r->height);
        // With B pictures the decoder shows each picture one call late: the
        // first call's picture again at the second call, and the last
        // anchor after the stream.
        const bool delayed = (r->sequence_header[3] & 0x70) != 0;
        const std::size_t lag = delayed ? 1 : 0;
        ASSERT_EQ(pics.size(), ref.size());
        for (std::size_t i = lag; i < ref.size(); ++i) {
            // ffmpeg shows a range-reduced P picture as decoded, at the
            // reduced range; the design expands it for output (the range
            // expansion of range reduction): ours is its expansion.
            const bool reduced_p = range && !r->keys[i] && (r->frames[i][0] & 0x20) != 0;
            const Bytes expected = reduced_p ? Expanded(ref[i - lag]) : ref[i - lag];
            EXPECT_EQ(FirstDifference(pics[i].i420, expected, r->width, r->height), "") << "picture " << i;
        }
    }
}

// LOOPFILTER 1: the design's in-loop deblocking of WMV3 is the do-nothing
// operation (the in-loop deblocking rule), ffmpeg deblocks. The drift
// against ffmpeg's decode is measured and recorded (the figures are in
// docs/wmv.md); the test holds the measured floors less 0.5 dB, so that a
// change of either shows.
TEST(WriterPbStreams, LoopFilterDrift) {
    const std::string name = "p_loopfilter_176x144";
    const std::optional<RcvStream> r = ParseRcv(testsupport::ReadFile(WmvDataDir() / (name + ".rcv")));
    ASSERT_TRUE(r);
    const std::vector<Picture> pics = DecodeRcv(*r, [](WmvDecoder*) {});
    const std::vector<Bytes> ref = ReadYuvFrames(WmvDataDir() / (name + ".yuv"), r->width, r->height);
    ASSERT_EQ(pics.size(), ref.size());
    double worst = 99, key = 0;
    std::string figures;
    for (std::size_t i = 1; i < ref.size(); ++i) {
        const double y = PlanePsnr(PlaneOf(pics[i].i420, r->width, r->height, 0), PlaneOf(ref[i - 1], r->width, r->height, 0));
        if (i == 1) key = y;
        worst = std::min(worst, y);
        figures += " " + std::to_string(y).substr(0, 5);
    }
    RecordProperty("luma_psnr_db", figures);
    std::printf("LOOPFILTER 1 drift, luma PSNR per picture against ffmpeg:%s\n", figures.c_str());
    // Measured: the key frame 52.40 dB (ffmpeg deblocks intra pictures too),
    // the P and B pictures 43.02 to 52.77 dB.
    EXPECT_GE(key, 52.40 - 0.5) << "the key frame";
    EXPECT_LT(key, 99.0) << "ffmpeg no longer deblocks the key frame";
    EXPECT_GE(worst, 43.02 - 0.5);
}

// The mask-driven deblocking pass of the P and B loops is left out: for
// WMV3 it would call only the do-nothing edge filters. The same stream
// with its LOOPFILTER bit cleared gives the same pictures.
TEST(WriterPbStreams, TheLoopFilterBitChangesNoPicture) {
    std::optional<RcvStream> r =
        ParseRcv(testsupport::ReadFile(WmvDataDir() / "p_loopfilter_176x144.rcv"));
    ASSERT_TRUE(r);
    ASSERT_GE(r->sequence_header.size(), 2u);
    std::vector<Picture> pics[2];
    for (std::uint32_t lf : {1u, 0u}) {
        // LOOPFILTER is bit 3 of the second byte (after PROFILE, RES_SM,
        // FRMRTQ_POSTPROC and BITRTQ_POSTPROC).
        if (lf == 0) r->sequence_header[1] &= static_cast<std::uint8_t>(~0x08);
        pics[lf] = DecodeRcv(*r, [lf](WmvDecoder* d) { EXPECT_EQ(d->loop_filter, lf); });
    }
    ASSERT_GT(pics[1].size(), 1u);
    ASSERT_EQ(pics[0].size(), pics[1].size());
    for (std::size_t i = 0; i < pics[0].size(); ++i)
        EXPECT_EQ(pics[0][i].i420, pics[1][i].i420) << "picture " << i;
}

}  // namespace
}  // namespace wmvtest
