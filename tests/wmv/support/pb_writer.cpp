// The writer's P and B pictures (see pb_writer.h). The vector model here
// follows the prediction rules only as far as the hybrid-prediction bit
// needs them: the decoder's own vectors are never read.
#include "wmv/support/pb_writer.h"

#include <algorithm>
#include <stdexcept>

#include "wmv/tables/picture_codes.h"

namespace wmvtest {

namespace {

// The checks run before the put, so a throw leaves the writer as it was. A symbol whose entry has
// length 0 counts as having no code.
void PutSymbol(BitWriter& w, const WmvVlcTable* t, int symbol) {
    if (!t || symbol < 0 || symbol >= t->code_count || WmvCodeLength(t->codes[symbol]) == 0)
        throw std::invalid_argument("the table has no code for the symbol");
    w.put(WmvCodeValue(t->codes[symbol]), static_cast<int>(WmvCodeLength(t->codes[symbol])));
}

// Both tables are indexed by the low three bits of a transform symbol. The first gives the split
// (0 one part, 1 and 2 two halves, 4 four quarters), the second which halves are coded, bit 1
// standing for the first half and bit 0 for the second. Symbol 5 gives split 2 with pattern 2: the
// first half alone. Symbols 0 and 7 have pattern 0 because their splits do not use a halves
// pattern.
constexpr int kTransformOfSymbol[8] = {0, 1, 1, 1, 2, 2, 2, 4};
constexpr int kPatternOfSymbol[8] = {0, 1, 2, 3, 1, 2, 3, 0};
// Bits of the x and y vector range, indexed by mvrange. They set both the width of the escape's
// raw fields and the range in which the model wraps its vectors: 9 bits wrap x to -256..255.
constexpr int kMvRangeBits[4][2] = {{9, 8}, {10, 9}, {12, 10}, {13, 11}};
// The mark has to lie outside the range of real vectors. The widest x range is 13 bits,
// -4096..4095, so a wrapped vector cannot be mistaken for it.
constexpr int kIntraMark = 16384;

bool HalfSample(int mv_mode) { return mv_mode == MVMODE_1MV_HALFPEL || mv_mode == MVMODE_1MV_HALFPEL_BILINEAR; }

// After the two swaps c holds the largest value, so the median is the larger of a and b: 5, 1, 3
// becomes 1, 3, 5 and gives 3.
int Median3(int a, int b, int c) {
    if (a > b) std::swap(a, b);
    if (b > c) std::swap(b, c);
    return a > b ? a : b;
}

// The magnitude class and field of one component (class 5 is the widest).
bool ComponentClass(int v, bool halfpel, int* cls, std::uint32_t* field, int* bits) {
    // A class with n bits spends one on the sign, so it covers 1 << (n - 1) magnitudes from its
    // offset. The field holds the distance from the offset above the sign bit: with n = 3, a value
    // of -(lo + 2) gives (2 << 1) | 1 = 5. The outputs are set only when a class fits; false sends
    // the caller to the escape.
    const int m = v < 0 ? -v : v;
    for (int j = 0; j < 6; ++j) {
        int n = kWmvMvDataSize[j];
        // Half-sample modes have one bit less in the widest class, so the largest magnitudes that
        // fit in the other modes need the escape here.
        if (j == 5 && halfpel) --n;
        const int lo = kWmvMvDataOffset[j];
        const int hi = n == 0 ? lo : lo + (1 << (n - 1)) - 1;
        if (m < lo || m > hi) continue;
        // Class 0 stands for exactly zero and carries no sign.
        if (j == 0 && m != 0) continue;
        *cls = j;
        *bits = n;
        *field = static_cast<std::uint32_t>(((m - lo) << 1) | (v < 0 ? 1 : 0));
        return true;
    }
    return false;
}

// The MVDATA index of a differential: 0 none, 36 intra, 35 the escape.
int MvIndex(const MvData& m, bool halfpel, std::uint32_t* fx, int* bx, std::uint32_t* fy, int* by) {
    int cx = 0, cy = 0;
    // Intra is tested first, so the differential of an intra vector is ignored.
    if (m.intra) return 36;
    // Classes 5 and 5 would give 5 + 6 * 5 = 35, the index of the escape, so that pair has to be
    // sent as an escape too. On this return the fields may be half filled, and callers must not
    // write them for index 35.
    if (m.escape || !ComponentClass(m.dx, halfpel, &cx, fx, bx) || !ComponentClass(m.dy, halfpel, &cy, fy, by) ||
        (cx == 5 && cy == 5))
        return 35;
    // The x class is the low digit in base 6: x class 2 with y class 1 gives 8.
    return cx + 6 * cy;
}

// The vectors already coded in a P picture, one entry per 8x8 luma block, two columns and two rows
// to a macroblock. Units are quarter samples even in the half-sample modes, whose differentials
// are doubled before they are added. Entries must be filled in coding order, since Predict reads
// the left and upper neighbours.
struct VectorModel {
    int columns = 0, rows = 0, mb_width = 0;
    std::vector<int> x, y;  // kIntraMark in x for intra blocks
    int at(int cx, int cy) const { return cy * columns + cx; }

