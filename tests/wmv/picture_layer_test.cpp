// The intra picture layer around the blocks: the quantiser's DC scalers and
// default predictors, the macroblock header's coded-block prediction and
// table index, what an intra picture leaves for the next picture, row sync
// markers; the MS-MPEG4 and WMV1 header branches and intra extension; the
// MPEG-4-style sequence header.
#include "wmv/support/avi_frames.h"
#include "wmv_test_util.h"

namespace wmvtest {
namespace {

TEST(SetQuantizer, DcScalersAndDefaultPredictors) {
    struct Case {
        const char* fourcc;
        std::int32_t q;
        std::int32_t luma, chroma, luma_default, chroma_default;
    };
    for (const Case& c : {Case{"MP43", 4, 8, 8, 128, 128}, Case{"MP43", 5, 10, 9, 102, 114},
                          Case{"MP43", 8, 16, 10, 64, 102}, Case{"MP43", 24, 32, 18, 32, 57},
                          Case{"MP43", 31, 46, 25, 22, 41}, Case{"WMV1", 4, 8, 8, 128, 128},
                          Case{"WMV1", 5, 8, 9, 128, 114}, Case{"WMV1", 8, 10, 10, 102, 102},
                          Case{"WMV1", 31, 21, 22, 49, 47}, Case{"WMV2", 4, 8, 8, 128, 128},
                          Case{"WMV2", 7, 9, 10, 114, 102}, Case{"WMV2", 12, 12, 12, 85, 85}}) {
        MemoryInput input;
        DecoderPtr d = MakeDecoder(c.fourcc, 32, 32, &input);
        wmv_set_quantizer(d.get(), c.q);
        EXPECT_EQ(d->dc_step_luma, c.luma) << c.fourcc << " " << c.q;
        EXPECT_EQ(d->dc_step_chroma, c.chroma) << c.fourcc << " " << c.q;
        EXPECT_EQ(d->intra_pred_default_luma[0], c.luma_default) << c.fourcc << " " << c.q;
        EXPECT_EQ(d->intra_pred_default_luma[8], c.luma_default);
        EXPECT_EQ(d->intra_pred_default_chroma[0], c.chroma_default) << c.fourcc << " " << c.q;
        EXPECT_EQ(d->dequant_step, 2 * c.q);
        EXPECT_EQ(d->dequant_round, c.q % 2 ? c.q : c.q - 1);
        EXPECT_EQ(d->quantizer_even, c.q % 2 ? 0u : 1u);
    }
    // WMV3: the dequantisation record's DC step, defaults 0 with overlap.
    MemoryInput input;
    DecoderPtr d = MakeWmv3(input, WriteSequenceHeader(SequenceHeader{}));
    d->dequant_tables = d->dequant_nonuniform;
    wmv_set_quantizer(d.get(), 9);
    EXPECT_EQ(d->dc_step_luma, 10);
    EXPECT_EQ(d->dequant_step, 18);
    EXPECT_EQ(d->dequant_round, 9);
    EXPECT_EQ(d->intra_pred_default_chroma[0], 102);
    d->overlap_picture = 1;
    wmv_set_quantizer(d.get(), 9);
    EXPECT_EQ(d->intra_pred_default_luma[0], 0);
    EXPECT_EQ(d->intra_pred_default_chroma[8], 0);
}

// Coded-block prediction: a pattern code of 0 can still code luma blocks
// when the neighbours predict them; a macroblock whose six bits come out 0
// reads no table index even with per-macroblock tables.
TEST(IntraMbHeader, CodedBlockPredictionAndTableIndex) {
    MemoryInput input;
    DecoderPtr d = MakeDecoder("WMV1", 32, 32, &input);
    d->per_mb_ac_table = 1;
    WmvMbInfo* mb = d->mb_info.get();
    // Macroblock (1, 0) with a left neighbour whose blocks 1 and 3 are coded:
    // block 0 predicts a = 1 (b = t = 0), block 2 a = 1 as well.
    mb[0].coded_blocks = 0b010100;
    BitWriter w;
    w.put(1, 1);  // pattern symbol 0
    w.put(0, 1);  // no AC prediction
    w.put(0b11, 2);  // table index 2
    w.put(1, 1).put(0, 1);  // the next macroblock: symbol 0, no AC prediction
    const Bytes bytes = w.put(0, 16).build();
    StartReader(d.get(), input, bytes);
    ASSERT_EQ(wmv_decode_intra_mb_header(d.get(), &mb[1], 1, 0), WMV_OK);
    // Block 0: 1; block 1: a = block 0 = 1, b = t = 0: 1; block 2: a = 1
    // (left's block 3), b = 1 (left's block 1), t = block 0 = 1: 1; block 3:
    // a = block 2 = 1, b = block 0 = t = block 1: 1.
    EXPECT_EQ(mb[1].coded_blocks, 0b111100);
    EXPECT_EQ((mb[1].mb_flags >> 8) & 3, 2u);
    // Macroblock (0, 1) below an uncoded one: nothing coded, no index read.
    mb[0].coded_blocks = 0;
    ASSERT_EQ(wmv_decode_intra_mb_header(d.get(), &mb[2], 0, 1), WMV_OK);
    EXPECT_EQ(mb[2].coded_blocks, 0);
    EXPECT_EQ((mb[2].mb_flags >> 8) & 3, 0u);
    EXPECT_EQ(wmv_bitreader_bits_left(d->bit_reader), 8 * bytes.size() - 6);
    // An input that ends at the pattern code or the AC-prediction bit.
    StartReader(d.get(), input, Bytes{});
    EXPECT_EQ(wmv_decode_intra_mb_header(d.get(), &mb[3], 1, 1), WMV_ERR_HEADER);
}

Bytes CodedPicture(const SequenceHeader& s, const IntraPicture& p, int w, int h, WmvDecoder* d) {
    return WriteIntraPicture(s, p, w, h, TablesOf(*d));
}

// After an overlapped intra picture every vector slot holds the intra
// marker; with LOOPFILTER clear the skip bits are cleared, with it set kept.
TEST(IntraPicture, WhatItLeavesForTheNextPicture) {
    for (std::uint32_t loop : {0u, 1u}) {
        SequenceHeader s;
        s.overlap = 1;
        s.loop_filter = loop;
        MemoryInput input;
        DecoderPtr d = MakeWmv3(input, WriteSequenceHeader(s), 48, 32);
        for (std::size_t i = 0; i < d->mb_skip_bits.size(); ++i) d->mb_skip_bits[i] = 1;
        IntraPicture p;
        p.header.pqindex = 14;
        FillRandomMacroblocks(p, s, 48, 32, TablesOf(*d), 5);
        input.SetFrame(CodedPicture(s, p, 48, 32, d.get()));
        std::uint16_t ready = 0;
        ASSERT_EQ(wmv_decode_frame(d.get(), &ready, 0), WMV_OK);
        EXPECT_EQ(d->overlap_picture, 1u);
        for (std::size_t i = 0; i < d->block_mv_x.size(); ++i) EXPECT_EQ(d->block_mv_x[i], WMV_MV_INTRA);
        for (std::size_t i = 0; i < d->mb_mv_x.size(); ++i) EXPECT_EQ(d->mb_mv_x[i], WMV_MV_INTRA);
        EXPECT_EQ(d->intra_pred_default_luma[0], 0);
        for (std::size_t i = 0; i < d->mb_skip_bits.size(); ++i) EXPECT_EQ(d->mb_skip_bits[i], loop) << loop;
        EXPECT_EQ(d->output_in_display, 0u);
    }
}

// Row sync markers: an I picture reads one per row after the first, a BI
// picture none.
TEST(IntraPicture, SyncMarkersOfIAndBiPictures) {
    SequenceHeader s;
    s.sync_marker = 1;
    s.max_b_frames = 1;
    s.profile = 1;
    for (PictureKind kind : {PictureKind::I, PictureKind::BI}) {
        MemoryInput input;
        DecoderPtr d = MakeWmv3(input, WriteSequenceHeader(s), 32, 48);
        IntraPicture p;
        p.header.kind = kind;
        p.header.pqindex = 10;
        FillRandomMacroblocks(p, s, 32, 48, TablesOf(*d), 9);
        StartReader(d.get(), input, CodedPicture(s, p, 32, 48, d.get()));
        ASSERT_EQ(wmv_decode_picture_header(d.get()), WMV_OK);
        EXPECT_EQ(d->picture_type, kWmvPictureI);
        EXPECT_EQ(d->coded_picture_type, kind == PictureKind::BI ? kWmvPictureB : kWmvPictureI);
        EXPECT_EQ(wmv_decode_i_picture(d.get()), WMV_OK);
        // Every bit but the stuffing consumed.
        EXPECT_LT(wmv_bitreader_bits_left(d->bit_reader), 9u);
        // A bad marker in an I picture stops it with -100.
        if (kind == PictureKind::I) {
            Bytes bytes = CodedPicture(s, p, 32, 48, d.get());
            s.sync_marker = 0;  // the same macroblocks without the marker bits
            Bytes plain = CodedPicture(s, p, 32, 48, d.get());
            s.sync_marker = 1;
            StartReader(d.get(), input, plain);
            ASSERT_EQ(wmv_decode_picture_header(d.get()), WMV_OK);
            EXPECT_NE(wmv_decode_i_picture(d.get()), WMV_OK);
        }
    }
}

// The MS-MPEG4 and WMV1 header branches.
struct LegacyHeaderBits {
    std::uint32_t type = 0, pquant = 9, slice = 23;
    bool extension = true;
    std::uint32_t frame_rate = 25, bit_rate = 195, rounding = 1;
};

TEST(LegacyHeaders, TablesExtensionAndRounding) {
    // WMV1 reads the per-macroblock table bit only after a bit rate above
    // 50 kbit/s; version 3 never.
    for (std::uint32_t rate : {51u, 50u}) {
        MemoryInput input;
        DecoderPtr d = MakeDecoder("WMV1", 176, 144, &input);
        BitWriter w;
        w.put(0, 2).put(9, 5).put(23, 5).put(25, 5).put(rate, 11).put(1, 1);
        if (rate > 50) w.put(0, 1);
        w.put(0b10, 2).put(0b11, 2).put(1, 1).put(0, 8);
        StartReader(d.get(), input, w.build());
        ASSERT_EQ(wmv_decode_picture_header(d.get()), WMV_OK);
        EXPECT_EQ(d->transtab_flag, rate > 50 ? 1u : 0u);
        EXPECT_EQ(d->ac_table_index, 1u);
        EXPECT_EQ(d->intra_ac_table_index[2], 2u);
        EXPECT_EQ(d->dc_table_index, 1u);
        EXPECT_EQ(d->inter_intra_pred, 1u);  // 176 x 144 below 76800 pixels, <= 128 kbit/s
        EXPECT_EQ(d->rounding_control, 1u);
    }
    // A frame rate from the extension keeps one given at creation.
    {
        MemoryInput input;
        WmvDecoder* raw = nullptr;
        ASSERT_EQ(wmv_create_decoder(&raw, &input, WmvFourcc("WMV1"), 15.0f, 0, 32, 32, 0, nullptr, 0, 0), WMV_OK);
        DecoderPtr d(raw);
        BitWriter w;
        w.put(0, 2).put(9, 5).put(23, 5).put(25, 5).put(300, 11).put(0, 1).put(0, 1).put(0, 3).put(0, 8);
        StartReader(d.get(), input, w.build());
        ASSERT_EQ(wmv_decode_picture_header(d.get()), WMV_OK);
        EXPECT_EQ(d->frame_rate_int, 15);
        EXPECT_EQ(d->bit_rate_kbps, 300);
        EXPECT_EQ(d->inter_intra_pred, 0u);
    }
    // Version 3 reads no per-macroblock bit; inter pictures: skip bit, the
    // tables, the vector table; P pictures invert the rounding, type 2
    // (decoded as inter) does not.
    MemoryInput input;
    DecoderPtr d = MakeDecoder("MP43", 32, 32, &input);
    StartReader(d.get(), input, BitWriter().put(0, 2).put(9, 5).put(23, 5).put(0, 1).put(0b10, 2).put(0, 1).put(0, 8).build());
    ASSERT_EQ(wmv_decode_picture_header(d.get()), WMV_OK);
    EXPECT_EQ(d->ac_table_index, 0u);
    EXPECT_EQ(d->intra_ac_table_index[0], 1u);
    EXPECT_EQ(d->rounding_control, 1u);
    for (std::uint32_t type : {1u, 2u, 1u}) {
        const std::uint32_t before = d->rounding_control;
        StartReader(d.get(), input,
                    BitWriter().put(type, 2).put(9, 5).put(0, 1).put(0b11, 2).put(1, 1).put(1, 1).put(0, 8).build());
        ASSERT_EQ(wmv_decode_picture_header(d.get()), WMV_OK);
        EXPECT_EQ(d->coded_picture_type, static_cast<std::int32_t>(type));
        EXPECT_EQ(d->skip_bit_coded, 0u);
        EXPECT_EQ(d->ac_table_index, 2u);
        EXPECT_EQ(d->intra_ac_table_index[1], 2u);
        EXPECT_EQ(d->dc_table_index, 1u);
        EXPECT_EQ(d->mv_table_index, 1u);
        EXPECT_EQ(d->rounding_control, type == 1 ? before ^ 1u : before);
    }
    // A slice code below 23 refuses the first intra picture.
    MemoryInput input2;
    DecoderPtr e = MakeDecoder("MP43", 32, 32, &input2);
    StartReader(e.get(), input2, BitWriter().put(0, 2).put(9, 5).put(22, 5).put(0, 8).build());
    EXPECT_EQ(wmv_decode_picture_header(e.get()), WMV_ERR_STREAM);
    EXPECT_EQ(e->slice_setup_done, 0u);
}

// A WMV1 extension cut short takes its defaults and the header returns 0;
// an MS-MPEG4 intra picture whose data ends before the extension gives 30
// frames per second, 500 kbit/s and the rounding switch off.
TEST(LegacyHeaders, ExtensionDefaults) {
    {
        MemoryInput input;
        DecoderPtr d = MakeDecoder("WMV1", 32, 32, &input);
        StartReader(d.get(), input, BitWriter().put(0, 2).put(9, 5).put(23, 5).put(25, 5).build());
        EXPECT_EQ(wmv_decode_picture_header(d.get()), WMV_OK);
        EXPECT_EQ(d->frame_rate_int, 30);
        EXPECT_EQ(d->bit_rate_kbps, 500);
        EXPECT_EQ(d->mc_rounding_enabled, 0u);
    }
    for (bool extension : {true, false}) {
        MemoryInput input;
        DecoderPtr d = MakeDecoder("MP43", 48, 32, &input);
        IntraPicture p;
        p.version = 3;
        p.legacy.extension = extension;
        p.legacy.frame_rate = 24;
        p.legacy.bit_rate = 800;
        FillRandomMacroblocks(p, SequenceHeader{}, 48, 32, TablesOf(*d), 3);
        input.SetFrame(WriteIntraPicture(SequenceHeader{}, p, 48, 32, TablesOf(*d)));
        std::uint16_t ready = 0;
        ASSERT_EQ(wmv_decode_frame(d.get(), &ready, 0), WMV_OK);
        EXPECT_EQ(d->frame_rate_int, extension ? 24 : 30);
        EXPECT_EQ(d->bit_rate_kbps, extension ? 800 : 500);
        EXPECT_EQ(d->mc_rounding_enabled, extension ? 1u : 0u);
    }
}

// The MPEG-4-style sequence header, read by direct calls.
Bytes VolHeader(int width, int height, std::uint32_t aspect = 1, std::uint32_t width_marker = 1,
                std::uint32_t shape = 0) {
    BitWriter w;
    w.put(0x000001, 24).put(0, 3).put(0, 5);        // video object start code 0x00
    w.put(0x000001, 24).put(2, 4).put(0, 4);        // layer start code 0x20
    w.put(0, 1).put(1, 8).put(0, 1).put(aspect, 4);  // random access, type, identifier, aspect
    w.put(0, 1).put(shape, 2).put(1, 1);             // control, shape, marker
    w.put(25, 16).put(1, 1).put(0, 1).put(1, 1);     // resolution, marker, fixed rate, marker
    w.put(static_cast<std::uint32_t>(width), 13).put(width_marker, 1);
    w.put(static_cast<std::uint32_t>(height), 13).put(1, 1);
    w.put(0, 1).put(1, 1).put(0, 1).put(0, 1).put(0, 1).put(1, 1).put(1, 1).put(0, 1).put(0, 1);
    return w.align().build();
}

TEST(Mpeg4VolHeader, SizeAndRequiredValues) {
    struct Case {
        const char* what;
        Bytes bytes;
        WmvStatus status;
        std::int32_t width, height;
    };
    const Bytes valid = VolHeader(176, 144);
    EXPECT_EQ(valid[0], 0x00);
    EXPECT_EQ(valid[3], 0x00);
    EXPECT_EQ(valid[7], 0x20);
    const Case cases[] = {
        {"176 x 144", valid, WMV_OK, 176, 144},
        {"aspect information 2", VolHeader(176, 144, 2), WMV_ERR_HEADER, 200, 160},
        {"marker after the width 0", VolHeader(176, 144, 1, 0), WMV_ERR_HEADER, 176, 160},
        {"a shape that is not rectangular reads as rectangular", VolHeader(176, 144, 1, 1, 3), WMV_OK, 176, 144},
        {"a size above the padded size is ignored", VolHeader(400, 144), WMV_OK, 200, 144},
        {"a width of 0 is ignored", VolHeader(0, 144), WMV_OK, 200, 144},
        {"a height of 0 is ignored", VolHeader(176, 0), WMV_OK, 176, 160},
        {"empty", Bytes{}, WMV_ERR_HEADER, 200, 160},
        {"a wrong start code", Bytes{0, 0, 2, 0}, WMV_ERR_HEADER, 200, 160},
    };
    for (const Case& c : cases) {
        for (const char* fourcc : {"MP43", "WMV1"}) {
            MemoryInput input;
            DecoderPtr d = MakeDecoder(fourcc, 200, 160, &input);
            StartReader(d.get(), input, c.bytes, {5});
            EXPECT_EQ(wmv_decode_mpeg4_vol_header(d.get()), c.status) << c.what;
            EXPECT_EQ(d->width, c.width) << c.what;
            EXPECT_EQ(d->height, c.height) << c.what;
            EXPECT_EQ(d->padded_width, 208) << "the buffers keep the creation size";
            // The sequence-header entry ignores the result.
            input.SetFrame(c.bytes);
            EXPECT_EQ(wmv_decode_sequence_header(d.get()), WMV_OK) << c.what;
        }
    }
}

// A key frame decoded after a header whose size reads 0 still gives its
// picture: the header keeps the creation size (a size of 0 would have left
// the conversion writing nothing and reporting success).
TEST(Mpeg4VolHeader, AZeroSizeKeepsThePictureWhole) {
    const std::optional<AviVideo> v = ReadAviVideo(testsupport::ReadFile(WmvDataDir() / "ff_wmv1_q5_176x144.avi"));
    ASSERT_TRUE(v);
    const std::vector<Bytes> ref =
        SplitI420(ReadGzipFile(WmvDataDir() / "ff_wmv1_q5_176x144.yuv.gz"), v->width, v->height);
    ASSERT_FALSE(ref.empty());
    for (const auto& [w, h] : {std::pair{0, 0}, std::pair{0, 144}, std::pair{176, 0}}) {
        MemoryInput input;
        DecoderPtr d = MakeDecoder("WMV1", 176, 144, &input);
        input.SetFrame(VolHeader(w, h));
        ASSERT_EQ(wmv_decode_sequence_header(d.get()), WMV_OK);
        EXPECT_EQ(wmv_get_width(d.get()), 176);
        EXPECT_EQ(wmv_get_height(d.get()), 144);
        input.SetFrame(v->frames[0]);
        std::uint16_t ready = 0;
        ASSERT_EQ(wmv_decode_frame(d.get(), &ready, 0), WMV_OK);
        Bytes out(176 * 144 * 3 / 2, 0xAB);
        ASSERT_EQ(wmv_get_output_frame(d.get(), WmvFourcc("I420"), 12, 0, 0, out.data(), out.size()), WMV_OK);
        EXPECT_GE(PlanePsnr(PlaneOf(out, 176, 144, 0), PlaneOf(ref[0], 176, 144, 0)), 45) << w << " x " << h;
    }
}

}  // namespace
}  // namespace wmvtest
