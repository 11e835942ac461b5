// Intra pictures of every version: the quantiser's derived values, the
// intra macroblock header with its coded-block prediction, the prediction
// storage with its neighbour links, and the macroblock loop.
#include "wmv/wmv_layers.h"

namespace {

inline bool ReaderFailed(const WmvDecoder* d) { return d->bit_reader->status != kWmvReaderOk; }

// Entries 0 and 8 are the DC slots of a 16-entry prediction record, at the head of its first-row
// half and its first-column half. The other fourteen entries are left as they are.
void SetDefaultPredictors(WmvDecoder* d, std::int16_t luma, std::int16_t chroma) {
    d->intra_pred_default_luma[0] = d->intra_pred_default_luma[8] = luma;
    d->intra_pred_default_chroma[0] = d->intra_pred_default_chroma[8] = chroma;
}

// 1024 / scaler, ties up.
inline std::int16_t DefaultDc(std::int32_t scaler) {
    // Adding half the scaler before the division rounds to nearest: 13 gives (6 + 1024) / 13 = 79,
    // where plain truncation gives 78. A scaler of 0 or less yields 0 instead of a division by
    // zero.
    return static_cast<std::int16_t>(scaler > 0 ? (scaler / 2 + 1024) / scaler : 0);
}

}  // namespace

// Derives the steps, rounding and default DC predictors from q clamped to 1..31. The result also
// depends on codec_version, half_step, dequant_tables and overlap_picture, so a change to one of
// these needs another call even when q stays the same.
void wmv_set_quantizer(WmvDecoder* d, std::int32_t q) {
    if (q < 1) q = 1;
    if (q > 31) q = 31;
    d->quantizer = q;
    if (d->codec_version == kWmvWmv3) {
        const WmvDequantRecord* tables = d->dequant_tables ? d->dequant_tables : d->dequant_nonuniform;
        // Two records per quantiser, whole step then half step: q = 1 without the half step reads
        // entry 1, and q = 31 with it reads entry 62.
        const WmvDequantRecord& r = tables[2 * q + static_cast<std::int32_t>(d->half_step & 1) - 1];
        d->dequant_step = r.step;
        d->dequant_round = r.rounding;
        d->dc_step_luma = d->dc_step_chroma = r.dc_step;
        d->quantizer_even = 0;
        if (d->overlap_picture)
            SetDefaultPredictors(d, 0, 0);
        else
            SetDefaultPredictors(d, DefaultDc(r.dc_step), DefaultDc(r.dc_step));
        return;
    }
    d->quantizer_even = q % 2 == 0 ? 1 : 0;
    // The rounding term is odd for either parity. At q = 6 the step is 12 and the rounding 5, so
    // DequantIntra turns level 2 into 2 * 12 + 5 = 29 and level -2 into -29.
    d->dequant_round = q % 2 ? q : q - 1;
    d->dequant_step = 2 * q;
    if (q <= 4) {
        d->dc_step_luma = d->dc_step_chroma = 8;
    } else if (d->codec_version == kWmvMsmpeg4v3) {
        // The MPEG-4 scalers.
        d->dc_step_luma = q <= 8 ? 2 * q : q <= 24 ? q + 8 : 2 * q - 16;
        // The two pieces meet without a jump: q = 24 gives 18 and q = 25 gives 19.
        d->dc_step_chroma = q <= 24 ? (q + 13) / 2 : q - 6;
    } else {
        // Chroma's (q + 13) / 2, one above the design's q / 2 + 6 at odd
        // quantisers: ffmpeg's encoder and decoder both use it, and only it
        // brings the key frames as near their source pictures as ffmpeg's.
        d->dc_step_luma = q / 2 + 6;
        d->dc_step_chroma = (q + 13) / 2;
    }
    SetDefaultPredictors(d, DefaultDc(d->dc_step_luma), DefaultDc(d->dc_step_chroma));
}

