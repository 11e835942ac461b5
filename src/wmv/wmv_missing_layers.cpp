// The picture layers and reconstruction steps that this build does not
// decode: a picture that needs one is refused with a status, never decoded
// halfway. Steps that act on a picture about to be refused do nothing.
#include "wmv/wmv_layers.h"

WmvStatus wmv_decode_i_picture_411(WmvDecoder*) { return WMV_ERR_STREAM; }
WmvStatus wmv_decode_p_picture_411(WmvDecoder*) { return WMV_ERR_STREAM; }
WmvStatus wmv_decode_b_picture_411(WmvDecoder*) { return WMV_ERR_STREAM; }
