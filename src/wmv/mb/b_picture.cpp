// WMV3 progressive B pictures: direct, interpolated, forward, backward and
// intra macroblocks predicted from the past anchor (ref_frame) and the next
// one (future_frame), which stay untouched.
#include "wmv/wmv_layers.h"

namespace {

// These values sit in the kWmvMbBTypeMask field of b_mode_flags. Zero there means "not direct",
// with the real kind still to be read.
constexpr std::int32_t kDirect = 1;
constexpr std::int32_t kInterpolated = 2;
constexpr std::int32_t kBackward = 3;
constexpr std::int32_t kForward = 4;

inline bool ReaderFailed(const WmvDecoder* d) { return d->bit_reader->status != kWmvReaderOk; }
inline std::uint32_t Bits(WmvDecoder* d, std::uint32_t n) { return wmv_read_bits(d->bit_reader, n); }

// Both tables are indexed by the low three bits of the transform-type symbol, and their results go
// to separate flag fields. Symbol 5, for instance, gives transform 2 with pattern 2.
constexpr std::uint8_t kTransformOfSymbol[8] = {0, 1, 1, 1, 2, 2, 2, 4};
constexpr std::uint8_t kPatternOfSymbol[8] = {0, 1, 2, 3, 1, 2, 3, 0};

inline std::int32_t Kind(const WmvMbInfo* m) { return static_cast<std::int32_t>(m->b_mode_flags & kWmvMbBTypeMask); }
inline void SetKind(WmvMbInfo* m, std::int32_t k) { m->b_mode_flags = (m->b_mode_flags & ~kWmvMbBTypeMask) | static_cast<std::uint32_t>(k); }

// The differentials of a word as signed values.
inline void Differential(std::uint32_t w, std::int32_t* dx, std::int32_t* dy) {
    *dx = static_cast<std::int16_t>(w & kWmvMvXMask);
    // The vertical field has 12 bits, so its sign is extended by hand: 0xFFF becomes 4095 - 4096 =
    // -1, and 0x800 becomes -2048.
    std::int32_t y = static_cast<std::int32_t>((w >> kWmvMvYShift) & kWmvMvYField);
    *dy = (y & 0x800) ? y - 0x1000 : y;
}

// Both differentials doubled, in their 16- and 12-bit fields.
inline std::uint32_t Doubled(std::uint32_t w) {
    // The flag bits are carried over unchanged, so the intra and "more" tests still work on the
    // doubled word. A vertical -3 (0xFFD) becomes -6 (0xFFA); a result too large for its field
    // wraps.
    std::int32_t dx = 0, dy = 0;
    Differential(w, &dx, &dy);
    return (w & kWmvMvFlagsMask) | (static_cast<std::uint32_t>(2 * dx) & kWmvMvXMask) |
           ((static_cast<std::uint32_t>(2 * dy) & kWmvMvYField) << kWmvMvYShift);
}

// p + d in the picture's vector range, in 16 bits.
inline void Wrap(const WmvDecoder* d, std::int32_t px, std::int32_t py, std::uint32_t w, std::int32_t* vx,
                 std::int32_t* vy) {
    // Adding the range first makes the sum non-negative for the mask, and taking it off again
    // recentres the result. With range 64 and mask 127, a predictor of 60 plus 10 gives 134 & 127
    // = 6, and so -58: the vector wraps round and is not clamped.
    std::int32_t dx = 0, dy = 0;
    Differential(w, &dx, &dy);
    *vx = static_cast<std::int16_t>(((dx + d->mv_range_x + px) & d->mv_mask_x) - d->mv_range_x);
    *vy = static_cast<std::int16_t>(((dy + d->mv_range_y + py) & d->mv_mask_y) - d->mv_range_y);
}

}  // namespace

