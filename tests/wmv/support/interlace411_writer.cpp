// The writer's 4:1:1 pictures (see interlace411_writer.h).
#include "wmv/support/interlace411_writer.h"

#include <random>
#include <stdexcept>

#include "wmv/support/memory_input.h"
#include "wmv/tables/picture_codes.h"
#include "wmv/wmv_decoder.h"

namespace wmvtest {

namespace {

// Refuses a null table, a symbol outside the table and a symbol whose code has length 0, so a
// picture the tables cannot express ends in an exception and not in a damaged stream.
void PutSymbol(BitWriter& w, const WmvVlcTable* t, int symbol) {
    if (!t || symbol < 0 || symbol >= t->code_count || WmvCodeLength(t->codes[symbol]) == 0)
        throw std::invalid_argument("the table has no code for the symbol");
    w.put(WmvCodeValue(t->codes[symbol]), static_cast<int>(WmvCodeLength(t->codes[symbol])));
}

// Writes 0 as "0", 1 as "10" and everything else as "11", so a value above 2 reads back as 2. It
// serves both the macroblock's table index and the transform type of a single block.
void PutThreeValue(BitWriter& w, std::uint32_t v) {
    if (v == 0)
        w.put(0, 1);
    else
        w.put(v == 1 ? 2 : 3, 2);
}

// A chroma half pattern: 3 both "0", 1 the second "10", 2 the first "11".
void PutHalves(BitWriter& w, std::uint32_t halves) {
    if (halves == 3)
        w.put(0, 1);
    else if (halves == 1)
        w.put(2, 2);
    else if (halves == 2)
        w.put(3, 2);
    else
        throw std::invalid_argument("a coded chroma block codes a half at least");
}

// Finds the size class whose magnitude range holds v. A class of n bits covers 2^(n-1) magnitudes
// from its offset, and its field holds the distance from the offset with the sign in the lowest
// bit. With offset 4 and 3 bits, for example, a class would cover 4 to 7, and -6 would give (2 <<
// 1) | 1 = 5. If no class fits, it returns false and leaves the outputs untouched, and Mv takes
// the escape.
bool ComponentClass(int v, int* cls, std::uint32_t* field, int* bits) {
    const int m = v < 0 ? -v : v;
    for (int j = 0; j < 6; ++j) {
        const int n = kWmvMvDataSize[j];
        const int lo = kWmvMvDataOffset[j];
        // A class without bits holds just its offset value; the shift by n - 1 would be undefined
        // for it.
        const int hi = n == 0 ? lo : lo + (1 << (n - 1)) - 1;
        if (m < lo || m > hi) continue;
        *cls = j;
        *bits = n;
        *field = static_cast<std::uint32_t>(((m - lo) << 1) | (v < 0 ? 1 : 0));
        return true;
    }
    return false;
}

bool Intra(PictureKind k) { return k == PictureKind::I || k == PictureKind::BI; }

// Writes the macroblock layer of one picture. It keeps references to the sequence, picture, tables
// and bit writer, so these must outlive it. WritePicture411 makes a new one for each picture and
// calls FieldFlag, BType, Skip and one of the macroblock methods in bitstream order.
struct Writer {
    const SequenceHeader& seq;
    const Picture411& pic;
    const CodeTables& t;
    const PbTables& pt;
    BitWriter& w;
    int mbw, mbh;
    // Whether this picture has already written a mode 3 escape. It carries over from block to
    // block and macroblock to macroblock, and starts false again with each picture's Writer.
    bool escape3_done = false;

    const PictureHeader& h() const { return pic.header; }
    // A sequence dquant of 2 varies the quantiser in every picture; any other non-zero value needs
    // the picture's own flag.
    bool DquantFrame() const { return seq.dquant == 2 || (seq.dquant != 0 && h().dquantfrm); }
    bool PerMb() const { return seq.transtab && h().per_mb_ac; }
    // With ttmbf 0 each macroblock names its transform type; otherwise FrameType gives one type
    // for the whole picture.
    bool TypesPerMb() const { return seq.variable_size_transform && h().ttmbf == 0; }
    int FrameType() const { return seq.variable_size_transform ? kWmvTtfrmTransform[h().ttfrm & 3] : 0; }

