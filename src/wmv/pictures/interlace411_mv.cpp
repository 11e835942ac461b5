// 4:1:1 vectors and motion compensation: the predictors of frame and field
// vectors from the neighbours' block slots, vectors from their
// differentials, the chroma vector of a quarter-width plane, and the
// bicubic predictions of frame macroblocks and fields, averaged for B
// macroblocks.
#include "wmv/pictures/interlace411.h"

namespace {

// Quarter of a luma x vector's remainder modulo 16, rounded; wmv_derive_chroma_mv_411 adds 4 for
// each full 16. A remainder of 5 gives 1, one of 6 gives 2.
constexpr std::int32_t kChromaRound[16] = {0, 0, 0, 1, 1, 1, 2, 2, 2, 2, 2, 3, 3, 3, 4, 4};

struct Candidate {
    std::int32_t x = 0, y = 0;
    bool intra = false;
};

// The intra mark lives in x alone, so the y of an intra slot carries no meaning and may be left
// over from an earlier vector.
Candidate Slot(const std::int16_t* xs, const std::int16_t* ys, std::size_t i) {
    return {xs[i], ys[i], xs[i] == WMV_MV_INTRA};
}

// A neighbour macroblock's candidate for the part's predictor.
Candidate CandidateOf(const WmvDecoder* d, Part411 part, std::int32_t column, std::int32_t row,
                      const std::int16_t* xs, const std::int16_t* ys) {
    // One slot per block row is enough here, because Store writes the same vector to both slots of
    // a row.
    const std::size_t b0 = BlockSlot411(d, column, row);
    const std::size_t b2 = b0 + 2 * static_cast<std::size_t>(d->mb_width);
    if (part == Part411::kTop) return Slot(xs, ys, b0);
    if (part == Part411::kBottom) return Slot(xs, ys, b2);
    const Candidate u = Slot(xs, ys, b0), v = Slot(xs, ys, b2);
    // A frame part sees a neighbour as intra only when both of its rows are; with one intra row
    // the other row's vector stands for the whole macroblock.
    if (u.intra && v.intra) return u;
    if (u.intra) return v;
    if (v.intra) return u;
    // Halves round upwards: rows of 3 and 4 give 4, rows of -3 and -4 give -3.
    return {(u.x + 1 + v.x) >> 1, (u.y + 1 + v.y) >> 1, false};
}

std::int32_t Median(std::int32_t a, std::int32_t b, std::int32_t c) { return wmv_median3(a, b, c); }

// Where the data word's differential takes the predictor.
void Reconstruct(const WmvDecoder* d, std::uint32_t word, std::int32_t px, std::int32_t py, std::int32_t* x,
                 std::int32_t* y) {
    // The low 16 bits are the signed x differential and the next 12 the signed y, so a y field of
    // 0xFFF means -1. The sum with the predictor then wraps into the vector range instead of
    // saturating: with a range of 128 and a mask of 255, a sum of 130 becomes (130 + 128) & 255 =
    // 2, and 2 - 128 = -126.
    const std::int32_t dx = static_cast<std::int16_t>(word & 0xFFFFu);
    std::int32_t dy = static_cast<std::int32_t>((word >> 16) & 0xFFFu);
    if (dy & 0x800) dy -= 0x1000;
    *x = static_cast<std::int16_t>(((dx + d->mv_range_x + px) & d->mv_mask_x) - d->mv_range_x);
    *y = static_cast<std::int16_t>(((dy + d->mv_range_y + py) & d->mv_mask_y) - d->mv_range_y);
}

// The slots a part's vector fills: both of block row 0 or 1, or all four.
void Store(const WmvDecoder* d, Part411 part, std::int32_t column, std::int32_t row, std::int16_t* xs,
           std::int16_t* ys, std::int32_t x, std::int32_t y, bool write_y) {
    // A macroblock owns two slots in each of two block rows, and a block row is 2 * mb_width slots
    // long, so b0 + w2 is the slot directly below b0.
    const std::size_t b0 = BlockSlot411(d, column, row);
    const std::size_t w2 = 2 * static_cast<std::size_t>(d->mb_width);
    for (std::size_t rowbase : {b0, b0 + w2}) {
        if (part == Part411::kTop && rowbase != b0) continue;
        if (part == Part411::kBottom && rowbase == b0) continue;
        for (std::size_t i = rowbase; i < rowbase + 2; ++i) {
            xs[i] = static_cast<std::int16_t>(x);
            // Without write_y the old y stays in place, which is harmless to prediction since an
            // intra candidate's y is dropped or zeroed.
            if (write_y) ys[i] = static_cast<std::int16_t>(y);
        }
    }
}

}  // namespace

