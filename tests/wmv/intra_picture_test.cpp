// Intra pictures of the writer and of ffmpeg, decoded with test-made DC
// lists, against ffmpeg's decodes and against a model in the test.
#include "wmv_test_util.h"

namespace wmvtest {
namespace {

TEST(WriterIntraPictures, FlatStreamsEqualFfmpeg) {
    for (const char* name : {"i_flat_q12_176x144", "i_flat_q12_170x100", "i_quantizers_16x16", "i_header_options_16x16"}) {
        const std::optional<RcvStream> r = ParseRcv(testsupport::ReadFile(WmvDataDir() / (std::string(name) + ".rcv")));
        ASSERT_TRUE(r);
        std::vector<WmvStatus> statuses;
        const std::vector<Picture> pics = DecodeRcv(*r, [](WmvDecoder* d) { InstallDcLists(d, PartDcRows()); }, &statuses);
        const std::vector<Bytes> ref = ReadYuvFrames(WmvDataDir() / (std::string(name) + ".yuv"), r->width, r->height);
        ASSERT_EQ(pics.size(), ref.size()) << name << " " << statuses[0];
        for (std::size_t i = 0; i < ref.size(); ++i) EXPECT_EQ(pics[i].i420, ref[i]) << name << " frame " << i;
    }
}

}  // namespace
}  // namespace wmvtest
