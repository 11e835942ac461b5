// H.263 baseline pictures (video_plane_with_short_header): picture and GOB
// headers, GOB-by-GOB decoding through the macroblock layer.
#include "mpeg4/decoder/decoder_internal.h"
#include "mpeg4/decoder/mpeg4_decoder.h"

namespace {

// One row of the picture size table. In each usable row, mbs_per_gob times gobs equals the
// macroblock count of the picture: 176x144 gives 11 * 9 = 99, and 1408x1152 gives 352 * 18 = 6336,
// which is 88 * 72.
struct SourceFormat {
    int width, height, mbs_per_gob, gobs;
};

// ITU-T H.263 Table 1 (picture formats) with the GOB layout of clause 5.2:
// one macroblock row per GOB up to CIF, two for 4CIF, four for 16CIF.
const SourceFormat kSourceFormats[8] = {
    {0, 0, 0, 0},       {128, 96, 8, 6},       {176, 144, 11, 9}, {352, 288, 22, 18},
    {704, 576, 88, 18}, {1408, 1152, 352, 18}, {0, 0, 0, 0},      {0, 0, 0, 0},
};

// H.263 picture clock: 30000/1001 Hz, in milliseconds per tick.
inline std::int32_t TicksToMs(std::int64_t ticks) { return static_cast<std::int32_t>(ticks * 1001 / 30); }

}  // namespace

// Fills the size and GOB layout from the table row. The range test also keeps the index inside the
// table, and a refused format leaves vop untouched.
int mpeg4_frame_size_from_source_format(int source_format, MPEG4VopHeader* vop) {
    if (source_format < 1 || source_format > 5) return kShortBadSize;
    const SourceFormat& f = kSourceFormats[source_format];
    vop->vop_width = static_cast<std::uint16_t>(f.width);
    vop->vop_height = static_cast<std::uint16_t>(f.height);
    vop->mbs_per_gob = static_cast<std::uint16_t>(f.mbs_per_gob);
    vop->gobs_per_picture = static_cast<std::uint8_t>(f.gobs);
    return 0;
}

// Reads one picture header from its 22-bit start code up to the first GOB. Returns 0, or an error
// code as soon as a field does not fit; fields stored before that point stay stored.
int mpeg4_read_short_header(MPEG4DecoderContext* dc, MPEG4VopHeader* vop, int forced_width,
                            int forced_height) {
    MPEG4BitReader* br = &dc->br;
    if (mpeg4_get_bits(br, 22) != 0x20) return kShortNoStartCode;
    int tr = static_cast<int>(mpeg4_get_bits(br, 8));
    int prev = vop->prev_temporal_reference;
    // The 8-bit reference wraps at 256, and the result is the number of references passed over.
    // From 4 to 7 skips 2; from 250 to 3 skips 3 - 250 + 255 = 8. With prev at -1, a first
    // reference of 5 gives 5 skipped. A repeated reference takes the last branch and gives 255.
    if (tr == prev + 1 || (prev == 255 && tr == 0))
        vop->frames_skipped = 0;
    else if (tr > prev)
        vop->frames_skipped = static_cast<std::int16_t>(tr - prev - 1);
    else
        vop->frames_skipped = static_cast<std::int16_t>(tr - prev + 255);
    vop->prev_temporal_reference = static_cast<std::int16_t>(tr);
    if (!mpeg4_get_bit(br)) return kShortNoMarker;
    if (mpeg4_get_bit(br)) return kShortNotH263;
    vop->split_screen_indicator = static_cast<std::uint8_t>(mpeg4_get_bit(br));
    vop->document_camera_indicator = static_cast<std::uint8_t>(mpeg4_get_bit(br));
    vop->full_picture_freeze_release = static_cast<std::uint8_t>(mpeg4_get_bit(br));
    vop->source_format = static_cast<std::uint8_t>(mpeg4_get_bits(br, 3));
    // Kept because both size branches below overwrite the fields before the new size can be
    // compared with the old one.
    std::uint16_t old_w = vop->vop_width, old_h = vop->vop_height;
    // A forced width overrides the coded source format and lays the picture out with one
    // macroblock row per GOB. The height needs its own lower bound, since 0 and negative multiples
    // of 16 would pass the modulo test.
    if (forced_width > 0) {
        if (forced_width % 16 || forced_height % 16 || forced_width > kMPEG4MaxDimension ||
            forced_height < 16 || forced_height > kMPEG4MaxDimension)
            return kShortBadSize;
        vop->vop_width = static_cast<std::uint16_t>(forced_width);
        vop->vop_height = static_cast<std::uint16_t>(forced_height);
        vop->mbs_per_gob = static_cast<std::uint16_t>(forced_width / 16);
        vop->gobs_per_picture =
            static_cast<std::uint8_t>(forced_height / 16 > 255 ? 255 : forced_height / 16);
    } else if (mpeg4_frame_size_from_source_format(vop->source_format, vop) < 0) {
        return kShortBadSize;
    }
    // The frames keep the size of the first picture.
    if (dc->vol->coded_width && (vop->vop_width != old_w || vop->vop_height != old_h)) {
        vop->vop_width = old_w;
        vop->vop_height = old_h;
        return kShortBadSize;
    }
    dc->display_width = vop->vop_width;
    dc->display_height = vop->vop_height;
    dc->display_chroma_width = static_cast<std::uint16_t>(vop->vop_width >> 1);
    dc->display_chroma_height = static_cast<std::uint16_t>(vop->vop_height >> 1);
    // The single bit is 0 for an intra picture and 1 for a predicted one.
    vop->vop_coding_type = static_cast<std::uint8_t>(mpeg4_get_bit(br));
    // The four bits switch on optional H.263 coding modes. Only baseline pictures are decoded
    // here, so all four must be 0.
    if (mpeg4_get_bits(br, 4) != 0) return kShortOptions;
    vop->vop_quant = static_cast<std::uint8_t>(mpeg4_get_bits(br, 5));
    if (mpeg4_get_bit(br)) return kShortCpm;
    // PEI/PSUPP; bounded so that a run of ones cannot loop for long.
    for (int n = 0; mpeg4_get_bit(br) && n < 256; ++n)
        vop->pei_byte = static_cast<std::uint8_t>(mpeg4_get_bits(br, 8));
    return 0;
}