// Returns 1 when the neighbours give no predictor because too many are intra; px and py are then
// zero and the clamp at the end is skipped. Returns 0 otherwise, also for the very first
// macroblock, whose predictor is zero. The left neighbour and the row above must already hold
// their vectors in xs and ys.
std::uint32_t wmv_predict_mv_411(const WmvDecoder* d, Part411 part, std::int32_t c, std::int32_t r,
                                 const std::int16_t* xs, const std::int16_t* ys, std::int32_t* px,
                                 std::int32_t* py) {
    const std::int32_t w = d->mb_width, h = d->mb_height;
    *px = *py = 0;
    if (r == 0) {
        if (c == 0) return 0;
        const Candidate a = CandidateOf(d, part, c - 1, r, xs, ys);
        if (a.intra) return 1;
        *px = a.x;
        *py = a.y;
    } else if (c == 0 && w == 1) {
        // A picture one macroblock wide has neither a left nor a diagonal neighbour, so the vector
        // above is taken as it is.
        const Candidate b = CandidateOf(d, part, c, r - 1, xs, ys);
        if (b.intra) return 1;
        *px = b.x;
        *py = b.y;
    } else {
        // In the first column the missing left neighbour counts as a zero vector, not as intra, so
        // it still takes part in the median.
        Candidate a = c > 0 ? CandidateOf(d, part, c - 1, r, xs, ys) : Candidate{};
        Candidate b = CandidateOf(d, part, c, r - 1, xs, ys);
        // The third candidate is above and to the right, or above and to the left in the last
        // column. Column 0 of a one-column picture was handled before, so c - 1 cannot be negative
        // here.
        Candidate k = CandidateOf(d, part, c < w - 1 ? c + 1 : c - 1, r - 1, xs, ys);
        const int intra = a.intra + b.intra + k.intra;
        if (intra >= 2) return 1;
        // A single intra candidate becomes zero before the median, or its mark would be taken for
        // a real x. With a intra, b.x = 8 and k.x = 12 the result is the median of 0, 8 and 12,
        // which is 8.
        for (Candidate* e : {&a, &b, &k})
            if (e->intra) *e = Candidate{};
        *px = Median(a.x, b.x, k.x);
        *py = Median(a.y, b.y, k.y);
    }
    // Vectors are in quarter samples, so a macroblock spans 64 units. The predicted block may
    // start at most 15 samples left of the picture and no further right than one sample before its
    // edge. For c = 0 and px = -100, x is 40 below the limit and px becomes -60.
    const std::int32_t x = 64 * c + *px;
    if (x < -60)
        *px += -60 - x;
    else if (x > 64 * w - 4)
        *px += 64 * w - 4 - x;
    // The vertical limits are the same for field parts; r counts frame macroblock rows in either
    // case.
    const std::int32_t y = 64 * r + *py;
    if (y < -60)
        *py += -60 - y;
    else if (y > 64 * h - 4)
        *py += 64 * h - 4 - y;
    return 0;
}

// Predicts from the same arrays it writes, so macroblocks have to come in raster order, and a
// part's vector must be set before wmv_mc_p_411 reads it. Returns 1 for an intra part and 0 for
// one with a vector.
std::uint32_t wmv_set_mv_411(WmvDecoder* d, Part411 part, std::int32_t c, std::int32_t r, std::uint32_t word) {
    std::int16_t* xs = d->block_mv_x.get();
    std::int16_t* ys = d->block_mv_y.get();
    if (wmv_mv_intra(word)) {
        Store(d, part, c, r, xs, ys, WMV_MV_INTRA, 0, false);
        return 1;
    }
    std::int32_t px = 0, py = 0, x = 0, y = 0;
    // The result can be ignored: when the neighbours give no predictor, px and py are zero and the
    // differential itself becomes the vector.
    wmv_predict_mv_411(d, part, c, r, xs, ys, &px, &py);
    Reconstruct(d, word, px, py, &x, &y);
    Store(d, part, c, r, xs, ys, x, y, true);
    return 0;
}

