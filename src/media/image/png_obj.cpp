/*
 * Copies the library's PNG record into record_ and imageInfo_, and gives the segment code its
 * picture size from the latter.
 */
#include "media/image/png_obj.h"

HRESULT PNGFileObj::LoadFormat(ImageReader& reader) {
    PNGImageInfo lib{};
    // A failed record keeps the confirmed type.
    const HRESULT hr = AskRecord(reader, &lib, sizeof lib);
    if (FAILED(hr)) return hr;
    imageInfo_.dwWidth = record_.dwWidth = lib.dwWidth;
    imageInfo_.dwHeight = record_.dwHeight = lib.dwHeight;
    imageInfo_.dwBitCount = record_.dwBitCount = lib.dwBitCount;
    switch (lib.ColorType) {
        case VTL_GreyScale:
        case VTL_TrueColor:
        case VTL_IndexedColor:
        case VTL_GreyScaleWithAlpha:
        case VTL_TrueColorWithAlpha:
            record_.ColorType = lib.ColorType;
            break;
        // A colour type outside the five listed does not fail the load.
        default:
            record_.ColorType = VTL_PNGColorType_UNKNOWN;
    }
    return S_OK;
}

HRESULT PNGFileObj::PictureSize(LONG* width, LONG* height) {
    // The outcome is checked only when the load runs in this call. After an earlier load the
    // stored size is returned as it is, and GetSegData rejects one that is not positive.
    if (!InfoLoaded()) {
        EnsureInfoLoaded();
        if (FAILED(InfoResult())) return E_FAIL;
    }
    *width = static_cast<LONG>(imageInfo_.dwWidth);
    *height = static_cast<LONG>(imageInfo_.dwHeight);
    return S_OK;
}