// Sets by hand what a VOL header would otherwise supply, then reads the first picture header. vol,
// vop and the time base must already exist. The GOB data is left in the reader for
// mpeg4_decode_first_short_picture.
int mpeg4_init_short_header(MPEG4DecoderContext* dc, int forced_width, int forced_height) {
    MPEG4Picture* pic = dc->picture;
    MPEG4VolState* vol = dc->vol;
    MPEG4VopHeader* vop = dc->vop;
    pic->short_video_header = 1;
    pic->obmc_disable = 1;
    pic->quant_type = 0;
    pic->interlaced = 0;
    pic->alternate_vertical_scan_flag = 0;
    pic->quarter_sample = 0;
    pic->short_header_byte = 0;
    vol->short_video_header = 1;
    vol->obmc_disable = 1;
    vol->resync_marker_disable = 1;
    vol->complexity_estimation_disable = 1;
    vol->vop_counter = 0;
    vol->last_time_increment = 0;
    vol->display_number = 0;
    vol->video_object_layer_shape = kShapeRectangular;
    vol->quant_type = 0;
    vol->data_partitioned = 0;
    vol->reversible_vlc = 0;
    vol->interlaced = 0;
    vol->scalability = 0;
    vol->not_8_bit = 0;
    vol->bits_per_pixel = 8;
    vol->quant_precision = 5;
    // A resolution of 30000 needs 15 bits, as 2^14 = 16384 is too small and 2^15 = 32768 is
    // enough.
    vol->vop_time_increment_resolution = 30000;
    vol->time_increment_bits = 15;
    vop->vop_fcode_forward = 1;
    vop->vop_coded = 1;
    vop->vop_rounding_type = 0;
    // With -1 as the previous reference, a first picture with reference 0 counts as having no
    // skipped frames.
    vop->prev_temporal_reference = -1;
    vop->alternate_vertical_scan_flag = 0;
    int r = mpeg4_read_short_header(dc, vop, forced_width, forced_height);
    if (r < 0) return r;
    vop->mb_width = static_cast<std::uint8_t>(vop->vop_width / 16);
    vop->mb_height = static_cast<std::uint8_t>(vop->vop_height / 16);
    vop->mb_count = vop->mb_width * vop->mb_height;
    // Set only after the header was read: from now on a nonzero coded_width makes
    // mpeg4_read_short_header hold later pictures to this size.
    vol->coded_width = vop->vop_width;
    vol->coded_height = vop->vop_height;
    vol->video_object_layer_width = vop->vop_width;
    vol->video_object_layer_height = vop->vop_height;
    // The clock starts at the skipped ticks alone. A first reference of 5 gives 5 ticks, or 5 *
    // 1001 / 30 = 166 ms.
    vol->short_ticks = vop->frames_skipped;
    vol->time_base->vop_time_ms = TicksToMs(vol->short_ticks);
    vol->time_base->elapsed_seconds = 0;
    return 0;
}