// Unlike the P version, this reads its neighbours from pred_x and pred_y and writes to tx and ty,
// so the caller chooses which set of vectors predicts and which one is filled.
std::uint32_t wmv_set_b_mv_411(WmvDecoder* d, Part411 part, std::int32_t c, std::int32_t r, std::uint32_t word,
                               std::int16_t* tx, std::int16_t* ty, const std::int16_t* pred_x,
                               const std::int16_t* pred_y) {
    if (wmv_mv_intra(word)) {
        // Here y is cleared along with the mark, where the P version leaves it.
        Store(d, part, c, r, tx, ty, WMV_MV_INTRA, 0, true);
        // An intra frame part is also marked in the per-macroblock vectors; field parts leave
        // those alone.
        if (part == Part411::kFrame) {
            const std::size_t m = static_cast<std::size_t>(r * d->mb_width + c);
            d->mb_mv_x[m] = WMV_MV_INTRA;
            d->mb_mv_y[m] = 0;
        }
        return 1;
    }
    std::int32_t px = 0, py = 0, x = 0, y = 0;
    wmv_predict_mv_411(d, part, c, r, pred_x, pred_y, &px, &py);
    Reconstruct(d, word, px, py, &x, &y);
    Store(d, part, c, r, tx, ty, x, y, true);
    return 0;
}

// Stores finished vectors with no prediction or range wrap: the first pair fills block row 0 for
// the top field, the second block row 1 for the bottom field.
void wmv_store_b_field_mvs(const WmvDecoder* d, std::int16_t* xs, std::int16_t* ys, std::int32_t c, std::int32_t r,
                           std::int32_t x0, std::int32_t y0, std::int32_t x1, std::int32_t y1) {
    Store(d, Part411::kTop, c, r, xs, ys, x0, y0, true);
    Store(d, Part411::kBottom, c, r, xs, ys, x1, y1, true);
}

void wmv_derive_chroma_mv_411(const WmvDecoder* d, std::int32_t c, std::int32_t r, std::int32_t x, std::int32_t y,
                              std::int32_t* cx, std::int32_t* cy) {
    // Rounding works on the magnitude, so opposite vectors stay opposite: 22 gives 4 + 2 = 6 and
    // -22 gives -6. Only x is reduced, as 4:1:1 chroma has the full height and y carries over
    // unchanged.
    const std::int32_t a = x < 0 ? -x : x;
    std::int32_t u = kChromaRound[a % 16] + 4 * (a / 16);
    if (x < 0) u = -u;
    std::int32_t v = y;
    const std::int32_t w = d->mb_width, h = d->mb_height;
    // The limit is tested in whole samples, but the correction is a multiple of 4, which keeps the
    // quarter-sample fraction. For c = 0 and u = -50, px is -13, so u grows by 20 to -30, whose
    // whole part is -8.
    const std::int32_t px = (u >> 2) + 8 * c;
    if (px < -8)
        u += 4 * (-8 - px);
    else if (px > 8 * w)
        u += 4 * (8 * w - px);
    const std::int32_t py = (y >> 2) + 8 * r;
    if (py < -8)
        v = y + 4 * (-8 - py);
    else if (py > 8 * h)
        v = y + 4 * (8 * h - py);
    *cx = u;
    *cy = v;
}

