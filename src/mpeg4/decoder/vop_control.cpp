// VOP header, VOP timing, macroblock records and the VOP decoding control:
// the loops by coding type, video packets and resync markers, recovery of
// a damaged VOP header, the deferred reconstruction passes, padding and
// the frame stamp.
#include <cstring>
#include <new>

#include "mpeg4/decoder/decoder_internal.h"
#include "mpeg4/decoder/mpeg4_decoder.h"
#include "mpeg4/decoder/vlc_tables.h"

namespace {

// Indexed by the 3-bit intra_dc_vlc_thr of the VOP header. Entry 0 lies above the largest
// quantiser, 31, and entry 7 below the smallest, 1, so at both ends the choice of intra DC coding
// does not depend on the quantiser; the entries between switch at 13 to 23.
const std::int8_t kIntraDcThresholdQp[8] = {127, 13, 15, 17, 19, 21, 23, 0};

}  // namespace

// Keeps the three position fields in step, so a jump should go through here rather than set mb_num
// alone. With a width of 22, macroblock 45 gives mb_x 1 and mb_y 2. mb_width must not be 0, and
// both coordinates are stored in 8 bits.
void mpeg4_set_position(MPEG4Picture* pic, std::int32_t mb_num) {
    pic->mb_num = mb_num;
    pic->mb_x = static_cast<std::uint8_t>(mb_num % pic->mb_width);
    pic->mb_y = static_cast<std::uint8_t>(mb_num / pic->mb_width);
}

// Length in bits of the resync marker, counting its closing 1 bit. It grows with the f-code so
// that motion data cannot imitate it: a P-VOP with f-code 1 has 17 bits, with f-code 3 it has 19.
int mpeg4_resync_length(int coding_type, int fcode_forward, int fcode_backward) {
    if (coding_type == kVopP) return 16 + fcode_forward;
    if (coding_type == kVopB) {
        // The backward f-code counts as well: a B-VOP's marker outgrows a
        // forward-only length whenever its backward range is the wider one.
        int zeros = 15 + (fcode_forward > fcode_backward ? fcode_forward : fcode_backward);
        // The zero run is at least 17 for a B-VOP. F-codes 1 and 1 give 16, raised to 17, so 18
        // bits in all; f-codes 1 and 4 give 19 zeros and 20 bits.
        return (zeros < 17 ? 17 : zeros) + 1;
    }
    return 17;
}

// An S-VOP keeps the length already in its header record and gets 17 only when none was set. The
// other types are computed anew, so both f-codes must be in place before the call.
void mpeg4_set_resync_length(MPEG4VopHeader* vop) {
    if (vop->vop_coding_type == kVopS) {
        if (vop->resync_marker_length == 0) vop->resync_marker_length = 17;
        return;
    }
    vop->resync_marker_length = static_cast<std::int8_t>(
        mpeg4_resync_length(vop->vop_coding_type, vop->vop_fcode_forward, vop->vop_fcode_backward));
}

// Sizes the macroblock table from the picture and returns null on failure. Whatever was allocated
// by then stays in vop, so the caller must release it with mpeg4_free_vop, as the header reader
// does.
MPEG4VopHeader* mpeg4_alloc_mb_table(MPEG4DecoderContext* dc, MPEG4VopHeader* vop) {
    const MPEG4Picture* pic = dc->picture;
    vop->mb_width = pic->mb_width;
    vop->mb_height = pic->mb_height;
    vop->mb_count = pic->mb_count;
    if (vop->mb_count < 1) return nullptr;
    vop->mb_info = new (std::nothrow) MPEG4MbInfo*[static_cast<std::size_t>(vop->mb_count)];
    // One record more than there are macroblocks is allocated and zeroed; it has no pointer in
    // mb_info.
    std::size_t bytes = (static_cast<std::size_t>(vop->mb_count) + 1) * sizeof(MPEG4MbInfo);
    vop->mb_block = static_cast<MPEG4MbInfo*>(mpeg4_aligned_malloc(bytes, 64));
    if (!vop->mb_info || !vop->mb_block) return nullptr;
    std::memset(static_cast<void*>(vop->mb_block), 0, bytes);
    for (std::int32_t r = 0; r < vop->mb_count; ++r) {
        vop->mb_info[r] = &vop->mb_block[r];
        // 384 coefficients are six blocks of 64, so macroblock 10 starts at 3840. With
        // coeff_shared every macroblock uses the same 384, and each one has to be reconstructed
        // before the next is decoded over it.
        vop->mb_block[r].coeff =
            dc->coeff_shared ? dc->coeff_buf : dc->coeff_buf + 384 * static_cast<std::size_t>(r);
        vop->mb_block[r].status = kMbLost;
    }
    return vop;
}

