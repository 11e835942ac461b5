// 4:1:1 intra and P pictures: the macroblock loops, the intra and P
// macroblock headers in their frame and field forms, and how a
// macroblock's block buffer reaches the picture.
#include <cstring>

#include "wmv/pictures/interlace411.h"

#include "base/int_ops.h"

namespace {

// The headers below read several fields in a row and test this status afterwards instead of after
// each read.
inline bool ReaderFailed(const WmvDecoder* d) { return d->bit_reader->status != kWmvReaderOk; }
inline std::uint32_t Bits(WmvDecoder* d, std::uint32_t n) { return wmv_read_bits(d->bit_reader, n); }
// A code of one or two bits: 0 gives 0, 10 gives 1 and 11 gives 2.
inline std::uint32_t ThreeValue(WmvDecoder* d) { return Bits(d, 1) ? 1 + Bits(d, 1) : 0; }

using base::Clamp255;

// The two strides are independent, so the same tightly stored block can go to consecutive picture
// lines or, with a doubled dst_stride, to every other line of one field.
void PutClamped(const std::int16_t* values, std::uint8_t* dst, std::int32_t value_stride, std::int32_t dst_stride,
                std::int32_t rows, std::int32_t columns) {
    for (std::int32_t r = 0; r < rows; ++r, values += value_stride, dst += dst_stride)
        for (std::int32_t c = 0; c < columns; ++c) dst[c] = Clamp255(values[c]);
}

// Entries 0 to 3 are the luma blocks, 4 and 5 the chroma blocks. Chroma entries may hold 1 to 3
// once their halves are read, so the test is for nonzero, not for 1.
bool AnyCoded(const WmvMbInfo* mb) {
    for (int k = 0; k < 6; ++k)
        if (mb->block_pattern[k]) return true;
    return false;
}

void StartMacroblock(WmvDecoder* d, WmvMbInfo* mb) {
    // Default record for the macroblock, with two per quantiser step: quantizer 5 gives 9, or 10
    // with the half step. It is set before any per-macroblock quantiser is read.
    mb->dequant_index = 2 * d->quantizer - 1 + static_cast<std::int32_t>(d->half_step);
    // mb_info entries are reused from picture to picture. Later code only ORs into these flags, so
    // stale bits would mix with the new ones.
    mb->mb_flags &= ~(kWmvMbBlockTransforms | kWmvMbAcTableMask);
    mb->ac_pred = 0;
    for (auto& b : mb->block_intra) b = 0;
}

// The coded-block pattern of an intra macroblock against its prediction
// from the luma flags of this and the neighbouring macroblocks.
bool PredictIntraPattern(WmvDecoder* d, std::uint32_t code, WmvMbInfo* mb, std::int32_t c, std::int32_t r) {
    const std::int32_t w = d->mb_width;
    // Neighbours outside the picture are replaced by the decoder's block_state. The others must
    // already hold their final patterns, which the raster order of the macroblock loop ensures.
    const WmvMbInfo* left = c > 0 ? mb - 1 : &d->block_state;
    const WmvMbInfo* top = r > 0 ? mb - w : &d->block_state;
    const WmvMbInfo* top_left = r > 0 && c > 0 ? mb - w - 1 : &d->block_state;
    // Arguments are the left, top-left and top flags. If top-left equals top, the left flag is the
    // prediction, otherwise the top one: 1, 0, 0 predicts 1, while 1, 1, 0 predicts 0.
    auto predict = [](std::uint32_t a, std::uint32_t b, std::uint32_t t) { return b == t ? a : t; };
    auto f = [](const WmvMbInfo* m, int k) -> std::uint32_t { return m->block_pattern[k] ? 1u : 0u; };
    std::uint8_t* p = mb->block_pattern;
    // The order matters: p[1], p[2] and p[3] are predicted from the finished flags of this
    // macroblock, not from the transmitted bits. A code bit of 1 means the prediction was wrong,
    // so a predicted 1 becomes 0.
    p[0] = static_cast<std::uint8_t>(((code >> 5) & 1u) ^ predict(f(left, 1), f(top_left, 3), f(top, 2)));
    p[1] = static_cast<std::uint8_t>(((code >> 4) & 1u) ^ predict(p[0], f(top, 2), f(top, 3)));
    p[2] = static_cast<std::uint8_t>(((code >> 3) & 1u) ^ predict(f(left, 3), f(left, 1), p[0]));
    p[3] = static_cast<std::uint8_t>(((code >> 2) & 1u) ^ predict(p[2], p[0], p[1]));
    // Chroma flags are sent as they are, without prediction.
    p[4] = static_cast<std::uint8_t>((code >> 1) & 1u);
    p[5] = static_cast<std::uint8_t>(code & 1u);
    return AnyCoded(mb);
}

WmvStatus IntraHeader(WmvDecoder* d, WmvMbInfo* mb, std::int32_t c, std::int32_t r, bool field) {
    const std::uint32_t code = wmv_decode_vlc(&d->vlc_intra_cbp, d->bit_reader);
    // The pattern has six bits, one for each block, so a larger code can't be valid.
    if (ReaderFailed(d) || code > 63) return WMV_ERR_BITSTREAM;
    // The result stays true after the chroma entries are expanded below, since a set entry becomes
    // 1, 2 or 3 and never 0.
    const bool coded = PredictIntraPattern(d, code, mb, c, r);
    mb->mb_flags &= ~kWmvMbSkipped;
    // This path doesn't go through StartMacroblock, so it sets the default quantiser record
    // itself.
    mb->dequant_index = 2 * d->quantizer - 1 + static_cast<std::int32_t>(d->half_step);
    wmv_read_chroma_patterns_411(d, mb);
    // A field macroblock has one prediction bit per field, the top field's in bit 1 and the bottom
    // field's in bit 0. wmv_reconstruct_intra_411 separates them again.
    mb->ac_pred = static_cast<std::uint8_t>(field ? Bits(d, 2) : Bits(d, 1));
    if (d->dquant_frame && wmv_decode_mb_quant(d, mb) != WMV_OK) return WMV_ERR_BITSTREAM;
    mb->mb_flags &= ~kWmvMbAcTableMask;
    // The table choice is in the stream only if some block is coded; reading it regardless would
    // shift all later fields.
    if (d->per_mb_ac_table && coded) mb->mb_flags |= ThreeValue(d) << kWmvMbAcTableShift;
    return ReaderFailed(d) ? WMV_ERR_BITSTREAM : WMV_OK;
}

bool Skipped(WmvDecoder* d, WmvMbInfo* mb) {
    // In raw mode the skip bit precedes each macroblock's header; in other modes the flag already
    // in mb_flags is used. The bit is ORed in unshifted, so kWmvMbSkipped has to be bit 0.
    if (d->skip_bitplane_mode == BITPLANE_RAW) mb->mb_flags = (mb->mb_flags & ~kWmvMbSkipped) | Bits(d, 1);
    return (mb->mb_flags & kWmvMbSkipped) != 0;
}

void ReadTransformType(WmvDecoder* d, WmvMbInfo* mb) {
    const std::uint32_t t = Bits(d, 2);
    mb->mb_flags = (mb->mb_flags & ~kWmvMbTransformMask) | t << kWmvMbTransformShift;
    // Value 3 also raises the block transform flag, which StartMacroblock cleared for this
    // macroblock.
    if (t == 3) mb->mb_flags |= kWmvMbBlockTransforms;
}

// Leaves the vector word in the scratch words, where wmv_decode_p_picture_411 picks it up for
// wmv_set_mv_411. The fields are read in stream order, so the calls can't be rearranged.
WmvStatus PFrameHeader(WmvDecoder* d, WmvMbInfo* mb) {
    std::uint32_t* words = d->wmv3_mb_scratch.get();
    StartMacroblock(d, mb);
    if (Skipped(d, mb)) {
        // Nothing more is read for a skipped macroblock. The zero pattern and word keep values of
        // the previous macroblock from being applied here.
        for (auto& b : mb->block_pattern) b = 0;
        words[0] = 0;
        return WMV_OK;
    }
    words[0] = 0;
    wmv_decode_mv_delta(d, d->mv_table, 8, &words[0]);
    words[0] &= ~kWmvMvHybridMask;
    // The vector word itself marks an intra macroblock, whose remaining header has a different
    // layout.
    if (wmv_mv_intra(words[0])) return wmv_decode_intra_mb_tail_411(d, mb, words[0]);
    // Without this flag no pattern follows in the stream, so the blocks are marked uncoded
    // explicitly.
    if (wmv_mv_more(words[0])) {
        wmv_read_pattern_411(d, mb);
        if (d->dquant_frame && wmv_decode_mb_quant(d, mb) != WMV_OK) return WMV_ERR_BITSTREAM;
        if (d->per_mb_ac_table) mb->mb_flags |= ThreeValue(d) << kWmvMbAcTableShift;
        if (d->transform_type_per_mb) ReadTransformType(d, mb);
    } else {
        for (auto& b : mb->block_pattern) b = 0;
    }
    return ReaderFailed(d) ? WMV_ERR_BITSTREAM : WMV_OK;
}

// Word 0 belongs to the top field and word 2 to the bottom field. Both are read before the rest of
// the header, because wmv_read_field_mb_tail_411 needs to know which fields are intra.
WmvStatus PFieldHeader(WmvDecoder* d, WmvMbInfo* mb) {
    std::uint32_t* words = d->wmv3_mb_scratch.get();
    StartMacroblock(d, mb);
    if (Skipped(d, mb)) {
        for (auto& b : mb->block_pattern) b = 0;
        for (int i = 0; i < 4; ++i) words[i] = 0;
        return WMV_OK;
    }
    std::uint32_t s = wmv_decode_vlc(d->cbp_table, d->bit_reader);
    // A field whose bit isn't set reads no vector, so its word has to be zero beforehand.
    for (int i = 0; i < 4; ++i) words[i] = 0;
    if (s & 1u) wmv_decode_mv_delta(d, d->mv_table, 8, &words[0]);
    if (s & 4u) wmv_decode_mv_delta(d, d->mv_table, 8, &words[2]);
    words[0] &= ~kWmvMvHybridMask;
    words[2] &= ~kWmvMvHybridMask;
    // Bits 0 and 2 of the symbol only said that a vector follows. They are now replaced by the
    // vectors' own flags and become the patterns of blocks 0 and 2. If s is 5 and only the bottom
    // word has its flag set, s becomes 4: block 2 is coded and block 0 is not.
    s = (s & ~5u) | (wmv_mv_more(words[0]) ? 1u : 0u) | (wmv_mv_more(words[2]) ? 4u : 0u);
    for (int i = 0; i < 6; ++i) mb->block_pattern[i] = static_cast<std::uint8_t>((s >> i) & 1u);
    return wmv_read_field_mb_tail_411(d, mb, words[0], words[2]);
}

// The destinations of a macroblock's parts.
struct Target {
    std::uint8_t *y, *u, *v;
};

// The buffer holds four 8 x 8 luma blocks 64 values apart, then U at 256 and V at 320, each 4
// columns by 16 rows.
void PutIntra(WmvDecoder* d, Part411 part, const Target& t) {
    const std::int16_t* buf = BlockBuffer411(d);
    const std::int32_t ls = d->luma_stride, cs = d->chroma_stride;
    if (part == Part411::kFrame) {
        for (int k = 0; k < 4; ++k) PutClamped(buf + 64 * k, t.y + 8 * (k % 2) + 8 * ls * (k / 2), 8, ls, 8, 8);
        PutClamped(buf + 256, t.u, 4, cs, 16, 4);
        PutClamped(buf + 320, t.v, 4, cs, 16, 4);
        return;
    }
    const int first = part == Part411::kTop ? 0 : 2;
    const std::int32_t line = part == Part411::kTop ? 0 : 1;
    for (int k = first; k < first + 2; ++k) PutClamped(buf + 64 * k, t.y + line * ls + 8 * (k % 2), 8, 2 * ls, 8, 8);
    // The first 32 chroma values belong to the top field, the next 32 to the bottom field, in 8
    // rows of 4 each.
    PutClamped(buf + 256 + 32 * line, t.u + line * cs, 4, 2 * cs, 8, 4);
    PutClamped(buf + 320 + 32 * line, t.v + line * cs, 4, 2 * cs, 8, 4);
}

}  // namespace

