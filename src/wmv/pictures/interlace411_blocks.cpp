// 4:1:1 blocks: intra luma blocks and intra chroma halves (4 wide, 8 lines)
// with their DC and AC prediction from the neighbours' records, and the
// residuals of inter luma blocks and chroma halves. Intra blocks are
// reconstructed around 128.
#include <cstring>

#include "wmv/pictures/interlace411.h"

namespace {

// Decodes single blocks from the bitstream into the macroblock's 16-bit buffer. Intra blocks read
// a DC difference and optional AC levels, add the prediction from a neighbour's record, save their
// own record, then dequantise and transform. Those records hold undequantised levels, so blocks
// must be decoded in order and a neighbour with another quantiser is rescaled first. Inter blocks
// have no such prediction: their levels are dequantised as they are read and then transformed
// whole or in halves. Both kinds share coef_block16 as working space, so one block must be
// finished before the next begins.
inline bool ReaderFailed(const WmvDecoder* d) { return d->bit_reader->status != kWmvReaderOk; }

// The sum is formed in 32 bits and then cut to 16, without saturation.
inline std::int16_t Add16(std::int16_t a, std::int32_t b) { return static_cast<std::int16_t>(a + b); }

std::int32_t DcStepOf(const WmvDecoder* d, const WmvMbInfo* mb) {
    const std::int32_t i = mb->dequant_index;
    // The index is held to 0 to 62 before the table is read.
    return d->dequant_tables[i < 0 ? 0 : (i > 62 ? 62 : i)].dc_step;
}

// The neighbour's level rescaled to this macroblock's DC step or
// dequantisation index.
std::int32_t RescaleDc(const WmvDecoder* d, const WmvMbInfo* from, const WmvMbInfo* to, std::int32_t v) {
    if (from == to) return v;
    return wmv_scaled_divide(DcStepOf(d, from) * v, DcStepOf(d, to));
}

std::int32_t RescaleAc(const WmvMbInfo* from, const WmvMbInfo* to, std::int32_t v) {
    if (from == to) return v;
    // AC levels are scaled by the ratio of the dequantisation indices themselves, not by table
    // steps as for DC.
    return wmv_scaled_divide(from->dequant_index * v, to->dequant_index);
}

// Events from position 1, levels stored as they are.
WmvStatus IntraAc(WmvDecoder* d, const WmvRunLevelSet* const* set, const std::uint8_t* scan, std::int32_t count) {
    std::int16_t* coef = d->coef_block16;
    std::int32_t i = 1;
    for (;;) {
        WmvRunLevelEvent e;
        if (!wmv_decode_run_level_event(d, *set, &e)) return WMV_ERR_BITSTREAM;
        i += e.run;
        // The position is checked before it indexes the scan. A first event with run 2 lands on
        // position 3 and the next starts from 4; a run that reaches count is an error.
        if (ReaderFailed(d) || i >= count) return WMV_ERR_BITSTREAM;
        coef[scan[i]] = static_cast<std::int16_t>(e.level);
        ++i;
        if (e.final) return WMV_OK;
    }
}

// Events from position 0, dequantised.
WmvStatus InterCoefs(WmvDecoder* d, const WmvRunLevelSet* const* set, const std::uint8_t* scan, std::int32_t count,
                     const WmvDequantRecord* r) {
    std::int16_t* coef = d->coef_block16;
    std::memset(coef, 0, 64 * sizeof(std::int16_t));
    std::uint32_t mask = 0;
    std::int32_t i = 0;
    for (;;) {
        WmvRunLevelEvent e;
        if (!wmv_decode_run_level_event(d, *set, &e)) return WMV_ERR_BITSTREAM;
        i += e.run;
        if (ReaderFailed(d) || i >= count) return WMV_ERR_BITSTREAM;
        // The rounding term moves the value away from zero. With step 6 and rounding 3, level 2
        // gives 15 and level -2 gives -15.
        const std::int32_t v = e.level > 0 ? e.level * r->step + r->rounding : e.level * r->step - r->rounding;
        const std::int32_t at = scan[i];
        coef[at] = static_cast<std::int16_t>(v);
        // Marks the rows that have a coefficient outside their first column. Position 10 is row 1,
        // column 2 and sets bit 1; position 8 is row 1, column 0 and sets nothing.
        if (at & 7) mask |= 1u << (at >> 3);
        ++i;
        if (e.final) break;
    }
    // The mask describes the rows of a full 8 x 8 block; for half blocks it is cleared.
    d->coef_row_mask = count == 64 ? mask : 0;
    return WMV_OK;
}

// Works in place on levels that already include their prediction. The DC has its own step and no
// rounding term, and zero AC levels stay zero.
void Dequantize(std::int16_t* coef, std::int32_t count, const WmvDequantRecord* r) {
    coef[0] = static_cast<std::int16_t>(coef[0] * r->dc_step);
    for (std::int32_t i = 1; i < count; ++i) {
        const std::int32_t v = coef[i];
        if (v > 0)
            coef[i] = static_cast<std::int16_t>(v * r->step + r->rounding);
        else if (v < 0)
            coef[i] = static_cast<std::int16_t>(v * r->step - r->rounding);
    }
}

const WmvMbInfo* MbAt(const WmvDecoder* d, std::int32_t column, std::int32_t row) {
    return &d->mb_info[static_cast<std::size_t>(row * d->mb_width + column)];
}

// The direction of an intra block's prediction: 0 none, 1 from above, 2
// from the left.
int Direction(bool left, bool above, bool corner, std::int32_t a, std::int32_t l, std::int32_t t) {
    if (!left) return above ? 1 : 0;
    if (!above) return 2;
    if (!corner) t = 0;
    const std::int32_t dl = t - l < 0 ? l - t : t - l;
    const std::int32_t da = t - a < 0 ? a - t : t - a;
    return dl < da ? 1 : 2;
}

}  // namespace