// Frees the table and the header itself. The coefficients belong to the decoder context, since the
// coeff pointers only lead into coeff_buf, and are left alone.
void mpeg4_free_vop(MPEG4VopHeader* vop) {
    if (!vop) return;
    mpeg4_aligned_free(vop->mb_block);
    delete[] vop->mb_info;
    delete vop;
}

// Starts every macroblock as lost, so those that no packet reaches are still marked for
// concealment. Bit 1 of the scan flags is the alternate vertical scan and bit 0 the quantiser
// type; both are taken from pic, which must be up to date.
void mpeg4_reset_mb_flags(MPEG4VopHeader* vop, const MPEG4Picture* pic) {
    std::uint8_t scan =
        static_cast<std::uint8_t>((pic->alternate_vertical_scan_flag ? 2 : 0) | (pic->quant_type ? 1 : 0));
    for (std::int32_t r = 0; r < vop->mb_count; ++r) {
        MPEG4MbInfo* mb = vop->mb_info[r];
        mb->nb_flags = 0;
        mb->status = kMbLost;
        mb->mb_type = 0;
        mb->scan_flags = scan;
    }
}

int mpeg4_read_complexity_values(MPEG4DecoderContext* dc, MPEG4VopHeader* vop) {
    const MPEG4ComplexityDefinition& c = dc->vol->complexity;
    if (c.estimation_method != 0) return 1;
    MPEG4BitReader* br = &dc->br;
    int n = 0;
    // Only enabled values are in the stream, and they are packed without gaps, so an index in
    // dcecs depends on the flags. The order of the calls is the bitstream order and must not
    // change. A B-VOP with everything enabled fills exactly 20 entries.
    auto value = [&](std::uint8_t enabled, int bits) {
        if (enabled && n < 20) vop->dcecs[n++] = static_cast<std::uint8_t>(mpeg4_get_bits(br, bits));
    };
    int t = vop->vop_coding_type;
    if (t == kVopS) return 1;
    value(c.opaque, 8);
    value(c.transparent, 8);
    value(c.intra_cae, 8);
    value(c.inter_cae, 8);
    value(c.no_update, 8);
    value(c.upsampling, 8);
    value(c.intra_blocks, 8);
    value(c.not_coded_blocks, 8);
    value(c.dct_coefs, 8);
    value(c.dct_lines, 8);
    value(c.vlc_symbols, 8);
    if (t == kVopP || t == kVopB) {
        value(c.vlc_bits, 4);
        value(c.inter_blocks, 8);
        value(c.inter4v_blocks, 8);
        value(c.apm, 8);
        value(c.npm, 8);
        value(c.forw_back_mc_q, 8);
        value(c.halfpel2, 8);
        value(c.halfpel4, 8);
    }
    if (t == kVopB) value(c.interpolate_mc_q, 8);
    return 1;
}

int mpeg4_read_sprite_trajectory(MPEG4DecoderContext* dc, MPEG4VopHeader* vop) {
    MPEG4BitReader* br = &dc->br;
    int points = dc->vol->no_of_sprite_warping_points;
    std::int32_t* d[2] = {vop->sprite_du, vop->sprite_dv};
    for (int i = 0; i < 4; ++i) vop->sprite_du[i] = vop->sprite_dv[i] = 0;
    for (int i = 0; i < points && i < 4; ++i) {
        for (int c = 0; c < 2; ++c) {
            int len = mpeg4_read_tree_code(br, dc->dmv_length_tree);
            if (len < 0) return kMpeg4Fail;
            std::int32_t v = 0;
            if (len > 0) {
                std::int32_t code = static_cast<std::int32_t>(mpeg4_get_bits(br, len));
                // A leading 1 means a positive value; otherwise the value is offset by 2^len - 1.
                // With len 3, code 101 gives 5, and code 010 gives 2 - 7 = -5. Length 0 has no
                // bits and stands for 0.
                v = (code >> (len - 1)) ? code : code - ((1 << len) - 1);
            }
            if (!mpeg4_get_bit(br)) return kMpeg4Fail;
            d[c][i] = v;
        }
    }
    // Turns the transmitted differences into offsets per warping point. The second and third are
    // relative to the first, and the fourth adds all four: differences 4, -1, 2, 3 give 4, 3, 6,
    // 8. Points that the VOL does not use stay 0.
    for (int c = 0; c < 2; ++c) {
        std::int32_t* du = d[c];
        std::int32_t* u = c == 0 ? vop->sprite_u : vop->sprite_v;
        u[0] = du[0];
        u[1] = points >= 2 ? du[0] + du[1] : 0;
        u[2] = points >= 3 ? du[0] + du[2] : 0;
        u[3] = points >= 4 ? du[0] + du[1] + du[2] + du[3] : 0;
    }
    return 0;
}

