// The 4:1:1 interlaced mode of WMV3. No other decoder reads it (ffmpeg
// refuses it), so every expectation here is computed by the test from the
// writer's input: DC-only blocks give flat blocks whose value follows from
// the inverse transforms' DC terms, zero vectors copy, a field vector picks
// its reference lines, B macroblocks average their two predictions.
#include <functional>
#include <random>

#include "wmv/pictures/interlace411.h"
#include "wmv/support/decoder_status.h"
#include "wmv/support/interlace411_writer.h"
#include "wmv/support/sprite_writer.h"
#include "wmv_test_util.h"

namespace wmvtest {
namespace {

constexpr int kSetsIgnored = 0;

// The DC steps of WMV3 intra blocks by quantiser (the half step off).
int DcStep(int q) { return q <= 2 ? 2 * q : (q <= 4 ? 8 : q / 2 + 6); }

int Clamp255(int v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }

// The sample of a DC-only intra luma block (8 x 8 inter transform of the
// mode plus 128), rows 0..3 and 4..7 (they differ in the integer family).
int LumaFlat(int c, bool integer, bool lower) {
    if (integer) {
        const int d = (12 * c + 4) >> 3;
        return Clamp255(128 + ((12 * d + (lower ? 65 : 64)) >> 7));
    }
    return Clamp255(128 + (((((c * 2048 + 128) >> 8) + 32) * 256) >> 14));
}

// A DC-only chroma half (the 4 x 8 transform): 4-point first pass along
// the rows, 8-point second pass down the columns.
int ChromaFlat(int c, bool integer, bool lower) {
    if (integer) {
        const int d = (17 * c + 4) >> 3;
        return Clamp255(128 + ((12 * d + (lower ? 65 : 64)) >> 7));
    }
    return Clamp255(128 + (((((1448 * c + 64) >> 7) + 32) * 256) >> 14));
}

// The residual of an inter block with one coefficient, at frequency (0, 0),
// of value v, for the DCT family (8x8, 8x4 and 4x8 members).
int Residual8x8(int v) { return (((((v * 2048 + 128) >> 8) + 32) * 256) >> 14); }
int Residual8x4(int v) { return (1448 * ((v * 2048 + 128) >> 8) + 32768) >> 16; }
int Residual4x8(int v) { return (((((1448 * v + 64) >> 7) + 32) * 256) >> 14); }

SequenceHeader Seq411(bool integer = false, std::uint32_t max_b = 0) {
    SequenceHeader s;
    s.profile = integer ? 1 : 2;  // the Main profile requires the integer transform
    s.y411 = 1;
    s.integer_transform = integer ? 1 : 0;
    s.quantizer = 3;  // explicit, uniform: PQINDEX is the quantiser
    s.max_b_frames = max_b;
    return s;
}

// The shown picture's planes (luma w x h, chroma w/4 x h) through the YUY2
// output, which carries every chroma sample of the mode.
struct Planes {
    int w = 0, h = 0;
    Bytes y, u, v;
    int Y(int x, int r) const { return y[static_cast<std::size_t>(r * w + x)]; }
    int U(int x, int r) const { return u[static_cast<std::size_t>(r * (w / 4) + x)]; }
    int V(int x, int r) const { return v[static_cast<std::size_t>(r * (w / 4) + x)]; }
};

bool operator==(const Planes& a, const Planes& b) { return a.y == b.y && a.u == b.u && a.v == b.v; }

// A 4:1:1 decoder over the writer's pictures.
struct Stream411 {
    SequenceHeader seq;
    int w, h, mbw, mbh;
    MemoryInput input;
    DecoderPtr d;
    CodeTables t;
    PbTables pt;

