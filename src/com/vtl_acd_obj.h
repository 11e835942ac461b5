// VTLACDObj: the public wrapper of the audio-CD result, the only public
// class for a disc. Besides the disc and CD types of its bases it answers
// the audio-CD type and, through IVTLCDDB, the lookup state, the album and
// its tracks.
//
// Every GetAlbumInfo runs a new lookup in the engine (title caches, then the
// CDDB server) and keeps album 0 with its tracks; GetTrackCount and
// GetTrackInfo answer from what is kept and look up only while nothing is.
// Setting the source location hands the engine fresh CDDB settings with the
// default server, but keeps the album already loaded.
#pragma once

#include "com/wrapper_bases.h"
#include "engine/eng_disc_interfaces.h"

class VTLACDObj : public VTLCDObj, public IVTLACDObj, public IVTLCDDB {
public:
    // IVTLMediaObj: the base setter's result, after the CDDB settings.
    HRESULT SetMediaObjSrcLoc(BSTR SrcLoc) override;

    // IVTLACDObj
    HRESULT GetACDType(VTL_ACDType* Type) override;
    HRESULT GetACDInfo(VTL_ACDInfo* Info) override;

    // IVTLCDDB
    // VTL_CDDB_NONE (no lookup yet, or a server query without a match) has
    // no value here and gives E_FAIL.
    HRESULT GetState(VTL_CDDB_STATE* pCDDBState) override;
    HRESULT GetAlbumInfo(VTL_CDDB_AlbumInfo* pAlbumInfo) override;
    HRESULT GetTrackCount(UINT* pTrackCount) override;
    HRESULT GetTrackInfo(VTL_CDDB_TrackInfo* pTrackInfo, UINT index) override;

    HRESULT AttachEngObj(IUnknown* result) override;

protected:
    ~VTLACDObj() override = default;
    IUnknown* FindInterface(REFIID iid) override;
    IUnknown* Identity() override { return static_cast<IVTLACDObj*>(this); }

private:
    // Album 0 of a new lookup into the kept record.
    HRESULT LoadAlbum();

    EngRef<IEngACDObj> acd_;
    bool albumLoaded_ = false;
    CDDBAlbumRecord album_;
};
