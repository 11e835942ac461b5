// The information interfaces of the results that eng_audio_interfaces.h and
// eng_video_interfaces.h leave out: the video and image kinds, the disc
// kinds, the media segment, WMA, and the image formats. Each is a run of
// Get/Set pairs after QueryInterface, AddRef and Release; the public
// wrappers call only the Get halves (and SetSegType, SetSegTS of the
// segment). Type outputs are internal codes, which the wrappers map to the
// public enumerations. Set halves of information interfaces answer
// E_NOTIMPL in every result class.
#pragma once

#include <vtlqro/vtl_records.h>

#include "engine/eng_interfaces.h"
#include "engine/eng_result_records.h"
#include "engine/media_format.h"

// Kinds.

// Video types are the row numbers of the engine's FOURCC table: equal to
// VTL_VdoType below 276, no public value at 276, one above it from 277.
struct IEngVdo : IUnknown {
    virtual HRESULT GetVdoType(DWORD* type, UINT prgm) = 0;
    virtual HRESULT SetVdoType(DWORD type, UINT prgm) = 0;
    virtual HRESULT GetVdoInfo(VTL_VdoInfo* info, UINT prgm) = 0;
    virtual HRESULT SetVdoInfo(VTL_VdoInfo info, UINT prgm) = 0;

protected:
    ~IEngVdo() = default;
};

struct IEngIMG : IUnknown {
    virtual HRESULT GetImgType(VTL_ImgType* type) = 0;
    virtual HRESULT SetImgType(VTL_ImgType type) = 0;
    virtual HRESULT GetImgInfo(ImgInfoRecord* info) = 0;
    virtual HRESULT SetImgInfo(ImgInfoRecord info) = 0;
    // The class's own format record, owned by the caller afterwards.
    virtual HRESULT LoadImgInfo(ImgInfoRecord** record) = 0;

protected:
    ~IEngIMG() = default;
};

struct IEngDISCObj : IUnknown {
    virtual HRESULT GetDiscType(VTL_DISCType* type) = 0;
    virtual HRESULT SetDiscType(VTL_DISCType type) = 0;
    virtual HRESULT GetDiscInfo(DiscInfoRecord* info) = 0;
    virtual HRESULT SetDiscInfo(DiscInfoRecord info) = 0;

protected:
    ~IEngDISCObj() = default;
};

struct IEngCDObj : IUnknown {
    virtual HRESULT GetCDType(VTL_CDType* type) = 0;
    virtual HRESULT SetCDType(VTL_CDType type) = 0;
    virtual HRESULT GetCDInfo(VTL_CDInfo* info) = 0;
    virtual HRESULT SetCDInfo(VTL_CDInfo info) = 0;

protected:
    ~IEngCDObj() = default;
};

// Picture and frame output. GetSegType fills a record whose block comes
// from the module's format allocator (the caller frees it with
// FreeMediaFormat); SetSegType receives its own copy of the requested
// format. The buffer that GetSegData puts into the record is an engine
// MediaBuf with one reference for the record's holder; the record passed in
// is zeroed by the caller.
struct IEngMediaSeg : IUnknown {
    virtual HRESULT GetSegType(VTL_MediaFormat* format, UINT index) = 0;
    virtual HRESULT SetSegType(MediaFormat format) = 0;
    virtual HRESULT GetSegData(VTL_MEDIA_OUTPUT_DATA_BUFFER* data) = 0;
    virtual HRESULT SetSegData(VTL_MEDIA_OUTPUT_DATA_BUFFER data) = 0;
    virtual HRESULT SetSegTS(LONGLONG timestamp, LONGLONG timelength) = 0;
    virtual HRESULT GetSegTS(LONGLONG* timestamp, LONGLONG* timelength) = 0;

protected:
    ~IEngMediaSeg() = default;
};

// Audio formats.

struct IEngWMA : IUnknown {
    virtual HRESULT GetWMAInfo(WMAInfoRecord* info) = 0;
    virtual HRESULT SetWMAInfo(WMAInfoRecord info) = 0;

protected:
    ~IEngWMA() = default;
};

// Image formats.

struct IEngJPEG : IUnknown {
    virtual HRESULT GetJPEGInfo(JPEGInfoRecord* info) = 0;
    virtual HRESULT SetJPEGInfo(JPEGInfoRecord info) = 0;

protected:
    ~IEngJPEG() = default;
};

struct IEngPNG : IUnknown {
    virtual HRESULT GetPNGInfo(PNGInfoRecord* info) = 0;
    virtual HRESULT SetPNGInfo(PNGInfoRecord info) = 0;

protected:
    ~IEngPNG() = default;
};

struct IEngBMP : IUnknown {
    virtual HRESULT GetBMPInfo(BMPInfoRecord* info) = 0;
    virtual HRESULT SetBMPInfo(BMPInfoRecord info) = 0;

protected:
    ~IEngBMP() = default;
};

struct IEngGIF : IUnknown {
    virtual HRESULT GetGIFInfo(GIFInfoRecord* info) = 0;
    virtual HRESULT SetGIFInfo(GIFInfoRecord info) = 0;

protected:
    ~IEngGIF() = default;
};

struct IEngTIF : IUnknown {
    virtual HRESULT GetTIFInfo(TIFInfoRecord* info) = 0;
    virtual HRESULT SetTIFInfo(TIFInfoRecord info) = 0;

protected:
    ~IEngTIF() = default;
};

struct IEngPCX : IUnknown {
    virtual HRESULT GetPCXInfo(PCXInfoRecord* info) = 0;
    virtual HRESULT SetPCXInfo(PCXInfoRecord info) = 0;

protected:
    ~IEngPCX() = default;
};

struct IEngTGA : IUnknown {
    virtual HRESULT GetTGAInfo(TGAInfoRecord* info) = 0;
    virtual HRESULT SetTGAInfo(TGAInfoRecord info) = 0;

protected:
    ~IEngTGA() = default;
};

ENG_INTERFACE_ID(IEngVdo, IID_IEngVdo);
ENG_INTERFACE_ID(IEngIMG, IID_IEngIMG);
ENG_INTERFACE_ID(IEngDISCObj, IID_IEngDISCObj);
ENG_INTERFACE_ID(IEngCDObj, IID_IEngCDObj);
ENG_INTERFACE_ID(IEngMediaSeg, IID_IEngMediaSeg);
ENG_INTERFACE_ID(IEngWMA, IID_IEngWMA);
ENG_INTERFACE_ID(IEngJPEG, IID_IEngJPEG);
ENG_INTERFACE_ID(IEngPNG, IID_IEngPNG);
ENG_INTERFACE_ID(IEngBMP, IID_IEngBMP);
ENG_INTERFACE_ID(IEngGIF, IID_IEngGIF);
ENG_INTERFACE_ID(IEngTIF, IID_IEngTIF);
ENG_INTERFACE_ID(IEngPCX, IID_IEngPCX);
ENG_INTERFACE_ID(IEngTGA, IID_IEngTGA);
