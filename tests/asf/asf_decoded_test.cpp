// Decoded video through the reader against the decoder's own API on the
// same frames: the writer's WMV3 streams in their ASF copies (I, P and B
// pictures), ffmpeg's MS-MPEG4, WMV1 and WMV2 files (key frames; their P
// pictures fail), WMV3 after a seek and the resync, the sprite stream's
// re-creation at its coded size, and the frame hand-out's rules.
#include <gtest/gtest.h>

#include <algorithm>

#include "asf_reading_support.h"
#include "asf_stream_builder.h"
#include "asf_wmv_reference.h"
#include "wmv/support/memory_input.h"
#include "wmv/support/sprite_writer.h"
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
                                           "range_reduced_16x16", "p_1mv_176x144", "p_mixed_176x144",
                                           "b_kinds_176x144", "p_range_reduced_176x144", "gop_pb_176x144"));

// The pictures of a decoded reading from the object at `from` on, taken as
// the reader gives them; `count` of them at most.
struct Output {
    std::uint32_t code;
    const char* fourcc;
    std::uint16_t bits;
};
constexpr Output kYuy2{kAsfOutputYUY2, "YUY2", 16}, kI420{kAsfOutputI420, "I420", 12};

Decoded ApiFrom(const VideoObjects& v, std::size_t from, const Output& o, std::size_t count = SIZE_MAX) {
    Decoded out;
    ApiDecoder d(v);
    EXPECT_TRUE(d.ok());
    if (!d.ok()) return out;
    for (std::size_t i = from; i < v.objects.size() && out.pictures.size() < count; ++i) {
        bool ready = false;
        out.statuses.push_back(Mapped(d.Decode(v.objects[i].bytes, &ready)));
        if (!ready) continue;
        std::optional<Bytes> picture = o.code == kAsfOutputYUY2 ? d.Output("YUY2", 16) : d.Output("I420", 12);
        EXPECT_TRUE(picture);
        if (picture) out.pictures.push_back(std::move(*picture));
    }
    return out;
}

Decoded ReaderFrom(const fs::path& file, const Output& o, std::uint64_t seekMs, std::size_t count = SIZE_MAX) {
    Decoded out;
    ReaderOn r(file);
    EXPECT_EQ(asf_open(r.handle(), o.code, 0, -1, kAsfReadCursor), ASF_OK);
    EXPECT_EQ(Select(r.get(), {{r->video[0]->streamNumber, kAsfModeDecoded}}), ASF_OK);
    if (seekMs) {
        std::uint64_t reached = 0;
        EXPECT_EQ(asf_seek(r.get(), seekMs, &reached), ASF_OK);
        EXPECT_EQ(asf_resync_video(r.get()), ASF_OK);
    }
    Bytes frame(4u << 20);
    for (int i = 0; i < 100000 && out.pictures.size() < count; ++i) {
        std::uint32_t stream = 0, info = 0;
        const AsfStatus st = asf_read_next_sample(r.get(), &stream, &info, 0);
        if (st == ASF_END_OF_DATA || stream == kAsfNoStream) break;
        // Objects passed over while waiting for a key frame.
        if (st == ASF_OK && info == 0) continue;
        out.statuses.push_back(st);
        if (st != ASF_OK) continue;
        std::uint32_t size = 0, key = 0;
        std::uint64_t time = 0;
        EXPECT_EQ(asf_get_video_frame(r.get(), frame.data(), static_cast<std::uint32_t>(frame.size()), &size, &time,
                                      &key, 0),
                  ASF_OK);
        out.pictures.emplace_back(frame.begin(), frame.begin() + size);
    }
    return out;
}

// ffmpeg's MS-MPEG4, WMV1 and WMV2 files: their key frames decode through
// the reader as through the decoder alone, in both output families, and
// their P pictures fail alike (the decoder refuses them: status 18).
class AsfDecodedLegacy : public ::testing::TestWithParam<const char*> {};

