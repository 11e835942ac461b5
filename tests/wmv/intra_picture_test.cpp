// Intra pictures of the writer and of ffmpeg, decoded with test-made DC
// lists, against ffmpeg's decodes and against a model in the test.
#include "wmv_test_util.h"

namespace wmvtest {
namespace {

// Every committed writer stream of intra pictures decodes to ffmpeg's
// decode, exactly (LOOPFILTER 0).
TEST(WriterIntraPictures, EqualFfmpeg) {
    for (const NamedStream& ns : FixtureStreams()) {
        if (ns.name.rfind("i_", 0) != 0) continue;
        const char* name = ns.name.c_str();
        const std::optional<RcvStream> r = ParseRcv(testsupport::ReadFile(WmvDataDir() / (std::string(name) + ".rcv")));
        ASSERT_TRUE(r);
        std::vector<WmvStatus> statuses;
        const std::vector<Picture> pics = DecodeRcv(*r, [](WmvDecoder* d) { InstallDcLists(d, PartDcRows()); }, &statuses);
        const std::vector<Bytes> ref = ReadYuvFrames(WmvDataDir() / (std::string(name) + ".yuv"), r->width, r->height);
        ASSERT_EQ(pics.size(), ref.size()) << name << " " << statuses[0];
        for (std::size_t i = 0; i < ref.size(); ++i) {
            for (int plane = 0; plane < 3; ++plane) {
                const PlaneView a = PlaneOf(pics[i].i420, r->width, r->height, plane);
                const PlaneView b = PlaneOf(ref[i], r->width, r->height, plane);
                EXPECT_EQ(PlanePsnr(a, b), 99) << name << " frame " << i << " plane " << plane;
            }
        }
    }
}

}  // namespace
}  // namespace wmvtest
