// Transform coefficients: run-level-last events with their three escape
// modes, the per-picture field lengths of escape mode 3, and the three
// decoders that store the levels (DCT-family inter blocks, integer-transform
// inter blocks, the AC part of intra blocks).
#include <cstring>

#include "wmv/wmv_layers.h"

namespace {

// n bits, 0 for n = 0 (a field length not read yet).
inline std::uint32_t ReadN(WmvBitReader* r, std::int32_t n) {
    return n > 0 ? wmv_read_bits(r, static_cast<std::uint32_t>(n)) : 0;
}

inline bool ReaderFailed(const WmvDecoder* d) { return d->bit_reader->status != kWmvReaderOk; }

// Whether a decoded symbol may index the set's arrays: the reader's status is
// clear and the symbol is one of the set's codes.
inline bool Usable(const WmvDecoder* d, const WmvRunLevelSet* set, std::uint32_t s) {
    return !ReaderFailed(d) && set->level_of_symbol && static_cast<std::int32_t>(s) <= set->escape_symbol;
}

}  // namespace

void wmv_read_escape3_lengths(WmvDecoder* d) {
    WmvBitReader* r = d->bit_reader;
    std::int32_t level_bits = 0;
    if (d->quantizer < 8 || (d->picture_type != kWmvPictureI && d->dquant_frame)) {
        const std::int32_t v = static_cast<std::int32_t>(wmv_read_bits(r, 3));
        if (v != 0)
            level_bits = v;
        else
            level_bits = 8 + static_cast<std::int32_t>(wmv_read_bits(r, d->codec_version == kWmvWmv3 ? 2 : 1));
    } else {
        // k zero bits and a one give k + 2; six zeros give 8.
        std::int32_t k = 0;
        while (k < 6 && wmv_read_bits(r, 1) == 0) ++k;
        level_bits = k < 6 ? k + 2 : 8;
    }
    d->escape3_level_bits = level_bits;
    d->escape3_run_bits = 3 + static_cast<std::int32_t>(wmv_read_bits(r, 2));
}

