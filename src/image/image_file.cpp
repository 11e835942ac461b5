/*
 * Identifies an image file, fills a record that describes it and decodes it to a picture of a
 * requested size. The ImageFile constructor settles format_ once, from the path and then from the
 * content, and later calls branch on that value. Information requests pass through FillInfo, which
 * checks the buffer's capacity before a per-format helper opens its own codec; picture requests
 * run from CreateImage through Decode to DecodePicture. EXIF data is loaded on demand and kept in
 * exif_ until destruction. ImageReader holds one ImageFile at a time and answers E_FAIL until Open
 * has been called.
 */
#include "image/image_file.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "base/aligned_memory.h"
#include "image/bmp_codec.h"
#include "image/gif_codec.h"
#include "image/image_type_detector.h"
#include "image/jpeg_codec.h"
#include "image/pcx_codec.h"
#include "image/png_codec.h"
#include "image/resample.h"
#include "image/tga_codec.h"
#include "platform/files.h"

namespace {

// kFormatUnknown here means that the content settles nothing, and the ImageFile constructor then
// keeps the format it took from the path.
int FormatFromContent(VTL_ImgType t) {
    switch (t) {
        case VTL_IMG_BMP:
            return kFormatBMP;
        case VTL_IMG_JPG:
            return kFormatJPEG;
        case VTL_IMG_PCX:
            return kFormatPCX;
        case VTL_IMG_PNG:
            return kFormatPNG;
        case VTL_IMG_GIF:
            return kFormatGIF;
        case VTL_IMG_TGA:
            return kFormatTGA;
        case VTL_IMG_TIF:
            return kFormatTIFF;
        default:
            return kFormatUnknown;
    }
}

// The way back from FormatFromContent. Formats without a case, such as kFormatUnreadable, become
// VTL_IMG_UNKNOWN, so the type alone does not tell an unreadable file from an unrecognised one.
VTL_ImgType TypeFromFormat(int format) {
    switch (format) {
        case kFormatBMP:
            return VTL_IMG_BMP;
        case kFormatJPEG:
            return VTL_IMG_JPG;
        case kFormatTGA:
            return VTL_IMG_TGA;
        case kFormatPCX:
            return VTL_IMG_PCX;
        case kFormatGIF:
            return VTL_IMG_GIF;
        case kFormatPNG:
            return VTL_IMG_PNG;
        case kFormatTIFF:
            return VTL_IMG_TIF;
        default:
            return VTL_IMG_UNKNOWN;
    }
}

// The leading decimal integer of a text, after spaces and a sign.
int LeadingInt(const char* t) {
    while (*t == ' ') ++t;
    char* end = nullptr;
    const long v = std::strtol(t, &end, 10);
    // strtol leaves end at the start when it finds no digits, so "abc" gives 0. Text behind the
    // number is ignored: "72/1" gives 72.
    if (end == t) return 0;
    if (v > 0x7FFFFFFFL) return 0x7FFFFFFF;
    // The lower limit is one above the smallest int, so a result divided by -1, as may happen with
    // the resolutions in FillExifBlock, still fits an int.
    if (v < -0x7FFFFFFFL) return -0x7FFFFFFF;
    return static_cast<int>(v);
}

// Width and height of the first baseline frame header in an embedded
// thumbnail; every read stays inside the bytes.
bool ThumbnailSize(const std::uint8_t* p, std::size_t n, WORD* width, WORD* height) {
    std::size_t i = 0;
    // Walks from marker to marker. A return of false leaves width and height untouched, so the
    // caller sets them beforehand.
    while (i + 2 <= n) {
        if (p[i] != 0xFF) return false;
        const std::uint8_t m = p[i + 1];
        i += 2;
        // The start marker carries no length field, so the next marker follows at once.
        if (m == 0xD8) continue;
        if (m == 0xC0) {
            // Behind the marker come two length bytes, one precision byte, then height and width
            // with the high byte first: seven bytes in all, and height stands before width.
            if (i + 7 > n) return false;
            *height = static_cast<WORD>((p[i + 3] << 8) | p[i + 4]);
            *width = static_cast<WORD>((p[i + 5] << 8) | p[i + 6]);
            return true;
        }
        if (i + 2 > n) return false;
        const std::size_t len = static_cast<std::size_t>((p[i] << 8) | p[i + 1]);
        // The length counts its own two bytes. With i at 4 and a length of 16 the next marker is
        // at 20; a length below 2 cannot be right and ends the walk. A length past the end is
        // caught by the loop condition.
        if (len < 2) return false;
        i += len;
    }
    return false;
}

// Lets unique_ptr free what CreateImageCodec made with new. The delete goes through the base
// pointer, so ImageCodec must keep a virtual destructor.
struct CodecDeleter {
    void operator()(ImageCodec* c) const { delete c; }
};

HRESULT FillTGAInfo(const OLECHAR* wide, TGAImageInfo* info) {
    TGACodec codec;
    // The record is written only after a successful open, so E_FAIL leaves the caller's buffer as
    // it was.
    if (!codec.Open(wide, 0, nullptr)) return E_FAIL;
    info->dwWidth = static_cast<DWORD>(codec.width);
    info->dwHeight = static_cast<DWORD>(codec.height);
    info->dwBitCount = static_cast<DWORD>(codec.bitCount);
    info->header = codec.Header();
    return S_OK;
}

HRESULT FillPCXInfo(const OLECHAR* wide, PCXImageInfo* info) {
    PCXCodec codec;
    if (!codec.Open(wide, 0, nullptr)) return E_FAIL;
    info->dwWidth = static_cast<DWORD>(codec.width);
    info->dwHeight = static_cast<DWORD>(codec.height);
    info->dwBitCount = static_cast<DWORD>(codec.bitCount);
    // The count comes from the destination, 128 bytes, so the codec's header must be at least that
    // long.
    std::memcpy(info->header, codec.Header(), sizeof info->header);
    return S_OK;
}

HRESULT FillGIFInfo(const OLECHAR* wide, GIFImageInfo* info) {
    GIFCodec codec;
    if (!codec.Open(wide, 0, nullptr)) return E_FAIL;
    info->dwWidth = static_cast<DWORD>(codec.width);
    info->dwHeight = static_cast<DWORD>(codec.height);
    info->dwBitCount = static_cast<DWORD>(codec.bitCount);
    codec.GetSignature(info->signature);
    // The caller owns the copy and passes the field cleared; what the field
    // held is never handed to the allocator, since it may be stale.
    info->screen = codec.CopyScreenDescriptor();
    // Size, depth and signature are already written here, so this failure leaves a partly filled
    // record with a null screen.
    if (!info->screen) return E_FAIL;
    DWORD blocks = 0;
    codec.GetBlockCount(&blocks);
    info->blockCount = blocks;
    return S_OK;
}

// Every PNG is reported from its header, 5000 pixels wide or high included.
HRESULT FillPNGInfo(const OLECHAR* wide, PNGImageInfo* info) {
    PNGCodec codec;
    if (!codec.Open(wide, 0, nullptr)) return E_FAIL;
    // Cleared only once the file is open: a failed open leaves the record alone, and fields not
    // set below read as 0.
    std::memset(info, 0, sizeof *info);
    info->dwWidth = static_cast<DWORD>(codec.width);
    info->dwHeight = static_cast<DWORD>(codec.height);
    info->dwBitCount = static_cast<DWORD>(codec.bitCount);
    info->ColorType = static_cast<VTL_PNGColorType>(codec.reportedColourType);
    return S_OK;
}

}  // namespace