// The size is in bytes: 384 values of two bytes, four luma blocks and two chroma blocks of 64.
// Uncoded blocks rely on finding zeros here.
void wmv_clear_block_buffer_411(std::int16_t* buffer) { std::memset(buffer, 0, 768); }

// Bit 1 of the result stands for the first 4 x 8 half and bit 0 for the second. The code 0 gives
// 3, both halves; 10 gives 1, the second alone; 11 gives 2, the first alone.
std::uint32_t wmv_read_chroma_halves_411(WmvDecoder* d) {
    if (!Bits(d, 1)) return 3;
    return Bits(d, 1) ? 2 : 1;
}

// Replaces a plain coded flag with the mask of coded halves. It consumes bits for each coded
// chroma block, so it may run only once per macroblock.
void wmv_read_chroma_patterns_411(WmvDecoder* d, WmvMbInfo* mb) {
    for (int k = 4; k < 6; ++k)
        if (mb->block_pattern[k]) mb->block_pattern[k] = static_cast<std::uint8_t>(wmv_read_chroma_halves_411(d));
}

// The rest of a field macroblock's header, after its two vector words: the
// intra fields' prediction bits, the quantiser, the AC table and the
// transform type, which only inter luma blocks carry.
WmvStatus wmv_read_field_mb_tail_411(WmvDecoder* d, WmvMbInfo* mb, std::uint32_t top_word, std::uint32_t bottom_word) {
    wmv_read_chroma_patterns_411(d, mb);
    const bool top_intra = wmv_mv_intra(top_word), bottom_intra = wmv_mv_intra(bottom_word);
    // Each intra field adds its own prediction bit, top before bottom, in the positions
    // IntraHeader uses. An inter field has no bit in the stream.
    if (top_intra) {
        mb->block_intra[0] = mb->block_intra[1] = 1;
        mb->ac_pred = static_cast<std::uint8_t>(mb->ac_pred | Bits(d, 1) << 1);
    }
    if (bottom_intra) {
        mb->block_intra[2] = mb->block_intra[3] = 1;
        mb->ac_pred = static_cast<std::uint8_t>(mb->ac_pred | Bits(d, 1));
    }
    const bool coded = AnyCoded(mb);
    // An inter macroblock without coded blocks has nothing to dequantise, and the stream carries
    // no quantiser for it.
    if (d->dquant_frame && (top_intra || bottom_intra || coded) && wmv_decode_mb_quant(d, mb) != WMV_OK)
        return WMV_ERR_BITSTREAM;
    if (d->per_mb_ac_table && coded) mb->mb_flags |= ThreeValue(d) << kWmvMbAcTableShift;
    const bool inter_luma = (!top_intra && (mb->block_pattern[0] || mb->block_pattern[1])) ||
                            (!bottom_intra && (mb->block_pattern[2] || mb->block_pattern[3]));
    if (d->transform_type_per_mb && inter_luma) ReadTransformType(d, mb);
    return ReaderFailed(d) ? WMV_ERR_BITSTREAM : WMV_OK;
}

