// JPEG results: JFIF and EXIF information through IEngJPEG, pictures
// through the media segment.
#pragma once

#include "media/img_loading_obj.h"

class JPEGFileObj final : public LoadingImgClass<IEngJPEG> {
public:
    using LoadingImgClass::LoadingImgClass;

    HRESULT GetJPEGInfo(JPEGInfoRecord* info) override { return AnswerFormat(info, record_); }
    HRESULT SetJPEGInfo(JPEGInfoRecord) override { return E_NOTIMPL; }

protected:
    VTL_ImgType RequiredType() const override { return VTL_IMG_JPG; }
    HRESULT LoadFormat(ImageReader& reader) override;
    void ClearRecord() override { record_ = JPEGInfoRecord{}; }

private:
    JPEGInfoRecord record_;
};
