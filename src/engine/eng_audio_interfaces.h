// The engine's audio interfaces and the engine records behind them. Each
// information interface is a Get/Set pair (or several); Set halves answer
// E_NOTIMPL. Program and stream indexes are taken where the public
// counterpart takes them and are ignored by the audio file results.
//
// Included by eng_interfaces.h; include that header rather than this one.
#pragma once

#include <vtlqro/vtl_enums.h>
#include <vtlqro/vtl_records.h>
#include <vtlqro/vtlbase.h>

#include "engine/eng_ids.h"
#include "engine/non_delegating_unknown.h"
#include "platform/engine_string.h"

// Engine audio codes without an enumerator of the type library.
inline constexpr VTL_AdoType kAdoTypeAPE = static_cast<VTL_AdoType>(0xB003);
inline constexpr VTL_AdoType kAdoTypeAMR = static_cast<VTL_AdoType>(0xB005);
inline constexpr VTL_AdoType kAdoTypeDTS = static_cast<VTL_AdoType>(0xB00B);
inline constexpr VTL_AdoType kAdoTypeEAC3 = static_cast<VTL_AdoType>(0xB00C);
inline constexpr VTL_AdoType kAdoTypeMLP = static_cast<VTL_AdoType>(0xB00D);

// The MPEG audio record: the VTL_MPEGAdoInfo layout with 0-based codes
// (version 0 MPEG-1, 1 MPEG-2, 2 MPEG-2.5, 3 the fourth kind; layer 0 I,
// 1 II, 2 III). The public wrapper adds 1.
struct MPEGAdoInfoRecord {
    DWORD dwChannels;
    DWORD dwSamplesPerSec;
    DWORD dwBitsPerSample;
    DWORD Version;
    DWORD Layer;
    LONGLONG Duration;  // 100 ns
    DWORD dwBitRate;    // bit/s
    DWORD dwCRC;
    DWORD dwEmphasis;
};
static_assert(sizeof(MPEGAdoInfoRecord) == sizeof(VTL_MPEGAdoInfo));

// The M4A record, in the engine's order; the public M4A wrapper reorders it
// into VTL_M4AInfo.
struct M4AInfoRecord {
    DWORD dwChannels;
    DWORD dwSamplesPerSec;
    DWORD dwBitsPerSample;
    LONGLONG Duration;  // 100 ns
    DWORD dwObjType;    // MPEG-4 audio object type
    DWORD dwBitRate;    // bit/s
};

struct APEInfoRecord {
    DWORD dwChannels;
    DWORD dwSamplesPerSec;
    DWORD dwBitsPerSample;
    LONGLONG Duration;  // 100 ns
    DWORD dwVersion;    // the file version, for example 3990
};

struct AMRInfoRecord {
    DWORD dwChannels;
    DWORD dwSamplesPerSec;
    DWORD dwBitsPerSample;
};

// The tags of an MPEG audio or APE file. The first nine fields feed
// VTL_ID3Info, the last 31 the fields of VTL_ID3v2Info in order.
struct ID3TagRecord {
    DWORD nVersion = 0;  // 0 none, 1 ID3v1, 2 ID3v2
    EngineString Title;
    EngineString Artist;
    EngineString Album;
    EngineString Comment;
    EngineString Year;
    DWORD nGenre = 0;
    EngineString Genre;
    EngineString Lyrics;
    EngineString Length;
    EngineString TrackNo;
    EngineString Composer;
    EngineString Copyright;
    EngineString RecordDate;
    EngineString Accompaniment;
    EngineString Modifier;
    EngineString Mood;
    EngineString ProdNotice;
    EngineString Encoder;
    EngineString OriAlbum;
    EngineString OriFilename;
    EngineString OriLyricist;
    EngineString OriArtist;
    EngineString Publisher;
    EngineString Owner;
    EngineString StationName;
    EngineString StationOwner;
    EngineString UnsyncLyrics;
    EngineString WCommInfo;
    EngineString WCopyright;
    EngineString WOFilePage;
    EngineString WOArtist;
    EngineString WAudioSource;
    EngineString WRadioStation;
    EngineString WPayment;
    EngineString WPublisher;
    EngineString UserText;
    EngineString UserWeb;
    EngineString English;
    EngineString Japanese;
};

// Audio type and basic format. GetAdoType answers the engine's code (the
// VTL_AdoType numbering plus 0xB003, 0xB005 and 0xB00B to 0xB00D, which have
// no enumerator).
struct IEngAdo : IUnknown {
    virtual HRESULT GetAdoType(VTL_AdoType* type, UINT prgm, UINT index) = 0;
    virtual HRESULT SetAdoType(VTL_AdoType type, UINT prgm, UINT index) = 0;
    virtual HRESULT GetAdoInfo(VTL_AdoInfo* info, UINT prgm, UINT index) = 0;
    virtual HRESULT SetAdoInfo(VTL_AdoInfo info, UINT prgm, UINT index) = 0;

protected:
    ~IEngAdo() = default;
};

