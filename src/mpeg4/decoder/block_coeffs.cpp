// DCT coefficient events (with the three escape modes and the short-header
// escape), the separate intra DC, intra DC and AC prediction, inverse
// quantisation, saturation and the inverse transform of each block.
#include <cstring>

#include "base/int_ops.h"
#include "mpeg4/decoder/decoder_internal.h"
#include "mpeg4/decoder/vlc_lookup.h"
#include "mpeg4/decoder/vlc_tables.h"

namespace {

using base::Sat2048;
inline bool IsIntra(const MPEG4MbInfo* m) { return (m->mb_type & (kMbIntra | kMbIntraQ)) != 0; }

// One escaped event: run counts the zero coefficients before it, and level already carries its
// sign.
struct Event {
    int last;
    int run;
    int level;
};

bool ReadEscapedEvent(MPEG4BitReader* br, const MPEG4TcoefTables& t, bool short_header, Event* ev);

// Coefficient events from position pos + 1 on, each level handed to
// store(index, level) at its scan position, until the last one: its
// position + 1, or -1 for an invalid code or a run past the block (the
// bits read so far stay consumed). The reader's cache stays in registers
// between refills; codes and their signs take at most 13 bits, so one
// refill check serves both.
template <typename Store>
inline int ReadEvents(MPEG4BitReader* br, const MPEG4TcoefTables& t, bool short_header, int pos,
                      const std::uint8_t* scan, Store store) {
    std::uint64_t cache = br->cache;
    int count = br->count;
    for (;;) {
        // Twelve bits index the table and one more may be the sign. The local copies go back to
        // the reader before the fill and are fetched again after it, since the fill changes both.
        if (count < 13) {
            br->cache = cache;
            br->count = count;
            mpeg4_fill_bits(br, 13);
            cache = br->cache;
            count = br->count;
        }
        const MPEG4TcoefLookup e = t.code[cache >> 52];
        if (e.level == 0) {
            // The escape code, or no code at all.
            br->cache = cache;
            br->count = count;
            Event ev;
            // An entry with level 0 but a length is the escape code; a length of 0 means that no
            // code matches.
            if (e.length == 0 || !ReadEscapedEvent(br, t, short_header, &ev)) return kMpeg4Fail;
            cache = br->cache;
            count = br->count;
            pos += ev.run + 1;
            // Tested before the store, as pos indexes the 64-entry scan. Levels stored by earlier
            // events stay in the block.
            if (pos >= 64) return kMpeg4Fail;
            store(scan[pos], ev.level);
            if (ev.last) return pos + 1;
            continue;
        }
        cache <<= e.length;
        const int sign = static_cast<int>(cache >> 63);
        cache <<= 1;
        count -= e.length + 1;
        // pos is the last filled scan position: starting from -1, a run of 2 puts the level at
        // position 2.
        pos += e.run + 1;
        if (pos >= 64) break;
        // Negates without a branch: for level 5 and sign 1, 5 ^ -1 is -6, and adding 1 gives -5.
        // With sign 0 the level is unchanged.
        store(scan[pos], (e.level ^ -sign) + sign);
        if (e.last) {
            br->cache = cache;
            br->count = count;
            return pos + 1;
        }
    }
    // Reached when the run leaves the block; the reader must still learn which bits were used.
    br->cache = cache;
    br->count = count;
    return kMpeg4Fail;
}

// The event after the escape code (its three forms, or the short-header
// fixed-length one).
[[gnu::noinline]] bool ReadEscapedEvent(MPEG4BitReader* br, const MPEG4TcoefTables& t, bool short_header,
                                        Event* ev) {
    // The caller has at least 13 bits cached and has consumed none of the escape code, so this
    // skip needs no show.
    mpeg4_skip_bits(br, 7);  // ESCAPE
    if (short_header) {
        // One bit of last, six of run and eight of level in two's complement: a level byte of 251
        // becomes -5.
        std::uint32_t v = mpeg4_get_bits(br, 15);
        ev->last = static_cast<int>(v >> 14);
        ev->run = static_cast<int>((v >> 8) & 63);
        int level = static_cast<int>(v & 255);
        ev->level = level >= 128 ? level - 256 : level;
        return true;
    }
    std::uint32_t mode = mpeg4_show_bits(br, 2);
    // Type 1 is marked by a single 0 bit, so the second peeked bit may have either value and
    // already belongs to the code.
    if (mode < 2) {
        // Type 1: the level is offset by LMAX.
        std::uint32_t w = mpeg4_show_bits(br, 13) & 0xFFF;
        const MPEG4TcoefLookup* in = mpeg4_tcoef_entry(t, w);
        // An escape code inside an escape is refused along with codes that do not exist.
        if (in->length == 0 || in->level == 0) return false;
        // Drops the mode bit and the code but not the sign, which is read once the level is known.
        mpeg4_skip_bits(br, 1 + in->length);
        int lmax = t.lmax[in->last][in->run];
        if (lmax < 0) return false;
        // With a table level of 2 and an LMAX of 3 the magnitude is 5.
        int level = in->level + lmax;
        ev->last = in->last;
        ev->run = in->run;
        ev->level = mpeg4_get_bit(br) ? -level : level;
        return true;
    }
    if (mode == 2) {
        // Type 2: the run is offset by RMAX + 1.
        std::uint32_t w = mpeg4_show_bits(br, 14) & 0xFFF;
        const MPEG4TcoefLookup* in = mpeg4_tcoef_entry(t, w);
        if (in->length == 0 || in->level == 0) return false;
        mpeg4_skip_bits(br, 2 + in->length);
        // rmax is indexed by levels up to 31, so a larger level is rejected before the lookup.
        int rmax = in->level < 32 ? t.rmax[in->last][in->level] : -1;
        if (rmax < 0) return false;
        ev->last = in->last;
        // A table run of 1 with an RMAX of 4 gives a run of 6.
        ev->run = in->run + rmax + 1;
        ev->level = mpeg4_get_bit(br) ? -in->level : in->level;
        return true;
    }
    // Type 3: fixed-length last, run and 12-bit level between markers.
    mpeg4_skip_bits(br, 2);
    // From the top: last in bit 20, run in bits 19 to 14, a marker, level in bits 12 to 1, and a
    // marker in bit 0. The masks below leave the markers out.
    std::uint32_t v = mpeg4_get_bits(br, 21);
    ev->last = static_cast<int>(v >> 20);
    ev->run = static_cast<int>((v >> 14) & 63);
    int level = static_cast<int>((v >> 1) & 0xFFF);
    // The level is 12-bit two's complement, so 4093 becomes -3.
    ev->level = level >= 2048 ? level - 4096 : level;
    return true;
}

// Reads events from position start, storing levels at scan positions.
int ReadIntraCoeffs(MPEG4BitReader* br, const MPEG4TcoefTables& t, int start, std::int16_t* coeff,
                    const std::uint8_t* scan) {
    // ReadEvents takes the position before the first one, hence start - 1; with start = 1 a DC
    // value in coefficient 0 is not overwritten. Levels are stored without inverse quantisation
    // because AC prediction works on them first.
    int r = ReadEvents(br, t, false, start - 1, scan,
                       [coeff](int k, int level) { coeff[k] = static_cast<std::int16_t>(level); });
    return r < 0 ? -1 : 0;
}

// Short-header events with the H.263 reconstruction, from position start.
int ReadCoeffsH263(MPEG4BitReader* br, int start, int q, std::int16_t* coeff, const std::uint8_t* scan) {
    // The magnitude is q * (2 * |level| + 1), less one for an even q. Level 3 gives 35 for q = 5
    // and 27 for q = 4.
    const int q2 = 2 * q, qo = (q & 1) ? q : q - 1;
    return ReadEvents(br, mpeg4_lookups().inter, true, start - 1, scan, [=](int k, int level) {
        int v = level > 0 ? q2 * level + qo : q2 * level - qo;
        coeff[k] = static_cast<std::int16_t>(Sat2048(v));
    });
}

// Line of eight values that holds a block's first row for the block below it. Blocks 0 and 2 share
// a slot, as do 1 and 3: block 2 reads what block 0 left and then replaces it for the macroblock
// underneath. In macroblock column 3, block 1 starts at 8 * (6 + 1) = 56.
inline std::int16_t* RowStore(MPEG4DecoderContext* dc, int block) {
    int x = dc->picture->mb_x;
    if (block < 4) return dc->ac_row_luma + 8 * (2 * x + (block & 1));
    return dc->ac_row_chroma + 8 * (2 * x + (block - 4));
}

// Holds a block's first column for the block to its right. There is one set of lines for the whole
// picture row, so blocks 0 and 1 share a line and the next macroblock reads what block 1 left.
// This works only while macroblocks are decoded from left to right.
inline std::int16_t* ColStore(MPEG4DecoderContext* dc, int block) {
    if (block < 4) return dc->ac_col_luma + 8 * (block >> 1);
    return dc->ac_col_chroma + 8 * (block - 4);
}

// Converts a neighbour's level to this quantiser, rounding to nearest with halves away from zero:
// 3 at quantiser 5 becomes (15 + 2) / 4 = 4 at quantiser 4, and -3 becomes -4.
inline int ScaleAc(int v, int q_neighbour, int q) {
    int p = v * q_neighbour;
    return p > 0 ? (p + q / 2) / q : (p - q / 2) / q;
}

// Adds the neighbour's line to the first row (flags & 2, from above) or to the first column (from
// the left). The caller has checked flags & 1, so the neighbouring macroblock looked up here
// exists.
void PredictAc(MPEG4DecoderContext* dc, int block, std::int16_t* coeff, int flags) {
    const MPEG4Picture* pic = dc->picture;
    MPEG4VopHeader* vop = dc->vol->time_base->vop;
    int q = pic->quant;
    if (flags & 2) {
        const std::int16_t* line = RowStore(dc, block);
        // For blocks 2 and 3 the block above lies in the same macroblock, so the quantiser is the
        // same and no scaling is needed.
        bool own = block == 2 || block == 3;
        int qn = own ? q : vop->mb_info[pic->mb_num - pic->mb_width]->quant;
        if (own || qn == q) {
            for (int i = 1; i < 8; ++i) coeff[i] = static_cast<std::int16_t>(coeff[i] + line[i]);
        } else {
            for (int i = 1; i < 8; ++i)
                coeff[i] = static_cast<std::int16_t>(coeff[i] + ScaleAc(line[i], qn, q));
        }
    } else {
        const std::int16_t* line = ColStore(dc, block);
        // Blocks 1 and 3 have their left neighbour in the same macroblock.
        bool own = block == 1 || block == 3;
        int qn = own ? q : vop->mb_info[pic->mb_num - 1]->quant;
        if (own || qn == q) {
            for (int i = 1; i < 8; ++i) coeff[8 * i] = static_cast<std::int16_t>(coeff[8 * i] + line[i]);
        } else {
            for (int i = 1; i < 8; ++i)
                coeff[8 * i] = static_cast<std::int16_t>(coeff[8 * i] + ScaleAc(line[i], qn, q));
        }
    }
}

// Must run after prediction and before inverse quantisation: later blocks predict from complete
// quantised levels. Entry 0 of the lines is not written, since DC has its own slots.
void StoreAcPred(MPEG4DecoderContext* dc, const std::int16_t* coeff, int block) {
    std::int16_t* row = RowStore(dc, block);
    std::int16_t* col = ColStore(dc, block);
    for (int i = 1; i < 8; ++i) {
        row[i] = coeff[i];
        col[i] = coeff[8 * i];
    }
}

// A block without AC levels has to leave zeros, or the next block would predict from the line of
// an older one that used the same slot.
void ClearAcPred(MPEG4DecoderContext* dc, int block) {
    std::int16_t* row = RowStore(dc, block);
    std::int16_t* col = ColStore(dc, block);
    for (int i = 1; i < 8; ++i) row[i] = col[i] = 0;
}

// Handles the seven AC levels of one row (step 1) or one column (step 8). That is enough for a
// block without coded levels, where prediction filled just this line. Zeros stay zero; q = 4 and
// level 3 give 24 + 3 = 27, and q = 31 with level 40 gives 2511, clipped to 2047.
void DequantLineH263(std::int16_t* coeff, int q, int step) {
    int qo = (q & 1) ? q : q - 1;
    for (int i = 1; i < 8; ++i) {
        int c = coeff[i * step];
        if (c > 0) {
            int v = 2 * q * c + qo;
            coeff[i * step] = static_cast<std::int16_t>(v > 2047 ? 2047 : v);
        } else if (c < 0) {
            int v = 2 * q * c - qo;
            coeff[i * step] = static_cast<std::int16_t>(v < -2048 ? -2048 : v);
        }
    }
}

}  // namespace

