// GIF results: the signature, the logical screen with its global colour
// table and the number of blocks through IEngGIF, pictures (the first
// image) through the media segment. The record is the base's format
// record, loaded on the first image-information request.
#pragma once

#include "engine/result_class.h"
#include "media/image/img_file_obj.h"

class GIFFileObj final : public ResultClass<ImgSegFileObj, SrcLocReset::WhenChanged, IEngGIF> {
public:
    using ResultClass::ResultClass;

    HRESULT LoadImgInfo(ImgInfoRecord** record) override;
    // The frame entries are not handed out.
    HRESULT GetGIFInfo(GIFInfoRecord* info) override;
    HRESULT SetGIFInfo(GIFInfoRecord) override { return E_NOTIMPL; }

protected:
    VTL_ImgType RequiredType() const override { return VTL_IMG_GIF; }
    void DropParseState() override {}
};