namespace {

// The integer read position of a 4-wide chroma prediction (taps -1 to +2)
// of `lines` lines `step` lines apart, kept inside the padded plane: the
// chroma vector's clamp, in units of 8 samples per macroblock where the
// plane has 4, leaves it free to reach far past the border.
std::ptrdiff_t ChromaOffset(const WmvDecoder* d, std::int32_t x0, std::int32_t y0, std::int32_t cx, std::int32_t cy,
                            std::int32_t step) {
    // The shift rounds down, so -3 quarters become sample -1 plus a fraction of 1.
    std::int32_t x = x0 + (cx >> 2), y = y0 + (cy >> 2);
    const std::int32_t border = 16;
    // At the lowest x the tap at -1 reads column -16, the first of the border. At the highest, the
    // last of the 4 samples with its tap at +2 reads chroma_width + 15, the last of it.
    const std::int32_t lowest_x = -border + 1, highest_x = d->chroma_width + border - 4 - 2;
    // The kernel reads one line above and two below, `step` lines apart,
    // over 16 / step lines of the part.
    const std::int32_t span = step * (16 / step - 1);
    // For a field the step is 2 and the span 14, so the last start line is chroma_height - 3 and
    // the lowest tap reads -3 + 14 + 4 = 15 lines past the height, the end of the border.
    const std::int32_t lowest_y = -border + step, highest_y = d->chroma_height + border - 1 - span - 2 * step;
    x = x < lowest_x ? lowest_x : (x > highest_x ? highest_x : x);
    y = y < lowest_y ? lowest_y : (y > highest_y ? highest_y : y);
    return static_cast<std::ptrdiff_t>(y) * d->chroma_stride + x;
}

// One prediction of the part from a reference's planes (their pixel (0, 0))
// into three destinations with their strides.
void Predict(WmvDecoder* d, Part411 part, std::int32_t c, std::int32_t r, std::int32_t x, std::int32_t y,
             const std::uint8_t* ref_y, const std::uint8_t* ref_u, const std::uint8_t* ref_v, std::uint8_t* dy,
             std::int32_t dy_stride, std::uint8_t* du, std::uint8_t* dv, std::int32_t dc_stride) {
    std::int32_t cx = 0, cy = 0;
    // The chroma vector is derived before the luma vector is clamped, because the clamp changes x
    // and y in place and chroma has limits of its own.
    wmv_derive_chroma_mv_411(d, c, r, x, y, &cx, &cy);
    wmv_clamp_mv_to_picture(d, &x, &y, c, r);
    const std::int32_t ls = d->luma_stride, cs = d->chroma_stride;
    const bool field = part != Part411::kFrame;
    const std::int32_t first_line = part == Part411::kBottom ? 1 : 0;
    const std::int32_t rows = field ? 8 : 16;
    const std::int32_t rc = static_cast<std::int32_t>(d->rounding_control);
    // The vertical vector counts frame lines even for a field part, and the doubled stride then
    // walks every second line. An odd whole-line displacement therefore reads lines of the
    // reference's opposite field.
    const std::ptrdiff_t luma_at = static_cast<std::ptrdiff_t>(16 * r + (y >> 2) + first_line) * ls + 16 * c + (x >> 2);
    d->mc->bicubic_16(ref_y + luma_at, field ? 2 * ls : ls, dy, dy_stride, x, y, rc, rows);
    const std::ptrdiff_t chroma_at = ChromaOffset(d, 4 * c, 16 * r + first_line, cx, cy, field ? 2 : 1);
    d->mc->bicubic_4(ref_u + chroma_at, field ? 2 * cs : cs, du, dc_stride, cx, cy, rc, rows);
    d->mc->bicubic_4(ref_v + chroma_at, field ? 2 * cs : cs, dv, dc_stride, cx, cy, rc, rows);
}

// For a frame part the first slot will do, since Store puts its vector in all four.
std::size_t PartSlot(const WmvDecoder* d, Part411 part, std::int32_t c, std::int32_t r) {
    const std::size_t b0 = BlockSlot411(d, c, r);
    return part == Part411::kBottom ? b0 + 2 * static_cast<std::size_t>(d->mb_width) : b0;
}

}  // namespace

// The reference pointers address pixel (0, 0) of their planes, while y, u and v address this
// macroblock's first line. The part's slot must hold a real vector, as the intra mark is not
// tested here.
void wmv_mc_p_411(WmvDecoder* d, Part411 part, std::int32_t c, std::int32_t r, const std::uint8_t* ref_y,
                  const std::uint8_t* ref_u, const std::uint8_t* ref_v, std::uint8_t* y, std::uint8_t* u,
                  std::uint8_t* v) {
    const std::size_t slot = PartSlot(d, part, c, r);
    const std::int32_t ls = d->luma_stride, cs = d->chroma_stride;
    const bool field = part != Part411::kFrame;
    const std::int32_t line = part == Part411::kBottom ? 1 : 0;
    Predict(d, part, c, r, d->block_mv_x[slot], d->block_mv_y[slot], ref_y, ref_u, ref_v, y + line * ls,
            field ? 2 * ls : ls, u + line * cs, v + line * cs, field ? 2 * cs : cs);
}