void mpeg4_saturate_block(std::int16_t* coeff) {
    for (int i = 0; i < 64; ++i) coeff[i] = static_cast<std::int16_t>(Sat2048(coeff[i]));
}

// The range tests guard the array index. This lookup and the three after it return kMpeg4Fail for
// arguments outside the tables.
int mpeg4_intra_lmax(int last, int run) {
    if (last < 0 || last > 1 || run < 0 || run > 63) return kMpeg4Fail;
    return mpeg4_lookups().intra.lmax[last][run];
}
int mpeg4_inter_lmax(int last, int run) {
    if (last < 0 || last > 1 || run < 0 || run > 63) return kMpeg4Fail;
    return mpeg4_lookups().inter.lmax[last][run];
}
// The rmax tables are indexed by level, which is why the limit is 31 here and not 63.
int mpeg4_intra_rmax(int last, int level) {
    if (last < 0 || last > 1 || level < 0 || level > 31) return kMpeg4Fail;
    return mpeg4_lookups().intra.rmax[last][level];
}
int mpeg4_inter_rmax(int last, int level) {
    if (last < 0 || last > 1 || level < 0 || level > 31) return kMpeg4Fail;
    return mpeg4_lookups().inter.rmax[last][level];
}

// Needs size >= 1, as the top bit tells the sign. For size 3 the bits 101 are 5 itself, while 010
// is 2 - 7 = -5.
int mpeg4_read_dc_diff(MPEG4BitReader* br, int size) {
    int v = static_cast<int>(mpeg4_get_bits(br, size));
    if (v >> (size - 1)) return v;
    return v - ((1 << size) - 1);
}

