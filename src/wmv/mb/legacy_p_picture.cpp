// P pictures of MS-MPEG4 version 3, WMV1 and WMV2: the macroblock loop with
// its skip copy, the macroblock header, the one vector per macroblock with
// its prediction, the kernel choice per picture, and the inter macroblock
// with WMV2's sub-block transforms.
#include "wmv/wmv_layers.h"

namespace {

inline bool ReaderFailed(const WmvDecoder* d) { return d->bit_reader->status != kWmvReaderOk; }

inline std::uint32_t Bits(WmvDecoder* d, std::uint32_t n) { return wmv_read_bits(d->bit_reader, n); }

// 0, 10, 11 give 0, 1, 2.
inline std::uint32_t ThreeValue(WmvDecoder* d) { return Bits(d, 1) ? 1 + Bits(d, 1) : 0; }

// Bits 8 and 9 of the flags pick one of three AC table sets. The fourth value, 3, is folded to 2
// so that the result stays a valid index.
inline std::uint32_t TableIndex(std::uint32_t flags) {
    const std::uint32_t t = (flags >> 8) & 3;
    return t > 2 ? 2 : t;
}

// Intra is the absence of the inter flag, so the header decoder has to set that flag on skipped
// macroblocks too. Otherwise their neighbours would take them for intra when they look for
// predictors.
inline bool Intra(const WmvMbInfo* mb) { return (mb->mb_flags & kWmvMbInter) == 0; }

inline std::int32_t Abs(std::int32_t v) { return v < 0 ? -v : v; }

// Symbols below this one index the x and y value tables. This one announces two raw components
// instead, and larger ones are rejected.
constexpr std::uint32_t kEscapeSymbol = 1099;

}  // namespace

// Halves a luma vector component for the half-size chroma planes, still in half samples. A
// multiple of 4 lands on a whole chroma sample and any remainder on the half position after it: 4
// gives 2, while 5, 6 and 7 give 3. Working on the magnitude keeps the result symmetric, so -5
// gives -3.
std::int32_t wmv_legacy_chroma_mv(std::int32_t v) {
    const std::int32_t a = v < 0 ? -v : v;
    const std::int32_t c = 2 * (a / 4) + (a % 4 != 0 ? 1 : 0);
    return v < 0 ? -c : c;
}

// Sets the four kernel pointers that wmv_reconstruct_inter_mb calls. The suffixes do not run in
// parallel: mc_kernel_luma and mc_kernel_chroma_b serve blocks with a residual, mc_kernel_luma_b
// and mc_kernel_chroma those without. Swapping a pair would pass a null residual to the kernel
// meant for coded blocks.
void wmv_select_mc_kernels(WmvDecoder* d) {
    const bool rc1 = d->rounding_control == 1;
    if (d->qpel_picture == 1) {
        d->mc_kernel_luma = d->mc_qpel_wmv2_b;
        d->mc_kernel_luma_b = d->mc_qpel_wmv2_a;
    } else {
        // Leaves all four pointers as they were, so the kernels chosen earlier stay in force for
        // this picture.
        if (d->mc_rounding_enabled == 0) return;
        d->mc_kernel_luma = rc1 ? d->mc_halfpel_1 : d->mc_halfpel_3;
        d->mc_kernel_luma_b = rc1 ? d->mc_halfpel_2 : d->mc_halfpel_4;
    }
    // A quarter-sample picture replaces the luma pair only; its chroma still goes through
    // half-sample kernels picked by the rounding control.
    if (d->mc_rounding_enabled == 1) {
        d->mc_kernel_chroma_b = rc1 ? d->mc_halfpel_1 : d->mc_halfpel_3;
        d->mc_kernel_chroma = rc1 ? d->mc_halfpel_2 : d->mc_halfpel_4;
    }
}

