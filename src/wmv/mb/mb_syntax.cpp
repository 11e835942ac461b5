// Small macroblock-level syntax shared by the WMV3 layers: the macroblock
// quantiser, one motion-vector differential, and the row sync marker.
#include "wmv/tables/picture_codes.h"
#include "wmv/wmv_layers.h"

// Three bits hold an increase over the picture quantiser, and 7 escapes to an absolute five-bit
// value. With picture_flag set to 1 the increase is one larger and the plain quantiser is
// returned, otherwise a table index. For quantiser 8 and a coded 2 that is 11 or 2 * 10 - 1 = 19.
std::int32_t wmv_decode_quant_diff(WmvDecoder* d, std::int32_t picture_flag) {
    WmvBitReader* r = d->bit_reader;
    const std::int32_t diff = static_cast<std::int32_t>(wmv_read_bits(r, 3));
    const std::int32_t q = diff == 7 ? static_cast<std::int32_t>(wmv_read_bits(r, 5)) : d->quantizer + diff + picture_flag;
    return picture_flag ? q : 2 * q - 1;
}

WmvStatus wmv_decode_mb_quant(WmvDecoder* d, WmvMbInfo* mb) {
    const std::int32_t alternative = 2 * d->alt_quantizer - 1;
    const std::int32_t picture = 2 * d->quantizer - 1 + static_cast<std::int32_t>(d->half_step);
    // Edge selection takes precedence and reads no bit; the two-level mode reads one, and the last
    // case reads a full difference.
    if (d->dquant_edges != 0)
        mb->dequant_index = (d->dquant_edges & mb->edge_flags) ? alternative : picture;
    else if (d->dquant_bilevel)
        mb->dequant_index = wmv_read_bits(d->bit_reader, 1) ? alternative : picture;
    else
        mb->dequant_index = wmv_decode_quant_diff(d, 0);
    // Rejects an escaped quantiser of 0, which gives -1, and sums above 31, such as 37, which
    // gives 73.
    return (mb->dequant_index > 0 && mb->dequant_index < 63) ? WMV_OK : WMV_ERR_BITSTREAM;
}

void wmv_decode_mv_delta(WmvDecoder* d, const WmvVlcTable* table, std::int32_t, std::uint32_t* word) {
    WmvBitReader* r = d->bit_reader;
    std::int32_t i = static_cast<std::int32_t>(wmv_decode_vlc(table, r)) + 1;
    std::uint32_t w = *word & kWmvMvHybridMask;
    // The upper half of the symbols repeats the lower one with the "more" flag set. What remains
    // is 0 for no difference, 35 for raw components, 36 for intra, or a pair in base 6: 13 means x
    // class 1 and y class 2.
    if (i >= 37) {
        i -= 37;
        w |= kWmvMvMore;
    }
    const std::uint32_t halfpel = d->x8_state ? d->x8_state->halfpel_mv : 0;
    std::int32_t x = 0;
    std::int32_t y = 0;
    if (i == 36) {
        w |= kWmvMvIntra;
    } else if (i == 35) {
        x = static_cast<std::int32_t>(wmv_read_bits(r, static_cast<std::uint32_t>(d->mv_range_bits_x) - halfpel));
        y = static_cast<std::int32_t>(wmv_read_bits(r, static_cast<std::uint32_t>(d->mv_range_bits_y) - halfpel));
    } else if (i != 0) {
        auto component = [&](std::int32_t j) {
            std::int32_t n = kWmvMvDataSize[j];
            if (j == 5 && halfpel == 1) --n;
            const std::int32_t v = n ? static_cast<std::int32_t>(wmv_read_bits(r, static_cast<std::uint32_t>(n))) : 0;
            // The lowest bit is the sign and the rest adds to the class offset, so 5 means the
            // offset plus 2, negated.
            const std::int32_t c = kWmvMvDataOffset[j] + (v >> 1);
            return (v & 1) ? -c : c;
        };
        x = component(i % 6);
        y = component(i / 6);
    }
    w |= static_cast<std::uint32_t>(x) & kWmvMvXMask;
    w |= (static_cast<std::uint32_t>(y) & kWmvMvYField) << kWmvMvYShift;
    *word = w;
}

WmvStatus wmv_read_row_sync_marker(WmvDecoder* d, std::int32_t row) {
    if (row == 0) return WMV_OK;
    WmvBitReader* r = d->bit_reader;
    if (wmv_read_bits(r, 1) == 1) return WMV_OK;
    // Drops the rest of the current byte so that the marker is read from a byte boundary.
    const std::uint32_t stuffing = r->cache_bits % 8;
    if (stuffing) wmv_read_bits(r, stuffing);
    const std::uint32_t marker = wmv_read_bits(r, 24);
    if (r->status == kWmvReaderFailed) return WMV_ERR_BITSTREAM;
    std::int32_t skip = 0;
    if (marker == 0x0000AA)
        skip = 24 + 16;
    else if (marker == 0x0000AB)
        skip = 24 + 24 + 24 + 16;
    else
        return WMV_ERR_BITSTREAM;
    // Skips in pieces of at most 24 bits: 88 goes as 24, 24, 24 and 16.
    while (skip > 0) {
        const std::int32_t n = skip > 24 ? 24 : skip;
        wmv_read_bits(r, static_cast<std::uint32_t>(n));
        skip -= n;
    }
    return WMV_OK;
}
