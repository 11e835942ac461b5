// Decoded video through the reader against the decoder's own API on the
// same frames: the writer's WMV3 streams in their ASF copies, the sprite
// stream's re-creation at its coded size, and the frame hand-out's rules.
#include <gtest/gtest.h>

#include "asf_reading_support.h"
#include "asf_stream_builder.h"
#include "wmv/support/memory_input.h"
#include "wmv/support/wmv3_writer.h"
#include "wmv/wmv_context.h"
#include "wmv/wmv_test_util.h"

namespace {

using namespace asftest;

// The reader's status for a decoder status of a frame decode.
AsfStatus Mapped(WmvStatus st) {
    switch (st) {
    case WMV_OK: return ASF_OK;
    case WMV_ERR_NO_MEMORY: return ASF_FRAME_NO_MEMORY;
    case WMV_ERR_NO_REFERENCE: return ASF_FRAME_NO_REFERENCE;
    case WMV_ERR_HEADER: return ASF_FRAME_BAD_HEADER;
    case WMV_ERR_NO_DATA: return ASF_FRAME_NO_DATA;
    default: return ASF_VIDEO_DECODER_FAILED;
    }
}

struct Decoded {
    std::vector<AsfStatus> statuses;
    std::vector<Bytes> pictures;  // one per picture made ready
};

// The decoder alone, fed from memory in 512-byte pieces.
Decoded ThroughTheApi(const wmvtest::RcvStream& rcv, std::uint32_t fourcc, std::uint16_t bits, std::size_t frame) {
    Decoded out;
    wmvtest::MemoryInput input;
    WmvDecoder* d = nullptr;
    EXPECT_EQ(wmv_create_decoder(&d, &input, WmvFourcc("WMV3"), 0, 0, rcv.width, rcv.height, -1,
                                 rcv.sequence_header.data(), static_cast<std::uint32_t>(rcv.sequence_header.size()), 1),
              WMV_OK);
    if (!d) return out;
    input.SetFrame(rcv.sequence_header);
    EXPECT_EQ(wmv_decode_sequence_header(d), WMV_OK);
    for (const Bytes& f : rcv.frames) {
        input.SetFrame(f);
        std::uint16_t ready = 0;
        const WmvStatus st = wmv_decode_frame(d, &ready, 0);
        out.statuses.push_back(Mapped(st));
        if (st == WMV_OK && ready) {
            Bytes picture(frame + 64);
            if (wmv_get_output_frame(d, fourcc, bits, 0, 0, picture.data(), picture.size()) == WMV_OK) {
                picture.resize(frame);
                out.pictures.push_back(picture);
            }
        }
    }
    wmv_destroy_decoder(d);
    return out;
}

// The same frames from the ASF copy, decoded by the reader in cursor
// reading and taken with asf_get_video_frame.
Decoded ThroughTheReader(const fs::path& asf, std::uint32_t format, std::size_t frameBytes) {
    Decoded out;
    ReaderOn r(asf);
    EXPECT_EQ(asf_open(r.handle(), format, 0, -1, kAsfReadCursor), ASF_OK);
    EXPECT_EQ(Select(r.get(), {{r->video[0]->streamNumber, kAsfModeDecoded}}), ASF_OK);
    for (int i = 0; i < 1000; ++i) {
        std::uint32_t stream = 0, info = 0;
        const AsfStatus st = asf_read_next_sample(r.get(), &stream, &info, 0);
        if (st == ASF_END_OF_DATA || stream == kAsfNoStream) break;
        out.statuses.push_back(st);
        if (st == ASF_OK && info == 1) {
            Bytes picture(frameBytes + 64);
            std::uint32_t size = 0, key = 0;
            std::uint64_t time = 0;
            EXPECT_EQ(asf_get_video_frame(r.get(), picture.data(), static_cast<std::uint32_t>(picture.size()), &size,
                                          &time, &key, 0),
                      ASF_OK);
            EXPECT_EQ(size, frameBytes);
            picture.resize(size);
            out.pictures.push_back(picture);
        }
    }
    return out;
}

class AsfDecodedWmv3 : public ::testing::TestWithParam<const char*> {};

TEST_P(AsfDecodedWmv3, FramesEqualTheDecoderApiDecodeOfTheSameFrames) {
    const fs::path dir = testsupport::DataDir() / "wmv";
    const auto rcv = wmvtest::ParseRcv(testsupport::ReadFile(dir / (std::string(GetParam()) + ".rcv")));
    ASSERT_TRUE(rcv.has_value());
    const fs::path asf = dir / (std::string(GetParam()) + ".asf");
    struct Format {
        std::uint32_t code, fourcc;
        std::uint16_t bits;
    };
    for (const Format f : {Format{kAsfOutputYUY2, WmvFourcc("YUY2"), 16}, Format{kAsfOutputI420, WmvFourcc("I420"), 12}}) {
        SCOPED_TRACE(f.code);
        // Planar rows are 4-byte aligned: 170 pixels take 172 bytes.
        const std::size_t width = f.code == kAsfOutputI420 ? (rcv->width + 3u) / 4 * 4 : rcv->width;
        const std::size_t frame = width * rcv->height * f.bits / 8;
        const Decoded api = ThroughTheApi(*rcv, f.fourcc, f.bits, frame);
        const Decoded reader = ThroughTheReader(asf, f.code, frame);
        // A failure of the stream's last object is reported as its end.
        std::vector<AsfStatus> want = api.statuses;
        if (!want.empty() && want.back() != ASF_OK) want.pop_back();
        EXPECT_EQ(reader.statuses, want);
        ASSERT_EQ(reader.pictures.size(), api.pictures.size());
        EXPECT_FALSE(api.pictures.empty());
        for (std::size_t i = 0; i < api.pictures.size(); ++i) EXPECT_EQ(reader.pictures[i], api.pictures[i]) << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, AsfDecodedWmv3,
                         ::testing::Values("i_flat_q12_176x144", "i_flat_q12_170x100", "i_quantizers_16x16",
                                           "i_header_options_16x16", "p_skipped_bitplanes_48x48", "p_mvmodes_16x16",
                                           "p_dquant_32x32", "p_intensity_32x32", "b_direct_skipped_16x16",
                                           "range_reduced_16x16"));

TEST(AsfDecodedSprite, TheDecoderIsMadeAgainAtTheCodedSize) {
    wmvtest::SequenceHeader s;
    s.sprite = 1;
    s.sprite_width = 352;
    s.sprite_height = 288;
    GenFile f;
    f.streams = {VideoStream(2, Pic("WMV3", wmvtest::WriteSequenceHeader(s)))};
    f.packets = OnePerPacket({Whole(2, 200, 10, true), Whole(2, 240, 10)});
    ReaderOn r(f.Build());
    ASSERT_EQ(asf_open(r.handle(), kAsfOutputYUY2, 0, -1, kAsfReadCursor), ASF_OK);
    ASSERT_EQ(Select(r.get(), {{2, kAsfModeDecoded}}), ASF_OK);
    auto* d = static_cast<WmvDecoder*>(r->video[0]->wmvDecoder.Get());
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(wmv_is_sprite_mode(d), 1u);
    EXPECT_EQ(d->padded_width, 352) << "created again at the size the first decoder read";
    EXPECT_EQ(r->video[0]->codecPrivateMode, 0u);
    // A sprite frame is decoded through the sprite entry; this build has
    // no sprite layer, which refuses it.
    std::uint32_t stream = 0, info = 0;
    EXPECT_EQ(asf_read_next_sample(r.get(), &stream, &info, 0), ASF_VIDEO_DECODER_FAILED);
    EXPECT_EQ(stream, 2u);
}

TEST(AsfDecodedFrames, TheHandOutBeforeAnyPictureAndWithTooSmallADestination) {
    GenFile f;
    f.streams = {VideoStream(2, Pic("WMV1"))};
    f.packets = OnePerPacket({Whole(2, 200, 10, true)});
    ReaderOn r(f.Build());
    ASSERT_EQ(asf_open(r.handle(), kAsfOutputYUY2, 0, -1, kAsfReadCursor), ASF_OK);
    ASSERT_EQ(Select(r.get(), {{2, kAsfModeDecoded}}), ASF_OK);
    Bytes frame(352 * 144);
    std::uint32_t size = 7, key = 7;
    std::uint64_t time = 7;
    // Nothing decoded yet: no picture, no failure.
    EXPECT_EQ(asf_get_video_frame(r.get(), frame.data(), static_cast<std::uint32_t>(frame.size()), &size, &time, &key, 0),
              ASF_OK);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(key, 0u);
    // The decoder writes a whole frame: a smaller destination is refused
    // before it is called.
    EXPECT_EQ(asf_get_video_frame(r.get(), frame.data(), 352 * 144 - 1, &size, &time, &key, 0),
              ASF_VIDEO_DECODER_FAILED);
    EXPECT_EQ(asf_get_video_frame(nullptr, frame.data(), 1, &size, &time, &key, 0), ASF_BAD_ARGUMENT);
    EXPECT_EQ(asf_get_video_frame(r.get(), frame.data(), 1, nullptr, &time, &key, 0), ASF_BAD_ARGUMENT);
    std::uint32_t count = 0;
    EXPECT_EQ(asf_get_audio_samples(r.get(), nullptr, nullptr, 1, &count, nullptr), ASF_BAD_ARGUMENT);
    EXPECT_EQ(asf_get_audio_samples(r.get(), frame.data(), nullptr, 1, nullptr, nullptr), ASF_BAD_ARGUMENT);
}

}  // namespace
