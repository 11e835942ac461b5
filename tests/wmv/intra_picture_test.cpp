// The writer's intra pictures against ffmpeg's decodes of the same streams,
// bit for bit (LOOPFILTER 0). Among them: every DC difference of the four
// DC tables with both signs and the escape (i_dc_codes, TRANSDCTAB 0 and
// 1), every code of the eight run-level sets (i_all_codes, and
// i_high_rate_codes for the two High Rate sets at PQINDEX 8 and below), DC
// escapes and the extra DC bits at PQUANT 1 and 2 (i_dc_steps), overlap,
// the quantiser modes and three sizes.
#include "wmv_test_util.h"

namespace wmvtest {
namespace {

std::vector<std::string> IntraStreams() {
    std::vector<std::string> names;
    for (const NamedStream& ns : FixtureStreams())
        if (ns.name.rfind("i_", 0) == 0) names.push_back(ns.name);
    return names;
}

class WriterIntraPictures : public ::testing::TestWithParam<std::string> {};

TEST_P(WriterIntraPictures, EqualFfmpeg) {
    const std::string& name = GetParam();
    const std::optional<RcvStream> r = ParseRcv(testsupport::ReadFile(WmvDataDir() / (name + ".rcv")));
    ASSERT_TRUE(r);
    std::vector<WmvStatus> statuses;
    const std::vector<Picture> pics = DecodeRcv(*r, [](WmvDecoder*) {}, &statuses);
    const std::vector<Bytes> ref = ReadYuvFrames(WmvDataDir() / (name + ".yuv"), r->width, r->height);
    ASSERT_EQ(statuses, std::vector<WmvStatus>(r->frames.size(), WMV_OK));
    ASSERT_EQ(pics.size(), ref.size());
    for (std::size_t i = 0; i < ref.size(); ++i) {
        for (int plane = 0; plane < 3; ++plane) {
            const PlaneView a = PlaneOf(pics[i].i420, r->width, r->height, plane);
            const PlaneView b = PlaneOf(ref[i], r->width, r->height, plane);
            EXPECT_EQ(PlanePsnr(a, b), 99) << "frame " << i << " plane " << plane;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Streams, WriterIntraPictures, ::testing::ValuesIn(IntraStreams()),
                         [](const auto& info) { return info.param; });

}  // namespace
}  // namespace wmvtest
