/*
 * Serves the type and size getters from one-time loads. A flag goes up before its load runs, so
 * the HRESULT, good or bad, answers later calls until DropLoads lowers the flag. Both loads open a
 * reader of their own and write the confirmed type to ownType_.
 */
#include "media/image/img_loading_obj.h"

HRESULT LoadingImgFileObj::GetImgType(VTL_ImgType* type) {
    if (!type) return E_POINTER;
    if (!typeLoaded_) {
        typeLoaded_ = true;
        ImageReader reader;
        typeResult_ = OpenImageOfType(reader, SrcLoc(), RequiredType(), &ownType_);
    }
    if (SUCCEEDED(typeResult_)) *type = ownType_;
    return typeResult_;
}

void LoadingImgFileObj::EnsureInfoLoaded() {
    if (infoLoaded_) return;
    infoLoaded_ = true;
    infoResult_ = RunFormatLoad();
    formatResult_ = infoResult_;
}

HRESULT LoadingImgFileObj::GetImgInfo(ImgInfoRecord* info) {
    if (!info) return E_POINTER;
    EnsureInfoLoaded();
    if (SUCCEEDED(infoResult_)) {
        info->dwWidth = imageInfo_.dwWidth;
        info->dwHeight = imageInfo_.dwHeight;
        info->dwBitCount = imageInfo_.dwBitCount;
    }
    return infoResult_;
}

HRESULT LoadingImgFileObj::RunFormatLoad() {
    formatLoaded_ = true;
    ImageReader reader;
    const HRESULT hr = OpenImageOfType(reader, SrcLoc(), RequiredType(), &ownType_);
    if (FAILED(hr)) return hr;
    // Whatever LoadFormat throws comes back as E_OUTOFMEMORY, so no exception leaves through the
    // HRESULT getters.
    try {
        return LoadFormat(reader);
    } catch (...) {
        return E_OUTOFMEMORY;
    }
}

void LoadingImgFileObj::DropLoads() {
    // The stored results can stay stale here, because a getter reads them only after a new load
    // has replaced them.
    typeLoaded_ = false;
    infoLoaded_ = false;
    formatLoaded_ = false;
    imageInfo_ = ImgInfoRecord{};
}