TEST_P(AsfDecodedLegacy, KeyFramesEqualTheDecoderApiAndPPicturesFailAlike) {
    const fs::path file = testsupport::DataDir() / GetParam();
    const VideoObjects v = ReadVideoObjects(file);
    ASSERT_FALSE(v.objects.empty());
    ASSERT_TRUE(v.objects[0].object.key);
    std::size_t keys = 0;
    for (const Sample& x : v.objects) keys += x.object.key;
    for (const Output& o : {kYuy2, kI420}) {
        SCOPED_TRACE(o.fourcc);
        const Decoded api = ApiFrom(v, 0, o);
        Decoded reader = ReaderFrom(file, o, 0);
        // A failure of the stream's last object is reported as its end.
        std::vector<AsfStatus> want = api.statuses;
        if (!want.empty() && want.back() != ASF_OK) want.pop_back();
        EXPECT_EQ(reader.statuses, want);
        EXPECT_EQ(api.pictures.size(), keys) << "every key frame, and only those";
        EXPECT_EQ(std::count(api.statuses.begin(), api.statuses.end(), ASF_VIDEO_DECODER_FAILED),
                  static_cast<std::ptrdiff_t>(v.objects.size() - keys));
        ASSERT_EQ(reader.pictures.size(), api.pictures.size());
        for (std::size_t i = 0; i < api.pictures.size(); ++i) EXPECT_TRUE(reader.pictures[i] == api.pictures[i]) << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Files, AsfDecodedLegacy,
                         ::testing::Values("video/asf/wmv1-wmav2-4s.wmv", "video/asf/wmv2-wmav2-4s.wmv",
                                           "video/asf/wmv2-wmav1.wmv", "wmv/ff_wmv1_q5_176x144.asf",
                                           "wmv/ff_wmv2_loop_q5_170x100.asf", "wmv/ff_wmv2_q5_16x16.asf",
                                           "wmv/ff_msmpeg4_q5_176x144.asf"),
                         [](const auto& info) { return testsupport::CaseName(fs::path(info.param).stem().string()); });

// After a seek and the resync, WMV3 P and B pictures decode on from the key
// frame reached as the decoder alone decodes them from that key frame.
TEST(AsfDecodedSeek, Wmv3PicturesAfterTheResyncEqualTheDecoderFromTheKeyFrame) {
    const fs::path file = testsupport::DataDir() / "wmv" / "gop_pb_176x144.asf";
    const VideoObjects v = ReadVideoObjects(file);
    for (const std::uint64_t ms : {1450u, 2500u}) {
        SCOPED_TRACE(ms);
        std::size_t key = v.objects.size();
        for (std::size_t i = 0; i < v.objects.size() && key == v.objects.size(); ++i)
            if (v.objects[i].object.key && v.objects[i].object.time >= static_cast<std::int64_t>(ms)) key = i;
        ASSERT_LT(key, v.objects.size());
        for (const Output& o : {kYuy2, kI420}) {
            const Decoded api = ApiFrom(v, key, o, 20);
            const Decoded reader = ReaderFrom(file, o, ms, 20);
            EXPECT_EQ(reader.statuses, api.statuses);
            ASSERT_EQ(api.pictures.size(), 20u);
            ASSERT_EQ(reader.pictures.size(), api.pictures.size());
            for (std::size_t i = 0; i < api.pictures.size(); ++i)
                EXPECT_TRUE(reader.pictures[i] == api.pictures[i]) << i;
        }
    }
}

// The writer's sprite streams in generated ASF files (ffmpeg cannot wrap
// them): the stream's picture size is the output size, the sequence header
// its codec data, one object a frame (the frames with a new sprite image
// are key frames). The reader makes the decoder again at the sprite's coded
// size and renders every frame at the stream's size; its pictures equal the
// decoder's own of the same frames.
TEST(AsfDecodedSprite, SpriteFramesEqualTheDecoderApiAtTheStreamsSize) {
    for (const wmvtest::NamedSpriteStream& named : wmvtest::SpriteFixtureStreams()) {
        SCOPED_TRACE(named.name);
        const std::optional<wmvtest::SpriteStream> sprite = wmvtest::ParseSpriteStream(named.bytes);
        ASSERT_TRUE(sprite);
        ASSERT_FALSE(sprite->frames.empty());
        ASSERT_TRUE(named.frames[0].new_image);
        const int w = sprite->frames[0].out_width, h = sprite->frames[0].out_height;
        Picture pic = Pic("WMV3", sprite->sequence_header);
        pic.width = static_cast<std::uint32_t>(w);
        pic.height = static_cast<std::uint32_t>(h);
        GenFile f;
        f.streams = {VideoStream(2, pic)};
        f.props.packetSize = 16384;
        std::vector<GenPayload> objects;
        for (std::size_t i = 0; i < sprite->frames.size(); ++i) {
            GenPayload p = Whole(2, 200 + 40 * static_cast<std::uint32_t>(i), 0, named.frames[i].new_image);
            p.data = sprite->frames[i].data;
            p.objectSize = static_cast<std::uint32_t>(p.data.size());
            objects.push_back(p);
        }
        f.packets = OnePerPacket(objects);
        const fs::path file = WriteTemp(f.Build());
        for (const Output& o : {kYuy2, kI420}) {
            SCOPED_TRACE(o.fourcc);
            // The decoder alone: made at 320 x 240 to read the sequence
            // header, again at the sprite's size, every frame rendered at
            // the stream's size with the reader's decode parameter (0).
            wmvtest::MemoryInput input;
            WmvDecoder* first = nullptr;
            ASSERT_EQ(wmv_create_decoder(&first, &input, WmvFourcc("WMV3"), 0, 0, 320, 240, -1,
                                         sprite->sequence_header.data(),
                                         static_cast<std::uint32_t>(sprite->sequence_header.size()), 1),
                      WMV_OK);
            input.SetFrame(sprite->sequence_header);
            ASSERT_EQ(wmv_decode_sequence_header(first), WMV_OK);
            ASSERT_EQ(wmv_is_sprite_mode(first), 1u);
            const std::int32_t cw = wmv_get_width(first), ch = wmv_get_height(first);
            wmv_destroy_decoder(first);
            EXPECT_EQ(cw, sprite->width);
            EXPECT_EQ(ch, sprite->height);
            WmvDecoder* d = nullptr;
            ASSERT_EQ(wmv_create_decoder(&d, &input, WmvFourcc("WMV3"), 0, 0, cw, ch, -1, sprite->sequence_header.data(),
                                         static_cast<std::uint32_t>(sprite->sequence_header.size()), 1),
                      WMV_OK);
            input.SetFrame(sprite->sequence_header);
            ASSERT_EQ(wmv_decode_sequence_header(d), WMV_OK);
            const std::size_t width = o.code == kAsfOutputI420 ? (static_cast<std::size_t>(w) + 3) / 4 * 4 : w;
            const std::size_t frame = width * static_cast<std::size_t>(h) * o.bits / 8;
            Decoded api;
            for (const wmvtest::SpriteStream::Frame& fr : sprite->frames) {
                input.SetFrame(fr.data);
                const WmvStatus st = wmv_decode_sprite_frame(d, w, h, 0);
                api.statuses.push_back(Mapped(st));
                if (st != WMV_OK) continue;
                Bytes picture(frame);
                ASSERT_EQ(wmv_get_output_frame(d, WmvFourcc(o.fourcc[0] == 'Y' ? "YUY2" : "I420"), o.bits, 0, 0,
                                               picture.data(), static_cast<std::uint32_t>(picture.size())),
                          WMV_OK);
                api.pictures.push_back(picture);
            }
            wmv_destroy_decoder(d);
            ASSERT_FALSE(api.pictures.empty());

            ReaderOn r(file);
            ASSERT_EQ(asf_open(r.handle(), o.code, 0, -1, kAsfReadCursor), ASF_OK);
            ASSERT_EQ(Select(r.get(), {{2, kAsfModeDecoded}}), ASF_OK);
            auto* made = static_cast<WmvDecoder*>(r->video[0]->wmvDecoder.Get());
            ASSERT_NE(made, nullptr);
            EXPECT_EQ(wmv_is_sprite_mode(made), 1u);
            EXPECT_EQ(made->padded_width, (cw + 15) / 16 * 16) << "made again at the sprite's size";
            EXPECT_EQ(r->video[0]->codecPrivateMode, 0u);
            const Decoded reader = ReaderFrom(file, o, 0);
            std::vector<AsfStatus> want = api.statuses;
            if (!want.empty() && want.back() != ASF_OK) want.pop_back();
            EXPECT_EQ(reader.statuses, want);
            ASSERT_EQ(reader.pictures.size(), api.pictures.size());
            for (std::size_t i = 0; i < api.pictures.size(); ++i)
                EXPECT_TRUE(reader.pictures[i] == api.pictures[i]) << "frame " << i;
        }
    }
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