// Returns 0 when macroblock data follows, 1 for a VOP that is not coded, and kMpeg4Fail for a
// damaged header. Fields are read strictly in stream order, as the presence and width of later
// ones depend on the VOL and on earlier ones.
int mpeg4_read_vop_header(MPEG4DecoderContext* dc) {
    MPEG4BitReader* br = &dc->br;
    MPEG4VolState* vol = dc->vol;
    MPEG4Picture* pic = dc->picture;
    MPEG4TimeBase* tb = vol->time_base;
    mpeg4_get_bits(br, 24);
    if (mpeg4_get_bits(br, 8) != 0xB6) return kMpeg4Fail;
    int type = static_cast<int>(mpeg4_get_bits(br, 2));
    MPEG4VopHeader* vop = dc->vop;
    if (type == kVopB) {
        // B-VOPs have a header and macroblock table of their own, made at the first one and reused
        // afterwards. Writing them into dc->vop would destroy the anchor's macroblock records,
        // which mpeg4_decode_b_vop still reads.
        if (!dc->bvop) {
            MPEG4VopHeader* b = new (std::nothrow) MPEG4VopHeader{};
            if (!b) return kMpeg4Fail;
            if (!mpeg4_alloc_mb_table(dc, b)) {
                mpeg4_free_vop(b);
                return kMpeg4Fail;
            }
            dc->bvop = b;
        }
        vop = dc->bvop;
    }
    // From here on the time base names the current VOP, and the data decoding, the stamp and the
    // recovery all find it there instead of choosing between dc->vop and dc->bvop.
    tb->vop = vop;
    vop->vop_coding_type = static_cast<std::uint8_t>(type);
    vop->packet_mb_number = 0;
    vop->vop_rounding_type = 0;
    vop->packet_count = 0;
    vop->vop_start_byte = 0;
    vop->frames_skipped = 0;
    vop->header_extension_seen = 0;
    pic->mb_x = pic->mb_y = 0;
    pic->mb_num = 0;
    vop->vop_coded = 1;
    int count = 0;
    // Each 1 bit stands for one elapsed second, and a 0 ends the run.
    while (mpeg4_get_bit(br)) {
        // A run of ones longer than any real stream holds is damage.
        if (++count > 60) return kMpeg4Fail;
    }
    if (!mpeg4_get_bit(br)) return kMpeg4Fail;
    std::uint32_t inc = mpeg4_get_bits(br, vol->time_increment_bits);
    vop->vop_time_increment = inc;
    std::int64_t r = vol->vop_time_increment_resolution;
    std::int64_t t;
    // A B-VOP counts its seconds from the older anchor, because the newer one, decoded before it,
    // is shown after it. With prev_anchor_seconds 4, a resolution of 30, no 1 bits and an
    // increment of 10, the time is 4 * 30 + 10 = 130 ticks.
    if (type == kVopB) {
        t = (static_cast<std::int64_t>(tb->prev_anchor_seconds) + count) * r + inc;
    } else {
        tb->prev_anchor_seconds = tb->anchor_seconds;
        tb->anchor_seconds += count;
        t = static_cast<std::int64_t>(tb->anchor_seconds) * r + inc;
        if (static_cast<std::int64_t>(vol->last_time_increment) > t) {
            tb->anchor_seconds += 1;
            t = static_cast<std::int64_t>(tb->anchor_seconds) * r + inc;
            count = 1;
        }
    }
    vop->vop_time = t;
    if (vol->fixed_vop_rate) {
        vol->display_number = static_cast<std::int32_t>(t / vol->fixed_vop_time_increment);
    } else if (type == kVopB) {
        vol->display_number -= 1;
        vol->b_vops_since_anchor += 1;
    } else {
        vol->display_number += vol->b_vops_since_anchor + 1;
        vol->b_vops_since_anchor = 0;
    }
    tb->elapsed_seconds += count;
    // Multiplied in 64 bits before the division, which keeps the fraction of a second: 130 ticks
    // at 30 per second give 4333 ms.
    tb->vop_time_ms = static_cast<std::int32_t>(t * 1000 / r);
    vol->last_time_increment = static_cast<std::int32_t>(inc);
    if (!mpeg4_get_bit(br)) return kMpeg4Fail;
    vop->vop_coded = static_cast<std::uint8_t>(mpeg4_get_bit(br));
    // The header of an uncoded VOP ends here. Its time has been taken over, but the anchor times
    // below and the macroblock flags stay as they were.
    if (!vop->vop_coded) return 1;
    // Two anchor times are kept because mpeg4_decode_b_vop takes its temporal distances from them.
    // A B-VOP must not shift them, since it is never a reference.
    if (type != kVopB) {
        vol->prev_anchor_time = vol->last_anchor_time;
        vol->last_anchor_time = t;
    }
    bool binary_only = vol->video_object_layer_shape == kShapeBinaryOnly;
    // Only P-VOPs and GMC S-VOPs carry this bit; the others keep the 0 set above.
    if (!binary_only && (type == kVopP || (type == kVopS && vol->sprite_enable == kSpriteGmc)))
        vop->vop_rounding_type = static_cast<std::uint8_t>(mpeg4_get_bit(br));
    if (vol->video_object_layer_shape != kShapeRectangular) {
        // The I-VOP of a static sprite carries no size or position fields; reading them would put
        // every later field at the wrong bit. Elsewhere each 13-bit field is followed by a marker
        // bit that must be 1.
        if (!(vol->sprite_enable == kSpriteStatic && type == kVopI)) {
            vop->vop_width = static_cast<std::uint16_t>(mpeg4_get_bits(br, 13));
            if (!mpeg4_get_bit(br)) return kMpeg4Fail;
            vop->vop_height = static_cast<std::uint16_t>(mpeg4_get_bits(br, 13));
            if (!mpeg4_get_bit(br)) return kMpeg4Fail;
            vop->vop_horizontal_mc_spatial_ref = static_cast<std::uint16_t>(mpeg4_get_bits(br, 13));
            if (!mpeg4_get_bit(br)) return kMpeg4Fail;
            vop->vop_vertical_mc_spatial_ref = static_cast<std::uint16_t>(mpeg4_get_bits(br, 13));
            if (!mpeg4_get_bit(br)) return kMpeg4Fail;
        }
        vop->change_conv_ratio_disable = static_cast<std::uint8_t>(mpeg4_get_bit(br));
        vop->vop_constant_alpha = static_cast<std::uint8_t>(mpeg4_get_bit(br));
        if (vop->vop_constant_alpha)
            vop->vop_constant_alpha_value = static_cast<std::uint8_t>(mpeg4_get_bits(br, 8));
    } else {
        vop->vop_width = vol->coded_width;
        vop->vop_height = vol->coded_height;
        vop->vop_horizontal_mc_spatial_ref = 0;
        vop->vop_vertical_mc_spatial_ref = 0;
    }
    vop->alternate_vertical_scan_flag = 0;
    if (!binary_only) {
        if (!vol->complexity_estimation_disable) mpeg4_read_complexity_values(dc, vop);
        vop->intra_dc_vlc_thr = static_cast<std::uint8_t>(mpeg4_get_bits(br, 3));
        pic->intra_dc_thr_qp = kIntraDcThresholdQp[vop->intra_dc_vlc_thr];
        if (vol->interlaced) {
            vop->top_field_first = static_cast<std::uint8_t>(mpeg4_get_bit(br));
            vop->alternate_vertical_scan_flag = static_cast<std::int8_t>(mpeg4_get_bit(br));
        }
    }
    // The scan choice goes to pic before mpeg4_reset_mb_flags runs, which copies it into each
    // macroblock. A VOP that is not interlaced always gets the zigzag scan, as the flag was
    // cleared above.
    pic->alternate_vertical_scan_flag = static_cast<std::uint8_t>(vop->alternate_vertical_scan_flag);
    pic->scan = vop->alternate_vertical_scan_flag ? kAlternateVerticalScan : kZigzagScan;
    if ((vol->sprite_enable == kSpriteStatic || vol->sprite_enable == kSpriteGmc) && type == kVopS &&
        vol->no_of_sprite_warping_points > 0)
        mpeg4_read_sprite_trajectory(dc, vop);
    if (!binary_only) {
        vop->vop_quant = static_cast<std::uint8_t>(mpeg4_get_bits(br, vol->quant_precision));
        // A quantiser of 0 is not a legal value, and one above 31, possible when quant_precision
        // exceeds 5, is refused as well.
        if (vop->vop_quant < 1 || vop->vop_quant > 31) return kMpeg4Fail;
        if (type != kVopI) {
            vop->vop_fcode_forward = static_cast<std::int8_t>(mpeg4_get_bits(br, 3));
            if (vop->vop_fcode_forward < 1) return kMpeg4Fail;
        }
        if (type == kVopB) vop->vop_fcode_backward = static_cast<std::int8_t>(mpeg4_get_bits(br, 3));
        // Has to follow the f-codes, from which the marker length of P- and B-VOPs is computed.
        mpeg4_set_resync_length(vop);
        if (vol->video_object_layer_shape != kShapeRectangular && type != kVopI)
            vop->vop_shape_coding_type = static_cast<std::uint8_t>(mpeg4_get_bit(br));
    }
    pic->quant_type = static_cast<std::int8_t>(vol->quant_type);
    mpeg4_reset_mb_flags(vop, pic);
    return 0;
}