WmvStatus wmv_decode_dc_diff_411(WmvDecoder* d, std::int16_t* coefficients, const WmvVlcTable* table,
                                 std::uint32_t escape_symbol, std::int32_t dc_step) {
    WmvBitReader* r = d->bit_reader;
    const std::uint32_t s = wmv_decode_vlc(table, r);
    std::int32_t value = 0;
    if (s == escape_symbol) {
        // Small DC steps need a wider range, so the escape value grows: 8 bits from step 5 up, 9
        // bits at step 4 and 10 at step 2.
        const std::uint32_t extra = dc_step < 5 ? 3 - static_cast<std::uint32_t>(dc_step >> 1) : 0;
        value = static_cast<std::int32_t>(wmv_read_bits(r, 8 + extra));
        if (wmv_read_bits(r, 1)) value = -value;
    } else if (s != 0) {
        value = static_cast<std::int32_t>(s);
        // At these steps the symbol selects a group of values and the extra bits pick one of them.
        // At step 4, symbol 5 gives 9 or 10; at step 2 it gives 17 to 20. The groups join without
        // gaps, starting from 1.
        if (dc_step == 4)
            value = 2 * value + static_cast<std::int32_t>(wmv_read_bits(r, 1)) - 1;
        else if (dc_step == 2)
            value = 4 * value + static_cast<std::int32_t>(wmv_read_bits(r, 2)) - 3;
        if (wmv_read_bits(r, 1)) value = -value;
    }
    // One check covers all the reads above, and the coefficient is not written on failure.
    if (ReaderFailed(d)) return WMV_ERR_BITSTREAM;
    coefficients[0] = static_cast<std::int16_t>(value);
    return WMV_OK;
}

