/*
 * The probe pulls bytes from a stdio file through a one-byte bit reader and turns them into header
 * fields, all kept in one H264ProbeContext. Opening finds start codes, parses sequence parameter
 * sets until one is accepted, then looks for a pic_timing message or a slice header to learn how
 * pictures are coded. Reporting derives the frame rate from those fields first, because the
 * bit-rate scan needs it, and the duration then follows from the bit rate and the file size. The
 * searches and parsers share the file position and bit position, so each continues exactly where
 * the last one stopped.
 */
#include "mpeg/h264_probe.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "platform/crt_io.h"

namespace {

constexpr int kEnd = -1;  // current_byte at the end of the file

// Field counts of pic_struct 0..8 (ITU-T H.264, Table D-1, NumClockTS).
constexpr int kFieldCount[9] = {2, 1, 1, 2, 2, 3, 3, 4, 6};

// Once this holds, the bit reader fetches no more bytes and leaves bit_position at 0, so parsers
// can run on without checking each read and test for the end where it matters.
bool AtEnd(const H264ProbeContext* c) { return c->current_byte == kEnd; }

// One byte into current_byte. Inside a NAL unit a 0x03 after two zero bytes
// and before a byte 0x00..0x03 is emulation prevention and dropped.
void h264_probe_next_byte(H264ProbeContext* c) {
    c->bit_position = 0;
    int b = std::fgetc(c->file);
    if (b == EOF) {
        c->current_byte = kEnd;
        return;
    }
    // The bytes 00 00 03 01 are delivered as 00 00 01. Left in, the 03 would shift every later
    // field of the unit by eight bits.
    if (c->in_nal && b == 0x03 && c->zero_run >= 2) {
        const int next = std::fgetc(c->file);
        if (next != EOF && next <= 0x03) {
            b = next;
            c->zero_run = 0;
        } else if (next != EOF) {
            // A larger byte shows that the 03 was data, so the byte looked at goes back and the
            // next call delivers it.
            std::ungetc(next, c->file);
        }
    }
    c->zero_run = b == 0 ? c->zero_run + 1 : 0;
    c->current_byte = b;
    // Dropped 03 bytes are not counted, which lets the SEI parser compare this counter with
    // payload sizes, as those also leave them out.
    ++c->fetched_bytes;
}

// Past the end of the file every bit reads as 1.
std::uint32_t h264_probe_read_bit(H264ProbeContext* c) {
    // Fetching is lazy: position 8 means the current byte is used up, and setting it to 8 is how
    // other functions discard the rest of a byte.
    if (c->bit_position >= 8) h264_probe_next_byte(c);
    if (AtEnd(c)) return 1;
    const std::uint32_t bit = (static_cast<std::uint32_t>(c->current_byte) >> (7 - c->bit_position)) & 1;
    ++c->bit_position;
    return bit;
}

// Most significant bit first. A count below 1 consumes nothing and gives 0; a count above 32 reads
// just 32 bits.
std::uint32_t h264_probe_read_bits(H264ProbeContext* c, int n) {
    if (n < 1) return 0;
    std::uint32_t v = 0;
    for (int i = 0; i < n && i < 32; ++i) v = v << 1 | h264_probe_read_bit(c);
    return v;
}

std::uint32_t h264_probe_read_bytes(H264ProbeContext* c, int n) {
    return n >= 1 && n <= 4 ? h264_probe_read_bits(c, 8 * n) : 0;
}

// Exp-Golomb ue(v). A code of more than 31 leading zeros has no 32-bit
// value: the read is marked bad and gives 0.
std::uint32_t h264_probe_read_ue(H264ProbeContext* c) {
    int zeros = 0;
    // The ones delivered at the end of the file also end this loop, so a truncated code cannot
    // spin here.
    while (h264_probe_read_bit(c) == 0) {
        if (++zeros > 31) {
            c->read_error = 1;
            return 0;
        }
    }
    if (zeros == 0) return 0;
    // The code 00101 has two leading zeros, so the result is 3 plus the next two bits, 01, which
    // makes 4. With 31 zeros the largest result is 2^32 - 2, which still fits.
    return ((std::uint32_t{1} << zeros) - 1) + h264_probe_read_bits(c, zeros);
}

// se(v) from the ue(v) code number k: (-1)^(k+1) * ceil(k / 2).
std::int32_t h264_probe_read_se(H264ProbeContext* c) {
    // Code numbers 1, 2, 3, 4 map to 1, -1, 2, -2. The largest k, 2^32 - 2, halves to 2^31 - 1, so
    // both signs fit in 32 bits.
    const std::uint32_t k = h264_probe_read_ue(c);
    const auto half = static_cast<std::int32_t>((k >> 1) + (k & 1));
    return (k & 1) ? half : -half;
}

// The next NAL unit of the type, its header read: 0; -1 when more than the
// skip limit was passed over while probing, -2 at the end of the file.
int h264_probe_find_nal(H264ProbeContext* c, std::uint32_t type) {
    // Start codes are sought in raw bytes, so emulation prevention stays off until a wanted unit
    // is found.
    c->in_nal = 0;
    // Filled with ones so that a start code is recognised only from three bytes read in this call.
    std::uint32_t window = 0xFFFFFF;
    for (;;) {
        h264_probe_next_byte(c);
        if (AtEnd(c)) return -2;
        window = (window << 8 | static_cast<std::uint32_t>(c->current_byte)) & 0xFFFFFF;
        if (window == 0x000001) {
            h264_probe_next_byte(c);
            if (AtEnd(c)) return -2;
            const auto header = static_cast<std::uint32_t>(c->current_byte);
            // The header byte is spent; the next bit read fetches the first payload byte.
            c->bit_position = 8;
            window = (window << 8 | header) & 0xFFFFFF;
            if ((header & 0x80) == 0 && (header & 0x1F) == type) {
                c->in_nal = 1;
                c->zero_run = 0;
                return 0;
            }
            continue;
        }
        // The counter runs on across calls until h264_probe_open resets it, so rejected units do
        // not renew the allowance. With probing at 0 the limit has no effect.
        if (++c->probe_bytes > kH264ProbeSkipLimit && c->probing) return -1;
    }
}

// The next slice NAL unit (types 1, 2, 5) on raw bytes, three at a time
// where no start code can begin: its type, or -1 / -2 as above.
int h264_probe_find_slice(H264ProbeContext* c) {
    c->in_nal = 0;
    unsigned char b[3];
    if (std::fread(b, 1, 3, c->file) != 3) return -2;
    for (;;) {
        if (b[0] == 0 && b[1] == 0 && b[2] == 1) {
            const int header = std::fgetc(c->file);
            if (header == EOF) return -2;
            const int type = header & 0x1F;
            if ((header & 0x80) == 0 && (type == 1 || type == 2 || type == 5)) {
                c->current_byte = header;
                c->bit_position = 8;
                c->in_nal = 1;
                c->zero_run = 0;
                return type;
            }
            if (std::fread(b, 1, 3, c->file) != 3) return -2;
            continue;
        }
        // A start code is 00 00 01, so a last byte above 1 cannot belong to one at any position,
        // and all three bytes can go. For 41 9A 22 the next three are read at once; for 05 00 00
        // the window moves by a single byte, since the two zeros may begin a start code.
        if (b[2] > 1) {
            if (std::fread(b, 1, 3, c->file) != 3) return -2;
            continue;
        }
        const int next = std::fgetc(c->file);
        if (next == EOF) return -2;
        b[0] = b[1];
        b[1] = b[2];
        b[2] = static_cast<unsigned char>(next);
        if (++c->probe_bytes > kH264ProbeSkipLimit && c->probing) return -1;
    }
}

// Each entry is coded as a difference from the one before, starting from 8. Once next becomes 0 no
// more bits are read, and the remaining entries repeat the last value. A 0 at the very first entry
// sets useDefault instead, and the list is then filled with 8s.
void h264_probe_parse_scaling_list(H264ProbeContext* c, std::int32_t* list, int size,
                                   std::uint32_t* useDefault) {
    std::int32_t last = 8, next = 8;
    for (int j = 0; j < size; ++j) {
        if (next != 0) {
            const std::int32_t delta = h264_probe_read_se(c);
            // The remainder keeps the sign of its operand in C++, so 256 is added and the
            // remainder taken again: last 8 with delta -10 gives -2, then 254.
            next = ((last + delta) % 256 + 256) % 256;
            *useDefault = j == 0 && next == 0;
        }
        list[j] = next == 0 ? last : next;
        last = list[j];
    }
}

int h264_probe_parse_hrd(H264ProbeContext* c, H264HrdParameters* hrd) {
    hrd->cpb_cnt_minus1 = h264_probe_read_ue(c);
    // The arrays hold 32 entries, so this check has to come before the loop that fills them.
    if (hrd->cpb_cnt_minus1 > 31) return -5;
    hrd->bit_rate_scale = h264_probe_read_bits(c, 4);
    hrd->cpb_size_scale = h264_probe_read_bits(c, 4);
    for (std::uint32_t i = 0; i <= hrd->cpb_cnt_minus1; ++i) {
        hrd->bit_rate_value_minus1[i] = h264_probe_read_ue(c);
        hrd->cpb_size_value_minus1[i] = h264_probe_read_ue(c);
        hrd->cbr_flag[i] = h264_probe_read_bit(c);
    }
    // 64-bit: a value up to 2^32 - 1 scaled by up to 2^21.
    const std::uint64_t rate =
        (static_cast<std::uint64_t>(hrd->bit_rate_value_minus1[hrd->cpb_cnt_minus1]) + 1)
        << (6 + hrd->bit_rate_scale);
    // The rate comes from the last entry, as the standard has the rates rise with the index. A
    // value of 15624 with scale 0 gives 15625 * 64 = 1000000 bits per second. When NAL and VCL
    // parameters are both present, the VCL ones are parsed later and their rate stands.
    c->hrd_max_bit_rate = static_cast<double>(rate);
    hrd->initial_cpb_removal_delay_length_minus1 = h264_probe_read_bits(c, 5);
    hrd->cpb_removal_delay_length_minus1 = h264_probe_read_bits(c, 5);
    hrd->dpb_output_delay_length_minus1 = h264_probe_read_bits(c, 5);
    hrd->time_offset_length = h264_probe_read_bits(c, 5);
    return 0;
}

// Fields are read strictly in stream order, and each optional group only when its flag is set. A
// negative result from here or from the HRD parser makes the caller reject the whole parameter
// set.
int h264_probe_parse_vui(H264ProbeContext* c) {
    c->aspect_ratio_info_present_flag = h264_probe_read_bit(c);
    if (c->aspect_ratio_info_present_flag) {
        c->aspect_ratio_idc = h264_probe_read_bits(c, 8);
        // The code 255 means that the sample aspect ratio follows as explicit width and height.
        if (c->aspect_ratio_idc == 255) {
            c->sar_width = h264_probe_read_bits(c, 16);
            c->sar_height = h264_probe_read_bits(c, 16);
        }
    }
    c->overscan_info_present_flag = h264_probe_read_bit(c);
    if (c->overscan_info_present_flag) c->overscan_appropriate_flag = h264_probe_read_bit(c);
    c->video_signal_type_present_flag = h264_probe_read_bit(c);
    if (c->video_signal_type_present_flag) {
        c->video_format = h264_probe_read_bits(c, 3);
        c->video_full_range_flag = h264_probe_read_bit(c);
        c->colour_description_present_flag = h264_probe_read_bit(c);
        if (c->colour_description_present_flag) {
            c->colour_primaries = h264_probe_read_bits(c, 8);
            c->transfer_characteristics = h264_probe_read_bits(c, 8);
            c->matrix_coefficients = h264_probe_read_bits(c, 8);
        }
    }
    c->chroma_loc_info_present_flag = h264_probe_read_bit(c);
    if (c->chroma_loc_info_present_flag) {
        c->chroma_sample_loc_type_top_field = h264_probe_read_ue(c);
        c->chroma_sample_loc_type_bottom_field = h264_probe_read_ue(c);
    }
    c->timing_info_present_flag = h264_probe_read_bit(c);
    if (c->timing_info_present_flag) {
        c->num_units_in_tick = h264_probe_read_bytes(c, 4);
        c->time_scale = h264_probe_read_bytes(c, 4);
        c->fixed_frame_rate_flag = h264_probe_read_bit(c);
    }
    c->nal_hrd_parameters_present_flag = h264_probe_read_bit(c);
    if (c->nal_hrd_parameters_present_flag) {
        if (const int rc = h264_probe_parse_hrd(c, &c->nal_hrd); rc < 0) return rc;
    }
    c->vcl_hrd_parameters_present_flag = h264_probe_read_bit(c);
    if (c->vcl_hrd_parameters_present_flag) {
        if (const int rc = h264_probe_parse_hrd(c, &c->vcl_hrd); rc < 0) return rc;
    }
    if (c->nal_hrd_parameters_present_flag || c->vcl_hrd_parameters_present_flag) {
        c->low_delay_hrd_flag = h264_probe_read_bit(c);
        // The standard does not allow low delay together with a fixed frame rate, so the set is
        // rejected.
        if (c->fixed_frame_rate_flag && c->low_delay_hrd_flag) return -4;
    }
    c->pic_struct_present_flag = h264_probe_read_bit(c);
    c->bitstream_restriction_flag = h264_probe_read_bit(c);
    if (c->bitstream_restriction_flag) {
        c->motion_vectors_over_pic_boundaries_flag = h264_probe_read_bit(c);
        c->max_bytes_per_pic_denom = h264_probe_read_ue(c);
        c->max_bits_per_mb_denom = h264_probe_read_ue(c);
        c->log2_max_mv_length_horizontal = h264_probe_read_ue(c);
        c->log2_max_mv_length_vertical = h264_probe_read_ue(c);
        c->num_reorder_frames = h264_probe_read_ue(c);
        c->max_dec_frame_buffering = h264_probe_read_ue(c);
    }
    return 0;
}

// The payload after the NAL header; a negative result rejects the set.
int h264_probe_parse_sps(H264ProbeContext* c) {
    // Parsing may run again after a rejected set. An error flag left over would reject every later
    // set, and an old HRD rate would be reported for a set that has none.
    c->read_error = 0;
    c->hrd_max_bit_rate = 0;
    c->profile_idc = h264_probe_read_bits(c, 8);
    switch (c->profile_idc) {
        case 66:
        case 77:
        case 88:
        case 100:
        case 110:
        case 122:
        case 144:
            break;
        default:
            return -2;
    }
    c->constraint_set0_flag = h264_probe_read_bit(c);
    c->constraint_set1_flag = h264_probe_read_bit(c);
    c->constraint_set2_flag = h264_probe_read_bit(c);
    c->constraint_set3_flag = h264_probe_read_bit(c);
    c->reserved_zero_4bits = h264_probe_read_bits(c, 4);
    if (c->reserved_zero_4bits != 0) return -3;
    c->level_idc = h264_probe_read_bits(c, 8);
    c->seq_parameter_set_id = h264_probe_read_ue(c);
    if (c->seq_parameter_set_id > 31) return -4;

    // Profiles that do not carry this field imply 4:2:0 chroma, which is code 1.
    c->chroma_format_idc = 1;
    if (c->profile_idc == 100 || c->profile_idc == 110 || c->profile_idc == 122 || c->profile_idc == 144) {
        c->chroma_format_idc = h264_probe_read_ue(c);
        if (c->chroma_format_idc > 3) return -5;
        if (c->chroma_format_idc == 3) c->residual_colour_transform_flag = h264_probe_read_bit(c);
        c->bit_depth_luma_minus8 = h264_probe_read_ue(c);
        if (c->bit_depth_luma_minus8 > 4) return -6;
        c->bit_depth_chroma_minus8 = h264_probe_read_ue(c);
        c->qpprime_y_zero_transform_bypass_flag = h264_probe_read_bit(c);
        c->seq_scaling_matrix_present_flag = h264_probe_read_bit(c);
        if (c->seq_scaling_matrix_present_flag) {
            for (int i = 0; i < 8; ++i) {
                c->seq_scaling_list_present_flag[i] = h264_probe_read_bit(c);
                if (!c->seq_scaling_list_present_flag[i]) continue;
                // The first six lists are 4x4 with 16 entries, the last two 8x8 with 64; the
                // default flags share one index over all eight.
                if (i < 6)
                    h264_probe_parse_scaling_list(c, c->scaling_list_4x4[i], 16,
                                                  &c->use_default_scaling_matrix_flag[i]);
                else
                    h264_probe_parse_scaling_list(c, c->scaling_list_8x8[i - 6], 64,
                                                  &c->use_default_scaling_matrix_flag[i]);
            }
        }
    }

    c->log2_max_frame_num_minus4 = h264_probe_read_ue(c);
    // This keeps the width of frame_num between 4 and 16 bits; the slice header parser relies on
    // it to reach field_pic_flag.
    if (c->log2_max_frame_num_minus4 > 12) return -8;
    c->pic_order_cnt_type = h264_probe_read_ue(c);
    if (c->pic_order_cnt_type == 0) {
        c->log2_max_pic_order_cnt_lsb_minus4 = h264_probe_read_ue(c);
    } else if (c->pic_order_cnt_type == 1) {
        // Signed values whose bits are passed; their values are not used.
        c->delta_pic_order_always_zero_flag = h264_probe_read_bit(c);
        c->offset_for_non_ref_pic = h264_probe_read_ue(c);
        c->offset_for_top_to_bottom_field = h264_probe_read_ue(c);
        c->num_ref_frames_in_pic_order_cnt_cycle = h264_probe_read_ue(c);
        // The bound is the size of offset_for_ref_frame.
        if (c->num_ref_frames_in_pic_order_cnt_cycle > 255) return -9;
        for (std::uint32_t i = 0; i < c->num_ref_frames_in_pic_order_cnt_cycle; ++i)
            c->offset_for_ref_frame[i] = h264_probe_read_ue(c);
    }

    c->num_ref_frames = h264_probe_read_ue(c);
    c->gaps_in_frame_num_value_allowed_flag = h264_probe_read_bit(c);
    c->pic_width_in_mbs_minus1 = h264_probe_read_ue(c);
    c->pic_height_in_map_units_minus1 = h264_probe_read_ue(c);
    c->frame_mbs_only_flag = h264_probe_read_bit(c);
    if (!c->frame_mbs_only_flag) c->mb_adaptive_frame_field_flag = h264_probe_read_bit(c);
    c->direct_8x8_inference_flag = h264_probe_read_bit(c);
    // The standard requires 8x8 direct inference whenever field coding is possible.
    if (!c->frame_mbs_only_flag && !c->direct_8x8_inference_flag) return -10;

    c->frame_cropping_flag = h264_probe_read_bit(c);
    if (c->frame_cropping_flag) {
        c->frame_crop_left_offset = h264_probe_read_ue(c);
        c->frame_crop_right_offset = h264_probe_read_ue(c);
        c->frame_crop_top_offset = h264_probe_read_ue(c);
        c->frame_crop_bottom_offset = h264_probe_read_ue(c);
    }
    c->vui_parameters_present_flag = h264_probe_read_bit(c);
    if (c->vui_parameters_present_flag) {
        if (const int rc = h264_probe_parse_vui(c); rc < 0) return rc;
    }
    // A bad Exp-Golomb code reads as 0 and parsing goes on, so one check here covers the whole
    // set, VUI and HRD included.
    if (c->read_error) return -11;

    // RBSP trailing bits: a one, then zeros to the byte's end.
    if (h264_probe_read_bit(c) != 1) return -1;
    // No zeros are expected when the stop bit was the last of its byte. A set cut off by the end
    // of the file passes the test for the one, but the next bit also reads as 1 and the set is
    // rejected here.
    while (c->bit_position < 8)
        if (h264_probe_read_bit(c) != 0) return -2;
    return 0;
}

// The two delays are read only to get past them. Their lengths come from the accepted parameter
// set, with the NAL values taken first, and a stream without HRD parameters has no delays here. A
// wrong length would make pic_struct come from the wrong bits.
void h264_probe_parse_pic_timing(H264ProbeContext* c) {
    const bool nal = c->nal_hrd_parameters_present_flag != 0, vcl = c->vcl_hrd_parameters_present_flag != 0;
    if (c->vui_parameters_present_flag && (nal || vcl)) {
        const H264HrdParameters& hrd = nal ? c->nal_hrd : c->vcl_hrd;
        h264_probe_read_bits(c, static_cast<int>(hrd.cpb_removal_delay_length_minus1) + 1);
        h264_probe_read_bits(c, static_cast<int>(hrd.dpb_output_delay_length_minus1) + 1);
    }
    if (c->pic_struct_present_flag) c->pic_struct = static_cast<std::int32_t>(h264_probe_read_bits(c, 4));
}

// A sum of 0xFF bytes and the byte that ends it; false at the end of the
// file.
bool h264_probe_read_sei_number(H264ProbeContext* c, std::uint32_t first, std::uint64_t* value) {
    // FF FF 05 gives 255 + 255 + 5 = 515. The caller passes the first byte because it has already
    // read it.
    std::uint64_t v = 0;
    std::uint32_t b = first;
    while (b == 0xFF) {
        v += 255;
        b = h264_probe_read_bits(c, 8);
        // Bits past the end read as ones, so each further byte would be FF and the loop would not
        // finish without this test.
        if (AtEnd(c)) return false;
    }
    *value = v + b;
    return true;
}

// Walks the messages of one SEI unit, parses those of type 1 and steps over the rest by size. The
// result is 0 once pic_struct is known; otherwise the caller tries the next SEI unit.
int h264_probe_parse_sei(H264ProbeContext* c) {
    std::uint32_t b = h264_probe_read_bits(c, 8);
    while (!AtEnd(c)) {
        std::uint64_t type = 0, size = 0;
        if (!h264_probe_read_sei_number(c, b, &type)) break;
        if (!h264_probe_read_sei_number(c, h264_probe_read_bits(c, 8), &size) || AtEnd(c)) break;
        // The payload's bytes are counted as they are fetched.
        const std::uint64_t start = c->fetched_bytes;
        if (type == 1) h264_probe_parse_pic_timing(c);
        // Bits left over in a partly parsed byte are dropped. That byte is already counted, so the
        // loop fetches only what remains of the payload.
        c->bit_position = 8;
        while (c->fetched_bytes - start < size && !AtEnd(c)) h264_probe_next_byte(c);
        if (AtEnd(c)) break;
        // Fetching a byte puts bit_position at 0, so without this the last payload byte would be
        // read again as the next message type.
        c->bit_position = 8;
        b = h264_probe_read_bits(c, 8);
        // A byte 80 here is the stop bit with its zeros, not another message.
        if (b == 0x80) break;
    }
    return c->pic_struct >= 0 ? 0 : -1;
}

// Reads just far enough to reach field_pic_flag. That flag is in the stream only when field coding
// is possible, and otherwise the stored value is left alone.
void h264_probe_parse_slice_header(H264ProbeContext* c) {
    c->first_mb_in_slice = static_cast<std::int32_t>(h264_probe_read_ue(c));
    h264_probe_read_ue(c);  // slice_type
    h264_probe_read_ue(c);  // pic_parameter_set_id
    c->frame_num = h264_probe_read_bits(c, static_cast<int>(c->log2_max_frame_num_minus4) + 4);
    if (!c->frame_mbs_only_flag) c->field_pic_flag = static_cast<std::int32_t>(h264_probe_read_bit(c));
}

// Leaves the file positioned at its end; a later scan has to seek for itself, as the bit-rate scan
// does. A failure gives 0.
std::int64_t h264_probe_file_size(H264ProbeContext* c) {
    if (std::fseek(c->file, 0, SEEK_END) != 0) return 0;
    const long size = std::ftell(c->file);
    return size < 0 ? 0 : size;
}

// Mode 1: bits per second over the first four seconds of pictures (or the
// whole file when it is shorter); mode 2: over the whole file.
double h264_probe_bit_rate(H264ProbeContext* c, int mode) {
    // Needs frame_rate to be set beforehand. The result is the bytes passed, times 8 and the
    // picture rate, divided by the pictures counted: 500000 bytes holding 100 pictures at 25 a
    // second give 1000000 bits per second.
    if (mode != 1 && mode != 2) return 0.0;
    // The scan has to go far beyond the skip limit that applies while opening.
    c->probing = 0;
    const double rounded = std::floor(c->frame_rate + 0.5);
    const std::uint64_t f = rounded > 0 && rounded < 4.0e9 ? static_cast<std::uint64_t>(rounded) : 0;
    if (mode == 1 && f == 0) return 0.0;
    if (std::fseek(c->file, 0, SEEK_SET) != 0) return 0.0;
    // The slice parser overwrites this flag with that of each slice. It is put back after the scan
    // so that a repeated report derives the same frame rate.
    const std::int32_t field = c->field_pic_flag;
    std::uint64_t n = 0;
    while (h264_probe_find_slice(c) >= 0) {
        h264_probe_parse_slice_header(c);
        // A slice starting at macroblock 0 begins a new picture, so pictures of several slices
        // count once, while each field of a field pair counts separately.
        if (c->first_mb_in_slice == 0) ++n;
        if (mode == 1 && n >= 4 * f) break;
    }
    c->field_pic_flag = field;
    const long position = std::ftell(c->file);
    if (n == 0 || position <= 0) return 0.0;
    const auto p = static_cast<std::uint64_t>(position);
    // p x 8 x f / n, in 64 bits while the product fits.
    if (p <= std::numeric_limits<std::uint64_t>::max() / 8 / (f ? f : 1))
        return static_cast<double>(p * 8 * f / n);
    // Taken when the product would overflow 64 bits; rounding down matches the integer division
    // above.
    return std::floor(static_cast<double>(p) * 8.0 * static_cast<double>(f) / static_cast<double>(n));
}

}  // namespace

