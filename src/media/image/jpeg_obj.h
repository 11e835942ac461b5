// JPEG results: JFIF and EXIF information through IEngJPEG, pictures
// through the media segment.
#pragma once

#include "media/image/img_loading_obj.h"

class JPEGFileObj final : public LoadingImgClass<IEngJPEG> {
public:
    using LoadingImgClass::LoadingImgClass;

    HRESULT GetJPEGInfo(JPEGInfoRecord* info) override { return AnswerFormat(info, record_); }
    HRESULT SetJPEGInfo(JPEGInfoRecord) override { return E_NOTIMPL; }

protected:
    VTL_ImgType RequiredType() const override { return VTL_IMG_JPG; }
    // The codec's DCT scaling: 1/8, 1/4 or 1/2, the largest reduction that
    // still covers the picture shown, for pictures shown at no more than
    // half their size in both directions.
    bool ReducedDecodeSize(LONG w0, LONG h0, std::int32_t w, std::int32_t h, int step, LONG* width,
                           LONG* height) const override;
    HRESULT LoadFormat(ImageReader& reader) override;
    void ClearRecord() override { record_ = JPEGInfoRecord{}; }

private:
    JPEGInfoRecord record_;
};
