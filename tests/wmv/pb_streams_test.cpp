// The writer's P and B streams against ffmpeg's decodes, picture by picture
// in display order, exactly (LOOPFILTER 0).
#include "wmv/support/pb_fixtures.h"
#include "wmv_test_util.h"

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

TEST(WriterPbStreams, EqualFfmpeg) {
    for (const NamedStream& ns : PbFixtureStreams()) {
        SCOPED_TRACE(ns.name);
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
        for (std::size_t i = lag; i < ref.size(); ++i)
            EXPECT_EQ(FirstDifference(pics[i].i420, ref[i - lag], r->width, r->height), "") << "picture " << i;
    }
}

}  // namespace
}  // namespace wmvtest
