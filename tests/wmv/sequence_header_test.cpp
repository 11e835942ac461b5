// The WMV3 sequence header of the codec private data.
#include <random>

#include "wmv_test_util.h"

namespace wmvtest {
namespace {

// Feeds WMV3 sequence headers, typed as bytes or built by the writer, to
// wmv_decode_sequence_header and checks the status and the decoder fields they leave. Parse does
// this for nearly every test: it creates a decoder over an in-memory input, supplies the header in
// pieces, can make a piece fail, and returns input, status and decoder together. The decoder works
// on a plain pointer to the input, so the input is declared before it: members are destroyed in
// reverse order and the decoder goes first. The tests cover the bit layout, the profile rules,
// truncated and failing input, the sprite extension and a random round trip.
struct Parsed {
    std::unique_ptr<MemoryInput> input;
    WmvStatus status;
    DecoderPtr decoder;
};

// The header goes in twice, as private data at creation and then as the frame that is parsed. The
// pieces decide how that frame is divided, and the default fail_from of -1 is used where no read
// is meant to fail.
Parsed Parse(const Bytes& header, std::vector<std::uint32_t> pieces = {kWmvMaxPieceBytes}, int fail_from = -1) {
    auto input = std::make_unique<MemoryInput>();
    // The input lives on the heap, so the pointer given to the decoder still holds after the
    // unique_ptr has moved into the result.
    DecoderPtr d = MakeDecoder("WMV3", 176, 144, input.get(), header);
    input->SetFrame(header, std::move(pieces));
    input->FailAtCall(fail_from, true);
    const WmvStatus s = wmv_decode_sequence_header(d.get());
    return {std::move(input), s, std::move(d)};
}

TEST(SequenceHeader, MainProfileBytesOfTheCommonCase) {
    Parsed p = Parse({0x4F, 0xF1, 0x00, 0x01});
    ASSERT_EQ(p.status, WMV_OK);
    const WmvDecoder& d = *p.decoder;
    EXPECT_EQ(d.profile, 1);
    EXPECT_EQ(d.y411_flag, 0u);
    EXPECT_EQ(d.sprite_mode, 0u);
    // 0x4F is 01 0 0 111 1: profile 1, the 4:1:1 bit, the sprite bit, frame rate code 7, and the
    // top bit of the bit rate code. Code 7 gives 4 * 7 + 2 = 30.
    EXPECT_EQ(d.frame_rate_int, 4 * 7 + 2);
    // The five-bit code straddles two bytes: the last bit of 0x4F and the top four of 0xF1 make
    // 11111 = 31, so 64 * 31 + 32 = 2016.
    EXPECT_EQ(d.bit_rate_kbps, 64 * 31 + 32);
    EXPECT_EQ(d.integer_transform, 1u);
    EXPECT_EQ(d.loop_filter, 0u);
    EXPECT_EQ(d.loop_filter_wmv3, 0u);
    EXPECT_EQ(d.rtm_flag, 1u);
    EXPECT_EQ(d.old_bitstream, 0u);
    EXPECT_EQ(d.max_b_frames, 0);
    EXPECT_EQ(d.b_fraction_inv, 256);
    EXPECT_EQ(d.mc_rounding_enabled, 1u);
    EXPECT_EQ(d.mv_range_bits_x, 9);
    EXPECT_EQ(d.mv_range_bits_y, 8);
    // The integer transforms' transposed scans are in use.
    EXPECT_EQ(d.transform_integer_scan, 1u);
    EXPECT_EQ(d.scan_inter_8x8, d.scan_8x8_integer);
}

// The lowest bit of the first byte belongs to the bit rate code, so clearing it must leave
// profile, flags and frame rate as they were with 0x4F.
TEST(SequenceHeader, FirstByte0x4E) {
    Parsed p = Parse({0x4E, 0xF1, 0x00, 0x01});
    ASSERT_EQ(p.status, WMV_OK);
    EXPECT_EQ(p.decoder->profile, 1);
    EXPECT_EQ(p.decoder->y411_flag, 0u);
    EXPECT_EQ(p.decoder->sprite_mode, 0u);
    EXPECT_EQ(p.decoder->frame_rate_int, 30);
}

// The profile rules, as writer headers: Simple needs X8 off, the integer
// transform, fast chroma vectors and no sync markers; Main X8 off and the
// integer transform; profile 2 has no rule.
struct ProfileCase {
    const char* name;
    // A plain function pointer, so the lambdas in the table cannot capture anything.
    void (*edit)(SequenceHeader&);
    WmvStatus status;
};

// googletest finds this overload by argument-dependent lookup; without it a failing case would be
// printed as the raw bytes of the struct.
void PrintTo(const ProfileCase& c, std::ostream* os) { *os << c.name; }

class Profiles : public ::testing::TestWithParam<ProfileCase> {};

TEST_P(Profiles, AreEnforced) {
    SequenceHeader s;
    // Set before the edit, so that each Simple case starts from a header that meets the fast
    // chroma rule and breaks only the rule it names. simple_slow_chroma turns it off again.
    s.fast_uv_mc = 1;
    GetParam().edit(s);
    EXPECT_EQ(Parse(WriteSequenceHeader(s)).status, GetParam().status);
}

// The last argument names each instance after its case. googletest needs these names to be unique
// and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    All, Profiles,
    ::testing::Values(ProfileCase{"main", [](SequenceHeader&) {}, WMV_OK},
                      ProfileCase{"main_dct", [](SequenceHeader& s) { s.integer_transform = 0; }, WMV_ERR_STREAM},
                      ProfileCase{"main_x8", [](SequenceHeader& s) { s.x8 = 1; }, WMV_ERR_STREAM},
                      ProfileCase{"main_sync", [](SequenceHeader& s) { s.sync_marker = 1; }, WMV_OK},
                      ProfileCase{"simple", [](SequenceHeader& s) { s.profile = 0; }, WMV_OK},
                      ProfileCase{"simple_sync", [](SequenceHeader& s) { s.profile = 0; s.sync_marker = 1; }, WMV_ERR_STREAM},
                      ProfileCase{"simple_slow_chroma", [](SequenceHeader& s) { s.profile = 0; s.fast_uv_mc = 0; }, WMV_ERR_STREAM},
                      ProfileCase{"simple_x8", [](SequenceHeader& s) { s.profile = 0; s.x8 = 1; }, WMV_ERR_STREAM},
                      ProfileCase{"profile2_sync", [](SequenceHeader& s) { s.profile = 2; s.sync_marker = 1; }, WMV_OK},
                      ProfileCase{"profile2_dct_x8", [](SequenceHeader& s) { s.profile = 2; s.integer_transform = 0; s.x8 = 1; }, WMV_OK}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SequenceHeader, BFractionInverseFollowsTheBFrameCount) {
    // 256 / (b + 1) rounded to nearest: 256 / 3 = 85.3 gives 85, 256 / 6 = 42.7 gives 43.
    const int want[8] = {256, 128, 85, 64, 51, 43, 37, 32};
    for (std::uint32_t b = 0; b < 8; ++b) {
        SequenceHeader s;
        s.max_b_frames = b;
        Parsed p = Parse(WriteSequenceHeader(s));
        ASSERT_EQ(p.status, WMV_OK);
        EXPECT_EQ(p.decoder->max_b_frames, static_cast<std::int32_t>(b));
        EXPECT_EQ(p.decoder->b_fraction_inv, want[b]) << b;
    }
}

TEST(SequenceHeader, WithoutTheRtmBitTheStreamIsOld) {
    // Three bytes: the header ends before its last fields and the RTM bit.
    Parsed cut = Parse({0x4F, 0xF1, 0x00});
    // Running out of data is not an error here: the missing fields read as 0 and the stream counts
    // as old.
    EXPECT_EQ(cut.status, WMV_OK);
    EXPECT_EQ(cut.decoder->rtm_flag, 0u);
    EXPECT_EQ(cut.decoder->old_bitstream, 1u);
    // The reader's status is what tells a header that simply ended from one whose input failed, as
    // further down.
    EXPECT_EQ(cut.decoder->bit_reader->status, kWmvReaderEnd);
    // The RTM bit 0.
    SequenceHeader s;
    s.rtm = 0;
    Parsed zero = Parse(WriteSequenceHeader(s));
    EXPECT_EQ(zero.decoder->rtm_flag, 0u);
    EXPECT_EQ(zero.decoder->old_bitstream, 1u);
    // The piece holding the last byte, and so the RTM bit, is announced and
    // does not come: the fields read from it are 0.
    Parsed failed = Parse({0x4F, 0xF1, 0x0F, 0xFF}, {1, 2, 1}, 2);
    EXPECT_EQ(failed.status, WMV_OK);
    EXPECT_EQ(failed.decoder->rtm_flag, 0u);
    EXPECT_EQ(failed.decoder->old_bitstream, 1u);
    EXPECT_EQ(failed.decoder->bit_reader->status, kWmvReaderFailed);
    // The last bit of 0x0F, which did arrive. The next byte, 0xFF, would have set range reduction
    // to 1 and the B-frame count to 7, so the zeros below show that none of it was used.
    EXPECT_EQ(failed.decoder->sync_marker, 1u);
    EXPECT_EQ(failed.decoder->range_reduction, 0u);
    EXPECT_EQ(failed.decoder->max_b_frames, 0);
}

TEST(SequenceHeader, MissingPrivateDataGivesStatus11) {
    MemoryInput input;
    DecoderPtr d = MakeDecoder("WMV3", 16, 16, &input);
    // No frame at all is refused with its own status, unlike a header that is merely cut short.
    input.ClearFrame();
    EXPECT_EQ(wmv_decode_sequence_header(d.get()), WMV_ERR_NO_DATA);
}

TEST(SequenceHeader, TheFourOneOneBitClearsX8) {
    SequenceHeader s;
    // Profile 2, because the Main profile refuses a header with X8 set before the clearing could
    // be seen.
    s.profile = 2;
    s.y411 = 1;
    s.x8 = 1;
    Parsed p = Parse(WriteSequenceHeader(s));
    ASSERT_EQ(p.status, WMV_OK);
    EXPECT_EQ(p.decoder->y411_flag, 1u);
    EXPECT_EQ(p.decoder->x8_intra, 0u);
}

TEST(SequenceHeader, SpriteExtension) {
    SequenceHeader s;
    s.sprite = 1;
    s.sprite_width = 352;
    s.sprite_height = 288;
    s.sprite_x8 = 1;
    s.sprite_transtab = 1;
    s.sprite_slice_code = 5;
    Parsed p = Parse(WriteSequenceHeader(s));
    ASSERT_EQ(p.status, WMV_OK);
    EXPECT_EQ(wmv_is_sprite_mode(p.decoder.get()), 1u);
    EXPECT_EQ(wmv_get_width(p.decoder.get()), 352);
    EXPECT_EQ(wmv_get_height(p.decoder.get()), 288);
    EXPECT_EQ(p.decoder->padded_width, 176);  // the geometry of creation stays
    // This and the next two values come from the extension's own fields, sprite_x8,
    // sprite_transtab and sprite_slice_code.
    EXPECT_EQ(p.decoder->x8_intra, 1u);
    EXPECT_EQ(p.decoder->transtab_flag, 1u);
    EXPECT_EQ(p.decoder->slice_code, 5);
    EXPECT_EQ(p.decoder->mc_rounding_enabled, 1u);
    // Each bad value is put back before the next is tried, so every refusal has a single cause.
    s.sprite_width = 0;
    EXPECT_EQ(Parse(WriteSequenceHeader(s)).status, WMV_ERR_BITSTREAM);
    s.sprite_width = 352;
    s.sprite_height = 0;
    EXPECT_EQ(Parse(WriteSequenceHeader(s)).status, WMV_ERR_BITSTREAM);
    // A coding tool the sprite mode may not use.
    s.sprite_height = 288;
    // Multires is refused because of sprite mode: the round trip below accepts it in ordinary
    // headers of profiles 1 and 2.
    s.multires = 1;
    EXPECT_EQ(Parse(WriteSequenceHeader(s)).status, WMV_ERR_STREAM);
    s.multires = 0;
    s.integer_transform = 0;
    EXPECT_EQ(Parse(WriteSequenceHeader(s)).status, WMV_ERR_STREAM);
}

// Writer headers read back to the writer's fields.
TEST(SequenceHeader, WriterHeadersParseBack) {
    // A fixed seed, and mt19937 gives the same sequence on every platform, so a failing round can
    // be repeated.
    std::mt19937 rng(99);
    for (int round = 0; round < 200; ++round) {
        SequenceHeader s;
        // Profile 1 or 2 only: Simple would refuse many of the random combinations. The integer
        // transform and X8 stay at their defaults for the same reason, since Main restricts both.
        s.profile = 1 + rng() % 2;
        s.frame_rate_code = rng() % 8;
        s.bit_rate_code = rng() % 32;
        s.loop_filter = rng() % 2;
        s.multires = rng() % 2;
        s.fast_uv_mc = rng() % 2;
        s.extended_mv = rng() % 2;
        s.dquant = rng() % 4;
        s.variable_size_transform = rng() % 2;
        s.transtab = rng() % 2;
        s.overlap = rng() % 2;
        s.sync_marker = rng() % 2;
        s.range_reduction = rng() % 2;
        s.max_b_frames = rng() % 8;
        s.quantizer = rng() % 4;
        s.frame_interp = rng() % 2;
        s.rtm = rng() % 2;
        Parsed p = Parse(WriteSequenceHeader(s));
        ASSERT_EQ(p.status, WMV_OK);
        const WmvDecoder& d = *p.decoder;
        EXPECT_EQ(d.profile, static_cast<std::int32_t>(s.profile));
        EXPECT_EQ(d.frame_rate_int, static_cast<std::int32_t>(4 * s.frame_rate_code + 2));
        EXPECT_EQ(d.bit_rate_kbps, static_cast<std::int32_t>(64 * s.bit_rate_code + 32));
        EXPECT_EQ(d.loop_filter, s.loop_filter);
        EXPECT_EQ(d.multires, s.multires);
        EXPECT_EQ(d.fast_uv_mc, s.fast_uv_mc);
        EXPECT_EQ(d.extended_mv, s.extended_mv);
        EXPECT_EQ(d.dquant, static_cast<std::int32_t>(s.dquant));
        EXPECT_EQ(d.variable_size_transform, s.variable_size_transform);
        EXPECT_EQ(d.transtab_flag, s.transtab);
        EXPECT_EQ(d.overlap, s.overlap);
        EXPECT_EQ(d.sync_marker, s.sync_marker);
        EXPECT_EQ(d.range_reduction, s.range_reduction);
        EXPECT_EQ(d.max_b_frames, static_cast<std::int32_t>(s.max_b_frames));
        // The two-bit code splits in three: 0 sets nothing, 1 is explicit with its bit 1, 2 is
        // fixed and not uniform, 3 is fixed and uniform.
        EXPECT_EQ(d.quantizer_fixed, s.quantizer >> 1);
        EXPECT_EQ(d.quantizer_explicit, s.quantizer != 0 ? 1u : 0u);
        // The low bit lands in a different field depending on the high bit, so only the field that
        // this code fills is compared.
        if (s.quantizer >> 1) {
            EXPECT_EQ(d.quantizer_uniform, s.quantizer & 1);
        } else {
            EXPECT_EQ(d.quantizer_explicit_bit, s.quantizer & 1);
        }
        EXPECT_EQ(d.frame_interp, s.frame_interp);
        EXPECT_EQ(d.rtm_flag, s.rtm);
    }
}

}  // namespace
}  // namespace wmvtest
