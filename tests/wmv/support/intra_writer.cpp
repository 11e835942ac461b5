// The writer's intra pictures with coefficients: the coded-block pattern
// with its prediction, AC prediction flags, per-macroblock table indices,
// DC differences (with the WMV3 rule for DC steps 2 and 4) and run-level
// events in every escape mode, with the tables a decoder was given.
#include <algorithm>
#include <cstdlib>
#include <random>
#include <stdexcept>

#include "wmv/support/wmv3_writer.h"
#include "wmv/tables/picture_codes.h"

namespace wmvtest {

namespace {

// A code word packs length and value together, and a length of 0 marks a symbol without a code.
// Writing it would put nothing and shift the decoder's reading, so it throws instead.
void PutWord(BitWriter& w, std::uint32_t word) {
    if (WmvCodeLength(word) == 0) throw std::invalid_argument("the table has no code for the symbol");
    w.put(WmvCodeValue(word), static_cast<int>(WmvCodeLength(word)));
}

void PutSymbol(BitWriter& w, const WmvVlcTable* t, int symbol) {
    if (!t || symbol < 0 || symbol >= t->code_count) throw std::invalid_argument("symbol outside the table");
    PutWord(w, t->codes[symbol]);
}

// The non-throwing counterpart of PutSymbol's checks, for callers that fall back to an escape when
// a symbol has no code.
bool HasSymbol(const WmvVlcTable* t, int symbol) {
    return t && symbol >= 0 && symbol < t->code_count && WmvCodeLength(t->codes[symbol]) != 0;
}

// Writes 0 as "0", 1 as "10" and anything larger as "11". BlockSetIndex clamps its index to 2 in
// the same way, so the tables used agree with the index written.
void PutThreeValue(BitWriter& w, std::uint32_t v) {
    if (v == 0)
        w.put(0, 1);
    else
        w.put(v == 1 ? 2 : 3, 2);
}

// The symbol of (run, level, last) in the set, or -1.
int FindSymbol(const WmvRunLevelSet& set, int run, int level, bool last) {
    // Symbols are ordered in two runs: non-final events from 0 to last_nonfinal_symbol, then final
    // events up to, but not including, escape_symbol. Restricting the search to one run is what
    // makes `last` part of the match.
    const int first = last ? set.last_nonfinal_symbol + 1 : 0;
    const int end = last ? set.escape_symbol : set.last_nonfinal_symbol + 1;
    for (int s = first; s < end; ++s)
        if (set.run_of_symbol[s] == run && set.level_of_symbol[s] == level) return s;
    return -1;
}

// Returns 0 for a run outside the block, so escape mode 1 then leaves the level unreduced.
int MaxLevel(const WmvRunLevelSet& set, bool last, int run) {
    if (run < 0 || run >= 64) return 0;
    return (last ? set.max_level_by_run_final : set.max_level_by_run)[run];
}

// The -1000 stands for "no run at this level". Subtracting it in escape mode 2 gives a run above
// 1000 for valid events, which matches no symbol, so the mode is refused without a separate check.
// A level above the largest one at run 0 counts as absent from the table.
int MaxRun(const WmvRunLevelSet& set, bool last, int level) {
    if (level < 1 || level >= 64) return -1000;
    const std::uint8_t v = (last ? set.max_run_by_level_final : set.max_run_by_level)[level];
    return level <= MaxLevel(set, last, 0) ? v : -1000;
}

// The symbol an escape mode writes, or -1 when the mode cannot write the
// event.
int EscapeSymbol(const CodeTables& t, int set_index, const CoefEvent& e, int mode, int version) {
    const WmvRunLevelSet& set = *t.sets[set_index];
    const WmvVlcTable* codes = t.set_codes[set_index];
    if (!set.level_of_symbol || !codes) return -1;
    // The tables hold magnitudes; the sign is a separate bit that Event writes after the symbol.
    const int level = e.level < 0 ? -e.level : e.level;
    int s = -1;
    if (mode == 0) s = FindSymbol(set, e.run, level, e.last);
    // Mode 1 codes the level less the table's largest level for that run. With a largest level of
    // 3, level 5 is looked up as level 2 at the same run; the decoder adds the 3 back.
    if (mode == 1) s = FindSymbol(set, e.run, level - MaxLevel(set, e.last, e.run), e.last);
    // Version 3 adds no 1 to the run of escape mode 2.
    if (mode == 2) s = FindSymbol(set, e.run - MaxRun(set, e.last, level) - (version == 3 ? 0 : 1), level, e.last);
    // A symbol found in the run and level arrays may still have no code in the table, and mode 3
    // looks nothing up, so both end in -1 here.
    return s >= 0 && HasSymbol(codes, s) ? s : -1;
}

// Writes the elements of blocks to one bit stream. It holds references, so the headers, tables and
// writer must outlive it. One instance serves a whole picture, because escape3_written has to
// carry over from block to block.
struct BlockWriter {
    const SequenceHeader& seq;
    const IntraPicture& pic;
    const CodeTables& t;
    BitWriter& w;
    bool escape3_written = false;

