// Creation and release, the context that initialisation fills, the frame
// geometry and the replicated borders.
#include <cstring>
#include <set>
#include <tuple>

#include "wmv_test_util.h"

namespace wmvtest {
namespace {

// Creates decoders over an in-memory input and compares the fields of the resulting context with
// expected values. Tests that examine creation itself call wmv_create_decoder directly and check
// both the status and the output pointer; the others take an owning DecoderPtr from MakeDecoder.
// Two parameterised suites draw their expectations from tables, one for codec selection and one
// for frame geometry. The later tests change a live context through its reset, install, padding
// and exchange calls, then check the pointers and samples those leave behind. Inputs are declared
// before their decoders, so each one outlives the decoder that was given it.
struct FourccCase {
    const char* fourcc;
    WmvStatus status;
    // Compared only when status is WMV_OK; the refused rows hold 0 because no decoder exists to
    // read a version from.
    std::int32_t version;
};

// GoogleTest finds this by argument-dependent lookup when it prints a parameter. It writes the
// expected version, so rows of one version print alike and the case index in the test name tells
// them apart.
void PrintTo(const FourccCase& c, std::ostream* os) { *os << "fourcc " << c.version; }

class Fourcc : public ::testing::TestWithParam<FourccCase> {};

TEST_P(Fourcc, SelectsTheCodecVersion) {
    const FourccCase& c = GetParam();
    const std::uint32_t code = FourccOf(c.fourcc);
    MemoryInput input;
    // The input's address serves as a non-null starting value: a refused creation that returned
    // without writing the output pointer would fail the null check below.
    WmvDecoder* d = reinterpret_cast<WmvDecoder*>(&input);  // must be overwritten
    EXPECT_EQ(wmv_create_decoder(&d, &input, code, 25.0f, 100000, 176, 144, 0, nullptr, 0, 0), c.status);
    if (c.status != WMV_OK) {
        EXPECT_EQ(d, nullptr);
        return;
    }
    // An assertion rather than an expectation, because the next lines dereference the decoder.
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->codec_version, c.version);
    EXPECT_EQ(d->fourcc, code);
    EXPECT_EQ(d->frame_rate_int, 25);
    EXPECT_EQ(wmv_destroy_decoder(d), WMV_OK);
}

// Letter case does not matter, even mixed as in Wmv3. The row with byte 0x13 guards the way case
// is folded: setting bit 0x20 on every byte would turn 0x13 into 0x33, the digit 3, and wrongly
// accept the code as WMV3.
INSTANTIATE_TEST_SUITE_P(All, Fourcc,
                         ::testing::Values(FourccCase{"WMV1", WMV_OK, 4}, FourccCase{"wmv1", WMV_OK, 4},
                                           FourccCase{"WMV2", WMV_OK, 5}, FourccCase{"wmv2", WMV_OK, 5},
                                           FourccCase{"WMV3", WMV_OK, 6}, FourccCase{"wmv3", WMV_OK, 6},
                                           FourccCase{"MP43", WMV_OK, 3}, FourccCase{"mp43", WMV_OK, 3},
                                           FourccCase{"Wmv3", WMV_OK, 6}, FourccCase{"MP42", WMV_ERR_UNSUPPORTED_FOURCC, 0},
                                           FourccCase{"MP4S", WMV_ERR_UNSUPPORTED_FOURCC, 0},
                                           FourccCase{"WVC1", WMV_ERR_UNSUPPORTED_FOURCC, 0},
                                           FourccCase{"wmv\x13", WMV_ERR_UNSUPPORTED_FOURCC, 0},
                                           FourccCase{"\0\0\0\0", WMV_ERR_UNSUPPORTED_FOURCC, 0}),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

TEST(DecoderCreation, SizesOutsideOneTo4096AreRefused) {
    MemoryInput input;
    // The pairs step just outside each bound, one dimension at a time, so both width and height
    // must be checked. The INT32_MAX pair has a product that does not fit 32 bits, so it must be
    // refused before any buffer size is computed from it.
    for (auto [w, h] : {std::pair{0, 16}, std::pair{16, 0}, std::pair{-1, 16}, std::pair{16, -16},
                        std::pair{4097, 16}, std::pair{16, 4097}, std::pair{INT32_MAX, INT32_MAX}}) {
        WmvDecoder* d = reinterpret_cast<WmvDecoder*>(&input);
        // The zero frame rate and bit rate are not what is refused: the allocation test below
        // passes the same zeros and its creation succeeds.
        EXPECT_EQ(wmv_create_decoder(&d, &input, WmvFourcc("WMV3"), 0, 0, w, h, 0, nullptr, 0, 0), WMV_ERR_BAD_ARGUMENT)
            << w << "x" << h;
        EXPECT_EQ(d, nullptr);
    }
    // With no place to store a decoder, the status is the only result.
    EXPECT_EQ(wmv_create_decoder(nullptr, &input, WmvFourcc("WMV3"), 0, 0, 16, 16, 0, nullptr, 0, 0),
              WMV_ERR_BAD_ARGUMENT);
    // Both bounds are inclusive. The getters return the requested size and not the padded one, so
    // 1 x 1 reads back as 1 x 1 although its planes are laid out for 16 x 16.
    for (auto [w, h] : {std::pair{1, 1}, std::pair{4096, 16}, std::pair{16, 4096}}) {
        DecoderPtr d = MakeDecoder("WMV3", w, h, &input);
        ASSERT_NE(d, nullptr);
        EXPECT_EQ(wmv_get_width(d.get()), w);
        EXPECT_EQ(wmv_get_height(d.get()), h);
        EXPECT_EQ(wmv_is_sprite_mode(d.get()), 0u);
    }
}

// The other arguments are usable where a call takes them, so the null decoder is what each call
// has to refuse.
TEST(DecoderCreation, EveryEntryPointRefusesANullDecoder) {
    std::uint16_t ready = 5;
    std::uint8_t buffer[16];
    EXPECT_EQ(wmv_destroy_decoder(nullptr), WMV_ERR_BAD_ARGUMENT);
    EXPECT_EQ(wmv_decode_sequence_header(nullptr), WMV_ERR_BAD_ARGUMENT);
    EXPECT_EQ(wmv_decode_frame(nullptr, &ready, 0), WMV_ERR_BAD_ARGUMENT);
    EXPECT_EQ(wmv_decode_sprite_frame(nullptr, 16, 16, 0), WMV_ERR_BAD_ARGUMENT);
    EXPECT_EQ(wmv_reset_decoder(nullptr), WMV_ERR_BAD_ARGUMENT);
    EXPECT_EQ(wmv_get_output_frame(nullptr, 0, 24, 0, 0, buffer, sizeof buffer), WMV_ERR_BAD_ARGUMENT);
}

// Each allocation of the creation fails in turn: the creation reports 2,
// writes a null decoder and leaves nothing allocated (the sanitizer tree's
// leak check sees to the last).
TEST(DecoderCreation, AFailedAllocationFreesEverything) {
    for (const char* fourcc : {"WMV3", "WMV2", "WMV1", "MP43"}) {
        MemoryInput input;
        const std::uint8_t private_411[1] = {0x20};
        for (const bool mode_411 : {false, true}) {
            // The private byte that selects 4:1:1 is tried with WMV3 alone, which gives five runs:
            // WMV3 twice and the other codecs once each.
            if (mode_411 && std::strcmp(fourcc, "WMV3") != 0) continue;
            std::int64_t n = 0;
            // The failure point moves one allocation further on each round until creation gets
            // through, so n at the break reflects how many allocations one creation makes.
            for (;; ++n) {
                WmvDecoder* d = reinterpret_cast<WmvDecoder*>(&input);
                const std::uint32_t code = FourccOf(fourcc);
                // Armed only after the fourcc is computed, so that creation is the only call
                // exposed to the failure.
                wmv_testing::FailAllocationAfter(n);
                const WmvStatus status = wmv_create_decoder(&d, &input, code, 0, 0, 64, 48, 0,
                                                            mode_411 ? private_411 : nullptr, mode_411 ? 1 : 0, 0);
                // Disarmed before any expectation or the destroy call runs, since the test
                // framework allocates memory for its own messages.
                wmv_testing::FailAllocationAfter(-1);
                if (status == WMV_OK) {
                    wmv_destroy_decoder(d);
                    break;
                }
                EXPECT_EQ(status, WMV_ERR_NO_MEMORY) << fourcc << " allocation " << n;
                EXPECT_EQ(d, nullptr);
                // Ends the loop if creation keeps failing for some reason other than the injected
                // one.
                ASSERT_LT(n, 1000);
            }
            // If the failure hook had no effect, the first round would succeed with n at 0 and the
            // loop would prove nothing; this bound catches that.
            EXPECT_GT(n, 30) << fourcc;  // every buffer, frame and table was counted
        }
    }
}

TEST(DecoderContext, WMV3BuffersExistOnlyForWMV3) {
    MemoryInput input;
    DecoderPtr wmv3 = MakeDecoder("WMV3", 176, 144, &input);
    EXPECT_EQ(wmv3->mb_width, 11);
    EXPECT_EQ(wmv3->mb_height, 9);
    EXPECT_EQ(wmv3->wmv3_mode, 1u);
    // 176 x 144 gives 11 x 9 = 99 macroblocks. Block vectors are kept four to a macroblock, 396 in
    // all, while the macroblock vectors below have one entry each.
    EXPECT_EQ(wmv3->block_mv_x.size(), 4u * 99);
    EXPECT_EQ(wmv3->mb_mv_y.size(), 99u);
    EXPECT_EQ(wmv3->wmv3_mb_scratch.size(), 4u);
    EXPECT_NE(wmv3->aligned_block_buf, nullptr);
    // The pointer handed out must be aligned to 32 bytes, whatever address the allocator returned.
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(wmv3->aligned_block_buf) % 32, 0u);
    EXPECT_NE(wmv3->wmv3_intra_pred_v, nullptr);
    EXPECT_NE(wmv3->x8_state, nullptr);
    DecoderPtr wmv1 = MakeDecoder("WMV1", 176, 144, &input);
    EXPECT_EQ(wmv1->wmv3_mode, 0u);
    EXPECT_FALSE(wmv1->block_mv_x);
    EXPECT_FALSE(wmv1->mb_mv_x);
    EXPECT_FALSE(wmv1->wmv3_mb_scratch);
    EXPECT_EQ(wmv1->aligned_block_buf, nullptr);
    EXPECT_EQ(wmv1->wmv3_intra_pred_y, nullptr);
    EXPECT_EQ(wmv1->x8_state, nullptr);
    // Every version has its macroblock records, with their position flags.
    for (const DecoderPtr* d : {&wmv3, &wmv1}) {
        const WmvDecoder& c = **d;
        ASSERT_EQ(c.mb_info.size(), 99u);
        // The records run in raster order, 11 to a row. Index 0 is the top left corner, 10 the top
        // right, 12 the second column of the second row and 98 the bottom right. Together they fix
        // the bits: 1 for the left edge, 2 for the top, 4 for the right and 8 for the bottom, with
        // 0 for an interior macroblock.
        EXPECT_EQ(c.mb_info[0].edge_flags, 1u | 2u);
        EXPECT_EQ(c.mb_info[10].edge_flags, 2u | 4u);
        EXPECT_EQ(c.mb_info[12].edge_flags, 0u);
        EXPECT_EQ(c.mb_info[98].edge_flags, 4u | 8u);
        EXPECT_EQ(c.anchor_state, -3);
        // The output frame starts as an alias of the current frame, not as a buffer of its own.
        EXPECT_EQ(c.output_frame, c.cur_frame);
    }
}

TEST(DecoderContext, X8ObjectsForWMV2AndWMV3StartWithoutTables) {
    MemoryInput input;
    DecoderPtr d = MakeDecoder("wmv2", 64, 32, &input);
    ASSERT_NE(d->x8_state, nullptr);
    ASSERT_NE(d->x8_decoder, nullptr);
    ASSERT_NE(d->x8_rows, nullptr);
    // A width of 64 gives 64 / 8 = 8 columns, and the row storage holds two bytes for each, 16 in
    // all.
    EXPECT_EQ(d->x8_rows->columns, 8);
    EXPECT_EQ(d->x8_rows->bytes.size(), 16u);
    EXPECT_EQ(d->x8_state->count, 8);
    const int symbols[8] = {77, 77, 77, 77, 12, 34, 34, 34};
    for (int k = 0; k < 8; ++k) {
        const WmvX8SubModel* sub = d->x8_state->sub[k];
        ASSERT_NE(sub, nullptr);
        EXPECT_EQ(sub->symbol_count, symbols[k]);
        // Each sub-model owns one bit, from 1 for the first to 128 for the eighth. Its code table
        // has one entry more than it has symbols, for instance 78 for 77.
        EXPECT_EQ(sub->kind_bit, 1u << k);
        EXPECT_EQ(sub->codes.size(), static_cast<std::size_t>(symbols[k] + 1));
    }
    // The families are empty: a picture reset leaves no table to choose.
    wmv_reset_x8_model(d->x8_state, 12, 1);
    // 1024 is bit 10, above the eight kind bits, so none of the sub-models' own bits is set after
    // the reset.
    EXPECT_EQ(d->x8_state->built_mask, 1024u);
    EXPECT_EQ(d->x8_state->intra, 1u);
    for (const WmvX8SubModel* sub : d->x8_state->sub) {
        EXPECT_EQ(sub->family, nullptr);
        EXPECT_EQ(sub->selector_count, 0);
    }
    // The extra-bit masks of the DC and AC symbols.
    EXPECT_EQ(d->x8_state->sub[5]->extra_masks[16], 127u);
    // Index 76 is the last of this sub-model's 77 symbols, and its mask covers the low 14 bits,
    // 16383.
    EXPECT_EQ(d->x8_state->sub[0]->extra_masks[76], (1u << 14) - 1);
    // Clearing intra first makes the restart observable: the flag was already 1 from the earlier
    // reset, so only a change from 0 back to 1 shows that the restart sets it.
    wmv_reset_x8_model(d->x8_state, 20, 0);
    EXPECT_EQ(d->x8_state->intra, 0u);
    wmv_restart_x8_model(d->x8_state);
    EXPECT_EQ(d->x8_state->intra, 1u);
    EXPECT_EQ(d->x8_state->second, 0u);
}

TEST(DecoderContext, MvRangeIndexTwo) {
    MemoryInput input;
    DecoderPtr d = MakeDecoder("WMV3", 16, 16, &input);
    wmv_set_mv_range(d.get(), 2);
    EXPECT_EQ(d->mv_range_bits_x, 12);
    EXPECT_EQ(d->mv_range_bits_y, 10);
    // Each range is half the span of its bit count and each mask covers the whole span: 12 bits
    // give 2048 and 4095, 10 bits give 512 and 1023.
    EXPECT_EQ(d->mv_range_x, 2048);
    EXPECT_EQ(d->mv_range_y, 512);
    EXPECT_EQ(d->mv_mask_x, 4095);
    EXPECT_EQ(d->mv_mask_y, 1023);
}

TEST(DecoderContext, TwoDecodersShareTheConstantClipTables) {
    MemoryInput input;
    DecoderPtr a = MakeDecoder("WMV3", 16, 16, &input);
    DecoderPtr b = MakeDecoder("WMV1", 32, 32, &input);
    // Pointer equality: decoders of different versions and sizes must refer to the same table, not
    // to equal copies.
    EXPECT_EQ(a->clip_table, b->clip_table);
    EXPECT_EQ(a->identity_table, b->identity_table);
    // The pointer addresses the entry for 0 inside the table, so negative indices are valid.
    // Values clamp to 0..255: -1 gives 0, 77 stays 77 and 256 gives 255. The probes run from -5120
    // to 5119.
    for (int i : {-5120, -1, 0, 77, 255, 256, 5119}) EXPECT_EQ(a->clip_table[i], i < 0 ? 0 : i > 255 ? 255 : i) << i;
    // The same clamp over a narrower span, probed from -384 to 639; an index valid for the clip
    // table may lie outside this one.
    for (int i : {-384, -1, 0, 128, 255, 256, 639}) EXPECT_EQ(a->identity_table[i], i < 0 ? 0 : i > 255 ? 255 : i) << i;
    // Function choices are per decoder.
    EXPECT_NE(&a->pad_luma_borders, &b->pad_luma_borders);
}

TEST(DecoderContext, ScanSlotsFollowTheVersionAndTheTransform) {
    MemoryInput input;
    DecoderPtr mp43 = MakeDecoder("MP43", 16, 16, &input);
    DecoderPtr wmv3 = MakeDecoder("WMV3", 16, 16, &input);
    // MS-MPEG4: the zigzag scan of ISO/IEC 14496-2 and its alternates.
    EXPECT_EQ(mp43->scan_intra[0][2], 8);
    // Scan entries are positions 8 * row + column, so 8 is the first coefficient of the second
    // row. The plain zigzag reaches it at step 2, this alternate only at step 4, and the WMV3 scan
    // below already at step 1.
    EXPECT_EQ(mp43->scan_intra[1][4], 8);
    EXPECT_EQ(mp43->scan_intra[4], mp43->scan_intra[2]);
    EXPECT_EQ(mp43->scan_8x4, nullptr);
    EXPECT_EQ(mp43->dc_pred_bias, 0u);
    EXPECT_EQ(wmv3->scan_intra[0][1], 8);
    // Until the integer transform is chosen, the inter slot aliases the plain 8x8 scan; after the
    // reinstallation below it must point to the transposed one.
    EXPECT_EQ(wmv3->scan_inter_8x8, wmv3->scan_8x8);
    EXPECT_EQ(wmv3->dc_pred_bias, 1u);
    EXPECT_EQ(wmv3->escape_run_bias, 1u);
    // The integer transforms read transposed blocks.
    wmv3->integer_transform = 1;
    // Setting the flag alone moves no pointer. Both install calls must run again for the transform
    // and scan choices to follow it.
    wmv_install_transforms(wmv3.get());
    wmv_install_decoders(wmv3.get());
    EXPECT_EQ(wmv3->transform_integer_scan, 1u);
    EXPECT_EQ(wmv3->scan_inter_8x8, wmv3->scan_8x8_integer);
    for (int i = 0; i < 64; ++i) {
        const int p = wmv3->scan_8x8[i];
        // Swaps row and column: position 10, row 1 and column 2, becomes 2 * 8 + 1 = 17.
        EXPECT_EQ(wmv3->scan_8x8_integer[i], p % 8 * 8 + p / 8);
    }
    // An 8x4 entry 8r + c becomes 4c + r (8 stored rows of 4).
    for (int i = 0; i < 32; ++i) {
        const int p = wmv3->scan_8x4_dct[i];
        // For instance position 10, row 1 and column 2, becomes 2 * 4 + 1 = 9, and the last
        // position 31 stays 31, so the result keeps within 32 entries.
        EXPECT_EQ(wmv3->scan_8x4[i], p % 8 * 4 + p / 8);
    }
    // In a transposed block the top row's coefficients lie 8 apart, at 8, 16 and so on to 56. The
    // first is therefore at offset 8 and the k-th at k shifted left by 3.
    EXPECT_EQ(wmv3->ac_pred_offset_top, 8);
    EXPECT_EQ(wmv3->ac_pred_shift_top, 3);
}

struct GeometryCase {
    int width, height;
    bool mode_411;
    // Luma is padded up to whole macroblocks and then given 32 samples of border on every side.
    // For 170 x 100 this means 176 x 112 padded, a stride of 176 + 64 = 240, 112 + 64 = 176 rows,
    // and an origin of 32 * 240 + 32 = 7712.
    int padded_width, padded_height, luma_stride, luma_rows, luma_origin, chroma_width, chroma_height,
        chroma_stride, chroma_rows, chroma_origin, mb_width, mb_height;
    // 1 when width and height are both multiples of 16 as requested, before padding; 170 x 100
    // gives 0.
    std::uint32_t aligned;
};

void PrintTo(const GeometryCase& c, std::ostream* os) { *os << c.width << "x" << c.height << (c.mode_411 ? " 4:1:1" : ""); }

class Geometry : public ::testing::TestWithParam<GeometryCase> {};

TEST_P(Geometry, StridesOriginsAndPlanes) {
    const GeometryCase& g = GetParam();
    MemoryInput input;
    DecoderPtr d = MakeDecoder("WMV3", g.width, g.height, &input, g.mode_411 ? Bytes{0x20} : Bytes{0x00});
    EXPECT_EQ(d->mode_411, g.mode_411 ? 1u : 0u);
    EXPECT_EQ(d->padded_width, g.padded_width);
    EXPECT_EQ(d->padded_height, g.padded_height);
    EXPECT_EQ(d->luma_stride, g.luma_stride);
    EXPECT_EQ(d->luma_rows, g.luma_rows);
    EXPECT_EQ(d->luma_origin, g.luma_origin);
    EXPECT_EQ(d->chroma_width, g.chroma_width);
    EXPECT_EQ(d->chroma_height, g.chroma_height);
    EXPECT_EQ(d->chroma_stride, g.chroma_stride);
    EXPECT_EQ(d->chroma_rows, g.chroma_rows);
    EXPECT_EQ(d->chroma_origin, g.chroma_origin);
    EXPECT_EQ(d->mb_width, g.mb_width);
    EXPECT_EQ(d->mb_height, g.mb_height);
    EXPECT_EQ(d->size_mb_aligned, g.aligned);
    EXPECT_EQ(d->luma_mb_row_step, 16 * g.luma_stride);
    // Takes a pointer from the right block of a macroblock to the left block of the next block
    // row: 8 lines down and 8 samples back, 1912 bytes at a stride of 240.
    EXPECT_EQ(d->luma_block_row_back, 8 * g.luma_stride - 8);
    EXPECT_EQ(d->slice_mb_rows, g.mb_height);
    // The output keeps the requested width, 170 and not the padded 176.
    EXPECT_EQ(d->out_width, g.width);
    // Six frames of that geometry, every plane 32-byte aligned and inside
    // its allocation; the first current frame is black.
    for (const WmvFrame& f : d->frames) {
        // The allocation's address travels with the plane so that the guard size can use the
        // matching row count, luma or chroma.
        for (auto [plane, alloc, size] : {std::tuple{f.y, &f.alloc_y, g.luma_stride * g.luma_rows},
                                          std::tuple{f.u, &f.alloc_u, g.chroma_stride * g.chroma_rows},
                                          std::tuple{f.v, &f.alloc_v, g.chroma_stride * g.chroma_rows}}) {
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(plane) % 32, 0u);
            // The guard rows before and after the plane are inside too.
            const std::ptrdiff_t guard = kWmvGuardRows * (size / (alloc == &f.alloc_y ? g.luma_rows : g.chroma_rows));
            // Dividing the plane size by its rows gives back the stride, 49920 / 208 = 240, so the
            // guard is counted in whole rows. The bounds are inequalities because aligning the
            // plane may leave spare bytes in the allocation.
            EXPECT_GE(plane - guard, alloc->get());
            EXPECT_LE(plane + size + guard, alloc->get() + alloc->size());
        }
    }
    // The first luma byte and the last chroma byte both lie in the border, so the black fill, 0
    // for luma and 128 for chroma, must cover the whole plane and not just the picture.
    EXPECT_EQ(d->cur_y[0], 0);
    EXPECT_EQ(d->cur_u[g.chroma_stride * g.chroma_rows - 1], 128);
}