void wmv_read_pattern_411(WmvDecoder* d, WmvMbInfo* mb) {
    const std::uint32_t s = wmv_decode_vlc(d->cbp_table, d->bit_reader);
    // Bit 0 belongs to block 0 here, the reverse of the intra picture code, where block 0 is in
    // bit 5.
    for (int i = 0; i < 6; ++i) mb->block_pattern[i] = static_cast<std::uint8_t>((s >> i) & 1u);
    wmv_read_chroma_patterns_411(d, mb);
}

// Covers a frame macroblock that is intra within a P picture. Its pattern is taken directly from
// the symbol, without the neighbour prediction used in intra pictures.
WmvStatus wmv_decode_intra_mb_tail_411(WmvDecoder* d, WmvMbInfo* mb, std::uint32_t word) {
    for (auto& b : mb->block_intra) b = 1;
    if (wmv_mv_more(word))
        wmv_read_pattern_411(d, mb);
    else
        for (auto& b : mb->block_pattern) b = 0;
    mb->ac_pred = static_cast<std::uint8_t>(Bits(d, 1));
    if (d->dquant_frame && wmv_decode_mb_quant(d, mb) != WMV_OK) return WMV_ERR_BITSTREAM;
    if (AnyCoded(mb) && d->per_mb_ac_table) mb->mb_flags |= ThreeValue(d) << kWmvMbAcTableShift;
    return WMV_OK;
}

