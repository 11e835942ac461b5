// Block decoding: the intra DC difference, the choice of the neighbour that
// predicts an intra block, AC prediction with the scan it selects, the intra
// macroblocks of every version, and the intra blocks of WMV3 P and B
// pictures.
#include <cstring>

#include "wmv/wmv_layers.h"

namespace {

inline bool ReaderFailed(const WmvDecoder* d) { return d->bit_reader->status != kWmvReaderOk; }

inline std::int32_t Abs(std::int32_t v) { return v < 0 ? -v : v; }

// The second record of a link pair when the neighbour is available, else
// the first (the default).
inline std::int16_t* Pick(std::int16_t** links, int pair, std::int32_t available) {
    // The pairs are left, top and top-left: for the top, links[2] is the default record and
    // links[3] the neighbour's.
    return links[2 * pair + (available ? 1 : 0)];
}

// The table index of the macroblock (bits 8..9 of its flags), 0..2.
inline std::uint32_t MbTableIndex(const WmvMbInfo* mb) {
    // Two bits could also hold 3, which would index past the three table sets.
    const std::uint32_t t = wmv_mb_ac_table(mb->mb_flags);
    return t > 2 ? 2 : t;
}

}  // namespace

namespace {

// The block layer's steps as inline bodies, which the macroblock loop below
// takes without calls; the entry points of the same names wrap them.
[[gnu::always_inline]] inline void IntraDc(WmvDecoder* d, WmvStatus* status, const WmvVlcTable* table,
                                           std::uint32_t escape_symbol, std::int32_t dc_step) {
    // Leaves the signed DC difference, still in quantiser units, in coef_block[0]; adding the
    // predictor and scaling are left to the caller. A reader that fails on the symbol or on the
    // sign of an ordinary value gives WMV_ERR_HEADER.
    WmvBitReader* r = d->bit_reader;
    std::uint32_t s = wmv_decode_vlc(table, r);
    if (ReaderFailed(d)) {
        *status = WMV_ERR_HEADER;
        return;
    }
    if (s == escape_symbol) {
        // Smaller steps make larger DC values possible, so under the WMV3 rule the escape gets
        // wider: 11 bits for step 1, 10 for step 2, 9 for step 4, and the usual 8 from step 5 up.
        const std::uint32_t extra = d->wmv3_dc_rule && dc_step < 5 ? 3 - static_cast<std::uint32_t>(dc_step) / 2 : 0;
        const std::int32_t v = static_cast<std::int32_t>(wmv_read_bits(r, 8 + extra) % 65536);
        d->coef_block[0] = wmv_read_bits(r, 1) ? -v : v;
        // The picture loop meets a reader that ran out here.
        *status = WMV_OK;
        return;
    }
    // Zero carries no sign bit, so reading one here would put the stream out of step.
    if (s == 0) {
        d->coef_block[0] = 0;
    } else {
        if (d->wmv3_dc_rule) {
            // For steps 4 and 2 the symbol names a group of values and extra bits pick one of
            // them. With step 4, symbol 3 covers 5 and 6; with step 2 it covers 9 to 12. The
            // groups follow on without gaps: 1..2, 3..4, 5..6 for step 4.
            if (dc_step == 4)
                s = 2 * s - 1 + wmv_read_bits(r, 1);
            else if (dc_step == 2)
                s = 4 * s - 3 + wmv_read_bits(r, 2);
        }
        const std::int32_t v = static_cast<std::int32_t>(s % 65536);
        d->coef_block[0] = wmv_read_bits(r, 1) ? -v : v;
    }
    *status = ReaderFailed(d) ? WMV_ERR_HEADER : WMV_OK;
}

// Compares the two gradients at the corner and predicts along the weaker one. It returns the
// chosen record and sets direction to 1 for the top or 0 for the left. With left 10, top-left 10
// and top 20, the differences are 10 and 0, so at bias 0 the top wins. On equal differences a bias
// of 0 picks the top and a bias of 1 the left.
[[gnu::always_inline]] inline std::int16_t* ChooseDcPredictor(const WmvDecoder* d, std::int16_t** links,
                                                               std::int32_t left, std::int32_t top,
                                                               std::int32_t top_left, std::int32_t* direction) {
    std::int16_t* a_rec = Pick(links, 0, left);
    std::int16_t* c_rec = Pick(links, 1, top);
    const std::int16_t* b_rec = Pick(links, 2, top_left);
    // An unavailable neighbour still supplies a value through its default record, so the
    // comparison needs no special case at picture or slice edges.
    const std::int32_t a = a_rec[0], b = b_rec[0], c = c_rec[0];
    if (Abs(b - c) >= Abs(b - a) + static_cast<std::int32_t>(d->dc_pred_bias)) {
        *direction = 1;
        return c_rec;
    }
    *direction = 0;
    return a_rec;
}

}  // namespace