// Packets inside the macroblock loops.

int mpeg4_loop_resync(MPEG4DecoderContext* dc, MPEG4VopHeader* vop) {
    // Returns 0 when no packet starts here, 1 when a packet header was read, kMpeg4Cut when that
    // header is damaged and kMpeg4Fail when it belongs to another VOP. The position is not moved;
    // Advance does that once the current macroblock is finished.
    if (dc->vol->resync_marker_disable) return 0;
    MPEG4BitReader* br = &dc->br;
    if (!mpeg4_resync_marker_follows(br, vop->resync_marker_length)) return 0;
    if (!mpeg4_check_resync_marker(br, dc->vol, vop)) return 0;
    if (!mpeg4_read_video_packet_header(dc)) return kMpeg4Cut;
    vop->packet_count++;
    dc->picture->quant = static_cast<std::int8_t>(vop->vop_quant);
    // A header extension repeats the time of its VOP. A different increment means that the rest of
    // this VOP, with the next VOP's header, was lost, so decoding must not run on into the new
    // picture.
    if (vop->header_extension_seen &&
        dc->packet_time_increment != static_cast<std::uint32_t>(dc->vol->last_time_increment))
        return kMpeg4Fail;
    return 1;
}

int mpeg4_skip_to_next_packet(MPEG4DecoderContext* dc, MPEG4VopHeader* vop) {
    if (dc->vol->resync_marker_disable) return 0;
    MPEG4BitReader* br = &dc->br;
    // Any packet further on in the stream is taken, also one that goes back
    // in macroblock number (a false marker in damaged data may have jumped
    // ahead): every header consumes its marker, so the search always ends.
    for (;;) {
        if (mpeg4_next_start_code(br, 5) != kScResyncMarker) return 0;
        if (!mpeg4_check_resync_marker(br, dc->vol, vop)) {
            // Stepping over one byte keeps the search from finding the same false marker again.
            mpeg4_skip_bits(br, 8);
            continue;
        }
        if (!mpeg4_read_video_packet_header(dc)) continue;
        vop->packet_count++;
        if (vop->header_extension_seen &&
            dc->packet_time_increment != static_cast<std::uint32_t>(dc->vol->last_time_increment))
            return 0;
        // Unlike mpeg4_loop_resync, this sets the position itself, because after an error the
        // callers go straight back to the loop condition.
        mpeg4_set_position(dc->picture, vop->packet_mb_number);
        dc->picture->quant = static_cast<std::int8_t>(vop->vop_quant);
        return 1;
    }
}