    // Joins both components' classes, the intra and escape cases and the coded bit into one
    // symbol. Index cx + 6 * cy runs from 0 to 34, 35 is the escape and 36 is intra. With the
    // coded bit the symbol is index + 36, without it index - 1: classes 2 and 1 give index 8, so
    // symbol 44 or 7.
    void Mv(const Mv411& m) {
        const WmvVlcTable* table = pt.mvdiff[h().mvtab & 3];
        std::uint32_t fx = 0, fy = 0;
        int cx = 0, cy = 0, bx = 0, by = 0;
        int index = 0;
        // Class 5 in both components would give index 35, which is the escape's own, so such a
        // vector has to be written as an escape.
        if (m.intra)
            index = 36;
        else if (m.escape || !ComponentClass(m.dx, &cx, &fx, &bx) || !ComponentClass(m.dy, &cy, &fy, &by) ||
                 (cx == 5 && cy == 5))
            index = 35;
        else
            index = cx + 6 * cy;
        const int symbol = m.more ? index + 36 : index - 1;
        // Index 0 without the coded bit would be symbol -1: a zero differential with nothing after
        // it has no code.
        if (symbol < 0) throw std::invalid_argument("a zero differential needs its coded bit");
        PutSymbol(w, table, symbol);
        if (index == 35) {
            const int xb = kWmvMvRangeBits[h().mvrange & 3][0], yb = kWmvMvRangeBits[h().mvrange & 3][1];
            // The mask keeps the low bits of the two's complement value, so a negative component
            // keeps its sign as long as it fits the range's bit count.
            w.put(static_cast<std::uint32_t>(m.dx) & ((1u << xb) - 1), xb);
            w.put(static_cast<std::uint32_t>(m.dy) & ((1u << yb) - 1), yb);
        } else if (index != 36 && index != 0) {
            // The x field goes before the y field, and a class without extra bits writes nothing.
            if (bx) w.put(fx, bx);
            if (by) w.put(fy, by);
        }
    }

    // Writes the macroblock's quantiser choice where the picture leaves it to the macroblock,
    // which is profile 3 without sequence dquant 2. Bilevel pictures take one bit; others take a
    // 3-bit difference, where 7 announces a 5-bit absolute value. Quantizer must read the same
    // fields in the same way, or the DC values would be coded for another step than the decoder
    // uses.
    void Mquant(const Mb411& mb) {
        if (!DquantFrame()) return;
        if (seq.dquant == 2 || h().dqprofile != 3) return;  // by the edges
        if (h().dqbilevel) {
            w.put(mb.mq_alt, 1);
            return;
        }
        w.put(mb.mq_diff, 3);
        if (mb.mq_diff == 7) w.put(mb.mq_abs, 5);
    }

    // The macroblock's quantiser as the decoder derives it.
    int Quantizer(const Mb411& mb, int c, int r) const {
        const int q = PictureQuantizer(seq, h());
        if (!DquantFrame()) return q;
        // A pqdiff of 7 selects the absolute value; smaller ones count from one above the
        // picture's quantiser, so q 10 with pqdiff 2 gives 13.
        const int alt = h().pqdiff == 7 ? static_cast<int>(h().abspq) : q + static_cast<int>(h().pqdiff) + 1;
        // Picture edges that take the alternative quantiser: bit 0 left, bit 1 top, bit 2 right,
        // bit 3 bottom. Profile 1 takes two adjacent edges: dqedge 0 is left and top (3), 1 top
        // and right (6), 2 right and bottom (12), and 3 wraps round to left and bottom (9).
        // Profile 3 leaves the mask 0 and goes on to the macroblock's own choice.
        std::uint32_t edges = 0;
        if (seq.dquant == 2 || h().dqprofile == 0)
            edges = 15;
        else if (h().dqprofile == 1)
            edges = h().dqedge < 3 ? 3u << h().dqedge : 9u;
        else if (h().dqprofile == 2)
            edges = 1u << h().dqedge;
        if (edges) {
            // A picture one macroblock wide or high touches two opposite edges at once, so several
            // bits can be set; one match with the mask is enough.
            const std::uint32_t mine = (c == 0 ? 1u : 0u) | (r == 0 ? 2u : 0u) | (c == mbw - 1 ? 4u : 0u) |
                                       (r == mbh - 1 ? 8u : 0u);
            return (edges & mine) ? alt : q;
        }
        if (h().dqbilevel) return mb.mq_alt ? alt : q;
        // The macroblock's difference has no added one, unlike pqdiff: q 10 with mq_diff 2 gives
        // 12, and 0 keeps the picture's quantiser.
        return mb.mq_diff == 7 ? static_cast<int>(mb.mq_abs) : q + static_cast<int>(mb.mq_diff);
    }

    // The intra-picture writer's pieces, with the macroblock's quantiser.
    IntraPicture Shell(int quantizer) const {
        // A stand-alone picture without macroblocks, which lends the shared coefficient and DC
        // writers a header and the escape lengths. Its pqindex is the macroblock's quantiser, not
        // the picture's.
        IntraPicture shell;
        shell.version = 6;
        shell.header = h();
        shell.header.pqindex = static_cast<std::uint32_t>(quantizer);
        shell.escape3_level_bits = pic.escape3_level_bits;
        shell.escape3_run_bits = pic.escape3_run_bits;
        return shell;
    }
    // Goes with Shell in Dc, where the quantiser is the macroblock's. Events passes the real
    // sequence instead, because it puts the picture's own PQINDEX back.
    SequenceHeader ExplicitSequence() const {
        SequenceHeader s = seq;
        s.quantizer = 3;  // PQINDEX is the quantiser: the shell carries the macroblock's
        return s;
    }