    Stream411(const SequenceHeader& s, int width, int height)
        : seq(s), w(width), h(height), mbw(width / 16), mbh(height / 16) {
        d = MakeWmv3(input, WriteSequenceHeader(seq), w, h);
        t = TablesOf(*d);
        pt = PbTablesOf(*d);
    }
    Picture411 NewPicture(PictureKind kind, int quantizer) const {
        Picture411 p;
        p.header.kind = kind;
        p.header.pqindex = static_cast<std::uint32_t>(quantizer);
        p.header.field_coded = true;  // raw field bitplane: one flag per macroblock
        p.mbs.resize(static_cast<std::size_t>(mbw * mbh));
        return p;
    }
    Bytes Write(const Picture411& p) const { return WritePicture411(seq, p, w, h, t, pt); }
    WmvStatus Decode(const Bytes& frame, std::uint16_t* ready = nullptr) {
        std::uint16_t r = 0;
        input.SetFrame(frame);
        const WmvStatus s = wmv_decode_frame(d.get(), &r, 0);
        if (ready) *ready = r;
        return s;
    }
    Planes Shown() {
        Planes p;
        p.w = w;
        p.h = h;
        Bytes out(static_cast<std::size_t>(w * 2 * h));
        EXPECT_EQ(wmv_get_output_frame(d.get(), WmvFourcc("YUY2"), 16, 0, 0, out.data(), out.size()), WMV_OK);
        for (int r = 0; r < h; ++r)
            for (int x = 0; x < w; ++x) {
                const std::size_t at = static_cast<std::size_t>(r * w * 2 + 2 * x);
                p.y.push_back(out[at]);
                if (x % 4 == 0) {
                    p.u.push_back(out[at + 1]);
                    p.v.push_back(out[at + 3]);
                }
            }
        return p;
    }
};

// The DC levels of a DC-only intra picture, by block position: luma in a
// grid of 2 mbw x 2 mbh blocks, each chroma plane in mbw x 2 mbh halves.
struct Levels {
    int bw = 0, bh = 0, cw = 0;
    std::vector<int> y, u, v;
    std::vector<bool> field;  // per macroblock
    int& Y(int gx, int gy) { return y[static_cast<std::size_t>(gy * bw + gx)]; }
    int& C(std::vector<int>& plane, int gx, int gy) { return plane[static_cast<std::size_t>(gy * cw + gx)]; }
};

Levels RandomLevels(int mbw, int mbh, int spread, std::uint32_t seed, int field_every) {
    Levels l;
    l.bw = 2 * mbw;
    l.bh = 2 * mbh;
    l.cw = mbw;
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> level(-spread, spread);
    for (int i = 0; i < l.bw * l.bh; ++i) l.y.push_back(level(rng));
    for (int i = 0; i < l.cw * l.bh; ++i) {
        l.u.push_back(level(rng));
        l.v.push_back(level(rng));
    }
    for (int i = 0; i < mbw * mbh; ++i) l.field.push_back(field_every > 0 && i % field_every == field_every - 1);
    return l;
}

// The DC prediction of a block at (gx, gy) of a grid of intra blocks at one
// quantiser: from above when |t - l| < |t - a|, else from the left; one
// neighbour alone is taken; none gives 0.
int PredictDc(const std::function<int(int, int)>& at, int gx, int gy) {
    const bool above = gy > 0, left = gx > 0;
    if (!above && !left) return 0;
    if (!left) return at(gx, gy - 1);
    if (!above) return at(gx - 1, gy);
    const int a = at(gx, gy - 1), l = at(gx - 1, gy), t = at(gx - 1, gy - 1);
    return std::abs(t - l) < std::abs(t - a) ? a : l;
}

// Fills an intra picture's macroblocks with the DC differences that give
// the levels.
void WriteLevels(Picture411& p, Levels& l, int mbw, int mbh) {
    for (int r = 0; r < mbh; ++r)
        for (int c = 0; c < mbw; ++c) {
            Mb411& mb = p.mbs[static_cast<std::size_t>(r * mbw + c)];
            mb.field = l.field[static_cast<std::size_t>(r * mbw + c)];
            for (int b = 0; b < 4; ++b) {
                const int gx = 2 * c + b % 2, gy = 2 * r + b / 2;
                mb.luma[b].dc = l.Y(gx, gy) - PredictDc([&](int x, int y) { return l.Y(x, y); }, gx, gy);
            }
            for (int k = 0; k < 2; ++k)
                for (int h = 0; h < 2; ++h) {
                    std::vector<int>& plane = k == 0 ? l.u : l.v;
                    const int gy = 2 * r + h;
                    mb.chroma[k][h].dc =
                        l.C(plane, c, gy) - PredictDc([&](int x, int y) { return l.C(plane, x, y); }, c, gy);
                }
        }
}

// The picture the levels give: a frame macroblock's block b covers lines
// 8 (b / 2) .. + 7, a field macroblock's the lines b / 2, b / 2 + 2, ..;
// chroma halves alike.
Planes ExpectedPicture(Levels& l, int mbw, int mbh, int q, bool integer) {
    Planes p;
    p.w = 16 * mbw;
    p.h = 16 * mbh;
    p.y.assign(static_cast<std::size_t>(p.w * p.h), 0);
    p.u.assign(static_cast<std::size_t>(p.w / 4 * p.h), 0);
    p.v = p.u;
    const int step = DcStep(q);
    for (int r = 0; r < mbh; ++r)
        for (int c = 0; c < mbw; ++c) {
            const bool field = l.field[static_cast<std::size_t>(r * mbw + c)];
            for (int line = 0; line < 16; ++line) {
                const int part = field ? line % 2 : line / 8;      // block row, or chroma half
                const int inner = field ? line / 2 : line % 8;     // line inside the block
                const bool lower = inner >= 4;
                const int row = 16 * r + line;
                for (int x = 0; x < 16; ++x)
                    p.y[static_cast<std::size_t>(row * p.w + 16 * c + x)] = static_cast<std::uint8_t>(
                        LumaFlat(l.Y(2 * c + x / 8, 2 * r + part) * step, integer, lower));
                for (int x = 0; x < 4; ++x) {
                    const std::size_t at = static_cast<std::size_t>(row * (p.w / 4) + 4 * c + x);
                    p.u[at] = static_cast<std::uint8_t>(ChromaFlat(l.C(l.u, c, 2 * r + part) * step, integer, lower));
                    p.v[at] = static_cast<std::uint8_t>(ChromaFlat(l.C(l.v, c, 2 * r + part) * step, integer, lower));
                }
            }
        }
    return p;
}

struct DcCase {
    const char* name;
    int mbw, mbh, q;
    bool integer;
    int spread;
    int field_every;  // every n-th macroblock is a field macroblock (0 none, 1 all)
    std::uint32_t seed;
    bool sync_marker;
};

void PrintTo(const DcCase& c, std::ostream* os) { *os << c.name; }

class Intra411Dc : public ::testing::TestWithParam<DcCase> {};

// DC-only intra pictures with frame and field macroblocks: every block is
// flat at the value its level gives, predicted across macroblocks and
// quantisers' DC steps 2, 4, 8 and larger (with their extra DC bits), the
// DC escapes included.
TEST_P(Intra411Dc, FlatBlocks) {
    const DcCase& k = GetParam();
    SequenceHeader seq = Seq411(k.integer);
    seq.sync_marker = k.sync_marker ? 1 : 0;
    Stream411 s(seq, 16 * k.mbw, 16 * k.mbh);
    Picture411 p = s.NewPicture(PictureKind::I, k.q);
    Levels l = RandomLevels(k.mbw, k.mbh, k.spread, k.seed, k.field_every);
    WriteLevels(p, l, k.mbw, k.mbh);
    // The first block's difference by the escape, and a large one later.
    p.mbs[0].luma[0].dc_escape = true;
    if (p.mbs.size() > 1) p.mbs[1].chroma[1][0].dc_escape = true;
    std::uint16_t ready = 0;
    ASSERT_EQ(s.Decode(s.Write(p), &ready), WMV_OK);
    EXPECT_EQ(ready, 1);
    const Planes got = s.Shown();
    const Planes want = ExpectedPicture(l, k.mbw, k.mbh, k.q, k.integer);
    EXPECT_EQ(got.y, want.y);
    EXPECT_EQ(got.u, want.u);
    EXPECT_EQ(got.v, want.v);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Intra411Dc,
    ::testing::Values(DcCase{"frame_q1_step2", 3, 2, 1, false, 60, 0, 1, false},
                      DcCase{"field_q2_step4", 3, 2, 2, false, 30, 1, 2, false},
                      DcCase{"mixed_q3_step8", 4, 3, 3, false, 14, 3, 3, false},
                      DcCase{"mixed_q12", 4, 3, 12, false, 9, 2, 4, true},
                      DcCase{"mixed_q31_one_column", 1, 4, 31, false, 5, 2, 5, true},
                      DcCase{"integer_mixed_q5", 4, 2, 5, true, 12, 2, 6, false},
                      DcCase{"integer_field_q1", 2, 2, 1, true, 50, 1, 7, false}),
    [](const ::testing::TestParamInfo<DcCase>& i) { return std::string(i.param.name); });

// A picture whose first macroblock's pattern code is 63 codes all six
// blocks (every prediction is 0); with code 0 none is coded and the DC of
// every block is still read. An AC level of the first luma block changes
// its samples, so the pattern is read as the code says.
TEST(Intra411, PatternCodesOfTheFirstMacroblock) {
    for (const bool all : {true, false}) {
        Stream411 s(Seq411(), 16, 16);
        Picture411 p = s.NewPicture(PictureKind::I, 6);
        Mb411& mb = p.mbs[0];
        for (int b = 0; b < 4; ++b) mb.luma[b].dc = 3;
        if (all) {
            for (int b = 0; b < 4; ++b) mb.luma[b].events = {CoefEvent{0, 8, true, 3}};
            for (auto& c : mb.chroma)
                for (auto& h : c) h.events = {CoefEvent{0, 8, true, 3}};
        }
        ASSERT_EQ(s.Decode(s.Write(p)), WMV_OK) << all;
        const Planes got = s.Shown();
        // Without AC every block is flat; an AC level makes each uneven.
        auto flat = [&](int x0, int y0, int w, bool luma) {
            for (int y = y0; y < y0 + 8; ++y)
                for (int x = x0; x < x0 + w; ++x)
                    if ((luma ? got.Y(x, y) : got.U(x, y)) != (luma ? got.Y(x0, y0) : got.U(x0, y0))) return false;
            return true;
        };
        for (int b = 0; b < 4; ++b) EXPECT_EQ(flat(8 * (b % 2), 8 * (b / 2), 8, true), !all) << b;
        EXPECT_EQ(flat(0, 0, 4, false), !all);
        EXPECT_EQ(flat(0, 8, 4, false), !all);
    }
}

// Zero-vector P pictures without residual copy the reference: skipped
// frame and field macroblocks, field macroblocks without vector data, and
// frame macroblocks with a zero differential and no coded block.
TEST(P411, ZeroVectorsCopyTheReference) {
    for (const bool integer : {false, true}) {
        Stream411 s(Seq411(integer), 64, 48);
        Picture411 i = s.NewPicture(PictureKind::I, 4);
        Levels l = RandomLevels(s.mbw, s.mbh, 12, 11, 2);
        WriteLevels(i, l, s.mbw, s.mbh);
        ASSERT_EQ(s.Decode(s.Write(i)), WMV_OK);
        const Planes reference = s.Shown();
        ASSERT_EQ(reference, ExpectedPicture(l, s.mbw, s.mbh, 4, integer));
        for (int n = 0; n < 2; ++n) {
            Picture411 p = s.NewPicture(PictureKind::P, 4 + n);
            for (std::size_t m = 0; m < p.mbs.size(); ++m) {
                Mb411& mb = p.mbs[m];
                switch ((m + static_cast<std::size_t>(n)) % 4) {
                case 0:
                    mb.skipped = true;
                    break;
                case 1:
                    mb.skipped = true;
                    mb.field = true;
                    break;
                case 2:
                    mb.field = true;
                    mb.has_mv[0] = mb.has_mv[1] = false;
                    break;
                default:
                    mb.mv[0].more = true;
                    break;
                }
            }
            ASSERT_EQ(s.Decode(s.Write(p)), WMV_OK) << integer << " " << n;
            EXPECT_EQ(s.Shown(), reference) << integer << " " << n;
        }
    }
}

// A reference of field macroblocks whose top field (even lines) and bottom
// field (odd lines) differ: the vector's vertical part picks the lines.
struct FieldVectorCase {
    const char* name;
    bool field;
    int top_dy, bottom_dy;  // frame macroblocks: top_dy alone
    // Where each line of macroblock (0, 0) comes from: 0 the reference's
    // even lines, 1 its odd lines, by the line's parity.
    int from_even_line, from_odd_line;
};

TEST(P411, FieldVectorsPickReferenceLines) {
    const FieldVectorCase cases[] = {
        {"frame_zero", false, 0, 0, 0, 1},
        {"frame_one_line", false, 4, 0, 1, 0},
        {"frame_two_lines", false, 8, 0, 0, 1},
        {"fields_zero", true, 0, 0, 0, 1},
        // (0, 4) in the bottom field predicts odd lines from even lines 2 .. 16.
        {"bottom_one_line", true, 0, 4, 0, 0},
        {"top_one_line", true, 4, 0, 1, 1},
        {"both_two_lines", true, 8, 8, 0, 1},
        {"swapped", true, 4, -4, 1, 0},
    };
    for (const FieldVectorCase& k : cases) {
        Stream411 s(Seq411(), 32, 32);
        Picture411 i = s.NewPicture(PictureKind::I, 4);
        Levels l = RandomLevels(s.mbw, s.mbh, 0, 1, 1);
        // Every field macroblock: luma blocks 0, 1 (even lines) at 10, 2, 3
        // (odd lines) at -10; chroma halves at 6 and -6.
        for (int gy = 0; gy < l.bh; ++gy)
            for (int gx = 0; gx < l.bw; ++gx) l.Y(gx, gy) = gy % 2 ? -10 : 10;
        for (int gy = 0; gy < l.bh; ++gy)
            for (int gx = 0; gx < l.cw; ++gx) {
                l.C(l.u, gx, gy) = gy % 2 ? -6 : 6;
                l.C(l.v, gx, gy) = gy % 2 ? 5 : -5;
            }
        WriteLevels(i, l, s.mbw, s.mbh);
        ASSERT_EQ(s.Decode(s.Write(i)), WMV_OK) << k.name;
        const Planes ref = s.Shown();
        Picture411 p = s.NewPicture(PictureKind::P, 4);
        for (std::size_t m = 1; m < p.mbs.size(); ++m) p.mbs[m].skipped = true;
        Mb411& mb = p.mbs[0];
        mb.field = k.field;
        if (k.field) {
            mb.has_mv[0] = k.top_dy != 0;
            mb.has_mv[1] = k.bottom_dy != 0;
            mb.mv[0].dy = k.top_dy;
            mb.mv[2].dy = k.bottom_dy;
        } else {
            mb.mv[0].dy = k.top_dy;
            mb.mv[0].more = k.top_dy == 0;
        }
        ASSERT_EQ(s.Decode(s.Write(p)), WMV_OK) << k.name;
        const Planes got = s.Shown();
        for (int line = 0; line < 16; ++line) {
            const int source = line % 2 ? k.from_odd_line : k.from_even_line;  // 0 even, 1 odd reference line
            for (int x = 0; x < 16; ++x) ASSERT_EQ(got.Y(x, line), ref.Y(x, source)) << k.name << " " << x << " " << line;
            for (int x = 0; x < 4; ++x) {
                ASSERT_EQ(got.U(x, line), ref.U(x, source)) << k.name << " " << line;
                ASSERT_EQ(got.V(x, line), ref.V(x, source)) << k.name << " " << line;
            }
        }
    }
}

// Inter residuals of one coefficient: the chroma half patterns 0 (both
// halves), 10 (the second) and 11 (the first), and the 8x4 and 4x8 luma
// sub-block patterns, each changing only the part it codes.
TEST(P411, HalfAndSubBlockPatterns) {
    struct Case {
        const char* name;
        bool first, second;  // the chroma halves, or the sub-blocks, coded
        int luma_transform;  // -1 chroma only; 0 8x8, 1 8x4, 2 4x8
    };
    const Case cases[] = {
        {"chroma_both", true, true, -1},  {"chroma_second", false, true, -1}, {"chroma_first", true, false, -1},
        {"luma_8x8", true, false, 0},      {"luma_8x4_second", false, true, 1}, {"luma_8x4_first", true, false, 1},
        {"luma_4x8_both", true, true, 2},  {"luma_4x8_second", false, true, 2},
    };
    constexpr int kQ = 5, kLevel = 3;
    const int v = kLevel * (2 * kQ);  // uniform: no rounding
    for (const Case& k : cases) {
        SequenceHeader seq = Seq411();
        seq.variable_size_transform = 1;
        Stream411 s(seq, 16, 16);
        Picture411 i = s.NewPicture(PictureKind::I, kQ);
        ASSERT_EQ(s.Decode(s.Write(i)), WMV_OK);
        const Planes ref = s.Shown();
        Picture411 p = s.NewPicture(PictureKind::P, kQ);
        p.header.ttmbf = 0;  // per macroblock: 3 lets each block read its type
        Mb411& mb = p.mbs[0];
        mb.mv[0].more = true;
        mb.ttmb = 3;
        const std::vector<CoefEvent> one = {CoefEvent{0, kLevel, true}};
        if (k.luma_transform < 0) {
            if (k.first) mb.chroma[0][0].events = one;
            if (k.second) mb.chroma[0][1].events = one;
        } else {
            Block411& b = mb.luma[0];
            b.transform = k.luma_transform;
            if (k.luma_transform == 0) {
                b.events = one;
            } else {
                if (k.first) b.parts[0] = one;
                if (k.second) b.parts[1] = one;
            }
        }
        ASSERT_EQ(s.Decode(s.Write(p)), WMV_OK) << k.name;
        const Planes got = s.Shown();
        for (int line = 0; line < 16; ++line) {
            const bool first_half = line < 8;
            // U: 4 wide, halves of 8 lines.
            int du = 0;
            if (k.luma_transform < 0 && ((first_half && k.first) || (!first_half && k.second))) du = Residual4x8(v);
            for (int x = 0; x < 4; ++x) {
                ASSERT_EQ(got.U(x, line), Clamp255(ref.U(x, line) + du)) << k.name << " " << line;
                ASSERT_EQ(got.V(x, line), ref.V(x, line)) << k.name << " " << line;
            }
            for (int x = 0; x < 16; ++x) {
                int dy = 0;
                if (x < 8 && line < 8) {
                    if (k.luma_transform == 0) dy = Residual8x8(v);
                    if (k.luma_transform == 1 && ((line < 4 && k.first) || (line >= 4 && k.second))) dy = Residual8x4(v);
                    if (k.luma_transform == 2 && ((x < 4 && k.first) || (x >= 4 && k.second))) dy = Residual4x8(v);
                }
                ASSERT_EQ(got.Y(x, line), Clamp255(ref.Y(x, line) + dy)) << k.name << " " << x << " " << line;
            }
        }
    }
}

// B pictures between two intra anchors: the later anchor is intra, so
// direct macroblocks take the co-located vector (0, 0) and average the two
// anchors; skipped forward and backward ones (predicted vector 0) copy one
// anchor, interpolated ones average. Frame and field macroblocks alike.
TEST(B411, BetweenIntraAnchors) {
    struct Case {
        const char* name;
        int type;
        int field_every;
        bool skipped;
    };
    const Case cases[] = {
        {"direct_frame", 1, 0, false},      {"direct_field", 1, 1, false}, {"direct_skipped_mixed", 1, 2, true},
        {"forward_skipped", 4, 2, true},     {"backward_skipped", 3, 2, true},
        {"interpolated_skipped", 2, 2, true},
    };
    for (const Case& k : cases) {
        Stream411 s(Seq411(false, 1), 48, 32);
        Picture411 i0 = s.NewPicture(PictureKind::I, 4);
        Levels l0 = RandomLevels(s.mbw, s.mbh, 14, 21, 2);
        WriteLevels(i0, l0, s.mbw, s.mbh);
        Picture411 i1 = s.NewPicture(PictureKind::I, 4);
        Levels l1 = RandomLevels(s.mbw, s.mbh, 14, 22, 3);
        WriteLevels(i1, l1, s.mbw, s.mbh);
        const Planes a = ExpectedPicture(l0, s.mbw, s.mbh, 4, false);
        const Planes b = ExpectedPicture(l1, s.mbw, s.mbh, 4, false);
        ASSERT_EQ(s.Decode(s.Write(i0)), WMV_OK);
        ASSERT_EQ(s.Decode(s.Write(i1)), WMV_OK);
        Picture411 bp = s.NewPicture(PictureKind::B, 4);
        bp.header.bfraction = 0;  // 1/2
        for (std::size_t m = 0; m < bp.mbs.size(); ++m) {
            Mb411& mb = bp.mbs[m];
            mb.b_type = k.type;
            mb.field = k.field_every > 0 && m % static_cast<std::size_t>(k.field_every) == 0;
            mb.skipped = k.skipped;
        }
        std::uint16_t ready = 0;
        ASSERT_EQ(s.Decode(s.Write(bp), &ready), WMV_OK) << k.name;
        ASSERT_EQ(ready, 1);
        const Planes got = s.Shown();
        auto want = [&](int x, int y) {
            if (k.type == 4) return x;
            if (k.type == 3) return y;
            return (x + y + 1) >> 1;
        };
        for (std::size_t n = 0; n < got.y.size(); ++n) ASSERT_EQ(got.y[n], want(a.y[n], b.y[n])) << k.name << " " << n;
        for (std::size_t n = 0; n < got.u.size(); ++n) {
            ASSERT_EQ(got.u[n], want(a.u[n], b.u[n])) << k.name << " " << n;
            ASSERT_EQ(got.v[n], want(a.v[n], b.v[n])) << k.name << " " << n;
        }
    }
}

}  // namespace
}  // namespace wmvtest