struct IEngMPEGAdo : IUnknown {
    virtual HRESULT GetMPEGAdoInfo(MPEGAdoInfoRecord* info, UINT prgm, UINT index) = 0;
    virtual HRESULT SetMPEGAdoInfo(MPEGAdoInfoRecord info, UINT prgm, UINT index) = 0;

protected:
    ~IEngMPEGAdo() = default;
};

struct IEngWAV : IUnknown {
    virtual HRESULT GetWAVInfo(VTL_WAVInfo* info) = 0;
    virtual HRESULT SetWAVInfo(VTL_WAVInfo info) = 0;

protected:
    ~IEngWAV() = default;
};

struct IEngAMR : IUnknown {
    virtual HRESULT GetAMRInfo(AMRInfoRecord* info) = 0;
    virtual HRESULT SetAMRInfo(AMRInfoRecord info) = 0;

protected:
    ~IEngAMR() = default;
};

struct IEngID3 : IUnknown {
    virtual HRESULT GetID3Tag(ID3TagRecord* tag) = 0;
    virtual HRESULT SetID3Tag(ID3TagRecord tag) = 0;

protected:
    ~IEngID3() = default;
};

// DVD linear PCM; the duration of this record is in milliseconds.
struct IEngLPCM : IUnknown {
    virtual HRESULT GetLPCMInfo(VTL_LPCMInfo* info, UINT prgm, UINT index) = 0;
    virtual HRESULT SetLPCMInfo(VTL_LPCMInfo info, UINT prgm, UINT index) = 0;

protected:
    ~IEngLPCM() = default;
};

struct IEngAC3 : IUnknown {
    virtual HRESULT GetAC3Info(VTL_AC3Info* info, UINT prgm, UINT index) = 0;
    virtual HRESULT SetAC3Info(VTL_AC3Info info, UINT prgm, UINT index) = 0;

protected:
    ~IEngAC3() = default;
};

struct IEngAPE : IUnknown {
    virtual HRESULT GetAPEInfo(APEInfoRecord* info, UINT prgm, UINT index) = 0;
    virtual HRESULT SetAPEInfo(APEInfoRecord info, UINT prgm, UINT index) = 0;

protected:
    ~IEngAPE() = default;
};

struct IEngAAC : IUnknown {
    virtual HRESULT GetAACInfo(VTL_AACInfo* info, UINT prgm, UINT index) = 0;
    virtual HRESULT SetAACInfo(VTL_AACInfo info, UINT prgm, UINT index) = 0;

protected:
    ~IEngAAC() = default;
};

struct IEngM4A : IUnknown {
    // reserved: ignored.
    virtual HRESULT GetM4AInfo(M4AInfoRecord* info, UINT reserved) = 0;
    virtual HRESULT SetM4AInfo(M4AInfoRecord info, UINT reserved) = 0;

protected:
    ~IEngM4A() = default;
};

// E-AC-3: a record laid out as the WAV record.
struct IEngEAC3 : IUnknown {
    virtual HRESULT GetEAC3Info(VTL_WAVInfo* info, UINT prgm, UINT index) = 0;
    virtual HRESULT SetEAC3Info(VTL_WAVInfo info, UINT prgm, UINT index) = 0;

protected:
    ~IEngEAC3() = default;
};

// DTS: a record laid out as the AC-3 record (emphasis word 0, mode index
// the LFE flag).
struct IEngDTS : IUnknown {
    virtual HRESULT GetDTSInfo(VTL_AC3Info* info, UINT prgm, UINT index) = 0;
    virtual HRESULT SetDTSInfo(VTL_AC3Info info, UINT prgm, UINT index) = 0;

protected:
    ~IEngDTS() = default;
};

ENG_INTERFACE_ID(IEngAdo, IID_IEngAdo);
ENG_INTERFACE_ID(IEngMPEGAdo, IID_IEngMPEGAdo);
ENG_INTERFACE_ID(IEngWAV, IID_IEngWAV);
ENG_INTERFACE_ID(IEngAMR, IID_IEngAMR);
ENG_INTERFACE_ID(IEngID3, IID_IEngID3);
ENG_INTERFACE_ID(IEngLPCM, IID_IEngLPCM);
ENG_INTERFACE_ID(IEngAC3, IID_IEngAC3);
ENG_INTERFACE_ID(IEngAPE, IID_IEngAPE);
ENG_INTERFACE_ID(IEngAAC, IID_IEngAAC);
ENG_INTERFACE_ID(IEngM4A, IID_IEngM4A);
ENG_INTERFACE_ID(IEngEAC3, IID_IEngEAC3);
ENG_INTERFACE_ID(IEngDTS, IID_IEngDTS);
