// TIFF results: the type confirmed through the image library, then the
// header and the first IFD read by the object itself, on every request
// (nothing is cached). IEngIMG and IEngTIF only: TIFF files deliver no
// pictures.
#pragma once

#include "engine/result_class.h"
#include "media/image/img_file_obj.h"
#include "media/image/tiff_reader.h"

class TIFFileObj final : public ResultClass<ImgFileObj, SrcLocReset::WhenChanged, IEngTIF> {
public:
    using ResultClass::ResultClass;

    // -1 no file, -2 short read, -3 not a TIFF header; 0 leaves it open.
    virtual int ReadTIFHeader(const EngineString& path);
    // Reads the first IFD and closes the file.
    virtual HRESULT ReadTIFIFD();
    // Type check, header, IFD, then the size record.
    virtual HRESULT LoadTIFInfo();
    // Type check only.
    virtual HRESULT LoadTIFType();
    virtual HRESULT RefreshTIFInfo() { return LoadTIFInfo(); }

    HRESULT GetImgType(VTL_ImgType* type) override;
    HRESULT GetImgInfo(ImgInfoRecord* info) override;

    HRESULT GetTIFInfo(TIFInfoRecord* info) override;
    HRESULT SetTIFInfo(TIFInfoRecord) override { return S_OK; }

protected:
    ~TIFFileObj() override = default;
    void DropParseState() override {}

private:
    TiffReader reader_;
    TIFInfoRecord record_;
};