// Predicts from the left, top and top-right pairs in the vector buffer; entry is the current
// macroblock's own pair and is not read. A missing left or top-right neighbour takes part in the
// median as a zero vector. With left (4, 0), top (6, 2) and no top-right, the median is (4, 0).
void wmv_predict_mv_legacy(const WmvDecoder* d, std::int8_t* predictor, const std::int8_t* entry, const WmvMbInfo* mb,
                           std::int32_t left_unavailable, std::int32_t top_right_unavailable,
                           std::int32_t first_row) {
    const std::int32_t lx = left_unavailable ? 0 : entry[-2];
    const std::int32_t ly = left_unavailable ? 0 : entry[-1];
    // No row above may be used here, so the left vector is taken whatever prediction mode the
    // flags hold.
    if (first_row) {
        predictor[0] = static_cast<std::int8_t>(lx);
        predictor[1] = static_cast<std::int8_t>(ly);
        return;
    }
    // The buffer holds two macroblock rows and mv_row_offset changes sign with every row, so this
    // one expression reaches the other half from either half.
    const std::int8_t* top = entry - 2 * static_cast<std::ptrdiff_t>(d->mv_row_offset);
    const std::int32_t tx = top[0], ty = top[1];
    const std::int32_t rx = top_right_unavailable ? 0 : top[2];
    const std::int32_t ry = top_right_unavailable ? 0 : top[3];
    // The mode comes from the header: its one-bit choice gives 0 for left or 1 for top, and the
    // median applies when no bit was sent.
    switch (wmv_mb_prediction(mb->mb_flags)) {
    case 0:
        predictor[0] = static_cast<std::int8_t>(lx);
        predictor[1] = static_cast<std::int8_t>(ly);
        break;
    case 2:
        predictor[0] = static_cast<std::int8_t>(wmv_median3(lx, tx, rx));
        predictor[1] = static_cast<std::int8_t>(wmv_median3(ly, ty, ry));
        break;
    default:
        predictor[0] = static_cast<std::int8_t>(tx);
        predictor[1] = static_cast<std::int8_t>(ty);
        break;
    }
}

// Adds the coded difference to the prediction and leaves the vector in entry, where later
// macroblocks find it as their neighbour. The prediction mode is read from the flags, so the
// macroblock header must be decoded first.
WmvStatus wmv_decode_mv_legacy(WmvDecoder* d, std::int8_t* entry, WmvMbInfo* mb, std::int32_t left_unavailable,
                               std::int32_t top_right_unavailable, std::int32_t first_row, const WmvVlcTable* table,
                               const std::uint8_t* x_table, const std::uint8_t* y_table) {
    std::int8_t p[2] = {};
    wmv_predict_mv_legacy(d, p, entry, mb, left_unavailable, top_right_unavailable, first_row);
    const std::uint32_t s = wmv_decode_vlc(table, d->bit_reader);
    if (ReaderFailed(d) || s > kEscapeSymbol) return WMV_ERR_HEADER;
    std::int32_t x = 0, y = 0;
    // Both paths deliver components biased by 32: the six raw bits run from 0 to 63 and stand for
    // -32 to 31.
    if (s == kEscapeSymbol) {
        x = static_cast<std::int32_t>(Bits(d, 6));
        y = static_cast<std::int32_t>(Bits(d, 6));
    } else {
        // A table without its value tables codes no vector.
        if (!x_table || !y_table) return WMV_ERR_HEADER;
        x = x_table[s];
        y = y_table[s];
    }
    // An out-of-range sum wraps by 64 instead of being clamped. With limits of -32 and 31, a
    // prediction of 20 and a coded 50 give 20 + 50 - 32 = 38, which becomes -26.
    auto wrap = [&](std::int32_t v) {
        if (v > d->mv_wrap_max) v -= 64;
        if (v < d->mv_wrap_min) v += 64;
        return static_cast<std::int8_t>(v);
    };
    entry[0] = wrap(p[0] + x - 32);
    entry[1] = wrap(p[1] + y - 32);
    // Cleared for every vector because reconstruction passes this value to each kernel call; a
    // value left from an earlier macroblock would otherwise be applied here. The bit is in the
    // stream only when a quarter-sample picture has an odd component.
    d->mv_hshift = 0;
    if (d->qpel_picture == 1 && ((entry[0] & 1) || (entry[1] & 1))) d->mv_hshift = Bits(d, 1);
    return WMV_OK;
}

