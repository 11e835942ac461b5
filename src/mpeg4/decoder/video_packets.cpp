// Video packet headers, recovery of a damaged VOP header from a packet's
// header extension, and the data-partitioned packets of I-, P- and S-VOPs.
#include <new>

#include "base/int_ops.h"
#include "mpeg4/decoder/decoder_internal.h"
#include "mpeg4/decoder/vlc_tables.h"

namespace {

// Indexed by the three-bit intra_dc_vlc_thr, so 3 selects 17. Both ends fall outside the legal
// quantisers 1 to 31: entry 0 lies above all of them and entry 7 below.
const std::int8_t kIntraDcThresholdQp[8] = {127, 13, 15, 17, 19, 21, 23, 0};
constexpr std::uint32_t kDcMarker = 0x6B001;
constexpr std::uint32_t kMotionMarker = 0x1F001;

inline bool IsIntra(const MPEG4MbInfo* m) { return (m->mb_type & (kMbIntra | kMbIntraQ)) != 0; }
using base::ClampQuant;
// Indexed by the two-bit quantiser change: code 1 turns quantiser 10 into 8, code 3 turns it into
// 12. The sum goes through ClampQuant before it is stored.
const int kDquant[4] = {-1, -2, 1, 2};

// Length in bits of the resync marker to skip. It depends on the type and f codes of the current
// VOP, so these must be set before a packet header is read.
int MarkerLength(const MPEG4VolState* vol, const MPEG4VopHeader* vop) {
    if (vol->video_object_layer_shape == kShapeBinaryOnly || vop->vop_coding_type == kVopS) return 17;
    return mpeg4_resync_length(vop->vop_coding_type, vop->vop_fcode_forward, vop->vop_fcode_backward);
}

// modulo_time_base: ones up to a zero (bounded).
int ModuloTimeBase(MPEG4BitReader* br) {
    int m = 0;
    while (mpeg4_get_bit(br)) {
        // Returns the number of ones, so 1110 gives 3. The 61st one fails, which keeps a damaged
        // stream from holding the loop; callers test for a negative result.
        if (++m > 60) return kMpeg4Fail;
    }
    return m;
}

}  // namespace

// The range is inclusive and clamped to the VOP, so callers may pass ends outside it; a range with
// last below first changes nothing. Vectors are zeroed so that none from earlier decoding stay in
// a lost macroblock.
void mpeg4_mark_mbs_lost(MPEG4VopHeader* vop, std::int32_t first, std::int32_t last, std::uint8_t status) {
    if (first < 0) first = 0;
    if (last >= vop->mb_count) last = vop->mb_count - 1;
    for (std::int32_t n = first; n <= last; ++n) {
        MPEG4MbInfo* mb = vop->mb_info[n];
        mb->status = status;
        for (int b = 0; b < 4; ++b) mb->mv[b][0] = mb->mv[b][1] = 0;
    }
}

// Reads the header of a further packet in a VOP whose own header is known. Returns 1 when the
// packet can be decoded and 0 when a field is out of range. The marker is skipped by length
// without comparing its bits, so the reader must already stand on it.
int mpeg4_read_video_packet_header(MPEG4DecoderContext* dc) {
    MPEG4BitReader* br = &dc->br;
    MPEG4VolState* vol = dc->vol;
    MPEG4VopHeader* vop = vol->time_base->vop;
    MPEG4Picture* pic = dc->picture;
    mpeg4_flush_bits(br, MarkerLength(vol, vop));
    std::int32_t number = static_cast<std::int32_t>(mpeg4_get_bits(br, vol->mb_number_bits));
    // Macroblock numbers start at 0: with 396 macroblocks, 395 is the last one accepted.
    if (number >= vop->mb_count) return 0;
    if (vol->video_object_layer_shape != kShapeBinaryOnly) {
        int q = static_cast<int>(mpeg4_get_bits(br, vol->quant_precision));
        if (q < 1 || q > 31) return 0;
        vop->vop_quant = static_cast<std::uint8_t>(q);
    }
    vop->packet_mb_number = number;
    if (vol->video_object_layer_shape != kShapeRectangular) return 1;
    vop->header_extension_seen = static_cast<std::uint8_t>(mpeg4_get_bit(br));
    // Without the extension the VOP's threshold and the last packet time increment stay in force.
    if (!vop->header_extension_seen) return 1;
    if (ModuloTimeBase(br) < 0) return 0;
    if (!mpeg4_get_bit(br)) return 0;
    std::uint32_t inc = mpeg4_get_bits(br, vol->time_increment_bits);
    if (!mpeg4_get_bit(br)) return 0;
    int type = static_cast<int>(mpeg4_get_bits(br, 2));
    if (type != vop->vop_coding_type && inc != vop->vop_time_increment) return 0;
    dc->packet_time_increment = inc;
    if (vol->video_object_layer_shape == kShapeBinaryOnly) return 1;
    vop->intra_dc_vlc_thr = static_cast<std::uint8_t>(mpeg4_get_bits(br, 3));
    pic->intra_dc_thr_qp = kIntraDcThresholdQp[vop->intra_dc_vlc_thr];
    if (type != kVopI) {
        // The repeated f codes are only checked for being non-zero; the ones stored in the VOP
        // header are not replaced.
        int f = static_cast<int>(mpeg4_get_bits(br, 3));
        if (f < 1) return 0;
    }
    if (type == kVopB) {
        int f = static_cast<int>(mpeg4_get_bits(br, 3));
        if (f < 1) return 0;
    }
    return 1;
}

