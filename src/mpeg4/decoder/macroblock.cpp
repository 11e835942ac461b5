// Macroblock headers of I-, P- and S-VOPs, neighbour availability, the
// intra DC VLC switch, interlaced information and motion vectors.
#include "base/int_ops.h"
#include "mpeg4/decoder/decoder_internal.h"
#include "mpeg4/decoder/vlc_lookup.h"

// Parses the macroblock layer from the bit reader in the decoder context: type and coded-block
// pattern, prediction flags, quantiser changes, interlaced bits and motion vectors. Intra pictures
// go through one call that also decodes the coefficients; predicted pictures split this into a
// header call followed by a texture call. The position counters in the picture select the
// neighbours, and packet_index has to be set before neighbour flags are derived from it. The flags
// then steer which vectors the median prediction uses. The running quantiser in the picture and in
// the VOP header carries over from one macroblock to the next.
void mpeg4_next_mb(MPEG4Picture* pic) {
    ++pic->mb_num;
    if (++pic->mb_x >= pic->mb_width) {
        pic->mb_x = 0;
        ++pic->mb_y;
    }
}

// Undoes mpeg4_next_mb, going from column 0 to the last column of the row above. It must not be
// called on the first macroblock, where mb_num would become -1.
void mpeg4_prev_mb(MPEG4Picture* pic) {
    --pic->mb_num;
    if (pic->mb_x == 0) {
        pic->mb_x = static_cast<std::uint8_t>(pic->mb_width - 1);
        --pic->mb_y;
    } else {
        --pic->mb_x;
    }
}

int mpeg4_read_mcbpc(MPEG4DecoderContext* dc, bool p_vop, MPEG4MbInfo* mb) {
    const MPEG4Lookups& l = mpeg4_lookups();
    // Peeks at 9 bits to index the table directly, then consumes just the length of the matched
    // code. A length of 0 marks a pattern that is no code; the call then fails with the reader
    // unmoved.
    std::uint32_t peek = mpeg4_show_bits(&dc->br, 9);
    const MPEG4VlcLookup& e = p_vop ? l.mcbpc_inter[peek] : l.mcbpc_intra[peek];
    if (e.length == 0) return kMpeg4Fail;
    mpeg4_skip_bits(&dc->br, e.length);
    int v = e.value;
    // The low two bits are the chroma pattern and the rest selects the type. In a P-VOP, 13 means
    // cbpc 1 and type index 3, kMbIntra.
    mb->cbpc = static_cast<std::uint8_t>(v & 3);
    static constexpr std::uint16_t kIntraTypes[3] = {kMbIntra, kMbIntraQ, kMbStuffing};
    static constexpr std::uint16_t kInterTypes[6] = {kMbInter, kMbInterQ, kMbInter4V,
                                                     kMbIntra, kMbIntraQ, kMbStuffing};
    mb->mb_type = p_vop ? kInterTypes[v / 4] : kIntraTypes[v / 4];
    return 0;
}

// Needs the type and cbpc from mpeg4_read_mcbpc, since both shape the result.
int mpeg4_read_cbpy(MPEG4DecoderContext* dc, MPEG4MbInfo* mb) {
    std::uint32_t peek = mpeg4_show_bits(&dc->br, 6);
    const MPEG4VlcLookup& e = mpeg4_lookups().cbpy[peek];
    if (e.length == 0) return kMpeg4Fail;
    mpeg4_skip_bits(&dc->br, e.length);
    int c = e.value;
    // The table values are in the intra sense; for other types the four luma bits are inverted, so
    // 12 becomes 3.
    if (!(mb->mb_type & (kMbIntra | kMbIntraQ))) c ^= 15;
    // Luma takes bits 5..2 and chroma bits 1..0: c = 5 with cbpc = 2 gives 22.
    mb->cbp = static_cast<std::uint8_t>((c << 2) | mb->cbpc);
    return 0;
}

namespace {

inline bool IsIntra(const MPEG4MbInfo* m) { return (m->mb_type & (kMbIntra | kMbIntraQ)) != 0; }

using base::ClampQuant;

// Indexed by the 2-bit code, so codes 0, 1, 2 and 3 change the quantiser by -1, -2, +1 and +2.
const int kDquant[4] = {-1, -2, 1, 2};

}  // namespace

