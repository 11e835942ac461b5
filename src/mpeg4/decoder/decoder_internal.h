// The routines of the decoder's layers; every one works on one decoder's
// context.
#pragma once

#include <cstdint>

#include "mpeg4/decoder/decoder_state.h"
#include "mpeg4/decoder/mpeg4_decoder.h"

class MPEG4Frame;

// Result codes of the decoder's layers; 0 or more is success. Where two
// meanings share a number, the name says which one is meant.
inline constexpr int kMpeg4Fail = -1;  // a helper's generic failure: a code, marker or value not allowed
inline constexpr int kMpeg4Cut = -2;   // a helper's data breaks off: bits, a packet header, the VOP
inline constexpr int kMpeg4RvlcLongRun = -3;      // a reversible event's run past the block
inline constexpr int kMpeg4VopStopped = -3;       // the VOP ends at an error no resync passes
inline constexpr int kMpeg4PartitionLost = -3;    // a data partition's second part does not read
inline constexpr int kMpeg4TooManyEvents = -4;    // more reversible events than the block holds
inline constexpr int kMpeg4NoPartitionEnd = -4;   // a data partition's end marker is missing
inline constexpr int kMpeg4RvlcNoMarker = -6;     // a marker bit of an escaped reversible event is 0
inline constexpr int kMpeg4NoFramePlanes = -128;  // MPEG4Frame::Allocate: no planes

// The stream headers.
inline constexpr int kVolBadStartCode = -129;         // a video_object_layer start code outside 0x20..0x2F
inline constexpr int kVolNoMarkerBeforeRate = -130;   // before vop_time_increment_resolution
inline constexpr int kVolNoMarkerAfterRate = -131;    // after vop_time_increment_resolution
inline constexpr int kVolNoMarkerBeforeWidth = -132;  // before video_object_layer_width
inline constexpr int kVolNoMarkerBeforeHeight = -133;
inline constexpr int kVolNoMarkerAfterHeight = -134;
inline constexpr int kVolNoComplexityMarker1 = -135;  // the complexity estimation's first marker
inline constexpr int kVolNoComplexityMarker2 = -136;  // and its second
inline constexpr int kVolTooLarge = -137;        // above 4080 x 4080 or the decoder's size cap
inline constexpr int kVolTooManyPoints = -138;   // more than four sprite warping points
inline constexpr int kVolZeroResolution = -139;  // vop_time_increment_resolution 0
inline constexpr int kGovNoMarker = -168;        // the GOV time code's marker bit

// The short header (H.263) layer.
inline constexpr int kShortBadSize = -160;         // a source format or size it cannot take, or a size change
inline constexpr int kShortNoStartCode = -161;     // no picture start code
inline constexpr int kShortNoMarker = -162;        // PTYPE's first bit is 0
inline constexpr int kShortNotH263 = -163;         // PTYPE's second bit is 1 (H.261)
inline constexpr int kShortCpm = -164;             // continuous presence multipoint
inline constexpr int kShortOptions = -165;         // an optional mode of PTYPE is on
inline constexpr int kShortBadStuffing = -166;     // the picture's stuffing bits are not 0
inline constexpr int kShortBadGobHeader = -170;    // a missing GOB marker or a GOB header out of range
inline constexpr int kShortGobFailed = -171;       // a GOB's intra macroblock or stuffing fails

// Global motion compensation.
inline constexpr int kGmcLumaWarpFailed = -169;    // a luma point with a point count it does not take
inline constexpr int kGmcChromaWarpFailed = -170;  // a chroma point with a point count it does not take
inline constexpr int kGmcTooManyPoints = -171;
inline constexpr int kGmcBlockWarpFailed = -172;   // a chroma point of a block

// mpeg4_alloc_planes: which allocation failed.
inline constexpr int kPlanesNoRecord = -173;
inline constexpr int kPlanesNoY = -174;
inline constexpr int kPlanesNoU = -176;
inline constexpr int kPlanesNoV = -177;

