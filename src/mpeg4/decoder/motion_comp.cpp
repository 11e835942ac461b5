// Motion compensation of P-VOP macroblocks (half- and quarter-sample, field
// prediction, OBMC), the storing of intra blocks and residuals, and the
// reconstruction passes over a whole VOP.
#include <cstring>

#include "mpeg4/decoder/decoder_internal.h"
#include "mpeg4/decoder/vlc_tables.h"

// These helpers copy the plane pointers out of pic at the moment of the call. A set taken before
// mpeg4_set_picture_planes runs again keeps pointing at the old frames, which is why the P-VOP
// passes fetch theirs anew for every VOP.
MPEG4PlaneSet mpeg4_cur_planes(const MPEG4Picture* pic) { return {pic->cur_y, pic->cur_u, pic->cur_v}; }
MPEG4PlaneSet mpeg4_fwd_planes(const MPEG4Picture* pic) { return {pic->fwd_y, pic->fwd_u, pic->fwd_v}; }
MPEG4PlaneSet mpeg4_bwd_planes(const MPEG4Picture* pic) { return {pic->bwd_y, pic->bwd_u, pic->bwd_v}; }

namespace {

inline bool IsIntra(const MPEG4MbInfo* m) { return (m->mb_type & (kMbIntra | kMbIntraQ)) != 0; }

// One half-sample prediction of a w x rows block whose top-left sample is
// (x, y) of a plane of the given size and border. dy is in frame lines;
// field mode reads every other line from line y + dy + field_src and
// writes every other line from field_dst.
void Predict(const MPEG4KernelTable* k, std::uint8_t* dst, int dst_stride, const std::uint8_t* plane,
             int stride, int x, int y, int w, int rows, int dx, int dy, int hx, int hy, int rounding,
             bool avg, bool field, int field_src, int field_dst, int width, int height, int border) {
    // The block may start at -border at the earliest and at width or height at the latest, so that
    // it reads nothing past the padded border. With width 176, x 160 and dx 40 the start would be
    // 200; dx becomes 16 and the block lies wholly in the right border. The half-sample flags are
    // not changed by the clamp.
    if (x + dx > width) dx = width - x;
    if (x + dx < -border) dx = -border - x;
    if (y + dy > height) dy = height - y;
    if (y + dy < -border) dy = -border - y;
    if (field) {
        // Keep the field parity of the displaced rows.
        dy &= ~1;
    }
    const std::uint8_t* src =
        plane + static_cast<std::ptrdiff_t>(y + dy + (field ? field_src : 0)) * stride + x + dx;
    int ss = field ? 2 * stride : stride;
    if (field) {
        dst += static_cast<std::ptrdiff_t>(field_dst) * dst_stride;
        dst_stride *= 2;
    }
    // sel is 0 for full-sample, 1 for horizontal, 2 for vertical and 3 for both; the kernel arrays
    // below are indexed by it and must keep this order.
    int sel = (hy << 1) | hx;
    if (w == 16) {
        if (avg) {
            MPEG4CopyKernel f[4] = {k->k_avg16, k->k_avg_h16, k->k_avg_v16, k->k_avg_hv16};
            f[sel](src, dst, ss, dst_stride, rows);
        } else if (sel == 0) {
            k->k_copy16(src, dst, ss, dst_stride, rows);
        } else {
            // Slot 0 is null because full-sample blocks have already gone to the copy kernel,
            // which takes no rounding argument. The averaging array fills all four slots, since
            // its kernels share one signature and none of them takes the rounding.
            MPEG4HpelKernel f[4] = {nullptr, k->k_hpel_h16, k->k_hpel_v16, k->k_hpel_hv16};
            f[sel](src, dst, ss, dst_stride, rows, rounding);
        }
    } else {
        if (avg) {
            MPEG4CopyKernel f[4] = {k->k_avg8, k->k_avg_h8, k->k_avg_v8, k->k_avg_hv8};
            f[sel](src, dst, ss, dst_stride, rows);
        } else if (sel == 0) {
            k->k_copy8(src, dst, ss, dst_stride, rows);
        } else {
            MPEG4HpelKernel f[4] = {nullptr, k->k_hpel_h8, k->k_hpel_v8, k->k_hpel_hv8};
            f[sel](src, dst, ss, dst_stride, rows, rounding);
        }
    }
}

// The frame prediction of P macroblocks (no fields, no averaging) with
// the vector split, clamped and its kernel chosen once for a block, or
// for both chroma blocks, which share them: the general routine's
// arguments and choices cost more than the 8 x 8 kernels themselves.
struct FrameSource {
    std::ptrdiff_t offset;  // of the displaced block in its plane
    int sel;                // half-sample flags: 1 horizontal, 2 vertical
};

// The shift rounds down, so the bit left over is a positive half step: vx -3 gives dx -2 and flag
// 1, which is -1.5 samples. The clamp is the one in Predict and the two must stay alike. Returning
// an offset instead of a pointer lets one result serve both the U and the V plane.
inline FrameSource FrameVector(int stride, int x, int y, int vx, int vy, int width, int height, int border) {
    int dx = vx >> 1, dy = vy >> 1;
    if (x + dx > width) dx = width - x;
    if (x + dx < -border) dx = -border - x;
    if (y + dy > height) dy = height - y;
    if (y + dy < -border) dy = -border - y;
    return {static_cast<std::ptrdiff_t>(y + dy) * stride + x + dx, ((vy & 1) << 1) | (vx & 1)};
}

// Source and destination share one stride, so the reference and current planes must have the same
// layout. Predictions into a packed scratch block, such as those of ObmcBlock, need
// mpeg4_mc_luma_block with its separate dst_stride.
inline void FrameBlock8(const MPEG4KernelTable* k, FrameSource f, const std::uint8_t* plane, std::uint8_t* dst,
                        int stride, int rows, int rounding) {
    const std::uint8_t* src = plane + f.offset;
    switch (f.sel) {
        case 0: k->k_copy8(src, dst, stride, stride, rows); break;
        case 1: k->k_hpel_h8(src, dst, stride, stride, rows, rounding); break;
        case 2: k->k_hpel_v8(src, dst, stride, stride, rows, rounding); break;
        default: k->k_hpel_hv8(src, dst, stride, stride, rows, rounding); break;
    }
}

inline void FrameBlock16(const MPEG4KernelTable* k, FrameSource f, const std::uint8_t* plane, std::uint8_t* dst,
                         int stride, int rounding) {
    const std::uint8_t* src = plane + f.offset;
    switch (f.sel) {
        case 0: k->k_copy16(src, dst, stride, stride, 16); break;
        case 1: k->k_hpel_h16(src, dst, stride, stride, 16, rounding); break;
        case 2: k->k_hpel_v16(src, dst, stride, stride, 16, rounding); break;
        default: k->k_hpel_hv16(src, dst, stride, stride, 16, rounding); break;
    }
}

}  // namespace

