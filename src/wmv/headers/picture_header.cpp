// The picture header: the skeleton every version shares, the complete
// syntax of WMV3 pictures (Simple and Main profile pictures of SMPTE 421M),
// the DQUANT elements and the slice set-up.
#include "image/image_buffer.h"
#include "wmv/tables/picture_codes.h"
#include "wmv/wmv_layers.h"

namespace {

std::uint32_t Bits(WmvDecoder* d, std::uint32_t n) { return wmv_read_bits(d->bit_reader, n); }
bool Failed(const WmvDecoder* d) { return d->bit_reader->status != kWmvReaderOk; }

// 0, 10, 11 give 0, 1, 2.
std::uint32_t ThreeValue(WmvDecoder* d) { return Bits(d, 1) ? 1 + Bits(d, 1) : 0; }

// Counts 0 bits before a 1, reading at most `max` bits.
std::int32_t LeadingZeros(WmvDecoder* d, std::int32_t max) {
    std::int32_t n = 0;
    while (n < max && Bits(d, 1) == 0) ++n;
    return n;
}

// Derives motion type flags from the plane last decoded into mb_flags, so it has to run before
// another plane overwrites that bit.
void SetMvTypeFromPlane(WmvDecoder* d, std::uint8_t (*value)(std::uint32_t flags)) {
    for (std::int32_t i = 0; i < d->mb_count; ++i) d->mb_info[static_cast<std::size_t>(i)].mv_type_flags = value(d->mb_info[static_cast<std::size_t>(i)].mb_flags);
}

// The WMV3 prefix, picture type and B fraction; -100 for the invalid
// fraction code.
WmvStatus Wmv3Type(WmvDecoder* d, std::int32_t* type) {
    if (d->frame_interp) d->interp_frame_bit = Bits(d, 1);
    Bits(d, 2);  // FRMCNT
    if (d->range_reduction) d->range_reduced_picture = Bits(d, 1);
    if (Bits(d, 1)) {
        *type = kWmvPictureP;
        return WMV_OK;
    }
    if (d->max_b_frames == 0 || Bits(d, 1)) {
        *type = kWmvPictureI;
        return WMV_OK;
    }
    *type = kWmvPictureB;
    const std::uint32_t v = Bits(d, 3);
    if (v < 7) {
        wmv_set_b_fraction(d, static_cast<std::int32_t>(v), 0);
        return WMV_OK;
    }
    // Code 7 escapes to four more bits, and 112 + w is the whole seven-bit code, 7 * 16 + w: w = 3
    // gives 115. A w of 15 carries no fraction but marks a B picture to be decoded as intra.
    const std::uint32_t w = Bits(d, 4);
    if (w == 14) return WMV_ERR_BITSTREAM;
    if (w == 15) {
        d->intra_only_flag = 1;
        return WMV_OK;
    }
    wmv_set_b_fraction(d, static_cast<std::int32_t>(112 + w), 1);
    return WMV_OK;
}

WmvStatus Wmv3Elements(WmvDecoder* d, std::uint32_t pq_index) {
    d->pq_index = static_cast<std::int32_t>(pq_index);
    d->half_step = pq_index <= 8 ? Bits(d, 1) : 0;
    if (d->quantizer_explicit_bit) d->quantizer_uniform = Bits(d, 1);
    std::int32_t q = static_cast<std::int32_t>(pq_index);
    // An implicit quantiser derives both the uniform choice and q from the index, overriding a
    // uniform bit read above. With an explicit one, q is the index itself.
    if (!d->quantizer_explicit) {
        d->quantizer_uniform = pq_index <= 8 ? 1 : 0;
        q = kWmvImplicitQuantizer[pq_index & 31];
    }
    // Overlap depends on the effective q, not on the index. It also moves the default DC
    // predictors from 128 to 0, so the two must change together.
    d->overlap_picture = (d->overlap && q >= 9) ? 1 : 0;
    if (d->coded_picture_type == kWmvPictureB && !d->intra_only_flag) d->overlap_picture = 0;
    const std::int16_t dc = d->overlap_picture ? 0 : 128;
    for (std::int16_t* rec : {d->intra_pred_default_luma, d->intra_pred_default_chroma}) {
        rec[0] = dc;
        rec[8] = dc;
    }
    d->dequant_tables = d->quantizer_uniform ? d->dequant_uniform : d->dequant_nonuniform;
    d->quantizer = q;
    if (q < 1 || q > 31) return WMV_ERR_HEADER;
    if (pq_index <= 8) {
        d->ac_table_sets[0] = &d->rl_sets[7];
        d->intra_ac_table_sets[0] = &d->rl_sets[6];
    }
    if (d->extended_mv) {
        // Unary code of at most three bits: 0, 10, 110, 111 give 0, 1, 2, 3.
        std::int32_t index = static_cast<std::int32_t>(Bits(d, 1));
        if (index == 1) index += static_cast<std::int32_t>(Bits(d, 1));
        if (index == 2) index += static_cast<std::int32_t>(Bits(d, 1));
        wmv_set_mv_range(d, index);
    }
    // The coded type is still B for an intra-only picture, so neither kind of B picture carries a
    // resolution; both keep the current one.
    if (d->multires && d->coded_picture_type != kWmvPictureB) {
        d->resolution_index = static_cast<std::int32_t>(Bits(d, d->mode_411 ? 1 : 2));
        if (d->resolution_index != 0) {
            wmv_select_resolution(d, d->resolution_index);
            wmv_update_geometry(d);
        }
    }
    if (d->y411_flag) {
        d->field_bitplane_coded = Bits(d, 1);
        // A field plane that is not raw sets mv_type_flags to 0 or 2. The coded bit also tells the
        // inter header not to clear them again.
        if (d->field_bitplane_coded) {
            if (wmv_decode_bitplane(d, BITPLANE_FIELD) == WMV_ERR_STREAM) return WMV_ERR_STREAM;
            if (d->mvtype_bitplane_mode != BITPLANE_RAW)
                SetMvTypeFromPlane(d, [](std::uint32_t f) { return static_cast<std::uint8_t>(2 * (f & kWmvMbSkipped)); });
        } else {
            SetMvTypeFromPlane(d, [](std::uint32_t) { return std::uint8_t{0}; });
        }
    }
    if (d->picture_type == kWmvPictureP) {
        const WmvStatus s = wmv_decode_wmv3_inter_header(d);
        if (s != WMV_OK) return s;
        if (d->transtab_flag) d->per_mb_ac_table = Bits(d, 1);
        if (!d->per_mb_ac_table) {
            d->ac_table_index = ThreeValue(d);
            for (auto& i : d->intra_ac_table_index) i = d->ac_table_index;
        }
        d->dc_table_index = Bits(d, 1);
        if (d->coded_picture_type == kWmvPictureP) d->rounding_control ^= 1;
        return Failed(d) ? WMV_ERR_HEADER : WMV_OK;
    }
    // WMV3 does not look at the slice code, so 0 will do and the call cannot fail.
    wmv_setup_slices(d, 0);
    wmv_decode_intra_extension(d);
    if (Failed(d)) return WMV_OK;
    if (!d->x8_picture) {
        if (d->transtab_flag) d->per_mb_ac_table = Bits(d, 1);
        if (!d->per_mb_ac_table) {
            d->ac_table_index = ThreeValue(d);
            const std::uint32_t luma = ThreeValue(d);
            for (auto& i : d->intra_ac_table_index) i = luma;
        }
        d->dc_table_index = Bits(d, 1);
    }
    if (d->mode_411 && d->dquant) {
        wmv_decode_picture_dquant(d, 0);
    } else {
        d->dquant_frame = 0;
        d->dquant_bilevel = 0;
        d->dquant_edges = 0;
        d->alt_quantizer = d->quantizer;
    }
    d->rounding_control = 1;
    return Failed(d) ? WMV_ERR_HEADER : WMV_OK;
}

}  // namespace

