// Transform-coefficient decoding and the block layer, on bit strings: the
// event syntax and its escape modes, the escape-3 field lengths, the three
// decoders' positions, limits and errors; the intra DC difference, the DC
// predictor choice, AC prediction, and the intra blocks of P and B pictures.
#include "wmv/tables/scan_orders.h"
#include "wmv_test_util.h"

namespace wmvtest {
namespace {

// A decoder of the version whose reader is started on the bits.
struct Bits {
    MemoryInput input;
    DecoderPtr d;
    // WMV3 reads the writer's default sequence header (integer transform).
    explicit Bits(const char* fourcc)
        : d(std::string(fourcc) == "WMV3" ? MakeWmv3(input, WriteSequenceHeader(SequenceHeader{}), 64, 64)
                                          : MakeDecoder(fourcc, 64, 64, &input)) {}
    // A new picture's bits: the escape-3 lengths are read again.
    void Start(const BitWriter& w) {
        StartReader(d.get(), input, BitWriter(w).put(0, 32).build());
        d->escape3_lengths_pending = 1;
    }
    void StartExact(const BitWriter& w) {
        StartReader(d.get(), input, w.build());
        d->escape3_lengths_pending = 1;
    }
    const WmvRunLevelSet* set(int k) const { return &d->rl_sets[k]; }
};

IntraPicture Wmv3Picture(std::uint32_t pqindex) {
    IntraPicture p;
    p.header.pqindex = pqindex;
    p.escape3_level_bits = 4;
    p.escape3_run_bits = 6;
    return p;
}

IntraPicture LegacyPicture(int version, std::uint32_t pquant) {
    IntraPicture p;
    p.version = version;
    p.legacy.pquant = pquant;
    return p;
}

constexpr WmvDequantRecord kRecord{10, 5, 15, -15, 8};

TEST(Coefficients, AFinalRunZeroLevelOneIsOneCoefficientAtTheFirstPosition) {
    for (const char* fourcc : {"WMV1", "WMV3"}) {
        Bits b(fourcc);
        const CodeTables t = TablesOf(*b.d);
        BitWriter w;
        WriteCoefEvents(w, SequenceHeader{}, Wmv3Picture(12), t, 4, {{0, 1, true, 0}});
        const WmvRunLevelSet* set = b.set(4);
        b.Start(w);
        ASSERT_EQ(wmv_decode_coefs_dct(b.d.get(), &set, kWmvScanInter8x8, 0, &kRecord), WMV_OK);
        EXPECT_EQ(b.d->coef_block[kWmvScanInter8x8[0]], 15);
        for (int i = 1; i < 64; ++i) EXPECT_EQ(b.d->coef_block[kWmvScanInter8x8[i]], 0);
        b.Start(w);
        ASSERT_EQ(wmv_decode_coefs_integer(b.d.get(), &set, kWmvScanInter8x8, 0, &kRecord), WMV_OK);
        EXPECT_EQ(b.d->coef_block16[0], 15);  // |1| x 10 + 5
        // Intra AC: the event lands at scan position 1, a first-row entry of
        // the normal intra scan, through the prediction record.
        std::int16_t pred[16] = {};
        b.Start(w);
        b.d->dequant_step = 10;
        b.d->dequant_round = 5;
        ASSERT_EQ(wmv_decode_intra_ac(b.d.get(), &set, 1, pred, kWmvScanIntraNormal), WMV_OK);
        const int p = kWmvScanIntraNormal[1];  // 8: the first column
        EXPECT_EQ(pred[8 + p / 8], 1);
        EXPECT_EQ(b.d->intra_block[p], 15);
    }
}

// The one-step lookup of short events gives what the table and the sign
// bit give, for every code of every set with both signs, plain and behind
// escape modes 1 and 2, and consumes the same bits; the codes too long for
// it go the table's way.
TEST(Coefficients, ShortEventLookupEqualsTheTable) {
    Bits b("WMV3");
    for (int k = 0; k < 8; ++k) {
        const WmvRunLevelSet& fast = b.d->rl_sets[k];
        ASSERT_NE(fast.fast_events, nullptr) << "set " << k;
        WmvRunLevelSet slow = fast;
        slow.fast_events = nullptr;
        const std::uint32_t escape = b.d->vlc_rl[k].codes[fast.escape_symbol];
        for (int sym = 0; sym < fast.escape_symbol; ++sym) {
            // Plain, and behind escape modes 1 (bit 1) and 2 (bits 01).
            for (std::uint32_t form = 0; form < 6; ++form) {
                const std::uint32_t sign = form & 1;
                const std::uint32_t code = b.d->vlc_rl[k].codes[sym];
                BitWriter w;
                if (form >= 2) w.put(WmvCodeValue(escape), static_cast<int>(WmvCodeLength(escape)));
                if (form >= 4) w.put(0, 1);
                if (form >= 2) w.put(1, 1);
                // Bytes enough behind it for the lookup to read from a full cache.
                w.put(WmvCodeValue(code), static_cast<int>(WmvCodeLength(code))).put(sign, 1).put(0x5, 3).put(0, 32).put(0, 32);
                WmvRunLevelEvent a, c;
                b.StartExact(w);
                ASSERT_TRUE(wmv_decode_run_level_event(b.d.get(), &fast, &a));
                EXPECT_EQ(wmv_read_bits(b.d->bit_reader, 3), 0x5u) << "set " << k << " symbol " << sym;
                b.StartExact(w);
                ASSERT_TRUE(wmv_decode_run_level_event(b.d.get(), &slow, &c));
                EXPECT_EQ(wmv_read_bits(b.d->bit_reader, 3), 0x5u);
                EXPECT_EQ(a.run, c.run) << "set " << k << " symbol " << sym;
                EXPECT_EQ(a.level, c.level) << "set " << k << " symbol " << sym;
                EXPECT_EQ(a.final, c.final) << "set " << k << " symbol " << sym;
                if (form < 2) {
                    EXPECT_EQ(c.level, sign ? -fast.level_of_symbol[sym] : fast.level_of_symbol[sym]);
                }
            }
        }
    }
}

TEST(Coefficients, EscapeModesAdjustLevelAndRun) {
    Bits b("WMV1");
    const CodeTables t = TablesOf(*b.d);
    const WmvRunLevelSet* set = b.set(4);
    // Escape mode 1 with a final symbol of run 2 in set 4: + max_level_by_run_final[2] = 1.
    EXPECT_EQ(set->max_level_by_run_final[2], 1);
    BitWriter w1;
    WriteCoefEvents(w1, SequenceHeader{}, LegacyPicture(4, 5), t, 4, {{2, -2, true, 1}});
    b.Start(w1);
    ASSERT_EQ(wmv_decode_coefs_dct(b.d.get(), &set, kWmvScanInter8x8, 0, &kRecord), WMV_OK);
    EXPECT_EQ(b.d->coef_block[kWmvScanInter8x8[2]], -2 * 10 - 5);
    // Escape mode 2 with a non-final symbol of level 1 in set 4: run = table
    // run + 26 + 1.
    EXPECT_EQ(set->max_run_by_level[1], 26);
    BitWriter w2;
    WriteCoefEvents(w2, SequenceHeader{}, LegacyPicture(4, 5), t, 4, {{27, 1, false, 2}, {0, 3, true, 0}});
    b.Start(w2);
    ASSERT_EQ(wmv_decode_coefs_dct(b.d.get(), &set, kWmvScanInter8x8, 0, &kRecord), WMV_OK);
    EXPECT_EQ(b.d->coef_block[kWmvScanInter8x8[27]], 15);
    EXPECT_EQ(b.d->coef_block[kWmvScanInter8x8[28]], 35);
    // An escape code inside escape mode 1 or 2 is an error.
    for (std::uint32_t mode : {1u, 2u}) {
        BitWriter w;
        const std::uint32_t esc = set->vlc->codes[set->escape_symbol];
        w.put(WmvCodeValue(esc), static_cast<int>(WmvCodeLength(esc)));
        w.put(mode == 1 ? 1 : 1, mode == 1 ? 1 : 2);
        w.put(WmvCodeValue(esc), static_cast<int>(WmvCodeLength(esc)));
        b.Start(w);
        EXPECT_EQ(wmv_decode_coefs_dct(b.d.get(), &set, kWmvScanInter8x8, 0, &kRecord), WMV_ERR_HEADER);
        b.Start(w);
        EXPECT_EQ(wmv_decode_coefs_integer(b.d.get(), &set, kWmvScanInter8x8, 0, &kRecord), WMV_ERR_BITSTREAM);
    }
}

// The escape-3 field lengths: the unary level length above quantiser 7
// without DQUANT, the 3-bit code below with one (WMV1, WMV2) or two (WMV3)
// extra bits for code 000, and 3 + 2 bits of run length.
TEST(Coefficients, Escape3FieldLengths) {
    struct Case {
        const char* fourcc;
        std::int32_t quantizer;
        std::uint32_t dquant_frame;
        std::int32_t picture_type;
        const char* bits;
        std::int32_t level_bits, run_bits;
    };
    for (const Case& c : {Case{"WMV3", 10, 0, 0, "001 11", 4, 6}, Case{"WMV3", 10, 0, 0, "000000 00", 8, 3},
                          Case{"WMV3", 10, 0, 0, "1 01", 2, 4}, Case{"WMV3", 5, 0, 0, "000 11 10", 11, 5},
                          Case{"WMV2", 5, 0, 0, "000 1 10", 9, 5}, Case{"WMV1", 7, 0, 0, "101 00", 5, 3},
                          Case{"WMV3", 12, 1, 1, "000 01 11", 9, 6}, Case{"WMV3", 12, 1, 0, "01 11", 3, 6}}) {
        Bits b(c.fourcc);
        b.d->quantizer = c.quantizer;
        b.d->dquant_frame = c.dquant_frame;
        b.d->picture_type = c.picture_type;
        BitWriter w;
        for (const char* p = c.bits; *p; ++p)
            if (*p != ' ') w.put(static_cast<std::uint32_t>(*p - '0'), 1);
        b.Start(w);
        wmv_read_escape3_lengths(b.d.get());
        EXPECT_EQ(b.d->escape3_level_bits, c.level_bits) << c.fourcc << " " << c.bits;
        EXPECT_EQ(b.d->escape3_run_bits, c.run_bits) << c.fourcc << " " << c.bits;
    }
    // A second escape-3 event of the picture reads no lengths; version 3 never.
    Bits b("WMV3");
    b.d->quantizer = 10;
    const CodeTables t = TablesOf(*b.d);
    IntraPicture p = Wmv3Picture(13);
    p.escape3_level_bits = 4;
    p.escape3_run_bits = 6;
    BitWriter w;
    WriteCoefEvents(w, SequenceHeader{}, p, t, 4, {{5, 9, false, 3}, {3, -15, true, 3}});
    b.Start(w);
    b.d->escape3_lengths_pending = 1;
    const WmvRunLevelSet* set = b.set(4);
    ASSERT_EQ(wmv_decode_coefs_dct(b.d.get(), &set, kWmvScanInter8x8, 0, &kRecord), WMV_OK);
    EXPECT_EQ(b.d->escape3_lengths_pending, 0u);
    EXPECT_EQ(b.d->coef_block[kWmvScanInter8x8[5]], 95);
    EXPECT_EQ(b.d->coef_block[kWmvScanInter8x8[9]], -155);
}

TEST(Coefficients, Version3EscapeByteIsSigned) {
    Bits b("MP43");
    const WmvRunLevelSet* set = b.set(4);
    const std::uint32_t esc = set->vlc->codes[set->escape_symbol];
    BitWriter w;
    // Escape, mode 3, final, run 4, level byte 0xFF: level -1.
    w.put(WmvCodeValue(esc), static_cast<int>(WmvCodeLength(esc))).put(0, 2).put(1, 1).put(4, 6).put(0xFF, 8);
    b.Start(w);
    ASSERT_EQ(wmv_decode_coefs_dct(b.d.get(), &set, kWmvScanZigzag, 0, &kRecord), WMV_OK);
    EXPECT_EQ(b.d->coef_block[kWmvScanZigzag[4]], kRecord.value_minus_1);
}

TEST(Coefficients, PositionLimitsAndRowMask) {
    Bits b("WMV3");
    b.d->quantizer = 9;  // the pictures' quantiser: unary escape-3 level lengths
    const CodeTables t = TablesOf(*b.d);
    const WmvRunLevelSet* set = b.set(4);
    // 8x4 sub-blocks: events past position 31 are consumed by the DCT
    // decoder and refused by the integer one.
    BitWriter w;
    WriteCoefEvents(w, SequenceHeader{}, Wmv3Picture(12), t, 4, {{1, 1, false, 0}, {33, 2, true, 3}});
    b.Start(w);
    EXPECT_EQ(wmv_decode_coefs_dct(b.d.get(), &set, b.d->scan_8x4_dct, 1, &kRecord), WMV_OK);
    EXPECT_EQ(b.d->coef_block[b.d->scan_8x4_dct[1]], 15);
    b.Start(w);
    EXPECT_EQ(wmv_decode_coefs_integer(b.d.get(), &set, b.d->scan_8x4_integer, 1, &kRecord), WMV_ERR_BITSTREAM);
    // 4x4 sub-blocks have 16 positions: 16 or more is an error in both.
    for (int run : {15, 16, 31}) {
        BitWriter v;
        WriteCoefEvents(v, SequenceHeader{}, Wmv3Picture(12), t, 4, {{run, 1, true, 3}});
        b.Start(v);
        EXPECT_EQ(wmv_decode_coefs_dct(b.d.get(), &set, b.d->scan_4x4_dct, 4, &kRecord), run < 16 ? WMV_OK : WMV_ERR_HEADER)
            << run;
        b.Start(v);
        EXPECT_EQ(wmv_decode_coefs_integer(b.d.get(), &set, b.d->scan_4x4_integer, 4, &kRecord),
                  run < 16 ? WMV_OK : WMV_ERR_BITSTREAM)
            << run;
    }
    // 8x8: a position of 64 or more is an error.
    BitWriter far;
    WriteCoefEvents(far, SequenceHeader{}, Wmv3Picture(12), t, 4, {{40, 1, false, 2}, {30, 1, true, 0}});
    b.Start(far);
    EXPECT_EQ(wmv_decode_coefs_dct(b.d.get(), &set, kWmvScanInter8x8, 0, &kRecord), WMV_ERR_HEADER);
    // The row mask marks the stored rows with a coefficient outside column 0:
    // positions 0 and 8 mark nothing, position 9 row 1.
    BitWriter m;
    WriteCoefEvents(m, SequenceHeader{}, Wmv3Picture(12), t, 4, {{0, 1, false, 0}, {0, 1, true, 0}});
    b.Start(m);
    ASSERT_EQ(wmv_decode_coefs_dct(b.d.get(), &set, kWmvScanInter8x8, 0, &kRecord), WMV_OK);
    EXPECT_EQ(b.d->coef_row_mask, 0u);  // scan positions 0 and 1 are 0 and 8
    BitWriter m2;
    WriteCoefEvents(m2, SequenceHeader{}, Wmv3Picture(12), t, 4, {{4, 1, true, 0}});
    b.Start(m2);
    ASSERT_EQ(wmv_decode_coefs_dct(b.d.get(), &set, kWmvScanInter8x8, 0, &kRecord), WMV_OK);
    EXPECT_EQ(b.d->coef_row_mask, 1u << (kWmvScanInter8x8[4] / 8));
    // Input that ends inside a block.
    BitWriter cut;
    WriteCoefEvents(cut, SequenceHeader{}, Wmv3Picture(12), t, 4, {{1, 1, false, 0}, {2, 3, false, 0}});
    b.StartExact(cut);
    EXPECT_EQ(wmv_decode_coefs_dct(b.d.get(), &set, kWmvScanInter8x8, 0, &kRecord), WMV_ERR_HEADER);
}

TEST(IntraDc, Wmv3StepsAndEscapeWidths) {
    struct Case {
        const char* fourcc;
        int dc_step;
        int symbol;
        const char* extra;  // bits after the code
        std::int32_t value;
    };
    // Symbol 3 at DC step 2 with bits 10: 4 x 3 - 3 + 2 = 11; at step 4 with
    // bit 1: 2 x 3 - 1 + 1 = 6; step 8 reads no extra bits. Escapes: 10 bits
    // at step 2, 9 at step 4, 8 otherwise and in the older versions.
    for (const Case& c : {Case{"WMV3", 2, 3, "10 1", -11}, Case{"WMV3", 4, 3, "1 0", 6}, Case{"WMV3", 8, 3, "0", 3},
                          Case{"WMV3", 2, 119, "1000000001 0", 513}, Case{"WMV3", 4, 119, "100000001 1", -257},
                          Case{"WMV3", 8, 119, "10000001 0", 129}, Case{"WMV2", 4, 119, "10000001 0", 129},
                          Case{"WMV1", 2, 119, "00000011 1", -3}, Case{"WMV1", 2, 0, "", 0}}) {
        Bits b(c.fourcc);
        const WmvVlcTable* table = &b.d->vlc_dc[0];
        BitWriter w;
        w.put(WmvCodeValue(table->codes[c.symbol]), static_cast<int>(WmvCodeLength(table->codes[c.symbol])));
        for (const char* p = c.extra; *p; ++p)
            if (*p != ' ') w.put(static_cast<std::uint32_t>(*p - '0'), 1);
        w.put(1, 1);  // a marker after the difference
        b.Start(w);
        WmvStatus s = 7;
        wmv_decode_intra_dc(b.d.get(), &s, table, 119, c.dc_step);
        EXPECT_EQ(s, WMV_OK) << c.fourcc << " " << c.symbol;
        EXPECT_EQ(b.d->coef_block[0], c.value) << c.fourcc << " step " << c.dc_step << " symbol " << c.symbol;
        EXPECT_EQ(wmv_read_bits(b.d->bit_reader, 1), 1u) << "bits consumed " << c.fourcc << " " << c.symbol;
    }
    // A difference cut by the frame's end fails.
    Bits b("WMV1");
    b.StartExact(BitWriter().put(0x06, 8));  // the first bits of the longest codes
    WmvStatus s = 0;
    wmv_decode_intra_dc(b.d.get(), &s, &b.d->vlc_dc[0], 119, 8);
    EXPECT_EQ(s, WMV_ERR_HEADER);
}

// Neighbour DCs a = 10 (left), b = 12 (top-left), c = 14 (top): version 3
// predicts from the top on the tie |b - c| = |b - a|; the later versions from
// the left. Unavailable neighbours give the defaults.
TEST(DcPredictor, TieAndAvailability) {
    std::int16_t def[16] = {100}, left[16] = {10}, top_left[16] = {12}, top[16] = {14};
    std::int16_t* links[6] = {def, left, def, top, def, top_left};
    for (const char* fourcc : {"MP43", "WMV1", "WMV3"}) {
        Bits b(fourcc);
        std::int32_t dir = -1;
        const std::int16_t* n = wmv_choose_dc_predictor(b.d.get(), links, 1, 1, 1, &dir);
        const bool v3 = std::string(fourcc) == "MP43";
        EXPECT_EQ(n, v3 ? top : left) << fourcc;
        EXPECT_EQ(dir, v3 ? 1 : 0) << fourcc;
        // Top missing: b and c are the default 100; |100 - 100| < |100 - 10| + bias.
        n = wmv_choose_dc_predictor(b.d.get(), links, 1, 0, 0, &dir);
        EXPECT_EQ(n, left);
        EXPECT_EQ(wmv_direction_predictor(links, 1, 0, 0, 1), def);
        EXPECT_EQ(wmv_direction_predictor(links, 1, 1, 0, 1), top);
        EXPECT_EQ(wmv_direction_predictor(links, 1, 1, 0, 0), left);
    }
}

TEST(IntraBlock, AcPredictionFromTheTopCopiesTheFirstRow) {
    Bits b("WMV1");
    const CodeTables t = TablesOf(*b.d);
    BitWriter w;
    WriteCoefEvents(w, SequenceHeader{}, LegacyPicture(4, 5), t, 5, {{0, 2, true, 0}});
    b.Start(w);
    wmv_set_quantizer(b.d.get(), 5);
    WmvMbInfo mb{};
    mb.ac_pred = 1;
    mb.coded_blocks = 1u << 5;
    std::int16_t own[16] = {}, n[16] = {};
    for (int i = 1; i < 8; ++i) {
        n[i] = static_cast<std::int16_t>(i);
        n[8 + i] = static_cast<std::int16_t>(-i);
        own[8 + i] = 99;
    }
    std::uint8_t pixels[8 * 8];
    b.d->coef_block[0] = 1024;
    const WmvRunLevelSet* set = b.set(5);
    ASSERT_EQ(wmv_decode_intra_block(b.d.get(), &set, &mb, pixels, 8, 0, own, n, 1, 0), WMV_OK);
    // The first event goes to position scan_intra_1[1] = 1, on top of the
    // predicted 1.
    EXPECT_EQ(kWmvScanIntraHorizontal[1], 1);
    EXPECT_EQ(own[1], 3);
    for (int i = 2; i < 8; ++i) EXPECT_EQ(own[i], i);
    for (int i = 9; i < 16; ++i) EXPECT_EQ(own[i], 0);
    EXPECT_EQ(b.d->intra_block[1], 3 * 10 + 5);
}

// With overlap smoothing an intra block leaves the picture alone and fills
// the overlap row buffers with its 16-bit reconstruction.
TEST(IntraBlock, OverlapFillsTheRowBuffers) {
    SequenceHeader s;
    s.overlap = 1;
    MemoryInput input;
    DecoderPtr d = MakeWmv3(input, WriteSequenceHeader(s), 32, 16);
    d->overlap_picture = 1;
    wmv_set_quantizer(d.get(), 12);
    WmvMbInfo mb{};
    std::int16_t own[16] = {}, n[16] = {};
    std::uint8_t pixels[16 * 16];
    std::memset(pixels, 77, sizeof pixels);
    for (int k = 0; k < 6; ++k) {
        d->coef_block[0] = 8 * 12;
        const WmvRunLevelSet* set = &d->rl_sets[4];
        ASSERT_EQ(wmv_decode_intra_block(d.get(), &set, &mb, pixels, 16, k, own, n, 0, 1), WMV_OK);
    }
    for (std::uint8_t p : pixels) EXPECT_EQ(p, 77);
    // A DC-only block of the integer transform: (12 ((12 c + 4) >> 3) + 64) >> 7.
    const int c = 8 * 12 * 10 / 10;
    const int v = (12 * ((12 * c + 4) >> 3) + 64) >> 7;
    const int w = 16 * d->mb_width;
    EXPECT_EQ(d->overlap_luma_upper[16 + 0], v);
    EXPECT_EQ(d->overlap_luma_upper[3 * w + 16 + 15], v);
    EXPECT_EQ(d->overlap_luma_lower[7 * w + 16 + 8], (12 * ((12 * c + 4) >> 3) + 65) >> 7);
    EXPECT_EQ(d->overlap_u_cur[8], v);
    EXPECT_EQ(d->overlap_v_cur[4 * 8 * d->mb_width + 15], (12 * ((12 * c + 4) >> 3) + 65) >> 7);
}

TEST(PbIntraBlock, DcAcPredictionAndDequantisation) {
    Bits b("WMV3");
    const CodeTables t = TablesOf(*b.d);
    BitWriter w;
    WriteDcDifference(w, SequenceHeader{}, Wmv3Picture(12), t, CodedBlock{3, false, {}}, true);
    WriteCoefEvents(w, SequenceHeader{}, Wmv3Picture(12), t, 4, {{0, 2, false, 0}, {5, -1, true, 0}});
    b.Start(w);
    b.d->dc_vlc_luma = &b.d->vlc_dc[0];
    const WmvDequantRecord r{12, 6, 18, -18, 10};
    std::int16_t n[16] = {};
    for (int i = 0; i < 16; ++i) n[i] = static_cast<std::int16_t>(100 + i);
    std::int16_t own[16] = {};
    const WmvRunLevelSet* set = b.set(4);
    ASSERT_EQ(wmv_decode_pb_intra_block(b.d.get(), &set, 0, kWmvScanInter8x8, 1, n, 1, b.d->ac_pred_shift_top, own, 0, &r),
              WMV_OK);
    // From the top in the integer layout: offset 8, positions 8 j.
    const std::int32_t o = b.d->ac_pred_offset_top;
    EXPECT_EQ(o, 8);
    EXPECT_EQ(own[0], 3 + n[o]);
    EXPECT_EQ(b.d->coef_block16[0], (3 + n[o]) * 10);
    // Scan position 1 is 8: the coded 2 on top of the predicted n[9].
    EXPECT_EQ(own[9], 2 + n[9]);
    EXPECT_EQ(b.d->coef_block16[8], (2 + n[9]) * 12 + 6);
    EXPECT_EQ(b.d->coef_row_mask, 255u);
    // A DC that cannot be read gives 4.
    Bits e("WMV3");
    e.StartExact(BitWriter().put(0x06, 8));  // the first bits of the longest codes
    EXPECT_EQ(wmv_decode_pb_intra_block(e.d.get(), &set, 0, kWmvScanInter8x8, 0, nullptr, 0, -1, own, 0, &r),
              WMV_ERR_HEADER);
}

}  // namespace
}  // namespace wmvtest