// Clears the per-picture state before a header is read. prev_temporal_reference is left alone
// because the next header is measured against it. The coding type 255 matches neither value the
// one-bit field can give.
void mpeg4_reset_short_vop(MPEG4VopHeader* vop, MPEG4Picture* pic) {
    pic->mb_x = pic->mb_y = 0;
    pic->mb_num = 0;
    vop->packet_mb_number = 0;
    vop->vop_rounding_type = 0;
    vop->vop_coding_type = 255;
    vop->packet_count = 0;
    vop->vop_start_byte = 0;
    vop->vop_coded = 1;
    vop->frames_skipped = 0;
}

// Decodes one GOB and leaves gob_number at the one expected next. The first GOB has no header of
// its own and uses the quantizer of the picture header; for the others a header is optional.
int mpeg4_decode_gob(MPEG4DecoderContext* dc) {
    MPEG4BitReader* br = &dc->br;
    MPEG4VopHeader* vop = dc->vop;
    MPEG4Picture* pic = dc->picture;
    if (vop->gob_number != 0) {
        bool header = false;
        // The start code may lie at the current bit or after stuffing up to the next byte
        // boundary. With neither, decoding simply goes on at the current macroblock.
        if (mpeg4_show_bits(br, 17) == 1) {
            mpeg4_skip_bits(br, 17);
            header = true;
        } else if (mpeg4_show_bits_aligned(br, 17) == 1) {
            mpeg4_byte_align(br);
            if (mpeg4_get_bits(br, 17) != 1) return kShortBadGobHeader;
            header = true;
        }
        if (header) {
            int number = static_cast<int>(mpeg4_get_bits(br, 5));
            vop->gob_frame_id = static_cast<std::uint8_t>(mpeg4_get_bits(br, 2));
            int quant = static_cast<int>(mpeg4_get_bits(br, 5));
            if (number >= vop->gobs_per_picture || quant == 0) return kShortBadGobHeader;
            vop->gob_number = static_cast<std::uint8_t>(number);
            vop->vop_quant = static_cast<std::uint8_t>(quant);
            vop->packet_count++;
            // The header's number sets the position, so GOBs missing from the stream are jumped
            // over. In a 176x144 picture GOB 3 starts at macroblock 3 * 11 = 33.
            mpeg4_set_position(pic, number * vop->mbs_per_gob);
        }
    }
    // Without a GOB header this is still the value of the last header read, be it GOB or picture.
    pic->quant = static_cast<std::int8_t>(vop->vop_quant);
    for (int i = 0; i < vop->mbs_per_gob && pic->mb_num < vop->mb_count; ++i) {
        MPEG4MbInfo* mb = vop->mb_info[pic->mb_num];
        // Intra macroblocks go into the picture at once. For predicted ones only header and
        // texture are decoded here; mpeg4_reconstruct_p_vop_simple builds the picture after the
        // last GOB.
        if (vop->vop_coding_type == kVopI) {
            if (mpeg4_decode_i_mb(dc, vop, mb) < 0) return kShortGobFailed;
            mpeg4_put_intra_mb(dc, mb, pic->mb_x * 16, pic->mb_y * 16);
        } else {
            if (mpeg4_decode_p_mb_header(dc, vop, mb) < 0) return kMpeg4Fail;
            if (mb->status == kMbDecoded) mpeg4_decode_p_mb_texture(dc, mb);
        }
        mpeg4_next_mb(pic);
    }
    // If the next start code is only reached by aligning, the bits in between are consumed here
    // and must be 0.
    if (mpeg4_show_bits(br, 17) != 1 && mpeg4_show_bits_aligned(br, 17) == 1) {
        int k = mpeg4_bits_to_align(br);
        if (k && mpeg4_get_bits(br, k) != 0) return kShortGobFailed;
    }
    vop->gob_number++;
    return 0;
}

namespace {

// Two limits end the loop: the number of calls, which holds even if headers jump backwards, and
// gob_number, which ends it early when headers jumped ahead.
int DecodeGobs(MPEG4DecoderContext* dc) {
    MPEG4VopHeader* vop = dc->vop;
    vop->gob_number = 0;
    for (int g = 0; g < vop->gobs_per_picture; ++g) {
        int r = mpeg4_decode_gob(dc);
        if (r < 0) return r;
        if (vop->gob_number >= vop->gobs_per_picture) break;
    }
    return 0;
}

// Marks the frame as complete. m_decode_counter stays 0 while the other fields are filled and
// becomes 1 last. The time stamp must already be set in the time base.
void FinishPicture(MPEG4DecoderContext* dc, MPEG4Frame* frame, std::int32_t frame_number) {
    MPEG4Picture* pic = dc->picture;
    frame->m_decode_counter = 0;
    frame->m_has_picture = 1;
    if (dc->pad_planes) mpeg4_pad_borders(pic->cur_y, pic->cur_u, pic->cur_v, pic);
    frame->m_valid = 1;
    frame->m_second_flag = 0;
    frame->m_frame_number = frame_number;
    frame->m_time_ms = dc->vol->time_base->vop_time_ms;
    frame->m_coding_type = dc->vop->vop_coding_type;
    frame->m_decode_counter = 1;
}

}  // namespace