namespace {

// After a macroblock error: the damaged packet's macroblocks are lost; 1
// when decoding resumes at a later packet.
int HandleMbError(MPEG4DecoderContext* dc, MPEG4VopHeader* vop) {
    MPEG4Picture* pic = dc->picture;
    // The whole packet up to the failing macroblock is given up, since damage in variable-length
    // codes often shows only some way after it began. A packet from 40 that fails at 52 loses 40
    // to 52. The clamp keeps the last index inside the table.
    std::int32_t last = pic->mb_num < vop->mb_count ? pic->mb_num : vop->mb_count - 1;
    mpeg4_mark_mbs_lost(vop, vop->packet_mb_number, last, kMbLost);
    return mpeg4_skip_to_next_packet(dc, vop);
}

// Moves to the macroblock after the one just decoded, or to the start of
// the packet whose header the resync step read. 1 to go on, 0 to resync
// after an error, -1 for a packet of another VOP.
int Advance(MPEG4DecoderContext* dc, MPEG4VopHeader* vop, int resync, std::int32_t current) {
    MPEG4Picture* pic = dc->picture;
    if (resync == kMpeg4Fail) return kMpeg4Fail;
    if (resync == kMpeg4Cut) return 0;
    if (resync == 1) {
        // The packet may start beyond current + 1; the macroblocks jumped over keep their lost
        // mark from the header reset and are concealed later.
        mpeg4_set_position(pic, vop->packet_mb_number);
        return 1;
    }
    mpeg4_set_position(pic, current + 1);
    return 1;
}

// The end of one macroblock of a loop: 1 to go on (at the next macroblock
// or packet), -1 for a packet of another VOP, -3 when the VOP ends here.
int NextMacroblock(MPEG4DecoderContext* dc, MPEG4VopHeader* vop, int resync, std::int32_t current) {
    int a = Advance(dc, vop, resync, current);
    if (a < 0) return kMpeg4Fail;
    // When Advance returns 0 it has moved nothing, so the position found by HandleMbError is the
    // one the loop continues from.
    if (a == 0 && !HandleMbError(dc, vop)) return kMpeg4VopStopped;
    return 1;
}

}  // namespace

