// The image results' kind base: a file object that answers its image type
// and size (IEngIMG) and turns a decoded picture into the picture a client
// asked for (Execute): converted, scaled with its aspect ratio kept, flipped
// for bottom-up rows and centred on a frame of the requested size over a
// fill value or a background picture.
//
// ImgSegFileObj adds the media segment of the six classes that deliver
// pictures (every image class but TIFF): the requested format, the decode
// through the image library and the hand-over to Execute.
#pragma once

#include <cstdint>
#include <memory>

#include "engine/eng_result_interfaces.h"
#include "engine/file_obj.h"
#include "engine/interface_chain.h"
#include "engine/media_format.h"
#include "media/frame_output.h"

class ImageReader;

// The image library's record of the reader's file into record (size bytes,
// the record type of the file's format). Anything but a filled record is a
// failure: the library's own code, else E_FAIL (its S_FALSE for a capacity
// or format it does not serve, and a record of no width or no height).
HRESULT AskImageRecord(ImageReader& reader, void* record, DWORD size);

// Opens reader on path and confirms that the content is of the required
// type: the reader's failure as it stands (*confirmed untouched); else
// *confirmed becomes the type, or VTL_IMG_UNKNOWN with E_FAIL for another.
HRESULT OpenImageOfType(ImageReader& reader, const EngineString& path, VTL_ImgType required,
                        VTL_ImgType* confirmed);

class ImgFileObj : public EngInterfaces<FileObj, IEngIMG> {
public:
    explicit ImgFileObj(IUnknown* outer = nullptr);

    // A path that differs from the current one byte for byte drops the
    // cached type and the format record.
    HRESULT SetSrcLoc(const EngineString& path) override;

    // IEngIMG. The type is cached only for BMP to TGA (1 to 6): TIFF and
    // unknown files give E_FAIL with 0 written.
    HRESULT GetImgType(VTL_ImgType* type) override;
    HRESULT SetImgType(VTL_ImgType) override { return E_NOTIMPL; }
    // Loads the format record through LoadImgInfo when there is none and
    // copies its size out.
    HRESULT GetImgInfo(ImgInfoRecord* info) override;
    HRESULT SetImgInfo(ImgInfoRecord) override { return E_NOTIMPL; }
    HRESULT LoadImgInfo(ImgInfoRecord**) override { return E_NOTIMPL; }

    // The picture held in record->pBuffer (described by source: subtype,
    // biWidth, biHeight) becomes the requested picture at its own aspect
    // ratio (RenderFramePicture). Only packed subtypes are handled.
    virtual HRESULT Execute(const VTL_MediaFormat& requested, const VTL_MediaFormat& source,
                            VTL_MEDIA_OUTPUT_DATA_BUFFER* record);
    // Every stage's buffer (CreateOutputBuffer of frame_output.h).
    virtual DWORD CreateOutputBuffer(DWORD size, IVTLMediaBuf** buffer, BYTE** data);

protected:
    ~ImgFileObj() override = default;

    VTL_ImgType cachedType_ = VTL_IMG_UNKNOWN;
    // Width, height and bit count for the classes that have no record of
    // their own (PCX, GIF, TIFF).
    ImgInfoRecord sizeRecord_;
    std::unique_ptr<ImgInfoRecord> formatRecord_;
};

// The media segment of the picture-delivering classes. The default format
// (GetSegType) is an RGB32 bitmap block of 40 zero bytes but biBitCount 32;
// only RGB32 bitmaps of a positive width, a non-zero height and a bounded
// size are taken; GetSegData decodes the file every time (at its own size,
// or at a reduced size its codec decodes straight at) and hands the picture
// to Execute. The object holds the last output, never a decoded picture.
class ImgSegFileObj : public EngInterfaces<ImgFileObj, IEngMediaSeg> {
public:
    using EngInterfaces::EngInterfaces;

    HRESULT GetSegType(VTL_MediaFormat* format, UINT index) override;
    HRESULT SetSegType(MediaFormat format) override;
    // On any failure the caller's record is left as it was.
    HRESULT GetSegData(VTL_MEDIA_OUTPUT_DATA_BUFFER* data) override;
    HRESULT SetSegData(VTL_MEDIA_OUTPUT_DATA_BUFFER data) override;
    HRESULT SetSegTS(LONGLONG, LONGLONG) override { return E_NOTIMPL; }
    HRESULT GetSegTS(LONGLONG* timestamp, LONGLONG* timelength) override;

    // The RGB32 request the classes accept (a block is optional here).
    static bool AcceptsFormat(const VTL_MediaFormat& format);

protected:
    ~ImgSegFileObj() override;

    // The content type the class stands for.
    virtual VTL_ImgType RequiredType() const = 0;
    // Where the confirmed type is kept (the class's own or the base's).
    virtual void StoreConfirmedType(VTL_ImgType type) { cachedType_ = type; }
    // Width and height of the file at its own size.
    virtual HRESULT PictureSize(LONG* width, LONG* height);
    // For a picture of w0 x h0 shown at w x h: a smaller size the class's
    // codec decodes straight at that still covers w x h, the largest
    // reduction at step 0 and smaller ones at later steps; false when there
    // is none (the picture is decoded at its own size).
    virtual bool ReducedDecodeSize(LONG /*w0*/, LONG /*h0*/, std::int32_t /*w*/, std::int32_t /*h*/,
                                   int /*step*/, LONG* /*width*/, LONG* /*height*/) const {
        return false;
    }

private:
    // Decodes through the reader that confirmed the type into a media
    // buffer of the picture's rows (the picture itself when its rows lie
    // as a media buffer holds them).
    HRESULT DecodePicture(ImageReader& reader, LONG width, LONG height, LONG bitCount, IVTLMediaBuf** out);

    MediaFormat output_;
    VTL_MEDIA_OUTPUT_DATA_BUFFER held_{};
};
