// 4:1:1 B pictures: the prediction type before the skip bit, up to four
// vector data words per field macroblock, direct prediction from the later
// anchor's co-located vectors, and the averaged predictions.
#include "wmv/pictures/interlace411.h"

namespace {

// Decodes a B picture macroblock by macroblock in raster order. A header routine reads the
// prediction type, skip bit, vector words and coded-block pattern, leaving the words in
// wmv3_mb_scratch: 0 and 1 for the frame or top field, 2 and 3 for the bottom field. SetVectors
// turns those words into vectors, which are stored in the forward and backward grids before the
// pixels are rebuilt. The order follows the bitstream: the whole header, with both fields' vector
// data, comes before the residuals. The first failure ends the picture.
inline bool ReaderFailed(const WmvDecoder* d) { return d->bit_reader->status != kWmvReaderOk; }
inline std::uint32_t Bits(WmvDecoder* d, std::uint32_t n) { return wmv_read_bits(d->bit_reader, n); }
// Reads the code 0 as 0, 10 as 1 and 11 as 2.
inline std::uint32_t ThreeValue(WmvDecoder* d) { return Bits(d, 1) ? 1 + Bits(d, 1) : 0; }

std::uint32_t TypeOf(const WmvMbInfo* mb) { return mb->b_mode_flags & kWmvMbBTypeMask; }

// The direct bit and, for the others, the prediction type: 0 backward, 10
// forward, 11 interpolated, whatever the B fraction.
void ReadType(WmvDecoder* d, WmvMbInfo* mb) {
    // In raw mode the bit itself becomes the type, 1 being kBmbDirect. Otherwise the type bits
    // already in the flags decide whether the macroblock is direct.
    if (d->direct_bitplane_mode == BITPLANE_RAW) mb->b_mode_flags = (mb->b_mode_flags & ~kWmvMbBTypeMask) | Bits(d, 1);
    if (TypeOf(mb) == kBmbDirect) return;
    std::uint32_t type = kBmbBackward;
    if (Bits(d, 1)) type = Bits(d, 1) ? kBmbInterpolated : kBmbForward;
    mb->b_mode_flags = (mb->b_mode_flags & ~kWmvMbBTypeMask) | type;
}

void StartMacroblock(WmvDecoder* d, WmvMbInfo* mb) {
    mb->dequant_index = 2 * d->quantizer - 1 + static_cast<std::int32_t>(d->half_step);
    // These bits are merged in with OR later in the header, so leftovers from the record's
    // previous use would mix with the new values.
    mb->mb_flags &= ~(kWmvMbBlockTransforms | kWmvMbAcTableMask);
}

bool Skipped(WmvDecoder* d, WmvMbInfo* mb) {
    if (d->skip_bitplane_mode == BITPLANE_RAW) mb->mb_flags = (mb->mb_flags & ~kWmvMbSkipped) | Bits(d, 1);
    return (mb->mb_flags & kWmvMbSkipped) != 0;
}

void ClearIntra(WmvMbInfo* mb) {
    mb->ac_pred = 0;
    for (auto& b : mb->block_intra) b = 0;
}

void ReadTransformType(WmvDecoder* d, WmvMbInfo* mb) {
    const std::uint32_t t = Bits(d, 2);
    mb->mb_flags = (mb->mb_flags & ~kWmvMbTransformMask) | t << kWmvMbTransformShift;
    // Type 3 names no transform for the macroblock. It makes wmv_decode_inter_luma_block_411 read
    // a type in front of each coded block.
    if (t == 3) mb->mb_flags |= kWmvMbBlockTransforms;
}

void Delta(WmvDecoder* d, std::uint32_t* word) {
    wmv_decode_mv_delta(d, d->mv_table, 8, word);
    *word &= ~kWmvMvHybridMask;
}

// Reads the header of a frame macroblock. The type comes before the skip bit, so a skipped
// macroblock still predicts in its own type, with zero vector words and no residual.
WmvStatus BFrameHeader(WmvDecoder* d, WmvMbInfo* mb) {
    std::uint32_t* words = d->wmv3_mb_scratch.get();
    StartMacroblock(d, mb);
    for (int i = 0; i < 4; ++i) words[i] = 0;
    ReadType(d, mb);
    ClearIntra(mb);
    if (Skipped(d, mb)) {
        for (auto& b : mb->block_pattern) b = 0;
        words[0] = 0;
        return WMV_OK;
    }
    const std::uint32_t type = TypeOf(mb);
    // A direct macroblock has no vector data in the stream. The set bit stands in for it and leads
    // to the pattern being read below.
    if (type == kBmbDirect)
        words[0] = kWmvMvMore;
    else
        Delta(d, &words[0]);
    if (wmv_mv_intra(words[0])) return wmv_decode_intra_mb_tail_411(d, mb, words[0]);
    if (wmv_mv_more(words[0])) {
        // The second word is present only if the first one says more follows; otherwise it stays
        // 0. The pattern in turn needs the second word's bit, so an interpolated macroblock has
        // residuals only when both words carry it.
        if (type == kBmbInterpolated) {
            Delta(d, &words[1]);
            if (!wmv_mv_more(words[1])) {
                for (auto& b : mb->block_pattern) b = 0;
                return ReaderFailed(d) ? WMV_ERR_BITSTREAM : WMV_OK;
            }
        }
        wmv_read_pattern_411(d, mb);
        if (d->dquant_frame && wmv_decode_mb_quant(d, mb) != WMV_OK) return WMV_ERR_BITSTREAM;
        if (d->per_mb_ac_table) mb->mb_flags |= ThreeValue(d) << kWmvMbAcTableShift;
        if (d->transform_type_per_mb) ReadTransformType(d, mb);
    } else {
        for (auto& b : mb->block_pattern) b = 0;
    }
    return ReaderFailed(d) ? WMV_ERR_BITSTREAM : WMV_OK;
}

WmvStatus BFieldHeader(WmvDecoder* d, WmvMbInfo* mb) {
    std::uint32_t* words = d->wmv3_mb_scratch.get();
    StartMacroblock(d, mb);
    ClearIntra(mb);
    ReadType(d, mb);
    if (Skipped(d, mb)) {
        for (auto& b : mb->block_pattern) b = 0;
        for (int i = 0; i < 4; ++i) words[i] = 0;
        return WMV_OK;
    }
    // One symbol holds six bits, one per block. For types other than direct, bits 0 and 2 say
    // instead whether the top and bottom field have vector data.
    const std::uint32_t s = wmv_decode_vlc(d->cbp_table, d->bit_reader);
    for (int i = 0; i < 4; ++i) words[i] = 0;
    const std::uint32_t type = TypeOf(mb);
    if (type != kBmbDirect) {
        for (const int field : {0, 2}) {
            if (!((s >> field) & 1u)) continue;
            Delta(d, &words[field]);
            if (type == kBmbInterpolated && wmv_mv_more(words[field])) Delta(d, &words[field + 1]);
        }
    }
    for (int i = 0; i < 6; ++i) mb->block_pattern[i] = static_cast<std::uint8_t>((s >> i) & 1u);
    if (type != kBmbDirect) {
        // Bits 0 and 2 were spent on vector presence, so the coded state of blocks 0 and 2 comes
        // from the words. With s = 5, forward type and the more bit in word 0 alone, block 0 is
        // coded and blocks 1, 2 and 3 are not.
        auto coded = [&](int field) {
            std::uint32_t c = wmv_mv_more(words[field]) ? 1u : 0u;
            if (type == kBmbInterpolated) c &= wmv_mv_more(words[field + 1]) ? 1u : 0u;
            return static_cast<std::uint8_t>(c);
        };
        mb->block_pattern[0] = coded(0);
        mb->block_pattern[2] = coded(2);
    }
    return wmv_read_field_mb_tail_411(d, mb, words[0], words[2]);
}

// The vectors of a frame macroblock or of one field (words `first` and
// `first` + 1); 1 when its forward or only vector is intra, -1 when an
// interpolated part's backward vector is intra (it cannot predict).
int SetVectors(WmvDecoder* d, Part411 part, std::int32_t c, std::int32_t r, std::uint32_t type, std::int32_t first,
               std::int32_t* fx, std::int32_t* fy, std::int32_t* bx, std::int32_t* by) {
    const std::uint32_t* words = d->wmv3_mb_scratch.get();
    // The bottom field lies one block row further down. With mb_width 45, column 3 and row 2, the
    // top slot is 4 * 45 * 2 + 6 = 366 and the bottom slot is 456.
    const std::size_t slot = BlockSlot411(d, c, r) + (part == Part411::kBottom ? 2 * static_cast<std::size_t>(d->mb_width) : 0);
    std::int16_t* mx = d->block_mv_x.get();
    std::int16_t* my = d->block_mv_y.get();
    *fx = *fy = *bx = *by = 0;
    int intra = 0;
    switch (type) {
    case kBmbDirect: {
        const std::size_t b0 = BlockSlot411(d, c, r);
        const std::size_t w2 = 2 * static_cast<std::size_t>(d->mb_width);
        // A direct part leaves zeros in block_mv_x and block_mv_y. Its scaled vectors go back
        // through the output pointers, and the caller puts them into the forward and backward
        // grids.
        for (std::size_t i : {slot, slot + 1}) mx[i] = my[i] = 0;
        if (part == Part411::kFrame)
            for (std::size_t i : {b0 + w2, b0 + w2 + 1}) mx[i] = my[i] = 0;
        wmv_scale_direct_mvs(d, d->colocated_mv_x_411[slot], d->colocated_mv_y_411[slot], 0, c, r, fx, fy, bx, by);
        break;
    }
    case kBmbForward:
        intra = static_cast<int>(wmv_set_b_mv_411(d, part, c, r, words[first], mx, my, d->b411_fwd_mv_x, d->b411_fwd_mv_y));
        *fx = mx[slot];
        *fy = my[slot];
        break;
    case kBmbBackward:
        intra = static_cast<int>(wmv_set_b_mv_411(d, part, c, r, words[first], mx, my, d->b411_bwd_mv_x, d->b411_bwd_mv_y));
        *bx = mx[slot];
        *by = my[slot];
        break;
    default: {
        intra = static_cast<int>(wmv_set_b_mv_411(d, part, c, r, words[first], mx, my, d->b411_fwd_mv_x, d->b411_fwd_mv_y));
        // The backward vector goes to arrays of its own, because mx and my still hold the forward
        // vector, which is read after both calls.
        const std::uint32_t second = wmv_set_b_mv_411(d, part, c, r, words[first + 1], d->b411_interp_bwd_mv_x,
                                                      d->b411_interp_bwd_mv_y, d->b411_bwd_mv_x, d->b411_bwd_mv_y);
        *fx = mx[slot];
        *fy = my[slot];
        *bx = d->b411_interp_bwd_mv_x[slot];
        *by = d->b411_interp_bwd_mv_y[slot];
        if (!intra && second) intra = -1;
        break;
    }
    }
    return intra;
}

// Rebuilds a predicted part. The residuals are decoded first, so a bitstream error returns before
// the prediction is written to the picture. They are added last, on top of that prediction.
WmvStatus ReconstructB(WmvDecoder* d, Part411 part, std::int32_t c, std::int32_t r, WmvMbInfo* mb, std::uint8_t* y,
                       std::uint8_t* u, std::uint8_t* v) {
    if (wmv_decode_inter_blocks_411(d, part, mb) != WMV_OK) return WMV_ERR_BITSTREAM;
    wmv_mc_b_411(d, part, c, r, TypeOf(mb), y, u, v);
    wmv_add_residual_411(d, part, y, u, v);
    return WMV_OK;
}

// Clears a co-located vector that cannot be scaled, either because the later anchor is intra or
// because the slot holds the intra marker. It must run before SetVectors, whose direct case would
// otherwise scale the marker as if it were a vector.
void ZeroUnusableColocated(WmvDecoder* d, std::size_t slot) {
    if (d->future_anchor_intra == 1 || d->colocated_mv_x_411[slot] == WMV_MV_INTRA)
        d->colocated_mv_x_411[slot] = d->colocated_mv_y_411[slot] = 0;
}

}  // namespace