// Splits the vector into whole steps and half-sample flags, then leaves clamping and kernel choice
// to Predict. A field vector counts quarter field lines vertically and its lowest bit is ignored:
// vy 6 gives dy 2, one field line measured in frame lines, and hy 1, together 1.5 field lines. The
// 32 is the luma border and has to match the padding in mpeg4_pad_borders.
void mpeg4_mc_luma_block(MPEG4DecoderContext* dc, std::uint8_t* dst, int dst_stride, const std::uint8_t* ref,
                         int x, int y, int w, int h, int vx, int vy, int rounding, bool avg, int field_src,
                         int field_dst, bool field_vector) {
    const MPEG4Picture* pic = dc->picture;
    int dx = vx >> 1, hx = vx & 1;
    int dy, hy;
    if (field_vector) {
        dy = (vy >> 2) * 2;
        hy = (vy & 2) ? 1 : 0;
    } else {
        dy = vy >> 1;
        hy = vy & 1;
    }
    Predict(dc->k, dst, dst_stride, ref, pic->luma_stride, x, y, w, h, dx, dy, hx, hy, rounding, avg,
            field_vector, field_src, field_dst, pic->width, pic->height, 32);
}

// Chroma prediction of both planes' blocks at chroma position (x, y) with
// a chroma vector (half-sample units; in field mode the vertical component
// is in quarter field lines).
void mpeg4_mc_chroma_block(MPEG4DecoderContext* dc, std::uint8_t* dst, int dst_stride,
                           const std::uint8_t* ref, int x, int y, int rows, int vx, int vy, int rounding,
                           bool avg, int field_src, int field_dst) {
    const MPEG4Picture* pic = dc->picture;
    // field_src doubles as the mode switch: ChromaFrame passes -1 for frame prediction, while 0 or
    // 1 names the reference field.
    bool field = field_src >= 0;
    int dx = vx >> 1, hx = vx & 1;
    int dy, hy;
    if (field) {
        dy = (vy >> 2) * 2;
        // Any quarter remainder becomes a half step here: vy 5, 6 and 7 all give dy 2 and hy 1.
        // The luma routine tests bit 1 alone, so the two splits cannot be merged.
        hy = (vy & 3) ? 1 : 0;
    } else {
        dy = vy >> 1;
        hy = vy & 1;
    }
    Predict(dc->k, dst, dst_stride, ref, pic->chroma_stride, x, y, 8, rows, dx, dy, hx, hy, rounding, avg,
            field, field ? field_src : 0, field ? field_dst : 0, pic->chroma_width, pic->chroma_height, 16);
}

void mpeg4_chroma_mv_1v(const MPEG4Picture* pic, int vx, int vy, int* cx, int* cy) {
    if (pic->quarter_sample) {
        vx /= 2;
        vy /= 2;
    }
    *cx = (vx & 3) == 0 ? vx >> 1 : (vx >> 1) | 1;
    *cy = (vy & 3) == 0 ? vy >> 1 : (vy >> 1) | 1;
}

