// The decoder's state records: the VOL state with its time base, the VOP
// header with its macroblock records, the picture record, and the context
// that holds one decoder's whole state (every decoder has its own, so two
// decoders never share anything but read-only tables).
#pragma once

#include <cstddef>
#include <cstdint>

#include "mpeg4/decoder/bit_reader.h"
#include "mpeg4/decoder/kernels.h"

struct MPEG4VopHeader;
struct MPEG4Frame;
struct MPEG4Planes;

struct MPEG4TimeBase {
    MPEG4VopHeader* vop;
    std::uint8_t time_code_hours;
    std::uint8_t time_code_minutes;
    std::uint8_t time_code_seconds;
    std::uint8_t closed_gov;
    std::uint8_t broken_link;
    std::int32_t anchor_seconds;
    std::int32_t prev_anchor_seconds;
    std::int32_t vop_time_ms;
    std::int32_t elapsed_seconds;
};

struct MPEG4ComplexityDefinition {
    std::uint8_t estimation_method;
    std::uint8_t shape_complexity_estimation_disable;
    std::uint8_t opaque, transparent, intra_cae, inter_cae, no_update, upsampling;
    std::uint8_t version2_complexity_estimation_disable;
    std::uint8_t sadct, quarterpel;
    std::uint8_t texture_complexity_estimation_set_1_disable;
    std::uint8_t intra_blocks, inter_blocks, inter4v_blocks, not_coded_blocks;
    std::uint8_t texture_complexity_estimation_set_2_disable;
    std::uint8_t dct_coefs, dct_lines, vlc_symbols, vlc_bits;
    std::uint8_t motion_compensation_complexity_disable;
    std::uint8_t apm, npm, interpolate_mc_q, forw_back_mc_q, halfpel2, halfpel4;
};

enum MPEG4Shape : std::uint8_t {
    kShapeRectangular = 0,
    kShapeBinary = 1,
    kShapeBinaryOnly = 2,
    kShapeGrayscale = 3
};
enum MPEG4SpriteMode : std::uint8_t { kSpriteNone = 0, kSpriteStatic = 1, kSpriteGmc = 2 };
enum MPEG4CodingType : std::uint8_t { kVopI = 0, kVopP = 1, kVopB = 2, kVopS = 3 };

struct MPEG4VolState {
    MPEG4TimeBase* time_base;
    std::int32_t vop_counter;
    std::int32_t last_time_increment;
    std::int32_t display_number;
    std::int32_t mb_number_bits;
    std::uint8_t short_video_header;
    std::uint8_t random_accessible_vol;
    std::uint8_t video_object_type_indication;
    std::uint8_t is_object_layer_identifier;
    std::uint8_t video_object_layer_verid;
    std::uint8_t video_object_layer_priority;
    std::uint8_t aspect_ratio_info;
    std::uint8_t par_width, par_height;
    std::uint8_t vol_control_parameters;
    std::uint8_t chroma_format;
    std::uint8_t low_delay;
    std::uint8_t vbv_parameters;
    std::int32_t first_half_bit_rate, latter_half_bit_rate;
    std::int32_t first_half_vbv_buffer_size, latter_half_vbv_buffer_size;
    std::int32_t first_half_vbv_occupancy, latter_half_vbv_occupancy;
    std::uint8_t video_object_layer_shape;
    std::uint8_t video_object_layer_shape_extension;
    std::int32_t vop_time_increment_resolution;
    std::uint8_t fixed_vop_rate;
    std::int32_t fixed_vop_time_increment;
    std::uint16_t coded_width, coded_height;
    std::uint8_t interlaced;
    std::uint8_t obmc_disable;
    std::uint8_t sprite_enable;
    std::uint16_t sprite_width, sprite_height, sprite_left_coordinate, sprite_top_coordinate;
    std::int8_t no_of_sprite_warping_points;
    std::uint8_t sprite_warping_accuracy;
    std::uint8_t sprite_brightness_change;
    std::uint8_t low_latency_sprite_enable;
    std::uint8_t not_8_bit;
    std::uint8_t sadct_disable;
    std::int8_t quant_precision;
    std::uint8_t bits_per_pixel;
    std::uint8_t no_gray_quant_update, composition_method, linear_composition;
    std::uint8_t quant_type;
    std::uint8_t load_intra_quant_mat, load_nonintra_quant_mat;
    std::uint8_t quarter_sample;
    std::uint8_t complexity_estimation_disable;
    MPEG4ComplexityDefinition complexity;
    std::uint8_t resync_marker_disable;
    std::uint8_t data_partitioned;
    std::uint8_t reversible_vlc;
    std::uint8_t newpred_enable;
    std::uint8_t requested_upstream_message_type;
    std::uint8_t newpred_segment_type;
    std::uint8_t reduced_resolution_vop_enable;
    std::uint8_t scalability;
    std::uint8_t ref_layer_id;
    std::uint8_t shape_hor_sampling_factor_n, shape_hor_sampling_factor_m;
    std::uint8_t shape_vert_sampling_factor_n, shape_vert_sampling_factor_m;
    std::uint16_t video_object_layer_width, video_object_layer_height;
    std::int8_t time_increment_bits;
    std::int64_t last_anchor_time;
    std::int64_t prev_anchor_time;
    // B-VOPs since the last anchor (display numbers without a fixed rate).
    std::int32_t b_vops_since_anchor;
    // Short header: picture clock ticks since the first picture.
    std::int64_t short_ticks;
};