// Rebuilds a VOP header from the first packet that carries a header extension. All fields are
// parsed and checked before VOP, picture or time state is written, so a return of 0 leaves these
// as they were, though the bit reader has moved.
int mpeg4_recover_vop_header(MPEG4DecoderContext* dc) {
    MPEG4BitReader* br = &dc->br;
    MPEG4VolState* vol = dc->vol;
    MPEG4Picture* pic = dc->picture;
    MPEG4TimeBase* tb = vol->time_base;
    if (mpeg4_show_bits_aligned(br, 16) != 0) return 0;
    mpeg4_byte_align(br);
    int z = 0;
    while (mpeg4_get_bit(br) == 0) {
        // The zeros are counted because the marker's length is not known yet: it depends on the
        // type and f codes that follow. The count is checked against them further down; a 25th
        // zero gives up at once.
        if (++z > 24) return 0;
    }
    std::int32_t number = static_cast<std::int32_t>(mpeg4_get_bits(br, vol->mb_number_bits));
    if (number >= pic->mb_count) return 0;
    int quant = 0;
    if (vol->video_object_layer_shape != kShapeBinaryOnly) {
        quant = static_cast<int>(mpeg4_get_bits(br, vol->quant_precision));
        if (quant < 1 || quant > 31) return 0;
    }
    // A rectangular layer has a flag here that says whether the extension follows. Without the
    // extension there is no time or type to rebuild the header from.
    if (vol->video_object_layer_shape == kShapeRectangular && !mpeg4_get_bit(br)) return 0;
    int m = ModuloTimeBase(br);
    if (m < 0 || !mpeg4_get_bit(br)) return 0;
    std::uint32_t inc = mpeg4_get_bits(br, vol->time_increment_bits);
    if (!mpeg4_get_bit(br)) return 0;
    int type = static_cast<int>(mpeg4_get_bits(br, 2));
    // An I-VOP marker is 17 bits long: 16 zeros and the closing one.
    if (type == kVopI && z != 16) return 0;
    int thr = 0, fwd = 1, bwd = 1;
    if (vol->video_object_layer_shape != kShapeBinaryOnly) {
        thr = static_cast<int>(mpeg4_get_bits(br, 3));
        if (type != kVopI) {
            fwd = static_cast<int>(mpeg4_get_bits(br, 3));
            if (fwd < 1) return 0;
        }
        if (type == kVopB) {
            bwd = static_cast<int>(mpeg4_get_bits(br, 3));
            if (bwd < 1) return 0;
        }
        if (type == kVopP || type == kVopB) {
            // The zeros plus the closing one must equal the length that the parsed type and f
            // codes call for. If that length is 18, exactly 17 zeros must have been counted. This
            // also catches damaged f codes.
            if (z + 1 != mpeg4_resync_length(type, fwd, bwd)) return 0;
        }
    }
    MPEG4VopHeader* vop = dc->vop;
    if (type == kVopB) {
        // The B-VOP header is allocated on first need and then reused. It is stored in the context
        // only once its macroblock table exists, so after a failed allocation the next B-VOP tries
        // again.
        if (!dc->bvop) {
            MPEG4VopHeader* b = new (std::nothrow) MPEG4VopHeader{};
            if (!b) return 0;
            if (!mpeg4_alloc_mb_table(dc, b)) {
                mpeg4_free_vop(b);
                return 0;
            }
            dc->bvop = b;
        }
        vop = dc->bvop;
    }
    // The packet header reader and the partition dispatcher find the current VOP through the time
    // base, so this switch makes them work on the rebuilt header.
    tb->vop = vop;
    // A new VOP: the rounding type alternates between P-VOPs.
    vop->vop_coding_type = static_cast<std::uint8_t>(type);
    vop->vop_rounding_type =
        type == kVopP || type == kVopS ? static_cast<std::uint8_t>(dc->last_rounding_type ^ 1) : 0;
    vop->packet_count = 0;
    vop->vop_coded = 1;
    vop->frames_skipped = 0;
    vop->vop_quant = static_cast<std::uint8_t>(quant);
    vop->packet_mb_number = number;
    vop->vop_time_increment = inc;
    vop->intra_dc_vlc_thr = static_cast<std::uint8_t>(thr);
    vop->vop_fcode_forward = static_cast<std::int8_t>(fwd);
    vop->vop_fcode_backward = static_cast<std::int8_t>(bwd);
    // The extension does not carry the scan choice, so the progressive default is used: zigzag,
    // with no alternate vertical scan.
    vop->alternate_vertical_scan_flag = 0;
    vop->header_extension_seen = 1;
    pic->intra_dc_thr_qp = kIntraDcThresholdQp[thr];
    pic->alternate_vertical_scan_flag = 0;
    pic->scan = kZigzagScan;
    pic->quant_type = static_cast<std::int8_t>(vol->quant_type);
    mpeg4_reset_mb_flags(vop, pic);
    // An increment below the last one, with no elapsed second signalled, is taken as a crossed
    // second. With 30 ticks per second, 28 followed by 3 sets m to 1.
    if (m == 0 && static_cast<std::int64_t>(inc) < vol->last_time_increment) m = 1;
    std::int64_t r = vol->vop_time_increment_resolution;
    std::int64_t t;
    if (type == kVopB) {
        // A B-VOP counts its seconds from the earlier anchor and leaves both anchors unmoved. With
        // that anchor at second 4, m = 0, 30 ticks and increment 12, t is 4 * 30 + 12 = 132.
        t = (static_cast<std::int64_t>(tb->prev_anchor_seconds) + m) * r + inc;
    } else {
        // The old anchor second must be saved before m is added. From second 4 with m = 1, 30
        // ticks and increment 5, the earlier anchor becomes 4, the new one 5, and t is 155.
        tb->prev_anchor_seconds = tb->anchor_seconds;
        tb->anchor_seconds += m;
        t = static_cast<std::int64_t>(tb->anchor_seconds) * r + inc;
        vol->prev_anchor_time = vol->last_anchor_time;
        vol->last_anchor_time = t;
    }
    vop->vop_time = t;
    // At a fixed rate the number follows from the time, so lost VOPs leave a gap: t = 155 with 5
    // ticks per VOP gives 31. Otherwise the VOPs are simply counted.
    vol->display_number = vol->fixed_vop_rate ? static_cast<std::int32_t>(t / vol->fixed_vop_time_increment)
                                              : vol->display_number + 1;
    tb->vop_time_ms = static_cast<std::int32_t>(t * 1000 / r);
    tb->elapsed_seconds += m;
    vol->last_time_increment = static_cast<std::int32_t>(inc);
    dc->packet_time_increment = inc;
    // Must follow the stores of type and f codes, since the header is all this call is given.
    mpeg4_set_resync_length(vop);
    mpeg4_set_position(pic, number);
    pic->quant = static_cast<std::int8_t>(quant);
    return 1;
}