    void Dc(const CodedBlock& b, bool luma) {
        // The DC tables come in pairs, luma before chroma: pair 1 takes index 2 for luma and 3 for
        // chroma.
        const int table_pair = static_cast<int>(pic.version == 6 ? pic.header.transdctab : pic.legacy.dc_table) & 1;
        const WmvVlcTable* list = t.dc[2 * table_pair + (luma ? 0 : 1)];
        const int step = IntraDcStep(seq, pic, luma);
        const bool wmv3 = pic.version == 6;
        const int m = b.dc < 0 ? -b.dc : b.dc;
        // A zero difference is symbol 0 with no sign bit after it. With dc_escape set, a zero goes
        // through the escape instead and does get a sign bit.
        if (m == 0 && !b.dc_escape) {
            PutSymbol(w, list, 0);
            return;
        }
        int symbol = m;
        int extra_bits = 0;
        int extra = 0;
        // At step 4 a symbol covers two magnitudes and one more bit tells them apart: 5 and 6 are
        // both symbol 3, with extra 0 and 1. At step 2 it covers four: 5 to 8 are symbol 2, with
        // extra 0 to 3.
        if (wmv3 && step == 4) {
            symbol = (m + 1) / 2;
            extra_bits = 1;
            extra = m - (2 * symbol - 1);
        } else if (wmv3 && step == 2) {
            symbol = (m + 3) / 4;
            extra_bits = 2;
            extra = m - (4 * symbol - 3);
        }
        // Symbol 119 is the escape, so a difference whose symbol reaches it, or has no code, is
        // escaped even when the caller did not ask for that.
        if (!b.dc_escape && symbol < 119 && HasSymbol(list, symbol)) {
            PutSymbol(w, list, symbol);
            if (extra_bits) w.put(static_cast<std::uint32_t>(extra), extra_bits);
        } else {
            // The escaped field holds the whole magnitude, not the symbol and extra bits. In WMV3
            // it grows as the step shrinks: 10 bits at step 2, 9 at step 4 and 8 from there on.
            // DcEscapeLimit computes the same widths and must change along with this line.
            const int bits = 8 + (wmv3 && step < 5 ? 3 - step / 2 : 0);
            if (m >= (1 << bits)) throw std::invalid_argument("DC escape value too wide");
            PutSymbol(w, list, 119);
            w.put(static_cast<std::uint32_t>(m), bits);
        }
        w.put(b.dc < 0 ? 1 : 0, 1);
    }

    // Writes the field widths that the mode 3 escapes of the picture use. The form of the level
    // width depends on the quantiser, so the decoder must arrive at the same condition to read it.
    void Escape3Lengths() {
        const int q = IntraQuantizer(seq, pic);
        const int lb = pic.escape3_level_bits;
        // The short form also serves inter pictures with a macroblock
        // quantiser.
        const bool inter = pic.version == 6 && (pic.header.kind == PictureKind::P || pic.header.kind == PictureKind::B);
        const bool dquant_frame = seq.dquant == 2 || (seq.dquant != 0 && pic.header.dquantfrm);
        if (q < 8 || (inter && dquant_frame)) {
            // Widths 1 to 7 are written directly in 3 bits. Zero there announces a longer width,
            // whose excess over 8 follows in 2 bits for version 6 (8 to 11) or 1 bit otherwise (8
            // or 9): width 11 is 000 and then 11.
            if (lb >= 1 && lb <= 7) {
                w.put(static_cast<std::uint32_t>(lb), 3);
            } else {
                const int extra = pic.version == 6 ? 2 : 1;
                if (lb < 8 || lb >= 8 + (1 << extra)) throw std::invalid_argument("escape-3 level length");
                w.put(0, 3).put(static_cast<std::uint32_t>(lb - 8), extra);
            }
        } else {
            // Here the width is unary: lb - 2 zeros ended by a one, so 5 is 0001. Width 8 is six
            // zeros without the closing one, since no longer width exists.
            if (lb < 2 || lb > 8) throw std::invalid_argument("escape-3 level length at this quantiser");
            w.put(0, lb - 2);
            if (lb < 8) w.put(1, 1);
        }
        const int rb = pic.escape3_run_bits;
        if (rb < 3 || rb > 6) throw std::invalid_argument("escape-3 run length");
        w.put(static_cast<std::uint32_t>(rb - 3), 2);
    }

