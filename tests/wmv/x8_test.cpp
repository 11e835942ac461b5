// The X8 intra coding with test-made code-length families (the decoder's
// own are empty): the code assignment, the symbol meanings, the table
// selection, the block context, the spatial prediction, the loop filter and
// a picture; and, with the decoder's empty families, the status an X8
// picture ends with.
#include <random>
#include <span>

#include "wmv/mb/x8.h"
#include "wmv/support/avi_frames.h"
#include "wmv/support/x8_families.h"
#include "wmv_test_util.h"

namespace wmvtest {
namespace {

using testsupport::BitWriter;

std::vector<std::uint32_t> AssignedCodes(const std::vector<int>& lengths) {
    std::vector<std::uint32_t> list{static_cast<std::uint32_t>(lengths.size())};
    for (int l : lengths) list.push_back(WmvCodeWord(static_cast<std::uint32_t>(l), 0));
    wmv_x8_assign_codes(list.data(), static_cast<std::int32_t>(lengths.size()));
    EXPECT_EQ(WmvCodeCount(list.data()), lengths.size());
    std::vector<std::uint32_t> codes;
    for (std::size_t i = 0; i < lengths.size(); ++i) {
        EXPECT_EQ(WmvCodeLength(list[1 + i]), static_cast<std::uint32_t>(lengths[i]));
        codes.push_back(WmvCodeValue(list[1 + i]));
    }
    return codes;
}

TEST(X8Codes, AssignedInSymbolOrderAtTheFirstFreePosition) {
    EXPECT_EQ(AssignedCodes({1, 2, 3, 3}), (std::vector<std::uint32_t>{0b0, 0b10, 0b110, 0b111}));
    EXPECT_EQ(AssignedCodes({2, 1, 3, 3}), (std::vector<std::uint32_t>{0b00, 0b1, 0b010, 0b011}));
    EXPECT_EQ(AssignedCodes({3, 1, 3, 2}), (std::vector<std::uint32_t>{0b000, 0b1, 0b001, 0b01}));
    // Complete sets of every family's sizes in shuffled orders, against a
    // code tree walked by the test; each builds a prefix table.
    for (unsigned seed = 1; seed <= 40; ++seed) {
        for (int n : {12, 34, 77}) {
            const std::vector<int> lengths = CompleteLengths(n, seed);
            ASSERT_EQ(AssignedCodes(lengths), FirstFreeCodes(lengths)) << n << " seed " << seed;
        }
    }
}

TEST(X8Symbols, DcMeanings) {
    struct Case {
        std::int32_t symbol;
        std::uint32_t extra;
        std::int32_t dc;
        std::int32_t no_ac;
    };
    for (const Case& c : {Case{0, 0, 0, 0}, Case{17, 0, 0, 1}, Case{1, 0, 1, 0}, Case{1, 1, -1, 0},
                          Case{4, 1, -4, 0}, Case{5, 0b11, -6, 0}, Case{5, 0b10, 6, 0}, Case{22, 0b00, 5, 1},
                          Case{9, 0b1110, 24, 0}, Case{16, 0x7F, -256, 0}, Case{33, 0x7E, 256, 1}}) {
        const std::int32_t v = wmv_x8_dc_value(c.symbol, c.extra);
        EXPECT_EQ(v >> 1, c.dc) << c.symbol;
        EXPECT_EQ(v & 1, c.no_ac) << c.symbol;
    }
}

TEST(X8Symbols, AcMeanings) {
    struct Case {
        std::int32_t symbol;
        std::uint32_t extra;
        std::int32_t run, level, last;  // level before the + 1
    };
    for (const Case& c : {Case{0, 0, 0, 0, 0}, Case{15, 0, 15, 0, 0}, Case{19, 0, 3, 1, 0}, Case{21, 0, 1, 2, 0},
                          Case{22, 0, 0, 3, 0}, Case{23, 0, 0, 0, 1}, Case{45, 0, 0, 3, 1}, Case{42, 0, 3, 1, 1},
                          Case{47, 7, 31, 0, 0}, Case{50, 31, 63, 0, 0}, Case{56, 7, 0, 31, 0},
                          Case{58, 7, 1, 14, 0}, Case{64, 15, 63, 0, 1}, Case{67, 15, 31, 1, 1},
                          Case{70, 15, 0, 31, 1}, Case{72, 7, 1, 14, 1}, Case{73, 0b10100, 2, 7, 0},
                          Case{74, 0b10101, 8, 2, 1}, Case{73, 0b11010, 3, 6, 0}, Case{73, 0b11111, 8, 4, 0},
                          Case{75, 0x3FF, 63, 7, 1}, Case{76, 0x3FFE, 63, 127, 0}}) {
        std::int32_t run = -1, level = -1, last = -1;
        wmv_x8_ac_value(c.symbol, c.extra, &run, &level, &last);
        EXPECT_EQ(run, c.run) << c.symbol;
        EXPECT_EQ(level, c.level) << c.symbol;
        EXPECT_EQ(last, c.last) << c.symbol;
    }
}

// A decoder whose X8 model uses the test families, reset for quantiser q.
struct X8Setup {
    MemoryInput input;
    X8TestFamilies families = MakeX8Families(7);
    DecoderPtr d;
    explicit X8Setup(std::int32_t q = 8, int width = 16, int height = 16) {
        d = MakeDecoder("WMV2", width, height, &input);
        InstallX8Families(d.get(), families);
        d->quantizer = q;
        wmv_reset_x8_model(d->x8_state, q, 1);
    }
    // The code of `symbol` in variant v of the family of sub-model kind.
    std::pair<std::uint32_t, int> Code(int family, int variant, int symbol) const {
        const std::vector<int>& lengths = families.family[family].variants[static_cast<std::size_t>(variant)];
        return {FirstFreeCodes(lengths)[static_cast<std::size_t>(symbol)], lengths[static_cast<std::size_t>(symbol)]};
    }
};

TEST(X8Tables, SelectedOncePerPictureAndRebuiltOnlyWhenTheListChanges) {
    X8Setup s;
    WmvX8SubModel* orient = s.d->x8_state->sub[4];  // OR-A at quantiser 8: 2 selector bits
    ASSERT_EQ(orient->selector_bits, 2);
    BitWriter w;
    const auto [c5, l5] = s.Code(4, 2, 5);
    const auto [c9, l9] = s.Code(4, 2, 9);
    w.put(2, 2).put(c5, l5).put(c9, l9);  // selector, then two symbols
    const auto [d3, m3] = s.Code(4, 2, 3);
    w.put(2, 2).put(d3, m3);  // the next picture selects the same list
    const auto [e1, n1] = s.Code(4, 1, 11);
    w.put(1, 2).put(e1, n1);  // and the one after another list
    w.put(0, 32);
    StartReader(s.d.get(), s.input, w.build());
    WmvBitReader* r = s.d->bit_reader;
    std::int32_t error = 0;
    wmv_testing::FailAllocationAfter(-1);
    EXPECT_EQ(wmv_x8_decode_orientation(orient, r, &error), 5);
    EXPECT_EQ(wmv_x8_decode_orientation(orient, r, &error), 9);
    const std::uint8_t* built = orient->built_list;
    wmv_reset_x8_model(s.d->x8_state, 8, 1);
    EXPECT_EQ(wmv_x8_decode_orientation(orient, r, &error), 3);
    EXPECT_EQ(orient->built_list, built);
    wmv_reset_x8_model(s.d->x8_state, 8, 1);
    EXPECT_EQ(wmv_x8_decode_orientation(orient, r, &error), 11);
    EXPECT_NE(orient->built_list, built);
    EXPECT_EQ(error, 0);
    EXPECT_EQ(r->status, kWmvReaderOk);
    // The tables were made at creation: choosing them allocated nothing.
    EXPECT_EQ(wmv_testing::FailAllocationAfter(-1), 0);
    // From quantiser 13 the second family (OR-B, one selector bit).
    wmv_reset_x8_model(s.d->x8_state, 13, 1);
    EXPECT_EQ(orient->selector_bits, 1);
}

TEST(X8Tables, DcAndAcSymbolsWithTheirExtraBits) {
    X8Setup s;
    WmvX8Model* m = s.d->x8_state;
    BitWriter w;
    // DC-A variant 4: symbol 5 with extra bits 11; AC-A variant 0: symbol
    // 75 with e = 0x3FF and sign 1, then symbol 19 with sign 0.
    const auto [dc, dl] = s.Code(6, 4, 5);
    w.put(4, 3).put(dc, dl).put(0b11, 2);
    const auto [a75, l75] = s.Code(0, 0, 75);
    const auto [a19, l19] = s.Code(0, 0, 19);
    w.put(0, 3).put(a75, l75).put(0x3FF, 11).put(1, 1).put(a19, l19).put(0, 1);
    w.put(0, 32);
    StartReader(s.d.get(), s.input, w.build());
    std::int32_t error = 0;
    const std::int32_t v = wmv_x8_decode_dc(m->sub[5], s.d->bit_reader, &error);
    EXPECT_EQ(v >> 1, -6);
    EXPECT_EQ(v & 1, 0);
    std::int32_t run = 0, level = 0, last = 0;
    wmv_x8_decode_ac(m->sub[0], s.d->bit_reader, &run, &level, &last, &error);
    EXPECT_EQ(run, 63);
    EXPECT_EQ(level, -8);
    EXPECT_EQ(last, 1);
    wmv_x8_decode_ac(m->sub[0], s.d->bit_reader, &run, &level, &last, &error);
    EXPECT_EQ(run, 3);
    EXPECT_EQ(level, 2);
    EXPECT_EQ(last, 0);
    EXPECT_EQ(error, 0);
    // Each kind chose its own table.
    EXPECT_EQ(m->built_mask, 1024u | 1u << 5 | 1u);
}

TEST(X8Tables, EmptyFamiliesCannotBuild) {
    MemoryInput input;
    DecoderPtr d = MakeDecoder("WMV2", 16, 16, &input);
    wmv_reset_x8_model(d->x8_state, 8, 1);
    StartReader(d.get(), input, Bytes(8, 0xFF));
    for (WmvX8SubModel* sub : d->x8_state->sub) {
        EXPECT_EQ(sub->family, nullptr);
        std::int32_t error = 0;
        EXPECT_EQ(wmv_x8_decode_orientation(sub, d->bit_reader, &error), 0);
        EXPECT_EQ(error, WMV_ERR_NO_MEMORY) << sub->kind;
    }
    // A family too short for its selector counts as empty.
    const std::uint8_t short_family[] = {1, 0x11, 0x11};
    d->x8_state->families[4] = WmvX8Family{short_family, sizeof short_family};
    wmv_reset_x8_model(d->x8_state, 8, 1);
    EXPECT_EQ(d->x8_state->sub[4]->family, nullptr);
}

// Context rows: bytes of (class | count << 2) per block column.
TEST(X8Context, LumaClassAndCountEstimate) {
    MemoryInput input;
    DecoderPtr d = MakeDecoder("WMV2", 64, 32, &input);
    WmvX8Rows* rows = d->x8_rows;
    std::int32_t cls = -1, count = -1;
    wmv_x8_luma_context(rows, 0, 0, 8, &cls, &count);
    EXPECT_EQ(cls, 0);
    EXPECT_EQ(count, 16);
    auto put = [&](std::int32_t x, std::int32_t y, std::int32_t orientation, std::int32_t n) {
        wmv_x8_store_block_context(rows, x, y, orientation, n);
    };
    put(0, 0, 4, 9);  // class 1
    put(1, 0, 8, 5);  // class 2
    put(2, 0, 3, 20);
    wmv_x8_luma_context(rows, 0, 1, 8, &cls, &count);
    EXPECT_EQ(cls, 1);
    EXPECT_EQ(count, 9);
    wmv_x8_luma_context(rows, 3, 0, 8, &cls, &count);
    EXPECT_EQ(cls, 2);
    EXPECT_EQ(count, 20);
    put(1, 1, 0, 30);
    put(0, 1, 0, 12);
    // x = 2, y = 1: left (1, 1) and up (2, 0) only, though (1, 0) exists.
    wmv_x8_luma_context(rows, 2, 1, 8, &cls, &count);
    EXPECT_EQ(count, 20);
    // x = 1, y = 1: upleft counts.
    wmv_x8_luma_context(rows, 1, 1, 8, &cls, &count);
    EXPECT_EQ(count, 5);
    // The class rules: (up, left, upleft) classes at quantisers 8 and 13.
    struct Case {
        std::int32_t up, left, upleft, q, cls;
    };
    const std::int32_t orientation_of[3] = {0, 4, 8};
    for (const Case& c : {Case{1, 1, 0, 8, 1}, Case{0, 2, 0, 8, 2}, Case{1, 2, 0, 8, 2}, Case{2, 0, 1, 8, 0},
                          Case{1, 0, 2, 8, 1}, Case{2, 1, 1, 8, 2}, Case{2, 1, 2, 8, 1}, Case{2, 1, 0, 8, 0},
                          Case{2, 1, 2, 13, 2}, Case{2, 1, 0, 13, 2}, Case{0, 1, 2, 8, 0}}) {
        put(3, 0, orientation_of[c.up], 1);
        put(2, 0, orientation_of[c.upleft], 1);
        put(2, 1, orientation_of[c.left], 1);
        wmv_x8_luma_context(rows, 3, 1, c.q, &cls, &count);
        EXPECT_EQ(cls, c.cls) << c.up << c.left << c.upleft << " q " << c.q;
    }
    // Chroma: the first macroblock column, the first macroblock row, and
    // the macroblock's top-left luma block otherwise.
    EXPECT_EQ(wmv_x8_chroma_class(rows, 1, 1), 2);
    EXPECT_EQ(wmv_x8_chroma_class(rows, 1, 3), 1);
    EXPECT_EQ(wmv_x8_chroma_class(rows, 3, 1), 2);
    put(2, 2, 4, 1);
    EXPECT_EQ(wmv_x8_chroma_class(rows, 3, 3), 1);
}

// A plane of 48 x 24 samples inside a buffer with room around it.
struct Plane {
    static constexpr int kStride = 96;
    std::vector<std::uint8_t> buf = std::vector<std::uint8_t>(kStride * 64, 0);
    std::uint8_t* at(int x, int y) { return buf.data() + (y + 16) * kStride + 16 + x; }
};

TEST(X8Prediction, EdgesAtTheBorders) {
    WmvX8Decoder x8;
    Plane p;
    std::int32_t o = 1;
    const std::uint8_t* remap = nullptr;
    // The first block: 128 everywhere, flat, no orientation to read.
    EXPECT_EQ(wmv_x8_gather_edges(&x8, p.at(0, 0), Plane::kStride, 0, 0, 6, &o, &remap, 8, 0), 0);
    EXPECT_EQ(x8.flat, 1u);
    EXPECT_EQ(x8.flat_value, 128);
    EXPECT_EQ(o, 0);
    // x = 0 below the first row: the row above, its right neighbour and the
    // row two above are copied; left and corner are the rounded mean of the
    // row above (here 10..17: 13.5 rounds to 14).
    for (int x = 0; x < 16; ++x) {
        *p.at(x, 7) = static_cast<std::uint8_t>(10 + x);
        *p.at(x, 6) = static_cast<std::uint8_t>(200 + x);
    }
    o = 1;
    EXPECT_EQ(wmv_x8_gather_edges(&x8, p.at(0, 8), Plane::kStride, 0, 1, 6, &o, &remap, 2, 0), 1);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(x8.edge[9 + i], 10 + i);
        EXPECT_EQ(x8.edge[17 + i], 18 + i);
        EXPECT_EQ(x8.edge[25 + i], 200 + i);
        EXPECT_EQ(x8.edge[7 - i], 14);
    }
    EXPECT_EQ(x8.edge[8], 14);
    EXPECT_EQ(remap[0], 4);  // class 1
    // The last block of a row repeats the row above's last pixel.
    for (int x = 0; x < 48; ++x) *p.at(x, 7) = static_cast<std::uint8_t>(x);
    for (int y = 8; y < 16; ++y) *p.at(39, y) = 50;
    o = 0;
    wmv_x8_gather_edges(&x8, p.at(40, 8), Plane::kStride, 5, 1, 6, &o, &remap, 2, 0);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(x8.edge[9 + i], 40 + i);
        EXPECT_EQ(x8.edge[17 + i], 47);
        EXPECT_EQ(x8.edge[7 - i], 50);
    }
    EXPECT_EQ(x8.edge[8], 39);
}

