// The long 720 x 576 writer streams: made here, their bytes pinned by a
// hash, every displayed picture's MD5 equal to ffmpeg's framemd5 list.
#include <fstream>

#include "support/md5.h"
#include "wmv/support/pb_fixtures.h"
#include "wmv_test_util.h"

namespace wmvtest {
namespace {

std::vector<std::string> ReadLines(const std::filesystem::path& path) {
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) lines.push_back(line);
    return lines;
}

#if defined(VTLQRO_SANITIZE)
// The sanitizer tree checks the first pictures only.
constexpr std::size_t kPicturesChecked = 24;
#else
constexpr std::size_t kPicturesChecked = 300;
#endif

TEST(LongWriterStreams, EveryPictureEqualsFfmpeg) {
    for (const LongStream& l : LongStreams()) {
        SCOPED_TRACE(l.name);
        const Bytes rcv = WriteLongStream(l.key_interval);
        const std::vector<std::string> hash = ReadLines(WmvDataDir() / (l.name + ".rcv.md5"));
        ASSERT_EQ(hash.size(), 1u);
        EXPECT_EQ(testsupport::Md5Hex(rcv.data(), rcv.size()), hash[0]) << "the writer no longer makes the stream of the list";
        const std::vector<std::string> md5s = ReadLines(WmvDataDir() / (l.name + ".framemd5"));
        ASSERT_EQ(md5s.size(), 300u);
        const std::optional<RcvStream> r = ParseRcv(rcv);
        ASSERT_TRUE(r);
        MemoryInput input;
        DecoderPtr d = MakeWmv3(input, r->sequence_header, r->width, r->height);
        // The decoder shows each picture one call late; one more P picture
        // (the last one again) after the stream shows the last anchor.
        std::vector<std::string> shown;
        auto take = [&]() {
            Picture p;
            ASSERT_EQ(OutputI420(d.get(), &p), WMV_OK);
            shown.push_back(testsupport::Md5Hex(p.i420.data(), p.i420.size()));
        };
        for (std::size_t i = 0; i < r->frames.size() && shown.size() <= kPicturesChecked; ++i) {
            input.SetFrame(r->frames[i]);
            std::uint16_t ready = 0;
            ASSERT_EQ(wmv_decode_frame(d.get(), &ready, 0), WMV_OK) << "frame " << i;
            ASSERT_EQ(ready, 1) << "frame " << i;
            take();
        }
        if (shown.size() <= kPicturesChecked) {
            input.SetFrame(r->frames.back());
            std::uint16_t ready = 0;
            ASSERT_EQ(wmv_decode_frame(d.get(), &ready, 0), WMV_OK);
            take();
        }
        ASSERT_GT(shown.size(), kPicturesChecked);
        EXPECT_EQ(shown[0], shown[1]);
        for (std::size_t i = 0; i < kPicturesChecked; ++i) EXPECT_EQ(shown[i + 1], md5s[i]) << "picture " << i;
    }
}

}  // namespace
}  // namespace wmvtest
