// WMV3 progressive P pictures: the macroblock header with its vectors, the
// picture loop, and the reconstruction of one- and four-vector macroblocks
// with variable-size transforms and intra blocks predicted from their intra
// neighbours. The motion-compensation dispatch of these layers lives here
// too.
#include <cstring>

#include "wmv/recon/mc_kernels.h"
#include "wmv/wmv_layers.h"

namespace {

inline bool ReaderFailed(const WmvDecoder* d) { return d->bit_reader->status != kWmvReaderOk; }
inline std::uint32_t Bits(WmvDecoder* d, std::uint32_t n) { return wmv_read_bits(d->bit_reader, n); }

// Indexed by the low three bits of a transform symbol. Transform 0 is 8 x 8, 1 is two 8 x 4
// halves, 2 is two 4 x 8 halves and 4 is four 4 x 4 quarters, as wmv_decode_inter_residual takes
// them.
constexpr std::uint8_t kTransformOfSymbol[8] = {0, 1, 1, 1, 2, 2, 2, 4};
// For the half transforms, bit 1 marks the first half as coded and bit 0 the second: symbol 5 is 4
// x 8 with pattern 2, so the first half alone has coefficients. Symbols 0 and 7 hold 0 because the
// 8 x 8 form uses no pattern and the 4 x 4 form reads its own.
constexpr std::uint8_t kPatternOfSymbol[8] = {0, 1, 2, 3, 1, 2, 3, 0};

// 0, 10, 11 give 0, 1, 2.
inline std::uint32_t ThreeValue(WmvDecoder* d) { return Bits(d, 1) ? 1 + Bits(d, 1) : 0; }

// The hybrid choice of the block's word; *px, *py get the block's
// predicted vector, which its reconstruction takes again.
void HybridStep(WmvDecoder* d, std::int32_t bx, std::int32_t by, std::int32_t mode, std::uint32_t* w,
                std::int32_t* px, std::int32_t* py) {
    *w &= ~kWmvMvHybridMask;
    // The predictor call comes first in the condition so that px and py are computed for an intra
    // word too. The choice bit is in the stream just when the call returns nonzero and the word is
    // not intra. Bit 0 is stored as choice 1 (left neighbour), bit 1 as choice 2 (upper
    // neighbour), which leaves 0 to mean no choice.
    if (wmv_predict_mv_hybrid(d, bx, by, mode, px, py) && !wmv_mv_intra(*w)) *w |= (Bits(d, 1) + 1) << kWmvMvHybridShift;
}

// Splits one symbol of 0 to 15 into a scope and a transform. The low three bits select the type
// and pattern; a value below 8 also sets kWmvMbBlockTransforms, so that later coded blocks read
// symbols of their own. Symbols 5 and 13 both give 4 x 8 with the first half coded, but 5 covers
// just the first coded block and 13 sets the type for the whole macroblock.
void TransformTypeStep(WmvDecoder* d, WmvMbInfo* m) {
    const std::uint32_t s = wmv_decode_vlc(d->ttmb_vlc, d->bit_reader) & 15u;
    m->mb_flags &= ~(kWmvMbBlockTransforms | kWmvMbTransformMask | kWmvMbPatternMask);
    if (s < 8) m->mb_flags |= kWmvMbBlockTransforms;
    m->mb_flags |= static_cast<std::uint32_t>(kTransformOfSymbol[s & 7]) << kWmvMbTransformShift;
    m->mb_flags |= static_cast<std::uint32_t>(kPatternOfSymbol[s & 7]) << kWmvMbPatternShift;
}

// The value is ORed in, so the table field must be zero beforehand; wmv_decode_p_mb_header clears
// it at its start.
void TableIndexStep(WmvDecoder* d, WmvMbInfo* m) { m->mb_flags |= ThreeValue(d) << kWmvMbAcTableShift; }

// Block vectors lie in a raster of two blocks per macroblock each way. With 45 macroblocks in a
// row the stride is 90, and block (3, 2) is entry 183.
inline std::size_t BlockIndex(const WmvDecoder* d, std::int32_t bx, std::int32_t by) {
    return static_cast<std::size_t>(by) * 2 * static_cast<std::size_t>(d->mb_width) + static_cast<std::size_t>(bx);
}

}  // namespace

// Picks the VLC tables from three quantiser bands: below 5, 5 to 12, and above 12. The
// subblock-pattern tables are stored in the reverse order of the other two, so q = 3 takes
// vlc_subblkpat[2] but vlc_ttmb[0] and vlc_ttblk[0].
void wmv_select_transform_vlcs(WmvDecoder* d, std::int32_t q) {
    const int k = q < 5 ? 0 : (q <= 12 ? 1 : 2);
    d->subblkpat_vlc = &d->vlc_subblkpat[2 - k];
    d->ttmb_vlc = &d->vlc_ttmb[k];
    d->ttblk_vlc = &d->vlc_ttblk[k];
}

namespace {

// The block's vector from its word; `predicted`, when given, is the
// predictor the hybrid step computed for the block from the same vectors.
std::uint32_t ReconstructBlockMv(WmvDecoder* d, std::int32_t x, std::int32_t y, std::uint32_t* word,
                                 std::int32_t one_vector, const std::int32_t* predicted) {
    const std::uint32_t w = *word;
    const std::size_t i = BlockIndex(d, x, y);
    std::int16_t* ax = d->block_mv_x.get();
    std::int16_t* ay = d->block_mv_y.get();
    // An intra block is marked in the x component alone and its y entry keeps the old value. Tests
    // for intra must therefore look at x, and y must not be used before x has been checked.
    if (wmv_mv_intra(w)) {
        ax[i] = WMV_MV_INTRA;
        return 1;
    }
    std::int32_t px = 0, py = 0;
    const std::uint32_t choice = wmv_mv_hybrid(w);
    // Without a hybrid choice the normal predictor applies. The one from the hybrid step may be
    // reused because no vector has changed between the two calls.
    if (choice == 0) {
        if (predicted) {
            px = predicted[0];
            py = predicted[1];
        } else {
            wmv_compute_mv_predictor(d, x, y, one_vector ? 1 : 0, 2 * d->mb_width, 2 * d->mb_height, ax, ay, &px,
                                     &py);
        }
    } else {
        // Choice 1 is the block to the left, choice 2 the block above. No picture-edge test is
        // made here: the choice is set only after wmv_predict_mv_hybrid has asked for it. If the
        // chosen neighbour is intra, the predictor stays (0, 0).
        const std::size_t n = choice == 1 ? i - 1 : i - 2 * static_cast<std::size_t>(d->mb_width);
        if (ax[n] != WMV_MV_INTRA) {
            px = ax[n];
            py = ay[n];
        }
    }
    // The word packs the x delta as 16 signed bits and the y delta above it as 12 signed bits. The
    // 12-bit value needs its sign extended by hand: 0xFFE is 4094, has bit 0x800 set, and becomes
    // -2.
    std::int32_t dx = static_cast<std::int16_t>(w & 0xFFFFu);
    std::int32_t dy = static_cast<std::int32_t>((w >> 16) & 0xFFFu);
    if (dy & 0x800) dy -= 0x1000;
    // Half-pel deltas are doubled, so that stored vectors are in quarter pels in each mode, which
    // is what wmv_mc_block8 expects with its shift by 2 and mask of 3.
    if (d->mv_mode == MVMODE_1MV_HALFPEL || d->mv_mode == MVMODE_1MV_HALFPEL_BILINEAR) {
        dx *= 2;
        dy *= 2;
    }
    // The sum wraps into the vector range instead of being clamped. If the range were 256 and the
    // mask 511, a sum of 300 would give (556 & 511) - 256 = -212. The offset before the mask keeps
    // the result centred on zero.
    ax[i] = static_cast<std::int16_t>(((dx + px + d->mv_range_x) & d->mv_mask_x) - d->mv_range_x);
    ay[i] = static_cast<std::int16_t>(((dy + py + d->mv_range_y) & d->mv_mask_y) - d->mv_range_y);
    return 0;
}

}  // namespace