// Data-partitioned packets.

int mpeg4_decode_dp_packet(MPEG4DecoderContext* dc) {
    MPEG4VopHeader* vop = dc->vol->time_base->vop;
    switch (vop->vop_coding_type) {
        case kVopI:
            return mpeg4_decode_dp_i_packet(dc);
        case kVopP:
            return mpeg4_decode_dp_p_packet(dc);
        case kVopS:
            if (dc->vol->sprite_enable == kSpriteGmc) return mpeg4_decode_dp_p_packet(dc);
            return 0;
        default:
            return 0;
    }
}

namespace {

// The first macroblock of a packet at 0 takes its own quantiser as the
// running one.
bool RunningQuant(MPEG4Picture* pic, MPEG4MbInfo* mb) {
    // Zero means that no macroblock has set the running quantiser yet; the packet decoders store
    // it when a packet starts at macroblock 0. The result is false only if the macroblock's own
    // quantiser is zero too.
    if (pic->quant == 0) pic->quant = static_cast<std::int8_t>(mb->quant);
    return pic->quant != 0;
}

bool ReadSixDcs(MPEG4BitReader* br, MPEG4MbInfo* mb) {
    std::int16_t* c = mb->coeff;
    // Blocks 0 to 3 are luma, 4 and 5 chroma, each 64 coefficients apart. Only the first
    // coefficient of each is passed for reading; the AC part belongs to the texture partition.
    for (int b = 0; b < 6; ++b, c += 64)
        if ((b < 4 ? mpeg4_read_dc_luma(br, c) : mpeg4_read_dc_chroma(br, c)) < 0) return false;
    return true;
}

// The marker that ends a first partition; without it (or after an error)
// the packet's macroblocks so far are lost.
bool EndOfFirstPartition(MPEG4DecoderContext* dc, std::int32_t first, bool ok, int bits,
                         std::uint32_t marker) {
    MPEG4Picture* pic = dc->picture;
    MPEG4VopHeader* vop = dc->vop;
    // The marker was only peeked at in the macroblock loop; it is consumed here, and only if the
    // partition ended well.
    if (ok && mpeg4_get_bits(&dc->br, bits) == marker) return true;
    // The current macroblock is included since it may be half read: a packet from 22 that fails in
    // 25 loses 22 to 25. The clamp covers a loop that ran past the last macroblock.
    std::int32_t last = pic->mb_num < vop->mb_count ? pic->mb_num : vop->mb_count - 1;
    mpeg4_mark_mbs_lost(vop, first, last, kMbLost);
    return false;
}

void ClearSix(MPEG4DecoderContext* dc, MPEG4MbInfo* mb) {
    for (int b = 0; b < 6; ++b) dc->k->k_clear_block(mb->coeff + 64 * b);
}

// Marks the counted macroblocks of a failed partition; intra macroblocks
// whose texture is gone are lost altogether (their blocks hold no picture).
void MarkTextureLost(MPEG4VopHeader* vop, std::int32_t first, std::int32_t n) {
    for (std::int32_t i = first; i < first + n && i < vop->mb_count; ++i) {
        MPEG4MbInfo* mb = vop->mb_info[i];
        // A macroblock that was not coded has no texture to lose and keeps its status. An inter
        // macroblock keeps its vectors, and its cleared cbp says that no residual is left.
        if (mb->status == kMbNotCoded) continue;
        if (IsIntra(mb)) {
            mb->status = kMbLost;
        } else {
            mb->status = kMbTextureLost;
            mb->cbp = 0;
        }
    }
}

}  // namespace

