// The WMV3 sequence header of the codec private data (the Simple and Main
// profile sequence header of SMPTE 421M, with a sprite variant).
#include "wmv/tables/picture_codes.h"
#include "wmv/wmv_layers.h"

namespace {

std::uint32_t Bits(WmvDecoder* d, std::uint32_t n) { return wmv_read_bits(d->bit_reader, n); }

}  // namespace

WmvStatus wmv_decode_sprite_sequence_header(WmvDecoder* d) {
    const std::int32_t width = static_cast<std::int32_t>(Bits(d, 11));
    const std::int32_t height = static_cast<std::int32_t>(Bits(d, 11));
    // Checked before anything is stored, so a zero dimension leaves the decoder's size untouched.
    if (width == 0 || height == 0) return WMV_ERR_BITSTREAM;
    // The coded size of the sprites replaces the size the decoder was made
    // with, not its geometry: the caller makes a new decoder of that size.
    d->width = width;
    d->height = height;
    // The value is dropped, but the five bits must be consumed to reach the flags behind them.
    Bits(d, 5);  // frame-rate class
    d->mc_rounding_enabled = 1;
    d->qpel_enabled = 0;
    d->variable_size_transform = 0;
    d->loop_filter = 0;
    d->x8_intra = Bits(d, 1);
    d->transtab_flag = Bits(d, 1);
    d->slice_code = static_cast<std::int32_t>(Bits(d, 3));
    return WMV_OK;
}

WmvStatus wmv_decode_wmv3_sequence_header(WmvDecoder* d) {
    const std::int32_t profile = static_cast<std::int32_t>(Bits(d, 2));
    // A coded profile of 3 is not stored: the decoder keeps the profile it had, and the profile
    // checks below then use that one.
    if (profile != 3) d->profile = profile;
    d->y411_flag = Bits(d, 1);
    d->sprite_mode = Bits(d, 1);
    // The two rates are coded in coarse steps and expanded to a midpoint: 0..7 gives 2..30 here,
    // and 0..31 gives 32..2016 for the bit rate.
    d->frame_rate_int = 4 * static_cast<std::int32_t>(Bits(d, 3)) + 2;
    d->bit_rate_kbps = 64 * static_cast<std::int32_t>(Bits(d, 5)) + 32;
    d->mc_rounding_enabled = 1;
    d->loop_filter = Bits(d, 1);
    d->loop_filter_wmv3 = d->loop_filter;
    d->x8_intra = Bits(d, 1);
    d->multires = Bits(d, 1);
    d->integer_transform = Bits(d, 1);
    d->fast_uv_mc = Bits(d, 1);
    d->extended_mv = Bits(d, 1);
    d->dquant = static_cast<std::int32_t>(Bits(d, 2));
    d->variable_size_transform = Bits(d, 1);
    d->transtab_flag = Bits(d, 1);
    d->overlap = Bits(d, 1);
    d->sync_marker = Bits(d, 1);
    d->range_reduction = Bits(d, 1);
    d->max_b_frames = static_cast<std::int32_t>(Bits(d, 3));
    d->quantizer_fixed = Bits(d, 1);
    // One bit is read in either case, and it lands in one of two fields; the other keeps its
    // earlier value. quantizer_explicit is then 1 if the quantiser is fixed or the explicit bit is
    // set.
    if (d->quantizer_fixed)
        d->quantizer_uniform = Bits(d, 1);
    else
        d->quantizer_explicit_bit = Bits(d, 1);
    d->quantizer_explicit = (d->quantizer_fixed || d->quantizer_explicit_bit) ? 1 : 0;
    d->frame_interp = Bits(d, 1);

    // The limits of profiles 0 and 1 are tested once all their flags are read. Both need x8_intra
    // off and the integer transform on; profile 0 also needs fast_uv_mc on and no sync markers.
    // Sprite streams have their own test further down.
    if (!d->sprite_mode) {
        if (d->profile == 0 &&
            (d->x8_intra != 0 || d->integer_transform != 1 || d->fast_uv_mc != 1 || d->sync_marker != 0))
            return WMV_ERR_STREAM;
        if (d->profile == 1 && (d->x8_intra != 0 || d->integer_transform != 1)) return WMV_ERR_STREAM;
    }

    // max_b_frames has three bits, so the index runs from 1 to 8 and the table needs at least nine
    // entries.
    d->b_fraction_inv = kWmvBFractionInverse[d->max_b_frames + 1];
    if (d->y411_flag) {
        d->x8_picture = 0;
        d->x8_intra = 0;
    }
    wmv_set_mv_range(d, 0);
    d->top_left_mv_flag = 0;
    d->qpel_enabled = 0;
    // Installing has to wait until integer_transform is known; without the flag the functions
    // already in place stay.
    if (d->integer_transform) {
        wmv_install_transforms(d);
        wmv_install_decoders(d);
    }

    // Sprite streams must have these tools switched off and the integer transform on. The sprite
    // header that follows then reads its own x8_intra and transtab_flag over the values tested
    // here.
    if (d->sprite_mode) {
        if (d->x8_intra || d->transtab_flag || d->y411_flag || d->loop_filter_wmv3 || d->multires || d->fast_uv_mc ||
            d->extended_mv || d->dquant || d->variable_size_transform || d->sync_marker || d->range_reduction ||
            d->quantizer_fixed || d->quantizer_uniform || d->quantizer_explicit_bit || d->integer_transform != 1)
            return WMV_ERR_STREAM;
        return wmv_decode_sprite_sequence_header(d);
    }
    // The old bitstream is assumed first. The reader status is tested with the bit, so that a 1
    // from a reader that has failed does not switch the variant.
    d->old_bitstream = 1;
    const std::uint32_t rtm = Bits(d, 1);
    if (rtm == 1 && d->bit_reader->status == kWmvReaderOk) {
        d->rtm_flag = 1;
        d->old_bitstream = 0;
    }
    return WMV_OK;
}
