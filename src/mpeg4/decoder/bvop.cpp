// B-VOP macroblocks: modb, mb_type, cbpb and dbquant, forward, backward and
// delta vectors, direct mode from the co-located macroblock of the newer
// anchor (field direct mode included) and the bidirectional prediction.
#include <cstring>

#include "base/int_ops.h"
#include "mpeg4/decoder/decoder_internal.h"

// Turns the bits of one B macroblock into a type, quantiser and vector sets, then into predicted
// samples. mpeg4_decode_b_mb_header fills the macroblock record, reading vectors from the stream
// or deriving them from the co-located record, and mpeg4_predict_b_mb later works from that record
// alone to choose references and averaging. The quantiser in bvop and the b_pred_ vectors in the
// context carry over from one macroblock to the next, so headers must be decoded in stream order.
void mpeg4_predict_frame_mb(MPEG4DecoderContext* dc, const MPEG4MbInfo* mb, const std::int16_t luma_mv[4][2],
                            const std::int16_t mv[4][2], int x, int y, MPEG4PlaneSet cur, MPEG4PlaneSet ref,
                            bool avg, bool four_vectors);
void mpeg4_predict_field_mb(MPEG4DecoderContext* dc, const MPEG4MbInfo* mb, const std::int16_t mv[4][2],
                            int top_bit, int bottom_bit, int x, int y, MPEG4PlaneSet cur, MPEG4PlaneSet ref,
                            bool avg);

namespace {

inline bool IsIntra(const MPEG4MbInfo* m) { return (m->mb_type & (kMbIntra | kMbIntraQ)) != 0; }
using base::ClampQuant;

inline void Set(std::int16_t v[2], const std::int16_t s[2]) {
    v[0] = s[0];
    v[1] = s[1];
}

void ReadDelta(MPEG4BitReader* br, std::int16_t delta[2]) {
    delta[0] = static_cast<std::int16_t>(mpeg4_read_motion_code(br));
    delta[1] = static_cast<std::int16_t>(mpeg4_read_motion_code(br));
}

// Direct vectors of one component pair from a co-located vector.
void DirectPair(int co, int delta, std::int32_t trb, std::int32_t trd, std::int16_t* fwd, std::int16_t* bwd) {
    // A zero distance would divide by zero; the co-located vector then counts as 0 and both
    // results equal delta.
    if (trd == 0) co = 0;
    int f = (trd == 0 ? 0 : static_cast<int>((static_cast<std::int64_t>(co) * trb) / trd)) + delta;
    int b;
    if (delta != 0)
        b = f - co;
    else
        b = trd == 0 ? 0 : static_cast<int>((static_cast<std::int64_t>(trb - trd) * co) / trd);
    *fwd = static_cast<std::int16_t>(f);
    *bwd = static_cast<std::int16_t>(b);
}

// Runs the direct scaling once per field, with distances counted in fields: the frame distances
// doubled, then corrected by -1, 0 or 1.
void FieldDirect(MPEG4VopHeader* bvop, MPEG4MbInfo* mb, const MPEG4MbInfo* co, const std::int16_t delta[2],
                 std::int32_t trb, std::int32_t trd) {
    static constexpr int kTop[4] = {0, 0, 1, -1};
    static constexpr int kBottom[4] = {-1, 1, 0, 0};
    int tff = bvop->top_field_first ? 1 : 0;
    // The index is the field order plus twice the co-located reference bit. With top_field_first
    // and the top bit set, dt is -1, so trb 1 and trd 3 become 1 and 5; a horizontal 10 then gives
    // forward 2 and backward -8.
    int dt = kTop[tff + 2 * ((co->scan_flags & kScanFwdTopField) ? 1 : 0)];
    int db = kBottom[tff + 2 * ((co->scan_flags & kScanFwdBottomField) ? 1 : 0)];
    std::int32_t trb_f[2] = {2 * trb + dt, 2 * trb + db};
    std::int32_t trd_f[2] = {2 * trd + dt, 2 * trd + db};
    for (int f = 0; f < 2; ++f) {
        DirectPair(co->mv[f][0], delta[0], trb_f[f], trd_f[f], &mb->mv[f][0], &mb->bwd_mv[f][0]);
        // Field vectors are stored with the vertical component doubled; the
        // scaling works in field lines.
        DirectPair(co->mv[f][1] / 2, delta[1], trb_f[f], trd_f[f], &mb->mv[f][1], &mb->bwd_mv[f][1]);
        // Doubling comes after the scaling because delta[1] is also in field lines; this restores
        // the stored form.
        mb->mv[f][1] = static_cast<std::int16_t>(mb->mv[f][1] * 2);
        mb->bwd_mv[f][1] = static_cast<std::int16_t>(mb->bwd_mv[f][1] * 2);
    }
    // Field vectors sit at 0 and 2 for the first field, 1 and 3 for the second, as in
    // FieldVectors.
    Set(mb->mv[2], mb->mv[0]);
    Set(mb->mv[3], mb->mv[1]);
    Set(mb->bwd_mv[2], mb->bwd_mv[0]);
    Set(mb->bwd_mv[3], mb->bwd_mv[1]);
}

}  // namespace