// Works in three passes over the packet: types, quantisers and DCs up to the marker, then AC
// prediction flags and cbpy, then the AC texture. The first pass counts the macroblocks in n, and
// the later ones rely on that count.
int mpeg4_decode_dp_i_packet(MPEG4DecoderContext* dc) {
    MPEG4BitReader* br = &dc->br;
    MPEG4VopHeader* vop = dc->vop;
    MPEG4Picture* pic = dc->picture;
    MPEG4VolState* vol = dc->vol;
    mpeg4_set_position(pic, vop->packet_mb_number);
    if (vop->packet_mb_number == 0) pic->quant = 0;
    std::int32_t first = pic->mb_num;
    std::int32_t n = 0;
    bool error = false;
    bool marker = false;
    while (pic->mb_num <= vop->mb_count - 1) {
        MPEG4MbInfo* mb = vop->mb_info[pic->mb_num];
        // The VOP's quantiser carries changes from one macroblock to the next: each starts from
        // it, and a kMbIntraQ macroblock writes its new value back.
        mb->quant = vop->vop_quant;
        mb->status = kMbDecoded;
        mb->packet_index = static_cast<std::int16_t>(vop->packet_count);
        if (mpeg4_read_mcbpc(dc, false, mb) < 0) {
            error = true;
            break;
        }
        // Stuffing neither advances the position nor counts, so the next round reads into the same
        // macroblock again.
        if (mb->mb_type != kMbStuffing) {
            mpeg4_set_intra_neighbours(dc, vop, mb);
            if (mb->mb_type == kMbIntraQ) {
                int q = ClampQuant(mb->quant + kDquant[mpeg4_get_bits(br, 2)]);
                mb->quant = static_cast<std::uint8_t>(q);
                vop->vop_quant = static_cast<std::uint8_t>(q);
            }
            if (!RunningQuant(pic, mb)) {
                error = true;
                break;
            }
            // The flag is decided with the quantiser of the macroblock before, so the running
            // value may be replaced only afterwards. If the last one used 12 and this one uses 14,
            // 12 is passed.
            mpeg4_set_dc_vlc_flag(pic, pic->quant, mb);
            pic->quant = static_cast<std::int8_t>(mb->quant);
            ClearSix(dc, mb);
            if ((mb->nb_flags & kNbIntraDcVlc) && !ReadSixDcs(br, mb)) {
                error = true;
                break;
            }
            mpeg4_next_mb(pic);
            ++n;
        }
        if ((marker = mpeg4_show_bits(br, 19) == kDcMarker)) break;
    }
    if (!EndOfFirstPartition(dc, first, !error && marker, 19, kDcMarker)) return kMpeg4NoPartitionEnd;
    // Later exits put the position back here, so the caller finds it behind the packet even when a
    // later partition fails.
    std::int32_t end = pic->mb_num;
    for (std::int32_t i = 0; i < n; ++i) {
        MPEG4MbInfo* mb = vop->mb_info[first + i];
        if (mpeg4_get_bit(br)) mb->nb_flags |= kNbAcPred;
        if (mpeg4_read_cbpy(dc, mb) < 0) {
            // Without every cbpy the start of the texture is unknown, so the whole packet is given
            // up, including macroblocks whose DCs were read.
            mpeg4_mark_mbs_lost(vop, first, first + n - 1, kMbLost);
            mpeg4_set_position(pic, end);
            return kMpeg4PartitionLost;
        }
    }
    if (vol->reversible_vlc) {
        int r = mpeg4_rvlc_decode_i_texture(dc, first, n);
        mpeg4_set_position(pic, end);
        return r;
    }
    mpeg4_set_position(pic, first);
    for (std::int32_t i = 0; i < n; ++i) {
        MPEG4MbInfo* mb = vop->mb_info[pic->mb_num];
        pic->quant = static_cast<std::int8_t>(mb->quant);
        if (mpeg4_decode_intra_blocks_dp(dc, mb) < 0) {
            // One failure marks all n macroblocks, including those already decoded, and as they
            // are intra they become lost altogether.
            MarkTextureLost(vop, first, n);
            mpeg4_set_position(pic, end);
            return kMpeg4Fail;
        }
        mpeg4_next_mb(pic);
    }
    return 0;
}