TEST(X8Prediction, OrientationWithoutASymbol) {
    // A neighbourhood of range 10 (between q and 2q - 1 for q 6..10): class
    // 1 gives 11 and class 2 gives 10 inside the picture, 0 on its first
    // block row or column; class 0 stays 0. Range 20 at q 8 asks.
    struct Case {
        int x, y, cls, q, range;
        std::int32_t ask, orientation;
    };
    for (const Case& c : {Case{1, 1, 1, 8, 10, 0, 11}, Case{1, 1, 2, 8, 10, 0, 10}, Case{1, 1, 0, 8, 10, 0, 0},
                          Case{0, 1, 1, 8, 10, 0, 0}, Case{1, 0, 2, 8, 10, 0, 0}, Case{1, 1, 2, 8, 20, 1, 8},
                          Case{1, 1, 1, 12, 10, 0, 0}}) {
        WmvX8Decoder x8;
        Plane p;
        for (int y = -2; y < 8; ++y)
            for (int x = -2; x < 16; ++x) *p.at(8 + x, 8 + y) = 100;
        *p.at(8, 7) = static_cast<std::uint8_t>(100 + c.range);
        std::int32_t o = c.cls;
        const std::uint8_t* remap = nullptr;
        std::uint8_t* block = p.at(8 * c.x, 8 * c.y);
        if (c.x == 0 || c.y == 0) {
            for (int y = -2; y < 8; ++y)
                for (int x = -2; x < 16; ++x) *p.at(8 * c.x + x, 8 * c.y + y) = 100;
            *(block + (c.y ? -Plane::kStride : -1)) = static_cast<std::uint8_t>(100 + c.range);
        }
        EXPECT_EQ(wmv_x8_gather_edges(&x8, block, Plane::kStride, c.x, c.y, 6, &o, &remap, c.q, 0), c.ask)
            << c.x << "," << c.y << " class " << c.cls;
        EXPECT_EQ(o, c.orientation) << c.x << "," << c.y << " class " << c.cls;
        EXPECT_EQ(x8.flat, 0u);
    }
}