// mb_type flags.
enum : std::uint16_t {
    kMbInter = 1,
    kMbInterQ = 2,
    kMbInter4V = 4,
    kMbIntra = 8,
    kMbIntraQ = 16,
    kMbDirect = 32,
    kMbDirect4V = 64,
    kMbInterpolate = 128,
    kMbForward = 256,
    kMbBackward = 512,
    kMbStuffing = 1024,
};

// status values.
enum : std::uint8_t {
    kMbDecoded = 0,
    kMbNotCoded = 1,
    kMbRebuilt = 2,
    kMbTextureLost = 3,
    kMbLost = 4,
};

// nb_flags bits.
enum : std::uint8_t {
    kNbAboveUnavailable = 1,
    kNbAboveRightUnavailable = 2,
    kNbLeftUnavailable = 4,
    kNbAboveLeftUnavailable = 16,
    kNbIntraDcVlc = 32,
    kNbAcPred = 64,
    kNbMcsel = 128,
};

// scan_flags bits.
enum : std::uint8_t {
    kScanMpegQuant = 1,
    kScanAlternateVertical = 2,
    kScanFieldDct = 4,
    kScanFieldPrediction = 8,
    kScanFwdTopField = 16,
    kScanFwdBottomField = 32,
    kScanBwdTopField = 64,
    kScanBwdBottomField = 128,
};

struct MPEG4MbInfo {
    // Forward vectors of luma blocks 0..3 as (x, y) pairs; for an intra
    // macroblock the reconstructed DCs of its blocks (slot 2b for luma
    // block b, 1 for Cb, 3 for Cr).
    std::int16_t mv[4][2];
    std::int16_t bwd_mv[4][2];
    std::uint16_t mb_type;
    std::int16_t packet_index;
    std::uint8_t status;
    std::uint8_t scan_flags;
    std::uint8_t quant;
    std::uint8_t cbpc;
    std::uint8_t cbp;
    std::uint8_t nb_flags;
    std::int16_t* coeff;
};

inline std::int16_t* mpeg4_dc_slot(MPEG4MbInfo* mb, int block) {
    static constexpr int kSlot[6] = {0, 2, 4, 6, 1, 3};
    return &mb->mv[0][0] + kSlot[block];
}

struct MPEG4VopHeader {
    MPEG4MbInfo** mb_info;
    MPEG4MbInfo* mb_block;  // the records, raster order
    std::int64_t vop_time;
    std::int16_t frames_skipped;
    std::uint8_t mb_width, mb_height;
    std::int32_t mb_count;
    std::uint8_t vop_quant;
    std::int32_t packet_mb_number;
    std::uint16_t packet_count;
    std::uint8_t vop_rounding_type;
    std::uint8_t vop_coding_type;
    std::uint32_t vop_time_increment;
    std::uint8_t vop_coded;
    std::uint16_t vop_width, vop_height;
    std::uint16_t vop_horizontal_mc_spatial_ref, vop_vertical_mc_spatial_ref;
    std::uint8_t background_composition, change_conv_ratio_disable;
    std::uint8_t vop_constant_alpha, vop_constant_alpha_value;
    std::uint8_t intra_dc_vlc_thr, top_field_first;
    std::int8_t alternate_vertical_scan_flag, vop_fcode_forward, vop_fcode_backward;
    std::uint8_t vop_shape_coding_type;
    std::uint8_t mb_layer_byte;
    std::uint8_t header_extension_seen;
    std::int32_t sprite_du[4], sprite_dv[4];
    std::int32_t sprite_u[4], sprite_v[4];
    std::uint8_t dcecs[20];
    // Short header.
    std::int16_t prev_temporal_reference;
    std::uint8_t split_screen_indicator, document_camera_indicator, full_picture_freeze_release,
        source_format;
    std::uint8_t pei_byte;
    std::uint8_t gob_number;
    std::uint8_t gobs_per_picture;
    std::uint16_t mbs_per_gob;
    std::uint8_t gob_frame_id;
    std::int8_t resync_marker_length;
    std::uint8_t vop_start_byte;
};