namespace {

// The table must have an entry for each value of peek_bits bits, because the peeked bits index it
// directly. The entry's value is the number of differential bits that follow the code.
int ReadDc(MPEG4BitReader* br, const MPEG4VlcLookup* table, int peek_bits, std::int16_t* out) {
    std::uint32_t peek = mpeg4_show_bits(br, peek_bits);
    const MPEG4VlcLookup& e = table[peek];
    *out = 0;
    if (e.length == 0) return 0;
    mpeg4_skip_bits(br, e.length);
    int size = e.value;
    if (size == 0) return 0;
    int diff = mpeg4_read_dc_diff(br, size);
    // A differential longer than 8 bits is followed by a marker bit that must be 1; if it is not,
    // the output stays 0.
    if (size > 8 && !mpeg4_get_bit(br)) return kMpeg4Fail;
    *out = static_cast<std::int16_t>(diff);
    return 0;
}

}  // namespace

int mpeg4_read_dc_luma(MPEG4BitReader* br, std::int16_t* out) {
    return ReadDc(br, mpeg4_lookups().dc_luma, 11, out);
}

int mpeg4_read_dc_chroma(MPEG4BitReader* br, std::int16_t* out) {
    return ReadDc(br, mpeg4_lookups().dc_chroma, 12, out);
}