TEST(X8Prediction, Predictors) {
    WmvX8Decoder x8;
    Plane p;
    // Two columns left of the block: 40 and 60 (so orientation 8 gives 50);
    // the row above 0..15, two above 100.
    for (int y = 0; y < 8; ++y) {
        *p.at(6, 8 + y) = 40;
        *p.at(7, 8 + y) = 60;
    }
    for (int x = 0; x < 16; ++x) {
        *p.at(8 + x, 7) = static_cast<std::uint8_t>(x * 10);
        *p.at(8 + x, 6) = 100;
    }
    *p.at(7, 7) = 33;
    std::int32_t o = 2;
    const std::uint8_t* remap = nullptr;
    ASSERT_EQ(wmv_x8_gather_edges(&x8, p.at(8, 8), Plane::kStride, 1, 1, 6, &o, &remap, 2, 0), 1);
    std::int16_t zero[64] = {};
    auto predict = [&](std::int32_t orientation) {
        std::vector<std::uint8_t> out(64);
        wmv_x8_predict_block(&x8, orientation, out.data(), 8, zero, 0);
        return out;
    };
    const std::vector<std::uint8_t> o8 = predict(8);
    for (int y = 0; y < 8; ++y) EXPECT_EQ(o8[8 * y + 3], 50);
    const std::vector<std::uint8_t> o4 = predict(4);
    EXPECT_EQ(o4[8 * 5 + 3], (30 + 100 + 1) >> 1);
    const std::vector<std::uint8_t> o1 = predict(1);
    EXPECT_EQ(o1[8 * 7 + 7], 150);  // T[15]
    const std::vector<std::uint8_t> o6 = predict(6);
    EXPECT_EQ(o6[8 * 2 + 2], 33);  // the corner
    EXPECT_EQ(o6[8 * 0 + 3], 20);  // T[2]
    EXPECT_EQ(o6[8 * 3 + 0], 60);  // L[2]
    const std::vector<std::uint8_t> o10 = predict(10);
    EXPECT_EQ(o10[8 * 1 + 4], (4 * 40 + 4 * 60 + 4) >> 3);
    // Flat: the flat value whatever the orientation, plus the residual,
    // clamped.
    x8.flat = 1;
    x8.flat_value = 77;
    std::int16_t residual[64] = {};
    residual[0] = -500;
    residual[1] = 500;
    residual[2] = 3;
    std::uint8_t out[64];
    wmv_x8_predict_block(&x8, 6, out, 8, residual, 1);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[1], 255);
    EXPECT_EQ(out[2], 80);
    EXPECT_EQ(out[3], 77);
    for (std::int16_t v : residual) EXPECT_EQ(v, 0);
}