// A result of 0 means that the format has no record; FillInfo turns it into S_FALSE with a size of
// 0. TIFF is such a format, although it can be detected.
DWORD ImageRecordSize(int format) {
    switch (format) {
        case kFormatBMP:
            return sizeof(BMPImageInfo);
        case kFormatJPEG:
            return sizeof(JPEGImageInfo);
        case kFormatTGA:
            return sizeof(TGAImageInfo);
        case kFormatPCX:
            return sizeof(PCXImageInfo);
        case kFormatGIF:
            return sizeof(GIFImageInfo);
        case kFormatPNG:
            return sizeof(PNGImageInfo);
        default:
            return 0;
    }
}

// The caller owns the codec. Because of nothrow, a failed allocation gives null just like a format
// without a codec, so one null check covers both.
ImageCodec* CreateImageCodec(int format) {
    switch (format) {
        case kFormatBMP:
            return new (std::nothrow) BMPCodec();
        case kFormatJPEG:
            return new (std::nothrow) JPEGCodec();
        case kFormatTGA:
            return new (std::nothrow) TGACodec();
        case kFormatPCX:
            return new (std::nothrow) PCXCodec();
        case kFormatGIF:
            return new (std::nothrow) GIFCodec();
        case kFormatPNG:
            return new (std::nothrow) PNGCodec();
        default:
            return nullptr;
    }
}

