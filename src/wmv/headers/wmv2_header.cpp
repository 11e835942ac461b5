// WMV2: the extended header carried as codec private data, and the picture
// header's WMV2 branch past the picture type and quantiser (the table
// selections, and for P pictures the skip map, the coded-block-pattern table
// choice, the quarter-pel bit and the transform-type elements).
#include "wmv/wmv_layers.h"

namespace {

std::uint32_t Bits(WmvDecoder* d, std::uint32_t n) { return wmv_read_bits(d->bit_reader, n); }
// True for any status but OK, while DeliveryFailed below singles out kWmvReaderFailed. The picture
// header reports the wider condition as an error; the field readers use the narrower one to fall
// back to a default.
bool Failed(const WmvDecoder* d) { return d->bit_reader->status != kWmvReaderOk; }
bool DeliveryFailed(const WmvDecoder* d) { return d->bit_reader->status == kWmvReaderFailed; }

// 0, 10, 11 give 0, 1, 2.
std::uint32_t ThreeValue(WmvDecoder* d) { return Bits(d, 1) ? 1 + Bits(d, 1) : 0; }

// The coded-block-pattern table by quantiser class (rows) and code.
constexpr int kCbpTableChoice[3][3] = {{1, 3, 2}, {2, 1, 3}, {3, 2, 1}};

// Without transtab_flag no bit is read and per_mb_ac_table keeps the value it had. When tables are
// chosen per macroblock, no picture-wide index follows in the stream and the old indices stay in
// place.
void ReadTableSelection(WmvDecoder* d, bool separate_intra) {
    if (d->transtab_flag) d->per_mb_ac_table = Bits(d, 1);
    if (!d->per_mb_ac_table) {
        d->ac_table_index = ThreeValue(d);
        const std::uint32_t intra = separate_intra ? ThreeValue(d) : d->ac_table_index;
        for (auto& i : d->intra_ac_table_index) i = intra;
    }
}

}  // namespace

// Takes 25 bits in fixed order (5 + 11, six flags, 3), so a field can't be moved without shifting
// those after it.
WmvStatus wmv_decode_wmv2_extended_header(WmvDecoder* d) {
    d->frame_rate_int = static_cast<std::int32_t>(Bits(d, 5));
    d->bit_rate_kbps = static_cast<std::int32_t>(Bits(d, 11));
    d->qpel_enabled = Bits(d, 1);
    d->loop_filter = Bits(d, 1);
    d->variable_size_transform = Bits(d, 1);
    d->x8_intra = Bits(d, 1);
    d->top_left_mv_flag = Bits(d, 1);
    d->transtab_flag = Bits(d, 1);
    d->slice_code = static_cast<std::int32_t>(Bits(d, 3));
    // slice_code later goes to wmv_setup_slices, so a failed reader leaves zero here and not a
    // leftover value.
    if (DeliveryFailed(d)) d->slice_code = 0;
    d->mc_rounding_enabled = 1;
    return WMV_OK;
}

// Quantiser 15 with code 0 takes the middle row and gives table 2. Codes above 2 count as 2, which
// keeps the index inside the table.
int wmv_wmv2_cbp_table_choice(std::int32_t quantizer, std::uint32_t code) {
    const int row = quantizer <= 10 ? 0 : quantizer <= 20 ? 1 : 2;
    return kCbpTableChoice[row][code > 2 ? 2 : code];
}

void wmv_decode_skip_map(WmvDecoder* d) {
    WmvMbInfo* mb = d->mb_info.get();
    const std::int32_t w = d->mb_width;
    const std::int32_t h = d->mb_height;
    auto set = [&](std::int32_t c, std::int32_t r, std::uint32_t bit) {
        WmvMbInfo& m = mb[static_cast<std::ptrdiff_t>(r) * w + c];
        // The bit is stored unshifted, so this relies on kWmvMbSkipped being bit 0. The other
        // flags of the macroblock survive.
        m.mb_flags = (m.mb_flags & ~kWmvMbSkipped) | (bit & kWmvMbSkipped);
    };
    switch (d->skip_map_type) {
    case 0:
        for (std::int32_t r = 0; r < h; ++r)
            for (std::int32_t c = 0; c < w; ++c) set(c, r, Bits(d, 1));
        break;
    case 1:
        for (std::int32_t r = 0; r < h; ++r) {
            // A leading 1 marks the whole row as skipped and ends it; after a 0 comes one bit per
            // macroblock. A row of four costs one bit or five.
            const bool all = Bits(d, 1) != 0;
            for (std::int32_t c = 0; c < w; ++c) set(c, r, all ? 1u : Bits(d, 1));
        }
        break;
    default:
        // The same scheme by columns: the outer loop must run over columns, as that is the bit
        // order.
        for (std::int32_t c = 0; c < w; ++c) {
            const bool all = Bits(d, 1) != 0;
            for (std::int32_t r = 0; r < h; ++r) set(c, r, all ? 1u : Bits(d, 1));
        }
        break;
    }
}

void wmv_decode_wmv2_inter_elements(WmvDecoder* d) {
    const std::uint32_t t = Bits(d, 2);
    if (t == 0) {
        d->skip_bit_coded = 0;
    } else {
        d->skip_bit_coded = 1;
        // Codes 1, 2 and 3 become map types 0, 1 and 2 (plain, by rows, by columns).
        d->skip_map_type = t - 1;
        wmv_decode_skip_map(d);
    }
    // The table row depends on d->quantizer, which must already hold this picture's value.
    if (d->cbp_choice_coded)
        d->cbp_table = &d->vlc_inter_mb[wmv_wmv2_cbp_table_choice(d->quantizer, ThreeValue(d))];
    if (d->qpel_enabled) d->qpel_picture = Bits(d, 1);
    if (d->variable_size_transform) {
        const std::uint32_t per_picture = Bits(d, 1);
        if (DeliveryFailed(d)) return;
        if (per_picture) {
            d->transform_type_per_mb = 0;
            d->frame_transform_type = static_cast<std::int32_t>(ThreeValue(d));
            if (DeliveryFailed(d)) d->frame_transform_type = 0;
        } else {
            d->transform_type_per_mb = 1;
        }
    }
}

WmvStatus wmv_decode_wmv2_header(WmvDecoder* d) {
    if (d->coded_picture_type == kWmvPictureI) {
        const WmvStatus s = wmv_setup_slices(d, d->slice_code);
        if (s != WMV_OK) return s;
        wmv_decode_intra_extension(d);
        if (Failed(d)) return WMV_OK;
        d->inter_intra_pred = 0;
        if (!d->x8_picture) {
            ReadTableSelection(d, true);
            d->dc_table_index = Bits(d, 1);
        }
        d->dquant_frame = 0;
        d->dquant_bilevel = 0;
        d->dquant_edges = 0;
        // With the three dquant fields off, the alternative quantiser simply equals the main one.
        d->alt_quantizer = d->quantizer;
        d->rounding_control = 1;
        return Failed(d) ? WMV_ERR_HEADER : WMV_OK;
    }
    wmv_decode_legacy_inter_header(d);
    ReadTableSelection(d, false);
    d->dc_table_index = Bits(d, 1);
    d->mv_table_index = Bits(d, 1);
    d->rounding_control ^= 1;
    return Failed(d) ? WMV_ERR_HEADER : WMV_OK;
}