WmvStatus wmv_decode_picture_header(WmvDecoder* d) {
    // Cleared before the type is read, because Wmv3Type only sets it.
    d->intra_only_flag = 0;
    std::int32_t type = 0;
    if (d->codec_version == kWmvWmv3) {
        const WmvStatus s = Wmv3Type(d, &type);
        if (s != WMV_OK) return s;
    } else if (d->codec_version == kWmvWmv2) {
        type = static_cast<std::int32_t>(Bits(d, 1));
    } else {
        type = static_cast<std::int32_t>(Bits(d, 2));
    }
    d->coded_picture_type = type;
    // coded_picture_type keeps what the stream said, while picture_type says how to decode it: B
    // becomes P, and an intra-only B becomes I. Code that must tell B from P has to look at the
    // coded type.
    if (d->intra_only_flag)
        d->picture_type = kWmvPictureI;
    else
        d->picture_type = type == kWmvPictureB ? kWmvPictureP : type;
    if (d->picture_type != kWmvPictureI && d->picture_type != kWmvPictureP) return WMV_ERR_STREAM;
    if ((d->codec_version == kWmvWmv2 || d->codec_version == kWmvWmv3) && d->picture_type == kWmvPictureI) {
        Bits(d, 7);  // buffer fullness
        if (Failed(d)) return WMV_ERR_HEADER;
    }
    const std::uint32_t pq_index = Bits(d, 5);
    if (Failed(d)) return WMV_ERR_HEADER;
    // WMV3 leaves here because its index may still pass through the implicit table; in the other
    // versions the index is the quantiser.
    if (d->codec_version == kWmvWmv3) return Wmv3Elements(d, pq_index);
    d->quantizer = static_cast<std::int32_t>(pq_index);
    d->dequant_tables = d->dequant_nonuniform;
    if (d->quantizer < 1 || d->quantizer > 31) return WMV_ERR_HEADER;
    // The rest of the MS-MPEG4, WMV1 and WMV2 headers.
    return wmv_decode_legacy_header(d);
}

