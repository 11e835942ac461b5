// The engine's video interfaces. Every video result answers its container
// kind; the video handler accepts a candidate object by it.
//
// Included by eng_interfaces.h; include that header rather than this one.
#pragma once

#include <vtlqro/vtl_records.h>
#include <vtlqro/vtlbase.h>

#include "engine/eng_ids.h"
#include "engine/eng_result_records.h"
#include "engine/non_delegating_unknown.h"

// Container kinds: 0 not determined, 1 MPEG program stream, 2 MPEG transport
// stream, 3 MP4, 4 ASF, 5 RealMedia, 6 AVI, 7 3GP, 8 QuickTime, 9 video
// elementary stream.
struct IEngVdoContainer : IUnknown {
    // Parses the source on first use.
    virtual HRESULT GetContainerKind(DWORD* kind) = 0;
    virtual HRESULT SetContainerKind(DWORD kind) = 0;

protected:
    ~IEngVdoContainer() = default;
};

ENG_INTERFACE_ID(IEngVdoContainer, IID_IEngVdoContainer);

// H.264 elementary streams: the probe's record with the derived aspect
// ratios (packed: horizontal part in bits 16..31, vertical in 0..15).
struct IEngH264 : IUnknown {
    virtual HRESULT GetH264Info(VTL_MPEGVdoInfo* info) = 0;
    virtual HRESULT SetH264Info(VTL_MPEGVdoInfo info) = 0;

protected:
    ~IEngH264() = default;
};

ENG_INTERFACE_ID(IEngH264, IID_IEngH264);

// AVI: the main header, the video stream (AVIVdoRecord) and the audio
// stream.
struct IEngAVI : IUnknown {
    virtual HRESULT GetAVISystemInfo(VTL_AVISystemInfo* info) = 0;
    virtual HRESULT SetAVISystemInfo(VTL_AVISystemInfo info) = 0;
    virtual HRESULT GetAVIVdoInfo(AVIVdoRecord* info) = 0;
    virtual HRESULT SetAVIVdoInfo(AVIVdoRecord info) = 0;
    virtual HRESULT GetAVIAdoInfo(VTL_AVIAdoInfo* info) = 0;
    virtual HRESULT SetAVIAdoInfo(VTL_AVIAdoInfo info) = 0;

protected:
    ~IEngAVI() = default;
};

ENG_INTERFACE_ID(IEngAVI, IID_IEngAVI);

struct IEngMOV : IUnknown {
    virtual HRESULT GetMOVInfo(MOVRecord* info) = 0;
    virtual HRESULT SetMOVInfo(MOVRecord info) = 0;

protected:
    ~IEngMOV() = default;
};

ENG_INTERFACE_ID(IEngMOV, IID_IEngMOV);

// RealMedia: the header chunks. The record is large; the setter takes it
// by reference.
struct IEngRM : IUnknown {
    virtual HRESULT GetRMInfo(RMInfoRecord* info) = 0;
    virtual HRESULT SetRMInfo(const RMInfoRecord& info) = 0;

protected:
    ~IEngRM() = default;
};

// VC-1 elementary streams: the advanced-profile sequence header.
struct IEngVC1 : IUnknown {
    virtual HRESULT GetVC1Info(VC1InfoRecord* info) = 0;
    virtual HRESULT SetVC1Info(VC1InfoRecord info) = 0;

protected:
    ~IEngVC1() = default;
};

ENG_INTERFACE_ID(IEngRM, IID_IEngRM);
ENG_INTERFACE_ID(IEngVC1, IID_IEngVC1);