// A piecewise linear step size. For luma, q = 6 gives 12, q = 10 gives 18 and q = 30 gives 44; for
// chroma, q = 10 gives 11 and q = 30 gives 24.
int mpeg4_dc_scaler(int q, bool luma) {
    if (luma) {
        if (q <= 4) return 8;
        if (q <= 8) return 2 * q;
        if (q <= 24) return q + 8;
        return 2 * q - 16;
    }
    if (q <= 4) return 8;
    if (q <= 24) return (q + 13) / 2;
    return q - 6;
}

// Compares the DC of the left (a), above-left (b) and above (c) blocks and predicts along the
// direction of smaller change. The result has bit 2 set for left or bit 1 for above, and bit 0 if
// that neighbour is available, which AC prediction relies on. The values read are reconstructed
// ones, so blocks must be finished in order.
int mpeg4_predict_dc(MPEG4DecoderContext* dc, MPEG4MbInfo* mb, int block, int* predictor) {
    const MPEG4Picture* pic = dc->picture;
    MPEG4VopHeader* vop = dc->vol->time_base->vop;
    int n = pic->mb_num, w = pic->mb_width;
    std::uint8_t nb = mb->nb_flags;
    auto dcof = [&](int index, int b) -> int { return *mpeg4_dc_slot(vop->mb_info[index], b); };
    // An unavailable neighbour counts as 1024 in the comparison and can itself become the
    // predictor; the ok flags then keep bit 0 of the result clear.
    int a = 1024, b = 1024, c = 1024;
    bool a_ok = false, c_ok = false;
    switch (block) {
        case 0:
            if (!(nb & kNbLeftUnavailable)) a = dcof(n - 1, 1), a_ok = true;
            if (!(nb & kNbAboveLeftUnavailable)) b = dcof(n - w - 1, 3);
            if (!(nb & kNbAboveUnavailable)) c = dcof(n - w, 2), c_ok = true;
            break;
        case 1:
            // The left neighbour is block 0 of this macroblock, decoded just before, so it needs
            // no availability test.
            a = *mpeg4_dc_slot(mb, 0), a_ok = true;
            if (!(nb & kNbAboveUnavailable)) b = dcof(n - w, 2), c = dcof(n - w, 3), c_ok = true;
            break;
        case 2:
            if (!(nb & kNbLeftUnavailable)) a = dcof(n - 1, 3), b = dcof(n - 1, 1), a_ok = true;
            c = *mpeg4_dc_slot(mb, 0), c_ok = true;
            break;
        case 3:
            a = *mpeg4_dc_slot(mb, 2), a_ok = true;
            b = *mpeg4_dc_slot(mb, 0);
            c = *mpeg4_dc_slot(mb, 1), c_ok = true;
            break;
        default:
            // A chroma block has its neighbours in the same plane of the adjoining macroblocks,
            // hence the same block number.
            if (!(nb & kNbLeftUnavailable)) a = dcof(n - 1, block), a_ok = true;
            if (!(nb & kNbAboveLeftUnavailable)) b = dcof(n - w - 1, block);
            if (!(nb & kNbAboveUnavailable)) c = dcof(n - w, block), c_ok = true;
            break;
    }
    int dab = a - b, dbc = b - c;
    if (dab < 0) dab = -dab;
    if (dbc < 0) dbc = -dbc;
    // With a = 1000, b = 1024 and c = 900 the differences are 24 and 124, so c is used. A tie goes
    // to the left.
    if (dab >= dbc) {
        *predictor = a;
        return 4 | (a_ok ? 1 : 0);
    }
    *predictor = c;
    return 2 | (c_ok ? 1 : 0);
}