// Call this before the first open. It does not close a file, so using it on an open context would
// lose the handle.
void h264_probe_init(H264ProbeContext* ctx) {
    std::memset(ctx, 0, sizeof *ctx);
    // Zero is a meaningful value for these fields, so -1 marks them as not yet read.
    ctx->field_pic_flag = -1;
    ctx->pic_struct = -1;
    ctx->first_mb_in_slice = -1;
    ctx->probing = 1;
    ctx->in_nal = 0;
    ctx->bit_position = 8;
    ctx->file = nullptr;
}

int h264_probe_open(H264ProbeContext* ctx, const char* path) {
    ctx->file = platform::OpenStdioFile(path, "rb");  // drive letters work here too
    if (!ctx->file) return -1;
    std::fseek(ctx->file, 0, SEEK_SET);
    ctx->bit_position = 8;
    ctx->probe_bytes = 0;
    ctx->probing = 1;
    for (;;) {
        // Both failure codes end the open, and the file is closed here. A set that was found but
        // rejected only moves the search on to the next one.
        if (h264_probe_find_nal(ctx, 7) < 0) {
            h264_probe_close(ctx);
            return -1;
        }
        if (h264_probe_parse_sps(ctx) == 0) break;
    }
    // The second search gets the full skip allowance again.
    ctx->probe_bytes = 0;
    // The source of the coding type depends on the set: pic_struct when SEI carries it, plain
    // frames when fields are ruled out, else the first slice header. Finding none is not an error,
    // and the open still succeeds.
    if (ctx->pic_struct_present_flag) {
        while (h264_probe_find_nal(ctx, 6) >= 0)
            if (h264_probe_parse_sei(ctx) == 0) break;
    } else if (ctx->frame_mbs_only_flag) {
        ctx->field_pic_flag = 0;
    } else {
        while (ctx->field_pic_flag < 0 && h264_probe_find_slice(ctx) >= 0) h264_probe_parse_slice_header(ctx);
    }
    return 0;
}