// For callers that have no predictor at hand: the null argument makes the shared routine compute
// it again from the neighbouring block vectors.
std::uint32_t wmv_reconstruct_block_mv(WmvDecoder* d, std::int32_t x, std::int32_t y, std::uint32_t* word,
                                       std::int32_t one_vector) {
    return ReconstructBlockMv(d, x, y, word, one_vector, nullptr);
}

// Coordinates are in blocks, so a neighbour may lie in the same macroblock. The left and upper
// vectors must already be reconstructed for the current picture; neighbours outside the picture
// count as not intra.
std::uint32_t wmv_luma_neighbor_is_intra(const WmvDecoder* d, std::int32_t x, std::int32_t y) {
    const std::size_t i = BlockIndex(d, x, y);
    if (y > 0 && d->block_mv_x[i - 2 * static_cast<std::size_t>(d->mb_width)] == WMV_MV_INTRA) return 1;
    if (x > 0 && d->block_mv_x[i - 1] == WMV_MV_INTRA) return 1;
    return 0;
}

// The chroma form works on the macroblock grid and reads the chroma vectors, which
// wmv_derive_chroma_mv fills after each header. At this point the left and upper macroblocks are
// done, but the current one is not.
std::uint32_t wmv_chroma_neighbor_is_intra(const WmvDecoder* d, std::int32_t c, std::int32_t r) {
    const std::size_t m = static_cast<std::size_t>(r) * static_cast<std::size_t>(d->mb_width) + static_cast<std::size_t>(c);
    if (r > 0 && d->mb_mv_x[m - static_cast<std::size_t>(d->mb_width)] == WMV_MV_INTRA) return 1;
    if (c > 0 && d->mb_mv_x[m - 1] == WMV_MV_INTRA) return 1;
    return 0;
}

// Reads one macroblock header and leaves its block vectors reconstructed in block_mv_x and
// block_mv_y, since the next header predicts from them. The raw vector words stay in
// wmv3_mb_scratch, where reconstruction looks up the intra flags. The reads go unchecked until the
// reader status is tested at each successful exit.
WmvStatus wmv_decode_p_mb_header(WmvDecoder* d, WmvMbInfo* m, std::int32_t mx, std::int32_t my) {
    std::uint32_t* words = d->wmv3_mb_scratch.get();
    // Each quantiser step has two indices, for full and half steps: quantiser 4 gives 7, or 8 with
    // the half step. A later wmv_decode_mb_quant call can replace it for this macroblock.
    m->dequant_index = 2 * d->quantizer - 1 + static_cast<std::int32_t>(d->half_step);
    // These bits would otherwise survive from the macroblock's earlier use. A stale
    // kWmvMbBlockTransforms would make the residual decoder read transform symbols that are not in
    // the stream, and a stale table index would mix with the new one in TableIndexStep.
    m->mb_flags &= ~(kWmvMbBlockTransforms | kWmvMbAcTableMask);
    m->mb_flags |= kWmvMbInter;
    // In raw mode the flag is in the macroblock header itself; otherwise the value already in
    // mv_type_flags is used. The vector-type bit comes before the skip bit in the stream.
    if (d->mvtype_bitplane_mode == BITPLANE_RAW) m->mv_type_flags = static_cast<std::uint8_t>(Bits(d, 1));
    // The bit is ORed in without a shift, which relies on kWmvMbSkipped being the lowest bit of
    // mb_flags.
    if (d->skip_bitplane_mode == BITPLANE_RAW) m->mb_flags = (m->mb_flags & ~kWmvMbSkipped) | Bits(d, 1);
    const bool four = (m->mv_type_flags & 1) != 0;
    const bool skipped = (m->mb_flags & kWmvMbSkipped) != 0;
    std::int32_t predicted[2] = {0, 0};
    auto block_xy = [&](int b, std::int32_t* bx, std::int32_t* by) {
        *bx = 2 * mx + (b & 1);
        *by = 2 * my + (b >> 1);
    };
    // A skipped macroblock has no vector delta and no coefficients, but it still moves by its
    // predictor, and the hybrid choice bit can still be present. The zeroed words stand for zero
    // deltas.
    if (skipped) {
        m->coded_blocks = 0;
        if (!four) {
            words[0] = 0;
            HybridStep(d, 2 * mx, 2 * my, 1, &words[0], &predicted[0], &predicted[1]);
        } else {
            for (int b = 0; b < 4; ++b) {
                std::int32_t bx = 0, by = 0;
                block_xy(b, &bx, &by);
                words[b] = 0;
                HybridStep(d, bx, by, 0, &words[b], &predicted[0], &predicted[1]);
                // Each vector must be stored before the next block's step, because blocks 1 to 3
                // are predicted from the earlier blocks of the same macroblock.
                ReconstructBlockMv(d, bx, by, &words[b], 0, predicted);
            }
            // Returns here because the common ending would overwrite the four vectors with copies
            // of block 0's.
            return ReaderFailed(d) ? WMV_ERR_HEADER : WMV_OK;
        }
    } else if (!four) {
        words[0] = 0;
        wmv_decode_mv_delta(d, d->mv_table, 0, &words[0]);
        HybridStep(d, 2 * mx, 2 * my, 1, &words[0], &predicted[0], &predicted[1]);
        const bool intra = wmv_mv_intra(words[0]);
        // Without the "more" flag no block has coefficients. An intra macroblock still reads its
        // quantiser and AC-prediction bit, in that order; the coded branch below reads the
        // AC-prediction bit first, then the block pattern, then the quantiser. The two orders
        // follow the stream and must not be merged.
        if (!wmv_mv_more(words[0])) {
            m->mb_flags |= kWmvMbNotCoded;
            if (intra) {
                if (d->dquant_frame && wmv_decode_mb_quant(d, m) != WMV_OK) return WMV_ERR_HEADER;
                m->ac_pred = static_cast<std::uint8_t>(Bits(d, 1));
            }
            m->coded_blocks = 0;
        } else {
            if (intra) m->ac_pred = static_cast<std::uint8_t>(Bits(d, 1));
            const std::uint32_t c = wmv_decode_vlc(d->cbp_table, d->bit_reader) & 63u;
            if (d->dquant_frame && wmv_decode_mb_quant(d, m) != WMV_OK) return WMV_ERR_HEADER;
            m->mb_flags &= ~kWmvMbNotCoded;
            if (d->per_mb_ac_table) TableIndexStep(d, m);
            // Intra macroblocks carry no transform symbol, since their blocks go through the 8 x 8
            // transform.
            if (d->transform_type_per_mb && !intra) TransformTypeStep(d, m);
            m->coded_blocks = static_cast<std::uint8_t>(c);
        }
    } else {
        // With four vectors the low four bits of this pattern say which luma blocks carry a vector
        // delta, not which have coefficients. Only the chroma bits 0x30 are taken as coded flags
        // directly. For 0x25, blocks 0 and 2 read a delta and block 5 is coded.
        const std::uint32_t c = wmv_decode_vlc(d->cbp_table, d->bit_reader) & 63u;
        m->mb_flags &= ~kWmvMbNotCoded;
        std::uint32_t coded = c & 0x30u;
        std::uint32_t intra = 0;
        std::int32_t n = 0;
        std::uint32_t p = 0;
        for (int b = 0; b < 4; ++b) {
            std::int32_t bx = 0, by = 0;
            block_xy(b, &bx, &by);
            words[b] = 0;
            if ((c >> b) & 1u) wmv_decode_mv_delta(d, d->mv_table, 0, &words[b]);
            HybridStep(d, bx, by, 0, &words[b], &predicted[0], &predicted[1]);
            // Counts intra blocks in n, collects them in the mask and notes in p whether one of
            // them has an intra neighbour to predict from. The vector has to be stored first, so
            // that later blocks of this macroblock see the intra mark.
            if (ReconstructBlockMv(d, bx, by, &words[b], 0, predicted)) {
                p |= wmv_luma_neighbor_is_intra(d, bx, by);
                ++n;
                intra |= 1u << b;
            }
            // The luma coded bit comes from the "more" flag of the block's own vector word. A
            // block without a delta has a zero word and so stays uncoded.
            if (wmv_mv_more(words[b])) coded |= 1u << b;
        }
        // Three or more intra luma blocks make both chroma blocks count as intra, which removes
        // them from the transform-type test below and brings their neighbours into the
        // AC-prediction test.
        if (n >= 3) intra |= 0x30u;
        if (n > 2) p |= wmv_chroma_neighbor_is_intra(d, mx, my);
        // The quantiser is present only if something will use it: a coded block, or an intra
        // block, which needs a DC step even without coefficients.
        if (d->dquant_frame && (coded != 0 || n != 0) && wmv_decode_mb_quant(d, m) != WMV_OK) return WMV_ERR_HEADER;
        // The AC-prediction bit is sent only when at least one intra block has an intra neighbour.
        // Reading it in other cases would shift all that follows in the stream.
        if (p) m->ac_pred = static_cast<std::uint8_t>(Bits(d, 1));
        if (d->per_mb_ac_table && coded != 0) TableIndexStep(d, m);
        // The transform symbol is present only if some coded block is inter. With coded = 0x03 and
        // intra = 0x03 the masked value is 0 and nothing is read.
        if (d->transform_type_per_mb && (coded & ~intra) != 0) TransformTypeStep(d, m);
        m->coded_blocks = static_cast<std::uint8_t>(coded);
        return ReaderFailed(d) ? WMV_ERR_HEADER : WMV_OK;
    }
    // Both one-vector paths, skipped or not, meet here with their word and predictor ready.
    ReconstructBlockMv(d, 2 * mx, 2 * my, &words[0], 1, predicted);
    const std::size_t i = BlockIndex(d, 2 * mx, 2 * my);
    const std::size_t w2 = 2 * static_cast<std::size_t>(d->mb_width);
    // The vector, or the intra mark, is copied to the other three blocks, so that neighbouring
    // macroblocks can predict and test for intra block by block whichever vector type this one
    // has.
    for (std::size_t j : {i + 1, i + w2, i + w2 + 1}) {
        d->block_mv_x[j] = d->block_mv_x[i];
        d->block_mv_y[j] = d->block_mv_y[i];
    }
    return ReaderFailed(d) ? WMV_ERR_HEADER : WMV_OK;
}