// Stream headers and decoder state.
int mpeg4_reset_decoder(MPEG4DecoderContext* dc);
MPEG4VolState* mpeg4_create_decoder(MPEG4DecoderContext* dc, int forced_width, int forced_height);
int mpeg4_destroy_decoder(MPEG4DecoderContext* dc);
int mpeg4_release_tables(MPEG4DecoderContext* dc);
// Reads video_object_layer() into vol and the matrices; the 24-bit prefix
// has been consumed.
int mpeg4_read_vol_header(MPEG4DecoderContext* dc, MPEG4VolState* vol, std::int16_t* intra_mat,
                          std::int16_t* nonintra_mat);
int mpeg4_read_complexity_header(MPEG4DecoderContext* dc, MPEG4VolState* vol);
int mpeg4_read_gov_header(MPEG4DecoderContext* dc);
int mpeg4_next_vop(MPEG4DecoderContext* dc);
void mpeg4_set_picture_geometry(MPEG4DecoderContext* dc);

// VOP header and decoding control.
int mpeg4_read_vop_header(MPEG4DecoderContext* dc);
int mpeg4_read_sprite_trajectory(MPEG4DecoderContext* dc, MPEG4VopHeader* vop);
int mpeg4_read_complexity_values(MPEG4DecoderContext* dc, MPEG4VopHeader* vop);
void mpeg4_set_resync_length(MPEG4VopHeader* vop);
// Bits of a resync marker: 17 for I- and S-VOPs, 16 + vop_fcode_forward for
// P-VOPs, max(15 + the larger f-code, 17) + 1 for B-VOPs.
int mpeg4_resync_length(int coding_type, int fcode_forward, int fcode_backward);
MPEG4VopHeader* mpeg4_alloc_mb_table(MPEG4DecoderContext* dc, MPEG4VopHeader* vop);
void mpeg4_free_vop(MPEG4VopHeader* vop);
void mpeg4_reset_mb_flags(MPEG4VopHeader* vop, const MPEG4Picture* pic);
int mpeg4_decode_vop(MPEG4DecoderContext* dc, MPEG4Frame* frame, int start_code_class);
int mpeg4_decode_vop_data(MPEG4DecoderContext* dc);
int mpeg4_decode_i_vop(MPEG4DecoderContext* dc);
int mpeg4_decode_p_vop(MPEG4DecoderContext* dc);
int mpeg4_decode_b_vop(MPEG4DecoderContext* dc);
// The resync step of the macroblock loops: 1 when a packet header moved
// the position, 0 when nothing changed, -1 for a packet of another VOP.
int mpeg4_loop_resync(MPEG4DecoderContext* dc, MPEG4VopHeader* vop);
// After a macroblock error: marks the packet lost and moves to the next
// packet; 1 when decoding goes on, 0 when the VOP ends there.
int mpeg4_skip_to_next_packet(MPEG4DecoderContext* dc, MPEG4VopHeader* vop);
void mpeg4_set_position(MPEG4Picture* pic, std::int32_t mb_num);
void mpeg4_stamp_frame(MPEG4DecoderContext* dc, MPEG4Frame* frame, std::int32_t frame_number);

// Short header.
int mpeg4_init_short_header(MPEG4DecoderContext* dc, int forced_width, int forced_height);
int mpeg4_read_short_header(MPEG4DecoderContext* dc, MPEG4VopHeader* vop, int forced_width,
                            int forced_height);
int mpeg4_frame_size_from_source_format(int source_format, MPEG4VopHeader* vop);
void mpeg4_reset_short_vop(MPEG4VopHeader* vop, MPEG4Picture* pic);
int mpeg4_decode_gob(MPEG4DecoderContext* dc);
int mpeg4_decode_first_short_picture(MPEG4DecoderContext* dc, int forced_width, int forced_height,
                                     MPEG4Frame* frame);