    // Writes one block's run-level events after checking that the last flag stands on the final
    // event and on no other; a misplaced flag would end the block early or run on into the next
    // one.
    void Events(int set, const std::vector<CoefEvent>& events, int quantizer) {
        for (std::size_t i = 0; i < events.size(); ++i)
            if (events[i].last != (i + 1 == events.size())) throw std::invalid_argument("the last event ends the block");
        IntraPicture shell = Shell(quantizer);
        // The escape-3 lengths' form follows the picture's quantiser.
        shell.header.pqindex = h().pqindex;
        // The final argument tells whether this is still before the picture's first mode 3 escape.
        // escape3_done is updated after the call, so the block that holds the first such escape is
        // itself written with true.
        WriteCoefEvents(w, seq, shell, t, set, events, !escape3_done);
        for (const CoefEvent& e : events) escape3_done = escape3_done || e.escape == 3;
    }

    // The DC step depends on the quantiser, so the difference is written with the macroblock's
    // quantiser where DQUANT changes it.
    void Dc(const Block411& b, bool luma, int quantizer) {
        const IntraPicture shell = Shell(quantizer);
        CodedBlock cb;
        cb.dc = b.dc;
        cb.dc_escape = b.dc_escape;
        WriteDcDifference(w, ExplicitSequence(), shell, t, cb, luma);
    }

    // Bit 1 is the first half and bit 0 the second, the numbering PutHalves expects; 0 means the
    // component has no coefficients.
    static std::uint32_t HalvesOf(const Block411 (&chroma)[2]) {
        return (chroma[0].coded() ? 2u : 0u) | (chroma[1].coded() ? 1u : 0u);
    }

    // The CBPCY symbol of an inter or P/B intra frame macroblock: bit i
    // block i.
    static std::uint32_t FramePattern(const Mb411& mb) {
        // A chroma component has one bit here for both halves; ChromaHalves then tells which of
        // them are coded.
        std::uint32_t s = 0;
        for (int k = 0; k < 4; ++k)
            if (mb.luma[k].coded()) s |= 1u << k;
        for (int k = 0; k < 2; ++k)
            if (HalvesOf(mb.chroma[k])) s |= 1u << (4 + k);
        return s;
    }

    // Follows a pattern symbol. A component without coefficients gets no code here, since its
    // pattern bit is already 0, and PutHalves would throw on 0.
    void ChromaHalves(const Mb411& mb) {
        for (int k = 0; k < 2; ++k)
            if (const std::uint32_t halves = HalvesOf(mb.chroma[k])) PutHalves(w, halves);
    }

    // Writes the blocks of an intra macroblock or of one of its fields, luma before chroma. Each
    // block has a DC difference, even when it has no AC events. Luma blocks 0 and 1 and the first
    // chroma halves belong to the top field, blocks 2 and 3 and the second halves to the bottom
    // field.
    void IntraBlocks(const Mb411& mb, int quantizer, int luma_set, int chroma_set, int part) {
        // part: 0 frame, 1 top field, 2 bottom field.
        const int first = part == 2 ? 2 : 0, last = part == 1 ? 2 : 4;
        for (int k = first; k < last; ++k) {
            Dc(mb.luma[k], true, quantizer);
            if (!mb.luma[k].events.empty()) Events(luma_set, mb.luma[k].events, quantizer);
        }
        for (int c = 0; c < 2; ++c)
            for (int half = 0; half < 2; ++half) {
                if ((part == 1 && half == 1) || (part == 2 && half == 0)) continue;
                const Block411& b = mb.chroma[c][half];
                Dc(b, false, quantizer);
                if (!b.events.empty()) Events(chroma_set, b.events, quantizer);
            }
    }

    // Writes the coded blocks of an inter macroblock or field, divided between the fields as in
    // IntraBlocks. There is no separate DC: a block without coefficients writes nothing, since the
    // pattern already says so.
    void InterBlocks(const Mb411& mb, int quantizer, int set, int part) {
        const int first = part == 2 ? 2 : 0, last = part == 1 ? 2 : 4;
        const int mb_type = TypesPerMb() ? static_cast<int>(mb.ttmb & 3) : FrameType();
        for (int k = first; k < last; ++k) {
            const Block411& b = mb.luma[k];
            if (!b.coded()) continue;
            int type = mb_type;
            // Type 3 for the macroblock means that each coded luma block names its own type first.
            if (TypesPerMb() && mb_type == 3) {
                PutThreeValue(w, static_cast<std::uint32_t>(b.transform));
                type = b.transform;
            }
            // Type 0 has one list of events for the whole block; types 1 and 2 split it into two
            // parts, each with its own list.
            if (type == 0) {
                Events(set, b.events, quantizer);
                continue;
            }
            if (type != 1 && type != 2) throw std::invalid_argument("no coefficients for this transform type");
            // The subblock pattern has the same codes as the chroma halves: "0" for both parts,
            // "10" for the second alone, "11" for the first alone.
            const bool a = !b.parts[0].empty(), z = !b.parts[1].empty();
            if (a && z)
                w.put(0, 1);
            else if (z)
                w.put(2, 2);
            else
                w.put(3, 2);
            for (int h = 0; h < 2; ++h)
                if (!b.parts[h].empty()) Events(set, b.parts[h], quantizer);
        }
        // Chroma halves have no transform type and are written as single lists.
        for (int c = 0; c < 2; ++c)
            for (int half = 0; half < 2; ++half) {
                if ((part == 1 && half == 1) || (part == 2 && half == 0)) continue;
                if (!mb.chroma[c][half].events.empty()) Events(set, mb.chroma[c][half].events, quantizer);
            }
    }