// Whole 8 x 8 predictions worked out from the prediction rules: block (1, 1)
// with the row above T[0..7] = 20, 35, .., 125 and T[8..15] = 140, 150, ..,
// 210, the row two above 5, 7, .., the left column L[i] = 200 - 12i and the
// corner 90; and block (0, 1), whose left column and corner are the mean 135
// of its row above 30, 60, .., 240 (T[8..15] 250, two above 0). Orientation
// 0 takes the smooth weights: for block (1, 1) top 2469, 3265, 4062, 4786,
// 5355, 7061, 7564, 9325 (T[8..11] in the last three) and left 9086, 10587,
// 11246, 11278, 10823, 9961, 8723, 7096; e.g. (0, 0) is
// (2469 x 640 + 9086 x 640 + 32768) >> 16 = 113.
TEST(X8Prediction, OrientationsWorkedOutFromTheRules) {
    struct Expected {
        std::int32_t orientation;
        std::uint8_t block[64];
    };
    static constexpr Expected kInside[] = {
        {0,
         {
          113, 100,  93,  90,  92, 102, 107, 120,
          126, 114, 104,  99,  99, 106, 110, 122,
          135, 123, 114, 108, 106, 111, 113, 123,
          138, 129, 121, 115, 112, 115, 117, 125,
          138, 131, 124, 119, 116, 117, 118, 126,
          136, 130, 124, 120, 117, 118, 119, 126,
          134, 130, 125, 121, 119, 120, 120, 126,
          131, 127, 123, 119, 118, 119, 119, 125
         }},
        {2,
         {
           35,  50,  65,  80,  95, 110, 125, 140,
           50,  65,  80,  95, 110, 125, 140, 150,
           65,  80,  95, 110, 125, 140, 150, 160,
           80,  95, 110, 125, 140, 150, 160, 170,
           95, 110, 125, 140, 150, 160, 170, 180,
          110, 125, 140, 150, 160, 170, 180, 190,
          125, 140, 150, 160, 170, 180, 190, 200,
          140, 150, 160, 170, 180, 190, 200, 210
         }},
        {3,
         {
           20,  35,  50,  65,  80,  95, 110, 125,
           35,  50,  65,  80,  95, 110, 125, 140,
           35,  50,  65,  80,  95, 110, 125, 140,
           50,  65,  80,  95, 110, 125, 140, 150,
           50,  65,  80,  95, 110, 125, 140, 150,
           65,  80,  95, 110, 125, 140, 150, 160,
           65,  80,  95, 110, 125, 140, 150, 160,
           80,  95, 110, 125, 140, 150, 160, 170
         }},
        {5,
         {
           20,  35,  50,  65,  80,  95, 110, 125,
           90,  20,  35,  50,  65,  80,  95, 110,
          200,  20,  35,  50,  65,  80,  95, 110,
          188,  90,  20,  35,  50,  65,  80,  95,
          176, 200,  20,  35,  50,  65,  80,  95,
          164, 188,  90,  20,  35,  50,  65,  80,
          152, 176, 200,  20,  35,  50,  65,  80,
          140, 164, 188,  90,  20,  35,  50,  65
         }},
        {7,
         {
           90,  55,  28,  43,  58,  73,  88, 103,
          200, 200,  90,  55,  28,  43,  58,  73,
          188, 188, 200, 200,  90,  55,  28,  43,
          176, 176, 188, 188, 200, 200,  90,  55,
          164, 164, 176, 176, 188, 188, 200, 200,
          152, 152, 164, 164, 176, 176, 188, 188,
          140, 140, 152, 152, 164, 164, 176, 176,
          128, 128, 140, 140, 152, 152, 164, 164
         }},
        {9,
         {
          188, 176, 164, 152, 140, 128, 116, 116,
          176, 164, 152, 140, 128, 116, 116, 116,
          164, 152, 140, 128, 116, 116, 116, 116,
          152, 140, 128, 116, 116, 116, 116, 116,
          140, 128, 116, 116, 116, 116, 116, 116,
          128, 116, 116, 116, 116, 116, 116, 116,
          116, 116, 116, 116, 116, 116, 116, 116,
          116, 116, 116, 116, 116, 116, 116, 116
         }},
        {11,
         {
           20,  35,  50,  65,  80,  95, 110, 125,
           41,  54,  67,  80,  94, 107, 120, 133,
           59,  70,  82,  93, 104, 115, 127, 138,
           74,  83,  93, 102, 112, 121, 130, 140,
           86,  94, 101, 109, 116, 124, 131, 139,
           95, 101, 106, 112, 118, 123, 129, 134,
          101, 105, 109, 112, 116, 120, 124, 127,
          104, 106, 108, 110, 112, 113, 115, 117
         }},
    };
    static constexpr Expected kLeftBorder[] = {
        {0,
         {
          111, 111, 118, 128, 142, 167, 183, 204,
          117, 116, 120, 129, 141, 164, 181, 201,
          122, 120, 123, 130, 141, 161, 178, 198,
          125, 124, 125, 131, 140, 159, 174, 194,
          127, 126, 127, 132, 139, 156, 171, 190,
          129, 128, 128, 132, 139, 154, 168, 186,
          131, 129, 130, 133, 138, 151, 164, 181,
          131, 130, 130, 133, 138, 150, 162, 179
         }},
        {5,
         {
           30,  60,  90, 120, 150, 180, 210, 240,
          135,  30,  60,  90, 120, 150, 180, 210,
          135,  30,  60,  90, 120, 150, 180, 210,
          135, 135,  30,  60,  90, 120, 150, 180,
          135, 135,  30,  60,  90, 120, 150, 180,
          135, 135, 135,  30,  60,  90, 120, 150,
          135, 135, 135,  30,  60,  90, 120, 150,
          135, 135, 135, 135,  30,  60,  90, 120
         }},
        {7,
         {
          135,  83,  45,  75, 105, 135, 165, 195,
          135, 135, 135,  83,  45,  75, 105, 135,
          135, 135, 135, 135, 135,  83,  45,  75,
          135, 135, 135, 135, 135, 135, 135,  83,
          135, 135, 135, 135, 135, 135, 135, 135,
          135, 135, 135, 135, 135, 135, 135, 135,
          135, 135, 135, 135, 135, 135, 135, 135,
          135, 135, 135, 135, 135, 135, 135, 135
         }},
    };
    for (const bool left_border : {false, true}) {
        WmvX8Decoder x8;
        Plane p;
        const int bx = left_border ? 0 : 8;
        for (int i = 0; i < 8; ++i) {
            *p.at(bx + i, 7) = static_cast<std::uint8_t>(left_border ? 30 * (i + 1) : 20 + 15 * i);
            *p.at(bx + 8 + i, 7) = static_cast<std::uint8_t>(left_border ? 250 : 140 + 10 * i);
            *p.at(bx + i, 6) = static_cast<std::uint8_t>(left_border ? 0 : 5 + 2 * i);
            if (!left_border) *p.at(7, 8 + i) = static_cast<std::uint8_t>(200 - 12 * i);
        }
        if (!left_border) *p.at(7, 7) = 90;
        std::int32_t o = 0;
        const std::uint8_t* remap = nullptr;
        ASSERT_EQ(wmv_x8_gather_edges(&x8, p.at(bx, 8), Plane::kStride, bx / 8, 1, 6, &o, &remap, 2, 0), 1);
        ASSERT_EQ(x8.flat, 0u);
        std::int16_t zero[64] = {};
        for (const Expected& e : left_border ? std::span<const Expected>(kLeftBorder) : std::span<const Expected>(kInside)) {
            std::uint8_t out[64];
            wmv_x8_predict_block(&x8, e.orientation, out, 8, zero, 0);
            for (int i = 0; i < 64; ++i)
                EXPECT_EQ(out[i], e.block[i]) << (left_border ? "block (0, 1)" : "block (1, 1)") << " orientation "
                                             << e.orientation << " at (" << i % 8 << ", " << i / 8 << ")";
        }
    }
}