// The alternate-vertical flag overrides the rest. Otherwise the scan changes only under AC
// prediction: prediction from above takes the horizontal scan, prediction from the left the
// vertical one.
const std::uint8_t* mpeg4_intra_scan(const MPEG4MbInfo* mb, int flags) {
    if (mb->scan_flags & kScanAlternateVertical) return kAlternateVerticalScan;
    if (mb->nb_flags & kNbAcPred) return (flags & 2) ? kAlternateHorizontalScan : kAlternateVerticalScan;
    return kZigzagScan;
}

void mpeg4_finish_intra_block(MPEG4DecoderContext* dc, int block, MPEG4MbInfo* mb, std::int16_t* coeff,
                              bool coded, int flags, int predictor) {
    const MPEG4Picture* pic = dc->picture;
    const MPEG4KernelTable* k = dc->k;
    int q = pic->quant;
    int s = mpeg4_dc_scaler(q, block < 4);
    // The predictor is divided by the DC step with rounding to nearest: 1024 with a step of 18
    // gives 1033 / 18 = 57. A differential of 3 then reconstructs to 60 * 18 = 1080.
    int p = predictor >= 1 ? (predictor + s / 2) / s : (predictor - s / 2) / s;
    // Taken out now, before inverse quantisation works on the array.
    int d = coeff[0];
    bool ac = (mb->nb_flags & kNbAcPred) && (flags & 1);
    bool mpeg = (mb->scan_flags & kScanMpegQuant) != 0;
    int dcv = Sat2048((p + d) * s);
    // An uncoded block still needs this path when AC prediction alone gives it levels.
    if (coded || ac) {
        if (ac) PredictAc(dc, block, coeff, flags);
        StoreAcPred(dc, coeff, block);
        if (mpeg) {
            // The kernel should find the reconstructed DC in the block, not the differential.
            coeff[0] = static_cast<std::int16_t>(dcv);
            k->k_dequant_mpeg_intra(coeff, coeff, q, dc->intra_quant_mat);
        } else if (coded) {
            k->k_dequant_h263(coeff, coeff, q, nullptr);
            mpeg4_saturate_block(coeff);
        } else {
            // Nothing was coded, so just the predicted row or column can hold levels.
            DequantLineH263(coeff, q, (flags & 2) ? 1 : 8);
        }
    } else {
        ClearAcPred(dc, block);
    }
    // Set after inverse quantisation, which was handed the whole block, and before the transform,
    // which needs the final DC. The same value goes into the DC slot for later predictions.
    coeff[0] = static_cast<std::int16_t>(dcv);
    *mpeg4_dc_slot(mb, block) = static_cast<std::int16_t>(dcv);
    k->k_idct(coeff);
}