    // With plane mode 0 the field bit travels in each macroblock; in other modes nothing is
    // written here. A field macroblock in a picture without field coding has no way to be
    // signalled and throws.
    void FieldFlag(const Mb411& mb) {
        if (h().field_coded && h().field.mode == 0) {
            w.put(mb.field ? 1 : 0, 1);
        } else if (!h().field_coded && mb.field) {
            throw std::invalid_argument("field macroblocks need the field bitplane");
        }
    }

    // Writes the skip bit where the plane is in mode 0, and returns whether the macroblock ends
    // here.
    bool Skip(const Mb411& mb) {
        if (h().skip.mode == 0) w.put(mb.skipped ? 1 : 0, 1);
        return mb.skipped;
    }

    void IntraPictureMb(const Mb411& mb, int c, int r) {
        const int q = Quantizer(mb, c, r);
        auto flag = [&](int cc, int rr, int k) -> std::uint32_t {
            // Neighbours left of or above the picture count as not coded. The right and bottom
            // need no test, as the prediction looks left and up.
            if (cc < 0 || rr < 0) return 0;
            return pic.mbs[static_cast<std::size_t>(rr * mbw + cc)].luma[k].coded() ? 1u : 0u;
        };
        // Takes the left flag when the diagonal and top flags agree, otherwise the top flag.
        auto predict = [](std::uint32_t a, std::uint32_t b, std::uint32_t tp) { return b == tp ? a : tp; };
        const std::uint32_t b0 = mb.luma[0].coded(), b1 = mb.luma[1].coded(), b2 = mb.luma[2].coded(),
                            b3 = mb.luma[3].coded();
        // Blocks 0 and 1 lie above 2 and 3, so later predictions use flags of this same
        // macroblock. In the top left macroblock with all four blocks coded, p0 is 0 and p1, p2
        // and p3 become 1: only bit 5 is set and the luma part of the code is 32.
        const std::uint32_t p0 = predict(flag(c - 1, r, 1), flag(c - 1, r - 1, 3), flag(c, r - 1, 2));
        const std::uint32_t p1 = predict(b0, flag(c, r - 1, 2), flag(c, r - 1, 3));
        const std::uint32_t p2 = predict(flag(c - 1, r, 3), flag(c - 1, r, 1), b0);
        const std::uint32_t p3 = predict(b2, b0, b1);
        // Luma block 0 sits in the highest bit here, the reverse of FramePattern, which puts it in
        // bit 0.
        const std::uint32_t code = (b0 ^ p0) << 5 | (b1 ^ p1) << 4 | (b2 ^ p2) << 3 | (b3 ^ p3) << 2 |
                                   (HalvesOf(mb.chroma[0]) ? 2u : 0u) | (HalvesOf(mb.chroma[1]) ? 1u : 0u);
        PutSymbol(w, t.intra_cbp, static_cast<int>(code));
        ChromaHalves(mb);
        // A field macroblock has one AC prediction bit for each field, a frame macroblock a single
        // one.
        w.put(mb.ac_pred & (mb.field ? 3u : 1u), mb.field ? 2 : 1);
        Mquant(mb);
        bool any = false;
        for (int k = 0; k < 4; ++k) any = any || mb.luma[k].coded();
        any = any || HalvesOf(mb.chroma[0]) || HalvesOf(mb.chroma[1]);
        // The table index is left out when no block has AC coefficients, since DC differences do
        // not use it.
        if (PerMb() && any) PutThreeValue(w, mb.table);
        const int luma = SetIndex411(seq, pic, mb, true), chroma = SetIndex411(seq, pic, mb, false);
        if (!mb.field) {
            // A frame macroblock writes all luma and then all chroma; a field macroblock finishes
            // the top field, chroma included, before the bottom one.
            IntraBlocks(mb, q, luma, chroma, 0);
        } else {
            IntraBlocks(mb, q, luma, chroma, 1);
            IntraBlocks(mb, q, luma, chroma, 2);
        }
    }