    // The predictor and whether a hybrid bit follows (mode 0 block, 1 one vector).
    bool Predict(int bx, int by, int mode, int* px, int* py, int* lx_out, int* ly_out, int* tx_out, int* ty_out) const {
        int vx = 0, vy = 0, lx = 0, ly = 0, tx = 0, ty = 0;
        bool has_top = false;
        // An intra neighbour is read as a zero vector, whatever its y entry still holds.
        auto intra = [&](int i) { return x[static_cast<std::size_t>(i)] == kIntraMark; };
        auto get = [&](int i, int* a, int* b) {
            *a = intra(i) ? 0 : x[static_cast<std::size_t>(i)];
            *b = intra(i) ? 0 : y[static_cast<std::size_t>(i)];
        };
        // Cleared where intra neighbours decide the result, so that the zero predictor is not
        // moved by the picture bounds below.
        bool pull = true;
        // In the top row the left neighbour alone is the predictor, and block (0, 0) starts from
        // zero.
        if (by == 0) {
            if (bx > 0) {
                const int i = at(bx - 1, 0);
                if (intra(i)) pull = false;
                get(i, &vx, &vy);
            }
        } else if (bx == 0 && mb_width == 1 && mode == 1) {
            // In a picture one macroblock wide neither diagonal neighbour exists; the general case
            // would look up column -1. The vector above is taken without a median.
            const int t = at(0, by - 1);
            if (intra(t)) pull = false;
            get(t, &vx, &vy);
        } else {
            // The third neighbour. With one vector per macroblock it lies two columns to the
            // right, in the macroblock above right, or above left at the last macroblock. With
            // block vectors, an odd bx + by takes the block above right and an even one the block
            // above left. The lower right block has an even sum and so uses the first block of its
            // own macroblock; the block above right of it belongs to the next macroblock, which
            // has no vector yet.
            const int t = at(bx, by - 1);
            int ci = 0;
            if (mode == 1)
                ci = bx < columns - 2 ? at(bx + 2, by - 1) : at(bx - 1, by - 1);
            else if (bx == 0)
                ci = at(1, by - 1);
            else
                ci = ((bx + by) & 1) && bx < columns - 1 ? at(bx + 1, by - 1) : at(bx - 1, by - 1);
            // A left neighbour outside the picture counts as a zero vector but not as an intra
            // one, so it does not add to the count below.
            const bool li = bx > 0 && intra(at(bx - 1, by));
            if (bx > 0) get(at(bx - 1, by), &lx, &ly);
            get(t, &tx, &ty);
            int cx = 0, cy = 0;
            get(ci, &cx, &cy);
            has_top = true;
            const int n = (intra(t) ? 1 : 0) + (intra(ci) ? 1 : 0) + (li ? 1 : 0);
            // With two or more intra neighbours the predictor stays zero. With one, that neighbour
            // enters the median as zero.
            if (n >= 2) {
                pull = false;
            } else {
                vx = Median3(tx, cx, lx);
                vy = Median3(ty, cy, ly);
            }
        }
        // The pull keeps the predicted block touching the picture. A block is 32 quarter samples
        // wide, so 32 * bx + vx is its position. The low bound of -60 lets a 16-sample macroblock
        // hang 15 samples over the edge, and -28 lets an 8-sample block hang over by 7. With 22
        // columns the high bound is 700: bx = 20 and vx = 80 give 720, so vx becomes 60.
        if (pull) {
            const int low = mode == 1 ? -60 : -28;
            const int qx = 32 * bx + vx, qy = 32 * by + vy;
            if (qx < low)
                vx += low - qx;
            else if (qx > 32 * columns - 4)
                vx -= qx - (32 * columns - 4);
            if (qy < low)
                vy += low - qy;
            else if (qy > 32 * rows - 4)
                vy -= qy - (32 * rows - 4);
        }
        *px = vx;
        *py = vy;
        *lx_out = lx;
        *ly_out = ly;
        *tx_out = tx;
        *ty_out = ty;
        // The hybrid bit needs both a left and an upper neighbour. It follows when the pulled
        // predictor is more than 32 away from either of them, as the sum of the x and y distances:
        // predictor (40, 0) with left (0, 0) gives 40 and so needs the bit.
        if (bx == 0 || by == 0 || !has_top) return false;
        auto dist = [&](int ox, int oy) { return std::abs(vx - ox) + std::abs(vy - oy); };
        return dist(lx, ly) > 32 || dist(tx, ty) > 32;
    }
};

// The state and syntax pieces shared by the P and B macroblock loops. It holds references to the
// headers, picture, tables and bit writer, which must outlive it. escape3_done lasts for the whole
// picture, so blocks must go through Events in stream order.
struct PictureWriter {
    const SequenceHeader& seq;
    const InterPicture& pic;
    const CodeTables& t;
    const PbTables& pt;
    BitWriter& w;
    int mbw, mbh;
    int quantizer;
    bool halfpel;
    bool escape3_done = false;
    IntraPicture shell;  // version 6 with this picture's header, for the coefficient writer

    bool PerMbTransform() const { return seq.variable_size_transform && pic.header.ttmbf == 0; }
    int FrameTransform() const { return seq.variable_size_transform ? kWmvTtfrmTransform[pic.header.ttfrm & 3] : 0; }
    // With dquant 2 the quantiser varies in every picture; with other nonzero values the picture
    // header decides.
    bool DquantFrame() const { return seq.dquant == 2 || (seq.dquant != 0 && pic.header.dquantfrm); }

    void Mv(const MvData& m) {
        const WmvVlcTable* table = pt.mvdiff[pic.header.mvtab & 3];
        std::uint32_t fx = 0, fy = 0;
        int bx = 0, by = 0;
        const int index = MvIndex(m, halfpel, &fx, &bx, &fy, &by);
        // Indices without more data take symbols 0 to 35 and those with it 36 to 72, so index 8 is
        // symbol 7 or 44. Index 0 without more data would be -1, which has no code; such a
        // macroblock has to be sent as skipped.
        const int symbol = m.more ? index + 36 : index - 1;
        if (symbol < 0) throw std::invalid_argument("a zero differential without more data is a skipped macroblock");
        PutSymbol(w, table, symbol);
        if (index == 35) {
            // The escape sends the low bits of both components in two's complement: -3 in 9 bits
            // is 509. Half-sample differentials count half samples and need one bit less for the
            // same range.
            const int xb = kMvRangeBits[pic.header.mvrange & 3][0] - (halfpel ? 1 : 0);
            const int yb = kMvRangeBits[pic.header.mvrange & 3][1] - (halfpel ? 1 : 0);
            w.put(static_cast<std::uint32_t>(m.dx) & ((1u << xb) - 1), xb);
            w.put(static_cast<std::uint32_t>(m.dy) & ((1u << yb) - 1), yb);
        } else if (index != 36 && index != 0) {
            // Class 0 has no field to send. When both are present, x goes before y.
            if (bx) w.put(fx, bx);
            if (by) w.put(fy, by);
        }
    }

    void Mquant(const InterMacroblock& mb) {
        if (!DquantFrame()) return;
        const PictureHeader& h = pic.header;
        // Where picture edges choose the quantiser, the macroblock's position already tells which
        // one applies, so no bits are sent. Profile 3 signals it per macroblock: one bit in the
        // two-level form, otherwise a 3-bit difference in which 7 announces a 5-bit absolute
        // value.
        const bool edges = seq.dquant == 2 || (h.dqprofile != 3);
        if (edges) return;
        if (h.dqbilevel) {
            w.put(mb.mq_alt, 1);
            return;
        }
        w.put(mb.mq_diff, 3);
        if (mb.mq_diff == 7) w.put(mb.mq_abs, 5);
    }

