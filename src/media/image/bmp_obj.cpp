/*
 * Fills the BMP record and the shared image record from one library request; a failed request
 * clears ownType_ and reaches the caller as E_FAIL.
 */
#include "media/image/bmp_obj.h"

HRESULT BMPFileObj::LoadFormat(ImageReader& reader) {
    BMPImageInfo lib{};
    if (FAILED(AskRecord(reader, &lib, sizeof lib))) {
        ownType_ = VTL_IMG_UNKNOWN;
        return E_FAIL;
    }
    imageInfo_.dwWidth = record_.dwWidth = lib.dwWidth;
    imageInfo_.dwHeight = record_.dwHeight = lib.dwHeight;
    imageInfo_.dwBitCount = record_.dwBitCount = lib.dwBitCount;
    record_.FileHeader = lib.bmp.FileHeader;
    record_.InfoHeader = lib.bmp.InfoHeader;
    return S_OK;
}
