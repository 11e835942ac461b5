// PNG results: the colour type through IEngPNG, pictures through the media
// segment.
#pragma once

#include "media/image/img_loading_obj.h"

class PNGFileObj final : public LoadingImgClass<IEngPNG> {
public:
    using LoadingImgClass::LoadingImgClass;

    HRESULT GetPNGInfo(PNGInfoRecord* info) override { return AnswerFormat(info, record_); }
    HRESULT SetPNGInfo(PNGInfoRecord) override { return E_NOTIMPL; }

protected:
    VTL_ImgType RequiredType() const override { return VTL_IMG_PNG; }
    HRESULT LoadFormat(ImageReader& reader) override;
    void ClearRecord() override { record_ = PNGInfoRecord{}; }
    // The image-information load runs here when it has not run; its size is
    // then taken as stored.
    HRESULT PictureSize(LONG* width, LONG* height) override;

private:
    PNGInfoRecord record_;
};