// ---- Motion-compensation dispatch -------------------------------------------

void wmv_mc_block8(const WmvDecoder* d, const std::uint8_t* origin, std::int32_t stride, std::uint8_t* dst,
                   std::int32_t dst_stride, std::int32_t vx, std::int32_t vy, std::uint32_t bicubic) {
    // Vectors are in quarter pels. The arithmetic shift rounds down and the mask gives a fraction
    // of 0 to 3, which also fits negative values: -5 becomes -2 whole pels and fraction 3, and -8
    // + 3 = -5.
    const std::uint8_t* src = origin + static_cast<std::ptrdiff_t>(vy >> 2) * stride + (vx >> 2);
    const std::int32_t fx = vx & 3, fy = vy & 3;
    // Whole-pel vectors need no filter, so the rounding control has no part in them.
    if (fx == 0 && fy == 0) {
        for (int r = 0; r < 8; ++r, src += stride, dst += dst_stride) std::memcpy(dst, src, 8);
        return;
    }
    const WmvInterp8x8Fn f = bicubic == 1 ? d->mc->bicubic_8x8 : d->mc->bilinear_8x8;
    f(src, stride, dst, dst_stride, fx, fy, static_cast<std::int32_t>(d->rounding_control));
}

void wmv_mc_block16(const WmvDecoder* d, const std::uint8_t* origin, std::int32_t stride, std::uint8_t* dst,
                    std::int32_t dst_stride, std::int32_t vx, std::int32_t vy, std::uint32_t bicubic) {
    // One 16 x 16 prediction where the four quarters' formula is the same.
    if (bicubic == 1 || ((vx | vy) & 3) == 0) {
        const std::uint8_t* src = origin + static_cast<std::ptrdiff_t>(vy >> 2) * stride + (vx >> 2);
        if (((vx | vy) & 3) == 0) {
            for (int r = 0; r < 16; ++r, src += stride, dst += dst_stride) std::memcpy(dst, src, 16);
        } else {
            // This kernel gets the full vector rather than the masked fraction that the 8 x 8
            // kernels take, though the source pointer has already been moved by the whole pels.
            d->mc->bicubic_16(src, stride, dst, dst_stride, vx, vy, static_cast<std::int32_t>(d->rounding_control), 16);
        }
        return;
    }
    // What remains is the bilinear case with a fraction. It is done as four 8 x 8 predictions with
    // the same vector, each quarter's source and destination moved by 8 pels.
    const std::ptrdiff_t s8 = 8 * static_cast<std::ptrdiff_t>(stride);
    const std::ptrdiff_t d8 = 8 * static_cast<std::ptrdiff_t>(dst_stride);
    wmv_mc_block8(d, origin, stride, dst, dst_stride, vx, vy, bicubic);
    wmv_mc_block8(d, origin + 8, stride, dst + 8, dst_stride, vx, vy, bicubic);
    wmv_mc_block8(d, origin + s8 + 8, stride, dst + d8 + 8, dst_stride, vx, vy, bicubic);
    wmv_mc_block8(d, origin + s8, stride, dst + d8, dst_stride, vx, vy, bicubic);
}

