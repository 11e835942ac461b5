// The H.264 elementary-stream probe: reads the start of an Annex-B byte
// stream (ISO/IEC 14496-10) from a file, parses the first usable sequence
// parameter set with its video usability information, learns frame or
// field coding from the first pic_timing message or slice header, and
// reports picture size, profile, level, aspect ratio code, frame rate, bit
// rates and duration. It decodes no picture.
//
//   H264ProbeContext probe;
//   h264_probe_init(&probe);
//   if (h264_probe_open(&probe, path) == 0) h264_probe_get_info(&probe, &info);
//   h264_probe_close(&probe);
//
// The file stays open between open and close; get_info may be called again
// (each call scans the first seconds of pictures for the bit rate).
#pragma once

#include <cstdint>
#include <cstdio>

#include <vtlqro/vtl_records.h>

struct H264HrdParameters {
    std::uint32_t cpb_cnt_minus1;
    std::uint32_t bit_rate_scale;
    std::uint32_t cpb_size_scale;
    std::uint32_t bit_rate_value_minus1[32];
    std::uint32_t cpb_size_value_minus1[32];
    std::uint32_t cbr_flag[32];
    std::uint32_t initial_cpb_removal_delay_length_minus1;
    std::uint32_t cpb_removal_delay_length_minus1;
    std::uint32_t dpb_output_delay_length_minus1;
    std::uint32_t time_offset_length;
};

struct H264ProbeContext {
    std::FILE* file;

    // Sequence parameter set.
    std::uint32_t profile_idc;
    std::uint32_t constraint_set0_flag, constraint_set1_flag, constraint_set2_flag, constraint_set3_flag;
    std::uint32_t reserved_zero_4bits;
    std::uint32_t level_idc;
    std::uint32_t seq_parameter_set_id;
    std::uint32_t chroma_format_idc;
    std::uint32_t residual_colour_transform_flag;
    std::uint32_t seq_scaling_matrix_present_flag;
    std::uint32_t seq_scaling_list_present_flag[8];
    std::int32_t scaling_list_4x4[6][16];
    std::int32_t scaling_list_8x8[2][64];
    std::uint32_t use_default_scaling_matrix_flag[8];
    std::uint32_t bit_depth_luma_minus8;
    std::uint32_t bit_depth_chroma_minus8;
    std::uint32_t qpprime_y_zero_transform_bypass_flag;
    std::uint32_t log2_max_frame_num_minus4;
    std::uint32_t pic_order_cnt_type;
    std::uint32_t log2_max_pic_order_cnt_lsb_minus4;
    std::uint32_t delta_pic_order_always_zero_flag;
    std::uint32_t offset_for_non_ref_pic;
    std::uint32_t offset_for_top_to_bottom_field;
    std::uint32_t num_ref_frames_in_pic_order_cnt_cycle;
    std::uint32_t offset_for_ref_frame[255];
    std::uint32_t num_ref_frames;
    std::uint32_t gaps_in_frame_num_value_allowed_flag;
    std::uint32_t pic_width_in_mbs_minus1;
    std::uint32_t pic_height_in_map_units_minus1;
    std::uint32_t frame_mbs_only_flag;
    std::uint32_t mb_adaptive_frame_field_flag;
    std::uint32_t direct_8x8_inference_flag;
    std::uint32_t frame_cropping_flag;
    std::uint32_t frame_crop_left_offset, frame_crop_right_offset;
    std::uint32_t frame_crop_top_offset, frame_crop_bottom_offset;
    std::uint32_t vui_parameters_present_flag;

    // Video usability information.
    std::uint32_t aspect_ratio_info_present_flag;
    std::uint32_t aspect_ratio_idc;
    std::uint32_t sar_width, sar_height;
    std::uint32_t overscan_info_present_flag, overscan_appropriate_flag;
    std::uint32_t video_signal_type_present_flag;
    std::uint32_t video_format;
    std::uint32_t video_full_range_flag;
    std::uint32_t colour_description_present_flag;
    std::uint32_t colour_primaries, transfer_characteristics, matrix_coefficients;
    std::uint32_t chroma_loc_info_present_flag;
    std::uint32_t chroma_sample_loc_type_top_field, chroma_sample_loc_type_bottom_field;
    std::uint32_t timing_info_present_flag;
    std::uint32_t num_units_in_tick;
    std::uint32_t time_scale;
    std::uint32_t fixed_frame_rate_flag;
    std::uint32_t nal_hrd_parameters_present_flag;
    H264HrdParameters nal_hrd;
    std::uint32_t vcl_hrd_parameters_present_flag;
    H264HrdParameters vcl_hrd;
    std::uint32_t low_delay_hrd_flag;
    std::uint32_t pic_struct_present_flag;
    std::uint32_t bitstream_restriction_flag;
    std::uint32_t motion_vectors_over_pic_boundaries_flag;
    std::uint32_t max_bytes_per_pic_denom, max_bits_per_mb_denom;
    std::uint32_t log2_max_mv_length_horizontal, log2_max_mv_length_vertical;
    std::uint32_t num_reorder_frames, max_dec_frame_buffering;

    // Bit reader: the current byte (-1 at the end of the file) and the
    // next bit in it (8 = used up); in_nal applies emulation prevention.
    std::int32_t current_byte;
    std::int32_t bit_position;
    std::uint8_t in_nal;
    std::uint32_t zero_run;       // zero bytes just read, for emulation prevention
    std::uint64_t fetched_bytes;  // bytes the reader has delivered
    std::uint8_t read_error;      // an Exp-Golomb code of more than 31 leading zeros
    std::uint32_t probe_bytes;    // bytes skipped looking for start codes
    std::uint32_t probing;        // 1: the skip limit applies

    // Results.
    double hrd_max_bit_rate;
    double frame_rate;
    double avg_bit_rate;
    std::int32_t field_pic_flag;  // -1 until read
    std::int32_t pic_struct;      // -1 until read
    std::int32_t first_mb_in_slice;
    std::uint32_t frame_num;
};

// Bytes of other data after which the SPS (and later the SEI or slice
// header) search gives up.
inline constexpr std::uint32_t kH264ProbeSkipLimit = 10240;

void h264_probe_init(H264ProbeContext* ctx);
// 0, or -1 when the file cannot be opened or no usable sequence parameter
// set is found. A file an earlier open left in the context is the caller's
// to close first.
int h264_probe_open(H264ProbeContext* ctx, const char* path);
// Width, Height, nProfile, nLevel, dFPS, nAspectRatio (the raw
// aspect_ratio_idc, 0 when none), dAvgBitRate, dMaxBitRate and Duration;
// no other field is written.
void h264_probe_get_info(H264ProbeContext* ctx, VTL_MPEGVdoInfo* info);
void h264_probe_close(H264ProbeContext* ctx);