void wmv_decode_intra_dc(WmvDecoder* d, WmvStatus* status, const WmvVlcTable* table, std::uint32_t escape_symbol,
                         std::int32_t dc_step) {
    IntraDc(d, status, table, escape_symbol, dc_step);
}

std::int16_t* wmv_choose_dc_predictor(const WmvDecoder* d, std::int16_t** links, std::int32_t left, std::int32_t top,
                                      std::int32_t top_left, std::int32_t* direction) {
    return ChooseDcPredictor(d, links, left, top, top_left, direction);
}

// For blocks whose direction is already known: 1 takes the top record and anything else the left,
// with the default record if that neighbour is unavailable.
std::int16_t* wmv_direction_predictor(std::int16_t** links, std::int32_t left, std::int32_t top, std::int32_t,
                                      std::int32_t direction) {
    return direction == 1 ? Pick(links, 1, top) : Pick(links, 0, left);
}

// Recovers a DC in quantiser units from reconstructed pixels: the sum of 64 pixels, divided by 8
// with rounding, is the transform's DC, and the step divides it again. A flat block of 100 gives
// 6400, then 800, and with step 8 the result is 100. A step of 0 gives 0 and avoids the division.
std::int32_t wmv_block_pixel_dc(const std::uint8_t* block, std::int32_t stride, std::int32_t step) {
    std::int32_t sum = 0;
    for (int r = 0; r < 8; ++r, block += stride)
        for (int c = 0; c < 8; ++c) sum += block[c];
    return step != 0 ? ((sum + 4) >> 3) / step : 0;
}

// An inter neighbour has no stored DC, so one is measured from its pixels: the 8 rows above or the
// 8 columns to the left, which must already be reconstructed. An intra neighbour's stored record
// is returned directly.
std::int16_t* wmv_pixel_dc_predictor(WmvDecoder* d, const std::uint8_t* pixels, std::int16_t** links,
                                     std::int32_t left_available, std::int32_t top_available, std::int32_t,
                                     std::int32_t left_inter, std::int32_t top_inter, std::int32_t,
                                     std::int32_t direction, std::int32_t stride, std::int32_t dc_step) {
    if (direction == 1) {
        if (!top_inter) return Pick(links, 1, top_available);
        const std::int16_t dc = static_cast<std::int16_t>(d->block_pixel_dc(pixels - 8 * stride, stride, dc_step));
        // The measured DC is also written into the neighbour's own record, where later blocks
        // linked to it will find it. The record returned is a separate one, of which only the DC
        // is set here.
        links[3][0] = dc;
        d->pixel_dc_pred_top[0] = dc;
        return d->pixel_dc_pred_top;
    }
    if (!left_inter) return Pick(links, 0, left_available);
    const std::int16_t dc = static_cast<std::int16_t>(d->block_pixel_dc(pixels - 8, stride, dc_step));
    links[1][0] = dc;
    d->pixel_dc_pred_left[0] = dc;
    return d->pixel_dc_pred_left;
}

