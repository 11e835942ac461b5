/*
 * Builds a PCX record from the library's answer and serves the file header from it. LoadImgInfo
 * makes the record, the base getter stores it in formatRecord_, and GetPCXInfo reads it back from
 * there.
 */
#include "media/image/pcx_obj.h"

#include <cstring>
#include <memory>
#include <new>

#include "image/image_file.h"

HRESULT PCXFileObj::LoadImgInfo(ImgInfoRecord** record) {
    if (!record) return E_POINTER;
    ImageReader reader;
    HRESULT hr = OpenImageOfType(reader, SrcLoc(), VTL_IMG_PCX, &cachedType_);
    if (FAILED(hr)) return hr;
    PCXImageInfo lib{};
    hr = AskImageRecord(reader, &lib, sizeof lib);
    if (FAILED(hr)) return hr;
    // Owned here until release() hands it to the caller, who must delete it; on failure *record is
    // not written.
    std::unique_ptr<PCXInfoRecord> made(new (std::nothrow) PCXInfoRecord);
    if (!made) return E_OUTOFMEMORY;
    made->dwWidth = lib.dwWidth;
    made->dwHeight = lib.dwHeight;
    made->dwBitCount = lib.dwBitCount;
    std::memcpy(made->FileHeader, lib.header, sizeof made->FileHeader);
    *record = made.release();
    return S_OK;
}

HRESULT PCXFileObj::GetPCXInfo(PCXInfoRecord* info) {
    if (!info) return E_POINTER;
    const HRESULT hr = ImgFileObj::GetImgInfo(info);
    if (FAILED(hr)) return hr;
    // The base keeps a plain ImgInfoRecord pointer, so the cast checks that the record really
    // carries a header.
    const auto* kept = dynamic_cast<const PCXInfoRecord*>(formatRecord_.get());
    if (!kept) return E_FAIL;
    std::memcpy(info->FileHeader, kept->FileHeader, sizeof info->FileHeader);
    return S_OK;
}