// Marks the neighbours that vector prediction may not use: those outside the picture and those in
// another packet. Bits are just added, so a stale flag has to be cleared before the call.
void mpeg4_set_inter_neighbours(MPEG4DecoderContext* dc, MPEG4VopHeader* vop, MPEG4MbInfo* mb) {
    const MPEG4Picture* pic = dc->picture;
    int n = pic->mb_num, w = pic->mb_width;
    std::uint8_t f = 0;
    // The edge test must come first: at column 0, index n - 1 is the last macroblock of the row
    // above or, at the very start, -1.
    if (pic->mb_x == 0 || vop->mb_info[n - 1]->packet_index != mb->packet_index) f |= kNbLeftUnavailable;
    if (pic->mb_y == 0 || vop->mb_info[n - w]->packet_index != mb->packet_index) f |= kNbAboveUnavailable;
    // The last column has no above-right neighbour; there n - w + 1 would be the first macroblock
    // of the current row.
    if (pic->mb_y == 0 || pic->mb_x == w - 1 || vop->mb_info[n - w + 1]->packet_index != mb->packet_index)
        f |= kNbAboveRightUnavailable;
    mb->nb_flags |= f;
}

// For intra prediction a neighbour must also be intra itself, and the above-left one is checked in
// place of the above-right.
void mpeg4_set_intra_neighbours(MPEG4DecoderContext* dc, MPEG4VopHeader* vop, MPEG4MbInfo* mb) {
    const MPEG4Picture* pic = dc->picture;
    int n = pic->mb_num, w = pic->mb_width;
    auto usable = [&](const MPEG4MbInfo* o) { return o->packet_index == mb->packet_index && IsIntra(o); };
    std::uint8_t f = 0;
    if (pic->mb_x == 0 || !usable(vop->mb_info[n - 1])) f |= kNbLeftUnavailable;
    if (pic->mb_x == 0 || pic->mb_y == 0 || !usable(vop->mb_info[n - w - 1])) f |= kNbAboveLeftUnavailable;
    if (pic->mb_y == 0 || !usable(vop->mb_info[n - w])) f |= kNbAboveUnavailable;
    mb->nb_flags |= f;
}

// Unlike the neighbour flags, this one is both set and cleared, so an old value cannot survive.
void mpeg4_set_dc_vlc_flag(const MPEG4Picture* pic, int quant, MPEG4MbInfo* mb) {
    if (quant < pic->intra_dc_thr_qp)
        mb->nb_flags |= kNbIntraDcVlc;
    else
        mb->nb_flags &= static_cast<std::uint8_t>(~kNbIntraDcVlc);
}

void mpeg4_read_interlaced_info(MPEG4DecoderContext* dc, const MPEG4VopHeader* vop, MPEG4MbInfo* mb) {
    MPEG4BitReader* br = &dc->br;
    bool intra = IsIntra(mb);
    // The field DCT bit is present just when there are coefficients to transform, so the type and
    // cbp must have been read already.
    if (intra || mb->cbp != 0) {
        if (mpeg4_get_bit(br)) mb->scan_flags |= kScanFieldDct;
    }
    if (intra) return;
    bool field = false;
    if (vop->vop_coding_type == kVopP)
        field = (mb->mb_type & (kMbInter | kMbInterQ)) != 0;
    else if (vop->vop_coding_type == kVopB)
        field = mb->mb_type != kMbDirect;
    if (!field) return;
    if (!mpeg4_get_bit(br)) return;
    mb->scan_flags |= kScanFieldPrediction;
    // Two reference-field bits follow per direction used, top field first and forward before
    // backward. A bidirectional B macroblock reads four bits; a forward or backward one reads two.
    if (vop->vop_coding_type == kVopP || mb->mb_type != kMbBackward) {
        if (mpeg4_get_bit(br)) mb->scan_flags |= kScanFwdTopField;
        if (mpeg4_get_bit(br)) mb->scan_flags |= kScanFwdBottomField;
    }
    if (vop->vop_coding_type == kVopB && mb->mb_type != kMbForward) {
        if (mpeg4_get_bit(br)) mb->scan_flags |= kScanBwdTopField;
        if (mpeg4_get_bit(br)) mb->scan_flags |= kScanBwdBottomField;
    }
}