// Builds 36 pointers per macroblock, six for each of its six blocks. They point into
// intra_pred_blocks and the default records, so they must be rebuilt if that storage moves or the
// layout width changes. A new quantiser needs no rebuild, because SetDefaultPredictors rewrites
// the defaults in place.
void wmv_init_intra_pred_links(WmvDecoder* d) {
    // Both halves of mb_width macroblocks: even rows in the first, odd rows
    // in the second; "above" is the same column of the other half.
    const std::int32_t w = d->mb_width;
    std::int16_t* blocks = d->intra_pred_blocks.get();
    std::int16_t** links = d->intra_pred_links.get();
    std::int16_t* dl = d->intra_pred_default_luma;
    std::int16_t* dc = d->intra_pred_default_chroma;
    for (std::int32_t half = 0; half < 2; ++half) {
        const std::int32_t other = 1 - half;
        for (std::int32_t c = 0; c < w; ++c) {
            // Each macroblock owns six records of 16 values, hence 96. With w = 20, half 1, column
            // 3, block 2 starts at (20 + 3) * 96 + 32 = 2240.
            auto rec = [&](std::int32_t h, std::int32_t col, std::int32_t k) {
                return blocks + (static_cast<std::ptrdiff_t>(h) * w + col) * 96 + 16 * k;
            };
            // Neighbours outside the row (c = 0) are never chosen: their flag
            // is 0. They point at the default so that no pointer leaves the
            // storage.
            auto left = [&](std::int32_t k, std::int16_t* def) { return c > 0 ? rec(half, c - 1, k) : def; };
            auto above_left = [&](std::int32_t k, std::int16_t* def) { return c > 0 ? rec(other, c - 1, k) : def; };
            std::int16_t** g = links + (static_cast<std::ptrdiff_t>(half) * w + c) * 36;
            // The six pointers form three pairs: left, above, above-left. The first of a pair
            // serves when the neighbour is unavailable, the second when it is available; a
            // neighbour inside the same macroblock fills both.
            auto set = [&](std::int32_t k, std::int16_t* l0, std::int16_t* l1, std::int16_t* t0, std::int16_t* t1,
                           std::int16_t* c0, std::int16_t* c1) {
                std::int16_t** p = g + 6 * k;
                p[0] = l0;
                p[1] = l1;
                p[2] = t0;
                p[3] = t1;
                p[4] = c0;
                p[5] = c1;
            };
            set(0, dl, left(1, dl), dl, rec(other, c, 2), dl, above_left(3, dl));
            set(1, rec(half, c, 0), rec(half, c, 0), dl, rec(other, c, 3), dl, rec(other, c, 2));
            set(2, dl, left(3, dl), rec(half, c, 0), rec(half, c, 0), dl, left(1, dl));
            set(3, rec(half, c, 2), rec(half, c, 2), rec(half, c, 1), rec(half, c, 1), rec(half, c, 0),
                rec(half, c, 0));
            set(4, dc, left(4, dc), dc, rec(other, c, 4), dc, above_left(4, dc));
            set(5, dc, left(5, dc), dc, rec(other, c, 5), dc, above_left(5, dc));
        }
    }
}

WmvStatus wmv_decode_intra_mb_header(WmvDecoder* d, WmvMbInfo* mb, std::int32_t column, std::int32_t row) {
    const WmvMbInfo* left = column > 0 ? mb - 1 : &d->block_state;
    // mb_info is packed mb_width to a row, so stepping back mb_width entries reaches the
    // macroblock above. At the picture's edges block_state stands in for the neighbour.
    const WmvMbInfo* top = row > 0 ? mb - d->mb_width : &d->block_state;
    const WmvMbInfo* top_left = row > 0 && column > 0 ? mb - d->mb_width - 1 : &d->block_state;
    WmvBitReader* r = d->bit_reader;
    const std::uint32_t code = wmv_decode_vlc(&d->vlc_intra_cbp, r);
    if (ReaderFailed(d) || code > 63) return WMV_ERR_HEADER;
    mb->ac_pred = static_cast<std::uint8_t>(wmv_read_bits(r, 1));
    if (ReaderFailed(d)) return WMV_ERR_HEADER;
    // The table field has to be zero before the selector is OR-ed in below; it also stays zero
    // when no selector is read.
    mb->mb_flags &= ~(kWmvMbSkipped | kWmvMbInter | kWmvMbAcTableMask);
    // Bit 5 - k is block k.
    auto bit = [](const WmvMbInfo* m, int k) { return (m->coded_blocks >> (5 - k)) & 1u; };
    // a is the left block, b the above-left, t the one above. If the corner equals the top, the
    // left is taken, otherwise the top: left 1, corner 0, top 0 predicts 1.
    auto predict = [](std::uint32_t a, std::uint32_t b, std::uint32_t t) { return b == t ? a : t; };
    // The luma bits of the code only say whether the prediction was wrong: predicted 1 with code
    // bit 1 gives 0. b0 to b3 must be resolved in this order, since later ones predict from
    // earlier ones.
    std::uint32_t b0 = predict(bit(left, 1), bit(top_left, 3), bit(top, 2)) ^ ((code >> 5) & 1u);
    std::uint32_t b1 = predict(b0, bit(top, 2), bit(top, 3)) ^ ((code >> 4) & 1u);
    std::uint32_t b2 = predict(bit(left, 3), bit(left, 1), b0) ^ ((code >> 3) & 1u);
    std::uint32_t b3 = predict(b2, b0, b1) ^ ((code >> 2) & 1u);
    const std::uint32_t coded = b0 << 5 | b1 << 4 | b2 << 3 | b3 << 2 | (code & 3u);
    // The resolved pattern is stored, not the raw code, because the macroblocks to the right and
    // below predict from it. The two chroma bits are taken unpredicted.
    mb->coded_blocks = static_cast<std::uint8_t>(coded);
    if (d->per_mb_ac_table && coded != 0) {
        // Selector codes: 0 is table 0, 10 is table 1, 11 is table 2.
        std::uint32_t t = wmv_read_bits(r, 1);
        if (t) t += wmv_read_bits(r, 1);
        mb->mb_flags |= t << kWmvMbAcTableShift;
    }
    return WMV_OK;
}