int mpeg4_decode_i_vop(MPEG4DecoderContext* dc) {
    MPEG4VopHeader* vop = dc->vop;
    MPEG4Picture* pic = dc->picture;
    pic->quant = static_cast<std::int8_t>(vop->vop_quant);
    while (pic->mb_num < vop->mb_count) {
        std::int32_t n = pic->mb_num;
        MPEG4MbInfo* mb = vop->mb_info[n];
        // After an error, continue tests the loop condition again at the position of the packet
        // that was found.
        if (mpeg4_decode_i_mb(dc, vop, mb) < 0) {
            if (HandleMbError(dc, vop)) continue;
            return kMpeg4VopStopped;
        }
        // The pixel position is taken before the resync step and used after it, so it stays that
        // of the macroblock just decoded.
        int x = pic->mb_x * 16, y = pic->mb_y * 16;
        int rs = mpeg4_loop_resync(dc, vop);
        mpeg4_put_intra_mb(dc, mb, x, y);
        int a = NextMacroblock(dc, vop, rs, n);
        if (a < 0) return a;
    }
    return 0;
}

int mpeg4_decode_p_vop(MPEG4DecoderContext* dc) {
    MPEG4VopHeader* vop = dc->vop;
    MPEG4VolState* vol = dc->vol;
    MPEG4Picture* pic = dc->picture;
    pic->quant = static_cast<std::int8_t>(vop->vop_quant);
    // Overlapped motion compensation needs the vectors of neighbours not yet decoded, so with it
    // this loop only parses, and mpeg4_decode_vop reconstructs the picture afterwards.
    bool immediate = pic->obmc_disable != 0;
    bool gmc = vol->sprite_enable == kSpriteGmc && vop->vop_coding_type == kVopS;
    MPEG4PlaneSet cur = mpeg4_cur_planes(pic), ref = mpeg4_fwd_planes(pic);
    while (pic->mb_num < vop->mb_count) {
        std::int32_t n = pic->mb_num;
        MPEG4MbInfo* mb = vop->mb_info[n];
        if (mpeg4_decode_p_mb_header(dc, vop, mb) < 0) {
            if (HandleMbError(dc, vop)) continue;
            return kMpeg4VopStopped;
        }
        if (mb->status == kMbDecoded) mpeg4_decode_p_mb_texture(dc, mb);
        int x = pic->mb_x * 16, y = pic->mb_y * 16;
        int rs = mpeg4_loop_resync(dc, vop);
        if (immediate) {
            // A macroblock with kNbMcsel is warped even when it has no coefficients, so its flag
            // counts beside the status. Lost macroblocks match neither branch and wait for
            // concealment.
            if (mb->status == kMbDecoded || (mb->nb_flags & kNbMcsel)) {
                if (mb->mb_type & (kMbIntra | kMbIntraQ)) {
                    mpeg4_put_intra_mb(dc, mb, x, y);
                } else if (gmc && (mb->nb_flags & kNbMcsel)) {
                    int ax = 0, ay = 0;
                    std::uint8_t* scratch = dc->scratch.gmc;
                    mpeg4_gmc_luma_mb(dc, scratch, x, y, ref.y, pic->luma_stride, &ax, &ay);
                    dc->k->k_copy16(scratch, cur.y + y * pic->luma_stride + x, 16, pic->luma_stride, 16);
                    // The vector from the luma warp is stored for all four blocks, so readers of
                    // mb->mv find a vector here as in any other inter macroblock.
                    for (int b = 0; b < 4; ++b) {
                        mb->mv[b][0] = static_cast<std::int16_t>(ax);
                        mb->mv[b][1] = static_cast<std::int16_t>(ay);
                    }
                    int co = (y / 2) * pic->chroma_stride + x / 2;
                    mpeg4_gmc_chroma_mb(dc, cur.u + co, cur.v + co, pic->chroma_stride, x, y, ref.u, ref.v,
                                        pic->chroma_stride);
                    mpeg4_add_residual_mb(dc, mb, x, y);
                } else {
                    mpeg4_predict_p_mb(dc, mb, vop->vop_rounding_type, x, y, cur, ref);
                    mpeg4_add_residual_mb(dc, mb, x, y);
                }
            } else if (mb->status == kMbNotCoded) {
                mpeg4_copy_mb(dc, x, y, ref);
            }
        }
        int a = NextMacroblock(dc, vop, rs, n);
        if (a < 0) return a;
    }
    return 0;
}