namespace {

// Takes the dequantised DC from coef_block[0], sets up AC prediction in the block's own record,
// decodes the AC coefficients and transforms the block. The neighbour is the record chosen for the
// DC, and direction must match it, since it selects both the prediction and the scan.
[[gnu::always_inline]] inline WmvStatus IntraBlock(WmvDecoder* d, const WmvRunLevelSet* const* set_slot, WmvMbInfo* mb,
                                                   std::uint8_t* pixels, std::int32_t stride, std::int32_t k,
                                                   std::int16_t* own, const std::int16_t* neighbour,
                                                   std::int32_t direction, std::int32_t column) {
    // Only the positions the last block wrote need clearing; most blocks
    // wrote none.
    std::int32_t* block = d->intra_block;
    // One bit per coefficient position left over from the previous block. Whatever writes an AC
    // coefficient to intra_block must set its bit, or the value would survive into the next block.
    // The DC needs no bit, as it is overwritten every time.
    const std::uint64_t written = d->intra_block_mask;
    // A block with coefficients inside wrote many; one that wrote only its
    // first row or column few.
    constexpr std::uint64_t kInside = ~(0xFFull | 0x0101010101010101ull);
    if (written & kInside) {
        std::memset(block, 0, 64 * sizeof(std::int32_t));
    } else {
        // Visits the set bits from the lowest up, dropping one per pass, so the cost follows the
        // number of coefficients written.
        for (std::uint64_t m = written; m; m &= m - 1) block[__builtin_ctzll(m)] = 0;
    }
    d->intra_block_mask = 0;
    block[0] = d->coef_block[0];
    const std::uint32_t t = d->transform_integer_scan;
    const std::uint8_t* scan = nullptr;
    if (!mb->ac_pred) {
        // The record's AC entries must be zeroed even without prediction: they are handed to the
        // AC decoding, and later blocks may use this record as their neighbour.
        for (int i = 1; i < 8; ++i) own[i] = own[8 + i] = 0;
        scan = d->scan_intra[t ? 3 : 0];
    } else {
        // Entries 9..15 hold the stored first column: the first column of
        // the DCT layout (predicted from the left), the first row of the
        // transposed integer layout (predicted from the top).
        if (static_cast<std::uint32_t>(direction) == t) {
            for (int i = 1; i < 8; ++i) {
                own[8 + i] = neighbour[8 + i];
                own[i] = 0;
            }
        } else {
            for (int i = 1; i < 8; ++i) {
                own[i] = neighbour[i];
                own[8 + i] = 0;
            }
        }
        // The scan follows the direction: from the top the horizontal scan,
        // from the left the vertical one (transposed in the integer layout).
        scan = direction == 1 ? d->scan_intra[t ? 4 : 1] : d->scan_intra[t ? 5 : 2];
    }
    // Block 0 has its coded bit in bit 5 and V in bit 0. The prediction must already be in own,
    // and an uncoded block goes through the call too, since prediction alone can give it
    // coefficients.
    const WmvStatus s = wmv_decode_intra_ac(d, set_slot, (mb->coded_blocks >> (5 - k)) & 1u, own, scan);
    if (s != WMV_OK) return s;
    if (!d->overlap_picture) {
        // Most blocks of real pictures carry their DC alone.
        if (d->intra_block_ac)
            d->idct_intra_8x8(pixels, stride, block);
        else
            d->idct_intra_dc(pixels, stride, block[0]);
        return WMV_OK;
    }
    // Overlapped pictures: the 16-bit reconstruction goes to the row buffers,
    // smoothed and stored into the picture by the row smoothing.
    for (int i = 0; i < 64; ++i) d->overlap_block[i] = static_cast<std::int16_t>(block[i]);
    d->idct_inter_8x8_x8(d->overlap_block, d->overlap_block, 8, 255);
    std::int16_t* dst = nullptr;
    std::int32_t dst_stride = 0;
    // The row buffers span the whole picture width, so the stride comes from mb_width and not from
    // the picture's planes. Blocks 0 and 1 go to the upper luma buffer, 2 and 3 to the lower one:
    // block 1 of column 3 starts at 16 * 3 + 8 = 56.
    if (k < 4) {
        dst_stride = 16 * d->mb_width;
        dst = (k < 2 ? d->overlap_luma_upper : d->overlap_luma_lower) + 16 * column + 8 * (k % 2);
    } else {
        dst_stride = 8 * d->mb_width;
        dst = (k == 4 ? d->overlap_u_cur : d->overlap_v_cur) + 8 * column;
    }
    for (int r = 0; r < 8; ++r)
        for (int c = 0; c < 8; ++c) dst[r * dst_stride + c] = d->overlap_block[8 * r + c];
    return WMV_OK;
}

}  // namespace