// The first pass reads types and vectors up to the motion marker, the second reads cbpy, quantiser
// changes and intra DCs, and the third the texture. An error after the marker can therefore still
// leave usable motion.
int mpeg4_decode_dp_p_packet(MPEG4DecoderContext* dc) {
    MPEG4BitReader* br = &dc->br;
    MPEG4VopHeader* vop = dc->vop;
    MPEG4Picture* pic = dc->picture;
    MPEG4VolState* vol = dc->vol;
    bool gmc = vol->sprite_enable == kSpriteGmc && vop->vop_coding_type == kVopS;
    mpeg4_set_position(pic, vop->packet_mb_number);
    if (vop->packet_mb_number == 0) pic->quant = 0;
    std::int32_t first = pic->mb_num;
    std::int32_t n = 0;
    bool error = false;
    bool marker = false;
    while (pic->mb_num <= vop->mb_count - 1) {
        MPEG4MbInfo* mb = vop->mb_info[pic->mb_num];
        mb->status = kMbDecoded;
        mb->packet_index = static_cast<std::int16_t>(vop->packet_count);
        // Cleared before the coded bit is read, so that a macroblock that is not coded holds no
        // old coefficients either.
        ClearSix(dc, mb);
        if (mpeg4_get_bit(br)) {
            mb->status = kMbNotCoded;
            mb->mb_type = 0;
            mb->cbp = 0;
            for (int b = 0; b < 4; ++b) mb->mv[b][0] = mb->mv[b][1] = 0;
            mpeg4_next_mb(pic);
            ++n;
        } else {
            if (mpeg4_read_mcbpc(dc, true, mb) < 0) {
                error = true;
                break;
            }
            if (mb->mb_type != kMbStuffing) {
                if (IsIntra(mb)) {
                    mpeg4_set_intra_neighbours(dc, vop, mb);
                } else {
                    mpeg4_set_inter_neighbours(dc, vop, mb);
                    // Only macroblocks with a single vector carry this bit. When it is set they
                    // have no vectors in the stream and get zeros below; four-vector macroblocks
                    // always read theirs.
                    if (gmc && (mb->mb_type & (kMbInter | kMbInterQ)) && mpeg4_get_bit(br))
                        mb->nb_flags |= kNbMcsel;
                    if ((mb->mb_type == kMbInter4V || !(mb->nb_flags & kNbMcsel)))
                        mpeg4_decode_p_mvs(dc, vop, mb);
                    else
                        for (int b = 0; b < 4; ++b) mb->mv[b][0] = mb->mv[b][1] = 0;
                }
                mpeg4_next_mb(pic);
                ++n;
            }
        }
        if ((marker = mpeg4_show_bits(br, 17) == kMotionMarker)) break;
    }
    if (!EndOfFirstPartition(dc, first, !error && marker, 17, kMotionMarker)) return kMpeg4NoPartitionEnd;
    std::int32_t end = pic->mb_num;
    for (std::int32_t i = 0; i < n; ++i) {
        MPEG4MbInfo* mb = vop->mb_info[first + i];
        mpeg4_set_position(pic, first + i);
        // Set before the skip, so macroblocks that are not coded also hold the quantiser in force
        // at their place.
        mb->quant = vop->vop_quant;
        if (mb->status == kMbNotCoded) continue;
        bool intra = IsIntra(mb);
        if (intra && mpeg4_get_bit(br)) mb->nb_flags |= kNbAcPred;
        bool ok = mpeg4_read_cbpy(dc, mb) == 0;
        if (ok && (mb->mb_type == kMbInterQ || mb->mb_type == kMbIntraQ)) {
            int q = ClampQuant(mb->quant + kDquant[mpeg4_get_bits(br, 2)]);
            mb->quant = static_cast<std::uint8_t>(q);
            vop->vop_quant = static_cast<std::uint8_t>(q);
        }
        // Each step runs only if the one before succeeded, because after a bad code the following
        // bits have no known meaning.
        ok = ok && RunningQuant(pic, mb);
        if (ok) {
            mpeg4_set_dc_vlc_flag(pic, pic->quant, mb);
            pic->quant = static_cast<std::int8_t>(mb->quant);
            if (intra && (mb->nb_flags & kNbIntraDcVlc)) ok = ReadSixDcs(br, mb);
        }
        if (!ok) {
            // Covers the whole packet: inter macroblocks keep the vectors of the first partition,
            // intra ones are lost.
            MarkTextureLost(vop, first, n);
            mpeg4_set_position(pic, end);
            return kMpeg4PartitionLost;
        }
    }
    if (vol->reversible_vlc) {
        int r = mpeg4_rvlc_decode_p_texture(dc, first, n);
        mpeg4_set_position(pic, end);
        return r;
    }
    for (std::int32_t i = 0; i < n; ++i) {
        MPEG4MbInfo* mb = vop->mb_info[first + i];
        // Set for each macroblock, since skipped ones do not advance the position.
        mpeg4_set_position(pic, first + i);
        if (mb->status == kMbNotCoded) continue;
        // Restores the quantiser that the second pass stored for this macroblock; the running
        // value has since moved on to the end of the packet.
        pic->quant = static_cast<std::int8_t>(mb->quant);
        if (IsIntra(mb)) {
            if (mpeg4_decode_intra_blocks_dp(dc, mb) < 0) break;
        } else {
            mpeg4_decode_inter_blocks(dc, mb);
        }
    }
    mpeg4_set_position(pic, end);
    return 0;
}
