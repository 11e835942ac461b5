/*
 * Carries video results from engine objects to the public COM interfaces. AttachEngObj binds a
 * wrapper to an engine result and has to succeed before the getters run, since many of them use
 * the stored engine reference directly. Other getters ask Result() for a further engine interface
 * on each call. A typical getter refuses a null pointer, takes the object lock, lets the engine
 * fill a local record and copies it out only after success, so a failed call leaves the caller's
 * record as it was. Engine errors of whatever kind come back as E_FAIL. The transport stream
 * getters differ in that they share one cached record.
 */
#include "com/video_wrappers.h"

#include <cstddef>
#include <cstring>
#include <memory>
#include <new>

#include "com/audio_wrappers.h"
#include "com/code_tables.h"

// Interface maps and attach steps.

IUnknown* VTLAVIObj::FindInterface(REFIID iid) {
    // Each interface base has its own place in the object, so the cast has to name the interface
    // asked for; the pointer returned is then valid as that interface. No reference is added here.
    // Ids not matched go on to the base class.
    if (IsEqualIID(iid, IID_IVTLAVI)) return static_cast<IVTLAVI*>(this);
    return VTLVdoObj::FindInterface(iid);
}

HRESULT VTLAVIObj::AttachEngObj(IUnknown* result) {
    // The getters take the same lock, so none of them can run on this object while its engine
    // reference is being replaced.
    CriticalSectionLock hold(ObjectLock());
    return AttachFormat<VTLVdoObj>(this, result, avi_);
}

IUnknown* VTLH264Obj::FindInterface(REFIID iid) {
    if (IsEqualIID(iid, IID_IVTLH264)) return static_cast<IVTLH264*>(this);
    return VTLVdoObj::FindInterface(iid);
}

HRESULT VTLH264Obj::AttachEngObj(IUnknown* result) {
    CriticalSectionLock hold(ObjectLock());
    return AttachFormat<VTLVdoObj>(this, result, h264_);
}

IUnknown* VTLMOVObj::FindInterface(REFIID iid) {
    if (IsEqualIID(iid, IID_IVTLMOV)) return static_cast<IVTLMOV*>(this);
    return VTLVdoObj::FindInterface(iid);
}

HRESULT VTLMOVObj::AttachEngObj(IUnknown* result) {
    CriticalSectionLock hold(ObjectLock());
    return AttachFormat<VTLVdoObj>(this, result, mov_);
}

IUnknown* VTLMPEG4Obj::FindInterface(REFIID iid) {
    // An MP4 result also answers for AAC, so a caller can reach the audio record from the video
    // object without a second wrapper.
    if (IsEqualIID(iid, IID_IVTLAAC)) return static_cast<IVTLAAC*>(this);
    if (IsEqualIID(iid, IID_IVTLMPEG4)) return static_cast<IVTLMPEG4*>(this);
    return VTLVdoObj::FindInterface(iid);
}

HRESULT VTLMPEG4Obj::AttachEngObj(IUnknown* result) {
    CriticalSectionLock hold(ObjectLock());
    return AttachFormat<VTLVdoObj>(this, result, mpeg4_);
}

