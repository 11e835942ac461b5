// The wrappers of the image results. Each getter fills an engine record of
// the format on the stack, copies what its public record holds, and frees
// the engine record on every path.
#pragma once

#include "com/wrapper_bases.h"

// Joins the shared image side of VTLImgObj and the BMP interface in one object. The six classes
// below repeat this shape with their own interface and engine reference, so a change to the
// pattern has to be made in all seven.
class VTLBMPObj : public VTLImgObj, public IVTLBMP {
public:
    HRESULT GetBMPInfo(VTL_BMPInfo* Info) override;
    HRESULT AttachEngObj(IUnknown* result) override;

protected:
    // Protected, so outside code can neither delete the object nor create it on the stack; a COM
    // object ends through its reference count.
    ~VTLBMPObj() override = default;
    IUnknown* FindInterface(REFIID iid) override;
    // COM compares objects by their IUnknown pointer, so the answer must be the same on each call.
    // The cast fixes one base path to IUnknown for the object's whole life.
    IUnknown* Identity() override { return static_cast<IVTLBMP*>(this); }

private:
    EngRef<IEngBMP> bmp_;
};

class VTLGIFObj : public VTLImgObj, public IVTLGIF {
public:
    HRESULT GetGIFInfo(VTL_GIFInfo* Info) override;
    HRESULT AttachEngObj(IUnknown* result) override;

protected:
    ~VTLGIFObj() override = default;
    IUnknown* FindInterface(REFIID iid) override;
    IUnknown* Identity() override { return static_cast<IVTLGIF*>(this); }

private:
    EngRef<IEngGIF> gif_;
};

class VTLJPEGObj : public VTLImgObj, public IVTLJPEG {
public:
    HRESULT GetJPEGInfo(VTL_JPEGInfo* Info) override;
    HRESULT AttachEngObj(IUnknown* result) override;

protected:
    ~VTLJPEGObj() override = default;
    IUnknown* FindInterface(REFIID iid) override;
    IUnknown* Identity() override { return static_cast<IVTLJPEG*>(this); }

private:
    // The engine's side of the object; its type is separate from IVTLJPEG, the interface that
    // callers use.
    EngRef<IEngJPEG> jpeg_;
};

class VTLPCXObj : public VTLImgObj, public IVTLPCX {
public:
    // PCX, PNG and TGA use record types without the VTL_ prefix of the other four. The override
    // keyword makes the compiler reject a signature that differs from the interface's.
    HRESULT GetPCXInfo(PCXInfo* Info) override;
    HRESULT AttachEngObj(IUnknown* result) override;

protected:
    ~VTLPCXObj() override = default;
    IUnknown* FindInterface(REFIID iid) override;
    IUnknown* Identity() override { return static_cast<IVTLPCX*>(this); }

private:
    EngRef<IEngPCX> pcx_;
};

class VTLPNGObj : public VTLImgObj, public IVTLPNG {
public:
    HRESULT GetPNGInfo(PNGInfo* Info) override;
    HRESULT AttachEngObj(IUnknown* result) override;

protected:
    ~VTLPNGObj() override = default;
    IUnknown* FindInterface(REFIID iid) override;
    IUnknown* Identity() override { return static_cast<IVTLPNG*>(this); }

private:
    EngRef<IEngPNG> png_;
};

class VTLTGAObj : public VTLImgObj, public IVTLTGA {
public:
    HRESULT GetTGAInfo(TGAInfo* Info) override;
    HRESULT AttachEngObj(IUnknown* result) override;

protected:
    ~VTLTGAObj() override = default;
    IUnknown* FindInterface(REFIID iid) override;
    IUnknown* Identity() override { return static_cast<IVTLTGA*>(this); }

private:
    EngRef<IEngTGA> tga_;
};

class VTLTIFObj : public VTLImgObj, public IVTLTIF {
public:
    HRESULT GetTIFInfo(VTL_TIFInfo* Info) override;
    HRESULT AttachEngObj(IUnknown* result) override;

protected:
    ~VTLTIFObj() override = default;
    IUnknown* FindInterface(REFIID iid) override;
    IUnknown* Identity() override { return static_cast<IVTLTIF*>(this); }

private:
    EngRef<IEngTIF> tif_;
};
