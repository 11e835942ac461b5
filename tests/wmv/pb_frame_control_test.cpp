// Frame control with P and B pictures: display order, repeated and held
// pictures, the intra picture after a failed P or B picture, and two
// decoders on two threads.
#include <fstream>
#include <thread>

#include "support/md5.h"
#include "wmv/support/pb_fixtures.h"
#include "wmv_test_util.h"

namespace wmvtest {
namespace {

RcvStream Committed(const std::string& name) {
    const std::optional<RcvStream> r = ParseRcv(testsupport::ReadFile(WmvDataDir() / (name + ".rcv")));
    EXPECT_TRUE(r) << name;
    return r ? *r : RcvStream{};
}

struct Decoding {
    MemoryInput input;
    DecoderPtr d;
    explicit Decoding(const RcvStream& r) { d = MakeWmv3(input, r.sequence_header, r.width, r.height); }
    WmvStatus Frame(const Bytes& f, std::uint16_t* ready) {
        input.SetFrame(f);
        return wmv_decode_frame(d.get(), ready, 0);
    }
    Bytes Shown() {
        Picture p;
        EXPECT_EQ(OutputI420(d.get(), &p), WMV_OK);
        return p.i420;
    }
};

// I0 P1 B B P2 with max_b_frames 2 shows I0, I0, B, B, P1 after the five
// calls, each equal to ffmpeg's picture of that display index.
TEST(PbFrameControl, DisplayOrder) {
    const RcvStream r = Committed("b_kinds_176x144");
    const std::vector<Bytes> ref = ReadYuvFrames(WmvDataDir() / "b_kinds_176x144.yuv", r.width, r.height);
    Decoding dec(r);
    const std::size_t expected[5] = {0, 0, 1, 2, 3};
    for (int i = 0; i < 5; ++i) {
        std::uint16_t ready = 0;
        ASSERT_EQ(dec.Frame(r.frames[static_cast<std::size_t>(i)], &ready), WMV_OK) << i;
        EXPECT_EQ(ready, 1) << i;
        EXPECT_EQ(dec.Shown(), ref[expected[i]]) << "call " << i;
    }
    // A one-byte frame repeats the shown picture.
    std::uint16_t ready = 1;
    EXPECT_EQ(dec.Frame(Bytes{0}, &ready), WMV_OK);
    EXPECT_EQ(ready, 0);
    EXPECT_EQ(dec.Shown(), ref[3]);
}

// A B picture right after the first intra picture is not decoded: status 0,
// ready 0, and the intra picture stays shown.
TEST(PbFrameControl, BPictureAfterTheFirstIntraPictureIsHeld) {
    const RcvStream r = Committed("b_kinds_176x144");
    const std::vector<Bytes> ref = ReadYuvFrames(WmvDataDir() / "b_kinds_176x144.yuv", r.width, r.height);
    Decoding dec(r);
    std::uint16_t ready = 0;
    ASSERT_EQ(dec.Frame(r.frames[0], &ready), WMV_OK);
    EXPECT_EQ(dec.Shown(), ref[0]);
    ASSERT_EQ(dec.Frame(r.frames[2], &ready), WMV_OK);  // a B picture
    EXPECT_EQ(ready, 0);
    EXPECT_EQ(dec.d->b_frame_not_decoded, 1u);
    EXPECT_EQ(dec.Shown(), ref[0]);
}

// A P picture cut inside its macroblock rows fails; the next intra picture
// decodes equal to ffmpeg's decode of it, and so do the pictures after it.
TEST(PbFrameControl, IntraPictureAfterAFailedPPicture) {
    const RcvStream r = Committed("p_range_reduced_176x144");
    const std::vector<Bytes> ref = ReadYuvFrames(WmvDataDir() / "p_range_reduced_176x144.yuv", r.width, r.height);
    ASSERT_TRUE(r.keys[3]);
    Decoding dec(r);
    std::uint16_t ready = 0;
    ASSERT_EQ(dec.Frame(r.frames[0], &ready), WMV_OK);
    ASSERT_EQ(dec.Frame(r.frames[1], &ready), WMV_OK);
    Bytes cut = r.frames[2];
    cut.resize(cut.size() / 2);
    const WmvStatus s = dec.Frame(cut, &ready);
    EXPECT_NE(s, WMV_OK);
    EXPECT_EQ(ready, 0);
    for (std::size_t i = 3; i < 6; ++i) {
        ASSERT_EQ(dec.Frame(r.frames[i], &ready), WMV_OK) << i;
        EXPECT_EQ(dec.Shown(), ref[i]) << "picture " << i;
    }
}

// In the long stream with key frames every 12 pictures, a B picture coded
// just before an intra anchor fails; from that intra picture on every
// picture equals ffmpeg's.
TEST(PbFrameControl, IntraPictureAfterAFailedBPicture) {
    const LongStream l = LongStreams()[1];
    const RcvStream r = *ParseRcv(WriteLongStream(l.key_interval));
    std::vector<std::string> md5s;
    {
        std::ifstream in(WmvDataDir() / (l.name + ".framemd5"));
        for (std::string line; std::getline(in, line);) md5s.push_back(line);
    }
    // Coded order: I0, P3 B1 B2, P6 B4 B5, P9 B7 B8, I12 B10 B11, ...
    ASSERT_TRUE(r.keys[10]);
    Decoding dec(r);
    std::vector<std::string> shown;
    for (std::size_t i = 0; i < 20; ++i) {
        Bytes f = r.frames[i];
        if (i == 9) f.resize(f.size() / 3);  // B8
        std::uint16_t ready = 0;
        const WmvStatus s = dec.Frame(f, &ready);
        if (i == 9) {
            EXPECT_NE(s, WMV_OK);
            continue;
        }
        ASSERT_EQ(s, WMV_OK) << i;
        const Bytes p = dec.Shown();
        shown.push_back(testsupport::Md5Hex(p.data(), p.size()));
    }
    // The calls after the failure show P9 (held for display), B10, B11, I12,
    // ... with the usual lag: call k shows display index k - 1, less the
    // one picture the failure did not show.
    for (std::size_t k = 9; k < shown.size(); ++k) EXPECT_EQ(shown[k], md5s[k]) << "call " << k;
}

// Two decoders on two threads give the same pictures as one after the
// other.
TEST(PbFrameControl, TwoDecodersOnTwoThreads) {
    const RcvStream a = Committed("p_mixed_176x144");
    const RcvStream b = Committed("b_kinds_176x144");
    const std::vector<Picture> alone_a = DecodeRcv(a, [](WmvDecoder*) {});
    const std::vector<Picture> alone_b = DecodeRcv(b, [](WmvDecoder*) {});
    for (int round = 0; round < 3; ++round) {
        std::vector<Picture> together_a, together_b;
        std::thread ta([&] { together_a = DecodeRcv(a, [](WmvDecoder*) {}); });
        std::thread tb([&] { together_b = DecodeRcv(b, [](WmvDecoder*) {}); });
        ta.join();
        tb.join();
        ASSERT_EQ(together_a.size(), alone_a.size());
        ASSERT_EQ(together_b.size(), alone_b.size());
        for (std::size_t i = 0; i < alone_a.size(); ++i) EXPECT_EQ(together_a[i].i420, alone_a[i].i420);
        for (std::size_t i = 0; i < alone_b.size(); ++i) EXPECT_EQ(together_b[i].i420, alone_b[i].i420);
    }
}

}  // namespace
}  // namespace wmvtest