// Remaps the reference picture in place through two lookup tables, so it must run once per coded
// picture, before prediction reads the reference. A second run would remap samples already
// changed.
void wmv_intensity_compensate(WmvDecoder* d) {
    if (d->coded_picture_type == kWmvPictureI || !d->intensity_comp) return;
    // Turns a six-bit field into a signed value: 40 becomes -24. The result is written back, and a
    // repeated call leaves it alone because it is then below 32.
    if (d->lum_shift > 31) d->lum_shift -= 64;
    std::int32_t scale = 0, shift = 0;
    // Scale 0 selects an inverting ramp: with a shift of 0, sample i maps to 255 - i. Otherwise
    // the scale is in units of 1/64 with 32 added, so a lum_scale of 32 gives 64, which leaves
    // samples unchanged apart from the shift.
    if (d->lum_scale == 0) {
        scale = -64;
        shift = 255 * 64 - 128 * d->lum_shift;
    } else {
        scale = d->lum_scale + 32;
        shift = 64 * d->lum_shift;
    }
    std::uint8_t luma[256], chroma[256];
    // Chroma is scaled about its midpoint 128 and takes no shift: with scale 48, 168 becomes 128 +
    // 30 = 158. The index into clip_table can fall outside 0 to 255, even below zero (scale 64 and
    // shift -24 give -24 for i = 0), so the pointer must allow for entries on both sides.
    for (std::int32_t i = 0; i < 256; ++i) {
        luma[i] = d->clip_table[(scale * i + shift + 32) >> 6];
        chroma[i] = d->clip_table[(scale * (i - 128) + 128 * 64 + 32) >> 6];
    }
    // The loops start at the beginning of each plane, not at the picture origin, so the border
    // samples that vectors can reach are remapped with the picture.
    const std::size_t ly = static_cast<std::size_t>(d->luma_stride) * static_cast<std::size_t>(d->luma_rows);
    const std::size_t lc = static_cast<std::size_t>(d->chroma_stride) * static_cast<std::size_t>(d->chroma_rows);
    for (std::size_t i = 0; i < ly; ++i) d->ref_y[i] = luma[d->ref_y[i]];
    for (std::size_t i = 0; i < lc; ++i) {
        d->ref_u[i] = chroma[d->ref_u[i]];
        d->ref_v[i] = chroma[d->ref_v[i]];
    }
}

// ---- Intra blocks inside P and B pictures -----------------------------------

namespace {

inline std::int32_t DcStepOf(const WmvDecoder* d, std::int32_t index) { return d->dequant_tables[index].dc_step; }

// V = S rescaled from the neighbour macroblock's quantisers to the current
// one's, or copied when the neighbour is inside the same macroblock.
void ScalePred(const WmvDecoder* d, bool same_mb, const std::int16_t* s, std::int16_t* v, const WmvMbInfo* cur,
               const WmvMbInfo* neighbour) {
    if (same_mb) {
        for (int k = 0; k < 16; ++k) v[k] = s[k];
        return;
    }
    // AC values scale with the ratio of the quantiser indices, while the DC uses the ratio of the
    // DC steps. For an AC value of 10 with neighbour index 8 and current index 4, the division
    // gets 80 and 4.
    const std::int32_t q = cur->dequant_index;
    const std::int32_t qn = neighbour->dequant_index;
    v[0] = static_cast<std::int16_t>(wmv_scaled_divide(s[0] * DcStepOf(d, qn), DcStepOf(d, q)));
    for (int k = 1; k < 16; ++k) v[k] = static_cast<std::int16_t>(wmv_scaled_divide(s[k] * qn, q));
    // Slot 8 repeats the DC of slot 0. The loop has just scaled it by the AC rule, so it must be
    // overwritten afterwards.
    v[8] = v[0];
}

// The same DC rescaling as in ScalePred, used here just to compare the neighbours on a common
// scale.
inline std::int16_t ScaleDc(const WmvDecoder* d, std::int32_t v, const WmvMbInfo* from, const WmvMbInfo* cur) {
    return static_cast<std::int16_t>(
        wmv_scaled_divide(v * DcStepOf(d, from->dequant_index), DcStepOf(d, cur->dequant_index)));
}

// The choice shared by the luma and chroma forms. b is the block number for
// the rescaling (4 for both chroma blocks).
std::uint32_t ChooseIntraPred(const WmvDecoder* d, const WmvMbInfo* m, std::int32_t b, const std::int16_t* upper,
                              const std::int16_t* left, std::int32_t upper_left_dc, bool up, bool lf,
                              std::int32_t* dir, std::uint32_t* from_top, std::int16_t* v) {
    const std::int16_t* n = nullptr;
    const std::ptrdiff_t w = d->mb_width;
    if (up) {
        n = upper;
        *dir = d->ac_pred_shift_top;
    }
    if (lf) {
        n = left;
        *dir = d->ac_pred_shift_left;
    }
    // With both neighbours available the DC gradients decide. Left was set last and stays the
    // choice on a tie. If the upper-left DC is 50, the left 52 and the upper 80, the left
    // difference 2 is below the upper difference 30, so the block is predicted from above.
    if (up && lf) {
        std::int32_t a = upper[d->ac_pred_offset_top];
        std::int32_t c = left[d->ac_pred_offset_left];
        std::int32_t bb = upper_left_dc;
        // Only values from another macroblock are rescaled. Block 0 and chroma have all three
        // neighbours outside; block 1 has its upper two in the macroblock above; block 2 has its
        // left two in the macroblock to the left; block 3 has all three inside and needs no
        // rescaling.
        if (b == 0 || b == 4 || b == 5) {
            a = ScaleDc(d, a, m - w, m);
            c = ScaleDc(d, c, m - 1, m);
            bb = ScaleDc(d, bb, m - w - 1, m);
        } else if (b == 1) {
            a = ScaleDc(d, a, m - w, m);
            bb = ScaleDc(d, bb, m - w, m);
        } else if (b == 2) {
            c = ScaleDc(d, c, m - 1, m);
            bb = ScaleDc(d, bb, m - 1, m);
        }
        const std::int32_t dc = bb - c < 0 ? c - bb : bb - c;
        const std::int32_t da = bb - a < 0 ? a - bb : bb - a;
        if (dc < da) {
            n = upper;
            *dir = d->ac_pred_shift_top;
        }
    }
    // With no intra neighbour, v and *dir are left untouched, so callers must set *dir beforehand
    // and use v only when the result is 1.
    if (!n) {
        *from_top = 1;
        return 0;
    }
    // Blocks 1 and 3 have their left neighbour in the same macroblock, blocks 2 and 3 their upper
    // one; those predictors are copied, the others rescaled.
    if (*dir == d->ac_pred_shift_left && n == left)
        ScalePred(d, b == 1 || b == 3, n, v, m, m - 1);
    else
        ScalePred(d, b == 2 || b == 3, n, v, m, m - w);
    // Without AC prediction the direction is withdrawn, but the DC in v still counts. This has to
    // follow the test above, which reads *dir.
    if (!m->ac_pred) *dir = -1;
    *from_top = n == upper ? 1 : 0;
    return 1;
}

}  // namespace