namespace {

// Escape mode 3's run, sign and level fields, read as one value.
inline void Escape3Fields(std::uint32_t v, std::uint32_t level_bits, WmvRunLevelEvent* e) {
    e->run = static_cast<std::int32_t>(v >> (1 + level_bits));
    const std::int32_t level = static_cast<std::int32_t>(v & wmv_mask(level_bits));
    e->level = (v >> level_bits) & 1 ? -level : level;
}

// The escape modes, out of the way of the coefficient loops.
bool DecodeEscape(WmvDecoder* d, const WmvRunLevelSet* set, WmvRunLevelEvent* e) {
    WmvBitReader* r = d->bit_reader;
    const std::int32_t escape = set->escape_symbol;
    std::uint32_t s = 0;
    // Escape modes 1 (bit 1) and 2 (bits 01) code an event after their bits;
    // a short one comes in one lookup of its code and sign, adjusted as the
    // modes below adjust it.
    if (set->fast_events && r->status == kWmvReaderOk &&
        (r->cache_bits >= 2 + kWmvFastEventBits || wmv_bitreader_top_up(r))) {
        const std::uint32_t lead = static_cast<std::uint32_t>(r->cache >> (r->cache_bits - 2)) & 3;
        const std::uint32_t skip = lead >= 2 ? 1 : 2;
        const std::uint32_t left = r->cache_bits - skip;
        const std::uint32_t f =
            lead != 0 ? set->fast_events[static_cast<std::uint32_t>(r->cache >> (left - kWmvFastEventBits)) &
                                         wmv_mask(kWmvFastEventBits)]
                      : 0;
        if (lead == 0 && d->codec_version != kWmvMsmpeg4v3 && !d->escape3_lengths_pending) {
            // Escape mode 3 (bits 00) with its field lengths known: the mode,
            // the final flag and the fields in one read when the cache holds
            // them.
            const std::uint32_t level_bits = static_cast<std::uint32_t>(d->escape3_level_bits);
            const std::uint32_t n = 2 + 1 + static_cast<std::uint32_t>(d->escape3_run_bits) + 1 + level_bits;
            if (r->cache_bits >= n) {
                r->cache_bits -= n;
                const std::uint32_t v = static_cast<std::uint32_t>(r->cache >> r->cache_bits) & wmv_mask(n);
                e->final = (v >> (n - 3)) & 1;
                Escape3Fields(v & wmv_mask(n - 3), level_bits, e);
                return true;
            }
        }
        if (f) {
            r->cache_bits = left - (f & 31);
            e->final = (f >> 5) & 1;
            e->run = static_cast<std::int32_t>((f >> 6) & 63);
            const std::int32_t level = static_cast<std::int16_t>(f >> 16);
            const std::int32_t magnitude = level < 0 ? -level : level;
            if (lead >= 2) {
                const std::int8_t* extra = e->final ? set->max_level_by_run_final : set->max_level_by_run;
                const std::int32_t wide = magnitude + extra[e->run];
                e->level = level < 0 ? -wide : wide;
            } else {
                const std::uint8_t* extra = e->final ? set->max_run_by_level_final : set->max_run_by_level;
                e->run += extra[magnitude] + static_cast<std::int32_t>(d->escape_run_bias);
                e->level = level;
            }
            return true;
        }
    }
    if (wmv_read_bits(r, 1)) {
        // Escape mode 1: the level beyond the largest one the table codes
        // with this run.
        s = wmv_decode_vlc(set->vlc, r);
        if (!Usable(d, set, s) || static_cast<std::int32_t>(s) == escape) return false;
        e->run = set->run_of_symbol[s];
        e->final = static_cast<std::int32_t>(s) > set->last_nonfinal_symbol;
        const std::int8_t* extra = e->final ? set->max_level_by_run_final : set->max_level_by_run;
        std::int32_t level = set->level_of_symbol[s] + extra[e->run];
        if (wmv_read_bits(r, 1)) level = -level;
        e->level = level;
        return true;
    }
    if (wmv_read_bits(r, 1)) {
        // Escape mode 2: the run beyond the longest one the table codes with
        // this level.
        s = wmv_decode_vlc(set->vlc, r);
        if (!Usable(d, set, s) || static_cast<std::int32_t>(s) == escape) return false;
        const std::int32_t level = set->level_of_symbol[s];
        e->final = static_cast<std::int32_t>(s) > set->last_nonfinal_symbol;
        const std::uint8_t* extra = e->final ? set->max_run_by_level_final : set->max_run_by_level;
        e->run = set->run_of_symbol[s] + extra[level] + static_cast<std::int32_t>(d->escape_run_bias);
        e->level = wmv_read_bits(r, 1) ? -level : level;
        return true;
    }
    // Escape mode 3: fixed-length fields, read together (at most 19 bits).
    if (d->codec_version == kWmvMsmpeg4v3) {
        const std::uint32_t v = wmv_read_bits(r, 1 + 6 + 8);
        e->final = (v >> 14) != 0;
        e->run = static_cast<std::int32_t>((v >> 8) & 63);
        e->level = static_cast<std::int8_t>(v & 255);
        return true;
    }
    e->final = wmv_read_bits(r, 1) != 0;
    if (d->escape3_lengths_pending) {
        wmv_read_escape3_lengths(d);
        d->escape3_lengths_pending = 0;
    }
    const std::uint32_t run_bits = static_cast<std::uint32_t>(d->escape3_run_bits);
    const std::uint32_t level_bits = static_cast<std::uint32_t>(d->escape3_level_bits);
    Escape3Fields(ReadN(r, static_cast<std::int32_t>(run_bits + 1 + level_bits)), level_bits, e);
    return true;
}

// One event: the table's own codes inline in the coefficient loops.
[[gnu::always_inline]] inline bool DecodeEvent(WmvDecoder* d, const WmvRunLevelSet* set, WmvRunLevelEvent* e) {
    WmvBitReader* r = d->bit_reader;
    const std::uint32_t s = wmv_decode_vlc(set->vlc, r);
    if (!Usable(d, set, s)) return false;
    if (static_cast<std::int32_t>(s) != set->escape_symbol) {
        e->final = static_cast<std::int32_t>(s) > set->last_nonfinal_symbol;
        e->run = set->run_of_symbol[s];
        const std::uint32_t sign = wmv_read_bits(r, 1);
        e->level = sign ? -set->level_of_symbol[s] : set->level_of_symbol[s];
        return true;
    }
    return DecodeEscape(d, set, e);
}

// The same event, a short one in one lookup of its code and sign.
[[gnu::always_inline]] inline bool NextEvent(WmvDecoder* d, const WmvRunLevelSet* set, WmvRunLevelEvent* e) {
    WmvBitReader* r = d->bit_reader;
    if (set->fast_events && r->status == kWmvReaderOk &&
        (r->cache_bits >= kWmvFastEventBits || wmv_bitreader_top_up(r))) {
        const std::uint32_t f = set->fast_events[static_cast<std::uint32_t>(r->cache >> (r->cache_bits - kWmvFastEventBits)) &
                                                 wmv_mask(kWmvFastEventBits)];
        if (f) {
            r->cache_bits -= f & 31;
            e->final = (f >> 5) & 1;
            e->run = static_cast<std::int32_t>((f >> 6) & 63);
            e->level = static_cast<std::int16_t>(f >> 16);
            return true;
        }
    }
    return DecodeEvent(d, set, e);
}

}  // namespace