// count is 4 when the co-located macroblock has a vector per block, otherwise 1. It must be at
// least 1, since the remaining blocks copy entry 0. One delta serves all the blocks.
void mpeg4_direct_mvs(MPEG4MbInfo* mb, const std::int16_t delta[2], const MPEG4MbInfo* co, int count,
                      std::int32_t trb, std::int32_t trd) {
    for (int i = 0; i < count; ++i)
        for (int c = 0; c < 2; ++c)
            DirectPair(co->mv[i][c], delta[c], trb, trd, &mb->mv[i][c], &mb->bwd_mv[i][c]);
    for (int i = count; i < 4; ++i) {
        Set(mb->mv[i], mb->mv[0]);
        Set(mb->bwd_mv[i], mb->bwd_mv[0]);
    }
}

void mpeg4_reset_b_predictors(MPEG4DecoderContext* dc) {
    std::int16_t* p[6] = {dc->b_pred_fwd,        dc->b_pred_bwd,     dc->b_pred_fwd_top,
                          dc->b_pred_fwd_bottom, dc->b_pred_bwd_top, dc->b_pred_bwd_bottom};
    for (auto* v : p) v[0] = v[1] = 0;
}

namespace {

// Vectors of one direction of an interlaced B macroblock.
void FieldVectors(MPEG4DecoderContext* dc, MPEG4MbInfo* mb, int fcode, std::int16_t mv[4][2],
                  std::int16_t* top, std::int16_t* bottom) {
    MPEG4BitReader* br = &dc->br;
    // With field prediction each field has its own predictor. A frame vector is predicted from top
    // alone but stored in both, so a following field-predicted macroblock finds both up to date.
    if (mb->scan_flags & kScanFieldPrediction) {
        mpeg4_decode_mv(br, fcode, true, mv[0], top);
        mpeg4_decode_mv(br, fcode, true, mv[1], bottom);
        Set(top, mv[0]);
        Set(bottom, mv[1]);
        Set(mv[2], mv[0]);
        Set(mv[3], mv[1]);
    } else {
        mpeg4_decode_mv(br, fcode, false, mv[0], top);
        Set(top, mv[0]);
        Set(bottom, mv[0]);
        for (int i = 1; i < 4; ++i) Set(mv[i], mv[0]);
    }
}

}  // namespace