void wmv_setup_picture_411(WmvDecoder* d, bool intra) {
    // There are three table sets, so higher indices fall back to the last one.
    const std::uint32_t ac = d->ac_table_index > 2 ? 2 : d->ac_table_index;
    if (intra) {
        for (int k = 0; k < 3; ++k) {
            const std::uint32_t i = d->intra_ac_table_index[k] > 2 ? 2 : d->intra_ac_table_index[k];
            d->picture_intra_ac_sets[k] = d->intra_ac_table_sets[i];
            d->picture_ac_sets[k] = d->ac_table_sets[ac];
        }
    } else {
        // P pictures use one set for all their blocks, so only entry 0 is filled; the intra set
        // follows the same index as the inter set.
        d->picture_ac_sets[0] = d->ac_table_sets[ac];
        d->picture_intra_ac_sets[0] = d->intra_ac_table_sets[ac];
        if (d->x8_state) d->x8_state->halfpel_mv = 0;
    }
    const std::uint32_t dc = d->dc_table_index & 1;
    // The DC tables are stored in pairs, luma then chroma: index 1 selects tables 2 and 3.
    d->dc_vlc_luma = d->vlc_dc_tables[2 * dc];
    d->dc_vlc_chroma = d->vlc_dc_tables[2 * dc + 1];
    d->mc_filter_bicubic = 1;
}

