// The decoder's interface and frame control: which role each picture takes,
// the exchange of the frame buffers between roles, and the bookkeeping that
// decides which buffer is shown and when.
#include "wmv/wmv_decoder.h"

#include <algorithm>
#include <new>

#include "wmv/pictures/sprite.h"
#include "wmv/tables/picture_codes.h"
#include "wmv/wmv_layers.h"

namespace {

// The record sits in memory from wmv_alloc_aligned and was built with placement new, so its
// destructor is called by hand. wmv_free_decoder goes first because it works on the live record,
// and the raw memory goes last. wmv_create_decoder also comes here when set-up fails, so the
// record may be partly filled.
void DestroyRecord(WmvDecoder* d) {
    wmv_free_decoder(d);
    d->~WmvDecoder();
    wmv_free_aligned(d);
}

// The frame's first piece: false (status 11) when one is announced and does
// not come.
bool StartFrame(WmvDecoder* d, std::uint32_t* length, std::uint32_t* more) {
    std::uint8_t* piece = nullptr;
    *length = 0;
    *more = 0;
    // Without an owner the piece stays null and the length 0, so the reader gets an empty buffer
    // and the call still succeeds.
    if (d->owner) d->owner->SupplyVideoData(0, &piece, length, more);
    if (*more && (!piece || *length == 0)) return false;
    // The bit reader takes a signed 32-bit length. A longer piece counts as empty, and the caller
    // sees that through *length.
    if (!piece || *length > 0x7FFFFFFFu) *length = 0;
    wmv_bitreader_set_buffer(d->bit_reader, piece, static_cast<std::int32_t>(*length), *more);
    return true;
}

// Completes the previous picture's output when the caller did not fetch it.
void CompletePendingOutput(WmvDecoder* d) {
    // The null buffer asks for the bookkeeping without a conversion: PostDecodingSteps sets
    // anchor_in_cur and wmv_select_output_frame moves the display roles on. If this were left out,
    // the next picture would be decoded over an anchor still lying in cur_frame.
    if (d->frames_pending) {
        wmv_get_output_frame(d, d->out_fourcc, d->out_bit_count, d->out_stride, d->out_interlace, nullptr, 0);
        d->frames_pending = 0;
    }
}

// A B picture while only one anchor is known: not decoded; the output keeps
// showing the anchor.
WmvStatus HoldBPicture(WmvDecoder* d) {
    // No sample is decoded and *ready stays 0. The flag makes wmv_select_output_frame keep the
    // output_frame chosen before, and the pending count lets the caller fetch that picture again.
    d->picture_type = kWmvPictureB;
    d->b_frame_not_decoded = 1;
    d->frames_pending = 1;
    return WMV_OK;
}

void PadReference(WmvDecoder* d) { wmv_pad_frame_borders(d, d->ref_frame); }

// Border padding is skipped while a resolution change waits for its own.
bool PadAllowed(const WmvDecoder* d) { return !(d->multires && d->resolution_index != d->prev_resolution_index); }

void PadFuture(WmvDecoder* d) {
    // The future anchor needs its replicated border before a B picture predicts from it, since
    // vectors may point outside the picture.
    if (PadAllowed(d)) wmv_pad_frame_borders(d, d->future_frame);
}

// With B pictures, anchor_state follows the anchors: -3 for none, 1 for one that still lies in
// cur_frame, 0 for two or more. An anchor is decoded into cur_frame and moves to future_frame and
// then ref_frame as later pictures arrive. The exchanges must therefore precede the decoding,
// which overwrites whatever cur_frame then names.
WmvStatus DecodeIntraPicture(WmvDecoder* d, std::uint16_t* ready) {
    d->frame_decoded = 1;
    // Without B pictures two roles are enough: the last picture becomes the reference and the new
    // one takes the other buffer.
    if (d->max_b_frames == 0) {
        wmv_swap_reference_frames(d, 1);
    } else if (d->anchor_state == -3) {
        d->anchor_state = 1;
    } else if (d->coded_picture_type == kWmvPictureB) {
        // An intra B picture.
        if (d->anchor_state == 1) return HoldBPicture(d);
        // The newest anchor moves out of cur_frame before the B picture is written there. Further
        // B pictures in the same run find the flag cleared and reuse cur_frame.
        if (d->anchor_in_cur) {
            wmv_swap_current_and_future(d);
            wmv_pad_frame_borders(d, d->future_frame);
        }
    } else {
        // The second anchor: two exchanges carry the first one from cur_frame through future_frame
        // to ref_frame. anchor_in_cur is not consulted, because the output step of a held B
        // picture clears it although the first anchor has not moved.
        if (d->anchor_state == 1) {
            d->anchor_state = 0;
            wmv_swap_current_and_future(d);
            wmv_swap_reference_and_future(d);
            PadReference(d);
        } else {
            if (d->anchor_in_cur) {
                wmv_swap_current_and_future(d);
                wmv_pad_frame_borders(d, d->future_frame);
            }
            wmv_swap_reference_and_future(d);
        }
        d->future_anchor_intra = 1;
        d->last_frame_skipped = 0;
    }
    // The reconstruction kernels read this pair, so it has to be set before any block is decoded.
    d->cell_quantizer = d->quantizer;
    d->cell_intra_picture = 1;
    if (d->multires) wmv_match_reference_resolution(d);
    WmvStatus s = WMV_OK;
    if (d->x8_picture)
        s = wmv_decode_x8_picture(d);
    else if (d->mode_411)
        s = wmv_decode_i_picture_411(d);
    else
        s = wmv_decode_i_picture(d);
    if (s != WMV_OK) return s;
    if (d->codec_version == kWmvMsmpeg4v3) {
        s = wmv_decode_legacy_intra_extension(d);
        if (s != WMV_OK) return s;
    }
    // Reached on success alone. A failed picture leaves the count at 0, as CompletePendingOutput
    // left it, and wmv_get_output_frame then reports nothing to output.
    d->frames_pending = 1;
    *ready = 1;
    return WMV_OK;
}

WmvStatus DecodePredictedPicture(WmvDecoder* d, std::uint16_t* ready) {
    // An inter picture needs an earlier intra picture; after wmv_reset_decoder this refuses
    // pictures until one arrives.
    if (!d->frame_decoded) return WMV_ERR_NO_REFERENCE;
    d->cell_quantizer = d->quantizer;
    d->cell_intra_picture = 0;
    wmv_select_mc_kernels(d);
    // The older versions decode coded type 2 as an inter picture.
    const std::int32_t type = d->codec_version == kWmvWmv3 ? d->coded_picture_type : kWmvPictureP;
    if (type == kWmvPictureP) {
        if (d->max_b_frames == 0) {
            wmv_swap_reference_frames(d, 1);
            if (PadAllowed(d)) PadReference(d);
        } else if (d->anchor_state == 1) {
            d->anchor_state = 0;
            wmv_swap_current_and_future(d);
            wmv_swap_reference_and_future(d);
            if (PadAllowed(d)) PadReference(d);
        } else {
            // After a run of B pictures the newest anchor is already in future_frame and one
            // exchange makes it the reference. Straight after another anchor it is still in
            // cur_frame and needs both.
            if (d->anchor_in_cur) {
                wmv_swap_current_and_future(d);
                PadFuture(d);
            }
            wmv_swap_reference_and_future(d);
        }
        d->last_frame_skipped = 0;
        WmvStatus s = WMV_OK;
        if (d->codec_version == kWmvWmv3) {
            if (d->multires) wmv_match_reference_resolution(d);
            // The order matters: the next two calls may alter the reference in place, while the
            // output step has yet to show it, so the copy is taken first. Without B pictures the
            // output is the current picture and no copy is needed.
            if (d->max_b_frames != 0) wmv_keep_reference_for_skip(d);
            wmv_range_reduce_reference(d);
            wmv_intensity_compensate(d);
            s = d->mode_411 ? wmv_decode_p_picture_411(d) : d->decode_p_picture(d);
        } else {
            s = d->decode_p_picture(d);
        }
        if (s != WMV_OK) return s;
        d->future_anchor_intra = 0;
        d->frames_pending = 1;
        *ready = 1;
        return WMV_OK;
    }
    if (type == kWmvPictureB) {
        if (d->anchor_state == 1) return HoldBPicture(d);
        // A skipped frame stands for an anchor equal to the one before it. The newest anchor A
        // becomes the reference and is copied into cur_frame; setting anchor_in_cur makes the next
        // block move that copy to future_frame. The B picture then has A on both sides and is
        // decoded into a buffer that is free.
        if (d->last_frame_skipped) {
            d->last_frame_skipped = 0;
            if (d->anchor_in_cur) {
                wmv_swap_current_and_future(d);
                PadFuture(d);
            }
            wmv_swap_reference_and_future(d);
            wmv_copy_frame(d, d->cur_frame, d->ref_frame);
            d->anchor_in_cur = 1;
        }
        if (d->anchor_in_cur) {
            wmv_swap_current_and_future(d);
            PadFuture(d);
        }
        const WmvStatus s = d->mode_411 ? wmv_decode_b_picture_411(d) : wmv_decode_b_picture(d);
        if (s != WMV_OK) return s;
        d->frames_pending = 1;
        *ready = 1;
        return WMV_OK;
    }
    d->frames_pending = 1;
    *ready = 1;
    return WMV_OK;
}

// The steps that prepare the picture for output, before the choice of the
// buffer to show.
void PostDecodingSteps(WmvDecoder* d, bool with_buffer) {
    if (d->range_reduction) {
        if (d->picture_type == kWmvPictureI && d->max_b_frames == 0) {
            d->range_reduced_prev = d->range_reduced_picture;
        } else if (d->picture_type == kWmvPictureI && d->coded_picture_type != kWmvPictureB) {
            // A P picture has its reference adjusted before decoding; an intra anchor among B
            // pictures does not predict from it, so the adjustment happens here. The reference is
            // the next picture to be shown, hence the copy when the range changes from full to
            // reduced.
            if (d->range_reduced_prev == 0 && d->range_reduced_picture == 1) wmv_keep_reference_for_skip(d);
            wmv_range_reduce_reference(d);
        }
        // Expansion works on a copy in the display frame, so cur_frame keeps the decoded samples
        // that later pictures predict from.
        if (d->range_reduced_picture) {
            if (!d->output_in_display) {
                wmv_copy_current_to_display(d);
                d->output_in_display = 1;
            }
            wmv_range_expand_output(d);
        }
    }
    if (d->resolution_index != 0 && (with_buffer || d->multires)) {
        wmv_upsample_to_full_resolution(d);
        d->output_in_display = 1;
    }
    // An intra B picture was decoded with picture_type I; going back to the coded type makes the
    // output choice treat it as a B picture. anchor_in_cur tells the next decode call whether
    // cur_frame must be moved before it is overwritten.
    if (d->max_b_frames > 0) {
        d->picture_type = d->coded_picture_type;
        d->anchor_in_cur = d->coded_picture_type != kWmvPictureB ? 1 : 0;
    }
}

}  // namespace

