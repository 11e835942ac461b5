/*
 * Turns the image library's JPEG record into the one clients receive, and works out the size of a
 * reduced decode. LoadFormat runs inside RunFormatLoad, fills record_ and imageInfo_ together, and
 * sends the coded fields through small filters that replace unlisted values with UNKNOWN
 * constants.
 */
#include "media/image/jpeg_obj.h"

#include "image/jpeg_codec.h"

namespace {

LONG SubSampling(LONG v) { return v == 0 || v == 1 ? v : VTL_YCbCr_UNKNOWN; }
// Unlike the other two filters, 0 counts as unknown here, since the accepted values are 1 and 2.
LONG Positioning(LONG v) { return v == 1 || v == 2 ? v : VTL_YCbCr_POS_UNKNOWN; }
LONG ColorSpace(LONG v) { return v == 0 || v == 1 ? v : VTL_ColorSpace_UNKNOWN; }

}  // namespace

bool JPEGFileObj::ReducedDecodeSize(LONG w0, LONG h0, std::int32_t w, std::int32_t h, int step, LONG* width,
                                    LONG* height) const {
    // Doubling in 64 bits keeps a large w or h from overflowing. A source 1000 wide qualifies for
    // w = 500 but not for 501.
    if (w <= 0 || h <= 0 || 2 * static_cast<std::int64_t>(w) > w0 || 2 * static_cast<std::int64_t>(h) > h0)
        return false;
    // Each step halves the divisor: 8 becomes 4 at step 1 and 1 at step 3, where the next test
    // gives up. The size rounds up, so 1001 x 600 with n = 4 gives 251 x 150.
    const int n = JPEGCodec::CoveringScale(w0, h0, w, h) >> step;
    if (n < 2) return false;
    *width = static_cast<LONG>((static_cast<std::int64_t>(w0) + n - 1) / n);
    *height = static_cast<LONG>((static_cast<std::int64_t>(h0) + n - 1) / n);
    return true;
}

HRESULT JPEGFileObj::LoadFormat(ImageReader& reader) {
    JPEGImageInfo lib;
    if (FAILED(AskRecord(reader, &lib, sizeof lib))) {
        // Takes back the type OpenImageOfType has just confirmed, so a JPEG whose record cannot be
        // read does not keep it.
        ownType_ = VTL_IMG_UNKNOWN;
        return E_FAIL;
    }
    JPEGInfoRecord& r = record_;
    imageInfo_.dwWidth = r.dwWidth = lib.dwWidth;
    imageInfo_.dwHeight = r.dwHeight = lib.dwHeight;
    imageInfo_.dwBitCount = r.dwBitCount = lib.dwBitCount;
    r.bProgressive = lib.bProgressive;
    r.bHasJfifInfo = lib.bHasJfifInfo;
    r.bHasExifInfo = lib.bHasExifInfo;
    // A block the file lacks leaves record_ as it was; ClearRecord on a new path is what stops an
    // earlier file's values from showing.
    if (lib.bHasJfifInfo) r.jfifInfo = lib.jfifInfo;
    if (lib.bHasExifInfo) {
        const JPEGExifBlock& l = lib.exifInfo;
        EXIFInfoRecord& e = r.exifInfo;
        e.sCameraMODEL = l.sCameraMODEL;
        e.sFlash = l.sFlash;
        e.sFnumber = l.sFnumber;
        e.sFocalLENGTH = l.sFocalLENGTH;
        e.sExposureTIME = l.sExposureTIME;
        e.sDateTime = l.sDateTime;
        e.sDateTimeOriginal = l.sDateTimeOriginal;
        e.sDateTimeDigitized = l.sDateTimeDigitized;
        e.sAperture = l.sAperture;
        e.sShutterSPEED = l.sShutterSPEED;
        e.sExposureBiasValue = l.sExposureBiasValue;
        e.sMeteringMode = l.sMeteringMode;
        e.sWhiterBalance = l.sWhiterBalance;
        e.sExposureProgram = l.sExposureProgram;
        e.fExifVersion = l.fExifVersion;
        e.nImageWidth = l.nImageWidth;
        e.nImageLength = l.nImageLength;
        e.bHasThumbnail = l.bHasThumbnail;
        e.nThumbnailWidth = l.nThumbnailWidth;
        e.nThumbnailHeight = l.nThumbnailHeight;
        e.nPixelAspectRatio_Xdensity = l.nPixelAspectRatio_Xdensity;
        e.nPixelAspectRatio_Ydensity = l.nPixelAspectRatio_Ydensity;
        e.nImageResolution = l.nImageResolution;
        e.bHasAudioData = l.bHasAudioData;
        e.nISOSpeedRatings = l.nISOSpeedRatings;
        e.nxResolution = l.nxResolution;
        e.nyResolution = l.nyResolution;
        e.YCbCrSubSampling = SubSampling(l.YCbCrSubSampling);
        e.YCbCrPositioning = Positioning(l.YCbCrPositioning);
        e.ColorSpace = ColorSpace(l.ColorSpace);
    }
    r.Huffmantable = lib.Huffmantable != 0 ? VTL_HuffTableType_UNKNOWN : VTL_HuffTableType_Typical;
    r.ChromaSampling = SubSampling(lib.ChromaSampling);
    return S_OK;
}
