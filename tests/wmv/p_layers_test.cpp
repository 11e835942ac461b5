// The WMV3 P macroblock header and P-picture services on bit strings made
// with the tests' BitWriter: what each macroblock kind reads, the vector
// reconstruction with its wrap and half-sample steps, the table choice by
// quantiser, the dequantisation rows, the row sync failure and the
// co-located inter flags.
#include "wmv/support/pb_writer.h"
#include "wmv_test_util.h"

namespace wmvtest {
namespace {

void Put(BitWriter& w, const WmvVlcTable& t, int symbol) {
    w.put(WmvCodeValue(t.codes[symbol]), static_cast<int>(WmvCodeLength(t.codes[symbol])));
}
int Length(const WmvVlcTable& t, int symbol) { return static_cast<int>(WmvCodeLength(t.codes[symbol])); }

class PLayers : public ::testing::Test {
protected:
    void SetUp() override {
        s.variable_size_transform = 1;
        d = MakeWmv3(input, WriteSequenceHeader(s), 64, 64);
    }
    // Reads a P picture header with raw MVTYPEMB and SKIPMB planes, then
    // starts the reader on `mbs` for the macroblock layer.
    void PictureThen(const PictureHeader& h, BitWriter mbs) {
        BitWriter w;
        WritePictureHeader(w, s, h, 4, 4);
        StartReader(d.get(), input, w.put(0, 8).align().build());
        d->coded_picture_type = kWmvPictureP;
        ASSERT_EQ(wmv_decode_picture_header(d.get()), WMV_OK);
        wmv_select_transform_vlcs(d.get(), d->quantizer);
        for (std::size_t i = 0; i < d->block_mv_x.size(); ++i) d->block_mv_x[i] = d->block_mv_y[i] = 0;
        for (std::size_t i = 0; i < d->mb_mv_x.size(); ++i) d->mb_mv_x[i] = d->mb_mv_y[i] = 0;
        bits = mbs.bits();
        StartReader(d.get(), input, mbs.put(0, 32).align().build());
        total = wmv_bitreader_bits_left(d->bit_reader);
    }
    std::uint64_t Read() const { return total - wmv_bitreader_bits_left(d->bit_reader); }
    PictureHeader Header(int mvmode, std::uint32_t ttmbf = 1) {
        PictureHeader h;
        h.kind = PictureKind::P;
        h.pqindex = 12;
        h.mvmode = mvmode;
        h.ttmbf = ttmbf;
        return h;
    }
    WmvMbInfo* Mb(int c, int r) { return &d->mb_info[static_cast<std::size_t>(r * 4 + c)]; }
    SequenceHeader s;
    MemoryInput input;
    DecoderPtr d;
    std::size_t bits = 0;
    std::uint64_t total = 0;
};

// A skipped one-vector macroblock whose predictor needs no hybrid bit reads
// nothing after its skip flag and takes the predicted vector in its four
// blocks.
TEST_F(PLayers, SkippedOneVectorMacroblockReadsOnlyItsFlag) {
    BitWriter w;
    w.put(1, 1);
    PictureThen(Header(MVMODE_1MV), w);
    // Neighbours of macroblock (1, 1): left block (1, 2), top (2, 1), C (4, 1).
    d->block_mv_x[2 * 8 + 1] = 6;
    d->block_mv_x[1 * 8 + 2] = 6;
    d->block_mv_x[1 * 8 + 4] = 6;
    d->block_mv_y[2 * 8 + 1] = d->block_mv_y[1 * 8 + 2] = d->block_mv_y[1 * 8 + 4] = -2;
    ASSERT_EQ(wmv_decode_p_mb_header(d.get(), Mb(1, 1), 1, 1), WMV_OK);
    EXPECT_EQ(Read(), 1u);
    EXPECT_EQ(Mb(1, 1)->coded_blocks, 0);
    for (int b : {2 * 8 + 2, 2 * 8 + 3, 3 * 8 + 2, 3 * 8 + 3}) {
        EXPECT_EQ(d->block_mv_x[static_cast<std::size_t>(b)], 6);
        EXPECT_EQ(d->block_mv_y[static_cast<std::size_t>(b)], -2);
    }
}

// A four-vector macroblock with CBPCY 0x30 reads no luma vector data; its
// vectors are the predicted ones; the chroma blocks are inter, so a TTMB
// symbol follows when the transform type is per macroblock.
TEST_F(PLayers, FourVectorMacroblockWithOnlyChromaCoded) {
    BitWriter w;
    w.put(1, 1).put(0, 1);  // four vectors, not skipped
    Put(w, d->vlc_cbpcy[0], 0x30);
    const int cbp_bits = Length(d->vlc_cbpcy[0], 0x30);
    Put(w, d->vlc_ttmb[1], 3);
    PictureThen(Header(MVMODE_MIXED, 0), w);
    ASSERT_EQ(d->transform_type_per_mb, 1u);
    ASSERT_EQ(wmv_decode_p_mb_header(d.get(), Mb(0, 0), 0, 0), WMV_OK);
    EXPECT_EQ(Read(), static_cast<std::uint64_t>(2 + cbp_bits + Length(d->vlc_ttmb[1], 3)));
    EXPECT_EQ(Mb(0, 0)->coded_blocks, 0x30);
    EXPECT_EQ((Mb(0, 0)->mb_flags >> 5) & 7u, 1u);  // symbol 3: 8x4, both halves
    for (int b : {0, 1, 8, 9}) EXPECT_EQ(d->block_mv_x[static_cast<std::size_t>(b)], 0);
}

// CBPCY 0x37 whose blocks 0, 1 and 2 carry intra vector data with
// coefficients (MVDATA symbol 72) and block 3 none: three intra luma blocks
// make the chroma intra too, coded = 0x37, the AC-prediction bit is read
// (block 1's left neighbour is intra) and no TTMB symbol.
TEST_F(PLayers, FourVectorMacroblockWithThreeIntraBlocks) {
    BitWriter w;
    w.put(1, 1).put(0, 1);
    Put(w, d->vlc_cbpcy[0], 0x37);
    for (int b = 0; b < 3; ++b) Put(w, d->vlc_mvdiff[0], 72);
    w.put(1, 1);  // ACPRED
    PictureThen(Header(MVMODE_MIXED, 0), w);
    ASSERT_EQ(wmv_decode_p_mb_header(d.get(), Mb(0, 0), 0, 0), WMV_OK);
    EXPECT_EQ(Read(), static_cast<std::uint64_t>(2 + Length(d->vlc_cbpcy[0], 0x37) + 3 * Length(d->vlc_mvdiff[0], 72) + 1));
    EXPECT_EQ(Mb(0, 0)->coded_blocks, 0x37);
    EXPECT_EQ(Mb(0, 0)->ac_pred, 1);
    EXPECT_EQ(d->block_mv_x[0], WMV_MV_INTRA);
    EXPECT_EQ(d->block_mv_x[9], 0);
    EXPECT_EQ(wmv_derive_chroma_mv(d.get(), 0, 0, 0), 1u);
}

// MVDATA symbol 35 (index 36: intra, no coefficients) reads the AC
// prediction bit, no pattern; coded_blocks 0 and mb_flags bit 1 set.
TEST_F(PLayers, IntraOneVectorMacroblockWithoutCoefficients) {
    BitWriter w;
    w.put(0, 1);  // not skipped
    Put(w, d->vlc_mvdiff[0], 35);
    w.put(1, 1);
    PictureThen(Header(MVMODE_1MV), w);
    ASSERT_EQ(wmv_decode_p_mb_header(d.get(), Mb(2, 2), 2, 2), WMV_OK);
    EXPECT_EQ(Read(), static_cast<std::uint64_t>(1 + Length(d->vlc_mvdiff[0], 35) + 1));
    EXPECT_EQ(Mb(2, 2)->coded_blocks, 0);
    EXPECT_NE(Mb(2, 2)->mb_flags & 2u, 0u);
    EXPECT_EQ(Mb(2, 2)->ac_pred, 1);
}

TEST_F(PLayers, BlockVectorsWrapAndHalfSampleSteps) {
    PictureThen(Header(MVMODE_1MV), BitWriter{});
    ASSERT_EQ(d->mv_range_x, 256);
    ASSERT_EQ(d->mv_mask_x, 511);
    // Hybrid choice 1 (the left block's vector 250) plus 10 wraps to -252.
    d->block_mv_x[2 * 8 + 1] = 250;
    std::uint32_t w = (1u << 30) | 10u;
    EXPECT_EQ(wmv_reconstruct_block_mv(d.get(), 2, 2, &w, 0), 0u);
    EXPECT_EQ(d->block_mv_x[2 * 8 + 2], -252);
    // Choice 1 next to an intra left block predicts (0, 0); choice 2 takes
    // the upper block's vector as stored, without pull-back.
    d->block_mv_x[2 * 8 + 1] = WMV_MV_INTRA;
    w = (1u << 30) | 3u;
    wmv_reconstruct_block_mv(d.get(), 2, 2, &w, 0);
    EXPECT_EQ(d->block_mv_x[2 * 8 + 2], 3);
    d->block_mv_x[1 * 8 + 0] = -200;
    d->block_mv_y[1 * 8 + 0] = 5;
    w = 2u << 30;
    wmv_reconstruct_block_mv(d.get(), 0, 2, &w, 0);
    EXPECT_EQ(d->block_mv_x[2 * 8 + 0], -200);
    EXPECT_EQ(d->block_mv_y[2 * 8 + 0], 5);
    // In a half-sample picture a differential of 3 moves the vector by 6.
    d->mv_mode = MVMODE_1MV_HALFPEL;
    d->block_mv_x[2 * 8 + 1] = 4;
    w = (1u << 30) | 3u | (0xFFFu << 16);  // (3, -1)
    wmv_reconstruct_block_mv(d.get(), 2, 2, &w, 0);
    EXPECT_EQ(d->block_mv_x[2 * 8 + 2], 10);
    EXPECT_EQ(d->block_mv_y[2 * 8 + 2], -2);
    // The intra marker goes into the horizontal store only.
    d->block_mv_y[5] = 77;
    w = 1u << 29;
    EXPECT_EQ(wmv_reconstruct_block_mv(d.get(), 5, 0, &w, 0), 1u);
    EXPECT_EQ(d->block_mv_x[5], WMV_MV_INTRA);
    EXPECT_EQ(d->block_mv_y[5], 77);
}

TEST_F(PLayers, TransformTablesChangeWithTheQuantiser) {
    const std::pair<int, int> classes[] = {{1, 0}, {4, 0}, {5, 1}, {12, 1}, {13, 2}, {31, 2}};
    for (const auto& [q, k] : classes) {
        wmv_select_transform_vlcs(d.get(), q);
        EXPECT_EQ(d->ttmb_vlc, &d->vlc_ttmb[k]) << q;
        EXPECT_EQ(d->ttblk_vlc, &d->vlc_ttblk[k]) << q;
        EXPECT_EQ(d->subblkpat_vlc, &d->vlc_subblkpat[2 - k]) << q;
    }
}

TEST(PDequantisation, RowsOfTheTables) {
    MemoryInput input;
    DecoderPtr wmv3 = MakeDecoder("WMV3", 16, 16, &input);
    DecoderPtr older = MakeDecoder("MP43", 16, 16, &input);
    auto rec = [](const DecoderPtr& d, bool uniform, int s) {
        return (uniform ? d->dequant_uniform : d->dequant_nonuniform)[s - 1];
    };
    EXPECT_EQ(rec(wmv3, true, 2).dc_step, 2);
    EXPECT_EQ(rec(older, true, 2).dc_step, 8);
    EXPECT_EQ(rec(wmv3, true, 10).dc_step, 8);
    EXPECT_EQ(rec(older, true, 10).dc_step, 8);
    EXPECT_EQ(rec(wmv3, false, 8).rounding, 4);
    EXPECT_EQ(rec(older, false, 8).rounding, 3);
    EXPECT_EQ(rec(wmv3, false, 8).value_plus_1, 12);
    EXPECT_EQ(rec(older, false, 8).value_minus_1, -11);
    EXPECT_EQ(rec(wmv3, true, 12).dc_step, 9);
    EXPECT_EQ(rec(wmv3, false, 63).value_plus_1, 94);
    EXPECT_EQ(rec(wmv3, true, 63).dc_step, 21);
}

// A wrong row sync marker in row 3 returns -100 with rows 0 to 2 decoded.
TEST(PPictureLoop, WrongRowMarkerInRowThree) {
    SequenceHeader s;
    s.sync_marker = 1;
    MemoryInput input;
    DecoderPtr d = MakeWmv3(input, WriteSequenceHeader(s), 64, 64);
    PictureHeader i;
    i.pqindex = 12;
    input.SetFrame(WritePicture(s, i, 64, 64));
    std::uint16_t ready = 0;
    ASSERT_EQ(wmv_decode_frame(d.get(), &ready, 0), WMV_OK);
    const std::uint8_t flat = d->cur_y[d->luma_origin];
    PictureHeader p;
    p.kind = PictureKind::P;
    p.pqindex = 12;
    BitWriter w;
    WritePictureHeader(w, s, p, 4, 4);
    for (int r = 0; r < 4; ++r) {
        if (r == 3) {
            w.put(0, 1).align().put(0x0000AC, 24);  // not a marker
            break;
        }
        if (r > 0) w.put(1, 1);
        for (int c = 0; c < 4; ++c) w.put(1, 1);  // skipped, zero vector
    }
    input.SetFrame(w.put(0, 32).build());
    EXPECT_EQ(wmv_decode_frame(d.get(), &ready, 0), WMV_ERR_BITSTREAM);
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x)
            ASSERT_EQ(d->cur_y[d->luma_origin + y * d->luma_stride + x], flat) << x << "," << y;
    EXPECT_NE(d->cur_y[d->luma_origin + 48 * d->luma_stride], flat);
}

// After a P picture, bit 14 of each macroblock's B record is clear exactly
// for the macroblocks with intra chroma.
TEST(PPictureLoop, ColocatedInterFlags) {
    const std::optional<RcvStream> r = ParseRcv(testsupport::ReadFile(WmvDataDir() / "p_overlap_176x144.rcv"));
    ASSERT_TRUE(r);
    MemoryInput input;
    DecoderPtr d = MakeWmv3(input, r->sequence_header, r->width, r->height);
    int intra = 0;
    for (std::size_t f = 0; f < 4; ++f) {
        input.SetFrame(r->frames[f]);
        std::uint16_t ready = 0;
        ASSERT_EQ(wmv_decode_frame(d.get(), &ready, 0), WMV_OK);
        if (f == 0) continue;
        for (std::int32_t i = 0; i < d->mb_count; ++i) {
            const bool chroma_intra = d->mb_mv_x[static_cast<std::size_t>(i)] == WMV_MV_INTRA;
            intra += chroma_intra ? 1 : 0;
            EXPECT_EQ((d->mb_b_info[static_cast<std::size_t>(i)].words[0] >> 14) & 1u, chroma_intra ? 0u : 1u);
        }
    }
    EXPECT_GT(intra, 10);
}

}  // namespace
}  // namespace wmvtest