// A picture's header and GOBs, the end marker and the stuffing after them: 0,
// -1 (no picture start, or a GOB error) or a picture-header code. A P
// picture's macroblocks are parsed, not reconstructed, and the frame is
// not finished: the video session's walk to its I picture.
int mpeg4_read_short_picture(MPEG4DecoderContext* dc, int forced_width, int forced_height);
// Finishes the current picture in the frame: the display number advanced,
// the borders padded, the frame stamped.
void mpeg4_finish_short_picture(MPEG4DecoderContext* dc, MPEG4Frame* frame);
// Both, with the P picture's reconstruction between them.
int mpeg4_decode_short_picture(MPEG4DecoderContext* dc, int forced_width, int forced_height,
                               MPEG4Frame* frame);

// Macroblock headers and motion vectors.
int mpeg4_decode_i_mb(MPEG4DecoderContext* dc, MPEG4VopHeader* vop, MPEG4MbInfo* mb);
int mpeg4_decode_p_mb_header(MPEG4DecoderContext* dc, MPEG4VopHeader* vop, MPEG4MbInfo* mb);
int mpeg4_decode_p_mb_texture(MPEG4DecoderContext* dc, MPEG4MbInfo* mb);
int mpeg4_read_mcbpc(MPEG4DecoderContext* dc, bool p_vop, MPEG4MbInfo* mb);
int mpeg4_read_cbpy(MPEG4DecoderContext* dc, MPEG4MbInfo* mb);
void mpeg4_set_inter_neighbours(MPEG4DecoderContext* dc, MPEG4VopHeader* vop, MPEG4MbInfo* mb);
void mpeg4_set_intra_neighbours(MPEG4DecoderContext* dc, MPEG4VopHeader* vop, MPEG4MbInfo* mb);
void mpeg4_set_dc_vlc_flag(const MPEG4Picture* pic, int quant, MPEG4MbInfo* mb);
void mpeg4_read_interlaced_info(MPEG4DecoderContext* dc, const MPEG4VopHeader* vop, MPEG4MbInfo* mb);
void mpeg4_predict_mv(MPEG4DecoderContext* dc, MPEG4VopHeader* vop, int block, MPEG4MbInfo* mb,
                      std::int16_t out[2]);
int mpeg4_decode_mv(MPEG4BitReader* br, int fcode, bool field, std::int16_t out[2],
                    const std::int16_t pred[2]);
int mpeg4_decode_p_mvs(MPEG4DecoderContext* dc, MPEG4VopHeader* vop, MPEG4MbInfo* mb);
int mpeg4_read_motion_code(MPEG4BitReader* br);
void mpeg4_next_mb(MPEG4Picture* pic);
// The vector a usable neighbour contributes for block: the block's own, or
// the rounded average of the two field vectors of a field-predicted one.
inline void mpeg4_neighbour_block_vector(const MPEG4MbInfo* o, int block, std::int16_t out[2]) {
    if (o->scan_flags & kScanFieldPrediction) {
        for (int c = 0; c < 2; ++c) {
            int s = o->mv[0][c] + o->mv[1][c];
            out[c] = static_cast<std::int16_t>((s >> 1) | (s & 1));
        }
        return;
    }
    out[0] = o->mv[block][0];
    out[1] = o->mv[block][1];
}
void mpeg4_prev_mb(MPEG4Picture* pic);