IUnknown* VTLMPEGSystemObj::FindInterface(REFIID iid) {
    // One object answers for the audio, program stream and transport stream interfaces alike,
    // whatever the attached result holds. Getting an interface therefore does not prove that its
    // data exists; that shows only when the getter queries the engine and returns E_FAIL.
    if (IsEqualIID(iid, IID_IVTLAdo)) return static_cast<IVTLAdo*>(this);
    if (IsEqualIID(iid, IID_IVTLMPEGVdo)) return static_cast<IVTLMPEGVdo*>(this);
    if (IsEqualIID(iid, IID_IVTLMPEGAdo)) return static_cast<IVTLMPEGAdo*>(this);
    if (IsEqualIID(iid, IID_IVTLMPEGSystem)) return static_cast<IVTLMPEGSystem*>(this);
    if (IsEqualIID(iid, IID_IVTLPSSystem)) return static_cast<IVTLPSSystem*>(this);
    if (IsEqualIID(iid, IID_IVTLTSSystem)) return static_cast<IVTLTSSystem*>(this);
    if (IsEqualIID(iid, IID_IVTLTSPrgmInfo)) return static_cast<IVTLTSPrgmInfo*>(this);
    if (IsEqualIID(iid, IID_IVTLTSPMTInfo)) return static_cast<IVTLTSPMTInfo*>(this);
    if (IsEqualIID(iid, IID_IVTLLPCM)) return static_cast<IVTLLPCM*>(this);
    if (IsEqualIID(iid, IID_IVTLAC3)) return static_cast<IVTLAC3*>(this);
    if (IsEqualIID(iid, IID_IVTLAAC)) return static_cast<IVTLAAC*>(this);
    return VTLVdoObj::FindInterface(iid);
}

HRESULT VTLMPEGSystemObj::AttachEngObj(IUnknown* result) {
    CriticalSectionLock hold(ObjectLock());
    // The cached record describes the previous result. It is dropped before the attach, so even a
    // failed attach only costs a reload at the next transport stream call.
    tsCache_.loaded = false;
    return AttachFormat<VTLVdoObj>(this, result, mpegVdo_);
}

IUnknown* VTLRMObj::FindInterface(REFIID iid) {
    if (IsEqualIID(iid, IID_IVTLRM)) return static_cast<IVTLRM*>(this);
    if (IsEqualIID(iid, IID_IVTLAdo)) return static_cast<IVTLAdo*>(this);
    return VTLVdoObj::FindInterface(iid);
}

HRESULT VTLRMObj::AttachEngObj(IUnknown* result) {
    CriticalSectionLock hold(ObjectLock());
    return AttachFormat<VTLVdoObj>(this, result, rm_);
}

IUnknown* VTLVC1Obj::FindInterface(REFIID iid) {
    if (IsEqualIID(iid, IID_IVTLVC1)) return static_cast<IVTLVC1*>(this);
    return VTLVdoObj::FindInterface(iid);
}

HRESULT VTLVC1Obj::AttachEngObj(IUnknown* result) {
    CriticalSectionLock hold(ObjectLock());
    return AttachFormat<VTLVdoObj>(this, result, vc1_);
}

IUnknown* VTLWMVObj::FindInterface(REFIID iid) {
    if (IsEqualIID(iid, IID_IVTLWMV)) return static_cast<IVTLWMV*>(this);
    if (IsEqualIID(iid, IID_IVTLWMA)) return static_cast<IVTLWMA*>(this);
    return VTLVdoObj::FindInterface(iid);
}

HRESULT VTLWMVObj::AttachEngObj(IUnknown* result) {
    CriticalSectionLock hold(ObjectLock());
    const HRESULT hr = AttachFormat<VTLVdoObj>(this, result, wmv_);
    if (FAILED(hr)) return hr;
    // A WMV result must offer the engine's audio interface too, or the attach fails. The query
    // goes into a local reference first, so wma_ changes only once the new one is in hand.
    EngRef<IEngWMA> wma;
    if (FAILED(QueryEngine(result, wma))) return E_FAIL;
    wma_ = std::move(wma);
    return S_OK;
}

// The main header up to dwHeight; dwReserved is the caller's.
HRESULT VTLAVIObj::GetAVISystemInfo(VTL_AVISystemInfo* Info) {
    if (!Info) return E_POINTER;
    CriticalSectionLock hold(ObjectLock());
    VTL_AVISystemInfo rec{};
    if (FAILED(avi_->GetAVISystemInfo(&rec))) return E_FAIL;
    // The copy stops at the offset of dwReserved, so it depends on the member order: a field
    // declared after dwReserved would not reach the caller.
    std::memcpy(Info, &rec, offsetof(VTL_AVISystemInfo, dwReserved));
    return S_OK;
}