WmvStatus wmv_create_decoder(WmvDecoder** out_decoder, WmvInput* owner, std::uint32_t fourcc, float frame_rate,
                             std::uint32_t bit_rate, std::int32_t width, std::int32_t height,
                             std::int32_t postproc_level, const std::uint8_t* private_data,
                             std::uint32_t private_length, std::int32_t flag) {
    if (!out_decoder) return WMV_ERR_BAD_ARGUMENT;
    *out_decoder = nullptr;
    if (wmv_codec_version_of(fourcc) == 0) return WMV_ERR_UNSUPPORTED_FOURCC;
    if (width < 1 || width > kWmvMaxDimension || height < 1 || height > kWmvMaxDimension)
        return WMV_ERR_BAD_ARGUMENT;
    // The record has members aligned to 32 bytes, so it is placed in memory of its own alignment.
    void* memory = wmv_alloc_aligned(sizeof(WmvDecoder), alignof(WmvDecoder));
    if (!memory) return WMV_ERR_NO_MEMORY;
    WmvDecoder* d = new (memory) WmvDecoder();
    wmv_bitreader_init(&d->bit_reader_owned, owner);
    d->bit_reader = &d->bit_reader_owned;
    // Bit 5 of the first private byte selects the 4:1:1 mode. It is set before wmv_init_decoder so
    // that set-up runs with the mode known.
    if (wmv_codec_version_of(fourcc) == kWmvWmv3 && private_data && private_length > 0)
        d->mode_411 = (private_data[0] & 32) ? 1 : 0;
    d->create_flag = flag;
    const WmvStatus s = wmv_init_decoder(d, owner, fourcc, frame_rate, bit_rate, width, height, postproc_level, 0);
    if (s != WMV_OK) {
        // The caller's pointer is still null here, so a failed creation leaves nothing to destroy.
        DestroyRecord(d);
        return s;
    }
    *out_decoder = d;
    return WMV_OK;
}