WmvStatus wmv_decode_intra_block(WmvDecoder* d, const WmvRunLevelSet* const* set_slot, WmvMbInfo* mb,
                                 std::uint8_t* pixels, std::int32_t stride, std::int32_t k, std::int16_t* own,
                                 const std::int16_t* neighbour, std::int32_t direction, std::int32_t column) {
    return IntraBlock(d, set_slot, mb, pixels, stride, k, own, neighbour, direction, column);
}

namespace {

// Luma blocks 0..3 then U and V of one intra macroblock; the chroma blocks
// use `chroma_set`.
WmvStatus DecodeIntraMacroblock(WmvDecoder* d, WmvMbInfo* mb, std::uint8_t* y, std::uint8_t* u, std::uint8_t* v,
                                std::int16_t* records, std::int16_t** links, std::int32_t left, std::int32_t top,
                                std::int32_t top_left, std::int32_t column, const WmvRunLevelSet* const* luma_set,
                                const WmvRunLevelSet* const* chroma_set) {
    // The six blocks must run in order, because blocks 1 to 3 are predicted from earlier blocks of
    // the same macroblock through the links.
    std::uint8_t* pixels = y;
    for (std::int32_t k = 0; k < 6; ++k) {
        const bool luma = k < 4;
        WmvStatus s = WMV_OK;
        IntraDc(d, &s, luma ? d->dc_vlc_luma : d->dc_vlc_chroma, 119, luma ? d->dc_step_luma : d->dc_step_chroma);
        if (s != WMV_OK) return s;
        // The availability of the neighbour each block's top-left link names.
        const std::int32_t corner = (k == 1) ? top : (k == 2) ? left : top_left;
        std::int32_t direction = 0;
        // Each block has six links, a default and a neighbour record for left, top and top-left.
        std::int16_t** group = links + 6 * k;
        const std::int16_t* n = ChooseDcPredictor(d, group, left, top, corner, &direction);
        std::int16_t* own = records + 16 * k;
        // The sum is kept in 16 bits and stored unscaled, as later predictions work in quantiser
        // units; only the copy for the transform is multiplied. A difference of -3 on a predictor
        // of 40 stores 37, and with step 8 the transform gets 296.
        const std::int16_t dc = static_cast<std::int16_t>(d->coef_block[0] + n[0]);
        own[0] = dc;
        d->coef_block[0] = dc * (luma ? d->dc_step_luma : d->dc_step_chroma);
        if (k == 4) pixels = u;
        if (k == 5) pixels = v;
        s = IntraBlock(d, luma ? luma_set : chroma_set, mb, pixels, luma ? d->luma_stride : d->chroma_stride,
                                   k, own, n, direction, column);
        if (s != WMV_OK) return s;
        // Steps right after blocks 0 and 2; after block 1 luma_block_row_back moves on to the
        // start of block 2. The chroma blocks set their own pointers above.
        if (k == 0 || k == 2) pixels += 8;
        if (k == 1) pixels += d->luma_block_row_back;
    }
    return WMV_OK;
}

}  // namespace

WmvStatus wmv_decode_intra_mb(WmvDecoder* d, WmvMbInfo* mb, std::uint8_t* y, std::uint8_t* u, std::uint8_t* v,
                              std::int16_t* records, std::int16_t** links, std::int32_t left, std::int32_t top,
                              std::int32_t top_left, std::int32_t column) {
    // Luma takes the intra sets and chroma the other family. With per_mb_ac_table set, the index
    // in the macroblock's flags replaces both picture-wide choices.
    const WmvRunLevelSet* const* luma_set = d->picture_intra_ac_sets;
    const WmvRunLevelSet* const* chroma_set = d->picture_ac_sets;
    if (d->per_mb_ac_table) {
        luma_set = &d->intra_ac_table_sets[MbTableIndex(mb)];
        chroma_set = &d->ac_table_sets[MbTableIndex(mb)];
    }
    return DecodeIntraMacroblock(d, mb, y, u, v, records, links, left, top, top_left, column, luma_set, chroma_set);
}