// Block coefficients.
int mpeg4_decode_intra_blocks(MPEG4DecoderContext* dc, MPEG4MbInfo* mb);
int mpeg4_decode_intra_blocks_dp(MPEG4DecoderContext* dc, MPEG4MbInfo* mb);
// A short-header macroblock's texture read without keeping it: the same
// bits as the intra or inter blocks, nothing stored or transformed.
int mpeg4_pass_short_texture(MPEG4DecoderContext* dc, MPEG4MbInfo* mb);
int mpeg4_decode_inter_blocks(MPEG4DecoderContext* dc, MPEG4MbInfo* mb);
int mpeg4_read_dc_luma(MPEG4BitReader* br, std::int16_t* out);
int mpeg4_read_dc_chroma(MPEG4BitReader* br, std::int16_t* out);
int mpeg4_read_dc_diff(MPEG4BitReader* br, int size);
int mpeg4_dc_scaler(int quant, bool luma);
// Intra block reconstruction from quantised levels already in place
// (coefficient 0 holds the DC differential); shared with the RVLC path.
void mpeg4_finish_intra_block(MPEG4DecoderContext* dc, int block, MPEG4MbInfo* mb, std::int16_t* coeff,
                              bool coded, int direction_flags, int predictor);
int mpeg4_predict_dc(MPEG4DecoderContext* dc, MPEG4MbInfo* mb, int block, int* predictor);
const std::uint8_t* mpeg4_intra_scan(const MPEG4MbInfo* mb, int direction_flags);
void mpeg4_dequant_inter_block(MPEG4DecoderContext* dc, MPEG4MbInfo* mb, std::int16_t* coeff);
int mpeg4_intra_lmax(int last, int run);
int mpeg4_inter_lmax(int last, int run);
int mpeg4_intra_rmax(int last, int level);
int mpeg4_inter_rmax(int last, int level);
inline int mpeg4_block_coded(int cbp, int block) { return (cbp >> (5 - block)) & 1; }
void mpeg4_saturate_block(std::int16_t* coeff);

// Motion compensation and reconstruction.
struct MPEG4PlaneSet {
    std::uint8_t* y;
    std::uint8_t* u;
    std::uint8_t* v;
};
void mpeg4_mc_luma_block(MPEG4DecoderContext* dc, std::uint8_t* dst, int dst_stride, const std::uint8_t* ref,
                         int x, int y, int w, int h, int vx, int vy, int rounding, bool avg, int field_src,
                         int field_dst, bool field_vector);
void mpeg4_mc_chroma_block(MPEG4DecoderContext* dc, std::uint8_t* dst, int dst_stride,
                           const std::uint8_t* ref, int x, int y, int rows, int vx, int vy, int rounding,
                           bool avg, int field_src, int field_dst);
void mpeg4_chroma_mv_1v(const MPEG4Picture* pic, int vx, int vy, int* cx, int* cy);
void mpeg4_chroma_mv_4v(const MPEG4Picture* pic, const std::int16_t mv[4][2], int* cx, int* cy, bool halve);
void mpeg4_predict_p_mb(MPEG4DecoderContext* dc, MPEG4MbInfo* mb, int rounding, int x, int y,
                        MPEG4PlaneSet cur, MPEG4PlaneSet ref);
void mpeg4_predict_p_mb_simple(MPEG4DecoderContext* dc, MPEG4MbInfo* mb, int rounding, int x, int y,
                               MPEG4PlaneSet cur, MPEG4PlaneSet ref);
void mpeg4_put_intra_mb(MPEG4DecoderContext* dc, MPEG4MbInfo* mb, int x, int y);
void mpeg4_add_residual_mb(MPEG4DecoderContext* dc, MPEG4MbInfo* mb, int x, int y);
void mpeg4_copy_mb(MPEG4DecoderContext* dc, int x, int y, MPEG4PlaneSet from);
void mpeg4_reconstruct_i_vop(MPEG4DecoderContext* dc);
void mpeg4_reconstruct_p_vop_simple(MPEG4DecoderContext* dc);
void mpeg4_reconstruct_p_vop(MPEG4DecoderContext* dc);
// Lost macroblocks take the co-located content of a reference picture.
void mpeg4_conceal_lost_mbs(MPEG4DecoderContext* dc, MPEG4VopHeader* vop, MPEG4PlaneSet from);
MPEG4PlaneSet mpeg4_cur_planes(const MPEG4Picture* pic);
MPEG4PlaneSet mpeg4_fwd_planes(const MPEG4Picture* pic);
MPEG4PlaneSet mpeg4_bwd_planes(const MPEG4Picture* pic);