TEST(X8LoopFilter, LinesAndEdges) {
    auto line = [](std::vector<int> v, std::int32_t q) {
        std::uint8_t b[10];
        for (int i = 0; i < 10; ++i) b[i] = static_cast<std::uint8_t>(v[static_cast<std::size_t>(i)]);
        std::uint8_t block[8 * 16] = {};
        // A vertical edge: rows of 16, the block at column 8.
        for (int r = 0; r < 8; ++r)
            for (int i = 0; i < 10; ++i) block[16 * r + 3 + i] = b[i];
        wmv_x8_filter_vertical_edge(block + 8, 16, q);
        return std::vector<int>(block + 3, block + 13);
    };
    EXPECT_EQ(line({100, 100, 100, 100, 100, 104, 104, 104, 104, 104}, 6),
              (std::vector<int>{100, 100, 100, 101, 101, 103, 104, 104, 104, 104}));
    EXPECT_EQ(line({100, 100, 100, 100, 100, 140, 140, 140, 140, 140}, 6),
              (std::vector<int>{100, 100, 100, 100, 100, 140, 140, 140, 140, 140}));
    // The corrective mode on a step between ramps too steep to smooth:
    // a0 = 4, a1 = a2 = 0, d = min(20 >> 3, 12 >> 1) = 2.
    EXPECT_EQ(line({60, 62, 64, 66, 68, 80, 82, 84, 86, 88}, 6),
              (std::vector<int>{60, 62, 64, 66, 70, 78, 82, 84, 86, 88}));
    EXPECT_EQ(wmv_is_flat8(5, 5, 5, 5, 5, 5, 5, 5, 1), 1);
    EXPECT_EQ(wmv_is_flat8(5, 5, 5, 5, 5, 5, 5, 5, 0), 0);
    EXPECT_EQ(wmv_is_flat6(1, 2, 3, 4, 5, 6, 6), 1);
    EXPECT_EQ(wmv_is_flat6(1, 2, 3, 4, 5, 7, 6), 0);

    // Which edges a block filters: a 24 x 24 patch, a step at row 8 and
    // column 8 that the smoothing mode softens.
    struct Case {
        int x, y, residual, orientation;
        bool top, left;
    };
    for (const Case& c : {Case{0, 0, 1, 6, false, false}, Case{1, 1, 0, 4, false, true}, Case{1, 1, 0, 8, true, false},
                          Case{1, 1, 0, 0, false, false}, Case{1, 1, 1, 0, true, true}, Case{0, 1, 1, 6, true, false},
                          Case{1, 0, 1, 6, false, true}}) {
        std::uint8_t patch[24 * 24];
        for (int y = 0; y < 24; ++y)
            for (int x = 0; x < 24; ++x) patch[24 * y + x] = (y >= 8 && x >= 8) ? 104 : 100;
        wmv_x8_loop_filter_block(patch + 24 * 8 + 8, 24, 6, c.x, c.y, c.residual, c.orientation);
        EXPECT_EQ(patch[24 * 7 + 12] != 100, c.top) << c.x << c.y << " " << c.orientation;
        EXPECT_EQ(patch[24 * 12 + 7] != 100, c.left) << c.x << c.y << " " << c.orientation;
    }
}