// Finds which neighbours of a luma block are intra and leaves the choice to ChooseIntraPred. The
// pointer e addresses the block's own 16 stored values, so the left neighbour is 16 values back
// and the upper one a whole block row back.
std::uint32_t wmv_intra_pred_luma(WmvDecoder* d, const WmvMbInfo* m, std::int16_t* e, std::int32_t b,
                                  std::int32_t bx, std::int32_t by, std::int32_t* dir, std::uint32_t* from_top,
                                  std::int16_t* v) {
    const std::int16_t* x = d->block_mv_x.get();
    const std::ptrdiff_t w2 = 2 * static_cast<std::ptrdiff_t>(d->mb_width);
    bool up = false, lf = false, ul = false;
    // Outside B pictures the intra marks are kept per 8 x 8 block, so one index step is one block.
    if (d->coded_picture_type != kWmvPictureB) {
        const std::ptrdiff_t i = static_cast<std::ptrdiff_t>(by) * w2 + bx;
        up = by > 0 && x[i - w2] == WMV_MV_INTRA;
        lf = bx > 0 && x[i - 1] == WMV_MV_INTRA;
        ul = by > 0 && bx > 0 && x[i - w2 - 1] == WMV_MV_INTRA;
    } else {
        // In B pictures block_mv_x is read with one entry per macroblock. Neighbours inside the
        // current macroblock count as intra, because the whole macroblock is. At 45 macroblocks
        // per row, block (5, 2) reads around entry 47, and its odd bx makes the left neighbour
        // available without a lookup.
        const std::ptrdiff_t w = d->mb_width;
        const std::ptrdiff_t j = static_cast<std::ptrdiff_t>(by >> 1) * w + (bx >> 1);
        up = (by & 1) || (by > 0 && x[j - w] == WMV_MV_INTRA);
        lf = (bx & 1) || (bx > 0 && x[j - 1] == WMV_MV_INTRA);
        ul = (bx & 1) || (by & 1) || (bx > 0 && by > 0 && x[j - w - 1] == WMV_MV_INTRA);
    }
    const std::int16_t* upper = e - 16 * w2;
    const std::int16_t* left = e - 16;
    // If the upper-left block is not intra its DC counts as 0, and the gradient comparison still
    // runs with that value.
    const std::int32_t ul_dc = (up && lf && ul) ? upper[-16 + d->ac_pred_offset_top] : 0;
    return ChooseIntraPred(d, m, b, upper, left, ul_dc, up, lf, dir, from_top, v);
}

// The same search on the macroblock grid, with one block per macroblock in each chroma store.
// Block number 4 is passed for U and V alike, so that every neighbour's DC is rescaled in the
// comparison.
std::uint32_t wmv_intra_pred_chroma(WmvDecoder* d, const WmvMbInfo* m, std::int16_t* e, std::int32_t c,
                                    std::int32_t r, std::int32_t* dir, std::uint32_t* from_top, std::int16_t* v) {
    const std::int16_t* x = d->mb_mv_x.get();
    const std::ptrdiff_t w = d->mb_width;
    const std::ptrdiff_t i = static_cast<std::ptrdiff_t>(r) * w + c;
    const bool up = r > 0 && x[i - w] == WMV_MV_INTRA;
    const bool lf = c > 0 && x[i - 1] == WMV_MV_INTRA;
    const bool ul = r > 0 && c > 0 && x[i - w - 1] == WMV_MV_INTRA;
    const std::int16_t* upper = e - 16 * w;
    const std::int16_t* left = e - 16;
    const std::int32_t ul_dc = (up && lf && ul) ? upper[-16 + d->ac_pred_offset_top] : 0;
    return ChooseIntraPred(d, m, 4, upper, left, ul_dc, up, lf, dir, from_top, v);
}

// ---- Block reconstruction ----------------------------------------------------

WmvInterState wmv_start_inter_macroblock(const WmvDecoder* d, const WmvMbInfo* m) {
    WmvInterState s{};
    s.transform = d->transform_type_per_mb ? static_cast<std::int32_t>(wmv_mb_transform(m->mb_flags)) : d->frame_transform_type;
    s.pattern = static_cast<std::int32_t>(wmv_mb_pattern(m->mb_flags));
    // With a transform type per macroblock, the first coded inter block takes its type and pattern
    // from the header symbol. With a frame-wide type there is no such symbol, so the flag starts
    // false and half patterns are read from the first block on.
    s.first = d->transform_type_per_mb != 0;
    const std::uint32_t t = wmv_mb_ac_table(m->mb_flags);
    const std::uint32_t table = t > 2 ? 2 : t;
    s.inter_set = d->per_mb_ac_table ? &d->ac_table_sets[table] : &d->picture_ac_sets[0];
    s.intra_set = d->per_mb_ac_table ? &d->intra_ac_table_sets[table] : &d->picture_intra_ac_sets[0];
    // The index is kept within 1 to 62, the range that quantisers 1 to 31 with the half step
    // produce: 2 * 31 - 1 + 1 = 62.
    const std::int32_t qi = m->dequant_index < 1 ? 1 : (m->dequant_index > 62 ? 62 : m->dequant_index);
    s.q = &d->dequant_tables[qi];
    return s;
}

namespace {

// '0' both halves, '10' the second only, '11' the first only.
std::int32_t ReadHalvesPattern(WmvDecoder* d) {
    if (Bits(d, 1) == 0) return 3;
    return Bits(d, 1) ? 2 : 1;
}

// The 8 x 8 inverse-transform output of a block of the 32-bit family,
// narrowed to 16 bits element by element.
void Narrow(const std::int32_t* in, std::int16_t* out) {
    for (int i = 0; i < 64; ++i) out[i] = static_cast<std::int16_t>(in[i]);
}

}  // namespace