void h264_probe_get_info(H264ProbeContext* ctx, VTL_MPEGVdoInfo* info) {
    info->nProfile = ctx->profile_idc;
    info->nLevel = ctx->level_idc;
    // Sizes count whole 16-sample macroblocks, before cropping: 119 gives 1920. Without
    // frame_mbs_only_flag a map unit spans two macroblock rows, so 33 gives 2 * 34 * 16 = 1088.
    info->Width = (ctx->pic_width_in_mbs_minus1 + 1) * 16;
    info->Height = (2 - ctx->frame_mbs_only_flag) * (ctx->pic_height_in_map_units_minus1 + 1) * 16;

    // A stream without timing, or with a tick of 0, counts 15 pictures a
    // second.
    double fps = 15.0;
    // The tick normally lasts one field, so the quotient is a field rate. With time_scale 50 and
    // one unit per tick, pic_struct 0 or a frame-coded slice divides 50 by 2 and gives 25.
    if (ctx->timing_info_present_flag && ctx->num_units_in_tick != 0) {
        fps = static_cast<double>(ctx->time_scale) / static_cast<double>(ctx->num_units_in_tick);
        if (ctx->pic_struct_present_flag) {
            if (ctx->pic_struct >= 0 && ctx->pic_struct <= 8) fps /= kFieldCount[ctx->pic_struct];
        } else if (ctx->field_pic_flag == 0) {
            fps /= 2;
        }
    }
    // Stored before the bit-rate scan below, which reads it from the context.
    ctx->frame_rate = fps;
    info->dFPS = fps;
    // To the nearest 100 ns, as the MPEG-1/2 records have it.
    info->AvgTimePerFrame = fps > 0 ? static_cast<LONGLONG>(std::llround(1e7 / fps)) : 0;
    info->nAspectRatio = ctx->aspect_ratio_info_present_flag ? ctx->aspect_ratio_idc : 0;
    info->dMaxBitRate = ctx->hrd_max_bit_rate;
    // With no open file, what the headers gave is still reported, and the values that need a scan
    // are 0.
    if (!ctx->file) {
        info->dAvgBitRate = 0;
        info->Duration = 0;
        return;
    }
    ctx->avg_bit_rate = h264_probe_bit_rate(ctx, 1);
    info->dAvgBitRate = ctx->avg_bit_rate;
    const std::int64_t size = h264_probe_file_size(ctx);
    info->Duration = 0;
    if (ctx->avg_bit_rate > 0) {
        // Size in bits over the bit rate, in units of 100 ns: 10000000 bytes at 1000000 bits per
        // second last 80 seconds, or 800000000 units.
        const double d = std::floor(1e7 * static_cast<double>(size) * 8.0 / ctx->avg_bit_rate);
        // Converting a double outside the integer's range is undefined, so very long results are
        // capped.
        info->Duration = d < 9.2e18 ? static_cast<LONGLONG>(d) : std::numeric_limits<LONGLONG>::max();
    }
}

// Clearing the pointer makes a second call harmless, as happens when a caller closes after a
// failed open.
void h264_probe_close(H264ProbeContext* ctx) {
    if (ctx->file) std::fclose(ctx->file);
    ctx->file = nullptr;
}