// Tells whether the stream carries a bit choosing between the left and top vectors, which is so
// when they differ by at least 8 in either component. Left (10, 0) and top (2, 1) differ by 8 in
// x, so the bit is present; left (9, 0) would leave the choice to the median.
std::uint32_t wmv_mv_pred_bit_needed(const WmvDecoder* d, std::int32_t x, std::int32_t y, const std::int8_t* entry) {
    // This test comes before the neighbours are read, since column 0 has no left pair and the
    // first row of a slice no usable top pair.
    if (d->top_left_mv_flag == 0 || x == 0 || y == 0 || d->qpel_picture) return 0;
    const std::int8_t* top = entry - 2 * static_cast<std::ptrdiff_t>(d->mv_row_offset);
    const std::int32_t dx = Abs(entry[-2] - top[0]);
    const std::int32_t dy = Abs(entry[-1] - top[1]);
    return (dx > dy ? dx : dy) >= 8 ? 1 : 0;
}

// Starts from the flags already in the entry, which is why fields are cleared before new bits are
// merged in. The new flags are gathered in f and written back on every exit, errors included. The
// reads follow the bitstream order and must not be rearranged.
WmvStatus wmv_decode_inter_mb_header(WmvDecoder* d, WmvMbInfo* mb) {
    mb->dequant_index = 2 * d->quantizer - 1;
    std::uint32_t f = mb->mb_flags;
    if (d->skip_bit_coded) {
        // With a skip map the flag is expected in mb_flags before this call; otherwise it is one
        // bit here.
        if (!d->skip_map_coded) {
            f = (f & ~kWmvMbSkipped) | Bits(d, 1);
            if (ReaderFailed(d)) {
                mb->mb_flags = f;
                return WMV_ERR_HEADER;
            }
        }
        if (f & kWmvMbSkipped) {
            mb->coded_blocks = 0;
            // A skipped macroblock counts as inter, so that intra neighbours do not predict from
            // it.
            mb->mb_flags = f | kWmvMbInter;
            return WMV_OK;
        }
    } else {
        f &= ~kWmvMbSkipped;
    }
    const WmvVlcTable* table = d->cbp_choice_coded ? d->cbp_table : &d->vlc_inter_mb[0];
    const std::uint32_t symbol = table ? wmv_decode_vlc(table, d->bit_reader) : 0;
    if (!table || ReaderFailed(d) || symbol > 127) {
        mb->mb_flags = f;
        return WMV_ERR_HEADER;
    }
    std::uint32_t pattern = 0;
    // Bit 6 separates inter from intra and the low six bits are the coded block pattern, with
    // block 0 in bit 5. Symbol 97 is 64 + 33: an inter macroblock with blocks 0 and 5 coded.
    if (symbol & 64u) {
        f |= kWmvMbInter;
        pattern = symbol - 64;
        f = (f & ~kWmvMbNotCoded) | (pattern == 0 ? kWmvMbNotCoded : 0u);
        f &= ~kWmvMbPredictionMask;
        // mv_pred_bit_present must have been computed for this macroblock beforehand. A wrong
        // value would consume or miss one bit and put all later reads out of step.
        if (d->mv_pred_bit_present == 0)
            f |= kWmvMbMedianPrediction;
        else
            f |= Bits(d, 1) << kWmvMbPredictionShift;
    } else {
        f &= ~kWmvMbInter;
        pattern = symbol;
        mb->ac_pred = static_cast<std::uint8_t>(Bits(d, 1));
        // The prefix code sets both directions at once: 0 leaves them at 0, 10 sets the first
        // block, 110 sets chroma, and 111 sets both. Blocks 1 and 2 get fixed directions.
        if (d->inter_intra_pred) {
            std::uint8_t first = 0, chroma = 0;
            if (Bits(d, 1)) {
                if (!Bits(d, 1))
                    first = 1;
                else if (!Bits(d, 1))
                    chroma = 1;
                else
                    first = chroma = 1;
            }
            mb->block_pred_dir[0] = first;
            mb->block_pred_dir[1] = 0;
            mb->block_pred_dir[2] = 1;
            mb->block_pred_dir[4] = mb->block_pred_dir[5] = chroma;
        }
        if (ReaderFailed(d)) {
            mb->mb_flags = f;
            return WMV_ERR_HEADER;
        }
    }
    f &= ~kWmvMbAcTableMask;
    // A macroblock without coded blocks sends no table choice, and its index falls back to 0.
    if (d->per_mb_ac_table && pattern != 0) f |= ThreeValue(d) << kWmvMbAcTableShift;
    mb->coded_blocks = static_cast<std::uint8_t>(pattern);
    if (d->variable_size_transform) {
        f &= ~kWmvMbBlockTransforms;
        // A first bit of 1 postpones the transform choice to each coded block; 0 is followed by
        // one type for the whole macroblock. Intra macroblocks and those without a pattern send
        // neither.
        if (d->transform_type_per_mb && (f & kWmvMbNotCoded) == 0 && (f & kWmvMbInter) != 0) {
            const std::uint32_t per_block = Bits(d, 1);
            if (per_block) f |= kWmvMbBlockTransforms;
            if (!per_block) f = (f & ~kWmvMbTransformMask) | ThreeValue(d) << kWmvMbTransformShift;
        }
    }
    mb->mb_flags = f;
    return WMV_OK;
}