    // Writes a frame macroblock of a P or B picture. The vector comes first and its coded bit
    // decides whether a pattern follows. Direct macroblocks have no vector and so go straight to
    // the pattern, even if it is 0.
    void InterFrameMb(const Mb411& mb, int c, int r, bool b_picture) {
        const int q = Quantizer(mb, c, r);
        const bool direct = b_picture && mb.b_type == 1;
        if (!direct) Mv(mb.mv[0]);
        const bool coded = direct || mb.mv[0].more;
        const std::uint32_t pattern = FramePattern(mb);
        if (!direct && mb.mv[0].intra) {
            if (coded)
                PutSymbol(w, pt.cbpcy[h().cbptab & 3], static_cast<int>(pattern)), ChromaHalves(mb);
            else if (pattern)
                throw std::invalid_argument("an intra macroblock without its coded bit has no coefficients");
            // The AC prediction bit and quantiser of an intra macroblock are present even without
            // the coded bit, because its DC differences still follow.
            w.put(mb.ac_pred & 1u, 1);
            Mquant(mb);
            if (pattern && PerMb()) PutThreeValue(w, mb.table);
            IntraBlocks(mb, q, SetIndex411(seq, pic, mb, true), SetIndex411(seq, pic, mb, false), 0);
            return;
        }
        if (!coded) {
            if (pattern) throw std::invalid_argument("coefficients need the coded bit");
            return;
        }
        // An interpolated macroblock has a second vector, whose coded bit takes over from the
        // first: the first one's bit then just says that this second vector follows.
        if (b_picture && mb.b_type == 2) {
            Mv(mb.mv[1]);
            if (!mb.mv[1].more) {
                if (pattern) throw std::invalid_argument("coefficients need the second word's coded bit");
                return;
            }
        }
        PutSymbol(w, pt.cbpcy[h().cbptab & 3], static_cast<int>(pattern));
        ChromaHalves(mb);
        Mquant(mb);
        // Unlike the intra case, the table index does not depend on the pattern being non-zero:
        // having reached the pattern is enough.
        if (PerMb()) PutThreeValue(w, mb.table);
        if (TypesPerMb()) w.put(mb.ttmb & 3, 2);
        InterBlocks(mb, q, SetIndex411(seq, pic, mb, false), 0);
    }

    // Writes a field macroblock of a P or B picture. Here the pattern comes before the vectors,
    // because bits 0 and 2 say whether the top and bottom field have one. Whether luma blocks 0
    // and 2 are coded is then told by the coded bit of their field's last vector.
    void InterFieldMb(const Mb411& mb, int c, int r, bool b_picture) {
        const int q = Quantizer(mb, c, r);
        const bool direct = b_picture && mb.b_type == 1;
        const bool interpolated = b_picture && mb.b_type == 2;
        std::uint32_t s = 0;
        if (mb.luma[1].coded()) s |= 2;
        if (mb.luma[3].coded()) s |= 8;
        if (HalvesOf(mb.chroma[0])) s |= 16;
        if (HalvesOf(mb.chroma[1])) s |= 32;
        bool block_coded[2] = {mb.luma[0].coded(), mb.luma[2].coded()};
        // Without vectors, bits 0 and 2 go back to their plain meaning and tell whether blocks 0
        // and 2 are coded.
        if (direct) {
            s |= (block_coded[0] ? 1u : 0u) | (block_coded[1] ? 4u : 0u);
        } else {
            for (int f = 0; f < 2; ++f) {
                if (mb.has_mv[f]) s |= f == 0 ? 1u : 4u;
                // A field without a vector has no coded bit, so its first luma block must be
                // empty. When interpolated, a second vector's bit replaces the first one's.
                bool more = mb.has_mv[f] && mb.mv[2 * f].more;
                if (interpolated && more) more = mb.mv[2 * f + 1].more;
                if (more != block_coded[f]) throw std::invalid_argument("block 0 or 2 follows its field's coded bits");
            }
        }
        PutSymbol(w, pt.cbpcy[h().cbptab & 3], static_cast<int>(s));
        if (!direct) {
            for (int f = 0; f < 2; ++f) {
                if (!mb.has_mv[f]) continue;
                Mv(mb.mv[2 * f]);
                // The top field's vectors are mv[0] and mv[1], the bottom field's mv[2] and mv[3];
                // the second of a pair is written if the first has its coded bit.
                if (interpolated && mb.mv[2 * f].more) Mv(mb.mv[2 * f + 1]);
            }
        }
        ChromaHalves(mb);
        const bool intra[2] = {!direct && mb.has_mv[0] && mb.mv[0].intra, !direct && mb.has_mv[1] && mb.mv[2].intra};
        // The top field's AC prediction flag is bit 1 of ac_pred and the bottom field's is bit 0,
        // in the order an intra picture writes them as two bits.
        if (intra[0]) w.put((mb.ac_pred >> 1) & 1u, 1);
        if (intra[1]) w.put(mb.ac_pred & 1u, 1);
        // 0x3A takes blocks 1 and 3 and both chroma components. Bits 0 and 2 are left out because
        // they may just mean a vector; the next line adds those blocks from block_coded.
        bool any = s & 0x3Au;
        any = any || block_coded[0] || block_coded[1];
        // An intra field needs the quantiser for its DC differences even when nothing has AC
        // coefficients.
        if (DquantFrame() && (intra[0] || intra[1] || any)) Mquant(mb);
        if (PerMb() && any) PutThreeValue(w, mb.table);
        // The transform type concerns inter luma alone, so it is left out when the coded luma
        // blocks all lie in intra fields.
        const bool inter_luma = (!intra[0] && (mb.luma[0].coded() || mb.luma[1].coded())) ||
                                (!intra[1] && (mb.luma[2].coded() || mb.luma[3].coded()));
        if (TypesPerMb() && inter_luma) w.put(mb.ttmb & 3, 2);
        for (int f = 0; f < 2; ++f) {
            if (intra[f])
                IntraBlocks(mb, q, SetIndex411(seq, pic, mb, true), SetIndex411(seq, pic, mb, false), 1 + f);
            else
                InterBlocks(mb, q, SetIndex411(seq, pic, mb, false), 1 + f);
        }
    }