namespace wmvtest {
namespace {

// Every frame of a stream, each shown as YUY2 or as RGB; the statuses.
std::vector<WmvStatus> DecodeAll(const RcvStream& r, const std::vector<Bytes>& frames) {
    MemoryInput input;
    DecoderPtr d = MakeWmv3(input, r.sequence_header, r.width, r.height);
    std::vector<WmvStatus> out;
    Bytes yuy2(static_cast<std::size_t>(r.width * 2 * r.height));
    Bytes rgb(static_cast<std::size_t>((r.width * 3 + 3) / 4 * 4 * r.height));
    for (const Bytes& f : frames) {
        input.SetFrame(f);
        std::uint16_t ready = 0;
        out.push_back(wmv_decode_frame(d.get(), &ready, 0));
        if (ready)
            out.push_back(out.size() % 2 ? wmv_get_output_frame(d.get(), WmvFourcc("YUY2"), 16, 0, 0, yuy2.data(), yuy2.size())
                                         : wmv_get_output_frame(d.get(), 0, 24, 0, 0, rgb.data(), rgb.size()));
    }
    return out;
}

// The committed streams are the writer's, and decode whole.
TEST(Streams411, CommittedStreamsDecode) {
    for (const NamedStream& s : Interlace411FixtureStreams()) {
        const Bytes file = testsupport::ReadFile(WmvDataDir() / (s.name + ".rcv"));
        EXPECT_EQ(file, s.rcv) << s.name << ": run tests/data/wmv/make.sh";
        const std::optional<RcvStream> r = ParseRcv(s.rcv);
        ASSERT_TRUE(r) << s.name;
        for (const WmvStatus st : DecodeAll(*r, r->frames)) EXPECT_EQ(st, WMV_OK) << s.name;
    }
}

// Cut and damaged copies of the random streams end every picture in a
// status of the decoder's, and the sanitizers see no access outside the
// buffers: vectors at the widest range's extremes at every macroblock
// (the chroma read position is kept inside the padded plane), cuts inside
// every picture, bytes overwritten inside the macroblock layer.
TEST(Streams411, CutAndDamagedCopies) {
    for (const NamedStream& s : Interlace411FixtureStreams()) {
        const std::optional<RcvStream> r = ParseRcv(s.rcv);
        ASSERT_TRUE(r);
        std::mt19937 rng(7);
        for (std::size_t n = 0; n < r->frames.size(); ++n) {
            const Bytes& f = r->frames[n];
            for (std::size_t cut = 0; cut < f.size(); cut += 1 + f.size() / 24) {
                std::vector<Bytes> frames(r->frames.begin(), r->frames.end());
                frames[n].resize(cut);
                for (const WmvStatus st : DecodeAll(*r, frames)) ASSERT_TRUE(KnownDecoderStatus(st)) << s.name << " " << n << " " << cut << " " << st;
            }
            for (int copy = 0; copy < 12; ++copy) {
                std::vector<Bytes> frames(r->frames.begin(), r->frames.end());
                Bytes& g = frames[n];
                for (int k = 0; k < 1 + copy % 4; ++k)
                    g[std::uniform_int_distribution<std::size_t>(0, g.size() - 1)(rng)] = static_cast<std::uint8_t>(rng());
                for (const WmvStatus st : DecodeAll(*r, frames)) ASSERT_TRUE(KnownDecoderStatus(st)) << s.name << " " << n << " " << copy << " " << st;
            }
        }
    }
}

// A sequence header with the sprite bit and the 4:1:1 bit is refused, and
// the sprite bit it leaves set does not open sprite frames: they would
// render 4:2:0 sprite planes through the mode's 4:1:1 output.
TEST(Streams411, NoSpriteFramesInThe411Mode) {
    const std::optional<SpriteStream> sprite =
        ParseSpriteStream(testsupport::ReadFile(WmvDataDir() / "sprite_shift_64x48.spr"));
    ASSERT_TRUE(sprite);
    Bytes header = sprite->sequence_header;
    header[0] |= 0x20;  // the 4:1:1 bit
    MemoryInput input;
    DecoderPtr d = MakeDecoder("WMV3", sprite->width, sprite->height, &input, header);
    input.SetFrame(header);
    EXPECT_NE(wmv_decode_sequence_header(d.get()), WMV_OK);
    ASSERT_EQ(d->mode_411, 1u);
    ASSERT_EQ(d->sprite_mode, 1u);
    const std::int32_t luma_stride = d->luma_stride, chroma_stride = d->chroma_stride;
    const SpriteStream::Frame& f = sprite->frames[0];  // a new image
    input.SetFrame(f.data);
    EXPECT_EQ(wmv_decode_sprite_frame(d.get(), f.out_width, f.out_height, f.flags), WMV_ERR_BITSTREAM);
    EXPECT_EQ(d->luma_stride, luma_stride);
    EXPECT_EQ(d->chroma_stride, chroma_stride);
}

// The mode has no in-loop deblocking: LOOPFILTER 1 changes no picture.
TEST(Streams411, LoopFilterChangesNothing) {
    std::vector<Bytes> shown[2];
    for (int lf = 0; lf < 2; ++lf) {
        const std::optional<RcvStream> r = ParseRcv(WriteRandomStream411(48, 48, 6, false, lf == 1));
        ASSERT_TRUE(r);
        MemoryInput input;
        DecoderPtr d = MakeWmv3(input, r->sequence_header, r->width, r->height);
        EXPECT_EQ(d->loop_filter, static_cast<std::uint32_t>(lf));
        Bytes out(static_cast<std::size_t>(r->width * 2 * r->height));
        for (const Bytes& f : r->frames) {
            input.SetFrame(f);
            std::uint16_t ready = 0;
            ASSERT_EQ(wmv_decode_frame(d.get(), &ready, 0), WMV_OK);
            if (!ready) continue;
            ASSERT_EQ(wmv_get_output_frame(d.get(), WmvFourcc("YUY2"), 16, 0, 0, out.data(), out.size()), WMV_OK);
            shown[lf].push_back(out);
        }
    }
    EXPECT_EQ(shown[0].size(), 7u);
    EXPECT_EQ(shown[0], shown[1]);
}

// An interpolated frame macroblock whose second vector is intra has no
// backward prediction: the picture ends with -100 there (a prediction
// with the intra marker as a vector would be nonsense).
TEST(B411, InterpolatedWithAnIntraSecondVectorFails) {
    Stream411 s(Seq411(false, 1), 32, 16);
    ASSERT_EQ(s.Decode(s.Write(s.NewPicture(PictureKind::I, 4))), WMV_OK);
    ASSERT_EQ(s.Decode(s.Write(s.NewPicture(PictureKind::I, 4))), WMV_OK);
    Picture411 b = s.NewPicture(PictureKind::B, 4);
    b.mbs[0].b_type = 2;
    b.mbs[0].mv[0].more = true;
    b.mbs[0].mv[1].intra = true;
    b.mbs[1].skipped = true;
    EXPECT_EQ(s.Decode(s.Write(b)), WMV_ERR_BITSTREAM);
}

}  // namespace
}  // namespace wmvtest