// ---------------------------------------------------------------------------

ImageFile::ImageFile(const char* path, const ExifReader* exif)
    : exifReader_(exif ? exif : DefaultExifReader()) {
    // The length must stay below the array size to leave room for the terminator: 259 characters
    // fit, 260 do not. A rejected path leaves path_ empty, which later makes WidePath fail.
    if (!path || std::strlen(path) >= sizeof path_) {
        format_ = kFormatUnreadable;
        return;
    }
    std::memcpy(path_, path, std::strlen(path) + 1);
    format_ = GetImageFormatId(path_);
    ImageTypeDetector detector;
    VTL_ImgType type = VTL_IMG_UNKNOWN;
    const int rc = detector.DetectFile(path_, &type);
    // The return code alone cannot tell a file that did not open from one with unrecognised
    // content, so the stream is asked for its file. The detector owns that stream, and both end
    // with this constructor.
    StdioMediaStream* opened = detector.FileStream();
    if (!opened || !opened->GetFile()) {
        format_ = kFormatUnreadable;
        return;
    }
    // Recognised content overrules the path: a PNG named as a BMP is handled as PNG. If no test
    // matched, the format found from the path stands.
    if (rc == 0 && FormatFromContent(type) != kFormatUnknown) format_ = FormatFromContent(type);
}

ImageFile::~ImageFile() {
    // Goes back to the same reader that loaded it, so the ExifReader must outlive this object.
    if (exif_) exifReader_->destroy(exif_);
}

// The caller supplies room for kAnsiToWideChars characters. An empty result counts as failure,
// which covers a path refused by the constructor.
bool ImageFile::WidePath(OLECHAR* wide) const {
    AnsiToWide(path_, wide);
    return wide[0] != 0;
}

HRESULT ImageFile::GetImgType(VTL_ImgType* type) const {
    if (!type) return E_FAIL;
    *type = TypeFromFormat(format_);
    return S_OK;
}

HRESULT ImageFile::GetImgInfo(ImgInfoRequest* request) {
    if (!request) return E_FAIL;
    // Turns exceptions from the codecs or from allocations into E_FAIL. The record may be partly
    // filled by then.
    try {
        return FillInfo(request);
    } catch (...) {
        return E_FAIL;
    }
}