// B-VOP macroblocks.
int mpeg4_decode_b_mb_header(MPEG4DecoderContext* dc, MPEG4VopHeader* bvop, MPEG4MbInfo* mb,
                             MPEG4MbInfo* colocated, std::int32_t trb, std::int32_t trd);
void mpeg4_direct_mvs(MPEG4MbInfo* mb, const std::int16_t delta[2], const MPEG4MbInfo* colocated, int count,
                      std::int32_t trb, std::int32_t trd);
void mpeg4_reset_b_predictors(MPEG4DecoderContext* dc);
void mpeg4_predict_b_mb(MPEG4DecoderContext* dc, MPEG4MbInfo* mb, int x, int y);

// Video packets and data partitioning.
int mpeg4_read_video_packet_header(MPEG4DecoderContext* dc);
int mpeg4_recover_vop_header(MPEG4DecoderContext* dc);
int mpeg4_decode_dp_packet(MPEG4DecoderContext* dc);
int mpeg4_decode_dp_i_packet(MPEG4DecoderContext* dc);
int mpeg4_decode_dp_p_packet(MPEG4DecoderContext* dc);
void mpeg4_mark_mbs_lost(MPEG4VopHeader* vop, std::int32_t first, std::int32_t last, std::uint8_t status);

// Reversible-VLC texture.
int mpeg4_rvlc_decode_i_texture(MPEG4DecoderContext* dc, std::int32_t first_mb, std::int32_t count);
int mpeg4_rvlc_decode_p_texture(MPEG4DecoderContext* dc, std::int32_t first_mb, std::int32_t count);
void mpeg4_rvlc_reset_buffer(MPEG4RvlcBuffer* buf);
void mpeg4_rvlc_fill_buffer(MPEG4DecoderContext* dc, MPEG4RvlcBuffer* buf);
int mpeg4_rvlc_read_code_forward(const MPEG4RvlcTable* table, MPEG4RvlcBuffer* buf);
int mpeg4_rvlc_read_code_backward(const MPEG4RvlcTable* table, MPEG4RvlcBuffer* buf);
int mpeg4_rvlc_read_event_forward(const MPEG4RvlcTable* table, bool intra, MPEG4RvlcBuffer* buf,
                                  MPEG4RvlcEventRecord* ev);
int mpeg4_rvlc_read_event_backward(const MPEG4RvlcTable* table, bool intra, MPEG4RvlcBuffer* buf,
                                   MPEG4RvlcEventRecord* ev);

// Global motion compensation.
struct MPEG4WarpParams {
    std::int32_t v[10];
};
struct MPEG4WarpParamsD {
    double v[10];
};
int mpeg4_compute_warp_params(MPEG4WarpParams* ip, MPEG4WarpParamsD* dp, const MPEG4VopHeader* vop,
                              const MPEG4VolState* vol);
int mpeg4_warp_luma_point(int x, int y, std::int64_t* u, std::int64_t* v, const MPEG4WarpParams* ip,
                          const MPEG4WarpParamsD* dp, int i0, int j0, int points);
int mpeg4_warp_chroma_point(int x, int y, std::int64_t* u, std::int64_t* v, const MPEG4WarpParams* ip,
                            const MPEG4WarpParamsD* dp, int i0, int j0, int points);
int mpeg4_gmc_luma_mb(MPEG4DecoderContext* dc, std::uint8_t* dst, int x, int y, const std::uint8_t* ref,
                      int ref_stride, int* avg_x, int* avg_y);
int mpeg4_gmc_chroma_mb(MPEG4DecoderContext* dc, std::uint8_t* dst_u, std::uint8_t* dst_v, int dst_stride,
                        int x, int y, const std::uint8_t* ref_u, const std::uint8_t* ref_v, int ref_stride);
