// The wrappers of the audio results. Each getter calls the engine getter of
// the attached result with a record on the stack and copies it field by
// field into the caller's record; a failing engine call gives E_FAIL and
// writes nothing.
#pragma once

#include "com/wrapper_bases.h"

class VTLAACObj : public VTLAdoObj, public IVTLAAC {
public:
    // The program and stream indexes are not passed on.
    HRESULT GetAACInfo(VTL_AACInfo* Info, UINT nPrgm, UINT nIndex) override;
    HRESULT AttachEngObj(IUnknown* result) override;

protected:
    ~VTLAACObj() override = default;
    IUnknown* FindInterface(REFIID iid) override;
    IUnknown* Identity() override { return static_cast<IVTLAAC*>(this); }

private:
    EngRef<IEngAAC> aac_;
};

class VTLAC3Obj : public VTLAdoObj, public IVTLAC3 {
public:
    // The program and stream indexes are not passed on.
    HRESULT GetAC3Info(VTL_AC3Info* Info, UINT nPrgm, UINT nIndex) override;
    HRESULT AttachEngObj(IUnknown* result) override;

protected:
    ~VTLAC3Obj() override = default;
    IUnknown* FindInterface(REFIID iid) override;
    IUnknown* Identity() override { return static_cast<IVTLAC3*>(this); }

private:
    EngRef<IEngAC3> ac3_;
};

class VTLM4AObj : public VTLAdoObj, public IVTLM4A {
public:
    HRESULT GetM4AInfo(VTL_M4AInfo* Info) override;
    HRESULT AttachEngObj(IUnknown* result) override;

protected:
    ~VTLM4AObj() override = default;
    IUnknown* FindInterface(REFIID iid) override;
    IUnknown* Identity() override { return static_cast<IVTLM4A*>(this); }

private:
    EngRef<IEngM4A> m4a_;
};

class VTLMPEGAdoObj : public VTLAdoObj, public IVTLMPEGAdo, public IVTLID3 {
public:
    HRESULT GetMPEGAdoInfo(VTL_MPEGAdoInfo* Info, UINT nPrgm, UINT nIndex) override;
    // IEngID3 is asked of the result at each call.
    HRESULT GetID3Info(VTL_ID3Info* Info) override;
    // E_FAIL unless the tag is an ID3v2 tag.
    HRESULT GetID3v2Info(VTL_ID3v2Info* Info) override;
    HRESULT AttachEngObj(IUnknown* result) override;

protected:
    ~VTLMPEGAdoObj() override = default;
    IUnknown* FindInterface(REFIID iid) override;
    IUnknown* Identity() override { return static_cast<IVTLMPEGAdo*>(this); }

private:
    EngRef<IEngMPEGAdo> mpeg_;
};

class VTLWAVObj : public VTLAdoObj, public IVTLWAV {
public:
    // The program and stream indexes are not passed on.
    HRESULT GetWAVInfo(VTL_WAVInfo* Info, UINT nPrgm, UINT nIndex) override;
    HRESULT AttachEngObj(IUnknown* result) override;

protected:
    ~VTLWAVObj() override = default;
    IUnknown* FindInterface(REFIID iid) override;
    IUnknown* Identity() override { return static_cast<IVTLWAV*>(this); }

private:
    EngRef<IEngWAV> wav_;
};

class VTLWMAObj : public VTLAdoObj, public IVTLWMA {
public:
    HRESULT GetWMAInfo(VTL_WMAInfo* Info) override;
    HRESULT AttachEngObj(IUnknown* result) override;

protected:
    ~VTLWMAObj() override = default;
    IUnknown* FindInterface(REFIID iid) override;
    IUnknown* Identity() override { return static_cast<IVTLWMA*>(this); }

private:
    EngRef<IEngWMA> wma_;
};

// Copy rules shared with the video wrappers that carry the same records.
HRESULT CopyWMAInfo(IEngWMA* wma, VTL_WMAInfo* Info);
// Version: engine 0 to 3 become VTL_MPEGADO_VER_I to _IV; layer: 0 to 2
// become VTL_MPEGADO_LAYER_I to _III; anything else the unknown value.
void CopyMPEGAdoInfo(const MPEGAdoInfoRecord& rec, VTL_MPEGAdoInfo* Info);