struct MPEG4Picture {
    std::uint8_t mb_x, mb_y;
    std::int32_t mb_num;
    std::uint8_t mb_width, mb_height;
    std::int32_t mb_count;
    std::int8_t quant_type;
    std::uint8_t short_video_header;
    std::uint8_t alternate_vertical_scan_flag;
    std::uint8_t interlaced;
    std::uint8_t obmc_disable;
    std::uint8_t quarter_sample;
    std::int8_t intra_dc_thr_qp;
    std::uint8_t short_header_byte;
    std::int32_t width, height;
    std::int32_t luma_stride, luma_rows;
    std::int32_t chroma_width, chroma_height, chroma_stride, chroma_rows;
    std::uint8_t *cur_y, *cur_u, *cur_v;
    std::uint8_t *fwd_y, *fwd_u, *fwd_v;
    std::uint8_t *bwd_y, *bwd_u, *bwd_v;
    const std::uint8_t* scan;
    std::int8_t quant;
};

struct MPEG4RvlcEventRecord {
    std::int16_t last, run, level, length, position, mb, block;
};

inline constexpr int kRvlcMaxBits = 4096;
inline constexpr int kRvlcMaxEvents = 1024;

struct MPEG4RvlcBuffer {
    std::int16_t bits_filled;
    std::uint8_t bits[kRvlcMaxBits];
    std::int16_t pos;
    std::int16_t spare;
    std::int16_t stuffing_bits;
    std::int16_t end;
    std::int16_t fwd_count;
    std::int16_t bwd_index;
    MPEG4RvlcEventRecord fwd_events[kRvlcMaxEvents];
    MPEG4RvlcEventRecord bwd_events[kRvlcMaxEvents];
    // Set when the partition ran past the buffer or a list past its end.
    std::uint8_t overflow;
};

struct MPEG4RvlcStatus {
    std::int16_t first_mb;
    std::int16_t mb_count;
    std::int16_t fwd_error;
    std::int16_t bwd_error;
    std::int16_t fwd_error_pos;
    std::int16_t fwd_bound;
    std::int16_t fwd_error_mb;
    std::int16_t bwd_error_pos;
    std::int16_t bwd_bound;
    std::int16_t bwd_error_mb;
    std::int16_t spare;
    std::int16_t data_length;
    std::int16_t last_fwd_event;
    std::int16_t first_bwd_event;
    std::int16_t strategy;
};

struct MPEG4RvlcBufs {
    MPEG4RvlcBuffer* buffer;
    MPEG4RvlcStatus* status;
};

struct MPEG4ProfileLevel {
    std::int32_t profile_and_level_indication;
    std::int32_t reserved;
};

// Scratch areas of the prediction routines.
struct alignas(64) MPEG4Scratch {
    std::uint8_t qpel16[16 * 16];
    std::uint8_t qpel8[8 * 8];
    std::uint8_t qpel_field[32 * 8];
    std::uint8_t obmc[6][8 * 8];
    std::uint8_t gmc[16 * 16];
    std::uint8_t avg16[16 * 16];
    std::uint8_t avg8[2][8 * 8];
    // Work rows of the quarter-sample interpolator.
    std::uint8_t qpel_work[24 * 24];
    std::uint8_t qpel_pass[24 * 24];
};

struct MPEG4DecoderContext {
    MPEG4BitReader br;
    MPEG4VolState* vol;
    MPEG4VopHeader* vop;
    MPEG4VopHeader* bvop;
    MPEG4Picture* picture;
    MPEG4ProfileLevel* profile_level;
    std::int16_t* coeff_buf;
    std::uint8_t* pred_row_buf;
    std::int16_t* ac_row_luma;
    std::int16_t* ac_col_luma;
    std::int16_t* ac_row_chroma;
    std::int16_t* ac_col_chroma;
    MPEG4RvlcBufs* rvlc_bufs;
    MPEG4RvlcTable* rvlc_intra_table;
    MPEG4RvlcTable* rvlc_inter_table;
    MPEG4VlcTree* dmv_length_tree;
    std::int16_t intra_quant_mat[64];
    std::int16_t nonintra_quant_mat[64];
    std::uint16_t display_width, display_height;
    std::uint16_t display_chroma_width, display_chroma_height;
    const MPEG4KernelTable* k;
    std::int16_t b_pred_fwd[2], b_pred_bwd[2];
    std::int16_t b_pred_fwd_top[2], b_pred_fwd_bottom[2];
    std::int16_t b_pred_bwd_top[2], b_pred_bwd_bottom[2];
    std::uint8_t last_rounding_type;
    // Frames of the decoder: being decoded, the latest reference, the one
    // before it; planes whose presence turns border padding on.
    MPEG4Frame* cur_frame;
    MPEG4Frame* fwd_frame;
    MPEG4Frame* bwd_frame;
    MPEG4Planes* pad_planes;
    // Largest coded size accepted (0: only the 8-bit macroblock counts).
    std::int32_t max_width, max_height;
    // Set when a later VOL changed the size: the stream has ended.
    std::uint8_t size_changed;
    // One coefficient slot shared by every macroblock.
    std::uint8_t coeff_shared;
    // Short-header P pictures have their texture read and dropped: the
    // video session's walk to its I picture reconstructs none of them.
    std::uint8_t pass_p_texture;
    // vop_time_increment of the last video packet header with an extension.
    std::uint32_t packet_time_increment;
    MPEG4Scratch scratch;
};