// Expects the quantiser, the picture types and field_bitplane_coded to be set. The bitplanes share
// one flag bit, so their order matters: motion type and direct bits are copied out first, and the
// skip plane comes last so that its bits stay in mb_flags.
WmvStatus wmv_decode_wmv3_inter_header(WmvDecoder* d) {
    d->intensity_comp = 0;
    if (d->coded_picture_type == kWmvPictureP) {
        if (d->mode_411) {
            d->mv_mode = MVMODE_1MV;
            d->intensity_comp = Bits(d, 1);
        } else {
            const int row = d->quantizer <= 12 ? 0 : 1;
            // The zeros before the first 1, at most four, pick the column; the quantiser picks the
            // row. A negative entry announces intensity compensation, and a second code of at most
            // three bits then gives the real mode.
            const std::int32_t code = LeadingZeros(d, 4);
            if (kWmvMvModeTable[row][code] < 0) {
                d->intensity_comp = 1;
                d->mv_mode = kWmvMvMode2Table[row][LeadingZeros(d, 3)];
            } else {
                d->mv_mode = kWmvMvModeTable[row][code];
            }
        }
        if (d->intensity_comp) {
            if (d->profile == 0) return WMV_ERR_STREAM;
            d->lum_scale = static_cast<std::int32_t>(Bits(d, 6));
            d->lum_shift = static_cast<std::int32_t>(Bits(d, 6));
        }
    } else {
        d->mv_mode = d->mode_411 ? MVMODE_1MV : (Bits(d, 1) ? MVMODE_1MV : MVMODE_1MV_HALFPEL_BILINEAR);
    }
    for (std::int32_t i = 0; i < d->mb_count; ++i) d->mb_skip_bits[static_cast<std::size_t>(i)] = 0;
    if (d->mv_mode == MVMODE_MIXED) {
        const WmvStatus s = wmv_decode_bitplane(d, BITPLANE_MVTYPE);
        if (s != WMV_OK) return s;
        if (d->mvtype_bitplane_mode != BITPLANE_RAW)
            SetMvTypeFromPlane(d, [](std::uint32_t f) { return static_cast<std::uint8_t>(f & kWmvMbSkipped); });
    } else if (!d->field_bitplane_coded) {
        SetMvTypeFromPlane(d, [](std::uint32_t) { return std::uint8_t{0}; });
    }
    if (d->coded_picture_type == kWmvPictureB) {
        wmv_decode_bitplane(d, BITPLANE_DIRECT);
        if (d->direct_bitplane_mode != BITPLANE_RAW) {
            for (std::int32_t i = 0; i < d->mb_count; ++i) {
                WmvMbInfo& mb = d->mb_info[static_cast<std::size_t>(i)];
                // Copied now, because the skip plane decoded next reuses this bit.
                mb.b_mode_flags = (mb.b_mode_flags & ~kWmvMbBTypeMask) | (mb.mb_flags & kWmvMbSkipped);
            }
        }
    }
    const WmvStatus s = wmv_decode_bitplane(d, BITPLANE_SKIP);
    if (s != WMV_OK) return s;
    d->skip_bit_coded = 1;
    if (d->x8_state) wmv_restart_x8_model(d->x8_state);
    d->mv_table_index = Bits(d, 2);
    d->mv_table = d->mv_tables[d->mv_table_index];
    d->cbp_table = d->cbp_tables[Bits(d, 2)];
    if (d->dquant) wmv_decode_picture_dquant(d, 1);
    if (d->variable_size_transform) {
        // A 0 leaves the transform type to each macroblock; a 1 is followed by two bits that
        // choose one type for the whole picture.
        const std::uint32_t ttmbf = Bits(d, 1);
        if (d->bit_reader->status == kWmvReaderFailed) return WMV_OK;
        if (ttmbf == 0) {
            d->transform_type_per_mb = 1;
        } else {
            d->transform_type_per_mb = 0;
            d->frame_transform_type = kWmvTtfrmTransform[Bits(d, 2)];
            if (d->bit_reader->status == kWmvReaderFailed) return WMV_OK;
        }
    }
    return WMV_OK;
}

