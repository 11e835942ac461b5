// The base wrappers: the interfaces that many result wrappers share, each
// forwarding to the matching engine interface of the attached result.
//
//   VTLMediaObj
//     VTLFileObj   IVTLFileObj, IVTLMediaSeg        holds IEngFileObj
//       VTLAdoObj  IVTLAdo                          holds IEngAdo
//       VTLVdoObj  IVTLVdo, IVTLVdoContainer        holds IEngVdo
//       VTLImgObj  IVTLIMG                          holds IEngIMG
//     VTLDISCObj   IVTLDISCObj                      holds IEngDISCObj
//       VTLCDObj   IVTLCDObj                        holds IEngCDObj
//
// Each AttachEngObj runs its base's first and then asks for its own engine
// interface; each FindInterface answers its own list and then its base's.
// Every public method holds the object's lock.
#pragma once

#include <vtlqro/vtl_interfaces.h>

#include "com/vtl_media_obj.h"
#include "engine/eng_interfaces.h"
#include "engine/eng_result_interfaces.h"

// Copies an engine text into a public field as a new BSTR.
void PutText(BSTR& field, const EngineString& text);

class VTLFileObj : public VTLMediaObj, public IVTLFileObj, public IVTLMediaSeg {
public:
    // IVTLFileObj
    HRESULT GetFileType(VTL_FileType* Type) override;
    HRESULT GetFileInfo(VTL_FileInfo* Info) override;
    // IVTLMediaSeg: each call asks the result for IEngMediaSeg.
    HRESULT GetSegType(VTL_MediaFormat* ptype, UINT index) override;
    HRESULT SetSegType(VTL_MediaFormat Type) override;
    HRESULT GetSegData(VTL_MEDIA_OUTPUT_DATA_BUFFER* pData) override;
    HRESULT SetSegData(VTL_MEDIA_OUTPUT_DATA_BUFFER Data) override;
    HRESULT SetSegTS(LONGLONG rtTimestamp, LONGLONG rtTimelength) override;

    HRESULT AttachEngObj(IUnknown* result) override;

protected:
    ~VTLFileObj() override = default;
    IUnknown* FindInterface(REFIID iid) override;
    IUnknown* Identity() override { return static_cast<IVTLFileObj*>(this); }

    // The attached result, for asking it further engine interfaces.
    IUnknown* Result() const { return file_.Get(); }

private:
    EngRef<IEngFileObj> file_;
};

class VTLAdoObj : public VTLFileObj, public IVTLAdo {
public:
    HRESULT GetAdoType(VTL_AdoType* Type, UINT Prgm, UINT index) override;
    // No audio wrapper fills VTL_AdoInfo.
    HRESULT GetAdoInfo(VTL_AdoInfo* Info, UINT Prgm, UINT index) override;

    HRESULT AttachEngObj(IUnknown* result) override;

protected:
    ~VTLAdoObj() override = default;
    IUnknown* FindInterface(REFIID iid) override;
    IUnknown* Identity() override { return static_cast<IVTLAdo*>(this); }

private:
    EngRef<IEngAdo> ado_;
};

class VTLVdoObj : public VTLFileObj, public IVTLVdo, public IVTLVdoContainer {
public:
    HRESULT GetVdoType(VTL_VdoType* Type, UINT Prgm) override;
    HRESULT GetVdoInfo(VTL_VdoInfo* Info, UINT Prgm) override;
    HRESULT GetContainerKind(DWORD* kind) override;

    HRESULT AttachEngObj(IUnknown* result) override;

protected:
    ~VTLVdoObj() override = default;
    IUnknown* FindInterface(REFIID iid) override;
    IUnknown* Identity() override { return static_cast<IVTLVdo*>(this); }

private:
    EngRef<IEngVdo> vdo_;
};

class VTLImgObj : public VTLFileObj, public IVTLIMG {
public:
    HRESULT GetImgType(VTL_ImgType* Type) override;
    HRESULT GetImgInfo(VTL_ImgInfo* Info) override;

    HRESULT AttachEngObj(IUnknown* result) override;

protected:
    ~VTLImgObj() override = default;
    IUnknown* FindInterface(REFIID iid) override;
    IUnknown* Identity() override { return static_cast<IVTLIMG*>(this); }

private:
    EngRef<IEngIMG> img_;
};

class VTLDISCObj : public VTLMediaObj, public IVTLDISCObj {
public:
    HRESULT GetDiscType(VTL_DISCType* Type) override;
    HRESULT GetDiscInfo(VTL_DiscInfo* Info) override;

    HRESULT AttachEngObj(IUnknown* result) override;

protected:
    ~VTLDISCObj() override = default;
    IUnknown* FindInterface(REFIID iid) override;
    IUnknown* Identity() override { return static_cast<IVTLDISCObj*>(this); }
    IUnknown* Result() const { return disc_.Get(); }

private:
    EngRef<IEngDISCObj> disc_;
};

class VTLCDObj : public VTLDISCObj, public IVTLCDObj {
public:
    HRESULT GetCDType(VTL_CDType* Type) override;
    HRESULT GetCDInfo(VTL_CDInfo* Info) override;

    HRESULT AttachEngObj(IUnknown* result) override;

protected:
    ~VTLCDObj() override = default;
    IUnknown* FindInterface(REFIID iid) override;
    IUnknown* Identity() override { return static_cast<IVTLCDObj*>(this); }

private:
    EngRef<IEngCDObj> cd_;
};

// A format class's attach step: the base chain, then the class's engine
// interface into `kept` (E_FAIL when the result lacks it; what the base
// steps kept stays).
template <class Base, class I>
HRESULT AttachFormat(Base* self, IUnknown* result, EngRef<I>& kept) {
    if (!result) return E_POINTER;
    if (FAILED(self->Base::AttachEngObj(result))) return E_FAIL;
    EngRef<I> p;
    if (FAILED(QueryEngine(result, p))) return E_FAIL;
    kept = std::move(p);
    return S_OK;
}