WmvStatus wmv_destroy_decoder(WmvDecoder* d) {
    if (!d) return WMV_ERR_BAD_ARGUMENT;
    DestroyRecord(d);
    return WMV_OK;
}

std::uint32_t wmv_is_sprite_mode(const WmvDecoder* d) { return d->sprite_mode; }
std::int32_t wmv_get_width(const WmvDecoder* d) { return d->width; }
std::int32_t wmv_get_height(const WmvDecoder* d) { return d->height; }

WmvStatus wmv_decode_sequence_header(WmvDecoder* d) {
    if (!d) return WMV_ERR_BAD_ARGUMENT;
    std::uint32_t length = 0;
    std::uint32_t more = 0;
    if (!StartFrame(d, &length, &more)) return WMV_ERR_NO_DATA;
    // The WMV3 header can be refused and its status is passed on; the two older headers report
    // success whatever they hold.
    if (d->codec_version == kWmvWmv3) return wmv_decode_wmv3_sequence_header(d);
    if (d->codec_version == kWmvWmv2) {
        wmv_decode_wmv2_extended_header(d);
        return WMV_OK;
    }
    wmv_decode_mpeg4_vol_header(d);
    return WMV_OK;
}

void wmv_set_b_fraction(WmvDecoder* d, std::int32_t code, std::uint32_t long_code) {
    // Short codes 0 to 6 index their table directly and long codes 112 to 125 map to entries 0 to
    // 13, so 115 takes entry 3. Other codes keep one half. The inverse is looked up by
    // denominator, so that table must reach the largest denominator of both fraction tables.
    WmvFraction f{1, 2};
    if (!long_code && code >= 0 && code < 7)
        f = kWmvBFractionShort[code];
    else if (long_code && code >= 112 && code <= 125)
        f = kWmvBFractionLong[code - 112];
    d->b_fraction_num = f.num;
    d->b_fraction_den = f.den;
    d->b_fraction_inv = kWmvBFractionInverse[f.den];
}