// The block decoder's weighting: with the weighting bit, orientation symbol
// 3 scales the coefficient at scan position 63 by 511/256; symbol 2 does
// not.
TEST(X8Blocks, WeightingByOrientationSymbol) {
    for (const std::int32_t symbol : {3, 2}) {
        X8Setup s(8);
        WmvDecoder* d = s.d.get();
        d->x8_weighting_mask = 63;
        d->dequant_step = 16;
        d->dequant_round = 7;
        d->loop_filter = 0;
        // DC-B? No: count estimate 16 gives DC sub-model 6 (DC-A); its
        // symbol 0 (dc 0 with AC), then AC-C (kind 2, then 3 from the 16th)
        // symbol 75 with run 62, level 1, last 1, sign 0.
        BitWriter w;
        const auto [dc, dl] = s.Code(6, 0, 0);
        w.put(0, 3).put(dc, dl);
        const auto [ac, al] = s.Code(2, 0, 75);
        w.put(0, 3).put(ac, al).put(62u << 1 | 1u, 11).put(0, 1);
        w.put(0, 32);
        StartReader(d, s.input, w.build());
        d->x8_decoder->flat = 0;
        std::int16_t coefs[64] = {};
        std::uint8_t pixels[64] = {};
        // Spy on the coefficients: orientation 0 block at (1, 1) keeps the
        // transform input in the block until the prediction clears it, so
        // decode with a transform that records it.
        static std::int16_t seen[64];
        d->idct_inter_8x8_x8 = [](const std::int16_t* in, std::int16_t* out, std::int32_t, std::uint32_t) {
            std::copy_n(in, 64, seen);
            std::fill_n(out, 64, std::int16_t{0});
        };
        std::int32_t error = 0;
        ASSERT_EQ(wmv_decode_x8_block(d, d->bit_reader, coefs, 8, 8, 1, 1, pixels, 16, symbol, 0, 8192, 0, &error), 0);
        EXPECT_EQ(error, 0);
        const std::int32_t expected = ((1 * 16 + 7) * (symbol >= 3 ? 511 : 256)) >> 8;
        EXPECT_EQ(seen[d->scan_8x8[63]], expected) << symbol;
    }
}

// The AC sub-models of a luma block: with a count estimate of 16 and an
// orientation symbol up to 4, sub-model 2 codes the first 15 coefficients
// and sub-model 3 the rest; above 4 the final sub-model 0 codes them all.
// The two sub-models select different variants, so a switch at another
// coefficient would read other codes.
TEST(X8Blocks, AcSubModelsByCountAndOrientationSymbol) {
    for (const std::int32_t symbol : {2, 7}) {
        X8Setup s(8);
        WmvDecoder* d = s.d.get();
        d->dequant_step = 16;
        d->dequant_round = 7;
        BitWriter w;
        const auto [dc, dl] = s.Code(6, 3, 0);  // DC 0 with AC
        w.put(3, 3).put(dc, dl);
        const int events = symbol > 4 ? 4 : 16;
        for (int n = 1; n <= events; ++n) {
            const bool last = n == events;
            const int kind = symbol > 4 ? 0 : n < 16 ? 2 : 3;
            const int variant = kind == 2 ? 1 : kind == 3 ? 5 : 6;
            const auto [c, l] = s.Code(kind, variant, last ? 23 : 0);  // run 0, level 1
            if (n == 1 || (kind == 3 && n == 16)) w.put(static_cast<std::uint32_t>(variant), 3);
            w.put(c, l).put(n % 2, 1);
        }
        w.put(0, 32);
        const Bytes bytes = w.build();
        StartReader(d, s.input, bytes);
        d->x8_decoder->flat = 0;
        static std::int16_t seen[64];
        d->idct_inter_8x8_x8 = [](const std::int16_t* in, std::int16_t* out, std::int32_t, std::uint32_t) {
            std::copy_n(in, 64, seen);
            std::fill_n(out, 64, std::int16_t{0});
        };
        std::int16_t coefs[64] = {};
        std::uint8_t pixels[64] = {};
        std::int32_t error = 0;
        ASSERT_EQ(wmv_decode_x8_block(d, d->bit_reader, coefs, 8, 8, 1, 1, pixels, 16, symbol, 0, 8192, 0, &error), 0);
        EXPECT_EQ(error, 0);
        EXPECT_EQ(static_cast<std::size_t>(wmv_bitreader_bits_left(d->bit_reader)), 32u + (bytes.size() * 8 - w.bits()));
        for (int p = 1; p <= events; ++p) EXPECT_EQ(seen[d->scan_8x8[p]], p % 2 ? -23 : 23) << symbol << " at " << p;
        EXPECT_EQ(d->x8_rows->bytes[static_cast<std::size_t>(d->x8_rows->columns + 1)], events << 2);
    }
}

// A whole 16 x 16 picture with the test families: the first luma block is
// DC 3 without AC over the flat 128 neighbourhood, every later block and
// both chroma blocks DC 0 without AC. The first block is 131; the others
// see a flat neighbourhood and are filled with its value (luma 131 from
// the left and top, chroma 128).
TEST(X8Pictures, DcOnlyPictureFromTestFamilies) {
    X8Setup s(8);
    WmvDecoder* d = s.d.get();
    MemoryInput& input = s.input;
    BitWriter w;
    w.put(0, 1);  // no weighting
    const auto [d20, l20] = s.Code(6, 0, 20);  // DC-A variant 0: symbol 20 = 3, no AC
    w.put(0, 3).put(d20, l20).put(0, 1);
    // Luma blocks 1..3: count estimate 0 (DC sub-model 5, also DC-A), and
    // chroma (sub-model 7, DC-A): symbol 17.
    const auto [d17, l17] = s.Code(6, 1, 17);
    w.put(1, 3).put(d17, l17);  // kind 5's first use: variant 1
    w.put(d17, l17).put(d17, l17);
    const auto [c17, m17] = s.Code(6, 2, 17);
    w.put(2, 3).put(c17, m17).put(c17, m17);  // kind 7: variant 2
    w.put(0xFFFFFFFFu, 32);
    const Bytes bytes = w.build();
    StartReader(d, input, bytes);
    ASSERT_EQ(wmv_decode_x8_picture(d), WMV_OK);
    // Every symbol read, the filler untouched.
    EXPECT_EQ(static_cast<std::size_t>(wmv_bitreader_bits_left(d->bit_reader)), bytes.size() * 8 - (w.bits() - 32));
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) ASSERT_EQ(d->cur_y[d->luma_origin + y * d->luma_stride + x], 131) << x << "," << y;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            EXPECT_EQ(d->cur_u[d->chroma_origin + y * d->chroma_stride + x], 128);
            EXPECT_EQ(d->cur_v[d->chroma_origin + y * d->chroma_stride + x], 128);
        }
}

