/*
 * Answers type and info questions about one image, reading it through a short-lived ImageReader
 * and keeping each outcome, failure included, until DropLoads clears the flags. Both paths accept
 * the source only when the type found equals RequiredType; the info path then hands the open
 * reader to LoadFormat.
 */
#include "media/img_loading_obj.h"

HRESULT LoadingImgFileObj::GetImgType(VTL_ImgType* type) {
    if (!type) return E_POINTER;
    if (!typeLoaded_) {
        // Set before the attempt, so a failed open is kept too and later calls return it without
        // reading again.
        typeLoaded_ = true;
        typeResult_ = [this] {
            ImageReader reader;
            HRESULT hr = reader.Open(SrcLoc());
            if (FAILED(hr)) return hr;
            VTL_ImgType found = VTL_IMG_UNKNOWN;
            hr = reader.GetImgType(&found);
            if (FAILED(hr)) return hr;
            if (found != RequiredType()) {
                ownType_ = VTL_IMG_UNKNOWN;
                return E_FAIL;
            }
            ownType_ = found;
            return S_OK;
        }();
    }
    if (SUCCEEDED(typeResult_)) *type = ownType_;
    return typeResult_;
}

void LoadingImgFileObj::EnsureInfoLoaded() {
    if (infoLoaded_) return;
    infoLoaded_ = true;
    infoResult_ = RunFormatLoad();
    // This load is the format load as well; RunFormatLoad sets formatLoaded_ but leaves storing
    // its result to the caller.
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
    HRESULT hr = reader.Open(SrcLoc());
    if (FAILED(hr)) return hr;
    VTL_ImgType found = VTL_IMG_UNKNOWN;
    hr = reader.GetImgType(&found);
    if (FAILED(hr)) return hr;
    if (found != RequiredType()) {
        ownType_ = VTL_IMG_UNKNOWN;
        return E_FAIL;
    }
    ownType_ = found;
    // Whatever LoadFormat throws becomes E_OUTOFMEMORY, so no exception leaves through the HRESULT
    // methods.
    try {
        return LoadFormat(reader);
    } catch (...) {
        return E_OUTOFMEMORY;
    }
}

void LoadingImgFileObj::DropLoads() {
    // Clearing the flags is enough to retire the kept results, since they are reread only while a
    // flag is set.
    typeLoaded_ = false;
    infoLoaded_ = false;
    formatLoaded_ = false;
    imageInfo_ = ImgInfoRecord{};
}