int mpeg4_decode_b_vop(MPEG4DecoderContext* dc) {
    MPEG4VopHeader* bvop = dc->bvop;
    MPEG4VopHeader* anchor = dc->vop;
    MPEG4VolState* vol = dc->vol;
    MPEG4Picture* pic = dc->picture;
    // trd is the distance between the two anchors and trb that from the older anchor to this VOP.
    // Anchors at 100 and 103 with a B-VOP at 101 give trb 1 and trd 3.
    std::int32_t trb = static_cast<std::int32_t>(bvop->vop_time - vol->prev_anchor_time);
    std::int32_t trd = static_cast<std::int32_t>(vol->last_anchor_time - vol->prev_anchor_time);
    pic->quant = static_cast<std::int8_t>(bvop->vop_quant);
    MPEG4PlaneSet older = mpeg4_bwd_planes(pic);
    while (pic->mb_num < bvop->mb_count) {
        std::int32_t n = pic->mb_num;
        MPEG4MbInfo* mb = bvop->mb_info[n];
        // The anchor's macroblock at the same index is passed along with the distances, so both
        // tables must have the same dimensions.
        if (mpeg4_decode_b_mb_header(dc, bvop, mb, anchor->mb_info[n], trb, trd) < 0) {
            if (HandleMbError(dc, bvop)) continue;
            return kMpeg4VopStopped;
        }
        if (mb->status == kMbDecoded) mpeg4_decode_inter_blocks(dc, mb);
        int x = pic->mb_x * 16, y = pic->mb_y * 16;
        int rs = mpeg4_loop_resync(dc, bvop);
        if (mb->status == kMbDecoded) {
            mpeg4_predict_b_mb(dc, mb, x, y);
            mpeg4_add_residual_mb(dc, mb, x, y);
        } else {
            mpeg4_copy_mb(dc, x, y, older);
        }
        int a = NextMacroblock(dc, bvop, rs, n);
        if (a < 0) return a;
    }
    return 0;
}

int mpeg4_decode_vop_data(MPEG4DecoderContext* dc) {
    MPEG4VolState* vol = dc->vol;
    MPEG4VopHeader* vop = vol->time_base->vop;
    MPEG4Picture* pic = dc->picture;
    MPEG4BitReader* br = &dc->br;
    vop->header_extension_seen = 0;
    // B-VOPs are never data-partitioned, even in a VOL that is, and so always take the macroblock
    // loop.
    if (!vol->data_partitioned || vop->vop_coding_type == kVopB) {
        switch (vop->vop_coding_type) {
            case kVopI:
                return mpeg4_decode_i_vop(dc);
            case kVopP:
            case kVopS:
                return mpeg4_decode_p_vop(dc);
            default:
                return mpeg4_decode_b_vop(dc);
        }
    }
    for (;;) {
        // Success alone does not end the VOP: a good packet may stop before the last macroblock,
        // and after a bad one the search goes on for the next packet.
        if (mpeg4_decode_dp_packet(dc) == 0 && pic->mb_num >= vop->mb_count) return 0;
        // The next packet header: a zero run of damaged data that is no
        // marker of this VOP is stepped over; a start code ends the VOP.
        for (;;) {
            int cls = mpeg4_next_start_code(br, 5);
            // This result is not negative, so mpeg4_decode_vop still finishes and stamps the
            // picture.
            if (cls == kScSequenceEnd) return 8;
            if (cls != kScResyncMarker) return 0;
            if (!mpeg4_check_resync_marker(br, vol, vop)) {
                mpeg4_skip_bits(br, 8);
                continue;
            }
            if (mpeg4_read_video_packet_header(dc)) break;
        }
        vop->packet_count++;
        if (vop->header_extension_seen &&
            dc->packet_time_increment != static_cast<std::uint32_t>(vol->last_time_increment))
            return 0;
    }
}

