// Decoder initialisation: the codec version, defaults, buffers, code
// tables, table sets and the function slots per version; and its release.
#include <algorithm>
#include <array>
#include <mutex>
#include <cstring>

#include "base/simd_caps.h"
#include "image/image_buffer.h"
#include "wmv/tables/missing_codes.h"
#include "wmv/tables/picture_codes.h"
#include "wmv/tables/run_level_shapes.h"
#include "wmv/tables/scan_orders.h"
#include "wmv/tables/smpte421m_codes.h"
#include "wmv/wmv_layers.h"

namespace {

// Built at compile time, so that every decoder of the process shares them
// without a lock.
constexpr std::array<std::uint8_t, 10240> MakeClip(int centre) {
    std::array<std::uint8_t, 10240> t{};
    for (int i = 0; i < 10240; ++i) {
        // Entry i holds i - centre limited to 0..255. With centre 5120, entry 5119 is 0, entry
        // 5220 is 100 and entry 5376, for the value 256, is 255.
        const int v = i - centre;
        t[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
    }
    return t;
}
constexpr auto kClipTable = MakeClip(5120);  // indices -5120..5119

constexpr std::array<std::uint8_t, 1024> MakeIdentity() {
    std::array<std::uint8_t, 1024> t{};
    for (int i = 0; i < 1024; ++i) {
        // The same clamp with its zero point at entry 384: entries 384..639 hold 0..255, those
        // before hold 0 and those after hold 255. The offset 384 is repeated where the table's
        // address is handed out, so the two must change together.
        const int v = i - 384;
        t[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v);
    }
    return t;
}
constexpr auto kIdentityTable = MakeIdentity();  // indices -384..639

// Position k here must describe list k of kWmvRlCodes, and wmv_init_table_sets picks sets by these
// positions. The first six alternate inter, intra; the last two are intra, then inter.
constexpr WmvRunLevelShape kShapes[8] = {
    WmvShapeFromCounts(kWmvRlHighMotionInterLevelsPerRun, kWmvRlHighMotionInterLevelsPerRunFinal),
    WmvShapeFromCounts(kWmvRlHighMotionIntraLevelsPerRun, kWmvRlHighMotionIntraLevelsPerRunFinal),
    WmvShapeFromCounts(kWmvRlLowMotionInterLevelsPerRun, kWmvRlLowMotionInterLevelsPerRunFinal),
    WmvShapeFromCounts(kWmvRlLowMotionIntraLevelsPerRun, kWmvRlLowMotionIntraLevelsPerRunFinal),
    WmvShapeFromCounts(kWmvRlMidRateInterLevelsPerRun, kWmvRlMidRateInterLevelsPerRunFinal),
    WmvShapeFromCounts(kWmvRlMidRateIntraLevelsPerRun, kWmvRlMidRateIntraLevelsPerRunFinal),
    WmvShapeFromCounts(kWmvRlHighRateIntraLevelsPerRun, kWmvRlHighRateIntraLevelsPerRunFinal),
    WmvShapeFromCounts(kWmvRlHighRateInterLevelsPerRun, kWmvRlHighRateInterLevelsPerRunFinal),
};
// Each shape must describe its code list: one code per run-level symbol and
// the escape. A list emptied because a decode refuted it has no symbols.
constexpr bool ShapesFitTheirLists() {
    for (int k = 0; k < 8; ++k) {
        const std::uint32_t n = WmvCodeCount(kWmvRlCodes[k]);
        // The added 1 is the escape code, which has no run or level of its own: a shape of 102
        // symbols needs a list of 103 codes.
        if (n != 0 && kShapes[k].symbols + 1 != static_cast<std::int32_t>(n)) return false;
    }
    return true;
}
static_assert(ShapesFitTheirLists());
// Used by wmv_init_table_sets for an emptied list. The sets keep pointers into the shape they are
// given, so it has to live as long as the process, as kShapes does.
constexpr WmvRunLevelShape kEmptyShape{};

// The short events of each set, code and sign together, looked up in one
// step; the same for every decoder, built once.
struct FastEvents {
    // Indexed by set, then by the next kWmvFastEventBits bits of the stream. An entry of 0 means
    // that no short event starts with those bits; a filled entry cannot be 0, as its length field
    // is at least 2.
    std::uint32_t table[8][1u << kWmvFastEventBits];
};

const FastEvents& TheFastEvents() {
    // Static storage starts as zeros, so the patterns skipped below keep the value 0. If several
    // threads initialise decoders at once, one fills the table and the others wait in call_once
    // until it is complete.
    static FastEvents fast;
    static std::once_flag once;
    std::call_once(once, [] {
        constexpr std::uint32_t f = kWmvFastEventBits;
        for (int k = 0; k < 8; ++k) {
            const std::uint32_t* codes = kWmvRlCodes[k];
            if (WmvCodeCount(codes) == 0) continue;
            const WmvRunLevelShape& shape = kShapes[k];
            // The escape is the code after the last symbol, so this loop does not reach it and its
            // patterns stay 0.
            for (std::int32_t sym = 0; sym < shape.symbols; ++sym) {
                const std::uint32_t length = WmvCodeLength(codes[1 + sym]);
                // The sign bit follows the code and must fit in the index too, so a code as long
                // as the whole index is left out. Without this test the shift by f - length - 1
                // below would be negative.
                if (length == 0 || length + 1 > f) continue;
                for (std::uint32_t sign = 0; sign < 2; ++sign) {
                    const std::int32_t level = sign ? -shape.level_of_symbol[sym] : shape.level_of_symbol[sym];
                    // Layout: bits 0..4 the length with the sign bit, bit 5 the final flag, bits 6
                    // to 15 the run, bits 16..31 the level as a signed 16-bit value. A 3-bit code
                    // for run 0, level -1, not final, gives 0xFFFF0004. Symbols are ordered with
                    // the final ones last, which is why one comparison decides the flag.
                    const std::uint32_t entry = (length + 1) | (sym > shape.last_nonfinal_symbol ? 1u : 0u) << 5 |
                                                static_cast<std::uint32_t>(shape.run_of_symbol[sym]) << 6 |
                                                static_cast<std::uint32_t>(static_cast<std::uint16_t>(level)) << 16;
                    // The code and sign go to the top of the index, and the entry is repeated for
                    // every value of the bits after them. Were the index 10 bits wide, code 101
                    // with sign 1 would give 1011, a prefix of 11 << 6 = 704, and fill entries
                    // 704..767.
                    const std::uint32_t prefix = (WmvCodeValue(codes[1 + sym]) << 1 | sign) << (f - length - 1);
                    for (std::uint32_t i = 0; i < 1u << (f - length - 1); ++i) fast.table[k][prefix + i] = entry;
                }
            }
        }
    });
    return fast;
}

}  // namespace

std::int32_t wmv_codec_version_of(std::uint32_t fourcc) {
    // Either letter case.
    std::uint32_t upper = 0;
    for (int i = 0; i < 4; ++i) {
        // The characters are taken from the low byte up and put back in the same place, so only
        // the case changes. Bytes other than a..z pass through unchanged.
        std::uint32_t c = (fourcc >> (8 * i)) & 0xFF;
        if (c >= 'a' && c <= 'z') c -= 'a' - 'A';
        upper |= c << (8 * i);
    }
    if (upper == WmvFourcc("WMV1")) return kWmvWmv1;
    if (upper == WmvFourcc("WMV2")) return kWmvWmv2;
    if (upper == WmvFourcc("WMV3")) return kWmvWmv3;
    if (upper == WmvFourcc("MP43")) return kWmvMsmpeg4v3;
    // 0 is the failure value that wmv_init_decoder_core tests for, so no codec version constant
    // may be 0.
    return 0;
}

// Resets the frame bookkeeping alone: buffers, tables and function slots are left as they are, and
// nothing is released.
void wmv_set_defaults(WmvDecoder* d) {
    d->frame_decoded = 0;
    d->frames_pending = 0;
    d->frame_count = 0;
    d->anchor_in_cur = 0;
    d->future_anchor_intra = 0;
    d->last_frame_skipped = 0;
    d->skip_output = 0;
    d->skip_copy_done = 0;
    d->b_frame_not_decoded = 0;
    d->output_in_display = 0;
    d->prev_output_in_display = 0;
    d->slice_setup_done = 0;
    d->slice_code = 0;
    d->coded_picture_type = 0;
    d->picture_type = 0;
}

void wmv_set_mv_range(WmvDecoder* d, std::int32_t index) {
    // An index outside 0..3 falls back to range 0, which keeps the table lookups below in bounds.
    if (index < 0 || index > 3) index = 0;
    d->mv_range_index = index;
    d->mv_range_bits_x = kWmvMvRangeBits[index][0];
    d->mv_range_bits_y = kWmvMvRangeBits[index][1];
    // For a width of n bits the range is half the span, 2^(n-1), and the mask keeps the low n
    // bits. With n = 9 the range is 256 and the mask 511.
    d->mv_range_x = 1 << (d->mv_range_bits_x - 1);
    d->mv_range_y = 1 << (d->mv_range_bits_y - 1);
    d->mv_mask_x = (2 << (d->mv_range_bits_x - 1)) - 1;
    d->mv_mask_y = (2 << (d->mv_range_bits_y - 1)) - 1;
}

// Chooses the kernels from integer_transform, mode_411 and the processor's SIMD level. It must run
// before wmv_install_decoders, which picks the coefficient reader from the coefs_16bit set here,
// and after codec_version is known, which decides the loop filter.
void wmv_install_transforms(WmvDecoder* d) {
    // Set ahead of the AC prediction layout at the end of this function, which depends on it.
    if (d->integer_transform) d->transform_integer_scan = 1;
    // The pointer is to the entry for 0, so a signed value can index it directly: clip_table[-300]
    // is 0 and clip_table[300] is 255. Values outside -5120..5119 would read past the table.
    d->clip_table = kClipTable.data() + 5120;
    d->pad_luma_borders = wmv_pad_luma_borders;
    d->pad_chroma_borders = wmv_pad_chroma_borders;
    d->block_pixel_dc = wmv_block_pixel_dc;
    const WmvKernelTable* k = wmv_kernel_table(SimdCaps().level);
    d->kernels = k;
    // The branches below fill different slots. Clearing these first means that a second call with
    // other flags leaves null in a slot it does not fill, not a kernel from the earlier choice.
    d->idct_inter_8x8 = nullptr;
    d->idct_inter_8x8_16 = nullptr;
    d->idct_8x4 = d->idct_4x8 = nullptr;
    d->idct_8x4_16 = d->idct_4x8_16 = nullptr;
    d->idct_4x4 = nullptr;
    d->idct_4x4_16 = nullptr;
    if (d->integer_transform) {
        d->idct_intra_8x8 = k->int_intra_8x8;
        d->idct_intra_dc = k->int_intra_dc;
        d->idct_inter_8x8_16 = k->int_inter_8x8;
        d->idct_inter_8x8_x8 = k->int_inter_8x8;
        d->idct_8x4_16 = k->int_8x4;
        d->idct_4x8_16 = k->int_4x8;
        d->idct_4x4_16 = k->int_4x4;
        d->coefs_16bit = 1;
    } else {
        d->idct_intra_8x8 = k->dct_intra_8x8;
        d->idct_intra_dc = k->dct_intra_dc;
        // The X8 slot gets the 16-bit kernel in both DCT cases, even where the ordinary 8 x 8 slot
        // below takes the other one.
        d->idct_inter_8x8_x8 = k->dct_inter_8x8_16;
        d->idct_4x4 = k->dct_4x4;
        // The 4:1:1 mode runs the DCT on 16-bit coefficients. The slots filled and coefs_16bit
        // have to agree, since the flag also selects the routine that writes the coefficients; the
        // 4 x 4 kernel is shared by both cases.
        if (d->mode_411) {
            d->idct_inter_8x8_16 = k->dct_inter_8x8_16;
            d->idct_8x4_16 = k->dct_8x4_16;
            d->idct_4x8_16 = k->dct_4x8_16;
            d->coefs_16bit = 1;
        } else {
            d->idct_inter_8x8 = k->dct_inter_8x8;
            d->idct_8x4 = k->dct_8x4;
            d->idct_4x8 = k->dct_4x8;
            d->coefs_16bit = 0;
        }
    }
    // WMV3 is never deblocked in the loop.
    if (d->codec_version == kWmvWmv3) {
        // Functions that do nothing, not null, so the edge filter slots can be called without
        // testing the version.
        d->loop_filter_h_edge = TypedNoOp<std::uint8_t*, std::int32_t, std::int32_t, std::int32_t>;
        d->loop_filter_v_edge = TypedNoOp<std::uint8_t*, std::int32_t, std::int32_t, std::int32_t>;
    } else {
        d->loop_filter_h_edge = wmv_loop_filter_h_edge;
        d->loop_filter_v_edge = wmv_loop_filter_v_edge;
    }
    // The integer transform reads its coefficients through transposed scans, so rows and columns
    // change places and the two cases mirror each other. Offset 8 is the second group of eight
    // values; a shift of 3 is a step of 8, one row of an 8 x 8 block, and a shift of 0 a step of
    // 1.
    if (d->transform_integer_scan) {
        d->ac_pred_offset_left = 0;
        d->ac_pred_offset_top = 8;
        d->ac_pred_shift_left = 0;
        d->ac_pred_shift_top = 3;
    } else {
        d->ac_pred_offset_left = 8;
        d->ac_pred_offset_top = 0;
        d->ac_pred_shift_left = 3;
        d->ac_pred_shift_top = 0;
    }
}

// Chooses scans, macroblock decoders and version rules from codec_version, integer_transform and
// coefs_16bit, so those must be settled first. The comparisons rely on the version constants
// rising in the order MS-MPEG4 v3, WMV1, WMV2, WMV3.
void wmv_install_decoders(WmvDecoder* d) {
    if (d->codec_version >= kWmvWmv2) {
        d->scan_8x4_dct = kWmvScan8x4;
        d->scan_4x8_dct = kWmvScan4x8;
        d->scan_8x4_integer = kWmvScan8x4T.data();
        d->scan_4x8_integer = kWmvScan4x8T.data();
        d->scan_4x4_dct = kWmvScan4x4;
        d->scan_4x4_integer = kWmvScan4x4T.data();
        // These two syntax elements are on for WMV2 and off for WMV3. Earlier versions do not
        // enter this branch, so the fields keep the value they had.
        d->skip_map_coded = d->codec_version == kWmvWmv2 ? 1 : 0;
        d->cbp_choice_coded = d->codec_version == kWmvWmv2 ? 1 : 0;
    }
    // In both branches scan_intra[i + 3] is the transpose of scan_intra[i], so adding 3 to a
    // scan's index turns it into its integer-transform form.
    if (d->codec_version < kWmvWmv1) {
        d->scan_intra[0] = kWmvScanZigzag;
        d->scan_intra[1] = kWmvScanAltHorizontal;
        d->scan_intra[2] = kWmvScanAltVertical;
        d->scan_intra[3] = kWmvScanZigzagT.data();
        d->scan_intra[4] = kWmvScanAltVertical;  // the transposes of AH and AV
        d->scan_intra[5] = kWmvScanAltHorizontal;
        d->scan_8x8_integer = kWmvScanZigzagT.data();
        d->scan_8x8 = kWmvScanZigzag;
        d->decode_intra_mb = wmv_decode_intra_mb_mp43;
    } else {
        d->scan_intra[0] = kWmvScanIntraNormal;
        d->scan_intra[1] = kWmvScanIntraHorizontal;
        d->scan_intra[2] = kWmvScanIntraVertical;
        d->scan_intra[3] = kWmvScanIntraNormalT.data();
        d->scan_intra[4] = kWmvScanIntraHorizontalT.data();
        d->scan_intra[5] = kWmvScanIntraVerticalT.data();
        d->scan_8x8_integer = kWmvScanInter8x8T.data();
        d->scan_8x8 = kWmvScanInter8x8;
        d->decode_intra_mb = wmv_decode_intra_mb;
    }
    // The scans in use start as the DCT ones and are replaced as a group below when the integer
    // transform is on. The flag is cleared in between, so a call after the transform was switched
    // off does not keep the old value.
    d->scan_inter_8x8 = d->scan_8x8;
    d->scan_8x4 = d->scan_8x4_dct;
    d->scan_4x8 = d->scan_4x8_dct;
    d->scan_4x4 = d->scan_4x4_dct;
    d->transform_integer_scan = 0;
    if (d->integer_transform) {
        d->scan_inter_8x8 = d->scan_8x8_integer;
        d->scan_8x4 = d->scan_8x4_integer;
        d->scan_4x8 = d->scan_4x8_integer;
        d->scan_4x4 = d->scan_4x4_integer;
        d->transform_integer_scan = 1;
    }
    // WMV3 alone gets a P picture decoder in this slot. The other versions get a function too, so
    // the slot is not null after this call.
    d->decode_p_picture = d->codec_version == kWmvWmv3 ? wmv_decode_p_picture : wmv_slot_picture_missing;
    d->decode_inter_block = wmv_slot_inter_block_missing;
    d->dc_pred_bias = d->codec_version >= kWmvWmv1 ? 1 : 0;
    // MS-MPEG4 version 3 streams add nothing to the run of escape mode 2
    // (its key frames decode only that way); the later versions add 1.
    d->escape_run_bias = d->codec_version >= kWmvWmv1 ? 1 : 0;
    // Reads coefs_16bit as wmv_install_transforms left it. The reader must write the coefficient
    // width that the installed inverse transforms expect.
    d->decode_block_coefs = d->coefs_16bit ? wmv_decode_coefs_integer : wmv_decode_coefs_dct;
    d->decode_intra_mb_header = wmv_decode_intra_mb_header;
    d->decode_inter_mb_header = wmv_slot_inter_mb_header_missing;
}

void wmv_init_mc_functions(WmvDecoder* d) {
    d->mc = wmv_mc_kernel_table(SimdCaps().level);
    d->mc_filter_bicubic = 1;
    d->overlap_filter_h = wmv_overlap_filter_h;
    d->overlap_filter_v = wmv_overlap_filter_v;
}

// Fills entries 1..62 of both tables, indexed by s - 1; entry 0 is not written. s is twice the
// quantiser plus a half-step bit, so h is the whole quantiser, 1..31. The result depends on
// codec_version and wmv3_dc_rule, so both must be set before the call.
void wmv_init_dequant_tables(WmvDecoder* d) {
    for (std::int32_t s = 2; s <= 63; ++s) {
        const std::int32_t h = s >> 1;
        std::int32_t dc = 0;
        // The DC step for quantisers 1 and 2 is 2 and 4 under rule 1, and 8 otherwise. Quantisers
        // up to 4 give 8, then it grows by half: 5 gives 8, 10 gives 11 and 31 gives 21.
        if (h <= 2 && d->wmv3_dc_rule == 1)
            dc = 2 * h;
        else if (h <= 4)
            dc = 8;
        else
            dc = h / 2 + 6;
        d->dequant_uniform[s - 1] = WmvDequantRecord{s, 0, s, -s, dc};
        // WMV3 adds the quantiser itself; the other versions add the nearest odd number not above
        // it, so 4 gives 3 and 5 gives 5. The third and fourth fields are the results for levels 1
        // and -1: outside WMV3, s = 8 gives the record 8, 3, 11, -11, with a DC step of 8.
        const std::int32_t r = d->codec_version == kWmvWmv3 ? h : (h % 2 ? h : h - 1);
        d->dequant_nonuniform[s - 1] = WmvDequantRecord{s, r, s + r, -(s + r), dc};
    }
}

// Stores addresses of members of this same decoder, so the decoder must stay where it is
// afterwards: in a copy these pointers would still lead to the original. The run and level arrays
// belong to the shared shapes and must not be freed.
void wmv_init_table_sets(WmvDecoder* d) {
    for (int k = 0; k < 8; ++k) {
        // An emptied list still gets a complete set, with the empty shape and no fast table, so
        // code that uses the set has to accept a null fast table.
        const WmvRunLevelShape& shape = WmvCodeCount(kWmvRlCodes[k]) ? kShapes[k] : kEmptyShape;
        d->rl_sets[k] = WmvRunLevelSet{&d->vlc_rl[k],
                                       shape.symbols,
                                       shape.last_nonfinal_symbol,
                                       shape.max_level_by_run,
                                       shape.max_level_by_run_final,
                                       shape.max_run_by_level,
                                       shape.max_run_by_level_final,
                                       shape.level_of_symbol,
                                       shape.run_of_symbol,
                                       WmvCodeCount(kWmvRlCodes[k]) ? TheFastEvents().table[k] : nullptr};
    }
    // The order of the picture's table choice is not that of the sets: choices 0, 1, 2 lead to
    // sets 2, 0, 4 for inter blocks, and the intra set is the next one up, 3, 1, 5. Sets 6 and 7
    // are not reached through these arrays.
    d->ac_table_sets[0] = &d->rl_sets[2];
    d->ac_table_sets[1] = &d->rl_sets[0];
    d->ac_table_sets[2] = &d->rl_sets[4];
    d->intra_ac_table_sets[0] = &d->rl_sets[3];
    d->intra_ac_table_sets[1] = &d->rl_sets[1];
    d->intra_ac_table_sets[2] = &d->rl_sets[5];
    d->vlc_mv_tables[0] = &d->vlc_mv_0;
    d->vlc_mv_tables[1] = &d->vlc_mv_1;
    for (int k = 0; k < 4; ++k) {
        d->vlc_dc_tables[k] = &d->vlc_dc[k];
        d->cbp_tables[k] = &d->vlc_cbpcy[k];
        d->mv_tables[k] = &d->vlc_mvdiff[k];
    }
    // Until a picture header chooses them.
    d->dc_vlc_luma = d->vlc_dc_tables[0];
    d->dc_vlc_chroma = d->vlc_dc_tables[1];
    for (int k = 0; k < 3; ++k) {
        d->picture_ac_sets[k] = d->ac_table_sets[0];
        d->picture_intra_ac_sets[k] = d->intra_ac_table_sets[0];
    }
    // The byte tables of the old-version vector symbols belong to the
    // missing vector tables.
    d->mv_symbol_x = nullptr;
    d->mv_symbol_y = nullptr;
}

namespace {

// One table to build: where it goes, its code list, and how many bits each of the three lookup
// levels takes.
struct VlcSpec {
    WmvVlcTable* table;
    const std::uint32_t* codes;
    std::int32_t widths[3];  // all 0: the default widths
};

// Stops at the first table that fails and reports any failure as lack of memory. Tables built by
// then stay in the decoder for wmv_free_buffers to release. A table added to this list must be
// added to ForEachTable as well, or it is neither cleared nor freed.
WmvStatus BuildTables(WmvDecoder* d) {
    const VlcSpec specs[] = {
        {&d->vlc_mv_0, kWmvMvCodes0, {6, 5, 6}},
        {&d->vlc_mv_1, kWmvMvCodes1, {5, 5, 5}},
        {&d->vlc_intra_cbp, kWmvIntraCbpCodes, {6, 3, 4}},
        {&d->vlc_inter_mb[0], kWmvInterMbCodes[0], {7, 6, 8}},
        {&d->vlc_inter_mb[1], kWmvInterMbCodes[1], {9, 7, 8}},
        {&d->vlc_inter_mb[2], kWmvInterMbCodes[2], {7, 6, 7}},
        {&d->vlc_inter_mb[3], kWmvInterMbCodes[3], {6, 6, 5}},
        {&d->vlc_dc[0], kWmvDcCodes[0], {8, 8, 8}},
        {&d->vlc_dc[1], kWmvDcCodes[1], {8, 7, 8}},
        {&d->vlc_dc[2], kWmvDcCodes[2], {9, 9, 8}},
        {&d->vlc_dc[3], kWmvDcCodes[3], {9, 8, 8}},
        {&d->vlc_rl[0], kWmvRlCodes[0], {6, 5, 4}},
        {&d->vlc_rl[1], kWmvRlCodes[1], {7, 4, 4}},
        {&d->vlc_rl[2], kWmvRlCodes[2], {7, 4, 4}},
        {&d->vlc_rl[3], kWmvRlCodes[3], {5, 4, 4}},
        {&d->vlc_rl[4], kWmvRlCodes[4], {3, 6, 3}},
        {&d->vlc_rl[5], kWmvRlCodes[5], {3, 6, 3}},
        {&d->vlc_rl[6], kWmvRlCodes[6], {6, 6, 4}},
        {&d->vlc_rl[7], kWmvRlCodes[7], {8, 8, 7}},
        {&d->vlc_cbpcy[0], kWmvCbpcyCodes0, {5, 4, 4}},
        {&d->vlc_cbpcy[1], kWmvCbpcyCodes1, {5, 5, 4}},
        {&d->vlc_cbpcy[2], kWmvCbpcyCodes2, {5, 4, 4}},
        {&d->vlc_cbpcy[3], kWmvCbpcyCodes3, {3, 3, 3}},
        {&d->vlc_mvdiff[0], kWmvMvDiffCodes[0], {5, 5, 4}},
        {&d->vlc_mvdiff[1], kWmvMvDiffCodes[1], {5, 5, 4}},
        {&d->vlc_mvdiff[2], kWmvMvDiffCodes[2], {4, 4, 4}},
        {&d->vlc_mvdiff[3], kWmvMvDiffCodes[3], {5, 5, 5}},
        {&d->vlc_subblkpat[0], kWmvSubblkpatCodes[0], {0, 0, 0}},
        {&d->vlc_subblkpat[1], kWmvSubblkpatCodes[1], {0, 0, 0}},
        {&d->vlc_subblkpat[2], kWmvSubblkpatCodes[2], {0, 0, 0}},
        {&d->vlc_ttmb[0], kWmvTtmbCodes[0], {0, 0, 0}},
        {&d->vlc_ttmb[1], kWmvTtmbCodes[1], {0, 0, 0}},
        {&d->vlc_ttmb[2], kWmvTtmbCodes[2], {0, 0, 0}},
        {&d->vlc_ttblk[0], kWmvTtblkCodes[0], {0, 0, 0}},
        {&d->vlc_ttblk[1], kWmvTtblkCodes[1], {0, 0, 0}},
        {&d->vlc_ttblk[2], kWmvTtblkCodes[2], {0, 0, 0}},
    };
    for (const VlcSpec& s : specs) {
        // Decided from the original widths, because raising the first to 9 would turn all zeros
        // into 9, 0, 0 and hide the request for defaults. Widths 3, 6, 3 become 9, 6, 3.
        const bool defaults = s.widths[0] == 0;
        // A first level of at least 9 bits ends most lookups there; the
        // symbols are the same with any widths.
        const std::int32_t widths[3] = {std::max<std::int32_t>(s.widths[0], 9), s.widths[1], s.widths[2]};
        if (wmv_vlc_build(s.table, d->owner, s.codes, defaults ? nullptr : widths, 3) != kWmvVlcOk)
            return WMV_ERR_NO_MEMORY;
    }
    return WMV_OK;
}

// Every code table of the decoder.
template <typename Fn>
void ForEachTable(WmvDecoder* d, Fn fn) {
    for (WmvVlcTable* t : {&d->vlc_mv_0, &d->vlc_mv_1, &d->vlc_intra_cbp}) fn(t);
    // The groups are plain pointers here, so their lengths are written out: four tables in each of
    // these, three in the next ones. The counts must follow the array sizes in WmvDecoder.
    for (WmvVlcTable* group : {d->vlc_inter_mb, d->vlc_dc, d->vlc_cbpcy, d->vlc_mvdiff}) {
        for (int i = 0; i < 4; ++i) fn(&group[i]);
    }
    for (WmvVlcTable* group : {d->vlc_subblkpat, d->vlc_ttmb, d->vlc_ttblk}) {
        for (int i = 0; i < 3; ++i) fn(&group[i]);
    }
    for (WmvVlcTable& t : d->vlc_rl) fn(&t);
}

}  // namespace

// The steps depend on each other: version, transforms, decoders, buffers, then tables. On failure
// it returns at once and leaves what was allocated in the decoder, so the caller releases it with
// wmv_free_decoder. d->owner must already be set, as the table builds and the X8 model take it.
WmvStatus wmv_init_decoder_core(WmvDecoder* d, std::uint32_t fourcc, std::int32_t frame_rate, std::int32_t width,
                                std::int32_t height) {
    wmv_set_defaults(d);
    d->mb_rows_per_slice = 1;
    d->skip_bit_coded = 1;
    d->escape3_lengths_pending = 1;
    d->frame_rate_int = frame_rate;
    d->max_b_frames = 0;
    d->old_bitstream = 0;
    d->rtm_flag = 0;
    d->output_frame = nullptr;
    // Comes before the first return, so that even an unsupported FOURCC leaves the tables in their
    // cleared state for a later release.
    ForEachTable(d, wmv_vlc_clear);

    d->codec_version = wmv_codec_version_of(fourcc);
    if (d->codec_version == 0) return WMV_ERR_UNSUPPORTED_FOURCC;
    // Has to precede wmv_init_dequant_tables, which reads wmv3_dc_rule for the small DC steps.
    if (d->codec_version == kWmvWmv3) {
        d->wmv3_mode = 1;
        d->qpel_enabled = 0;
        d->wmv3_dc_rule = 1;
    }
    d->slices_per_picture = 1;
    wmv_install_transforms(d);
    wmv_install_decoders(d);

    WmvStatus s = wmv_alloc_picture_buffers(d, width, height);
    if (s != WMV_OK) return s;
    wmv_init_intra_pred_links(d);
    wmv_compute_slice_geometry(d);
    if (wmv_alloc_loop_filter_masks(d) != WMV_OK) return WMV_ERR_NO_MEMORY;

    // Points into the decoder itself, one more reason why it must not be moved once initialised.
    d->bit_reader = &d->bit_reader_owned;
    d->coef_block = d->coef_block_base;
    d->quantizer = 0;
    wmv_init_dequant_tables(d);
    wmv_init_mc_functions(d);
    d->output_frame = d->cur_frame;

    s = BuildTables(d);
    if (s != WMV_OK) return s;

    if (d->codec_version == kWmvWmv2 || d->codec_version == kWmvWmv3) {
        d->x8_state = wmv_create_x8_model(d->owner);
        d->x8_decoder = wmv_create_x8_decoder();
        // Two columns for each macroblock, as it is two 8-sample blocks wide: 20 macroblocks give
        // 40.
        d->x8_rows = wmv_create_x8_rows(2 * d->mb_width, 2);
        // Tested after all three calls, when each result is already stored in the decoder, so
        // wmv_free_buffers can release those that succeeded.
        if (!d->x8_state || !d->x8_decoder || !d->x8_rows) return WMV_ERR_NO_MEMORY;
        // Points at the entry for 0; the valid indices are -384..639.
        d->x8_decoder->sample_clip = kIdentityTable.data() + 384;
        wmv_update_geometry(d);
    }
    if (d->codec_version == kWmvWmv3) d->decode_p_picture = wmv_decode_p_picture;
    wmv_init_table_sets(d);
    return WMV_OK;
}

WmvStatus wmv_init_decoder(WmvDecoder* d, WmvInput* owner, std::uint32_t fourcc, float frame_rate,
                           std::uint32_t bit_rate, std::int32_t width, std::int32_t height,
                           std::int32_t postproc_level, std::int32_t interlace) {
    d->owner = owner;
    // The float's integer part, kept in range.
    const std::int32_t fps = frame_rate > 0 && frame_rate < 1e6f ? static_cast<std::int32_t>(frame_rate) : 0;
    WmvStatus s = wmv_init_decoder_core(d, fourcc, fps, width, height);
    if (s != WMV_OK) return s;
    // The dither index tables are constant data.
    s = wmv_init_color_tables(d);
    if (s != WMV_OK) return s;
    d->frames_pending = 0;
    d->fourcc = fourcc;
    d->frame_rate = frame_rate;
    d->bit_rate = bit_rate;
    d->postproc_level = postproc_level;
    // Accepts 0 and 2; any other value, such as 1, becomes 0.
    d->out_interlace = (interlace == 0 || interlace == 2) ? interlace : 0;
    // Copies the geometry for the output side, so it has to follow wmv_init_decoder_core, which
    // sets it up. The row steps cover one macroblock row: 16 luma lines and 8 chroma lines.
    d->out_width = d->width;
    d->out_height = d->height;
    d->out_luma_stride = d->luma_stride;
    d->out_luma_mb_row_step = 16 * d->luma_stride;
    d->out_luma_rows = d->luma_rows;
    d->out_chroma_stride = d->chroma_stride;
    d->out_chroma_block_row_step = 8 * d->chroma_stride;
    d->out_chroma_rows = d->chroma_rows;
    // 1 when the planes have no border or padding, so that picture rows follow each other without
    // a gap.
    d->out_is_unpadded = (d->width == d->luma_stride && d->height == d->luma_rows) ? 1 : 0;
    d->out_mb_width = d->padded_width / 16;
    d->out_mb_height = d->padded_height / 16;
    d->out_mb_count = d->out_mb_width * d->out_mb_height;
    d->identity_table = kIdentityTable.data() + 384;
    return WMV_OK;
}

// Releases what the decoder holds and ends by assigning a default WmvDecoder. Frames, X8 objects,
// code tables and filter masks have their own release functions and must go before that
// assignment, which would lose their pointers. Afterwards owner and all settings are gone too, so
// the decoder needs a full wmv_init_decoder before further use.
void wmv_free_buffers(WmvDecoder* d) {
    for (WmvFrame& f : d->frames) wmv_free_frame(&f);
    d->mb_info.reset();
    d->mb_skip_bits.reset();
    d->mb_row_buf.reset();
    d->mb_edge_masks.reset();
    d->mb_b_info.reset();
    d->mb_row_mv.reset();
    d->intra_pred_blocks.reset();
    d->intra_pred_links.reset();
    wmv_free_x8_model(d->x8_state);
    wmv_free_x8_decoder(d->x8_decoder);
    wmv_free_x8_rows(d->x8_rows);
    d->x8_state = nullptr;
    d->x8_decoder = nullptr;
    d->x8_rows = nullptr;
    ForEachTable(d, wmv_vlc_free);
    wmv_free_loop_filter_masks(d);
    d->block_mv_x.reset();
    d->block_mv_y.reset();
    d->mb_mv_x.reset();
    d->mb_mv_y.reset();
    d->wmv3_mb_scratch.reset();
    d->aligned_block_alloc.reset();
    d->overlap_alloc.reset();
    d->wmv3_intra_pred.reset();
    for (auto& a : d->mv_411) a.reset();
    d->colocated_mv.reset();
    d->b411_work_alloc.reset();
    d->resample_line_alloc.reset();
    *d = WmvDecoder{};
}

void wmv_free_decoder(WmvDecoder* d) {
    // Must come first: wmv_free_buffers resets the whole structure, and the colour tables could no
    // longer be found through it.
    wmv_free_color_tables(d);
    wmv_free_buffers(d);
}