    // Type 1 is direct and has its own bit when that plane is in mode 0. Of the others, 3 is "0",
    // 4 is "10" and 2, the interpolated type with two vectors, is "11". This comes before the skip
    // bit, so skipped macroblocks carry a type too.
    void BType(const Mb411& mb) {
        if (h().direct.mode == 0) w.put(mb.b_type == 1 ? 1 : 0, 1);
        if (mb.b_type == 1) return;
        if (mb.b_type == 3)
            w.put(0, 1);
        else
            w.put(mb.b_type == 4 ? 2 : 3, 2);
    }
};

}  // namespace

int SetIndex411(const SequenceHeader& s, const Picture411& p, const Mb411& mb, bool intra_luma) {
    static constexpr int kIntra[3] = {3, 1, 5};
    static constexpr int kInter[3] = {2, 0, 4};
    const bool per_mb = s.transtab && p.header.per_mb_ac;
    std::uint32_t index = 0;
    if (per_mb)
        index = mb.table;
    else if (Intra(p.header.kind) && intra_luma)
        index = p.header.transacfrm2;
    else
        index = p.header.transacfrm;
    index = index > 2 ? 2 : index;
    // The high rate sets 6 and 7 replace index 0 at PQINDEX 8 and below. The test uses the
    // picture's PQINDEX, even where DQUANT gives the macroblock another quantiser.
    const bool high_rate = p.header.pqindex <= 8 && index == 0;
    if (intra_luma) return high_rate ? 6 : kIntra[index];
    return high_rate ? 7 : kInter[index];
}

// Writes the header and then the macroblocks in raster order. Throws if the sequence is not 4:1:1
// or if the macroblocks do not fill the picture, with partial ones at the right and bottom counted
// whole.
Bytes WritePicture411(const SequenceHeader& s, const Picture411& p, int width, int height, const CodeTables& t,
                      const PbTables& pt) {
    if (!s.y411) throw std::invalid_argument("a 4:1:1 sequence");
    const int mbw = (width + 15) / 16, mbh = (height + 15) / 16;
    if (static_cast<int>(p.mbs.size()) != mbw * mbh) throw std::invalid_argument("one macroblock per position");
    BitWriter w;
    WritePictureHeader(w, s, p.header, mbw, mbh);
    Writer wr{s, p, t, pt, w, mbw, mbh};
    const bool intra = Intra(p.header.kind);
    const bool b = p.header.kind == PictureKind::B;
    for (int r = 0; r < mbh; ++r) {
        if (s.sync_marker && r > 0 && p.header.kind != PictureKind::B && p.header.kind != PictureKind::BI) w.put(1, 1);
        for (int c = 0; c < mbw; ++c) {
            const Mb411& mb = p.mbs[static_cast<std::size_t>(r * mbw + c)];
            // The order of the macroblock's leading bits is field flag, B type, skip. Intra
            // pictures have neither of the last two.
            wr.FieldFlag(mb);
            if (intra) {
                wr.IntraPictureMb(mb, c, r);
                continue;
            }
            if (b) wr.BType(mb);
            if (wr.Skip(mb)) continue;
            if (mb.field)
                wr.InterFieldMb(mb, c, r, b);
            else
                wr.InterFrameMb(mb, c, r, b);
        }
    }
    return w.put(0, 1).align().build();
}

}  // namespace wmvtest

namespace wmvtest {

namespace {

// Draws macroblocks that Writer accepts. The coded bits of the vectors and the blocks that have
// coefficients must agree, or the writer throws, so these methods settle the vectors first and
// then fit the blocks to them.
struct Random411 {
    std::mt19937 rng;
    bool wide_vectors = false;
    // Both bounds are included. The standard leaves the distributions' algorithm open, so a seed
    // gives the same stream again only with the same standard library.
    int Int(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }
    bool Chance(double p) { return std::uniform_real_distribution<double>(0, 1)(rng) < p; }