HRESULT VTLAVIObj::GetAVIVdoInfo(VTL_AVIVdoInfo* Info) {
    if (!Info) return E_POINTER;
    CriticalSectionLock hold(ObjectLock());
    AVIVdoRecord rec;
    if (FAILED(avi_->GetAVIVdoInfo(&rec))) return E_FAIL;
    Info->Width = rec.Width;
    Info->Height = rec.Height;
    Info->AvgTimePerFrame = rec.AvgTimePerFrame;
    // The two codes are copied as four raw bytes with no terminator, so they must not be read as C
    // strings. The handler code goes to fccDecType and the compression code to fccBiCompression.
    std::memcpy(Info->fccDecType, rec.fccHandler, 4);
    std::memcpy(Info->fccBiCompression, rec.fccCompression, 4);
    Info->nScale = rec.nScale;
    Info->nRate = rec.nRate;
    Info->nLength = rec.nLength;
    Info->nSuggestedBufferSize = rec.nSuggestedBufferSize;
    Info->Duration = rec.Duration;
    return S_OK;
}

HRESULT VTLAVIObj::GetAVIAdoInfo(VTL_AVIAdoInfo* Info) {
    if (!Info) return E_POINTER;
    CriticalSectionLock hold(ObjectLock());
    VTL_AVIAdoInfo rec{};
    if (FAILED(avi_->GetAVIAdoInfo(&rec))) return E_FAIL;
    *Info = rec;
    return S_OK;
}

HRESULT VTLMOVObj::GetMOVInfo(VTL_MOVInfo* Info) {
    if (!Info) return E_POINTER;
    CriticalSectionLock hold(ObjectLock());
    MOVRecord rec;
    if (FAILED(mov_->GetMOVInfo(&rec))) return E_FAIL;
    Info->Width = rec.Width;
    Info->Height = rec.Height;
    Info->Duration = rec.Duration;
    return S_OK;
}

// Every field by name; the file version and header count narrowed to their
// public 8 bits.
HRESULT VTLRMObj::GetRMInfo(VTL_RMInfo* Info) {
    if (!Info) return E_POINTER;
    CriticalSectionLock hold(ObjectLock());
    // The record lives on the heap here, and the nothrow form turns a lack of memory into a null
    // pointer. That ends in E_FAIL like an engine error, and no exception crosses the COM
    // boundary.
    std::unique_ptr<RMInfoRecord> rec(new (std::nothrow) RMInfoRecord);
    if (!rec || FAILED(rm_->GetRMInfo(rec.get()))) return E_FAIL;
// VTL_RM_INFO_FIELDS calls one of these three macros for each field, so a field added to that list
// is copied without a change here. The unused parameters are there to fit the list's calls.
#define VTL_RM_COPY(type, name) Info->name = rec->name;
// Narrowing to 8 unsigned bits keeps the low byte: 0x0102 would arrive as 0x02.
#define VTL_RM_NARROW(type, name) Info->name = static_cast<type>(rec->name);
// The length is that of the public array, not n, so the engine's array has to be at least as long.
#define VTL_RM_BYTES(type, name, n) std::memcpy(Info->name, rec->name, sizeof Info->name);
    VTL_RM_INFO_FIELDS(VTL_RM_COPY, VTL_RM_NARROW, VTL_RM_BYTES)
#undef VTL_RM_COPY
#undef VTL_RM_NARROW
#undef VTL_RM_BYTES
    return S_OK;
}

