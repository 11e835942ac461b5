// Frame control without decoded pictures: empty and one-byte frames,
// pictures before any intra picture, a failing intra picture, and which
// picture layer each coded type reaches.
#include "wmv_test_util.h"

namespace wmvtest {
namespace {

// Stands in for the P-picture loop: records what the slot was called with.
struct PSlotSpy {
    static inline int calls = 0;
    static inline std::int32_t coded_type = -1;
    static inline std::int32_t picture_type = -1;
    static WmvStatus Loop(WmvDecoder* d) {
        ++calls;
        coded_type = d->coded_picture_type;
        picture_type = d->picture_type;
        return WMV_OK;
    }
    static void Reset() {
        calls = 0;
        coded_type = picture_type = -1;
    }
};

Bytes Intra(const SequenceHeader& s, int w, int h, std::uint32_t pqindex = 12) {
    PictureHeader p;
    p.pqindex = pqindex;
    return WritePicture(s, p, w, h);
}

Bytes SkippedP(const SequenceHeader& s, int w, int h) {
    PictureHeader p;
    p.kind = PictureKind::P;
    p.skip = Bitplane{1, 1, std::vector<std::uint8_t>(static_cast<std::size_t>((w / 16) * (h / 16)), 1)};
    return WritePicture(s, p, w, h);
}

class FrameControl : public ::testing::Test {
protected:
    void SetUp() override {
        PSlotSpy::Reset();
        d = MakeWmv3(input, WriteSequenceHeader(seq), 32, 32);
    }
    WmvStatus Frame(const Bytes& bytes, std::uint16_t* ready) {
        input.SetFrame(bytes);
        *ready = 7;
        return wmv_decode_frame(d.get(), ready, 0);
    }
    SequenceHeader seq;
    MemoryInput input;
    DecoderPtr d;
};

TEST_F(FrameControl, AZeroLengthFrameChangesNothing) {
    std::uint16_t ready = 0;
    EXPECT_EQ(Frame({}, &ready), WMV_OK);
    EXPECT_EQ(ready, 0);
    EXPECT_EQ(d->frame_count, 0u);
    EXPECT_EQ(d->skip_output, 0u);
}

TEST_F(FrameControl, AOneByteFrameIsSkippedAndNothingCanBeShownYet) {
    std::uint16_t ready = 0;
    EXPECT_EQ(Frame({0x00}, &ready), WMV_OK);
    EXPECT_EQ(ready, 0);
    EXPECT_EQ(d->skip_output, 1u);
    EXPECT_EQ(d->frame_count, 0u);
    std::uint8_t buffer[64];
    EXPECT_EQ(wmv_get_output_frame(d.get(), 0, 24, 0, 0, buffer, sizeof buffer), WMV_ERR_BITSTREAM);
}

TEST_F(FrameControl, APredictedPictureBeforeAnyIntraPicture) {
    std::uint16_t ready = 0;
    EXPECT_EQ(Frame(SkippedP(seq, 32, 32), &ready), WMV_ERR_NO_REFERENCE);
    EXPECT_EQ(ready, 0);
    EXPECT_EQ(d->frame_count, 1u);
}

TEST_F(FrameControl, AnIntraPictureThatFailsOffersNothing) {
    std::uint16_t ready = 0;
    // Cut after its header: the picture stops at a macroblock that ran out.
    Bytes cut = Intra(seq, 32, 32);
    cut.resize(4);
    EXPECT_EQ(Frame(cut, &ready), WMV_ERR_HEADER);
    EXPECT_EQ(ready, 0);
    EXPECT_EQ(d->frame_decoded, 1u);
    EXPECT_EQ(d->frames_pending, 0);
    std::uint8_t buffer[64];
    EXPECT_EQ(wmv_get_output_frame(d.get(), 0, 24, 0, 0, buffer, sizeof buffer), WMV_ERR_NOTHING_TO_OUTPUT);
    EXPECT_EQ(wmv_get_output_frame(d.get(), 0, 24, 0, 0, nullptr, sizeof buffer), WMV_ERR_NOTHING_TO_OUTPUT);
    // A P picture now reaches the WMV3 P-picture slot.
    EXPECT_EQ(d->decode_p_picture, &wmv_decode_p_picture);
    d->decode_p_picture = PSlotSpy::Loop;
    EXPECT_EQ(Frame(SkippedP(seq, 32, 32), &ready), WMV_OK);
    EXPECT_EQ(ready, 1);
    EXPECT_EQ(PSlotSpy::calls, 1);
    EXPECT_EQ(PSlotSpy::coded_type, kWmvPictureP);
    EXPECT_EQ(d->frames_pending, 1);
    // The next frame completes the pending output first.
    EXPECT_EQ(Frame({}, &ready), WMV_OK);
    EXPECT_EQ(d->frames_pending, 0);
    // A reset forgets the intra picture.
    EXPECT_EQ(wmv_reset_decoder(d.get()), WMV_OK);
    EXPECT_EQ(d->frame_decoded, 0u);
    EXPECT_EQ(d->anchor_state, -3);
    EXPECT_EQ(d->frame_count, 0u);
    EXPECT_EQ(Frame(SkippedP(seq, 32, 32), &ready), WMV_ERR_NO_REFERENCE);
}

TEST_F(FrameControl, ASkippedFrameAfterAPictureShowsItAgain) {
    std::uint16_t ready = 0;
    Frame(Intra(seq, 32, 32), &ready);
    d->decode_p_picture = PSlotSpy::Loop;
    ASSERT_EQ(Frame(SkippedP(seq, 32, 32), &ready), WMV_OK);
    EXPECT_EQ(Frame({0xFF}, &ready), WMV_OK);
    EXPECT_EQ(ready, 0);
    EXPECT_EQ(d->skip_output, 1u);
    // The repeat converts without consuming the pending count; without a
    // buffer nothing is converted.
    EXPECT_EQ(wmv_get_output_frame(d.get(), 0, 24, 0, 0, nullptr, 0), WMV_OK);
    EXPECT_EQ(d->skip_output, 0u);
}

TEST_F(FrameControl, MissingFramesAndSpriteFramesAreRefused) {
    std::uint16_t ready = 9;
    input.ClearFrame();
    EXPECT_EQ(wmv_decode_frame(d.get(), &ready, 0), WMV_ERR_NO_DATA);
    EXPECT_EQ(ready, 0);
    EXPECT_EQ(wmv_decode_frame(d.get(), nullptr, 0), WMV_ERR_NO_DATA);
    EXPECT_EQ(wmv_decode_sprite_frame(d.get(), 32, 32, 0), WMV_ERR_BITSTREAM);
}

TEST_F(FrameControl, OutputBuffersMustSuitTheFormat) {
    // A picture waits for output (as if decoded).
    d->frame_decoded = 1;
    d->frames_pending = 1;
    // 32 x 32: RGB24 rows of 96 bytes, YUY2 rows of 64, RGB32 rows of 128.
    alignas(4) std::uint8_t buffer[32 * 128 + 4];
    EXPECT_EQ(wmv_get_output_frame(d.get(), WmvFourcc("YUY2"), 16, 0, 0, buffer + 1, sizeof buffer - 1), WMV_ERR_BAD_ARGUMENT);
    EXPECT_EQ(wmv_get_output_frame(d.get(), 0, 32, 0, 0, buffer + 2, sizeof buffer - 2), WMV_ERR_BAD_ARGUMENT);
    EXPECT_EQ(d->frames_pending, 1);
    // 8- and 24-bit RGB take any address.
    EXPECT_EQ(wmv_get_output_frame(d.get(), 0, 24, 0, 0, buffer + 1, 32 * 96), WMV_OK);
    d->frames_pending = 1;
    EXPECT_EQ(wmv_get_output_frame(d.get(), 0, 8, 0, 0, buffer + 3, 32 * 32), WMV_OK);
    EXPECT_EQ(d->frames_pending, 0);
    d->frames_pending = 1;
    // Without a buffer the picture's bookkeeping completes.
    EXPECT_EQ(wmv_get_output_frame(d.get(), 0, 24, 0, 0, nullptr, 0), WMV_OK);
    EXPECT_EQ(d->frames_pending, 0);
    EXPECT_EQ(d->output_frame, d->cur_frame);
}

TEST(FrameControl411, OnlyYuy2AndRgbOutput) {
    MemoryInput input;
    DecoderPtr d = MakeDecoder("WMV3", 32, 32, &input, Bytes{0x20});
    d->frame_decoded = 1;
    std::uint8_t buffer[64];
    EXPECT_EQ(wmv_get_output_frame(d.get(), WmvFourcc("I420"), 12, 0, 0, buffer, sizeof buffer), WMV_ERR_UNSUPPORTED_OUTPUT);
    EXPECT_EQ(wmv_get_output_frame(d.get(), WmvFourcc("YUY2"), 16, 0, 0, buffer, sizeof buffer), WMV_ERR_NOTHING_TO_OUTPUT);
    EXPECT_EQ(wmv_get_output_frame(d.get(), 0, 24, 0, 0, buffer, sizeof buffer), WMV_ERR_NOTHING_TO_OUTPUT);
}

// In MS-MPEG4 and WMV1 streams a picture of coded type 2 is an inter
// picture: it reaches the P-picture slot, not the WMV3 B-picture layer.
TEST(LegacyFrameControl, TypeTwoReachesThePSlot) {
    for (const char* fourcc : {"MP43", "WMV1"}) {
        PSlotSpy::Reset();
        MemoryInput input;
        DecoderPtr d = MakeDecoder(fourcc, 32, 32, &input);
        d->frame_decoded = 1;  // as after an intra picture
        d->decode_p_picture = PSlotSpy::Loop;
        for (std::uint32_t type : {1u, 2u}) {
            BitWriter w;
            w.put(type, 2).put(9, 5).put(0, 16);
            input.SetFrame(w.build());
            std::uint16_t ready = 0;
            ASSERT_EQ(wmv_decode_frame(d.get(), &ready, 0), WMV_OK) << fourcc;
            EXPECT_EQ(ready, 1);
            EXPECT_EQ(PSlotSpy::coded_type, static_cast<std::int32_t>(type));
            EXPECT_EQ(PSlotSpy::picture_type, kWmvPictureP);
        }
        EXPECT_EQ(PSlotSpy::calls, 2) << fourcc;
    }
}

}  // namespace
}  // namespace wmvtest