HRESULT ImageFile::FillInfo(ImgInfoRequest* request) {
    // The type is set before any check that can fail, so it is valid even when the record is
    // refused.
    GetImgType(&request->type);
    // A request without a buffer asks for the type alone and succeeds.
    if (!request->buffer) {
        request->size = 0;
        return S_OK;
    }
    const DWORD need = ImageRecordSize(format_);
    if (need == 0) {
        request->size = 0;
        return S_FALSE;
    }
    // Size stays unchanged here, which sets a short buffer apart from a format without a record,
    // where it becomes 0. A BMP request with 60 bytes is refused, since 68 are needed.
    if (request->size < need) return S_FALSE;
    // Set before the helper runs, so after E_FAIL the size does not prove that a record was
    // written.
    request->size = need;
    switch (format_) {
        case kFormatBMP:
            return FillBMPInfo(static_cast<BMPImageInfo*>(request->buffer));
        case kFormatJPEG:
            return FillJPEGInfo(static_cast<JPEGImageInfo*>(request->buffer));
        default:
            break;
    }
    OLECHAR wide[kAnsiToWideChars];
    if (!WidePath(wide)) return E_FAIL;
    switch (format_) {
        case kFormatTGA:
            return FillTGAInfo(wide, static_cast<TGAImageInfo*>(request->buffer));
        case kFormatPCX:
            return FillPCXInfo(wide, static_cast<PCXImageInfo*>(request->buffer));
        case kFormatGIF:
            return FillGIFInfo(wide, static_cast<GIFImageInfo*>(request->buffer));
        case kFormatPNG:
            return FillPNGInfo(wide, static_cast<PNGImageInfo*>(request->buffer));
        default:
            return E_FAIL;
    }
}

HRESULT ImageFile::FillBMPInfo(BMPImageInfo* info) {
    OLECHAR wide[kAnsiToWideChars];
    if (!WidePath(wide)) return E_FAIL;
    BMPCodec codec;
    if (!codec.Open(wide, 0, nullptr)) return E_FAIL;
    std::memset(info, 0, sizeof *info);
    info->dwWidth = static_cast<DWORD>(codec.width);
    info->dwHeight = static_cast<DWORD>(codec.height);
    info->dwBitCount = static_cast<DWORD>(codec.bitCount);
    codec.GetHeaders(&info->bmp.FileHeader, &info->bmp.InfoHeader);
    return S_OK;
}

// The record holds EngineString members, so the buffer must contain a constructed JPEGImageInfo
// and must not be cleared bytewise. Fields without a value in the file keep what the caller put
// there.
HRESULT ImageFile::FillJPEGInfo(JPEGImageInfo* info) {
    Win32FileStream stream(path_, 0);
    const std::intptr_t h = stream.GetHandle();
    if (h == 0 || h == reinterpret_cast<std::intptr_t>(INVALID_HANDLE_VALUE)) return E_FAIL;
    LoadExif(&stream);
    // The EXIF reader and the codec share one stream, so it is rewound for the codec wherever the
    // EXIF reader left it.
    stream.Seek(0, 0);
    JPEGCodec codec;
    if (!codec.Open(nullptr, 0, &stream)) return E_FAIL;
    info->dwWidth = static_cast<DWORD>(codec.width);
    info->dwHeight = static_cast<DWORD>(codec.height);
    info->dwBitCount = static_cast<DWORD>(codec.bitCount);
    info->bProgressive = codec.progressive;
    info->Huffmantable = codec.typicalHuffman ? VTL_HuffTableType_Typical : VTL_HuffTableType_UNKNOWN;
    // From both sampling factors of every component: a 4:4:4 or grey file
    // has no value of its own in the enumeration.
    VTL_YCbCrSubSampling sampling = VTL_YCbCr_UNKNOWN;
    if (codec.chromaLayout == 3) sampling = VTL_YCbCr_4_2_0;
    if (codec.chromaLayout == 5) sampling = VTL_YCbCr_4_2_2;
    info->ChromaSampling = sampling;
    // The JFIF block is filled only when no EXIF data was loaded; otherwise the EXIF block takes
    // its place.
    if (!exif_) {
        info->bHasJfifInfo = 1;
        // A zero density would divide by zero, so it is reported as 1 to 1. Otherwise the ratio is
        // a whole number: 300 by 150 gives 2 to 1.
        if (codec.yDensity == 0) {
            info->jfifInfo.nPixelAspectRatio_Xdensity = 1;
            info->jfifInfo.nPixelAspectRatio_Ydensity = 1;
        } else {
            info->jfifInfo.nPixelAspectRatio_Xdensity = static_cast<WORD>(codec.xDensity / codec.yDensity);
            info->jfifInfo.nPixelAspectRatio_Ydensity = 1;
        }
        info->jfifInfo.nThumbnailWidth = codec.thumbWidth;
        info->jfifInfo.nThumbnailHeight = codec.thumbHeight;
        info->jfifInfo.bHasThumbnail = codec.thumbWidth && codec.thumbHeight ? 1 : 0;
    } else {
        FillExifBlock(info, sampling);
    }
    return S_OK;
}

