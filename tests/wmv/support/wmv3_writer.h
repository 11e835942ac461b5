// A minimal WMV3 (VC-1 Simple and Main profile) stream writer for the tests:
// sequence headers, every picture-header variant, bitplanes in every coding
// mode, intra pictures with coefficients (and, for the older versions'
// macroblock layer, MS-MPEG4 and WMV1 intra pictures), and pictures whose
// macroblocks are all skipped, in the RCV test-bitstream layout that ffmpeg
// reads. It does no motion search and no transform: the test chooses every
// element.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/builders.h"
#include "wmv/wmv_context.h"

namespace wmvtest {

using testsupport::BitWriter;
using testsupport::Bytes;

struct SequenceHeader {
    std::uint32_t profile = 1;  // 0 Simple, 1 Main
    std::uint32_t y411 = 0;
    std::uint32_t sprite = 0;
    std::uint32_t frame_rate_code = 7;  // 3 bits
    std::uint32_t bit_rate_code = 31;   // 5 bits
    std::uint32_t loop_filter = 0;
    std::uint32_t x8 = 0;
    std::uint32_t multires = 0;
    std::uint32_t integer_transform = 1;
    std::uint32_t fast_uv_mc = 0;
    std::uint32_t extended_mv = 0;
    std::uint32_t dquant = 0;  // 2 bits
    std::uint32_t variable_size_transform = 0;
    std::uint32_t transtab = 0;
    std::uint32_t overlap = 0;
    std::uint32_t sync_marker = 0;
    std::uint32_t range_reduction = 0;
    std::uint32_t max_b_frames = 0;  // 3 bits
    std::uint32_t quantizer = 0;     // 2 bits: 00 implicit, 01 explicit per picture, 10 non-uniform, 11 uniform
    std::uint32_t frame_interp = 0;
    std::uint32_t rtm = 1;
    bool write_rtm = true;  // false ends the header before the RTM bit
    // Sprite extension, written instead of the RTM bit when sprite is 1.
    std::uint32_t sprite_width = 0;   // 11 bits
    std::uint32_t sprite_height = 0;  // 11 bits
    std::uint32_t sprite_frame_rate = 0;
    std::uint32_t sprite_x8 = 0;
    std::uint32_t sprite_transtab = 0;
    std::uint32_t sprite_slice_code = 0;
};

// The header's bits, padded with zero bits to whole bytes (4 bytes unless
// the sprite extension or a missing RTM bit changes the length).
Bytes WriteSequenceHeader(const SequenceHeader& s);

// One bitplane: the final bit of every macroblock in raster order, coded in
// `mode` (0 raw, 1 Norm-2, 2 Diff-2, 3 Norm-6, 4 Diff-6, 5 row-skip,
// 6 column-skip). A raw plane writes only its mode; the macroblock layer
// carries its bits.
struct Bitplane {
    int mode = 0;
    std::uint32_t invert = 0;
    std::vector<std::uint8_t> bits;
};

void WriteBitplane(BitWriter& w, const Bitplane& plane, int mb_width, int mb_height);
// The code of one Norm-6 tile value (0..63).
void WriteNorm6Tile(BitWriter& w, std::uint32_t value);

enum class PictureKind { I, P, B, BI };

struct PictureHeader {
    PictureKind kind = PictureKind::I;
    std::uint32_t interpfrm = 0;
    std::uint32_t frmcnt = 0;
    std::uint32_t rangeredfrm = 0;
    // B fraction code: 0..6 (3 bits) or 112..125 (7 bits); 126 writes the
    // invalid 1111110.
    std::uint32_t bfraction = 0;
    std::uint32_t buffer_fullness = 0;  // 7 bits, intra pictures
    std::uint32_t pqindex = 12;
    std::uint32_t halfqp = 0;      // when pqindex <= 8
    std::uint32_t pquantizer = 0;  // when the quantiser mode is explicit per picture
    std::uint32_t mvrange = 0;     // when extended_mv
    std::uint32_t respic = 0;      // when multires and not B
    std::uint32_t x8 = 0;          // intra pictures when x8 is allowed
    std::uint32_t per_mb_ac = 0;   // when transtab
    std::uint32_t transacfrm = 0;
    std::uint32_t transacfrm2 = 0;  // intra pictures
    std::uint32_t transdctab = 0;
    // P pictures: the MV mode (MVMODE_ values), and intensity compensation
    // with the MV mode that follows it.
    int mvmode = 1;
    bool intensity = false;
    std::uint32_t lumscale = 0;
    std::uint32_t lumshift = 0;
    // B pictures: 1 one vector, 0 half-pel bilinear.
    std::uint32_t bmvmode = 1;
    Bitplane mvtype;  // P pictures in the mixed MV mode
    Bitplane direct;  // B pictures
    Bitplane skip;    // P and B pictures
    std::uint32_t mvtab = 0;
    std::uint32_t cbptab = 0;
    // DQUANT (when the sequence's dquant is not 0)
    std::uint32_t dquantfrm = 0;
    std::uint32_t dqprofile = 0;
    std::uint32_t dqedge = 0;  // DQSBEDGE or DQDBEDGE
    std::uint32_t dqbilevel = 0;
    std::uint32_t pqdiff = 0;
    std::uint32_t abspq = 0;
    // variable_size_transform
    std::uint32_t ttmbf = 1;
    std::uint32_t ttfrm = 0;
};

// The quantiser a picture header gives (the implicit-mode translation of
// PQINDEX included).
std::int32_t PictureQuantizer(const SequenceHeader& s, const PictureHeader& p);
void WritePictureHeader(BitWriter& w, const SequenceHeader& s, const PictureHeader& p, int mb_width, int mb_height);

// Intra macroblocks without AC coefficients and with DC differences of 0:
// every block takes its predicted DC. TRANSDCTAB chooses the DC codes.
void WriteFlatIntraMacroblocks(BitWriter& w, const SequenceHeader& s, const PictureHeader& p, int mb_width,
                               int mb_height);
// The macroblock layer of a P or B picture whose macroblocks are all
// skipped with zero vectors: the raw bitplanes' per-macroblock bits.
void WriteSkippedMacroblocks(BitWriter& w, const PictureHeader& p, int mb_count);

// A whole picture: header and macroblocks, then 1 to 8 zero bits to the
// byte boundary.
Bytes WritePicture(const SequenceHeader& s, const PictureHeader& p, int width, int height);

// ---- Intra pictures with coefficients -------------------------------------
//
// The coefficient syntax is written with the code tables a decoder was
// given, never with tables of the writer's own: its run-level sets (codes,
// and what each symbol means) and its DC difference lists. A value the
// tables cannot code throws.
struct CodeTables {
    const WmvRunLevelSet* sets[8] = {};
    const WmvVlcTable* set_codes[8] = {};
    const WmvVlcTable* dc[4] = {};
    const WmvVlcTable* intra_cbp = nullptr;
};
CodeTables TablesOf(const WmvDecoder& d);

// One run-level event and how it is written: escape 0 (the table's code),
// 1 (level offset), 2 (run offset) or 3 (fixed-length fields).
struct CoefEvent {
    int run = 0;
    int level = 1;
    bool last = false;
    int escape = 0;
};

struct CodedBlock {
    int dc = 0;              // DC difference
    bool dc_escape = false;  // written through the escape code
    std::vector<CoefEvent> events;  // empty: no AC coefficients
};

struct CodedMacroblock {
    std::uint32_t ac_pred = 0;
    std::uint32_t table = 0;  // the per-macroblock table index, when coded
    CodedBlock blocks[6];
};

// The header of an MS-MPEG4 (version 3) or WMV1 (version 4) intra picture.
struct LegacyIntraHeader {
    std::uint32_t pquant = 8;
    std::uint32_t slice_code = 23;
    // Version 4 inside the header, version 3 after the macroblocks.
    bool extension = true;
    std::uint32_t frame_rate = 25;
    std::uint32_t bit_rate = 195;
    std::uint32_t rounding = 1;
    std::uint32_t per_mb_ac = 0;  // version 4 with a bit rate above 50
    std::uint32_t ac_table = 0;
    std::uint32_t luma_table = 0;
    std::uint32_t dc_table = 0;
};

struct IntraPicture {
    int version = 6;  // 3 MS-MPEG4, 4 WMV1, 6 WMV3
    PictureHeader header;  // version 6
    LegacyIntraHeader legacy;  // versions 3 and 4
    // Escape mode 3 field lengths, written with the picture's first such
    // event (versions 4 and 6).
    int escape3_level_bits = 11;
    int escape3_run_bits = 6;
    std::vector<CodedMacroblock> mbs;  // raster order
};

// The quantiser, DC step and coefficient sets a picture's blocks use, as the
// decoder derives them.
int IntraQuantizer(const SequenceHeader& s, const IntraPicture& p);
int IntraDcStep(const SequenceHeader& s, const IntraPicture& p, bool luma);
// The rl_sets index of block k (0..5) of a macroblock.
int BlockSetIndex(const SequenceHeader& s, const IntraPicture& p, const CodedMacroblock& mb, int k);
// Escape modes that can write the event in that set (0 to 3).
std::vector<int> EscapeModes(const CodeTables& t, int set, const CoefEvent& e, int version);
Bytes WriteIntraPicture(const SequenceHeader& s, const IntraPicture& p, int width, int height, const CodeTables& t);
// The same picture's bits without the stuffing, into `w`.
void WriteIntraPictureBits(BitWriter& w, const SequenceHeader& s, const IntraPicture& p, int width, int height,
                           const CodeTables& t);

// The run-level events of one block in set `set`, as the picture would
// carry them (the escape-3 field lengths of `p` written before its first
// escape-3 event when `lengths_pending`).
void WriteCoefEvents(BitWriter& w, const SequenceHeader& s, const IntraPicture& p, const CodeTables& t, int set,
                     const std::vector<CoefEvent>& events, bool lengths_pending = true);
// One DC difference of block kind `luma` as the picture would carry it.
void WriteDcDifference(BitWriter& w, const SequenceHeader& s, const IntraPicture& p, const CodeTables& t,
                       const CodedBlock& b, bool luma);

// Random macroblocks for `p` (its header chosen): DC differences whose
// symbols stay within `max_dc_symbol` (or through the escape code), turned
// back toward mid-grey where the DC would leave what the pixels show, AC
// events at random positions in every escape mode the tables allow, AC
// prediction on a share of the macroblocks, per-macroblock table indices.
// Fills p.mbs and the escape-3 field lengths.
struct RandomIntraOptions {
    int max_dc_symbol = 3;
    double dc_escape_share = 0;
    double coded_share = 0.7;
    double ac_pred_share = 0.5;
    int max_events = 10;
    int max_level = 60;
};
void FillRandomMacroblocks(IntraPicture& p, const SequenceHeader& s, int width, int height, const CodeTables& t,
                           std::uint32_t seed, const RandomIntraOptions& o = {});
// Macroblocks without AC coefficients whose DC differences take every
// symbol from `first_symbol` to `last_symbol` with both signs, and the
// escape code with both signs, in the luma blocks and again in the chroma
// blocks, each from a predictor near mid-grey (a difference is coded where
// it keeps the block's DC within what 8-bit pixels show; blocks between
// bring the DC back). At DC steps 2 and 4 the extra bits are random. Throws
// when the picture has too few blocks.
void FillEveryDcCode(IntraPicture& p, const SequenceHeader& s, int width, int height, int first_symbol,
                     int last_symbol, std::uint32_t seed);

struct RcvFrame {
    Bytes data;
    bool key = false;
};

// The 36-byte RCV header (the 4-byte sequence header, the size, the frame
// rate) and the frames, each behind its size, key flag and time stamp.
Bytes WriteRcv(int width, int height, const Bytes& sequence_header, const std::vector<RcvFrame>& frames,
               std::uint32_t frames_per_second);

struct NamedStream {
    std::string name;  // file name without extension
    int width = 0;
    int height = 0;
    Bytes rcv;
};

// The streams committed under tests/data/wmv/.
std::vector<NamedStream> FixtureStreams();

}  // namespace wmvtest