// Chroma has a border of 16. At 176 x 144 it is 88 x 72, with stride 120 and origin 16 * 120 + 16
// = 1936. In 4:1:1 it has a quarter of the width and the full height, 44 x 144, with stride 76 and
// origin 1232. The other rows cover a size that needs padding and the smallest size.
INSTANTIATE_TEST_SUITE_P(All, Geometry,
                         ::testing::Values(GeometryCase{176, 144, false, 176, 144, 240, 208, 7712, 88, 72, 120, 104, 1936,
                                                        11, 9, 1},
                                           GeometryCase{170, 100, false, 176, 112, 240, 176, 7712, 88, 56, 120, 88, 1936,
                                                        11, 7, 0},
                                           GeometryCase{176, 144, true, 176, 144, 240, 208, 7712, 44, 144, 76, 176, 1232,
                                                        11, 9, 1},
                                           GeometryCase{1, 1, false, 16, 16, 80, 80, 2592, 8, 8, 40, 40, 656, 1, 1, 0}),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

// After border extension every border byte of a row equals the row's edge
// pixel, and the rows above and below repeat the first and last rows, the
// guard rows beyond the border included.
TEST(FrameBorders, ReplicateTheEdgePixels) {
    for (const bool mode_411 : {false, true}) {
        MemoryInput input;
        DecoderPtr d = MakeDecoder("WMV3", 40, 24, &input, Bytes{static_cast<std::uint8_t>(mode_411 ? 0x20 : 0)});
        WmvFrame* f = d->cur_frame;
        // Writes the padded 48 x 32 area, not just 40 x 24, since the border starts from the
        // padded edge. Neighbouring samples differ, modulo 256, so a border copied from the next
        // row or column would show.
        for (std::int32_t y = 0; y < d->padded_height; ++y)
            for (std::int32_t x = 0; x < d->padded_width; ++x)
                f->y[d->luma_origin + y * d->luma_stride + x] = static_cast<std::uint8_t>(x * 7 + y * 13);
        for (std::int32_t y = 0; y < d->chroma_height; ++y)
            for (std::int32_t x = 0; x < d->chroma_width; ++x) {
                f->u[d->chroma_origin + y * d->chroma_stride + x] = static_cast<std::uint8_t>(x + 3 * y);
                f->v[d->chroma_origin + y * d->chroma_stride + x] = static_cast<std::uint8_t>(200 - x - y);
            }
        // Must follow the fill, because it copies the edge samples as they are at the time of the
        // call.
        wmv_pad_frame_borders(d.get(), f);
        // A failed assertion inside the lambda leaves only that call, so the remaining planes are
        // still checked.
        auto check = [](const std::uint8_t* plane, int stride, int rows, int border, int width, int height) {
            // Negative rows are valid here because the guard rows before the plane belong to its
            // allocation.
            for (int r = -kWmvGuardRows; r < rows + kWmvGuardRows; ++r) {
                const int y = std::min(std::max(r - border, 0), height - 1);
                for (int c = 0; c < stride; ++c) {
                    // Clamps to the nearest picture column: with a border of 32, column 10 gives x
                    // = 0 and is compared with column 32. Rows are clamped the same way, so
                    // corners take the corner sample.
                    const int x = std::min(std::max(c - border, 0), width - 1);
                    ASSERT_EQ(plane[r * stride + c], plane[(border + y) * stride + border + x]) << r << "," << c;
                }
            }
        };
        check(f->y, d->luma_stride, d->luma_rows, 32, d->padded_width, d->padded_height);
        check(f->u, d->chroma_stride, d->chroma_rows, 16, d->chroma_width, d->chroma_height);
        check(f->v, d->chroma_stride, d->chroma_rows, 16, d->chroma_width, d->chroma_height);
    }
}

// The WMV2 quarter-sample filter reads one row above and one column left
// of the 8x8 block's 4-tap reach: a vector of -63 half samples at the top
// left macroblock and +63 at the bottom right reach one row past the 32-row
// border, outside the plane. The guard rows hold it (the sanitizers see the
// read otherwise), padded like the border, so that a flat picture predicts
// flat there in every fraction case.
TEST(FrameBorders, Wmv2QuarterSampleCornersStayInTheGuard) {
    MemoryInput input;
    DecoderPtr d = MakeDecoder("WMV2", 32, 32, &input);
    // Each frame buffer is filled and padded, since the exchanges let any of them serve as the
    // reference.
    for (WmvFrame& f : d->frames) {
        for (std::int32_t y = 0; y < d->padded_height; ++y)
            std::memset(f.y + d->luma_origin + y * d->luma_stride, 77, static_cast<std::size_t>(d->padded_width));
        wmv_pad_frame_borders(d.get(), &f);
        const std::uint8_t* origin = f.y + d->luma_origin;
        const std::int32_t ls = d->luma_stride;
        // Block 0 of the first macroblock with (-63, -63) half samples, block
        // 3 of the last with (63, 63): integer offsets -32 and +31.
        const std::ptrdiff_t corners[2] = {-32 - 32 * static_cast<std::ptrdiff_t>(ls),
                                           (d->padded_width - 8 + 31) +
                                               static_cast<std::ptrdiff_t>(d->padded_height - 8 + 31) * ls};
        // With 32 x 32 luma the second corner block starts at row and column 55 from the origin
        // and ends at 62. The last border row is 63, so a read two rows below the block already
        // leaves the plane. The first block starts on the outermost border row, where one row
        // higher does the same.
        for (const std::ptrdiff_t at : corners)
            for (int xi = 0; xi < 2; ++xi)
                for (int yi = 0; yi < 2; ++yi)
                    for (int shift = 0; shift < 2; ++shift) {
                        // The output uses the plane's stride for its eight rows and starts at
                        // zero, so a sample the filter left unwritten would not pass for 77.
                        std::vector<std::uint8_t> out(static_cast<std::size_t>(8 * ls), 0);
                        d->mc->qpel_wmv2(out.data(), nullptr, origin + at, ls, xi, yi, shift);
                        for (int r = 0; r < 8; ++r)
                            for (int c = 0; c < 8; ++c)
                                ASSERT_EQ(out[static_cast<std::size_t>(r * ls + c)], 77) << at << " " << xi << yi << shift;
                    }
    }
}

TEST(FrameRoles, ExchangesRefreshThePlanePointers) {
    MemoryInput input;
    DecoderPtr d = MakeDecoder("WMV3", 32, 32, &input);
    WmvFrame* cur = d->cur_frame;
    WmvFrame* ref = d->ref_frame;
    WmvFrame* display = d->display_frame;
    WmvFrame* prev = d->display_frame_prev;
    // The current and reference frames trade places, and so do the two display frames, in a single
    // call.
    wmv_swap_reference_frames(d.get(), 1);
    EXPECT_EQ(d->cur_frame, ref);
    EXPECT_EQ(d->ref_frame, cur);
    EXPECT_EQ(d->display_frame, prev);
    EXPECT_EQ(d->display_frame_prev, display);
    // The context caches plane addresses beside the frame pointers. An exchange that left them
    // stale would send later reads and writes to the wrong buffer. The plain pointers address the
    // start of a plane, the origin ones its first picture sample.
    EXPECT_EQ(d->cur_y, ref->y);
    EXPECT_EQ(d->ref_y_origin, cur->y + d->luma_origin);
    EXPECT_EQ(d->display_prev_u, display->u);
    WmvFrame* future = d->future_frame;
    wmv_swap_current_and_future(d.get());
    EXPECT_EQ(d->cur_frame, future);
    // The first exchange made the old reference current, so this one moves it on to the future
    // role.
    EXPECT_EQ(d->future_y_origin, ref->y + d->luma_origin);
    wmv_swap_reference_and_future(d.get());
    // The third exchange brings that buffer back to the reference role, leaving the original
    // current frame as the future one.
    EXPECT_EQ(d->ref_v, ref->v);
    // Six distinct buffers whatever the exchanges.
    std::set<WmvFrame*> roles{d->cur_frame, d->ref_frame, d->future_frame, d->display_frame, d->display_frame_prev,
                              d->resample_frame};
    // A set drops duplicates, so two roles sharing one buffer would give a size below six.
    EXPECT_EQ(roles.size(), 6u);
}

}  // namespace
}  // namespace wmvtest
