// BMP results: the file's two headers through IEngBMP, pictures through the
// media segment.
#pragma once

#include "media/image/img_loading_obj.h"

class BMPFileObj final : public LoadingImgClass<IEngBMP> {
public:
    using LoadingImgClass::LoadingImgClass;

    HRESULT GetBMPInfo(BMPInfoRecord* info) override { return AnswerFormat(info, record_); }
    HRESULT SetBMPInfo(BMPInfoRecord) override { return E_NOTIMPL; }

protected:
    VTL_ImgType RequiredType() const override { return VTL_IMG_BMP; }
    HRESULT LoadFormat(ImageReader& reader) override;
    void ClearRecord() override { record_ = BMPInfoRecord{}; }

private:
    BMPInfoRecord record_;
};