WmvStatus wmv_mark_skipped_frame(WmvDecoder* d) {
    // A skipped frame repeats an earlier picture, so one must exist. It counts as a P picture, and
    // last_frame_skipped tells the next B picture to duplicate the anchor.
    if (!d->frame_decoded) return WMV_ERR_BITSTREAM;
    d->picture_type = kWmvPictureP;
    d->coded_picture_type = kWmvPictureP;
    d->last_frame_skipped = 1;
    return WMV_OK;
}

void wmv_keep_reference_for_skip(WmvDecoder* d) {
    // One copy per picture: a second call could come after the reference was altered and would
    // overwrite the good copy.
    if (d->skip_copy_done || d->output_in_display) return;
    // Without range reduction, resolution changes or intensity compensation
    // nothing alters the reference before it is shown: it is shown in place.
    if (!d->range_reduction && !d->multires && !d->intensity_comp) return;
    d->skip_copy_done = 1;
    wmv_copy_frame(d, d->display_frame_prev, d->ref_frame);
}

WmvStatus wmv_decode_frame(WmvDecoder* d, std::uint16_t* ready, std::uint32_t flags) {
    if (!d) return WMV_ERR_BAD_ARGUMENT;
    std::uint16_t ignored = 0;
    if (!ready) ready = &ignored;
    *ready = 0;
    d->decode_flags = flags;
    // This must precede StartFrame and the header, which replace the state that the previous
    // picture's output still depends on.
    CompletePendingOutput(d);
    std::uint32_t length = 0;
    std::uint32_t more = 0;
    if (!StartFrame(d, &length, &more)) return WMV_ERR_NO_DATA;
    if (length == 0) return WMV_OK;
    // A complete piece of one byte is a skipped frame. Nothing is decoded and *ready stays 0, but
    // skip_output lets the caller fetch the shown picture again.
    if (length == 1 && !more) {
        if (d->max_b_frames != 0) wmv_mark_skipped_frame(d);
        d->skip_output = 1;
        return WMV_OK;
    }
    // Empty and skipped pieces are not counted; wmv_select_output_frame relies on 1 meaning the
    // first real picture.
    ++d->frame_count;
    d->skip_output = 0;
    d->b_frame_not_decoded = 0;
    if (d->codec_version == kWmvWmv3) {
        d->ac_table_sets[0] = &d->rl_sets[2];
        d->intra_ac_table_sets[0] = &d->rl_sets[3];
        // The plane modes and the copy flag belong to one picture, so values from the last one
        // must not survive into this header.
        d->skip_bitplane_mode = BITPLANE_NOT_DECODED;
        d->mvtype_bitplane_mode = BITPLANE_NOT_DECODED;
        d->direct_bitplane_mode = BITPLANE_NOT_DECODED;
        d->skip_copy_done = 0;
    }
    const WmvStatus s = wmv_decode_picture_header(d);
    if (s != WMV_OK) return s;
    d->escape3_lengths_pending = 1;
    if (d->picture_type == kWmvPictureI) return DecodeIntraPicture(d, ready);
    return DecodePredictedPicture(d, ready);
}