WmvStatus wmv_decode_intra_mb_mp43(WmvDecoder* d, WmvMbInfo* mb, std::uint8_t* y, std::uint8_t* u, std::uint8_t* v,
                                   std::int16_t* records, std::int16_t** links, std::int32_t left, std::int32_t top,
                                   std::int32_t top_left, std::int32_t column) {
    // The chroma blocks take the chroma set of the picture header, as in the
    // later versions (the luma set, as the macroblock layer is laid out,
    // does not decode version-3 key frames).
    const WmvRunLevelSet* const* luma_set =
        d->per_mb_ac_table ? &d->intra_ac_table_sets[MbTableIndex(mb)] : d->picture_intra_ac_sets;
    const WmvRunLevelSet* const* chroma_set =
        d->per_mb_ac_table ? &d->ac_table_sets[MbTableIndex(mb)] : d->picture_ac_sets;
    return DecodeIntraMacroblock(d, mb, y, u, v, records, links, left, top, top_left, column, luma_set, chroma_set);
}

WmvStatus wmv_decode_intra_mb_inter_intra(WmvDecoder* d, WmvMbInfo* mb, std::uint8_t* y, std::uint8_t* u,
                                          std::uint8_t* v, std::int16_t* records, std::int16_t** links,
                                          std::int32_t left, std::int32_t top, std::int32_t top_left) {
    // Neighbours are found by position, so mb must point into the mb_info array.
    const std::size_t index = static_cast<std::size_t>(mb - d->mb_info.get());
    const std::size_t w = static_cast<std::size_t>(d->mb_width);
    auto inter = [&](bool available, std::size_t offset) {
        // The offset test comes before the subtraction, as the unsigned index would otherwise wrap
        // round at the first macroblocks.
        return available && index >= offset && (d->mb_info[index - offset].mb_flags & kWmvMbInter) != 0;
    };
    const std::int32_t left_inter = inter(left != 0, 1) ? 1 : 0;
    const std::int32_t top_inter = inter(top != 0, w) ? 1 : 0;
    const std::int32_t top_left_inter = inter(top_left != 0, w + 1) ? 1 : 0;
    // An available neighbour is either intra, with a stored record, or inter, with pixels alone.
    // Blocks 1 to 3 treat an inter neighbour as missing and fall back to the default record.
    const std::int32_t left_intra = left && !left_inter;
    const std::int32_t top_intra = top && !top_inter;
    const std::int32_t top_left_intra = top_left && !top_left_inter;

    const WmvRunLevelSet* const* luma_set = d->picture_intra_ac_sets;
    const WmvRunLevelSet* const* chroma_set = d->picture_ac_sets;
    if (d->per_mb_ac_table) {
        luma_set = &d->intra_ac_table_sets[MbTableIndex(mb)];
        chroma_set = &d->ac_table_sets[MbTableIndex(mb)];
    }
    std::uint8_t* pixels = y;
    for (std::int32_t k = 0; k < 6; ++k) {
        const bool luma = k < 4;
        if (k == 4) pixels = u;
        if (k == 5) pixels = v;
        const std::int32_t stride = luma ? d->luma_stride : d->chroma_stride;
        const std::int32_t dc_step = luma ? d->dc_step_luma : d->dc_step_chroma;
        WmvStatus s = WMV_OK;
        wmv_decode_intra_dc(d, &s, luma ? d->dc_vlc_luma : d->dc_vlc_chroma, 119, dc_step);
        if (s != WMV_OK) return s;
        std::int16_t** group = links + 6 * k;
        // The direction comes from the macroblock and must have been set before this call; block 3
        // alone works out its own below.
        std::int32_t direction = mb->block_pred_dir[k];
        const std::int16_t* n = nullptr;
        // Three ways to find the predictor. Blocks 1 and 2 follow the given direction, and block 3
        // compares its neighbours' stored DCs. Blocks 0, 4 and 5 may border an inter macroblock,
        // so they can fall back on a DC measured from its pixels.
        if (k == 1 || k == 2) {
            n = wmv_direction_predictor(group, left_intra, top_intra, top_left_intra, direction);
        } else if (k == 3) {
            n = wmv_choose_dc_predictor(d, group, left_intra, top_intra, top_left_intra, &direction);
        } else {
            n = wmv_pixel_dc_predictor(d, pixels, group, left, top, top_left, left_inter, top_inter, top_left_inter,
                                       direction, stride, dc_step);
        }
        std::int16_t* own = records + 16 * k;
        // As in DecodeIntraMacroblock, the record gets the unscaled DC and the transform the
        // scaled one.
        const std::int16_t dc = static_cast<std::int16_t>(d->coef_block[0] + n[0]);
        own[0] = dc;
        d->coef_block[0] = dc * dc_step;
        s = wmv_decode_intra_block(d, luma ? luma_set : chroma_set, mb, pixels, stride, k, own, n, direction, 0);
        if (s != WMV_OK) return s;
        if (k == 0 || k == 2) pixels += 8;
        if (k == 1) pixels += d->luma_block_row_back;
    }
    return WMV_OK;
}