// A whole X8 picture of 32 x 16 at quantiser 8 with the in-loop filter,
// worked out from the design's rules for each block: context class and
// count estimate, edges and orientation, DC and AC symbols with their
// sub-models, dequantisation (step 16, rounding 7), the DC gradient
// correction, the 16-bit DCT of the X8 blocks, prediction, and the edge
// filter before the next block predicts. Luma row 0: DC 3 with two AC
// levels over the flat start, DC -2 with three (the sub-model switching at
// the count estimate), an asked orientation (symbol 7: 2) with DC 0 and no
// AC, a flat block filled from DC 1; row 1: DC -3, 2, 1 and -4 with AC.
// Chroma: both macroblocks' U and V with AC, but the last V, DC 3 alone
// (gradient-corrected and transformed) over a flat neighbourhood; the
// second U predicts with orientation 8 from its two left columns.
TEST(X8Pictures, PictureWithAcChromaAcAndTheLoopFilterWorkedOut) {
    // Each step: a code of family f, variant v, symbol s ({f, v, s}), or
    // bits ({-1, value, count}: selectors, extra bits, signs).
    struct Step {
        int family, a, b;
    };
    static constexpr Step kSteps[] = {
        {-1, 0, 1}, {-1, 0, 3}, {6, 0, 3}, {-1, 0, 1}, {-1, 1, 3}, {2, 1, 0},
        {-1, 0, 1}, {2, 1, 40}, {-1, 1, 1}, {6, 0, 2}, {-1, 1, 1}, {2, 1, 16},
        {-1, 0, 1}, {-1, 6, 3}, {2, 6, 0}, {-1, 1, 1}, {2, 6, 25}, {-1, 0, 1},
        {-1, 3, 2}, {4, 3, 7}, {6, 0, 17}, {-1, 4, 3}, {6, 4, 18}, {-1, 0, 1},
        {6, 0, 3}, {-1, 1, 1}, {2, 1, 24}, {-1, 0, 1}, {6, 0, 2}, {-1, 0, 1},
        {2, 6, 0}, {-1, 1, 1}, {2, 6, 23}, {-1, 0, 1}, {-1, 2, 3}, {6, 2, 2},
        {-1, 0, 1}, {-1, 2, 3}, {0, 2, 0}, {-1, 0, 1}, {0, 2, 26}, {-1, 1, 1},
        {6, 2, 1}, {-1, 1, 1}, {0, 2, 41}, {-1, 0, 1}, {6, 4, 1}, {-1, 0, 1},
        {2, 6, 23}, {-1, 0, 1}, {6, 4, 4}, {-1, 1, 1}, {2, 6, 16}, {-1, 1, 1},
        {2, 6, 24}, {-1, 0, 1}, {6, 2, 2}, {-1, 1, 1}, {0, 2, 24}, {-1, 0, 1},
        {6, 2, 20}, {-1, 0, 1},
    };
    static constexpr std::uint8_t kY[32 * 16] = {
        129, 132, 138, 141, 141, 138, 135, 133, 134, 133, 133, 133, 134, 136, 135, 135,
        129, 128, 127, 127, 127, 127, 127, 127, 128, 128, 128, 128, 128, 128, 128, 128,
        128, 132, 137, 141, 141, 137, 134, 132, 131, 130, 129, 130, 131, 133, 133, 132,
        129, 128, 127, 127, 127, 127, 127, 127, 128, 128, 128, 128, 128, 128, 128, 128,
        127, 131, 136, 140, 140, 136, 131, 127, 123, 122, 123, 125, 126, 128, 128, 128,
        127, 127, 127, 127, 127, 127, 127, 127, 128, 128, 128, 128, 128, 128, 128, 128,
        125, 129, 134, 138, 138, 134, 129, 124, 118, 117, 118, 120, 121, 123, 124, 124,
        126, 127, 127, 127, 127, 127, 127, 127, 128, 128, 128, 128, 128, 128, 128, 128,
        124, 128, 133, 137, 137, 133, 128, 123, 114, 114, 116, 117, 119, 120, 121, 123,
        125, 126, 127, 127, 127, 127, 127, 127, 128, 128, 128, 128, 128, 128, 128, 128,
        122, 126, 131, 135, 135, 131, 126, 121, 114, 113, 114, 116, 117, 119, 120, 122,
        125, 126, 127, 127, 127, 127, 127, 127, 128, 128, 128, 128, 128, 128, 128, 128,
        122, 126, 130, 134, 133, 129, 125, 120, 115, 114, 115, 117, 117, 119, 120, 122,
        125, 126, 127, 127, 127, 127, 127, 127, 128, 127, 127, 127, 127, 127, 127, 128,
        123, 126, 129, 132, 132, 128, 124, 119, 116, 116, 116, 117, 118, 119, 120, 121,
        125, 126, 127, 127, 127, 127, 128, 128, 127, 127, 126, 125, 125, 126, 127, 127,
        126, 128, 128, 128, 127, 124, 122, 120, 119, 118, 117, 117, 116, 117, 118, 120,
        125, 126, 128, 128, 129, 129, 128, 127, 124, 122, 120, 119, 119, 120, 122, 124,
        127, 128, 127, 127, 125, 122, 121, 119, 119, 119, 118, 117, 117, 116, 118, 120,
        124, 125, 127, 127, 128, 129, 128, 127, 123, 121, 119, 118, 118, 119, 122, 124,
        128, 128, 126, 126, 124, 121, 120, 119, 120, 120, 119, 117, 117, 116, 117, 119,
        123, 124, 126, 127, 127, 128, 127, 126, 123, 121, 119, 117, 117, 119, 122, 124,
        128, 128, 126, 126, 124, 122, 121, 119, 121, 120, 120, 119, 118, 118, 119, 120,
        122, 123, 124, 125, 126, 127, 126, 126, 124, 122, 120, 119, 119, 121, 124, 126,
        128, 127, 126, 126, 124, 122, 121, 120, 122, 122, 122, 121, 120, 120, 120, 121,
        121, 121, 122, 123, 123, 124, 124, 125, 125, 124, 123, 121, 120, 123, 126, 129,
        128, 127, 126, 126, 124, 121, 120, 120, 124, 124, 124, 122, 121, 120, 120, 121,
        120, 121, 121, 122, 122, 123, 124, 124, 126, 125, 124, 122, 123, 125, 128, 130,
        128, 127, 126, 126, 124, 121, 121, 121, 124, 125, 125, 123, 122, 121, 121, 121,
        120, 120, 120, 121, 121, 122, 123, 123, 127, 126, 126, 124, 124, 126, 130, 132,
        128, 127, 126, 125, 123, 121, 121, 121, 125, 125, 125, 124, 122, 122, 122, 121,
        120, 119, 119, 119, 120, 121, 122, 123, 127, 127, 126, 124, 125, 127, 129, 133,
    };
    static constexpr std::uint8_t kU[16 * 8] = {
        130, 130, 130, 130, 130, 130, 130, 131, 132, 132, 132, 132, 131, 131, 131, 131,
        132, 132, 132, 132, 132, 132, 132, 132, 132, 132, 132, 131, 131, 131, 131, 131,
        134, 134, 134, 134, 134, 134, 134, 133, 131, 131, 130, 130, 130, 130, 130, 130,
        135, 135, 135, 135, 135, 135, 134, 134, 131, 130, 129, 129, 129, 129, 129, 129,
        133, 133, 133, 133, 133, 133, 132, 132, 129, 128, 127, 127, 127, 127, 127, 127,
        130, 130, 130, 130, 130, 130, 130, 129, 127, 127, 126, 126, 126, 126, 126, 126,
        125, 125, 125, 125, 125, 125, 125, 125, 125, 125, 125, 124, 124, 124, 124, 124,
        123, 123, 123, 123, 123, 123, 123, 124, 125, 125, 125, 125, 124, 124, 124, 124,
    };
    static constexpr std::uint8_t kV[16 * 8] = {
        133, 130, 124, 121, 121, 124, 130, 133, 136, 136, 136, 136, 136, 136, 136, 136,
        133, 130, 124, 121, 121, 124, 130, 133, 136, 136, 136, 136, 136, 136, 136, 136,
        133, 130, 124, 121, 121, 124, 130, 133, 136, 136, 136, 136, 136, 136, 136, 137,
        133, 130, 124, 121, 121, 124, 130, 133, 136, 136, 136, 136, 136, 137, 137, 137,
        133, 130, 124, 121, 121, 124, 130, 133, 136, 136, 136, 136, 137, 137, 137, 137,
        133, 130, 124, 121, 121, 124, 130, 133, 136, 136, 136, 137, 137, 137, 137, 137,
        133, 130, 124, 121, 121, 124, 130, 133, 136, 136, 136, 137, 137, 137, 137, 137,
        133, 130, 124, 121, 121, 124, 130, 133, 136, 136, 137, 137, 137, 137, 137, 137,
    };
    X8Setup s(8, 32, 16);
    WmvDecoder* d = s.d.get();
    d->loop_filter = 1;
    BitWriter w;
    for (const Step& st : kSteps) {
        if (st.family < 0) {
            w.put(static_cast<std::uint32_t>(st.a), st.b);
        } else {
            const auto [code, length] = s.Code(st.family, st.a, st.b);
            w.put(code, length);
        }
    }
    w.put(0xFFFFFFFFu, 32);
    const Bytes bytes = w.build();
    StartReader(d, s.input, bytes);
    ASSERT_EQ(wmv_decode_x8_picture(d), WMV_OK);
    EXPECT_EQ(static_cast<std::size_t>(wmv_bitreader_bits_left(d->bit_reader)), bytes.size() * 8 - (w.bits() - 32));
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 32; ++x)
            EXPECT_EQ(d->cur_y[d->luma_origin + y * d->luma_stride + x], kY[32 * y + x]) << "Y " << x << "," << y;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x) {
            EXPECT_EQ(d->cur_u[d->chroma_origin + y * d->chroma_stride + x], kU[16 * y + x]) << "U " << x << "," << y;
            EXPECT_EQ(d->cur_v[d->chroma_origin + y * d->chroma_stride + x], kV[16 * y + x]) << "V " << x << "," << y;
        }
}

