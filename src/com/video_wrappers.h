// The wrappers of the video results (the audio CD's is in vtl_acd_obj.h).
// Their classes, interface maps and attach steps are complete; a getter
// whose engine record the engine does not define yet answers E_NOTIMPL.
// Getters over the shared audio and container interfaces work already.
#pragma once

#include "com/wrapper_bases.h"

// The attach step of a class that only holds its engine interface.
template <class Base>
HRESULT AttachFormatId(Base* self, IUnknown* result, REFIID iid, EngRef<IUnknown>& kept) {
    if (!result) return E_POINTER;
    if (FAILED(self->Base::AttachEngObj(result))) return E_FAIL;
    EngRef<IUnknown> p;
    if (FAILED(QueryEngineId(result, iid, p))) return E_FAIL;
    kept = std::move(p);
    return S_OK;
}

class VTLAVIObj : public VTLVdoObj, public IVTLAVI {
public:
    HRESULT GetAVISystemInfo(VTL_AVISystemInfo* Info) override;
    HRESULT GetAVIVdoInfo(VTL_AVIVdoInfo* Info) override;
    HRESULT GetAVIAdoInfo(VTL_AVIAdoInfo* Info) override;
    HRESULT AttachEngObj(IUnknown* result) override;

protected:
    ~VTLAVIObj() override = default;
    IUnknown* FindInterface(REFIID iid) override;
    IUnknown* Identity() override { return static_cast<IVTLAVI*>(this); }

private:
    EngRef<IEngAVI> avi_;
};

class VTLH264Obj : public VTLVdoObj, public IVTLH264 {
public:
    HRESULT GetH264Info(VTL_MPEGVdoInfo* Info) override;
    HRESULT AttachEngObj(IUnknown* result) override;

protected:
    ~VTLH264Obj() override = default;
    IUnknown* FindInterface(REFIID iid) override;
    IUnknown* Identity() override { return static_cast<IVTLH264*>(this); }

private:
    EngRef<IEngH264> h264_;
};

class VTLMOVObj : public VTLVdoObj, public IVTLMOV {
public:
    HRESULT GetMOVInfo(VTL_MOVInfo* Info) override;
    HRESULT AttachEngObj(IUnknown* result) override;

protected:
    ~VTLMOVObj() override = default;
    IUnknown* FindInterface(REFIID iid) override;
    IUnknown* Identity() override { return static_cast<IVTLMOV*>(this); }

private:
    EngRef<IEngMOV> mov_;
};

// One GetAACInfo serves both IVTLAAC and IVTLMPEG4.
class VTLMPEG4Obj : public VTLVdoObj, public IVTLAAC, public IVTLMPEG4 {
public:
    HRESULT GetMPEGSystemInfo(VTL_MPEGSystemInfo* Info) override;
    HRESULT GetMPEGVdoInfo(VTL_MPEGVdoInfo* Info) override;
    HRESULT GetAACInfo(VTL_AACInfo* Info, UINT nPrgm, UINT nIndex) override;
    HRESULT AttachEngObj(IUnknown* result) override;

protected:
    ~VTLMPEG4Obj() override = default;
    IUnknown* FindInterface(REFIID iid) override;
    IUnknown* Identity() override { return static_cast<IVTLAAC*>(this); }

private:
    EngRef<IEngMPEG4> mpeg4_;
};

