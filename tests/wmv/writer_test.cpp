// The test-side WMV3 writer and the streams it committed under
// tests/data/wmv/ (made by tests/data/wmv/make.sh, which also checks that
// ffmpeg decodes each without a message and its ASF copy the same).
#include <algorithm>
#include <map>

#include "wmv_test_util.h"

namespace wmvtest {
namespace {

TEST(WmvWriter, StillWritesTheCommittedStreams) {
    const std::vector<NamedStream> streams = FixtureStreams();
    ASSERT_FALSE(streams.empty());
    for (const NamedStream& s : streams) {
        const auto path = WmvDataDir() / (s.name + ".rcv");
        ASSERT_TRUE(std::filesystem::exists(path)) << path;
        EXPECT_EQ(testsupport::ReadFile(path), s.rcv) << s.name << ": rerun tests/data/wmv/make.sh";
    }
}

TEST(WmvWriter, RcvLayout) {
    SequenceHeader s;
    const Bytes rcv = WriteRcv(176, 144, WriteSequenceHeader(s), {{Bytes{1, 2, 3}, true}, {Bytes{4}, false}}, 30);
    const std::optional<RcvStream> r = ParseRcv(rcv);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->sequence_header, (Bytes{0x4F, 0xF1, 0x00, 0x01}));
    EXPECT_EQ(r->width, 176);
    EXPECT_EQ(r->height, 144);
    EXPECT_EQ(r->frames_per_second, 30u);
    ASSERT_EQ(r->frames.size(), 2u);
    EXPECT_EQ(r->frames[1], Bytes{4});
    EXPECT_TRUE(r->keys[0]);
    EXPECT_FALSE(r->keys[1]);
    EXPECT_EQ(rcv.size(), 36u + 8 + 3 + 8 + 1);
    // The second frame's time stamp in milliseconds.
    EXPECT_EQ(rcv[36 + 8 + 3 + 4], 33);
}

// Every committed stream's sequence and picture headers read back.
TEST(WmvWriter, CommittedStreamsParse) {
    for (const NamedStream& s : FixtureStreams()) {
        const std::optional<RcvStream> r = ParseRcv(s.rcv);
        ASSERT_TRUE(r) << s.name;
        EXPECT_EQ(r->width, s.width);
        EXPECT_EQ(r->height, s.height);
        EXPECT_GT(r->frames_per_second, 0u);
        MemoryInput input;
        DecoderPtr d = MakeWmv3(input, r->sequence_header, s.width, s.height);
        for (std::size_t i = 0; i < r->frames.size(); ++i) {
            StartReader(d.get(), input, r->frames[i]);
            ASSERT_EQ(wmv_decode_picture_header(d.get()), WMV_OK) << s.name << " frame " << i;
            EXPECT_EQ(d->coded_picture_type == kWmvPictureI, r->keys[i]) << s.name << " frame " << i;
        }
    }
}

// ffmpeg's decodes, committed beside the streams.
TEST(WmvWriter, FfmpegDecodes) {
    std::map<std::string, std::vector<std::uint8_t>> flat{
        {"i_flat_q12_176x144", {143}}, {"i_flat_q12_170x100", {143}}, {"b_direct_skipped_16x16", {143}},
        {"p_skipped_bitplanes_48x48", {143}}, {"p_mvmodes_16x16", {143}}};
    for (const NamedStream& s : FixtureStreams()) {
        const Bytes yuv = testsupport::ReadFile(WmvDataDir() / (s.name + ".yuv"));
        const std::size_t frame = static_cast<std::size_t>(s.width * s.height + 2 * ((s.width + 1) / 2) * ((s.height + 1) / 2));
        const std::optional<RcvStream> r = ParseRcv(s.rcv);
        ASSERT_TRUE(r);
        EXPECT_EQ(yuv.size(), frame * r->frames.size()) << s.name;
        const auto it = flat.find(s.name);
        if (it == flat.end()) continue;
        // A flat intra picture at PQINDEX 12: DC level 102 x DC step 10
        // gives 143 in every plane; skipped pictures copy it.
        EXPECT_TRUE(std::all_of(yuv.begin(), yuv.end(), [&](std::uint8_t v) { return v == it->second[0]; })) << s.name;
    }
}

TEST(WmvWriter, AsfCopiesCarryTheFrames) {
    const Bytes asf_header_guid{0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                                0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
    for (const NamedStream& s : FixtureStreams()) {
        const Bytes asf = testsupport::ReadFile(WmvDataDir() / (s.name + ".asf"));
        ASSERT_GE(asf.size(), 16u) << s.name;
        EXPECT_TRUE(std::equal(asf_header_guid.begin(), asf_header_guid.end(), asf.begin())) << s.name;
        // The 4-byte sequence header sits in the stream's format data, and
        // every frame's bytes in packets: a frame the muxer splits over
        // packets has its first or its last 16 bytes in one piece.
        const std::optional<RcvStream> r = ParseRcv(s.rcv);
        ASSERT_TRUE(r);
        EXPECT_NE(std::search(asf.begin(), asf.end(), r->sequence_header.begin(), r->sequence_header.end()), asf.end());
        for (const Bytes& f : r->frames) {
            if (std::search(asf.begin(), asf.end(), f.begin(), f.end()) != asf.end()) continue;
            const std::ptrdiff_t n = static_cast<std::ptrdiff_t>(std::min<std::size_t>(f.size(), 16));
            const bool head = std::search(asf.begin(), asf.end(), f.begin(), f.begin() + n) != asf.end();
            const bool tail = std::search(asf.begin(), asf.end(), f.end() - n, f.end()) != asf.end();
            EXPECT_TRUE(head || tail) << s.name;
        }
    }
}

}  // namespace
}  // namespace wmvtest