// The chroma vector is the mean of the four block vectors, rounded by table in sixteenths of a
// chroma sample. A sum of 22 splits into 1 whole sample (2 half steps) and remainder 6, for which
// kRound adds 1, so the result is 3. Rounding works on the magnitude and the sign is put back
// afterwards, so opposite vectors give opposite results.
void mpeg4_chroma_mv_4v(const MPEG4Picture* pic, const std::int16_t mv[4][2], int* cx, int* cy, bool halve) {
    static constexpr int kRound[16] = {0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 2};
    int out[2];
    for (int c = 0; c < 2; ++c) {
        int s = 0;
        // Each vector is halved before the sum, and each loses its own fraction: four components
        // of 3 add up to 4, not to 6. Halving the sum instead would change the rounding.
        for (int b = 0; b < 4; ++b) s += (halve && pic->quarter_sample) ? mv[b][c] / 2 : mv[b][c];
        int a = s < 0 ? -s : s;
        int v = kRound[a & 15] + (a >> 4) * 2;
        out[c] = s < 0 ? -v : v;
    }
    *cx = out[0];
    *cy = out[1];
}

namespace {

void ChromaFrame(MPEG4DecoderContext* dc, int x, int y, int cx, int cy, int rounding, MPEG4PlaneSet cur,
                 MPEG4PlaneSet ref, bool avg) {
    const MPEG4Picture* pic = dc->picture;
    int off = (y / 2) * pic->chroma_stride + x / 2;
    if (!avg) {
        int cs = pic->chroma_stride;
        // U and V have the same size and stride, so the vector is split and clamped once and the
        // result used for both planes. Averaging has no such short path and goes through
        // mpeg4_mc_chroma_block.
        FrameSource f = FrameVector(cs, x / 2, y / 2, cx, cy, pic->chroma_width, pic->chroma_height, 16);
        FrameBlock8(dc->k, f, ref.u, cur.u + off, cs, 8, rounding);
        FrameBlock8(dc->k, f, ref.v, cur.v + off, cs, 8, rounding);
        return;
    }
    mpeg4_mc_chroma_block(dc, cur.u + off, pic->chroma_stride, ref.u, x / 2, y / 2, 8, cx, cy, rounding, avg,
                          -1, 0);
    mpeg4_mc_chroma_block(dc, cur.v + off, pic->chroma_stride, ref.v, x / 2, y / 2, 8, cx, cy, rounding, avg,
                          -1, 0);
}

// Quarter-sample prediction of a luma block into the frame.
void QpelBlock(MPEG4DecoderContext* dc, std::uint8_t* dst, int dst_stride, const std::uint8_t* ref, int x,
               int y, int size, int vx, int vy, int rounding, bool avg, int field_src, int field_dst) {
    const MPEG4Picture* pic = dc->picture;
    MPEG4Scratch& s = dc->scratch;
    bool field = size == 0;
    int w = field ? 16 : size, h = field ? 8 : size;
    // A field vector carries one more fractional bit than is used, and the shift drops it. For vy
    // 22, fvy is 11, iy 2 and fy 3; the clamp then works on lines, here 4, because the picture
    // limits are in frame lines.
    int fvy = field ? (vy >> 1) : vy;  // field: quarter field lines
    int ix = vx >> 2, fx = vx & 3;
    int iy = fvy >> 2, fy = fvy & 3;
    int lines = field ? 2 * iy : iy;
    if (x + ix > pic->width) ix = pic->width - x;
    if (x + ix < -32) ix = -32 - x;
    if (y + lines > pic->height) lines = pic->height - y;
    if (y + lines < -32) lines = -32 - y;
    iy = field ? lines / 2 : lines;
    // src stays at the undisplaced block, moved only to the chosen field. The displacement travels
    // inside the vector given to mpeg4_qpel_predict, so adding ix or iy here would apply it twice.
    const std::uint8_t* src =
        ref + static_cast<std::ptrdiff_t>(y + (field ? field_src : 0)) * pic->luma_stride + x;
    std::uint8_t* tmp = field ? s.qpel_field : (size == 16 ? s.qpel16 : s.qpel8);
    // Rebuilds the vector from the clamped whole part and the untouched fraction, in the unit it
    // came in. Without clamping, the field value 22 comes out as 22 again, and 23 also becomes 22.
    int qvy = field ? (iy * 4 + fy) * 2 : iy * 4 + fy;
    mpeg4_qpel_predict(src, ix * 4 + fx, qvy, tmp, pic->luma_stride, size, rounding, s.qpel_work, s.qpel_pass,
                       dc->k);
    int ds = dst_stride;
    if (field) {
        dst += static_cast<std::ptrdiff_t>(field_dst) * dst_stride;
        ds *= 2;
    }
    const MPEG4KernelTable* k = dc->k;
    if (w == 16) {
        if (avg)
            k->k_avg16(tmp, dst, 16, ds, h);
        else
            k->k_copy16(tmp, dst, 16, ds, h);
    } else {
        if (avg)
            k->k_avg8(tmp, dst, 8, ds, h);
        else
            k->k_copy8(tmp, dst, 8, ds, h);
    }
}

// The two fields are predicted one after the other, mv[0] for the top lines and mv[1] for the
// bottom lines. top_bit and bottom_bit are masks into scan_flags that tell which reference field
// each one reads, so the same routine serves either prediction direction. Each field covers 8 luma
// lines and 4 chroma lines.
void FieldPrediction(MPEG4DecoderContext* dc, const MPEG4MbInfo* mb, const std::int16_t mv[4][2], int top_bit,
                     int bottom_bit, int rounding, int x, int y, MPEG4PlaneSet cur, MPEG4PlaneSet ref,
                     bool avg) {
    const MPEG4Picture* pic = dc->picture;
    std::uint8_t* dy = cur.y + y * pic->luma_stride + x;
    int fsel[2] = {(mb->scan_flags & top_bit) ? 1 : 0, (mb->scan_flags & bottom_bit) ? 1 : 0};
    for (int f = 0; f < 2; ++f) {
        if (pic->quarter_sample)
            QpelBlock(dc, dy, pic->luma_stride, ref.y, x, y, 0, mv[f][0], mv[f][1], rounding, avg, fsel[f],
                      f);
        else
            mpeg4_mc_luma_block(dc, dy, pic->luma_stride, ref.y, x, y, 16, 8, mv[f][0], mv[f][1], rounding,
                                avg, fsel[f], f, true);
    }
    int off = (y / 2) * pic->chroma_stride + x / 2;
    for (int f = 0; f < 2; ++f) {
        int vx = mv[f][0], vy = mv[f][1];
        if (pic->quarter_sample) {
            vx /= 2;
            vy /= 2;
        }
        // Halves the luma vector but keeps an odd bit, so a fraction is not lost. Vertically, vy 6
        // gives cy 3, which mpeg4_mc_chroma_block reads as quarter field lines and turns into dy 0
        // and hy 1.
        int cx = (vx >> 1) | (vx & 1);
        int cy = (vy >> 1) | (vy & 1);
        mpeg4_mc_chroma_block(dc, cur.u + off, pic->chroma_stride, ref.u, x / 2, y / 2, 4, cx, cy, rounding,
                              avg, fsel[f], f);
        mpeg4_mc_chroma_block(dc, cur.v + off, pic->chroma_stride, ref.v, x / 2, y / 2, 4, cx, cy, rounding,
                              avg, fsel[f], f);
    }
}

// OBMC.

void NeighbourVector(const MPEG4MbInfo* o, int block, std::int16_t out[2]) {
    if (o->status != kMbDecoded) {
        out[0] = out[1] = 0;
        return;
    }
    if (IsIntra(o)) return;
    mpeg4_neighbour_block_vector(o, block, out);
}

// The slots of the vector array match the rows of the OBMC scratch buffer. kOwn comes last so that
// the four neighbours can be compared with it in a loop from 0 to 3.
enum { kLeft = 0, kRight = 1, kAbove = 2, kBelow = 3, kOwn = 4 };

// Collects the five vectors that ObmcBlock blends for one 8 x 8 block. It reads the macroblock's
// place from pic, so mpeg4_set_position has to run first. The right-hand neighbour comes later in
// scan order, so its status and vectors must be final before reconstruction starts.
void ObmcVectors(MPEG4DecoderContext* dc, MPEG4VopHeader* vop, std::int16_t v[5][2], int block,
                 MPEG4MbInfo* mb) {
    const MPEG4Picture* pic = dc->picture;
    // The zeros are written into mb itself, so the chroma vector that mpeg4_predict_p_mb derives
    // afterwards is zero too.
    if (mb->status != kMbDecoded) {
        for (int b = 0; b < 4; ++b) mb->mv[b][0] = mb->mv[b][1] = 0;
        mb->bwd_mv[0][0] = mb->bwd_mv[0][1] = 0;
    }
    // Every slot starts with the block's own vector, which then stands in wherever a neighbour
    // lies outside the picture or is intra.
    for (int i = 0; i < 5; ++i) {
        v[i][0] = mb->mv[block][0];
        v[i][1] = mb->mv[block][1];
    }
    int n = pic->mb_num, w = pic->mb_width;
    bool has_left = pic->mb_x > 0, has_right = pic->mb_x<w - 1, has_above = pic->mb_y> 0;
    auto own = [&](int slot, int b) {
        v[slot][0] = mb->mv[b][0];
        v[slot][1] = mb->mv[b][1];
    };
    // Blocks are numbered 0 and 1 in the upper row, 2 and 3 in the lower. For block 1 of
    // macroblock 12 in a picture 11 macroblocks wide, the upper neighbour is block 3 of macroblock
    // 1 and the right one block 0 of macroblock 13; the left and lower ones lie in the same
    // macroblock.
    switch (block) {
        case 0:
            if (has_left) NeighbourVector(vop->mb_info[n - 1], 1, v[kLeft]);
            own(kRight, 1);
            if (has_above) NeighbourVector(vop->mb_info[n - w], 2, v[kAbove]);
            own(kBelow, 2);
            break;
        case 1:
            own(kLeft, 0);
            if (has_right) NeighbourVector(vop->mb_info[n + 1], 0, v[kRight]);
            if (has_above) NeighbourVector(vop->mb_info[n - w], 3, v[kAbove]);
            own(kBelow, 3);
            break;
        // For the two lower blocks kBelow is never replaced, so the block's own vector stays there
        // and the macroblock row underneath is not consulted.
        case 2:
            if (has_left) NeighbourVector(vop->mb_info[n - 1], 3, v[kLeft]);
            own(kRight, 3);
            own(kAbove, 0);
            break;
        default:
            own(kLeft, 2);
            if (has_right) NeighbourVector(vop->mb_info[n + 1], 2, v[kRight]);
            own(kAbove, 1);
            break;
    }
}

void ObmcBlock(MPEG4DecoderContext* dc, std::uint8_t* dst, const std::uint8_t* ref, int x, int y,
               const std::int16_t v[5][2], int rounding) {
    const MPEG4Picture* pic = dc->picture;
    int stride = pic->luma_stride;
    // With five equal vectors the five predictions are identical and the blend would return the
    // same samples, so one direct prediction into the frame is enough.
    bool all_equal = true;
    for (int i = 0; i < 4; ++i)
        if (v[i][0] != v[kOwn][0] || v[i][1] != v[kOwn][1]) all_equal = false;
    if (all_equal) {
        mpeg4_mc_luma_block(dc, dst, stride, ref, x, y, 8, 8, v[kOwn][0], v[kOwn][1], rounding, false, 0, 0,
                            false);
        return;
    }
    std::uint8_t(*p)[64] = dc->scratch.obmc;
    // p[0] left, p[1] right, p[2] above, p[3] below, p[4] own.
    for (int i = 0; i < 5; ++i) {
        // A vector already seen in an earlier slot is not predicted again; its 64 packed samples
        // are copied. This is common because the blocks of a one-vector macroblock agree with each
        // other.
        int same = -1;
        for (int j = 0; j < i; ++j)
            if (v[j][0] == v[i][0] && v[j][1] == v[i][1]) same = j;
        if (same >= 0)
            std::memcpy(p[i], p[same], 64);
        else
            mpeg4_mc_luma_block(dc, p[i], 8, ref, x, y, 8, 8, v[i][0], v[i][1], rounding, false, 0, 0, false);
    }
    for (int r = 0; r < 8; ++r) {
        // The upper four rows blend with the prediction from the block above, the lower four with
        // the one from below.
        const std::uint8_t* vert = r < 4 ? p[kAbove] : p[kBelow];
        for (int c = 0; c < 8; ++c) {
            int i = r * 8 + c;
            int s = p[kOwn][i] * kObmcWeightOwn[i] + vert[i] * kObmcWeightVertical[i] +
                    p[kRight][i] * kObmcWeightRight[i] + p[kLeft][i] * kObmcWeightLeft[i];
            // Adding 4 before the shift rounds to nearest: a sum of 805 gives 101. The shift by 3
            // requires the weights to add up to 8 at every position; otherwise the block would
            // change in brightness.
            dst[r * stride + c] = static_cast<std::uint8_t>((s + 4) >> 3);
        }
    }
}

// Chooses the luma route. Plain half-sample writes take the fast frame kernels, while averaging or
// quarter-sample prediction takes the general routines. One vector covers 16 x 16 samples unless
// mb_type marks four, each then covering an 8 x 8 block. Callers steer this through mb_type and
// mv, which is how mpeg4_predict_frame_mb reuses it.
void PredictLumaFrame(MPEG4DecoderContext* dc, const MPEG4MbInfo* mb, int rounding, int x, int y,
                      MPEG4PlaneSet cur, MPEG4PlaneSet ref, bool avg, bool qpel) {
    const MPEG4Picture* pic = dc->picture;
    int stride = pic->luma_stride;
    std::uint8_t* d = cur.y + y * stride + x;
    bool four = (mb->mb_type & (kMbInter4V | kMbDirect4V)) != 0;
    if (!avg && !qpel) {
        const MPEG4KernelTable* k = dc->k;
        if (!four) {
            FrameBlock16(k, FrameVector(stride, x, y, mb->mv[0][0], mb->mv[0][1], pic->width, pic->height, 32),
                         ref.y, d, stride, rounding);
            return;
        }
        for (int b = 0; b < 4; ++b) {
            // Bit 0 of b selects the column and bit 1 the row, so b 2 lands at x, y + 8. Clamping
            // uses the position of the small block, not that of the macroblock.
            int bx = x + 8 * (b & 1), by = y + 8 * (b >> 1);
            FrameBlock8(k, FrameVector(stride, bx, by, mb->mv[b][0], mb->mv[b][1], pic->width, pic->height, 32),
                        ref.y, cur.y + by * stride + bx, stride, 8, rounding);
        }
        return;
    }
    if (four) {
        for (int b = 0; b < 4; ++b) {
            int bx = x + 8 * (b & 1), by = y + 8 * (b >> 1);
            std::uint8_t* bd = cur.y + by * stride + bx;
            if (qpel)
                QpelBlock(dc, bd, stride, ref.y, bx, by, 8, mb->mv[b][0], mb->mv[b][1], rounding, avg, 0, 0);
            else
                mpeg4_mc_luma_block(dc, bd, stride, ref.y, bx, by, 8, 8, mb->mv[b][0], mb->mv[b][1], rounding,
                                    avg, 0, 0, false);
        }
    } else if (qpel) {
        QpelBlock(dc, d, stride, ref.y, x, y, 16, mb->mv[0][0], mb->mv[0][1], rounding, avg, 0, 0);
    } else {
        mpeg4_mc_luma_block(dc, d, stride, ref.y, x, y, 16, 16, mb->mv[0][0], mb->mv[0][1], rounding, avg, 0,
                            0, false);
    }
}

}  // namespace