WmvStatus wmv_decode_sprite_frame(WmvDecoder* d, std::int32_t width, std::int32_t height, std::uint32_t flags) {
    if (!d) return WMV_ERR_BAD_ARGUMENT;
    // A refused sequence header can leave the sprite bit set in a 4:1:1
    // decoder, whose chroma layout holds no sprite image.
    if (!d->sprite_mode || d->mode_411) return WMV_ERR_BITSTREAM;
    d->decode_flags = flags;
    CompletePendingOutput(d);
    std::uint32_t length = 0;
    std::uint32_t more = 0;
    if (!StartFrame(d, &length, &more)) return WMV_ERR_NO_DATA;
    return wmv_decode_sprite_picture(d, width, height);
}

WmvStatus wmv_reset_decoder(WmvDecoder* d) {
    if (!d) return WMV_ERR_BAD_ARGUMENT;
    d->frame_decoded = 0;
    d->frames_pending = 0;
    // For the older versions, clearing frame_decoded is enough to make decoding wait for an intra
    // picture. WMV3 must also forget its anchors.
    if (d->codec_version != kWmvWmv3) return WMV_OK;
    d->frame_count = 0;
    d->coded_picture_type = 0;
    d->future_anchor_intra = 0;
    d->anchor_in_cur = 0;
    d->last_frame_skipped = 0;
    d->intra_only_flag = 0;
    d->anchor_state = -3;
    d->b_frames_possible = 1;
    if (d->sprite_mode) {
        // Both frames are filled with black, luma 0 and neutral chroma 128, over the whole
        // full-resolution planes, borders included.
        const WmvGeometry& g = d->res_geometry[0];
        const std::size_t luma = static_cast<std::size_t>(g.luma_rows) * static_cast<std::size_t>(g.luma_stride);
        const std::size_t chroma = static_cast<std::size_t>(g.chroma_rows) * static_cast<std::size_t>(g.chroma_stride);
        for (WmvFrame* f : {d->cur_frame, d->ref_frame}) {
            std::fill_n(f->y, luma, std::uint8_t{0});
            std::fill_n(f->u, chroma, std::uint8_t{128});
            std::fill_n(f->v, chroma, std::uint8_t{128});
        }
    }
    return WMV_OK;
}

// With B pictures an anchor is shown one anchor late, while a B picture is shown at once. Decoding
// I0 P3 B1 B2 P6 puts out I0, I0, B1, B2, P3: P3 shows the reference I0, and P6 shows P3, by then
// the reference.
void wmv_select_output_frame(WmvDecoder* d) {
    if (d->max_b_frames == 0 || (!d->b_frame_not_decoded && !d->last_frame_skipped))
        d->output_frame = d->output_in_display ? d->display_frame : d->cur_frame;
    bool became_display = false;
    if (d->picture_type != kWmvPictureB) {
        // True when this anchor went through the display frame and the anchor before it did not.
        // That earlier one then has no display copy and is shown from ref_frame.
        became_display = d->frame_count >= 2 && d->prev_output_in_display == 0 && d->output_in_display == 1;
        d->prev_output_in_display = d->output_in_display;
    }
    if (d->max_b_frames == 0) return;
    if (d->frame_count == 1 && (d->picture_type == kWmvPictureI || d->picture_type == kWmvPictureP)) {
        if (d->output_in_display) {
            // The swap parks this anchor's display copy in display_frame_prev, where a following B
            // picture, which writes to display_frame, cannot overwrite it.
            wmv_swap_display_frames(d);
            d->output_frame = d->display_frame_prev;
        } else {
            d->output_frame = d->cur_frame;
        }
        return;
    }
    if (d->b_frame_not_decoded || d->last_frame_skipped) {
        if (d->last_frame_skipped) d->output_frame = d->cur_frame;
        return;
    }
    if (d->picture_type == kWmvPictureI || d->picture_type == kWmvPictureP) {
        if (d->skip_copy_done) {
            // The copy made by wmv_keep_reference_for_skip is the unaltered previous anchor.
            // output_frame is set before the swap, which gives display_frame_prev to the other
            // buffer.
            d->output_frame = d->display_frame_prev;
            d->skip_copy_done = 0;
            if (d->output_in_display) wmv_swap_display_frames(d);
        } else if (d->output_in_display) {
            // After the swap display_frame holds the previous anchor's copy and display_frame_prev
            // the new one, kept for the next anchor.
            wmv_swap_display_frames(d);
            d->output_frame = became_display ? d->ref_frame : d->display_frame;
        } else {
            d->output_frame = d->ref_frame;
        }
    }
}