void ImageFile::FillExifBlock(JPEGImageInfo* info, VTL_YCbCrSubSampling sampling) {
    JPEGExifBlock& e = info->exifInfo;
    info->bHasExifInfo = 1;
    e.bHasAudioData = exifReader_->hasAudio(exif_) ? 1 : 0;
    std::vector<char> text(2048 + 1, 0);
    // Fetches one field into the shared buffer and returns null if the reader has none. Each call
    // clears the buffer, so a returned pointer is good only until the next call; the extra byte at
    // 2048 keeps the text terminated.
    auto field = [&](int index) -> const char* {
        std::memset(text.data(), 0, text.size());
        if (!exifReader_->getField(exif_, index, text.data())) return nullptr;
        text[2048] = 0;
        return text.data();
    };
    // Takes the first and third characters as digits: "2.1" gives 2 + 1 * 0.1. A text of one or
    // two characters gives the first digit alone.
    if (const char* t = field(15)) {
        if (std::strlen(t) >= 3)
            e.fExifVersion = static_cast<FLOAT>((t[0] - '0') + (t[2] - '0') * 0.1);
        else if (t[0])
            e.fExifVersion = static_cast<FLOAT>(t[0] - '0');
    }
    struct TextField {
        int index;
        EngineString JPEGExifBlock::*member;
    };
    // Pairs the reader's field index with the member that receives the text. The order of the rows
    // does not matter; a missing field leaves its member as it was.
    static const TextField kTexts[] = {
        {1, &JPEGExifBlock::sCameraMODEL},
        {5, &JPEGExifBlock::sFlash},
        {4, &JPEGExifBlock::sFnumber},
        {2, &JPEGExifBlock::sFocalLENGTH},
        {3, &JPEGExifBlock::sExposureTIME},
        {18, &JPEGExifBlock::sDateTime},
        {19, &JPEGExifBlock::sDateTimeOriginal},
        {20, &JPEGExifBlock::sDateTimeDigitized},
        {7, &JPEGExifBlock::sAperture},
        {8, &JPEGExifBlock::sShutterSPEED},
        {29, &JPEGExifBlock::sExposureBiasValue},
        {31, &JPEGExifBlock::sMeteringMode},
        {32, &JPEGExifBlock::sWhiterBalance},
        {30, &JPEGExifBlock::sExposureProgram},
    };
    for (const TextField& f : kTexts)
        if (const char* t = field(f.index)) e.*f.member = t;
    if (const char* t = field(21)) e.nImageWidth = static_cast<WORD>(LeadingInt(t));
    if (const char* t = field(22)) e.nImageLength = static_cast<WORD>(LeadingInt(t));
    if (const char* t = field(6)) e.nISOSpeedRatings = LeadingInt(t);
    if (const char* t = field(16)) e.nxResolution = LeadingInt(t);
    if (const char* t = field(17)) e.nyResolution = LeadingInt(t);
    if (const char* t = field(26)) {
        // The length comes as a 32-bit value, not as text.
        std::uint32_t length = 0;
        // t points into the cleared buffer, so memcpy reads the four bytes without an alignment
        // demand. The length is taken before the buffer is used again below.
        std::memcpy(&length, t, sizeof length);
        if (length > 0) {
            e.bHasThumbnail = 1;
            e.nThumbnailWidth = 0;
            e.nThumbnailHeight = 0;
            // The reader hands at most its buffer's bytes of the thumbnail.
            const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(length), 2048);
            std::vector<std::uint8_t> thumb(n, 0);
            std::memset(text.data(), 0, text.size());
            // The sizes were set to 0 above and stay so if no baseline frame header lies within
            // the first 2048 bytes, while bHasThumbnail remains 1. A length of 5000 is cut to
            // 2048, which keeps the copy inside both buffers.
            if (exifReader_->getField(exif_, 27, text.data())) {
                std::memcpy(thumb.data(), text.data(), n);
                ThumbnailSize(thumb.data(), n, &e.nThumbnailWidth, &e.nThumbnailHeight);
            }
        }
    }
    e.YCbCrSubSampling = sampling;
    if (const char* t = field(25)) {
        if (std::strcmp(t, "centered") == 0)
            e.YCbCrPositioning = VTL_YCbCr_POS_centered;
        else if (std::strcmp(t, "co-sited") == 0)
            e.YCbCrPositioning = VTL_YCbCr_POS_cosited;
        else
            e.YCbCrPositioning = VTL_YCbCr_POS_UNKNOWN;
    }
    // Guards the division below. Without a usable vertical resolution the record falls back to 72
    // and a square pixel.
    if (e.nyResolution != 0) {
        e.nImageResolution = static_cast<WORD>(e.nyResolution);
        e.nPixelAspectRatio_Xdensity = static_cast<WORD>(e.nxResolution / e.nyResolution);
        e.nPixelAspectRatio_Ydensity = 1;
    } else {
        e.nImageResolution = 72;
        e.nPixelAspectRatio_Xdensity = 1;
        e.nPixelAspectRatio_Ydensity = 1;
    }
    if (const char* t = field(23)) {
        if (std::strcmp(t, "sRGB") == 0)
            e.ColorSpace = VTL_sRGB;
        else if (std::strcmp(t, "Uncalibrated") == 0)
            e.ColorSpace = VTL_Uncalibrated;
        else
            e.ColorSpace = VTL_ColorSpace_UNKNOWN;
    }
}