void mpeg4_predict_p_mb(MPEG4DecoderContext* dc, MPEG4MbInfo* mb, int rounding, int x, int y,
                        MPEG4PlaneSet cur, MPEG4PlaneSet ref) {
    const MPEG4Picture* pic = dc->picture;
    // Field prediction handles both luma and chroma and must leave before the OBMC test, since its
    // mv entries belong to fields and not to 8 x 8 blocks.
    if (mb->scan_flags & kScanFieldPrediction) {
        FieldPrediction(dc, mb, mb->mv, kScanFwdTopField, kScanFwdBottomField, rounding, x, y, cur, ref,
                        false);
        return;
    }
    int cx, cy;
    if (!pic->obmc_disable) {
        MPEG4VopHeader* vop = dc->vol->time_base->vop;
        std::int16_t v[5][2];
        for (int b = 0; b < 4; ++b) {
            ObmcVectors(dc, vop, v, b, mb);
            int bx = x + 8 * (b & 1), by = y + 8 * (b >> 1);
            ObmcBlock(dc, cur.y + by * pic->luma_stride + bx, ref.y, bx, by, v, rounding);
        }
    } else {
        PredictLumaFrame(dc, mb, rounding, x, y, cur, ref, false, pic->quarter_sample != 0);
    }
    // Overlapping applies to luma only; chroma uses the macroblock's own vectors in either case.
    // This has to follow the luma step, because ObmcVectors may have cleared those vectors.
    if (mb->mb_type == kMbInter4V)
        mpeg4_chroma_mv_4v(pic, mb->mv, &cx, &cy, true);
    else
        mpeg4_chroma_mv_1v(pic, mb->mv[0][0], mb->mv[0][1], &cx, &cy);
    ChromaFrame(dc, x, y, cx, cy, rounding, cur, ref, false);
}