// With dquant 2 the edges are fixed and just the quantiser is read. Otherwise a picture bit and a
// two-bit profile decide first, and a 0 picture bit leaves alt_quantizer unchanged.
void wmv_decode_picture_dquant(WmvDecoder* d, std::int32_t) {
    if (d->dquant == 2) {
        d->dquant_frame = 1;
        d->dquant_edges = kWmvMbEdgeAll;
    } else {
        d->dquant_bilevel = 0;
        d->dquant_edges = 0;
        d->dquant_frame = Bits(d, 1);
        if (!d->dquant_frame) return;
        switch (Bits(d, 2)) {
        case 0:  // all four edges
            d->dquant_edges = kWmvMbEdgeAll;
            break;
        case 1: {  // two adjacent edges
            const std::uint32_t e = Bits(d, 2);
            // Each step of e shifts the left and top pair one edge further round. The fourth pair,
            // bottom with left, wraps past the end, so a shift cannot produce it.
            d->dquant_edges = e < 3 ? (kWmvMbEdgeLeft | kWmvMbEdgeTop) << e : kWmvMbEdgeBottom | kWmvMbEdgeLeft;
            break;
        }
        case 2:  // one edge
            d->dquant_edges = 1u << Bits(d, 2);
            break;
        default:  // every macroblock
            d->dquant_bilevel = Bits(d, 1);
            break;
        }
        // With neither edges nor the bilevel bit, no alternate quantiser is read here and
        // alt_quantizer keeps its value.
        if (!d->dquant_bilevel && !d->dquant_edges) return;
    }
    d->alt_quantizer = wmv_decode_quant_diff(d, 1);
}

WmvStatus wmv_decode_intra_extension(WmvDecoder* d) {
    if (d->codec_version == kWmvWmv2 || d->codec_version == kWmvWmv3) {
        // Without X8 the picture keeps the bit it had.
        if (d->x8_intra) d->x8_picture = Bits(d, 1);
        return WMV_OK;
    }
    return wmv_decode_legacy_intra_extension(d);
}

WmvStatus wmv_setup_slices(WmvDecoder* d, std::int32_t code) {
    // Later calls keep the first layout while this flag is set. A rejected code leaves it clear,
    // so the next call tries again.
    if (d->slice_setup_done) return WMV_OK;
    if (d->codec_version == kWmvWmv2) {
        TypedNoOp<>();
        if (code == 0) return WMV_ERR_STREAM;
        // The code is the number of slices: 15 macroblock rows with code 4 give 3 rows each.
        d->mb_rows_per_slice = d->mb_height / code;
    } else if (d->codec_version != kWmvWmv3) {
        if (d->codec_version == kWmvWmv1) TypedNoOp<>();
        // Code 23 means one slice: code 24 with 30 rows gives 30 / 2 = 15. The check also keeps
        // the divisor above 0.
        if (code < 23) return WMV_ERR_STREAM;
        d->mb_rows_per_slice = d->mb_height / (code - 22);
    }
    // A divisor above the macroblock rows would leave no row in a slice.
    if (d->mb_rows_per_slice < 1) d->mb_rows_per_slice = 1;
    d->slice_setup_done = 1;
    return WMV_OK;
}
