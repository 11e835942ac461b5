// The image library's door for files: the format of a file (extension
// first, content second), its per-format information record, and decoded
// pictures at a requested size.
#pragma once

#include <cstddef>
#include <cstdint>

#include <vtlqro/vtl_enums.h>
#include <vtlqro/vtl_records.h>

#include "base/binary_stream.h"
#include "image/exif_bridge.h"
#include "image/image_buffer.h"
#include "image/image_codec.h"
#include "image/tga_codec.h"
#include "platform/engine_string.h"

// ---- per-format records ---------------------------------------------------

struct BMPImageInfo {
    DWORD dwWidth;
    DWORD dwHeight;
    DWORD dwBitCount;
    VTL_BMPInfo bmp;
};
static_assert(sizeof(BMPImageInfo) == 68);

// The EXIF half of the JPEG record, engine strings in place of BSTRs.
struct JPEGExifBlock {
    EngineString sCameraMODEL;
    EngineString sFlash;
    EngineString sFnumber;
    EngineString sFocalLENGTH;
    EngineString sExposureTIME;
    EngineString sDateTime;
    EngineString sDateTimeOriginal;
    EngineString sDateTimeDigitized;
    EngineString sAperture;
    EngineString sShutterSPEED;
    EngineString sExposureBiasValue;
    EngineString sMeteringMode;
    EngineString sWhiterBalance;
    EngineString sExposureProgram;
    FLOAT fExifVersion = 0;
    WORD nImageWidth = 0;
    WORD nImageLength = 0;
    LONG bHasThumbnail = 0;
    WORD nThumbnailWidth = 0;
    WORD nThumbnailHeight = 0;
    VTL_YCbCrSubSampling YCbCrSubSampling = VTL_YCbCr_UNKNOWN;
    VTL_YCbCrPositioning YCbCrPositioning = VTL_YCbCr_POS_UNKNOWN;
    WORD nPixelAspectRatio_Xdensity = 0;
    WORD nPixelAspectRatio_Ydensity = 0;
    WORD nImageResolution = 0;
    VTL_ColorSpace ColorSpace = VTL_ColorSpace_UNKNOWN;
    LONG bHasAudioData = 0;
    INT nISOSpeedRatings = 0;
    INT nxResolution = 0;
    INT nyResolution = 0;
};

struct JPEGImageInfo {
    DWORD dwWidth = 0;
    DWORD dwHeight = 0;
    DWORD dwBitCount = 0;
    VTL_HuffTableType Huffmantable = VTL_HuffTableType_Typical;
    VTL_YCbCrSubSampling ChromaSampling = VTL_YCbCr_4_2_2;
    LONG bProgressive = 0;
    LONG bHasJfifInfo = 0;
    VTL_JFIFInfo jfifInfo{};
    LONG bHasExifInfo = 0;
    JPEGExifBlock exifInfo;
};
static_assert(offsetof(JPEGImageInfo, Huffmantable) == 12 && offsetof(JPEGImageInfo, jfifInfo) == 28 &&
              offsetof(JPEGImageInfo, bHasExifInfo) == 40);

struct TGAImageInfo {
    DWORD dwWidth;
    DWORD dwHeight;
    DWORD dwBitCount;
    TGAHeader header;  // the codec's header, as it read it
};
static_assert(sizeof(TGAImageInfo) == 32);

struct PCXImageInfo {
    DWORD dwWidth;
    DWORD dwHeight;
    DWORD dwBitCount;
    BYTE header[128];
};
static_assert(sizeof(PCXImageInfo) == 140);

struct GIFScreenDescriptor;
struct GIFImageInfo {
    DWORD dwWidth;
    DWORD dwHeight;
    DWORD dwBitCount;
    BYTE signature[8];
    // A copy the caller owns (freed with the standard allocator).
    GIFScreenDescriptor* screen;
    DWORD blockCount;
    DWORD reserved;
};

typedef PNGInfo PNGImageInfo;
static_assert(sizeof(PNGImageInfo) == 16);

// ---- requests -------------------------------------------------------------

struct ImgInfoRequest {
    VTL_ImgType type = VTL_IMG_UNKNOWN;
    // In: capacity of the buffer in bytes; out: bytes written.
    DWORD size = 0;
    // The record of the file's format (JPEGImageInfo for JPEG files).
    void* buffer = nullptr;
};

struct ImageDecodeRequest {
    LONG width = 0;
    LONG height = 0;
    LONG bitCount = 0;
    LONG keepAspect = 0;
    // Out: the picture, with one reference added through its interface.
    // The caller releases it through the interface or deletes it.
    ImageBuffer* image = nullptr;
};

// Record sizes the capacity of a request is checked against.
DWORD ImageRecordSize(int format);

// The codec of a format, or null when none is built ("no codec"). The JPEG
// decode road uses JPEGCodec directly.
ImageCodec* CreateImageCodec(int format);

class ImageFile {
public:
    // Paths of 260 bytes or more are treated as files that cannot be opened.
    explicit ImageFile(const char* path, const ExifReader* exif = DefaultExifReader());
    virtual ~ImageFile();
    ImageFile(const ImageFile&) = delete;
    ImageFile& operator=(const ImageFile&) = delete;

    HRESULT GetImgType(VTL_ImgType* type) const;
    HRESULT GetImgInfo(ImgInfoRequest* request);
    HRESULT CreateImage(ImageDecodeRequest* request);
    // A new picture or null. A decode that fails gives no picture.
    ImageBuffer* Decode(int width, int height, int bitCount, int keepAspect, void* ddrawContext);
    int GetExifField(int index, char* text);
    ExifInfo* LoadExif(BinaryStream* stream);

    int Format() const { return format_; }
    const char* Path() const { return path_; }

private:
    HRESULT FillInfo(ImgInfoRequest* request);
    ImageBuffer* DecodePicture(int width, int height, int bitCount, int keepAspect, void* ddrawContext);
    HRESULT FillBMPInfo(BMPImageInfo* info);
    HRESULT FillJPEGInfo(JPEGImageInfo* info);
    void FillExifBlock(JPEGImageInfo* info, VTL_YCbCrSubSampling sampling);
    bool WidePath(OLECHAR* wide) const;

    int format_ = kFormatUnknown;
    ExifInfo* exif_ = nullptr;
    const ExifReader* exifReader_;
    char path_[260] = {};
};

class ImageReader {
public:
    ImageReader();
    virtual ~ImageReader();
    ImageReader(const ImageReader&) = delete;
    ImageReader& operator=(const ImageReader&) = delete;

    HRESULT Open(const char* path);
    HRESULT GetImgType(VTL_ImgType* type);
    HRESULT GetImgInfo(ImgInfoRequest* request);
    HRESULT CreateImage(ImageDecodeRequest* request);
    ImageFile* File() const { return file_; }

private:
    ImageFile* file_ = nullptr;
};