int mpeg4_decode_i_mb(MPEG4DecoderContext* dc, MPEG4VopHeader* vop, MPEG4MbInfo* mb) {
    MPEG4BitReader* br = &dc->br;
    MPEG4Picture* pic = dc->picture;
    mb->status = kMbDecoded;
    while (mpeg4_show_bits(br, 9) == 1) mpeg4_skip_bits(br, 9);
    // Must precede the neighbour check, which compares this index with those of the neighbours.
    mb->packet_index = static_cast<std::int16_t>(vop->packet_count);
    mpeg4_set_intra_neighbours(dc, vop, mb);
    if (mpeg4_read_mcbpc(dc, false, mb) < 0) return kMpeg4Fail;
    if (!pic->short_video_header && mpeg4_get_bit(br)) mb->nb_flags |= kNbAcPred;
    if (mb->mb_type == kMbStuffing) return 0;
    if (mpeg4_read_cbpy(dc, mb) < 0) return kMpeg4Fail;
    if (mb->mb_type == kMbIntraQ)
        vop->vop_quant =
            static_cast<std::uint8_t>(ClampQuant(vop->vop_quant + kDquant[mpeg4_get_bits(br, 2)]));
    int q = vop->vop_quant;
    if (q < 1) return kMpeg4Fail;
    // Uses pic->quant before the next line replaces it, so the DC code choice depends on the
    // quantiser in force before this macroblock's own change. Swapping the two lines would select
    // the wrong code.
    if (!pic->short_video_header) mpeg4_set_dc_vlc_flag(pic, pic->quant, mb);
    pic->quant = static_cast<std::int8_t>(q);
    if (pic->interlaced) mpeg4_read_interlaced_info(dc, vop, mb);
    mpeg4_decode_intra_blocks(dc, mb);
    mb->quant = static_cast<std::uint8_t>(pic->quant);
    return 0;
}

int mpeg4_decode_p_mb_header(MPEG4DecoderContext* dc, MPEG4VopHeader* vop, MPEG4MbInfo* mb) {
    MPEG4BitReader* br = &dc->br;
    MPEG4Picture* pic = dc->picture;
    const MPEG4VolState* vol = dc->vol;
    bool gmc = vol->sprite_enable == kSpriteGmc && vop->vop_coding_type == kVopS;
    while (mpeg4_show_bits(br, 10) == 1) mpeg4_skip_bits(br, 10);
    int not_coded = static_cast<int>(mpeg4_get_bit(br));
    mb->packet_index = static_cast<std::int16_t>(vop->packet_count);
    // A skipped macroblock has no further bits. In a GMC S-VOP it counts as decoded and is
    // predicted by the global motion; elsewhere it is marked not coded, and later vector
    // prediction sees a zero vector.
    if (not_coded) {
        mb->cbp = 0;
        for (int b = 0; b < 4; ++b) mb->mv[b][0] = mb->mv[b][1] = 0;
        if (gmc) {
            mb->mb_type = kMbInter;
            mb->nb_flags |= kNbMcsel;
            mb->status = kMbDecoded;
            mpeg4_set_inter_neighbours(dc, vop, mb);
        } else {
            mb->mb_type = 0;
            mb->status = kMbNotCoded;
            mb->nb_flags &= static_cast<std::uint8_t>(~kNbMcsel);
        }
        // No change was read, so the macroblock takes over the running quantiser.
        mb->quant = static_cast<std::uint8_t>(pic->quant);
        return 0;
    }
    if (mpeg4_read_mcbpc(dc, true, mb) < 0) return kMpeg4Fail;
    bool intra = IsIntra(mb);
    if (mb->mb_type == kMbStuffing) return 0;
    if (!intra) {
        mpeg4_set_inter_neighbours(dc, vop, mb);
        // The bit read stands last in the condition on purpose: it is consumed just where the
        // stream carries it, for one-vector inter types in a GMC S-VOP.
        if (gmc && (mb->mb_type & (kMbInter | kMbInterQ)) && mpeg4_get_bit(br)) mb->nb_flags |= kNbMcsel;
    } else {
        mpeg4_set_intra_neighbours(dc, vop, mb);
        if (!pic->short_video_header) {
            if (mpeg4_get_bit(br)) mb->nb_flags |= kNbAcPred;
            mpeg4_set_dc_vlc_flag(pic, pic->quant, mb);
        }
    }
    if (mpeg4_read_cbpy(dc, mb) < 0) return kMpeg4Fail;
    if (mb->mb_type == kMbInterQ || mb->mb_type == kMbIntraQ)
        vop->vop_quant =
            static_cast<std::uint8_t>(ClampQuant(vop->vop_quant + kDquant[mpeg4_get_bits(br, 2)]));
    pic->quant = static_cast<std::int8_t>(vop->vop_quant);
    if (pic->interlaced) mpeg4_read_interlaced_info(dc, vop, mb);
    // Vectors are read for every inter macroblock of a P-VOP, and in an S-VOP for those that do
    // not use the global motion, unless the sprite is static.
    if (!intra && vol->sprite_enable != kSpriteStatic &&
        (vop->vop_coding_type == kVopP || !(mb->nb_flags & kNbMcsel))) {
        if (mb->scan_flags & kScanFieldPrediction) {
            std::int16_t pred[2];
            // One predictor serves both fields: the second vector is coded against the same pred,
            // not against the first vector.
            mpeg4_predict_mv(dc, vop, 0, mb, pred);
            mpeg4_decode_mv(br, vop->vop_fcode_forward, true, mb->mv[0], pred);
            mpeg4_decode_mv(br, vop->vop_fcode_forward, true, mb->mv[1], pred);
            // Blocks 0 and 2 share the first field's vector, and blocks 1 and 3 the second's.
            mb->mv[2][0] = mb->mv[0][0], mb->mv[2][1] = mb->mv[0][1];
            mb->mv[3][0] = mb->mv[1][0], mb->mv[3][1] = mb->mv[1][1];
        } else {
            mpeg4_decode_p_mvs(dc, vop, mb);
        }
    } else if (!intra) {
        // Without coded vectors the four entries are zeroed, so that none from earlier use remain.
        for (int b = 0; b < 4; ++b) mb->mv[b][0] = mb->mv[b][1] = 0;
    }
    mb->status = kMbDecoded;
    return 0;
}

