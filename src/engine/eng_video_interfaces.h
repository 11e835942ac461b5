// The engine's video interfaces. Every video result answers its container
// kind; the video handler accepts a candidate object by it.
//
// Included by eng_interfaces.h; include that header rather than this one.
#pragma once

#include <vtlqro/vtl_records.h>
#include <vtlqro/vtlbase.h>

#include "engine/eng_ids.h"
#include "engine/eng_result_records.h"
#include "engine/eng_mpeg_records.h"
#include "engine/non_delegating_unknown.h"
#include "mpeg4/mpeg4_system_record.h"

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

// MPEG program and transport streams: a program's MPEG video record (the
// full VTL_MPEGVdoInfo; index counts the program's video streams).
struct IEngMPEGVdo : IUnknown {
    virtual HRESULT GetMPEGVdoInfo(VTL_MPEGVdoInfo* info, UINT prgm, UINT index) = 0;
    virtual HRESULT SetMPEGVdoInfo(VTL_MPEGVdoInfo info, UINT prgm, UINT index) = 0;

protected:
    ~IEngMPEGVdo() = default;
};

ENG_INTERFACE_ID(IEngMPEGVdo, IID_IEngMPEGVdo);

// Answered only while the container kind is 1 (program stream).
struct IEngPSSystem : IUnknown {
    virtual HRESULT GetPSSystemInfo(PSSystemRecord* info) = 0;
    virtual HRESULT SetPSSystemInfo(PSSystemRecord info) = 0;

protected:
    ~IEngPSSystem() = default;
};

ENG_INTERFACE_ID(IEngPSSystem, IID_IEngPSSystem);

// Answered only while the container kind is 2 (transport stream). The
// caller owns the record; each call fills it afresh.
struct IEngTSSystem : IUnknown {
    virtual HRESULT GetTSSystemInfo(TSSystemRecord* info) = 0;
    virtual HRESULT SetTSSystemInfo(const TSSystemRecord& info) = 0;

protected:
    ~IEngTSSystem() = default;
};

ENG_INTERFACE_ID(IEngTSSystem, IID_IEngTSSystem);

// ASF (WMV, ASF, dvr-ms): the video stream's picture, the file's duration,
// codec version, bit rate, protection and texts. Its results also answer
// IEngWMA for the main audio stream.
struct IEngWMV : IUnknown {
    virtual HRESULT GetWMVInfo(WMVInfoRecord* info) = 0;
    virtual HRESULT SetWMVInfo(WMVInfoRecord info) = 0;

protected:
    ~IEngWMV() = default;
};

ENG_INTERFACE_ID(IEngWMV, IID_IEngWMV);

// MP4, 3GP and raw MPEG-4 visual streams: the AAC record, the MPEG video
// record and the system record, whose two type codes are all it sets.
struct IEngMPEG4 : IUnknown {
    virtual HRESULT GetAACInfo(VTL_AACInfo* info) = 0;
    virtual HRESULT SetAACInfo(VTL_AACInfo info) = 0;
    virtual HRESULT GetMPEGVdoInfo(VTL_MPEGVdoInfo* info) = 0;
    virtual HRESULT SetMPEGVdoInfo(VTL_MPEGVdoInfo info) = 0;
    virtual HRESULT GetMPEGSystemInfo(MPEG4SystemRecord* info) = 0;
    virtual HRESULT SetMPEGSystemInfo(MPEG4SystemRecord info) = 0;

protected:
    ~IEngMPEG4() = default;
};

ENG_INTERFACE_ID(IEngMPEG4, IID_IEngMPEG4);