// Decodes one coded block into 64 residual values in r. The state s must be the same object for
// the macroblock's blocks in stream order, since its first flag and last transform decide which
// symbols come next.
WmvStatus wmv_decode_inter_residual(WmvDecoder* d, WmvMbInfo* m, WmvInterState* s, std::int32_t b,
                                    std::int16_t* r) {
    // Later blocks of a macroblock with block-level transforms each read a symbol of their own;
    // the first one already has its type from the header.
    if ((m->mb_flags & kWmvMbBlockTransforms) && !s->first) {
        const std::uint32_t t = wmv_decode_vlc(d->ttblk_vlc, d->bit_reader) & 7u;
        s->transform = kTransformOfSymbol[t];
        s->pattern = kPatternOfSymbol[t];
    }
    m->block_transform[b] = static_cast<std::uint8_t>(s->transform);
    const bool integer = d->coefs_16bit != 0;
    WmvStatus status = WMV_OK;
    alignas(16) std::int32_t wide[64];
    // The 8 x 8 transform writes the whole block, so r needs no clearing here, unlike the split
    // transforms below.
    if (s->transform == 0) {
        m->block_pattern[b] = 1;
        status = d->decode_block_coefs(d, s->inter_set, d->scan_inter_8x8, 0, s->q);
        if (integer) {
            d->idct_inter_8x8_16(d->coef_block16, r, 8, d->coef_row_mask);
        } else {
            d->idct_inter_8x8(d->coef_block, d->coef_block, 8, d->coef_row_mask);
            Narrow(d->coef_block, r);
        }
        s->first = false;
        return b == 5 ? status : WMV_OK;
    }
    // The 32-bit values only serve the DCT family.
    if (!integer) wmv_clear_block32(wide);
    // The split transforms run just for the coded parts. The uncoded halves or quarters keep these
    // zeros and so add nothing to the prediction.
    wmv_clear_block16(r);
    if (s->transform == 1 || s->transform == 2) {
        std::int32_t p = 0;
        // The two stream forms differ for later blocks with block-level transforms. With rtm_flag
        // set, the pattern comes from the block symbol read above; without it, separate bits are
        // read even then. In both forms the first block uses the header's pattern, and a
        // frame-wide type reads the bits.
        if (d->rtm_flag)
            p = (!s->first && !(m->mb_flags & kWmvMbBlockTransforms)) ? ReadHalvesPattern(d) : s->pattern;
        else
            p = s->first ? s->pattern : ReadHalvesPattern(d);
        m->block_pattern[b] = static_cast<std::uint8_t>(p);
        const std::uint8_t* scan = s->transform == 1 ? d->scan_8x4 : d->scan_4x8;
        for (int h = 0; h < 2; ++h) {
            // The higher bit stands for the first half: pattern 2 decodes h = 0 alone, pattern 1
            // decodes h = 1 alone, and 3 decodes both.
            if (!((p >> (1 - h)) & 1)) continue;
            d->decode_block_coefs(d, s->inter_set, scan, s->transform, s->q);
            if (integer)
                (s->transform == 1 ? d->idct_8x4_16 : d->idct_4x8_16)(r, 8, d->coef_block16, h);
            else
                (s->transform == 1 ? d->idct_8x4 : d->idct_4x8)(wide, 8, d->coef_block, h);
        }
    } else {
        // The symbol is stored minus one, as a block with no coded quarter needs no pattern.
        // Symbol 4 gives 5, binary 0101; read from the highest bit, that codes quarters 1 and 3.
        const std::int32_t p = static_cast<std::int32_t>(wmv_decode_vlc(d->subblkpat_vlc, d->bit_reader) & 15u) + 1;
        m->block_pattern[b] = static_cast<std::uint8_t>(p);
        for (int q = 0; q < 4; ++q) {
            if (!((p >> (3 - q)) & 1)) continue;
            d->decode_block_coefs(d, s->inter_set, d->scan_4x4, 4, s->q);
            if (integer)
                d->idct_4x4_16(r, 8, d->coef_block16, q);
            else
                d->idct_4x4(wide, 8, d->coef_block, q);
        }
    }
    if (!integer) Narrow(wide, r);
    s->first = false;
    return WMV_OK;
}

namespace {

// An intra block of a P or B picture: its 16-bit values, the overlap copy,
// and 128 + values in the frame.
void IntraBlock(WmvDecoder* d, WmvMbInfo* m, const WmvInterState& s, std::int32_t b, std::int32_t c, std::int32_t r,
                std::uint8_t* dst, std::int32_t stride) {
    std::int16_t v[16];
    // These defaults hold when no neighbour can predict the block, because the search then leaves
    // dir as it is.
    std::int32_t dir = -1;
    std::uint32_t from_top = 1;
    std::int16_t* e = nullptr;
    std::uint32_t have = 0;
    if (b < 4) {
        const std::int32_t bx = 2 * c + (b & 1), by = 2 * r + (b >> 1);
        // Each block owns 16 stored prediction values, laid out in the same raster as the block
        // vectors.
        e = d->wmv3_intra_pred_y + 16 * (static_cast<std::ptrdiff_t>(by) * 2 * d->mb_width + bx);
        have = wmv_intra_pred_luma(d, m, e, b, bx, by, &dir, &from_top, v);
    } else {
        std::int16_t* store = b == 4 ? d->wmv3_intra_pred_u : d->wmv3_intra_pred_v;
        e = store + 16 * (static_cast<std::ptrdiff_t>(r) * d->mb_width + c);
        have = wmv_intra_pred_chroma(d, m, e, c, r, &dir, &from_top, v);
    }
    // Luma blocks use the intra coefficient tables, chroma blocks the inter ones. The call is made
    // for uncoded blocks too, with the coded bit as an argument, and the predictor is passed as
    // null when no neighbour was found.
    wmv_decode_pb_intra_block(d, b < 4 ? s.intra_set : s.inter_set, b, d->scan_inter_8x8,
                              (m->coded_blocks >> b) & 1u, have ? v : nullptr, from_top, dir, e, 0, s.q);
    std::int16_t* values = d->coef_block16;
    // Intra blocks take the 16-bit coefficient buffer whatever coefs_16bit says, and the transform
    // overwrites it in place.
    d->idct_inter_8x8_x8(values, values, 8, d->coef_row_mask);
    // Overlap smoothing needs the signed values before 128 is added and they are clamped, so they
    // are copied here. Luma has one buffer for blocks 0 and 1 and one for blocks 2 and 3, with 16
    // values per macroblock in each line; chroma has 8.
    if (d->overlap_picture) {
        std::int16_t* o = nullptr;
        std::ptrdiff_t row_values = 0;
        if (b < 4) {
            o = (b < 2 ? d->overlap_luma_upper : d->overlap_luma_lower) + 8 * (2 * c + (b & 1));
            row_values = 16 * d->mb_width;
        } else {
            o = (b == 4 ? d->overlap_u_cur : d->overlap_v_cur) + 8 * c;
            row_values = 8 * d->mb_width;
        }
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) o[y * row_values + x] = values[8 * y + x];
    }
    // Damaged blocks reach the whole 16-bit range, past the clip table's:
    // the kernel clamps 128 + values in full width.
    d->kernels->store_block_8x8(dst, stride, values, 8);
    m->block_transform[b] = 0;
}

}  // namespace

void wmv_mc_luma_block(WmvDecoder* d, std::uint8_t* dst, const std::int16_t* residual, std::int32_t bx,
                       std::int32_t by) {
    const std::size_t i = BlockIndex(d, bx, by);
    const std::int32_t ls = d->luma_stride;
    // A block marked intra has no vector, so it gets a flat 128 as its prediction and the
    // residual, if given, goes on top.
    if (d->block_mv_x[i] == WMV_MV_INTRA) {
        for (int r = 0; r < 8; ++r)
            for (int c = 0; c < 8; ++c) dst[r * ls + c] = 128;
    } else {
        std::int32_t vx = d->block_mv_x[i], vy = d->block_mv_y[i];
        // The clamp works on local copies. The stored vector must stay unclamped, since later
        // blocks take their predictors from it.
        wmv_clamp_mv_to_picture(d, &vx, &vy, bx >> 1, by >> 1);
        const std::uint8_t* origin = d->ref_y_origin + static_cast<std::ptrdiff_t>(8 * by) * ls + 8 * bx;
        wmv_mc_block8(d, origin, ls, dst, ls, vx, vy, d->mc_filter_bicubic);
    }
    // A null residual means the block has no coefficients and the prediction is final.
    if (residual) d->mc->add_residual_8x8(dst, dst, residual, ls);
}