WmvStatus wmv_decode_intra_luma_block_411(WmvDecoder* d, std::int32_t row, std::int32_t column, std::int32_t b,
                                          WmvMbInfo* mb, const WmvRunLevelSet* const* set,
                                          const WmvDequantRecord* record, std::uint32_t ac_pred) {
    std::int16_t* coef = d->coef_block16;
    std::memset(coef, 0, 64 * sizeof(std::int16_t));
    WmvStatus s = wmv_decode_dc_diff_411(d, coef, d->dc_vlc_luma, 119, record->dc_step);
    if (s != WMV_OK) return s;
    if (mb->block_pattern[b]) {
        s = IntraAc(d, set, d->scan_inter_8x8, 64);
        if (s != WMV_OK) return s;
    }
    const std::int32_t w = d->mb_width;
    // The records form a grid two blocks wide per macroblock, with 16 values each: the levels
    // along the top edge, then those along the left edge. With mb_width 45, row 1, column 3 and
    // block 2, the index is 3 * 90 + 6 = 276.
    const std::ptrdiff_t index = static_cast<std::ptrdiff_t>(2 * row + b / 2) * 2 * w + 2 * column + b % 2;
    std::int16_t* own = d->wmv3_intra_pred_y + index * 16;
    const bool above = !(row == 0 && b < 2);
    const bool left = !(column == 0 && (b == 0 || b == 2));
    const WmvMbInfo* top = above && b < 2 ? MbAt(d, column, row - 1) : mb;
    const WmvMbInfo* side = left && (b == 0 || b == 2) ? MbAt(d, column - 1, row) : mb;
    // The corner of block 0 is in the diagonal macroblock, that of block 1 in the one above, that
    // of block 2 in the one to the left, and that of block 3 in this one.
    const WmvMbInfo* corner_mb = b == 0 ? (above && left ? MbAt(d, column - 1, row - 1) : mb) : b == 1 ? top : b == 2 ? side : mb;
    // Records are written by intra blocks alone, so a neighbour that is not intra may hold levels
    // from earlier decoding. Its flag keeps those out of the prediction.
    const bool t_flag = above && (b < 2 ? top->block_intra[b + 2] : mb->block_intra[b - 2]);
    const bool l_flag = left && ((b == 0 || b == 2) ? side->block_intra[b + 1] : mb->block_intra[b - 1]);
    static constexpr int kCornerBlock[4] = {3, 2, 1, 0};
    const bool tl_flag = above && left && corner_mb->block_intra[kCornerBlock[b]];
    // The neighbours' records, read only where their flags allow.
    auto up = [&](int k) { return own[k - 2 * w * 16]; };
    auto lf = [&](int k) { return own[k - 16]; };
    auto ul = [&](int k) { return own[k - (2 * w + 1) * 16]; };
    int dir = 0;
    // Entries 0 and 8 of a record both hold the DC, as the two edges meet there. All three levels
    // are brought to this macroblock's DC step before they are compared.
    if (l_flag && t_flag) {
        dir = Direction(true, true, tl_flag, RescaleDc(d, top, mb, up(0)), RescaleDc(d, side, mb, lf(8)),
                        tl_flag ? RescaleDc(d, corner_mb, mb, ul(8)) : 0);
    } else {
        dir = Direction(l_flag, t_flag, false, 0, 0, 0);
    }
    // The flag swaps the axes of the coefficient block: the top edge is then found at multiples of
    // 8 and the left edge at 0 to 7. The records keep the same order either way.
    const bool integer = d->transform_integer_scan != 0;
    if (dir == 1) {
        coef[0] = Add16(coef[0], RescaleDc(d, top, mb, up(0)));
        if (ac_pred)
            for (int k = 1; k < 8; ++k) coef[integer ? 8 * k : k] = Add16(coef[integer ? 8 * k : k], RescaleAc(top, mb, up(k)));
    } else if (dir == 2) {
        coef[0] = Add16(coef[0], RescaleDc(d, side, mb, lf(8)));
        if (ac_pred)
            for (int k = 1; k < 8; ++k)
                coef[integer ? k : 8 * k] = Add16(coef[integer ? k : 8 * k], RescaleAc(side, mb, lf(8 + k)));
    }
    // The record is saved after prediction, so later blocks build on the full levels, and before
    // Dequantize overwrites them in place.
    for (int k = 0; k < 8; ++k) {
        own[k] = coef[integer ? 8 * k : k];
        own[8 + k] = coef[integer ? k : 8 * k];
    }
    Dequantize(coef, 64, record);
    std::int16_t* dst = BlockBuffer411(d) + 64 * b;
    // No row mask was gathered for an intra block, and prediction may have filled further rows, so
    // all eight are marked.
    d->idct_inter_8x8_16(coef, dst, 8, 255);
    d->mc->add_bias_128(dst, 64);
    return WMV_OK;
}

