// The picture header: the skeleton every version shares and the WMV3
// syntax, read from writer output and from hand-made bit strings.
#include <random>

#include "wmv_test_util.h"

namespace wmvtest {
namespace {

// Feeds picture headers to the decoder as bit strings and checks the status and the decoder fields
// they leave behind. In the WMV3 tests the fixture builds a decoder from a sequence header, then
// either serialises a PictureHeader with the writer or takes hand-made bits, and parses the header
// alone with no macroblock decoding. Use has to come first, because the other helpers need both
// the decoder and the sequence header it stores. The decoder lives on between reads within a test,
// so what one header leaves behind can affect the next, as the rounding control test relies on.
// The tests for older versions and for slice set-up make their own decoders instead.
class PictureHeaderTest : public ::testing::Test {
protected:
    // Stores the sequence header for the writer and builds the decoder from the same one, so both
    // sides agree on which optional elements a picture header carries. The default 48x48 is 3 by 3
    // macroblocks, which is why the hand-filled bitplanes in these tests have nine entries. A
    // second call replaces the decoder and with it all state from earlier pictures.
    void Use(const SequenceHeader& s, int width = 48, int height = 48) {
        seq = s;
        d = MakeWmv3(input, WriteSequenceHeader(s), width, height);
    }
    // Restarts the bit reader on the given bytes but keeps the decoder, so fields from an earlier
    // header stay unless this one overwrites them.
    WmvStatus Read(const Bytes& bits) {
        StartReader(d.get(), input, bits);
        return wmv_decode_picture_header(d.get());
    }
    // Takes the macroblock dimensions from the decoder, so the planes in the header are coded for
    // the size the parser expects.
    WmvStatus ReadWritten(const PictureHeader& p) {
        BitWriter w;
        WritePictureHeader(w, seq, p, d->mb_width, d->mb_height);
        w.put(0, 16);  // macroblock data follows a header
        return Read(w.build());
    }
    // Declared before the decoder: members are destroyed in reverse order, so the input outlives
    // the decoder made with it.
    MemoryInput input;
    SequenceHeader seq;
    DecoderPtr d;
};

// Covers the whole code space of the B fraction except 127. The sequence must allow B pictures, or
// the picture type could not be coded.
TEST_F(PictureHeaderTest, BFractionCodes) {
    SequenceHeader s;
    s.max_b_frames = 3;
    Use(s);
    // 1111110 is invalid.
    PictureHeader b;
    b.kind = PictureKind::B;
    b.bfraction = 126;
    EXPECT_EQ(ReadWritten(b), WMV_ERR_BITSTREAM);
    // Every short and long code gives its fraction and 256 / denominator.
    const int nums[21] = {1, 1, 2, 1, 3, 1, 2, 3, 4, 1, 5, 1, 2, 3, 4, 5, 6, 1, 3, 5, 7};
    const int dens[21] = {2, 3, 3, 4, 4, 5, 5, 5, 5, 6, 6, 7, 7, 7, 7, 7, 7, 8, 8, 8, 8};
    // Indexed by the denominator and rounded to nearest: 256 / 6 is 42.67 and gives 43, 256 / 5 is
    // 51.2 and gives 51. Entries 0 and 1 are fillers, as the smallest denominator in the table is
    // 2.
    const int inverse[9] = {0, 256, 128, 85, 64, 51, 43, 37, 32};
    for (int i = 0; i < 21; ++i) {
        // Indices 0 to 6 are the 3-bit codes themselves. From 7 on, the code is 7 bits long, a 111
        // prefix and four more bits: index 7 gives 112 (1110000) and index 20 gives 125 (1111101).
        b.bfraction = i < 7 ? static_cast<std::uint32_t>(i) : static_cast<std::uint32_t>(105 + i);
        ASSERT_EQ(ReadWritten(b), WMV_OK) << i;
        EXPECT_EQ(d->coded_picture_type, kWmvPictureB);
        // A B picture counts as an inter picture here, so the picture type is P and just the coded
        // type tells the two apart.
        EXPECT_EQ(d->picture_type, kWmvPictureP);
        EXPECT_EQ(d->intra_only_flag, 0u);
        EXPECT_EQ(d->b_fraction_num, nums[i]) << i;
        EXPECT_EQ(d->b_fraction_den, dens[i]) << i;
        EXPECT_EQ(d->b_fraction_inv, inverse[dens[i]]) << i;
    }
}

// The sequence has multires on and the fullness is not zero, so a parser that read a resolution
// element or missed the fullness would be out of step, and the table indices checked below would
// come from the wrong bits.
TEST_F(PictureHeaderTest, BIPictureIsIntraWithBufferFullnessAndNoResolution) {
    SequenceHeader s;
    s.max_b_frames = 1;
    s.multires = 1;
    s.overlap = 1;
    Use(s);
    PictureHeader bi;
    bi.kind = PictureKind::BI;
    bi.buffer_fullness = 0x55;
    bi.pqindex = 20;
    bi.transacfrm = 2;
    bi.transacfrm2 = 1;
    bi.transdctab = 1;
    ASSERT_EQ(ReadWritten(bi), WMV_OK);
    EXPECT_EQ(d->coded_picture_type, kWmvPictureB);
    EXPECT_EQ(d->picture_type, kWmvPictureI);
    EXPECT_EQ(d->intra_only_flag, 1u);
    // With the implicit quantiser, PQINDEX 9 to 28 map to three less, so 20 becomes 17.
    EXPECT_EQ(d->quantizer, 17);
    EXPECT_EQ(d->overlap_picture, 1u);  // as for I pictures: quantiser 9 or more
    EXPECT_EQ(d->ac_table_index, 2u);
    EXPECT_EQ(d->intra_ac_table_index[2], 1u);
    EXPECT_EQ(d->dc_table_index, 1u);
    EXPECT_EQ(d->rounding_control, 1u);
    // A B picture has no overlap smoothing.
    PictureHeader b;
    // Same decoder and same PQINDEX as the BI picture before, which left the overlap flag at 1.
    // The flag must therefore be cleared because of the picture type, not because of the
    // quantiser.
    b.kind = PictureKind::B;
    b.pqindex = 20;
    ASSERT_EQ(ReadWritten(b), WMV_OK);
    EXPECT_EQ(d->overlap_picture, 0u);
}

// One PQINDEX with the flags around it and the expected outcome. The modes show in the cases: 0
// derives uniform or non-uniform from PQINDEX, 1 takes it from the PQUANTIZER bit, 2 is
// non-uniform and 3 is uniform.
struct QuantCase {
    std::uint32_t mode;  // the sequence's 2-bit quantiser mode
    std::uint32_t pqindex, halfqp, pquantizer;
    WmvStatus status;
    std::int32_t quantizer;
    std::uint32_t uniform, half_step;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the readable text in
// place of the raw bytes of the struct.
void PrintTo(const QuantCase& c, std::ostream* os) { *os << "mode " << c.mode << " pqindex " << c.pqindex; }

class Quantizer : public PictureHeaderTest, public ::testing::WithParamInterface<QuantCase> {};

TEST_P(Quantizer, FromPqindex) {
    const QuantCase& c = GetParam();
    SequenceHeader s;
    s.quantizer = c.mode;
    Use(s);
    PictureHeader p;
    p.pqindex = c.pqindex;
    p.halfqp = c.halfqp;
    p.pquantizer = c.pquantizer;
    // The status and the quantiser are checked for refused headers too: PQINDEX 0 must leave the
    // quantiser at 0 in the new decoder. The remaining fields are compared just for accepted
    // headers.
    EXPECT_EQ(ReadWritten(p), c.status);
    EXPECT_EQ(d->quantizer, c.quantizer);
    if (c.status != WMV_OK) return;
    EXPECT_EQ(d->pq_index, static_cast<std::int32_t>(c.pqindex));
    EXPECT_EQ(d->quantizer_uniform, c.uniform);
    EXPECT_EQ(d->half_step, c.half_step);
    // Addresses are compared, so the decoder has to point at the right one of its own tables;
    // equal contents elsewhere would not do.
    EXPECT_EQ(d->dequant_tables, c.uniform ? d->dequant_uniform : d->dequant_nonuniform);
    // The high-rate sets replace entry 0 of both set arrays up to PQINDEX 8.
    EXPECT_EQ(d->ac_table_sets[0], &d->rl_sets[c.pqindex <= 8 ? 7 : 2]);
    // PQINDEX decides this, not the quantiser derived from it: 8 selects sets 7 and 6, while 9
    // selects sets 2 and 3 although its implicit quantiser is just 6.
    EXPECT_EQ(d->intra_ac_table_sets[0], &d->rl_sets[c.pqindex <= 8 ? 6 : 3]);
}

// The implicit cases sit on both sides of each change in the mapping: 8 stays 8 and uniform, 9
// drops to 6 and non-uniform, 28 gives 25, 29 gives 27 and 31 gives 31. In the explicit modes
// PQINDEX is the quantiser itself, so 9 stays 9 and 20 stays 20.
INSTANTIATE_TEST_SUITE_P(
    All, Quantizer,
    ::testing::Values(QuantCase{0, 0, 0, 0, WMV_ERR_HEADER, 0, 0, 0}, QuantCase{0, 1, 1, 0, WMV_OK, 1, 1, 1},
                      QuantCase{0, 8, 0, 0, WMV_OK, 8, 1, 0}, QuantCase{0, 9, 0, 0, WMV_OK, 6, 0, 0},
                      QuantCase{0, 12, 0, 0, WMV_OK, 9, 0, 0}, QuantCase{0, 28, 0, 0, WMV_OK, 25, 0, 0},
                      QuantCase{0, 29, 0, 0, WMV_OK, 27, 0, 0}, QuantCase{0, 31, 0, 0, WMV_OK, 31, 0, 0},
                      QuantCase{1, 9, 0, 1, WMV_OK, 9, 1, 0}, QuantCase{1, 5, 1, 0, WMV_OK, 5, 0, 1},
                      QuantCase{2, 20, 0, 0, WMV_OK, 20, 0, 0}, QuantCase{3, 20, 0, 0, WMV_OK, 20, 1, 0},
                      QuantCase{3, 0, 0, 0, WMV_ERR_HEADER, 0, 0, 0}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

TEST_F(PictureHeaderTest, PqindexNineHasNoHalfStepAndNoOverlap) {
    SequenceHeader s;
    s.overlap = 1;
    Use(s);
    // PQINDEX 9 (01001) is followed at once by the intra tail: no HALFQP bit.
    BitWriter w;
    // In order: frame count, PTYPE, buffer fullness, PQINDEX, then 11 for AC table 2, 10 for intra
    // AC table 1, and 1 for DC table 1. If a HALFQP bit were read by mistake, it would take the
    // first 1, and the rest would read 11, 0, 1, giving intra AC table 0 instead of 1.
    w.put(0, 2).put(0, 1).put(0, 7).put(9, 5).put(0b11, 2).put(0b10, 2).put(1, 1).put(0, 8);
    ASSERT_EQ(Read(w.build()), WMV_OK);
    EXPECT_EQ(d->quantizer, 6);
    EXPECT_EQ(d->quantizer_uniform, 0u);
    EXPECT_EQ(d->half_step, 0u);
    // Overlap is on in the sequence, but quantiser 6 is below the 9 it needs.
    EXPECT_EQ(d->overlap_picture, 0u);
    EXPECT_EQ(d->intra_pred_default_luma[0], 128);
    EXPECT_EQ(d->ac_table_index, 2u);
    EXPECT_EQ(d->intra_ac_table_index[0], 1u);
    EXPECT_EQ(d->dc_table_index, 1u);
}

TEST_F(PictureHeaderTest, MvRangeCodes) {
    SequenceHeader s;
    s.extended_mv = 1;
    Use(s);
    // Horizontal vector width in bits for each MVRANGE code; the steps are uneven, 10 to 12 in the
    // middle.
    const int bits_x[4] = {9, 10, 12, 13};
    for (std::uint32_t r = 0; r < 4; ++r) {
        PictureHeader p;
        p.kind = r % 2 ? PictureKind::P : PictureKind::I;
        p.mvrange = r;
        p.skip = Bitplane{1, 1, std::vector<std::uint8_t>(9, 1)};
        ASSERT_EQ(ReadWritten(p), WMV_OK);
        EXPECT_EQ(d->mv_range_index, static_cast<std::int32_t>(r));
        EXPECT_EQ(d->mv_range_bits_x, bits_x[r]);
    }
}

// The bits are a string of 0 and 1 characters, since the codes differ in length and their leading
// zeros matter.
struct MvModeCase {
    std::uint32_t pqindex;  // implicit quantiser
    const char* bits;       // MVMODE (and MVMODE2)
    std::int32_t mv_mode;
    std::uint32_t intensity;
};

void PrintTo(const MvModeCase& c, std::ostream* os) { *os << "pqindex " << c.pqindex << " code " << c.bits; }

class MvMode : public PictureHeaderTest, public ::testing::WithParamInterface<MvModeCase> {};

TEST_P(MvMode, ByQuantiser) {
    const MvModeCase& c = GetParam();
    Use(SequenceHeader{});
    BitWriter w;
    w.put(0, 2).put(1, 1).put(c.pqindex, 5);
    // HALFQP exists only up to PQINDEX 8, so the hand-made header has to follow the same rule to
    // stay aligned.
    if (c.pqindex <= 8) w.put(0, 1);
    for (const char* b = c.bits; *b; ++b) w.put(*b == '1', 1);
    // LUMSCALE and LUMSHIFT come directly after MVMODE2, six bits each: 101010 is 42 and 000111 is
    // 7.
    if (c.intensity) w.put(0b101010, 6).put(0b000111, 6);
    // Norm-2 planes of 9 zeros: INVERT 0, IMODE 10, one raw bit, four pairs.
    const auto zero_plane = [&w] { w.put(0, 1).put(0b10, 2).put(0, 5); };
    // Mixed mode adds a plane with the motion vector type of each macroblock, ahead of the skip
    // plane that each P header here has.
    if (c.mv_mode == MVMODE_MIXED) zero_plane();
    zero_plane();
    w.put(0, 4).put(0, 1).put(0, 1).put(0, 16);  // MVTAB, CBPTAB, TRANSACFRM, TRANSDCTAB
    ASSERT_EQ(Read(w.build()), WMV_OK);
    EXPECT_EQ(d->mv_mode, c.mv_mode);
    EXPECT_EQ(d->intensity_comp, c.intensity);
    if (c.intensity) {
        EXPECT_EQ(d->lum_scale, 42);
        EXPECT_EQ(d->lum_shift, 7);
    }
}

// PQINDEX 15 and 16 give quantisers 12 and 13, and the meaning of the codes changes between them:
// 1 is MVMODE_1MV at 15 but MVMODE_1MV_HALFPEL_BILINEAR at 16. The prefix 0001 signals intensity
// compensation, and a second mode code follows it: 00011 is 0001 then 1, and 0001000 is 0001 then
// 000.
INSTANTIATE_TEST_SUITE_P(
    All, MvMode,
    ::testing::Values(MvModeCase{15, "1", MVMODE_1MV, 0}, MvModeCase{15, "01", MVMODE_MIXED, 0},
                      MvModeCase{15, "001", MVMODE_1MV_HALFPEL, 0}, MvModeCase{15, "0000", MVMODE_1MV_HALFPEL_BILINEAR, 0},
                      MvModeCase{16, "1", MVMODE_1MV_HALFPEL_BILINEAR, 0}, MvModeCase{16, "01", MVMODE_1MV, 0},
                      MvModeCase{16, "001", MVMODE_1MV_HALFPEL, 0}, MvModeCase{16, "0000", MVMODE_MIXED, 0},
                      MvModeCase{15, "00011", MVMODE_1MV, 1}, MvModeCase{16, "00011", MVMODE_1MV_HALFPEL_BILINEAR, 1},
                      MvModeCase{15, "0001000", MVMODE_1MV_HALFPEL_BILINEAR, 1},
                      MvModeCase{16, "0001000", MVMODE_MIXED, 1}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

// The bits themselves are well formed; the refusal comes from the profile, so the status is the
// stream error and not the bitstream error of an invalid code.
TEST_F(PictureHeaderTest, IntensityCompensationIsRefusedInSimpleProfile) {
    SequenceHeader s;
    s.profile = 0;
    s.fast_uv_mc = 1;
    Use(s);
    PictureHeader p;
    p.kind = PictureKind::P;
    p.intensity = true;
    p.mvmode = MVMODE_1MV;
    p.skip = Bitplane{1, 1, std::vector<std::uint8_t>(9, 1)};
    EXPECT_EQ(ReadWritten(p), WMV_ERR_STREAM);
}

TEST_F(PictureHeaderTest, TransformTypeOfThePicture) {
    SequenceHeader s;
    s.variable_size_transform = 1;
    Use(s);
    // TTFRM is a 2-bit code, but the decoder stores its own type values, in which code 3 becomes
    // 4.
    const int types[4] = {0, 1, 2, 4};
    for (std::uint32_t ttfrm = 0; ttfrm < 4; ++ttfrm) {
        PictureHeader p;
        p.kind = PictureKind::P;
        p.skip = Bitplane{5, 0, std::vector<std::uint8_t>(9, 1)};
        p.ttmbf = 1;
        p.ttfrm = ttfrm;
        ASSERT_EQ(ReadWritten(p), WMV_OK);
        EXPECT_EQ(d->transform_type_per_mb, 0u);
        EXPECT_EQ(d->frame_transform_type, types[ttfrm]);
    }
    PictureHeader p;
    p.kind = PictureKind::P;
    p.skip = Bitplane{6, 0, std::vector<std::uint8_t>(9, 1)};
    // Without a type for the whole picture, each macroblock carries its own, so only the flag is
    // checked here.
    p.ttmbf = 0;
    ASSERT_EQ(ReadWritten(p), WMV_OK);
    EXPECT_EQ(d->transform_type_per_mb, 1u);
}

struct DquantCase {
    std::uint32_t seq_dquant, frm, profile, edge, bilevel, pqdiff, abspq;
    // The edge mask adds 1 for left, 2 for top, 4 for right and 8 for bottom: right and bottom
    // together are 12, and all four are 15.
    std::uint32_t dquant_frame, edges, dquant_bilevel;
    std::int32_t alt;  // picture quantiser 5
};

void PrintTo(const DquantCase& c, std::ostream* os) { *os << "profile " << c.profile << " edge " << c.edge; }

class Dquant : public PictureHeaderTest, public ::testing::WithParamInterface<DquantCase> {};

TEST_P(Dquant, Elements) {
    const DquantCase& c = GetParam();
    SequenceHeader s;
    s.dquant = c.seq_dquant;
    Use(s);
    PictureHeader p;
    p.kind = PictureKind::P;
    // PQINDEX 5 is also quantiser 5, which keeps the expected second quantisers easy to work out.
    p.pqindex = 5;
    p.skip = Bitplane{1, 1, std::vector<std::uint8_t>(9, 1)};
    p.dquantfrm = c.frm;
    p.dqprofile = c.profile;
    p.dqedge = c.edge;
    p.dqbilevel = c.bilevel;
    p.pqdiff = c.pqdiff;
    p.abspq = c.abspq;
    ASSERT_EQ(ReadWritten(p), WMV_OK);
    EXPECT_EQ(d->dquant_frame, c.dquant_frame);
    EXPECT_EQ(d->dquant_edges, c.edges);
    EXPECT_EQ(d->dquant_bilevel, c.dquant_bilevel);
    // The second quantiser is the picture's plus PQDIFF plus 1, so PQDIFF 2 gives 5 + 2 + 1 = 8.
    // PQDIFF 7 is an escape to the absolute value in ABSPQ, 29 in the bilevel case. An expected 0
    // means that the picture sets none to compare.
    if (c.alt) {
        EXPECT_EQ(d->alt_quantizer, c.alt);
    }
}

// With sequence value 2 there is no DQUANTFRM in the header: the last case leaves it 0 and still
// gets all four edges, with quantiser 5 + 3 + 1 = 9.
INSTANTIATE_TEST_SUITE_P(
    All, Dquant,
    ::testing::Values(DquantCase{1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},    // no DQUANTFRM
                      DquantCase{1, 1, 0, 0, 0, 2, 0, 1, 15, 0, 8},   // all four edges, PQDIFF 2
                      DquantCase{1, 1, 1, 0, 0, 0, 0, 1, 3, 0, 6},    // left and top
                      DquantCase{1, 1, 1, 1, 0, 0, 0, 1, 6, 0, 6},    // top and right
                      DquantCase{1, 1, 1, 2, 0, 0, 0, 1, 12, 0, 6},   // right and bottom
                      DquantCase{1, 1, 1, 3, 0, 0, 0, 1, 9, 0, 6},    // bottom and left
                      DquantCase{1, 1, 2, 0, 0, 1, 0, 1, 1, 0, 7},    // one edge: left
                      DquantCase{1, 1, 2, 3, 0, 1, 0, 1, 8, 0, 7},    // one edge: bottom
                      DquantCase{1, 1, 3, 0, 0, 0, 0, 1, 0, 0, 0},    // every macroblock: MQUANT per macroblock
                      DquantCase{1, 1, 3, 0, 1, 7, 29, 1, 0, 1, 29},  // bilevel, ABSPQ
                      DquantCase{2, 0, 0, 0, 0, 3, 0, 1, 15, 0, 9}),  // edges always
    [](const auto& info) { return "case" + std::to_string(info.index); });

TEST_F(PictureHeaderTest, RoundingControlFollowsThePictureTypes) {
    SequenceHeader s;
    s.max_b_frames = 1;
    Use(s);
    PictureHeader i;
    PictureHeader p;
    p.kind = PictureKind::P;
    p.skip = Bitplane{1, 1, std::vector<std::uint8_t>(9, 1)};
    PictureHeader b = p;
    b.kind = PictureKind::B;
    // A B header also codes a direct-mode plane, which needs one entry per macroblock like the
    // skip plane copied from the P header.
    b.direct = p.skip;
    const std::pair<const PictureHeader*, std::uint32_t> steps[] = {{&i, 1}, {&p, 0}, {&p, 1}, {&b, 1},
                                                                    {&p, 0}, {&b, 0}, {&i, 1}};
    for (const auto& [h, want] : steps) {
        ASSERT_EQ(ReadWritten(*h), WMV_OK);
        EXPECT_EQ(d->rounding_control, want);
    }
}

// When the sequence allows B pictures, PTYPE has a variable length and a leading 0 does not end
// it. Here a single 0 already means I, and quantiser 9 from PQINDEX 12 shows that the parser was
// still in step after it.
TEST_F(PictureHeaderTest, WithoutBFramesPtypeIsOneBit) {
    Use(SequenceHeader{});
    // 00 frame count, PTYPE 0 (I), buffer fullness, PQINDEX 12...
    BitWriter w;
    w.put(0, 2).put(0, 1).put(0, 7).put(12, 5).put(0, 3).put(0, 16);
    ASSERT_EQ(Read(w.build()), WMV_OK);
    EXPECT_EQ(d->coded_picture_type, kWmvPictureI);
    EXPECT_EQ(d->quantizer, 9);
}

// Writer headers of every kind read back to their fields.
TEST_F(PictureHeaderTest, WriterHeadersParseBack) {
    // The fixed seed and plain remainders make the headers the same in each run and with each
    // standard library, since the output of mt19937 is specified while that of the distribution
    // classes is not. Adding or moving a draw changes all the headers after it.
    std::mt19937 rng(5);
    for (int round = 0; round < 300; ++round) {
        SequenceHeader s;
        s.frame_interp = rng() % 2;
        s.range_reduction = rng() % 2;
        s.max_b_frames = rng() % 3;
        s.quantizer = rng() % 4;
        s.extended_mv = rng() % 2;
        s.multires = rng() % 2;
        s.dquant = rng() % 3;
        s.variable_size_transform = rng() % 2;
        s.transtab = rng() % 2;
        s.overlap = rng() % 2;
        const int w = 16 * (1 + static_cast<int>(rng() % 5));
        const int h = 16 * (1 + static_cast<int>(rng() % 4));
        Use(s, w, h);
        const int n = d->mb_count;
        PictureHeader p;
        const int kinds = s.max_b_frames ? 4 : 2;
        p.kind = static_cast<PictureKind>(rng() % kinds);
        p.interpfrm = rng() % 2;
        p.frmcnt = rng() % 4;
        p.rangeredfrm = rng() % 2;
        // Either a short code, 0 to 6, or a long one, 112 to 125. The range stops before 126,
        // which is refused, and 127, which is not a fraction.
        p.bfraction = rng() % 2 ? rng() % 7 : 112 + rng() % 14;
        p.buffer_fullness = rng() % 128;
        // Starts at 1, because PQINDEX 0 is refused.
        p.pqindex = 1 + rng() % 31;
        p.halfqp = rng() % 2;
        p.pquantizer = rng() % 2;
        p.mvrange = rng() % 4;
        p.respic = 0;
        p.per_mb_ac = rng() % 2;
        p.transacfrm = rng() % 3;
        p.transacfrm2 = rng() % 3;
        p.transdctab = rng() % 2;
        p.mvmode = static_cast<int>(rng() % 4);
        p.intensity = rng() % 4 == 0;
        p.lumscale = rng() % 64;
        p.lumshift = rng() % 64;
        p.bmvmode = rng() % 2;
        // Draws one random bit for each macroblock of this round's frame size. Passing false would
        // leave out mode 0.
        auto plane = [&](bool any_mode) {
            Bitplane b;
            b.mode = any_mode ? static_cast<int>(rng() % 7) : 1 + static_cast<int>(rng() % 6);
            b.invert = rng() % 2;
            for (int i = 0; i < n; ++i) b.bits.push_back(static_cast<std::uint8_t>(rng() % 2));
            return b;
        };
        p.mvtype = plane(true);
        p.direct = plane(true);
        p.skip = plane(true);
        p.mvtab = rng() % 4;
        p.cbptab = rng() % 4;
        p.dquantfrm = rng() % 2;
        p.dqprofile = rng() % 4;
        p.dqedge = rng() % 4;
        p.dqbilevel = rng() % 2;
        p.pqdiff = rng() % 8;
        p.abspq = 1 + rng() % 31;
        p.ttmbf = rng() % 2;
        p.ttfrm = rng() % 4;
        const WmvStatus status = ReadWritten(p);
        // The expected quantiser is worked out on the test side from the sequence mode and
        // PQINDEX, so the random rounds cover all four modes.
        const std::int32_t q = PictureQuantizer(s, p);
        ASSERT_EQ(status, WMV_OK) << "round " << round;
        const bool intra = p.kind == PictureKind::I || p.kind == PictureKind::BI;
        EXPECT_EQ(d->coded_picture_type, p.kind == PictureKind::I ? 0 : p.kind == PictureKind::P ? 1 : 2);
        EXPECT_EQ(d->picture_type, intra ? 0 : 1);
        EXPECT_EQ(d->quantizer, q);
        // The struct may hold a half step for any PQINDEX, but the header carries it only up to 8;
        // above that the decoder must report 0.
        EXPECT_EQ(d->half_step, p.pqindex <= 8 ? p.halfqp : 0u);
        // This element and the next two are in the header only if the sequence enables them;
        // otherwise the random value was never coded and has nothing to match.
        if (s.frame_interp) {
            EXPECT_EQ(d->interp_frame_bit, p.interpfrm);
        }
        if (s.range_reduction) {
            EXPECT_EQ(d->range_reduced_picture, p.rangeredfrm);
        }
        if (s.extended_mv) {
            EXPECT_EQ(d->mv_range_index, static_cast<std::int32_t>(p.mvrange));
        }
        // When the tables are chosen per macroblock, the picture header does not carry these
        // indices. Otherwise an intra picture has a second code for the intra table, while an
        // inter picture uses its one code for both.
        if (!s.transtab || !p.per_mb_ac) {
            EXPECT_EQ(d->ac_table_index, p.transacfrm);
            EXPECT_EQ(d->intra_ac_table_index[1], intra ? p.transacfrm2 : p.transacfrm);
        }
        EXPECT_EQ(d->dc_table_index, p.transdctab);
        if (intra) continue;
        if (p.kind == PictureKind::P) {
            EXPECT_EQ(d->mv_mode, p.mvmode);
            EXPECT_EQ(d->intensity_comp, p.intensity ? 1u : 0u);
            if (p.intensity) {
                EXPECT_EQ(d->lum_scale, static_cast<std::int32_t>(p.lumscale));
                EXPECT_EQ(d->lum_shift, static_cast<std::int32_t>(p.lumshift));
            }
        } else {
            // B pictures have a single mode bit, so they can select only these two of the four
            // modes.
            EXPECT_EQ(d->mv_mode, p.bmvmode ? MVMODE_1MV : MVMODE_1MV_HALFPEL_BILINEAR);
        }
        EXPECT_EQ(d->skip_bitplane_mode, p.skip.mode);
        EXPECT_EQ(d->mv_table, d->mv_tables[p.mvtab]);
        EXPECT_EQ(d->cbp_table, d->cbp_tables[p.cbptab]);
        if (s.variable_size_transform) {
            EXPECT_EQ(d->transform_type_per_mb, p.ttmbf ? 0u : 1u);
        }
        for (int i = 0; i < n; ++i) {
            const WmvMbInfo& mb = d->mb_info[static_cast<std::size_t>(i)];
            // A raw plane puts its bits in the macroblock data, which is not read here, so there
            // is nothing to compare. For the other modes bit 0 of the macroblock flags must equal
            // the coded skip bit. The same exception applies to the two planes below.
            if (p.skip.mode != BITPLANE_RAW) {
                ASSERT_EQ(mb.mb_flags & 1u, p.skip.bits[static_cast<std::size_t>(i)]) << "round " << round << " mb " << i;
            }
            if (p.kind == PictureKind::P && p.mvmode == MVMODE_MIXED && p.mvtype.mode != BITPLANE_RAW) {
                ASSERT_EQ(mb.mv_type_flags, p.mvtype.bits[static_cast<std::size_t>(i)]);
            }
            if (p.kind == PictureKind::B && p.direct.mode != BITPLANE_RAW) {
                ASSERT_EQ(mb.b_mode_flags & 0xFu, p.direct.bits[static_cast<std::size_t>(i)]);
            }
        }
    }
}

TEST_F(PictureHeaderTest, ACutHeaderGivesStatusFour) {
    Use(SequenceHeader{});
    PictureHeader p;
    p.kind = PictureKind::P;
    // A row-skip plane: a Norm-6 tile cut short may read as an invalid code
    // instead (status 1).
    p.skip = Bitplane{5, 0, std::vector<std::uint8_t>(9, 1)};
    // Written without the 16 trailing bits that ReadWritten adds: with those, a cut inside the
    // padding would leave the header whole and it would parse.
    BitWriter w;
    WritePictureHeader(w, seq, p, 3, 3);
    const Bytes full = w.build();
    // Goes from an empty input up to one byte short of the full header.
    for (std::size_t cut = 0; cut < full.size(); ++cut) {
        const Bytes part(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(cut));
        EXPECT_EQ(Read(part), WMV_ERR_HEADER) << cut;
    }
}

// MS-MPEG4 and WMV1 read a 2-bit type and a 5-bit quantiser; type 3 is
// refused, type 2 is an inter picture of coded type 2.
TEST(LegacyPictureHeader, TypeAndQuantiser) {
    for (const char* fourcc : {"MP43", "WMV1"}) {
        MemoryInput input;
        DecoderPtr d = MakeDecoder(fourcc, 32, 32, &input);
        // The picture type is compared only for accepted headers, so the 0 in the refused cases is
        // a filler.
        struct Case {
            std::uint32_t type, pquant;
            WmvStatus status;
            std::int32_t picture_type;
        };
        for (const Case& c : {Case{0, 7, WMV_OK, 0}, Case{1, 31, WMV_OK, 1}, Case{2, 12, WMV_OK, 1},
                              Case{3, 12, WMV_ERR_STREAM, 0}, Case{1, 0, WMV_ERR_HEADER, 0}}) {
            BitWriter w;
            w.put(c.type, 2).put(c.pquant, 5).put(23, 5).put(0, 16);  // an intra picture's slice code 23
            StartReader(d.get(), input, w.build());
            ASSERT_EQ(wmv_decode_picture_header(d.get()), c.status) << fourcc << " type " << c.type;
            // Checked for refused headers too: the coded type is stored before type 3 or quantiser
            // 0 is turned down.
            EXPECT_EQ(d->coded_picture_type, static_cast<std::int32_t>(c.type));
            if (c.status == WMV_OK) {
                EXPECT_EQ(d->picture_type, c.picture_type);
                EXPECT_EQ(d->quantizer, static_cast<std::int32_t>(c.pquant));
                EXPECT_EQ(d->dequant_tables, d->dequant_nonuniform);
            }
        }
    }
}

}  // namespace
}  // namespace wmvtest

namespace wmvtest {
namespace {

// The slice set-up of the older versions runs once; a slice code whose
// division leaves no macroblock row gives one row per slice.
TEST(SliceSetup, RowsPerSliceFromTheSliceCode) {
    // For WMV1 and MP43 the 9 rows are divided by the code less 22: 23 gives 9 / 1 = 9, 25 gives 3
    // and 26 gives 9 / 4 = 2. Code 22 would divide by 0 and is refused. WMV2 divides by the code
    // itself, so 4 gives 2, while 20 gives 0, which is raised to 1. WMV3 accepts code 0 and keeps
    // one row.
    struct Case {
        const char* fourcc;
        std::int32_t code;
        WmvStatus status;
        std::int32_t rows;
    };
    // 144 lines: 9 macroblock rows.
    for (const Case& c : {Case{"WMV1", 23, WMV_OK, 9}, Case{"WMV1", 25, WMV_OK, 3}, Case{"MP43", 26, WMV_OK, 2},
                          Case{"MP43", 22, WMV_ERR_STREAM, 1}, Case{"MP43", 31, WMV_OK, 1}, Case{"WMV2", 0, WMV_ERR_STREAM, 1},
                          Case{"WMV2", 4, WMV_OK, 2}, Case{"WMV2", 20, WMV_OK, 1}, Case{"WMV3", 0, WMV_OK, 1}}) {
        MemoryInput input;
        const char* f = c.fourcc;
        DecoderPtr d = MakeDecoder(f, 176, 144, &input);
        EXPECT_EQ(wmv_setup_slices(d.get(), c.code), c.status) << f << " " << c.code;
        EXPECT_EQ(d->mb_rows_per_slice, c.rows) << f << " " << c.code;
        // A refused code leaves the set-up marked as not done and the rows at 1.
        EXPECT_EQ(d->slice_setup_done, c.status == WMV_OK ? 1u : 0u);
        if (c.status != WMV_OK) continue;
        // A second intra picture with another code changes nothing.
        EXPECT_EQ(wmv_setup_slices(d.get(), 24), WMV_OK);
        // Code 24 on its own would give 9 / 2 = 4 rows for WMV1 and MP43, a value none of the
        // cases expects, so a repeated set-up would show.
        EXPECT_EQ(d->mb_rows_per_slice, c.rows);
    }
}

}  // namespace
}  // namespace wmvtest