WmvStatus wmv_decode_b_picture_411(WmvDecoder* d) {
    wmv_setup_picture_411(d, false);
    const std::int32_t ls = d->luma_stride, cs = d->chroma_stride;
    const std::int32_t w = d->mb_width;
    for (std::int32_t r = 0; r < d->mb_height; ++r) {
        for (std::int32_t c = 0; c < w; ++c) {
            WmvMbInfo* mb = &d->mb_info[static_cast<std::size_t>(r * w + c)];
            std::uint8_t* y = d->cur_y + d->luma_origin + static_cast<std::ptrdiff_t>(16 * r) * ls + 16 * c;
            const std::ptrdiff_t chroma = d->chroma_origin + static_cast<std::ptrdiff_t>(16 * r) * cs + 4 * c;
            std::uint8_t* u = d->cur_u + chroma;
            std::uint8_t* v = d->cur_v + chroma;
            const std::size_t b0 = BlockSlot411(d, c, r), b2 = b0 + 2 * static_cast<std::size_t>(w);
            // Uncoded blocks write nothing to the buffer, so without this the previous
            // macroblock's samples would be added as residual.
            wmv_clear_block_buffer_411(BlockBuffer411(d));
            wmv_read_field_flag_411(d, mb);
            const bool field = mb->mv_type_flags == 2;
            WmvStatus s = field ? BFieldHeader(d, mb) : BFrameHeader(d, mb);
            if (s != WMV_OK) return s;
            const std::uint32_t type = TypeOf(mb);
            if (!field) {
                ZeroUnusableColocated(d, b0);
                std::int32_t fx = 0, fy = 0, bx = 0, by = 0;
                const int intra = SetVectors(d, Part411::kFrame, c, r, type, 0, &fx, &fy, &bx, &by);
                // An interpolated macroblock with an intra second vector has
                // no backward prediction to average with.
                if (intra < 0) return WMV_ERR_BITSTREAM;
                // Both grids are written whatever the type. A direction the macroblock does not
                // use is stored as zero, and that is what later predictions find there.
                wmv_store_b_field_mvs(d, d->b411_fwd_mv_x, d->b411_fwd_mv_y, c, r, fx, fy, fx, fy);
                wmv_store_b_field_mvs(d, d->b411_bwd_mv_x, d->b411_bwd_mv_y, c, r, bx, by, bx, by);
                s = intra ? wmv_reconstruct_intra_411(d, Part411::kFrame, r, c, mb, y, u, v)
                          : ReconstructB(d, Part411::kFrame, c, r, mb, y, u, v);
            } else {
                ZeroUnusableColocated(d, b0);
                ZeroUnusableColocated(d, b2);
                std::int32_t f[2][2] = {}, b[2][2] = {};
                int intra[2] = {};
                const Part411 parts[2] = {Part411::kTop, Part411::kBottom};
                // Both fields' vectors are worked out before either reaches the forward and
                // backward grids, and before the residual bits of the top field are read.
                for (int i = 0; i < 2; ++i) {
                    intra[i] = SetVectors(d, parts[i], c, r, type, 2 * i, &f[i][0], &f[i][1], &b[i][0], &b[i][1]);
                    if (intra[i] < 0) return WMV_ERR_BITSTREAM;
                }
                wmv_store_b_field_mvs(d, d->b411_fwd_mv_x, d->b411_fwd_mv_y, c, r, f[0][0], f[0][1], f[1][0], f[1][1]);
                wmv_store_b_field_mvs(d, d->b411_bwd_mv_x, d->b411_bwd_mv_y, c, r, b[0][0], b[0][1], b[1][0], b[1][1]);
                for (int i = 0; i < 2 && s == WMV_OK; ++i)
                    s = intra[i] ? wmv_reconstruct_intra_411(d, parts[i], r, c, mb, y, u, v)
                                 : ReconstructB(d, parts[i], c, r, mb, y, u, v);
            }
            if (s != WMV_OK) return s;
        }
    }
    d->output_in_display = 0;
    return WMV_OK;
}