WmvStatus wmv_decode_intra_chroma_half_411(WmvDecoder* d, std::int32_t row, std::int32_t column, std::int32_t block,
                                           std::int32_t h, WmvMbInfo* mb, const WmvRunLevelSet* const* set,
                                           const WmvDequantRecord* record, std::uint32_t ac_pred) {
    std::int16_t* coef = d->coef_block16;
    std::memset(coef, 0, 64 * sizeof(std::int16_t));
    WmvStatus s = wmv_decode_dc_diff_411(d, coef, d->dc_vlc_chroma, 119, record->dc_step);
    if (s != WMV_OK) return s;
    // The first half's bit is the upper one: pattern 2 codes only the first half, pattern 1 only
    // the second.
    if ((mb->block_pattern[block] >> (1 - h)) & 1u) {
        s = IntraAc(d, set, d->scan_4x8, 32);
        if (s != WMV_OK) return s;
    }
    const std::int32_t w = d->mb_width;
    // One column per macroblock and two rows, one for each half. A record has 12 values: 4 along
    // the top edge, then 8 along the left edge.
    const std::ptrdiff_t index = static_cast<std::ptrdiff_t>(2 * row + h) * w + column;
    std::int16_t* own = (block == 4 ? d->wmv3_intra_pred_u : d->wmv3_intra_pred_v) + index * 12;
    const bool above = !(row == 0 && h == 0);
    const bool left = column != 0;
    const WmvMbInfo* top = above && h == 0 ? MbAt(d, column, row - 1) : mb;
    const WmvMbInfo* side = left ? MbAt(d, column - 1, row) : mb;
    const WmvMbInfo* corner_mb = h == 0 ? (above && left ? MbAt(d, column - 1, row - 1) : mb) : side;
    // Chroma halves have no intra flags of their own. The first half goes by luma block 0 and the
    // second by luma block 2, so above a first half lies block 2 of the macroblock over it.
    const bool t_flag = above && (h == 0 ? top->block_intra[2] : mb->block_intra[0]);
    const bool l_flag = left && side->block_intra[h == 0 ? 0 : 2];
    const bool tl_flag = above && left && corner_mb->block_intra[h == 0 ? 2 : 0];
    auto up = [&](int k) { return own[k - w * 12]; };
    auto lf = [&](int k) { return own[k - 12]; };
    auto ul = [&](int k) { return own[k - (w + 1) * 12]; };
    int dir = 0;
    if (l_flag && t_flag) {
        dir = Direction(true, true, tl_flag, RescaleDc(d, top, mb, up(0)), RescaleDc(d, side, mb, lf(4)),
                        tl_flag ? RescaleDc(d, corner_mb, mb, ul(0)) : 0);
    } else {
        dir = Direction(l_flag, t_flag, false, 0, 0, 0);
    }
    const bool integer = d->transform_integer_scan != 0;
    if (dir == 1) {
        coef[0] = Add16(coef[0], RescaleDc(d, top, mb, up(0)));
        if (ac_pred)
            for (int k = 1; k < 4; ++k) coef[integer ? 8 * k : k] = Add16(coef[integer ? 8 * k : k], RescaleAc(top, mb, up(k)));
    } else if (dir == 2) {
        coef[0] = Add16(coef[0], RescaleDc(d, side, mb, lf(4)));
        if (ac_pred)
            for (int k = 1; k < 8; ++k)
                coef[integer ? k : 4 * k] = Add16(coef[integer ? k : 4 * k], RescaleAc(side, mb, lf(4 + k)));
    }
    for (int k = 0; k < 4; ++k) own[k] = coef[integer ? 8 * k : k];
    for (int k = 0; k < 8; ++k) own[4 + k] = coef[integer ? k : 4 * k];
    Dequantize(coef, 32, record);
    std::int16_t* dst = BlockBuffer411(d) + (block == 4 ? 256 : 320) + 32 * h;
    d->idct_4x8_16(dst, 4, coef, 0);
    d->mc->add_bias_128(dst, 32);
    return WMV_OK;
}