bool wmv_decode_run_level_event(WmvDecoder* d, const WmvRunLevelSet* set, WmvRunLevelEvent* e) {
    return NextEvent(d, set, e);
}

namespace {

// The highest coding position a sub-block of this type holds, plus one.
// A 4x4 sub-block has 16 scan entries; positions past them are refused
// rather than read from beyond its scan.
inline std::int32_t SubblockLimit(std::int32_t type) { return type == 4 ? 16 : 32; }

inline void MarkRow(const WmvDecoder* d, std::int32_t i, std::uint32_t* mask) {
    const std::uint32_t p = d->scan_8x8[i];
    if (p % 8 != 0) *mask |= 1u << (p / 8);
}

}  // namespace

WmvStatus wmv_decode_coefs_dct(WmvDecoder* d, const WmvRunLevelSet* const* set_slot, const std::uint8_t* scan,
                               std::int32_t subblock_type, const WmvDequantRecord* r) {
    const WmvRunLevelSet* set = *set_slot;
    std::int32_t* block = d->coef_block;
    for (int k = 0; k < 64; ++k) block[k] = 0;
    std::uint32_t mask = 0;
    std::int32_t i = 0;
    for (;;) {
        WmvRunLevelEvent e;
        if (!NextEvent(d, set, &e)) return WMV_ERR_HEADER;
        i += e.run;
        if (ReaderFailed(d) || i >= 64) return WMV_ERR_HEADER;
        if (subblock_type == 4 && i >= SubblockLimit(4)) return WMV_ERR_HEADER;
        MarkRow(d, i, &mask);
        std::int32_t value = 0;
        if (e.level == 1)
            value = r->value_plus_1;
        else if (e.level == -1)
            value = r->value_minus_1;
        else if (e.level > 1)
            value = e.level * r->step + r->rounding;
        else
            value = e.level * r->step - r->rounding;
        // Sub-block events past the sub-block's positions are consumed and
        // not stored.
        if (subblock_type == 0 || i < 32) block[scan[i]] = value;
        ++i;
        if (e.final) break;
    }
    d->coef_row_mask = mask;
    return WMV_OK;
}

