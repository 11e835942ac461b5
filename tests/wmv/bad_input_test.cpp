// Damaged input ends in a status: random bytes as sequence headers, picture
// headers and bitplanes, cut and bit-flipped copies of every writer stream
// (sprite streams included) and of ffmpeg's MS-MPEG4, WMV1 and WMV2 key
// frames, and X8 pictures of random bits, in random pieces.
// Decoding allocates nothing.
#include <random>
#include <string_view>

#include "wmv/mb/x8.h"
#include "wmv/support/avi_frames.h"
#include "wmv/support/sprite_writer.h"
#include "wmv/support/x8_families.h"
#include "wmv_test_util.h"

namespace wmvtest {
namespace {

// Each test drives a decoder through a MemoryInput that hands over one frame at a time, in pieces
// sized by RandomPieces. The result of random damage is not known in advance, so the checks accept
// a set of statuses instead of one expected value. Each test seeds its own generator with a
// constant, so its cases repeat from run to run, and one added draw changes all the cases after
// it. Where allocations are counted, FailAllocationAfter(-1) is called once after the decoder
// exists to start the count and again at the end to read it.
std::vector<std::uint32_t> RandomPieces(std::mt19937& rng) {
    std::vector<std::uint32_t> p;
    // About half the sizes are 1 to 8 bytes, which puts many piece boundaries inside codes, and
    // the rest go up to kWmvMaxPieceBytes. The added 1 keeps a piece from being empty.
    for (int i = 0; i < 16; ++i) p.push_back(1 + rng() % (rng() % 2 ? 8 : kWmvMaxPieceBytes));
    return p;
}

// 2 is the status of an X8 picture whose tables cannot be built.
bool IsFrameStatus(WmvStatus s) {
    return s == WMV_OK || s == WMV_ERR_STREAM || s == WMV_ERR_NO_MEMORY || s == WMV_ERR_NO_REFERENCE ||
           s == WMV_ERR_HEADER || s == WMV_ERR_BITSTREAM || s == WMV_ERR_NO_DATA;
}

// Decodes every frame of a stream (and asks for its output), returning the
// allocations made after the decoder was created.
std::int64_t DecodeAll(const RcvStream& r, std::mt19937& rng) {
    MemoryInput input;
    WmvDecoder* raw = nullptr;
    // A damaged header can give any size, so the width is held to 1..640 and the height to 1..480:
    // a width of 0 becomes 1 and 5000 becomes 640. A stream the decoder refuses at creation counts
    // as zero allocations.
    if (wmv_create_decoder(&raw, &input, WmvFourcc("WMV3"), 0, 0, std::max(1, std::min(r.width, 640)),
                           std::max(1, std::min(r.height, 480)), 0, r.sequence_header.data(),
                           static_cast<std::uint32_t>(r.sequence_header.size()), 0) != WMV_OK)
        return 0;
    DecoderPtr d(raw);
    // Drops the allocations of the creation from the count, so the value returned at the end
    // covers decoding alone.
    wmv_testing::FailAllocationAfter(-1);
    input.SetFrame(r.sequence_header, RandomPieces(rng));
    const WmvStatus h = wmv_decode_sequence_header(d.get());
    EXPECT_TRUE(h == WMV_OK || h == WMV_ERR_STREAM || h == WMV_ERR_BITSTREAM || h == WMV_ERR_NO_DATA) << h;
    // The frames are decoded even when the sequence header failed, so that state is exercised too.
    for (const Bytes& f : r.frames) {
        input.SetFrame(f, RandomPieces(rng));
        std::uint16_t ready = 0;
        const WmvStatus s = wmv_decode_frame(d.get(), &ready, 0);
        EXPECT_TRUE(IsFrameStatus(s)) << s;
        // The buffer has 64 bytes, fewer than the 256 pixels of a 16 by 16 picture, and about half
        // the calls pass null. The output status is ignored here; the call only has to return.
        alignas(4) std::uint8_t out[64];
        wmv_get_output_frame(d.get(), 0, 24, 0, 0, rng() % 2 ? out : nullptr, sizeof out);
    }
    return wmv_testing::FailAllocationAfter(-1);
}

TEST(BadInput, RandomSequenceHeaders) {
    std::mt19937 rng(11);
    for (int i = 0; i < 3000; ++i) {
        // The length is 0 to 11 bytes, so empty headers occur as well.
        Bytes b(rng() % 12);
        for (auto& v : b) v = static_cast<std::uint8_t>(rng());
        MemoryInput input;
        // The same bytes are used twice, as the header given at creation and as the input the
        // header decoder reads.
        DecoderPtr d = MakeDecoder("WMV3", 64, 48, &input, b);
        input.SetFrame(b, RandomPieces(rng));
        const WmvStatus s = wmv_decode_sequence_header(d.get());
        EXPECT_TRUE(s == WMV_OK || s == WMV_ERR_STREAM || s == WMV_ERR_BITSTREAM) << s;
    }
}

TEST(BadInput, RandomPictureHeadersAndBitplanes) {
    std::mt19937 rng(12);
    const std::vector<NamedStream> streams = FixtureStreams();
    for (int i = 0; i < 4000; ++i) {
        // Cycling through the fixtures makes the random picture headers meet the sequence header
        // of each one.
        const RcvStream r = *ParseRcv(streams[static_cast<std::size_t>(i) % streams.size()].rcv);
        MemoryInput input;
        // Sizes are whole macroblocks, 16 to 96 wide and 16 to 80 high.
        DecoderPtr d = MakeWmv3(input, r.sequence_header, 16 * (1 + static_cast<int>(rng() % 6)),
                                16 * (1 + static_cast<int>(rng() % 5)));
        Bytes b(rng() % 40);
        for (auto& v : b) v = static_cast<std::uint8_t>(rng());
        StartReader(d.get(), input, b, RandomPieces(rng));
        const WmvStatus s = wmv_decode_picture_header(d.get());
        EXPECT_TRUE(s == WMV_OK || s == WMV_ERR_STREAM || s == WMV_ERR_HEADER || s == WMV_ERR_BITSTREAM) << s;
        // The quantizer range is checked whatever the status, so a header that fails halfway must
        // not leave a value outside 0..31.
        EXPECT_GE(d->quantizer, 0);
        EXPECT_LE(d->quantizer, 31);
        // The reader starts again on the same bytes, so the bitplane begins at the first bit and
        // not where the picture header stopped.
        StartReader(d.get(), input, b, RandomPieces(rng));
        const WmvStatus p = wmv_decode_bitplane(d.get(), static_cast<std::int32_t>(rng() % 4));
        EXPECT_TRUE(p == WMV_OK || p == WMV_ERR_STREAM) << p;
    }
}

TEST(BadInput, CutAndFlippedWriterStreams) {
    std::mt19937 rng(13);
    for (const NamedStream& s : FixtureStreams()) {
        const Bytes& original = s.rcv;
        for (int variant = 0; variant < 60; ++variant) {
            Bytes b = original;
            if (variant % 3 == 0) {
                // The first 36 bytes are always kept. For a stream of 100 bytes the remainder is 0
                // to 64, which gives lengths from 36 to the full 100.
                b.resize(36 + rng() % (b.size() - 35));
            } else {
                const int flips = 1 + static_cast<int>(rng() % 8);
                // The first 8 bytes are spared. Two flips may hit the same bit and cancel, so a
                // variant can have less damage than the count suggests.
                for (int k = 0; k < flips; ++k) b[8 + rng() % (b.size() - 8)] ^= static_cast<std::uint8_t>(1u << (rng() % 8));
            }
            std::optional<RcvStream> r = ParseRcv(b);
            if (!r) {
                // The frame sizes were damaged: cut the frames the test's own way.
                r = ParseRcv(original);
                // Here the container stays whole and only the frames are damaged. The byte is
                // changed before the cut, so the cut may remove it again, and the new length runs
                // from 0 to the full size.
                for (Bytes& f : r->frames) {
                    if (!f.empty()) f[rng() % f.size()] ^= 0x5A;
                    f.resize(rng() % (f.size() + 1));
                }
            }
            EXPECT_EQ(DecodeAll(*r, rng), 0) << s.name << ": decoding allocated memory";
        }
    }
}

// ffmpeg's key frames cut at every few bytes and bit-flipped across the
// frame, each followed by the stream's next (inter) frame. The DC tables
// are complete codes, so damage travels past the DC differences into the
// coefficients, the slices and the extension.
TEST(BadInput, CutAndFlippedLegacyKeyFrames) {
    std::mt19937 rng(15);
    std::vector<std::filesystem::path> paths;
    for (const auto& e : std::filesystem::directory_iterator(WmvDataDir()))
        if (e.path().extension() == ".avi") paths.push_back(e.path());
    // A directory is listed in no fixed order. Sorting gives each file the same random damage on
    // every run.
    std::sort(paths.begin(), paths.end());
    // An exact count makes the test fail when sample files are missing, instead of passing with
    // less covered.
    ASSERT_EQ(paths.size(), 59u);
    for (const auto& path : paths) {
        const std::optional<AviVideo> v = ReadAviVideo(testsupport::ReadFile(path));
        ASSERT_TRUE(v) << path;
        const char* fourcc = v->fourcc == WmvFourcc("WMV2") ? "WMV2" : v->fourcc == WmvFourcc("WMV1") ? "WMV1" : "MP43";
        const Bytes& key = v->frames[0];
        // Gives about 40 cuts but never closer than 7 bytes: a key frame of 1000 bytes is cut
        // every 25 bytes, one of 100 bytes every 7. The first cut, at 0, is an empty frame.
        const std::size_t step = std::max<std::size_t>(7, key.size() / 40);
        std::vector<Bytes> variants;
        for (std::size_t cut = 0; cut < key.size(); cut += step) variants.emplace_back(key.begin(), key.begin() + static_cast<std::ptrdiff_t>(cut));
        for (int i = 0; i < 40; ++i) {
            // Odd rounds damage the key frame and even rounds frame 12, which then is the first
            // frame its decoder sees. The stream must have at least 13 frames.
            Bytes b = i % 2 ? key : v->frames[12];
            const int flips = 1 + static_cast<int>(rng() % 8);
            for (int k = 0; k < flips; ++k) b[rng() % b.size()] ^= static_cast<std::uint8_t>(1u << (rng() % 8));
            variants.push_back(std::move(b));
        }
        for (const Bytes& b : variants) {
            MemoryInput input;
            // A new decoder for each variant keeps the state left by one damaged frame out of the
            // next variant.
            DecoderPtr d = MakeDecoder(fourcc, v->width, v->height, &input);
            if (!v->private_data.empty()) {
                input.SetFrame(v->private_data);
                EXPECT_EQ(wmv_decode_sequence_header(d.get()), WMV_OK);
            }
            wmv_testing::FailAllocationAfter(-1);
            // The second frame is undamaged, but it is decoded on top of whatever the damaged one
            // left behind.
            for (const Bytes* f : {&b, &v->frames[1]}) {
                input.SetFrame(*f, RandomPieces(rng));
                std::uint16_t ready = 0;
                const WmvStatus s = wmv_decode_frame(d.get(), &ready, 0);
                // A flipped WMV2 key frame may set the X8 bit, whose empty
                // families end the picture with 2.
                const bool x8 = std::string_view(fourcc) == "WMV2" && s == WMV_ERR_NO_MEMORY && d->x8_picture;
                EXPECT_TRUE(IsFrameStatus(s) || x8) << path.filename() << " " << s;
                alignas(4) std::uint8_t out[64];
                wmv_get_output_frame(d.get(), 0, 24, 0, 0, rng() % 2 ? out : nullptr, sizeof out);
            }
            EXPECT_EQ(wmv_testing::FailAllocationAfter(-1), 0) << path.filename() << ": decoding allocated memory";
        }
    }
}

TEST(BadInput, FramesOfAnotherVersion) {
    // Writer frames given to decoders of every version, and frames of
    // random bytes.
    std::mt19937 rng(14);
    const std::vector<NamedStream> streams = FixtureStreams();
    for (const char* fourcc : {"MP43", "WMV1", "WMV2", "WMV3"}) {
        for (int i = 0; i < 300; ++i) {
            MemoryInput input;
            DecoderPtr d = MakeDecoder(fourcc, 48, 32, &input);
            const RcvStream r = *ParseRcv(streams[static_cast<std::size_t>(i) % streams.size()].rcv);
            input.SetFrame(r.sequence_header);
            // The status is ignored because the header may not suit the version of this decoder.
            wmv_decode_sequence_header(d.get());
            for (int k = 0; k < 6; ++k) {
                // While the stream has frames left, about half the picks are real ones; the others
                // are 0 to 29 zero bytes. The loop below then replaces about a quarter of the
                // bytes.
                Bytes f = k < static_cast<int>(r.frames.size()) && rng() % 2 ? r.frames[static_cast<std::size_t>(k)] : Bytes(rng() % 30);
                for (auto& v : f)
                    if (rng() % 4 == 0) v = static_cast<std::uint8_t>(rng());
                input.SetFrame(f, RandomPieces(rng));
                std::uint16_t ready = 0;
                if (d->frame_decoded == 0 && rng() % 3 == 0) d->frame_decoded = 1;  // reach the predicted layers too
                EXPECT_TRUE(IsFrameStatus(wmv_decode_frame(d.get(), &ready, 0)));
            }
        }
    }
}

// The sprite streams cut and bit-flipped, at random output sizes (some
// larger than the frames can hold, some not positive) and flags.
TEST(BadInput, CutAndFlippedSpriteStreams) {
    std::mt19937 rng(16);
    for (const NamedSpriteStream& n : SpriteFixtureStreams()) {
        const SpriteStream original = *ParseSpriteStream(n.bytes);
        for (int variant = 0; variant < 60; ++variant) {
            SpriteStream s = original;
            for (SpriteStream::Frame& f : s.frames) {
                if (rng() % 2) f.data.resize(rng() % (f.data.size() + 1));
                // The test for an empty frame keeps the remainder below from dividing by zero
                // after a cut to nothing. The loop bound is drawn again on each pass, so 1 to 6
                // flips are made and low counts are more likely.
                if (!f.data.empty() && rng() % 2)
                    for (int k = 0; k < 1 + static_cast<int>(rng() % 6); ++k)
                        f.data[rng() % f.data.size()] ^= static_cast<std::uint8_t>(1u << (rng() % 8));
                // About a quarter of the frames get a new width from -20 to 279, and the height is
                // drawn apart from it.
                if (rng() % 4 == 0) f.out_width = static_cast<int>(rng() % 300) - 20;
                if (rng() % 4 == 0) f.out_height = static_cast<int>(rng() % 300) - 20;
                f.flags = rng() % 3 == 0 ? 1 : 0;
            }
            MemoryInput input;
            DecoderPtr d = MakeDecoder("WMV3", s.width, s.height, &input, s.sequence_header);
            input.SetFrame(s.sequence_header);
            // The sequence header is left undamaged, so it has to decode before the frames are
            // tried.
            ASSERT_EQ(wmv_decode_sequence_header(d.get()), WMV_OK);
            wmv_testing::FailAllocationAfter(-1);
            for (const SpriteStream::Frame& f : s.frames) {
                input.SetFrame(f.data, RandomPieces(rng));
                const WmvStatus st = wmv_decode_sprite_frame(d.get(), f.out_width, f.out_height, f.flags);
                EXPECT_TRUE(IsFrameStatus(st)) << n.name << " " << st;
                // The buffer is 16384 bytes whatever the output size, and the frame before it may
                // have failed, so several error statuses are accepted below.
                std::vector<std::uint8_t> out(static_cast<std::size_t>(64 * 64 * 4));
                const WmvStatus o = wmv_get_output_frame(d.get(), rng() % 2 ? 0 : WmvFourcc("YUY2"), 32, 0, 0,
                                                         out.data(), out.size());
                EXPECT_TRUE(o == WMV_OK || o == WMV_ERR_BITSTREAM || o == WMV_ERR_NOTHING_TO_OUTPUT ||
                            o == WMV_ERR_BAD_ARGUMENT)
                    << n.name << " output " << o;
            }
            EXPECT_EQ(wmv_testing::FailAllocationAfter(-1), 0) << n.name << ": decoding allocated memory";
        }
    }
}

// X8 pictures of random bits with complete test-made families, the edge
// filter on and off, at quantisers across both family classes.
TEST(BadInput, X8PicturesOfRandomBits) {
    std::mt19937 rng(17);
    const X8TestFamilies families = MakeX8Families(3);
    for (int i = 0; i < 300; ++i) {
        MemoryInput input;
        // Widths of 8 to 67 and heights of 8 to 47 include sizes that are not multiples of 8.
        const int w = 8 + static_cast<int>(rng() % 60), h = 8 + static_cast<int>(rng() % 40);
        DecoderPtr d = MakeDecoder(rng() % 4 ? "WMV2" : "WMV3", w, h, &input);
        InstallX8Families(d.get(), families);
        // The picture decoder is called without a picture header, so the fields it works from are
        // set by hand. The quantizer covers 1 to 31.
        d->quantizer = 1 + static_cast<std::int32_t>(rng() % 31);
        d->loop_filter = rng() % 2;
        Bytes b(rng() % 400);
        // About a third of the bytes are forced to zero, which makes long runs of 0 bits more
        // common than in uniform bytes.
        for (auto& v : b) v = static_cast<std::uint8_t>(rng() % 3 ? rng() : 0);
        StartReader(d.get(), input, b, RandomPieces(rng));
        wmv_testing::FailAllocationAfter(-1);
        const WmvStatus s = wmv_decode_x8_picture(d.get());
        EXPECT_TRUE(s == WMV_OK || s == WMV_ERR_STREAM) << s;
        EXPECT_EQ(wmv_testing::FailAllocationAfter(-1), 0) << "an X8 picture allocated memory";
    }
}

}  // namespace
}  // namespace wmvtest