    // AC events within `count` positions from `first`, fixed-length
    // escapes so that any run and level is codable.
    std::vector<CoefEvent> Events(int first, int count) {
        std::vector<CoefEvent> e;
        int at = first;
        const int n = Int(1, 4);
        for (int i = 0; i < n && at < count; ++i) {
            CoefEvent c;
            c.run = Int(0, 3);
            // A run that would pass the end of the block is dropped to 0, which puts the
            // coefficient at the current position: at 30 of 32, a run of 3 would reach 33.
            if (at + c.run >= count) c.run = 0;
            c.level = Int(1, 12) * (Chance(0.5) ? -1 : 1);
            c.escape = 3;
            at += c.run + 1;
            e.push_back(c);
        }
        // The list has at least one event, as n is at least 1 and callers start below count.
        e.back().last = true;
        return e;
    }
    // Draws a vector, at times the extremes of 12 and 10 bit two's complement when wide vectors
    // are on. The coded bit asked for is not binding, so callers must read more back from the
    // result.
    Mv411 Vector(bool coded) {
        Mv411 m;
        if (wide_vectors && Chance(0.3)) {
            m.escape = true;
            m.dx = Chance(0.5) ? 2047 : -2048;
            m.dy = Chance(0.5) ? 511 : -512;
        } else {
            m.dx = Int(-24, 24);
            m.dy = Int(-24, 24);
            m.escape = Chance(0.1);
        }
        m.more = coded;
        // Writer::Mv has no code for a zero differential without its coded bit, so such a vector
        // gets the bit.
        if (!m.escape && m.dx == 0 && m.dy == 0) m.more = true;
        return m;
    }
    // Fills intra blocks first to last - 1 and the chroma halves, both of them if half is -1. AC
    // events start at position 1, since the DC is coded apart, and a chroma half has 32 positions
    // against a luma block's 64.
    void IntraParts(Mb411& mb, bool coded_allowed, int first, int last, int half) {
        for (int k = first; k < last; ++k) {
            mb.luma[k].dc = Int(-20, 20);
            mb.luma[k].events.clear();
            if (coded_allowed && Chance(0.4)) mb.luma[k].events = Events(1, 64);
        }
        for (int c = 0; c < 2; ++c)
            for (int h = 0; h < 2; ++h) {
                if (half >= 0 && h != half) continue;
                mb.chroma[c][h].dc = Int(-20, 20);
                mb.chroma[c][h].events.clear();
                if (coded_allowed && Chance(0.3)) mb.chroma[c][h].events = Events(1, 32);
            }
    }
    // As IntraParts, but without a DC, so events may start at position 0. With coded false the
    // blocks are just emptied.
    void InterParts(Mb411& mb, int first, int last, int half, bool coded) {
        for (int k = first; k < last; ++k) {
            mb.luma[k].events.clear();
            if (coded && Chance(0.5)) mb.luma[k].events = Events(0, 64);
        }
        for (int c = 0; c < 2; ++c)
            for (int h = 0; h < 2; ++h) {
                if (half >= 0 && h != half) continue;
                mb.chroma[c][h].events.clear();
                if (coded && Chance(0.3)) mb.chroma[c][h].events = Events(0, 32);
            }
    }

    void IntraMb(Mb411& mb) {
        mb.field = Chance(0.4);
        mb.ac_pred = static_cast<std::uint32_t>(Int(0, 3));
        IntraParts(mb, true, 0, 4, -1);
    }

    // A P or B frame macroblock.
    void FrameMb(Mb411& mb, bool b_picture) {
        const bool direct = b_picture && mb.b_type == 1;
        if (!direct && Chance(0.1)) {
            mb.mv[0] = Mv411{};
            mb.mv[0].intra = true;
            mb.mv[0].more = Chance(0.6);
            mb.ac_pred = static_cast<std::uint32_t>(Int(0, 1));
            // Without the coded bit, coefficients would make InterFrameMb throw, so the blocks
            // then get DC values alone.
            IntraParts(mb, mb.mv[0].more, 0, 4, -1);
            return;
        }
        bool coded = direct || Chance(0.6);
        if (!direct) mb.mv[0] = Vector(coded);
        // Read back because Vector may have forced the bit on a zero vector.
        coded = direct || mb.mv[0].more;
        if (coded && b_picture && mb.b_type == 2) {
            mb.mv[1] = Vector(Chance(0.6));
            coded = mb.mv[1].more;
        }
        InterParts(mb, 0, 4, -1, coded);
    }

