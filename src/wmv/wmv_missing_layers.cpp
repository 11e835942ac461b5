// The picture layers and reconstruction steps that this build does not
// decode: a picture that needs one is refused with a status, never decoded
// halfway. Steps that act on a picture about to be refused do nothing.
#include "wmv/wmv_layers.h"

WmvStatus wmv_decode_i_picture_411(WmvDecoder*) { return WMV_ERR_STREAM; }
WmvStatus wmv_decode_p_picture_411(WmvDecoder*) { return WMV_ERR_STREAM; }
WmvStatus wmv_decode_b_picture_411(WmvDecoder*) { return WMV_ERR_STREAM; }
void wmv_select_mc_kernels(WmvDecoder*) {}

WmvStatus wmv_slot_picture_missing(WmvDecoder*) { return WMV_ERR_STREAM; }
WmvStatus wmv_slot_inter_mb_header_missing(WmvDecoder*, WmvMbInfo*) { return WMV_ERR_STREAM; }
WmvStatus wmv_slot_inter_block_missing(WmvDecoder*, WmvMbInfo*, std::uint8_t*, std::uint8_t*, std::uint8_t*,
                                       std::int32_t, std::int32_t, std::int32_t, std::int32_t) {
    return WMV_ERR_STREAM;
}
