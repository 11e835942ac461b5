// The image kind handler: the class comes from the file's content (the
// image type detector), or from the end of its name when the content tells
// nothing, and is accepted only when it answers its image type and image
// information; no second class is tried. Also the handler through which
// picture output loads a background picture. The classes come from an
// ImageClasses table handed in by whoever makes the handler (the module's
// is media/image_classes.h); an empty entry counts as a refusal.
#pragma once

#include <functional>

#include "engine/eng_result_records.h"
#include "engine/media_handler.h"

// Makes one image result, not yet given a source location, with one
// reference.
using ImageClassCreator = std::function<HRESULT(IEngMediaObj** object)>;

struct ImageClasses {
    ImageClassCreator bmp;   // BMPFileObj
    ImageClassCreator jpeg;  // JPEGFileObj
    ImageClassCreator pcx;   // PCXFileObj
    ImageClassCreator png;   // PNGFileObj
    ImageClassCreator gif;   // GIFFileObj
    ImageClassCreator tga;   // TGAFileObj
    ImageClassCreator tif;   // TIFFileObj
};

class ImageHandler : public MediaHandler {
public:
    // classes: where the results come from; with null every file is refused.
    ImageHandler(IUnknown* outer, const ImageClasses* classes);

    HRESULT Handle(IEngMediaObj* request, IEngMediaObj** result) override;

    // The image kind of a name ("jpg", "jpe", "jpeg", "bmp", "pcx", "png",
    // "gif", "tga", "tif", ignoring case); S_OK for a kind, else E_FAIL
    // and 0.
    static HRESULT KindFromExtension(const EngineString& path, VTL_ImgType* kind);

    // The creators: on acceptance *result holds the object, *accepted its
    // type and *info its image information, and the answer is the code of
    // the information request. S_FALSE when the object cannot be made.
    HRESULT CreateBMPObj(const EngineString& path, VTL_ImgType* accepted, ImgInfoRecord* info,
                         IEngMediaObj** result);
    HRESULT CreateJPEGObj(const EngineString& path, VTL_ImgType* accepted, ImgInfoRecord* info,
                          IEngMediaObj** result);
    HRESULT CreatePCXObj(const EngineString& path, VTL_ImgType* accepted, ImgInfoRecord* info,
                         IEngMediaObj** result);
    HRESULT CreatePNGObj(const EngineString& path, VTL_ImgType* accepted, ImgInfoRecord* info,
                         IEngMediaObj** result);
    HRESULT CreateGIFObj(const EngineString& path, VTL_ImgType* accepted, ImgInfoRecord* info,
                         IEngMediaObj** result);
    HRESULT CreateTGAObj(const EngineString& path, VTL_ImgType* accepted, ImgInfoRecord* info,
                         IEngMediaObj** result);
    HRESULT CreateTIFObj(const EngineString& path, VTL_ImgType* accepted, ImgInfoRecord* info,
                         IEngMediaObj** result);

protected:
    ~ImageHandler() override = default;

private:
    const ImageClasses* classes_;
};