// Returns 0 both for a decoded macroblock and for one marked not coded, and kMpeg4Fail for a
// position past the last macroblock or an mb_type of four zero bits. It may clear a vector in co,
// so co is not read-only.
int mpeg4_decode_b_mb_header(MPEG4DecoderContext* dc, MPEG4VopHeader* bvop, MPEG4MbInfo* mb, MPEG4MbInfo* co,
                             std::int32_t trb, std::int32_t trd) {
    MPEG4BitReader* br = &dc->br;
    MPEG4Picture* pic = dc->picture;
    if (pic->mb_num > bvop->mb_count - 1) return kMpeg4Fail;
    pic->quant = static_cast<std::int8_t>(bvop->vop_quant);
    // Starts from the running quantiser, which an earlier dbquant in this VOP may have changed.
    mb->quant = bvop->vop_quant;
    mb->packet_index = static_cast<std::int16_t>(bvop->packet_count);
    mpeg4_set_inter_neighbours(dc, bvop, mb);
    if (mb->nb_flags & kNbLeftUnavailable) mpeg4_reset_b_predictors(dc);
    // Here the co-located macroblock alone decides the outcome: the function returns before the
    // modb bit is read, so reading one would put the parser out of step.
    if (co->status != kMbDecoded && !(co->nb_flags & kNbMcsel)) {
        mb->status = kMbNotCoded;
        mb->mb_type = 0;
        return 0;
    }
    mb->status = kMbDecoded;
    std::int16_t zero[2] = {0, 0};
    if (mpeg4_get_bit(br)) {
        mb->cbp = 0;
        if (pic->interlaced && (co->scan_flags & kScanFieldPrediction)) {
            // A skipped direct macroblock follows its field-predicted
            // co-located macroblock in field direct mode too.
            mb->mb_type = kMbDirect;
            // Forward field references are inherited from the co-located macroblock. For the
            // backward ones only the bottom bit is set here.
            mb->scan_flags |= kScanFieldPrediction | kScanBwdBottomField;
            mb->scan_flags |= co->scan_flags & (kScanFwdTopField | kScanFwdBottomField);
            FieldDirect(bvop, mb, co, zero, trb, trd);
            return 0;
        }
        // An intra macroblock has no motion, so direct mode must scale a zero vector. Clearing
        // entry 0 is enough, because a count of 1 reads no other.
        if (IsIntra(co)) co->mv[0][0] = co->mv[0][1] = 0;
        bool four = co->mb_type == kMbInter4V;
        mb->mb_type = four ? kMbDirect4V : kMbDirect;
        mb->cbp = 0;
        mpeg4_direct_mvs(mb, zero, co, four ? 4 : 1, trb, trd);
        return 0;
    }
    // The second modb bit is inverted: 0 means a cbpb follows. The mb_type codes after it are 1
    // direct, 01 interpolate, 001 backward and 0001 forward.
    bool has_cbpb = mpeg4_get_bit(br) == 0;
    if (mpeg4_get_bit(br))
        mb->mb_type = kMbDirect;
    else if (mpeg4_get_bit(br))
        mb->mb_type = kMbInterpolate;
    else if (mpeg4_get_bit(br))
        mb->mb_type = kMbBackward;
    else if (mpeg4_get_bit(br))
        mb->mb_type = kMbForward;
    else
        return kMpeg4Fail;
    mb->cbp = has_cbpb ? static_cast<std::uint8_t>(mpeg4_get_bits(br, 6)) : 0;
    // dbquant is present only for a non-direct macroblock with coded blocks: 0 keeps the
    // quantiser, 10 subtracts 2, 11 adds 2. Writing the result to vop_quant carries it on: 10 with
    // bits 11 becomes 12, and the next macroblock starts at 12.
    if (mb->mb_type != kMbDirect && mb->cbp != 0) {
        int dq = 0;
        if (mpeg4_get_bit(br)) dq = mpeg4_get_bit(br) ? 2 : -2;
        bvop->vop_quant = static_cast<std::uint8_t>(ClampQuant(bvop->vop_quant + dq));
        pic->quant = static_cast<std::int8_t>(bvop->vop_quant);
        mb->quant = bvop->vop_quant;
    }
    bool fwd = mb->mb_type == kMbForward || mb->mb_type == kMbInterpolate;
    bool bwd = mb->mb_type == kMbBackward || mb->mb_type == kMbInterpolate;
    if (!pic->interlaced) {
        // An interpolated macroblock carries its forward vector first, so this must run before the
        // backward branch.
        if (fwd) {
            mpeg4_decode_mv(br, bvop->vop_fcode_forward, false, mb->mv[0], dc->b_pred_fwd);
            Set(dc->b_pred_fwd, mb->mv[0]);
            for (int i = 1; i < 4; ++i) Set(mb->mv[i], mb->mv[0]);
        }
        if (bwd) {
            mpeg4_decode_mv(br, bvop->vop_fcode_backward, false, mb->bwd_mv[0], dc->b_pred_bwd);
            Set(dc->b_pred_bwd, mb->bwd_mv[0]);
            for (int i = 1; i < 4; ++i) Set(mb->bwd_mv[i], mb->bwd_mv[0]);
        }
    } else {
        // Must come before FieldVectors, which tests the field prediction flag to know whether one
        // or two vectors follow.
        mpeg4_read_interlaced_info(dc, bvop, mb);
        if (fwd)
            FieldVectors(dc, mb, bvop->vop_fcode_forward, mb->mv, dc->b_pred_fwd_top, dc->b_pred_fwd_bottom);
        if (bwd)
            FieldVectors(dc, mb, bvop->vop_fcode_backward, mb->bwd_mv, dc->b_pred_bwd_top,
                         dc->b_pred_bwd_bottom);
    }
    // Only direct macroblocks go on to read a delta pair; they leave the b_pred_ predictors
    // untouched.
    if (mb->mb_type != kMbDirect) return 0;
    std::int16_t delta[2];
    if (pic->interlaced && (co->scan_flags & kScanFieldPrediction)) {
        mb->scan_flags |= kScanFieldPrediction | kScanBwdBottomField;
        mb->scan_flags |= co->scan_flags & (kScanFwdTopField | kScanFwdBottomField);
        ReadDelta(br, delta);
        FieldDirect(bvop, mb, co, delta, trb, trd);
        return 0;
    }
    if (IsIntra(co)) co->mv[0][0] = co->mv[0][1] = 0;
    bool four = co->mb_type == kMbInter4V;
    // The type changes only now because the tests above compare against plain kMbDirect.
    if (four) mb->mb_type = kMbDirect4V;
    ReadDelta(br, delta);
    mpeg4_direct_mvs(mb, delta, co, four ? 4 : 1, trb, trd);
    return 0;
}