    // The macroblock's quantiser as the decoder derives it.
    int MbQuantizer(const InterMacroblock& mb, int c, int r) const {
        if (!DquantFrame()) return quantizer;
        const PictureHeader& h = pic.header;
        // The alternative quantiser is at least one above the picture's unless pqdiff is 7, which
        // takes abspq as it stands. Quantiser 8 with pqdiff 2 gives 11.
        const int alt = h.pqdiff == 7 ? static_cast<int>(h.abspq) : quantizer + static_cast<int>(h.pqdiff) + 1;
        // Edge mask: 1 left, 2 top, 4 right, 8 bottom. It stays 0 for profile 3, which leads to
        // the per-macroblock choice at the end.
        std::uint32_t edges = 0;
        if (seq.dquant == 2) {
            edges = 15;
        } else if (h.dqprofile == 0) {
            edges = 15;
        } else if (h.dqprofile == 1) {
            // Profile 1 picks two adjoining edges: dqedge 0 gives 3 (left and top), 1 gives 6, 2
            // gives 12. For dqedge 3 the pair wraps round to bottom and left, 8 + 1 = 9, which a
            // shift cannot produce.
            edges = h.dqedge < 3 ? 3u << h.dqedge : 9u;
        } else if (h.dqprofile == 2) {
            edges = 1u << h.dqedge;
        }
        if (edges) {
            // A corner macroblock has two bits set, and a match on either is enough for the
            // alternative quantiser.
            const std::uint32_t mine = (c == 0 ? 1u : 0u) | (r == 0 ? 2u : 0u) | (c == mbw - 1 ? 4u : 0u) | (r == mbh - 1 ? 8u : 0u);
            return (edges & mine) ? alt : quantizer;
        }
        if (h.dqbilevel) return mb.mq_alt ? alt : quantizer;
        // Unlike pqdiff above, mq_diff is added without the extra 1, so 0 keeps the picture's
        // quantiser.
        return mb.mq_diff == 7 ? static_cast<int>(mb.mq_abs) : quantizer + static_cast<int>(mb.mq_diff);
    }

    int InterSet(const InterMacroblock&) const {
        // The coefficient table set for inter blocks, and for the chroma blocks of intra
        // macroblocks as well. At pqindex 8 or below, index 0 moves to set 7, and to set 6 in
        // IntraSet. FillRandomInterMacroblocks repeats this choice to pick escape modes that its
        // events can use, so the two must change together.
        static constexpr int kInter[3] = {2, 0, 4};
        const std::uint32_t a = pic.header.transacfrm > 2 ? 2 : pic.header.transacfrm;
        return pic.header.pqindex <= 8 && a == 0 ? 7 : kInter[a];
    }
    int IntraSet(const InterMacroblock&) const {
        static constexpr int kIntra[3] = {3, 1, 5};
        const std::uint32_t a = pic.header.transacfrm > 2 ? 2 : pic.header.transacfrm;
        return pic.header.pqindex <= 8 && a == 0 ? 6 : kIntra[a];
    }

    void Events(int set, const std::vector<CoefEvent>& events) {
        if (events.empty()) throw std::invalid_argument("a coded part needs an event");
        // Exactly the final event may carry the last flag. An earlier one would end the block too
        // soon for a reader, and a missing one would run on into the next block.
        for (std::size_t i = 0; i < events.size(); ++i)
            if (events[i].last != (i + 1 == events.size())) throw std::invalid_argument("the last event ends the block");
        // The final argument says that no block before this one in the picture has used escape 3.
        // The flag is updated after the block has been written, not between its events.
        WriteCoefEvents(w, seq, shell, t, set, events, !escape3_done);
        for (const CoefEvent& e : events)
            if (e.escape == 3) escape3_done = true;
    }

    void Dc(const CodedBlock& b, bool luma, int mq) {
        const WmvVlcTable* list = t.dc[2 * (pic.header.transdctab & 1) + (luma ? 0 : 1)];
        // The DC step for the quantiser: 1 gives 2, 2 gives 4, 3 and 4 give 8, and 8 gives 10.
        // Below it serves only to find how many extra bits the small steps need.
        const int step = mq <= 2 ? 2 * mq : (mq <= 4 ? 8 : mq / 2 + 6);
        const int m = b.dc < 0 ? -b.dc : b.dc;
        // Zero has a symbol of its own and no sign bit. With dc_escape set, zero takes the escape
        // path instead and is followed by a sign bit of 0.
        if (m == 0 && !b.dc_escape) {
            PutSymbol(w, list, 0);
            return;
        }
        int symbol = m, extra_bits = 0, extra = 0;
        // Small steps allow larger DC values, so the symbol covers a group of magnitudes and extra
        // bits choose within it. At step 4, magnitude 6 is symbol 3 with extra 1. At step 2,
        // magnitude 7 is symbol 2 with extra 2.
        if (step == 4) {
            symbol = (m + 1) / 2;
            extra_bits = 1;
            extra = m - (2 * symbol - 1);
        } else if (step == 2) {
            symbol = (m + 3) / 4;
            extra_bits = 2;
            extra = m - (4 * symbol - 3);
        }
        if (!b.dc_escape && symbol < 119) {
            PutSymbol(w, list, symbol);
            if (extra_bits) w.put(static_cast<std::uint32_t>(extra), extra_bits);
        } else {
            // Symbol 119 is the escape, so magnitudes that map to 119 or above come here as well.
            // The raw magnitude has 10 bits at step 2, 9 at step 4 and 8 otherwise.
            const int bits = 8 + (step < 5 ? 3 - step / 2 : 0);
            PutSymbol(w, list, 119);
            w.put(static_cast<std::uint32_t>(m), bits);
        }
        w.put(b.dc < 0 ? 1 : 0, 1);
    }

    void IntraBlock(const InterMacroblock& mb, int b, bool coded, int mq) {
        const CodedBlock& cb = mb.blocks[b].intra;
        // The DC is written whether or not the block is coded; the coded bit governs the AC events
        // alone.
        Dc(cb, b < 4, mq);
        if (coded) Events(b < 4 ? IntraSet(mb) : InterSet(mb), cb.events);
    }

