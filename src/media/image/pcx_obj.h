// PCX results: the 128-byte file header through IEngPCX, pictures through
// the media segment. The record is the base's format record, loaded on the
// first image-information request and kept until a new source location.
#pragma once

#include "engine/result_class.h"
#include "media/image/img_file_obj.h"

class PCXFileObj final : public ResultClass<ImgSegFileObj, SrcLocReset::WhenChanged, IEngPCX> {
public:
    using ResultClass::ResultClass;

    HRESULT LoadImgInfo(ImgInfoRecord** record) override;
    HRESULT GetPCXInfo(PCXInfoRecord* info) override;
    HRESULT SetPCXInfo(PCXInfoRecord) override { return E_NOTIMPL; }

protected:
    VTL_ImgType RequiredType() const override { return VTL_IMG_PCX; }
    // The base drops the type and the record.
    void DropParseState() override {}
};
