/*
 * Copies the format details of image results from engine records into the public structures. Each
 * class answers for its own interface and leaves other ids to VTLImgObj. AttachEngObj gives
 * AttachFormat the engine reference that the class's getter later calls through, and the getter
 * answers E_FAIL while that reference is empty. Both run under the object's lock, and a getter
 * writes to the caller's structure only after the engine call has succeeded.
 */
#include "com/image_wrappers.h"

#include <cstring>

IUnknown* VTLBMPObj::FindInterface(REFIID iid) {
    // The cast selects the IVTLBMP base of the object. With several interface bases the pointers
    // differ, and a caller must get the one whose method table belongs to the id it asked for.
    if (IsEqualIID(iid, IID_IVTLBMP)) return static_cast<IVTLBMP*>(this);
    return VTLImgObj::FindInterface(iid);
}

HRESULT VTLBMPObj::AttachEngObj(IUnknown* result) {
    // Held for the whole attach, so a getter on another thread sees the reference either before or
    // after the change, not midway.
    CriticalSectionLock hold(ObjectLock());
    return AttachFormat<VTLImgObj>(this, result, bmp_);
}

IUnknown* VTLGIFObj::FindInterface(REFIID iid) {
    if (IsEqualIID(iid, IID_IVTLGIF)) return static_cast<IVTLGIF*>(this);
    return VTLImgObj::FindInterface(iid);
}

HRESULT VTLGIFObj::AttachEngObj(IUnknown* result) {
    CriticalSectionLock hold(ObjectLock());
    return AttachFormat<VTLImgObj>(this, result, gif_);
}

IUnknown* VTLJPEGObj::FindInterface(REFIID iid) {
    if (IsEqualIID(iid, IID_IVTLJPEG)) return static_cast<IVTLJPEG*>(this);
    return VTLImgObj::FindInterface(iid);
}

HRESULT VTLJPEGObj::AttachEngObj(IUnknown* result) {
    CriticalSectionLock hold(ObjectLock());
    return AttachFormat<VTLImgObj>(this, result, jpeg_);
}

IUnknown* VTLPCXObj::FindInterface(REFIID iid) {
    if (IsEqualIID(iid, IID_IVTLPCX)) return static_cast<IVTLPCX*>(this);
    return VTLImgObj::FindInterface(iid);
}

HRESULT VTLPCXObj::AttachEngObj(IUnknown* result) {
    CriticalSectionLock hold(ObjectLock());
    return AttachFormat<VTLImgObj>(this, result, pcx_);
}

IUnknown* VTLPNGObj::FindInterface(REFIID iid) {
    if (IsEqualIID(iid, IID_IVTLPNG)) return static_cast<IVTLPNG*>(this);
    return VTLImgObj::FindInterface(iid);
}

HRESULT VTLPNGObj::AttachEngObj(IUnknown* result) {
    CriticalSectionLock hold(ObjectLock());
    return AttachFormat<VTLImgObj>(this, result, png_);
}

IUnknown* VTLTGAObj::FindInterface(REFIID iid) {
    if (IsEqualIID(iid, IID_IVTLTGA)) return static_cast<IVTLTGA*>(this);
    return VTLImgObj::FindInterface(iid);
}

HRESULT VTLTGAObj::AttachEngObj(IUnknown* result) {
    CriticalSectionLock hold(ObjectLock());
    return AttachFormat<VTLImgObj>(this, result, tga_);
}

IUnknown* VTLTIFObj::FindInterface(REFIID iid) {
    if (IsEqualIID(iid, IID_IVTLTIF)) return static_cast<IVTLTIF*>(this);
    return VTLImgObj::FindInterface(iid);
}

HRESULT VTLTIFObj::AttachEngObj(IUnknown* result) {
    CriticalSectionLock hold(ObjectLock());
    return AttachFormat<VTLImgObj>(this, result, tif_);
}

// The getters.

HRESULT VTLBMPObj::GetBMPInfo(VTL_BMPInfo* Info) {
    if (!Info) return E_POINTER;
    CriticalSectionLock hold(ObjectLock());
    if (!bmp_) return E_FAIL;
    BMPInfoRecord rec;
    // The engine fills a local record, so a failure leaves the caller's structure untouched. The
    // engine's own error code is not passed on; the caller sees E_FAIL for any failure.
    if (FAILED(bmp_->GetBMPInfo(&rec))) return E_FAIL;
    Info->FileHeader = rec.FileHeader;
    Info->InfoHeader = rec.InfoHeader;
    return S_OK;
}