// Short path that looks at neither field flags, OBMC nor quarter_sample. It may be used only for
// streams that have none of these, as the vectors are taken as half-sample values without halving.
void mpeg4_predict_p_mb_simple(MPEG4DecoderContext* dc, MPEG4MbInfo* mb, int rounding, int x, int y,
                               MPEG4PlaneSet cur, MPEG4PlaneSet ref) {
    const MPEG4Picture* pic = dc->picture;
    PredictLumaFrame(dc, mb, rounding, x, y, cur, ref, false, false);
    int cx, cy;
    if (mb->mb_type == kMbInter4V) {
        mpeg4_chroma_mv_4v(pic, mb->mv, &cx, &cy, false);
    } else {
        int vx = mb->mv[0][0], vy = mb->mv[0][1];
        cx = (vx & 3) == 0 ? vx >> 1 : (vx >> 1) | 1;
        cy = (vy & 3) == 0 ? vy >> 1 : (vy >> 1) | 1;
    }
    ChromaFrame(dc, x, y, cx, cy, rounding, cur, ref, false);
}

// Used by the B-VOP prediction: a whole macroblock from one reference,
// written or averaged into the frame.
void mpeg4_predict_frame_mb(MPEG4DecoderContext* dc, const MPEG4MbInfo* mb, const std::int16_t luma_mv[4][2],
                            const std::int16_t mv[4][2], int x, int y, MPEG4PlaneSet cur, MPEG4PlaneSet ref,
                            bool avg, bool four_vectors) {
    const MPEG4Picture* pic = dc->picture;
    // The work is done on a copy so that mb keeps its own vectors and type. luma_mv must already
    // be in half-sample units, while mv stays in the stream's unit, because the chroma derivation
    // below still halves it for quarter-sample streams. The size is taken from tmp.mv since
    // luma_mv is only a pointer here.
    MPEG4MbInfo tmp = *mb;
    std::memcpy(tmp.mv, luma_mv, sizeof tmp.mv);
    tmp.mb_type = four_vectors ? kMbDirect4V : kMbInter;
    // B-VOP luma: half-sample accuracy even for quarter-sample VOLs.
    PredictLumaFrame(dc, &tmp, 0, x, y, cur, ref, avg, false);
    int cx, cy;
    if (four_vectors)
        mpeg4_chroma_mv_4v(pic, mv, &cx, &cy, true);
    else
        mpeg4_chroma_mv_1v(pic, mv[0][0], mv[0][1], &cx, &cy);
    ChromaFrame(dc, x, y, cx, cy, 0, cur, ref, avg);
}