void mpeg4_stamp_frame(MPEG4DecoderContext* dc, MPEG4Frame* frame, std::int32_t frame_number) {
    const MPEG4VopHeader* vop = dc->vol->time_base->vop;
    frame->m_decode_counter = 1;
    frame->m_valid = 1;
    frame->m_frame_number = frame_number;
    frame->m_time_ms = dc->vol->time_base->vop_time_ms;
    frame->m_coding_type = vop ? vop->vop_coding_type : 0;
    frame->m_second_flag = 0;
}

int mpeg4_decode_vop(MPEG4DecoderContext* dc, MPEG4Frame* frame, int start_code_class) {
    MPEG4VolState* vol = dc->vol;
    MPEG4Picture* pic = dc->picture;
    int r = 0;
    if (start_code_class == kScVop) {
        // The header was read before this call; an uncoded VOP has no data to decode.
        if (vol->time_base->vop->vop_coded) r = mpeg4_decode_vop_data(dc);
    } else if (start_code_class == kScHeaderError || start_code_class == kScResyncMarker) {
        // The VOP header was lost and its rounding type with it. Encoders commonly alternate the
        // type from one P-VOP to the next, so the opposite of the last one is assumed.
        if (start_code_class == kScResyncMarker)
            vol->time_base->vop->vop_rounding_type = dc->last_rounding_type == 0 ? 1 : 0;
        for (;;) {
            if (mpeg4_recover_vop_header(dc)) {
                // The packet checks compare against last_time_increment, so it must hold the
                // recovered VOP's time before any data is decoded.
                vol->last_time_increment = static_cast<std::int32_t>(vol->time_base->vop->vop_time_increment);
                r = mpeg4_decode_vop_data(dc);
                break;
            }
            if (mpeg4_next_start_code(&dc->br, 5) != kScResyncMarker) {
                r = -1;
                // Cancels the increment near the end, so a VOP that could not be recovered takes
                // no frame number.
                vol->vop_counter -= 1;
                break;
            }
        }
    } else if (start_code_class == kScUserData) {
        // The clock moves on by one fixed VOP period and wraps at a full second: 29 + 1 at a
        // resolution of 30 gives 0. The test also prevents a division by zero.
        if (vol->vop_time_increment_resolution > 0)
            vol->last_time_increment = (vol->last_time_increment + vol->fixed_vop_time_increment) %
                                       vol->vop_time_increment_resolution;
    }
    MPEG4VopHeader* vop = vol->time_base->vop;
    bool coded = vop && vop->vop_coded;
    if (coded && r != kMpeg4Fail) {
        if (vop->vop_coding_type == kVopI && vol->data_partitioned) {
            mpeg4_reconstruct_i_vop(dc);
        } else if (vop->vop_coding_type == kVopP && !pic->obmc_disable) {
            mpeg4_reconstruct_p_vop(dc);
        } else if (vop->vop_coding_type == kVopP && vol->data_partitioned) {
            if (!pic->interlaced && !pic->quarter_sample)
                mpeg4_reconstruct_p_vop_simple(dc);
            else
                mpeg4_reconstruct_p_vop(dc);
        }
    }
    // Concealment runs even after a failure. It comes after the deferred passes and before the
    // padding, so that the borders repeat the repaired pixels.
    if (coded) {
        MPEG4PlaneSet from = vop->vop_coding_type == kVopB ? mpeg4_bwd_planes(pic) : mpeg4_fwd_planes(pic);
        mpeg4_conceal_lost_mbs(dc, vop, from);
    }
    frame->m_decode_counter = 0;
    if (coded && r != kMpeg4Fail && dc->pad_planes) mpeg4_pad_borders(pic->cur_y, pic->cur_u, pic->cur_v, pic);
    if (r != kMpeg4Fail) {
        mpeg4_stamp_frame(dc, frame, vol->vop_counter);
        if (vop) vol->last_time_increment = static_cast<std::int32_t>(vop->vop_time_increment);
    }
    frame->m_has_picture = coded ? 1 : 0;
    vol->vop_counter += 1;
    if (vop && vop->vop_coding_type != kVopI) dc->last_rounding_type = vop->vop_rounding_type;
    // A VOP that stopped early also ends here with kMpeg4Cut, although its frame has been
    // concealed, padded and stamped. Otherwise the result is the number of frames consumed,
    // skipped ones included.
    if (r < 0) return kMpeg4Cut;
    return (vop ? vop->frames_skipped : 0) + 1;
}