void wmv_read_field_flag_411(WmvDecoder* d, WmvMbInfo* mb) {
    // In raw mode the field bit is read for each macroblock, otherwise the stored flags stay as
    // they are. The picture loops compare with 2, which marks field coding.
    if (d->mvtype_bitplane_mode == BITPLANE_RAW) mb->mv_type_flags = Bits(d, 1) ? 2 : 0;
}

// Decodes the chosen part into the block buffer and writes it out once all its blocks are done. A
// field macroblock calls it for the top part first, then the bottom, matching the order of the
// stream.
WmvStatus wmv_reconstruct_intra_411(WmvDecoder* d, Part411 part, std::int32_t r, std::int32_t c, WmvMbInfo* mb,
                                    std::uint8_t* y, std::uint8_t* u, std::uint8_t* v) {
    const WmvDequantRecord* record = d->dequant_tables + mb->dequant_index;
    const std::uint32_t k = wmv_mb_ac_table(mb->mb_flags);
    const std::uint32_t t = k > 2 ? 2 : k;
    // A table chosen by the macroblock overrides those of the picture. Intra luma uses the intra
    // sets, chroma the ordinary ones.
    const WmvRunLevelSet* const* luma = d->per_mb_ac_table ? &d->intra_ac_table_sets[t] : d->picture_intra_ac_sets;
    const WmvRunLevelSet* const* chroma = d->per_mb_ac_table ? &d->ac_table_sets[t] : d->picture_ac_sets;
    const int first = part == Part411::kBottom ? 2 : 0;
    const int last = part == Part411::kTop ? 2 : 4;
    // A frame macroblock passes its single bit. For fields, ac_pred = 2 means prediction in the
    // top field only.
    const std::uint32_t flag = part == Part411::kFrame ? mb->ac_pred : part == Part411::kTop ? (mb->ac_pred >> 1) & 1u
                                                                                              : mb->ac_pred & 1u;
    for (int b = first; b < last; ++b)
        if (wmv_decode_intra_luma_block_411(d, r, c, b, mb, luma, record, flag) != WMV_OK) return WMV_ERR_BITSTREAM;
    for (int block = 4; block < 6; ++block)
        for (int h = 0; h < 2; ++h) {
            // In field coding a chroma half belongs to one field: half 0 to the top and half 1 to
            // the bottom. A frame macroblock decodes both.
            if ((part == Part411::kTop && h == 1) || (part == Part411::kBottom && h == 0)) continue;
            if (wmv_decode_intra_chroma_half_411(d, r, c, block, h, mb, chroma, record, flag) != WMV_OK)
                return WMV_ERR_BITSTREAM;
        }
    PutIntra(d, part, Target{y, u, v});
    return WMV_OK;
}

WmvStatus wmv_decode_inter_blocks_411(WmvDecoder* d, Part411 part, WmvMbInfo* mb) {
    const WmvDequantRecord* record = d->dequant_tables + mb->dequant_index;
    const std::uint32_t k = wmv_mb_ac_table(mb->mb_flags);
    const WmvRunLevelSet* const* set = d->per_mb_ac_table ? &d->ac_table_sets[k > 2 ? 2 : k] : d->picture_ac_sets;
    const int first = part == Part411::kBottom ? 2 : 0;
    const int last = part == Part411::kTop ? 2 : 4;
    for (int b = first; b < last; ++b)
        if (wmv_decode_inter_luma_block_411(d, b, mb, set, record) != WMV_OK) return WMV_ERR_BITSTREAM;
    std::int16_t* buf = BlockBuffer411(d);
    for (int block = 4; block < 6; ++block)
        for (int h = 0; h < 2; ++h) {
            if ((part == Part411::kTop && h == 1) || (part == Part411::kBottom && h == 0)) continue;
            // Half 0 is tested in bit 1 and half 1 in bit 0, as wmv_read_chroma_halves_411 builds
            // the mask. An uncoded half keeps the zeros of the cleared buffer.
            if (!((mb->block_pattern[block] >> (1 - h)) & 1u)) continue;
            // The second half of the second chroma block, for example, starts at 320 + 32 = 352.
            if (wmv_decode_inter_4x8_411(d, set, record, buf + (block == 4 ? 256 : 320) + 32 * h, 4) != WMV_OK)
                return WMV_ERR_BITSTREAM;
        }
    return WMV_OK;
}