HRESULT VTLGIFObj::GetGIFInfo(VTL_GIFInfo* Info) {
    if (!Info) return E_POINTER;
    CriticalSectionLock hold(ObjectLock());
    if (!gif_) return E_FAIL;
    // Whatever frames the engine puts into the record go with it.
    GIFInfoRecord rec;
    if (FAILED(gif_->GetGIFInfo(&rec))) return E_FAIL;
    Info->dwWidth = rec.dwWidth;
    Info->dwHeight = rec.dwHeight;
    Info->dwBitCount = rec.dwBitCount;
    // Copies a fixed number of bytes, not a terminated string. The size comes from the public
    // field, so the engine's field must be at least as long.
    std::memcpy(Info->Header, rec.Header, sizeof Info->Header);
    return S_OK;
}

namespace {

// Keeps a number outside the accepted range from being cast into the public enumeration: 2 passes
// as it is, while 3 and -1 both give VTL_YCbCr_UNKNOWN.
VTL_YCbCrSubSampling PassSubSampling(LONG v) {
    return v >= 0 && v <= 2 ? static_cast<VTL_YCbCrSubSampling>(v) : VTL_YCbCr_UNKNOWN;
}

// The range starts at 1 here, unlike the other two helpers, so 0 counts as unknown.
VTL_YCbCrPositioning PassPositioning(LONG v) {
    return v >= 1 && v <= 3 ? static_cast<VTL_YCbCrPositioning>(v) : VTL_YCbCr_POS_UNKNOWN;
}

// Only 0 to 2 pass; a raw value such as 65535 gives VTL_ColorSpace_UNKNOWN.
VTL_ColorSpace PassColorSpace(LONG v) {
    return v >= 0 && v <= 2 ? static_cast<VTL_ColorSpace>(v) : VTL_ColorSpace_UNKNOWN;
}

}  // namespace

HRESULT VTLJPEGObj::GetJPEGInfo(VTL_JPEGInfo* Info) {
    if (!Info) return E_POINTER;
    CriticalSectionLock hold(ObjectLock());
    if (!jpeg_) return E_FAIL;
    JPEGInfoRecord rec;
    if (FAILED(jpeg_->GetJPEGInfo(&rec))) return E_FAIL;
    Info->dwWidth = rec.dwWidth;
    Info->dwHeight = rec.dwHeight;
    Info->dwBitCount = rec.dwBitCount;
    Info->bProgressive = rec.bProgressive;
    Info->bHasJfifInfo = rec.bHasJfifInfo;
    Info->bHasExifInfo = rec.bHasExifInfo;
    // Any non-typical table counts as unknown.
    Info->Huffmantable = rec.Huffmantable != 0 ? VTL_HuffTableType_UNKNOWN : VTL_HuffTableType_Typical;
    // The sampling of the JPEG itself; the EXIF part carries its own value, which goes through the
    // same helper below. The two are not compared, so they may disagree.
    Info->ChromaSampling = PassSubSampling(rec.ChromaSampling);
    Info->jfifInfo = rec.jfifInfo;

    // The EXIF part is copied whether or not bHasExifInfo is set, so a reader of the structure
    // should test that flag first. It goes field by field because three codes need a range check
    // and the texts need PutText, while the JFIF part above is assigned whole.
    const EXIFInfoRecord& ex = rec.exifInfo;
    VTL_EXIFInfo& out = Info->exifInfo;
    out.YCbCrSubSampling = PassSubSampling(ex.YCbCrSubSampling);
    out.YCbCrPositioning = PassPositioning(ex.YCbCrPositioning);
    out.ColorSpace = PassColorSpace(ex.ColorSpace);
    out.fExifVersion = ex.fExifVersion;
    out.nImageWidth = ex.nImageWidth;
    out.nImageLength = ex.nImageLength;
    // The thumbnail sizes are copied whatever this flag says, so they mean something only together
    // with it.
    out.bHasThumbnail = ex.bHasThumbnail;
    out.nThumbnailWidth = ex.nThumbnailWidth;
    out.nThumbnailHeight = ex.nThumbnailHeight;
    out.nPixelAspectRatio_Xdensity = ex.nPixelAspectRatio_Xdensity;
    out.nPixelAspectRatio_Ydensity = ex.nPixelAspectRatio_Ydensity;
    out.nImageResolution = ex.nImageResolution;
    out.bHasAudioData = ex.bHasAudioData;
    out.nISOSpeedRatings = ex.nISOSpeedRatings;
    out.nxResolution = ex.nxResolution;
    out.nyResolution = ex.nyResolution;
    // From here on the fields are texts. Each goes through PutText instead of a plain assignment,
    // and a text field added later must do the same.
    PutText(out.sCameraMODEL, ex.sCameraMODEL);
    PutText(out.sFlash, ex.sFlash);
    PutText(out.sFnumber, ex.sFnumber);
    PutText(out.sFocalLENGTH, ex.sFocalLENGTH);
    PutText(out.sExposureTIME, ex.sExposureTIME);
    PutText(out.sDateTime, ex.sDateTime);
    PutText(out.sDateTimeOriginal, ex.sDateTimeOriginal);
    PutText(out.sDateTimeDigitized, ex.sDateTimeDigitized);
    PutText(out.sAperture, ex.sAperture);
    PutText(out.sShutterSPEED, ex.sShutterSPEED);
    PutText(out.sExposureBiasValue, ex.sExposureBiasValue);
    PutText(out.sMeteringMode, ex.sMeteringMode);
    PutText(out.sWhiterBalance, ex.sWhiterBalance);
    PutText(out.sExposureProgram, ex.sExposureProgram);
    return S_OK;
}