// Decodes the picture whose header mpeg4_init_short_header has already read, so it starts at the
// GOB data and does not touch the clock. The two size arguments are ignored.
int mpeg4_decode_first_short_picture(MPEG4DecoderContext* dc, int, int, MPEG4Frame* frame) {
    MPEG4VopHeader* vop = dc->vop;
    MPEG4Picture* pic = dc->picture;
    MPEG4BitReader* br = &dc->br;
    pic->mb_x = pic->mb_y = 0;
    pic->mb_num = 0;
    vop->packet_mb_number = 0;
    vop->packet_count = 0;
    vop->vop_rounding_type = 0;
    vop->vop_start_byte = 0;
    vop->vop_coded = 1;
    for (std::int32_t n = 0; n < vop->mb_count; ++n) {
        MPEG4MbInfo* mb = vop->mb_info[n];
        mb->status = kMbLost;
        mb->mb_type = 0;
        mb->scan_flags = 0;
        mb->nb_flags = static_cast<std::uint8_t>((mb->nb_flags & ~(kNbIntraDcVlc | kNbAcPred)) | 0x0F);
        for (int b = 0; b < 4; ++b) mb->mv[b][0] = mb->mv[b][1] = 0;
    }
    int r = DecodeGobs(dc);
    if (r < 0) return r;
    // Sixteen zeros and six ones form the end of sequence code, which is optional here.
    if (mpeg4_show_bits(br, 22) == 0x3F) mpeg4_skip_bits(br, 22);
    int k = mpeg4_bits_to_align(br);
    if (k && mpeg4_get_bits(br, k) != 0) return kShortBadStuffing;
    if (vop->vop_coding_type == kVopP) mpeg4_reconstruct_p_vop_simple(dc);
    FinishPicture(dc, frame, dc->vol->display_number);
    return 0;
}

// Decodes a later picture up to its macroblock data, leaving reconstruction of P pictures and the
// frame record to the caller. The start code is only peeked at, because mpeg4_read_short_header
// consumes it itself.
int mpeg4_read_short_picture(MPEG4DecoderContext* dc, int forced_width, int forced_height) {
    MPEG4BitReader* br = &dc->br;
    MPEG4VopHeader* vop = dc->vop;
    MPEG4Picture* pic = dc->picture;
    MPEG4VolState* vol = dc->vol;
    if (mpeg4_show_bits(br, 22) != 0x20) return kMpeg4Fail;
    // Must come before the header is read, since it clears the coding type and frames_skipped that
    // the header fills in.
    mpeg4_reset_short_vop(vop, pic);
    int r = mpeg4_read_short_header(dc, vop, forced_width, forced_height);
    if (r < 0) return r == kShortBadSize ? kMpeg4Fail : r;
    mpeg4_reset_mb_flags(vop, pic);
    if (DecodeGobs(dc) < 0) return kMpeg4Fail;
    if (mpeg4_show_bits(br, 22) == 0x3F) mpeg4_skip_bits(br, 22);
    mpeg4_skip_bits(br, mpeg4_bits_to_align(br));
    // Two skipped frames advance the clock by 3 ticks. The time is taken from the running total,
    // so rounding does not add up: 3 ticks give 100 ms, not 3 * 33 = 99.
    vol->short_ticks += 1 + vop->frames_skipped;
    vol->time_base->vop_time_ms = TicksToMs(vol->short_ticks);
    return 0;
}

void mpeg4_finish_short_picture(MPEG4DecoderContext* dc, MPEG4Frame* frame) {
    dc->vol->display_number += 1;
    FinishPicture(dc, frame, dc->vol->display_number);
}

// Runs a whole later picture and returns the ticks it advanced, at least 1, or a negative error.
// Reconstruction has to precede the finishing step, which pads the borders of the current planes.
int mpeg4_decode_short_picture(MPEG4DecoderContext* dc, int forced_width, int forced_height,
                               MPEG4Frame* frame) {
    const int r = mpeg4_read_short_picture(dc, forced_width, forced_height);
    if (r < 0) return r;
    if (dc->vop->vop_coding_type == kVopP) mpeg4_reconstruct_p_vop_simple(dc);
    mpeg4_finish_short_picture(dc, frame);
    return dc->vop->frames_skipped + 1;
}