// Every scalar widened, but nFrameRateIdx, which stays the caller's; the
// HRD pairs in order.
HRESULT VTLVC1Obj::GetVC1Info(VTL_VC1Info* Info) {
    if (!Info) return E_POINTER;
    CriticalSectionLock hold(ObjectLock());
    VC1InfoRecord rec;
    if (FAILED(vc1_->GetVC1Info(&rec))) return E_FAIL;
    Info->nProfile = rec.nProfile;
    Info->nLevel = rec.nLevel;
    Info->nChromaFmt = rec.nChromaFmt;
    Info->nBitRateIdx = rec.nBitRateIdx;
    Info->nPostProcInfoPresent = rec.nPostProcInfoPresent;
    Info->nMaxFrmWidthSrc = rec.nMaxFrmWidthSrc;
    Info->nMaxFrmHeightSrc = rec.nMaxFrmHeightSrc;
    Info->nFrameRate = rec.nFrameRate;
    Info->nBitRate = rec.nBitRate;
    Info->nBroadcastFlags = rec.nBroadcastFlags;
    Info->nInterlacedSource = rec.nInterlacedSource;
    Info->nTemporalFrmCntr = rec.nTemporalFrmCntr;
    Info->nSeqFrameInterpolation = rec.nSeqFrameInterpolation;
    Info->nPsF = rec.nPsF;
    Info->nDisplayExt = rec.nDisplayExt;
    Info->nDispHorizSize = rec.nDispHorizSize;
    Info->nDispVertSize = rec.nDispVertSize;
    Info->nAspectRatioFlag = rec.nAspectRatioFlag;
    Info->nAspectRatio = rec.nAspectRatio;
    Info->nAspectHorizSize = rec.nAspectHorizSize;
    Info->nAspectVertSize = rec.nAspectVertSize;
    Info->nFrameRateFlag = rec.nFrameRateFlag;
    Info->nFrameRateInd = rec.nFrameRateInd;
    Info->nFrameRateEnr = rec.nFrameRateEnr;
    Info->nFrameRateEdr = rec.nFrameRateEdr;
    Info->nFrameRateExp = rec.nFrameRateExp;
    Info->nColorFormatFlag = rec.nColorFormatFlag;
    Info->nColorPrim = rec.nColorPrim;
    Info->nTransferChar = rec.nTransferChar;
    Info->nMatrixCoef = rec.nMatrixCoef;
    Info->nHrdParamFlag = rec.nHrdParamFlag;
    Info->nHrdNumLeakyBuckets = rec.nHrdNumLeakyBuckets;
    Info->nBitRateExponent = rec.nBitRateExponent;
    Info->nBufferSizeExponent = rec.nBufferSizeExponent;
    // All 32 pairs are copied whatever nHrdNumLeakyBuckets says, so the reader needs that count to
    // tell which ones matter. In each engine pair, index 0 is the rate and index 1 the buffer.
    for (int i = 0; i < 32; ++i) {
        Info->ptHRD[i].ui16HrdRate = rec.ptHRD[i][0];
        Info->ptHRD[i].ui16HrdBuffer = rec.ptHRD[i][1];
    }
    return S_OK;
}

// Only what the H.264 probe and its object give; the rest of the record is
// the caller's.
HRESULT VTLH264Obj::GetH264Info(VTL_MPEGVdoInfo* Info) {
    if (!Info) return E_POINTER;
    CriticalSectionLock hold(ObjectLock());
    VTL_MPEGVdoInfo rec{};
    if (FAILED(h264_->GetH264Info(&rec))) return E_FAIL;
    // The fields are copied singly because a whole assignment would replace members the engine did
    // not fill with the zeros of rec.
    Info->Width = rec.Width;
    Info->Height = rec.Height;
    Info->AvgTimePerFrame = rec.AvgTimePerFrame;
    Info->Duration = rec.Duration;
    Info->nProfile = rec.nProfile;
    Info->nLevel = rec.nLevel;
    Info->dAvgBitRate = rec.dAvgBitRate;
    Info->nAspectRatio = rec.nAspectRatio;
    Info->nPixelAspectRatio = rec.nPixelAspectRatio;
    Info->nFrameAspectRatio = rec.nFrameAspectRatio;
    Info->dFPS = rec.dFPS;
    return S_OK;
}