namespace {

// The WMV2 quarter-sample kernels reach one sample left and above and two
// right and below the block. Where that footprint would leave the frame
// buffer it lies wholly in the replicated border, whose samples repeat the
// picture's edge: moving it one whole sample inward gives the same values.
const std::uint8_t* KeepQpelReadsInside(const WmvDecoder* d, const std::uint8_t* ref, std::int32_t x,
                                        std::int32_t y) {
    // The buffer starts at column and row -32. A block at x = -32 would read column -33; moved by
    // one it starts at -31 and reads from -32. The right and bottom limits use x + 9 and y + 9,
    // the last of the eight samples plus two.
    std::ptrdiff_t shift = 0;
    if (x - 1 < -32) shift += 1;
    if (x + 9 > d->padded_width + 31) shift -= 1;
    if (y - 1 < -32) shift += d->luma_stride;
    if (y + 9 > d->padded_height + 31) shift -= d->luma_stride;
    return ref + shift;
}

}  // namespace

// Predicts the six blocks in order and adds the residual of the coded ones, reading coefficients
// as it goes. Positions are absolute and in half samples, macroblock offset included. The kernels
// must have been selected and the header and vector decoded before this call.
WmvStatus wmv_reconstruct_inter_mb(WmvDecoder* d, WmvMbInfo* mb, std::uint8_t* y, std::uint8_t* u, std::uint8_t* v,
                                   std::int32_t luma_x, std::int32_t luma_y, std::int32_t chroma_x,
                                   std::int32_t chroma_y) {
    const WmvDequantRecord* record = d->dequant_tables + mb->dequant_index;
    std::int32_t t = d->transform_type_per_mb ? static_cast<std::int32_t>(wmv_mb_transform(mb->mb_flags))
                                              : d->frame_transform_type;
    const WmvRunLevelSet* const* set =
        d->per_mb_ac_table ? &d->ac_table_sets[TableIndex(mb->mb_flags)] : d->picture_ac_sets;
    const std::int32_t ls = d->luma_stride, cs = d->chroma_stride;
    // Whole-sample positions of the macroblock's prediction in the
    // reference (the picture's pixel (0, 0) lies at the origin).
    const std::int32_t ix = luma_x >> 1, iy = luma_y >> 1;
    const std::uint8_t* ref_y = d->ref_y + (32 + static_cast<std::ptrdiff_t>(iy)) * ls + 32 + ix;
    const std::ptrdiff_t chroma_at = (16 + static_cast<std::ptrdiff_t>(chroma_y >> 1)) * cs + 16 + (chroma_x >> 1);
    // These flags are 1 for a whole-sample position and 0 for a half one. The shift above rounds
    // down, so the pair also works for negative positions: -3 gives whole part -2 plus a half,
    // that is -1.5.
    const std::int32_t fx = (luma_x & 1) == 0, fy = (luma_y & 1) == 0;
    const std::int32_t cfx = (chroma_x & 1) == 0, cfy = (chroma_y & 1) == 0;
    const std::int32_t shift = static_cast<std::int32_t>(d->mv_hshift);
    auto* sub = reinterpret_cast<std::int32_t*>(d->aligned_block_buf2);
    std::uint8_t* pixels = y;
    for (std::int32_t k = 0; k < 6; ++k) {
        const bool luma = k < 4;
        const std::uint8_t* ref = nullptr;
        if (luma) {
            const std::int32_t bx = ix + 8 * (k & 1), by = iy + 8 * (k >> 1);
            ref = ref_y + 8 * (k & 1) + static_cast<std::ptrdiff_t>(8 * (k >> 1)) * ls;
            if (d->qpel_picture) ref = KeepQpelReadsInside(d, ref, bx, by);
        } else {
            pixels = k == 4 ? u : v;
            ref = (k == 4 ? d->ref_u : d->ref_v) + chroma_at;
        }
        const std::int32_t stride = luma ? ls : cs;
        const std::int32_t xi = luma ? fx : cfx, yi = luma ? fy : cfy;
        if ((mb->coded_blocks >> (5 - k)) & 1u) {
            // With per-block choice, every coded block replaces t through the code 0, 10, 11 for
            // types 0, 1, 2. Otherwise t keeps the macroblock or picture type for all six blocks.
            if (mb->mb_flags & kWmvMbBlockTransforms) t = Bits(d, 1) ? 1 + static_cast<std::int32_t>(Bits(d, 1)) : 0;
            const std::int32_t* residual = nullptr;
            if (t == 1 || t == 2) {
                // One half may carry no coefficients, and its part of the residual must then be
                // zero instead of holding the previous block's values.
                for (int i = 0; i < 64; ++i) sub[i] = 0;
                // 0: only the second half; 10: both; 11: only the first.
                std::uint32_t halves = 1;
                if (Bits(d, 1)) halves = Bits(d, 1) ? 2 : 3;
                for (std::int32_t h = 0; h < 2; ++h) {
                    // Bit 1 of halves stands for the first half and bit 0 for the second, so a
                    // value of 2 decodes h = 0 and skips h = 1.
                    if (!((halves >> (1 - h)) & 1u)) continue;
                    // Both halves share the coefficient block, so each is transformed into its
                    // part of sub before the next one is decoded.
                    const WmvStatus s = d->decode_block_coefs(d, set, t == 1 ? d->scan_8x4 : d->scan_4x8, t, record);
                    if (s != WMV_OK) return s;
                    (t == 1 ? d->idct_8x4 : d->idct_4x8)(sub, 8, d->coef_block_base, h);
                }
                residual = sub;
            } else {
                const WmvStatus s = d->decode_block_coefs(d, set, d->scan_inter_8x8, 0, record);
                if (s != WMV_OK) return s;
                d->idct_inter_8x8(d->coef_block_base, d->coef_block_base, 8, d->coef_row_mask);
                residual = d->coef_block_base;
            }
            (luma ? d->mc_kernel_luma : d->mc_kernel_chroma_b)(pixels, residual, ref, stride, xi, yi, shift);
        } else {
            (luma ? d->mc_kernel_luma_b : d->mc_kernel_chroma)(pixels, nullptr, ref, stride, xi, yi, shift);
        }
        // Steps from block 0 to 1 and from 2 to 3. The step after block 1 leads back to the left
        // edge, eight rows down; the chroma blocks set their own pointer.
        if (k == 0 || k == 2) pixels += 8;
        if (k == 1) pixels += d->luma_block_row_back;
    }
    return WMV_OK;
}

