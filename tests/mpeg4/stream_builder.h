// Hand-built MPEG-4 visual and H.263 streams for the tests: headers with
// chosen fields and simple macroblocks, written with the MSB-first
// testsupport::BitWriter.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/builders.h"

namespace mpeg4test {

using testsupport::BitWriter;
using Bytes = std::vector<std::uint8_t>;

// A code written as its '0'/'1' characters.
void Code(BitWriter& w, const char* bits);
// next_start_code / next_resync_marker: a 0, then ones to the boundary.
void Stuffing(BitWriter& w);
void StartCode(BitWriter& w, std::uint32_t value);

struct VolOptions {
    bool sequence_headers = true;  // VOS, VO in front of the VOL
    int profile = 1;
    int object_type = 1;
    int verid = 0;  // 0: no object layer identifier (verid 1)
    int width = 32, height = 32;
    int aspect_ratio_info = 1;  // 15: par_width and par_height follow
    int par_width = 1, par_height = 1;
    int resolution = 25;
    bool fixed_rate = false;
    int fixed_increment = 1;
    bool interlaced = false;
    bool obmc_disable = true;
    int sprite_enable = 0;
    int warping_points = 0;
    int warping_accuracy = 3;
    bool not_8_bit = false;
    bool quant_type = false;
    std::vector<int> intra_matrix;     // loaded when not empty (written as given)
    std::vector<int> nonintra_matrix;  // likewise
    bool quarter_sample = false;       // needs verid 2
    bool resync_marker_disable = true;
    bool data_partitioned = false;
    bool reversible_vlc = false;
};

int TimeIncrementBits(int resolution);
// VOS and VO (when asked) and the VOL, each ended by its stuffing.
void WriteVol(BitWriter& w, const VolOptions& o);

struct VopOptions {
    int type = 0;  // 0 I, 1 P, 2 B, 3 S
    int modulo = 0;
    int increment = 0;
    bool coded = true;
    int rounding = 0;
    int dc_threshold = 0;
    int quant = 4;
    int fcode_forward = 1;
    int fcode_backward = 1;
    std::vector<std::pair<int, int>> trajectory;  // (du, dv) per warping point
};
void WriteVopHeader(BitWriter& w, const VolOptions& vol, const VopOptions& v);

// A video packet header after the stuffing: resync marker of the given
// length, macroblock number, quantiser and, with hec, the header extension
// (modulo_time_base, vop_time_increment, coding type, intra_dc_vlc_thr and
// the forward f-code for non-I types).
struct PacketOptions {
    int marker_bits = 17;
    int mb_number = 0;
    int mb_number_bits = 2;
    int quant = 4;
    bool hec = false;
    int modulo = 0;
    int increment = 0;
    int type = 0;
    int fcode_forward = 1;
};
void WritePacketHeader(BitWriter& w, const VolOptions& vol, const PacketOptions& p);

// An I-VOP macroblock with no AC coefficients: the six DC differentials
// (DC VLC in use) and no AC prediction.
void WriteIntraMb(BitWriter& w, const int dc[6]);
// A P-VOP macroblock: inter, one vector (motion codes, f-code 1), no
// residual.
void WriteInterMb(BitWriter& w, int mvd_x, int mvd_y);
void WriteSkippedMb(BitWriter& w);
// A complete I-VOP whose macroblocks all carry the same DC differentials
// (so the picture is flat at 8 x (128 + d) / 8).
Bytes FlatIntraStream(const VolOptions& vol, int vops, int first_dc_diff = 0);

// H.263 (short header) pictures of sub-QCIF (128 x 96) or QCIF.
struct ShortPicture {
    int temporal_reference = 0;
    int source_format = 1;
    bool intra = true;
    int quant = 8;
    bool gob_headers = true;
    int intradc = 128;  // every intra block
};
void WriteShortPicture(BitWriter& w, const ShortPicture& p);

}  // namespace mpeg4test