    // The residual syntax of the macroblock's inter blocks, in the decoder's
    // order and with its rules for what is read.
    struct State {
        // Carried from one inter block of the macroblock to the next: the current split and
        // pattern, whether the macroblock's own symbol still covers the next block, and whether
        // later blocks send symbols of their own.
        int transform, pattern;
        bool first, block_level;
    };
    State Start(const InterMacroblock& mb) const {
        State s{};
        const int t8 = mb.ttmb & 7;
        s.transform = PerMbTransform() ? kTransformOfSymbol[t8] : FrameTransform();
        s.pattern = PerMbTransform() ? kPatternOfSymbol[t8] : 0;
        // With a frame-wide transform there is no macroblock symbol to supply a pattern, so even
        // the first block counts as a later one and its pattern is written.
        s.first = PerMbTransform();
        // Symbols 0 to 7 apply to the first coded inter block and leave the others to ttblk.
        // Symbols 8 to 15 give the same eight choices for the whole macroblock.
        s.block_level = PerMbTransform() && mb.ttmb < 8;
        return s;
    }
    void InterBlock(const InterMacroblock& mb, State* s, int b) {
        const ResidualBlock& rb = mb.blocks[b];
        if (s->block_level && !s->first) {
            // The table follows the picture's quantiser, not the macroblock's own; the same holds
            // for the ttmb and 4x4 pattern tables.
            PutSymbol(w, pt.ttblk[TransformClass(quantizer)], rb.ttblk);
            s->transform = kTransformOfSymbol[rb.ttblk & 7];
            s->pattern = kPatternOfSymbol[rb.ttblk & 7];
        }
        const int set = InterSet(mb);
        std::size_t part = 0;
        auto next = [&]() {
            if (part >= rb.parts.size()) throw std::invalid_argument("fewer parts than the pattern codes");
            Events(set, rb.parts[part++]);
        };
        if (s->transform == 0) {
            next();
        } else if (s->transform == 1 || s->transform == 2) {
            // The first block takes its halves pattern from the macroblock symbol. After that,
            // without rtm, a pattern is written for each halves block, even when ttblk has just
            // supplied one. With rtm the pattern in ttblk stands, and one is written only when the
            // split is not chosen per block.
            bool read = false;
            if (seq.rtm)
                read = !s->first && !s->block_level;
            else
                read = !s->first;
            int p = s->pattern;
            if (read) {
                p = rb.subblkpat;
                if (p == 3)
                    w.put(0, 1);
                else if (p == 1)
                    w.put(0b10, 2);
                else if (p == 2)
                    w.put(0b11, 2);
                else
                    throw std::invalid_argument("halves pattern");
            }
            // Bit 1 of the pattern is the first half, so pattern 2 writes the first half and
            // pattern 3 both, in that order.
            for (int h = 0; h < 2; ++h)
                if ((p >> (1 - h)) & 1) next();
        } else {
            const int p = rb.subblkpat;
            // An empty 4x4 pattern has no code, so patterns 1 to 15 become symbols 0 to 14. The
            // three tables are ordered against the quantiser class, hence 2 minus the class. Bit 3
            // is the first quarter.
            if (p < 1 || p > 15) throw std::invalid_argument("4x4 pattern");
            PutSymbol(w, pt.subblkpat[2 - TransformClass(quantizer)], p - 1);
            for (int q = 0; q < 4; ++q)
                if ((p >> (3 - q)) & 1) next();
        }
        // Parts left over would silently be missing from the stream, so a mismatch between pattern
        // and parts is refused in this direction too.
        if (part != rb.parts.size()) throw std::invalid_argument("more parts than the pattern codes");
        s->first = false;
    }

    void Blocks(const InterMacroblock& mb, std::uint32_t coded, std::uint32_t intra, int mq) {
        // One state runs through all six blocks. Intra and uncoded blocks leave it alone, so the
        // macroblock symbol applies to the first coded inter block wherever that is.
        State s = Start(mb);
        for (int b = 0; b < 6; ++b) {
            const bool c = (coded >> b) & 1u;
            if ((intra >> b) & 1u)
                IntraBlock(mb, b, c, mq);
            else if (c)
                InterBlock(mb, &s, b);
        }
    }