// Reads the macroblock's kind, vector words, coded-block pattern and transform type; the picture
// loop turns the words into vectors. The caller must have cleared both words and kWmvMbNotCoded,
// because a skipped macroblock leaves the words alone and this function sets the flag but does not
// clear it on every path.
WmvStatus wmv_decode_b_mb_header(WmvDecoder* d, WmvMbInfo* m, std::int32_t, std::int32_t) {
    std::uint32_t* words = d->wmv3_mb_scratch.get();
    m->mv_type_flags = 0;
    m->mb_flags &= ~(kWmvMbBlockTransforms | kWmvMbAcTableMask);
    for (auto& t : m->block_transform) t = 0;
    // Quantiser 5 gives index 9, or 10 with a half step of 1.
    m->dequant_index = 2 * d->quantizer - 1 + static_cast<std::int32_t>(d->half_step);
    // When the direct or skip plane is not raw, its bit is not in the macroblock layer, and the
    // value already held in the macroblock's flags is used as it stands.
    if (d->direct_bitplane_mode == BITPLANE_RAW) SetKind(m, Bits(d, 1) ? kDirect : 0);
    if (d->skip_bitplane_mode == BITPLANE_RAW) m->mb_flags = (m->mb_flags & ~kWmvMbSkipped) | Bits(d, 1);
    const bool skipped = m->mb_flags & kWmvMbSkipped;
    // A direct macroblock codes no vector, so "more" is set by hand to send it down the path that
    // reads the coded-block pattern.
    if (Kind(m) == kDirect) {
        words[0] |= kWmvMvMore;
    } else {
        // The first vector comes before the type bits, because an intra marker in it means that no
        // type bits follow. A skipped macroblock has no vector but still codes its type.
        if (!skipped) wmv_decode_mv_delta(d, d->mv_table, 0, &words[0]);
        if (Kind(m) != kDirect) {
            if (wmv_mv_intra(words[0])) {
                SetKind(m, kBackward);
            } else if (Bits(d, 1) == 0) {
                // The codes are 0, 10 and 11. The last means interpolated; what the first two mean
                // is set for the picture in wmv_decode_b_picture.
                SetKind(m, d->bmv_type_code0);
            } else {
                SetKind(m, Bits(d, 1) ? kInterpolated : d->bmv_type_code10);
            }
        }
    }
    for (auto& p : m->block_pattern) p = 0;
    if (skipped) {
        m->coded_blocks = 0;
        return ReaderFailed(d) ? WMV_ERR_BITSTREAM : WMV_OK;
    }
    const bool intra = wmv_mv_intra(words[0]);
    std::uint32_t cbp = 0;
    // Without "more" there is no pattern and cbp stays 0. An intra macroblock still has its
    // quantiser, if dquant_frame is set, and its AC prediction flag.
    if (!wmv_mv_more(words[0])) {
        m->mb_flags |= kWmvMbNotCoded;
        if (intra) {
            if (d->dquant_frame && wmv_decode_mb_quant(d, m) != WMV_OK) return WMV_ERR_BITSTREAM;
            m->ac_pred = static_cast<std::uint8_t>(Bits(d, 1));
        }
    } else {
        bool read_rest = true;
        if (Kind(m) == kInterpolated) {
            // For an interpolated macroblock the first word is the backward vector and this second
            // one the forward vector. Its own "more" bit decides whether a pattern follows.
            // Neither word may be intra, as the macroblock is predicted from both anchors.
            wmv_decode_mv_delta(d, d->mv_table, 0, &words[1]);
            if (wmv_mv_intra(words[1]) || intra) return WMV_ERR_BITSTREAM;
            if (!wmv_mv_more(words[1])) {
                m->mb_flags |= kWmvMbNotCoded;
                read_rest = false;
            }
        }
        if (read_rest) {
            if (intra) m->ac_pred = static_cast<std::uint8_t>(Bits(d, 1));
            cbp = wmv_decode_vlc(d->cbp_table, d->bit_reader) & 63u;
            if (d->dquant_frame) {
                if (wmv_decode_mb_quant(d, m) != WMV_OK) return WMV_ERR_BITSTREAM;
                m->mb_flags &= ~kWmvMbNotCoded;
            }
            if (d->per_mb_ac_table) {
                // The codes 0, 10 and 11 give 0, 1 and 2, kept in the macroblock's flags for the
                // block decoding.
                std::uint32_t t = Bits(d, 1);
                if (t) t += Bits(d, 1);
                m->mb_flags |= t << kWmvMbAcTableShift;
            }
            if (!intra && d->transform_type_per_mb) {
                const std::uint32_t t = wmv_decode_vlc(d->ttmb_vlc, d->bit_reader) & 15u;
                m->mb_flags &= ~(kWmvMbBlockTransforms | kWmvMbTransformMask | kWmvMbPatternMask);
                // Symbols 0..7 and 8..15 share the tables above and differ in this flag: 5 and 13
                // both give transform 2 and pattern 2, but 5 also sets kWmvMbBlockTransforms.
                if (t < 8) m->mb_flags |= kWmvMbBlockTransforms;
                m->mb_flags |= static_cast<std::uint32_t>(kTransformOfSymbol[t & 7]) << kWmvMbTransformShift;
                m->mb_flags |= static_cast<std::uint32_t>(kPatternOfSymbol[t & 7]) << kWmvMbPatternShift;
            }
        }
    }
    m->coded_blocks = static_cast<std::uint8_t>(cbp);
    // Bit i belongs to block i, so a pattern of 17 marks blocks 0 and 4. IntraBlock reads
    // coded_blocks the other way round, with block 0 in bit 5.
    for (int i = 0; i < 6; ++i) m->block_pattern[i] = static_cast<std::uint8_t>((cbp >> i) & 1u);
    return ReaderFailed(d) ? WMV_ERR_BITSTREAM : WMV_OK;
}