// Gives 0 until LoadExif has succeeded, either called directly or through a JPEG information
// request.
int ImageFile::GetExifField(int index, char* text) {
    if (format_ != kFormatJPEG || !exif_ || !text) return 0;
    return exifReader_->getField(exif_, index, text);
}

// Loads once and then returns the kept result, ignoring the stream. A load that gave null is tried
// again on the next call. The object stays owned by this ImageFile.
ExifInfo* ImageFile::LoadExif(BinaryStream* stream) {
    if (format_ != kFormatJPEG || exif_) return exif_;
    exif_ = exifReader_->load(path_, stream);
    return exif_;
}

HRESULT ImageFile::CreateImage(ImageDecodeRequest* request) {
    if (!request) return E_POINTER;
    ImageBuffer* image =
        Decode(request->width, request->height, request->bitCount, request->keepAspect, nullptr);
    if (!image) return E_FAIL;
    // The added reference belongs to the caller. On failure request->image is not touched.
    if (IVTLImageBuffer* itf = image->AsInterface()) itf->AddRef();
    request->image = image;
    return S_OK;
}

ImageBuffer* ImageFile::Decode(int width, int height, int bitCount, int keepAspect, void* ddrawContext) {
    // Nothing thrown below (a short allocation among them) leaves the
    // reader: it is a decode that gave no picture.
    try {
        return DecodePicture(width, height, bitCount, keepAspect, ddrawContext);
    } catch (...) {
        return nullptr;
    }
}