    void TransformType(const InterMacroblock& mb) {
        if (PerMbTransform()) PutSymbol(w, pt.ttmb[TransformClass(quantizer)], mb.ttmb);
    }
    void TableIndex() {
        // InterSet and IntraSet choose their sets from the picture header alone, so a stream that
        // picks tables per macroblock cannot be written here.
        if (seq.transtab && pic.header.per_mb_ac) throw std::invalid_argument("per-macroblock tables are not written");
    }
};

}  // namespace

int TransformClass(int q) { return q < 5 ? 0 : (q <= 12 ? 1 : 2); }

// The same numbering as in Mv, but a zero differential without more data returns -1 here where Mv
// throws.
int MvDataSymbol(const MvData& m, bool halfpel) {
    std::uint32_t fx = 0, fy = 0;
    int bx = 0, by = 0;
    const int index = MvIndex(m, halfpel, &fx, &bx, &fy, &by);
    return m.more ? index + 36 : index - 1;
}

// The result points into the decoder's own tables, so the decoder must outlive it.
PbTables PbTablesOf(const WmvDecoder& d) {
    PbTables t;
    for (int k = 0; k < 4; ++k) {
        t.mvdiff[k] = &d.vlc_mvdiff[k];
        t.cbpcy[k] = &d.vlc_cbpcy[k];
    }
    for (int k = 0; k < 3; ++k) {
        t.ttmb[k] = &d.vlc_ttmb[k];
        t.ttblk[k] = &d.vlc_ttblk[k];
        t.subblkpat[k] = &d.vlc_subblkpat[k];
    }
    return t;
}

namespace {

// A plane that is empty or too short reads as 0 past its end.
int At(const Bitplane& plane, int i) {
    return i < static_cast<int>(plane.bits.size()) ? plane.bits[static_cast<std::size_t>(i)] : 0;
}

// Writes the macroblocks in raster order and keeps the model in step. Every position passes
// through the vector step or is marked intra by it, even when skipped, because later predictors
// and hybrid bits depend on it.
void WritePMacroblocks(PictureWriter& pw, VectorModel& model) {
    const SequenceHeader& s = pw.seq;
    const PictureHeader& h = pw.pic.header;
    BitWriter& w = pw.w;
    const int mvmode = h.mvmode;
    std::vector<bool> chroma_intra(static_cast<std::size_t>(pw.mbw * pw.mbh), false);
    for (int r = 0; r < pw.mbh; ++r) {
        // With sync markers on, each row after the first begins with a single 1 bit.
        if (s.sync_marker && r > 0) w.put(1, 1);
        for (int c = 0; c < pw.mbw; ++c) {
            const int i = r * pw.mbw + c;
            const InterMacroblock& mb = pw.pic.mbs[static_cast<std::size_t>(i)];
            // A plane coded in the picture header overrides the macroblock's own flag. In mode 0
            // the flag itself goes into the macroblock, the vector type before the skip bit.
            const bool four = mvmode == MVMODE_MIXED && (h.mvtype.mode == 0 ? mb.four : At(h.mvtype, i) != 0);
            const bool skipped = h.skip.mode == 0 ? mb.skipped : At(h.skip, i) != 0;
            if (mvmode == MVMODE_MIXED && h.mvtype.mode == 0) w.put(mb.four ? 1 : 0, 1);
            if (h.skip.mode == 0) w.put(mb.skipped ? 1 : 0, 1);
            const int mq = pw.MbQuantizer(mb, c, r);
            // One vector of the model: predictor, hybrid bit, differential.
            // One vector: its MVDATA (when coded), the hybrid bit, and the
            // model's update. With a vector bound the differential is
            // changed so that the vector stays within it.
            auto vector = [&](int bx, int by, int mode, const MvData* given) {
                int px = 0, py = 0, lx = 0, ly = 0, tx = 0, ty = 0;
                const bool hybrid = model.Predict(bx, by, mode, &px, &py, &lx, &ly, &tx, &ty);
                MvData local;
                const MvData* m = given;
                if (given) local = *given;
                const bool intra = m && m->intra;
                int choice = 0;
                // Choice 1 is the left neighbour and 2 the one above; 0 means no hybrid bit. A
                // position without MVDATA still needs the bit when Predict asks for it, and then
                // takes the left.
                if (hybrid && !intra) choice = (m ? m->hybrid : 0) + 1;
                const int idx = model.at(bx, by);
                if (choice == 1 || choice == 2) {
                    // The chosen neighbour's vector replaces the predictor as stored, without the
                    // pull towards the picture.
                    const int n = choice == 1 ? idx - 1 : idx - model.columns;
                    const bool ni = model.x[static_cast<std::size_t>(n)] == kIntraMark;
                    px = ni ? 0 : model.x[static_cast<std::size_t>(n)];
                    py = ni ? 0 : model.y[static_cast<std::size_t>(n)];
                }
                if (given && !intra && pw.pic.max_vector > 0) {
                    const int unit = pw.halfpel ? 2 : 1;
                    const int bound = pw.pic.max_vector;
                    // Turns the bounded vector back into a differential. With p = 40, a bound of
                    // 48 and half-sample units, d = 10 would reach 60; it is cut to 48 and d
                    // becomes 4.
                    auto fit = [&](int d, int p) {
                        const int v = std::clamp(p + unit * d, -bound, bound);
                        return (v - p) / unit;
                    };
                    local.dx = fit(local.dx, px);
                    local.dy = fit(local.dy, py);
                    // The bound may have reduced the differential to zero, which has no symbol
                    // without more data. It is set to one step, towards zero when px is positive.
                    if (!local.more && local.dx == 0 && local.dy == 0) local.dx = px > 0 ? -1 : 1;
                    m = &local;
                }
                if (m) pw.Mv(*m);
                if (hybrid && !intra) w.put(static_cast<std::uint32_t>(choice - 1), 1);
                if (intra) {
                    // Marking x is enough, since readers of the model treat y as zero wherever the
                    // mark is set.
                    model.x[static_cast<std::size_t>(idx)] = kIntraMark;
                    return;
                }
                int dx = m ? m->dx : 0, dy = m ? m->dy : 0;
                if (pw.halfpel) {
                    dx *= 2;
                    dy *= 2;
                }
                const int rx = 1 << (kMvRangeBits[h.mvrange & 3][0] - 1);
                const int ry = 1 << (kMvRangeBits[h.mvrange & 3][1] - 1);
                // The escape's raw field keeps only its low bits.
                std::uint32_t f0 = 0, f1 = 0;
                int n0 = 0, n1 = 0;
                // Asks MvIndex again rather than testing m->escape, because large differentials
                // use the escape without being asked to.
                if (m && MvIndex(*m, pw.halfpel, &f0, &n0, &f1, &n1) == 35) {
                    const int xb = kMvRangeBits[h.mvrange & 3][0] - (pw.halfpel ? 1 : 0);
                    const int yb = kMvRangeBits[h.mvrange & 3][1] - (pw.halfpel ? 1 : 0);
                    // The masked field is not negative here, and the wrap below restores the sign.
                    // With 9 bits, -3 is read as 509, and 509 + 256 masked with 511 is 253, less
                    // 256 is -3 again.
                    dx = static_cast<int>(static_cast<std::uint32_t>(m->dx) & ((1u << xb) - 1));
                    dy = static_cast<int>(static_cast<std::uint32_t>(m->dy) & ((1u << yb) - 1));
                    if (pw.halfpel) {
                        dx *= 2;
                        dy *= 2;
                    }
                    dx = static_cast<std::int16_t>(dx);
                    dy = ((dy & 0xFFF) ^ 0x800) - 0x800;
                }
                // The sum wraps round the vector range instead of stopping at its end: at 9 bits,
                // 250 + 10 becomes -252. Later predictors have to see the wrapped value.
                model.x[static_cast<std::size_t>(idx)] = ((dx + px + rx) & (2 * rx - 1)) - rx;
                model.y[static_cast<std::size_t>(idx)] = ((dy + py + ry) & (2 * ry - 1)) - ry;
            };
            const int b0 = model.at(2 * c, 2 * r);
            // A macroblock with one vector fills all four of its entries, because neighbours look
            // up single blocks. An intra mark is copied in the same way.
            auto copy_block0 = [&]() {
                for (int j : {b0 + 1, b0 + model.columns, b0 + model.columns + 1}) {
                    model.x[static_cast<std::size_t>(j)] = model.x[static_cast<std::size_t>(b0)];
                    model.y[static_cast<std::size_t>(j)] = model.y[static_cast<std::size_t>(b0)];
                }
            };
            if (skipped) {
                if (!four) {
                    vector(2 * c, 2 * r, 1, nullptr);
                    copy_block0();
                } else {
                    // A skipped macroblock with four vectors sends no differentials, but each of
                    // its blocks can still send a hybrid bit.
                    for (int b = 0; b < 4; ++b) vector(2 * c + (b & 1), 2 * r + (b >> 1), 0, nullptr);
                }
                continue;
            }
            if (!four) {
                const MvData& m = mb.mv[0];
                vector(2 * c, 2 * r, 1, &m);
                copy_block0();
                chroma_intra[static_cast<std::size_t>(i)] = m.intra;
                // Without more data no CBPCY follows. An inter macroblock ends here, while an
                // intra one still sends its quantiser, the prediction flag and six DC values.
                if (!m.more) {
                    if (m.intra) {
                        pw.Mquant(mb);
                        w.put(mb.ac_pred, 1);
                        pw.Blocks(mb, 0, 0x3F, mq);
                    }
                    continue;
                }
                // On this path the prediction flag comes before CBPCY and the quantiser; in the
                // branch above it follows the quantiser.
                if (m.intra) w.put(mb.ac_pred, 1);
                PutSymbol(w, pw.pt.cbpcy[h.cbptab & 3], static_cast<int>(mb.cbpcy & 63));
                pw.Mquant(mb);
                if (!m.intra) pw.TransformType(mb);
                pw.Blocks(mb, mb.cbpcy & 63, m.intra ? 0x3F : 0, mq);
                continue;
            }
            PutSymbol(w, pw.pt.cbpcy[h.cbptab & 3], static_cast<int>(mb.cbpcy & 63));
            // With four vectors the luma bits of CBPCY say which blocks have MVDATA, and that
            // vector's more flag says whether the block has coefficients. The chroma bits 4 and 5
            // keep their plain meaning.
            std::uint32_t coded = mb.cbpcy & 0x30;
            std::uint32_t intra = 0;
            int n = 0;
            bool p = false;
            for (int b = 0; b < 4; ++b) {
                const int bx = 2 * c + (b & 1), by = 2 * r + (b >> 1);
                const bool present = (mb.cbpcy >> b) & 1u;
                const MvData* m = present ? &mb.mv[b] : nullptr;
                // All four vectors are written before any block data, and a block without MVDATA
                // gets its predicted vector in the model.
                vector(bx, by, 0, m);
                if (m && m->intra) {
                    const int idx = model.at(bx, by);
                    // The prediction flag is sent only if an intra block has an intra neighbour
                    // above or to the left to predict from. Blocks of this macroblock count too,
                    // since the vector step has just marked them.
                    p = p || (by > 0 && model.x[static_cast<std::size_t>(idx - model.columns)] == kIntraMark) ||
                        (bx > 0 && model.x[static_cast<std::size_t>(idx - 1)] == kIntraMark);
                    ++n;
                    intra |= 1u << b;
                }
                if (m && m->more) coded |= 1u << b;
            }
            // The chroma blocks are intra when at least three luma blocks are. They can then
            // predict from neighbouring chroma, which is why chroma_intra is kept per macroblock
            // apart from the luma marks.
            if (n >= 3) intra |= 0x30;
            chroma_intra[static_cast<std::size_t>(i)] = n >= 3;
            if (n > 2)
                p = p || (r > 0 && chroma_intra[static_cast<std::size_t>(i - pw.mbw)]) ||
                    (c > 0 && chroma_intra[static_cast<std::size_t>(i - 1)]);
            if (coded != 0 || n != 0) pw.Mquant(mb);
            if (p) w.put(mb.ac_pred, 1);
            // The transform symbol concerns coded inter blocks, so it is left out when the coded
            // blocks are all intra.
            if ((coded & ~intra) != 0) pw.TransformType(mb);
            pw.Blocks(mb, coded, intra, mq);
        }
    }
}

// B macroblocks need no vector model, as no hybrid bit is written for them. The differentials go
// out as given, without the max_vector bound.
void WriteBMacroblocks(PictureWriter& pw) {
    const SequenceHeader& s = pw.seq;
    const PictureHeader& h = pw.pic.header;
    BitWriter& w = pw.w;
    WmvFraction f{1, 2};
    if (h.bfraction < 7)
        f = kWmvBFractionShort[h.bfraction];
    else if (h.bfraction >= 112 && h.bfraction <= 125)
        f = kWmvBFractionLong[h.bfraction - 112];
    const int scale = f.num * kWmvBFractionInverse[f.den];
    // The one-bit direction code goes to kind 4 when the scaled fraction is below 128 and to kind
    // 3 otherwise. The other of the two gets 10, and kind 2 gets 11.
    const int code0 = scale < 128 ? 4 : 3;
    (void)s;
    for (int r = 0; r < pw.mbh; ++r) {
        for (int c = 0; c < pw.mbw; ++c) {
            const int i = r * pw.mbw + c;
            const InterMacroblock& mb = pw.pic.mbs[static_cast<std::size_t>(i)];
            const bool direct = h.direct.mode == 0 ? mb.kind == 1 : At(h.direct, i) != 0;
            const bool skipped = h.skip.mode == 0 ? mb.skipped : At(h.skip, i) != 0;
            if (h.direct.mode == 0) w.put(direct ? 1 : 0, 1);
            if (h.skip.mode == 0) w.put(skipped ? 1 : 0, 1);
            const int mq = pw.MbQuantizer(mb, c, r);
            bool intra = false;
            int kind = direct ? 1 : mb.kind;
            // A direct macroblock sends neither a vector nor a direction. A skipped one that is
            // not direct still sends its direction, and an intra one has none to send.
            if (!direct) {
                if (!skipped) {
                    pw.Mv(mb.mv[0]);
                    intra = mb.mv[0].intra;
                }
                if (!intra) {
                    if (kind == code0)
                        w.put(0, 1);
                    else if (kind == 2)
                        w.put(0b11, 2);
                    else
                        w.put(0b10, 2);
                }
            }
            if (skipped) continue;
            // A direct macroblock has no vector to carry the more flag, so its CBPCY is written
            // unless it is skipped.
            const bool more = direct || mb.mv[0].more;
            if (!more) {
                if (intra) {
                    pw.Mquant(mb);
                    w.put(mb.ac_pred, 1);
                    pw.Blocks(mb, 0, 0x3F, mq);
                }
                continue;
            }
            // For kind 2 the first vector's more flag announces the second vector, and the
            // second's flag then decides whether CBPCY follows.
            if (kind == 2) {
                pw.Mv(mb.mv[1]);
                if (!mb.mv[1].more) continue;
            }
            if (intra) w.put(mb.ac_pred, 1);
            PutSymbol(w, pw.pt.cbpcy[h.cbptab & 3], static_cast<int>(mb.cbpcy & 63));
            pw.Mquant(mb);
            if (!intra) pw.TransformType(mb);
            pw.Blocks(mb, mb.cbpcy & 63, intra ? 0x3F : 0, mq);
        }
    }
}

}  // namespace

// Writes the header and then the macroblocks. The macroblocks must agree with the header's
// bitplanes, transform and quantiser settings, as FillRandomInterMacroblocks leaves them;
// inconsistent parts or symbols throw from the helpers.
Bytes WriteInterPicture(const SequenceHeader& s, const InterPicture& p, int width, int height, const CodeTables& t,
                        const PbTables& pt) {
    // Sizes round up to whole macroblocks: 176 gives 11 and 180 gives 12.
    const int mbw = (width + 15) / 16;
    const int mbh = (height + 15) / 16;
    if (static_cast<int>(p.mbs.size()) != mbw * mbh) throw std::invalid_argument("one macroblock per position");
    if (p.header.kind != PictureKind::P && p.header.kind != PictureKind::B) throw std::invalid_argument("P or B");
    BitWriter w;
    WritePictureHeader(w, s, p.header, mbw, mbh);
    PictureWriter pw{s, p, t, pt, w, mbw, mbh, PictureQuantizer(s, p.header), false};
    // B pictures choose between two vector modes with bmvmode, P pictures name theirs in mvmode.
    // Both end in the half-sample flag that scales fields and differentials.
    const int mv_mode = p.header.kind == PictureKind::B ? (p.header.bmvmode ? MVMODE_1MV : MVMODE_1MV_HALFPEL_BILINEAR)
                                                        : p.header.mvmode;
    pw.halfpel = HalfSample(mv_mode);
    pw.shell.version = 6;
    pw.shell.header = p.header;
    pw.shell.escape3_level_bits = p.escape3_level_bits;
    pw.shell.escape3_run_bits = p.escape3_run_bits;
    pw.TableIndex();
    if (p.header.kind == PictureKind::P) {
        VectorModel model;
        model.columns = 2 * mbw;
        model.rows = 2 * mbh;
        model.mb_width = mbw;
        model.x.assign(static_cast<std::size_t>(4 * mbw * mbh), 0);
        model.y.assign(static_cast<std::size_t>(4 * mbw * mbh), 0);
        WritePMacroblocks(pw, model);
    } else {
        WriteBMacroblocks(pw);
    }
    return w.put(0, 1).align().build();
}

}  // namespace wmvtest