// Through the frame control with the decoder's own (empty) families: a WMV2
// intra picture with the X8 bit set ends with status 2 at its first table
// selection, and nothing is shown; the next ordinary key frame decodes.
TEST(X8Pictures, EmptyFamiliesEndThePictureWithStatus2) {
    MemoryInput input;
    DecoderPtr d = MakeDecoder("WMV2", 176, 144, &input);
    input.SetFrame({0xC8, 0xC3, 0xB4, 0x80});  // X8 allowed
    ASSERT_EQ(wmv_decode_sequence_header(d.get()), WMV_OK);
    ASSERT_EQ(d->x8_intra, 1u);
    BitWriter w;
    w.put(0, 1).put(0, 7).put(8, 5).put(1, 1).put(0, 1).put(0xFFFF, 16);  // X8 bit, weighting bit
    input.SetFrame(w.build());
    std::uint16_t ready = 7;
    EXPECT_EQ(wmv_decode_frame(d.get(), &ready, 0), WMV_ERR_NO_MEMORY);
    EXPECT_EQ(ready, 0);
    Picture p;
    EXPECT_EQ(OutputI420(d.get(), &p), WMV_ERR_NOTHING_TO_OUTPUT);
    // An ordinary key frame of ffmpeg's WMV2 fixture (X8 bit 0) then decodes.
    const std::optional<AviVideo> v = ReadAviVideo(testsupport::ReadFile(WmvDataDir() / "ff_wmv2_q5_176x144.avi"));
    ASSERT_TRUE(v);
    input.SetFrame(v->frames[0]);
    EXPECT_EQ(wmv_decode_frame(d.get(), &ready, 0), WMV_OK);
    EXPECT_EQ(ready, 1);
    EXPECT_EQ(OutputI420(d.get(), &p), WMV_OK);
}

}  // namespace
}  // namespace wmvtest