void wmv_mc_b_411(WmvDecoder* d, Part411 part, std::int32_t c, std::int32_t r, std::uint32_t type, std::uint8_t* y,
                  std::uint8_t* u, std::uint8_t* v) {
    const std::size_t slot = PartSlot(d, part, c, r);
    const std::int32_t ls = d->luma_stride, cs = d->chroma_stride;
    const bool field = part != Part411::kFrame;
    const std::int32_t line = part == Part411::kBottom ? 1 : 0;
    // The luma origin pointers already include the border; the chroma planes start at their
    // buffers and need chroma_origin added.
    const std::uint8_t* fy = d->ref_y_origin;
    const std::uint8_t* fu = d->ref_u + d->chroma_origin;
    const std::uint8_t* fv = d->ref_v + d->chroma_origin;
    const std::uint8_t* by = d->future_y_origin;
    const std::uint8_t* bu = d->future_u + d->chroma_origin;
    const std::uint8_t* bv = d->future_v + d->chroma_origin;
    std::uint8_t* dst_y = y + line * ls;
    std::uint8_t* dst_u = u + line * cs;
    std::uint8_t* dst_v = v + line * cs;
    const std::int32_t dls = field ? 2 * ls : ls, dcs = field ? 2 * cs : cs;
    // The block slot holds the single vector of a forward or a backward part, and the forward one
    // of an interpolated part.
    const std::int32_t x0 = d->block_mv_x[slot], y0 = d->block_mv_y[slot];
    if (type == kBmbForward || type == kBmbBackward) {
        const bool fwd = type == kBmbForward;
        Predict(d, part, c, r, x0, y0, fwd ? fy : by, fwd ? fu : bu, fwd ? fv : bv, dst_y, dls, dst_u, dst_v, dcs);
        return;
    }
    std::int32_t vfx = x0, vfy = y0, vbx = 0, vby = 0;
    // Direct parts get both vectors by scaling the colocated one of the same slot, so each field
    // uses its own. Any type left over is treated as interpolated, with its backward vector in a
    // separate array.
    if (type == kBmbDirect) {
        wmv_scale_direct_mvs(d, d->colocated_mv_x_411[slot], d->colocated_mv_y_411[slot], 0, c, r, &vfx, &vfy, &vbx,
                             &vby);
    } else {
        vbx = d->b411_interp_bwd_mv_x[slot];
        vby = d->b411_interp_bwd_mv_y[slot];
    }
    // Field parts share the buffers: a stride of two rows, the bottom
    // field one row in.
    const std::int32_t pls = field ? 32 : 16, pcs = field ? 8 : 4;
    const std::int32_t pl = part == Part411::kBottom ? 16 : 0, pc = part == Part411::kBottom ? 4 : 0;
    Predict(d, part, c, r, vfx, vfy, fy, fu, fv, d->b411_pred_fwd_y + pl, pls, d->b411_pred_fwd_u + pc,
            d->b411_pred_fwd_v + pc, pcs);
    Predict(d, part, c, r, vbx, vby, by, bu, bv, d->b411_pred_bwd_y + pl, pls, d->b411_pred_bwd_u + pc,
            d->b411_pred_bwd_v + pc, pcs);
    const std::int32_t rows = field ? 8 : 16;
    // Both predictions are complete in the scratch buffers before the average goes to the picture,
    // so the destination is written once.
    d->mc->average_blocks(d->b411_pred_fwd_y + pl, pls, d->b411_pred_bwd_y + pl, pls, dst_y, dls, 16, rows);
    d->mc->average_blocks(d->b411_pred_fwd_u + pc, pcs, d->b411_pred_bwd_u + pc, pcs, dst_u, dcs, 4, rows);
    d->mc->average_blocks(d->b411_pred_fwd_v + pc, pcs, d->b411_pred_bwd_v + pc, pcs, dst_v, dcs, 4, rows);
}