// Serves chroma halves as well as the 4-wide halves of luma blocks; the caller picks the
// destination and stride to match.
WmvStatus wmv_decode_inter_4x8_411(WmvDecoder* d, const WmvRunLevelSet* const* set, const WmvDequantRecord* record,
                                   std::int16_t* destination, std::int32_t stride) {
    const WmvStatus s = InterCoefs(d, set, d->scan_4x8, 32, record);
    if (s != WMV_OK) return s;
    d->idct_4x8_16(destination, stride, d->coef_block16, 0);
    return WMV_OK;
}

WmvStatus wmv_decode_inter_luma_block_411(WmvDecoder* d, std::int32_t b, WmvMbInfo* mb,
                                          const WmvRunLevelSet* const* set, const WmvDequantRecord* record) {
    std::int32_t t = d->transform_type_per_mb ? static_cast<std::int32_t>(wmv_mb_transform(mb->mb_flags))
                                              : d->frame_transform_type;
    // An uncoded block returns before its transform bits are read, since none are present, and its
    // part of the buffer is left as it was.
    if (!mb->block_pattern[b]) return WMV_OK;
    WmvBitReader* r = d->bit_reader;
    // The block's own code replaces the type chosen above: 0 is 8 x 8, 10 is 8 x 4 and 11 is 4 x
    // 8.
    if (mb->mb_flags & kWmvMbBlockTransforms) t = wmv_read_bits(r, 1) ? 1 + static_cast<std::int32_t>(wmv_read_bits(r, 1)) : 0;
    std::int16_t* dst = BlockBuffer411(d) + 64 * b;
    if (t == 0) {
        const WmvStatus s = InterCoefs(d, set, d->scan_inter_8x8, 64, record);
        if (s != WMV_OK) return s;
        d->idct_inter_8x8_16(d->coef_block16, dst, 8, d->coef_row_mask);
        return WMV_OK;
    }
    if (t != 1 && t != 2) return WMV_OK;
    // 0 both halves, 10 the second, 11 the first.
    std::uint32_t halves = 3;
    if (wmv_read_bits(r, 1)) halves = wmv_read_bits(r, 1) ? 2 : 1;
    // Halves of type 1 lie one above the other, the second 4 rows down at offset 32. Those of type
    // 2 lie side by side, the second at offset 4. Both use the 8-sample stride of the luma block.
    for (std::int32_t h = 0; h < 2; ++h) {
        if (!((halves >> (1 - h)) & 1u)) continue;
        WmvStatus s = WMV_OK;
        if (t == 1) {
            s = InterCoefs(d, set, d->scan_8x4, 32, record);
            if (s == WMV_OK) d->idct_8x4_16(dst + 32 * h, 8, d->coef_block16, 0);
        } else {
            s = wmv_decode_inter_4x8_411(d, set, record, dst + 4 * h, 8);
        }
        if (s != WMV_OK) return s;
    }
    return WMV_OK;
}