    // Writes one event in the mode it names and throws if that mode cannot express it; it does not
    // switch to another. After the escape symbol, "1" selects mode 1, "01" mode 2 and "00" mode 3.
    void Event(int set_index, const CoefEvent& e) {
        const WmvRunLevelSet& set = *t.sets[set_index];
        const WmvVlcTable* codes = t.set_codes[set_index];
        const std::uint32_t sign = e.level < 0 ? 1 : 0;
        if (e.escape == 0) {
            const int s = EscapeSymbol(t, set_index, e, 0, pic.version);
            if (s < 0) throw std::invalid_argument("event not in the table");
            PutSymbol(w, codes, s);
            w.put(sign, 1);
            return;
        }
        PutSymbol(w, codes, set.escape_symbol);
        if (e.escape == 1 || e.escape == 2) {
            const int s = EscapeSymbol(t, set_index, e, e.escape, pic.version);
            if (s < 0) throw std::invalid_argument("event not writable in that escape mode");
            if (e.escape == 1)
                w.put(1, 1);
            else
                w.put(0b01, 2);
            PutSymbol(w, codes, s);
            w.put(sign, 1);
            return;
        }
        w.put(0, 2);
        w.put(e.last ? 1 : 0, 1);
        // Version 3 uses fixed fields and no width prefix. The level is an 8-bit two's complement
        // number that carries its own sign, so -3 is written as 0xFD.
        if (pic.version == 3) {
            if (e.run < 0 || e.run > 63 || e.level < -128 || e.level > 127)
                throw std::invalid_argument("version-3 escape fields");
            w.put(static_cast<std::uint32_t>(e.run), 6).put(static_cast<std::uint8_t>(e.level), 8);
            return;
        }
        // The widths go between the last flag and the run of the first mode 3 event, and later
        // events rely on them. Writing them again, or in another place, would put the decoder out
        // of step.
        if (!escape3_written) {
            Escape3Lengths();
            escape3_written = true;
        }
        // Unlike version 3, the sign is a bit of its own between run and level, so the level field
        // has to hold the magnitude alone.
        const int level = e.level < 0 ? -e.level : e.level;
        if (e.run >= (1 << pic.escape3_run_bits) || level >= (1 << pic.escape3_level_bits))
            throw std::invalid_argument("escape-3 fields too narrow");
        w.put(static_cast<std::uint32_t>(e.run), pic.escape3_run_bits);
        w.put(sign, 1);
        w.put(static_cast<std::uint32_t>(level), pic.escape3_level_bits);
    }
};

// The header writer, the macroblock loop and BlockSetIndex all ask this function, which keeps them
// agreed on whether table indices stand in the picture header or in the macroblocks. Version 4
// needs a bit rate above 50 as well, the same condition under which its header carries the flag.
bool PerMacroblockTable(const SequenceHeader& s, const IntraPicture& p) {
    if (p.version == 6) return s.transtab && p.header.per_mb_ac;
    if (p.version == 4) return p.legacy.bit_rate > 50 && p.legacy.per_mb_ac;
    return false;
}

// The coded-block bits as the decoder predicts them: bit 5 - k for block k.
std::uint32_t CodedBits(const CodedMacroblock& mb) {
    std::uint32_t bits = 0;
    // A block counts as coded by its AC events alone; the DC difference is written regardless.
    // Events in blocks 0 and 4 give 100010.
    for (int k = 0; k < 6; ++k)
        if (!mb.blocks[k].events.empty()) bits |= 1u << (5 - k);
    return bits;
}

void WriteLegacyHeader(BitWriter& w, const IntraPicture& p) {
    const LegacyIntraHeader& h = p.legacy;
    w.put(0, 2).put(h.pquant, 5).put(h.slice_code, 5);
    if (p.version == 4) {
        if (!h.extension) return;
        w.put(h.frame_rate, 5).put(h.bit_rate, 11).put(h.rounding, 1);
        if (h.bit_rate > 50) w.put(h.per_mb_ac, 1);
    }
    // The sequence header matters to this test for version 6 alone, which does not come through
    // here, so a default one will do. The chroma index (ac_table) goes before the luma index.
    if (!PerMacroblockTable(SequenceHeader{}, p)) {
        PutThreeValue(w, h.ac_table);
        PutThreeValue(w, h.luma_table);
    }
    w.put(h.dc_table, 1);
}

}  // namespace

// Writes events as they are given, without checking that the final one is marked last. The flag
// for the mode 3 widths is lost on return, so the caller must track it and pass lengths_pending as
// false once a mode 3 event has written them.
void WriteCoefEvents(BitWriter& w, const SequenceHeader& s, const IntraPicture& p, const CodeTables& t, int set,
                     const std::vector<CoefEvent>& events, bool lengths_pending) {
    BlockWriter bw{s, p, t, w, !lengths_pending};
    for (const CoefEvent& e : events) bw.Event(set, e);
}

void WriteDcDifference(BitWriter& w, const SequenceHeader& s, const IntraPicture& p, const CodeTables& t,
                       const CodedBlock& b, bool luma) {
    BlockWriter bw{s, p, t, w};
    bw.Dc(b, luma);
}

// Collects pointers into the decoder's own tables without copying them, so the decoder must stay
// alive and in place for as long as the result is used.
CodeTables TablesOf(const WmvDecoder& d) {
    CodeTables t;
    for (int k = 0; k < 8; ++k) {
        t.sets[k] = &d.rl_sets[k];
        t.set_codes[k] = &d.vlc_rl[k];
    }
    for (int k = 0; k < 4; ++k) t.dc[k] = &d.vlc_dc[k];
    t.intra_cbp = &d.vlc_intra_cbp;
    for (int k = 0; k < 4; ++k) t.inter_mb[k] = &d.vlc_inter_mb[k];
    t.mv[0] = &d.vlc_mv_0;
    t.mv[1] = &d.vlc_mv_1;
    return t;
}

int IntraQuantizer(const SequenceHeader& s, const IntraPicture& p) {
    return p.version == 6 ? PictureQuantizer(s, p.header) : static_cast<int>(p.legacy.pquant);
}

// Maps the quantiser to the DC step with integer division. Version 6 ignores `luma`: quantiser 1
// gives 2, 2 gives 4, 3 and 4 give 8, and 10 gives 11. Version 3 has its own curves: quantiser 30
// gives 44 for luma and 24 for chroma. Dc, DcTracker and the fill functions all depend on this
// value.
int IntraDcStep(const SequenceHeader& s, const IntraPicture& p, bool luma) {
    const int q = IntraQuantizer(s, p);
    if (p.version == 6) return q <= 2 ? 2 * q : (q <= 4 ? 8 : q / 2 + 6);
    if (q <= 4) return 8;
    if (p.version >= 4) return luma ? q / 2 + 6 : (q + 13) / 2;
    if (luma) return q <= 8 ? 2 * q : (q <= 24 ? q + 8 : 2 * q - 16);
    return q <= 24 ? (q + 13) / 2 : q - 6;
}

// Picks the run-level set for block k, where 0 to 3 are luma. A per-macroblock index serves luma
// and chroma alike, while the picture headers hold one for each. Index 1 means set 1 for luma and
// set 0 for chroma.
int BlockSetIndex(const SequenceHeader& s, const IntraPicture& p, const CodedMacroblock& mb, int k) {
    static constexpr int kIntra[3] = {3, 1, 5};
    static constexpr int kInter[3] = {2, 0, 4};
    const bool per_mb = PerMacroblockTable(s, p);
    std::uint32_t luma = 0, chroma = 0;
    if (p.version == 6) {
        luma = per_mb ? mb.table : p.header.transacfrm2;
        chroma = per_mb ? mb.table : p.header.transacfrm;
    } else {
        luma = per_mb ? mb.table : p.legacy.luma_table;
        chroma = per_mb ? mb.table : p.legacy.ac_table;
    }
    luma = luma > 2 ? 2 : luma;
    chroma = chroma > 2 ? 2 : chroma;
    // At a low picture quantiser index, table index 0 is redirected to sets 6 and 7; indices 1 and
    // 2 are unaffected.
    const bool high_rate = p.version == 6 && p.header.pqindex <= 8;
    if (k < 4) return high_rate && luma == 0 ? 6 : kIntra[luma];
    return high_rate && chroma == 0 ? 7 : kInter[chroma];
}

// Lists the modes that Event can write this event in. The result may be empty, when the tables
// lack the event and the raw fields cannot hold it.
std::vector<int> EscapeModes(const CodeTables& t, int set, const CoefEvent& e, int version) {
    std::vector<int> modes;
    for (int m = 0; m < 3; ++m)
        if (EscapeSymbol(t, set, e, m, version) >= 0) modes.push_back(m);
    const int level = e.level < 0 ? -e.level : e.level;
    // Version 3 has a signed 8-bit level, so -128 fits and 128 does not. Otherwise the limit is
    // the widest level field, 11 bits. The narrower limit of 8 bits at quantisers from 8 up is not
    // applied here; Escape3Lengths enforces it.
    if (version == 3 ? (e.level >= -128 && e.level <= 127 && e.run < 64) : (e.run < 64 && level < 2048))
        modes.push_back(3);
    return modes;
}

Bytes WriteIntraPicture(const SequenceHeader& s, const IntraPicture& p, int width, int height, const CodeTables& t) {
    BitWriter w;
    WriteIntraPictureBits(w, s, p, width, height, t);
    // The zero bit goes in before aligning, so even a picture that ends on a boundary gets one
    // more bit.
    return w.put(0, 1).align().build();
}

// Appends the picture without any closing bits, so the caller decides how the stream goes on.
// Sizes round up to whole macroblocks: a width of 177 needs 12.
void WriteIntraPictureBits(BitWriter& w, const SequenceHeader& s, const IntraPicture& p, int width, int height,
                           const CodeTables& t) {
    const int mbw = (width + 15) / 16;
    const int mbh = (height + 15) / 16;
    if (static_cast<int>(p.mbs.size()) != mbw * mbh) throw std::invalid_argument("one macroblock per position");
    if (p.version == 6)
        WritePictureHeader(w, s, p.header, mbw, mbh);
    else
        WriteLegacyHeader(w, p);
    BlockWriter bw{s, p, t, w};
    const bool per_mb = PerMacroblockTable(s, p);
    for (int r = 0; r < mbh; ++r) {
        if (p.version == 6 && s.sync_marker && r > 0 && p.header.kind != PictureKind::BI) w.put(1, 1);
        for (int c = 0; c < mbw; ++c) {
            const CodedMacroblock& mb = p.mbs[static_cast<std::size_t>(r * mbw + c)];
            const std::uint32_t coded = CodedBits(mb);
            // Luma bits against their prediction from the coded bits of the
            // left, top-left and top blocks (outside the picture: 0).
            auto bit = [&](int rr, int cc, int k) -> std::uint32_t {
                if (rr < 0 || cc < 0) return 0;
                return (CodedBits(p.mbs[static_cast<std::size_t>(rr * mbw + cc)]) >> (5 - k)) & 1u;
            };
            // Takes the left bit when top-left and top agree, otherwise the top bit. With left 1
            // and the other two 0 the prediction is 1; with top-left 1 and top 0 it is 0.
            auto predict = [](std::uint32_t a, std::uint32_t b, std::uint32_t tp) { return b == tp ? a : tp; };
            const std::uint32_t b0 = (coded >> 5) & 1, b1 = (coded >> 4) & 1, b2 = (coded >> 3) & 1, b3 = (coded >> 2) & 1;
            // The arguments are left, top-left and top in the grid of luma blocks, so block 0
            // looks at blocks 1, 3 and 2 of three neighbouring macroblocks. Blocks 1 to 3 use the
            // actual bits of this macroblock, not the differences, because the decoder has
            // restored those by then.
            const std::uint32_t p0 = predict(bit(r, c - 1, 1), bit(r - 1, c - 1, 3), bit(r - 1, c, 2));
            const std::uint32_t p1 = predict(b0, bit(r - 1, c, 2), bit(r - 1, c, 3));
            const std::uint32_t p2 = predict(bit(r, c - 1, 3), bit(r, c - 1, 1), b0);
            const std::uint32_t p3 = predict(b2, b0, b1);
            // Luma bits are sent as differences from their prediction and chroma bits as they are.
            // When all blocks here and in the neighbours are coded, the four luma differences
            // vanish and the code is 3.
            const std::uint32_t code = (b0 ^ p0) << 5 | (b1 ^ p1) << 4 | (b2 ^ p2) << 3 | (b3 ^ p3) << 2 | (coded & 3);
            PutSymbol(w, t.intra_cbp, static_cast<int>(code));
            w.put(mb.ac_pred & 1, 1);
            // With no coded block there are no events to look up, so the index is left out.
            if (per_mb && coded) PutThreeValue(w, mb.table);
            for (int k = 0; k < 6; ++k) {
                const CodedBlock& b = mb.blocks[k];
                bw.Dc(b, k < 4);
                const int set = BlockSetIndex(s, p, mb, k);
                for (std::size_t i = 0; i < b.events.size(); ++i) {
                    CoefEvent e = b.events[i];
                    // The decoder stops reading a block at the event marked last. A mark too early
                    // or missing would make it read the following block's bits wrongly.
                    if (e.last != (i + 1 == b.events.size())) throw std::invalid_argument("the last event ends the block");
                    bw.Event(set, e);
                }
            }
        }
    }
    // In version 3 these fields come after the macroblocks, whereas version 4 has them in the
    // header.
    if (p.version == 3 && p.legacy.extension) w.put(p.legacy.frame_rate, 5).put(p.legacy.bit_rate, 11).put(p.legacy.rounding, 1);
}

namespace {

// The DC levels the decoder reconstructs, each predicted from its left or
// top neighbour as the decoder chooses, so that the writer can choose
// differences that keep every block's DC within what 8-bit pixels show.
class DcTracker {
public:
    // Precomputes the predictor defaults and level limits per plane kind, with index 0 for chroma
    // and 1 for luma. bias_ is 0 for version 3 alone, and version3_top also uses it to recognise
    // that version.
    DcTracker(const SequenceHeader& s, const IntraPicture& p, int mbw, int mbh)
        : mbw_(mbw), mbh_(mbh), bias_(p.version == 3 ? 0 : 1) {
        luma_.assign(static_cast<std::size_t>(4 * mbw * mbh), 0);
        u_.assign(static_cast<std::size_t>(mbw * mbh), 0);
        v_ = u_;
        // In version 3 the slice code less 22 divides the rows: code 24 with 15 rows gives 7 rows
        // per slice. The two max calls prevent a division by zero.
        rows_per_slice_ = p.version == 3 ? std::max(1, mbh / std::max(1, static_cast<int>(p.legacy.slice_code) - 22)) : mbh;
        const int q = IntraQuantizer(s, p);
        const bool overlap = p.version == 6 && s.overlap && q >= 9;
        // A DC-only block shows level x step x 9 / 64 through SMPTE 421M's
        // integer transform (143 for the default predictor at step 10),
        // level x step / 8 through the DCT; overlapped blocks are stored
        // around 128.
        const int gain_num = p.version == 6 && s.integer_transform ? 9 : 8;
        const int gain_den = 64;
        const int base = overlap ? 128 : 0;
        for (int luma = 0; luma < 2; ++luma) {
            const int step = IntraDcStep(s, p, luma != 0);
            // The default predictor: 1024 / step, or 0 when overlapped.
            mid_[luma] = overlap ? 0 : (step / 2 + 1024) / step;
            // Levels whose pixels stay within 4..251.
            const int d = gain_num * step;
            // Integer division truncates toward zero, which already rounds a negative bound up; a
            // positive one needs d - 1 added. At step 10 with gain 9, d is 90 and the limits are 3
            // and 178; overlapped, they are -88 and 87.
            const int low = (4 - base) * gain_den;
            lo_[luma] = low > 0 ? (low + d - 1) / d : low / d;  // rounded up
            hi_[luma] = (251 - base) * gain_den / d;
        }
    }
    // Reads neighbours that Store has recorded, so blocks must be handled in coding order with a
    // Store after each one. Missing neighbours take the default level.
    int Predict(int mx, int my, int k) const {
        const Grid g = GridOf(mx, my, k);
        const bool mb_top = version3_top(my);
        const bool left = g.x > 0;
        // The lower luma blocks have their top neighbour inside the same macroblock, so a picture
        // or slice edge above does not affect them.
        const bool top = k < 4 ? (g.y % 2 == 1 || mb_top) : mb_top;
        const int def = mid_[k < 4];
        const int a = left ? g.at(g.x - 1, g.y) : def;
        const int c = top ? g.at(g.x, g.y - 1) : def;
        const int b = left && top ? g.at(g.x - 1, g.y - 1) : def;
        // Follows the neighbour across the smaller change: with left 100, top-left 100 and top
        // 110, the top is chosen. On a tie, version 3 takes the top and the others the left, which
        // is what bias_ decides.
        return std::abs(b - c) >= std::abs(b - a) + bias_ ? c : a;
    }
    void Store(int mx, int my, int k, int dc) {
        const Grid g = GridOf(mx, my, k);
        g.levels[static_cast<std::size_t>(g.y * g.width + g.x)] = dc;
    }
    int Mid(int k) const { return mid_[k < 4]; }
    // Whether a DC level of block kind k shows within what 8-bit pixels hold.
    bool InRange(int k, int level) const { return level >= lo_[k < 4] && level <= hi_[k < 4]; }

private:
    struct Grid {
        std::vector<int>& levels;
        int width, x, y;
        int at(int gx, int gy) const { return levels[static_cast<std::size_t>(gy * width + gx)]; }
    };
    // Maps a block to its plane and position: luma has two blocks per macroblock each way, so
    // block 3 of macroblock (2, 1) is at (5, 3). The const_cast lets Predict and Store share this;
    // Predict must not write through the result.
    Grid GridOf(int mx, int my, int k) const {
        auto& self = const_cast<DcTracker&>(*this);
        if (k < 4) return Grid{self.luma_, 2 * mbw_, 2 * mx + k % 2, 2 * my + k / 2};
        return Grid{k == 4 ? self.u_ : self.v_, mbw_, mx, my};
    }
    // Tells whether the macroblock row above may be used. Version 3 restarts prediction at each
    // slice; the other versions have just the picture's top edge.
    bool version3_top(int my) const { return bias_ == 0 ? my % rows_per_slice_ != 0 : my > 0; }

