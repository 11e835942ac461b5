// The statuses the decoder's calls may give: anything else from a call on
// damaged input is a fault of the decoder.
#pragma once

#include "wmv/wmv_decoder.h"

namespace wmvtest {

inline bool KnownDecoderStatus(WmvStatus s) {
    switch (s) {
    case WMV_OK:
    case WMV_ERR_STREAM:
    case WMV_ERR_NO_MEMORY:
    case WMV_ERR_NO_REFERENCE:
    case WMV_ERR_HEADER:
    case WMV_ERR_UNSUPPORTED_OUTPUT:
    case WMV_ERR_BAD_ARGUMENT:
    case WMV_ERR_NOTHING_TO_OUTPUT:
    case WMV_ERR_NO_DATA:
    case WMV_ERR_BITSTREAM:
        return true;
    default:
        return false;
    }
}

}  // namespace wmvtest