// The MP4 result: only the two type codes of its system record, the fields
// of the video record it derives, and the AAC record but its version; the
// rest of each public record is the caller's.
HRESULT VTLMPEG4Obj::GetMPEGSystemInfo(VTL_MPEGSystemInfo* Info) {
    if (!Info) return E_POINTER;
    CriticalSectionLock hold(ObjectLock());
    MPEG4SystemRecord rec;
    if (FAILED(mpeg4_->GetMPEGSystemInfo(&rec))) return E_FAIL;
    Info->nVideoType = rec.nVideoType;
    Info->nAudioType = rec.nAudioType;
    return S_OK;
}

HRESULT VTLMPEG4Obj::GetMPEGVdoInfo(VTL_MPEGVdoInfo* Info) {
    if (!Info) return E_POINTER;
    CriticalSectionLock hold(ObjectLock());
    VTL_MPEGVdoInfo rec{};
    if (FAILED(mpeg4_->GetMPEGVdoInfo(&rec))) return E_FAIL;
    // Compared with the H.264 getter, AvgTimePerFrame, nLevel and dAvgBitRate are not written. A
    // caller that reuses one record for both kinds of result will still see the older values
    // there.
    Info->Width = rec.Width;
    Info->Height = rec.Height;
    Info->Duration = rec.Duration;
    Info->nProfile = rec.nProfile;
    Info->nAspectRatio = rec.nAspectRatio;
    Info->nPixelAspectRatio = rec.nPixelAspectRatio;
    Info->nFrameAspectRatio = rec.nFrameAspectRatio;
    Info->dFPS = rec.dFPS;
    return S_OK;
}

// The program and stream numbers demanded by the interface are ignored, as the engine call for MP4
// takes neither.
HRESULT VTLMPEG4Obj::GetAACInfo(VTL_AACInfo* Info, UINT, UINT) {
    if (!Info) return E_POINTER;
    CriticalSectionLock hold(ObjectLock());
    VTL_AACInfo rec{};
    if (FAILED(mpeg4_->GetAACInfo(&rec))) return E_FAIL;
    // The version is saved first because the assignment below replaces the whole record. A caller
    // that passes in dwVersion 4 gets 4 back.
    const DWORD version = Info->dwVersion;
    *Info = rec;
    Info->dwVersion = version;
    return S_OK;
}

// The MPEG system wrapper's audio side.

HRESULT VTLMPEGSystemObj::GetAdoType(VTL_AdoType* Type, UINT Prgm, UINT index) {
    if (!Type) return E_POINTER;
    CriticalSectionLock hold(ObjectLock());
    EngRef<IEngAdo> ado;
    if (FAILED(QueryEngine(Result(), ado))) return E_FAIL;
    // The start value keeps the switch from reading an unset variable if the engine reports
    // success without writing a type.
    VTL_AdoType eng = static_cast<VTL_AdoType>(-1);
    if (FAILED(ado->GetAdoType(&eng, Prgm, index))) return E_FAIL;
    switch (eng) {
        // Only these types may leave through this wrapper. An unknown type counts as success and
        // is passed on, while a type not listed, such as VTL_ADO_RM_V4, becomes E_FAIL and leaves
        // the caller's variable alone.
        case VTL_ADO_UNKNOWN:
        case VTL_ADO_MPEGA:
        case VTL_ADO_AC3:
        case VTL_ADO_LPCM:
        case VTL_ADO_AAC:
            *Type = eng;
            return S_OK;
        default:
            return E_FAIL;
    }
}

// Gives the same answer for any arguments, a null pointer included. Callers get audio details from
// the getters of the single formats instead.
HRESULT VTLMPEGSystemObj::GetAdoInfo(VTL_AdoInfo*, UINT, UINT) { return E_NOTIMPL; }

HRESULT VTLMPEGSystemObj::GetMPEGAdoInfo(VTL_MPEGAdoInfo* Info, UINT nPrgm, UINT nIndex) {
    if (!Info) return E_POINTER;
    CriticalSectionLock hold(ObjectLock());
    EngRef<IEngMPEGAdo> mpeg;
    if (FAILED(QueryEngine(Result(), mpeg))) return E_FAIL;
    MPEGAdoInfoRecord rec{};
    if (FAILED(mpeg->GetMPEGAdoInfo(&rec, nPrgm, nIndex))) return E_FAIL;
    CopyMPEGAdoInfo(rec, Info);
    return S_OK;
}