namespace {

// Stores the request and chooses its converters; 7 when the buffer cannot
// hold what the conversion writes.
WmvStatus PrepareOutput(WmvDecoder* d, std::uint32_t fourcc, std::uint16_t bit_count, std::int32_t stride,
                        std::int32_t interlace, const std::uint8_t* buffer, std::uint64_t buffer_size) {
    // Buffers must be aligned to 4 bytes, except for the 8-bit and 24-bit RGB formats.
    const bool packed_rgb = fourcc == 0 && (bit_count == 8 || bit_count == 24);
    if (reinterpret_cast<std::uintptr_t>(buffer) % 4 != 0 && !packed_rgb) return WMV_ERR_BAD_ARGUMENT;
    if (d->sprite_mode) wmv_set_sprite_output_geometry(d);
    const std::int32_t width = d->sprite_mode ? d->sprite_out_width : d->out_width;
    // A stride of 0 means rows as wide as the output; any other value must cover at least that
    // width.
    if (stride < 0 || (stride != 0 && stride < width)) return WMV_ERR_BAD_ARGUMENT;
    d->out_bit_count = bit_count;
    d->out_fourcc = fourcc;
    d->out_stride = stride ? stride : width;
    d->out_interlace = interlace;
    const WmvStatus sel = wmv_select_output_converter(d);
    if (sel != WMV_OK) return sel;
    // The converter choice works out the byte count from the request stored above, so the size can
    // be checked only now, before anything is written.
    return d->out_bytes_needed > buffer_size ? WMV_ERR_BAD_ARGUMENT : WMV_OK;
}

}  // namespace

WmvStatus wmv_get_output_frame(WmvDecoder* d, std::uint32_t fourcc, std::uint16_t bit_count, std::int32_t stride,
                               std::int32_t interlace, std::uint8_t* buffer, std::uint64_t buffer_size) {
    if (!d) return WMV_ERR_BAD_ARGUMENT;
    if (!d->frame_decoded) return WMV_ERR_BITSTREAM;
    if (d->mode_411 && fourcc != 0 && fourcc != WmvFourcc("YUY2")) return WMV_ERR_UNSUPPORTED_OUTPUT;
    if (interlace != 0 && interlace != 2) interlace = 0;
    if (d->skip_output) {
        // The shown picture again, in the format asked for now.
        d->skip_output = 0;
        if (!buffer) return WMV_OK;
        const WmvStatus s = PrepareOutput(d, fourcc, bit_count, stride, interlace, buffer, buffer_size);
        return s != WMV_OK ? s : wmv_convert_output_frame(d, buffer);
    }
    if (d->frames_pending == 0) return WMV_ERR_NOTHING_TO_OUTPUT;
    if (buffer) {
        // The request is checked before the frame state changes, so a refused buffer leaves the
        // picture pending and the caller can ask again.
        const WmvStatus s = PrepareOutput(d, fourcc, bit_count, stride, interlace, buffer, buffer_size);
        if (s != WMV_OK) return s;
        if (!d->sprite_mode) {
            // Where the output lies is worked out afresh for each picture; the steps below set
            // this to 1 when they move it to the display frame.
            d->output_in_display = 0;
            PostDecodingSteps(d, true);
            wmv_select_output_frame(d);
        }
        const WmvStatus conv = wmv_convert_output_frame(d, buffer);
        if (conv != WMV_OK) return conv;
        --d->frames_pending;
        return WMV_OK;
    }
    // A sprite frame's output is its rendering, whichever way it is taken.
    if (!d->sprite_mode) {
        // Without a buffer the same steps run, so the roles advance exactly as if the picture had
        // been converted.
        d->output_in_display = 0;
        PostDecodingSteps(d, false);
        wmv_select_output_frame(d);
    }
    --d->frames_pending;
    return WMV_OK;
}
