/*
 * Makes the image object for a file that is to be read. Handle finds the kind from the content, or
 * from the end of the name when the content gives none, and picks the one creator method for it.
 * Those methods differ only in the class they use and share CreateImageObj, which makes the
 * object, gives it the path and asks for its type and information. No other kind is tried when the
 * chosen one refuses.
 */
#include "engine/image_handler.h"

#include "engine/eng_ref.h"
#include "engine/eng_result_interfaces.h"
#include "engine/media_cmd.h"
#include "image/image_type_detector.h"

namespace {

const ImageClasses kNoClasses;

// The endings have no dot, so only the last letters of the name are compared.
struct EndingKind {
    const char* ending;
    VTL_ImgType kind;
};

// Compared in this order; the first match decides. ".tiff" gives nothing:
// such a file is found by its content.
const EndingKind kEndings[] = {
    {"jpg", VTL_IMG_JPG}, {"jpe", VTL_IMG_JPG}, {"jpeg", VTL_IMG_JPG},
    {"bmp", VTL_IMG_BMP}, {"pcx", VTL_IMG_PCX}, {"png", VTL_IMG_PNG},
    {"gif", VTL_IMG_GIF}, {"tga", VTL_IMG_TGA}, {"tif", VTL_IMG_TIF},
};

// The creators' common steps over one class. anyType: the TIFF rule, any
// type the object answers counts as accepted.
HRESULT CreateImageObj(const ImageClassCreator& creator, const EngineString& path, VTL_ImgType* accepted,
                       ImgInfoRecord* info, IEngMediaObj** result, bool anyType = false) {
    if (!accepted || !info || !result) return E_POINTER;
    EngRef<IEngMediaObj> object;
    // A class that cannot be made is answered with S_FALSE: a success code without a result, which
    // callers must tell apart by the pointer.
    if (!creator || FAILED(creator(object.Put())) || !object) return S_FALSE;
    // The path goes in first, so that the type and information asked for below concern this file.
    object->SetSrcLoc(path);
    EngRef<IEngIMG> img;
    HRESULT hr = EngQuery(object.Get(), img.Put());
    if (FAILED(hr)) return hr;
    VTL_ImgType type = VTL_IMG_UNKNOWN;
    hr = img->GetImgType(&type);
    if (FAILED(hr)) return hr;
    // The object does not recognise the file: again a success code with no result. With anyType
    // the object is kept and its unknown type is reported as VTL_IMG_TIF.
    if (type == VTL_IMG_UNKNOWN && !anyType) return hr;
    *accepted = type != VTL_IMG_UNKNOWN ? type : VTL_IMG_TIF;
    // *accepted is already written here, so after a failure it can name a type although there is
    // no result. The object is handed over only once this has succeeded.
    hr = img->GetImgInfo(info);
    if (FAILED(hr)) return hr;
    *result = object.Detach();
    return hr;
}

}  // namespace

ImageHandler::ImageHandler(IUnknown* outer, const ImageClasses* classes)
    : MediaHandler(outer), classes_(classes ? classes : &kNoClasses) {}

HRESULT ImageHandler::KindFromExtension(const EngineString& path, VTL_ImgType* kind) {
    if (!kind) return E_POINTER;
    *kind = VTL_IMG_UNKNOWN;
    // For photo.JPEG the last three letters PEG match neither jpg nor jpe; the last four match
    // jpeg, which gives VTL_IMG_JPG.
    for (const EndingKind& row : kEndings) {
        const EngineString ending(row.ending);
        if (path.Right(ending.GetLength()).CompareNoCase(ending) == 0) {
            *kind = row.kind;
            break;
        }
    }
    return *kind != VTL_IMG_UNKNOWN ? S_OK : E_FAIL;
}

HRESULT ImageHandler::CreateBMPObj(const EngineString& path, VTL_ImgType* accepted, ImgInfoRecord* info,
                                   IEngMediaObj** result) {
    return CreateImageObj(classes_->bmp, path, accepted, info, result);
}

HRESULT ImageHandler::CreateJPEGObj(const EngineString& path, VTL_ImgType* accepted, ImgInfoRecord* info,
                                    IEngMediaObj** result) {
    return CreateImageObj(classes_->jpeg, path, accepted, info, result);
}

