/*
 * Writes small MPEG-4 video and H.263 short-header streams bit by bit, for tests that need exact
 * control of each field. The variable-length codes come from the decoder's own tables, so writer
 * and decoder agree on them. A caller writes a VOL, then for each picture a VOP header, its
 * macroblocks and stuffing, as FlatIntraStream does; WriteShortPicture needs no VOL. The same
 * VolOptions must go to the VOL and to the later headers, because they decide which fields those
 * contain and how wide the time increment is.
 */
#include "mpeg4/stream_builder.h"

#include <cstdlib>

#include "mpeg4/decoder/vlc_tables.h"

namespace mpeg4test {

// The string is sent from left to right, one bit per character; anything other than '1' counts as
// 0.
void Code(BitWriter& w, const char* bits) {
    for (const char* p = bits; *p; ++p) w.put(*p == '1' ? 1 : 0, 1);
}

// A zero and then ones up to the byte boundary. At least one bit is written, so a writer that is
// already aligned gets a whole byte, 0x7F.
void Stuffing(BitWriter& w) {
    w.put(0, 1);
    while (w.bits() % 8) w.put(1, 1);
}

// Writes the bytes 00 00 01 and the value. It does not align first, so the caller must already be
// on a byte boundary.
void StartCode(BitWriter& w, std::uint32_t value) {
    w.put(1, 24);
    w.put(value, 8);
}

// The smallest width that holds 0 to resolution - 1, between 1 and 16 bits: 25 and 32 both need 5,
// and 1 still takes 1.
int TimeIncrementBits(int resolution) {
    int n = 1;
    while (n < 16 && (1 << n) < resolution) ++n;
    return n;
}

void WriteVol(BitWriter& w, const VolOptions& o) {
    if (o.sequence_headers) {
        StartCode(w, 0xB0);
        w.put(static_cast<std::uint32_t>(o.profile), 8);
        StartCode(w, 0xB5);
        w.put(0, 1);
        w.put(1, 4);
        w.put(0, 1);
        Stuffing(w);
        StartCode(w, 0x00);
    }
    StartCode(w, 0x20);
    w.put(0, 1);
    w.put(static_cast<std::uint32_t>(o.object_type), 8);
    // Without a verid field the layer counts as version 1. The version decides the layout further
    // down: sprite_enable is one bit wide for version 1 and two otherwise, so a value of 2 needs
    // another verid.
    int verid = o.verid ? o.verid : 1;
    w.put(o.verid ? 1 : 0, 1);
    if (o.verid) {
        w.put(static_cast<std::uint32_t>(o.verid), 4);
        w.put(1, 3);
    }
    w.put(static_cast<std::uint32_t>(o.aspect_ratio_info), 4);
    if (o.aspect_ratio_info == 15) {
        w.put(static_cast<std::uint32_t>(o.par_width), 8);
        w.put(static_cast<std::uint32_t>(o.par_height), 8);
    }
    w.put(0, 1);  // vol_control_parameters
    w.put(0, 2);  // rectangular
    // This and the other lone 1 bits between the number fields are marker bits, which keep long
    // runs of zeros from imitating a start code.
    w.put(1, 1);
    w.put(static_cast<std::uint32_t>(o.resolution), 16);
    w.put(1, 1);
    w.put(o.fixed_rate ? 1 : 0, 1);
    if (o.fixed_rate) w.put(static_cast<std::uint32_t>(o.fixed_increment), TimeIncrementBits(o.resolution));
    w.put(1, 1);
    w.put(static_cast<std::uint32_t>(o.width), 13);
    w.put(1, 1);
    w.put(static_cast<std::uint32_t>(o.height), 13);
    w.put(1, 1);
    w.put(o.interlaced ? 1 : 0, 1);
    w.put(o.obmc_disable ? 1 : 0, 1);
    w.put(static_cast<std::uint32_t>(o.sprite_enable), verid == 1 ? 1 : 2);
    if (o.sprite_enable == 2) {
        w.put(static_cast<std::uint32_t>(o.warping_points), 6);
        w.put(static_cast<std::uint32_t>(o.warping_accuracy), 2);
        w.put(0, 1);
    }
    w.put(o.not_8_bit ? 1 : 0, 1);
    if (o.not_8_bit) {
        w.put(5, 4);
        w.put(8, 4);
    }
    w.put(o.quant_type ? 1 : 0, 1);
    if (o.quant_type) {
        // An empty matrix is sent as a 0 flag. Otherwise the values go out in the order given and
        // nothing is added, so a list shorter than 64 must bring its own closing 0.
        for (const std::vector<int>* m : {&o.intra_matrix, &o.nonintra_matrix}) {
            w.put(m->empty() ? 0 : 1, 1);
            for (int v : *m) w.put(static_cast<std::uint32_t>(v), 8);
        }
    }
    if (verid != 1) w.put(o.quarter_sample ? 1 : 0, 1);
    w.put(1, 1);  // complexity_estimation_disable
    w.put(o.resync_marker_disable ? 1 : 0, 1);
    w.put(o.data_partitioned ? 1 : 0, 1);
    if (o.data_partitioned) w.put(o.reversible_vlc ? 1 : 0, 1);
    if (verid != 1) {
        w.put(0, 1);  // newpred_enable
        w.put(0, 1);  // reduced_resolution_vop_enable
    }
    w.put(0, 1);  // scalability
    Stuffing(w);
}

namespace {

void WriteDmv(BitWriter& w, int v) {
    if (v == 0) {
        Code(w, kDmvLengthCodes[0].code);
        return;
    }
    int a = std::abs(v);
    int len = 0;
    while ((1 << len) <= a) ++len;
    Code(w, kDmvLengthCodes[len].code);
    // A negative value is sent as v + 2^len - 1, which makes its top bit 0: 5 is 101, and -5
    // becomes -5 + 7 = 2, or 010.
    w.put(static_cast<std::uint32_t>(v > 0 ? v : v + (1 << len) - 1), len);
}

}  // namespace

void WriteVopHeader(BitWriter& w, const VolOptions& vol, const VopOptions& v) {
    StartCode(w, 0xB6);
    w.put(static_cast<std::uint32_t>(v.type), 2);
    for (int i = 0; i < v.modulo; ++i) w.put(1, 1);
    w.put(0, 1);
    w.put(1, 1);
    w.put(static_cast<std::uint32_t>(v.increment), TimeIncrementBits(vol.resolution));
    w.put(1, 1);
    w.put(v.coded ? 1 : 0, 1);
    // A VOP that is not coded ends here, so no macroblocks may follow it.
    if (!v.coded) return;
    if (v.type == 1 || (v.type == 3 && vol.sprite_enable == 2))
        w.put(static_cast<std::uint32_t>(v.rounding), 1);
    w.put(static_cast<std::uint32_t>(v.dc_threshold), 3);
    if (vol.interlaced) w.put(0, 2);
    if (v.type == 3 && vol.sprite_enable == 2) {
        // The number of pairs is not written here; it has to match the warping_points sent in the
        // VOL.
        for (auto [du, dv] : v.trajectory) {
            WriteDmv(w, du);
            w.put(1, 1);
            WriteDmv(w, dv);
            w.put(1, 1);
        }
    }
    w.put(static_cast<std::uint32_t>(v.quant), 5);
    if (v.type != 0) w.put(static_cast<std::uint32_t>(v.fcode_forward), 3);
    if (v.type == 2) w.put(static_cast<std::uint32_t>(v.fcode_backward), 3);
}

// The resync marker has to start on a byte boundary, hence the stuffing first. The widths of
// marker and macroblock number come from the caller and must fit the VOP and the picture size.
// With hec set, the time and type of the VOP are repeated.
void WritePacketHeader(BitWriter& w, const VolOptions& vol, const PacketOptions& p) {
    Stuffing(w);
    w.put(1, p.marker_bits);
    w.put(static_cast<std::uint32_t>(p.mb_number), p.mb_number_bits);
    w.put(static_cast<std::uint32_t>(p.quant), 5);
    w.put(p.hec ? 1 : 0, 1);
    if (!p.hec) return;
    for (int i = 0; i < p.modulo; ++i) w.put(1, 1);
    w.put(0, 1);
    w.put(1, 1);
    w.put(static_cast<std::uint32_t>(p.increment), TimeIncrementBits(vol.resolution));
    w.put(1, 1);
    w.put(static_cast<std::uint32_t>(p.type), 2);
    w.put(0, 3);  // intra_dc_vlc_thr
    if (p.type != 0) w.put(static_cast<std::uint32_t>(p.fcode_forward), 3);
}

namespace {

// The size code gives the number of bits that follow: 3 is size 2 and bits 11, -3 is size 2 and
// bits 00. A difference of 0 has no bits after its code, and one above 8 bits is closed by a
// marker bit.
void WriteDcDiff(BitWriter& w, int diff, bool luma) {
    int a = std::abs(diff);
    int size = 0;
    while ((1 << size) <= a) ++size;
    Code(w, (luma ? kDcSizeLumaCodes : kDcSizeChromaCodes)[size].code);
    if (size) {
        w.put(static_cast<std::uint32_t>(diff > 0 ? diff : diff + (1 << size) - 1), size);
        if (size > 8) w.put(1, 1);
    }
}

// Magnitude code and sign, without the residual bits that a larger fcode would call for, so the
// stream has to use fcode 1.
void WriteMotion(BitWriter& w, int v) {
    if (v == 0) {
        Code(w, kMotionCodes[0].code);
        return;
    }
    Code(w, kMotionCodes[std::abs(v)].code);
    w.put(v < 0 ? 1 : 0, 1);
}

}  // namespace

// dc holds differences from the predicted DC, not DC values: four luma blocks first, then the two
// chroma blocks.
void WriteIntraMb(BitWriter& w, const int dc[6]) {
    Code(w, kMcbpcIntraCodes[0].code);  // intra, cbpc 00
    w.put(0, 1);                        // ac_pred_flag
    Code(w, kCbpyCodes[0].code);        // no luma block coded
    for (int b = 0; b < 6; ++b) WriteDcDiff(w, dc[b], b < 4);
}

void WriteInterMb(BitWriter& w, int mvd_x, int mvd_y) {
    w.put(0, 1);                        // coded
    Code(w, kMcbpcInterCodes[0].code);  // inter, cbpc 00
    Code(w, kCbpyCodes[15].code);       // inter CBPY 0000
    WriteMotion(w, mvd_x);
    WriteMotion(w, mvd_y);
}

void WriteSkippedMb(BitWriter& w) { w.put(1, 1); }

Bytes FlatIntraStream(const VolOptions& vol, int vops, int first_dc_diff) {
    BitWriter w;
    WriteVol(w, vol);
    int mbs = ((vol.width + 15) / 16) * ((vol.height + 15) / 16);
    for (int n = 0; n < vops; ++n) {
        VopOptions v;
        v.increment = vol.resolution > 0 ? n % vol.resolution : 0;
        // The increment wraps once per second, and the picture where it returns to 0 carries the
        // modulo bit: at resolution 25, picture 25 has increment 0 and modulo 1.
        v.modulo = n > 0 && v.increment == 0 ? 1 : 0;
        WriteVopHeader(w, vol, v);
        for (int m = 0; m < mbs; ++m) {
            // The first block carries the change; later ones predict from it.
            int d = m == 0 ? first_dc_diff : 0;
            int dc[6] = {d, 0, 0, 0, 0, 0};
            WriteIntraMb(w, dc);
        }
        Stuffing(w);
    }
    return w.build();
}

// source_format indexes both tables, so it must lie between 0 and 5; 0 gives a header with no
// macroblocks.
void WriteShortPicture(BitWriter& w, const ShortPicture& p) {
    static constexpr int kGobs[6] = {0, 6, 9, 18, 18, 18};
    static constexpr int kMbsPerGob[6] = {0, 8, 11, 22, 88, 352};
    w.put(0x20, 22);
    w.put(static_cast<std::uint32_t>(p.temporal_reference), 8);
    w.put(1, 1);
    w.put(0, 1);
    w.put(0, 3);
    w.put(static_cast<std::uint32_t>(p.source_format), 3);
    w.put(p.intra ? 0 : 1, 1);
    w.put(0, 4);
    w.put(static_cast<std::uint32_t>(p.quant), 5);
    w.put(0, 1);  // CPM
    w.put(0, 1);  // PEI
    for (int g = 0; g < kGobs[p.source_format]; ++g) {
        // The picture header serves GOB 0. With number 0, these 22 bits would equal the picture
        // start 0x20.
        if (g > 0 && p.gob_headers) {
            w.put(1, 17);
            w.put(static_cast<std::uint32_t>(g), 5);
            w.put(0, 2);
            w.put(static_cast<std::uint32_t>(p.quant), 5);
        }
        for (int m = 0; m < kMbsPerGob[p.source_format]; ++m) {
            if (!p.intra) {
                w.put(1, 1);  // COD: not coded
                continue;
            }
            Code(w, kMcbpcIntraCodes[0].code);
            Code(w, kCbpyCodes[0].code);
            // Short-header DC is a plain 8-bit level without prediction, so the same value is
            // repeated in each block.
            for (int b = 0; b < 6; ++b) w.put(static_cast<std::uint32_t>(p.intradc), 8);
        }
    }
    w.align();
}

}  // namespace mpeg4test