namespace {

// One intra block; the DC differential (separately coded) is in
// coefficient 0 already when the DC VLC is in use.
int DecodeIntraBlock(MPEG4DecoderContext* dc, int block, MPEG4MbInfo* mb, std::int16_t* coeff) {
    MPEG4BitReader* br = &dc->br;
    MPEG4Picture* pic = dc->picture;
    bool coded = mpeg4_block_coded(mb->cbp, block);
    if (pic->short_video_header) {
        // Short-header DC has a fixed step of 8 and no prediction; a value of 128 becomes 1024.
        coeff[0] = static_cast<std::int16_t>(coeff[0] * 8);
        if (coded) {
            const std::uint8_t* scan =
                (mb->scan_flags & kScanAlternateVertical) ? kAlternateVerticalScan : kZigzagScan;
            if (ReadCoeffsH263(br, 1, pic->quant, coeff, scan) < 0) return kMpeg4Fail;
        }
        dc->k->k_idct(coeff);
        return 0;
    }
    int predictor;
    // Comes before the coefficients are read, because the prediction direction selects their scan.
    int flags = mpeg4_predict_dc(dc, mb, block, &predictor);
    if (coded) {
        // With the DC VLC in use the differential is already in coefficient 0 and events start at
        // 1; otherwise it arrives as an ordinary event at position 0.
        int start = (mb->nb_flags & kNbIntraDcVlc) ? 1 : 0;
        ReadIntraCoeffs(br, mpeg4_lookups().intra, start, coeff, mpeg4_intra_scan(mb, flags));
    }
    mpeg4_finish_intra_block(dc, block, mb, coeff, coded, flags, predictor);
    return 0;
}

}  // namespace

int mpeg4_decode_intra_blocks(MPEG4DecoderContext* dc, MPEG4MbInfo* mb) {
    MPEG4BitReader* br = &dc->br;
    const MPEG4Picture* pic = dc->picture;
    std::int16_t* coeff = mb->coeff;
    for (int b = 0; b < 6; ++b, coeff += 64) {
        // Events store just the coefficients they name, so the others must be zero beforehand.
        dc->k->k_clear_block(coeff);
        if (pic->short_video_header) {
            int v = static_cast<int>(mpeg4_get_bits(br, 8));
            // The code 255 stands for a DC of 128.
            coeff[0] = static_cast<std::int16_t>(v == 255 ? 128 : v);
        } else if (mb->nb_flags & kNbIntraDcVlc) {
            if ((b < 4 ? mpeg4_read_dc_luma(br, coeff) : mpeg4_read_dc_chroma(br, coeff)) < 0) return kMpeg4Fail;
        }
        if (DecodeIntraBlock(dc, b, mb, coeff) < 0) return kMpeg4Fail;
    }
    return 0;
}

// Neither clears the blocks nor reads DC: the caller must supply six cleared blocks, with the DC
// differentials in place where the DC VLC is used.
int mpeg4_decode_intra_blocks_dp(MPEG4DecoderContext* dc, MPEG4MbInfo* mb) {
    std::int16_t* coeff = mb->coeff;
    for (int b = 0; b < 6; ++b, coeff += 64)
        if (DecodeIntraBlock(dc, b, mb, coeff) < 0) return kMpeg4Fail;
    return 0;
}

void mpeg4_dequant_inter_block(MPEG4DecoderContext* dc, MPEG4MbInfo* mb, std::int16_t* coeff) {
    int q = dc->picture->quant;
    if (mb->scan_flags & kScanMpegQuant)
        dc->k->k_dequant_mpeg_inter(coeff, coeff, q, dc->nonintra_quant_mat);
    else {
        dc->k->k_dequant_h263(coeff, coeff, q, nullptr);
        mpeg4_saturate_block(coeff);
    }
}