// The MPEG file result: its own IVTLAdo, and the engine interfaces other
// than IEngMPEGVdo asked of the result at each call.
class VTLMPEGSystemObj : public VTLVdoObj,
                         public IVTLAdo,
                         public IVTLMPEGVdo,
                         public IVTLMPEGAdo,
                         public IVTLMPEGSystem,
                         public IVTLPSSystem,
                         public IVTLTSSystem,
                         public IVTLTSPrgmInfo,
                         public IVTLTSPMTInfo,
                         public IVTLLPCM,
                         public IVTLAC3,
                         public IVTLAAC {
public:
    // Only the audio types an MPEG system stream carries pass: none, MPEG
    // audio, AC-3, LPCM and AAC.
    HRESULT GetAdoType(VTL_AdoType* Type, UINT Prgm, UINT index) override;
    HRESULT GetAdoInfo(VTL_AdoInfo* Info, UINT Prgm, UINT index) override;
    HRESULT GetMPEGVdoInfo(VTL_MPEGVdoInfo* Info, UINT nPrgm, UINT nIndex) override;
    HRESULT GetMPEGAdoInfo(VTL_MPEGAdoInfo* Info, UINT nPrgm, UINT nIndex) override;
    HRESULT GetMPEGSystemType(VTL_MPEGSystemType* Type) override;
    HRESULT GetPSSystemInfo(VTL_PSSystemInfo* Info) override;
    HRESULT GetTSSystemInfo(VTL_TSSystemInfo* Info) override;
    HRESULT GetTSPrgmInfo(DWORD nPrgm, VTL_TSPrgmInfo* Info) override;
    HRESULT GetTSPMTInfo(DWORD nPrgm, DWORD nStream, VTL_TSPMTInfo* Info) override;
    HRESULT GetLPCMInfo(VTL_LPCMInfo* Info, UINT nPrgm, UINT nIndex) override;
    // Every field but dwModeIndex.
    HRESULT GetAC3Info(VTL_AC3Info* Info, UINT nPrgm, UINT nIndex) override;
    HRESULT GetAACInfo(VTL_AACInfo* Info, UINT nPrgm, UINT nIndex) override;
    HRESULT AttachEngObj(IUnknown* result) override;

protected:
    ~VTLMPEGSystemObj() override = default;
    IUnknown* FindInterface(REFIID iid) override;
    IUnknown* Identity() override { return static_cast<IVTLAdo*>(this); }

private:
    // The transport stream record, filled by the first successful call of
    // the three transport stream getters and read by all three after it.
    HRESULT LoadTSSystemCache();

    EngRef<IEngMPEGVdo> mpegVdo_;
    struct TSSystemCache {
        bool loaded = false;
        TSSystemRecord record;
    } tsCache_;
};

class VTLRMObj : public VTLVdoObj, public IVTLRM, public IVTLAdo {
public:
    HRESULT GetRMInfo(VTL_RMInfo* Info) override;
    // Only the two RealAudio types pass.
    HRESULT GetAdoType(VTL_AdoType* Type, UINT Prgm, UINT index) override;
    HRESULT GetAdoInfo(VTL_AdoInfo* Info, UINT Prgm, UINT index) override;
    HRESULT AttachEngObj(IUnknown* result) override;

protected:
    ~VTLRMObj() override = default;
    IUnknown* FindInterface(REFIID iid) override;
    IUnknown* Identity() override { return static_cast<IVTLRM*>(this); }

private:
    EngRef<IEngRM> rm_;
};

class VTLVC1Obj : public VTLVdoObj, public IVTLVC1 {
public:
    HRESULT GetVC1Info(VTL_VC1Info* Info) override;
    HRESULT AttachEngObj(IUnknown* result) override;

protected:
    ~VTLVC1Obj() override = default;
    IUnknown* FindInterface(REFIID iid) override;
    IUnknown* Identity() override { return static_cast<IVTLVC1*>(this); }

private:
    EngRef<IEngVC1> vc1_;
};

// Attaches only to a result that answers both IEngWMV and IEngWMA.
class VTLWMVObj : public VTLVdoObj, public IVTLWMV, public IVTLWMA {
public:
    HRESULT GetWMVInfo(VTL_WMVInfo* Info) override;
    HRESULT GetWMAInfo(VTL_WMAInfo* Info) override;
    HRESULT AttachEngObj(IUnknown* result) override;

protected:
    ~VTLWMVObj() override = default;
    IUnknown* FindInterface(REFIID iid) override;
    IUnknown* Identity() override { return static_cast<IVTLWMV*>(this); }

private:
    EngRef<IEngWMV> wmv_;
    EngRef<IEngWMA> wma_;
};