namespace {

// One direction's prediction of the whole macroblock from an anchor.
void PredictFrom(WmvDecoder* d, bool future, std::int32_t vx, std::int32_t vy, std::int32_t mx, std::int32_t my,
                 std::uint8_t* y, std::uint8_t* u, std::uint8_t* v, std::int32_t ys, std::int32_t cs) {
    // The luma pointers already stand at the picture's origin, while the chroma planes need 16
    // rows and 16 columns added. The anchor is only read; the output goes to y, u and v with the
    // strides ys and cs.
    const std::int32_t ls = d->luma_stride, chs = d->chroma_stride;
    const std::uint8_t* luma = (future ? d->future_y_origin : d->ref_y_origin) + static_cast<std::ptrdiff_t>(16 * my) * ls + 16 * mx;
    wmv_mc_block16(d, luma, ls, y, ys, vx, vy, d->mc_filter_bicubic);
    std::int32_t cx = vx, cy = vy;
    // The chroma vector is derived from the luma vector as passed in, which the caller has already
    // clamped.
    wmv_round_chroma_mv(d, &cx, &cy);
    const std::ptrdiff_t co = static_cast<std::ptrdiff_t>(8 * my + 16) * chs + 8 * mx + 16;
    wmv_mc_block8(d, (future ? d->future_u : d->ref_u) + co, chs, u, cs, cx, cy, 0);
    wmv_mc_block8(d, (future ? d->future_v : d->ref_v) + co, chs, v, cs, cx, cy, 0);
}

}  // namespace

WmvStatus wmv_reconstruct_b_mb(WmvDecoder* d, std::int32_t mx, std::int32_t my, WmvMbInfo* m, std::uint8_t* y,
                               std::uint8_t* u, std::uint8_t* v, std::int32_t f0x, std::int32_t f0y,
                               std::int32_t b0x, std::int32_t b0y) {
    // Builds the prediction in the picture itself and then adds the residual of the coded blocks.
    // A one-way macroblock passes its vector in the first pair, whichever its direction, and the
    // second pair is ignored. The state s is shared by the six residual calls below, so it is set
    // up once per macroblock.
    WmvInterState s = wmv_start_inter_macroblock(d, m);
    const std::int32_t ls = d->luma_stride, cs = d->chroma_stride;
    const std::int32_t kind = Kind(m);
    if (kind == kForward || kind == kBackward) {
        // Clamping works on copies, so the caller goes on to store the unclamped vectors for
        // predicting later macroblocks.
        std::int32_t vx = f0x, vy = f0y;
        wmv_clamp_mv_to_picture(d, &vx, &vy, mx, my);
        PredictFrom(d, kind == kBackward, vx, vy, mx, my, y, u, v, ls, cs);
    } else {
        std::int32_t fx = f0x, fy = f0y, bx = b0x, by = b0y;
        wmv_clamp_mv_to_picture(d, &fx, &fy, mx, my);
        wmv_clamp_mv_to_picture(d, &bx, &by, mx, my);
        // Holds the backward prediction: 256 bytes of luma with stride 16, then U at 256 and V at
        // 320 with stride 8.
        alignas(16) std::uint8_t work[16 * 16 + 2 * 8 * 8];
        // The forward prediction goes straight into the picture and is averaged there with the
        // backward one, so the averaging reads and writes the same blocks.
        PredictFrom(d, false, fx, fy, mx, my, y, u, v, ls, cs);
        PredictFrom(d, true, bx, by, mx, my, work, work + 256, work + 320, 16, 8);
        d->mc->average_blocks(y, ls, work, 16, y, ls, 16, 16);
        d->mc->average_blocks(u, cs, work + 256, 8, u, cs, 8, 8);
        d->mc->average_blocks(v, cs, work + 320, 8, v, cs, 8, 8);
    }
    alignas(16) std::int16_t residual[64];
    for (std::int32_t b = 0; b < 6; ++b) {
        // An uncoded block keeps its bare prediction, and its transform type is reset so that no
        // old one remains.
        if (!((m->coded_blocks >> b) & 1u)) {
            m->block_transform[b] = 0;
            continue;
        }
        // Luma blocks run left to right, then down: block 3 starts 8 pixels in and 8 rows down.
        std::uint8_t* dst = b < 4 ? y + 8 * (b & 1) + static_cast<std::ptrdiff_t>(8 * (b >> 1)) * ls : (b == 4 ? u : v);
        const WmvStatus st = wmv_decode_inter_residual(d, m, &s, b, residual);
        if (st != WMV_OK) return st;
        d->mc->add_residual_8x8(dst, dst, residual, b < 4 ? ls : cs);
    }
    return WMV_OK;
}