HRESULT ImageHandler::CreatePCXObj(const EngineString& path, VTL_ImgType* accepted, ImgInfoRecord* info,
                                   IEngMediaObj** result) {
    return CreateImageObj(classes_->pcx, path, accepted, info, result);
}

HRESULT ImageHandler::CreatePNGObj(const EngineString& path, VTL_ImgType* accepted, ImgInfoRecord* info,
                                   IEngMediaObj** result) {
    return CreateImageObj(classes_->png, path, accepted, info, result);
}

HRESULT ImageHandler::CreateGIFObj(const EngineString& path, VTL_ImgType* accepted, ImgInfoRecord* info,
                                   IEngMediaObj** result) {
    return CreateImageObj(classes_->gif, path, accepted, info, result);
}

HRESULT ImageHandler::CreateTGAObj(const EngineString& path, VTL_ImgType* accepted, ImgInfoRecord* info,
                                   IEngMediaObj** result) {
    return CreateImageObj(classes_->tga, path, accepted, info, result);
}

HRESULT ImageHandler::CreateTIFObj(const EngineString& path, VTL_ImgType* accepted, ImgInfoRecord* info,
                                   IEngMediaObj** result) {
    // The one creator that also keeps an object which cannot name its type.
    return CreateImageObj(classes_->tif, path, accepted, info, result, true);
}

HRESULT ImageHandler::Handle(IEngMediaObj* request, IEngMediaObj** result) {
    EngineString path;
    if (const HRESULT hr = ReadOnlyRequest(request, result, &path); FAILED(hr)) return hr;

    VTL_ImgType kind = VTL_IMG_UNKNOWN;
    {
        // The inner block ends the detector before the image object is made for the same file.
        ImageTypeDetector detector;
        VTL_ImgType detected = VTL_IMG_UNKNOWN;
        // Zero means the detector succeeded. The range test relies on the enum's order and treats
        // a type outside BMP to TIF as not found.
        if (detector.DetectFile(path, &detected) == 0 && detected >= VTL_IMG_BMP && detected <= VTL_IMG_TIF)
            kind = detected;
    }
    // The content goes first, so a PNG file named photo.jpg is handled as PNG. If the name gives
    // nothing either, kind stays unknown and the switch returns E_FAIL.
    if (kind == VTL_IMG_UNKNOWN) KindFromExtension(path, &kind);

    using Creator =
        HRESULT (ImageHandler::*)(const EngineString&, VTL_ImgType*, ImgInfoRecord*, IEngMediaObj**);
    // All creator methods have the same signature, so the switch only chooses and the call is made
    // in one place.
    Creator creator = nullptr;
    switch (kind) {
        case VTL_IMG_BMP:
            creator = &ImageHandler::CreateBMPObj;
            break;
        case VTL_IMG_JPG:
            creator = &ImageHandler::CreateJPEGObj;
            break;
        case VTL_IMG_PCX:
            creator = &ImageHandler::CreatePCXObj;
            break;
        case VTL_IMG_PNG:
            creator = &ImageHandler::CreatePNGObj;
            break;
        case VTL_IMG_GIF:
            creator = &ImageHandler::CreateGIFObj;
            break;
        case VTL_IMG_TGA:
            creator = &ImageHandler::CreateTGAObj;
            break;
        case VTL_IMG_TIF:
            creator = &ImageHandler::CreateTIFObj;
            break;
        default:
            return E_FAIL;
    }
    VTL_ImgType accepted = VTL_IMG_UNKNOWN;
    ImgInfoRecord info;
    // A local pointer, so the caller's *result is written only on success.
    IEngMediaObj* made = nullptr;
    const HRESULT hr = (this->*creator)(path, &accepted, &info, &made);
    // Both tests are needed, because S_FALSE counts as success but brings no object.
    if (made && SUCCEEDED(hr)) {
        *result = made;
        return S_OK;
    }
    if (made) made->Release();
    // The exact error is dropped; to FileHandler any failure means a refusal, and it goes on to
    // the next handler.
    return E_FAIL;
}