// Decodes and reconstructs each macroblock before reading the next, since headers, vectors and
// intra prediction depend on finished neighbours. Vectors and intra records live in two-row
// buffers that alternate, while mb_info and the skip bytes cover the whole picture. The first
// error ends the picture and is returned.
WmvStatus wmv_decode_legacy_p_picture(WmvDecoder* d) {
    const std::uint32_t ac = d->ac_table_index > 2 ? 2 : d->ac_table_index;
    // The three entries all get the picture's set, so the choice is the same whichever entry a
    // block uses.
    for (int k = 0; k < 3; ++k) {
        d->picture_ac_sets[k] = d->ac_table_sets[ac];
        d->picture_intra_ac_sets[k] = d->intra_ac_table_sets[ac];
    }
    const std::uint32_t dc = d->dc_table_index & 1;
    d->dc_vlc_luma = d->vlc_dc_tables[2 * dc];
    d->dc_vlc_chroma = d->vlc_dc_tables[2 * dc + 1];
    const std::uint32_t mv = d->mv_table_index & 1;
    d->mv_vlc = d->vlc_mv_tables[mv];
    d->mv_symbol_x = d->mv_symbol_tables_x[mv];
    d->mv_symbol_y = d->mv_symbol_tables_y[mv];
    wmv_set_quantizer(d, d->quantizer);

    const std::int32_t w = d->mb_width;
    std::uint8_t* y_row = d->cur_y + d->luma_origin;
    std::uint8_t* u_row = d->cur_u + d->chroma_origin;
    std::uint8_t* v_row = d->cur_v + d->chroma_origin;
    const std::uint8_t* ry_row = d->ref_y + d->luma_origin;
    const std::uint8_t* ru_row = d->ref_u + d->chroma_origin;
    const std::uint8_t* rv_row = d->ref_v + d->chroma_origin;
    WmvMbInfo* mb = d->mb_info.get();
    std::uint8_t* skip = d->mb_skip_bits.get();
    // A missing slice height counts as 1, which avoids a division by zero below and makes every
    // row start a slice.
    const std::int32_t rows_per_slice = d->mb_rows_per_slice > 0 ? d->mb_rows_per_slice : 1;
    d->mv_row_offset = w;
    for (std::int32_t r = 0; r < d->mb_height; ++r) {
        // top is about the slice and above about the picture. With four rows per slice, row 4 has
        // top 0 but above 1: vectors do not predict across the boundary, while the WMV1 and WMV2
        // intra paths still may.
        const std::int32_t top = r % rows_per_slice != 0;
        const std::int32_t above = r != 0;
        // Starting from w, row 0 gets -w and row 1 gets w. Row 1 writes at pair w and finds row 0
        // at w - w = 0; row 2 writes at 0 and finds row 1 at 0 + w. The sign must flip in step
        // with first.
        d->mv_row_offset = -d->mv_row_offset;
        const std::ptrdiff_t first = r % 2 ? w : 0;
        std::int16_t* records = d->intra_pred_blocks.get() + first * 96;
        std::int16_t** links = d->intra_pred_links.get() + first * 36;
        std::int8_t* entry = d->mb_row_buf.get() + 2 * first;
        std::uint8_t* yp = y_row;
        std::uint8_t* up = u_row;
        std::uint8_t* vp = v_row;
        const std::uint8_t* ryp = ry_row;
        const std::uint8_t* rup = ru_row;
        const std::uint8_t* rvp = rv_row;
        for (std::int32_t c = 0; c < w; ++c) {
            // Has to precede the header, which reads the result. The two coordinates are only
            // compared with zero, so the slice flag can stand in for y.
            d->mv_pred_bit_present = wmv_mv_pred_bit_needed(d, 16 * c, top, entry);
            WmvStatus s = d->decode_inter_mb_header(d, mb);
            if (s != WMV_OK) return s;
            bool copy = (mb->mb_flags & kWmvMbSkipped) != 0;
            if (!copy) {
                *skip = 0;
                if (Intra(mb)) {
                    // Later macroblocks read this pair as a neighbour, so an intra macroblock must
                    // present a zero vector and not what an earlier row left there.
                    entry[0] = entry[1] = 0;
                    const std::int32_t left = c != 0;
                    if (d->codec_version == kWmvMsmpeg4v3) {
                        // This codec version predicts from intra neighbours inside the same slice
                        // only.
                        const std::int32_t li = left && Intra(mb - 1);
                        const std::int32_t ti = top && Intra(mb - w);
                        const std::int32_t tli = left && top && Intra(mb - w - 1);
                        s = wmv_decode_intra_mb_mp43(d, mb, yp, up, vp, records, links, li, ti, tli, 0);
                    } else if (d->inter_intra_pred) {
                        // Here neighbours count as available by position alone, whether they are
                        // intra or inter.
                        s = wmv_decode_intra_mb_inter_intra(d, mb, yp, up, vp, records, links, left, above,
                                                            left && above);
                    } else {
                        const std::int32_t li = left && Intra(mb - 1);
                        const std::int32_t ti = above && Intra(mb - w);
                        const std::int32_t tli = left && above && Intra(mb - w - 1);
                        s = wmv_decode_intra_mb(d, mb, yp, up, vp, records, links, li, ti, tli, 0);
                    }
                    if (s != WMV_OK) return s;
                } else {
                    s = wmv_decode_mv_legacy(d, entry, mb, c == 0, c == w - 1, top == 0, d->mv_vlc, d->mv_symbol_x,
                                             d->mv_symbol_y);
                    if (s != WMV_OK) return s;
                    const std::int32_t mx = entry[0], my = entry[1];
                    if (mx == 0 && my == 0)
                        mb->mb_flags |= kWmvMbZeroMv;
                    else
                        mb->mb_flags &= ~kWmvMbZeroMv;
                    if ((mb->mb_flags & (kWmvMbNotCoded | kWmvMbZeroMv)) == (kWmvMbNotCoded | kWmvMbZeroMv)) {
                        // No residual and no motion amount to a skip, so the flag is set as if it
                        // had been coded. The skip byte was cleared above, so this path does
                        // perform the copy.
                        mb->mb_flags |= kWmvMbSkipped;
                        copy = true;
                    } else {
                        // A macroblock spans 32 half samples in luma and 16 in chroma. In column 2
                        // with mx = -3 the luma position is 61, that is 30.5 samples.
                        s = d->decode_inter_block(d, mb, yp, up, vp, 32 * c + mx, 32 * r + my,
                                                  16 * c + wmv_legacy_chroma_mv(mx), 16 * r + wmv_legacy_chroma_mv(my));
                        if (s != WMV_OK) return s;
                    }
                }
            }
            if (copy) {
                entry[0] = entry[1] = 0;
                // With the edge filter off, a macroblock copied in the
                // previous P picture is already in the buffer: the frames
                // exchange roles with every picture.
                if (d->loop_filter || *skip == 0)
                    d->mc_block_add(yp, up, vp, ryp, rup, rvp, d->luma_stride, d->chroma_stride);
                *skip = 1;
            }
            // Record slots are reused every second row. Without this, an inter macroblock would
            // leave values from an earlier user of the slot for its neighbours to predict from.
            if (!Intra(mb)) records[0] = records[64] = records[80] = 0;
            yp += 16;
            up += 8;
            vp += 8;
            ryp += 16;
            rup += 8;
            rvp += 8;
            ++mb;
            ++skip;
            entry += 2;
            records += 96;
            links += 36;
        }
        y_row += d->luma_mb_row_step;
        u_row += d->chroma_mb_row_step;
        v_row += d->chroma_mb_row_step;
        ry_row += d->luma_mb_row_step;
        ru_row += d->chroma_mb_row_step;
        rv_row += d->chroma_mb_row_step;
    }
    // Runs once all rows are rebuilt; an error in any macroblock returns earlier and leaves the
    // picture unfiltered.
    if (d->loop_filter)
        wmv_loop_filter_rows(d, d->cur_y + d->luma_origin, d->cur_u + d->chroma_origin, d->cur_v + d->chroma_origin);
    return WMV_OK;
}