void mpeg4_predict_field_mb(MPEG4DecoderContext* dc, const MPEG4MbInfo* mb, const std::int16_t mv[4][2],
                            int top_bit, int bottom_bit, int x, int y, MPEG4PlaneSet cur, MPEG4PlaneSet ref,
                            bool avg) {
    // Rounding is fixed at 0, as in mpeg4_predict_frame_mb.
    FieldPrediction(dc, mb, mv, top_bit, bottom_bit, 0, x, y, cur, ref, avg);
}

// Overwrites the macroblock with its six blocks, which sit at fixed places in coeff: luma at 0,
// 64, 128 and 192, U at 256 and V at 320. This differs from the packed layout that
// mpeg4_add_residual_mb reads.
void mpeg4_put_intra_mb(MPEG4DecoderContext* dc, MPEG4MbInfo* mb, int x, int y) {
    const MPEG4Picture* pic = dc->picture;
    const MPEG4KernelTable* k = dc->k;
    int ls = pic->luma_stride, cs = pic->chroma_stride;
    std::uint8_t* yd = pic->cur_y + y * ls + x;
    const std::int16_t* c = mb->coeff;
    if (mb->scan_flags & kScanFieldDct) {
        k->k_put_block(c, yd, 2 * ls);
        k->k_put_block(c + 64, yd + 8, 2 * ls);
        k->k_put_block(c + 128, yd + ls, 2 * ls);
        k->k_put_block(c + 192, yd + ls + 8, 2 * ls);
    } else {
        k->k_put_block(c, yd, ls);
        k->k_put_block(c + 64, yd + 8, ls);
        k->k_put_block(c + 128, yd + 8 * ls, ls);
        k->k_put_block(c + 192, yd + 8 * ls + 8, ls);
    }
    int off = (y / 2) * cs + x / 2;
    k->k_put_block(c + 256, pic->cur_u + off, cs);
    k->k_put_block(c + 320, pic->cur_v + off, cs);
}