namespace wmvtest {
namespace {

// The chroma vector of the quarter-width plane: a quarter of the luma
// component, ties to even, the vertical one unchanged; the clamp in units
// of 8 samples per macroblock keeps the fraction.
TEST(Vectors411, ChromaVector) {
    MemoryInput input;
    DecoderPtr d = MakeDecoder("WMV3", 64, 32, &input, Bytes{0x20});  // 4 x 2 macroblocks
    struct Case {
        int c, r, x, y, cx, cy;
    };
    const Case cases[] = {
        {1, 0, 2, 0, 0, 0},     {1, 0, 6, 0, 2, 0},      {1, 0, 10, 0, 2, 0},   {1, 0, 14, 0, 4, 0},
        {1, 0, -6, 0, -2, 0},   {1, 0, 17, 0, 4, 0},     {1, 0, 30, 0, 8, 0},   {1, 0, 0, 7, 0, 7},
        // Column 1: (cx >> 2) from -8 - 8 = -16 to 32 - 8 = 24.
        {1, 0, -64, 0, -16, 0}, {1, 0, -400, 0, -64, 0}, {1, 0, 96, 0, 24, 0},  {1, 0, 600, 0, 98, 0},
        // Row 1 of 2: (y >> 2) from -16 to 8; the fraction stays.
        {0, 1, 0, -70, 0, -62}, {0, 1, 0, 37, 0, 33},    {0, 1, 0, -64, 0, -64},
    };
    for (const Case& k : cases) {
        std::int32_t cx = 0, cy = 0;
        wmv_derive_chroma_mv_411(d.get(), k.c, k.r, k.x, k.y, &cx, &cy);
        EXPECT_EQ(cx, k.cx) << k.x << "," << k.y;
        EXPECT_EQ(cy, k.cy) << k.x << "," << k.y;
    }
}

// Predictors from the neighbours' block slots: a frame predictor averages
// a field neighbour's two vectors, a field predictor takes its own field's,
// two intra candidates of three give (0, 0), a differential wraps in the
// vector range.
TEST(Vectors411, PredictorsAndWrap) {
    MemoryInput input;
    DecoderPtr d = MakeDecoder("WMV3", 64, 48, &input, Bytes{0x20});  // 4 x 3 macroblocks
    std::int16_t* xs = d->block_mv_x.get();
    std::int16_t* ys = d->block_mv_y.get();
    const std::size_t w2 = 2 * static_cast<std::size_t>(d->mb_width);
    auto put = [&](int c, int r, int x0, int y0, int x1, int y1) {
        const std::size_t b0 = BlockSlot411(d.get(), c, r);
        for (const std::size_t i : {b0, b0 + 1}) xs[i] = static_cast<std::int16_t>(x0), ys[i] = static_cast<std::int16_t>(y0);
        for (const std::size_t i : {b0 + w2, b0 + w2 + 1}) xs[i] = static_cast<std::int16_t>(x1), ys[i] = static_cast<std::int16_t>(y1);
    };
    std::int32_t px = 0, py = 0;
    // First row: the left neighbour's candidate alone.
    put(0, 0, 4, 0, 7, 2);
    EXPECT_EQ(wmv_predict_mv_411(d.get(), Part411::kFrame, 1, 0, xs, ys, &px, &py), 0u);
    EXPECT_EQ(px, 6);
    EXPECT_EQ(py, 1);
    // A top field intra: a frame predictor takes the bottom field's vector,
    // the top-field predictor meets an intra candidate.
    put(0, 0, WMV_MV_INTRA, 0, 8, -4);
    wmv_predict_mv_411(d.get(), Part411::kFrame, 1, 0, xs, ys, &px, &py);
    EXPECT_EQ(px, 8);
    EXPECT_EQ(py, -4);
    EXPECT_EQ(wmv_predict_mv_411(d.get(), Part411::kTop, 1, 0, xs, ys, &px, &py), 1u);
    EXPECT_EQ(px, 0);
    EXPECT_EQ(py, 0);
    EXPECT_EQ(wmv_predict_mv_411(d.get(), Part411::kBottom, 1, 0, xs, ys, &px, &py), 0u);
    EXPECT_EQ(px, 8);
    // Row 1: the median of left, top and top-right; two intra give (0, 0).
    put(0, 1, 10, 2, 10, 2);
    put(1, 0, 20, 4, 20, 4);
    put(2, 0, 30, -8, 30, -8);
    EXPECT_EQ(wmv_predict_mv_411(d.get(), Part411::kFrame, 1, 1, xs, ys, &px, &py), 0u);
    EXPECT_EQ(px, 20);
    EXPECT_EQ(py, 2);
    put(2, 0, WMV_MV_INTRA, 0, WMV_MV_INTRA, 0);
    put(0, 1, WMV_MV_INTRA, 0, WMV_MV_INTRA, 0);
    EXPECT_EQ(wmv_predict_mv_411(d.get(), Part411::kFrame, 1, 1, xs, ys, &px, &py), 1u);
    EXPECT_EQ(px, 0);
    EXPECT_EQ(py, 0);
    // The last column takes the top-left macroblock for the top-right one.
    put(2, 1, 0, 0, 0, 0);
    put(3, 0, 40, 0, 40, 0);
    put(2, 0, 12, 0, 12, 0);
    wmv_predict_mv_411(d.get(), Part411::kFrame, 3, 1, xs, ys, &px, &py);
    EXPECT_EQ(px, 12);  // median(0, 40, 12)
    // The pull-back: X = 64 c + px beyond 64 W - 4 comes back to it.
    put(0, 0, 250, 0, 250, 0);
    wmv_predict_mv_411(d.get(), Part411::kFrame, 1, 0, xs, ys, &px, &py);
    EXPECT_EQ(px, 64 * 4 - 4 - 64);
    // The wrap (a picture wide enough that 250 is not pulled back): range
    // 256 (mask 511), predictor 250, differential 10 gives -252.
    MemoryInput wide_input;
    DecoderPtr wide = MakeDecoder("WMV3", 640, 16, &wide_input, Bytes{0x20});
    wmv_set_mv_range(wide.get(), 0);
    ASSERT_EQ(wide->mv_range_x, 256);
    wide->block_mv_x[0] = wide->block_mv_x[1] = 250;
    wide->block_mv_x[80] = wide->block_mv_x[81] = 250;
    EXPECT_EQ(wmv_set_mv_411(wide.get(), Part411::kFrame, 1, 0, 10u), 0u);
    EXPECT_EQ(wide->block_mv_x[BlockSlot411(wide.get(), 1, 0)], -252);
    put(1, 0, -252, 0, -252, 0);
    // An intra word marks the part's slots and keeps their vertical parts.
    ys[BlockSlot411(d.get(), 1, 0) + w2] = 5;
    EXPECT_EQ(wmv_set_mv_411(d.get(), Part411::kBottom, 1, 0, 1u << 29), 1u);
    EXPECT_EQ(xs[BlockSlot411(d.get(), 1, 0) + w2], WMV_MV_INTRA);
    EXPECT_EQ(ys[BlockSlot411(d.get(), 1, 0) + w2], 5);
    EXPECT_EQ(xs[BlockSlot411(d.get(), 1, 0)], -252);
}

}  // namespace
}  // namespace wmvtest
