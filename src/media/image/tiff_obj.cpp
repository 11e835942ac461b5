/*
 * Answers TIFF requests by going back to the file each time: the library confirms the type, then
 * reader_ reads the header and the directory into record_. LoadTIFInfo drives that sequence for
 * both information getters, which then copy from sizeRecord_ or record_.
 */
#include "media/image/tiff_obj.h"

#include "image/image_file.h"

namespace {

// The content type through the image library: 7 or a failure.
HRESULT ConfirmTiff(const EngineString& path, VTL_ImgType* cached) {
    ImageReader reader;
    return OpenImageOfType(reader, path, VTL_IMG_TIF, cached);
}

}  // namespace

int TIFFileObj::ReadTIFHeader(const EngineString& path) { return reader_.ReadHeader(path, &record_); }

HRESULT TIFFileObj::ReadTIFIFD() { return reader_.ReadIFD(&record_); }

HRESULT TIFFileObj::LoadTIFType() { return ConfirmTiff(SrcLoc(), &cachedType_); }

HRESULT TIFFileObj::LoadTIFInfo() {
    const HRESULT hr = ConfirmTiff(SrcLoc(), &cachedType_);
    if (FAILED(hr)) return hr;
    // The order matters: the header read leaves the file open and puts the directory offset in
    // record_, and the IFD read depends on both. A failed header read skips the second call.
    if (ReadTIFHeader(SrcLoc()) != 0 || FAILED(ReadTIFIFD())) {
        cachedType_ = VTL_IMG_UNKNOWN;
        return E_FAIL;
    }
    sizeRecord_.dwWidth = record_.ImageWidth;
    sizeRecord_.dwHeight = record_.ImageLength;
    sizeRecord_.dwBitCount = record_.dwBitCount;
    return S_OK;
}

HRESULT TIFFileObj::GetImgType(VTL_ImgType* type) {
    if (!type) return E_POINTER;
    // The callee's error code is not passed on; a missing file and a wrong type both give E_FAIL.
    if (FAILED(LoadTIFType())) return E_FAIL;
    *type = cachedType_;
    return S_OK;
}

HRESULT TIFFileObj::GetImgInfo(ImgInfoRecord* info) {
    if (!info) return E_POINTER;
    if (FAILED(RefreshTIFInfo())) return E_FAIL;
    info->dwWidth = sizeRecord_.dwWidth;
    info->dwHeight = sizeRecord_.dwHeight;
    info->dwBitCount = sizeRecord_.dwBitCount;
    return S_OK;
}

HRESULT TIFFileObj::GetTIFInfo(TIFInfoRecord* info) {
    if (!info) return E_POINTER;
    if (FAILED(LoadTIFInfo())) return E_FAIL;
    // The reader fills ImageWidth and ImageLength but not dwWidth and dwHeight, so both pairs are
    // set from the tag values. Fields not assigned here, such as ByteOrder, keep what the caller
    // had in them.
    info->dwWidth = info->ImageWidth = record_.ImageWidth;
    info->dwHeight = info->ImageLength = record_.ImageLength;
    info->dwBitCount = record_.dwBitCount;
    info->BitsPerSampleField = record_.BitsPerSampleField;
    info->SamplesPerPixel = record_.SamplesPerPixel;
    return S_OK;
}