    // Draws each field on its own. block_coded follows the coded bit of the field's last vector,
    // as InterFieldMb checks, and the field's first luma block is then made to match it.
    void FieldMb(Mb411& mb, bool b_picture) {
        const bool direct = b_picture && mb.b_type == 1;
        const bool interpolated = b_picture && mb.b_type == 2;
        for (int f = 0; f < 2; ++f) {
            const int first = 2 * f;
            mb.has_mv[f] = direct || Chance(0.8);
            bool intra = false, block_coded = Chance(0.5);
            if (!direct && mb.has_mv[f]) {
                if (Chance(0.1)) {
                    intra = true;
                    mb.mv[first] = Mv411{};
                    mb.mv[first].intra = true;
                    mb.mv[first].more = block_coded;
                    if (interpolated && block_coded) {
                        mb.mv[first + 1] = Vector(Chance(0.7));
                        block_coded = mb.mv[first + 1].more;
                    }
                } else {
                    mb.mv[first] = Vector(block_coded);
                    block_coded = mb.mv[first].more;
                    if (interpolated && block_coded) {
                        mb.mv[first + 1] = Vector(Chance(0.7));
                        block_coded = mb.mv[first + 1].more;
                    }
                }
            } else if (!direct) {
                // A field without a vector has no bit to announce its first block, which therefore
                // stays empty.
                block_coded = false;
            }
            if (intra) {
                // Puts the top field's flag in bit 1 and the bottom field's in bit 0, where
                // InterFieldMb looks for them.
                mb.ac_pred |= static_cast<std::uint32_t>(Int(0, 1)) << (1 - f);
                IntraParts(mb, true, first, first + 2, f);
                // IntraParts filled the block at random, so it is now emptied or given events to
                // agree with the coded bit. The field's other luma block and its chroma have their
                // own pattern bits and stay as drawn.
                if (!block_coded) mb.luma[first].events.clear();
                else if (mb.luma[first].events.empty()) mb.luma[first].events = Events(1, 64);
            } else {
                InterParts(mb, first, first + 2, f, true);
                if (!block_coded) mb.luma[first].events.clear();
                else if (mb.luma[first].events.empty()) mb.luma[first].events = Events(0, 64);
            }
        }
    }
};

// Writes a whole random stream. The decoder created here decodes nothing: it supplies the code
// tables for the sequence header that the stream itself carries.
Bytes RandomStream411(int width, int height, std::uint32_t seed, bool extended_mv, bool loop_filter, int pictures) {
    SequenceHeader s;
    s.profile = 2;
    s.y411 = 1;
    s.integer_transform = seed % 2;  // odd seeds: the integer transforms
    if (s.integer_transform) s.profile = 1;
    s.quantizer = 3;
    s.max_b_frames = 1;
    s.sync_marker = 1;
    s.extended_mv = extended_mv ? 1 : 0;
    s.loop_filter = loop_filter ? 1 : 0;
    const Bytes sequence = WriteSequenceHeader(s);
    MemoryInput input;
    WmvDecoder* raw = nullptr;
    if (wmv_create_decoder(&raw, &input, WmvFourcc("WMV3"), 0.0f, 0, width, height, 0, sequence.data(),
                           static_cast<std::uint32_t>(sequence.size()), 0) != WMV_OK)
        throw std::runtime_error("no decoder for the tables");
    const CodeTables t = TablesOf(*raw);
    const PbTables pt = PbTablesOf(*raw);
    // One generator serves the whole stream, so an added or removed draw changes everything after
    // it.
    Random411 r{std::mt19937(seed), extended_mv};
    const int mbw = (width + 15) / 16, mbh = (height + 15) / 16;
    std::vector<RcvFrame> frames;
    // I P B P B ...: each B between the P pictures around it.
    for (int n = 0; n < pictures; ++n) {
        Picture411 p;
        // The first picture is I, then odd ones are P and even ones B: seven pictures give I P B P
        // B P B.
        p.header.kind = n == 0 ? PictureKind::I : (n % 2 ? PictureKind::P : PictureKind::B);
        // The range lies on both sides of PQINDEX 8, so the high rate sets and the ordinary ones
        // both come up.
        p.header.pqindex = static_cast<std::uint32_t>(r.Int(1, 20));
        p.header.field_coded = true;
        p.header.mvrange = extended_mv ? 3 : 0;
        p.header.transdctab = static_cast<std::uint32_t>(r.Int(0, 1));
        p.header.transacfrm = static_cast<std::uint32_t>(r.Int(0, 2));
        p.header.transacfrm2 = static_cast<std::uint32_t>(r.Int(0, 2));
        p.header.mvtab = static_cast<std::uint32_t>(r.Int(0, 3));
        p.header.cbptab = static_cast<std::uint32_t>(r.Int(0, 3));
        p.header.bfraction = 0;
        p.escape3_level_bits = 8;
        p.mbs.resize(static_cast<std::size_t>(mbw * mbh));
        for (Mb411& mb : p.mbs) {
            if (p.header.kind == PictureKind::I) {
                r.IntraMb(mb);
                continue;
            }
            const bool b = p.header.kind == PictureKind::B;
            // Drawn before the skip test, because the type is written for skipped macroblocks too.
            if (b) mb.b_type = r.Int(1, 4);
            mb.field = r.Chance(0.4);
            mb.skipped = r.Chance(0.15);
            if (mb.skipped) continue;
            if (mb.field)
                r.FieldMb(mb, b);
            else
                r.FrameMb(mb, b);
        }
        frames.push_back({WritePicture411(s, p, width, height, t, pt), n == 0});
    }
    // Not before the last picture is written: t and pt hold pointers to tables obtained from this
    // decoder.
    wmv_destroy_decoder(raw);
    return WriteRcv(width, height, sequence, frames, 25);
}

}  // namespace

Bytes WriteRandomStream411(int width, int height, std::uint32_t seed, bool extended_mv, bool loop_filter) {
    return RandomStream411(width, height, seed, extended_mv, loop_filter, 7);
}

// Seeds 2 and 4 are even and leave the integer transforms off, seed 1 turns them on; the last
// stream adds the extended vectors.
std::vector<NamedStream> Interlace411FixtureStreams() {
    return {{"interlace411_random_64x48", 64, 48, WriteRandomStream411(64, 48, 2)},
            {"interlace411_integer_48x32", 48, 32, WriteRandomStream411(48, 32, 1)},
            {"interlace411_wide_mv_32x32", 32, 32, WriteRandomStream411(32, 32, 4, true)}};
}

}  // namespace wmvtest