// Adds onto what is already in the current frame, so the prediction must have been written first.
void mpeg4_add_residual_mb(MPEG4DecoderContext* dc, MPEG4MbInfo* mb, int x, int y) {
    if (mb->cbp == 0) return;
    const MPEG4Picture* pic = dc->picture;
    const MPEG4KernelTable* k = dc->k;
    int ls = pic->luma_stride, cs = pic->chroma_stride;
    std::uint8_t* yd = pic->cur_y + y * ls + x;
    bool field = (mb->scan_flags & kScanFieldDct) != 0;
    std::uint8_t* dst[6];
    int strides[6];
    if (field) {
        dst[0] = yd, dst[1] = yd + 8, dst[2] = yd + ls, dst[3] = yd + ls + 8;
        for (int b = 0; b < 4; ++b) strides[b] = 2 * ls;
    } else {
        dst[0] = yd, dst[1] = yd + 8, dst[2] = yd + 8 * ls, dst[3] = yd + 8 * ls + 8;
        for (int b = 0; b < 4; ++b) strides[b] = ls;
    }
    int off = (y / 2) * cs + x / 2;
    dst[4] = pic->cur_u + off, dst[5] = pic->cur_v + off;
    strides[4] = strides[5] = cs;
    const std::int16_t* c = mb->coeff;
    for (int b = 0; b < 6; ++b) {
        // Only coded blocks take up room in coeff, so c moves on only after a block has been
        // added. If just blocks 1 and 4 are coded, block 1 is read at offset 0 and block 4 at
        // offset 64.
        if (!mpeg4_block_coded(mb->cbp, b)) continue;
        k->k_add_block(c, dst[b], strides[b]);
        c += 64;
    }
}

void mpeg4_copy_mb(MPEG4DecoderContext* dc, int x, int y, MPEG4PlaneSet from) {
    const MPEG4Picture* pic = dc->picture;
    // Source and target can be the same frame, as when all three roles share the first one after
    // Open; there is nothing to copy then. Comparing Y is enough because the three planes of a set
    // come from one frame.
    if (from.y == pic->cur_y) return;
    const MPEG4KernelTable* k = dc->k;
    int ls = pic->luma_stride, cs = pic->chroma_stride;
    k->k_copy16(from.y + y * ls + x, pic->cur_y + y * ls + x, ls, ls, 16);
    int off = (y / 2) * cs + x / 2;
    k->k_copy8(from.u + off, pic->cur_u + off, cs, cs, 8);
    k->k_copy8(from.v + off, pic->cur_v + off, cs, cs, 8);
}