void wmv_mc_chroma_block(WmvDecoder* d, std::uint8_t* dst, const std::int16_t* residual, std::int32_t m,
                         const std::uint8_t* origin) {
    const std::int32_t cs = d->chroma_stride;
    const std::int16_t cx = d->mb_mv_x[static_cast<std::size_t>(m)];
    if (cx == WMV_MV_INTRA) {
        for (int r = 0; r < 8; ++r)
            for (int c = 0; c < 8; ++c) dst[r * cs + c] = 128;
    } else {
        // Chroma uses the bilinear filter whatever the luma filter is. The origin already points
        // at this block in the reference plane, and the vector is used as stored.
        wmv_mc_block8(d, origin, cs, dst, cs, cx, d->mb_mv_y[static_cast<std::size_t>(m)], 0);
    }
    if (residual) d->mc->add_residual_8x8(dst, dst, residual, cs);
}

void wmv_predict_1mv_macroblock(WmvDecoder* d, std::uint8_t* y, std::uint8_t* u, std::uint8_t* v, std::int32_t c,
                                std::int32_t r) {
    const std::size_t i = BlockIndex(d, 2 * c, 2 * r);
    const std::int32_t ls = d->luma_stride, cs = d->chroma_stride;
    // No vector prediction is made here for B pictures or intra macroblocks; a flat 128 is written
    // to all three planes instead.
    if (d->coded_picture_type == kWmvPictureB || d->block_mv_x[i] == WMV_MV_INTRA) {
        for (int row = 0; row < 16; ++row)
            for (int col = 0; col < 16; ++col) y[row * ls + col] = 128;
        for (int row = 0; row < 8; ++row)
            for (int col = 0; col < 8; ++col) u[row * cs + col] = v[row * cs + col] = 128;
        return;
    }
    std::int32_t vx = d->block_mv_x[i], vy = d->block_mv_y[i];
    wmv_clamp_mv_to_picture(d, &vx, &vy, c, r);
    wmv_mc_block16(d, d->ref_y_origin + static_cast<std::ptrdiff_t>(16 * r) * ls + 16 * c, ls, y, ls, vx, vy,
                   d->mc_filter_bicubic);
    const std::size_t m = static_cast<std::size_t>(r) * static_cast<std::size_t>(d->mb_width) + static_cast<std::size_t>(c);
    // The chroma planes carry a border of 16 samples above and to the left, which the offset
    // skips. Macroblock column 2, row 1 starts 24 lines down and 32 samples in.
    const std::ptrdiff_t co = static_cast<std::ptrdiff_t>(8 * r + 16) * cs + 8 * c + 16;
    wmv_mc_block8(d, d->ref_u + co, cs, u, cs, d->mb_mv_x[m], d->mb_mv_y[m], 0);
    wmv_mc_block8(d, d->ref_v + co, cs, v, cs, d->mb_mv_x[m], d->mb_mv_y[m], 0);
}

// Predicts the whole macroblock first, then adds each coded block's residual in place. The intra
// flag comes from the scratch word, so the header of this same macroblock must be the last one
// decoded.
WmvStatus wmv_reconstruct_1mv_macroblock(WmvDecoder* d, WmvMbInfo* m, std::uint8_t* y, std::uint8_t* u,
                                         std::uint8_t* v, std::int32_t c, std::int32_t r) {
    const bool intra = wmv_mv_intra(d->wmv3_mb_scratch[0]);
    WmvInterState s = wmv_start_inter_macroblock(d, m);
    // An intra macroblock's blocks are stored whole below.
    if (!intra) wmv_predict_1mv_macroblock(d, y, u, v, c, r);
    const std::int32_t ls = d->luma_stride, cs = d->chroma_stride;
    alignas(16) std::int16_t residual[64];
    for (std::int32_t b = 0; b < 6; ++b) {
        const bool coded = (m->coded_blocks >> b) & 1u;
        m->block_pattern[b] = coded ? 1 : 0;
        std::uint8_t* dst = b < 4 ? y + 8 * (b & 1) + static_cast<std::ptrdiff_t>(8 * (b >> 1)) * ls : (b == 4 ? u : v);
        const std::int32_t stride = b < 4 ? ls : cs;
        // Intra blocks are rebuilt even when uncoded, because their DC can come from prediction
        // alone.
        if (intra) {
            IntraBlock(d, m, s, b, c, r, dst, stride);
            continue;
        }
        if (!coded) {
            m->block_transform[b] = 0;
            continue;
        }
        // Passing the same state on lets the first coded block use the header's transform and the
        // later ones their own.
        const WmvStatus st = wmv_decode_inter_residual(d, m, &s, b, residual);
        if (st != WMV_OK) return st;
        d->mc->add_residual_8x8(dst, dst, residual, stride);
    }
    return WMV_OK;
}

// Works block by block, as each luma block can have its own vector or be intra. The chroma vectors
// must have been derived beforehand, since they decide how blocks 4 and 5 are built.
WmvStatus wmv_reconstruct_4mv_macroblock(WmvDecoder* d, WmvMbInfo* m, std::uint8_t* y, std::uint8_t* u,
                                         std::uint8_t* v, std::int32_t c, std::int32_t r) {
    WmvInterState s = wmv_start_inter_macroblock(d, m);
    const std::int32_t ls = d->luma_stride, cs = d->chroma_stride;
    alignas(16) std::int16_t residual[64];
    for (std::int32_t b = 0; b < 4; ++b) {
        const std::int32_t bx = 2 * c + (b & 1), by = 2 * r + (b >> 1);
        const bool coded = (m->coded_blocks >> b) & 1u;
        m->block_pattern[b] = coded ? 1 : 0;
        std::uint8_t* dst = y + 8 * (b & 1) + static_cast<std::ptrdiff_t>(8 * (b >> 1)) * ls;
        // The intra flag is taken per block from the four scratch words that the header filled.
        if (wmv_mv_intra(d->wmv3_mb_scratch[static_cast<std::size_t>(b)])) {
            IntraBlock(d, m, s, b, c, r, dst, ls);
        } else if (!coded) {
            m->block_transform[b] = 0;
            wmv_mc_luma_block(d, dst, nullptr, bx, by);
        } else {
            wmv_decode_inter_residual(d, m, &s, b, residual);
            wmv_mc_luma_block(d, dst, residual, bx, by);
        }
    }
    const std::int32_t mi = r * d->mb_width + c;
    const std::ptrdiff_t co = static_cast<std::ptrdiff_t>(8 * r + 16) * cs + 8 * c + 16;
    // Chroma is intra or inter for both blocks together, according to the mark in the derived
    // chroma vector rather than a single luma block.
    const bool chroma_intra = d->mb_mv_x[static_cast<std::size_t>(mi)] == WMV_MV_INTRA;
    for (std::int32_t b = 4; b < 6; ++b) {
        const bool coded = (m->coded_blocks >> b) & 1u;
        m->block_pattern[b] = coded ? 1 : 0;
        std::uint8_t* dst = b == 4 ? u : v;
        if (chroma_intra) {
            IntraBlock(d, m, s, b, c, r, dst, cs);
            continue;
        }
        const std::uint8_t* origin = (b == 4 ? d->ref_u : d->ref_v) + co;
        if (!coded) {
            m->block_transform[b] = 0;
            wmv_mc_chroma_block(d, dst, nullptr, mi, origin);
            continue;
        }
        const WmvStatus st = wmv_decode_inter_residual(d, m, &s, b, residual);
        if (st != WMV_OK) return st;
        wmv_mc_chroma_block(d, dst, residual, mi, origin);
    }
    return WMV_OK;
}

