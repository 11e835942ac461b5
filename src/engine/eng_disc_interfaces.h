// The engine interfaces of the disc results beyond the disc and CD kinds
// (eng_result_interfaces.h): the DVD kind, the four result classes' own
// interfaces and the CDDB interface of the audio CD, with the records the
// CDDB interface takes and fills. Operations follow QueryInterface, AddRef
// and Release in slot order; Set halves answer E_NOTIMPL.
#pragma once

#include <cstdint>
#include <vector>

#include <vtlqro/vtl_enums.h>
#include <vtlqro/vtl_records.h>

#include "engine/eng_interfaces.h"
#include "engine/eng_result_interfaces.h"

// The information record of the DVD, video-CD, DVD-Video and DVD-Audio
// interfaces; no result fills it.
struct DiscSubtypeInfo {
    BYTE Reserved = 0;
};

// DVD type: 0 none, 1 DVD-Video, 2 DVD-Audio.
struct IEngDVDObj : IUnknown {
    virtual HRESULT GetDVDType(DWORD* type) = 0;
    virtual HRESULT SetDVDType(DWORD type) = 0;
    virtual HRESULT GetDVDInfo(DiscSubtypeInfo* info) = 0;
    virtual HRESULT SetDVDInfo(DiscSubtypeInfo info) = 0;

protected:
    ~IEngDVDObj() = default;
};

struct IEngDVDVideoObj : IUnknown {
    virtual HRESULT GetDVDVideoType(DWORD* type) = 0;
    virtual HRESULT SetDVDVideoType(DWORD type) = 0;
    virtual HRESULT GetDVDVideoInfo(DiscSubtypeInfo* info) = 0;
    virtual HRESULT SetDVDVideoInfo(DiscSubtypeInfo info) = 0;

protected:
    ~IEngDVDVideoObj() = default;
};

struct IEngDVDAudioObj : IUnknown {
    virtual HRESULT GetDVDAudioType(DWORD* type) = 0;
    virtual HRESULT SetDVDAudioType(DWORD type) = 0;
    virtual HRESULT GetDVDAudioInfo(DiscSubtypeInfo* info) = 0;
    virtual HRESULT SetDVDAudioInfo(DiscSubtypeInfo info) = 0;

protected:
    ~IEngDVDAudioObj() = default;
};

// Video-CD type: 1 for a video CD or super video CD, else 0.
struct IEngVCDObj : IUnknown {
    virtual HRESULT GetVCDType(DWORD* type) = 0;
    virtual HRESULT SetVCDType(DWORD type) = 0;
    virtual HRESULT GetVCDInfo(DiscSubtypeInfo* info) = 0;
    virtual HRESULT SetVCDInfo(DiscSubtypeInfo info) = 0;

protected:
    ~IEngVCDObj() = default;
};

// The audio-CD type; the Set halves come first in this interface.
struct IEngACDObj : IUnknown {
    virtual HRESULT SetACDType(VTL_ACDType type) = 0;
    virtual HRESULT GetACDType(VTL_ACDType* type) = 0;
    virtual HRESULT SetACDInfo(VTL_ACDInfo info) = 0;
    virtual HRESULT GetACDInfo(VTL_ACDInfo* info) = 0;

protected:
    ~IEngACDObj() = default;
};

// What SetCDDBSettings hands the CDDB client.
struct CDDBSettings {
    EngineString location;       // its first character is the drive letter
    std::int32_t matchMode = 1;  // 0 first match only, 1 every match
    std::int32_t cacheOnly = 0;  // nonzero: never ask the server
    const char* server = nullptr;
    std::int32_t port = 80;
    std::int32_t http = 1;  // nonzero: HTTP, zero: cddbp
};

struct CDDBTrackRecord {
    EngineString Title;
    EngineString Injection;
    EngineString LastRipped;
    DWORD TrackNo = 0;
    DWORD Sec = 0;
};

// One album of a lookup, owned by the caller of GetAlbums.
struct CDDBAlbumRecord {
    EngineString Album;
    EngineString Artist;
    EngineString Genre;
    EngineString DiscID;
    EngineString MediaID;
    EngineString MuiID;
    EngineString RevisionID;
    EngineString RevisionTag;
    std::vector<CDDBTrackRecord> Tracks;
};

// Titles of the audio CD. GetAlbumCount and GetAlbums each run a complete
// lookup (title caches, then the server) on the caller's thread.
struct IEngCDDB : IUnknown {
    virtual HRESULT SetCDDBSettings(const CDDBSettings* settings) = 0;
    virtual HRESULT GetState(VTL_CDDB_STATE* state) = 0;
    virtual HRESULT GetAlbumCount(DWORD* count) = 0;
    virtual HRESULT GetAlbums(CDDBAlbumRecord* album, UINT index) = 0;

protected:
    ~IEngCDDB() = default;
};

ENG_INTERFACE_ID(IEngDVDObj, IID_IEngDVDObj);
ENG_INTERFACE_ID(IEngDVDVideoObj, IID_IEngDVDVideoObj);
ENG_INTERFACE_ID(IEngDVDAudioObj, IID_IEngDVDAudioObj);
ENG_INTERFACE_ID(IEngVCDObj, IID_IEngVCDObj);
ENG_INTERFACE_ID(IEngACDObj, IID_IEngACDObj);
ENG_INTERFACE_ID(IEngCDDB, IID_IEngCDDB);