    int mbw_, mbh_, bias_;
    int rows_per_slice_ = 1;
    int mid_[2] = {128, 128};
    int lo_[2] = {0, 0};
    int hi_[2] = {0, 0};
    std::vector<int> luma_, u_, v_;
};

// The widest value an escaped DC difference can carry.
int DcEscapeLimit(const SequenceHeader& s, const IntraPicture& p, bool luma) {
    const int step = IntraDcStep(s, p, luma);
    return (1 << (8 + (p.version == 6 && step < 5 ? 3 - step / 2 : 0))) - 1;
}

}  // namespace

// Places each symbol of the range, in both signs, and the escape at least once for luma and for
// chroma. It throws when the picture has too few blocks whose predicted DC leaves room for them.
void FillEveryDcCode(IntraPicture& p, const SequenceHeader& s, int width, int height, int first_symbol,
                     int last_symbol, std::uint32_t seed) {
    std::mt19937 rng(seed);
    const int mbw = (width + 15) / 16;
    const int mbh = (height + 15) / 16;
    p.mbs.assign(static_cast<std::size_t>(mbw * mbh), CodedMacroblock{});
    DcTracker dc(s, p, mbw, mbh);
    struct Item {
        int symbol;  // 119: the escape
        int sign;
    };
    // The decoded difference of a symbol: WMV3 widens it with 1 or 2 more
    // bits at DC steps 4 and 2.
    auto value_of = [&](const Item& it, bool luma) {
        // Draws a new random value at each call, rejected candidates included, so changing the
        // scan order below changes the picture a seed produces.
        if (it.symbol == 119) return it.sign * std::min(DcEscapeLimit(s, p, luma), 9 + static_cast<int>(rng() % 40));
        const int step = IntraDcStep(s, p, luma);
        int v = it.symbol;
        // The inverse of the symbol split in Dc: at step 4, symbol 3 becomes 5 or 6.
        if (p.version == 6 && step == 4 && v) v = 2 * v - 1 + static_cast<int>(rng() % 2);
        if (p.version == 6 && step == 2 && v) v = 4 * v - 3 + static_cast<int>(rng() % 4);
        return it.sign * v;
    };
    std::vector<Item> queues[2];  // chroma, luma
    for (std::vector<Item>& q : queues) {
        for (int sym = first_symbol; sym <= last_symbol; ++sym) {
            q.push_back({sym, 1});
            // Symbol 0 has no sign, so it is queued once.
            if (sym) q.push_back({sym, -1});
        }
        q.push_back({119, 1});
        q.push_back({119, -1});
    }
    for (int my = 0; my < mbh; ++my) {
        for (int mx = 0; mx < mbw; ++mx) {
            for (int k = 0; k < 6; ++k) {
                CodedBlock& b = p.mbs[static_cast<std::size_t>(my * mbw + mx)].blocks[k];
                const int predicted = dc.Predict(mx, my, k);
                std::vector<Item>& q = queues[k < 4];
                // The first pending difference that keeps the DC in reach;
                // when none does, one that brings it back to mid-grey.
                b.dc = dc.Mid(k) - predicted;
                // Searches from the front and removes what it places, so an item that does not fit
                // here waits for a block with another prediction. The fallback difference above
                // consumes nothing from the queue.
                for (std::size_t i = 0; i < q.size(); ++i) {
                    const int v = value_of(q[i], k < 4);
                    if (!dc.InRange(k, predicted + v)) continue;
                    b.dc = v;
                    b.dc_escape = q[i].symbol == 119;
                    q.erase(q.begin() + static_cast<std::ptrdiff_t>(i));
                    break;
                }
                dc.Store(mx, my, k, predicted + b.dc);
            }
        }
    }
    if (!queues[0].empty() || !queues[1].empty()) throw std::invalid_argument("the picture is too small for the codes");
}

// Fills the picture with random content that its writer accepts. The options need max_dc_symbol
// and max_events of at least 1 and max_level of at least 5, since these are upper ends of pick
// ranges. The standard leaves the distributions' algorithms to the library, so a seed may give
// other pictures with another one.
void FillRandomMacroblocks(IntraPicture& p, const SequenceHeader& s, int width, int height, const CodeTables& t,
                           std::uint32_t seed, const RandomIntraOptions& o) {
    std::mt19937 rng(seed);
    auto chance = [&](double share) { return std::uniform_real_distribution<double>(0, 1)(rng) < share; };
    auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    const int mbw = (width + 15) / 16;
    const int mbh = (height + 15) / 16;
    p.mbs.assign(static_cast<std::size_t>(mbw * mbh), CodedMacroblock{});
    const bool per_mb = PerMacroblockTable(s, p);
    DcTracker dc(s, p, mbw, mbh);
    int widest_level = 1, widest_run = 0;
    for (std::size_t m = 0; m < p.mbs.size(); ++m) {
        CodedMacroblock& mb = p.mbs[m];
        const int mx = static_cast<int>(m) % mbw, my = static_cast<int>(m) / mbw;
        mb.ac_pred = chance(o.ac_pred_share) ? 1 : 0;
        mb.table = per_mb ? static_cast<std::uint32_t>(pick(0, 2)) : 0;
        for (int k = 0; k < 6; ++k) {
            CodedBlock& b = mb.blocks[k];
            const int step = IntraDcStep(s, p, k < 4);
            // Magnitudes whose symbol stays within the limit.
            int span = o.max_dc_symbol;
            // Widens the magnitudes by what one symbol covers: a limit of 10 allows 20 at step 4
            // and 40 at step 2, both still symbol 10.
            if (p.version == 6 && step == 4) span = 2 * o.max_dc_symbol;
            if (p.version == 6 && step == 2) span = 4 * o.max_dc_symbol;
            const int r = pick(0, 9);
            b.dc = r < 6 ? 0 : (r < 9 ? pick(1, std::min(span, 1 + span / 3)) : pick(1, span));
            if (chance(0.5)) b.dc = -b.dc;
            if (chance(o.dc_escape_share)) {
                b.dc_escape = true;
                b.dc = pick(-40, 40);
            }
            // Away from mid-grey the difference turns back, so that the DC
            // stays within what the pixels show.
            const int predicted = dc.Predict(mx, my, k);
            if (!dc.InRange(k, predicted + b.dc)) b.dc = -b.dc;
            // If neither sign fits, the DC goes back to the default level. This difference is not
            // held to the span above.
            if (!dc.InRange(k, predicted + b.dc)) b.dc = dc.Mid(k) - predicted;
            dc.Store(mx, my, k, predicted + b.dc);
            if (!chance(o.coded_share)) continue;
            const int set = BlockSetIndex(s, p, mb, k);
            const int n = pick(1, o.max_events);
            int position = 1;  // the AC positions of intra blocks start at 1
            for (int e = 0; e < n && position < 64; ++e) {
                CoefEvent ev;
                ev.run = chance(0.15) ? pick(0, 40) : pick(0, 3);
                // Keeps the coefficient inside the block: at position 60 a run of 10 is cut to 3,
                // which lands on 63 and fills the block.
                if (position + ev.run > 63) ev.run = 63 - position;
                const int lr = pick(0, 19);
                ev.level = lr < 12 ? 1 : (lr < 17 ? pick(2, 4) : pick(5, o.max_level));
                if (chance(0.5)) ev.level = -ev.level;
                position += ev.run + 1;
                ev.last = e + 1 == n || position >= 64;
                const std::vector<int> modes = EscapeModes(t, set, ev, p.version);
                // Needs at least one mode. Runs stay below 64 here, so mode 3 is available as long
                // as the level fits its field.
                ev.escape = modes[static_cast<std::size_t>(pick(0, static_cast<int>(modes.size()) - 1))];
                if (ev.escape == 3) {
                    widest_level = std::max(widest_level, ev.level < 0 ? -ev.level : ev.level);
                    widest_run = std::max(widest_run, ev.run);
                }
                b.events.push_back(ev);
                if (ev.last) break;
            }
        }
    }
    // One pair of widths serves the whole picture, so it is chosen after all events are known, as
    // the smallest that holds the widest mode 3 level and run. A widest level of 5 needs 3 bits.
    // At quantisers from 8 up, levels above 255 would need more than the 8 bits the writer
    // accepts.
    int level_bits = 1;
    while ((1 << level_bits) <= widest_level) ++level_bits;
    // Above quantiser 7 the level length is a unary code of 2 to 8.
    if (IntraQuantizer(s, p) >= 8 && level_bits < 2) level_bits = 2;
    // The run width is written as its excess over 3 in 2 bits, hence the start at 3; a run of 40
    // needs 6.
    int run_bits = 3;
    while ((1 << run_bits) <= widest_run) ++run_bits;
    p.escape3_level_bits = level_bits;
    p.escape3_run_bits = run_bits;
}

}  // namespace wmvtest