// Adds onto pixels already in the picture, so the motion-compensated prediction must have been
// written first. Coded and uncoded blocks are treated alike, which is why the buffer has to be
// cleared before each macroblock.
void wmv_add_residual_411(WmvDecoder* d, Part411 part, std::uint8_t* y, std::uint8_t* u, std::uint8_t* v) {
    const std::int16_t* buf = BlockBuffer411(d);
    const std::int32_t ls = d->luma_stride, cs = d->chroma_stride;
    const WmvMcKernelTable* mc = d->mc;
    if (part == Part411::kFrame) {
        for (int k = 0; k < 4; ++k) mc->add_residual_in_place_8x8(buf + 64 * k, y + 8 * (k % 2) + 8 * ls * (k / 2), ls);
        for (int h = 0; h < 2; ++h) {
            // The two chroma halves lie one below the other in a frame macroblock, 8 lines apart;
            // in a field they interleave instead.
            mc->add_residual_in_place_4x8(buf + 256 + 32 * h, u + 8 * h * cs, cs);
            mc->add_residual_in_place_4x8(buf + 320 + 32 * h, v + 8 * h * cs, cs);
        }
        return;
    }
    const int first = part == Part411::kTop ? 0 : 2;
    const std::int32_t line = part == Part411::kTop ? 0 : 1;
    for (int k = first; k < first + 2; ++k) mc->add_residual_in_place_8x8(buf + 64 * k, y + line * ls + 8 * (k % 2), 2 * ls);
    mc->add_residual_in_place_4x8(buf + 256 + 32 * line, u + line * cs, 2 * cs);
    mc->add_residual_in_place_4x8(buf + 320 + 32 * line, v + line * cs, 2 * cs);
}

WmvStatus wmv_decode_i_picture_411(WmvDecoder* d) {
    wmv_setup_picture_411(d, true);
    const std::int32_t ls = d->luma_stride, cs = d->chroma_stride;
    for (std::int32_t r = 0; r < d->mb_height; ++r) {
        if (d->sync_marker && d->coded_picture_type != kWmvPictureB && wmv_read_row_sync_marker(d, r) != WMV_OK)
            return WMV_ERR_BITSTREAM;
        for (std::int32_t c = 0; c < d->mb_width; ++c) {
            WmvMbInfo* mb = &d->mb_info[static_cast<std::size_t>(r * d->mb_width + c)];
            std::uint8_t* y = d->cur_y + d->luma_origin + static_cast<std::ptrdiff_t>(16 * r) * ls + 16 * c;
            // Chroma has the full height but a quarter of the width of luma. Macroblock r = 1, c =
            // 2 starts 16 rows down in both, at column 32 in luma and 8 in chroma.
            const std::ptrdiff_t chroma = d->chroma_origin + static_cast<std::ptrdiff_t>(16 * r) * cs + 4 * c;
            std::uint8_t* u = d->cur_u + chroma;
            std::uint8_t* v = d->cur_v + chroma;
            for (auto& b : mb->block_intra) b = 1;
            wmv_clear_block_buffer_411(BlockBuffer411(d));
            // Must precede the header, since field coding decides how many prediction bits
            // IntraHeader reads.
            wmv_read_field_flag_411(d, mb);
            const bool field = mb->mv_type_flags == 2;
            WmvStatus s = IntraHeader(d, mb, c, r, field);
            if (s != WMV_OK) return s;
            if (!field) {
                s = wmv_reconstruct_intra_411(d, Part411::kFrame, r, c, mb, y, u, v);
            } else {
                s = wmv_reconstruct_intra_411(d, Part411::kTop, r, c, mb, y, u, v);
                if (s == WMV_OK) s = wmv_reconstruct_intra_411(d, Part411::kBottom, r, c, mb, y, u, v);
            }
            if (s != WMV_OK) return s;
        }
    }
    return WMV_OK;
}