ImageBuffer* ImageFile::DecodePicture(int width, int height, int bitCount, int keepAspect,
                                      void* ddrawContext) {
    if (width <= 0 || height <= 0) return nullptr;
    OLECHAR wide[kAnsiToWideChars];
    if (!WidePath(wide)) return nullptr;
    if (format_ == kFormatJPEG) {
        JPEGCodec codec;
        if (!codec.Open(wide, 0, nullptr) || !codec.DescribesPicture()) return nullptr;
        int w = width, h = height;
        // Without keepAspect the picture gets exactly the requested size, whatever the file's
        // proportions.
        if (keepAspect) {
            codec.ChooseScale(&w, &h);
            // Shrinks the codec's choice into the requested box. For a box of 100 by 100 and a
            // choice of 200 by 150, h becomes 100 * 150 / 200 = 75 and w becomes 100. h is
            // computed before w is overwritten, and the 64-bit product cannot overflow.
            if (w > width) {
                h = static_cast<int>(static_cast<std::int64_t>(width) * h / w);
                w = width;
            }
            if (h > height) {
                w = static_cast<int>(static_cast<std::int64_t>(height) * w / h);
                h = height;
            }
            // A very flat picture can round down to 0: 2000 by 10 in a box 100 wide gives 100 * 10
            // / 2000 = 0, raised to 1.
            if (w < 1) w = 1;
            if (h < 1) h = 1;
        }
        std::unique_ptr<ImageBuffer> out(CreateImageBuffer(w, h, bitCount, ddrawContext, 0, 0));
        if (!out || !codec.Decode(out.get())) return nullptr;
        return out.release();
    }
    std::unique_ptr<ImageCodec, CodecDeleter> codec(CreateImageCodec(format_));
    if (!codec || !codec->Open(wide, 0, nullptr) || !codec->DescribesPicture()) return nullptr;
    const int nw = codec->width, nh = codec->height;
    // At native size the codec writes straight into the result, which saves the second buffer and
    // the resampling.
    if (nw == width && nh == height) {
        std::unique_ptr<ImageBuffer> out(CreateImageBuffer(width, height, bitCount, ddrawContext, 0, 0));
        if (!out || !codec->Decode(out.get())) return nullptr;
        return out.release();
    }
    int ow = width, oh = height;
    if (keepAspect) {
        ImageRect r;
        FitInsideRect(nw, nh, width, height, &r);
        ow = r.right - r.left;
        oh = r.bottom - r.top;
    }
    // Other sizes are decoded whole at native size and then resampled into a second buffer of the
    // same bit count. The unique_ptrs free both on each early return, and only the result is
    // released to the caller.
    std::unique_ptr<ImageBuffer> native(CreateImageBuffer(nw, nh, bitCount, ddrawContext, 0, 0));
    if (!native || !codec->Decode(native.get())) return nullptr;
    std::unique_ptr<ImageBuffer> out(CreateImageBuffer(ow, oh, bitCount, ddrawContext, 0, 0));
    if (!out) return nullptr;
    // The function is picked by the processor's SIMD level; the destination comes first, the
    // source second.
    if (!ResampleImageByLevel[ImageSimdLevel()](out.get(), native.get())) return nullptr;
    return out.release();
}

// ---------------------------------------------------------------------------

ImageReader::ImageReader() = default;

ImageReader::~ImageReader() { delete file_; }

// Drops the previous file, so a pointer obtained from File() ends here. S_OK does not mean that
// the file could be read: that shows later as VTL_IMG_UNKNOWN or as a failed request.
HRESULT ImageReader::Open(const char* path) {
    delete file_;
    file_ = new ImageFile(path);
    return S_OK;
}

HRESULT ImageReader::GetImgType(VTL_ImgType* type) { return file_ ? file_->GetImgType(type) : E_FAIL; }

HRESULT ImageReader::GetImgInfo(ImgInfoRequest* request) {
    return file_ ? file_->GetImgInfo(request) : E_FAIL;
}

HRESULT ImageReader::CreateImage(ImageDecodeRequest* request) {
    return file_ ? file_->CreateImage(request) : E_FAIL;
}