HRESULT VTLPCXObj::GetPCXInfo(PCXInfo* Info) {
    if (!Info) return E_POINTER;
    CriticalSectionLock hold(ObjectLock());
    if (!pcx_) return E_FAIL;
    PCXInfoRecord rec;
    if (FAILED(pcx_->GetPCXInfo(&rec))) return E_FAIL;
    // Plain numbers with no enumeration among them, so they are passed on without a range check.
    Info->dwWidth = rec.dwWidth;
    Info->dwHeight = rec.dwHeight;
    Info->dwBitCount = rec.dwBitCount;
    return S_OK;
}

HRESULT VTLPNGObj::GetPNGInfo(PNGInfo* Info) {
    if (!Info) return E_POINTER;
    CriticalSectionLock hold(ObjectLock());
    if (!png_) return E_FAIL;
    PNGInfoRecord rec;
    if (FAILED(png_->GetPNGInfo(&rec))) return E_FAIL;
    Info->dwWidth = rec.dwWidth;
    Info->dwHeight = rec.dwHeight;
    Info->dwBitCount = rec.dwBitCount;
    // The accepted values are named one by one, which stays right even if the enumerators are not
    // consecutive; a range test like the one in PassColorSpace would let the gaps through. Any
    // other number becomes the unknown value, so the caller's switch meets only named colour
    // types.
    switch (rec.ColorType) {
        case VTL_GreyScale:
        case VTL_TrueColor:
        case VTL_IndexedColor:
        case VTL_GreyScaleWithAlpha:
        case VTL_TrueColorWithAlpha:
        case VTL_PNGColorType_UNKNOWN:
            Info->ColorType = static_cast<VTL_PNGColorType>(rec.ColorType);
            break;
        default:
            Info->ColorType = VTL_PNGColorType_UNKNOWN;
    }
    return S_OK;
}

HRESULT VTLTGAObj::GetTGAInfo(TGAInfo* Info) {
    if (!Info) return E_POINTER;
    CriticalSectionLock hold(ObjectLock());
    // Empty while no TGA result is attached; testing it under the lock keeps it valid for the call
    // below.
    if (!tga_) return E_FAIL;
    TGAInfoRecord rec;
    if (FAILED(tga_->GetTGAInfo(&rec))) return E_FAIL;
    Info->dwWidth = rec.dwWidth;
    Info->dwHeight = rec.dwHeight;
    Info->dwBitCount = rec.dwBitCount;
    return S_OK;
}

HRESULT VTLTIFObj::GetTIFInfo(VTL_TIFInfo* Info) {
    if (!Info) return E_POINTER;
    CriticalSectionLock hold(ObjectLock());
    if (!tif_) return E_FAIL;
    TIFInfoRecord rec;
    if (FAILED(tif_->GetTIFInfo(&rec))) return E_FAIL;
    // The TIFF's own size; the base words carry only the bit count.
    Info->dwWidth = rec.ImageWidth;
    // ImageLength is the TIFF term for the number of rows, hence the height.
    Info->dwHeight = rec.ImageLength;
    Info->dwBitCount = rec.dwBitCount;
    return S_OK;
}