// Replaces each lost macroblock with the one at the same place in from, that is, with zero motion.
// Nothing happens if from has no planes or is the current frame. In a picture 22 macroblocks wide,
// n 45 maps to x 16 and y 32.
void mpeg4_conceal_lost_mbs(MPEG4DecoderContext* dc, MPEG4VopHeader* vop, MPEG4PlaneSet from) {
    const MPEG4Picture* pic = dc->picture;
    if (!from.y || from.y == pic->cur_y) return;
    for (std::int32_t n = 0; n < vop->mb_count; ++n) {
        if (vop->mb_info[n]->status != kMbLost) continue;
        mpeg4_copy_mb(dc, (n % pic->mb_width) * 16, (n / pic->mb_width) * 16, from);
    }
}

void mpeg4_reconstruct_i_vop(MPEG4DecoderContext* dc) {
    MPEG4VopHeader* vop = dc->vop;
    const MPEG4Picture* pic = dc->picture;
    for (std::int32_t n = 0; n < vop->mb_count; ++n) {
        MPEG4MbInfo* mb = vop->mb_info[n];
        // Macroblocks in any other state are not written and keep what the frame buffer held;
        // mpeg4_conceal_lost_mbs can fill the lost ones.
        if (mb->status == kMbDecoded || mb->status == kMbRebuilt)
            mpeg4_put_intra_mb(dc, mb, (n % pic->mb_width) * 16, (n / pic->mb_width) * 16);
    }
}

void mpeg4_reconstruct_p_vop_simple(MPEG4DecoderContext* dc) {
    MPEG4VopHeader* vop = dc->vop;
    MPEG4Picture* pic = dc->picture;
    // Vectors may reach into the border of the reference, so its borders must have been padded
    // before this pass.
    MPEG4PlaneSet cur = mpeg4_cur_planes(pic), ref = mpeg4_fwd_planes(pic);
    for (std::int32_t n = 0; n < vop->mb_count; ++n) {
        MPEG4MbInfo* mb = vop->mb_info[n];
        int x = (n % pic->mb_width) * 16, y = (n / pic->mb_width) * 16;
        if (mb->status == kMbDecoded || mb->status == kMbRebuilt || mb->status == kMbTextureLost) {
            if (IsIntra(mb)) {
                mpeg4_put_intra_mb(dc, mb, x, y);
            } else {
                mpeg4_predict_p_mb_simple(dc, mb, vop->vop_rounding_type, x, y, cur, ref);
                mpeg4_add_residual_mb(dc, mb, x, y);
            }
        } else if (mb->status == kMbNotCoded) {
            // A macroblock that is not coded repeats the reference at the same place. Lost ones
            // match neither branch and are left alone.
            mpeg4_copy_mb(dc, x, y, ref);
        }
    }
}

void mpeg4_reconstruct_p_vop(MPEG4DecoderContext* dc) {
    MPEG4VopHeader* vop = dc->vop;
    MPEG4Picture* pic = dc->picture;
    if (vop->vop_coding_type != kVopP) return;
    MPEG4PlaneSet cur = mpeg4_cur_planes(pic), ref = mpeg4_fwd_planes(pic);
    for (std::int32_t n = 0; n < vop->mb_count; ++n) {
        // ObmcVectors takes the macroblock number and position from pic, so this must come before
        // any prediction in the loop.
        mpeg4_set_position(pic, n);
        MPEG4MbInfo* mb = vop->mb_info[n];
        int x = pic->mb_x * 16, y = pic->mb_y * 16;
        if (mb->status == kMbDecoded || mb->status == kMbRebuilt || mb->status == kMbTextureLost) {
            if (IsIntra(mb)) {
                mpeg4_put_intra_mb(dc, mb, x, y);
            } else {
                mpeg4_predict_p_mb(dc, mb, vop->vop_rounding_type, x, y, cur, ref);
                mpeg4_add_residual_mb(dc, mb, x, y);
            }
        } else if (mb->status == kMbNotCoded) {
            // Under OBMC a plain copy would be wrong even for a macroblock without data, as the
            // vectors of its neighbours still shape its edges. ObmcVectors sets its own vectors to
            // zero because its status is not kMbDecoded, and chroma is predicted with a zero
            // vector, which amounts to a copy.
            if (!pic->obmc_disable) {
                std::int16_t v[5][2];
                for (int b = 0; b < 4; ++b) {
                    ObmcVectors(dc, vop, v, b, mb);
                    int bx = x + 8 * (b & 1), by = y + 8 * (b >> 1);
                    ObmcBlock(dc, cur.y + by * pic->luma_stride + bx, ref.y, bx, by, v,
                              vop->vop_rounding_type);
                }
                ChromaFrame(dc, x, y, 0, 0, vop->vop_rounding_type, cur, ref, false);
            } else {
                mpeg4_copy_mb(dc, x, y, ref);
            }
        }
    }
}