HRESULT VTLMPEGSystemObj::GetMPEGSystemType(VTL_MPEGSystemType* Type) {
    if (!Type) return E_POINTER;
    CriticalSectionLock hold(ObjectLock());
    EngRef<IEngVdoContainer> container;
    if (FAILED(QueryEngine(Result(), container))) return E_FAIL;
    // Kind 2 becomes TS and kind 1 becomes PS. Any other number is reported as UNKNOWN with S_OK,
    // so callers must look at the type and not only at the result code.
    DWORD kind = 0;
    if (FAILED(container->GetContainerKind(&kind))) return E_FAIL;
    *Type = kind == 2 ? VTL_MPEGSystem_TS : kind == 1 ? VTL_MPEGSystem_PS : VTL_MPEGSystem_UNKNOWN;
    return S_OK;
}

HRESULT VTLMPEGSystemObj::GetAC3Info(VTL_AC3Info* Info, UINT nPrgm, UINT nIndex) {
    if (!Info) return E_POINTER;
    CriticalSectionLock hold(ObjectLock());
    EngRef<IEngAC3> ac3;
    if (FAILED(QueryEngine(Result(), ac3))) return E_FAIL;
    VTL_AC3Info rec{};
    if (FAILED(ac3->GetAC3Info(&rec, nPrgm, nIndex))) return E_FAIL;
    // These six fields are the only ones written; a member later added to the public record needs
    // its own line here.
    Info->dwChannels = rec.dwChannels;
    Info->dwSamplesPerSec = rec.dwSamplesPerSec;
    Info->dwBitsPerSample = rec.dwBitsPerSample;
    Info->Duration = rec.Duration;
    Info->dwBitRate = rec.dwBitRate;
    Info->dwEmphasis = rec.dwEmphasis;
    return S_OK;
}

HRESULT VTLMPEGSystemObj::GetAACInfo(VTL_AACInfo* Info, UINT nPrgm, UINT nIndex) {
    if (!Info) return E_POINTER;
    CriticalSectionLock hold(ObjectLock());
    EngRef<IEngAAC> aac;
    if (FAILED(QueryEngine(Result(), aac))) return E_FAIL;
    VTL_AACInfo rec{};
    if (FAILED(aac->GetAACInfo(&rec, nPrgm, nIndex))) return E_FAIL;
    *Info = rec;
    return S_OK;
}

// The MPEG system wrapper's video and system side.

// Every field but nPixelAspectRatio and nFrameAspectRatio.
HRESULT VTLMPEGSystemObj::GetMPEGVdoInfo(VTL_MPEGVdoInfo* Info, UINT nPrgm, UINT nIndex) {
    if (!Info) return E_POINTER;
    CriticalSectionLock hold(ObjectLock());
    VTL_MPEGVdoInfo rec{};
    if (FAILED(mpegVdo_->GetMPEGVdoInfo(&rec, nPrgm, nIndex))) return E_FAIL;
    // The two ratios are put aside because the assignment below would overwrite them. The H.264
    // and MP4 getters do write these two fields from the engine.
    const DWORD pixel = Info->nPixelAspectRatio, frame = Info->nFrameAspectRatio;
    *Info = rec;
    Info->nPixelAspectRatio = pixel;
    Info->nFrameAspectRatio = frame;
    return S_OK;
}