// ---- The picture loop ----------------------------------------------------------

WmvStatus wmv_decode_p_picture(WmvDecoder* d) {
    const std::uint32_t ac = d->ac_table_index > 2 ? 2 : d->ac_table_index;
    d->picture_ac_sets[0] = d->ac_table_sets[ac];
    d->picture_intra_ac_sets[0] = d->intra_ac_table_sets[ac];
    const std::uint32_t dc = d->dc_table_index & 1;
    // The DC tables come in pairs of luma and chroma: index 1 selects tables 2 and 3.
    d->dc_vlc_luma = d->vlc_dc_tables[2 * dc];
    d->dc_vlc_chroma = d->vlc_dc_tables[2 * dc + 1];
    // Bicubic is the luma filter in each mode but the bilinear half-pel one.
    d->mc_filter_bicubic = d->mv_mode == MVMODE_1MV_HALFPEL_BILINEAR ? 0 : 1;
    wmv_set_quantizer(d, d->quantizer);
    if (d->x8_state) {
        d->x8_state->halfpel_mv = (d->mv_mode == MVMODE_1MV_HALFPEL || d->mv_mode == MVMODE_1MV_HALFPEL_BILINEAR) ? 1 : 0;
        wmv_reset_x8_model(d->x8_state, d->quantizer, 1);
    }
    wmv_select_transform_vlcs(d, d->quantizer);

    const std::int32_t ls = d->luma_stride, cs = d->chroma_stride;
    for (std::int32_t r = 0; r < d->mb_height; ++r) {
        if (d->sync_marker && wmv_read_row_sync_marker(d, r) != WMV_OK) return WMV_ERR_BITSTREAM;
        std::uint8_t* y = d->cur_y + d->luma_origin + static_cast<std::ptrdiff_t>(16 * r) * ls;
        std::uint8_t* u = d->cur_u + d->chroma_origin + static_cast<std::ptrdiff_t>(8 * r) * cs;
        std::uint8_t* v = d->cur_v + d->chroma_origin + static_cast<std::ptrdiff_t>(8 * r) * cs;
        for (std::int32_t c = 0; c < d->mb_width; ++c, y += 16, u += 8, v += 8) {
            WmvMbInfo* m = &d->mb_info[static_cast<std::size_t>(r * d->mb_width + c)];
            WmvStatus s = wmv_decode_p_mb_header(d, m, c, r);
            if (s != WMV_OK) return s;
            const bool one = (m->mv_type_flags & 1) == 0;
            // This has to come after the header, which stores the block vectors, and before
            // reconstruction, which reads the chroma vector and its intra mark.
            wmv_derive_chroma_mv(d, c, r, one ? 1 : 0);
            if (one) {
                const std::size_t mi = static_cast<std::size_t>(r * d->mb_width + c);
                // An uncoded inter macroblock needs nothing more from the stream, so its
                // prediction is the result. An uncoded intra one must still go through full
                // reconstruction for its predicted DC.
                if ((m->mb_flags & kWmvMbNotCoded) && d->mb_mv_x[mi] != WMV_MV_INTRA) {
                    // The records are cleared because no reconstruction routine will set them for
                    // this macroblock.
                    for (int b = 0; b < 6; ++b) m->block_transform[b] = m->block_pattern[b] = 0;
                    const std::size_t i = BlockIndex(d, 2 * c, 2 * r);
                    // A zero luma vector makes the prediction a plain copy of the same place in
                    // the reference.
                    if (d->block_mv_x[i] == 0 && d->block_mv_y[i] == 0) {
                        const std::ptrdiff_t co = static_cast<std::ptrdiff_t>(8 * r + 16) * cs + 8 * c + 16;
                        d->mc->copy_macroblock(y, u, v, d->ref_y_origin + static_cast<std::ptrdiff_t>(16 * r) * ls + 16 * c,
                                               d->ref_u + co, d->ref_v + co, ls, cs);
                    } else {
                        wmv_predict_1mv_macroblock(d, y, u, v, c, r);
                    }
                } else {
                    s = wmv_reconstruct_1mv_macroblock(d, m, y, u, v, c, r);
                }
            } else {
                s = wmv_reconstruct_4mv_macroblock(d, m, y, u, v, c, r);
            }
            if (s != WMV_OK) return s;
        }
        // IntraBlock places its overlap values by column alone, so the row must be smoothed before
        // the next row's blocks are stored.
        if (d->overlap_picture)
            wmv_overlap_smooth_row(d, r, d->cur_y + d->luma_origin + static_cast<std::ptrdiff_t>(16 * r) * ls,
                                   d->cur_u + d->chroma_origin + static_cast<std::ptrdiff_t>(8 * r) * cs,
                                   d->cur_v + d->chroma_origin + static_cast<std::ptrdiff_t>(8 * r) * cs, d->mb_height);
    }
    // One more call, with a row number equal to the picture height, follows the last macroblock
    // row.
    if (d->overlap_picture) {
        const std::int32_t r = d->mb_height;
        wmv_overlap_smooth_row(d, r, d->cur_y + d->luma_origin + static_cast<std::ptrdiff_t>(16 * r) * ls,
                               d->cur_u + d->chroma_origin + static_cast<std::ptrdiff_t>(8 * r) * cs,
                               d->cur_v + d->chroma_origin + static_cast<std::ptrdiff_t>(8 * r) * cs, d->mb_height);
    }
    // Records for each macroblock whether this picture coded it as inter, for B pictures that use
    // it as an anchor. The flag is set or cleared in turn, so nothing remains from an earlier
    // anchor.
    if (d->b_frames_possible) {
        for (std::int32_t i = 0; i < d->mb_count; ++i) {
            std::uint32_t& w = d->mb_b_info[static_cast<std::size_t>(i)].words[0];
            if (d->mb_mv_x[static_cast<std::size_t>(i)] != WMV_MV_INTRA)
                w |= kWmvBAnchorInter;
            else
                w &= ~kWmvBAnchorInter;
        }
    }
    d->output_in_display = 0;
    return WMV_OK;
}
