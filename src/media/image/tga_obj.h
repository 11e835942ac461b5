// TGA results: the 18-byte file header through IEngTGA, pictures through
// the media segment.
#pragma once

#include "media/image/img_loading_obj.h"

class TGAFileObj final : public LoadingImgClass<IEngTGA> {
public:
    using LoadingImgClass::LoadingImgClass;

    HRESULT GetTGAInfo(TGAInfoRecord* info) override { return AnswerFormat(info, record_); }
    HRESULT SetTGAInfo(TGAInfoRecord) override { return E_NOTIMPL; }

protected:
    VTL_ImgType RequiredType() const override { return VTL_IMG_TGA; }
    HRESULT LoadFormat(ImageReader& reader) override;
    void ClearRecord() override { record_ = TGAInfoRecord{}; }

private:
    TGAInfoRecord record_;
};