HRESULT VTLMPEGSystemObj::GetPSSystemInfo(VTL_PSSystemInfo* Info) {
    if (!Info) return E_POINTER;
    CriticalSectionLock hold(ObjectLock());
    EngRef<IEngPSSystem> ps;
    // The query doubles as the format test: a result that does not offer the program stream
    // interface ends here, before the caller's record is touched.
    if (FAILED(QueryEngine(Result(), ps))) return E_FAIL;
    PSSystemRecord rec{};
    if (FAILED(ps->GetPSSystemInfo(&rec))) return E_FAIL;
    Info->Duration = rec.Duration;
    Info->nMuxRate = rec.nMuxRate;
    Info->nRateBound = rec.nRateBound;
    Info->bFixedFlag = rec.bFixedFlag;
    Info->nPackSize = rec.nPackSize;
    Info->nVideoStreamNum = rec.nVideoStreamNum;
    Info->nAudioStreamNum = rec.nAudioStreamNum;
    Info->bSCRContinuity = rec.bSCRContinuity;
    Info->bRDI = rec.bRDI;
    Info->nVersion = rec.nVersion;
    return S_OK;
}

// Fills the cache on first use; later calls return at once until AttachEngObj clears the flag. It
// takes no lock itself, so the caller must already hold the object lock, as the three getters
// below do.
HRESULT VTLMPEGSystemObj::LoadTSSystemCache() {
    if (tsCache_.loaded) return S_OK;
    EngRef<IEngTSSystem> ts;
    if (FAILED(QueryEngine(Result(), ts)) || FAILED(ts->GetTSSystemInfo(&tsCache_.record))) return E_FAIL;
    // The flag is set only after the engine call succeeded, so a failed load is tried again at the
    // next call.
    tsCache_.loaded = true;
    return S_OK;
}

HRESULT VTLMPEGSystemObj::GetTSSystemInfo(VTL_TSSystemInfo* Info) {
    if (!Info) return E_POINTER;
    CriticalSectionLock hold(ObjectLock());
    if (FAILED(LoadTSSystemCache())) return E_FAIL;
    Info->nPosInPacketSequence = tsCache_.record.nPosInPacketSequence;
    Info->nNextPATPos = tsCache_.record.nNextPATPos;
    Info->nPrgmNum = tsCache_.record.nPrgmNum;
    return S_OK;
}

HRESULT VTLMPEGSystemObj::GetTSPrgmInfo(DWORD nPrgm, VTL_TSPrgmInfo* Info) {
    if (!Info) return E_POINTER;
    CriticalSectionLock hold(ObjectLock());
    if (FAILED(LoadTSSystemCache())) return E_FAIL;
    const TSSystemRecord& r = tsCache_.record;
    // The index counts from 0 and must pass both the reported count and the real list size, as the
    // two are stored apart. With a count of 3 but 2 entries, index 2 is refused instead of reading
    // past the list.
    if (nPrgm >= r.nPrgmNum || nPrgm >= r.programs.size()) return E_FAIL;
    const TSPrgmEntry* p = r.programs[nPrgm];
    Info->nPosInPacketSequence = p->nPosInPacketSequence;
    Info->nPrgmNumber = p->nPrgmNumber;
    Info->nPID = p->nPID;
    Info->nStreamNum = p->nStreamNum;
    Info->nVideoStream = p->nVideoStream;
    Info->nAdoStream = p->nAdoStream;
    return S_OK;
}

HRESULT VTLMPEGSystemObj::GetTSPMTInfo(DWORD nPrgm, DWORD nStream, VTL_TSPMTInfo* Info) {
    if (!Info) return E_POINTER;
    CriticalSectionLock hold(ObjectLock());
    if (FAILED(LoadTSSystemCache())) return E_FAIL;
    const TSSystemRecord& r = tsCache_.record;
    if (nPrgm >= r.nPrgmNum || nPrgm >= r.programs.size()) return E_FAIL;
    const TSPrgmEntry* p = r.programs[nPrgm];
    // The same double test as for programs. The cast makes the comparison unsigned, so a negative
    // count would turn into a huge one, and the list size would then be the limit that holds.
    if (nStream >= static_cast<DWORD>(p->nStreamNum) || nStream >= p->Streams().size()) return E_FAIL;
    const TSStreamEntry* e = p->Streams()[nStream];
    Info->nPosInPacketSequence = e->nPosInPacketSequence;
    Info->nID = e->nID;
    Info->nType = e->nType;
    return S_OK;
}