int mpeg4_decode_p_mb_texture(MPEG4DecoderContext* dc, MPEG4MbInfo* mb) {
    if (mb->mb_type == kMbStuffing) return 0;
    // The pass-through for short-header streams comes before the intra and inter split, so it
    // takes both kinds.
    if (dc->pass_p_texture && dc->picture->short_video_header)
        mpeg4_pass_short_texture(dc, mb);
    else if (IsIntra(mb))
        mpeg4_decode_intra_blocks(dc, mb);
    else
        mpeg4_decode_inter_blocks(dc, mb);
    // Records the running quantiser as it stands now, so this call belongs before the header of
    // the next macroblock, which may change it.
    mb->quant = static_cast<std::uint8_t>(dc->picture->quant);
    return 0;
}

int mpeg4_read_motion_code(MPEG4BitReader* br) {
    // A leading 1 bit is the code for zero and needs no table; other codes are looked up by the
    // next 12 bits.
    if (mpeg4_get_bit(br)) return 0;
    std::uint32_t peek = mpeg4_show_bits(br, 12);
    const MPEG4VlcLookup& e = mpeg4_lookups().motion[peek];
    if (e.length == 0) return kMpeg4Fail;
    mpeg4_skip_bits(br, e.length);
    return e.value;
}

namespace {

// Orders a and b, then places c: for 5, -2 and 3 the pair becomes -2 and 5, and 3 lies between
// them.
inline int Median(int a, int b, int c) {
    if (a > b) {
        int t = a;
        a = b;
        b = t;
    }
    // a <= b
    if (c <= a) return a;
    if (c >= b) return b;
    return c;
}

// A neighbour's vector for prediction: (0, 0) when not usable.
inline void Candidate(const MPEG4MbInfo* o, int block, std::int16_t out[2]) {
    if (o->status != kMbDecoded || IsIntra(o)) {
        out[0] = out[1] = 0;
        return;
    }
    mpeg4_neighbour_block_vector(o, block, out);
}

}  // namespace

