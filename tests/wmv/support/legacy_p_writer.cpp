// The test-made code lists of the older versions' P pictures and the writer
// of such pictures.
#include "wmv/support/legacy_p_writer.h"

#include <array>
#include <stdexcept>

#include "wmv/wmv_vlc.h"

namespace wmvtest {

namespace {

// Builds made-up code lists, installs them in a decoder, and writes P pictures bit by bit from a
// test's macroblock choices. The lists are constructed once as function-local statics, and the
// decoder's vector value tables point straight into them. The writer takes its codes from the
// CodeTables passed in, so these must match the tables the decoder reads with. Each element is
// written only when the picture's version, flags and earlier header fields call for it, and
// several contradictory choices throw std::invalid_argument.
struct InterMbLists {
    std::array<std::array<std::uint32_t, 129>, 4> lists{};
    InterMbLists() {
        for (int k = 0; k < 4; ++k) {
            lists[k][0] = 128;
            // XOR with a fixed mask below 128 maps the symbols one to one, so the codes stay
            // distinct, and their leading 0 keeps them apart from the one-bit code. With k = 1 the
            // mask is 37, so symbol 2 gets the value 39.
            for (std::uint32_t s = 0; s < 128; ++s)
                lists[k][1 + s] = s == 64 ? WmvCodeWord(1, 1) : WmvCodeWord(8, s ^ ((37u * k) & 127u));
        }
    }
};

// The two lists differ only in their XOR mask, so a single pair of value arrays serves both.
// Symbols and masked values stay below 2048, which leaves the first of the 12 bits 0 and the codes
// prefix-free.
struct MvLists {
    std::array<std::array<std::uint32_t, 1101>, 2> lists{};
    std::array<std::uint8_t, 1100> x{}, y{};
    MvLists() {
        for (int t = 0; t < 2; ++t) {
            lists[t][0] = 1100;
            for (std::uint32_t s = 0; s < 1100; ++s)
                lists[t][1 + s] = s == 0 ? WmvCodeWord(1, 1) : WmvCodeWord(12, s ^ (0x155u * t));
        }
        // Components are stored with 32 added to fit unsigned bytes: symbol 1089, the difference
        // (-32, 31), becomes 0 and 63. The loop stops before the escape symbol, whose entries stay
        // 0.
        for (int s = 0; s < 1099; ++s) {
            int dx = 0, dy = 0;
            TestMvDifference(s, &dx, &dy);
            x[static_cast<std::size_t>(s)] = static_cast<std::uint8_t>(dx + 32);
            y[static_cast<std::size_t>(s)] = static_cast<std::uint8_t>(dy + 32);
        }
    }
};

const InterMbLists& TheInterMbLists() {
    static const InterMbLists lists;
    return lists;
}

const MvLists& TheMvLists() {
    static const MvLists lists;
    return lists;
}

// The old table is released before the new one is built, so a failed build throws with the
// previous table already gone.
void Rebuild(WmvVlcTable* table, void* owner, const std::uint32_t* list) {
    wmv_vlc_free(table);
    wmv_vlc_clear(table);
    if (wmv_vlc_build(table, owner, list, nullptr, 3) != kWmvVlcOk) throw std::runtime_error("test table");
}

void PutWord(BitWriter& w, std::uint32_t word) {
    if (WmvCodeLength(word) == 0) throw std::invalid_argument("no code for the symbol");
    w.put(WmvCodeValue(word), static_cast<int>(WmvCodeLength(word)));
}

// Codes 0, 1 and 2 as "0", "10" and "11". Values above 2 also come out as "11", so callers that
// use the value as an index clamp it to 2 to stay in step.
void PutThreeValue(BitWriter& w, std::uint32_t v) {
    if (v == 0)
        w.put(0, 1);
    else
        w.put(v == 1 ? 2 : 3, 2);
}

// A WMV2 skip map of the macroblocks' kinds.
void PutSkipMap(BitWriter& w, const LegacyPPicture& p, int mbw, int mbh) {
    auto skipped = [&](int c, int r) {
        return p.mbs[static_cast<std::size_t>(r * mbw + c)].kind == LegacyPMacroblock::kSkipped ? 1u : 0u;
    };
    switch (p.header.skip_type) {
    case 1:
        for (int r = 0; r < mbh; ++r)
            for (int c = 0; c < mbw; ++c) w.put(skipped(c, r), 1);
        break;
    case 2:
        // A row of skipped, coded, skipped gives 0 and then 101; a fully skipped row gives just 1.
        for (int r = 0; r < mbh; ++r) {
            bool all = true;
            for (int c = 0; c < mbw; ++c) all = all && skipped(c, r);
            w.put(all ? 1 : 0, 1);
            if (!all)
                for (int c = 0; c < mbw; ++c) w.put(skipped(c, r), 1);
        }
        break;
    case 3:
        // The same scheme by columns, so the individual flags run top to bottom instead of in
        // raster order.
        for (int c = 0; c < mbw; ++c) {
            bool all = true;
            for (int r = 0; r < mbh; ++r) all = all && skipped(c, r);
            w.put(all ? 1 : 0, 1);
            if (!all)
                for (int r = 0; r < mbh; ++r) w.put(skipped(c, r), 1);
        }
        break;
    default:
        break;
    }
}

}  // namespace

// The rotation by 544 puts the zero difference at symbol 0, which has the shortest code: i = 544
// gives 544 % 33 - 16 = 0 and 544 / 33 - 16 = 0. Symbol 545 wraps to i = 0, which is (-16, -16).
void TestMvDifference(int symbol, int* dx, int* dy) {
    if (symbol < 1089) {
        const int i = (symbol + 544) % 1089;
        *dx = i % 33 - 16;
        *dy = i / 33 - 16;
    } else {
        *dx = -32 + symbol - 1089;
        *dy = 31;
    }
}

// Inverse of TestMvDifference for symbols below 1089. For (1, 0), i is 545 and the result 1090 %
// 1089 = 1; adding 1089 first keeps the dividend from going negative.
int TestMvSymbol(int dx, int dy) {
    if (dx < -16 || dx > 16 || dy < -16 || dy > 16) throw std::invalid_argument("difference outside the test table");
    const int i = (dy + 16) * 33 + dx + 16;
    return (i + 1089 - 544) % 1089;
}

// The value tables are set as raw pointers into static storage, so they stay valid for the
// decoder's whole life.
void InstallTestLegacyTables(WmvDecoder* d) {
    for (int k = 0; k < 4; ++k) Rebuild(&d->vlc_inter_mb[k], d->owner, TheInterMbLists().lists[k].data());
    Rebuild(&d->vlc_mv_0, d->owner, TheMvLists().lists[0].data());
    Rebuild(&d->vlc_mv_1, d->owner, TheMvLists().lists[1].data());
    for (int t = 0; t < 2; ++t) {
        d->mv_symbol_tables_x[t] = TheMvLists().x.data();
        d->mv_symbol_tables_y[t] = TheMvLists().y.data();
    }
}

Bytes WriteLegacyPPicture(const LegacyPPicture& p, int mbw, int mbh, const CodeTables& t) {
    if (static_cast<int>(p.mbs.size()) != mbw * mbh) throw std::invalid_argument("one macroblock per position");
    const LegacyPHeader& h = p.header;
    const bool wmv2 = p.version == 5;
    BitWriter w;
    if (wmv2)
        w.put(1, 1);
    else
        w.put(1, 2);
    w.put(h.pquant, 5);
    if (wmv2) {
        w.put(h.skip_type, 2);
        PutSkipMap(w, p, mbw, mbh);
        PutThreeValue(w, h.cbp_code);
        if (p.qpel_enabled) w.put(h.qpel, 1);
        if (p.variable_size_transform) {
            w.put(h.frame_transform >= 0 ? 1 : 0, 1);
            if (h.frame_transform >= 0) PutThreeValue(w, static_cast<std::uint32_t>(h.frame_transform));
        }
    } else {
        w.put(h.skip_bit_coded, 1);
    }
    if (p.transtab) w.put(h.per_mb_ac, 1);
    // Without transtab the bit is not in the stream, so a set per_mb_ac must be ignored and the
    // picture-wide table index written instead.
    const bool per_mb = p.transtab && h.per_mb_ac;
    if (!per_mb) PutThreeValue(w, h.ac_table);
    w.put(h.dc_table, 1).put(h.mv_table, 1);

    // The intra-picture writer's pieces for DC differences and events: its
    // version-3 rules for MS-MPEG4, the later ones otherwise.
    IntraPicture shadow;
    shadow.version = p.version == 3 ? 3 : 4;
    shadow.legacy.pquant = h.pquant;
    shadow.legacy.dc_table = h.dc_table;
    // Escape-3 levels of 8 bits: a length both quantiser ranges can code.
    shadow.escape3_level_bits = 8;
    // Spans the whole picture: the escape-3 lengths go out once, with the first list that holds
    // such an event. The flag changes only after that list is written, so blocks must be passed to
    // events() in stream order.
    bool lengths_written = false;
    auto events = [&](int set, const std::vector<CoefEvent>& list) {
        for (std::size_t i = 0; i < list.size(); ++i)
            if (list[i].last != (i + 1 == list.size())) throw std::invalid_argument("the last event ends the block");
        WriteCoefEvents(w, SequenceHeader{}, shadow, t, set, list, !lengths_written);
        for (const CoefEvent& e : list) lengths_written = lengths_written || e.escape == 3;
    };
    // Both arrays are indexed by the clamped table index 0..2 and give the coefficient set number.
    static constexpr int kIntraSets[3] = {3, 1, 5};
    static constexpr int kInterSets[3] = {2, 0, 4};
    const WmvVlcTable* mb_table = t.inter_mb[0];
    if (wmv2) {
        // The quantiser picks the row and the header's CBP code the column: pquant 8 with cbp_code
        // 1 selects inter_mb[3]. The column is clamped because PutThreeValue writes larger codes
        // as 2.
        const int row = h.pquant <= 10 ? 0 : h.pquant <= 20 ? 1 : 2;
        static constexpr int kChoice[3][3] = {{1, 3, 2}, {2, 1, 3}, {3, 2, 1}};
        mb_table = t.inter_mb[kChoice[row][h.cbp_code > 2 ? 2 : h.cbp_code]];
    }
    const bool skip_bits = wmv2 ? false : h.skip_bit_coded != 0;
    for (const LegacyPMacroblock& mb : p.mbs) {
        // With a WMV2 skip map the flag has already gone out in the header, so nothing is written
        // here. If the header offers no way to signal a skip, the picture cannot be expressed and
        // the writer throws.
        if (mb.kind == LegacyPMacroblock::kSkipped) {
            if (skip_bits) w.put(1, 1);
            if (!wmv2 && !skip_bits) throw std::invalid_argument("no skip bits to skip with");
            if (wmv2 && h.skip_type == 0) throw std::invalid_argument("no skip map to skip with");
            continue;
        }
        if (skip_bits) w.put(0, 1);
        const bool inter = mb.kind == LegacyPMacroblock::kInter;
        // Intra patterns take symbols 0..63 and inter patterns 64..127; an inter macroblock with
        // only the first luma block and V coded has pattern 33 and symbol 97.
        const std::uint32_t symbol = inter ? 64 + mb.pattern : mb.pattern;
        if (!mb_table || static_cast<int>(symbol) >= mb_table->code_count) throw std::invalid_argument("mb code");
        PutWord(w, mb_table->codes[symbol]);
        if (inter) {
            if (mb.choice_bit >= 0) w.put(static_cast<std::uint32_t>(mb.choice_bit), 1);
        } else {
            w.put(mb.ac_pred, 1);
            if (p.inter_intra) {
                static constexpr std::uint32_t kCodes[4][2] = {{0, 1}, {2, 2}, {6, 3}, {7, 3}};
                w.put(kCodes[mb.direction_code & 3][0], static_cast<int>(kCodes[mb.direction_code & 3][1]));
            }
        }
        // A macroblock with no coded coefficients needs no table, so its index is left out.
        if (per_mb && mb.pattern != 0) PutThreeValue(w, mb.table);
        const bool types_per_mb = wmv2 && p.variable_size_transform && h.frame_transform < 0;
        if (types_per_mb && inter && mb.pattern != 0) {
            // A 1 announces types per block; a 0 is followed by the one type for the macroblock,
            // so transform 1 gives "0" then "10".
            w.put(mb.transform < 0 ? 1 : 0, 1);
            if (mb.transform >= 0) PutThreeValue(w, static_cast<std::uint32_t>(mb.transform));
        }
        const std::uint32_t table = per_mb ? (mb.table > 2 ? 2 : mb.table) : (h.ac_table > 2 ? 2 : h.ac_table);
        if (inter) {
            const WmvVlcTable* mv = t.mv[h.mv_table & 1];
            if (!mv || mb.mv_symbol < 0 || mb.mv_symbol >= mv->code_count) throw std::invalid_argument("mv code");
            PutWord(w, mv->codes[mb.mv_symbol]);
            if (mb.mv_symbol == kTestMvEscape) w.put(mb.escape_x, 6).put(mb.escape_y, 6);
            if (mb.hshift_bit >= 0) w.put(static_cast<std::uint32_t>(mb.hshift_bit), 1);
            // The picture's type overrides the macroblock's; a negative result means that each
            // coded block brings its own.
            int type = wmv2 && p.variable_size_transform ? (h.frame_transform >= 0 ? h.frame_transform : mb.transform)
                                                         : 0;
            for (int k = 0; k < 6; ++k) {
                // Pattern bits run from the highest down, so block 0 is bit 5 and block 5 is bit
                // 0.
                if (!((mb.pattern >> (5 - k)) & 1u)) continue;
                const LegacyInterBlock& b = mb.blocks[k];
                // The first coded block makes type non-negative, so the second condition is what
                // makes the later blocks write their own codes too.
                if (type < 0 || (types_per_mb && mb.transform < 0)) {
                    PutThreeValue(w, static_cast<std::uint32_t>(b.transform));
                    type = b.transform;
                }
                const int set = kInterSets[table];
                if (type == 0) {
                    events(set, b.events[0]);
                    continue;
                }
                // The code lengths differ: second half only is "0", both halves "10", first half
                // only "11". An 8x8 block has left the loop body by now, so its halves value is
                // never looked at.
                if (b.halves == 1)
                    w.put(0, 1);
                else if (b.halves == 3)
                    w.put(2, 2);
                else if (b.halves == 2)
                    w.put(3, 2);
                else
                    throw std::invalid_argument("a sub-block pattern codes one half at least");
                for (int half = 0; half < 2; ++half)
                    if ((b.halves >> (1 - half)) & 1) events(set, b.events[half]);
            }
        } else {
            for (int k = 0; k < 6; ++k) {
                const CodedBlock& b = mb.intra_blocks[k];
                // Every intra block carries a DC difference, even when its pattern bit is 0; only
                // the events depend on the pattern.
                WriteDcDifference(w, SequenceHeader{}, shadow, t, b, k < 4);
                const bool coded = (mb.pattern >> (5 - k)) & 1u;
                if (coded != !b.events.empty()) throw std::invalid_argument("pattern and events disagree");
                // The two chroma blocks of an intra macroblock use the inter sets: with table 0,
                // luma takes set 3 and chroma set 2.
                if (coded) events(k < 4 ? kIntraSets[table] : kInterSets[table], b.events);
            }
        }
    }
    return w.put(0, 1).align().build();
}

}  // namespace wmvtest