// Decodes quantised levels, adds the prediction, saves the first row and column for later blocks,
// and dequantises last. That order matters: the saved values are unscaled levels, so a neighbour
// can add them before applying its own step.
WmvStatus wmv_decode_pb_intra_block(WmvDecoder* d, const WmvRunLevelSet* const* set_slot, std::int32_t k,
                                    const std::uint8_t* scan, std::uint32_t coded, const std::int16_t* neighbour,
                                    std::uint32_t from_top, std::int32_t shift, std::int16_t* own, std::int32_t,
                                    const WmvDequantRecord* r) {
    std::int16_t* block = d->coef_block16;
    wmv_clear_block16(block);
    WmvStatus s = WMV_OK;
    wmv_decode_intra_dc(d, &s, k >= 4 ? d->dc_vlc_chroma : d->dc_vlc_luma, 119, r->dc_step);
    if (s != WMV_OK) return WMV_ERR_HEADER;
    block[0] = static_cast<std::int16_t>(d->coef_block[0]);
    if (coded) {
        const WmvRunLevelSet* set = *set_slot;
        // Position 0 is the DC, so the runs start from 1. A first run of 2 writes at scan position
        // 3 and goes on from 4. The bound is tested before the store, so a run leading past 63
        // ends in an error and not in a write outside the block.
        std::int32_t i = 1;
        for (;;) {
            WmvRunLevelEvent e;
            if (!wmv_decode_run_level_event(d, set, &e) || ReaderFailed(d)) return WMV_ERR_STREAM;
            i += e.run;
            if (i >= 64) return WMV_ERR_STREAM;
            block[scan[i]] = static_cast<std::int16_t>(e.level);
            ++i;
            if (e.final) break;
        }
    }
    // A null neighbour means no prediction at all, and a shift of -1 means the DC alone. Otherwise
    // shift 0 adds to positions 1..7, the first row, and shift 3 to 8, 16 and so on up to 56, the
    // first column.
    if (neighbour) {
        const std::int32_t o = from_top ? d->ac_pred_offset_top : d->ac_pred_offset_left;
        block[0] = static_cast<std::int16_t>(block[0] + neighbour[o]);
        if (shift != -1)
            for (int j = 1; j < 8; ++j) block[j << shift] = static_cast<std::int16_t>(block[j << shift] + neighbour[o + j]);
    }
    // Entries 0..7 keep the first row and 8..15 the first column, so the DC is held twice and
    // either half can be used by itself.
    for (int j = 0; j < 8; ++j) {
        own[j] = block[j];
        own[8 + j] = block[8 * j];
    }
    // Saved now because the loop below also scales position 0, with the AC step and rounding.
    const std::int16_t dc = static_cast<std::int16_t>(block[0] * r->dc_step);
    // Over all 64 positions in the low 16 bits the stores keep, without
    // branches, so that the loop runs on vectors; the DC is put back.
    const std::uint32_t step = static_cast<std::uint32_t>(r->step), rounding = static_cast<std::uint32_t>(r->rounding);
    for (int j = 0; j < 64; ++j) {
        const std::int16_t x = block[j];
        // The rounding moves a level away from zero and leaves zero alone. With step 10 and
        // rounding 5, a level of -3 becomes -30 - 5 = -35. The unsigned arithmetic lets large
        // products wrap without undefined behaviour.
        const std::uint32_t sign = x > 0 ? 1u : (x < 0 ? ~0u : 0u);
        block[j] = static_cast<std::int16_t>(static_cast<std::uint16_t>(static_cast<std::uint32_t>(x) * step + sign * rounding));
    }
    block[0] = dc;
    // The rows that hold coefficients are not tracked here, so all eight bits are set.
    d->coef_row_mask = 255;
    return WMV_OK;
}