// Decodes macroblocks in raster order and returns at the first failure, leaving the rows done so
// far in the current planes without the loop filter.
WmvStatus wmv_decode_i_picture(WmvDecoder* d) {
    if (d->overlap_picture) {
        for (std::size_t i = 0; i < d->block_mv_x.size(); ++i) d->block_mv_x[i] = WMV_MV_INTRA;
        for (std::size_t i = 0; i < d->mb_mv_x.size(); ++i) d->mb_mv_x[i] = WMV_MV_INTRA;
    }
    const std::uint32_t ac = d->ac_table_index > 2 ? 2 : d->ac_table_index;
    for (int k = 0; k < 3; ++k) {
        d->picture_ac_sets[k] = d->ac_table_sets[ac];
        const std::uint32_t intra = d->intra_ac_table_index[k] > 2 ? 2 : d->intra_ac_table_index[k];
        d->picture_intra_ac_sets[k] = d->intra_ac_table_sets[intra];
    }
    const std::uint32_t dc = d->dc_table_index & 1;
    // Tables lie in luma, chroma pairs: index 1 takes entries 2 and 3.
    d->dc_vlc_luma = d->vlc_dc_tables[2 * dc];
    d->dc_vlc_chroma = d->vlc_dc_tables[2 * dc + 1];
    // Passing the current quantiser back in refreshes the values derived from this picture's other
    // settings.
    wmv_set_quantizer(d, d->quantizer);

    std::uint8_t* y_row = d->cur_y + d->luma_origin;
    std::uint8_t* u_row = d->cur_u + d->chroma_origin;
    std::uint8_t* v_row = d->cur_v + d->chroma_origin;
    WmvMbInfo* mb = d->mb_info.get();
    // The odd rows' half starts after the full-resolution row of macroblocks.
    const std::int32_t half_mbs = d->multires ? d->res_geometry[0].padded_width / 16 : d->mb_width;
    // A minimum of 1 keeps the modulo below from dividing by zero.
    const std::int32_t rows_per_slice = d->mb_rows_per_slice > 0 ? d->mb_rows_per_slice : 1;
    for (std::int32_t r = 0; r < d->mb_height; ++r) {
        // Two halves suffice: while row r is decoded, the other half still holds row r - 1. This
        // offset must match the half size used when the links were built.
        const std::ptrdiff_t first = r % 2 ? half_mbs : 0;
        std::int16_t* records = d->intra_pred_blocks.get() + first * 96;
        std::int16_t** links = d->intra_pred_links.get() + first * 36;
        // For kWmvMsmpeg4v3 prediction from above stops at each slice start: with 4 rows per
        // slice, rows 0, 4 and 8 have no top neighbour. Other versions lose it only in row 0.
        const std::int32_t top = d->codec_version == kWmvMsmpeg4v3 ? (r % rows_per_slice != 0) : (r != 0);
        if (d->sync_marker && d->coded_picture_type != kWmvPictureB && wmv_read_row_sync_marker(d, r) != WMV_OK)
            return WMV_ERR_BITSTREAM;
        std::uint8_t* y = y_row;
        std::uint8_t* u = u_row;
        std::uint8_t* v = v_row;
        for (std::int32_t c = 0; c < d->mb_width; ++c) {
            WmvStatus s = d->decode_intra_mb_header(d, mb, c, r);
            if (s != WMV_OK) return s;
            const std::int32_t left = c != 0;
            s = d->decode_intra_mb(d, mb, y, u, v, records, links, left, top, left && top, c);
            if (s != WMV_OK) return s;
            y += 16;
            u += 8;
            v += 8;
            ++mb;
            records += 96;
            links += 36;
        }
        if (d->overlap_picture) wmv_overlap_smooth_row(d, r, y_row, u_row, v_row, d->mb_height);
        y_row += d->luma_mb_row_step;
        u_row += d->chroma_mb_row_step;
        v_row += d->chroma_mb_row_step;
    }
    // One call beyond the last row, with the row pointers already stepped past it.
    if (d->overlap_picture) wmv_overlap_smooth_row(d, d->mb_height, y_row, u_row, v_row, d->mb_height);
    if (d->loop_filter) {
        // Filtering waits until every row is decoded and smoothed. The origins are computed afresh
        // because the row pointers have moved on.
        wmv_loop_filter_rows(d, d->cur_y + d->luma_origin, d->cur_u + d->chroma_origin, d->cur_v + d->chroma_origin);
    } else {
        for (std::size_t i = 0; i < d->mb_skip_bits.size(); ++i) d->mb_skip_bits[i] = 0;
    }
    d->output_in_display = 0;
    return WMV_OK;
}