WmvStatus wmv_decode_coefs_integer(WmvDecoder* d, const WmvRunLevelSet* const* set_slot, const std::uint8_t* scan,
                                   std::int32_t subblock_type, const WmvDequantRecord* r) {
    const WmvRunLevelSet* set = *set_slot;
    std::int16_t* block = d->coef_block16;
    wmv_clear_block16(block);
    const std::int32_t limit = subblock_type == 0 ? 64 : SubblockLimit(subblock_type);
    std::uint32_t mask = 0;
    std::int32_t i = 0;
    for (;;) {
        WmvRunLevelEvent e;
        if (!NextEvent(d, set, &e)) return WMV_ERR_BITSTREAM;
        i += e.run;
        if (ReaderFailed(d) || i >= limit) return WMV_ERR_BITSTREAM;
        if (subblock_type == 0) MarkRow(d, i, &mask);
        const std::int32_t magnitude = (e.level < 0 ? -e.level : e.level) * r->step + r->rounding;
        block[scan[i]] = static_cast<std::int16_t>(e.level < 0 ? -magnitude : magnitude);
        ++i;
        if (e.final) break;
    }
    d->coef_row_mask = subblock_type == 0 ? mask : 0;
    return WMV_OK;
}

namespace {

inline std::int32_t DequantIntra(const WmvDecoder* d, std::int32_t x) {
    if (x == 0) return 0;
    return x > 0 ? x * d->dequant_step + d->dequant_round : x * d->dequant_step - d->dequant_round;
}

}  // namespace

WmvStatus wmv_decode_intra_ac(WmvDecoder* d, const WmvRunLevelSet* const* set_slot, std::uint32_t coded,
                              std::int16_t* pred, const std::uint8_t* scan) {
    // The block is zero but where intra_block_mask says (cleared by the
    // caller); every position this block stores joins the mask.
    std::int32_t* block = d->intra_block;
    std::uint64_t written = d->intra_block_mask;
    std::int32_t ac = 0;
    if (coded) {
        const WmvRunLevelSet* set = *set_slot;
        std::int32_t i = 1;  // the DC is not coded here
        for (;;) {
            WmvRunLevelEvent e;
            if (!NextEvent(d, set, &e) || ReaderFailed(d)) {
                d->intra_block_mask = written;
                return WMV_ERR_HEADER;
            }
            i += e.run;
            if (i >= 64) {
                d->intra_block_mask = written;
                return WMV_ERR_HEADER;
            }
            const std::uint32_t p = scan[i];
            if (p < 8) {
                pred[p] = static_cast<std::int16_t>(pred[p] + e.level);
            } else if (p % 8 == 0) {
                pred[8 + p / 8] = static_cast<std::int16_t>(pred[8 + p / 8] + e.level);
            } else {
                const std::int32_t magnitude = (e.level < 0 ? -e.level : e.level) * d->dequant_step + d->dequant_round;
                block[p] = e.level < 0 ? -magnitude : magnitude;
                ac |= block[p];
                written |= std::uint64_t{1} << p;
            }
            ++i;
            if (e.final) break;
        }
    }
    // The first row and column from the prediction record; most blocks
    // have none.
    std::int16_t record[16];
    std::memcpy(record, pred, sizeof record);
    record[0] = record[8] = 0;  // the DC
    std::uint64_t words[4];
    std::memcpy(words, record, sizeof words);
    const std::int32_t any = (words[0] | words[1] | words[2] | words[3]) != 0 ? 1 : 0;
    if (any) {
        for (int k = 1; k < 8; ++k) {
            if (pred[k]) {
                block[k] = DequantIntra(d, pred[k]);
                written |= std::uint64_t{1} << k;
            }
            if (pred[8 + k]) {
                block[8 * k] = DequantIntra(d, pred[8 + k]);
                written |= std::uint64_t{1} << (8 * k);
            }
        }
    }
    d->intra_block_mask = written;
    d->intra_block_ac = (ac | any) != 0 ? 1 : 0;
    return WMV_OK;
}