namespace wmvtest {
namespace {

// Intra prediction inside P pictures: a neighbour counts only when intra,
// its values rescaled from its macroblock's quantiser (dequant_index 3, DC
// step 4) to the current one's (7, DC step 8): DC 100 gives 50, AC 30
// gives 13 and -30 gives -13; a neighbour in the same macroblock is copied.
TEST(PIntraPrediction, NeighboursAndRescaling) {
    MemoryInput input;
    DecoderPtr d = MakeWmv3(input, WriteSequenceHeader(SequenceHeader{}), 64, 64);
    d->coded_picture_type = kWmvPictureP;
    d->dequant_tables = d->dequant_uniform;
    for (std::size_t i = 0; i < d->block_mv_x.size(); ++i) d->block_mv_x[i] = 0;
    for (int i = 0; i < 16; ++i) d->mb_info[static_cast<std::size_t>(i)].dequant_index = 7;
    d->mb_info[1].dequant_index = 3;  // macroblock (1, 0)
    WmvMbInfo* m = &d->mb_info[5];    // macroblock (1, 1)
    m->ac_pred = 1;
    // Block (2, 2), block 0 of macroblock (1, 1): upper (2, 1) intra.
    d->block_mv_x[1 * 8 + 2] = WMV_MV_INTRA;
    std::int16_t* e = d->wmv3_intra_pred_y + 16 * (2 * 8 + 2);
    std::int16_t* upper = e - 16 * 8;
    for (int k = 0; k < 16; ++k) upper[k] = static_cast<std::int16_t>(k % 2 ? -30 : 30);
    upper[0] = upper[8] = 100;
    std::int16_t v[16] = {};
    std::int32_t dir = -1;
    std::uint32_t from_top = 0;
    EXPECT_EQ(wmv_intra_pred_luma(d.get(), m, e, 0, 2, 2, &dir, &from_top, v), 1u);
    EXPECT_EQ(from_top, 1u);
    EXPECT_EQ(dir, d->ac_pred_shift_top);
    EXPECT_EQ(v[0], 50);
    EXPECT_EQ(v[8], 50);
    EXPECT_EQ(v[2], 13);
    EXPECT_EQ(v[1], -13);
    // With AC prediction off the DC is still predicted (direction -1).
    m->ac_pred = 0;
    EXPECT_EQ(wmv_intra_pred_luma(d.get(), m, e, 0, 2, 2, &dir, &from_top, v), 1u);
    EXPECT_EQ(dir, -1);
    EXPECT_EQ(v[0], 50);
    // Block 3 predicted from block 1 above it copies its record.
    d->block_mv_x[2 * 8 + 3] = WMV_MV_INTRA;
    std::int16_t* e3 = d->wmv3_intra_pred_y + 16 * (3 * 8 + 3);
    for (int k = 0; k < 16; ++k) (e3 - 16 * 8)[k] = static_cast<std::int16_t>(k + 1);
    EXPECT_EQ(wmv_intra_pred_luma(d.get(), m, e3, 3, 3, 3, &dir, &from_top, v), 1u);
    for (int k = 0; k < 16; ++k) EXPECT_EQ(v[k], k + 1);
    // No intra neighbour: no predictor.
    for (std::size_t i = 0; i < d->block_mv_x.size(); ++i) d->block_mv_x[i] = 0;
    EXPECT_EQ(wmv_intra_pred_luma(d.get(), m, e, 0, 2, 2, &dir, &from_top, v), 0u);
    EXPECT_EQ(from_top, 1u);
}

}  // namespace
}  // namespace wmvtest