namespace wmvtest {

namespace {

// A linear congruential generator, so one seed gives the same picture on any platform. Adding,
// removing or reordering a draw changes everything drawn after it, and with it the bytes of the
// streams.
struct Rng {
    std::uint32_t state;
    // The low eight bits are dropped because they repeat with short periods in a generator of this
    // kind.
    std::uint32_t next() {
        state = state * 1664525u + 1013904223u;
        return state >> 8;
    }
    // Both ends are included, and hi must not be below lo: hi = lo - 1 would divide by zero.
    int pick(int lo, int hi) { return lo + static_cast<int>(next() % static_cast<std::uint32_t>(hi - lo + 1)); }
    // A share of 0 never succeeds and a share of 1 always does, but either still uses up one draw.
    bool chance(double share) { return (next() & 0xFFFF) < share * 65536.0; }
};

// Events of one coded part of `limit` positions (inter blocks start at 0,
// intra AC at 1).
std::vector<CoefEvent> RandomEvents(Rng& g, const CodeTables& t, int set, int first, int limit,
                                    const RandomInterOptions& o) {
    std::vector<CoefEvent> out;
    const int n = g.pick(1, o.max_events);
    int position = first;
    for (int e = 0; e < n && position < limit; ++e) {
        CoefEvent ev;
        ev.run = g.chance(0.15) ? g.pick(0, limit - 1) : g.pick(0, 3);
        // A long run is cut so that its level lands on the final position at the latest.
        if (position + ev.run > limit - 1) ev.run = limit - 1 - position;
        const int lr = g.pick(0, 19);
        // Of twenty draws, twelve give level 1, five give 2 to 4 and three give 5 or more, so
        // max_level must be at least 5.
        ev.level = lr < 12 ? 1 : (lr < 17 ? g.pick(2, 4) : g.pick(5, o.max_level));
        if (g.chance(0.5)) ev.level = -ev.level;
        position += ev.run + 1;
        // The last flag has to be set before the escape modes are looked up, since the event
        // handed to EscapeModes includes it.
        ev.last = e + 1 == n || position >= limit;
        const std::vector<int> modes = EscapeModes(t, set, ev, 6);
        ev.escape = modes[static_cast<std::size_t>(g.pick(0, static_cast<int>(modes.size()) - 1))];
        out.push_back(ev);
        if (ev.last) break;
    }
    return out;
}

MvData RandomMv(Rng& g, const RandomInterOptions& o, bool more) {
    MvData m;
    m.more = more;
    m.hybrid = g.pick(0, 1);
    if (g.chance(o.escape_mv_share)) {
        m.escape = true;
        // Escaped values fill the raw fields of the narrowest range, 9 bits for x and 8 for y, so
        // they are drawn without a sign.
        m.dx = g.pick(0, 511);
        m.dy = g.pick(0, 255);
        return m;
    }
    auto component = [&]() {
        const int r = g.pick(0, 9);
        int v = r < 3 ? 0 : (r < 7 ? g.pick(1, 6) : g.pick(1, o.max_mv));
        return g.chance(0.5) ? -v : v;
    };
    // Drawn again while both components are zero, because that differential has no symbol without
    // more data.
    do {
        m.dx = component();
        m.dy = component();
    } while (!more && m.dx == 0 && m.dy == 0);
    return m;
}

}  // namespace

// Makes macroblocks that WriteInterPicture can write without throwing. The header, its bitplanes
// included, must be complete beforehand, because the vector types, table sets, splits and patterns
// chosen here follow from it.
void FillRandomInterMacroblocks(InterPicture& p, const SequenceHeader& s, int width, int height, const CodeTables& t,
                                std::uint32_t seed, const RandomInterOptions& o) {
    Rng g{seed * 2654435761u + 7};
    const int mbw = (width + 15) / 16, mbh = (height + 15) / 16;
    p.mbs.assign(static_cast<std::size_t>(mbw * mbh), InterMacroblock{});
    const PictureHeader& h = p.header;
    const bool per_mb = s.variable_size_transform && h.ttmbf == 0;
    const int frame_t = s.variable_size_transform && h.ttmbf ? kWmvTtfrmTransform[h.ttfrm & 3] : 0;
    static constexpr int kInter[3] = {2, 0, 4};
    static constexpr int kIntra[3] = {3, 1, 5};
    const std::uint32_t a = h.transacfrm > 2 ? 2 : h.transacfrm;
    const int inter_set = h.pqindex <= 8 && a == 0 ? 7 : kInter[a];
    const int intra_set = h.pqindex <= 8 && a == 0 ? 6 : kIntra[a];
    int widest_level = 1, widest_run = 0;
    int index = -1;
    int ttmb_next = 0, ttblk_next = 0, halves_next = 0, quads_next = 0, mv_next = 0;
    for (InterMacroblock& mb : p.mbs) {
        ++index;
        mb.skipped = g.chance(o.skip_share);
        mb.four = !o.b_picture && h.mvmode == MVMODE_MIXED && g.chance(o.four_share);
        mb.ac_pred = g.pick(0, 1);
        mb.mq_alt = g.pick(0, 1);
        // Stops at 6, so the random pictures do not use the absolute quantiser that 7 announces.
        mb.mq_diff = static_cast<std::uint32_t>(g.pick(0, 6));
        mb.ttmb = g.pick(0, 15);
        mb.kind = g.pick(1, 4);
        // Coded bitplanes decide what their macroblocks are.
        if (h.skip.mode != 0) mb.skipped = At(h.skip, index) != 0;
        if (!o.b_picture && h.mvmode == MVMODE_MIXED && h.mvtype.mode != 0) mb.four = At(h.mvtype, index) != 0;
        if (o.b_picture && h.direct.mode != 0) {
            // The kind has to agree with the plane: the writer takes direct from the plane but the
            // direction code from the kind.
            if (At(h.direct, index))
                mb.kind = 1;
            else if (mb.kind == 1)
                mb.kind = g.pick(2, 4);
        }
        bool intra = !mb.four && mb.kind != 1 && g.chance(o.intra_share);
        std::uint32_t cbp = 0;
        for (int b = 0; b < 6; ++b)
            if (g.chance(o.coded_share)) cbp |= 1u << b;
        mb.cbpcy = cbp;
        if (mb.four) {
            for (int b = 0; b < 4; ++b) {
                mb.mv[b] = RandomMv(g, o, g.chance(o.coded_share));
                mb.mv[b].intra = g.chance(o.intra_share * 2);
            }
        } else if (o.cycle_mvdata && !o.b_picture && !mb.skipped) {
            // Symbol s: index s + 1 without more data, s - 36 with it.
            const int symbol = mv_next++ % 73;
            const bool more = symbol >= 36;
            const int idx = more ? symbol - 36 : symbol + 1;
            MvData m = RandomMv(g, o, more);
            m.escape = idx == 35;
            m.intra = idx == 36;
            intra = m.intra;
            if (!m.escape && !m.intra) {
                const bool halfpel = h.mvmode == MVMODE_1MV_HALFPEL || h.mvmode == MVMODE_1MV_HALFPEL_BILINEAR;
                auto value = [&](int cls) {
                    if (cls == 0) return 0;
                    int n = kWmvMvDataSize[cls];
                    if (cls == 5 && halfpel) --n;
                    // Stays within the class's own magnitudes, so that MvIndex finds the intended
                    // index again when the vector is written.
                    const int v = kWmvMvDataOffset[cls] + g.pick(0, (1 << (n - 1)) - 1);
                    return g.chance(0.5) ? -v : v;
                };
                m.dx = value(idx % 6);
                m.dy = value(idx / 6);
            }
            mb.mv[0] = m;
            // Without more data no CBPCY is sent, so there can be no coded blocks.
            if (!more) cbp = 0;
            mb.cbpcy = cbp;
        } else {
            // A coded block requires more data; the extra tenth also exercises a CBPCY of zero.
            const bool more = cbp != 0 || g.chance(0.1);
            // Kind 2 would make the writer send a second vector after an intra one, so intra
            // macroblocks are moved to kind 3.
            if (o.b_picture && intra) mb.kind = 3;
            mb.mv[0] = RandomMv(g, o, more);
            mb.mv[0].intra = intra;
            if (o.b_picture && mb.kind == 2) {
                // The first vector has to announce the second whenever blocks are coded, since
                // CBPCY comes after both. It was drawn with another more flag and may be zero,
                // hence the repair on the next line.
                mb.mv[0].more = g.chance(0.8) || cbp != 0;
                if (!mb.mv[0].more && !mb.mv[0].escape && mb.mv[0].dx == 0 && mb.mv[0].dy == 0) mb.mv[0].dx = 1;
                mb.mv[1] = RandomMv(g, o, cbp != 0);
            }
        }
        // Which blocks are coded and intra, as the decoder will read them.
        std::uint32_t coded = 0, intra_blocks = 0;
        if (mb.four) {
            coded = cbp & 0x30;
            int n = 0;
            for (int b = 0; b < 4; ++b) {
                // A luma block without its CBPCY bit has no MVDATA, so the more and intra flags
                // drawn for it do not count.
                if (!((cbp >> b) & 1u)) continue;
                if (mb.mv[b].more) coded |= 1u << b;
                if (mb.mv[b].intra) {
                    intra_blocks |= 1u << b;
                    ++n;
                }
            }
            if (n >= 3) intra_blocks |= 0x30;
        } else {
            const bool has = o.b_picture ? (mb.kind == 1 || (mb.mv[0].more && (mb.kind != 2 || mb.mv[1].more)))
                                         : mb.mv[0].more;
            coded = has ? cbp : 0;
            if (intra) intra_blocks = 0x3F;
        }
        // Skipped macroblocks have no residual and leave the symbol cycles where they were.
        if (mb.skipped) continue;
        if (o.cycle_symbols && per_mb && (coded & ~intra_blocks) != 0) mb.ttmb = ttmb_next++ % 16;
        int transform = per_mb ? kWmvTtfrmTransform[0] : frame_t;
        static constexpr int kT[8] = {0, 1, 1, 1, 2, 2, 2, 4};
        static constexpr int kP[8] = {0, 1, 2, 3, 1, 2, 3, 0};
        int pattern = per_mb ? kP[mb.ttmb & 7] : 0;
        if (per_mb) transform = kT[mb.ttmb & 7];
        bool first = per_mb;
        const bool block_level = per_mb && mb.ttmb < 8;
        // Follows the same steps as Start and InterBlock in the writer. If the two differ on when
        // a pattern is read or which split applies, the number of parts no longer matches and the
        // writer throws.
        for (int b = 0; b < 6; ++b) {
            ResidualBlock& rb = mb.blocks[b];
            const bool c = (coded >> b) & 1u;
            if ((intra_blocks >> b) & 1u) {
                rb.intra.dc = g.pick(-3, 3);
                if (c) rb.intra.events = RandomEvents(g, t, b < 4 ? intra_set : inter_set, 1, 64, o);
                for (const CoefEvent& e : rb.intra.events)
                    if (e.escape == 3) {
                        widest_level = std::max(widest_level, std::abs(e.level));
                        widest_run = std::max(widest_run, e.run);
                    }
                continue;
            }
            if (!c) continue;
            if (block_level && !first) {
                rb.ttblk = o.cycle_symbols ? ttblk_next++ % 8 : g.pick(0, 7);
                transform = kT[rb.ttblk];
                pattern = kP[rb.ttblk];
            }
            int parts = 1, limit = 64;
            if (transform == 1 || transform == 2) {
                const bool read = s.rtm ? (!first && !block_level) : !first;
                // When no pattern is written, the inherited one is stored, so that the number of
                // parts agrees with what the writer will use.
                rb.subblkpat = read ? (o.cycle_symbols ? 1 + halves_next++ % 3 : g.pick(1, 3)) : pattern;
                parts = (rb.subblkpat >> 1 & 1) + (rb.subblkpat & 1);
                limit = 32;
            } else if (transform == 4) {
                rb.subblkpat = o.cycle_symbols ? 1 + quads_next++ % 15 : g.pick(1, 15);
                parts = 0;
                for (int q = 0; q < 4; ++q) parts += (rb.subblkpat >> q) & 1;
                limit = 16;
            }
            for (int k = 0; k < parts; ++k) {
                rb.parts.push_back(RandomEvents(g, t, inter_set, 0, limit, o));
                for (const CoefEvent& e : rb.parts.back())
                    if (e.escape == 3) {
                        widest_level = std::max(widest_level, std::abs(e.level));
                        widest_run = std::max(widest_run, e.run);
                    }
            }
            first = false;
        }
    }
    // One pair of field widths serves the whole picture, so they are sized for the largest escape
    // 3 level and run: level 5 needs 3 bits. The level width is at least 2 from quantiser 8
    // upwards, and the run width at least 3.
    int level_bits = 1;
    while ((1 << level_bits) <= widest_level) ++level_bits;
    if (PictureQuantizer(s, h) >= 8 && level_bits < 2) level_bits = 2;
    int run_bits = 3;
    while ((1 << run_bits) <= widest_run) ++run_bits;
    p.escape3_level_bits = level_bits;
    p.escape3_run_bits = run_bits;
}

}  // namespace wmvtest