namespace {

// Quarter-sample vectors are rounded to half samples for the luma of B
// macroblocks.
void HalfSample(const MPEG4Picture* pic, const std::int16_t in[4][2], std::int16_t out[4][2]) {
    for (int i = 0; i < 4; ++i)
        for (int c = 0; c < 2; ++c) {
            // An odd quarter position always lands on an odd half position: 5 becomes 2 | 1 = 3, 3
            // becomes 1, and 4 becomes 2.
            int v = in[i][c];
            out[i][c] = static_cast<std::int16_t>(pic->quarter_sample ? ((v >> 1) | (v & 1)) : v);
        }
}

}  // namespace

void mpeg4_predict_b_mb(MPEG4DecoderContext* dc, MPEG4MbInfo* mb, int x, int y) {
    const MPEG4Picture* pic = dc->picture;
    MPEG4PlaneSet cur = mpeg4_cur_planes(pic);
    // The names cross over: forward vectors read the older anchor, which comes from
    // mpeg4_bwd_planes, and backward vectors the newer one.
    MPEG4PlaneSet older = mpeg4_bwd_planes(pic);
    MPEG4PlaneSet newer = mpeg4_fwd_planes(pic);
    bool field = (mb->scan_flags & kScanFieldPrediction) != 0;
    std::uint16_t t = mb->mb_type;
    bool use_fwd = t == kMbForward || t == kMbDirect || t == kMbDirect4V || t == kMbInterpolate;
    bool use_bwd = t == kMbBackward || t == kMbDirect || t == kMbDirect4V || t == kMbInterpolate;
    if (!use_fwd && !use_bwd) return;
    bool four = t == kMbDirect4V;
    if (field) {
        if (use_fwd)
            mpeg4_predict_field_mb(dc, mb, mb->mv, kScanFwdTopField, kScanFwdBottomField, x, y, cur, older,
                                   false);
        // Passing use_fwd as avg blends this prediction with the forward one already in cur, so
        // the forward pass has to run first. With backward alone it simply writes.
        if (use_bwd)
            mpeg4_predict_field_mb(dc, mb, mb->bwd_mv, kScanBwdTopField, kScanBwdBottomField, x, y, cur,
                                   newer, use_fwd);
        return;
    }
    std::int16_t hv[4][2];
    if (use_fwd) {
        HalfSample(pic, mb->mv, hv);
        // Both the rounded and the original vectors are handed over; hv is refilled for the
        // backward pass.
        mpeg4_predict_frame_mb(dc, mb, hv, mb->mv, x, y, cur, older, false, four);
    }
    if (use_bwd) {
        HalfSample(pic, mb->bwd_mv, hv);
        mpeg4_predict_frame_mb(dc, mb, hv, mb->bwd_mv, x, y, cur, newer, use_fwd, four);
    }
}