WmvStatus wmv_decode_p_picture_411(WmvDecoder* d) {
    wmv_setup_picture_411(d, false);
    const std::int32_t ls = d->luma_stride, cs = d->chroma_stride;
    // The header functions fill these words through the same scratch buffer, so they hold the
    // current macroblock's vectors only after its header was read.
    const std::uint32_t* words = d->wmv3_mb_scratch.get();
    const std::uint8_t* ref_u = d->ref_u + d->chroma_origin;
    const std::uint8_t* ref_v = d->ref_v + d->chroma_origin;
    for (std::int32_t r = 0; r < d->mb_height; ++r) {
        if (d->sync_marker && wmv_read_row_sync_marker(d, r) != WMV_OK) return WMV_ERR_BITSTREAM;
        for (std::int32_t c = 0; c < d->mb_width; ++c) {
            WmvMbInfo* mb = &d->mb_info[static_cast<std::size_t>(r * d->mb_width + c)];
            std::uint8_t* y = d->cur_y + d->luma_origin + static_cast<std::ptrdiff_t>(16 * r) * ls + 16 * c;
            const std::ptrdiff_t chroma = d->chroma_origin + static_cast<std::ptrdiff_t>(16 * r) * cs + 4 * c;
            std::uint8_t* u = d->cur_u + chroma;
            std::uint8_t* v = d->cur_v + chroma;
            wmv_clear_block_buffer_411(BlockBuffer411(d));
            wmv_read_field_flag_411(d, mb);
            WmvStatus s = WMV_OK;
            // The residual is parsed, then the prediction is written to the picture, and only then
            // are the two added. Fields use separate areas of the block buffer, so one clearing
            // serves both.
            auto inter = [&](Part411 part) {
                if (wmv_decode_inter_blocks_411(d, part, mb) != WMV_OK) return WMV_ERR_BITSTREAM;
                wmv_mc_p_411(d, part, c, r, d->ref_y_origin, ref_u, ref_v, y, u, v);
                wmv_add_residual_411(d, part, y, u, v);
                return WMV_OK;
            };
            if (mb->mv_type_flags == 2) {
                s = PFieldHeader(d, mb);
                if (s != WMV_OK) return s;
                // Both fields get their vectors before either is reconstructed. A nonzero result
                // marks an intra field, so one field can be intra while the other is predicted.
                const bool top_intra = wmv_set_mv_411(d, Part411::kTop, c, r, words[0]) != 0;
                const bool bottom_intra = wmv_set_mv_411(d, Part411::kBottom, c, r, words[2]) != 0;
                s = top_intra ? wmv_reconstruct_intra_411(d, Part411::kTop, r, c, mb, y, u, v) : inter(Part411::kTop);
                if (s == WMV_OK)
                    s = bottom_intra ? wmv_reconstruct_intra_411(d, Part411::kBottom, r, c, mb, y, u, v)
                                     : inter(Part411::kBottom);
            } else {
                s = PFrameHeader(d, mb);
                if (s != WMV_OK) return s;
                s = wmv_set_mv_411(d, Part411::kFrame, c, r, words[0])
                        ? wmv_reconstruct_intra_411(d, Part411::kFrame, r, c, mb, y, u, v)
                        : inter(Part411::kFrame);
            }
            if (s != WMV_OK) return s;
            const std::size_t b0 = BlockSlot411(d, c, r);
            // The four 8 x 8 blocks of the macroblock: block rows are two entries per macroblock
            // apart, so with 45 macroblocks across the slots are b0, b0 + 1, b0 + 90 and b0 + 91.
            // Their vectors are kept in the colocated arrays after wmv_set_mv_411 has run.
            for (const std::size_t i : {b0, b0 + 1, b0 + 2 * static_cast<std::size_t>(d->mb_width),
                                        b0 + 2 * static_cast<std::size_t>(d->mb_width) + 1}) {
                d->colocated_mv_x_411[i] = d->block_mv_x[i];
                d->colocated_mv_y_411[i] = d->block_mv_y[i];
            }
        }
    }
    d->output_in_display = 0;
    return WMV_OK;
}