namespace {

// A non-intra MPEG-4 block, inverse-quantised while parsing.
int DecodeInterBlock(MPEG4DecoderContext* dc, MPEG4MbInfo* mb, std::int16_t* coeff) {
    MPEG4BitReader* br = &dc->br;
    const MPEG4Picture* pic = dc->picture;
    const MPEG4TcoefTables& t = mpeg4_lookups().inter;
    const std::uint8_t* scan = pic->scan;
    int q = pic->quant;
    // Levels can be reconstructed as they arrive, since inter blocks have no AC prediction that
    // would need them quantised.
    if (mb->scan_flags & kScanMpegQuant) {
        const std::int16_t* w = dc->nonintra_quant_mat;
        int parity = 0;
        int r = ReadEvents(br, t, false, -1, scan, [&](int k, int l) {
            // For level 2, weight 16 and q = 4 this is 5 * 16 * 4 / 16 = 20; level -2 gives -20,
            // as the division truncates towards zero.
            int v = ((2 * l + (l < 0 ? -1 : 1)) * w[k] * q) / 16;
            v = Sat2048(v);
            coeff[k] = static_cast<std::int16_t>(v);
            // The lowest bit of the XOR equals that of the sum, which is what the mismatch test
            // needs. Coefficients never stored are zero and do not affect it.
            parity ^= v;
        });
        if (r < 0) return kMpeg4Fail;
        // An even sum flips the lowest bit of the last coefficient, so 0 becomes 1. This has to
        // wait until the last event is in.
        if (!(parity & 1)) coeff[63] = static_cast<std::int16_t>(coeff[63] ^ 1);
    } else {
        const int q2 = 2 * q, qo = (q & 1) ? q : q - 1;
        ReadEvents(br, t, false, -1, scan, [=](int k, int l) {
            int v = l > 0 ? q2 * l + qo : q2 * l - qo;
            coeff[k] = static_cast<std::int16_t>(Sat2048(v));
        });
    }
    dc->k->k_idct(coeff);
    return 0;
}

}  // namespace

int mpeg4_pass_short_texture(MPEG4DecoderContext* dc, MPEG4MbInfo* mb) {
    // The bits the texture of mpeg4_decode_intra_blocks or
    // mpeg4_decode_inter_blocks would read, in the same order, stopping
    // where they stop; nothing is stored.
    MPEG4BitReader* br = &dc->br;
    const MPEG4TcoefTables& t = mpeg4_lookups().inter;
    // The store does nothing, so the scan passed to ReadEvents has no effect on which bits are
    // read.
    auto none = [](int, int) {};
    if (mb->mb_type & (kMbIntra | kMbIntraQ)) {
        for (int b = 0; b < 6; ++b) {
            mpeg4_get_bits(br, 8);  // INTRADC
            // Position 0 makes the events start at 1, just as the decoder does after the 8-bit DC.
            if (mpeg4_block_coded(mb->cbp, b) && ReadEvents(br, t, true, 0, kZigzagScan, none) < 0) return kMpeg4Fail;
        }
        return 0;
    }
    // An invalid code does not end this loop, as it does not end the one in
    // mpeg4_decode_inter_blocks, so both leave the reader at the same bit.
    for (int b = 0; b < 6; ++b)
        if (mpeg4_block_coded(mb->cbp, b)) ReadEvents(br, t, true, -1, kZigzagScan, none);
    return 0;
}

int mpeg4_decode_inter_blocks(MPEG4DecoderContext* dc, MPEG4MbInfo* mb) {
    if (mb->cbp == 0) return 0;
    const MPEG4Picture* pic = dc->picture;
    std::int16_t* coeff = mb->coeff;
    for (int b = 0; b < 6; ++b) {
        if (!mpeg4_block_coded(mb->cbp, b)) continue;
        dc->k->k_clear_block(coeff);
        if (pic->short_video_header) {
            const std::uint8_t* scan =
                (mb->scan_flags & kScanAlternateVertical) ? kAlternateVerticalScan : kZigzagScan;
            ReadCoeffsH263(&dc->br, 0, pic->quant, coeff, scan);
            dc->k->k_idct(coeff);
        } else {
            DecodeInterBlock(dc, mb, coeff);
        }
        // Advances for coded blocks only, so the output is packed: if blocks 1 and 4 are coded,
        // they land at offsets 0 and 64. Whoever adds the residual must walk cbp in the same
        // order. Intra macroblocks differ, with six fixed places.
        coeff += 64;
    }
    return 0;
}
