/*
 * Rebuilds the 18 header bytes of a TGA file from the library's decoded fields, alongside the
 * shared size record.
 */
#include "media/image/tga_obj.h"

namespace {

// Low byte first whatever the host's byte order: 640 (0x0280) is stored as 80 02.
void Put16(BYTE* p, WORD v) {
    p[0] = static_cast<BYTE>(v);
    p[1] = static_cast<BYTE>(v >> 8);
}

}  // namespace

HRESULT TGAFileObj::LoadFormat(ImageReader& reader) {
    TGAImageInfo lib{};
    if (FAILED(AskRecord(reader, &lib, sizeof lib))) {
        // The type was confirmed before this call; a record that cannot be read withdraws it.
        ownType_ = VTL_IMG_UNKNOWN;
        return E_FAIL;
    }
    imageInfo_.dwWidth = record_.dwWidth = lib.dwWidth;
    imageInfo_.dwHeight = record_.dwHeight = lib.dwHeight;
    imageInfo_.dwBitCount = record_.dwBitCount = lib.dwBitCount;
    // The library hands the fields aligned; the record holds them in the
    // order and widths the file stores them.
    const TGAHeader& h = lib.header;
    BYTE* f = record_.FileHeader;
    f[0] = h.idLength;
    f[1] = h.colourMapType;
    f[2] = h.imageType;
    // The 16-bit fields at 3 and 5 start on odd offsets, so they are written bytewise rather than
    // through a WORD pointer.
    Put16(f + 3, h.colourMapFirst);
    Put16(f + 5, h.colourMapLength);
    f[7] = h.colourMapEntrySize;
    Put16(f + 8, h.xOrigin);
    Put16(f + 10, h.yOrigin);
    Put16(f + 12, h.width);
    Put16(f + 14, h.height);
    f[16] = h.pixelDepth;
    f[17] = h.descriptor;
    record_.Extra[0] = record_.Extra[1] = 0;
    return S_OK;
}