// Predicts the vector of one 8x8 block (0 and 1 on top, 2 and 3 below) from three candidates. For
// blocks 1 to 3 some come from this macroblock, so its vectors must be decoded in order.
void mpeg4_predict_mv(MPEG4DecoderContext* dc, MPEG4VopHeader* vop, int block, MPEG4MbInfo* mb,
                      std::int16_t out[2]) {
    const MPEG4Picture* pic = dc->picture;
    int n = pic->mb_num, w = pic->mb_width;
    std::int16_t c[3][2] = {{0, 0}, {0, 0}, {0, 0}};
    int available = 0;
    // A flagged neighbour leaves its slot at zero and is not counted. An intra or skipped one also
    // gives zero but does count, which matters for the test after the switch.
    auto other = [&](int slot, std::uint8_t flag, int index, int b) {
        if (mb->nb_flags & flag) return;
        Candidate(vop->mb_info[index], b, c[slot]);
        ++available;
    };
    auto own = [&](int slot, int b) {
        c[slot][0] = mb->mv[b][0];
        c[slot][1] = mb->mv[b][1];
        ++available;
    };
    switch (block) {
        case 0:
            // Takes the block that touches the current one: the right column of the left
            // macroblock, the bottom row of those above.
            other(0, kNbLeftUnavailable, n - 1, 1);
            other(1, kNbAboveUnavailable, n - w, 2);
            other(2, kNbAboveRightUnavailable, n - w + 1, 2);
            break;
        case 1:
            own(0, 0);
            other(1, kNbAboveUnavailable, n - w, 3);
            other(2, kNbAboveRightUnavailable, n - w + 1, 2);
            break;
        case 2:
            other(0, kNbLeftUnavailable, n - 1, 3);
            own(1, 0);
            own(2, 1);
            break;
        default:
            own(0, 2);
            own(1, 0);
            own(2, 1);
            break;
    }
    // With at most one candidate the sum is that candidate, as the other slots are zero: left
    // alone at (6, -4) gives (6, -4), where a median would give (0, 0). With two, the third counts
    // as zero, so 6, 4 and 0 give 4. Blocks 2 and 3 have at least two vectors of their own.
    if (block < 2 && available < 2) {
        out[0] = static_cast<std::int16_t>(c[0][0] + c[1][0] + c[2][0]);
        out[1] = static_cast<std::int16_t>(c[0][1] + c[1][1] + c[2][1]);
        return;
    }
    out[0] = static_cast<std::int16_t>(Median(c[0][0], c[1][0], c[2][0]));
    out[1] = static_cast<std::int16_t>(Median(c[0][1], c[1][1], c[2][1]));
}

namespace {

inline int MotionDifference(MPEG4BitReader* br, int r_size) {
    int code = mpeg4_read_motion_code(br);
    // No residual bits follow a zero code or a range size of 0.
    if (r_size == 0 || code == 0) return code;
    int residual = static_cast<int>(mpeg4_get_bits(br, r_size));
    // Each code covers 1 << r_size magnitudes and the residual picks one. With r_size 2, code -3
    // and residual 1 the result is -((2 << 2) + 1 + 1) = -10.
    int mag = ((code < 0 ? -code : code) - 1) << r_size;
    mag += residual + 1;
    return code < 0 ? -mag : mag;
}

// Brings a vector back into -32f .. 32f - 1 with a single step of 64f. For f = 1, a prediction of
// 30 plus a difference of 5 gives 35, which becomes -29.
inline int Wrap(int v, int f) {
    if (v < -32 * f) v += 64 * f;
    if (v > 32 * f - 1) v -= 64 * f;
    return v;
}

}  // namespace

int mpeg4_decode_mv(MPEG4BitReader* br, int fcode, bool field, std::int16_t out[2],
                    const std::int16_t pred[2]) {
    // An fcode of 0 is treated like 1, giving no residual bits and f = 1.
    int r_size = fcode - 1;
    if (r_size < 0) r_size = 0;
    int f = 1 << r_size;
    // The horizontal difference comes first in the stream, so these two reads cannot be swapped.
    int dx = MotionDifference(br, r_size);
    int dy = MotionDifference(br, r_size);
    int x = Wrap(pred[0] + dx, f);
    int y;
    if (field) {
        // The field vector wraps in field units; it is stored doubled.
        int half = pred[1] / 2;
        // A predictor of 10 and a difference of 3 give 5 + 3 = 8, stored as 16. The halving
        // truncates toward zero, so -5 becomes -2.
        y = Wrap(half + dy, f) * 2;
    } else {
        y = Wrap(pred[1] + dy, f);
    }
    out[0] = static_cast<std::int16_t>(x);
    out[1] = static_cast<std::int16_t>(y);
    return 0;
}

int mpeg4_decode_p_mvs(MPEG4DecoderContext* dc, MPEG4VopHeader* vop, MPEG4MbInfo* mb) {
    std::int16_t pred[2];
    if (mb->mb_type == kMbInter4V) {
        for (int b = 0; b < 4; ++b) {
            // Prediction and decoding must alternate, since each block's predictor reads the
            // vectors just stored for the blocks before it.
            mpeg4_predict_mv(dc, vop, b, mb, pred);
            mpeg4_decode_mv(&dc->br, vop->vop_fcode_forward, false, mb->mv[b], pred);
        }
        return 0;
    }
    mpeg4_predict_mv(dc, vop, 0, mb, pred);
    mpeg4_decode_mv(&dc->br, vop->vop_fcode_forward, false, mb->mv[0], pred);
    // Copies the single vector to the other three blocks, because later prediction picks a
    // neighbour's vector by block number.
    for (int b = 1; b < 4; ++b) {
        mb->mv[b][0] = mb->mv[0][0];
        mb->mv[b][1] = mb->mv[0][1];
    }
    return 0;
}