HRESULT VTLMPEGSystemObj::GetLPCMInfo(VTL_LPCMInfo* Info, UINT nPrgm, UINT nIndex) {
    if (!Info) return E_POINTER;
    CriticalSectionLock hold(ObjectLock());
    EngRef<IEngLPCM> lpcm;
    if (FAILED(QueryEngine(Result(), lpcm))) return E_FAIL;
    VTL_LPCMInfo rec{};
    if (FAILED(lpcm->GetLPCMInfo(&rec, nPrgm, nIndex))) return E_FAIL;
    *Info = rec;
    return S_OK;
}

// The RealMedia wrapper's audio side.

HRESULT VTLRMObj::GetAdoType(VTL_AdoType* Type, UINT Prgm, UINT index) {
    if (!Type) return E_POINTER;
    CriticalSectionLock hold(ObjectLock());
    EngRef<IEngAdo> ado;
    if (FAILED(QueryEngine(Result(), ado))) return E_FAIL;
    VTL_AdoType eng = static_cast<VTL_AdoType>(-1);
    if (FAILED(ado->GetAdoType(&eng, Prgm, index))) return E_FAIL;
    // Stricter than the MPEG system wrapper: only the two RealMedia types pass, and even
    // VTL_ADO_UNKNOWN is a failure here.
    if (eng != VTL_ADO_RM_V4 && eng != VTL_ADO_RM_V5) return E_FAIL;
    *Type = eng;
    return S_OK;
}

HRESULT VTLRMObj::GetAdoInfo(VTL_AdoInfo* Info, UINT Prgm, UINT index) {
    if (!Info) return E_POINTER;
    CriticalSectionLock hold(ObjectLock());
    EngRef<IEngAdo> ado;
    if (FAILED(QueryEngine(Result(), ado))) return E_FAIL;
    VTL_AdoInfo rec{};
    // Unlike the MPEG system wrapper, which answers E_NOTIMPL, this one passes the general audio
    // record on whole, so every member of the caller's record is replaced.
    if (FAILED(ado->GetAdoInfo(&rec, Prgm, index))) return E_FAIL;
    *Info = rec;
    return S_OK;
}

HRESULT VTLWMVObj::GetWMVInfo(VTL_WMVInfo* Info) {
    if (!Info) return E_POINTER;
    CriticalSectionLock hold(ObjectLock());
    WMVInfoRecord rec;
    if (FAILED(wmv_->GetWMVInfo(&rec))) return E_FAIL;
    // Numbers are assigned directly, while the eight texts go through PutText. A new text field
    // should take the same way.
    Info->Width = rec.Width;
    Info->Height = rec.Height;
    Info->AvgTimePerFrame = rec.AvgTimePerFrame;
    Info->BitCount = rec.BitCount;
    Info->Duration = rec.Duration;
    Info->nWMVVersion = rec.nWMVVersion;
    Info->nProfile = rec.nProfile;
    Info->Compression = rec.Compression;
    Info->VideoBitRate = rec.VideoBitRate;
    Info->nDRM = rec.nDRM;
    PutText(Info->szTitle, rec.szTitle);
    PutText(Info->szAuthor, rec.szAuthor);
    PutText(Info->szDescription, rec.szDescription);
    PutText(Info->szCopyright, rec.szCopyright);
    PutText(Info->szRating, rec.szRating);
    PutText(Info->szAlbum, rec.szAlbum);
    PutText(Info->szYear, rec.szYear);
    PutText(Info->szGenre, rec.szGenre);
    return S_OK;
}

HRESULT VTLWMVObj::GetWMAInfo(VTL_WMAInfo* Info) {
    if (!Info) return E_POINTER;
    CriticalSectionLock hold(ObjectLock());
    // Uses the audio reference kept at attach time, so no new query is needed. CopyWMAInfo does
    // the engine call and the copying, and its result is returned unchanged.
    return CopyWMAInfo(wma_.Get(), Info);
}
