// The picture header branches of MS-MPEG4 version 3 and WMV1 past the
// picture type and quantiser, their intra extension (frame rate, bit rate and
// the rounding switch), and the MPEG-4-style sequence header that such
// streams may carry as codec private data.
#include "wmv/wmv_layers.h"

namespace {

std::uint32_t Bits(WmvDecoder* d, std::uint32_t n) { return wmv_read_bits(d->bit_reader, n); }
bool Failed(const WmvDecoder* d) { return d->bit_reader->status != kWmvReaderOk; }

// 0, 10, 11 give 0, 1, 2.
std::uint32_t ThreeValue(WmvDecoder* d) { return Bits(d, 1) ? 1 + Bits(d, 1) : 0; }

void ReadTableSelection(WmvDecoder* d, bool separate_luma) {
    if (d->transtab_flag) d->per_mb_ac_table = Bits(d, 1);
    if (!d->per_mb_ac_table) {
        d->ac_table_index = ThreeValue(d);
        const std::uint32_t luma = separate_luma ? ThreeValue(d) : d->ac_table_index;
        for (auto& i : d->intra_ac_table_index) i = luma;
    }
}

}  // namespace

void wmv_decode_legacy_inter_header(WmvDecoder* d) {
    if (d->skip_map_coded) {
        wmv_decode_wmv2_inter_elements(d);
        return;
    }
    d->skip_bit_coded = Bits(d, 1);
}

WmvStatus wmv_decode_legacy_header(WmvDecoder* d) {
    if (d->codec_version == kWmvWmv2) return wmv_decode_wmv2_header(d);
    if (d->coded_picture_type == kWmvPictureI) {
        d->slice_code = static_cast<std::int32_t>(Bits(d, 5));
        const WmvStatus s = wmv_setup_slices(d, d->slice_code);
        if (s != WMV_OK) return s;
        if (d->codec_version == kWmvWmv1) {
            wmv_decode_intra_extension(d);
            if (Failed(d)) return WMV_OK;
            d->transtab_flag = d->bit_rate_kbps > 50 ? 1 : 0;
            d->inter_intra_pred =
                (d->bit_rate_kbps <= 128 && static_cast<std::int64_t>(d->width) * d->height < 76800) ? 1 : 0;
        }
        ReadTableSelection(d, true);
        d->dc_table_index = Bits(d, 1);
        d->dquant_frame = 0;
        d->dquant_bilevel = 0;
        d->dquant_edges = 0;
        d->alt_quantizer = d->quantizer;
        d->rounding_control = 1;
        return Failed(d) ? WMV_ERR_HEADER : WMV_OK;
    }
    wmv_decode_legacy_inter_header(d);
    ReadTableSelection(d, false);
    d->dc_table_index = Bits(d, 1);
    d->mv_table_index = Bits(d, 1);
    if (d->coded_picture_type == kWmvPictureP) d->rounding_control ^= 1;
    return Failed(d) ? WMV_ERR_HEADER : WMV_OK;
}

WmvStatus wmv_decode_legacy_intra_extension(WmvDecoder* d) {
    const std::int32_t frame_rate = static_cast<std::int32_t>(Bits(d, 5));
    if (!Failed(d)) {
        if (d->frame_rate_int == 0) d->frame_rate_int = frame_rate;
        d->bit_rate_kbps = static_cast<std::int32_t>(Bits(d, 11));
    }
    if (Failed(d)) {
        // A picture cut before its extension.
        d->frame_rate_int = 30;
        d->bit_rate_kbps = 500;
        d->mc_rounding_enabled = 0;
        return WMV_OK;
    }
    d->mc_rounding_enabled = Bits(d, 1);
    return WMV_OK;
}

WmvStatus wmv_decode_mpeg4_vol_header(WmvDecoder* d) {
    // Each element: its width and, for the required ones, the one value
    // the parse accepts (-1: any value).
    struct Element {
        std::uint8_t bits;
        std::int32_t required;
    };
    static constexpr Element kBeforeWidth[] = {
        {24, 1}, {3, 0}, {5, -1},                     // video object start code, id
        {24, 1}, {4, 2}, {4, -1},                     // layer start code, id
        {1, 0},  {8, -1}, {1, 0}, {4, 1}, {1, 0},    // random access, type, identifier, aspect, control
        {2, -1}, {1, 1},                              // shape, marker
    };
    for (const Element& e : kBeforeWidth) {
        const std::uint32_t v = Bits(d, e.bits);
        if (e.required >= 0 && v != static_cast<std::uint32_t>(e.required)) return WMV_ERR_HEADER;
    }
    if (Bits(d, 16) == 0) return WMV_ERR_HEADER;  // time increment resolution
    if (Bits(d, 1) != 1 || Bits(d, 1) != 0 || Bits(d, 1) != 1) return WMV_ERR_HEADER;
    // A size larger than the padded size given at creation would not fit
    // the buffers, and a size of 0 leaves nothing to output: either is
    // ignored, the creation size kept.
    const std::int32_t width = static_cast<std::int32_t>(Bits(d, 13));
    if (width > 0 && width <= d->padded_width) d->width = width;
    if (Bits(d, 1) != 1) return WMV_ERR_HEADER;
    const std::int32_t height = static_cast<std::int32_t>(Bits(d, 13));
    if (height > 0 && height <= d->padded_height) d->height = height;
    static constexpr std::int32_t kAfterHeight[] = {1, 0, 1, 0, 0, 0, 1, -1, 0, 0};
    for (std::int32_t required : kAfterHeight) {
        const std::uint32_t v = Bits(d, 1);
        if (required >= 0 && v != static_cast<std::uint32_t>(required)) return WMV_ERR_HEADER;
    }
    const std::uint32_t stuffing = d->bit_reader->cache_bits % 8;
    if (stuffing) Bits(d, stuffing);
    wmv_setup_slices(d, 0);
    return WMV_OK;
}
