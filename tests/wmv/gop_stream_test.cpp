// The long writer stream with P and B pictures: the committed copy is what
// the writer writes, with a key frame every 12 pictures, and the decoder
// decodes every picture of it.
#include <gtest/gtest.h>

#include "wmv/support/gop_stream.h"
#include "wmv_test_util.h"

namespace wmvtest {
namespace {

TEST(GopStream, TheCommittedStreamIsTheWritersAndDecodesWhole) {
    const Bytes rcv = WriteGopStream(176, 144, 100, 1);
    EXPECT_TRUE(rcv == testsupport::ReadFile(WmvDataDir() / "gop_pb_176x144.rcv"))
        << "tests/data/wmv/make.sh BUILD gop writes it again";
    const std::optional<RcvStream> s = ParseRcv(rcv);
    ASSERT_TRUE(s);
    ASSERT_EQ(s->frames.size(), 100u);
    for (std::size_t i = 0; i < s->keys.size(); ++i) EXPECT_EQ(s->keys[i], i % kGopLength == 0) << i;
    std::vector<WmvStatus> statuses;
    const std::vector<Picture> pictures = DecodeRcv(*s, [](WmvDecoder*) {}, &statuses);
    EXPECT_EQ(pictures.size(), 100u);
    for (std::size_t i = 0; i < statuses.size(); ++i) EXPECT_EQ(statuses[i], WMV_OK) << i;
}

}  // namespace
}  // namespace wmvtest