WmvStatus wmv_decode_b_picture(WmvDecoder* d) {
    // The index is limited to the three table sets. Both slots use ac_table_index, so the intra
    // tables follow the same choice in B pictures.
    const std::uint32_t ac = d->ac_table_index > 2 ? 2 : d->ac_table_index;
    d->picture_ac_sets[0] = d->ac_table_sets[ac];
    d->picture_intra_ac_sets[0] = d->intra_ac_table_sets[ac];
    // The DC tables lie in luma and chroma pairs: index 1 selects tables 2 and 3.
    const std::uint32_t dc = d->dc_table_index & 1;
    d->dc_vlc_luma = d->vlc_dc_tables[2 * dc];
    d->dc_vlc_chroma = d->vlc_dc_tables[2 * dc + 1];
    d->mc_filter_bicubic = d->mv_mode == MVMODE_1MV_HALFPEL_BILINEAR ? 0 : 1;
    // Decides which direction gets the one-bit type code. Below 128 it is forward and code 10
    // means backward; from 128 up they change places. A numerator of 1 with an inverse of 85 gives
    // 85, and so forward.
    const std::int32_t s = d->b_fraction_num * d->b_fraction_inv;
    d->bmv_type_code0 = s < 128 ? kForward : kBackward;
    d->bmv_type_code10 = s < 128 ? kBackward : kForward;
    const bool halfpel = d->mv_mode == MVMODE_1MV_HALFPEL || d->mv_mode == MVMODE_1MV_HALFPEL_BILINEAR;
    if (d->x8_state) {
        d->x8_state->halfpel_mv = halfpel ? 1 : 0;
        wmv_reset_x8_model(d->x8_state, d->quantizer, 1);
    }
    wmv_set_quantizer(d, d->quantizer);
    wmv_select_transform_vlcs(d, d->quantizer);

    const std::int32_t w = d->mb_width;
    const std::int32_t ls = d->luma_stride, cs = d->chroma_stride;
    // The co-located vectors are read as pairs of 16-bit values, x at 2i and y at 2i + 1.
    const std::int16_t* co = reinterpret_cast<const std::int16_t*>(d->colocated_mv.get());
    // Forward vectors are kept in the block arrays and backward ones in the macroblock arrays,
    // with one entry per macroblock in each. Later macroblocks are predicted from them, so every
    // macroblock must fill both directions, even one that used a single direction.
    std::int16_t* fwd_x = d->block_mv_x.get();
    std::int16_t* fwd_y = d->block_mv_y.get();
    std::int16_t* bwd_x = d->mb_mv_x.get();
    std::int16_t* bwd_y = d->mb_mv_y.get();
    std::uint32_t* words = d->wmv3_mb_scratch.get();
    for (std::int32_t my = 0; my < d->mb_height; ++my) {
        std::uint8_t* y = d->cur_y + d->luma_origin + static_cast<std::ptrdiff_t>(16 * my) * ls;
        std::uint8_t* u = d->cur_u + d->chroma_origin + static_cast<std::ptrdiff_t>(8 * my) * cs;
        std::uint8_t* v = d->cur_v + d->chroma_origin + static_cast<std::ptrdiff_t>(8 * my) * cs;
        for (std::int32_t mx = 0; mx < w; ++mx, y += 16, u += 8, v += 8) {
            const std::ptrdiff_t i = static_cast<std::ptrdiff_t>(my) * w + mx;
            WmvMbInfo* m = &d->mb_info[static_cast<std::size_t>(i)];
            std::int32_t cx = 0, cy = 0;
            // If the next anchor was intra, as a picture or at this macroblock, there is no vector
            // to scale, and the zero vector stands in.
            if (!d->future_anchor_intra && (d->mb_b_info[static_cast<std::size_t>(i)].words[0] & kWmvBAnchorInter)) {
                cx = co[2 * i];
                cy = co[2 * i + 1];
            }
            // The header reader depends on both resets: it may leave the words unread and may set
            // kWmvMbNotCoded without having cleared it.
            m->mb_flags &= ~kWmvMbNotCoded;
            words[0] = words[1] = 0;
            WmvStatus st = wmv_decode_b_mb_header(d, m, mx, my);
            if (st != WMV_OK) return st;
            // Half-pel pictures code their differentials in units twice as large, so they are
            // doubled before being added to the predictors.
            if (halfpel) {
                words[0] = Doubled(words[0]);
                words[1] = Doubled(words[1]);
            }
            // The intra marker goes into both directions, so that the vector prediction of later
            // macroblocks can tell there is no vector here.
            if (wmv_mv_intra(words[0])) {
                fwd_x[i] = fwd_y[i] = bwd_x[i] = bwd_y[i] = WMV_MV_INTRA;
                st = wmv_reconstruct_1mv_macroblock(d, m, y, u, v, mx, my);
                if (st != WMV_OK) return st;
                continue;
            }
            if (m->mb_flags & kWmvMbNotCoded)
                for (auto& t : m->block_transform) t = 0;
            const std::int32_t kind = Kind(m);
            const bool skipped = m->mb_flags & kWmvMbSkipped;
            std::int32_t vx = 0, vy = 0, ix = 0, iy = 0;
            // Any kind but forward takes its first vector from the backward arrays. For an
            // interpolated macroblock, (vx, vy) is therefore the backward vector and (ix, iy)
            // below the forward one.
            if (kind != kDirect) {
                const bool forward = kind == kForward;
                std::int32_t px = 0, py = 0;
                wmv_compute_mv_predictor(d, mx, my, 2, w, d->mb_height, forward ? fwd_x : bwd_x, forward ? fwd_y : bwd_y,
                                         &px, &py);
                // A skipped macroblock has no differential and takes the predictor unchanged.
                if (skipped) {
                    vx = px;
                    vy = py;
                } else {
                    Wrap(d, px, py, words[0], &vx, &vy);
                }
                if (kind == kInterpolated) {
                    std::int32_t qx = 0, qy = 0;
                    wmv_compute_mv_predictor(d, mx, my, 2, w, d->mb_height, fwd_x, fwd_y, &qx, &qy);
                    // The second word was read only if the first had "more" set; otherwise the
                    // forward predictor is used as it is.
                    if (!skipped && wmv_mv_more(words[0]))
                        Wrap(d, qx, qy, words[1], &ix, &iy);
                    else {
                        ix = qx;
                        iy = qy;
                    }
                }
            }
            // The scaled co-located pair: the direct vectors, and the stored
            // vector of the direction a one-way macroblock does not use.
            std::int32_t fx = 0, fy = 0, bx = 0, by = 0;
            // An interpolated macroblock gets both of its vectors from the stream and the
            // predictors, so it has no use for the scaled pair.
            if (kind != kInterpolated)
                wmv_scale_direct_mvs(d, cx, cy, d->mv_mode == MVMODE_1MV_HALFPEL_BILINEAR ? 1 : 0, mx, my, &fx, &fy, &bx,
                                     &by);
            // The argument order is forward, then backward, except that a one-way macroblock
            // passes its only vector first.
            if (kind == kDirect)
                st = wmv_reconstruct_b_mb(d, mx, my, m, y, u, v, fx, fy, bx, by);
            else if (kind == kInterpolated)
                st = wmv_reconstruct_b_mb(d, mx, my, m, y, u, v, ix, iy, vx, vy);
            else
                st = wmv_reconstruct_b_mb(d, mx, my, m, y, u, v, vx, vy, 0, 0);
            if (st != WMV_OK) return st;
            auto store = [&](std::int32_t ax, std::int32_t ay, std::int32_t bx2, std::int32_t by2) {
                fwd_x[i] = static_cast<std::int16_t>(ax);
                fwd_y[i] = static_cast<std::int16_t>(ay);
                bwd_x[i] = static_cast<std::int16_t>(bx2);
                bwd_y[i] = static_cast<std::int16_t>(by2);
            };
            // Stored in the order forward, backward. A forward macroblock keeps its own vector and
            // the scaled backward one, so a neighbour predicting backwards still finds a usable
            // value.
            if (kind == kDirect)
                store(fx, fy, bx, by);
            else if (kind == kInterpolated)
                store(ix, iy, vx, vy);
            else if (kind == kForward)
                store(vx, vy, bx, by);
            else
                store(fx, fy, vx, vy);
        }
    }
    d->output_in_display = 0;
    // The filter was chosen for this picture alone, so bicubic is put back for what follows.
    d->mc_filter_bicubic = 1;
    return WMV_OK;
}
